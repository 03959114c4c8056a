// A Worksheet element of an XML spreadsheet and its Table: columns, rows, cells and their data.
#include "r1c1_references.h"
#include "xml_nodes.h"
#include "xml_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace sheetserver::xls {

using namespace xml;

namespace {

// Points to the model's characters of the default font (7-pixel digits, 5 pixels of padding, 96 dpi).
double characters_from_points(double points) {
    const double pixels = points * 96.0 / 72.0;
    return std::clamp(std::round((pixels <= 12 ? pixels / 12 : (pixels - 5) / 7) * 100) / 100, 0.0,
                      model::k_max_column_width);
}

// "yyyy-mm-ddThh:mm:ss.fff" as a serial number of the book's date system; nullopt for a text
// of another form or a date out of range.
std::optional<double> date_time_serial(const std::u16string& text, model::DateSystem system) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    const std::string ascii = u16_to_utf8(text);
    if (std::sscanf(ascii.c_str(), "%d-%d-%dT%d:%d:%lf", &year, &month, &day, &hour, &minute, &second) < 3)
        return std::nullopt;
    model::DateTime when = {
        year, month, day, hour, minute, int(second), int(std::round((second - int(second)) * 1000))};
    if (when.millisecond >= 1000)
        when.millisecond = 999;
    auto serial = model::serial_from_date_time(when, system);
    if (!serial)
        return std::nullopt;
    return serial.value();
}

using TableElementReader = void (XmlReader::*)(const xmlNode*, XmlSheet&);
constexpr std::pair<const char*, TableElementReader> k_table_elements[] = {
    {"Column", &XmlReader::read_column},
    {"Row", &XmlReader::read_row},
};

} // namespace

// <Worksheet ss:Name>: its Table, then its options and names, whichever order they come in.
void XmlReader::read_worksheet(const xmlNode* node) {
    std::u16string name = utf8_to_u16(attribute(node, "Name").value_or(""));
    if (name.empty() || model::check_sheet_name(name).has_value() == false || m_book.find_sheet(name))
        name = m_book.next_sheet_name();
    auto added = m_book.add_sheet(name);
    if (!added)
        return;
    model::Worksheet& worksheet = m_book.sheet(added.value());
    XmlSheet sheet{worksheet, added.value(), m_styles.count("Default") ? "Default" : ""};
    if (const xmlNode* table = child(node, "Table"))
        read_table(table, sheet);
    sheet.setup = worksheet.page_setup();
    sheet.window = worksheet.window();
    if (const xmlNode* options = child(node, "WorksheetOptions"))
        read_worksheet_options(options, sheet);
    if (const xmlNode* names = child(node, "Names"))
        read_names(names, sheet);
    if (!worksheet.set_page_setup(sheet.setup)) {
        model::PageSetup fallback;
        fallback.orientation = sheet.setup.orientation;
        (void)worksheet.set_page_setup(fallback);
    }
    (void)worksheet.set_window(sheet.window);
    if (sheet.selected && worksheet.visibility() == model::Visibility::Visible)
        (void)m_book.set_active_sheet(sheet.index);
}

// <Table ss:DefaultColumnWidth ss:DefaultRowHeight>, of Column and Row elements in order.
void XmlReader::read_table(const xmlNode* node, XmlSheet& sheet) {
    if (auto width = number_attribute(node, "DefaultColumnWidth"))
        (void)sheet.sheet.set_default_column_width(characters_from_points(*width));
    if (auto height = number_attribute(node, "DefaultRowHeight");
        height && *height <= model::k_max_row_height)
        (void)sheet.sheet.set_default_row_height(*height);
    dispatch_children(node, *this, k_table_elements, sheet);
}

// <Column ss:Index ss:Span ss:Width ss:Hidden>: the column after the last one unless an index
// says otherwise, and Span more after it.
void XmlReader::read_column(const xmlNode* node, XmlSheet& sheet) {
    sheet.column_number = integer_attribute(node, "Index").value_or(sheet.column_number + 1);
    const std::int32_t span = integer_attribute(node, "Span").value_or(0);
    auto width = number_attribute(node, "Width");
    const bool hidden = flag(node, "Hidden");
    for (std::int32_t c = sheet.column_number; c <= sheet.column_number + span && c <= model::k_max_columns;
         ++c) {
        if (width)
            (void)sheet.sheet.set_column_width(c, characters_from_points(*width));
        if (hidden)
            (void)sheet.sheet.set_column_hidden(c, true);
    }
    sheet.column_number += span;
}

