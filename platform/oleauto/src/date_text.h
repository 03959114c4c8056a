// Automation dates (days since 30 December 1899; the fraction is the time of day, taken as
// positive also before that day) as invariant text: "2024-03-01", "2024-03-01 10:30:00", "10:30:00".
#pragma once

#include <optional>
#include <string>

namespace oleauto {

std::string format_date_text(double date);
std::optional<double> parse_date_text(const std::string& text);

} // namespace oleauto
