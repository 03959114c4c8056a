// The run log: one time-stamped line per event, appended to "Print.log" in the current directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Appends " H:MM:SS - message" (each field two characters wide, padded with a space) to
// "Print.log" in the process's current directory, opening and closing the file for this line
// alone. A null message counts as empty. When the file cannot be opened the line is lost and
// nothing is reported: the run goes on. Control characters in the message are written escaped
// (\n, \r, \t, \xNN) so that every event stays one line.
void WriteLog(const char* message);

namespace sheetpress {

struct TimeOfDay {
    int hour = 0; // 0 to 23
    int minute = 0;
    int second = 0;
};

// The source of the local time of day that WriteLog stamps lines with; tests fix it. An empty
// clock restores the system's local time. Returns the clock it replaces.
using LogClock = std::function<TimeOfDay()>;
LogClock set_log_clock(LogClock clock);

// The message as it is written: control characters (below 0x20 and 0x7F) escaped.
std::string escape_log_text(std::string_view message);

// One line of the log, line end included.
std::string format_log_line(TimeOfDay time, std::string_view message);

// Appends one line to the file at `path`; false when the file could not be opened or written.
[[nodiscard]] bool append_log_line(const char* path, TimeOfDay time, std::string_view message);

} // namespace sheetpress
