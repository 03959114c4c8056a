// Reading and writing workbook files, through the .xls reader and writer when this build has
// them. Paths are UTF-8, relative ones taken from the server's current directory.
#pragma once

#include "failure.h"

#include <model/workbook.h>

#include <string>

namespace sheetserver::automation {

Result<model::Workbook> read_workbook(const std::string& path);
Status write_workbook(const model::Workbook& book, const std::string& path);

} // namespace sheetserver::automation
