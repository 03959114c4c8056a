#pragma once
// The values of a workbook as lines of text, in the form the xlrd dump script writes, so that
// the two readers can be compared line by line:
//   S<TAB>sheet name
//   C<TAB>row<TAB>column<TAB>kind<TAB>value      (0-based row and column; kind t, n, b, e)

#include "model/workbook.h"

#include <map>
#include <string>
#include <vector>

namespace sheetserver::xls::testing {

struct DumpedCell {
    char kind = 't'; // t text, n number, b boolean, e error
    std::string value;
};

struct DumpedSheet {
    std::string name;
    std::map<std::pair<int, int>, DumpedCell> cells;
};

struct DumpedBook {
    std::string error; // non-empty: the reader failed
    std::vector<DumpedSheet> sheets;
};

DumpedBook dump_workbook(const model::Workbook& book);
// Parses the xlrd script's output for one file.
DumpedBook parse_dump(const std::string& text);
// Escapes tabs, newlines and backslashes as the script does.
std::string escape_text(const std::string& text);

} // namespace sheetserver::xls::testing
