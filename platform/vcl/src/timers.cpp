// Timers.
#include "vcl/application.h"
#include "vcl/ext_ctrls.h"
#include "vcl/forms.h"

namespace vcl {

TTimer::TTimer(TForm* owner)
    : QObject(owner), Enabled([this] { return m_enabled; },
                              [this](const bool& on) {
                                  if (on == m_enabled)
                                      return;
                                  m_enabled = on;
                                  update_timer();
                              }),
      Interval([this] { return m_interval; },
               [this](const int& interval) {
                   if (interval == m_interval)
                       return;
                   m_interval = interval;
                   update_timer();
               }),
      m_loop(&Application->loop()) {
    m_id = m_loop->create_timer([this] {
        if (!OnTimer)
            return;
        // A copy: the handler may destroy this timer, and with it OnTimer.
        TNotifyEvent handler = OnTimer;
        Application->run_handler([this, &handler] { handler(this); });
    });
    update_timer();
}

TTimer::~TTimer() {
    m_loop->destroy_timer(m_id);
}

void TTimer::update_timer() {
    // The handler is looked at when the timer fires: setting it later needs no restart.
    if (m_enabled && m_interval > 0)
        m_loop->start_timer(m_id, m_interval);
    else
        m_loop->stop_timer(m_id);
}

} // namespace vcl
