// Texts: joining, cutting, finding, replacing, case, TEXT and VALUE.
#include "evaluation.h"

#include "numfmt/number_format.h"

#include <cmath>

namespace sheetserver::formula::detail {

namespace {

Value checked_text(std::u16string text) {
    if (text.size() > model::k_max_text_length)
        return ErrorCode::Value;
    return text;
}

Value concatenate(Call& call) {
    std::u16string out;
    for (size_t i = 0; i < call.count(); ++i) {
        out += TRY(call.text(i));
        if (out.size() > model::k_max_text_length)
            return ErrorCode::Value;
    }
    return out;
}

Maybe<size_t> count_argument(Call& call, size_t index) {
    double count = std::trunc(TRY(call.number_or(index, 1)));
    if (count < 0)
        return ErrorCode::Value;
    return size_t(std::min(count, 1e6));
}

Value left(Call& call) {
    std::u16string text = TRY(call.text(0));
    size_t count = TRY(count_argument(call, 1));
    return text.substr(0, count);
}

Value right(Call& call) {
    std::u16string text = TRY(call.text(0));
    size_t count = TRY(count_argument(call, 1));
    return count >= text.size() ? text : text.substr(text.size() - count);
}

Value mid(Call& call) {
    std::u16string text = TRY(call.text(0));
    double start = std::trunc(TRY(call.number(1)));
    double count = std::trunc(TRY(call.number(2)));
    if (start < 1 || count < 0)
        return ErrorCode::Value;
    if (start > double(text.size()))
        return std::u16string();
    return text.substr(size_t(start) - 1, size_t(std::min(count, 1e6)));
}

Value length(Call& call) {
    return double(TRY(call.text(0)).size());
}

// FIND (case kept, no wildcards) and SEARCH (case ignored, wildcards): 1-based position.
template <bool Search> Value find(Call& call) {
    std::u16string needle = TRY(call.text(0));
    std::u16string haystack = TRY(call.text(1));
    double start = std::trunc(TRY(call.number_or(2, 1)));
    if (start < 1 || start > double(haystack.size()) + 1)
        return ErrorCode::Value;
    size_t from = size_t(start) - 1;
    if (!Search) {
        size_t at = haystack.find(needle, from);
        return at == std::u16string::npos ? Value(ErrorCode::Value) : Value(double(at + 1));
    }
    if (needle.empty())
        return double(from + 1);
    for (size_t at = from; at < haystack.size(); ++at) {
        if (has_wildcards(needle)) {
            // The shortest stretch from here that matches.
            for (size_t end = at; end <= haystack.size(); ++end)
                if (wildcard_match(needle, std::u16string_view(haystack).substr(at, end - at)))
                    return double(at + 1);
        } else if (same_text_ignoring_case(std::u16string_view(haystack).substr(at, needle.size()), needle)) {
            return double(at + 1);
        }
    }
    return ErrorCode::Value;
}

Value substitute(Call& call) {
    std::u16string text = TRY(call.text(0));
    std::u16string old_text = TRY(call.text(1));
    std::u16string new_text = TRY(call.text(2));
    std::optional<double> instance;
    if (!call.is_missing(3)) {
        instance = std::trunc(TRY(call.number(3)));
        if (*instance < 1)
            return ErrorCode::Value;
    }
    if (old_text.empty())
        return text;
    std::u16string out;
    size_t at = 0, seen = 0;
    for (;;) {
        size_t found = text.find(old_text, at);
        if (found == std::u16string::npos)
            break;
        ++seen;
        out.append(text, at, found - at);
        if (!instance || double(seen) == *instance)
            out += new_text;
        else
            out += old_text;
        at = found + old_text.size();
        if (out.size() > model::k_max_text_length)
            return ErrorCode::Value;
    }
    out.append(text, at);
    return checked_text(std::move(out));
}

Value replace(Call& call) {
    std::u16string text = TRY(call.text(0));
    double start = std::trunc(TRY(call.number(1)));
    double count = std::trunc(TRY(call.number(2)));
    std::u16string new_text = TRY(call.text(3));
    if (start < 1 || count < 0)
        return ErrorCode::Value;
    size_t from = std::min(size_t(std::min(start, 1e6)) - 1, text.size());
    size_t n = std::min(size_t(std::min(count, 1e6)), text.size() - from);
    text.replace(from, n, new_text);
    return checked_text(std::move(text));
}

// Spaces at both ends gone, runs of spaces inside made one.
Value trim(Call& call) {
    std::u16string text = TRY(call.text(0));
    std::u16string out;
    for (char16_t c : text) {
        if (c == u' ' && (out.empty() || out.back() == u' '))
            continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == u' ')
        out.pop_back();
    return out;
}

char16_t lower_case(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 0x50);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 0x20);
    return c;
}

bool is_letter(char16_t c) {
    return fold_case(c) != lower_case(c) || (c >= u'a' && c <= u'z');
}

Value upper(Call& call) {
    std::u16string text = TRY(call.text(0));
    for (char16_t& c : text)
        c = fold_case(c);
    return text;
}

Value lower(Call& call) {
    std::u16string text = TRY(call.text(0));
    for (char16_t& c : text)
        c = lower_case(c);
    return text;
}

// Each letter that follows a non-letter in capitals, the others in small letters.
Value proper(Call& call) {
    std::u16string text = TRY(call.text(0));
    bool after_letter = false;
    for (char16_t& c : text) {
        bool letter = is_letter(c);
        c = letter && !after_letter ? fold_case(c) : lower_case(c);
        after_letter = letter;
    }
    return text;
}

