// Cell values to and from variants, as Range.Value reads and writes them.
#pragma once

#include "failure.h"

#include <model/workbook.h>
#include <oleauto/variant.h>
#include <oleauto/variant_grid.h>

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sheetserver::automation {

// The server reports cell errors as VT_ERROR with 0x800A0000 + 2000 + the error's code:
// #N/A (code 42) is 0x800A07FA.
constexpr SCODE error_scode(model::ErrorCode code) {
    return static_cast<SCODE>(0x800A0000u + 2000u + static_cast<std::uint32_t>(code));
}
std::optional<model::ErrorCode> error_from_scode(SCODE scode);

// Whether a style shows its numbers as dates, worked out once per style: a read of many cells
// asks for every number, and a custom format is a text to scan.
class DateStyles {
  public:
    explicit DateStyles(const model::Workbook& book);
    bool is_date(std::uint32_t style) {
        if (style < m_known.size() && m_known[style] >= 0)
            return m_known[style] == 1;
        return work_out(style);
    }

  private:
    bool work_out(std::uint32_t style);

    const model::Workbook& m_book;
    std::vector<std::int8_t> m_known; // per style: -1 not yet worked out, 0 no, 1 yes
};

// One cell's value: VT_EMPTY, VT_R8 (VT_DATE under a date format), VT_BSTR, VT_BOOL or VT_ERROR;
// a formula reads as its last result. `out` is overwritten without being cleared first.
Status cell_to_variant(const model::Workbook& book, const model::Worksheet& sheet,
                       const model::CellView& cell, VARIANT& out);
// The same, for one of many cells of `dates`'s workbook.
Status cell_to_variant(DateStyles& dates, const model::CellView& cell, VARIANT& out);
// The same value as an element of a grid of variants, its text a view of the cell's (valid while
// the sheet is unchanged), marked shared as the cell's view is.
oleauto::GridElement cell_to_element(DateStyles& dates, const model::CellView& cell);
// The same into `out`, which starts empty: numbers and plain texts, most of a sheet, are converted
// here in place (a read of many cells converts each).
inline void cell_to_element(DateStyles& dates, const model::CellView& cell, oleauto::GridElement& out) {
    switch (cell.kind) {
    case model::CellKind::Number:
        out.vt = dates.is_date(cell.style) ? VT_DATE : VT_R8;
        out.number = cell.number;
        return;
    case model::CellKind::Text:
        out.vt = VT_BSTR;
        out.text = cell.text;
        out.shared = cell.shared;
        return;
    default:
        out = cell_to_element(dates, cell);
        return;
    }
}

// One BSTR for each shared text (model::CellView::shared) of the cells that a read of many cells
// converts, whichever band of rows meets it first: the elements that show one text all hold that
// one string, shared between them (oleauto::bstr_share), instead of a copy each. Bands ask through
// SharedTextUses of their own, which ask here once per text.
class SharedTextStrings {
  public:
    SharedTextStrings() = default;
    SharedTextStrings(const SharedTextStrings&) = delete;
    SharedTextStrings& operator=(const SharedTextStrings&) = delete;
    // Gives up the reference each string was made with: its elements then own it.
    ~SharedTextStrings();
    // The string of a shared text (its characters identify it: a shared text's views all point at
    // them); null when memory runs out. The caller takes references with bstr_share. Thread-safe.
    BSTR string_of(std::u16string_view text);

  private:
    std::mutex m_mutex;
    std::unordered_map<const char16_t*, BSTR> m_strings;
};

// One band's uses of shared texts; the strings get their references when the band is done.
class SharedTextUses {
  public:
    explicit SharedTextUses(SharedTextStrings& strings) : m_strings(strings) {}
    SharedTextUses(const SharedTextUses&) = delete;
    SharedTextUses& operator=(const SharedTextUses&) = delete;
    ~SharedTextUses();
    // `out` becomes a VT_BSTR of the shared text (overwritten without being cleared first).
    Status put(std::u16string_view text, VARIANT& out);

  private:
    SharedTextStrings& m_strings;
    std::unordered_map<const char16_t*, std::pair<BSTR, std::uint32_t>> m_uses; // string, elements
};

// How a put treats one value: a text is typed entry (numbers, percentages, TRUE/FALSE, a leading
// apostrophe, "=" formulas, empty clears), numbers and booleans are stored as they are, a date
// gets a date format when the cell's format is General. A failure names the put value's
// position; `where` says which element of an array it was, for the description.
class CellWriter {
  public:
    CellWriter(model::Workbook& book, model::Worksheet& sheet);
    Status put(std::int32_t row, std::int32_t column, const VARIANT& value);

  private:
    Status apply_format_hint(std::int32_t row, std::int32_t column, std::uint16_t format);
    Status store(std::int32_t row, std::int32_t column, const model::CellValue& value);
    // A plain text, as store() would take it as model::Text without runs.
    Status store_text(std::int32_t row, std::int32_t column, std::u16string_view text);

    model::Workbook& m_book;
    model::Worksheet& m_sheet;
    // Whether any style formats as text: only then is a cell's format looked up before a typed
    // number or boolean is stored. A put adds no such style (its hints are number formats).
    bool m_text_formats = false;
};

} // namespace sheetserver::automation
