#include "model/dates.h"

#include <cmath>
#include <ctime>
#include <string>

namespace sheetserver::model {

namespace {

// The inverse of days_from_civil (model/dates.h).
void civil_from_days(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int32_t(doy - (153 * mp + 2) / 5 + 1);
    month = int32_t(mp < 10 ? mp + 3 : mp - 9);
    year = int32_t(yoe + era * 400 + (month <= 2));
}

// 1899-12-31 is day 0 of the 1900 system for dates before the phantom day; from 1900-03-01 on
// the serial is one more than the true day count, so day 0 there is 1899-12-30.
constexpr int64_t k_1899_12_30 = days_from_civil(1899, 12, 30);
constexpr int64_t k_1899_12_31 = days_from_civil(1899, 12, 31);
constexpr int64_t k_1904_01_01 = days_from_civil(1904, 1, 1);
constexpr double k_max_serial_1900 = 2958465.0; // 9999-12-31
constexpr double k_max_serial_1904 = 2958465.0 - 1462.0;
constexpr int64_t k_ms_per_day = 86400000;

std::string describe(const DateTime& when) {
    return std::to_string(when.year) + "-" + std::to_string(when.month) + "-" + std::to_string(when.day) +
           " " + std::to_string(when.hour) + ":" + std::to_string(when.minute) + ":" +
           std::to_string(when.second);
}

} // namespace

bool is_leap_year(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t days_in_month(int64_t year, int64_t month) {
    static constexpr int32_t k_month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : k_month_days[month - 1];
}

Result<double> serial_from_date_time(const DateTime& when, DateSystem system) {
    if (when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59 || when.second < 0 ||
        when.second > 59 || when.millisecond < 0 || when.millisecond > 999)
        return Error{"the time of " + describe(when) + " is out of range"};
    if (when.year < 1900 || when.year > 9999 || when.month < 1 || when.month > 12)
        return Error{"the date " + describe(when) + " is outside the years 1900 to 9999"};
    const double time =
        (((when.hour * 60.0 + when.minute) * 60.0 + when.second) * 1000.0 + when.millisecond) /
        double(k_ms_per_day);
    int64_t serial = 0;
    if (system == DateSystem::System1900) {
        if (when.year == 1900 && when.month == 1 && when.day == 0)
            return time;
        if (when.year == 1900 && when.month == 2 && when.day == 29)
            return 60.0 + time;
        if (when.day < 1 || when.day > days_in_month(when.year, when.month))
            return Error{"the date " + describe(when) + " does not exist"};
        const int64_t days = days_from_civil(when.year, when.month, when.day);
        serial = when.year == 1900 && when.month <= 2 ? days - k_1899_12_31 : days - k_1899_12_30;
    } else {
        if (when.day < 1 || when.day > days_in_month(when.year, when.month))
            return Error{"the date " + describe(when) + " does not exist"};
        serial = days_from_civil(when.year, when.month, when.day) - k_1904_01_01;
        if (serial < 0)
            return Error{"the date " + describe(when) +
                         " lies before 1904-01-01, the first day of the 1904 "
                         "date system"};
    }
    return double(serial) + time;
}

Result<DateTime> date_time_from_serial(double serial, DateSystem system) {
    const double max = system == DateSystem::System1900 ? k_max_serial_1900 : k_max_serial_1904;
    if (!std::isfinite(serial) || serial < 0 || serial >= max + 1.0)
        return Error{"the number " + std::to_string(serial) + " is no date (days 0 to " +
                     std::to_string(int64_t(max)) + ")"};
    int64_t ms = std::llround(serial * double(k_ms_per_day));
    int64_t day = ms / k_ms_per_day;
    int64_t ms_of_day = ms % k_ms_per_day;
    if (day > int64_t(max)) { // rounded up past 23:59:59.999 of the last day
        day = int64_t(max);
        ms_of_day = k_ms_per_day - 1;
    }
    DateTime out;
    out.hour = int32_t(ms_of_day / 3600000);
    out.minute = int32_t(ms_of_day / 60000 % 60);
    out.second = int32_t(ms_of_day / 1000 % 60);
    out.millisecond = int32_t(ms_of_day % 1000);
    if (system == DateSystem::System1900) {
        if (day == 0) {
            out.year = 1900;
            out.month = 1;
            out.day = 0;
        } else if (day == 60) {
            out.year = 1900;
            out.month = 2;
            out.day = 29;
        } else {
            civil_from_days(day < 60 ? k_1899_12_31 + day : k_1899_12_30 + day, out.year, out.month, out.day);
        }
    } else {
        civil_from_days(k_1904_01_01 + day, out.year, out.month, out.day);
    }
    return out;
}

bool is_date_format(uint16_t id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) ||
           (id >= 50 && id <= 58);
}

bool is_date_format(std::u16string_view code) {
    for (size_t i = 0; i < code.size(); ++i) {
        char16_t c = code[i];
        switch (c) {
        case u';':
            return false; // only the first section decides
        case u'"': {
            size_t end = code.find(u'"', i + 1);
            if (end == std::u16string_view::npos)
                return false;
            i = end;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            ++i; // the next character is literal (or a width/fill character)
            break;
        case u'[': {
            size_t end = code.find(u']', i + 1);
            if (end == std::u16string_view::npos)
                return false;
            std::u16string_view inside = code.substr(i + 1, end - i - 1);
            // Elapsed time: [h], [hh], [m], [mm], [s], [ss].
            if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::u16string_view::npos &&
                (inside[0] == u'h' || inside[0] == u'H' || inside[0] == u'm' || inside[0] == u'M' ||
                 inside[0] == u's' || inside[0] == u'S'))
                return true;
            i = end;
            break;
        }
        default:
            switch (c | 0x20) {
            case u'd':
            case u'm':
            case u'y':
            case u'h':
            case u's':
                return c < 0x80;
            default:
                break;
            }
        }
    }
    return false;
}

DateTime local_date_time_now() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return DateTime{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    local.tm_sec,
                    int32_t(now.tv_nsec / 1000000)};
}

} // namespace sheetserver::model
