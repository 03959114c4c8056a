// How a worksheet is printed, and the window's view of it.
#pragma once

#include "model/cell_reference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sheetserver::model {

// The server's codes.
enum class Orientation : int32_t { Portrait = 1, Landscape = 2 };
enum class SheetView : int32_t { Normal = 1, PageBreakPreview = 2, PageLayout = 3 };

// A band of rows or columns, first <= last, numbered from 1.
struct Span {
    int32_t first = 1;
    int32_t last = 1;
    friend bool operator==(const Span&, const Span&) = default;
};

struct PrintTitles {
    std::optional<Span> rows;    // repeated at the top of each page
    std::optional<Span> columns; // repeated at the left of each page
    friend bool operator==(const PrintTitles&, const PrintTitles&) = default;
};

struct PageSetup {
    uint16_t paper_size = 9; // the .xls paper codes: 1 Letter, 9 A4, ...
    Orientation orientation = Orientation::Portrait;
    // Margins in inches.
    double left_margin = 0.75;
    double right_margin = 0.75;
    double top_margin = 1.0;
    double bottom_margin = 1.0;
    double header_margin = 0.5;
    double footer_margin = 0.5;
    uint16_t scale_percent = 100; // 10..400; used when fit_to_pages is off
    bool fit_to_pages = false;
    uint16_t fit_pages_wide = 1;       // 0: as many as needed
    uint16_t fit_pages_tall = 1;       // 0: as many as needed
    std::vector<CellRange> print_area; // empty: the used area
    PrintTitles print_titles;
    bool centre_horizontally = false;
    bool centre_vertically = false;
    bool print_gridlines = false;
    bool print_headings = false;
    // Header and footer text with their & codes kept as written ("&CPage &P of &N").
    std::u16string header;
    std::u16string footer;
    std::optional<uint16_t> first_page_number; // nullopt: automatic
    uint16_t copies = 1;
    bool black_and_white = false;
    bool draft = false;
    bool over_then_down = false; // page order; false is down, then over

    friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

// Checks the ranges of the numbers above (margins 0..49 inches, scale 10..400, fit pages 0..32767,
// print area cells in the sheet, title spans in the sheet) and says which is wrong.
Status validate(const PageSetup& setup);

struct WindowSettings {
    SheetView view = SheetView::Normal;
    uint16_t zoom_percent = 100; // 10..400
    bool show_gridlines = true;
    bool show_headings = true;
    CellAddress first_visible{1, 1}; // top-left cell of the window
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

} // namespace sheetserver::model
