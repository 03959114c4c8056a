// Worksheet: manual page breaks and the page setup.
#include "model/worksheet.h"

#include <algorithm>

namespace sheetserver::model {

// --- Page breaks ---------------------------------------------------------------------------------

namespace {

Status add_break(std::vector<int32_t>& breaks, int32_t before, int32_t limit, const char* what) {
    if (before < 2 || before > limit)
        return Error{std::string("a page break before ") + what + " " + std::to_string(before) +
                     " is impossible (2 to " + std::to_string(limit) + ")"};
    auto it = std::lower_bound(breaks.begin(), breaks.end(), before);
    if (it == breaks.end() || *it != before)
        breaks.insert(it, before);
    return {};
}

Status remove_break(std::vector<int32_t>& breaks, int32_t before, const char* what) {
    auto it = std::lower_bound(breaks.begin(), breaks.end(), before);
    if (it == breaks.end() || *it != before)
        return Error{std::string("there is no manual page break before ") + what + " " +
                     std::to_string(before)};
    breaks.erase(it);
    return {};
}

} // namespace

Status Worksheet::add_vertical_break(int32_t before_column) {
    TRY(add_break(m_vertical_breaks, before_column, k_max_columns, "column"));
    m_modified = true;
    return {};
}

Status Worksheet::remove_vertical_break(int32_t before_column) {
    TRY(remove_break(m_vertical_breaks, before_column, "column"));
    m_modified = true;
    return {};
}

Status Worksheet::add_horizontal_break(int32_t before_row) {
    TRY(add_break(m_horizontal_breaks, before_row, k_max_rows, "row"));
    m_modified = true;
    return {};
}

Status Worksheet::remove_horizontal_break(int32_t before_row) {
    TRY(remove_break(m_horizontal_breaks, before_row, "row"));
    m_modified = true;
    return {};
}

void Worksheet::clear_page_breaks() {
    m_vertical_breaks.clear();
    m_horizontal_breaks.clear();
    m_modified = true;
}

// --- Page setup ----------------------------------------------------------------------------------

Status Worksheet::set_page_setup(const PageSetup& setup) {
    TRY(validate(setup));
    m_page_setup = setup;
    m_modified = true;
    return {};
}

} // namespace sheetserver::model
