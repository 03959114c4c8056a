// The window on the simulated clock, against the real Cellbridge library (loaded by the form as
// the program loads it) and the recording server, with printers listed by a private CUPS
// scheduler that the test program starts once (window_tests_main.cpp).
#pragma once

#include "Unit1.h"
#include "library_binding.h"

#include <automation/dispatch_ids.h>
#include <gtest/gtest.h>
#include <recording_server/recorder.h>
#include <winapi/winapi.h>

#include <cups_fixture.h>
#include <scratch_folder.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace window_test {

// The members the recording server is told about, as the server names them.
namespace dispid = sheetserver::automation::dispid;

// The printers the scheduler lists (in an order of its own), PDF queues writing to files.
extern const char* const k_printers[2];
// The scheduler the test program started.
test_support::PrivateCups& private_cups();
void set_private_cups(test_support::PrivateCups* cups);

struct Box {
    std::string text;
    std::string caption;
    unsigned type;
};

class WindowTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The folder of workbooks (the current directory while the test runs).
    const std::string& folder() const { return m_folder; }
    // Files "book001.xls" ... of `size` bytes each; returns their names.
    std::vector<std::string> make_books(int count, std::size_t size = 0, const std::string& prefix = "book");
    void make_file(const std::string& name, std::size_t size);

    // Makes the window (printers, binding, RunExcel) and chooses the printer "Office".
    void open_window(bool choosePrinter = true);
    TForm1& form() { return *Form1; }
    // Start, as the operator's click.
    void start(int filesPerPass);
    // Moves the clock until the run is no longer under way or `limit` ms have passed.
    void run_until_over(std::int64_t limit = 24LL * 3600 * 1000);
    // Runs `action` when the clock reaches `at` (inside a wait too), once.
    void at_time(std::int64_t at, std::function<void()> action);

    // When each line of the log was written, in milliseconds on the simulated clock.
    const std::vector<std::int64_t>& log_times() const { return m_log_times; }
    // The log's messages, without their time stamps.
    std::vector<std::string> log_texts() const;
    // The log file of the folder, as written.
    std::vector<std::string> log_file_lines() const;
    // What the library asked of the server, one entry per library call that reaches it:
    // "OpenBook <path>", "SetView 2", "DragVPageBreak -4161 1", "Print <printer>", "Close".
    std::vector<std::string> library_calls(std::size_t fromCall = 0) const;
    recording::Recorder& server() { return recording::Recorder::instance(); }

    std::string path_of(const std::string& name) const { return m_folder + "/" + name; }
    static std::string printed(const std::string& path);
    static std::string break_line(const std::string& label);

    // Set by a derived fixture's constructor: run on Qt's loop and real time instead of the
    // simulated clock, and against the server registered in `m_registry` (the recording server
    // when empty).
    bool m_real_time = false;
    std::string m_registry;

    vcl::SimulatedClock m_clock;
    std::vector<Box> m_boxes;
    std::function<void(const Box&)> m_on_box;

  private:
    test_support::ScratchFolder m_scratch{"sheetpress-window"};
    std::string m_folder; // books/ in the scratch folder
    std::string m_previous_directory;
    std::vector<std::int64_t> m_log_times;
    winapi::MessageBoxHandler m_previous_handler;
    std::vector<vcl::EventLoop::TimerId> m_actions;
};

} // namespace window_test
