// Place, size, state, font and colour of a control.
#include "vcl/controls.h"
#include "vcl/forms.h"

#include <QWidget>

namespace vcl {

TFont::TFont(std::function<void()> changed)
    : Name([this] { return m_name; },
           [this](const std::string& name) {
               m_name = name;
               m_changed();
           }),
      Size([this] { return (-m_height * 72 + (m_height < 0 ? 48 : -48)) / 96; },
           [this](const int& points) {
               // MulDiv(points, 96, 72), rounded half away from zero.
               int pixels = (points * 96 + (points >= 0 ? 36 : -36)) / 72;
               m_height = -pixels;
               m_changed();
           }),
      Height([this] { return m_height; },
             [this](const int& pixels) {
                 m_height = pixels;
                 m_changed();
             }),
      Color([this] { return m_color; },
            [this](const TColor& color) {
                m_color = color;
                m_changed();
            }),
      m_changed(std::move(changed)) {}

TControl::TControl(QWidget* self, TForm* owner, TabStop tabStop, TColor color)
    : Left([this] { return m_left; }, [this](const int& v) { SetBounds(v, m_top, m_width, m_height); }),
      Top([this] { return m_top; }, [this](const int& v) { SetBounds(m_left, v, m_width, m_height); }),
      Width([this] { return m_width; }, [this](const int& v) { SetBounds(m_left, m_top, v, m_height); }),
      Height([this] { return m_height; }, [this](const int& v) { SetBounds(m_left, m_top, m_width, v); }),
      Enabled([this] { return m_widget->isEnabled(); }, [this](const bool& v) { m_widget->setEnabled(v); }),
      Visible([this] { return !m_widget->isHidden(); }, [this](const bool& v) { m_widget->setVisible(v); }),
      TabOrder([this] { return m_owner ? m_owner->tab_position(this) : -1; },
               [this](const int& position) {
                   if (m_owner)
                       m_owner->move_tab(this, position);
               }),
      Color([this] { return m_color; },
            [this](const TColor& color) {
                m_color = color;
                m_color_set = true;
                apply_color();
            }),
      Font(new TFont([this] { apply_font(); })), m_widget(self), m_owner(owner), m_font(Font),
      m_color(color) {
    if (m_owner && tabStop == TabStop::Yes) {
        m_widget->setFocusPolicy(Qt::StrongFocus);
        m_owner->register_tab(this);
    } else if (tabStop == TabStop::No) {
        m_widget->setFocusPolicy(Qt::NoFocus);
    }
}

TControl::~TControl() {
    if (m_owner)
        m_owner->unregister_tab(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width < 0 ? 0 : width;
    m_height = height < 0 ? 0 : height;
    apply_bounds();
}

void TControl::apply_bounds() {
    m_widget->setGeometry(scaled(m_left), scaled(m_top), scaled(m_width), scaled(m_height));
}

void TControl::apply_color() {
    if (!m_color_set)
        return;
    QPalette palette = m_widget->palette();
    palette.setColor(m_widget->backgroundRole(), to_qcolor(m_color));
    m_widget->setPalette(palette);
    m_widget->setAutoFillBackground(true);
}

void TControl::apply_font() {
    QFont font = m_widget->font();
    QString family = to_qstring(m_font->Name);
    if (family.compare("MS Sans Serif", Qt::CaseInsensitive) == 0) {
        // Designed with that face's narrow widths: take a face of the same widths where one is
        // installed, so that captions fit the places they were laid out in.
        font.setFamilies({family, "Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans", "Arial",
                          "Helvetica"});
    } else {
        font.setFamily(family);
    }
    int height = m_font->Height;
    // Negative: the characters' height; positive: the whole cell, of which they take about 85 %.
    font.setPixelSize(std::max(1, scaled(height < 0 ? -height : height * 85 / 100)));
    m_widget->setFont(font);
    QPalette palette = m_widget->palette();
    palette.setColor(m_widget->foregroundRole(), to_qcolor(m_font->Color));
    m_widget->setPalette(palette);
}

} // namespace vcl
