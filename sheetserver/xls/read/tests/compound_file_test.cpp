#include "compound_builder.h"
#include "compound_file.h"
#include "xls/read/read_workbook.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace sheetserver::xls {
namespace {

using testing::CompoundBuilder;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

TEST(CompoundFile, reads_regular_and_small_streams_byte_for_byte) {
    CompoundBuilder builder;
    const auto big = pattern(5000, 1);
    const auto small = pattern(200, 2);
    builder.add_stream(u"Workbook", big);
    builder.add_small_stream(u"\x05SummaryInformation", small);
    const auto file = builder.build();
    auto compound = CompoundFile::open(file);
    ASSERT_TRUE(compound) << compound.error().message;
    auto read_big = compound->read_stream(u"Workbook");
    ASSERT_TRUE(read_big) << read_big.error().message;
    EXPECT_EQ(read_big.value(), big);
    auto read_small = compound->read_stream(u"\x05SummaryInformation");
    ASSERT_TRUE(read_small) << read_small.error().message;
    EXPECT_EQ(read_small.value(), small);
}

TEST(CompoundFile, finds_streams_in_any_letter_case) {
    CompoundBuilder builder;
    builder.add_stream(u"BOOK", pattern(4096, 3));
    const auto file = builder.build();
    auto compound = CompoundFile::open(file);
    ASSERT_TRUE(compound) << compound.error().message;
    for (const char16_t* name : {u"Book", u"book", u"BOOK", u"bOoK"})
        EXPECT_TRUE(compound->has_stream(name)) << "looked up in another case";
    EXPECT_FALSE(compound->has_stream(u"Workbook"));
    EXPECT_FALSE(compound->has_stream(u"Boo"));
}

struct Fault {
    const char* name;
    std::function<void(const CompoundBuilder&, std::vector<std::uint8_t>&)> damage;
    const char* expected; // part of the message
};

class CompoundFileFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(CompoundFileFaults, fail_with_a_description_of_the_fault) {
    CompoundBuilder builder;
    const std::size_t stream = builder.add_stream(u"Workbook", pattern(6000, 4));
    auto file = builder.build();
    GetParam().damage(builder, file);
    auto compound = CompoundFile::open(file);
    std::string message;
    if (!compound) {
        message = compound.error().message;
    } else {
        auto data = compound->read_stream(u"Workbook");
        ASSERT_FALSE(data) << "a damaged file was read";
        message = data.error().message;
    }
    (void)stream;
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << "got: " << message;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CompoundFileFaults,
    ::testing::Values(
        Fault{"chain_loops",
              [](const CompoundBuilder& b, auto& f) { b.set_fat_entry(f, b.start_of(1) + 3, b.start_of(1)); },
              "loops back to sector"},
        Fault{"chain_leaves_file",
              [](const CompoundBuilder& b, auto& f) { b.set_fat_entry(f, b.start_of(1) + 2, 90000); },
              "outside the file"},
        Fault{"chain_ends_early",
              [](const CompoundBuilder& b, auto& f) { b.set_fat_entry(f, b.start_of(1) + 4, 0xFFFFFFFE); },
              "sector chain holds"},
        Fault{"stream_size_lies",
              [](const CompoundBuilder& b, auto& f) { b.set_directory_field(f, 1, 0x78, 0x7FFFFFF0); },
              "declares 2147483632 bytes"},
        Fault{"file_truncated", [](const CompoundBuilder&, auto& f) { f.resize(512 + 512 * 5); },
              "outside the file"},
        Fault{"directory_tree_loops",
              [](const CompoundBuilder& b, auto& f) { b.set_directory_field(f, 1, 0x48, 1); },
              "loops through entry 1"},
        Fault{"directory_tree_points_nowhere",
              [](const CompoundBuilder& b, auto& f) { b.set_directory_field(f, 1, 0x44, 500); },
              "entry 500, which does not exist"},
        Fault{"header_cut", [](const CompoundBuilder&, auto& f) { f.resize(300); }, "header is truncated"},
        Fault{"sector_size_impossible", [](const CompoundBuilder&, auto& f) { f[0x1E] = 30; },
              "impossible sector size"},
        Fault{"allocation_table_sector_outside",
              [](const CompoundBuilder&, auto& f) {
                  f[0x4C] = 0x00;
                  f[0x4D] = 0x00;
                  f[0x4E] = 0x10;
                  f[0x4F] = 0x00;
              },
              "allocation-table sector number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompoundFile, damage_reaches_the_caller_with_the_file_name) {
    CompoundBuilder builder;
    builder.add_stream(u"Workbook", pattern(6000, 5));
    auto file = builder.build();
    builder.set_fat_entry(file, builder.start_of(1) + 5, builder.start_of(1) + 1);
    auto book = read_workbook_bytes(file, "reports/loop.xls");
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().kind, ReadErrorKind::Corrupt);
    EXPECT_EQ(book.error().message.rfind("reports/loop.xls: ", 0), 0u) << book.error().message;
    EXPECT_NE(book.error().message.find("loops"), std::string::npos) << book.error().message;
}

TEST(CompoundFile, without_a_workbook_stream_says_what_it_is) {
    struct Case {
        const char16_t* stream;
        ReadErrorKind kind;
        const char* expected;
    };
    for (const Case& c :
         {Case{u"WordDocument", ReadErrorKind::NotAWorkbook, "x.xls is a word-processing document"},
          Case{u"EncryptedPackage", ReadErrorKind::PasswordProtected, "protected by a password"},
          Case{u"Contents", ReadErrorKind::NotAWorkbook, "without a workbook stream"}}) {
        CompoundBuilder builder;
        builder.add_stream(c.stream, pattern(4096, 6));
        auto book = read_workbook_bytes(builder.build(), "x.xls");
        ASSERT_FALSE(book);
        EXPECT_EQ(book.error().kind, c.kind);
        EXPECT_NE(book.error().message.find(c.expected), std::string::npos) << book.error().message;
    }
}

} // namespace
} // namespace sheetserver::xls
