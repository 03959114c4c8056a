#include "variant_codec.h"

#include "plain_variant.h"
#include "string_array_codec.h"
#include "variant_array_pieces.h"
#include "vartype_info.h"

#include "oleauto/safearray.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace oleauto::remoting {
namespace {

// Bytes of a value of a fixed-size base type; 0 for the types that are not raw bytes.
std::size_t fixed_size(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_VARIANT:
        return 0;
    default:
        return array_element_size(vt);
    }
}

bool is_object_type(VARTYPE vt) {
    return vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// Types a SAFEARRAY may hold, with the size of one element in memory.
std::size_t element_memory_size(VARTYPE vt) {
    return array_element_size(vt);
}

// The fewest wire bytes one element can take, to check element counts against what is left.
std::size_t element_min_wire_size(VARTYPE vt) {
    if (std::size_t size = fixed_size(vt))
        return size;
    return vt == VT_VARIANT ? sizeof(std::uint16_t) : sizeof(std::uint32_t);
}

class Encoder {
  public:
    Encoder(WireWriter& writer, ObjectExporter& exporter) : m_writer(writer), m_exporter(exporter) {}

    HRESULT variant(const VARIANT& value, int depth) {
        if (depth > max_variant_depth)
            return E_INVALIDARG;
        VARTYPE vt = value.vt;
        if (vt & VT_BYREF) {
            if (!value.byref)
                return E_INVALIDARG;
            VARTYPE base = vt & ~VT_BYREF;
            if (base == VT_VARIANT)
                return variant(*static_cast<const VARIANT*>(value.byref), depth + 1);
            if (!is_sendable(base))
                return DISP_E_BADVARTYPE;
            m_writer.u16(base);
            return payload(base, value.byref, depth);
        }
        if (!is_sendable(vt))
            return DISP_E_BADVARTYPE;
        m_writer.u16(vt);
        return payload(vt, &value.llVal, depth);
    }

  private:
    static bool is_sendable(VARTYPE vt) {
        if (vt & VT_ARRAY) {
            VARTYPE element = vt & ~VT_ARRAY;
            return element == (element & VT_TYPEMASK) && element_memory_size(element) != 0;
        }
        return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || is_object_type(vt) || fixed_size(vt) != 0;
    }

    // `data` points at the value's storage: the variant's union or the VT_BYREF target.
    HRESULT payload(VARTYPE vt, const void* data, int depth) {
        if (vt & VT_ARRAY)
            return array(vt & ~VT_ARRAY, *static_cast<SAFEARRAY* const*>(data), depth);
        return element(vt, data, depth);
    }

    HRESULT element(VARTYPE vt, const void* data, int depth) {
        if (std::size_t size = fixed_size(vt)) {
            m_writer.raw(data, size);
            return S_OK;
        }
        switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return S_OK;
        case VT_BSTR:
            encode_string(m_writer, *static_cast<const BSTR*>(data));
            return S_OK;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return object(*static_cast<IUnknown* const*>(data), vt);
        case VT_VARIANT:
            return variant(*static_cast<const VARIANT*>(data), depth + 1);
        default:
            return DISP_E_BADVARTYPE;
        }
    }

    // The wire size of the elements that plain_variant() writes itself; the others count as their
    // type alone (they add their own bytes as they go).
    static std::uint64_t plain_wire_size(const VARIANT* elements, std::uint64_t count,
                                         const TextIndex* texts) {
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t size = remoting::plain_wire_size(elements[i], texts);
            total += size == not_plain ? sizeof elements[i].vt : size;
        }
        return std::min<std::uint64_t>(total, max_frame_body);
    }

    // What variant() writes, with the commonest cell values (empty, numbers, strings, booleans,
    // errors) written without the general checks and in one piece each: arrays of variants are
    // mostly these.
    HRESULT plain_variant(const VARIANT& value, int depth, const TextIndex* texts) {
        std::uint64_t size = remoting::plain_wire_size(value, texts);
        if (size == not_plain)
            return variant(value, depth);
        write_plain(m_writer.append(std::size_t(size)), value, texts);
        return S_OK;
    }

    // The table of an array's shared texts, in the order of their numbers.
    void text_table(const TextIndex& texts) {
        std::vector<BSTR> in_order(texts.size());
        for (const auto& [text, number] : texts)
            in_order[number] = text;
        m_writer.u32(std::uint32_t(in_order.size()));
        for (BSTR text : in_order)
            encode_string(m_writer, text);
    }

    HRESULT object(IUnknown* object, VARTYPE vt) {
        std::uint32_t number = 0;
        if (object) {
            if (HRESULT hr = m_exporter.export_object(object, vt, number); FAILED(hr))
                return hr;
        }
        m_writer.u32(number);
        return S_OK;
    }

    HRESULT array(VARTYPE element_vt, SAFEARRAY* psa, int depth) {
        if (!psa) {
            m_writer.u8(0);
            return S_OK;
        }
        std::size_t size = element_memory_size(element_vt);
        VARTYPE stored = VT_EMPTY;
        if (psa->cDims == 0 || SafeArrayGetElemsize(psa) != size ||
            (SUCCEEDED(SafeArrayGetVartype(psa, &stored)) && stored != element_vt))
            return DISP_E_BADVARTYPE;
        std::uint64_t count = 1;
        for (USHORT dimension = 0; dimension < psa->cDims; ++dimension) {
            count *= psa->rgsabound[dimension].cElements;
            if (count > max_frame_body)
                return E_OUTOFMEMORY;
        }
        void* data = nullptr;
        if (count > 0) {
            if (HRESULT hr = SafeArrayAccessData(psa, &data); FAILED(hr))
                return hr;
        }
        // Elements of variants that share strings carry each of them once, in a table. A large
        // array is measured in pieces first, which also tells whether it shares any string; a
        // small one (or one that is not all plain, whose measure stopped early) is looked at.
        const bool variants = element_vt == VT_VARIANT && depth + 1 <= max_variant_depth;
        const auto* elements = static_cast<const VARIANT*>(data);
        std::optional<PlainVariantPieces> measured;
        bool shared = false;
        if (variants && count > 0) {
            measured = measure_plain_variants_in_pieces(elements, count, nullptr);
            shared = measured && measured->plain ? measured->shared : has_shared_strings(elements, count);
        }
        const TextIndex texts = shared ? index_shared_texts(elements, count) : TextIndex{};
        const TextIndex* table = texts.empty() ? nullptr : &texts;
        if (table && measured && measured->plain) // the sizes above counted every string whole
            measured = measure_plain_variants_in_pieces(elements, count, table);
        m_writer.u8(table ? 2 : 1);
        m_writer.u16(psa->cDims);
        // rgsabound keeps the last dimension first.
        for (USHORT dimension = 0; dimension < psa->cDims; ++dimension) {
            const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - dimension];
            m_writer.i32(bound.lLbound);
            m_writer.u32(bound.cElements);
        }
        if (table)
            text_table(texts);
        if (count == 0)
            return S_OK;
        HRESULT hr = S_OK;
        if (fixed_size(element_vt)) {
            m_writer.raw(data, count * size);
        } else if (variants) {
            if (measured && measured->plain) {
                hr = write_plain_variants_in_pieces(m_writer, elements, count, table, *measured);
            } else {
                m_writer.reserve_more(plain_wire_size(elements, count, table) + frame_tail_room);
                for (std::uint64_t i = 0; i < count && SUCCEEDED(hr); ++i)
                    hr = plain_variant(elements[i], depth + 1, table);
            }
        } else if (element_vt == VT_BSTR) {
            hr = encode_string_elements(m_writer, static_cast<const BSTR*>(data), count);
        } else {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            for (std::uint64_t i = 0; i < count && SUCCEEDED(hr); ++i)
                hr = element(element_vt, bytes + i * size, depth);
        }
        SafeArrayUnaccessData(psa);
        return hr;
    }

    WireWriter& m_writer;
    ObjectExporter& m_exporter;
};

