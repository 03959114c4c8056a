// Labels, edit boxes, combo boxes and check boxes.
#include "vcl/std_ctrls.h"
#include "vcl/application.h"
#include "vcl/forms.h"

#include <QAbstractItemView>
#include <QFontMetrics>

#include <cmath>

namespace vcl {

// Ties the properties and events of simple controls to Qt widgets. The constructors bind getters
// and setters, most of which work directly on the widget, and set a default design size; edit,
// combo and check boxes also forward a Qt signal to their event through Application->run_handler.
// TStrings is a list of texts that calls back after each change. TComboBox hands it refill(), so
// the entries shown by Qt follow Items.
TStrings::TStrings(std::function<void()> changed)
    : Count([this] { return static_cast<int>(m_texts.size()); }), m_changed(std::move(changed)) {}

void TStrings::check(int index) const {
    if (index < 0 || index >= static_cast<int>(m_texts.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Returns a copy, so changing the result does not change the list.
std::string TStrings::Accessor::operator[](int index) const {
    m_owner.check(index);
    return m_owner.m_texts[static_cast<size_t>(index)];
}

int TStrings::Add(const std::string& text) {
    m_texts.push_back(text);
    if (m_changed)
        m_changed();
    return static_cast<int>(m_texts.size()) - 1;
}

void TStrings::Clear() {
    m_texts.clear();
    if (m_changed)
        m_changed();
}

void TStrings::Delete(int index) {
    // Throws before the list is touched, and no change is reported then.
    check(index);
    m_texts.erase(m_texts.begin() + index);
    if (m_changed)
        m_changed();
}

// The comparison is exact, case included; among duplicates the first wins, and -1 means absent.
int TStrings::IndexOf(const std::string& text) const {
    for (size_t i = 0; i < m_texts.size(); ++i)
        if (m_texts[i] == text)
            return static_cast<int>(i);
    return -1;
}

// Reports one change for the whole list: a combo box given 100 texts refills once, where 100 calls
// of Add refill it 100 times.
void TStrings::Assign(std::vector<std::string> texts) {
    m_texts = std::move(texts);
    if (m_changed)
        m_changed();
}

TLabel::TLabel(TForm* owner)
    : QLabel(owner), TControl(this, owner, TabStop::No), Caption([this] { return m_caption; },
                                                                 [this](const std::string& caption) {
                                                                     m_caption = caption;
                                                                     setText(to_qstring(caption));
                                                                     fit();
                                                                 }),
      AutoSize([this] { return m_auto_size; },
               [this](const bool& on) {
                   m_auto_size = on;
                   fit();
               }) {
    // Otherwise Qt would guess the format and could render tags in a caption as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Width = 65;
    Height = 13;
}

void TLabel::fit() {
    if (!m_auto_size)
        return;
    QFontMetrics metrics(font());
    // Measured on 960 units, because scaled() rounds to whole pixels: at 120 dpi scaled(1) is 1,
    // while 1200 / 960 gives the true 1.25.
    double scale = scaled(960) / 960.0;
    // SetBounds takes design units, so pixels are divided back, and rounded up to keep the text
    // from being cut: 101 / 1.25 = 80.8 becomes 81.
    int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) / scale));
    int height = static_cast<int>(std::ceil(metrics.height() / scale));
    SetBounds(design_left(), design_top(), width, height);
}

TEdit::TEdit(TForm* owner)
    : QLineEdit(owner), TControl(this, owner, TabStop::Yes),
      Text([this] { return from_qstring(text()); },
           [this](const std::string& value) { setText(to_qstring(value)); }) {
    // Qt sends textChanged for typing and for setText() alike, so assigning a different Text in
    // code runs OnChange too, even from within OnChange.
    QObject::connect(this, &QLineEdit::textChanged, [this] {
        if (OnChange)
            Application->run_handler([this] { OnChange(this); });
    });
    Width = 121;
    Height = 21;
}

TComboBox::TComboBox(TForm* owner)
    : QComboBox(owner), TControl(this, owner, TabStop::Yes), Style([this] { return m_style; },
                                                                   [this](const TComboBoxStyle& style) {
                                                                       m_style = style;
                                                                       setEditable(style != csDropDownList);
                                                                   }),
      Items(new TStrings([this] { refill(); })),
      ItemIndex([this] { return currentIndex(); },
                [this](const int& index) {
                    // -1 is valid and means no choice.
                    if (index < -1 || index >= count())
                        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
                    setCurrentIndex(index);
                }),
      Text(
          [this]() -> std::string {
              // A pick-only box answers from Items, and with an empty text when nothing is chosen.
              if (m_style == csDropDownList)
                  return currentIndex() < 0 ? std::string() : Items->Strings[currentIndex()];
              return from_qstring(currentText());
          },
          [this](const std::string& value) {
              // In a pick-only box a text that Items lacks gives index -1 and so clears the
              // choice. An editable box takes any text and keeps its index.
              if (m_style == csDropDownList)
                  setCurrentIndex(Items->IndexOf(value));
              else
                  setEditText(to_qstring(value));
          }),
      ItemHeight([this] { return m_item_height; },
                 [this](const int& height) {
                     m_item_height = height;
                     // The height is in design units and is scaled here. It is a lower bound, so a
                     // row with a large font may be taller.
                     view()->setStyleSheet(
                         QString("QAbstractItemView::item { min-height: %1px; }").arg(scaled(height)));
                 }),
      m_items(Items) {
    setEditable(true);
    QObject::connect(this, &QComboBox::currentIndexChanged, [this] {
        // Silent during refill(), whose steps change the index without the user choosing anything.
        if (OnChange && !m_refilling)
            Application->run_handler([this] { OnChange(this); });
    });
    Width = 145;
    Height = 21;
}

void TComboBox::refill() {
    // Both are read before clear() wipes them. The choice is kept by index, not by text: with C
    // chosen in A, B, C, D, deleting A leaves index 2, which is now D. An index beyond the new end
    // becomes -1.
    int chosen = currentIndex();
    std::string edited = from_qstring(currentText());
    m_refilling = true;
    clear();
    for (const auto& text : Items->texts())
        addItem(to_qstring(text));
    // Qt chooses the first entry of a filled pick-only box; the form library chooses none.
    setCurrentIndex(chosen < count() ? chosen : -1);
    // Comes last, because changing the index replaces the text in the edit field.
    if (m_style != csDropDownList)
        setEditText(to_qstring(edited));
    m_refilling = false;
}

TCheckBox::TCheckBox(TForm* owner)
    : QCheckBox(owner), TControl(this, owner, TabStop::Yes), Caption([this] { return m_caption; },
                                                                     [this](const std::string& caption) {
                                                                         m_caption = caption;
                                                                         setText(to_qstring(caption));
                                                                     }),
      Checked([this] { return isChecked(); }, [this](const bool& on) { setChecked(on); }) {
    // Unlike textChanged, clicked is not sent by setChecked(), so assigning Checked does not run
    // OnClick. On a click the box has already changed state when the handler reads Checked.
    QObject::connect(this, &QCheckBox::clicked, [this] {
        if (OnClick)
            Application->run_handler([this] { OnClick(this); });
    });
    Width = 97;
    Height = 17;
}

} // namespace vcl
