// The corpus as the reference: every formula of the shared .xls files recalculated from its
// inputs (the cells it reads, formula cells giving their stored results) and compared with the
// result the program that saved the file stored. Prints the table per function (formulas,
// supported, equal) and the formulas that differ.

#include "formula/evaluator.h"
#include "formula/expression_text.h"
#include "formula/functions.h"
#include "formula/parser.h"
#include "text/utf.h"
#include "xls/read/read_workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace sheetserver::formula {
namespace {

std::string utf8(std::u16string_view text) {
    return ::text::utf8_from_utf16(text);
}

std::string describe(const Scalar& value) {
    switch (value.index()) {
    case 0:
        return "(empty)";
    case 1: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(value));
        return buffer;
    }
    case 2:
        return "\"" + utf8(std::get<std::u16string>(value)) + "\"";
    case 3:
        return std::get<bool>(value) ? "TRUE" : "FALSE";
    default:
        return utf8(model::error_text(std::get<ErrorCode>(value)));
    }
}

// Numbers to 1e-9 of the larger magnitude; a stored empty text and an empty result agree.
bool agrees(const Scalar& ours, const Scalar& stored) {
    if (auto* a = std::get_if<double>(&ours)) {
        auto* b = std::get_if<double>(&stored);
        return b && (*a == *b || std::fabs(*a - *b) <= 1e-9 * std::max(std::fabs(*a), std::fabs(*b)));
    }
    auto* text = std::get_if<std::u16string>(&stored);
    if (std::holds_alternative<Empty>(ours) && text && text->empty())
        return true;
    return ours == stored;
}

void functions_of(const Node& node, std::set<std::u16string>& out) {
    if (node.kind == NodeKind::Call)
        out.insert(node.function == k_unknown_function
                       ? node.text
                       : std::u16string(builtin_functions()[node.function].name));
    for (const Node& child : node.children)
        functions_of(child, out);
}

bool uses_names(const Node& node) {
    if (node.kind == NodeKind::Name)
        return true;
    for (const Node& child : node.children)
        if (uses_names(child))
            return true;
    return false;
}

struct Tally {
    int formulas = 0;
    int supported = 0;
    int compared = 0;
    int equal = 0;
};

TEST(CorpusRecalculation, every_formula_gives_the_stored_result) {
    const std::filesystem::path folder = FORMULA_CORPUS_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing: the corpus is needed";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".xls")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::map<std::u16string, Tally> by_function;
    Tally total, volatile_formulas;
    int undecoded = 0, round_trip_failures = 0, files_read = 0, other_books = 0;
    std::vector<std::string> differences;
    for (const auto& path : files) {
        auto book = xls::read_workbook_file(path.string());
        if (!book)
            continue;
        ++files_read;
        ParseContext context{.find_sheet = [&](std::u16string_view name) { return book->find_sheet(name); }};
        for (size_t s = 0; s < book->sheet_count(); ++s) {
            book->sheet(s).for_each_cell([&](const model::CellView& cell) {
                if (!cell.formula)
                    return;
                ++total.formulas;
                const std::u16string& text = cell.formula->text;
                if (text == u"=") {
                    ++undecoded; // tokens the reader does not decode (add-in functions, arrays ...)
                    by_function[u"(not decoded)"].formulas++;
                    return;
                }
                auto parsed = parse_formula(text, context);
                if (!parsed) {
                    ++round_trip_failures;
                    differences.push_back(path.filename().string() + ": " + utf8(text) +
                                          " does not parse: " + parsed.error().message);
                    return;
                }
                if (u"=" + expression_text(parsed->root()) != text) {
                    ++round_trip_failures;
                    differences.push_back(path.filename().string() + ": " + utf8(text) + " prints back as " +
                                          utf8(expression_text(parsed->root())));
                }
                std::set<std::u16string> names;
                functions_of(parsed->root(), names);
                if (names.empty())
                    names.insert(u"(operators only)");
                bool supported = !uses_unimplemented_function(parsed->root());
                if (uses_names(parsed->root()))
                    by_function[u"(defined name)"].formulas++;
                for (const auto& name : names) {
                    Tally& t = by_function[name];
                    ++t.formulas;
                    t.supported += supported;
                }
                if (!supported)
                    return;
                ++total.supported;
                if (names.count(u"NOW") || names.count(u"TODAY") || names.count(u"RAND") ||
                    names.count(u"RANDBETWEEN")) {
                    ++volatile_formulas.formulas; // the moment or the chance they saw is gone
                    return;
                }
                if (reads_another_book(parsed->root())) {
                    ++other_books;
                    return;
                }
                ++total.compared;
                // A cell of an array formula takes its element of the whole range's array.
                const auto array = book->sheet(s).array_formula_at({cell.row, cell.column});
                EvaluationContext at{.book = *book,
                                     .sheet = s,
                                     .row = cell.row,
                                     .column = cell.column,
                                     .now = 0,
                                     .array_formula = array.has_value(),
                                     .array_origin = array ? array->first : model::CellAddress{1, 1}};
                Scalar ours = evaluate_cell(*parsed, at);
                if (agrees(ours, cell.formula->result)) {
                    ++total.equal;
                    for (const auto& name : names)
                        ++by_function[name].equal;
                } else {
                    differences.push_back(path.filename().string() + " " + utf8(book->sheet(s).name()) + "!" +
                                          model::column_letters(cell.column) + std::to_string(cell.row) +
                                          " " + utf8(text) + ": stored " + describe(cell.formula->result) +
                                          ", ours " + describe(ours));
                }
            });
        }
    }

    std::printf("%-16s %9s %9s %9s\n", "function", "formulas", "supported", "equal");
    for (const auto& [name, t] : by_function)
        std::printf("%-16s %9d %9d %9d\n", utf8(name).c_str(), t.formulas, t.supported, t.equal);
    std::printf("\n%d files read, %d formulas: %d undecoded by the reader, %d use only supported functions "
                "(%d read the clock or chance, %d another workbook, not compared), %d of the %d compared "
                "equal\n",
                files_read, total.formulas, undecoded, total.supported, volatile_formulas.formulas,
                other_books, total.equal, total.compared);
    std::printf("%zu differ or do not read back:\n", differences.size());
    for (size_t i = 0; i < differences.size() && i < 200; ++i)
        std::printf("  %s\n", differences[i].c_str());

    ASSERT_GT(total.formulas, 0);
    const double supported_share = double(total.supported) / total.formulas;
    const double equal_share = total.compared ? double(total.equal) / total.compared : 0;
    EXPECT_GE(supported_share, 0.95) << "formulas that use only supported functions";
    EXPECT_GE(equal_share, 0.995) << "supported formulas that recalculate to the stored result";
    EXPECT_EQ(round_trip_failures, 0)
        << "formula texts the parser does not read back as the decoder wrote them";
}

} // namespace
} // namespace sheetserver::formula
