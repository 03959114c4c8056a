// The decoder of the wire format given broken and hostile bytes: it fails with
// RPC_E_INVALID_DATA, reads nothing past the end and leaves nothing allocated (the sanitizer
// build checks the last two).
#include "codec_test_support.h"
#include "frame_channel.h"
#include "messages.h"

#include "oleauto/oleauto.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace oleauto::remoting {
namespace {

using codec_test::body_of;

// Accepts object numbers 1 to 3 as one local object.
class Objects final : public ObjectImporter, public ObjectExporter {
  public:
    HRESULT import_dispatch(std::uint32_t number, IDispatch** out) override {
        if (number > 3)
            return RPC_E_INVALID_DATA;
        ++m_live;
        *out = &m_object;
        return S_OK;
    }
    HRESULT import_unknown(std::uint32_t number, IUnknown** out) override {
        IDispatch* object = nullptr;
        HRESULT hr = import_dispatch(number, &object);
        *out = object;
        return hr;
    }
    HRESULT export_object(IUnknown*, VARTYPE, std::uint32_t& number) override {
        number = 2;
        return S_OK;
    }
    int live() const { return m_live; }

  private:
    struct Counted final : IDispatch {
        explicit Counted(int& live) : m_live(live) {}
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return ++m_live; }
        ULONG Release() override { return --m_live; }
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return E_NOTIMPL;
        }
        int& m_live;
    };
    int m_live = 0;
    Counted m_object{m_live};
};

// An Invoke whose arguments use most of the format: a string, objects, a nested variant array.
std::vector<std::uint8_t> rich_invoke(Objects& objects) {
    VARIANT arguments[3];
    for (VARIANT& v : arguments)
        VariantInit(&v);
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = SysAllocString(u"Range");
    arguments[1].vt = VT_DISPATCH;
    arguments[1].pdispVal = reinterpret_cast<IDispatch*>(&objects); // exported as a number, never called
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 0}};
    arguments[2].vt = VT_ARRAY | VT_VARIANT;
    arguments[2].parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    LONG at[2] = {1, 0};
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"cell");
    SafeArrayPutElement(arguments[2].parray, at, &text);
    VariantClear(&text);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{arguments, &named, 3, 1};
    WireWriter writer;
    EXPECT_EQ(encode_invoke(writer, 7, 6, 0, DISPATCH_PROPERTYPUT, true, parameters, objects, nullptr), S_OK);
    VariantClear(&arguments[0]);
    VariantClear(&arguments[2]);
    return body_of(writer);
}

std::vector<std::uint8_t> rich_answer(Objects& objects) {
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_ARRAY | VT_BSTR;
    result.parray = SafeArrayCreateVector(VT_BSTR, 1, 3);
    LONG at = 2;
    BSTR text = SysAllocString(u"value");
    SafeArrayPutElement(result.parray, &at, text);
    SysFreeString(text);
    EXCEPINFO info{};
    info.bstrSource = SysAllocString(u"source");
    info.bstrDescription = SysAllocString(u"description");
    WireWriter writer;
    EXPECT_EQ(encode_invoke_answer(writer, DISP_E_EXCEPTION, 0, &result, &info, objects), S_OK);
    VariantClear(&result);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    return body_of(writer);
}

