// Timers.
#pragma once

#include "vcl/event_loop.h"
#include "vcl/property.h"
#include "vcl/system.h"

#include <QObject>

namespace vcl {

class TForm;

// Calls OnTimer every Interval milliseconds while Enabled (and Interval > 0 and OnTimer set).
// Enabling a disabled timer, or changing the interval, starts a fresh interval. The timer runs
// on the application's event loop: Qt's in the program, the simulated clock in tests.
class TTimer : public QObject, public TObject {
  public:
    explicit TTimer(TForm* owner);
    ~TTimer() override;

    Property<bool> Enabled;
    Property<int> Interval;
    TNotifyEvent OnTimer;

  private:
    void update_timer();

    EventLoop* m_loop;
    EventLoop::TimerId m_id;
    bool m_enabled = true;
    int m_interval = 1000;
};

} // namespace vcl
