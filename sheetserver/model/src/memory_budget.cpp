#include "model/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace sheetserver::model {

namespace {

constexpr size_t k_mebibyte = size_t(1) << 20;
constexpr size_t k_min_default = 256 * k_mebibyte;
constexpr size_t k_max_default = size_t(8) << 30;
// Far beyond any machine's memory; also keeps the product in bytes from overflowing.
constexpr unsigned long long k_max_mebibytes = 1ull << 30;

} // namespace

size_t default_workbook_memory_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return k_min_default;
    const size_t quarter = size_t(pages) / 4 * size_t(page_size);
    return std::clamp(quarter, k_min_default, k_max_default);
}

Result<size_t> workbook_memory_limit_from(const char* text) {
    if (text == nullptr || *text == '\0')
        return default_workbook_memory_limit();
    const std::string value(text);
    bool digits = true;
    for (char c : value)
        digits = digits && c >= '0' && c <= '9';
    unsigned long long mebibytes = 0;
    if (digits && value.size() <= 10)
        mebibytes = std::strtoull(value.c_str(), nullptr, 10);
    if (!digits || mebibytes == 0 || mebibytes > k_max_mebibytes)
        return Error{std::string(k_memory_limit_variable) + " is \"" + value +
                     "\": it must be a whole number of MiB from 1 to " + std::to_string(k_max_mebibytes) +
                     " (the memory one workbook may take), or unset for a quarter of the machine's memory"};
    return size_t(mebibytes) * k_mebibyte;
}

Result<size_t> workbook_memory_limit_from_environment() {
    // Once per process: the server's setting does not change while it runs, and the default asks
    // the system for the machine's memory, which every open and every range read would repeat.
    static const Result<size_t> limit =
        workbook_memory_limit_from(std::getenv(std::string(k_memory_limit_variable).c_str()));
    return limit;
}

std::string describe_mebibytes(size_t bytes) {
    return std::to_string((bytes + k_mebibyte - 1) / k_mebibyte) + " MiB";
}

} // namespace sheetserver::model
