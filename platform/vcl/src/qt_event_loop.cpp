// Timers and waits on Qt.
#include "vcl/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <map>

namespace vcl {

struct QtEventLoop::Timers {
    std::map<TimerId, std::unique_ptr<QTimer>> timers;
    TimerId next_id = 1;
};

QtEventLoop::QtEventLoop() : m_timers(std::make_unique<Timers>()) {}
QtEventLoop::~QtEventLoop() = default;

EventLoop::TimerId QtEventLoop::create_timer(std::function<void()> fire) {
    auto timer = std::make_unique<QTimer>();
    // A second is a second: the coarse kind may drift by 5 % per interval.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    TimerId id = m_timers->next_id++;
    m_timers->timers.emplace(id, std::move(timer));
    return id;
}

void QtEventLoop::start_timer(TimerId id, int intervalMilliseconds) {
    auto found = m_timers->timers.find(id);
    if (found == m_timers->timers.end())
        return;
    if (intervalMilliseconds <= 0) {
        found->second->stop();
        return;
    }
    found->second->start(intervalMilliseconds);
}

void QtEventLoop::stop_timer(TimerId id) {
    auto found = m_timers->timers.find(id);
    if (found != m_timers->timers.end())
        found->second->stop();
}

void QtEventLoop::destroy_timer(TimerId id) {
    auto found = m_timers->timers.find(id);
    if (found == m_timers->timers.end())
        return;
    found->second->stop();
    // The timer may be the one whose handler is running now.
    found->second.release()->deleteLater();
    m_timers->timers.erase(found);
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
