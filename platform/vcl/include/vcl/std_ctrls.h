// Labels, edit boxes, combo boxes, check boxes, and the list of texts they hold.
#pragma once

#include "vcl/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <vector>

namespace vcl {

class TForm;

// A list of narrow texts. Its owner is told of every change.
class TStrings {
  public:
    explicit TStrings(std::function<void()> changed = {});

    ReadOnlyProperty<int> Count;

    // Strings[i]: the text of entry i; EListError when i is outside the list.
    class Accessor {
      public:
        explicit Accessor(const TStrings& owner) : m_owner(owner) {}
        std::string operator[](int index) const;

      private:
        const TStrings& m_owner;
    };
    const Accessor Strings{*this};

    int Add(const std::string& text);
    void Clear();
    void Delete(int index);
    int IndexOf(const std::string& text) const;
    void Assign(std::vector<std::string> texts);
    const std::vector<std::string>& texts() const { return m_texts; }

  private:
    void check(int index) const;

    std::vector<std::string> m_texts;
    std::function<void()> m_changed;
};

class TLabel : public QLabel, public TControl {
  public:
    explicit TLabel(TForm* owner);

    Property<std::string> Caption;
    // Whether the label sizes itself to its caption (the default).
    Property<bool> AutoSize;

  private:
    void fit();

    std::string m_caption;
    bool m_auto_size = true;
};

class TEdit : public QLineEdit, public TControl {
  public:
    explicit TEdit(TForm* owner);

    Property<std::string> Text;
    TNotifyEvent OnChange;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TComboBox : public QComboBox, public TControl {
  public:
    explicit TComboBox(TForm* owner);

    // csDropDownList: the text is the chosen entry, or empty while none is chosen.
    Property<TComboBoxStyle> Style;
    TStrings* const Items;
    // The chosen entry, -1 for none.
    Property<int> ItemIndex;
    Property<std::string> Text;
    Property<int> ItemHeight;
    TNotifyEvent OnChange;

  private:
    void refill();

    std::unique_ptr<TStrings> m_items;
    TComboBoxStyle m_style = csDropDown;
    int m_item_height = 13;
    bool m_refilling = false;
};

class TCheckBox : public QCheckBox, public TControl {
  public:
    explicit TCheckBox(TForm* owner);

    Property<std::string> Caption;
    Property<bool> Checked;
    TNotifyEvent OnClick;

  private:
    std::string m_caption;
};

} // namespace vcl
