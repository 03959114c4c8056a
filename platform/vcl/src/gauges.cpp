// The progress gauge.
#include "vcl/gauges.h"
#include "vcl/forms.h"

#include <QPainter>

#include <algorithm>

namespace vcl {

// Keeps a number between two limits and paints it as a bar with an optional percentage in the
// middle. The property setters change the fields and ask Qt for a repaint, and they hold minimum
// <= value <= maximum, which PercentDone and the bar in paintEvent rely on. AddProgress goes
// through Progress for the same reason. As the limits may not cross, moving a range from 0..100 to
// 200..300 takes the maximum first.
TCGauge::TCGauge(TForm* owner)
    : QWidget(owner), TControl(this, owner, TabStop::No), Kind([this] { return m_kind; },
                                                               [this](const TGaugeKind& kind) {
                                                                   m_kind = kind;
                                                                   update();
                                                               }),
      MinValue([this] { return m_min; },
               [this](const int& value) {
                   // Thrown before anything is stored, so a refused limit leaves the gauge as it
                   // was.
                   if (value > m_max)
                       throw Exception("The gauge's minimum " + std::to_string(value) +
                                       " is above its maximum " + std::to_string(m_max));
                   m_min = value;
                   // The value is pulled along: at 10, a new minimum of 40 makes it 40.
                   m_value = std::max(m_value, m_min);
                   update();
               }),
      MaxValue([this] { return m_max; },
               [this](const int& value) {
                   if (value < m_min)
                       throw Exception("The gauge's maximum " + std::to_string(value) +
                                       " is below its minimum " + std::to_string(m_min));
                   m_max = value;
                   m_value = std::min(m_value, m_max);
                   update();
               }),
      Progress([this] { return m_value; },
               [this](const int& value) {
                   m_value = std::clamp(value, m_min, m_max);
                   update();
               }),
      ShowText([this] { return m_show_text; },
               [this](const bool& on) {
                   m_show_text = on;
                   update();
               }),
      ForeColor([this] { return m_fore; },
                [this](const TColor& color) {
                    m_fore = color;
                    update();
                }),
      BackColor([this] { return m_back; },
                [this](const TColor& color) {
                    m_back = color;
                    update();
                }),
      PercentDone([this] {
          // Widened before subtracting, because the distance between two ints may not fit an int.
          long long range = static_cast<long long>(m_max) - m_min;
          // Equal limits would divide by zero; they count as 0 percent.
          if (range == 0)
              return 0;
          // The division truncates, so 199 in 0..200 gives 99, and 100 appears only at the
          // maximum.
          return static_cast<int>((static_cast<long long>(m_value) - m_min) * 100 / range);
      }) {
    Width = 100;
    Height = 100;
}

void TCGauge::AddProgress(int value) {
    // The sum is taken and clamped in 64 bits, so a large step stops at a limit instead of
    // overflowing.
    long long sum = static_cast<long long>(m_value) + value;
    Progress = static_cast<int>(std::clamp<long long>(sum, m_min, m_max));
}

std::string TCGauge::text() const {
    return m_show_text ? std::to_string(PercentDone()) + "%" : std::string();
}

void TCGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.setPen(Qt::black);
    painter.setBrush(to_qcolor(m_back));
    // One pixel less each way, since the pen draws the right and bottom edges just outside the
    // given size.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    int percent = PercentDone;
    // The vertical bar grows upwards from bottom(), which is the last row inside, hence the + 1.
    // With rows 1 to 98 at 50 percent the top is 98 - 49 + 1 = 50, leaving 49 rows; at 0 percent
    // it is 99 and nothing is filled.
    QRect done = inside;
    if (m_kind == gkHorizontalBar)
        done.setWidth(inside.width() * percent / 100);
    else if (m_kind == gkVerticalBar)
        done.setTop(inside.bottom() - inside.height() * percent / 100 + 1);
    else
        done = QRect();
    painter.fillRect(done, to_qcolor(m_fore));
    if (!m_show_text)
        return;
    // The text in the bar's colour on the empty part and in the ground's on the filled part.
    QString label = QString::fromStdString(text());
    painter.setPen(to_qcolor(m_fore));
    painter.drawText(inside, Qt::AlignCenter, label);
    // The second drawing lands exactly on the first, and the clip confines it to the filled part.
    painter.setClipRect(done);
    painter.setPen(to_qcolor(m_back));
    painter.drawText(inside, Qt::AlignCenter, label);
}

} // namespace vcl
