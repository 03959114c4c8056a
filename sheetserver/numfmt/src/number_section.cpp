// Digits through placeholders: "#,##0.00", "0.00E+00", "# ??/??".
#include "decimal_digits.h"
#include "general_format.h"
#include "section_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace sheetserver::numfmt::detail {

namespace {

bool is_literal_kind(TokenKind kind) {
    return kind == TokenKind::Literal || kind == TokenKind::Space || kind == TokenKind::Fill;
}

// What a placeholder shows where its digit is missing: '0' a zero, '?' a space, '#' nothing.
void write_padding(char16_t placeholder, ShownWriter& out) {
    if (placeholder == u'0')
        out.put(u'0');
    else if (placeholder == u'?')
        out.put(u' ');
}

// Integer digits placed from the right: placeholder `index` of `count` (counted from the left)
// stands for the digit at position count - 1 - index; the leftmost also shows every digit beyond.
class IntegerPlacer {
  public:
    IntegerPlacer(const DecimalDigits& digits, int count, bool thousands)
        : m_digits(digits), m_count(count), m_thousands(thousands) {}

    void place(char16_t placeholder, ShownWriter& out) {
        int position = m_count - 1 - m_index++;
        if (position == m_count - 1)
            for (int p = m_digits.integer_length() - 1; p > position; --p)
                digit_at(p, out);
        if (position < m_digits.integer_length()) {
            digit_at(position, out);
        } else {
            write_padding(placeholder, out);
            if (m_thousands && placeholder != u'#' && position > 0 && position % 3 == 0)
                out.put(placeholder == u'0' ? u',' : u' ');
        }
    }
    // Integer digits with no placeholder of their own (".00" shows 12.5 as "12.50").
    void place_all(ShownWriter& out) {
        for (int p = m_digits.integer_length() - 1; p >= 0; --p)
            digit_at(p, out);
    }

  private:
    void digit_at(int position, ShownWriter& out) {
        out.put(char16_t(m_digits.integer_digit(position)));
        if (m_thousands && position > 0 && position % 3 == 0)
            out.put(u',');
    }

