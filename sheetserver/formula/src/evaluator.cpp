/*
 * Computes the value of a parsed formula by walking its tree recursively against the workbook in
 * the context. Evaluator::evaluate dispatches on the node kind; references stay unread Areas until
 * to_scalar, to_array or for_each_value fetches the cells. Function nodes look up their
 * implementation in a registry and hand it a Call, which gives access to the arguments. Errors
 * travel as ordinary values or inside Maybe. One flag, array_mode, decides whether operators and
 * functions work element by element or first reduce each operand to one scalar. The functions
 * after the detail namespace build one Evaluator per formula and turn its result into cell
 * contents.
 */
#include "evaluation.h"

#include "formula/parser.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sheetserver::formula {

namespace detail {

namespace {

using model::CellRange;

// Registrations by table index, built once from the files of functions.
struct Registry {
    // A slot stays null when no list registers that function, which is how is_implemented and
    // evaluate_call recognise a function that is known but cannot run. The slots point into the
    // registration lists, so those lists must outlive the registry.
    std::vector<const Registration*> by_function;
    Registry() {
        by_function.assign(builtin_functions().size(), nullptr);
        for (auto list : {math_functions(), statistics_functions(), logic_functions(), lookup_functions(),
                          text_functions(), date_functions(), finance_functions(), conditional_functions()})
            for (const Registration& registration : list)
                if (const FunctionInfo* info = find_function(registration.name))
                    by_function[function_index(*info)] = &registration;
    }
};

// True for areas before any cell is read; an array is not a reference, so the union operator
// refuses it.
bool is_reference(const Value& value) {
    return std::holds_alternative<Area>(value) || std::holds_alternative<AreaList>(value);
}

// Tells whether a value needs element by element work. A one-cell area or a 1 by 1 array does not,
// so it takes the scalar path, while an area list counts as multiple whatever it holds.
bool is_multiple(const Value& value) {
    if (auto* area = std::get_if<Area>(&value))
        return !area->range.is_single_cell();
    if (auto* array = std::get_if<Array>(&value))
        return array->rows * array->columns != 1;
    return std::holds_alternative<AreaList>(value);
}

// A scalar of one variant as the other: both begin with the five scalar kinds in the same order;
// references and arrays become empty.
template <typename To, typename From> To convert_scalar(From from) {
    // The visitor names the four kinds that carry data; Empty and the kinds only a Value has fall
    // into the last branch. A caller that needs the content of an area or array must therefore
    // reduce it with to_scalar first.
    return std::visit(
        [](auto&& v) -> To {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::u16string> ||
                          std::is_same_v<T, bool> || std::is_same_v<T, ErrorCode>)
                return std::move(v);
            else
                return Empty{};
        },
        std::move(from));
}

Scalar scalar_from_value(Value value) {
    return convert_scalar<Scalar>(std::move(value));
}

Value value_from_scalar(Scalar scalar) {
    return convert_scalar<Value>(std::move(scalar));
}

std::optional<ErrorCode> error_of(const Scalar& value) {
    if (auto* error = std::get_if<ErrorCode>(&value))
        return *error;
    return std::nullopt;
}

} // namespace

// The registry is built on the first call and shared afterwards. An index past the table gives
// null instead of reading out of bounds.
const Registration* registration_for(uint16_t function) {
    static const Registry registry;
    if (function >= registry.by_function.size())
        return nullptr;
    return registry.by_function[function];
}

// Turns infinity and NaN into ErrorCode::Number, so that an overflow in a function shows as an
// error. The comparison with 0 also matches -0.0, which is replaced by plain 0.0.
Value number_result(double value) {
    if (!std::isfinite(value))
        return ErrorCode::Number;
    return value == 0 ? 0.0 : value; // no negative zero
}

Scalar Evaluator::read_cell(size_t sheet, int32_t row, int32_t column) const {
    return scalar_of_cell(m_context.book.sheet(sheet).cell(row, column));
}

// A formula cell gives the result already stored in it; nothing is calculated here. Formulas must
// therefore be evaluated after the cells they read, or they see old results.
Scalar scalar_of_cell(const model::CellView& cell) {
    switch (cell.kind) {
    case model::CellKind::Number:
        return cell.number;
    case model::CellKind::Text:
        return std::u16string(cell.text);
    case model::CellKind::Boolean:
        return cell.boolean;
    case model::CellKind::Error:
        return cell.error;
    case model::CellKind::Formula:
        return cell.formula->result;
    case model::CellKind::Empty:
        break;
    }
    return Empty{};
}