// The decoded table of an array's shared texts; each element that refers to one takes a
// reference of its own, and the table gives up its references when the array is decoded.
class TextTable {
  public:
    TextTable() = default;
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;
    ~TextTable() {
        for (BSTR text : m_strings)
            SysFreeString(text);
    }
    // A table holds at least one text, none null or of an odd number of bytes (the encoder writes
    // no other); its strings are made to be shared.
    HRESULT decode(WireReader& reader) {
        std::uint32_t count = 0;
        if (!reader.u32(count) || count == 0 || count > reader.remaining() / sizeof(std::uint32_t))
            return RPC_E_INVALID_DATA;
        m_strings.reserve(count);
        std::u16string characters;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t size = 0;
            const std::uint8_t* bytes = nullptr;
            if (!reader.u32(size) || size % sizeof(char16_t) != 0 || !reader.bytes(size, bytes))
                return RPC_E_INVALID_DATA;
            characters.resize(size / sizeof(char16_t));
            std::memcpy(characters.data(), bytes, size);
            BSTR text = bstr_shared_from_u16(characters);
            if (!text)
                return E_OUTOFMEMORY;
            m_strings.push_back(text);
        }
        return S_OK;
    }
    std::span<const BSTR> strings() const { return m_strings; }

  private:
    std::vector<BSTR> m_strings;
};