    const DecimalDigits& m_digits;
    int m_count;
    bool m_thousands;
    int m_index = 0;
};

// The placeholders of a mantissa, alike in fixed and scientific sections: integer digits, the
// point and the decimal digits. False for any other token, which the caller writes.
bool place_mantissa_token(const Section& section, const Token& token, const DecimalDigits& digits,
                          IntegerPlacer& integer, int& decimal_index, ShownWriter& out) {
    switch (token.kind) {
    case TokenKind::IntegerDigit:
        integer.place(token.ch, out);
        return true;
    case TokenKind::DecimalPoint:
        if (section.integer_digits == 0)
            integer.place_all(out);
        out.put(u'.');
        return true;
    case TokenKind::DecimalDigit:
        if (digits.has_fraction_digit_from(decimal_index) || token.ch == u'0')
            out.put(char16_t(digits.fraction_digit(decimal_index)));
        else
            write_padding(token.ch, out);
        ++decimal_index;
        return true;
    default:
        return false;
    }
}

void write_fixed(const Section& section, double magnitude, int general_width, ShownWriter& out) {
    DecimalDigits digits;
    if (section.shows_digits) {
        digits = DecimalDigits::of(magnitude);
        digits.scale(section.scale);
        digits.round_to_decimals(section.decimal_digits);
    }
    IntegerPlacer integer(digits, section.integer_digits, section.thousands);
    int decimal_index = 0;
    for (const Token& token : section.tokens) {
        if (place_mantissa_token(section, token, digits, integer, decimal_index, out))
            continue;
        switch (token.kind) {
        case TokenKind::General: {
            char buffer[k_general_buffer];
            size_t length = write_general(magnitude, general_width, buffer);
            out.put_ascii(std::string_view(buffer, length));
            break;
        }
        default:
            write_literal(section, token, out);
            break;
        }
    }
}

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

void write_scientific(const Section& section, double magnitude, ShownWriter& out) {
    DecimalDigits mantissa = DecimalDigits::of(magnitude);
    mantissa.scale(section.scale);
    int exponent = 0;
    if (!mantissa.is_zero()) {
        int integers = section.integer_digits;
        int order = mantissa.point() - 1; // of the first significant digit
        int step = section.engineering ? integers : 1;
        if (section.engineering)
            exponent = floor_div(order, integers) * integers;
        else
            exponent = order - (integers - 1);
        mantissa.scale(-exponent);
        mantissa.round_to_decimals(section.decimal_digits);
        // 9.996 -> 10.00 with one integer placeholder: the exponent takes the carry.
        int most = section.engineering ? integers : std::max(integers, 0);
        if (mantissa.integer_length() > most) {
            exponent += step;
            mantissa.scale(-step);
        }
    }
    DecimalDigits exponent_digits = DecimalDigits::of_integer(uint64_t(std::abs(exponent)));
    IntegerPlacer integer(mantissa, section.integer_digits, false);
    IntegerPlacer exponent_placer(exponent_digits, section.exponent_digits, false);
    int decimal_index = 0;
    for (const Token& token : section.tokens) {
        if (place_mantissa_token(section, token, mantissa, integer, decimal_index, out))
            continue;
        switch (token.kind) {
        case TokenKind::Exponent:
            out.put(u'E');
            if (exponent < 0)
                out.put(u'-');
            else if (token.length == 1)
                out.put(u'+');
            break;
        case TokenKind::ExponentDigit:
            exponent_placer.place(token.ch, out);
            break;
        default:
            write_literal(section, token, out);
            break;
        }
    }
}

struct Rational {
    uint64_t numerator = 0;
    uint64_t denominator = 1;
};

// The closest fraction to x with a denominator up to `largest`: the last convergent of x's
// continued fraction within the bound, or the best semiconvergent past it.
Rational closest_fraction(double x, uint64_t largest) {
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = x;
    for (int step = 0; step < 64; ++step) {
        double whole = std::floor(rest);
        if (whole > 1e15)
            break;
        uint64_t a = uint64_t(whole);
        if (a != 0 && p1 > (UINT64_MAX - p0) / a)
            break; // the numerator would overflow: the last convergent is as close as it gets
        // q1 and q0 are within the bound, so a * q1 + q0 passes it exactly when a is this large.
        if (q1 != 0 && a > (largest - q0) / q1) {
            uint64_t t = q1 == 0 ? 0 : (largest - q0) / q1;
            Rational semi{p0 + t * p1, q0 + t * q1};
            Rational last{p1, q1};
            double semi_error = std::fabs(x - double(semi.numerator) / double(semi.denominator));
            double last_error = std::fabs(x - double(last.numerator) / double(last.denominator));
            return semi_error < last_error ? semi : last;
        }
        uint64_t p2 = a * p1 + p0;
        uint64_t q2 = a * q1 + q0;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        double fraction = rest - whole;
        if (fraction < 1e-12 || std::fabs(x - double(p1) / double(q1)) < 1e-15 * std::max(x, 1.0))
            break;
        rest = 1.0 / fraction;
    }
    return q1 == 0 ? Rational{uint64_t(std::llround(x)), 1} : Rational{p1, q1};
}

uint64_t power_of_ten(int digits) {
    uint64_t value = 1;
    for (int i = 0; i < digits; ++i)
        value *= 10;
    return value;
}

void write_fraction(const Section& section, double magnitude, ShownWriter& out) {
    double value = magnitude * std::pow(10.0, section.scale);
    bool has_whole = section.integer_digits > 0;
    // Whole parts and numerators beyond 15 digits have no digits left for the fraction anyway.
    if (value > 1e15)
        value = 1e15;
    double whole = has_whole ? std::floor(value) : 0;
    double part = value - whole;
    Rational fraction;
    if (section.fixed_denominator > 0) {
        fraction = {uint64_t(std::llround(part * section.fixed_denominator)),
                    uint64_t(section.fixed_denominator)};
    } else {
        // Denominators of more than nine digits would find nothing a double can tell apart.
        uint64_t largest = power_of_ten(std::min(section.denominator_digits, 9)) - 1;
        fraction = closest_fraction(part, largest == 0 ? 1 : largest);
    }
    if (has_whole && fraction.numerator >= fraction.denominator) {
        whole += 1;
        fraction.numerator = 0;
    }
    bool blank_fraction = has_whole && fraction.numerator == 0;
    DecimalDigits whole_digits = DecimalDigits::of_integer(uint64_t(whole));
    DecimalDigits numerator = DecimalDigits::of_integer(fraction.numerator);
    DecimalDigits denominator = DecimalDigits::of_integer(fraction.denominator);
    IntegerPlacer whole_placer(whole_digits, section.integer_digits, section.thousands);
    IntegerPlacer numerator_placer(numerator, section.numerator_digits, false);
    int whole_index = 0;
    int numerator_index = 0;
    int denominator_index = 0;
    for (const Token& token : section.tokens) {
        switch (token.kind) {
        case TokenKind::IntegerDigit:
            // Zero shows as "0" even through "#": the fraction beside it is blank.
            if (whole == 0 && blank_fraction && whole_index == section.integer_digits - 1)
                out.put(u'0');
            else
                whole_placer.place(token.ch, out);
            ++whole_index;
            break;
        case TokenKind::NumeratorDigit:
            if (blank_fraction)
                out.put(u' ');
            else if (fraction.numerator == 0 && numerator_index == section.numerator_digits - 1)
                out.put(u'0'); // "?/?" shows zero as 0/1
            else
                numerator_placer.place(token.ch, out);
            ++numerator_index;
            break;
        case TokenKind::Slash:
            out.put(blank_fraction ? u' ' : u'/');
            break;
        case TokenKind::DenominatorDigit: {
            // Left-aligned: the first placeholder takes the leading digit, padding goes right.
            int length = denominator.integer_length();
            int last = section.denominator_digits - 1;
            if (blank_fraction) {
                out.put(u' ');
            } else if (denominator_index < length) {
                int until = denominator_index == last ? length : denominator_index + 1;
                for (int i = denominator_index; i < until; ++i)
                    out.put(char16_t(denominator.integer_digit(length - 1 - i)));
            } else {
                write_padding(token.ch, out);
            }
            ++denominator_index;
            break;
        }
        case TokenKind::FixedDenominator:
            for (int i = 0; i < token.length; ++i)
                out.put(blank_fraction ? u' ' : char16_t(denominator.integer_digit(token.length - 1 - i)));
            break;
        default:
            if (is_literal_kind(token.kind))
                write_literal(section, token, out);
            break;
        }
    }
}

} // namespace

void write_number_section(const Section& section, double magnitude, bool show_minus, int general_width,
                          ShownWriter& out) {
    if (show_minus)
        out.put(u'-');
    switch (section.kind) {
    case SectionKind::Scientific:
        write_scientific(section, magnitude, out);
        break;
    case SectionKind::Fraction:
        write_fraction(section, magnitude, out);
        break;
    default:
        write_fixed(section, magnitude, general_width, out);
        break;
    }
}

} // namespace sheetserver::numfmt::detail