// Narrows an area to the part that can hold cells, so that whole columns need not be walked. No
// value means that nothing is stored there, and callers treat the area as empty.
std::optional<CellRange> Evaluator::stored_part(const Area& area) const {
    // Small areas are walked whole: clipping them would cost more than it saves.
    if (area.range.cell_count() <= 4096)
        return area.range;
    // The context's list is used when it has an entry for this sheet, otherwise the sheet is
    // asked. An entry that is too small would make filled cells outside it read as empty in large
    // areas.
    auto used = m_context.used_ranges && area.sheet < m_context.used_ranges->size()
                    ? (*m_context.used_ranges)[area.sheet]
                    : m_context.book.sheet(area.sheet).used_range();
    if (!used || !used->intersects(area.range))
        return std::nullopt;
    // The overlap takes the larger start and the smaller end: rows 50 to 1000000 on a sheet used
    // from row 0 to row 99 become rows 50 to 99.
    return CellRange{
        {std::max(used->first.row, area.range.first.row),
         std::max(used->first.column, area.range.first.column)},
        {std::min(used->last.row, area.range.last.row), std::min(used->last.column, area.range.last.column)}};
}

// Reduces a value to what one cell can hold. The position in m_context decides which element of an
// area is taken, so the same value can give different scalars for different formula cells.
Scalar Evaluator::to_scalar(const Value& value) const {
    if (auto* area = std::get_if<Area>(&value)) {
        const CellRange& range = area->range;
        if (range.is_single_cell())
            return read_cell(area->sheet, range.first.row, range.first.column);
        // This must come before the implicit intersection: an array formula picks by offset from
        // its origin, not by sharing a row or column with the area.
        if (m_context.array_formula) {
            // Each cell of an array formula takes the element at its own offset.
            int32_t row = range.first.row + (m_context.row - m_context.array_origin.row);
            // For an origin in row 5, the cell in row 7 takes the third row of the area: an area
            // starting at row 1 gives 1 + (7 - 5) = 3.
            int32_t column = range.first.column + (m_context.column - m_context.array_origin.column);
            // An area of one row or one column is repeated along that direction, so its offset is
            // dropped there.
            if (range.row_count() == 1)
                row = range.first.row;
            if (range.column_count() == 1)
                column = range.first.column;
            if (range.contains({row, column}))
                return read_cell(area->sheet, row, column);
            // The array formula covers more cells than the area has elements, and the surplus
            // cells show this error.
            return ErrorCode::NotAvailable;
        }
        // Implicit intersection: the cell of the area in the formula's row or column.
        if (range.column_count() == 1 && m_context.row >= range.first.row && m_context.row <= range.last.row)
            return read_cell(area->sheet, m_context.row, range.first.column);
        // Reached when the area is not a column beside the formula. A one-row area answers with
        // the cell in the formula's column, and a block of several rows and columns has no such
        // single cell.
        if (range.row_count() == 1 && m_context.column >= range.first.column &&
            m_context.column <= range.last.column)
            return read_cell(area->sheet, range.first.row, m_context.column);
        return ErrorCode::Value;
    }
    if (std::holds_alternative<AreaList>(value))
        return ErrorCode::Value;
    if (auto* array = std::get_if<Array>(&value)) {
        // Checked first because both the offset lookup and front() below need at least one
        // element.
        if (array->cells.empty())
            return ErrorCode::Value;
        if (m_context.array_formula) {
            // Same rule as for areas, but counted from 0: a single row or column repeats, and
            // other offsets outside the array give ErrorCode::NotAvailable.
            int32_t row = array->rows == 1 ? 0 : m_context.row - m_context.array_origin.row;
            int32_t column = array->columns == 1 ? 0 : m_context.column - m_context.array_origin.column;
            if (row < array->rows && column < array->columns && row >= 0 && column >= 0)
                return array->at(row, column);
            return ErrorCode::NotAvailable;
        }
        // Outside an array formula an array has no position on the sheet to intersect with, so its
        // first element stands for it.
        return array->cells.front();
    }
    return scalar_from_value(value);
}

