// The simulated clock of the tests.
#include "vcl/event_loop.h"
#include "vcl/system.h"

#include <utility>

namespace vcl {

// Runs timers and posted tasks on a time that is only a counter, m_now, so no real waiting takes
// place. advance() and wait_for_event() pick the earliest timer with next_due(), and fire() moves
// the counter to it, rearms it and calls its handler. Posted tasks run before the first timer of
// an advance and after each one. The pair firing and generation keeps a timer from entering a
// handler that is still running.
EventLoop::TimerId SimulatedClock::create_timer(std::function<void()> fire) {
    TimerId id = m_next_id++;
    m_timers[id].fire = std::move(fire);
    return id;
}

void SimulatedClock::start_timer(TimerId id, int intervalMilliseconds) {
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    // A zero interval would fire for ever at one instant; the form library does not run such timers.
    found->second.running = intervalMilliseconds > 0;
    found->second.interval = intervalMilliseconds;
    found->second.due = m_now + intervalMilliseconds;
    // Breaks ties: timers due at the same instant fire in the order they were armed.
    found->second.armed = m_next_armed++;
    // A timer restarted inside its own handler no longer matches the generation in firing, so it
    // may fire again before that handler returns.
    ++found->second.generation;
}

void SimulatedClock::stop_timer(TimerId id) {
    auto found = m_timers.find(id);
    if (found != m_timers.end())
        found->second.running = false;
}

void SimulatedClock::destroy_timer(TimerId id) {
    m_timers.erase(id);
}

int SimulatedClock::running_timers() const {
    int count = 0;
    for (const auto& [id, timer] : m_timers)
        count += timer.running ? 1 : 0;
    return count;
}

bool SimulatedClock::has_work() const {
    return !m_posted.empty() || any_timer_can_fire();
}

void SimulatedClock::post(std::function<void()> task) {
    m_posted.push_back(std::move(task));
}

// Gives end() when no running timer is due by the limit, the limit itself included. Timers with a
// running handler are returned too; fire() only rearms those.
std::map<EventLoop::TimerId, SimulatedClock::Timer>::iterator SimulatedClock::next_due(std::int64_t limit) {
    auto best = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        const Timer& timer = it->second;
        if (!timer.running || timer.due > limit)
            continue;
        if (best == m_timers.end() || timer.due < best->second.due ||
            (timer.due == best->second.due && timer.armed < best->second.armed))
            best = it;
    }
    return best;
}

bool SimulatedClock::any_timer_can_fire() const {
    for (const auto& [id, timer] : m_timers)
        if (timer.running && timer.firing != timer.generation)
            return true;
    return false;
}

bool SimulatedClock::fire(std::map<TimerId, Timer>::iterator timer) {
    if (timer->second.due > m_now)
        m_now = timer->second.due;
    // Rearmed before the handler runs, so that a stop or restart made there is not overwritten. It
    // also comes before the early return below; otherwise next_due() would yield the same blocked
    // timer for ever.
    timer->second.due = m_now + timer->second.interval;
    timer->second.armed = m_next_armed++;
    if (timer->second.firing == timer->second.generation)
        return false; // its handler is still running, as on Qt
    TimerId id = timer->first;
    // The former value is kept because a restarted timer can nest in its own handler.
    std::uint64_t outer = std::exchange(timer->second.firing, timer->second.generation);
    // A copy: the handler may stop or destroy its own timer.
    std::function<void()> handler = timer->second.fire;
    handler();
    // Looked up again by id, since the handler may have destroyed the timer and with it the
    // iterator.
    if (auto still = m_timers.find(id); still != m_timers.end())
        still->second.firing = outer;
    return true;
}

void SimulatedClock::advance(std::int64_t milliseconds) {
    std::int64_t target = m_now + (milliseconds > 0 ? milliseconds : 0);
    process_pending();
    for (auto timer = next_due(target); timer != m_timers.end(); timer = next_due(target)) {
        fire(timer);
        process_pending();
    }
    // A handler may itself have moved the clock past the target; time never goes back.
    if (m_now < target)
        m_now = target;
}

bool SimulatedClock::advance_to_next_timer() {
    // A blocked timer is rearmed one interval later on each pass, until one that can fire comes
    // first.
    while (any_timer_can_fire())
        if (fire(next_due(INT64_MAX)))
            return true;
    return false;
}

void SimulatedClock::process_pending() {
    while (!m_posted.empty()) {
        std::vector<std::function<void()>> tasks;
        // Swapped out, so that tasks posted by a task go to the next round and do not disturb this
        // loop.
        tasks.swap(m_posted);
        for (auto& task : tasks)
            task();
    }
    // Whatever is due at this instant has been fired by advance(); nothing more is due now.
}

void SimulatedClock::wait_for_event() {
    // Posted tasks alone end the wait, without moving the time.
    if (!m_posted.empty()) {
        process_pending();
        return;
    }
    if (!advance_to_next_timer())
        throw Exception("a wait for an event cannot end: no timer can fire and no message is posted");
}

} // namespace vcl
