// The progress gauge: a bar that fills from its minimum to its maximum, with the percentage as text.
#pragma once

#include "vcl/controls.h"

#include <QWidget>

namespace vcl {

class TForm;

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar };

class TCGauge : public QWidget, public TControl {
  public:
    explicit TCGauge(TForm* owner);

    Property<TGaugeKind> Kind;
    // Setting a bound moves the value inside the new bounds; a maximum below the minimum (or the
    // reverse) is refused with EInvalidOperation-like vcl::Exception.
    Property<int> MinValue;
    Property<int> MaxValue;
    // The current value, held between MinValue and MaxValue.
    Property<int> Progress;
    Property<bool> ShowText;
    Property<TColor> ForeColor;
    Property<TColor> BackColor;
    // Whole percent of the way from minimum to maximum; 0 when they are equal.
    ReadOnlyProperty<int> PercentDone;

    void AddProgress(int value);
    // The text drawn on the bar: "NN%", or nothing without ShowText.
    std::string text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    TGaugeKind m_kind = gkHorizontalBar;
    bool m_show_text = true;
    TColor m_fore = clBlack;
    TColor m_back = clWhite;
};

} // namespace vcl
