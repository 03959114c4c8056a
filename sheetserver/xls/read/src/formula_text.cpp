#include "formula_text.h"

#include "byte_reader.h"
#include "formula/expression_text.h"
#include "formula/functions.h"

#include <string>
#include <vector>

namespace sheetserver::xls {

namespace {

using formula::Node;
using formula::NodeKind;
using formula::Operator;

// Trees deeper than this (a token array can nest as deep as it is long) are refused.
constexpr size_t k_max_stack = 1024;

std::optional<model::ErrorCode> error_literal(std::uint8_t code) {
    return model::error_code_from_byte(code);
}

// A prefix as the reader gives it ("Data", "'My sheet'") back to the sheet's name.
std::u16string unquoted(const std::u16string& prefix) {
    if (prefix.size() < 2 || prefix.front() != u'\'' || prefix.back() != u'\'')
        return prefix;
    std::u16string name;
    for (size_t i = 1; i + 1 < prefix.size(); ++i) {
        name.push_back(prefix[i]);
        if (prefix[i] == u'\'' && i + 2 < prefix.size() && prefix[i + 1] == u'\'')
            ++i;
    }
    return name;
}

class Decoder {
  public:
    Decoder(std::span<const std::uint8_t> tokens, const FormulaContext& context)
        : m_reader(tokens), m_context(context), m_biff8(context.version >= 8) {}

    std::optional<Node> run();

  private:
    struct Reference {
        std::int32_t row; // 0-based
        std::int32_t column;
        bool row_relative;
        bool column_relative;
    };

    Reference make_reference(std::uint32_t row_field, std::uint32_t column_field, bool offsets) const;
    Reference read_reference(bool offsets);
    std::pair<Reference, Reference> read_area(bool offsets);
    static formula::CellPart part(const Reference& r) {
        return {r.row + 1, r.column + 1, !r.row_relative, !r.column_relative};
    }
    static Node cell(const Reference& r) {
        Node node;
        node.kind = NodeKind::Cell;
        node.first = node.last = part(r);
        return node;
    }
    static Node area(const Reference& first, const Reference& last) {
        Node node;
        node.kind = NodeKind::Area;
        node.first = part(first);
        node.last = part(last);
        if (node.first.row == 1 && node.last.row == model::k_max_rows)
            node.shape = formula::AreaShape::Columns;
        else if (node.first.column == 1 && node.last.column == model::k_max_columns)
            node.shape = formula::AreaShape::Rows;
        return node;
    }
    static Node error(model::ErrorCode code) {
        Node node;
        node.kind = NodeKind::Error;
        node.error = code;
        return node;
    }

    bool push(Node node) {
        if (m_stack.size() >= k_max_stack)
            return false;
        m_stack.push_back(std::move(node));
        return true;
    }
    bool binary(Operator op);
    bool unary(Operator op);
    bool call(const formula::FunctionInfo& function, size_t arguments);

