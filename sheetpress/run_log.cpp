// WriteLog.
#include "run_log.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace sheetpress {

namespace {

TimeOfDay system_time_of_day() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return {};
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

LogClock& log_clock() {
    static LogClock clock;
    return clock;
}

} // namespace

LogClock set_log_clock(LogClock clock) {
    return std::exchange(log_clock(), std::move(clock));
}

std::string escape_log_text(std::string_view message) {
    std::string escaped;
    escaped.reserve(message.size());
    for (char c : message) {
        auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                static constexpr char k_digits[] = "0123456789ABCDEF";
                escaped += "\\x";
                escaped += k_digits[byte >> 4];
                escaped += k_digits[byte & 0xF];
            } else {
                escaped += c; // bytes above 0x7F are text in the code page, kept as they are
            }
        }
    }
    return escaped;
}

std::string format_log_line(TimeOfDay time, std::string_view message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%2i:%2i:%2i - ", time.hour, time.minute, time.second);
    return stamp + escape_log_text(message) + "\n";
}

bool append_log_line(const char* path, TimeOfDay time, std::string_view message) {
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return false;
    std::string line = format_log_line(time, message);
    bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return (std::fclose(file) == 0) && written;
}

} // namespace sheetpress

void WriteLog(const char* message) {
    using namespace sheetpress;
    TimeOfDay time = log_clock() ? log_clock()() : system_time_of_day();
    // A lost line is not the run's concern: the run goes on as if it had been written.
    (void)append_log_line("Print.log", time, message ? message : "");
}
