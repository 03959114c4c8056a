// Where timers run and messages wait: on Qt in the program, on a simulated clock in tests.
//
// The application object, its timers and its waits use one EventLoop. QtEventLoop runs them on
// Qt's own timers and blocks in Qt's event dispatcher. SimulatedClock keeps a clock of its own
// that only the test moves: advance() fires the timers that fall due, in order of due time (those
// due together in the order they were armed), and a wait jumps the clock to the next timer, so a
// test runs a ten-minute break in no time and never sleeps.
//
// Both keep Qt's rule for a handler that waits: while a timer's handler runs, that timer does not
// fire again (its due times pass unseen) unless it is started anew meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vcl {

class EventLoop {
  public:
    using TimerId = std::uint64_t;

    virtual ~EventLoop() = default;

    // A repeating timer, stopped when made. start() arms it for a fresh interval (restarting it
    // when it runs already); `fire` is called every interval until stop().
    virtual TimerId create_timer(std::function<void()> fire) = 0;
    virtual void start_timer(TimerId id, int intervalMilliseconds) = 0;
    virtual void stop_timer(TimerId id) = 0;
    virtual void destroy_timer(TimerId id) = 0;

    // Handles what is due now without waiting.
    virtual void process_pending() = 0;
    // Blocks until the next event and handles it. Throws vcl::Exception when nothing could ever
    // come (only the simulated clock knows that).
    virtual void wait_for_event() = 0;
    // Whether a wait could end: a timer runs or work is posted.
    virtual bool has_work() const = 0;
    // Wakes a blocked wait_for_event so that its caller looks at its flags again.
    virtual void wake() = 0;
};

class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop();
    ~QtEventLoop() override;

    TimerId create_timer(std::function<void()> fire) override;
    void start_timer(TimerId id, int intervalMilliseconds) override;
    void stop_timer(TimerId id) override;
    void destroy_timer(TimerId id) override;
    void process_pending() override;
    void wait_for_event() override;
    bool has_work() const override { return true; } // the operator can always act
    void wake() override;

  private:
    struct Timers;
    std::unique_ptr<Timers> m_timers;
};

class SimulatedClock final : public EventLoop {
  public:
    // Milliseconds since the clock was made.
    std::int64_t now() const { return m_now; }

    // Moves the clock forward, firing every timer that falls due on the way. A handler that waits
    // inside may move the clock further.
    void advance(std::int64_t milliseconds);
    // Jumps to the next timer that can call its handler and fires it; false when none can.
    bool advance_to_next_timer();
    // Runs `task` at the next processing of messages (what a posted message is on Qt).
    void post(std::function<void()> task);
    // How many timers run.
    int running_timers() const;

    TimerId create_timer(std::function<void()> fire) override;
    void start_timer(TimerId id, int intervalMilliseconds) override;
    void stop_timer(TimerId id) override;
    void destroy_timer(TimerId id) override;
    void process_pending() override;
    void wait_for_event() override;
    bool has_work() const override;
    void wake() override {}

  private:
    struct Timer {
        std::function<void()> fire;
        int interval = 0;
        bool running = false;
        std::int64_t due = 0;
        std::uint64_t armed = 0;      // order among timers due at the same moment
        std::uint64_t generation = 0; // counts the starts
        std::uint64_t firing = 0;     // the generation whose handler runs now, 0 for none
    };
    std::map<TimerId, Timer>::iterator next_due(std::int64_t limit);
    // False when the timer's handler was still running, so it was only armed again.
    bool fire(std::map<TimerId, Timer>::iterator timer);
    bool any_timer_can_fire() const;

    std::map<TimerId, Timer> m_timers;
    std::vector<std::function<void()>> m_posted;
    std::int64_t m_now = 0;
    TimerId m_next_id = 1;
    std::uint64_t m_next_armed = 1;
};

} // namespace vcl