Maybe<Array> Evaluator::to_array(const Value& value) const {
    if (auto* area = std::get_if<Area>(&value)) {
        const CellRange& range = area->range;
        // Tested before anything is allocated. An area of 2000 by 2000 cells is exactly 4000000
        // and still passes; one more row gives the error.
        if (range.cell_count() > 4'000'000)
            return ErrorCode::Number; // a whole-sheet array would take gigabytes
        Array array;
        array.rows = range.row_count();
        array.columns = range.column_count();
        // Every element starts empty because the loop below fills only the stored part; the array
        // keeps the full size of the area, so positions still match.
        array.cells.assign(size_t(range.cell_count()), Empty{});
        // Elements lie row by row, relative to the area's own first cell and not to the stored
        // part. In an area starting at row 10 with 3 columns, the cell in row 12 and second column
        // goes to index 2 * 3 + 1 = 7.
        if (auto stored = stored_part(*area))
            for (int32_t row = stored->first.row; row <= stored->last.row; ++row)
                for (int32_t column = stored->first.column; column <= stored->last.column; ++column)
                    array.cells[size_t(row - range.first.row) * size_t(array.columns) +
                                size_t(column - range.first.column)] = read_cell(area->sheet, row, column);
        return array;
    }
    if (std::holds_alternative<AreaList>(value))
        return ErrorCode::Value;
    if (auto* array = std::get_if<Array>(&value))
        return *array;
    // A plain scalar, an error included, becomes a 1 by 1 array, which elementwise then repeats
    // over the other operand.
    Array single;
    single.rows = single.columns = 1;
    single.cells.push_back(scalar_from_value(value));
    return single;
}

// Feeds the values one by one to visit, which returns false to stop. Its second argument is true
// only for a value that comes from neither an area nor an array, because functions treat such
// arguments differently. Empty cells of areas are skipped, but empty elements of arrays are passed
// on.
void Evaluator::for_each_value(const Value& value,
                               const std::function<bool(const Scalar&, bool)>& visit) const {
    auto visit_area = [&](const Area& area) {
        auto stored = stored_part(area);
        if (!stored)
            return true;
        const model::Worksheet& sheet = m_context.book.sheet(area.sheet);
        for (int32_t row = stored->first.row; row <= stored->last.row; ++row) {
            bool go_on = true;
            // The callback returns nothing and so cannot end the row early; go_on makes it ignore
            // the remaining cells after visit has asked to stop. The loop over rows then ends.
            sheet.for_each_cell_in_row(row, [&](const model::CellView& cell) {
                if (!go_on || cell.column < stored->first.column || cell.column > stored->last.column ||
                    cell.kind == model::CellKind::Empty)
                    return;
                go_on = visit(scalar_of_cell(cell), false);
            });
            if (!go_on)
                return false;
        }
        return true;
    };
    if (auto* area = std::get_if<Area>(&value)) {
        visit_area(*area);
    } else if (auto* list = std::get_if<AreaList>(&value)) {
        // Areas are visited in list order, and cells in overlapping areas are visited once per
        // area. A stop in one area also skips the areas after it.
        for (const Area& area : list->areas)
            if (!visit_area(area))
                return;
    } else if (auto* array = std::get_if<Array>(&value)) {
        for (const Scalar& element : array->cells)
            if (!visit(element, false))
                return;
    } else {
        visit(scalar_from_value(value), true);
    }
}

// Applies op to each pair of elements, after making arrays of both operands. The result takes the
// larger row count and the larger column count, so a 3 by 1 column with a 1 by 2 row gives 3 by 2.
Value Evaluator::elementwise(const Value& left, const Value& right,
                             const std::function<Scalar(const Scalar&, const Scalar&)>& op) const {
    Maybe<Array> a = to_array(left);
    if (!a)
        return a.error();
    Maybe<Array> b = to_array(right);
    if (!b)
        return b.error();
    Array out;
    out.rows = std::max(a->rows, b->rows);
    out.columns = std::max(a->columns, b->columns);
    out.cells.reserve(size_t(out.rows) * size_t(out.columns));
    // A dimension of 1 repeats, while a longer one that is still too short gives
    // ErrorCode::NotAvailable. With 2 rows against 3, the third row has no partner, and op
    // receives the error as that operand.
    auto element = [](const Array& array, int32_t row, int32_t column) -> Scalar {
        int32_t r = array.rows == 1 ? 0 : row, c = array.columns == 1 ? 0 : column;
        if (r >= array.rows || c >= array.columns)
            return ErrorCode::NotAvailable;
        return array.at(r, c);
    };
    for (int32_t row = 0; row < out.rows; ++row)
        for (int32_t column = 0; column < out.columns; ++column) {
            Scalar x = element(*a, row, column), y = element(*b, row, column);
            out.cells.push_back(op(x, y));
        }
    return out;
}

