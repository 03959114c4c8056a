#pragma once
// Errors as values for the workbook readers.

#include <string>
#include <utility>
#include <variant>

namespace sheetserver::xls {

// What kind of fault stopped a read, for callers that react differently (a password-protected
// workbook is skipped with its own message; a corrupt one is reported).
enum class ReadErrorKind {
    Io,                // the file could not be opened or read
    NotAWorkbook,      // the bytes are another kind of file (zip, PDF, picture, ...)
    PasswordProtected, // encrypted with a password other than the built-in default
    Unsupported,       // a valid file using a feature this reader does not handle
    Corrupt,           // truncated, inconsistent or lying structures
};

struct ReadError {
    ReadErrorKind kind = ReadErrorKind::Corrupt;
    std::string message; // for a person: says what is wrong and where
};

inline ReadError corrupt(std::string message) {
    return {ReadErrorKind::Corrupt, std::move(message)};
}

// Either a value or a ReadError. Check has_value() (or operator bool) before value().
template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(ReadError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const ReadError& error() const { return std::get<1>(m_state); }
    ReadError&& take_error() { return std::get<1>(std::move(m_state)); }

  private:
    std::variant<T, ReadError> m_state;
};

// Result<void>: success or an error.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(ReadError error) : m_error(std::move(error)), m_failed(true) {}
    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return !m_failed; }
    const ReadError& error() const { return m_error; }
    ReadError&& take_error() { return std::move(m_error); }

  private:
    ReadError m_error;
    bool m_failed = false;
};

} // namespace sheetserver::xls

// Propagates the error of a Result expression early, else yields its value.
#define XLS_TRY(expression)                                                                                  \
    ({                                                                                                       \
        auto _xls_result = (expression);                                                                     \
        if (!_xls_result)                                                                                    \
            return _xls_result.take_error();                                                                 \
        std::move(_xls_result).value();                                                                      \
    })

// Propagates the error of a Result<void> expression early.
#define XLS_CHECK(expression)                                                                                \
    do {                                                                                                     \
        auto _xls_result = (expression);                                                                     \
        if (!_xls_result)                                                                                    \
            return _xls_result.take_error();                                                                 \
    } while (0)
