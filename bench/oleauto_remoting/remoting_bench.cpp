// Costs of calling a local server: one property get (one request and one answer over the channel),
// a put and a get of a 5000 × 26 array of strings, and of a 65000 × 10 array of variants like a
// read sheet's (numbers and short texts), against the remoting test server; and the codec alone on
// each array, in this process.
//
//     oleauto_remoting_bench <test server program> [benchmark options]
#include "test_server_members.h"
#include "variant_codec.h"

#include "bare_round_trip.h"

#include "oleauto/oleauto.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using oleauto::RefPtr;

namespace {

constexpr DISPID k_member_pid = remoting_test::root_pid;
constexpr DISPID k_member_stored = remoting_test::root_stored;

RefPtr<IDispatch> g_root;

void property_get_round_trip(benchmark::State& state) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = g_root->Invoke(k_member_pid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                    &result, nullptr, nullptr);
        if (FAILED(hr)) {
            state.SkipWithError("the property get failed");
            break;
        }
        benchmark::DoNotOptimize(result.lVal);
    }
}
BENCHMARK(property_get_round_trip)->Repetitions(15)->ReportAggregatesOnly(true);

// Texts like those of a filled sheet: "R<row>C<column>", bounds from 1.
SAFEARRAY* make_texts(LONG rows, LONG columns) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 1}, {static_cast<ULONG>(columns), 1}};
    SAFEARRAY* texts = SafeArrayCreate(VT_BSTR, 2, bounds);
    BSTR* data = nullptr;
    SafeArrayAccessData(texts, reinterpret_cast<void**>(&data));
    for (LONG column = 0; column < columns; ++column)
        for (LONG row = 0; row < rows; ++row)
            data[column * rows + row] =
                oleauto::bstr_from_utf8('R' + std::to_string(row + 1) + 'C' + std::to_string(column + 1));
    SafeArrayUnaccessData(texts);
    return texts;
}

// One property put per iteration of `array`, which becomes the value of a VT_ARRAY | `element`
// variant and is freed afterwards.
void put_array_repeatedly(benchmark::State& state, VARTYPE element, SAFEARRAY* array) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | element;
    value.parray = array;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{&value, &put, 1, 1};
    for (auto _ : state) {
        HRESULT hr = g_root->Invoke(k_member_stored, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                    &parameters, nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
            state.SkipWithError("the put failed");
            break;
        }
    }
    VariantClear(&value);
}

// One property get per iteration of what a put left stored, an array of `element`, freed here.
void get_array_repeatedly(benchmark::State& state, VARTYPE element) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = g_root->Invoke(k_member_stored, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                    &none, &result, nullptr, nullptr);
        if (FAILED(hr) || result.vt != (VT_ARRAY | element)) {
            state.SkipWithError("the get failed or found no array (run it after the put)");
            break;
        }
        VariantClear(&result);
    }
}

void put_5000_by_26_strings(benchmark::State& state) {
    put_array_repeatedly(state, VT_BSTR, make_texts(5000, 26));
}
BENCHMARK(put_5000_by_26_strings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Reads back what the put left stored: the same array, server to client.
void get_5000_by_26_strings(benchmark::State& state) {
    get_array_repeatedly(state, VT_BSTR);
}
BENCHMARK(get_5000_by_26_strings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A sheet as a range's value holds it: 65000 × 10 variants, numbers in the odd columns counted
// from 1 and texts such as "r12c3" in the even ones, bounds from 1.
SAFEARRAY* make_sheet(LONG rows, LONG columns) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 1}, {static_cast<ULONG>(columns), 1}};
    SAFEARRAY* sheet = SafeArrayCreate(VT_VARIANT, 2, bounds);
    VARIANT* data = nullptr;
    SafeArrayAccessData(sheet, reinterpret_cast<void**>(&data));
    for (LONG column = 0; column < columns; ++column) {
        for (LONG row = 0; row < rows; ++row) {
            VARIANT& cell = data[column * rows + row];
            if (column % 2 == 0) {
                cell.vt = VT_R8;
                cell.dblVal = double(row) * columns + column + 1;
            } else {
                cell.vt = VT_BSTR;
                cell.bstrVal =
                    oleauto::bstr_from_utf8("r" + std::to_string(row + 1) + "c" + std::to_string(column + 1));
            }
        }
    }
    SafeArrayUnaccessData(sheet);
    return sheet;
}