// Evaluates a defined name as if its formula stood in place of the node, with the same context and
// array mode. The lookup is given the current sheet. A name whose formula leads back to itself
// ends at the depth limit in evaluate.
Value Evaluator::evaluate_name(const Node& node, bool array_mode) {
    const model::DefinedName* name = m_context.book.defined_names().find(node.text, m_context.sheet);
    if (!name)
        return ErrorCode::Name;
    // Parsed formulas are kept by the address of the DefinedName, so a name used many times is
    // parsed once per Evaluator. The workbook's names must not move or change while the Evaluator
    // lives.
    auto known = m_names.find(name);
    if (known == m_names.end()) {
        const model::Workbook& book = m_context.book;
        ParseContext context{.find_sheet = [&](std::u16string_view sheet) { return book.find_sheet(sheet); }};
        auto parsed = parse_formula(name->formula, context);
        if (!parsed)
            return ErrorCode::Name;
        known = m_names.emplace(name, std::move(*parsed)).first;
    }
    return evaluate(known->second.root(), array_mode);
}

// Builds the Area without reading a cell, so functions and reference operators can still see where
// it lies. A node without a sheet means the sheet of the formula.
Value Evaluator::reference_of(const Node& node) const {
    size_t sheet = m_context.sheet;
    if (node.sheet) {
        // A sheet that was not found has no index, and an index beyond the book's sheets would
        // read out of range.
        if (!node.sheet->index || *node.sheet->index >= m_context.book.sheet_count())
            return ErrorCode::Reference;
        sheet = *node.sheet->index;
    }
    return Area{sheet, node.range()};
}

namespace {

// Works on two scalars. Errors come first, the left one before the right one, so they pass through
// comparison and concatenation too.
Scalar arithmetic(Operator op, const Scalar& left, const Scalar& right, model::DateSystem dates) {
    if (auto error = error_of(left))
        return *error;
    if (auto error = error_of(right))
        return *error;
    if (op == Operator::Concatenate) {
        Maybe<std::u16string> a = to_text(left);
        if (!a)
            return a.error();
        Maybe<std::u16string> b = to_text(right);
        if (!b)
            return b.error();
        // The limit is tested on the sum of the lengths before the joined string is built.
        if (a->size() + b->size() > model::k_max_text_length)
            return ErrorCode::Value;
        return *a + *b;
    }
    // Relies on the order of the enum: an operator from Equal onward is taken as a comparison, and
    // the default case below answers greater-or-equal. The reference operators never get here,
    // since evaluate_binary returns for them earlier. Comparisons do not convert their operands to
    // numbers.
    if (op >= Operator::Equal) {
        int order = compare_scalars(left, right);
        switch (op) {
        case Operator::Equal:
            return order == 0;
        case Operator::NotEqual:
            return order != 0;
        case Operator::Less:
            return order < 0;
        case Operator::LessEqual:
            return order <= 0;
        case Operator::Greater:
            return order > 0;
        default:
            return order >= 0;
        }
    }
    Maybe<double> a = to_number(left, dates);
    if (!a)
        return a.error();
    Maybe<double> b = to_number(right, dates);
    if (!b)
        return b.error();
    double result = 0;
    switch (op) {
    case Operator::Add:
    case Operator::Subtract:
        // The test below is relative to the larger operand. 0.3-0.1 gives about
        // 0.19999999999999998, and taking off 0.2 leaves about -2.8e-17, which is under 1e-15 *
        // 0.2 = 2e-16 and becomes 0. A small result from small operands, such as 1e-20 - 0, is
        // kept.
        result = op == Operator::Add ? *a + *b : *a - *b;
        // A difference that only the binary representation leaves (0.3-0.1-0.2) is 0, as the
        // server gives it.
        if (std::fabs(result) <= 1e-15 * std::max(std::fabs(*a), std::fabs(*b)))
            result = 0;
        break;
    case Operator::Multiply:
        result = *a * *b;
        break;
    case Operator::Divide:
        // Without this test the division would give infinity or NaN, and the check at the end
        // would report ErrorCode::Number instead.
        if (*b == 0)
            return ErrorCode::DivideByZero;
        result = *a / *b;
        break;
    case Operator::Power:
        // std::pow gives 1 for 0 to the power 0, so this case needs its own test. A negative power
        // of 0 is a division by zero.
        if (*a == 0 && *b == 0)
            return ErrorCode::Number;
        if (*a == 0 && *b < 0)
            return ErrorCode::DivideByZero;
        result = std::pow(*a, *b);
        break;
    default:
        return ErrorCode::Value;
    }
    // Catches overflow, and also the NaN that std::pow gives for a negative base with a fractional
    // exponent, such as -8 to the power 0.5.
    if (!std::isfinite(result))
        return ErrorCode::Number;
    return result == 0 ? 0.0 : result;
}

// Gives the operand of a range or intersection operator. An error passes through unchanged; a
// scalar, an array or a list of areas is refused.
Maybe<Area> single_area(const Value& value) {
    if (auto* error = std::get_if<ErrorCode>(&value))
        return *error;
    if (auto* area = std::get_if<Area>(&value))
        return *area;
    return ErrorCode::Value;
}

// Keeps lists flat: a union of a union and a third area gives three areas in written order.
// Overlapping or equal areas are kept as they are.
void append_areas(const Value& value, std::vector<Area>& out) {
    if (auto* area = std::get_if<Area>(&value))
        out.push_back(*area);
    else if (auto* list = std::get_if<AreaList>(&value))
        out.insert(out.end(), list->areas.begin(), list->areas.end());
}

} // namespace

