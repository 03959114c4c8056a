#include "formula/expression.h"

#include "formula/functions.h"

#include <algorithm>
#include <array>

namespace sheetserver::formula {

namespace {

bool has_volatile_part(const Node& node) {
    if (node.kind == NodeKind::Name)
        return true; // what a name stands for is not tracked as a precedent
    if (node.kind == NodeKind::Call && node.function != k_unknown_function &&
        builtin_functions()[node.function].volatility == Volatility::Volatile)
        return true;
    for (const Node& child : node.children)
        if (has_volatile_part(child))
            return true;
    return false;
}

// ROW, COLUMN, ROWS, COLUMNS and AREAS ask where a reference is, never what it holds: a formula
// that counts the rows of an area holding it is no cycle.
bool reads_shape_only(const Node& node) {
    if (node.kind != NodeKind::Call || node.function == k_unknown_function)
        return false;
    // Looked up once: every call of every formula asks.
    static const std::array<uint16_t, 5> shape_functions = [] {
        std::array<uint16_t, 5> indexes{};
        const char16_t* names[] = {u"ROW", u"COLUMN", u"ROWS", u"COLUMNS", u"AREAS"};
        for (size_t i = 0; i < indexes.size(); ++i)
            indexes[i] = function_index(*find_function(names[i]));
        return indexes;
    }();
    return std::find(shape_functions.begin(), shape_functions.end(), node.function) != shape_functions.end();
}

// A reference written out: cells and areas, joined by the reference operators, in parentheses.
bool is_plain_reference(const Node& node) {
    switch (node.kind) {
    case NodeKind::Cell:
    case NodeKind::Area:
        return true;
    case NodeKind::Parentheses:
        return is_plain_reference(node.children[0]);
    case NodeKind::Binary:
        return (node.op == Operator::Range || node.op == Operator::Intersect || node.op == Operator::Union) &&
               is_plain_reference(node.children[0]) && is_plain_reference(node.children[1]);
    default:
        return false;
    }
}

void collect_precedents(const Node& node, std::vector<Precedent>& out) {
    if (node.kind == NodeKind::Cell || node.kind == NodeKind::Area) {
        Precedent precedent;
        if (node.sheet) {
            precedent.sheet = node.sheet->index;
            precedent.unknown_sheet = !node.sheet->index;
        }
        precedent.range = node.range();
        out.push_back(precedent);
        return;
    }
    const bool shape_only = reads_shape_only(node);
    for (const Node& child : node.children)
        if (!shape_only || !is_plain_reference(child))
            collect_precedents(child, out);
}

} // namespace

Expression::Expression(Node root) : m_root(std::move(root)), m_volatile(has_volatile_part(m_root)) {}

std::vector<Precedent> precedents_of(const Expression& expression) {
    std::vector<Precedent> out;
    collect_precedents(expression.root(), out);
    return out;
}

} // namespace sheetserver::formula
