// Picture buttons, and the pictures of our own that they show.
#pragma once

#include "vcl/controls.h"

#include <QImage>
#include <QPushButton>

namespace vcl {

class TForm;

// Where the picture sits against the caption.
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TBitBtn : public QPushButton, public TControl {
  public:
    explicit TBitBtn(TForm* owner);

    Property<std::string> Caption;
    Property<QImage> Glyph;
    Property<TButtonLayout> Layout;
    // Pixels between picture and caption.
    Property<int> Spacing;
    TNotifyEvent OnClick;

    // What a press of the operator does: OnClick, unless the button is disabled.
    void Click();

  private:
    void refresh();

    std::string m_caption;
    QImage m_glyph;
    TButtonLayout m_layout = blGlyphLeft;
    int m_spacing = 4;
};

// Two green vertical bars on white, 12 x 12: pause and resume.
QImage pause_glyph();
// A yellow folder with a printer in front, 32 x 32, on transparent ground: start.
QImage folder_printer_glyph();
// A small sheet of a workbook, 16 x 16, shown before each name of a file list.
QImage file_glyph();

} // namespace vcl