// Both operands are evaluated before the operator is looked at. The reference operators then use
// the Areas themselves, and the others read cells through elementwise or to_scalar.
Value Evaluator::evaluate_binary(const Node& node, bool array_mode) {
    Value left = evaluate(node.children[0], array_mode);
    Value right = evaluate(node.children[1], array_mode);
    switch (node.op) {
    case Operator::Range:
    case Operator::Intersect: {
        Maybe<Area> a = single_area(left);
        if (!a)
            return a.error();
        Maybe<Area> b = single_area(right);
        if (!b)
            return b.error();
        const bool range = node.op == Operator::Range;
        // Areas on different sheets cannot be spanned, which is ErrorCode::Value, and share no
        // cell, which is ErrorCode::Null.
        if (a->sheet != b->sheet)
            return range ? ErrorCode::Value : ErrorCode::Null;
        // For rows 1 to 3 and 2 to 5 the range operator gives rows 1 to 5 and the intersection
        // rows 2 to 3; columns work alike.
        const CellRange &x = a->range, &y = b->range;
        // The range operator spans both areas; the intersection keeps what they share.
        if (range)
            return Area{a->sheet,
                        {{std::min(x.first.row, y.first.row), std::min(x.first.column, y.first.column)},
                         {std::max(x.last.row, y.last.row), std::max(x.last.column, y.last.column)}}};
        if (!x.intersects(y))
            return ErrorCode::Null;
        return Area{a->sheet,
                    {{std::max(x.first.row, y.first.row), std::max(x.first.column, y.first.column)},
                     {std::min(x.last.row, y.last.row), std::min(x.last.column, y.last.column)}}};
    }
    case Operator::Union: {
        // Errors are returned before the check for references, which would otherwise replace them
        // with ErrorCode::Value.
        if (is_error(left))
            return left;
        if (is_error(right))
            return right;
        if (!is_reference(left) || !is_reference(right))
            return ErrorCode::Value;
        AreaList list;
        append_areas(left, list.areas);
        append_areas(right, list.areas);
        return list;
    }
    default:
        break;
    }
    const model::DateSystem system = dates();
    // Needs both conditions: outside array mode an area of several cells goes on to to_scalar and
    // is reduced by the formula's position.
    if (array_mode && (is_multiple(left) || is_multiple(right)))
        return elementwise(
            left, right, [&](const Scalar& a, const Scalar& b) { return arithmetic(node.op, a, b, system); });
    return value_from_scalar(arithmetic(node.op, to_scalar(left), to_scalar(right), system));
}

