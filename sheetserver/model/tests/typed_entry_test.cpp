#include "model/typed_entry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>

using namespace sheetserver::model;

namespace {

struct EntryCase {
    const char16_t* typed;
    CellValue value;
    std::optional<uint16_t> hint;
};

std::string show(const CellValue& value) {
    switch (kind_of(value)) {
    case CellKind::Empty:
        return "empty";
    case CellKind::Number:
        return "number " + std::to_string(std::get<double>(value));
    case CellKind::Text:
        return "text of " + std::to_string(std::get<Text>(value).characters.size()) + " units";
    case CellKind::Boolean:
        return std::get<bool>(value) ? "TRUE" : "FALSE";
    case CellKind::Error:
        return "error " + std::to_string(int(std::get<ErrorCode>(value)));
    case CellKind::Formula:
        return "formula";
    }
    return "?";
}

} // namespace

TEST(TypedEntry, turns_typed_text_into_the_value_the_cell_takes) {
    const EntryCase cases[] = {
        {u"", Empty{}, std::nullopt},
        {u"42", 42.0, std::nullopt},
        {u"-3.25", -3.25, std::nullopt},
        {u"+7", 7.0, std::nullopt},
        {u".5", 0.5, std::nullopt},
        {u"5.", 5.0, std::nullopt},
        {u"  12  ", 12.0, std::nullopt},
        {u"1e3", 1000.0, uint16_t(11)},
        {u"-2.5E-2", -0.025, uint16_t(11)},
        {u"1,234", 1234.0, uint16_t(3)},
        {u"-1,234,567.5", -1234567.5, uint16_t(4)},
        {u"12,345,678", 12345678.0, uint16_t(3)},
        {u"5%", 0.05, uint16_t(9)},
        {u"12.5%", 0.125, uint16_t(10)},
        {u"-5 %", -0.05, uint16_t(9)},
        {u"TRUE", true, std::nullopt},
        {u"false", false, std::nullopt},
        {u"True", true, std::nullopt},
        {u"#N/A", ErrorCode::NotAvailable, std::nullopt},
        {u"#div/0!", ErrorCode::DivideByZero, std::nullopt},
        {u"'0123", Text{u"0123"}, std::nullopt},
        {u"'TRUE", Text{u"TRUE"}, std::nullopt},
        {u"'", Text{u""}, std::nullopt},
        {u"=SUM(A1:A3)", Formula{u"=SUM(A1:A3)", Empty{}}, std::nullopt},
        {u"=", Text{u"="}, std::nullopt},
        {u"2024-03-01", 45352.0, uint16_t(14)},
        {u"1900-03-01", 61.0, uint16_t(14)},
        {u"2023-02-29", Text{u"2023-02-29"}, std::nullopt},
        {u"2024-3-1", Text{u"2024-3-1"}, std::nullopt},
        // Not numbers: stay text exactly as typed.
        {u"1,23", Text{u"1,23"}, std::nullopt},
        {u"1,2345", Text{u"1,2345"}, std::nullopt},
        {u"1,23,456", Text{u"1,23,456"}, std::nullopt},
        {u"1234,567", Text{u"1234,567"}, std::nullopt},
        {u",123", Text{u",123"}, std::nullopt},
        {u"1e", Text{u"1e"}, std::nullopt},
        {u"1e999", Text{u"1e999"}, std::nullopt},
        {u"12abc", Text{u"12abc"}, std::nullopt},
        {u"%", Text{u"%"}, std::nullopt},
        {u"-", Text{u"-"}, std::nullopt},
        {u".", Text{u"."}, std::nullopt},
        {u"Итого", Text{u"Итого"}, std::nullopt},
        {u" text ", Text{u" text "}, std::nullopt},
        {u"TRUEX", Text{u"TRUEX"}, std::nullopt},
    };
    for (const EntryCase& c : cases) {
        TypedEntry entry = parse_typed_entry(c.typed, DateSystem::System1900);
        std::u16string typed(c.typed);
        std::string label(typed.begin(), typed.end()); // readable for the ASCII cases
        EXPECT_EQ(entry.value, c.value)
            << "typed \"" << label << "\" gave " << show(entry.value) << ", expected " << show(c.value);
        EXPECT_EQ(entry.format_hint, c.hint) << label;
        // The variant without the copy agrees, and leaves exactly the texts taken as typed to the
        // caller.
        std::optional<TypedEntry> value = parse_typed_value(c.typed, DateSystem::System1900);
        const auto* text = std::get_if<Text>(&c.value);
        if (text && text->characters == typed) {
            EXPECT_FALSE(value.has_value()) << label;
        } else {
            ASSERT_TRUE(value.has_value()) << label;
            EXPECT_EQ(value->value, c.value) << label;
            EXPECT_EQ(value->format_hint, c.hint) << label;
        }
    }
}

// The numbers of typed entries are the C library's reading of their digits, to the last bit,
// also where rounding is hardest and where the text is long or the value leaves the range.
TEST(TypedEntry, numbers_round_as_the_c_library_reads_them) {
    const std::string texts[] = {
        "0.1",
        "315.5",
        "-0",
        "+0.0",
        "9007199254740993",
        "9007199254740992.5",
        "2.2250738585072011e-308",
        "2.2250738585072012e-308",
        "4.9e-324",
        "2e-324",
        "1e-400",
        "1.7976931348623157e308",
        "0.30000000000000004441",
        "123456789012345678901234567890",
        "1." + std::string(80, '0') + "1",
        std::string(70, '9') + "." + std::string(30, '9'),
        "7.0e+22",
        "8.589973e9",
        "+1e-5",
        // Up to 15 digits and past them: the digits over a power of ten, and the long way.
        "123456789012345",
        "1234567.89012345",
        "9.99999999999999",
        "0.00000000000001",
        "-0.000000000000001",
        "999999999999999.9",
        "4503599627370497.5",
    };
    for (const std::string& ascii : texts) {
        std::u16string typed(ascii.begin(), ascii.end());
        TypedEntry entry = parse_typed_entry(typed, DateSystem::System1900);
        const double* number = std::get_if<double>(&entry.value);
        ASSERT_NE(number, nullptr) << ascii << " gave " << show(entry.value);
        const double expected = std::strtod(ascii.c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<uint64_t>(*number), std::bit_cast<uint64_t>(expected)) << ascii;
    }
    // Many decimals of 1 to 17 digits with the point anywhere, from a fixed sequence.
    uint64_t state = 12345;
    for (int n = 0; n < 20000; ++n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int digits = 1 + int(state >> 59) % 17;
        std::string ascii = (state >> 20) % 3 == 0 ? "-" : "";
        std::string number = std::to_string(state).substr(0, size_t(digits));
        const size_t point = size_t(state >> 8) % (number.size() + 1);
        ascii += number.substr(0, point) + "." + number.substr(point);
        std::u16string typed(ascii.begin(), ascii.end());
        TypedEntry entry = parse_typed_entry(typed, DateSystem::System1900);
        const double* value = std::get_if<double>(&entry.value);
        ASSERT_NE(value, nullptr) << ascii;
        EXPECT_EQ(std::bit_cast<uint64_t>(*value),
                  std::bit_cast<uint64_t>(std::strtod(ascii.c_str(), nullptr)))
            << ascii;
    }
}

TEST(TypedEntry, iso_dates_count_from_the_books_epoch) {
    TypedEntry entry = parse_typed_entry(u"2024-03-01", DateSystem::System1904);
    EXPECT_EQ(entry.value, CellValue(45352.0 - 1462.0));
    EXPECT_EQ(entry.format_hint, uint16_t(14));
}