TEST(WireDecoder, every_truncation_of_a_valid_message_fails_cleanly) {
    Objects objects;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        std::function<HRESULT(const std::vector<std::uint8_t>&)> decode;
    } cases[] = {
        {"invoke", rich_invoke(objects),
         [&](const auto& body) {
             InvokeRequest request;
             return decode_invoke(body, request, objects);
         }},
        {"invoke answer", rich_answer(objects),
         [&](const auto& body) {
             InvokeAnswer answer;
             return decode_invoke_answer(body, answer, objects);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.decode(c.body), S_OK);
        for (std::size_t size = 0; size < c.body.size(); ++size) {
            std::vector<std::uint8_t> cut(c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_EQ(c.decode(cut), RPC_E_INVALID_DATA) << "cut to " << size << " of " << c.body.size();
        }
        std::vector<std::uint8_t> longer = c.body;
        longer.push_back(0);
        EXPECT_EQ(c.decode(longer), RPC_E_INVALID_DATA) << "a trailing byte";
        EXPECT_EQ(objects.live(), 0) << "every object taken while decoding is released again";
    }
}

// Builds bytes by hand, for what the encoder never writes.
struct Bytes {
    std::vector<std::uint8_t> data;
    Bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u16(std::uint16_t v) { return raw(&v, 2); }
    Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
    Bytes& raw(const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    // An Invoke header for `count` arguments, none named.
    Bytes& invoke(std::uint32_t count, std::uint32_t named = 0) {
        return u8(0x01).u32(1).u32(0).u32(0).u16(DISPATCH_METHOD).u8(1).u32(count).u32(named);
    }
    // A one-dimensional array header of `count` elements from 0.
    Bytes& vector(VARTYPE element, std::uint32_t count) {
        return u16(VT_ARRAY | element).u8(1).u16(1).u32(0).u32(count);
    }
};

// A variant nested `depth` arrays of one variant deep around a VT_I4.
Bytes nested(int depth) {
    Bytes b;
    b.invoke(1);
    for (int i = 0; i < depth; ++i)
        b.vector(VT_VARIANT, 1);
    return b.u16(VT_I4).u32(5);
}

HRESULT decode_invoke_bytes(const Bytes& bytes) {
    Objects objects;
    InvokeRequest request;
    HRESULT hr = decode_invoke(bytes.data, request, objects);
    request.arguments.clear();
    EXPECT_EQ(objects.live(), 0);
    return hr;
}

// Variants of every kind that an array of variants carries, common cell values and others.
std::vector<VARIANT> assorted_variants() {
    std::vector<VARIANT> values(14);
    for (VARIANT& v : values)
        VariantInit(&v);
    values[1].vt = VT_NULL;
    values[2].vt = VT_R8;
    values[2].dblVal = -2.5;
    values[3].vt = VT_DATE;
    values[3].date = 45000.25;
    values[4].vt = VT_BOOL;
    values[4].boolVal = VARIANT_TRUE;
    values[5].vt = VT_I4;
    values[5].lVal = -70000;
    values[6].vt = VT_ERROR;
    values[6].scode = static_cast<SCODE>(0x800A07FA);
    values[7].vt = VT_BSTR;
    values[7].bstrVal = SysAllocString(u"r1c1");
    values[8].vt = VT_BSTR; // a null string
    values[9].vt = VT_BSTR;
    values[9].bstrVal = SysAllocString(u"");
    values[10].vt = VT_I2;
    values[10].iVal = -3;
    values[11].vt = VT_CY;
    values[11].cyVal.int64 = 123456789;
    values[12].vt = VT_ARRAY | VT_R8;
    values[12].parray = SafeArrayCreateVector(VT_R8, -1, 2);
    values[13].vt = VT_UI1;
    values[13].bVal = 200;
    return values;
}

TEST(WireCodec, an_array_of_variants_carries_each_element_as_a_variant_alone) {
    Objects objects;
    std::vector<VARIANT> values = assorted_variants();
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreateVector(VT_VARIANT, 3, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
        LONG at = 3 + i;
        ASSERT_EQ(SafeArrayPutElement(array.parray, &at, &values[static_cast<std::size_t>(i)]), S_OK);
    }
    WireWriter whole;
    ASSERT_EQ(encode_variant(whole, array, objects), S_OK);

    // The array's header, then each element exactly as encode_variant writes it on its own.
    WireWriter expected;
    expected.u16(VT_ARRAY | VT_VARIANT);
    expected.u8(1);
    expected.u16(1);
    expected.i32(3);
    expected.u32(static_cast<std::uint32_t>(values.size()));
    for (const VARIANT& v : values)
        ASSERT_EQ(encode_variant(expected, v, objects), S_OK);
    EXPECT_EQ(body_of(whole), body_of(expected));

    std::vector<std::uint8_t> body = body_of(whole);
    WireReader reader(body.data(), body.size());
    VARIANT decoded;
    ASSERT_EQ(decode_variant(reader, decoded, objects), S_OK);
    EXPECT_TRUE(reader.at_end());
    ASSERT_EQ(decoded.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(oleauto::safearray_element_count(decoded.parray), values.size());
    VARIANT* items = nullptr;
    ASSERT_EQ(SafeArrayAccessData(decoded.parray, reinterpret_cast<void**>(&items)), S_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        const VARIANT& sent = values[i];
        const VARIANT& got = items[i];
        ASSERT_EQ(got.vt, sent.vt);
        if (sent.vt == VT_BSTR) {
            ASSERT_EQ(got.bstrVal == nullptr, sent.bstrVal == nullptr);
            if (sent.bstrVal) {
                EXPECT_EQ(oleauto::bstr_view(got.bstrVal), oleauto::bstr_view(sent.bstrVal));
            }
        } else if (sent.vt & VT_ARRAY) {
            EXPECT_EQ(oleauto::safearray_element_count(got.parray), 2u);
        } else {
            EXPECT_EQ(got.llVal & 0xFFFFFFFFll, sent.llVal & 0xFFFFFFFFll);
            if (sent.vt == VT_R8 || sent.vt == VT_DATE || sent.vt == VT_CY) {
                EXPECT_EQ(got.llVal, sent.llVal);
            }
        }
    }
    SafeArrayUnaccessData(decoded.parray);

    // Cut anywhere, the same bytes fail without leaving anything allocated.
    for (std::size_t size = 0; size < body.size(); ++size) {
        WireReader cut(body.data(), size);
        VARIANT partial;
        EXPECT_EQ(decode_variant(cut, partial, objects), RPC_E_INVALID_DATA) << "cut to " << size;
    }
    VariantClear(&decoded);
    VariantClear(&array);
    for (VARIANT& v : values)
        VariantClear(&v);
}

TEST(WireDecoder, malformed_invokes_are_refused) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"array longer than the message", Bytes().invoke(1).vector(VT_I4, 0xFFFFFFFFu)},
        {"array of strings longer than the message", Bytes().invoke(1).vector(VT_BSTR, 1000).u32(0)},
        {"dimensions whose product overflows", Bytes()
                                                   .invoke(1)
                                                   .u16(VT_ARRAY | VT_UI1)
                                                   .u8(1)
                                                   .u16(3)
                                                   .u32(0)
                                                   .u32(0x10000)
                                                   .u32(0)
                                                   .u32(0x10000)
                                                   .u32(0)
                                                   .u32(0x10000)},
        {"no dimensions", Bytes().invoke(1).u16(VT_ARRAY | VT_I4).u8(1).u16(0)},
        {"upper bound past LONG",
         Bytes().invoke(1).u16(VT_ARRAY | VT_UI1).u8(1).u16(1).u32(INT_MAX).u32(2).u16(0)},
        {"array presence flag not 0 or 1", Bytes().invoke(1).u16(VT_ARRAY | VT_I4).u8(2)},
        {"string longer than the message", Bytes().invoke(1).u16(VT_BSTR).u32(0x7FFFFFFF).u32(0)},
        {"by-reference type on the wire", Bytes().invoke(1).u16(VT_BYREF | VT_I4).u32(0)},
        {"unknown type", Bytes().invoke(1).u16(36).u32(0)},
        {"a bare VT_VARIANT", Bytes().invoke(1).u16(VT_VARIANT).u16(VT_I4).u32(0)},
        {"array of VT_EMPTY", Bytes().invoke(1).vector(VT_EMPTY, 1)},
        {"array with a flag in its element type", Bytes().invoke(1).vector(VT_BYREF | VT_I4, 1).u32(0)},
        {"object number the receiver does not know",
         Bytes().invoke(2).u16(VT_DISPATCH).u32(1).u16(VT_DISPATCH).u32(9)},
        {"more named arguments than arguments", Bytes().invoke(0, 1).u32(0)},
        {"argument count beyond the message", Bytes().invoke(0x40000000)},
        {"result flag not 0 or 1", Bytes().u8(0x01).u32(1).u32(0).u32(0).u16(1).u8(7).u32(0).u32(0)},
        {"nesting one level too deep", nested(max_variant_depth + 1)},
        {"wrong message kind", Bytes().u8(0x81).u32(0)},
        {"empty message", Bytes()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_invoke_bytes(c.bytes), RPC_E_INVALID_DATA) << c.name;
    EXPECT_EQ(decode_invoke_bytes(nested(max_variant_depth)), S_OK) << "the deepest nesting allowed";
    EXPECT_EQ(decode_invoke_bytes(Bytes().invoke(1).vector(VT_BSTR, 0)), S_OK) << "an empty array";
}

TEST(WireDecoder, an_array_that_would_take_far_more_memory_than_wire_is_refused) {
    // Empty variants take 2 bytes on the wire and 24 in memory: this message is under 200 MB but
    // would ask for over 2 GiB once decoded.
    const std::uint32_t count = std::uint32_t(max_decoded_bytes / sizeof(VARIANT)) + 1;
    Bytes bytes;
    bytes.invoke(1).vector(VT_VARIANT, count);
    bytes.data.resize(bytes.data.size() + std::size_t(count) * 2, 0);
    EXPECT_EQ(decode_invoke_bytes(bytes), RPC_E_INVALID_DATA);
}

TEST(WireDecoder, malformed_answers_are_refused) {
    Objects objects;
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"names answer with more ids than bytes", Bytes().u8(0x82).u32(0).u32(100).u32(1)},
        {"ready with the wrong magic", Bytes().u8(0x80).u32(0x12345678).u32(0).u32(1)},
        {"ready without a root", Bytes().u8(0x80).u32(ready_magic).u32(0).u32(0)},
        {"exception string beyond the end", Bytes().u8(0x81).u32(0).u32(0).u8(0).u8(1).u16(0).u32(0).u32(50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamesAnswer names;
        ReadyMessage ready;
        InvokeAnswer answer;
        HRESULT hr = c.bytes.data[0] == 0x82   ? decode_names_answer(c.bytes.data, names)
                     : c.bytes.data[0] == 0x80 ? decode_ready(c.bytes.data, ready)
                                               : decode_invoke_answer(c.bytes.data, answer, objects);
        EXPECT_EQ(hr, RPC_E_INVALID_DATA);
    }
}

TEST(WireFrames, a_length_over_the_limit_is_refused_before_reading_the_body) {
    struct Case {
        std::uint32_t length;
        FrameStatus expected;
    } cases[] = {
        {static_cast<std::uint32_t>(max_frame_body + 1), FrameStatus::TooLarge},
        // At the limit the length is accepted; the body then never comes and the peer is gone.
        {static_cast<std::uint32_t>(max_frame_body), FrameStatus::Closed},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ASSERT_EQ(::write(ends[1], &c.length, 4), 4);
        ::close(ends[1]);
        FrameBytes body;
        EXPECT_EQ(receive_frame(ends[0], body), c.expected) << c.length;
        EXPECT_LE(body.capacity(), max_body_reserved_ahead)
            << "the body grows past the room reserved ahead only as bytes arrive";
        ::close(ends[0]);
    }
}

} // namespace
} // namespace oleauto::remoting