Value repeat(Call& call) {
    std::u16string text = TRY(call.text(0));
    double times = std::trunc(TRY(call.number(1)));
    if (times < 0 || double(text.size()) * times > double(model::k_max_text_length))
        return ErrorCode::Value;
    std::u16string out;
    for (int i = 0; i < int(times); ++i)
        out += text;
    return out;
}

Value exact(Call& call) {
    return TRY(call.text(0)) == TRY(call.text(1));
}

// TEXT(value, format): the value shown through the format as a cell would show it.
Value text(Call& call) {
    Scalar value = call.scalar(0);
    if (auto* error = std::get_if<ErrorCode>(&value))
        return *error;
    std::u16string code = TRY(call.text(1));
    if (code.empty())
        return std::u16string();
    numfmt::NumberFormat format = numfmt::NumberFormat::parse(code);
    std::optional<double> number;
    if (auto* x = std::get_if<double>(&value))
        number = *x;
    else if (auto* b = std::get_if<bool>(&value))
        return std::u16string(*b ? u"TRUE" : u"FALSE");
    else if (std::holds_alternative<Empty>(value))
        number = 0;
    else if (auto* t = std::get_if<std::u16string>(&value))
        number = number_from_text(*t, call.dates());
    if (!number)
        return format.format_text(std::get<std::u16string>(value)).plain();
    return format.format_number(*number, call.dates(), 255).plain();
}

Value value(Call& call) {
    Scalar scalar = call.scalar(0);
    if (auto* number = std::get_if<double>(&scalar))
        return *number;
    if (std::holds_alternative<Empty>(scalar))
        return 0.0;
    if (auto* error = std::get_if<ErrorCode>(&scalar))
        return *error;
    if (auto* text = std::get_if<std::u16string>(&scalar))
        if (auto number = number_from_text(*text, call.dates()))
            return *number;
    return ErrorCode::Value;
}

Value character(Call& call) {
    double code = std::trunc(TRY(call.number(0)));
    if (code < 1 || code > 255)
        return ErrorCode::Value;
    // Codes above 127 in the Windows-1252 page, as the server's default.
    static constexpr char16_t k_high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                            0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    char16_t c = code >= 128 && code < 160 ? k_high[int(code) - 128] : char16_t(code);
    return std::u16string(1, c);
}

Value code(Call& call) {
    std::u16string text = TRY(call.text(0));
    if (text.empty())
        return ErrorCode::Value;
    return double(text[0]);
}

Value clean(Call& call) {
    std::u16string text = TRY(call.text(0));
    std::u16string out;
    for (char16_t c : text)
        if (c >= 32)
            out.push_back(c);
    return out;
}

Value t_function(Call& call) {
    // T takes a reference as it is: an area of several cells gives its first cell, not the one in
    // the formula's row or column.
    const Value& value = call.value(0);
    const Area* area = std::get_if<Area>(&value);
    Scalar scalar =
        area && !call.array_mode()
            ? call.evaluator().read_cell(area->sheet, area->range.first.row, area->range.first.column)
            : call.scalar(0);
    if (auto* text = std::get_if<std::u16string>(&scalar))
        return *text;
    if (auto* error = std::get_if<ErrorCode>(&scalar))
        return *error;
    return std::u16string();
}

// FIXED(number, [decimals], [no commas]) and DOLLAR(number, [decimals]).
Value fixed_text(Call& call, bool currency) {
    double number = TRY(call.number(0));
    double decimals = std::trunc(TRY(call.number_or(1, 2)));
    bool no_commas = currency ? false : TRY(call.boolean_or(2, false));
    if (decimals > 127)
        return ErrorCode::Value;
    std::u16string code = no_commas ? u"0" : u"#,##0";
    if (decimals > 0)
        code += u"." + std::u16string(size_t(decimals), u'0');
    if (currency)
        code = u"$" + code + u";($" + code + u")";
    double shown = number;
    if (decimals < 0) {
        double scale = std::pow(10.0, -decimals);
        shown = std::round(number / scale) * scale;
    }
    return numfmt::NumberFormat::parse(code).format_number(shown, call.dates(), 255).plain();
}

Value fixed(Call& call) {
    return fixed_text(call, false);
}

Value dollar(Call& call) {
    return fixed_text(call, true);
}

constexpr Registration k_registrations[] = {
    {u"CONCATENATE", concatenate},
    {u"LEFT", left},
    {u"LEFTB", left},
    {u"RIGHT", right},
    {u"RIGHTB", right},
    {u"MID", mid},
    {u"MIDB", mid},
    {u"LEN", length},
    {u"LENB", length},
    {u"FIND", find<false>},
    {u"FINDB", find<false>},
    {u"SEARCH", find<true>},
    {u"SEARCHB", find<true>},
    {u"SUBSTITUTE", substitute},
    {u"REPLACE", replace},
    {u"REPLACEB", replace},
    {u"TRIM", trim},
    {u"UPPER", upper},
    {u"LOWER", lower},
    {u"PROPER", proper},
    {u"REPT", repeat},
    {u"EXACT", exact},
    {u"TEXT", text},
    {u"VALUE", value},
    {u"CHAR", character},
    {u"CODE", code},
    {u"CLEAN", clean},
    {u"T", t_function},
    {u"FIXED", fixed},
    {u"DOLLAR", dollar},
    {u"USDOLLAR", dollar},
};

} // namespace

std::span<const Registration> text_functions() {
    return k_registrations;
}

} // namespace sheetserver::formula::detail