class Decoder {
  public:
    Decoder(WireReader& reader, ObjectImporter& importer) : m_reader(reader), m_importer(importer) {}

    // Fills `out`, which starts VT_EMPTY; on failure whatever was decoded is freed.
    HRESULT variant(VARIANT& out, int depth) {
        if (depth > max_variant_depth)
            return RPC_E_INVALID_DATA;
        std::uint16_t vt = 0;
        if (!m_reader.u16(vt))
            return RPC_E_INVALID_DATA;
        return variant_of_type(vt, out, depth);
    }

  private:
    // Reads `count` elements of an array of variants on this thread: the plain ones in one loop,
    // any other through variant(). On a failure the elements not decoded are zeroed (VT_EMPTY).
    HRESULT variants_one_by_one(VARIANT* elements, std::size_t count, int depth,
                                std::span<const BSTR> shared) {
        BstrBlocks blocks;
        const DecodedTexts table{shared, nullptr, &blocks};
        std::size_t done = 0;
        while (done < count) {
            std::size_t read = 0;
            HRESULT hr = read_plain_elements(m_reader, elements + done, count - done, table, read);
            done += read;
            if (hr == S_FALSE) {
                elements[done] = VARIANT{};
                hr = variant(elements[done], depth + 1);
                if (SUCCEEDED(hr))
                    ++done;
            }
            if (FAILED(hr)) {
                std::memset(static_cast<void*>(elements + done), 0, (count - done) * sizeof(VARIANT));
                return hr;
            }
        }
        return S_OK;
    }

    // The rest of a variant whose type has been read.
    HRESULT variant_of_type(std::uint16_t vt, VARIANT& out, int depth) {
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = S_OK;
        if (vt & VT_ARRAY) {
            VARTYPE element_vt = vt & ~VT_ARRAY;
            if (element_vt != (element_vt & VT_TYPEMASK) || element_memory_size(element_vt) == 0)
                return RPC_E_INVALID_DATA;
            hr = array(element_vt, value.parray, depth);
        } else if (vt == VT_VARIANT || (vt != VT_EMPTY && vt != VT_NULL && element_memory_size(vt) == 0)) {
            return RPC_E_INVALID_DATA;
        } else {
            hr = scalar(vt, &value.llVal);
        }
        if (FAILED(hr))
            return hr;
        value.vt = vt;
        out = value;
        return S_OK;
    }

    // Fills the zeroed storage `data` of one array element of type vt.
    HRESULT element(VARTYPE vt, void* data, int depth) {
        if (vt == VT_VARIANT)
            return variant(*static_cast<VARIANT*>(data), depth + 1);
        return scalar(vt, data);
    }