namespace oleauto::remoting {
namespace {

// Frames that arrive together (a release followed by a request) or that are longer than the
// read-ahead come out whole and in order.
TEST(WireFrames, a_receiver_splits_back_to_back_frames_of_any_size) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t size : {5u, 0u, 200000u, 3u, 65535u, 1u}) {
        std::vector<std::uint8_t> body(size);
        for (std::size_t i = 0; i < size; ++i)
            body[i] = static_cast<std::uint8_t>(i * 7 + size);
        sent.push_back(body);
    }
    // Written by another thread: together the frames exceed what the socket buffers.
    std::thread writer([&] {
        for (const auto& body : sent) {
            WireWriter frame;
            frame.raw(body.data(), body.size());
            EXPECT_EQ(send_frame(ends[1], frame), FrameStatus::Ok);
        }
        ::close(ends[1]);
    });
    FrameReceiver receiver;
    FrameBytes got;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(receiver.receive(ends[0], got), FrameStatus::Ok) << "frame " << i;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), sent[i].begin(), sent[i].end())) << "frame " << i;
    }
    EXPECT_EQ(receiver.receive(ends[0], got), FrameStatus::Closed);
    writer.join();
    ::close(ends[0]);
}

// A receiver that first asks without sleeping still takes a frame that is there at once, one that
// comes long after its patience, and the end of the stream.
TEST(WireFrames, a_patient_receiver_takes_early_and_late_frames) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::mutex mutex;
    std::condition_variable taken;
    int frames_taken = 0;
    std::thread writer([&] {
        for (std::uint8_t value : {1, 2}) {
            {
                // The second frame goes only once the first is taken, so the receiver has to wait.
                std::unique_lock lock(mutex);
                taken.wait(lock, [&] { return frames_taken == value - 1; });
            }
            if (value == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            WireWriter frame;
            frame.u8(value);
            EXPECT_EQ(send_frame(ends[1], frame), FrameStatus::Ok);
        }
        ::close(ends[1]);
    });
    FrameReceiver receiver(std::chrono::microseconds(50));
    FrameBytes got;
    for (std::uint8_t value : {1, 2}) {
        ASSERT_EQ(receiver.receive(ends[0], got), FrameStatus::Ok);
        EXPECT_EQ(got, FrameBytes{value});
        std::lock_guard lock(mutex);
        frames_taken = value;
        taken.notify_all();
    }
    EXPECT_EQ(receiver.receive(ends[0], got), FrameStatus::Closed);
    writer.join();
    ::close(ends[0]);
}

} // namespace
} // namespace oleauto::remoting
