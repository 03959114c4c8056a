// Costs of calling a local server: one property get (one request and one answer over the channel),
// and a put and a get of a 5000 × 26 array of strings, against the remoting test server.
//
//     oleauto_remoting_bench <test server program> [benchmark options]
#include "oleauto/oleauto.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using oleauto::RefPtr;

namespace {

// Members of the test server (its test_server_members.h).
constexpr DISPID member_pid = 1;
constexpr DISPID member_stored = 6;

RefPtr<IDispatch> g_root;

void property_get_round_trip(benchmark::State& state) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = g_root->Invoke(member_pid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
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
                oleauto::bstr_from_utf8("R" + std::to_string(row + 1) + "C" + std::to_string(column + 1));
    SafeArrayUnaccessData(texts);
    return texts;
}

void put_5000_by_26_strings(benchmark::State& state) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = make_texts(5000, 26);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{&value, &put, 1, 1};
    for (auto _ : state) {
        HRESULT hr = g_root->Invoke(member_stored, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                    &parameters, nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
            state.SkipWithError("the put failed");
            break;
        }
    }
    VariantClear(&value);
}
BENCHMARK(put_5000_by_26_strings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Reads back what the put left stored: the same array, server to client.
void get_5000_by_26_strings(benchmark::State& state) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = g_root->Invoke(member_stored, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                    &result, nullptr, nullptr);
        if (FAILED(hr) || result.vt != (VT_ARRAY | VT_BSTR)) {
            state.SkipWithError("the get failed or found no array (run it after the put)");
            break;
        }
        VariantClear(&result);
    }
}
BENCHMARK(get_5000_by_26_strings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_root.reset();
    return 0;
}
