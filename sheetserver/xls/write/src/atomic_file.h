#pragma once

// Replacing a file as a whole: the bytes go to a temporary file in the same folder, which is
// flushed to disk and renamed over the target. A failure at any step removes the temporary and
// leaves the target as it was.

#include "model/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>

namespace sheetserver::xls {

// The write(2) call used for the temporary file; tests put a failing one in its place.
using WriteCall = std::function<ssize_t(int descriptor, const void* data, std::size_t size)>;

// Errors read "cannot save "<path>": <step>: <system message>".
model::Status replace_file(const std::string& path, std::span<const std::uint8_t> bytes,
                           const WriteCall& write_call = {});

} // namespace sheetserver::xls
