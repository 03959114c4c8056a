// The form: a top-level window whose controls sit at absolute places.
#pragma once

#include "vcl/controls.h"

#include <QWidget>

#include <vector>

class QIcon;

namespace vcl {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public QWidget, public TControl {
  public:
    TForm();
    ~TForm() override;

    Property<std::string> Caption;
    // The inside of the window, without its frame and title bar.
    Property<int> ClientWidth;
    Property<int> ClientHeight;
    // Called when the window is asked to close; caNone keeps it open. Closing the main form
    // ends the program.
    TCloseEvent OnClose;

    void Show();
    void Close();
    void SetIcon(const QIcon& icon);

    // The controls that take focus, in tab order.
    const std::vector<TControl*>& tab_list() const { return m_tab_list; }

    // Kept by the controls themselves.
    void register_tab(TControl* control);
    void unregister_tab(TControl* control);
    int tab_position(const TControl* control) const;
    void move_tab(TControl* control, int position);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void apply_bounds() override;

  private:
    void chain_tabs();

    std::vector<TControl*> m_tab_list;
    std::string m_caption;
    bool m_tearing_down = false;
};

} // namespace vcl
