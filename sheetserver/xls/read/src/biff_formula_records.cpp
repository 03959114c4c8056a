// The records of formulas: FORMULA with its last result, the STRING of a text result, and the
// SHRFMLA and ARRAY records whose tokens the cells of a shared or array formula point to.
#include "biff_reader.h"
#include "formula_text.h"
#include "xls/format/error_values.h"

#include <cmath>
#include <cstring>

namespace sheetserver::xls {

namespace {

// Replaces a formula cell's result, keeping its text.
void replace_formula_result(model::Worksheet& sheet, std::int32_t row, std::int32_t column,
                            model::FormulaResult result) {
    std::u16string text = u"=";
    sheet.for_each_cell_in_row(row + 1, [&](const model::CellView& cell) {
        if (cell.column == column + 1 && cell.formula)
            text = cell.formula->text;
    });
    if (!sheet.set_formula(row + 1, column + 1, text, result))
        if (auto* string = std::get_if<std::u16string>(&result))
            (void)sheet.set_text(row + 1, column + 1, *string);
}

// The last result of a FORMULA record (see biff::formula_result_text and the others).
model::FormulaResult formula_result(std::span<const std::uint8_t> bytes, bool& string_follows) {
    string_follows = false;
    if (bytes[6] == 0xFF && bytes[7] == 0xFF) {
        switch (bytes[0]) {
        case biff::formula_result_text:
            string_follows = true;
            return std::u16string();
        case biff::formula_result_boolean:
            return bool(bytes[2]);
        case biff::formula_result_error:
            return biff::error_from_byte(bytes[2]);
        default:
            return std::u16string();
        }
    }
    double value;
    std::memcpy(&value, bytes.data(), 8);
    if (std::isfinite(value))
        return value;
    return model::ErrorCode::Number;
}

} // namespace

std::optional<std::u16string> BiffReader::decode_formula(std::span<const std::uint8_t> tokens,
                                                         std::int32_t row, std::int32_t column, bool shared) {
    FormulaContext context;
    context.version = version_number();
    context.row = row;
    context.column = column;
    context.shared = shared;
    context.sheet_prefix = [this](int index) { return sheet_prefix(index); };
    context.name = [this](int index) { return name_text(index); };
    return formula_text(tokens, context);
}

//   FORMULA  row, column, XF (2 each; BIFF2: row, column, attributes), last result (8: a double,
//            or 0xFFFF in the top two bytes and its kind in the first), options (2 from BIFF5,
//            else BIFF3-4 2, BIFF2 1), from BIFF5 unused (4), token size (2; BIFF2 1), tokens.
//            A text result follows in a STRING record.
void BiffReader::read_formula(const Record& record, SheetState& state) {
    BodyReader body(record);
    CellHeader cell;
    (void)read_cell_header(body, state, cell);
    auto result_bytes = body.bytes(8);
    if (!body.ok())
        return;
    const std::int32_t row = cell.row, column = cell.column;
    bool string_follows = false;
    model::FormulaResult result = formula_result(result_bytes, string_follows);
    std::size_t token_size;
    if (m_version == BiffVersion::Biff2) {
        body.skip(1);
        token_size = body.u8();
    } else {
        body.skip(m_version >= BiffVersion::Biff5 ? 6 : 2);
        token_size = body.u16();
    }
    auto tokens = body.bytes(std::min(token_size, body.remaining()));
    std::optional<std::u16string> text;
    bool waits_for_shared = false;
    std::pair<std::int32_t, std::int32_t> base{0, 0};
    if (!tokens.empty() && tokens[0] == 0x01 && tokens.size() >= 5) {
        // A shared or array formula: its tokens are in the SHRFMLA or ARRAY record of the base cell.
        const std::int32_t base_row = load_u16(tokens.data() + 1);
        const std::int32_t base_column =
            m_version == BiffVersion::Biff8 ? load_u16(tokens.data() + 3) : tokens[3];
        auto known = state.shared.find({base_row, base_column});
        const SharedFormula* found = known == state.shared.end() ? nullptr : &known->second;
        if (found)
            text = decode_formula(found->tokens, row, column, found->relative);
        else
            waits_for_shared = true;
        base = {base_row, base_column};
    } else {
        text = decode_formula(tokens, row, column, false);
    }
    if (row >= model::k_max_rows || column >= model::k_max_columns)
        return;
    const std::u16string formula_text_or_placeholder = text ? u"=" + *text : u"=";
    if (!state.sheet->set_formula(row + 1, column + 1, formula_text_or_placeholder, result)) {
        // The model refuses the text: keep the result as a plain value.
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::u16string>)
                    (void)state.sheet->set_text(row + 1, column + 1, value);
                else if constexpr (std::is_same_v<T, double>)
                    (void)state.sheet->set_number(row + 1, column + 1, value);
                else if constexpr (std::is_same_v<T, bool>)
                    (void)state.sheet->set_boolean(row + 1, column + 1, value);
                else if constexpr (std::is_same_v<T, model::ErrorCode>)
                    (void)state.sheet->set_error(row + 1, column + 1, value);
            },
            result);
    }
    set_style(state, cell);
    if (waits_for_shared && state.waiting_shared.size() < 256)
        state.waiting_shared.push_back({row, column, base.first, base.second});
    state.last_formula_cell = {row, column};
    state.pending_string.reset();
    if (string_follows)
        state.pending_string = std::make_pair(row, column);
}

