// Dates and times: "d-mmm-yy", "h:mm AM/PM", "[h]:mm:ss.00".
#include "section_writers.h"

#include <cmath>
#include <cstdint>

namespace sheetserver::numfmt::detail {

namespace {

constexpr std::u16string_view k_month_names[] = {u"January",   u"February", u"March",    u"April",
                                                 u"May",       u"June",     u"July",     u"August",
                                                 u"September", u"October",  u"November", u"December"};
constexpr std::u16string_view k_day_names[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                               u"Thursday", u"Friday", u"Saturday"};
constexpr int64_t k_seconds_per_day = 86400;
// Day 1462 of the 1900 system is day 0 of the 1904 system.
constexpr int64_t k_1904_offset = 1462;

void write_int(int64_t value, int min_digits, ShownWriter& out) {
    char reversed[24];
    int length = 0;
    uint64_t rest = value < 0 ? uint64_t(-value) : uint64_t(value);
    do {
        reversed[length++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && length < int(sizeof reversed));
    if (value < 0)
        out.put(u'-');
    for (int i = length; i < min_digits; ++i)
        out.put(u'0');
    while (length > 0)
        out.put(char16_t(reversed[--length]));
}

int64_t power_of_ten(int digits) {
    int64_t value = 1;
    for (int i = 0; i < digits; ++i)
        value *= 10;
    return value;
}

} // namespace

bool write_date_section(const Section& section, double value, model::DateSystem system, ShownWriter& out) {
    if (!std::isfinite(value) || value < 0)
        return false;
    // Rounded once to the finest unit shown, so 23:59:59.7 shown as h:mm:ss carries into the next
    // day; coarser fields then show what that time truncates to.
    const int64_t units_per_second = power_of_ten(section.second_decimals);
    const int64_t units_per_day = k_seconds_per_day * units_per_second;
    double scaled = value * double(units_per_day);
    if (scaled >= 9.0e18)
        return false;
    const int64_t units = std::llround(scaled);
    const int64_t day = units / units_per_day;
    const int64_t total_seconds = units / units_per_second;
    const int64_t second_fraction = units % units_per_second;
    auto date = model::date_time_from_serial(double(day), system);
    if (!date)
        return false;
    const int64_t second_of_day = total_seconds % k_seconds_per_day;
    const int hour = int(second_of_day / 3600);
    const int minute = int(second_of_day / 60 % 60);
    const int second = int(second_of_day % 60);
    const int shown_hour = section.twelve_hour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
    const int64_t day_1900 = system == model::DateSystem::System1900 ? day : day + k_1904_offset;
    // The 1900 system's day 1 was a Sunday by its own count (the phantom 29 February keeps the
    // weekdays of later days right).
    const int weekday = int((day_1900 + 6) % 7);

    for (const Token& token : section.tokens) {
        switch (token.kind) {
        case TokenKind::Literal:
        case TokenKind::Space:
        case TokenKind::Fill:
            write_literal(section, token, out);
            break;
        case TokenKind::Year2:
            write_int(date->year % 100, 2, out);
            break;
        case TokenKind::Year4:
            write_int(date->year, 4, out);
            break;
        case TokenKind::Month:
            write_int(date->month, 1, out);
            break;
        case TokenKind::Month2:
            write_int(date->month, 2, out);
            break;
        case TokenKind::MonthAbbr:
            out.put(k_month_names[date->month - 1].substr(0, 3));
            break;
        case TokenKind::MonthName:
            out.put(k_month_names[date->month - 1]);
            break;
        case TokenKind::MonthLetter:
            out.put(k_month_names[date->month - 1][0]);
            break;
        case TokenKind::Day:
            write_int(date->day, 1, out);
            break;
        case TokenKind::Day2:
            write_int(date->day, 2, out);
            break;
        case TokenKind::DayAbbr:
            out.put(k_day_names[weekday].substr(0, 3));
            break;
        case TokenKind::DayName:
            out.put(k_day_names[weekday]);
            break;
        case TokenKind::Hour:
            write_int(shown_hour, 1, out);
            break;
        case TokenKind::Hour2:
            write_int(shown_hour, 2, out);
            break;
        case TokenKind::Minute:
            write_int(minute, 1, out);
            break;
        case TokenKind::Minute2:
            write_int(minute, 2, out);
            break;
        case TokenKind::Second:
            write_int(second, 1, out);
            break;
        case TokenKind::Second2:
            write_int(second, 2, out);
            break;
        case TokenKind::SecondFraction:
            out.put(u'.');
            write_int(second_fraction, token.length, out);
            break;
        case TokenKind::AmPm:
            out.put(hour < 12 ? u"AM" : u"PM");
            break;
        case TokenKind::AP:
            out.put(hour < 12 ? token.ch : token.ch2);
            break;
        case TokenKind::ElapsedHours:
            write_int(total_seconds / 3600, token.length, out);
            break;
        case TokenKind::ElapsedMinutes:
            write_int(total_seconds / 60, token.length, out);
            break;
        case TokenKind::ElapsedSeconds:
            write_int(total_seconds, token.length, out);
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace sheetserver::numfmt::detail
