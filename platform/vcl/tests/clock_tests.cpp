/*
 * Drives timers, nested waits, quit requests and the closing of the main form on a simulated
 * clock, so that each firing time is an exact number. The timer tests set a handler that records
 * the clock's reading or counts its calls, advance the clock and compare. A wait inside a handler
 * moves the same clock forward before the outer advance goes on. Errors that leave a handler are
 * looked for among the message boxes recorded by the fixture, and two table tests of text
 * conversions follow at the end.
 */
#include "fixture.h"

#include "winapi/messages.h"

#include <memory>
#include <string>
#include <utility>

using namespace vcl;

namespace {

using Firing = std::pair<std::int64_t, std::string>;

TEST(SimulatedClockTest, timers_fire_in_order_of_due_time_then_of_arming) {
    SimulatedClock clock;
    std::vector<Firing> fired;
    auto a = clock.create_timer([&] { fired.emplace_back(clock.now(), "a"); });
    auto b = clock.create_timer([&] { fired.emplace_back(clock.now(), "b"); });
    clock.start_timer(a, 300);
    clock.start_timer(b, 500);
    clock.advance(1500);
    // Both timers are due at 1500, the last moment the advance covers. There b comes first
    // although a was created first: b was armed again at 1000, a not until 1200.
    const std::vector<Firing> expected = {{300, "a"},  {500, "b"},  {600, "a"},  {900, "a"},
                                          {1000, "b"}, {1200, "a"}, {1500, "b"}, {1500, "a"}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.now(), 1500);
}

class TimerTest : public ApplicationTest {};

TEST_F(TimerTest, enabling_or_changing_the_interval_starts_a_fresh_interval) {
    TForm form;
    TTimer timer(&form);
    std::vector<std::int64_t> ticks;
    // While the timer is disabled, setting Interval stores the value and update_timer takes its
    // stop branch, so nothing runs until Enabled turns true at 0.
    timer.Enabled = false;
    timer.Interval = 1000;
    timer.OnTimer = [&](TObject*) { ticks.push_back(m_clock.now()); };

    timer.Enabled = true; // at 0
    m_clock.advance(600);
    timer.Enabled = false;
    timer.Enabled = true; // at 600: next at 1600
    m_clock.advance(1000);
    timer.Enabled = true; // already enabled: no restart
    m_clock.advance(500);
    // The running interval began at 1600 and was due at 2600. The change drops the 500 already
    // passed and counts 250 from now.
    timer.Interval = 250; // at 2100: next at 2350
    m_clock.advance(250);
    timer.Enabled = false;
    m_clock.advance(5000);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{1600, 2350}));
    EXPECT_EQ(m_clock.running_timers(), 0);
}

TEST_F(TimerTest, wait_inside_a_handler_runs_other_timers_until_its_flag_changes) {
    TForm form;
    TTimer tick(&form), wait(&form);
    tick.Interval = 1000;
    wait.Enabled = false;
    // Not a multiple of 1000, so the end of the wait, 1000 + 3001 = 4001, cannot be mistaken for a
    // due time of tick.
    wait.Interval = 3001;
    bool waiting = false;
    int ticks_during_wait = 0;
    std::int64_t wait_ended = -1;
    wait.OnTimer = [&](TObject*) {
        waiting = false;
        // Timers repeat, so the handler disables its own to make it fire once per wait.
        wait.Enabled = false;
    };
    tick.OnTimer = [&](TObject*) {
        if (waiting) {
            ++ticks_during_wait; // a tick that comes while the first one waits
            return;
        }
        // Later ticks must not begin a second wait, which would overwrite the recorded end.
        if (wait_ended >= 0)
            return;
        waiting = true;
        wait.Enabled = true;
        // Runs the loop nested in this handler until the lambda gives false. The clock moves on to
        // 4001 here, although the outer advance asked for 1000.
        Application->wait_while([&] { return waiting; });
        wait_ended = m_clock.now();
    };
    m_clock.advance(1000);
    EXPECT_EQ(wait_ended, 4001) << "the wait lasts one interval of the wait timer";
    // The handler entered at 1000 is still running at 2000, 3000 and 4000, so those due times pass
    // without a call.
    EXPECT_EQ(ticks_during_wait, 0) << "a timer does not fire inside its own handler";
    EXPECT_FALSE(waiting);
}

TEST_F(TimerTest, timer_does_not_fire_inside_its_own_handler_unless_started_anew) {
    TForm form;
    TTimer tick(&form), wait(&form);
    tick.Interval = 1000;
    wait.Enabled = false;
    wait.Interval = 3500;
    // False during the first wait, to show the plain behaviour, and true from its end on, so that
    // the second tick restarts its timer.
    bool waiting = false, restart = false;
    std::vector<std::int64_t> ticks, nested;
    wait.OnTimer = [&](TObject*) {
        waiting = false;
        wait.Enabled = false;
    };
    tick.OnTimer = [&](TObject*) {
        if (waiting) {
            nested.push_back(m_clock.now());
            return;
        }
        ticks.push_back(m_clock.now());
        // The third tick returns without waiting, which lets the test end at 9000.
        if (ticks.size() > 2)
            return;
        if (restart) { // as a resume does: disabled and enabled again inside the handler
            // Both steps are needed: the setter ignores a value equal to the current one, so
            // assigning true alone would not reach the loop.
            tick.Enabled = false;
            tick.Enabled = true;
        }
        waiting = true;
        wait.Enabled = true;
        Application->wait_while([&] { return waiting; });
        restart = true;
    };
    m_clock.advance(9000);
    // First tick at 1000 waits to 4500 unseen by the ticks of 2000..4000; the second (5000)
    // restarts the timer at 5000, so the ticks of 6000, 7000 and 8000 come inside its wait.
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{1000, 5000, 9000}));
    // The second wait lasts from 5000 to 8500. The tick of 9000 finds waiting false and therefore
    // lands in ticks.
    EXPECT_EQ(nested, (std::vector<std::int64_t>{6000, 7000, 8000}));
}

