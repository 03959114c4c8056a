// What every control has: place and size at 96 dpi, enabled, visible, tab order, font, colour.
#pragma once

#include "vcl/property.h"
#include "vcl/system.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace vcl {

class TForm;

class TFont {
  public:
    explicit TFont(std::function<void()> changed);

    Property<std::string> Name;
    // Points; setting it sets Height to the matching pixel height at 96 dpi.
    Property<int> Size;
    // Pixels: negative for the height of the characters (-11 for 8 points), positive for the cell.
    Property<int> Height;
    Property<TColor> Color;

  private:
    std::function<void()> m_changed;
    std::string m_name = "MS Sans Serif";
    int m_height = -11;
    TColor m_color = clWindowText;
};

// Whether the control takes part in the tab order of its form.
enum class TabStop { No, Yes };

class TControl : public TObject {
  public:
    ~TControl() override;

    Property<int> Left;
    Property<int> Top;
    Property<int> Width;
    Property<int> Height;
    Property<bool> Enabled;
    Property<bool> Visible;
    // Position among the form's controls that take focus; -1 for those that do not.
    Property<int> TabOrder;
    Property<TColor> Color;
    TFont* const Font;

    void SetBounds(int left, int top, int width, int height);
    QWidget* widget() const { return m_widget; }

  protected:
    TControl(QWidget* self, TForm* owner, TabStop tabStop, TColor color = clBtnFace);
    // Puts the design geometry on the widget (scaled); a form places its frame instead.
    virtual void apply_bounds();
    virtual void apply_color();
    void apply_font();
    int design_left() const { return m_left; }
    int design_top() const { return m_top; }
    int design_width() const { return m_width; }
    int design_height() const { return m_height; }

  private:
    QWidget* m_widget;
    TForm* m_owner;
    std::unique_ptr<TFont> m_font;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    TColor m_color;
    bool m_color_set = false;
};

} // namespace vcl
