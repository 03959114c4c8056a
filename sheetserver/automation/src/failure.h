// How a member of the object model fails: a plain dispatch status (wrong kind, count or type of
// an argument) or an exception with a description that goes back in the caller's EXCEPINFO.
#pragma once

#include <oleauto/hresult.h>
#include <oleauto/interfaces.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sheetserver::automation {

struct Failure {
    HRESULT status = DISP_E_EXCEPTION;
    // For DISP_E_EXCEPTION: the sentence the client shows, and the code it carries in scode.
    std::string description;
    HRESULT exception_code = E_FAIL;
    // Position of the offending argument in the caller's order (from 0), when one is to blame.
    std::optional<unsigned> argument;

    static Failure exception(std::string description, HRESULT code = E_FAIL) {
        return Failure{DISP_E_EXCEPTION, std::move(description), code, std::nullopt};
    }
    static Failure dispatch(HRESULT status, std::optional<unsigned> argument = std::nullopt) {
        return Failure{status, {}, S_OK, argument};
    }
};

// Success or the failure that stopped a member.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Failure failure) : m_failure(std::move(failure)) {}
    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return *m_failure; }
    Failure take_failure() { return std::move(*m_failure); }

  private:
    std::optional<Failure> m_failure;
};

template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}
    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Failure& failure() const { return std::get<1>(m_state); }
    Failure take_failure() { return std::move(std::get<1>(m_state)); }

  private:
    std::variant<T, Failure> m_state;
};

// Fills a caller's exception record (which may be null) from a failure with a description.
void fill_exception_info(const Failure& failure, EXCEPINFO* info);

} // namespace sheetserver::automation

// Propagates a failure: `TRY_STATUS(step());` and `auto x = TRY_RESULT(step());`.
#define TRY_STATUS(expression)                                                                               \
    do {                                                                                                     \
        auto _status = (expression);                                                                         \
        if (!_status.ok())                                                                                   \
            return _status.take_failure();                                                                   \
    } while (false)

#define TRY_RESULT(expression)                                                                               \
    ({                                                                                                       \
        auto _result = (expression);                                                                         \
        if (!_result.ok())                                                                                   \
            return _result.take_failure();                                                                   \
        std::move(_result.value());                                                                          \
    })
