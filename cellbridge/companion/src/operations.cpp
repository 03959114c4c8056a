// The 25 operations under their prefixed names: each calls the library's own function and reports
// its failure value or what it raised as a status.
#include "cellbridge.h"
#include "cellbridge_c.h"
#include "globals.h"
#include "last_error.h"

using namespace cellbridge::companion;

namespace {

// The gate of every operation but cellbridge_run_excel: nothing is sent before a session started.
cellbridge_status not_started(const char* name) {
    return fail(CELLBRIDGE_NOT_STARTED, 0, name,
                "the server has not been started (call cellbridge_run_excel first)");
}

// Runs an operation of the library that reports failure only by raising.
template <typename Operation> cellbridge_status run(const char* name, Operation&& operation) noexcept {
    if (!g_Started)
        return not_started(name);
    return guarded(name, [&] {
        operation();
        return succeed();
    });
}

// Runs an operation whose result says whether it was done; `failure` explains a false one.
template <typename Operation>
cellbridge_status run_checked(const char* name, cellbridge_status status, const char* failure,
                              Operation&& operation) noexcept {
    if (!g_Started)
        return not_started(name);
    return guarded(name, [&] { return operation() ? succeed() : fail(status, 0, name, failure); });
}

cellbridge_status null_result(const char* name) {
    return fail(CELLBRIDGE_BAD_ARGUMENT, 0, name, "the pointer for the result is null");
}

// The caps PutCell widens the buffer to; a cell beyond them is rejected here, before PutCell would
// show a message box for it.
constexpr int32_t k_row_cap = 65534;
constexpr int32_t k_column_cap = 230;

} // namespace

extern "C" {

CELLBRIDGE_C_API cellbridge_status cellbridge_run_excel(void) {
    constexpr const char* name = "cellbridge_run_excel";
    return guarded(name, [&] {
        return RunExcel() == 0
                   ? succeed()
                   : fail(CELLBRIDGE_START_FAILED, 0, name,
                          "the spreadsheet server could not be started (standard error says why)");
    });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_close_excel(void) {
    return run("cellbridge_close_excel", [] { CloseExcel(); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_show(bool visible) {
    return run("cellbridge_show", [&] { Show(visible ? 1 : 0); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_new_book(void) {
    return run_checked("cellbridge_new_book", CELLBRIDGE_NOT_DONE,
                       "the server gave no workbook or no worksheets", [] { return NewBook() == 1; });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_open_book(const char* path) {
    if (!path && g_Started)
        return fail(CELLBRIDGE_BAD_ARGUMENT, 0, "cellbridge_open_book", "the path is null");
    return run_checked("cellbridge_open_book", CELLBRIDGE_NOT_DONE,
                       "the server gave no workbook or no worksheets", [&] { return OpenBook(path) == 1; });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_sheet_select(int32_t number) {
    return run_checked("cellbridge_sheet_select", CELLBRIDGE_NOT_DONE,
                       "no worksheet is current (no workbook yet?)",
                       [&] { return SheetSelect(number) == 1; });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_save(void) {
    return run("cellbridge_save", [] { Save(); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_save_as(const char* path) {
    if (!path && g_Started)
        return fail(CELLBRIDGE_BAD_ARGUMENT, 0, "cellbridge_save_as", "the path is null");
    return run("cellbridge_save_as", [&] { SaveAs(path); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_close(void) {
    return run("cellbridge_close", [] { Close(); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_min_max(const char* range) {
    if (!range && g_Started)
        return fail(CELLBRIDGE_BAD_ARGUMENT, 0, "cellbridge_set_min_max", "the range is null");
    return run("cellbridge_set_min_max", [&] { SetMinMax(range); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_min_max_int(int32_t rows, int32_t columns) {
    return run("cellbridge_set_min_max_int", [&] { SetMinMaxInt(rows, columns); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_get_min_max(const char** range) {
    if (!range)
        return null_result("cellbridge_get_min_max");
    return run("cellbridge_get_min_max", [&] { *range = GetMinMax(); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_get_cell(int32_t row, int32_t column, intptr_t* value) {
    if (!value)
        return null_result("cellbridge_get_cell");
    return run("cellbridge_get_cell", [&] { *value = GetCell(row, column); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_put_cell(int32_t row, int32_t column, const char* text) {
    constexpr const char* name = "cellbridge_put_cell";
    if (g_Started && (row < 1 || row > k_row_cap || column < 1 || column > k_column_cap))
        return fail(CELLBRIDGE_BAD_ARGUMENT, 0, name,
                    "the cell lies outside rows 1 to 65534 and columns 1 to 230; nothing was stored");
    return run(name, [&] { PutCell(row, column, text); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_commit(void) {
    return run_checked("cellbridge_commit", CELLBRIDGE_REFUSED,
                       "the server refused the write of the cell buffer", [] { return Commit() == 1; });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_cells_border(const char* range, bool insideHorizontal,
                                                               bool insideVertical, bool rightEdge,
                                                               bool leftEdge, bool topEdge, bool bottomEdge,
                                                               int32_t lineStyle, int32_t weight,
                                                               int32_t colorIndex) {
    return run("cellbridge_set_cells_border", [&] {
        SetCellsBorder(range, insideHorizontal, insideVertical, rightEdge, leftEdge, topEdge, bottomEdge,
                       lineStyle, weight, colorIndex);
    });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_color(const char* range, int32_t color) {
    return run("cellbridge_set_color", [&] { SetColor(range, color); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_color_index(const char* range, int32_t colorIndex) {
    return run("cellbridge_set_color_index", [&] { SetColorIndex(range, colorIndex); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_col_width(const char* column, int32_t width) {
    return run("cellbridge_set_col_width", [&] { SetColWidth(column, width); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_row_height(const char* row, int32_t height) {
    return run("cellbridge_set_row_height", [&] { SetRowHeight(row, height); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_params(const char* range, int32_t horizontalAlignment,
                                                         int32_t verticalAlignment, bool wrapText,
                                                         int32_t orientation, int32_t addIndent,
                                                         bool shrinkToFit, bool mergeCells) {
    return run("cellbridge_set_params", [&] {
        SetParams(range, horizontalAlignment, verticalAlignment, wrapText, orientation, addIndent,
                  shrinkToFit, mergeCells);
    });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_print(const char* printer) {
    return run("cellbridge_print", [&] { Print(printer); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_view(int32_t view) {
    return run("cellbridge_set_view", [&] { SetView(view); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_set_page_orient(int32_t orientation) {
    return run("cellbridge_set_page_orient", [&] { SetPageOrient(orientation); });
}

CELLBRIDGE_C_API cellbridge_status cellbridge_drag_vpage_break(int32_t direction, int32_t regionIndex,
                                                               bool* dragged) {
    if (!dragged)
        return null_result("cellbridge_drag_vpage_break");
    return run("cellbridge_drag_vpage_break", [&] { *dragged = DragVPageBreak(direction, regionIndex); });
}

} // extern "C"