//   STRING  the text result of the FORMULA before it (16-bit count; BIFF8 Unicode, else in the
//           code page)
//   STRING (BIFF2)  the same with an 8-bit count
void BiffReader::read_string(const Record& record, SheetState& state) {
    if (!state.pending_string)
        return;
    BodyReader body(record);
    std::u16string text;
    if (biff2() || record.type == biff::string_biff2)
        text = decode_bytes(read_byte_string(body, CountSize::One));
    else
        text = read_text(body, CountSize::Two);
    auto [at_row, at_column] = *state.pending_string;
    state.pending_string.reset();
    if (text.size() > model::k_max_text_length)
        text.resize(model::k_max_text_length);
    replace_formula_result(*state.sheet, at_row, at_column, text);
}

//   SHRFMLA  first row, last row (2 each), first column, last column (1 each), unused (2), token
//            size (2), tokens relative to each cell of the range
//   ARRAY    the same range, options (2; from BIFF5 then 4 unused), token size (2), tokens
void BiffReader::read_shared_formula(const Record& record, SheetState& state) {
    BodyReader body(record);
    model::Worksheet& sheet = *state.sheet;
    SharedFormula shared;
    shared.first_row = body.u16();
    shared.last_row = body.u16();
    shared.first_column = body.u8();
    shared.last_column = body.u8();
    if (record.type == biff::shared_formula)
        body.skip(2);
    else
        body.skip(m_version >= BiffVersion::Biff5 ? 6 : 2);
    const std::size_t token_size = body.u16();
    auto tokens = body.bytes(std::min(token_size, body.remaining()));
    shared.tokens.assign(tokens.begin(), tokens.end());
    shared.relative = record.type == biff::shared_formula;
    for (auto it = state.waiting_shared.begin(); it != state.waiting_shared.end();) {
        if (it->base_row >= shared.first_row && it->base_row <= shared.last_row &&
            it->base_column >= shared.first_column && it->base_column <= shared.last_column) {
            const std::int32_t at_row = it->row, at_column = it->column;
            auto text = decode_formula(shared.tokens, at_row, at_column, shared.relative);
            model::FormulaResult result;
            sheet.for_each_cell_in_row(at_row + 1, [&](const model::CellView& cell) {
                if (cell.column == at_column + 1 && cell.formula)
                    result = cell.formula->result;
            });
            if (text)
                (void)sheet.set_formula(at_row + 1, at_column + 1, u"=" + *text, result);
            it = state.waiting_shared.erase(it);
        } else {
            ++it;
        }
    }
    if (!shared.relative) {
        // The cells of an array formula are one formula; a range that leaves the grid or meets
        // another array's is left unmarked, its cells read as single-cell formulas.
        const model::CellRange range{{shared.first_row + 1, shared.first_column + 1},
                                     {shared.last_row + 1, shared.last_column + 1}};
        (void)sheet.mark_array_formula(range);
    }
    state.shared[state.last_formula_cell] = shared;
    state.shared[{shared.first_row, shared.first_column}] = std::move(shared);
}

} // namespace sheetserver::xls
