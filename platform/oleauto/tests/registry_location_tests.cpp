// Where the class registry is looked for: never in the current directory. The folder beside the
// runtime and OLEAUTO_REGISTRY are made absolute when the runtime loads; a relative value set
// later names no registry; in-process servers must be named by absolute paths.
//
// The cases that depend on how the runtime was loaded run in Debian's python, which loads the
// runtime through a relative path with ctypes, changes its directory to a folder holding a
// planted registry, and then looks the class up.
#include "oleauto/failure_text.h"
#include "oleauto/oleauto.h"

#include <command_output.h>
#include <gtest/gtest.h>
#include <scratch_folder.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char k_planted_clsid[] = "{BAD0BAD0-0000-4000-8000-000000000001}";
constexpr char k_genuine_clsid[] = "{600D600D-0000-4000-8000-000000000001}";

void write_class(const fs::path& folder, const char* clsid, const std::string& extra = "") {
    fs::create_directories(folder);
    std::ofstream(folder / "excel.class") << "ProgID=Excel.Application\nCLSID=" << clsid << "\n" << extra;
}

class Folders : public ::testing::Test {
  protected:
    void SetUp() override { m_previous = fs::current_path(); }
    void TearDown() override {
        fs::current_path(m_previous);
        ::unsetenv("OLEAUTO_REGISTRY");
    }
    test_support::ScratchFolder m_root{"registry-location"};
    fs::path m_previous;
};

TEST_F(Folders, a_relative_OLEAUTO_REGISTRY_set_after_the_load_names_no_registry) {
    write_class(m_root / "planted" / "oleauto-registry", k_planted_clsid);
    fs::current_path(m_root / "planted");
    ::setenv("OLEAUTO_REGISTRY", "oleauto-registry", 1);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Excel.Application", &clsid), CO_E_CLASSSTRING);
    std::string text = oleauto::last_failure_text();
    EXPECT_NE(text.find("not an absolute path"), std::string::npos) << text;
    EXPECT_EQ(oleauto::class_registry_folder(), "");
}

TEST_F(Folders, an_in_process_server_named_by_a_relative_path_is_refused) {
    // A library that would load (the runtime itself) lies where the relative name points, both
    // beside the class file and in the current directory.
    fs::copy_file(OLEAUTO_LIBRARY_PATH, m_root / "planted.so");
    fs::create_directories(m_root / "registry");
    fs::copy_file(OLEAUTO_LIBRARY_PATH, m_root / "registry" / "planted.so");
    write_class(m_root / "registry", k_genuine_clsid, "InprocServer=planted.so\n");
    fs::current_path(m_root.path());
    ::setenv("OLEAUTO_REGISTRY", (m_root / "registry").c_str(), 1);
    CLSID clsid = *oleauto::parse_guid(k_genuine_clsid);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
              CO_E_APPNOTFOUND);
    EXPECT_EQ(object, nullptr);
    std::string text = oleauto::last_failure_text();
    EXPECT_NE(text.find("\"planted.so\" is not an absolute path"), std::string::npos) << text;
}

// Runs python with the runtime loaded as "./<name>" from `load_folder`, then in `run_folder`;
// prints the CLSID registered for Excel.Application, or "failed <hresult>".
std::string look_up_from_python(const fs::path& load_folder, const fs::path& run_folder,
                                const char* registry_variable) {
    std::string script = R"(
import ctypes, os, sys
os.chdir(sys.argv[1])
runtime = ctypes.CDLL('./' + sys.argv[3])
os.chdir(sys.argv[2])
clsid = ctypes.create_string_buffer(16)
name = ctypes.create_string_buffer('Excel.Application'.encode('utf-16-le') + b'\0\0')
status = runtime.CLSIDFromProgID(name, clsid) & 0xFFFFFFFF
if status:
    print('failed %08X' % status)
else:
    d1, d2, d3 = int.from_bytes(clsid.raw[0:4], 'little'), int.from_bytes(clsid.raw[4:6], 'little'), int.from_bytes(clsid.raw[6:8], 'little')
    rest = clsid.raw[8:16].hex().upper()
    print('{%08X-%04X-%04X-%s-%s}' % (d1, d2, d3, rest[:4], rest[4:]))
)";
    fs::path script_path = run_folder.parent_path() / "look_up.py";
    std::ofstream(script_path) << script;
#ifdef OLEAUTO_TEST_PYTHON_PRELOAD
    const std::string preload = "LD_PRELOAD=" OLEAUTO_TEST_PYTHON_PRELOAD " ASAN_OPTIONS=detect_leaks=0 ";
#else
    const std::string preload;
#endif
    std::string command = preload +
                          std::string(registry_variable ? std::string("OLEAUTO_REGISTRY=") + registry_variable
                                                        : std::string("env -u OLEAUTO_REGISTRY")) +
                          " /usr/bin/python3 '" + script_path.string() + "' '" + load_folder.string() +
                          "' '" + run_folder.string() + "' '" +
                          fs::path(OLEAUTO_LIBRARY_PATH).filename().string() + "'";
    auto run = test_support::command_output(command);
    if (run.status == -1)
        return "popen failed";
    // The first line.
    return run.text.substr(0, run.text.find('\n'));
}

TEST_F(Folders, the_registry_beside_a_runtime_loaded_through_a_relative_path_is_its_own) {
    // A copy of the runtime with a registry beside it; the planted registry lies in the folder
    // the process then works in, under the same name.
    fs::path runtime = m_root / "runtime";
    fs::create_directories(runtime);
    fs::copy_file(OLEAUTO_LIBRARY_PATH, runtime / fs::path(OLEAUTO_LIBRARY_PATH).filename());
    write_class(runtime / "oleauto-registry", k_genuine_clsid);
    write_class(m_root / "work" / "oleauto-registry", k_planted_clsid);
    EXPECT_EQ(look_up_from_python(runtime, m_root / "work", nullptr), k_genuine_clsid);
}

TEST_F(Folders, a_relative_OLEAUTO_REGISTRY_is_taken_from_where_the_process_was_when_the_runtime_loaded) {
    write_class(m_root / "start" / "classes", k_genuine_clsid);
    write_class(m_root / "work" / "classes", k_planted_clsid);
    // Loaded (and started) in "start", then working in "work": the relative value is taken from
    // "start".
    fs::copy_file(OLEAUTO_LIBRARY_PATH, m_root / "start" / fs::path(OLEAUTO_LIBRARY_PATH).filename());
    EXPECT_EQ(look_up_from_python(m_root / "start", m_root / "work", "classes"), k_genuine_clsid);
}

} // namespace