void put_65000_by_10_variants(benchmark::State& state) {
    put_array_repeatedly(state, VT_VARIANT, make_sheet(65000, 10));
}
BENCHMARK(put_65000_by_10_variants)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Reads back what the put left stored, as a client reading a sheet does: the server's copy of the
// array, its encoding, the transfer, the decoding here and freeing it here.
void get_65000_by_10_variants(benchmark::State& state) {
    get_array_repeatedly(state, VT_VARIANT);
}
BENCHMARK(get_65000_by_10_variants)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The codec alone, in this process: what the server spends encoding the sheet's answer and the
// client decoding it, without the copy between the processes.
struct NoObjects final : oleauto::remoting::ObjectExporter, oleauto::remoting::ObjectImporter {
    HRESULT export_object(IUnknown*, VARTYPE, std::uint32_t&) override { return DISP_E_TYPEMISMATCH; }
    HRESULT import_dispatch(std::uint32_t, IDispatch**) override { return RPC_E_INVALID_DATA; }
    HRESULT import_unknown(std::uint32_t, IUnknown**) override { return RPC_E_INVALID_DATA; }
};

VARIANT sheet_variant() {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = make_sheet(65000, 10);
    return value;
}

// The buffer a client fills with PutCell and sends with Commit.
VARIANT texts_variant() {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = make_texts(5000, 26);
    return value;
}

void encode_repeatedly(benchmark::State& state, VARIANT (*make)()) {
    VARIANT value = make();
    NoObjects objects;
    for (auto _ : state) {
        oleauto::remoting::WireWriter writer;
        if (FAILED(oleauto::remoting::encode_variant(writer, value, objects))) {
            state.SkipWithError("the encoding failed");
            break;
        }
        benchmark::DoNotOptimize(writer.frame().data());
    }
    VariantClear(&value);
}

// Decoding alone; freeing what was decoded is not counted (the library frees a replaced buffer in
// OpenBook, which bench/library_read times).
void decode_repeatedly(benchmark::State& state, VARIANT (*make)()) {
    VARIANT value = make();
    NoObjects objects;
    oleauto::remoting::WireWriter writer;
    oleauto::remoting::encode_variant(writer, value, objects);
    VariantClear(&value);
    const auto& frame = writer.frame();
    for (auto _ : state) {
        oleauto::remoting::WireReader reader(frame.data() + 4, frame.size() - 4);
        VARIANT decoded;
        if (FAILED(oleauto::remoting::decode_variant(reader, decoded, objects))) {
            state.SkipWithError("the decoding failed");
            break;
        }
        state.PauseTiming();
        VariantClear(&decoded);
        state.ResumeTiming();
    }
}

void encode_65000_by_10_variants(benchmark::State& state) {
    encode_repeatedly(state, sheet_variant);
}
void decode_65000_by_10_variants(benchmark::State& state) {
    decode_repeatedly(state, sheet_variant);
}
void encode_5000_by_26_strings(benchmark::State& state) {
    encode_repeatedly(state, texts_variant);
}
void decode_5000_by_26_strings(benchmark::State& state) {
    decode_repeatedly(state, texts_variant);
}
BENCHMARK(encode_65000_by_10_variants)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(decode_65000_by_10_variants)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(encode_5000_by_26_strings)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(decode_5000_by_26_strings)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <test server program> [benchmark options]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path registry = fs::temp_directory_path() / ("oleauto-remoting-bench-" + std::to_string(::getpid()));
    fs::create_directories(registry);
    std::ofstream(registry / "bench.class")
        << "ProgID=Remoting.Bench\nCLSID={5E0A7C11-0000-4D3B-8F21-0000000000BB}\n"
        << "LocalServer=" << fs::absolute(argv[1]).string() << "\n";
    ::setenv("OLEAUTO_REGISTRY", registry.c_str(), 1);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"Remoting.Bench", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, g_root.put_void());
    fs::remove_all(registry);
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s: the test server did not start (0x%08X)\n", argv[0],
                     static_cast<unsigned>(hr));
        return 1;
    }
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    // The floor under a call in this run: the same trip with nothing but 8 bytes on the socket.
    std::printf("a bare round trip between two processes (median of 2000): %.1f us\n",
                bench::bare_round_trip_seconds(2000) * 1e6);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_root.reset();
    return 0;
}
