// Timers and waits on Qt.
#include "vcl/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <map>

namespace vcl {

struct QtEventLoop::Timers {
    struct Entry {
        std::unique_ptr<QTimer> timer;
        int firing = 0;      // handlers of this timer on the stack
        bool doomed = false; // destroyed while firing: deleted when the last handler returns
    };
    std::map<TimerId, Entry> entries;
    TimerId next_id = 1;
};

QtEventLoop::QtEventLoop() : m_timers(std::make_unique<Timers>()) {}
QtEventLoop::~QtEventLoop() = default;

EventLoop::TimerId QtEventLoop::create_timer(std::function<void()> fire) {
    TimerId id = m_timers->next_id++;
    auto& entry = m_timers->entries[id];
    entry.timer = std::make_unique<QTimer>();
    // A second is a second: the coarse kind may drift by 5 % per interval.
    entry.timer->setTimerType(Qt::PreciseTimer);
    Timers* timers = m_timers.get();
    QObject::connect(entry.timer.get(), &QTimer::timeout, [timers, id, fire = std::move(fire)] {
        auto found = timers->entries.find(id);
        if (found == timers->entries.end() || found->second.doomed)
            return;
        ++found->second.firing;
        fire();
        found = timers->entries.find(id); // the map may have changed meanwhile
        if (found != timers->entries.end() && --found->second.firing == 0 && found->second.doomed) {
            // Qt is still inside this timer's signal: let it return before the timer goes.
            found->second.timer.release()->deleteLater();
            timers->entries.erase(found);
        }
    });
    return id;
}

void QtEventLoop::start_timer(TimerId id, int intervalMilliseconds) {
    auto found = m_timers->entries.find(id);
    if (found == m_timers->entries.end() || found->second.doomed)
        return;
    if (intervalMilliseconds <= 0) {
        found->second.timer->stop();
        return;
    }
    found->second.timer->start(intervalMilliseconds);
}

void QtEventLoop::stop_timer(TimerId id) {
    auto found = m_timers->entries.find(id);
    if (found != m_timers->entries.end())
        found->second.timer->stop();
}

void QtEventLoop::destroy_timer(TimerId id) {
    auto found = m_timers->entries.find(id);
    if (found == m_timers->entries.end())
        return;
    found->second.timer->stop();
    if (found->second.firing > 0) {
        found->second.doomed = true;
        return;
    }
    m_timers->entries.erase(found);
}

void QtEventLoop::process_pending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventLoop::wait_for_event() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtEventLoop::wake() {
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

} // namespace vcl
