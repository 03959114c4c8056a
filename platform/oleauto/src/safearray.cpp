// Memory of an array: a descriptor block [VARTYPE, padded to 16 bytes][SAFEARRAY with cDims bounds],
// and a separate data block whose first dimension varies fastest.
#include "vartype_info.h"

#include "oleauto/bstr.h"
#include "oleauto/interfaces.h"
#include "oleauto/safearray.h"

#include <parallel/pieces.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace oleauto;

namespace {

constexpr std::size_t k_type_prefix = 16;
// Arrays larger than this are refused: nothing in the system needs more, and it keeps every
// size computation far from overflow.
constexpr ULONGLONG k_max_data_bytes = ULONGLONG{1} << 34;
constexpr UINT k_max_dimensions = 60;

VARTYPE& stored_vartype(SAFEARRAY* psa) {
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - k_type_prefix);
}

// Bounds of dimension d counted from 0 in the caller's order.
SAFEARRAYBOUND& bound(SAFEARRAY* psa, UINT d) {
    return psa->rgsabound[psa->cDims - 1 - d];
}

USHORT features_for(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
        return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH:
        return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT:
        return FADF_VARIANT | FADF_HAVEVARTYPE;
    default:
        return FADF_HAVEVARTYPE;
    }
}

SAFEARRAY* allocate_descriptor(VARTYPE vt, UINT dims) {
    std::size_t size = k_type_prefix + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, size));
    if (!block)
        return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + k_type_prefix);
    stored_vartype(psa) = vt;
    psa->cDims = static_cast<USHORT>(dims);
    psa->fFeatures = features_for(vt);
    psa->cbElements = static_cast<ULONG>(array_element_size(vt));
    return psa;
}

void free_descriptor(SAFEARRAY* psa) {
    std::free(reinterpret_cast<char*>(psa) - k_type_prefix);
}

bool element_count(SAFEARRAY* psa, ULONGLONG& count) {
    count = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        ULONGLONG n = psa->rgsabound[d].cElements;
        if (n != 0 && count > k_max_data_bytes / n)
            return false;
        count *= n;
    }
    return count <= k_max_data_bytes / (psa->cbElements ? psa->cbElements : 1);
}

// Data blocks from this size on are zeroed in pieces over the cores: the allocator hands back
// memory it has used before (a range's values, read again and again), and clearing 15 MB on
// one thread takes longer than filling it does on several.
constexpr std::size_t k_zeroed_in_pieces = std::size_t(8) << 20;
constexpr std::size_t k_min_bytes_zeroed_per_piece = std::size_t(2) << 20;

void* allocate_zeroed_data(std::size_t bytes) {
    if (bytes < k_zeroed_in_pieces)
        return std::calloc(bytes, 1);
    auto* data = static_cast<char*>(std::malloc(bytes));
    if (!data)
        return nullptr;
    parallel::for_each_piece(bytes, parallel::piece_count(bytes, k_min_bytes_zeroed_per_piece),
                             [data](std::size_t, std::size_t begin, std::size_t end) {
                                 std::memset(data + begin, 0, end - begin);
                             });
    return data;
}

// Arrays of variants with fewer elements are released on the calling thread.
constexpr ULONGLONG k_variants_released_in_pieces = 100000;
// The fewest elements worth a thread of their own.
constexpr std::size_t k_min_variants_per_piece = 32768;

// Releases an array of variants, a large one (a range's values: hundreds of thousands of numbers
// and short texts) in pieces over the cores. Its texts were mostly made in pieces too, each piece
// in its own thread's heap, and freeing them one by one from a single thread costs as much as
// making them.
// The pieces free texts only; objects, nested arrays and references are cleared on the calling
// thread afterwards, since an object may expect its release from the thread that uses it.
void release_variants_in_pieces(VARIANT* elements, std::size_t count) {
    std::size_t pieces =
        count < k_variants_released_in_pieces ? 1 : parallel::piece_count(count, k_min_variants_per_piece);
    std::vector<char> has_rest(pieces, 0);
    parallel::for_each_piece(count, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
        bool rest = false;
        BstrReleaser texts;
        for (std::size_t i = begin; i < end; ++i) {
            VARIANT& element = elements[i];
            // A range's cell values first, without a look in the table of types.
            switch (element.vt) {
            case VT_BSTR:
                texts.free(element.bstrVal);
                element.vt = VT_EMPTY;
                continue;
            case VT_EMPTY:
            case VT_NULL:
            case VT_R8:
            case VT_DATE:
            case VT_I4:
            case VT_ERROR:
            case VT_BOOL:
                continue;
            default:
                break;
            }
            const ElementKind kind = element_type(element.vt).kind;
            rest = rest || (kind != ElementKind::Nothing &&
                            kind != ElementKind::Bytes); // objects, arrays, references
        }
        has_rest[piece] = rest;
    });
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (!has_rest[piece])
            continue;
        std::size_t end = parallel::piece_begin(count, pieces, piece + 1);
        for (std::size_t i = parallel::piece_begin(count, pieces, piece); i < end; ++i)
            VariantClear(&elements[i]);
    }
}

