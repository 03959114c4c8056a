#include "winapi/loader.h"

#include <gtest/gtest.h>
#include <scratch_folder.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string message_text(DWORD code) {
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                  0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = length && text ? std::string(text, length) : std::string();
    LocalFree(text);
    return result;
}

TEST(LoaderTest, bare_name_is_found_beside_the_program_and_its_function_runs) {
    SetLastError(0);
    HMODULE module = LoadLibraryA("LoaderProbe.dll");
    ASSERT_NE(module, nullptr) << message_text(GetLastError());
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "probe_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(FreeLibrary(module), FALSE) << "a handle freed as often as it was loaded is gone";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LoaderTest, library_planted_in_the_current_directory_is_never_loaded_by_bare_name) {
    test_support::ScratchFolder folder("loader");
    test_support::CurrentFolder here(folder.path());
    fs::copy_file(LOADER_PROBE_FILE, folder.path() / "libPlanted.so");

    EXPECT_EQ(LoadLibraryA("Planted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("libPlanted.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Named with a folder, the same file is loaded as given.
    HMODULE module = LoadLibraryA("./libPlanted.so");
    ASSERT_NE(module, nullptr) << message_text(GetLastError());
    EXPECT_NE(GetProcAddress(module, "probe_answer"), nullptr);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST(LoaderTest, files_that_cannot_be_loaded_give_module_not_found_with_the_reason) {
    test_support::ScratchFolder folder("loader");
    test_support::CurrentFolder here(folder.path());
    std::ofstream(folder.path() / "libNotElf.so") << "this is not a shared object\n";
    struct Case {
        const char* name;
        const char* reason; // part of the text FormatMessageA gives
    };
    const Case cases[] = {
        {"Nowhere.dll", "libNowhere.so"},
        {"/nonexistent/libNowhere.so", "libNowhere.so"},
        {"./libNotElf.so", "libNotElf.so"},
        {"", "no library name"},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.name), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << c.name;
        std::string text = message_text(ERROR_MOD_NOT_FOUND);
        EXPECT_NE(text.find("could not be found"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << "for " << c.name << ": " << text;
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LoaderTest, only_the_library_s_own_exports_are_found_by_their_exact_name) {
    HMODULE module = LoadLibraryA("LoaderProbe.dll");
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"probe_answer", true},   {"probe_length", true}, {"Probe_answer", false},
        {"probe_answer ", false}, {"malloc", false},      {"", false},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        FARPROC address = GetProcAddress(module, c.name);
        EXPECT_EQ(address != nullptr, c.found) << c.name;
        if (!c.found) {
            EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.name;
            EXPECT_NE(message_text(ERROR_PROC_NOT_FOUND).find("\"" + std::string(c.name) + "\""),
                      std::string::npos)
                << message_text(ERROR_PROC_NOT_FOUND);
        }
    }
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST(LoaderTest, handles_that_are_not_ours_are_refused_untouched) {
    int not_a_library = 0;
    for (HMODULE handle : {static_cast<HMODULE>(nullptr), static_cast<HMODULE>(&not_a_library)}) {
        SetLastError(0);
        EXPECT_EQ(FreeLibrary(handle), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetProcAddress(handle, "probe_answer"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(LoaderTest, two_loads_need_two_frees) {
    HMODULE first = LoadLibraryA("LoaderProbe.dll");
    HMODULE second = LoadLibraryA("LoaderProbe.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_NE(GetProcAddress(second, "probe_answer"), nullptr) << "still loaded once";
    EXPECT_EQ(FreeLibrary(second), TRUE);
    EXPECT_EQ(GetProcAddress(second, "probe_answer"), nullptr);
}

TEST(LoaderTest, bare_names_map_to_shared_object_files) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cellbridge.dll", "libCellbridge.so"},
        {"Cellbridge.DLL", "libCellbridge.so"},
        {"Cellbridge", "libCellbridge.so"},
        {"libfoo.so.1", "libfoo.so.1"},
    };
    for (const auto& [bare, file] : cases)
        EXPECT_EQ(winapi::library_file_name(bare), file) << bare;
}

TEST(LoaderTest, search_folders_start_beside_the_program_and_are_all_absolute) {
    test_support::ScratchFolder folder("loader");
    test_support::CurrentFolder here(folder.path());
    auto folders = winapi::library_search_folders();
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(fs::path(folders.front()), fs::path(LOADER_PROBE_FILE).parent_path());
    for (const auto& searched : folders) {
        EXPECT_EQ(searched.front(), '/') << searched;
        EXPECT_NE(fs::path(searched), folder.path());
    }
}

} // namespace
