// One invocation of a member, as the member's handler sees it: the positional arguments in the
// caller's order (the runtime hands them over reversed), the value of a property put, and the
// result slot. Readers of arguments convert as the dispatch layer does and fail with the status
// a client expects: DISP_E_TYPEMISMATCH, DISP_E_PARAMNOTOPTIONAL.
#pragma once

#include "failure.h"

#include <oleauto/interfaces.h>
#include <oleauto/ref_ptr.h>
#include <oleauto/variant.h>
#include <oleauto/variant_grid.h>

#include <cstdint>
#include <string>

namespace sheetserver::automation {

// A value an argument position may hold. `missing` is an omitted optional argument
// (VT_ERROR DISP_E_PARAMNOTFOUND, or a position the caller did not pass at all).
class ArgumentView {
  public:
    ArgumentView() = default;
    // Looks through VT_BYREF to the value; the view borrows the caller's variant.
    explicit ArgumentView(const VARIANT* variant);

    bool missing() const;
    // VT_EMPTY or VT_NULL.
    bool empty() const;
    VARTYPE type() const { return variant() ? variant()->vt : VARTYPE(VT_ERROR); }
    // The variant as a plain (non-reference) value, or null when missing.
    const VARIANT* variant() const { return m_dereferenced ? &m_scalar : m_variant; }

  private:
    const VARIANT* m_variant = nullptr;
    VARIANT m_scalar{}; // a dereferenced VT_BYREF scalar, which the view holds itself
    bool m_dereferenced = false;
};

// The position that names the value of a property put in a failure's `argument`.
constexpr unsigned k_put_value_position = ~0u;

class Call {
  public:
    Call(const DISPPARAMS& parameters, bool is_put, VARIANT* result);

    // Positional arguments the caller passed (the put value not counted).
    unsigned count() const { return m_positional; }
    ArgumentView argument(unsigned index) const;
    ArgumentView value() const;

    // Readers for declared argument types; `index` is the position in the caller's order.
    Result<std::int32_t> int_argument(unsigned index) const;
    Result<std::int32_t> int_value() const;
    Result<bool> bool_argument(unsigned index, bool when_missing) const;
    Result<bool> bool_value() const;
    Result<std::u16string> text_argument(unsigned index) const;
    // A required argument that is missing fails with DISP_E_PARAMNOTOPTIONAL.
    Status require(unsigned index) const;

    // The result; each setter is a no-op when the caller asked for none.
    bool wants_result() const { return m_result != nullptr; }
    void set_result(IDispatch* object); // adds a reference; null gives an empty object
    void set_result(std::int32_t value);
    void set_result(double value);
    void set_result_bool(bool value);
    Status set_result(std::u16string_view text);
    // Moves the variant into the result (or clears it when none is wanted).
    void take_result(VARIANT& value);
    // Whether the result goes over the wire and takes a grid of variants in place of an array
    // (oleauto/variant_grid.h); then take_grid puts the grid into it.
    bool takes_grid() const { return oleauto::result_takes_grid(m_result); }
    void take_grid(oleauto::IVariantGrid& grid) { oleauto::put_grid_result(m_result, &grid); }

  private:
    const DISPPARAMS& m_parameters;
    unsigned m_positional = 0;
    int m_put_slot = -1; // index into rgvarg of the named put value
    VARIANT* m_result;
};

// Conversions shared by the readers, usable on any view.
Result<std::int32_t> to_int(const ArgumentView& view, unsigned position);
Result<bool> to_bool(const ArgumentView& view, unsigned position);
Result<double> to_double(const ArgumentView& view, unsigned position);
Result<std::u16string> to_text(const ArgumentView& view, unsigned position);

} // namespace sheetserver::automation