HRESULT release_elements(SAFEARRAY* psa) {
    if (!psa->pvData)
        return S_OK;
    ULONGLONG count = safearray_element_count(psa);
    VARTYPE vt = stored_vartype(psa);
    char* data = static_cast<char*>(psa->pvData);
    // Every array of variants: a small one in one piece here, which frees its texts without
    // VariantClear's checks of each element.
    if (vt == VT_VARIANT) {
        release_variants_in_pieces(static_cast<VARIANT*>(psa->pvData), std::size_t(count));
        return S_OK;
    }
    if (vt == VT_BSTR) {
        BstrReleaser texts;
        auto* strings = static_cast<BSTR*>(psa->pvData);
        for (ULONGLONG i = 0; i < count; ++i)
            texts.free(strings[i]);
        return S_OK;
    }
    for (ULONGLONG i = 0; i < count; ++i) {
        void* slot = data + i * psa->cbElements;
        if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (auto* unknown = *static_cast<IUnknown**>(slot))
                unknown->Release();
        } else if (vt == VT_VARIANT) {
            VariantClear(static_cast<VARIANT*>(slot));
        }
    }
    return S_OK;
}

// Offset of the element, or false when an index lies outside its dimension.
bool element_offset(SAFEARRAY* psa, const LONG* indices, ULONGLONG& offset) {
    offset = 0;
    ULONGLONG stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = bound(psa, d);
        long long relative = static_cast<long long>(indices[d]) - b.lLbound;
        if (relative < 0 || static_cast<ULONGLONG>(relative) >= b.cElements)
            return false;
        offset += static_cast<ULONGLONG>(relative) * stride;
        stride *= b.cElements;
    }
    offset *= psa->cbElements;
    return true;
}

// Copies one element from `from` to `to` (both slots of element type vt), deep.
HRESULT copy_element(VARTYPE vt, const void* from, void* to, std::size_t size) {
    switch (vt) {
    case VT_BSTR: {
        BSTR source = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (source) {
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(to) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* source = *static_cast<IUnknown* const*>(from);
        if (source)
            source->AddRef();
        *static_cast<IUnknown**>(to) = source;
        return S_OK;
    }
    case VT_VARIANT:
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    default:
        std::memcpy(to, from, size);
        return S_OK;
    }
}

enum class Elements { Zeroed, Unfilled };

SAFEARRAY* create(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound, Elements elements) {
    if (cDims == 0 || cDims > k_max_dimensions || !rgsabound || array_element_size(vt) == 0)
        return nullptr;
    SAFEARRAY* psa = allocate_descriptor(vt, cDims);
    if (!psa)
        return nullptr;
    for (UINT d = 0; d < cDims; ++d)
        bound(psa, d) = rgsabound[d];
    ULONGLONG count = 0;
    if (!element_count(psa, count)) {
        free_descriptor(psa);
        return nullptr;
    }
    ULONGLONG bytes = count * psa->cbElements;
    const std::size_t size = bytes ? static_cast<std::size_t>(bytes) : 1;
    psa->pvData = elements == Elements::Zeroed ? allocate_zeroed_data(size) : std::malloc(size);
    if (!psa->pvData) {
        free_descriptor(psa);
        return nullptr;
    }
    return psa;
}

// Arrays of strings or variants with at least this many elements are copied with their texts made
// in blocks (BstrBlocks), as the remoting's decoder makes them: a copy of a range's texts is then a
// few allocations instead of one per text, and so is freeing it. That matters most when the copy is
// freed on another thread while this one makes the next (a server freeing an answer beside its
// next call): freeing text by text there contended with this thread for malloc, once per text.
constexpr ULONGLONG k_texts_copied_in_blocks = 256;

// Copies a text element (a string of an array of strings, or a variant holding one) into `to`
// with its string made in `blocks`: S_OK, or E_OUTOFMEMORY; S_FALSE for any other element, for
// copy_element().
HRESULT copy_text_in_block(VARTYPE vt, const void* from, void* to, BstrBlocks& blocks) {
    BSTR source = nullptr;
    if (vt == VT_BSTR) {
        source = *static_cast<const BSTR*>(from);
    } else {
        const auto& element = *static_cast<const VARIANT*>(from);
        if (element.vt != VT_BSTR)
            return S_FALSE;
        source = element.bstrVal;
    }
    BSTR copy = nullptr;
    if (source) {
        copy = blocks.make(source, SysStringByteLen(source));
        if (!copy)
            return E_OUTOFMEMORY;
    }
    if (vt == VT_BSTR) {
        *static_cast<BSTR*>(to) = copy;
    } else {
        VARIANT element{};
        element.vt = VT_BSTR;
        element.bstrVal = copy;
        *static_cast<VARIANT*>(to) = element;
    }
    return S_OK;
}

} // namespace

