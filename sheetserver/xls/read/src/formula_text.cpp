#include "formula_text.h"

#include "byte_reader.h"
#include "codepage.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace sheetserver::xls {

namespace {

struct Function {
    std::uint16_t number;
    const char* name;
    std::int8_t arguments; // -1: variable (only called through the variable-argument token)
};

// The built-in functions by number, with the fixed argument count of those that have one.
constexpr Function functions[] = {
    {0, "COUNT", -1},
    {1, "IF", -1},
    {2, "ISNA", 1},
    {3, "ISERROR", 1},
    {4, "SUM", -1},
    {5, "AVERAGE", -1},
    {6, "MIN", -1},
    {7, "MAX", -1},
    {8, "ROW", -1},
    {9, "COLUMN", -1},
    {10, "NA", 0},
    {11, "NPV", -1},
    {12, "STDEV", -1},
    {13, "DOLLAR", -1},
    {14, "FIXED", -1},
    {15, "SIN", 1},
    {16, "COS", 1},
    {17, "TAN", 1},
    {18, "ATAN", 1},
    {19, "PI", 0},
    {20, "SQRT", 1},
    {21, "EXP", 1},
    {22, "LN", 1},
    {23, "LOG10", 1},
    {24, "ABS", 1},
    {25, "INT", 1},
    {26, "SIGN", 1},
    {27, "ROUND", 2},
    {28, "LOOKUP", -1},
    {29, "INDEX", -1},
    {30, "REPT", 2},
    {31, "MID", 3},
    {32, "LEN", 1},
    {33, "VALUE", 1},
    {34, "TRUE", 0},
    {35, "FALSE", 0},
    {36, "AND", -1},
    {37, "OR", -1},
    {38, "NOT", 1},
    {39, "MOD", 2},
    {40, "DCOUNT", 3},
    {41, "DSUM", 3},
    {42, "DAVERAGE", 3},
    {43, "DMIN", 3},
    {44, "DMAX", 3},
    {45, "DSTDEV", 3},
    {46, "VAR", -1},
    {47, "DVAR", 3},
    {48, "TEXT", 2},
    {49, "LINEST", -1},
    {50, "TREND", -1},
    {51, "LOGEST", -1},
    {52, "GROWTH", -1},
    {56, "PV", -1},
    {57, "FV", -1},
    {58, "NPER", -1},
    {59, "PMT", -1},
    {60, "RATE", -1},
    {61, "MIRR", 3},
    {62, "IRR", -1},
    {63, "RAND", 0},
    {64, "MATCH", -1},
    {65, "DATE", 3},
    {66, "TIME", 3},
    {67, "DAY", 1},
    {68, "MONTH", 1},
    {69, "YEAR", 1},
    {70, "WEEKDAY", -1},
    {71, "HOUR", 1},
    {72, "MINUTE", 1},
    {73, "SECOND", 1},
    {74, "NOW", 0},
    {75, "AREAS", 1},
    {76, "ROWS", 1},
    {77, "COLUMNS", 1},
    {78, "OFFSET", -1},
    {82, "SEARCH", -1},
    {83, "TRANSPOSE", 1},
    {86, "TYPE", 1},
    {97, "ATAN2", 2},
    {98, "ASIN", 1},
    {99, "ACOS", 1},
    {100, "CHOOSE", -1},
    {101, "HLOOKUP", -1},
    {102, "VLOOKUP", -1},
    {105, "ISREF", 1},
    {109, "LOG", -1},
    {111, "CHAR", 1},
    {112, "LOWER", 1},
    {113, "UPPER", 1},
    {114, "PROPER", 1},
    {115, "LEFT", -1},
    {116, "RIGHT", -1},
    {117, "EXACT", 2},
    {118, "TRIM", 1},
    {119, "REPLACE", 4},
    {120, "SUBSTITUTE", -1},
    {121, "CODE", 1},
    {124, "FIND", -1},
    {125, "CELL", -1},
    {126, "ISERR", 1},
    {127, "ISTEXT", 1},
    {128, "ISNUMBER", 1},
    {129, "ISBLANK", 1},
    {130, "T", 1},
    {131, "N", 1},
    {140, "DATEVALUE", 1},
    {141, "TIMEVALUE", 1},
    {142, "SLN", 3},
    {143, "SYD", 4},
    {144, "DDB", -1},
    {148, "INDIRECT", -1},
    {162, "CLEAN", 1},
    {163, "MDETERM", 1},
    {164, "MINVERSE", 1},
    {165, "MMULT", 2},
    {167, "IPMT", -1},
    {168, "PPMT", -1},
    {169, "COUNTA", -1},
    {183, "PRODUCT", -1},
    {184, "FACT", 1},
    {189, "DPRODUCT", 3},
    {190, "ISNONTEXT", 1},
    {193, "STDEVP", -1},
    {194, "VARP", -1},
    {195, "DSTDEVP", 3},
    {196, "DVARP", 3},
    {197, "TRUNC", -1},
    {198, "ISLOGICAL", 1},
    {199, "DCOUNTA", 3},
    {204, "USDOLLAR", -1},
    {205, "FINDB", -1},
    {206, "SEARCHB", -1},
    {207, "REPLACEB", 4},
    {208, "LEFTB", -1},
    {209, "RIGHTB", -1},
    {210, "MIDB", 3},
    {211, "LENB", 1},
    {212, "ROUNDUP", 2},
    {213, "ROUNDDOWN", 2},
    {214, "ASC", 1},
    {215, "DBCS", 1},
    {216, "RANK", -1},
    {219, "ADDRESS", -1},
    {220, "DAYS360", -1},
    {221, "TODAY", 0},
    {222, "VDB", -1},
    {227, "MEDIAN", -1},
    {228, "SUMPRODUCT", -1},
    {229, "SINH", 1},
    {230, "COSH", 1},
    {231, "TANH", 1},
    {232, "ASINH", 1},
    {233, "ACOSH", 1},
    {234, "ATANH", 1},
    {235, "DGET", 3},
    {244, "INFO", 1},
    {247, "DB", -1},
    {252, "FREQUENCY", 2},
    {261, "ERROR.TYPE", 1},
    {269, "AVEDEV", -1},
    {270, "BETADIST", -1},
    {271, "GAMMALN", 1},
    {272, "BETAINV", -1},
    {273, "BINOMDIST", 4},
    {274, "CHIDIST", 2},
    {275, "CHIINV", 2},
    {276, "COMBIN", 2},
    {277, "CONFIDENCE", 3},
    {278, "CRITBINOM", 3},
    {279, "EVEN", 1},
    {280, "EXPONDIST", 3},
    {281, "FDIST", 3},
    {282, "FINV", 3},
    {283, "FISHER", 1},
    {284, "FISHERINV", 1},
    {285, "FLOOR", 2},
    {286, "GAMMADIST", 4},
    {287, "GAMMAINV", 3},
    {288, "CEILING", 2},
    {289, "HYPGEOMDIST", 4},
    {290, "LOGNORMDIST", 3},
    {291, "LOGINV", 3},
    {292, "NEGBINOMDIST", 3},
    {293, "NORMDIST", 4},
    {294, "NORMSDIST", 1},
    {295, "NORMINV", 3},
    {296, "NORMSINV", 1},
    {297, "STANDARDIZE", 3},
    {298, "ODD", 1},
    {299, "PERMUT", 2},
    {300, "POISSON", 3},
    {301, "TDIST", 3},
    {302, "WEIBULL", 4},
    {303, "SUMXMY2", 2},
    {304, "SUMX2MY2", 2},
    {305, "SUMX2PY2", 2},
    {306, "CHITEST", 2},
    {307, "CORREL", 2},
    {308, "COVAR", 2},
    {309, "FORECAST", 3},
    {310, "FTEST", 2},
    {311, "INTERCEPT", 2},
    {312, "PEARSON", 2},
    {313, "RSQ", 2},
    {314, "STEYX", 2},
    {315, "SLOPE", 2},
    {316, "TTEST", 4},
    {317, "PROB", -1},
    {318, "DEVSQ", -1},
    {319, "GEOMEAN", -1},
    {320, "HARMEAN", -1},
    {321, "SUMSQ", -1},
    {322, "KURT", -1},
    {323, "SKEW", -1},
    {324, "ZTEST", -1},
    {325, "LARGE", 2},
    {326, "SMALL", 2},
    {327, "QUARTILE", 2},
    {328, "PERCENTILE", 2},
    {329, "PERCENTRANK", -1},
    {330, "MODE", -1},
    {331, "TRIMMEAN", 2},
    {332, "TINV", 2},
    {336, "CONCATENATE", -1},
    {337, "POWER", 2},
    {342, "RADIANS", 1},
    {343, "DEGREES", 1},
    {344, "SUBTOTAL", -1},
    {345, "SUMIF", -1},
    {346, "COUNTIF", 2},
    {347, "COUNTBLANK", 1},
    {350, "ISPMT", 4},
    {351, "DATEDIF", 3},
    {352, "DATESTRING", 1},
    {353, "NUMBERSTRING", 2},
    {354, "ROMAN", -1},
    {358, "GETPIVOTDATA", -1},
    {359, "HYPERLINK", -1},
    {360, "PHONETIC", 1},
    {361, "AVERAGEA", -1},
    {362, "MAXA", -1},
    {363, "MINA", -1},
    {364, "STDEVPA", -1},
    {365, "VARPA", -1},
    {366, "STDEVA", -1},
    {367, "VARA", -1},
};

const Function* find_function(std::uint16_t number) {
    for (const Function& function : functions)
        if (function.number == number)
            return &function;
    return nullptr;
}

std::u16string ascii(const char* text) {
    std::u16string result;
    for (; *text; ++text)
        result.push_back(char16_t(static_cast<unsigned char>(*text)));
    return result;
}

std::u16string column_text(std::int32_t column) {
    std::u16string letters;
    for (std::int32_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), char16_t(u'A' + (n - 1) % 26));
    return letters;
}