TEST_F(TimerTest, wait_with_nothing_that_could_end_it_is_an_error_not_a_hang) {
    bool waiting = true;
    // No timer is running here, so no handler could change the flag.
    EXPECT_THROW(Application->wait_while([&] { return waiting; }), vcl::Exception);
    // Nor when the only timer is the one whose handler waits.
    TForm form;
    TTimer tick(&form);
    tick.Interval = 1000;
    int failures = 0;
    tick.OnTimer = [&](TObject*) {
        try {
            Application->wait_while([&] { return waiting; });
        } catch (const vcl::Exception&) {
            ++failures;
            tick.Enabled = false;
        }
    };
    m_clock.advance(1000);
    EXPECT_EQ(failures, 1);
}

TEST_F(TimerTest, error_escaping_a_handler_is_reported_and_the_timer_goes_on) {
    TForm form;
    TTimer timer(&form);
    timer.Interval = 1000;
    int calls = 0;
    timer.OnTimer = [&](TObject*) {
        ++calls;
        StrToInt("five");
    };
    // Room for two intervals: the second call shows that the first error neither stopped the timer
    // nor broke off the advance.
    m_clock.advance(2000);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].caption, "Sheetpress");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_NE(m_boxes[0].text.find("'five'"), std::string::npos) << m_boxes[0].text;
}

class QuitTest : public ApplicationTest {};

TEST_F(QuitTest, quit_request_ends_the_loop_at_once_with_its_code) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    TTimer timer(form);
    timer.Interval = 1000;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    PostQuitMessage(0);
    // The request counts from the moment it is posted, before Run is entered.
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(ticks, 0) << "the loop ends before any timer fires";
}

TEST_F(QuitTest, request_made_before_the_application_starts_is_kept) {
    Application->shutdown();
    PostQuitMessage(4);
    Application->Initialize(m_clock);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Application->Run(), 4);
}

TEST_F(QuitTest, closing_the_main_form_ends_the_program_unless_its_handler_says_no) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    // One answer per call, taken in order: caNone keeps the form open, caHide lets it close and,
    // as it is the main form, ends the program. A third call would index past the end.
    std::vector<TCloseAction> answers = {caNone, caHide};
    int calls = 0;
    form->OnClose = [&](TObject* sender, TCloseAction& action) {
        EXPECT_EQ(sender, form);
        action = answers[static_cast<size_t>(calls++)];
    };
    form->Close();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(form->isVisible());
    form->Close();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(calls, 2);
}

TEST_F(QuitTest, error_in_the_close_handler_is_reported_and_the_form_stays) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    form->OnClose = [](TObject*, TCloseAction&) { throw vcl::Exception("cannot close now"); };
    form->Close();
    EXPECT_FALSE(Application->Terminated());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "cannot close now");
}

TEST(FormatDateTimeTest, seconds_of_a_countdown_show_as_minutes_and_two_digit_seconds) {
    const std::pair<int, const char*> cases[] = {
        {600, "10:00"}, {599, "9:59"}, {601, "10:01"},  {7, "0:07"},
        {0, "0:00"},    {60, "1:00"},  {3599, "59:59"},
    };
    // A time is a fraction of a day, hence the division by 86400 seconds. Such fractions are
    // mostly inexact in binary, so 599 must still come out as 9:59 and not a second less.
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDateTime("n:ss", seconds / 86400.0), text) << seconds;
    // The whole part, 1.0, counts days and does not show in the hours.
    EXPECT_EQ(FormatDateTime("hh:nn:ss", 1.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0), "07:08:09");
    EXPECT_EQ(FormatDateTime("h 'h' n", (13 * 3600 + 5 * 60) / 86400.0), "13 h 5");
}

TEST(StrToIntTest, whole_numbers_convert_and_anything_else_names_the_text) {
    // Leading blanks, a sign, leading zeros and both hexadecimal prefixes are accepted, up to the
    // two limits of 32 bits.
    const std::pair<const char*, std::int32_t> good[] = {
        {"50", 50},
        {" 7", 7},
        {"-3", -3},
        {"+12", 12},
        {"$1F", 31},
        {"0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"007", 7},
    };
    for (const auto& [text, value] : good)
        EXPECT_EQ(StrToInt(text), value) << text;
    // Includes the first value beyond each limit, and "50 ", since a blank is accepted in front
    // but not behind.
    for (const char* text :
         {"", " ", "abc", "1.5", "50 ", "2147483648", "-2147483649", "99999999999", "-", "$"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& error) {
            // The message must quote the text as given; for the empty text that means a bare pair
            // of quotes.
            EXPECT_NE(std::string(error.what()).find("'" + std::string(text) + "'"), std::string::npos);
        }
    }
}

} // namespace
