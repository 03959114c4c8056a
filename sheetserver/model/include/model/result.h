// Errors as values for the workbook engine.
//
// A function that can fail returns Result<T> (or Status for no value). The error carries a message
// in UTF-8 that says what was wrong, ready to be shown to a person or put into an exception record.
//
//     Result<CellAddress> cell = parse_cell(u"B7");
//     if (!cell)
//         return cell.error();          // propagate
//     use(cell->row, cell->column);
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sheetserver::model {

struct Error {
    std::string message;
};

template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Calling these on the other alternative is a bug of the caller (std::bad_variant_access).
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const Error& error() const { return std::get<1>(m_state); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool has_value() const { return !m_error; }
    explicit operator bool() const { return !m_error; }
    // Calling this on success is a bug of the caller (std::bad_optional_access).
    const Error& error() const { return m_error.value(); }

  private:
    std::optional<Error> m_error; // success costs no string
};

using Status = Result<void>;

} // namespace sheetserver::model
