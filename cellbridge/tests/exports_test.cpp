// The binary contract: the library exports its 25 functions and the three in-process server entry
// points under their plain names, nothing else but AutomationError's type information, and a
// program can find all 25 by name at run time.
#include "cellbridge.h"

#include <command_output.h>
#include <gtest/gtest.h>
#include <winapi/loader.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::array<const char*, 25> k_functions = {
    "RunExcel",       "CloseExcel", "Show",          "NewBook",       "OpenBook",
    "SheetSelect",    "Save",       "SaveAs",        "Close",         "SetMinMax",
    "SetMinMaxInt",   "GetMinMax",  "GetCell",       "PutCell",       "Commit",
    "SetCellsBorder", "SetColor",   "SetColorIndex", "SetColWidth",   "SetRowHeight",
    "SetParams",      "Print",      "SetView",       "SetPageOrient", "DragVPageBreak"};

std::string run(const std::string& command) {
    return test_support::command_output(command).text;
}

TEST(Exports, the_dynamic_symbol_table_holds_exactly_the_28_functions_and_the_error_type) {
    std::istringstream table(run(std::string("nm -D --defined-only '") + CELLBRIDGE_LIBRARY_PATH + "'"));
    std::set<std::string> functions, errorMembers, others;
    std::string address, type, name;
    while (table >> address >> type >> name) {
        bool function = type == "T" || type == "W" || type == "i";
        (function ? (name.find("15AutomationError") != std::string::npos ? errorMembers : functions) : others)
            .insert(name);
    }
    std::set<std::string> expected(k_functions.begin(), k_functions.end());
    expected.insert({"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer"});
    EXPECT_EQ(functions, expected);
    // What catching, copying and rethrowing AutomationError by value needs besides its type information.
    EXPECT_EQ(errorMembers,
              (std::set<std::string>{"_ZN15AutomationErrorD0Ev", "_ZN15AutomationErrorD1Ev",
                                     "_ZN15AutomationErrorD2Ev", "_ZNK15AutomationError4whatEv"}));
    for (const std::string& other : others)
        EXPECT_NE(other.find("15AutomationError"), std::string::npos) << other << " is exported";
    EXPECT_EQ(others.count("_ZTI15AutomationError"), 1u) << "a C++ caller could not catch AutomationError";
}

TEST(Exports, a_program_loading_the_library_by_file_name_finds_all_25_functions) {
    // As the window program binds it: "Cellbridge.dll" is looked for beside the executable.
    HMODULE library = LoadLibraryA("Cellbridge.dll");
    ASSERT_NE(library, nullptr) << "last error " << GetLastError();
    for (const char* name : k_functions)
        EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(library, "runexcel"), nullptr) << "names are matched exactly";
    // The same instance as the one this test links.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "RunExcel")),
              reinterpret_cast<void*>(&RunExcel));
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(Exports, the_library_file_carries_version_1_0_0_1) {
    EXPECT_TRUE(
        std::filesystem::exists(std::string(CELLBRIDGE_LIBRARY_FOLDER) + "/libCellbridge.so.1.0.0.1"));
    EXPECT_NE(run(std::string("readelf -d '") + CELLBRIDGE_LIBRARY_PATH + "'").find("[libCellbridge.so.1]"),
              std::string::npos);
}

} // namespace