std::u16string number_text(double value) {
    char buffer[32];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return ascii(buffer);
}

const char* error_literal(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    default:
        return nullptr;
    }
}

class Decoder {
  public:
    Decoder(std::span<const std::uint8_t> tokens, const FormulaContext& context)
        : m_reader(tokens), m_context(context), m_biff8(context.version >= 8) {}

    std::optional<std::u16string> run();

  private:
    struct Reference {
        std::int32_t row;
        std::int32_t column;
        bool row_relative;
        bool column_relative;
    };

    Reference read_reference(bool relative_offsets);
    std::u16string reference_text(const Reference& reference) const;
    bool binary(const char* op);
    bool call(const Function& function, int arguments);

    ByteReader m_reader;
    const FormulaContext& m_context;
    bool m_biff8;
    std::vector<std::u16string> m_stack;
};

Decoder::Reference Decoder::read_reference(bool relative_offsets) {
    Reference reference{};
    std::uint32_t row_field, column_field;
    if (m_biff8) {
        row_field = m_reader.u16();
        column_field = m_reader.u16();
        reference.row_relative = column_field & 0x4000;
        reference.column_relative = column_field & 0x8000;
        reference.row = std::int32_t(row_field);
        reference.column = std::int32_t(column_field & 0x3FFF);
        if (relative_offsets) {
            if (reference.row_relative)
                reference.row = (m_context.row + std::int16_t(row_field)) & 0xFFFF;
            if (reference.column_relative)
                reference.column = (m_context.column + std::int8_t(column_field & 0xFF)) & 0xFF;
        }
    } else {
        row_field = m_reader.u16();
        column_field = m_reader.u8();
        reference.row_relative = row_field & 0x8000;
        reference.column_relative = row_field & 0x4000;
        reference.row = std::int32_t(row_field & 0x3FFF);
        reference.column = std::int32_t(column_field);
        if (relative_offsets) {
            if (reference.row_relative) {
                std::int32_t offset = std::int32_t(row_field & 0x3FFF);
                if (offset & 0x2000)
                    offset -= 0x4000;
                reference.row = (m_context.row + offset) & 0x3FFF;
            }
            if (reference.column_relative)
                reference.column = (m_context.column + std::int8_t(column_field)) & 0xFF;
        }
    }
    return reference;
}