    // Fills the zeroed storage `data` of one value of type vt, which is not VT_VARIANT.
    HRESULT scalar(VARTYPE vt, void* data) {
        if (std::size_t size = fixed_size(vt)) {
            const std::uint8_t* bytes = nullptr;
            if (!m_reader.bytes(size, bytes))
                return RPC_E_INVALID_DATA;
            std::memcpy(data, bytes, size);
            return S_OK;
        }
        switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return S_OK;
        case VT_BSTR:
            return decode_string(m_reader, *static_cast<BSTR*>(data));
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return object(vt, data);
        default:
            return RPC_E_INVALID_DATA;
        }
    }

    HRESULT object(VARTYPE vt, void* data) {
        std::uint32_t number = 0;
        if (!m_reader.u32(number))
            return RPC_E_INVALID_DATA;
        if (number == 0)
            return S_OK;
        if (vt == VT_DISPATCH)
            return m_importer.import_dispatch(number, static_cast<IDispatch**>(data));
        return m_importer.import_unknown(number, static_cast<IUnknown**>(data));
    }

    HRESULT array(VARTYPE element_vt, SAFEARRAY*& out, int depth) {
        std::uint8_t present = 0;
        if (!m_reader.u8(present) || present > 2 || (present == 2 && element_vt != VT_VARIANT))
            return RPC_E_INVALID_DATA;
        if (!present)
            return S_OK;
        std::uint16_t dimensions = 0;
        if (!m_reader.u16(dimensions) || dimensions == 0 ||
            std::size_t(dimensions) * 8 > m_reader.remaining())
            return RPC_E_INVALID_DATA;
        std::vector<SAFEARRAYBOUND> bounds(dimensions);
        std::uint64_t count = 1;
        for (SAFEARRAYBOUND& bound : bounds) {
            std::int32_t lower = 0;
            std::uint32_t elements = 0;
            if (!m_reader.i32(lower) || !m_reader.u32(elements))
                return RPC_E_INVALID_DATA;
            // The upper bound (lower + elements - 1) must be a LONG too.
            if (elements > 0 && std::int64_t(lower) + elements - 1 > INT32_MAX)
                return RPC_E_INVALID_DATA;
            bound.lLbound = lower;
            bound.cElements = elements;
            count *= elements;
            if (count > m_reader.remaining())
                return RPC_E_INVALID_DATA;
        }
        TextTable texts;
        if (present == 2) {
            if (HRESULT hr = texts.decode(m_reader); FAILED(hr))
                return hr;
        }
        std::size_t wire_size = element_min_wire_size(element_vt);
        if (count > m_reader.remaining() / wire_size)
            return RPC_E_INVALID_DATA;
        if (!m_reader.reserve_memory(count * element_memory_size(element_vt)))
            return RPC_E_INVALID_DATA;
        // Arrays of numbers and of variants are written whole by the decoding below (the latter's
        // elements not decoded are zeroed on a failure), so they are not zeroed first.
        const bool variants = element_vt == VT_VARIANT && depth + 1 <= max_variant_depth;
        SAFEARRAY* psa = fixed_size(element_vt) || variants
                             ? safearray_create_unfilled(element_vt, dimensions, bounds.data())
                             : SafeArrayCreate(element_vt, dimensions, bounds.data());
        if (!psa)
            return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        if (count > 0) {
            void* data = nullptr;
            hr = SafeArrayAccessData(psa, &data);
            if (SUCCEEDED(hr)) {
                std::size_t size = element_memory_size(element_vt);
                if (fixed_size(element_vt)) {
                    const std::uint8_t* bytes = nullptr;
                    if (m_reader.bytes(count * size, bytes))
                        std::memcpy(data, bytes, count * size);
                    else
                        hr = RPC_E_INVALID_DATA;
                } else if (variants) {
                    auto* elements = static_cast<VARIANT*>(data);
                    hr = decode_plain_variants_in_pieces(m_reader, elements, count, texts.strings());
                    if (hr == S_FALSE)
                        hr = variants_one_by_one(elements, std::size_t(count), depth, texts.strings());
                } else if (element_vt == VT_BSTR) {
                    hr = decode_string_elements(m_reader, static_cast<BSTR*>(data), count);
                } else {
                    auto* bytes = static_cast<std::uint8_t*>(data);
                    for (std::uint64_t i = 0; i < count && SUCCEEDED(hr); ++i)
                        hr = element(element_vt, bytes + i * size, depth);
                }
                SafeArrayUnaccessData(psa);
            }
        }
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
        out = psa;
        return S_OK;
    }

    WireReader& m_reader;
    ObjectImporter& m_importer;
};

} // namespace

HRESULT encode_variant(WireWriter& writer, const VARIANT& value, ObjectExporter& exporter) {
    return Encoder(writer, exporter).variant(value, 0);
}

HRESULT decode_variant(WireReader& reader, VARIANT& out, ObjectImporter& importer) {
    VariantInit(&out);
    return Decoder(reader, importer).variant(out, 0);
}

void encode_string(WireWriter& writer, BSTR text) {
    if (!text) {
        writer.u32(null_string_marker);
        return;
    }
    UINT bytes = SysStringByteLen(text);
    writer.u32(bytes);
    writer.raw(text, bytes);
}

void encode_exception(WireWriter& writer, const EXCEPINFO& info) {
    writer.u16(info.wCode);
    writer.i32(info.scode);
    encode_string(writer, info.bstrSource);
    encode_string(writer, info.bstrDescription);
    encode_string(writer, info.bstrHelpFile);
    writer.u32(info.dwHelpContext);
}

HRESULT decode_exception(WireReader& reader, EXCEPINFO& out) {
    out = EXCEPINFO{};
    EXCEPINFO info{};
    HRESULT hr = S_OK;
    if (!reader.u16(info.wCode) || !reader.i32(info.scode))
        return RPC_E_INVALID_DATA;
    if (SUCCEEDED(hr))
        hr = decode_string(reader, info.bstrSource);
    if (SUCCEEDED(hr))
        hr = decode_string(reader, info.bstrDescription);
    if (SUCCEEDED(hr))
        hr = decode_string(reader, info.bstrHelpFile);
    if (SUCCEEDED(hr) && !reader.u32(info.dwHelpContext))
        hr = RPC_E_INVALID_DATA;
    if (FAILED(hr)) {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return hr;
    }
    out = info;
    return S_OK;
}

} // namespace oleauto::remoting