Value Evaluator::evaluate_unary(const Node& node, bool array_mode) {
    Value operand = evaluate(node.children[0], array_mode);
    const model::DateSystem system = dates();
    auto apply = [&](const Scalar& value) -> Scalar {
        if (auto error = error_of(value))
            return *error;
        if (node.op == Operator::Plus)
            return value; // unary plus changes nothing, not even the kind
        Maybe<double> number = to_number(value, system);
        if (!number)
            return number.error();
        // Plus has already returned, so what is not Negate is a percentage: 50 becomes 0.5.
        // Negating 0 gives -0.0, which the next line replaces with 0.0.
        double result = node.op == Operator::Negate ? -*number : *number / 100;
        return result == 0 ? 0.0 : result;
    };
    // Keeps the reference, so that the result can still be used where a reference is needed;
    // to_scalar would reduce it to a value.
    if (node.op == Operator::Plus && is_reference(operand))
        return operand;
    // The 0.0 is a filler that lets the two-operand elementwise serve here: it becomes a 1 by 1
    // array, repeats over the operand and is ignored.
    if (array_mode && is_multiple(operand))
        return elementwise(operand, 0.0, [&](const Scalar& a, const Scalar&) { return apply(a); });
    return value_from_scalar(apply(to_scalar(operand)));
}

// Runs a function in one of three ways: once with arguments evaluated on demand, once with
// arguments already evaluated, or once per element. The unknown function is tested first because
// its index must not be used in the function table.
Value Evaluator::evaluate_call(const Node& node, bool array_mode) {
    if (node.function == k_unknown_function)
        return ErrorCode::Name;
    const Registration* registration = registration_for(node.function);
    if (!registration)
        return ErrorCode::Name;
    // Trees come from files too: a call with a count its function does not take is refused here,
    // so that no function reads an argument that is not there.
    const FunctionInfo& info = builtin_functions()[node.function];
    if (node.children.size() < info.min_arguments || node.children.size() > info.max_arguments)
        return ErrorCode::Value;
    // Functions with Lifting::Arrays get their arguments in array mode even in an ordinary
    // formula. Those with Lifting::None also run once, but follow the mode of the caller. This
    // Call evaluates an argument when value asks for it.
    if (registration->lifting == Lifting::Arrays || !array_mode || registration->lifting == Lifting::None) {
        Call call(*this, node, array_mode || registration->lifting == Lifting::Arrays);
        return registration->implementation(call);
    }
    // In an array formula a function of scalars runs once per element of its array arguments.
    std::vector<Value> values;
    // From here on every argument is evaluated before the function runs, because the size of the
    // result depends on all of them.
    values.reserve(node.children.size());
    int32_t rows = 1, columns = 1;
    bool lifted = false;
    for (const Node& child : node.children) {
        values.push_back(child.kind == NodeKind::Missing ? Value(Empty{}) : evaluate(child, true));
        // A list of areas is left whole, since to_array would turn it into an error; it reaches
        // the function unchanged.
        if (is_multiple(values.back()) && !std::holds_alternative<AreaList>(values.back())) {
            Maybe<Array> array = to_array(values.back());
            if (!array)
                return array.error();
            rows = std::max(rows, array->rows);
            columns = std::max(columns, array->columns);
            values.back() = std::move(*array);
            lifted = true;
        }
    }
    // No argument had several elements, so one run is enough. The values are handed over, so that
    // nothing is evaluated twice.
    if (!lifted) {
        Call call(*this, node, std::move(values));
        return registration->implementation(call);
    }
    Array out;
    out.rows = rows;
    out.columns = columns;
    // A 3 by 1 and a 1 by 2 argument give 3 by 2 and thus six runs. An array too short for a
    // position passes ErrorCode::NotAvailable as the argument, and other arguments are repeated as
    // they are.
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            std::vector<Value> element_values;
            for (const Value& value : values) {
                if (auto* array = std::get_if<Array>(&value)) {
                    int32_t r = array->rows == 1 ? 0 : row, c = array->columns == 1 ? 0 : column;
                    element_values.push_back(r < array->rows && c < array->columns
                                                 ? value_from_scalar(array->at(r, c))
                                                 : Value(ErrorCode::NotAvailable));
                } else {
                    element_values.push_back(value);
                }
            }
            Call call(*this, node, std::move(element_values));
            // An element of an array holds one scalar, so an area or array returned by the
            // function is reduced here.
            out.cells.push_back(to_scalar(registration->implementation(call)));
        }
    return out;
}

