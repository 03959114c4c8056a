// Picture buttons.
#include "vcl/buttons.h"
#include "vcl/application.h"
#include "vcl/forms.h"

namespace vcl {

TBitBtn::TBitBtn(TForm* owner)
    : QPushButton(owner), TControl(this, owner, TabStop::Yes), Caption([this] { return m_caption; },
                                                                       [this](const std::string& caption) {
                                                                           m_caption = caption;
                                                                           refresh();
                                                                       }),
      Glyph([this] { return m_glyph; },
            [this](const QImage& glyph) {
                m_glyph = glyph;
                refresh();
            }),
      Layout([this] { return m_layout; },
             [this](const TButtonLayout& layout) {
                 m_layout = layout;
                 refresh();
             }),
      Spacing([this] { return m_spacing; },
              [this](const int& spacing) {
                  m_spacing = spacing;
                  refresh();
              }) {
    QObject::connect(this, &QPushButton::clicked, [this] {
        if (OnClick)
            Application->run_handler([this] { OnClick(this); });
    });
    Width = 75;
    Height = 25;
}

void TBitBtn::Click() {
    click();
}

void TBitBtn::refresh() {
    setText(to_qstring(m_caption));
    if (m_glyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    setIcon(QIcon(QPixmap::fromImage(m_glyph)));
    setIconSize(QSize(scaled(m_glyph.width()), scaled(m_glyph.height())));
    // Qt lays the picture out left of the text; with a caption above or below it, put it on its
    // own line by the text's side of the picture.
    if (!m_caption.empty() && (m_layout == blGlyphTop || m_layout == blGlyphBottom))
        setText(m_layout == blGlyphTop ? "\n" + to_qstring(m_caption) : to_qstring(m_caption) + "\n");
}

} // namespace vcl
