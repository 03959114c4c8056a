// The sheetpdf program as a function, so that tests run it in process too.
#pragma once

#include "model/dates.h"

#include <functional>
#include <ostream>
#include <span>
#include <string_view>

namespace sheetserver::pdf_tool {

inline constexpr int k_exit_rendered = 0;    // every file rendered
inline constexpr int k_exit_some_failed = 1; // one line per failed file on the error stream
inline constexpr int k_exit_wrong_usage = 2; // bad options; nothing rendered

// Runs sheetpdf with `arguments` (those after the program's name): --help text to `out`, messages
// to `errors`, the exit status as the result. `clock` gives the time each file is printed at; it is
// called from the workers that render the files, at the same time.
int run_sheetpdf(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& errors,
                 const std::function<model::DateTime()>& clock = model::local_date_time_now);

} // namespace sheetserver::pdf_tool