// Every recursion, including that through names and function arguments, passes here. The Depth
// object counts levels and takes its own off on each return path, so deep nesting ends in
// ErrorCode::Number instead of exhausting the stack.
Value Evaluator::evaluate(const Node& node, bool array_mode) {
    struct Depth {
        explicit Depth(int& depth) : m_depth(depth) { ++m_depth; }
        ~Depth() { --m_depth; }
        int& m_depth;
    } depth(m_depth);
    if (m_depth > k_max_evaluation_depth)
        return ErrorCode::Number;
    switch (node.kind) {
    case NodeKind::Number:
        return node.number;
    case NodeKind::Text:
        return node.text;
    case NodeKind::Boolean:
        return node.boolean;
    case NodeKind::Error:
        return node.error;
    case NodeKind::Missing:
        return Empty{};
    case NodeKind::Cell:
    case NodeKind::Area:
        return reference_of(node);
    case NodeKind::Name:
        return evaluate_name(node, array_mode);
    case NodeKind::Array: {
        Array array;
        array.rows = node.array_rows;
        array.columns = node.array_columns;
        // Elements are evaluated outside array mode and reduced, so each child fills exactly one
        // place, row by row.
        for (const Node& element : node.children)
            array.cells.push_back(to_scalar(evaluate(element, false)));
        return array;
    }
    case NodeKind::Unary:
        return evaluate_unary(node, array_mode);
    case NodeKind::Binary:
        return evaluate_binary(node, array_mode);
    case NodeKind::Call:
        return evaluate_call(node, array_mode);
    case NodeKind::Parentheses:
        return evaluate(node.children[0], array_mode);
    }
    return ErrorCode::Value;
}

// --- Call ----------------------------------------------------------------------------------------

Call::Call(Evaluator& evaluator, const Node& node, bool array_mode)
    : m_evaluator(evaluator), m_node(node), m_array_mode(array_mode), m_values(node.children.size()) {
    // Only whether an argument was left out is recorded here; the values stay unset until value
    // asks for them.
    for (const Node& child : node.children)
        m_missing.push_back(child.kind == NodeKind::Missing);
}

// Takes values that evaluate_call has already worked out, so value never evaluates for such a
// Call. An argument counts as missing only if it was left out in the formula and its value is
// still Empty.
Call::Call(Evaluator& evaluator, const Node& node, std::vector<Value> values)
    : m_evaluator(evaluator), m_node(node), m_array_mode(false) {
    m_values.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        m_missing.push_back(i < node.children.size() && node.children[i].kind == NodeKind::Missing &&
                            std::holds_alternative<Empty>(values[i]));
        m_values.emplace_back(std::move(values[i]));
    }
}

// Evaluates an argument on first use and keeps it, so an argument a function never asks for costs
// nothing and one asked for twice is evaluated once. An index past the end gives a shared Empty.
const Value& Call::value(size_t index) {
    static const Value missing = Empty{};
    if (index >= m_values.size())
        return missing;
    if (!m_values[index])
        m_values[index] =
            m_missing[index] ? Value(Empty{}) : m_evaluator.evaluate(m_node.children[index], m_array_mode);
    return *m_values[index];
}

Maybe<double> Call::number(size_t index) {
    return to_number(scalar(index), dates());
}

// The fallback replaces only a missing argument; one that is present but cannot be converted still
// gives its error.
Maybe<double> Call::number_or(size_t index, double fallback) {
    if (is_missing(index))
        return fallback;
    return number(index);
}

Maybe<std::u16string> Call::text(size_t index) {
    return to_text(scalar(index));
}

Maybe<bool> Call::boolean(size_t index) {
    return to_boolean(scalar(index));
}

Maybe<bool> Call::boolean_or(size_t index, bool fallback) {
    if (is_missing(index))
        return fallback;
    return boolean(index);
}

// Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2. The result stays a double, which avoids
// overflow for values beyond the integer types.
Maybe<double> Call::integer(size_t index) {
    double value = TRY(number(index));
    return std::trunc(value);
}

// --- Helpers -------------------------------------------------------------------------------------

