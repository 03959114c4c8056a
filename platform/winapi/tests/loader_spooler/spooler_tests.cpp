#include "winapi/spooler.h"

#include "cups_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Listing {
    BOOL result = FALSE;
    DWORD error = 0;
    DWORD needed = 0;
    DWORD returned = 0;
};

// On a thread of its own: libcups reads HOME and CUPS_SERVERROOT once per thread, and each test
// points them somewhere else.
Listing enumerate(DWORD flags, DWORD level, LPBYTE block, DWORD size) {
    Listing listing;
    std::thread([&] {
        SetLastError(0xDEAD);
        listing.result =
            EnumPrintersA(flags, nullptr, level, block, size, &listing.needed, &listing.returned);
        listing.error = GetLastError();
    }).join();
    return listing;
}

TEST(EnumPrintersTest, without_a_cups_server_there_are_no_printers) {
    test_support::NoCups none;
    Listing listing = enumerate(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 4, nullptr, 0);
    EXPECT_EQ(listing.result, TRUE);
    EXPECT_EQ(listing.needed, 0u);
    EXPECT_EQ(listing.returned, 0u);
}

TEST(EnumPrintersTest, bad_arguments_are_refused_with_their_codes) {
    test_support::NoCups none;
    DWORD needed = 7, returned = 7;
    char server[] = "elsewhere";
    Listing level = enumerate(6, 2, nullptr, 0);
    EXPECT_EQ(level.result, FALSE);
    EXPECT_EQ(level.error, ERROR_INVALID_LEVEL);
    EXPECT_EQ(EnumPrintersA(6, server, 4, nullptr, 0, &needed, &returned), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(EnumPrintersA(6, nullptr, 4, nullptr, 0, nullptr, &returned), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class PrivateCupsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        s_cups = test_support::PrivateCups::start(&why).release();
        ASSERT_NE(s_cups, nullptr) << why;
        ASSERT_TRUE(s_cups->add_pdf_printer("pdfout"));
        ASSERT_TRUE(s_cups->add_pdf_printer("Принтер_бухгалтерии", "Принтер в бухгалтерии, 2 этаж"));
        std::ofstream(s_cups->user_options_path()) << "Dest pdfout/draft copies=2\n";
    }
    static void TearDownTestSuite() {
        delete s_cups;
        s_cups = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_cups, nullptr); }

    static test_support::PrivateCups* s_cups;
};
test_support::PrivateCups* PrivateCupsTest::s_cups = nullptr;

TEST_F(PrivateCupsTest, size_query_then_fetch_lists_every_queue_and_instance_inside_the_block) {
    Listing query = enumerate(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 4, nullptr, 0);
    EXPECT_EQ(query.result, FALSE);
    EXPECT_EQ(query.error, ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(query.needed, 3 * sizeof(PRINTER_INFO_4A));

    // One byte short is still too small, and says the same size.
    std::vector<BYTE> small(query.needed - 1);
    Listing short_fetch = enumerate(6, 4, small.data(), static_cast<DWORD>(small.size()));
    EXPECT_EQ(short_fetch.result, FALSE);
    EXPECT_EQ(short_fetch.error, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(short_fetch.needed, query.needed);

    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, query.needed));
    ASSERT_NE(block, nullptr);
    Listing fetch = enumerate(6, 4, block, query.needed);
    ASSERT_EQ(fetch.result, TRUE) << fetch.error;
    ASSERT_EQ(fetch.returned, 3u);

    auto* entries = reinterpret_cast<PRINTER_INFO_4A*>(block);
    std::vector<std::string> names;
    for (DWORD i = 0; i < fetch.returned; ++i) {
        const char* name = entries[i].pPrinterName;
        ASSERT_GE(reinterpret_cast<const BYTE*>(name), block + 3 * sizeof(PRINTER_INFO_4A));
        ASSERT_LT(reinterpret_cast<const BYTE*>(name), block + query.needed) << "the texts live in the block";
        names.emplace_back(name);
        EXPECT_EQ(entries[i].pServerName, nullptr) << name;
        EXPECT_TRUE(entries[i].Attributes & PRINTER_ATTRIBUTE_LOCAL) << name;
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"pdfout", "pdfout/draft", "Принтер_бухгалтерии"}));
    LocalFree(block);
}

TEST_F(PrivateCupsTest, a_block_that_is_not_aligned_still_receives_whole_entries) {
    Listing query = enumerate(6, 4, nullptr, 0);
    std::vector<BYTE> storage(query.needed + 1);
    BYTE* odd = storage.data() + 1;
    Listing fetch = enumerate(6, 4, odd, query.needed);
    ASSERT_EQ(fetch.result, TRUE);
    ASSERT_EQ(fetch.returned, 3u);
    PRINTER_INFO_4A last;
    std::memcpy(&last, odd + 2 * sizeof(PRINTER_INFO_4A), sizeof last);
    EXPECT_FALSE(std::string(last.pPrinterName).empty());
}

TEST_F(PrivateCupsTest, connections_alone_leave_out_the_local_queues) {
    Listing listing = enumerate(PRINTER_ENUM_CONNECTIONS, 4, nullptr, 0);
    EXPECT_EQ(listing.result, TRUE);
    EXPECT_EQ(listing.needed, 0u);
    EXPECT_EQ(listing.returned, 0u);
}

} // namespace
