// One worksheet: a sparse grid of 65536 rows by 256 columns, its row and column sizes, merged
// areas, manual page breaks, page setup and window settings.
//
// Only cells that hold a value or a style other than the default take memory (about 12 bytes each,
// plus the characters of a text). Rows and columns are numbered from 1. Every function that takes
// a cell fails, changing nothing, when the cell lies outside the grid.
//
// Styles are indexes into the owning workbook's StyleTable; the sheet stores them without looking
// them up (Workbook::apply_style changes the styles of a range).
//
//     Worksheet sheet(u"Sheet1");
//     (void)sheet.set_number(1, 1, 42.0);
//     (void)sheet.set_text(1, 2, u"total");
//     CellView cell = sheet.cell(1, 2);   // cell.kind == CellKind::Text, cell.text == u"total"
//     sheet.used_last_cell();             // {1, 2}
#pragma once

#include "model/cell_reference.h"
#include "model/cell_value.h"
#include "model/memory_budget.h"
#include "model/page_setup.h"
#include "model/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sheetserver::model {

class CellBand;

enum class Visibility : uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

// A read-only look at one cell. The views into texts stay valid until the sheet is next changed.
struct CellView {
    int32_t row = 0;
    int32_t column = 0;
    CellKind kind = CellKind::Empty;
    uint32_t style = 0;
    double number = 0;                 // Number
    bool boolean = false;              // Boolean
    ErrorCode error = ErrorCode::Null; // Error
    std::u16string_view text;          // Text: its characters
    bool shared = false;               // Text: other cells may show these very characters (the
                                       // same view), so a reader of many cells can convert once
    std::span<const RichTextRun> runs; // Text: its rich-text runs (empty for plain text)
    const Formula* formula = nullptr;  // Formula: its text and last result

    // The value as an owning CellValue (copies texts).
    CellValue value() const;
};

struct ColumnInfo {
    std::optional<double> width; // characters of the default font; nullopt: the default width
    bool hidden = false;
    uint32_t style = 0; // style of the column's empty cells; 0 the default
    bool is_default() const { return !width && !hidden && style == 0; }
};

struct RowInfo {
    std::optional<double> height; // points; nullopt: the default height
    bool hidden = false;
    uint32_t style = 0; // style of the row's empty cells; 0 none (the column's applies)
    bool is_default() const { return !height && !hidden && style == 0; }
};

inline constexpr double k_max_column_width = 255.0; // characters
// Style indexes a sheet can hold (StyleTable stops well below this).
inline constexpr uint32_t k_max_style_index = 65535;
inline constexpr double k_max_row_height = 409.5; // points

class Worksheet {
  public:
    explicit Worksheet(std::u16string name);
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    const std::u16string& name() const { return m_name; }
    // Names are checked by Workbook::rename_sheet; this only stores.
    void set_name(std::u16string name);
    Visibility visibility() const { return m_visibility; }
    void set_visibility(Visibility visibility);

    // --- Cells -----------------------------------------------------------------------------------

    // A cell that was never set reads as empty with the style its row or column gives it.
    // Precondition for cell(): the cell lies in the grid (an outside cell reads as empty).
    CellView cell(int32_t row, int32_t column) const;
    CellValue value(int32_t row, int32_t column) const { return cell(row, column).value(); }
    uint32_t style(int32_t row, int32_t column) const { return cell(row, column).style; }

    // Setting a value keeps the cell's style. An Empty value clears the value (the style stays).
    // Texts longer than k_max_text_length and formulas longer than k_max_formula_length or not
    // starting with "=" are refused. Rich-text runs must be sorted, start inside the text, and
    // name fonts below 65535.
    Status set_value(int32_t row, int32_t column, const CellValue& value);
    Status set_number(int32_t row, int32_t column, double number);
    Status set_text(int32_t row, int32_t column, std::u16string_view text);
    Status set_boolean(int32_t row, int32_t column, bool value);
    Status set_error(int32_t row, int32_t column, ErrorCode code);
    Status set_formula(int32_t row, int32_t column, std::u16string_view text, FormulaResult result);
    // A formula cell's new result, its text kept (what a calculation stores); fails for a cell
    // that holds no formula.
    Status set_formula_result(int32_t row, int32_t column, FormulaResult result);
    // Styles above k_max_style_index are refused (here and for rows and columns).
    Status set_style(int32_t row, int32_t column, uint32_t style);

    // Clears the values of a range, keeping styles (the server's ClearContents).
    Status clear_contents(const CellRange& range);
    // Removes values and styles of a range (the server's Clear); row and column styles stay.
    Status clear(const CellRange& range);

    // Every stored cell (a value or a non-default style), row by row, columns ascending. The sheet
    // must not be changed from inside the callback.
    void for_each_cell(const std::function<void(const CellView&)>& visit) const;
    // The stored cells of one row, columns ascending.
    void for_each_cell_in_row(int32_t row, const std::function<void(const CellView&)>& visit) const;
    // The same from `first_column` to `last_column`, into `out` (cleared first): one call for a
    // row's cells, for a reader of many rows.
    void cells_in_row(int32_t row, int32_t first_column, int32_t last_column,
                      std::vector<CellView>& out) const;
    // How many cells are stored.
    size_t stored_cell_count() const;
    // Whether any cell holds a formula (without a pass over the cells).
    bool holds_formulas() const;

