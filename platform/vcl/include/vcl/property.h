// Properties as the form library has them: `Timer1->Enabled = true;`, `Label4->Caption`, read and
// written through the control's own getter and setter.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace vcl {

template <typename T> class ReadOnlyProperty {
  public:
    using Getter = std::function<T()>;

    explicit ReadOnlyProperty(Getter get) : m_get(std::move(get)) {}
    ReadOnlyProperty(const ReadOnlyProperty&) = delete;
    ReadOnlyProperty& operator=(const ReadOnlyProperty&) = delete;

    operator T() const { return m_get(); }
    T operator()() const { return m_get(); }

    friend bool operator==(const ReadOnlyProperty& property, const T& value) { return property() == value; }

    // Text properties join with text as strings do ("Перерыв " + Label4->Caption + " минут").
    friend std::string operator+(const std::string& left,
                                 const ReadOnlyProperty& right) requires std::is_same_v<T, std::string> {
        return left + right();
    }
    friend std::string operator+(const ReadOnlyProperty& left,
                                 const std::string& right) requires std::is_same_v<T, std::string> {
        return left() + right;
    }

  private:
    Getter m_get;
};

template <typename T> class Property : public ReadOnlyProperty<T> {
  public:
    using Setter = std::function<void(const T&)>;

    Property(typename ReadOnlyProperty<T>::Getter get, Setter set)
        : ReadOnlyProperty<T>(std::move(get)), m_set(std::move(set)) {}

    Property& operator=(const T& value) {
        m_set(value);
        return *this;
    }
    // Assigning one property to another copies the value, as in `Edit1->Text = Label1->Caption`.
    template <typename U> Property& operator=(const ReadOnlyProperty<U>& other) {
        m_set(T(other()));
        return *this;
    }
    Property& operator=(const Property& other) {
        m_set(other());
        return *this;
    }

  private:
    Setter m_set;
};

} // namespace vcl
