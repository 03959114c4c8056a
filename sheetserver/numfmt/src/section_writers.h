// Writing a value through one section of a format code.
#pragma once

#include "compiled_format.h"
#include "shown_writer.h"

#include "model/dates.h"

namespace sheetserver::numfmt::detail {

// A literal, a space (_x) or a fill (*x), as every kind of section writes them; any other token
// writes nothing.
inline void write_literal(const Section& section, const Token& token, ShownWriter& out) {
    switch (token.kind) {
    case TokenKind::Literal:
        out.put(section.literal(token));
        break;
    case TokenKind::Space:
        out.space(token.ch);
        break;
    case TokenKind::Fill:
        out.fill(token.ch);
        break;
    default:
        break;
    }
}

// Number, scientific and fraction sections; `magnitude` is not negative, and a "-" goes first when
// `show_minus` is set.
void write_number_section(const Section& section, double magnitude, bool show_minus, int general_width,
                          ShownWriter& out);

// Date and time sections. False when the value is no date the format can show (negative, or past
// 9999-12-31 after rounding to the shown precision); nothing is written then.
bool write_date_section(const Section& section, double value, model::DateSystem system, ShownWriter& out);

} // namespace sheetserver::numfmt::detail
