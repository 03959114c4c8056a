// The last failure of each thread.
#include "last_error.h"

#include "cellbridge.h"

#include <exception>
#include <new>
#include <string>

namespace cellbridge::companion {

namespace {

struct LastError {
    cellbridge_status status = CELLBRIDGE_OK;
    std::int32_t code = 0;
    std::string text;
};

thread_local LastError t_lastError;

constexpr std::int32_t k_out_of_memory = static_cast<std::int32_t>(0x8007000EU);

} // namespace

cellbridge_status fail(cellbridge_status status, std::int32_t code, const char* name,
                       const char* detail) noexcept {
    t_lastError.status = status;
    t_lastError.code = code;
    try {
        t_lastError.text.assign(name);
        t_lastError.text.append(": ");
        t_lastError.text.append(detail);
    } catch (...) {
        t_lastError.text.clear(); // no memory for the text: the status and code still say what failed
    }
    return status;
}

cellbridge_status succeed() {
    t_lastError.status = CELLBRIDGE_OK;
    t_lastError.code = 0;
    t_lastError.text.clear();
    return CELLBRIDGE_OK;
}

cellbridge_status failure_from_current_exception(const char* name) noexcept {
    try {
        throw;
    } catch (const AutomationError& error) {
        return fail(CELLBRIDGE_REFUSED, error.status(), name, error.what());
    } catch (const std::bad_alloc&) {
        return fail(CELLBRIDGE_NO_MEMORY, k_out_of_memory, name, "out of memory");
    } catch (const std::exception& error) {
        return fail(CELLBRIDGE_REFUSED, 0, name, error.what());
    } catch (...) {
        return fail(CELLBRIDGE_REFUSED, 0, name, "an unknown error");
    }
}

} // namespace cellbridge::companion

using namespace cellbridge::companion;

extern "C" {

CELLBRIDGE_C_API cellbridge_status cellbridge_last_error(void) {
    return t_lastError.status;
}

CELLBRIDGE_C_API int32_t cellbridge_last_error_code(void) {
    return t_lastError.code;
}

CELLBRIDGE_C_API const char* cellbridge_last_error_text(void) {
    return t_lastError.text.c_str();
}

} // extern "C"