    ByteReader m_reader;
    const FormulaContext& m_context;
    bool m_biff8;
    std::vector<Node> m_stack;
};

Decoder::Reference Decoder::make_reference(std::uint32_t row_field, std::uint32_t column_field,
                                           bool offsets) const {
    Reference r{};
    if (m_biff8) {
        r.row_relative = column_field & 0x8000;
        r.column_relative = column_field & 0x4000;
        r.row = std::int32_t(row_field);
        r.column = std::int32_t(column_field & 0x3FFF);
        if (offsets) {
            if (r.row_relative)
                r.row = (m_context.row + std::int16_t(row_field)) & 0xFFFF;
            if (r.column_relative)
                r.column = (m_context.column + std::int8_t(column_field & 0xFF)) & 0xFF;
        }
    } else {
        r.row_relative = row_field & 0x8000;
        r.column_relative = row_field & 0x4000;
        r.row = std::int32_t(row_field & 0x3FFF);
        r.column = std::int32_t(column_field);
        if (offsets) {
            if (r.row_relative) {
                std::int32_t offset = std::int32_t(row_field & 0x3FFF);
                if (offset & 0x2000)
                    offset -= 0x4000;
                r.row = (m_context.row + offset) & 0x3FFF;
            }
            if (r.column_relative)
                r.column = (m_context.column + std::int8_t(column_field)) & 0xFF;
        }
    }
    if (r.column >= model::k_max_columns)
        r.column = model::k_max_columns - 1;
    return r;
}

//   BIFF8: row (2), column (2: bit 14 relative column, bit 15 relative row)
//   BIFF3-5: row (2: bit 14 relative column, bit 15 relative row), column (1)
Decoder::Reference Decoder::read_reference(bool offsets) {
    std::uint32_t row_field = m_reader.u16();
    std::uint32_t column_field = m_biff8 ? m_reader.u16() : m_reader.u8();
    return make_reference(row_field, column_field, offsets);
}

//   first row, last row (2 each), first column, last column (2 each in BIFF8, 1 before)
std::pair<Decoder::Reference, Decoder::Reference> Decoder::read_area(bool offsets) {
    std::uint32_t row_first = m_reader.u16(), row_last = m_reader.u16();
    std::uint32_t column_first = m_biff8 ? m_reader.u16() : m_reader.u8();
    std::uint32_t column_last = m_biff8 ? m_reader.u16() : m_reader.u8();
    return {make_reference(row_first, column_first, offsets), make_reference(row_last, column_last, offsets)};
}

bool Decoder::binary(Operator op) {
    if (m_stack.size() < 2)
        return false;
    Node node;
    node.kind = NodeKind::Binary;
    node.op = op;
    node.children.push_back(std::move(m_stack[m_stack.size() - 2]));
    node.children.push_back(std::move(m_stack.back()));
    m_stack.pop_back();
    m_stack.back() = std::move(node);
    return true;
}

bool Decoder::unary(Operator op) {
    if (m_stack.empty())
        return false;
    Node node;
    node.kind = NodeKind::Unary;
    node.op = op;
    node.children.push_back(std::move(m_stack.back()));
    m_stack.back() = std::move(node);
    return true;
}

bool Decoder::call(const formula::FunctionInfo& function, size_t arguments) {
    if (arguments > m_stack.size() || arguments < function.min_arguments ||
        arguments > function.max_arguments)
        return false;
    Node node;
    node.kind = NodeKind::Call;
    node.function = formula::function_index(function);
    for (size_t i = m_stack.size() - arguments; i < m_stack.size(); ++i)
        node.children.push_back(std::move(m_stack[i]));
    m_stack.resize(m_stack.size() - arguments);
    return push(std::move(node));
}

std::optional<Node> Decoder::run() {
    // BIFF3 and BIFF4 share BIFF5's operand layouts except for names, memory areas and 3-D
    // references, which are left undecoded there; BIFF2's differ throughout.
    if (m_context.version < 3)
        return std::nullopt;
    const bool older = m_context.version < 5;
    static constexpr Operator k_binary[] = {
        Operator::Add,       Operator::Subtract,     Operator::Multiply, Operator::Divide,
        Operator::Power,     Operator::Concatenate,  Operator::Less,     Operator::LessEqual,
        Operator::Equal,     Operator::GreaterEqual, Operator::Greater,  Operator::NotEqual,
        Operator::Intersect, Operator::Union,        Operator::Range,
    };
    while (!m_reader.at_end()) {
        const std::uint8_t token = m_reader.u8();
        const std::uint8_t base = token >= 0x20 ? std::uint8_t(0x20 | (token & 0x1F)) : token;
        if (older &&
            (base == 0x23 || (base >= 0x26 && base <= 0x29) || base == 0x2E || base == 0x2F || base >= 0x39))
            return std::nullopt;
        bool ok = true;
        switch (base) {
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
            ok = binary(k_binary[base - 0x03]);
            break;
        case 0x12:
            ok = unary(Operator::Plus);
            break;
        case 0x13:
            ok = unary(Operator::Negate);
            break;
        case 0x14:
            ok = unary(Operator::Percent);
            break;
        case 0x15: {
            if (m_stack.empty())
                return std::nullopt;
            Node node;
            node.kind = NodeKind::Parentheses;
            node.children.push_back(std::move(m_stack.back()));
            m_stack.back() = std::move(node);
            break;
        }
        case 0x16: {
            Node missing;
            missing.kind = NodeKind::Missing;
            ok = push(std::move(missing));
            break;
        }
        case 0x17: {
            const std::uint8_t count = m_reader.u8();
            Node text;
            text.kind = NodeKind::Text;
            if (m_biff8) {
                const std::uint8_t options = m_reader.u8();
                for (std::uint8_t i = 0; i < count && m_reader.ok(); ++i)
                    text.text.push_back((options & 1) ? char16_t(m_reader.u16()) : char16_t(m_reader.u8()));
            } else {
                for (std::uint8_t b : m_reader.bytes(count))
                    text.text.push_back(char16_t(b)); // code page text in formulas is rare; kept as Latin-1
            }
            ok = push(std::move(text));
            break;
        }
        case 0x19: {
            const std::uint8_t options = m_reader.u8();
            const std::uint16_t data = m_reader.u16();
            if (options & 0x04)
                m_reader.skip(std::size_t(data + 1) * 2); // CHOOSE's jump table
            if (options & 0x10)
                ok = call(*formula::find_function(u"SUM"), 1);
            break;
        }
        case 0x1C: {
            auto code = error_literal(m_reader.u8());
            if (!code)
                return std::nullopt;
            ok = push(error(*code));
            break;
        }
        case 0x1D: {
            Node boolean;
            boolean.kind = NodeKind::Boolean;
            boolean.boolean = m_reader.u8() != 0;
            ok = push(std::move(boolean));
            break;
        }
        case 0x1E:
        case 0x1F: {
            Node number;
            number.kind = NodeKind::Number;
            number.number = base == 0x1E ? double(m_reader.u16()) : m_reader.f64();
            ok = push(std::move(number));
            break;
        }
        case 0x21: {
            const formula::FunctionInfo* function = formula::find_function_by_xls_number(m_reader.u16());
            if (!function || !function->fixed_arguments())
                return std::nullopt;
            ok = call(*function, function->min_arguments);
            break;
        }
        case 0x22: {
            const size_t arguments = m_reader.u8() & 0x7F;
            const std::uint16_t number = m_reader.u16() & 0x7FFF;
            if (number == 255)
                return std::nullopt; // an add-in or macro function named by its first argument
            const formula::FunctionInfo* function = formula::find_function_by_xls_number(number);
            if (!function)
                return std::nullopt;
            ok = call(*function, arguments);
            break;
        }
        case 0x23: {
            const std::uint16_t index = m_reader.u16();
            m_reader.skip(m_biff8 ? 2 : 12);
            auto name = m_context.name ? m_context.name(index) : std::nullopt;
            if (!name)
                return std::nullopt;
            Node node;
            node.kind = NodeKind::Name;
            node.text = std::move(*name);
            ok = push(std::move(node));
            break;
        }
        case 0x24:
        case 0x2C:
            ok = push(cell(read_reference(base == 0x2C && m_context.shared)));
            break;
        case 0x25:
        case 0x2D: {
            auto [first, last] = read_area(base == 0x2D && m_context.shared);
            ok = push(area(first, last));
            break;
        }
        case 0x26:
        case 0x27:
        case 0x28:
            m_reader.skip(6); // the reference expression follows as ordinary tokens
            break;
        case 0x29:
        case 0x2E:
        case 0x2F:
            m_reader.skip(2);
            break;
        case 0x2A:
            m_reader.skip(m_biff8 ? 4 : 3);
            ok = push(error(model::ErrorCode::Reference));
            break;
        case 0x2B:
            m_reader.skip(m_biff8 ? 8 : 6);
            ok = push(error(model::ErrorCode::Reference));
            break;
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D: {
            int sheet;
            if (m_biff8) {
                sheet = m_reader.u16();
            } else {
                const std::int16_t external = m_reader.i16();
                m_reader.skip(8);
                sheet = m_reader.i16();
                m_reader.skip(2);
                if (external >= 0)
                    return std::nullopt; // a reference into another workbook
            }
            auto prefix = m_context.sheet_prefix ? m_context.sheet_prefix(sheet) : std::nullopt;
            if (!prefix)
                return std::nullopt;
            Node node;
            if (base == 0x3A) {
                node = cell(read_reference(false));
            } else if (base == 0x3B) {
                auto [first, last] = read_area(false);
                node = area(first, last);
            } else {
                m_reader.skip(base == 0x3C ? (m_biff8 ? 4 : 3) : (m_biff8 ? 8 : 6));
                node = error(model::ErrorCode::Reference);
            }
            if (*prefix == u"#REF")
                node = error(model::ErrorCode::Reference); // a sheet that was deleted
            else if (node.kind != NodeKind::Error)
                node.sheet = std::make_shared<const formula::SheetName>(
                    formula::SheetName{unquoted(*prefix), std::nullopt});
            ok = push(std::move(node));
            break;
        }
        default:
            return std::nullopt; // arrays, tables, external names and the rest
        }
        if (!ok || !m_reader.ok())
            return std::nullopt;
    }
    if (m_stack.size() != 1)
        return std::nullopt;
    return std::move(m_stack.back());
}

} // namespace

const char* builtin_function_name(std::uint16_t number) {
    // The table's names are ASCII; kept as 8-bit copies for callers that print them.
    static const std::vector<std::string> k_names = [] {
        std::vector<std::string> out(512);
        for (const formula::FunctionInfo& info : formula::builtin_functions())
            if (info.xls_number >= 0)
                out[size_t(info.xls_number)] = std::string(info.name.begin(), info.name.end());
        return out;
    }();
    if (number >= k_names.size() || k_names[number].empty())
        return nullptr;
    return k_names[number].c_str();
}

std::optional<formula::Node> formula_tree(std::span<const std::uint8_t> tokens,
                                          const FormulaContext& context) {
    if (tokens.empty())
        return std::nullopt;
    return Decoder(tokens, context).run();
}

std::optional<std::u16string> formula_text(std::span<const std::uint8_t> tokens,
                                           const FormulaContext& context) {
    auto tree = formula_tree(tokens, context);
    if (!tree)
        return std::nullopt;
    return formula::expression_text(*tree);
}

} // namespace sheetserver::xls
