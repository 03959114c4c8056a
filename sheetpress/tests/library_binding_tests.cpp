#include "library_binding.h"

#include <gtest/gtest.h>
#include <scratch_folder.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_lookups;

} // namespace

// Every look-up the binding makes passes through here on its way to the real GetProcAddress, so
// that the tests see which names were asked for, in which order.
extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    using Real = FARPROC (*)(HMODULE, LPCSTR);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "GetProcAddress"));
    g_lookups.emplace_back(name ? name : "(null)");
    return real(module, name);
}

namespace {

// The names of the library's exports in the order the binding must look them up.
const std::vector<std::string> k_contract_order = {
    "SetColor",    "SetCellsBorder", "RunExcel",      "NewBook",      "OpenBook",
    "SheetSelect", "Commit",         "SetMinMaxInt",  "GetMinMax",    "SetMinMax",
    "GetCell",     "PutCell",        "Save",          "SaveAs",       "Close",
    "CloseExcel",  "SetParams",      "SetColWidth",   "SetRowHeight", "DragVPageBreak",
    "SetView",     "SetPageOrient",  "SetColorIndex", "Show",         "Print",
};

class LibraryBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_lookups.clear();
        m_previous = winapi::set_message_box_handler([this](const winapi::MessageBoxRequest& box) {
            m_boxes.push_back(box);
            return IDOK;
        });
    }
    void TearDown() override {
        FreeDll();
        winapi::set_message_box_handler(m_previous);
    }

    std::vector<winapi::MessageBoxRequest> m_boxes;
    winapi::MessageBoxHandler m_previous;
};

bool is_loaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST_F(LibraryBindingTest, complete_library_binds_all_25_names_in_order_and_its_functions_answer) {
    ASSERT_TRUE(LoadDll("BindingComplete.dll"));
    EXPECT_NE(g_hDll, nullptr);
    EXPECT_EQ(g_lookups, k_contract_order);
    EXPECT_TRUE(m_boxes.empty());

    EXPECT_EQ(Dll::RunExcel(), 0);
    EXPECT_EQ(Dll::OpenBook("/data/book.xls"), 14);
    EXPECT_TRUE(Dll::SetView(2));
    EXPECT_TRUE(Dll::DragVPageBreak(-4161, 1));
    EXPECT_TRUE(Dll::Print("pdfout"));
    EXPECT_TRUE(Dll::Close());
    EXPECT_TRUE(Dll::CloseExcel());

    EXPECT_TRUE(FreeDll());
    EXPECT_EQ(g_hDll, nullptr);
    EXPECT_EQ(Dll::Print, nullptr) << "no slot points into an unloaded library";
    EXPECT_FALSE(is_loaded(BINDING_COMPLETE_FILE));
    EXPECT_TRUE(FreeDll()) << "nothing loaded: nothing to do";
}

struct RefusedCase {
    const char* library;
    size_t lookups;       // names asked for before giving up
    const char* reported; // what the box's text names
};

class RefusedBindingTest : public LibraryBindingTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBindingTest, refuses_shows_one_system_box_and_leaves_nothing_loaded) {
    const RefusedCase& c = GetParam();
    EXPECT_FALSE(LoadDll(c.library));
    EXPECT_EQ(g_hDll, nullptr);
    EXPECT_EQ(g_lookups,
              std::vector<std::string>(k_contract_order.begin(), k_contract_order.begin() + c.lookups));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "GetLastError");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_NE(m_boxes[0].text.find(c.reported), std::string::npos) << m_boxes[0].text;
    for (const auto& slot : {reinterpret_cast<void*>(Dll::SetColor), reinterpret_cast<void*>(Dll::RunExcel),
                             reinterpret_cast<void*>(Dll::Show)})
        EXPECT_EQ(slot, nullptr) << "no slot of a refused library is left filled";
    EXPECT_TRUE(FreeDll());
}

INSTANTIATE_TEST_SUITE_P(Libraries, RefusedBindingTest,
                         ::testing::Values(RefusedCase{"BindingNoPrint.dll", 25, "\"Print\""},
                                           RefusedCase{"BindingNoSetColor.dll", 1, "\"SetColor\""},
                                           RefusedCase{"BindingNoSheetSelectNoPrint.dll", 6,
                                                       "\"SheetSelect\""},
                                           RefusedCase{"NoSuchLibrary.dll", 0, "module could not be found"}),
                         [](const auto& info) {
                             std::string name = info.param.library;
                             return name.substr(0, name.find('.'));
                         });

TEST_F(LibraryBindingTest, binding_again_lets_go_of_the_earlier_load) {
    ASSERT_TRUE(LoadDll("BindingComplete.dll"));
    ASSERT_TRUE(LoadDll("BindingComplete.dll"));
    EXPECT_TRUE(FreeDll());
    EXPECT_FALSE(is_loaded(BINDING_COMPLETE_FILE)) << "one FreeDll undoes the binding";
}

TEST_F(LibraryBindingTest, real_library_binds_by_its_bare_name) {
    ASSERT_TRUE(LoadDll("Cellbridge.dll")) << (m_boxes.empty() ? "" : m_boxes[0].text);
    EXPECT_EQ(g_lookups, k_contract_order);
    EXPECT_TRUE(FreeDll());
}

TEST_F(LibraryBindingTest, refused_library_is_unloaded_at_once) {
    EXPECT_FALSE(LoadDll("BindingNoPrint.dll"));
    EXPECT_FALSE(is_loaded(BINDING_NO_PRINT_FILE));
}

TEST_F(LibraryBindingTest, library_planted_in_the_current_directory_is_not_bound) {
    test_support::ScratchFolder folder("binding");
    fs::copy_file(BINDING_COMPLETE_FILE, folder / "libPlantedCellbridge.so");
    test_support::CurrentFolder here(folder.path());

    EXPECT_FALSE(LoadDll("PlantedCellbridge.dll"));
    EXPECT_TRUE(g_lookups.empty());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "GetLastError");
}

} // namespace
