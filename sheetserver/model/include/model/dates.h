// Serial date numbers.
//
// A date is a number of days since the epoch of the workbook's date system, the time of day its
// fraction. In the 1900 system day 1 is 1900-01-01 and day 60 is the non-existent 1900-02-29 that
// the format has always counted (so 1900-03-01 is day 61); day 0 reads as 1900-01-00. In the 1904
// system day 0 is 1904-01-01. Serials run up to 9999-12-31.
//
//     serial_from_date({2024, 3, 1}, DateSystem::System1900)   // 45352
#pragma once

#include "model/result.h"

#include <cstdint>
#include <string_view>

namespace sheetserver::model {

enum class DateSystem : uint8_t { System1900, System1904 };

struct DateTime {
    int32_t year = 1900;
    int32_t month = 1; // 1..12
    int32_t day = 1;   // 1..31; 0 only for serial 0 of the 1900 system
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The proleptic Gregorian calendar, which both date systems count in. Days from 1970-01-01 to a
// date (month 1..12; a day past the month's end runs on into the next month, day 0 is the last of
// the month before).
// (H. Hinnant's civil algorithm; date_time_from_serial runs its inverse.)
constexpr int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}
bool is_leap_year(int64_t year);
int32_t days_in_month(int64_t year, int64_t month); // month 1..12

// Fails for a date that does not exist (2023-02-29, month 13; 1900-02-29 is accepted in the 1900
// system, as the format counts it), a time out of range, or a date before the epoch or after
// 9999-12-31.
Result<double> serial_from_date_time(const DateTime& when, DateSystem system);
// Fails for a negative or non-finite serial or one after 9999-12-31. The time is rounded to the
// nearest millisecond.
Result<DateTime> date_time_from_serial(double serial, DateSystem system);

// The local time now, to the millisecond: what the &D and &T codes of headers and footers print.
DateTime local_date_time_now();

// Whether a built-in number format id shows a date or a time (14..22, 45..47 and the built-in
// East Asian date formats 27..36, 50..58).
bool is_date_format(uint16_t format_id);
// Whether a format code shows a date or a time: it has d, m, y, h or s outside quoted text,
// escaped characters and [colour] or [condition] brackets ("[h]:mm" counts as time). The first
// section decides.
bool is_date_format(std::u16string_view format_code);

} // namespace sheetserver::model
