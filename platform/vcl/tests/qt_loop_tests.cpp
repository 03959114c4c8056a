// The same timers and waits on Qt's own event loop, as the program runs them. Intervals of a
// millisecond; nothing here measures time.
#include "vcl/vcl.h"
#include "winapi/messages.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcl;

namespace {

class QtLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_previous = winapi::set_message_box_handler([this](const winapi::MessageBoxRequest& box) {
            m_boxes.push_back(box.text);
            return IDOK;
        });
        // No clock is passed, so the application runs on Qt's event loop.
        Application->Initialize();
    }
    void TearDown() override {
        Application->shutdown();
        winapi::set_message_box_handler(m_previous);
    }
    std::vector<std::string> m_boxes;
    winapi::MessageBoxHandler m_previous;
};

TEST_F(QtLoopTest, wait_returns_when_a_timer_clears_its_flag) {
    TForm form;
    TTimer wait(&form);
    wait.Enabled = false;
    wait.Interval = 1;
    bool waiting = true;
    int fired = 0;
    wait.OnTimer = [&](TObject*) {
        ++fired;
        waiting = false;
        // Without this the timer would repeat, and fired could go beyond 1.
        wait.Enabled = false;
    };
    wait.Enabled = true;
    Application->wait_while([&] { return waiting; });
    EXPECT_FALSE(waiting);
    EXPECT_EQ(fired, 1) << "a wait lasts exactly one interval";
}

TEST_F(QtLoopTest, run_ends_on_a_quit_request_from_a_handler_after_reporting_an_error) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    TTimer timer(form);
    timer.Interval = 1;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 1)
            throw vcl::Exception("first tick failed");
        timer.Enabled = false;
        PostQuitMessage(7);
    };
    // The first tick throws and becomes a message box. The second disables the timer and asks to
    // quit with 7, which Run returns.
    EXPECT_EQ(Application->Run(), 7);
    EXPECT_EQ(ticks, 2) << "the loop went on after the error";
    EXPECT_EQ(m_boxes, std::vector<std::string>{"first tick failed"});
}

TEST_F(QtLoopTest, timer_may_destroy_itself_in_its_handler) {
    TForm form;
    // Deleted by its own handler. As a QObject it leaves its parent's list of children when
    // destroyed, so the form does not delete it again.
    auto* timer = new TTimer(&form);
    timer->Interval = 1;
    bool waiting = true;
    timer->OnTimer = [&](TObject*) {
        // Destroys OnTimer too. The timer calls a copy of the handler, so the captured waiting can
        // still be set on the next line.
        delete timer;
        waiting = false;
    };
    Application->wait_while([&] { return waiting; });
    // One more pass through the loop, so that anything still pending for the deleted timer would
    // run within this test.
    Application->ProcessMessages();
    EXPECT_FALSE(waiting);
}

} // namespace