// <Row ss:Index ss:Height ss:Hidden>, of Cell elements.
void XmlReader::read_row(const xmlNode* node, XmlSheet& sheet) {
    sheet.row_number = integer_attribute(node, "Index").value_or(sheet.row_number + 1);
    if (sheet.row_number > model::k_max_rows)
        return;
    if (auto height = number_attribute(node, "Height"); height && *height <= model::k_max_row_height)
        (void)sheet.sheet.set_row_height(sheet.row_number, *height);
    if (flag(node, "Hidden"))
        (void)sheet.sheet.set_row_hidden(sheet.row_number, true);
    sheet.cell_column = 0;
    for_children(node, [&](const xmlNode* cell) {
        if (is(cell, "Cell"))
            read_cell(cell, sheet);
    });
}

// The most cells an array formula of a document may cover.
constexpr std::int64_t k_max_array_cells = 65536;

// <Cell ss:Index ss:MergeAcross ss:MergeDown ss:Formula ss:ArrayRange ss:StyleID>, its value in a
// Data child.
void XmlReader::read_cell(const xmlNode* node, XmlSheet& sheet) {
    sheet.cell_column = integer_attribute(node, "Index").value_or(sheet.cell_column + 1);
    const std::int32_t row = sheet.row_number, column = sheet.cell_column;
    if (column > model::k_max_columns)
        return;
    const std::int32_t across = integer_attribute(node, "MergeAcross").value_or(0);
    const std::int32_t down = integer_attribute(node, "MergeDown").value_or(0);
    const xmlNode* data = child(node, "Data");
    const model::CellValue value = data ? read_data(data) : model::CellValue(model::Empty{});
    model::FormulaResult result;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, model::Text>)
                result = v.characters;
            else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                               std::is_same_v<T, model::ErrorCode>)
                result = v;
        },
        value);
    // An array formula is written in its first cell with ss:ArrayRange (R1C1, "RC:R[2]C"); the
    // other cells of the range follow with their elements' values only.
    const auto array =
        sheet.sheet.array_formulas().empty() ? std::nullopt : sheet.sheet.array_formula_at({row, column});
    if (auto formula = attribute(node, "Formula"); formula && formula->size() > 1) {
        auto text = r1c1_to_a1(utf8_to_u16(*formula), row, column);
        if (auto range_text = attribute(node, "ArrayRange"); range_text && !array) {
            auto range = model::parse_range(r1c1_to_a1(utf8_to_u16(*range_text), row, column));
            // A range far larger than a document lists cells for would fill the sheet from a
            // few bytes: such a formula stays in its first cell.
            if (range && range->first == model::CellAddress{row, column} &&
                range->cell_count() <= k_max_array_cells)
                (void)sheet.sheet.set_array_formula(*range, text);
        }
        if (!sheet.sheet.set_formula(row, column, text, result))
            (void)sheet.sheet.set_value(row, column, value);
    } else if (const model::CellView cell = array ? sheet.sheet.cell(row, column) : model::CellView{};
               cell.formula) {
        (void)sheet.sheet.set_formula_result(row, column, result);
    } else if (!model::is_empty(value)) {
        (void)sheet.sheet.set_value(row, column, value);
    }
    const std::string style_id = attribute(node, "StyleID").value_or(sheet.default_style);
    if (const std::uint32_t style = style_index(style_id); style != 0)
        (void)sheet.sheet.set_style(row, column, style);
    if (across > 0 || down > 0) {
        const std::int32_t last_row = std::min(row + down, model::k_max_rows);
        const std::int32_t last_column = std::min(column + across, model::k_max_columns);
        (void)sheet.sheet.merge(model::make_range({row, column}, {last_row, last_column}));
    }
    sheet.cell_column += across;
}

// <Data ss:Type>: Number, Boolean, Error, DateTime or String; a text where the type's form is
// not met.
model::CellValue XmlReader::read_data(const xmlNode* node) {
    const std::string type = attribute(node, "Type").value_or("String");
    const std::u16string text = utf8_to_u16(content(node));
    if (type == "Number") {
        if (auto number = parse_number_text(text))
            return *number;
        return model::Text{text, {}};
    }
    if (type == "Boolean")
        return text == u"1" || text == u"TRUE" || text == u"true";
    if (type == "Error")
        return model::error_code_from_text(text).value_or(model::ErrorCode::Value);
    if (type == "DateTime") {
        if (auto serial = date_time_serial(text, m_book.date_system()))
            return *serial;
        return model::Text{text, {}};
    }
    return model::Text{text.substr(0, model::k_max_text_length), {}};
}

} // namespace sheetserver::xls
