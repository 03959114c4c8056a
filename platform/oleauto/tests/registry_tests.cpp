#include "oleauto/oleauto.h"

#include <gtest/gtest.h>
#include <scratch_folder.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(Guid, parses_and_formats) {
    auto g = oleauto::parse_guid("{00020400-0000-0000-c000-000000000046}");
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, IID_IDispatch);
    EXPECT_EQ(oleauto::format_guid(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    for (const char* bad :
         {"", "00020400-0000-0000-C000-000000000046", "{00020400-0000-0000-C000-00000000004}",
          "{00020400-0000-0000-C000-00000000004G}", "{00020400+0000-0000-C000-000000000046}"}) {
        EXPECT_FALSE(oleauto::parse_guid(bad)) << bad;
    }
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 38), 0) << "no room for the terminator";
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 39), 39);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, IID_IUnknown);
    EXPECT_EQ(CLSIDFromString(u"{nonsense}", &back), CO_E_CLASSSTRING);
}

class RegistryFolder : public ::testing::Test {
  protected:
    void SetUp() override { setenv("OLEAUTO_REGISTRY", m_folder.path().c_str(), 1); }
    void TearDown() override { unsetenv("OLEAUTO_REGISTRY"); }
    void write(const std::string& name, const std::string& text) { std::ofstream(m_folder / name) << text; }
    test_support::ScratchFolder m_folder{"oleauto-registry-test"};
};

TEST_F(RegistryFolder, finds_classes_by_prog_id_and_refuses_unknown_ones) {
    write("sample.class",
          "# a test class\nProgID=Sample.Thing\nCLSID={11111111-2222-3333-4444-555555555555}\n"
          "LocalServer=../bin/server\n");
    write("broken.class", "ProgID=Broken.Thing\nCLSID=not-a-guid\n");
    write("ignored.txt", "ProgID=Other.Thing\nCLSID={11111111-2222-3333-4444-555555555556}\n");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"sample.thing", &clsid), S_OK) << "ProgIDs match without regard to case";
    EXPECT_EQ(oleauto::format_guid(clsid), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(CLSIDFromProgID(u"Broken.Thing", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Other.Thing", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);

    void* object = reinterpret_cast<void*>(1);
    auto unknown = *oleauto::parse_guid("{99999999-2222-3333-4444-555555555555}");
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_SERVER, IID_IDispatch, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 0, IID_IDispatch, &object), E_INVALIDARG);
}

TEST_F(RegistryFolder, empty_or_missing_folder_registers_nothing) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Excel.Application", &clsid), CO_E_CLASSSTRING);
    setenv("OLEAUTO_REGISTRY", (m_folder / "absent").c_str(), 1);
    EXPECT_EQ(CLSIDFromProgID(u"Excel.Application", &clsid), CO_E_CLASSSTRING);
}

TEST_F(RegistryFolder, type_libraries_load_and_register) {
    write("lib.tlb",
          "OLEAUTO-TYPELIB 1\nLIBID={AAAAAAAA-2222-3333-4444-555555555555}\nName=Sample\nVersion=1.2\n");
    write("notalib.tlb", "hello\n");
    ITypeLib* lib = nullptr;
    auto path = oleauto::u16_from_utf8((m_folder / "lib.tlb").string());
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, path.c_str(), u"/help"), S_OK);
    EXPECT_TRUE(fs::exists(m_folder / "{AAAAAAAA-2222-3333-4444-555555555555}.typelib"));
    lib->Release();
    auto bad = oleauto::u16_from_utf8((m_folder / "notalib.tlb").string());
    EXPECT_EQ(LoadTypeLib(bad.c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(u"/nonexistent/file.tlb", &lib), TYPE_E_CANTLOADLIBRARY);
}

} // namespace