std::u16string Decoder::reference_text(const Reference& reference) const {
    std::u16string text;
    if (!reference.column_relative)
        text += u'$';
    text += column_text(reference.column);
    if (!reference.row_relative)
        text += u'$';
    text += number_text(reference.row + 1);
    return text;
}

bool Decoder::binary(const char* op) {
    if (m_stack.size() < 2)
        return false;
    std::u16string right = std::move(m_stack.back());
    m_stack.pop_back();
    m_stack.back() += ascii(op) + right;
    return true;
}

bool Decoder::call(const Function& function, int arguments) {
    if (arguments < 0 || std::size_t(arguments) > m_stack.size())
        return false;
    std::u16string text = ascii(function.name) + u"(";
    for (std::size_t i = m_stack.size() - arguments; i < m_stack.size(); ++i) {
        if (i != m_stack.size() - arguments)
            text += u',';
        text += m_stack[i];
    }
    text += u')';
    m_stack.resize(m_stack.size() - arguments);
    m_stack.push_back(std::move(text));
    return true;
}

std::optional<std::u16string> Decoder::run() {
    // BIFF3 and BIFF4 share BIFF5's operand layouts except for names, memory areas and 3-D
    // references, which are left undecoded there; BIFF2's differ throughout.
    if (m_context.version < 3)
        return std::nullopt;
    const bool older = m_context.version < 5;
    const bool n_offsets = m_context.shared;
    while (!m_reader.at_end()) {
        const std::uint8_t token = m_reader.u8();
        const std::uint8_t base = token >= 0x20 ? std::uint8_t(0x20 | (token & 0x1F)) : token;
        if (older &&
            (base == 0x23 || (base >= 0x26 && base <= 0x29) || base == 0x2E || base == 0x2F || base >= 0x39))
            return std::nullopt;
        switch (base) {
        case 0x03:
            if (!binary("+"))
                return std::nullopt;
            break;
        case 0x04:
            if (!binary("-"))
                return std::nullopt;
            break;
        case 0x05:
            if (!binary("*"))
                return std::nullopt;
            break;
        case 0x06:
            if (!binary("/"))
                return std::nullopt;
            break;
        case 0x07:
            if (!binary("^"))
                return std::nullopt;
            break;
        case 0x08:
            if (!binary("&"))
                return std::nullopt;
            break;
        case 0x09:
            if (!binary("<"))
                return std::nullopt;
            break;
        case 0x0A:
            if (!binary("<="))
                return std::nullopt;
            break;
        case 0x0B:
            if (!binary("="))
                return std::nullopt;
            break;
        case 0x0C:
            if (!binary(">="))
                return std::nullopt;
            break;
        case 0x0D:
            if (!binary(">"))
                return std::nullopt;
            break;
        case 0x0E:
            if (!binary("<>"))
                return std::nullopt;
            break;
        case 0x0F:
            if (!binary(" "))
                return std::nullopt;
            break;
        case 0x10:
            if (!binary(","))
                return std::nullopt;
            break;
        case 0x11:
            if (!binary(":"))
                return std::nullopt;
            break;
        case 0x12:
        case 0x13:
            if (m_stack.empty())
                return std::nullopt;
            m_stack.back().insert(m_stack.back().begin(), base == 0x12 ? u'+' : u'-');
            break;
        case 0x14:
            if (m_stack.empty())
                return std::nullopt;
            m_stack.back() += u'%';
            break;
        case 0x15:
            if (m_stack.empty())
                return std::nullopt;
            m_stack.back() = u"(" + m_stack.back() + u")";
            break;
        case 0x16:
            m_stack.emplace_back();
            break;
        case 0x17: {
            const std::uint8_t count = m_reader.u8();
            std::u16string text;
            if (m_biff8) {
                const std::uint8_t options = m_reader.u8();
                for (std::uint8_t i = 0; i < count && m_reader.ok(); ++i)
                    text.push_back((options & 1) ? char16_t(m_reader.u16()) : char16_t(m_reader.u8()));
            } else {
                auto bytes = m_reader.bytes(count);
                for (std::uint8_t b : bytes)
                    text.push_back(char16_t(b)); // code page text in formulas is rare; kept as Latin-1
            }
            std::u16string quoted = u"\"";
            for (char16_t c : text) {
                quoted.push_back(c);
                if (c == u'"')
                    quoted.push_back(c);
            }
            m_stack.push_back(quoted + u"\"");
            break;
        }
        case 0x19: {
            const std::uint8_t options = m_reader.u8();
            const std::uint16_t data = m_reader.u16();
            if (options & 0x04)
                m_reader.skip(std::size_t(data + 1) * 2); // CHOOSE's jump table
            if (options & 0x10) {
                if (m_stack.empty())
                    return std::nullopt;
                m_stack.back() = u"SUM(" + m_stack.back() + u")";
            }
            break;
        }
        case 0x1C: {
            const char* text = error_literal(m_reader.u8());
            if (!text)
                return std::nullopt;
            m_stack.push_back(ascii(text));
            break;
        }
        case 0x1D:
            m_stack.push_back(m_reader.u8() ? u"TRUE" : u"FALSE");
            break;
        case 0x1E:
            m_stack.push_back(number_text(m_reader.u16()));
            break;
        case 0x1F:
            m_stack.push_back(number_text(m_reader.f64()));
            break;
        case 0x21: {
            const std::uint16_t number = m_reader.u16();
            const Function* function = find_function(number);
            if (!function || function->arguments < 0 || !call(*function, function->arguments))
                return std::nullopt;
            break;
        }
        case 0x22: {
            const int arguments = m_reader.u8() & 0x7F;
            const std::uint16_t number = m_reader.u16() & 0x7FFF;
            if (number == 255)
                return std::nullopt; // an add-in or macro function named by its first argument
            const Function* function = find_function(number);
            if (!function || !call(*function, arguments))
                return std::nullopt;
            break;
        }
        case 0x23: {
            const std::uint16_t index = m_reader.u16();
            m_reader.skip(m_biff8 ? 2 : 12);
            auto name = m_context.name ? m_context.name(index) : std::nullopt;
            if (!name)
                return std::nullopt;
            m_stack.push_back(*name);
            break;
        }
        case 0x24:
        case 0x2C: {
            auto reference = read_reference(base == 0x2C && n_offsets);
            m_stack.push_back(reference_text(reference));
            break;
        }
        case 0x25:
        case 0x2D: {
            const bool offsets = base == 0x2D && n_offsets;
            Reference first{}, last{};
            if (m_biff8) {
                // Rows first, then columns, each with its flags.
                const std::uint16_t row_first = m_reader.u16(), row_last = m_reader.u16();
                const std::uint16_t column_first = m_reader.u16(), column_last = m_reader.u16();
                auto make = [&](std::uint16_t row, std::uint16_t column) {
                    Reference r{};
                    r.row_relative = column & 0x4000;
                    r.column_relative = column & 0x8000;
                    r.row = row;
                    r.column = column & 0x3FFF;
                    if (offsets) {
                        if (r.row_relative)
                            r.row = (m_context.row + std::int16_t(row)) & 0xFFFF;
                        if (r.column_relative)
                            r.column = (m_context.column + std::int8_t(column & 0xFF)) & 0xFF;
                    }
                    return r;
                };
                first = make(row_first, column_first);
                last = make(row_last, column_last);
            } else {
                const std::uint16_t row_first = m_reader.u16(), row_last = m_reader.u16();
                const std::uint8_t column_first = m_reader.u8(), column_last = m_reader.u8();
                auto make = [&](std::uint16_t row, std::uint8_t column) {
                    Reference r{};
                    r.row_relative = row & 0x8000;
                    r.column_relative = row & 0x4000;
                    r.row = row & 0x3FFF;
                    r.column = column;
                    if (offsets) {
                        if (r.row_relative) {
                            std::int32_t offset = row & 0x3FFF;
                            if (offset & 0x2000)
                                offset -= 0x4000;
                            r.row = (m_context.row + offset) & 0x3FFF;
                        }
                        if (r.column_relative)
                            r.column = (m_context.column + std::int8_t(column)) & 0xFF;
                    }
                    return r;
                };
                first = make(row_first, column_first);
                last = make(row_last, column_last);
            }
            m_stack.push_back(reference_text(first) + u":" + reference_text(last));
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
            m_stack.push_back(u"#REF!");
            break;
        case 0x2B:
            m_reader.skip(m_biff8 ? 8 : 6);
            m_stack.push_back(u"#REF!");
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
            std::u16string text;
            if (base == 0x3A) {
                text = reference_text(read_reference(false));
            } else if (base == 0x3B) {
                Reference first{}, last{};
                if (m_biff8) {
                    const std::uint16_t row_first = m_reader.u16(), row_last = m_reader.u16();
                    const std::uint16_t column_first = m_reader.u16(), column_last = m_reader.u16();
                    first = {row_first, column_first & 0x3FFF, bool(column_first & 0x4000),
                             bool(column_first & 0x8000)};
                    last = {row_last, column_last & 0x3FFF, bool(column_last & 0x4000),
                            bool(column_last & 0x8000)};
                } else {
                    const std::uint16_t row_first = m_reader.u16(), row_last = m_reader.u16();
                    const std::uint8_t column_first = m_reader.u8(), column_last = m_reader.u8();
                    first = {row_first & 0x3FFF, column_first, bool(row_first & 0x8000),
                             bool(row_first & 0x4000)};
                    last = {row_last & 0x3FFF, column_last, bool(row_last & 0x8000), bool(row_last & 0x4000)};
                }
                text = reference_text(first) + u":" + reference_text(last);
            } else {
                m_reader.skip(base == 0x3C ? (m_biff8 ? 4 : 3) : (m_biff8 ? 8 : 6));
                text = u"#REF!";
            }
            m_stack.push_back(*prefix + u"!" + text);
            break;
        }
        default:
            return std::nullopt; // arrays, tables, external names and the rest
        }
        if (!m_reader.ok())
            return std::nullopt;
    }
    if (m_stack.size() != 1)
        return std::nullopt;
    return m_stack.back();
}

} // namespace

const char* builtin_function_name(std::uint16_t number) {
    const Function* function = find_function(number);
    return function ? function->name : nullptr;
}

std::optional<std::u16string> formula_text(std::span<const std::uint8_t> tokens,
                                           const FormulaContext& context) {
    if (tokens.empty())
        return std::nullopt;
    Decoder decoder(tokens, context);
    return decoder.run();
}

} // namespace sheetserver::xls
