// The kinds of object of the server's model that a client reaches through IDispatch: the library's
// table of the members it invokes and the server's tests of its calling rules name them by these.
#pragma once

#include <cstdint>

namespace sheetserver::automation {

enum class ObjectKind : std::uint8_t {
    Application,
    Workbooks,
    Workbook,
    Worksheets,
    Worksheet,
    Range,
    Borders,
    Border,
    Interior,
    PageSetup,
    Window,
    VPageBreaks,
    VPageBreak,
};

} // namespace sheetserver::automation
