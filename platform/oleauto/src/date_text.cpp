#include "date_text.h"

#include <cmath>
#include <cstdio>

namespace oleauto {
namespace {

// Days between 1970-01-01 and a civil date (proleptic Gregorian), and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

const long long epoch_offset = days_from_civil(1899, 12, 30); // relative to 1970-01-01

} // namespace

std::string format_date_text(double date) {
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    long long seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += date < 0 ? -1 : 1;
    }
    long long y;
    unsigned m, d;
    civil_from_days(static_cast<long long>(whole) + epoch_offset, y, m, d);
    char text[64];
    int hours = static_cast<int>(seconds / 3600), minutes = static_cast<int>(seconds / 60 % 60),
        secs = static_cast<int>(seconds % 60);
    if (whole == 0 && seconds != 0) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, secs);
    } else if (seconds == 0) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u", y, m, d);
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d", y, m, d, hours, minutes, secs);
    }
    return text;
}

std::optional<double> parse_date_text(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    int fields = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    bool has_date = fields >= 3;
    if (!has_date) {
        y = 1899, mo = 12, d = 30;
        fields = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &mi, &s, &tail);
        if (fields < 2 || fields > 3)
            return std::nullopt;
    } else if (fields == 7 || fields == 4) {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 ||
        y < 100 || y > 9999)
        return std::nullopt;
    long long days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    long long y2;
    unsigned m2, d2;
    civil_from_days(days, y2, m2, d2);
    if (m2 != static_cast<unsigned>(mo))
        return std::nullopt; // 31 April and the like
    double serial = static_cast<double>(days - epoch_offset);
    double time = (h * 3600 + mi * 60 + s) / 86400.0;
    return serial < 0 ? serial - time : serial + time;
}

} // namespace oleauto
