#include "model/typed_entry.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace sheetserver::model {

namespace {

bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0';
}
bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::u16string_view trim(std::u16string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::u16string_view text, std::u16string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        if (c != upper[i])
            return false;
    }
    return true;
}

struct ParsedNumber {
    double value = 0;
    bool thousands = false;
    bool decimals = false;
    bool exponent = false;
};

// The value of what parse_number checked, in ASCII. from_chars rounds as strtod does and is
// several times faster; what it does not take whole (it has no leading "+") or cannot represent
// goes to strtod, so that both give the same numbers.
bool ascii_to_double(const char* first, const char* last, double& value) {
    const char* digits = first != last && *first == '+' ? first + 1 : first;
    auto [end, error] = std::from_chars(digits, last, value);
    if (error == std::errc() && end == last)
        return std::isfinite(value);
    std::string copy(first, last);
    char* stopped = nullptr;
    value = std::strtod(copy.c_str(), &stopped);
    return stopped == copy.c_str() + copy.size() && std::isfinite(value);
}

// A decimal of at most 15 digits is an integer below 2^53 over a power of ten up to 10^15, both
// exact as doubles, and IEEE division rounds their quotient correctly: the value strtod gives.
constexpr size_t k_exact_digits = 15;
constexpr double k_powers_of_ten[k_exact_digits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// ASCII characters of a number for ascii_to_double, on the stack for the lengths that cells take.
class NumberCharacters {
  public:
    explicit NumberCharacters(size_t length) : m_on_heap(length > sizeof m_local) {
        if (m_on_heap)
            m_long.reserve(length);
    }
    void push_back(char c) {
        if (m_on_heap)
            m_long.push_back(c);
        else
            m_local[m_size++] = c;
    }
    const char* begin() const { return m_on_heap ? m_long.data() : m_local; }
    const char* end() const { return m_on_heap ? m_long.data() + m_long.size() : m_local + m_size; }

  private:
    bool m_on_heap;
    char m_local[64];
    size_t m_size = 0;
    std::string m_long;
};

// [sign] digits with optional "," groups of three [. digits] [e|E [sign] digits]. The whole text.
bool parse_number(std::u16string_view text, ParsedNumber& out) {
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    uint64_t digits = 0; // the digits read as one integer, while there are at most k_exact_digits
    size_t integer_digits = 0;
    size_t group_digits = 0; // digits since the last ","
    bool grouped = false;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (is_digit(c)) {
            digits = digits * 10 + uint64_t(c - u'0');
            ++integer_digits;
            ++group_digits;
        } else if (c == u',') {
            // A separator needs 1..3 digits before the first one and exactly 3 between.
            if (integer_digits == 0 || (grouped && group_digits != 3) || (!grouped && group_digits > 3))
                return false;
            grouped = true;
            group_digits = 0;
        } else {
            break;
        }
        if (integer_digits > k_exact_digits)
            digits = 0; // no longer exact; the long way below
    }
    if (grouped && group_digits != 3)
        return false;
    size_t fraction_digits = 0;
    if (i < text.size() && text[i] == u'.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            if (integer_digits + fraction_digits < k_exact_digits)
                digits = digits * 10 + uint64_t(text[i] - u'0');
            ++fraction_digits;
        }
    }
    if (integer_digits + fraction_digits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        size_t exponent_digits = 0;
        for (; i < text.size() && is_digit(text[i]); ++i, ++exponent_digits) {
        }
        if (exponent_digits == 0)
            return false;
        out.exponent = true;
    }
    if (i != text.size())
        return false;
    double value = 0;
    if (!out.exponent && integer_digits + fraction_digits <= k_exact_digits) {
        value = double(digits) / k_powers_of_ten[fraction_digits];
        if (negative)
            value = -value;
    } else {
        // The text without its group separators, in ASCII (every character left is ASCII).
        NumberCharacters ascii(text.size());
        for (char16_t c : text)
            if (c != u',')
                ascii.push_back(char(c));
        if (!ascii_to_double(ascii.begin(), ascii.end(), value))
            return false;
    }
    out.value = value;
    out.thousands = grouped;
    out.decimals = fraction_digits > 0;
    return true;
}

// Whether a trimmed entry can start anything but a text: a digit, a sign or a point (numbers,
// percentages, dates), "#" (error values), "t" or "f" (TRUE, FALSE). Most texts stop here.
bool may_be_a_value(std::u16string_view core) {
    if (core.empty())
        return false;
    switch (core.front()) {
    case u'+':
    case u'-':
    case u'.':
    case u'#':
    case u't':
    case u'T':
    case u'f':
    case u'F':
        return true;
    default:
        return is_digit(core.front());
    }
}

// "YYYY-MM-DD" exactly.
bool parse_iso_date(std::u16string_view text, DateSystem system, double& serial) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return false;
    auto number = [&](size_t from, size_t count, int32_t& value) {
        value = 0;
        for (size_t k = from; k < from + count; ++k) {
            if (!is_digit(text[k]))
                return false;
            value = value * 10 + (text[k] - u'0');
        }
        return true;
    };
    DateTime when;
    if (!number(0, 4, when.year) || !number(5, 2, when.month) || !number(8, 2, when.day))
        return false;
    auto result = serial_from_date_time(when, system);
    if (!result)
        return false;
    serial = *result;
    return true;
}

} // namespace

std::optional<TypedEntry> parse_typed_value(std::u16string_view typed, DateSystem system) {
    if (typed.empty())
        return TypedEntry{Empty{}, std::nullopt};
    if (typed.front() == u'\'')
        return TypedEntry{Text{std::u16string(typed.substr(1)), {}}, std::nullopt};
    if (typed.front() == u'=' && typed.size() > 1)
        return TypedEntry{Formula{std::u16string(typed), Empty{}}, std::nullopt};

    std::u16string_view core = trim(typed);
    if (!may_be_a_value(core))
        return std::nullopt;
    if (equals_ignoring_case(core, u"TRUE"))
        return TypedEntry{true, std::nullopt};
    if (equals_ignoring_case(core, u"FALSE"))
        return TypedEntry{false, std::nullopt};
    if (core.front() == u'#')
        if (auto error = error_code_from_text(core))
            return TypedEntry{*error, std::nullopt};

    ParsedNumber number;
    if (!core.empty() && core.back() == u'%') {
        if (parse_number(trim(core.substr(0, core.size() - 1)), number))
            return TypedEntry{number.value / 100.0, uint16_t(number.decimals ? 10 : 9)};
    } else if (parse_number(core, number)) {
        if (number.exponent)
            return TypedEntry{number.value, uint16_t(11)};
        if (number.thousands)
            return TypedEntry{number.value, uint16_t(number.decimals ? 4 : 3)};
        return TypedEntry{number.value, std::nullopt};
    }
    double serial = 0;
    if (parse_iso_date(core, system, serial))
        return TypedEntry{serial, uint16_t(14)};
    return std::nullopt;
}

TypedEntry parse_typed_entry(std::u16string_view typed, DateSystem system) {
    if (std::optional<TypedEntry> entry = parse_typed_value(typed, system))
        return std::move(*entry);
    return {Text{std::u16string(typed), {}}, std::nullopt};
}

} // namespace sheetserver::model
