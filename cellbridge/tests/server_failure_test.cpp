// Why a start or a call failed, beyond the HRESULT: each cause of a failed RunExcel on standard
// error (the message box keeps its one text), and a dead server's exit signal in the error of the
// call that found it.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

using namespace cellbridge_test;

namespace {

// The functions in the table are lambdas without captures, which is what lets them convert to this
// plain function pointer. The folder they fill becomes the class registry only after they have
// run.
struct StartCause {
    const char* name;
    // Writes the registry's class file for Excel.Application into `folder` (or nothing).
    void (*arrange)(const std::string& folder);
    // A part of the expected text, looked for anywhere in what RunExcel wrote to standard error.
    const char* cause;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const StartCause& c, std::ostream* out) {
    *out << c.name;
}

void write_class(const std::string& folder, const std::string& server) {
    std::ofstream(folder + "/excel.class")
        << "ProgID=Excel.Application\nCLSID=" SHEETSERVER_APPLICATION_CLSID "\nLocalServer=" << server
        << "\n";
}

const StartCause start_causes[] = {
    {"no_class_registered", [](const std::string&) {},
     "finding the class Excel.Application failed: 0x800401F3 (Invalid class string.): no class "
     "\"Excel.Application\" is registered in the class registry folder"},
    {"missing_server_program", [](const std::string& folder) { write_class(folder, "no-such-server"); },
     "could not be started: No such file or directory"},
    {"server_exits_before_it_is_ready",
     [](const std::string& folder) {
         // The temporary stream is destroyed at the end of the statement, so the script is
         // complete and closed before it can be started.
         std::ofstream(folder + "/quits") << "#!/bin/sh\nexit 7\n";
         // A newly written file has no execute permission; without this the start would fail
         // earlier and for another reason than exit status 7.
         std::filesystem::permissions(folder + "/quits", std::filesystem::perms::owner_all);
         write_class(folder, "quits");
     },
     "ended before it was ready; it exited with status 7"},
};

class RunExcelCause : public LibraryTest, public testing::WithParamInterface<StartCause> {};

TEST_P(RunExcelCause, is_written_to_standard_error_beside_the_box) {
    std::string registry = (m_folder / "causes").string();
    std::filesystem::create_directories(registry);
    GetParam().arrange(registry);
    setenv("OLEAUTO_REGISTRY", registry.c_str(), 1);
    // The capture surrounds RunExcel alone and ends before the first assertion on its output, so
    // failure messages still reach the real standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunExcel(), 1);
    std::string written = testing::internal::GetCapturedStderr();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Couldn't start Excel.");
    EXPECT_NE(written.find("Cellbridge: RunExcel: "), std::string::npos) << written;
    EXPECT_NE(written.find(GetParam().cause), std::string::npos) << written;
    int status = 0;
    // With no child at all waitpid returns -1. A result of 0 would mean a child still runs, and a
    // positive one that an ended child had not been waited for.
    EXPECT_LT(waitpid(-1, &status, WNOHANG), 0) << "nothing is left running";
}

INSTANTIATE_TEST_SUITE_P(Causes, RunExcelCause, testing::ValuesIn(start_causes),
                         [](const auto& info) { return std::string(info.param.name); });

class RealServerEnd : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        use_real_server();
        start();
    }
};

TEST_F(RealServerEnd, a_killed_server_is_named_with_its_signal_in_every_later_error) {
    ASSERT_EQ(NewBook(), 1);
    pid_t server = -1;
    // Linux lists children per thread, and the server may have been started from any thread of
    // this process, so the first thread with a child supplies the process id.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(entry.path() / "children");
        if (children >> server)
            break;
    }
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    // The first call finds the server dead; the second proves that the signal is still reported
    // once the death is already known.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            SheetSelect(1);
            FAIL() << "SheetSelect returned after its server died";
        } catch (const AutomationError& error) {
            EXPECT_EQ(error.status(), RPC_E_DISCONNECTED);
            std::string text = error.what();
            EXPECT_NE(text.find("the server process " + std::to_string(server) + " was killed by signal 9"),
                      std::string::npos)
                << text;
        }
    }
}

} // namespace