    // The last row and the last column that hold a value or a non-default style (the server's
    // last cell of the used area; row and column formats do not count). {1, 1} for an empty sheet.
    CellAddress used_last_cell() const;
    // The rectangle of stored cells; nullopt for an empty sheet.
    std::optional<CellRange> used_range() const;

    // Gives each cell of a range the style map(old style) (Workbook::apply_style supplies map).
    // Cells that were not stored are created when their style changes. A range that spans all
    // rows also maps the styles of its columns, one that spans all columns those of its rows, so
    // cells created later show the new style without the store filling 65536 rows. A range that
    // is neither and has more than k_max_styled_cells cells is refused. A failing map stops the
    // walk; cells done before keep their new style.
    Status map_styles(const CellRange& range, const std::function<Result<uint32_t>(uint32_t)>& map);
    static constexpr int64_t k_max_styled_cells = 2'000'000;

    // A writer that knows a row will get n cells can say so first (saves reallocation).
    void reserve_row(int32_t row, int32_t cell_count);

    // --- Loading (readers of files) --------------------------------------------------------------

    // For a reader that has checked what it stores: the cell lies in the grid, the number is
    // finite, the text holds at most k_max_text_length characters, the style is at most
    // k_max_style_index. A new cell gets `style`, or the style its row or column gives when
    // `style` is 0; a stored cell keeps its style unless `style` is not 0. The result equals
    // set_number or set_text followed, when `style` is not 0, by set_style.
    void load_number(int32_t row, int32_t column, double number, uint32_t style);
    void load_text(int32_t row, int32_t column, std::u16string_view text, uint32_t style);
    // The same for a text that many cells of the file share: `key` is its number in the file's
    // table of shared texts, and the same key always comes with the same text. The characters
    // are held (and counted against the budget) once for all the cells of a key (within one read:
    // set_memory_budget forgets the keys), and the views of cells whose text others show too say
    // it is shared.
    void load_shared_text(int32_t row, int32_t column, uint32_t key, std::u16string_view text,
                          uint32_t style);
    // One cell of a row handed to load_row: a number, or a text (shared: as load_shared_text,
    // `key` its number in the file's table).
    struct LoadedCell {
        enum class Kind : uint8_t { Number, Text, SharedText };
        Kind kind;
        int32_t column;
        uint32_t style;
        uint32_t key;
        double number;
        std::u16string_view text;
    };
    // Loads cells of one row, in order: the same as load_number, load_text or load_shared_text
    // called for each (the same preconditions), but a cell that goes at the end of the row (the
    // row written left to right) is appended with no look-up, the row's room made once and the
    // budget counted once for the row.
    void load_row(int32_t row, std::span<const LoadedCell> cells);

    // Loading from several threads (see CellBand): prepare_rows for the last row any band will
    // write, then one band per thread, then join_bands once every band is done.
    void prepare_rows(int32_t last_row);
    void join_bands(std::span<CellBand> bands);

    // Counts every cell and text stored from now on against `budget` (nullptr: none; see
    // Workbook::set_memory_budget). Past its limit the set_ functions fail and the load_
    // functions store nothing.
    void set_memory_budget(MemoryBudget* budget);
    bool over_memory_budget() const { return m_meter.exceeded(); }

    // --- Array formulas --------------------------------------------------------------------------

    // An array formula is one formula over a range whose result is an array: each cell of the
    // range shows the element at its offset. The range is marked here, once; its cells are
    // formula cells holding the formula's text (so that every reader of cells sees a formula)
    // and each its own result. Marks never overlap.

    // Gives every cell of the range the formula (a cell that held a formula keeps its result)
    // and marks the range. Fails, changing nothing, for a text set_formula refuses or a range
    // that overlaps another array formula without covering it (those it covers are replaced);
    // past the memory budget it fails too, the cells given the formula before keeping it.
    Status set_array_formula(const CellRange& range, std::u16string_view text);
    // Marks a range whose cells hold, or are about to be given, the formula (a reader of files).
    // Fails for a range outside the grid or one that overlaps a mark.
    Status mark_array_formula(const CellRange& range);
    // Removes the marks of the array formulas that intersect the range (their cells stay as they
    // are: what changed them decides what they hold).
    void unmark_array_formulas(const CellRange& range);
    // The range of the array formula that covers a cell, if any.
    std::optional<CellRange> array_formula_at(CellAddress cell) const;
    // The ranges marked, by first row, then first column.
    const std::vector<CellRange>& array_formulas() const { return m_array_formulas; }

    // --- Rows and columns ------------------------------------------------------------------------

    double default_column_width() const { return m_default_column_width; }
    Status set_default_column_width(double characters); // 0..255
    double default_row_height() const { return m_default_row_height; }
    Status set_default_row_height(double points); // 0..409.5

