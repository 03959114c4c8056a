// The container read back by xlrd's compound-file reader.

#include "compound_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace sheetserver::xls {
namespace {

using namespace testing;

struct ContainerCase {
    const char* name;
    std::vector<std::pair<std::u16string, std::size_t>> streams; // name, size
};

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

class ContainerReadBack : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerReadBack, every_stream_reads_back_whole) {
    if (auto missing = missing_xlrd())
        GTEST_FAIL() << *missing;
    const ContainerCase& c = GetParam();
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < c.streams.size(); ++i)
        contents.push_back(pattern(c.streams[i].second, static_cast<unsigned>(i)));
    // Each stream goes in as two pieces, as the workbook's stream does (its globals, then its
    // sheets); the cut falls inside a sector.
    std::vector<ContainerStream> streams;
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
        std::span<const std::uint8_t> whole = contents[i];
        streams.push_back(
            {c.streams[i].first, {whole.first(whole.size() / 2), whole.subspan(whole.size() / 2)}});
    }
    std::vector<std::uint8_t> file = build_compound_file(streams);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.size() % 512, 0u);

    ScratchFolder folder;
    write_file(folder / "file.cfb", file);
    std::string command = shell_quote(python()) + " " + shell_quote(script("container_streams.py")) + " " +
                          shell_quote((folder / "file.cfb").string()) + " " +
                          shell_quote((folder / "out-").string());
    for (const auto& s : streams)
        command += " " + shell_quote(narrow(s.name));
    CommandResult result = run_command(command);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(folder / "out-log"), std::vector<std::uint8_t>{}) << "the reader complained";
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const ContainerStream& s = streams[i];
        std::vector<std::uint8_t> got = read_file(folder / ("out-" + narrow(s.name)));
        std::vector<std::uint8_t> want = contents[i];
        want.resize(std::max(want.size(), minimum_regular_stream_size), 0); // short streams are padded
        EXPECT_TRUE(got == want) << narrow(s.name) << ": got " << got.size() << " bytes, want "
                                 << want.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ContainerReadBack,
    ::testing::Values(
        ContainerCase{"short_stream_padded", {{u"Workbook", 100}}},
        ContainerCase{"exactly_the_cutoff", {{u"Workbook", 4096}}},
        ContainerCase{"odd_size", {{u"Workbook", 70001}}},
        ContainerCase{"three_streams", {{u"Workbook", 5000}, {u"Second", 9000}, {u"Another name", 4097}}},
        // 109 FAT sectors cover 109 * 128 sectors; beyond that the FAT's own list continues in
        // extension sectors.
        ContainerCase{"needs_fat_extension_sectors", {{u"Workbook", 109u * 128 * 512 + 100000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Container, refuses_names_it_cannot_store) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    std::vector<ContainerStream> too_long = {{std::u16string(32, u'x'), {bytes}}};
    EXPECT_TRUE(build_compound_file(too_long).empty());
    std::vector<ContainerStream> empty_name = {{u"", {bytes}}};
    EXPECT_TRUE(build_compound_file(empty_name).empty());
    std::vector<ContainerStream> longest = {{std::u16string(31, u'x'), {bytes}}};
    EXPECT_FALSE(build_compound_file(longest).empty());
}

} // namespace
} // namespace sheetserver::xls