Maybe<int64_t> for_each_number(Call& call, size_t first_argument, const std::function<void(double)>& visit) {
    // Set by the visitor, this ends both the walk through the current argument and the loop over
    // the arguments. Numbers visited before the error are not taken back, so a caller must drop
    // what it gathered when an error is returned.
    std::optional<ErrorCode> error;
    int64_t count = 0;
    for (size_t i = first_argument; i < call.count() && !error; ++i) {
        if (call.is_missing(i))
            continue;
        // Numbers count wherever they stand. Text, booleans and empties inside areas and arrays
        // are skipped, while those given directly are converted, and a failed conversion ends the
        // walk.
        call.evaluator().for_each_value(call.value(i), [&](const Scalar& value, bool direct) {
            if (auto* number = std::get_if<double>(&value)) {
                visit(*number);
                ++count;
            } else if (auto* code = std::get_if<ErrorCode>(&value)) {
                error = *code;
                return false;
            } else if (direct) {
                Maybe<double> converted = to_number(value, call.dates());
                if (!converted) {
                    error = converted.error();
                    return false;
                }
                visit(*converted);
                ++count;
            }
            return true;
        });
    }
    if (error)
        return *error;
    return count;
}

Maybe<std::vector<double>> collect_numbers(Call& call, size_t first_argument) {
    std::vector<double> numbers;
    TRY(for_each_number(call, first_argument, [&](double number) { numbers.push_back(number); }));
    return numbers;
}

// An error given as the argument is returned as the error of the Maybe; to_array would wrap it in
// a 1 by 1 array. Errors in single cells stay as elements.
Maybe<Array> area_values(Call& call, size_t index) {
    const Value& value = call.value(index);
    if (auto* error = std::get_if<ErrorCode>(&value))
        return *error;
    return call.evaluator().to_array(value);
}

} // namespace detail

bool is_implemented(uint16_t function) {
    return function != k_unknown_function && detail::registration_for(function) != nullptr;
}

// Searches the whole tree, including branches that evaluation might never reach. A defined name is
// not opened, so functions in its formula are not seen.
bool uses_unimplemented_function(const Node& node) {
    if (node.kind == NodeKind::Call && !is_implemented(node.function))
        return true;
    for (const Node& child : node.children)
        if (uses_unimplemented_function(child))
            return true;
    return false;
}

// A sheet name that starts with a bracket, as in [1]Data, marks a reference into another workbook.
// The empty name is tested first because front() needs a character.
bool reads_another_book(const Node& node) {
    if (node.sheet && !node.sheet->name.empty() && node.sheet->name.front() == u'[')
        return true;
    for (const Node& child : node.children)
        if (reads_another_book(child))
            return true;
    return false;
}

// Returns the value unreduced, so the result may be an Area or an array; evaluate_cell gives the
// scalar for one cell.
Value evaluate(const Expression& expression, const EvaluationContext& context) {
    detail::Evaluator evaluator(context);
    return evaluator.evaluate(expression.root(), context.array_formula);
}

// Whether the result is a reference must be noted before to_scalar, which leaves only the cell's
// content. An Empty that did not come from a single area stays Empty.
Scalar evaluate_cell(const Expression& expression, const EvaluationContext& context) {
    detail::Evaluator evaluator(context);
    Value value = evaluator.evaluate(expression.root(), context.array_formula);
    // A cell that shows a reference to an empty cell shows 0.
    bool reference = std::holds_alternative<Area>(value);
    Scalar scalar = evaluator.to_scalar(value);
    if (reference && std::holds_alternative<Empty>(scalar))
        return 0.0;
    return scalar;
}

// Evaluates the formula once and then picks an element for each cell in cells, which may be only a
// part of range. Offsets count from the first cell of range, so a cell in the third row of a
// result with two rows gets ErrorCode::NotAvailable.
void evaluate_array_formula(const Expression& expression, const EvaluationContext& context,
                            const model::CellRange& range, std::span<const model::CellAddress> cells,
                            const std::function<void(model::CellAddress, Scalar)>& take) {
    EvaluationContext at = context;
    at.array_formula = true;
    at.array_origin = range.first;
    // During the evaluation itself the position is the first cell of the range, so whatever
    // depends on the position is worked out for that cell.
    at.row = range.first.row;
    at.column = range.first.column;
    detail::Evaluator evaluator(at);
    Value value = evaluator.evaluate(expression.root(), true);
    const bool reference = std::holds_alternative<Area>(value);
    // The evaluator takes the cell it answers for from `at`.
    for (model::CellAddress cell : cells) {
        // Both fields must be set before to_scalar, which reads them to find the offset of this
        // cell.
        at.row = cell.row;
        at.column = cell.column;
        Scalar scalar = evaluator.to_scalar(value);
        if (reference && std::holds_alternative<Empty>(scalar))
            scalar = 0.0;
        take(cell, std::move(scalar));
    }
}

} // namespace sheetserver::formula
