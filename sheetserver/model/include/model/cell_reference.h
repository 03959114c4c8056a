// Cell addresses and ranges in A1 notation.
//
// Rows and columns are numbered from 1, as the server numbers them: A1 is row 1, column 1.
// A sheet has k_max_rows rows and k_max_columns columns (the grid of the .xls format).
//
//     auto range = parse_range(u"$A$1:C10");      // rows 1..10, columns 1..3
//     format_range(*range, Anchoring::Absolute);  // "$A$1:$C$10"
//     column_letters(28);                         // "AB"
#pragma once

#include "model/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sheetserver::model {

inline constexpr int32_t k_max_rows = 65536;
inline constexpr int32_t k_max_columns = 256;
// Column letters are understood up to three letters ("ZZZ" = 18278), beyond any grid we hold, so
// that "XFD" (16384) can be converted and then rejected as outside the sheet with a clear message.
inline constexpr int32_t k_max_column_letters_number = 18278;

struct CellAddress {
    int32_t row = 1;
    int32_t column = 1;
    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

// A rectangle, first <= last in both directions (the parser and make_range normalise it).
struct CellRange {
    CellAddress first;
    CellAddress last;

    int32_t row_count() const { return last.row - first.row + 1; }
    int32_t column_count() const { return last.column - first.column + 1; }
    int64_t cell_count() const { return int64_t(row_count()) * column_count(); }
    bool contains(CellAddress cell) const {
        return cell.row >= first.row && cell.row <= last.row && cell.column >= first.column &&
               cell.column <= last.column;
    }
    bool intersects(const CellRange& other) const {
        return first.row <= other.last.row && other.first.row <= last.row &&
               first.column <= other.last.column && other.first.column <= last.column;
    }
    bool is_single_cell() const { return first == last; }
    bool spans_all_rows() const { return first.row == 1 && last.row == k_max_rows; }
    bool spans_all_columns() const { return first.column == 1 && last.column == k_max_columns; }
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// The rectangle spanned by two cells in any order.
CellRange make_range(CellAddress a, CellAddress b);
inline CellRange single_cell_range(CellAddress cell) {
    return {cell, cell};
}
inline CellRange whole_sheet_range() {
    return {{1, 1}, {k_max_rows, k_max_columns}};
}

// "A" -> 1, "iv" -> 256, "XFD" -> 16384. Letters of either case; 1 to 3 of them. Fails on anything
// else, with a message quoting the text.
Result<int32_t> column_number(std::string_view letters);
// 1 -> "A", 256 -> "IV", 16384 -> "XFD". Precondition: 1 <= column <= k_max_column_letters_number.
std::string column_letters(int32_t column);

// One cell: "A1", "$A$1", "a$1", "$A1"; surrounding spaces are not allowed. The cell must lie in
// the sheet (row 1..65536, column A..IV). "A0", "A65537", "IW1", "$", "", "1A" fail with a message
// that quotes the text.
Result<CellAddress> parse_cell(std::string_view text);
Result<CellAddress> parse_cell(std::u16string_view text);

// A range: a cell ("B2"), two cells ("A1:B2", "$B$2:$A$1", normalised), whole columns ("A:C",
// "$C:$A", "B:B") or whole rows ("1:3", "$5:$5"). Fails like parse_cell for anything else.
Result<CellRange> parse_range(std::string_view text);
Result<CellRange> parse_range(std::u16string_view text);

enum class Anchoring {
    Relative,       // A1
    Absolute,       // $A$1
    AbsoluteRow,    // A$1
    AbsoluteColumn, // $A1
};

// "A1" style text of a cell, e.g. format_cell({3, 2}, Anchoring::Absolute) == "$B$3".
std::string format_cell(CellAddress cell, Anchoring anchoring = Anchoring::Absolute);
// A single cell as format_cell; a rectangle as "first:last"; a range spanning all rows as columns
// only ("$A:$C"), one spanning all columns as rows only ("$1:$3", the whole sheet "$1:$65536"),
// as the server writes them.
std::string format_range(const CellRange& range, Anchoring anchoring = Anchoring::Absolute);
std::u16string to_u16(std::string_view ascii);

} // namespace sheetserver::model
