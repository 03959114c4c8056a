#include "cell_dump.h"

#include <cstdio>
#include <sstream>

namespace sheetserver::xls::testing {

namespace {

std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void add(DumpedSheet& sheet, int row, int column, char kind, std::string value) {
    sheet.cells[{row, column}] = DumpedCell{kind, std::move(value)};
}

void add_value(DumpedSheet& sheet, int row, int column, const model::FormulaResult& result) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>)
                add(sheet, row, column, 'n', number(v));
            else if constexpr (std::is_same_v<T, std::u16string>) {
                if (!v.empty())
                    add(sheet, row, column, 't', utf8(v));
            } else if constexpr (std::is_same_v<T, bool>)
                add(sheet, row, column, 'b', v ? "1" : "0");
            else if constexpr (std::is_same_v<T, model::ErrorCode>)
                add(sheet, row, column, 'e', std::to_string(int(v)));
        },
        result);
}

} // namespace

std::string escape_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    return out;
}

DumpedBook dump_workbook(const model::Workbook& book) {
    DumpedBook dumped;
    for (std::size_t s = 0; s < book.sheet_count(); ++s) {
        const model::Worksheet& sheet = book.sheet(s);
        DumpedSheet out;
        out.name = utf8(sheet.name());
        sheet.for_each_cell([&](const model::CellView& cell) {
            const int row = cell.row - 1, column = cell.column - 1;
            switch (cell.kind) {
            case model::CellKind::Number:
                add(out, row, column, 'n', number(cell.number));
                break;
            case model::CellKind::Text:
                if (!cell.text.empty())
                    add(out, row, column, 't', escape_text(utf8(cell.text)));
                break;
            case model::CellKind::Boolean:
                add(out, row, column, 'b', cell.boolean ? "1" : "0");
                break;
            case model::CellKind::Error:
                add(out, row, column, 'e', std::to_string(int(cell.error)));
                break;
            case model::CellKind::Formula:
                if (cell.formula) {
                    if (auto* text = std::get_if<std::u16string>(&cell.formula->result)) {
                        if (!text->empty())
                            add(out, row, column, 't', escape_text(utf8(*text)));
                    } else {
                        add_value(out, row, column, cell.formula->result);
                    }
                }
                break;
            default:
                break;
            }
        });
        dumped.sheets.push_back(std::move(out));
    }
    return dumped;
}

DumpedBook parse_dump(const std::string& text) {
    DumpedBook book;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields[0] == "E" && fields.size() >= 2) {
            book.error = fields[1];
        } else if (fields[0] == "S" && fields.size() >= 2) {
            book.sheets.push_back({fields[1], {}});
        } else if (fields[0] == "C" && fields.size() >= 5 && !book.sheets.empty()) {
            book.sheets.back().cells[{std::stoi(fields[1]), std::stoi(fields[2])}] =
                DumpedCell{fields[3][0], fields[4]};
        }
    }
    return book;
}

} // namespace sheetserver::xls::testing
