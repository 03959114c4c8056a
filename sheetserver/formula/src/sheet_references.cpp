#include "formula/sheet_references.h"

#include "evaluation.h"
#include "formula/expression_text.h"
#include "formula/parser.h"

#include <memory>
#include <vector>

namespace sheetserver::formula {

namespace {

// Gives every reference to the old sheet the new name; whether any did.
bool rename_in(Node& node, std::u16string_view old_name, const std::shared_ptr<const SheetName>& renamed) {
    bool changed = false;
    if (node.sheet && detail::same_text_ignoring_case(node.sheet->name, old_name)) {
        node.sheet = renamed;
        changed = true;
    }
    for (Node& child : node.children)
        changed = rename_in(child, old_name, renamed) || changed;
    return changed;
}

} // namespace

std::optional<std::u16string> with_sheet_renamed(std::u16string_view text, std::u16string_view old_name,
                                                 std::u16string_view new_name) {
    // Most formulas name no sheet at all: not worth parsing.
    if (text.find(u'!') == std::u16string_view::npos)
        return std::nullopt;
    auto parsed = parse_formula(text);
    if (!parsed)
        return std::nullopt;
    Node root = parsed->root();
    auto renamed = std::make_shared<const SheetName>(SheetName{std::u16string(new_name), std::nullopt});
    if (!rename_in(root, old_name, renamed))
        return std::nullopt;
    return u"=" + expression_text(root);
}

size_t rename_sheet_references(model::Workbook& book, std::u16string_view old_name,
                               std::u16string_view new_name) {
    struct Rewrite {
        int32_t row;
        int32_t column;
        std::u16string text;
        model::FormulaResult result;
    };
    size_t rewritten = 0;
    for (size_t s = 0; s < book.sheet_count(); ++s) {
        model::Worksheet& sheet = book.sheet(s);
        std::vector<Rewrite> rewrites;
        sheet.for_each_cell([&](const model::CellView& cell) {
            if (!cell.formula)
                return;
            if (auto text = with_sheet_renamed(cell.formula->text, old_name, new_name))
                rewrites.push_back({cell.row, cell.column, std::move(*text), cell.formula->result});
        });
        for (Rewrite& rewrite : rewrites)
            if (sheet.set_formula(rewrite.row, rewrite.column, rewrite.text, std::move(rewrite.result)))
                ++rewritten;
    }
    // A defined name's formula is kept without its "=".
    std::vector<model::DefinedName> renamed_names;
    for (const model::DefinedName& name : book.defined_names().all())
        if (auto text = with_sheet_renamed(u"=" + name.formula, old_name, new_name))
            renamed_names.push_back({name.name, name.sheet, text->substr(1)});
    for (model::DefinedName& name : renamed_names)
        book.defined_names().set(std::move(name));
    return rewritten + renamed_names.size();
}

} // namespace sheetserver::formula
