// The form.
#include "vcl/forms.h"
#include "vcl/application.h"

#include <QCloseEvent>
#include <QIcon>

#include <algorithm>

namespace vcl {

namespace {

// The frame and title bar of a window at 96 dpi, where the window system does not say yet.
constexpr int k_frame_width_96 = 8;
constexpr int k_frame_height_96 = 27;

} // namespace

// Width and Height are the outer size with the frame, in 96-dpi units. ClientWidth and
// ClientHeight store nothing: they add or take off the estimated frame, so ClientWidth = 300 sets
// Width to 308.
TForm::TForm()
    : QWidget(nullptr), TControl(this, nullptr, TabStop::No, clBtnFace),
      Caption([this] { return m_caption; },
              [this](const std::string& caption) {
                  m_caption = caption;
                  setWindowTitle(to_qstring(caption));
              }),
      ClientWidth([this] { return design_width() - k_frame_width_96; },
                  [this](const int& v) { Width = v + k_frame_width_96; }),
      ClientHeight([this] { return design_height() - k_frame_height_96; },
                   [this](const int& v) { Height = v + k_frame_height_96; }) {
    Color = clBtnFace;
    Font->Name = "MS Sans Serif";
    Font->Height = -11;
}

TForm::~TForm() {
    // Set before the first delete, so that unregister_tab only drops its entry and does not relink
    // the tab order among widgets that are going away.
    m_tearing_down = true;
    // The controls go first, while the form's own parts that they deregister from still live.
    const QObjectList owned = children();
    // The loop needs the copy: a deleted child takes itself out of children().
    for (QObject* child : owned)
        delete child;
}

// Qt's move() places the outer frame but resize() sets the inner area, so the frame is taken off
// the design size. At 120 dpi a hidden form of design width 308 gets 385 - 10 = 375 pixels.
void TForm::apply_bounds() {
    move(scaled(design_left()), scaled(design_top()));
    int frame_width = scaled(k_frame_width_96);
    int frame_height = scaled(k_frame_height_96);
    // Equal sizes mean that no frame is known yet, and the scaled estimate stays.
    if (isVisible() && frameGeometry().size() != geometry().size()) {
        frame_width = frameGeometry().width() - geometry().width();
        frame_height = frameGeometry().height() - geometry().height();
    }
    resize(std::max(0, scaled(design_width()) - frame_width),
           std::max(0, scaled(design_height()) - frame_height));
}

void TForm::Show() {
    show();
    apply_bounds(); // the real frame is known now
}

void TForm::Close() {
    close();
}

void TForm::SetIcon(const QIcon& icon) {
    setWindowIcon(icon);
}

void TForm::closeEvent(QCloseEvent* event) {
    // OnClose gets this by reference; without a handler the form closes. Of the actions only
    // caNone keeps it open.
    TCloseAction action = caHide;
    bool handled = true;
    if (OnClose) {
        try {
            OnClose(this, action);
        } catch (const std::exception& error) {
            // An exception must not pass through Qt's event delivery, so it is shown here and the
            // form stays open.
            handled = false;
            Application->ShowException(error);
        } catch (...) {
            handled = false;
            Application->ShowException(Exception("An error of an unknown kind escaped the close event."));
        }
    }
    if (!handled || action == caNone) {
        event->ignore();
        return;
    }
    event->accept();
    if (Application->MainForm == this)
        Application->Terminate(0);
}

void TForm::register_tab(TControl* control) {
    m_tab_list.push_back(control);
    chain_tabs();
}

void TForm::unregister_tab(TControl* control) {
    // A control that is not in the list is tolerated.
    auto found = std::find(m_tab_list.begin(), m_tab_list.end(), control);
    if (found != m_tab_list.end())
        m_tab_list.erase(found);
    if (!m_tearing_down)
        chain_tabs();
}

int TForm::tab_position(const TControl* control) const {
    auto found = std::find(m_tab_list.begin(), m_tab_list.end(), control);
    return found == m_tab_list.end() ? -1 : static_cast<int>(found - m_tab_list.begin());
}

void TForm::move_tab(TControl* control, int position) {
    auto found = std::find(m_tab_list.begin(), m_tab_list.end(), control);
    if (found == m_tab_list.end())
        return;
    // Erased before the clamp, so the position counts in the list without the control: in A, B, C,
    // moving A to 2 gives B, C, A.
    m_tab_list.erase(found);
    // Beyond the end means last, as the form library has it.
    position = std::clamp(position, 0, static_cast<int>(m_tab_list.size()));
    m_tab_list.insert(m_tab_list.begin() + position, control);
    chain_tabs();
}

// Links must be made from front to back, since setTabOrder moves its second widget behind the
// first. Writing i + 1 < size() avoids the unsigned wrap of size() - 1 on an empty list.
void TForm::chain_tabs() {
    for (size_t i = 0; i + 1 < m_tab_list.size(); ++i)
        QWidget::setTabOrder(m_tab_list[i]->widget(), m_tab_list[i + 1]->widget());
}

} // namespace vcl