namespace oleauto {
SAFEARRAY* safearray_create_unfilled(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    return create(vt, cDims, rgsabound, Elements::Unfilled);
}

ULONGLONG safearray_element_count(SAFEARRAY* psa) {
    if (!psa)
        return 0;
    ULONGLONG count = 1;
    for (UINT d = 0; d < psa->cDims; ++d)
        count *= psa->rgsabound[d].cElements;
    return count;
}
} // namespace oleauto

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    return create(vt, cDims, rgsabound, Elements::Zeroed);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    release_elements(psa);
    std::free(psa->pvData);
    psa->pvData = nullptr;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr))
        return hr;
    free_descriptor(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt)
        return E_INVALIDARG;
    *vt = stored_vartype(psa);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = bound(psa, nDim - 1).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = bound(psa, nDim - 1);
    *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData)
        return E_INVALIDARG;
    ULONGLONG offset = 0;
    if (!element_offset(psa, rgIndices, offset))
        return DISP_E_BADINDEX;
    *ppvData = static_cast<char*>(psa->pvData) + offset;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    VARTYPE vt = stored_vartype(psa);
    // Strings and references are passed as the value itself, everything else by pointer.
    if (!pv && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH)
        return E_INVALIDARG;
    void* slot = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &slot);
    if (FAILED(hr))
        return hr;
    switch (vt) {
    case VT_BSTR: {
        BSTR copy = nullptr;
        if (pv) {
            copy = SysAllocStringLen(static_cast<BSTR>(pv), SysStringLen(static_cast<BSTR>(pv)));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        SysFreeString(*static_cast<BSTR*>(slot));
        *static_cast<BSTR*>(slot) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto* incoming = static_cast<IUnknown*>(pv);
        if (incoming)
            incoming->AddRef();
        if (auto* old = *static_cast<IUnknown**>(slot))
            old->Release();
        *static_cast<IUnknown**>(slot) = incoming;
        return S_OK;
    }
    case VT_VARIANT:
        return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(pv));
    default:
        std::memcpy(slot, pv, psa->cbElements);
        return S_OK;
    }
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    void* slot = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &slot);
    if (FAILED(hr))
        return hr;
    return copy_element(stored_vartype(psa), slot, pv, psa->cbElements);
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (SUCCEEDED(hr))
        *ppvData = psa->pvData;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    VARTYPE vt = stored_vartype(psa);
    SAFEARRAYBOUND bounds[k_max_dimensions];
    for (UINT d = 0; d < psa->cDims; ++d)
        bounds[d] = bound(psa, d);
    SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
    if (!copy)
        return E_OUTOFMEMORY;
    ULONGLONG count = safearray_element_count(psa);
    const char* from = static_cast<const char*>(psa->pvData);
    char* to = static_cast<char*>(copy->pvData);
    BstrBlocks blocks;
    const bool texts_in_blocks = count >= k_texts_copied_in_blocks && (vt == VT_BSTR || vt == VT_VARIANT);
    for (ULONGLONG i = 0; i < count; ++i) {
        const void* source = from + i * psa->cbElements;
        void* target = to + i * copy->cbElements;
        HRESULT hr = texts_in_blocks ? copy_text_in_block(vt, source, target, blocks) : S_FALSE;
        if (hr == S_FALSE)
            hr = copy_element(vt, source, target, psa->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}
}