    // The width of a column in characters (its own or the default; a hidden column still
    // reports its width here).
    double column_width(int32_t column) const;
    Status set_column_width(int32_t column, double characters); // 0..255
    Status reset_column_width(int32_t column);
    bool column_hidden(int32_t column) const;
    Status set_column_hidden(int32_t column, bool hidden);
    // Style of the empty cells of a column (Workbook::apply_style on whole columns sets it).
    Status set_column_style(int32_t column, uint32_t style);
    // Precondition: 1 <= column <= k_max_columns.
    const ColumnInfo& column_info(int32_t column) const { return m_columns[size_t(column - 1)]; }

    double row_height(int32_t row) const;
    Status set_row_height(int32_t row, double points); // 0..409.5
    Status reset_row_height(int32_t row);
    bool row_hidden(int32_t row) const;
    Status set_row_hidden(int32_t row, bool hidden);
    Status set_row_style(int32_t row, uint32_t style);
    // Rows with a non-default RowInfo, by row number.
    const std::map<int32_t, RowInfo>& row_infos() const { return m_rows_info; }

    // --- Merged areas ----------------------------------------------------------------------------

    // Merges a range: the top-left cell keeps its value, the other cells of the range lose theirs
    // (their styles stay). Merged areas that overlap the range are absorbed: the new area grows to
    // the rectangle covering them all. A single cell merges into nothing (no area is kept).
    Status merge(const CellRange& range);
    // Removes every merged area that intersects the range.
    Status unmerge(const CellRange& range);
    // The merged area that holds the cell, if any.
    std::optional<CellRange> merged_area_at(CellAddress cell) const;
    // Whether every cell of the range lies in one merged area that is exactly the range (the
    // server's MergeCells true).
    bool is_merged(const CellRange& range) const;
    const std::vector<CellRange>& merged_areas() const { return m_merged; }

    // --- Page breaks (manual) --------------------------------------------------------------------

    // A vertical break before column N (2..256), a horizontal break before row N (2..65536).
    // Kept sorted, without duplicates; adding one that exists succeeds and changes nothing.
    const std::vector<int32_t>& vertical_breaks() const { return m_vertical_breaks; }
    const std::vector<int32_t>& horizontal_breaks() const { return m_horizontal_breaks; }
    Status add_vertical_break(int32_t before_column);
    Status remove_vertical_break(int32_t before_column); // fails when there is no such break
    Status add_horizontal_break(int32_t before_row);
    Status remove_horizontal_break(int32_t before_row);
    void clear_page_breaks();

    // --- Page setup, window, selection -----------------------------------------------------------

    const PageSetup& page_setup() const { return m_page_setup; }
    // Replaces the page setup after validate(); on failure nothing changes.
    Status set_page_setup(const PageSetup& setup);

    const WindowSettings& window() const { return m_window; }
    Status set_window(const WindowSettings& window); // zoom 10..400, first visible cell in the grid
    Status set_view(SheetView view);                 // codes 1..3 only

    CellAddress active_cell() const { return m_active_cell; }
    Status set_active_cell(CellAddress cell);
    const std::vector<CellRange>& selection() const { return m_selection; }
    Status set_selection(std::vector<CellRange> ranges); // empty: the active cell alone

    // --- Changes ---------------------------------------------------------------------------------

    // Set by every change to the sheet; the workbook clears it when saved.
    bool is_modified() const { return m_modified; }
    void set_modified(bool modified) { m_modified = modified; }

    // Bytes held by the cell store (for benchmarks and memory limits).
    size_t memory_used() const;

  private:
    friend class CellBand;
    struct Store;

    // The style a cell that is not stored shows: its row's, else its column's.
    uint32_t background_style(int32_t row, int32_t column) const {
        return m_rows_info.empty() ? m_columns[size_t(column - 1)].style : row_or_column_style(row, column);
    }
    uint32_t row_or_column_style(int32_t row, int32_t column) const;
    uint32_t row_style(int32_t row) const;
    // Removes a stored cell that holds nothing and shows just its background style.
    void drop_if_plain(int32_t row, int32_t column);
    template <typename Change> Status change_row(int32_t row, Change change);
    // Counts a cell of that many characters against the budget; fails once it is exceeded.
    Status charge_cell(size_t characters);

    std::u16string m_name;
    Visibility m_visibility = Visibility::Visible;
    std::unique_ptr<Store> m_store;
    double m_default_column_width = 8.43;
    double m_default_row_height = 12.75;
    std::array<ColumnInfo, k_max_columns> m_columns{};
    std::map<int32_t, RowInfo> m_rows_info;
    std::vector<CellRange> m_merged;
    std::vector<int32_t> m_vertical_breaks;
    std::vector<int32_t> m_horizontal_breaks;
    PageSetup m_page_setup;
    WindowSettings m_window;
    CellAddress m_active_cell{1, 1};
    std::vector<CellRange> m_selection;
    bool m_modified = false;
    BudgetMeter m_meter;
    std::vector<CellRange> m_array_formulas; // sorted as array_formulas() says
    int32_t m_tallest_array_rows = 0;        // how far back a lookup by row has to look
};

} // namespace sheetserver::model
