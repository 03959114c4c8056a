// Dates and times, in either date system of the workbook.
#include "evaluation.h"

#include "model/dates.h"
#include "model/typed_entry.h"

#include <cmath>

namespace sheetserver::formula::detail {

namespace {

using model::DateSystem;

using model::days_from_civil;
using model::days_in_month;

// The serial of a date; the 1900 system counts its 29 February 1900, so later dates are one more.
double serial_of(int64_t year, int64_t month, int64_t day, DateSystem system) {
    if (system == DateSystem::System1904)
        return double(days_from_civil(year, month, day) - days_from_civil(1904, 1, 1));
    int64_t serial = days_from_civil(year, month, day) - days_from_civil(1899, 12, 31);
    return double(serial >= 60 ? serial + 1 : serial);
}

constexpr double k_last_serial_1900 = 2958465; // 9999-12-31

struct Date {
    int32_t year, month, day;
};

Maybe<Date> date_of(double serial, DateSystem system) {
    if (serial < 0 ||
        serial >= (system == DateSystem::System1900 ? k_last_serial_1900 + 1 : k_last_serial_1900 - 1461))
        return ErrorCode::Number;
    auto when = model::date_time_from_serial(std::floor(serial), system);
    if (!when)
        return ErrorCode::Number;
    return Date{when->year, when->month, when->day};
}

Maybe<double> serial_argument(Call& call, size_t index) {
    Scalar value = call.scalar(index);
    if (auto* text = std::get_if<std::u16string>(&value)) {
        auto number = number_from_text(*text, call.dates());
        if (!number)
            return ErrorCode::Value;
        return *number;
    }
    double serial = TRY(to_number(value, call.dates()));
    if (serial < 0)
        return ErrorCode::Number;
    return serial;
}

Maybe<double> make_date(double year, double month, double day, DateSystem system) {
    year = std::trunc(year), month = std::trunc(month), day = std::trunc(day);
    if (system == DateSystem::System1900 && year >= 0 && year < 1900)
        year += 1900;
    if (system == DateSystem::System1904 && year >= 0 && year < 1904)
        year += 1900;
    if (year < 0 || year >= 10000)
        return ErrorCode::Number;
    double months = year * 12 + month - 1;
    double y = std::floor(months / 12), m = months - y * 12 + 1;
    if (std::fabs(day) > 1e7)
        return ErrorCode::Number;
    double serial = serial_of(int64_t(y), int64_t(m), 1, system) + day - 1;
    if (serial < 0 || serial > k_last_serial_1900)
        return ErrorCode::Number;
    return serial;
}

Value date(Call& call) {
    return TRY(make_date(TRY(call.number(0)), TRY(call.number(1)), TRY(call.number(2)), call.dates()));
}

Value time(Call& call) {
    double seconds = std::trunc(TRY(call.number(0))) * 3600 + std::trunc(TRY(call.number(1))) * 60 +
                     std::trunc(TRY(call.number(2)));
    if (seconds < 0)
        return ErrorCode::Number;
    return std::fmod(seconds, 86400) / 86400;
}

Value today(Call& call) {
    return std::floor(call.evaluator().context().now);
}

Value now(Call& call) {
    return call.evaluator().context().now;
}

template <int Part> Value date_part(Call& call) {
    double serial = TRY(serial_argument(call, 0));
    Date d = TRY(date_of(serial, call.dates()));
    return double(Part == 0 ? d.year : Part == 1 ? d.month : d.day);
}

// The time of day in whole seconds, rounded as the server shows it.
Maybe<int64_t> seconds_of_day(Call& call) {
    double serial = TRY(serial_argument(call, 0));
    double fraction = serial - std::floor(serial);
    int64_t seconds = int64_t(std::floor(fraction * 86400 + 0.5));
    return seconds % 86400;
}

template <int Part> Value time_part(Call& call) {
    int64_t seconds = TRY(seconds_of_day(call));
    return double(Part == 0 ? seconds / 3600 : Part == 1 ? seconds / 60 % 60 : seconds % 60);
}

// 0 for Sunday .. 6 for Saturday.
int64_t day_of_week(double serial, DateSystem system) {
    int64_t s = int64_t(std::floor(serial)) + (system == DateSystem::System1904 ? 1462 : 0);
    return ((s - 1) % 7 + 7) % 7;
}

Value weekday(Call& call) {
    double serial = TRY(serial_argument(call, 0));
    double type = std::trunc(TRY(call.number_or(1, 1)));
    int64_t day = day_of_week(serial, call.dates());
    if (type == 1)
        return double(day + 1);
    if (type == 2)
        return double((day + 6) % 7 + 1);
    if (type == 3)
        return double((day + 6) % 7);
    return ErrorCode::Number;
}

Value week_number(Call& call) {
    double serial = TRY(serial_argument(call, 0));
    double type = std::trunc(TRY(call.number_or(1, 1)));
    if (type != 1 && type != 2)
        return ErrorCode::Number;
    Date d = TRY(date_of(serial, call.dates()));
    double first = serial_of(d.year, 1, 1, call.dates());
    int64_t first_day = day_of_week(first, call.dates());
    if (type == 2)
        first_day = (first_day + 6) % 7;
    return std::floor((std::floor(serial) - first + double(first_day)) / 7) + 1;
}

Maybe<double> add_months(Call& call, bool end_of_month) {
    double serial = TRY(serial_argument(call, 0));
    double months = std::trunc(TRY(call.number(1)));
    Date d = TRY(date_of(serial, call.dates()));
    double total = double(d.year) * 12 + d.month - 1 + months;
    int64_t year = int64_t(std::floor(total / 12)), month = int64_t(total) - year * 12 + 1;
    if (year < 1900 || year > 9999)
        return ErrorCode::Number;
    int last = days_in_month(year, month);
    return serial_of(year, month, end_of_month ? last : std::min(d.day, last), call.dates());
}

Value edate(Call& call) {
    return TRY(add_months(call, false));
}

Value end_of_month(Call& call) {
    return TRY(add_months(call, true));
}

// DATEDIF(start, end, unit): whole years, months or days between, or the rest within a unit.
Value date_difference(Call& call) {
    double start = std::floor(TRY(serial_argument(call, 0)));
    double end = std::floor(TRY(serial_argument(call, 1)));
    std::u16string unit = TRY(call.text(2));
    for (char16_t& c : unit)
        c = fold_case(c);
    if (start > end)
        return ErrorCode::Number;
    Date a = TRY(date_of(start, call.dates()));
    Date b = TRY(date_of(end, call.dates()));
    int64_t months = (int64_t(b.year) - a.year) * 12 + b.month - a.month - (b.day < a.day ? 1 : 0);
    if (unit == u"Y")
        return double(months / 12);
    if (unit == u"M")
        return double(months);
    if (unit == u"D")
        return end - start;
    if (unit == u"YM")
        return double(months % 12);
    if (unit == u"MD") {
        if (b.day >= a.day)
            return double(b.day - a.day);
        int64_t previous_month = b.month == 1 ? 12 : b.month - 1;
        int64_t previous_year = b.month == 1 ? b.year - 1 : b.year;
        return double(days_in_month(previous_year, previous_month) - a.day + b.day);
    }
    if (unit == u"YD") {
        int64_t year = b.year;
        double anniversary =
            serial_of(year, a.month, std::min(a.day, days_in_month(year, a.month)), call.dates());
        if (anniversary > end)
            anniversary =
                serial_of(year - 1, a.month, std::min(a.day, days_in_month(year - 1, a.month)), call.dates());
        return end - anniversary;
    }
    return ErrorCode::Number;
}

Maybe<std::vector<double>> holidays(Call& call, size_t index) {
    std::vector<double> days;
    if (call.is_missing(index))
        return days;
    std::optional<ErrorCode> error;
    call.evaluator().for_each_value(call.value(index), [&](const Scalar& value, bool) {
        if (auto* code = std::get_if<ErrorCode>(&value)) {
            error = *code;
            return false;
        }
        if (auto* number = std::get_if<double>(&value))
            days.push_back(std::floor(*number));
        return true;
    });
    if (error)
        return *error;
    return days;
}

bool is_workday(double serial, DateSystem system, const std::vector<double>& off) {
    int64_t day = day_of_week(serial, system);
    if (day == 0 || day == 6)
        return false;
    for (double h : off)
        if (h == serial)
            return false;
    return true;
}

Value network_days(Call& call) {
    double start = std::floor(TRY(serial_argument(call, 0)));
    double end = std::floor(TRY(serial_argument(call, 1)));
    std::vector<double> off = TRY(holidays(call, 2));
    double sign = 1;
    if (start > end) {
        std::swap(start, end);
        sign = -1;
    }
    if (end - start > 4e6)
        return ErrorCode::Number;
    double count = 0;
    for (double day = start; day <= end; ++day)
        if (is_workday(day, call.dates(), off))
            ++count;
    return sign * count;
}

Value workday(Call& call) {
    double day = std::floor(TRY(serial_argument(call, 0)));
    double steps = std::trunc(TRY(call.number(1)));
    std::vector<double> off = TRY(holidays(call, 2));
    if (std::fabs(steps) > 1e6)
        return ErrorCode::Number;
    double direction = steps < 0 ? -1 : 1;
    for (double left = std::fabs(steps); left > 0;) {
        day += direction;
        if (day < 0)
            return ErrorCode::Number;
        if (is_workday(day, call.dates(), off))
            --left;
    }
    return day;
}

Maybe<double> text_serial(Call& call) {
    std::u16string text = TRY(call.text(0));
    model::TypedEntry entry = model::parse_typed_entry(text, call.dates());
    auto* number = std::get_if<double>(&entry.value);
    if (!number || !entry.format_hint || (*entry.format_hint < 14 || *entry.format_hint > 22))
        return ErrorCode::Value;
    return *number;
}

Value date_value(Call& call) {
    return std::floor(TRY(text_serial(call)));
}

Value time_value(Call& call) {
    double serial = TRY(text_serial(call));
    return serial - std::floor(serial);
}

// DAYS360(start, end, [European]): the US (NASD) method unless asked otherwise.
Value days360(Call& call) {
    Date a = TRY(date_of(std::floor(TRY(serial_argument(call, 0))), call.dates()));
    Date b = TRY(date_of(std::floor(TRY(serial_argument(call, 1))), call.dates()));
    bool european = TRY(call.boolean_or(2, false));
    int64_t d1 = a.day, d2 = b.day;
    if (european) {
        d1 = std::min<int64_t>(d1, 30);
        d2 = std::min<int64_t>(d2, 30);
    } else {
        bool a_last_of_february = a.month == 2 && a.day == days_in_month(a.year, 2);
        if (a_last_of_february || d1 == 31)
            d1 = 30;
        if (d2 == 31 && d1 >= 30)
            d2 = 30;
    }
    return double((int64_t(b.year) - a.year) * 360 + (int64_t(b.month) - a.month) * 30 + d2 - d1);
}

constexpr Registration k_registrations[] = {
    {u"DATE", date},
    {u"TIME", time},
    {u"TODAY", today},
    {u"NOW", now},
    {u"YEAR", date_part<0>},
    {u"MONTH", date_part<1>},
    {u"DAY", date_part<2>},
    {u"HOUR", time_part<0>},
    {u"MINUTE", time_part<1>},
    {u"SECOND", time_part<2>},
    {u"WEEKDAY", weekday},
    {u"WEEKNUM", week_number},
    {u"EDATE", edate},
    {u"EOMONTH", end_of_month},
    {u"DATEDIF", date_difference},
    {u"NETWORKDAYS", network_days, Lifting::None},
    {u"WORKDAY", workday, Lifting::None},
    {u"DATEVALUE", date_value},
    {u"TIMEVALUE", time_value},
    {u"DAYS360", days360},
};

} // namespace

std::span<const Registration> date_functions() {
    return k_registrations;
}

} // namespace sheetserver::formula::detail
