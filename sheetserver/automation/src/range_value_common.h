// What the get and the put of Range.Value share (range_value_get.cpp, range_value_put.cpp).
#pragma once

#include "call.h"
#include "failure.h"

#include <cstdint>
#include <string>

namespace sheetserver::automation {

// The data type Range.Value serves, its default and only one.
constexpr std::int32_t k_range_value_default = 10;

// Range.Value takes one optional argument, the data type; only the default is served.
inline Status check_data_type(const Call& call) {
    ArgumentView type = call.argument(0);
    if (type.missing() || type.empty())
        return {};
    std::int32_t code = TRY(to_int(type, 0));
    if (code != k_range_value_default)
        return Failure::exception("Value supports the default data type (10) only; " + std::to_string(code) +
                                      " is not supported.",
                                  E_NOTIMPL);
    return {};
}

} // namespace sheetserver::automation
