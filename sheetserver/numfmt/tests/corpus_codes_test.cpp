// Every number format code of the corpus, as xlrd reads it from files that Excel and other
// programs wrote: each one is understood, and it shows dates exactly when xlrd says so.
#include "numfmt/number_format.h"

#include "format_case.h"
#include "text/utf.h"

#include <command_output.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace sheetserver;
using namespace sheetserver::numfmt;
using numfmt::testing::utf8;

namespace {

struct CorpusCode {
    bool xlrd_date = false;
    std::u16string code;
    std::string file;
};

std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Empty when the interpreter or xlrd is missing; the test then fails and says so.
std::vector<CorpusCode> corpus_codes() {
    std::vector<CorpusCode> codes;
#ifdef SHEETPRESS_DEBIAN_PYTHON
    std::string command = std::string(SHEETPRESS_DEBIAN_PYTHON) + " '" + NUMFMT_TEST_DIR +
                          "/corpus_format_codes.py' '" + NUMFMT_CORPUS_DIR + "' 2>/dev/null";
    auto run = test_support::command_output(command);
    if (!run.ok())
        return {};
    const std::string& output = run.text;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        size_t tab1 = line.find('\t');
        size_t tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos)
            continue;
        codes.push_back({line[0] == '1',
                         text::utf16_from_utf8(from_hex(line.substr(tab1 + 1, tab2 - tab1 - 1))),
                         line.substr(tab2 + 1)});
    }
#endif
    return codes;
}

// Where xlrd's rule differs from the server's: xlrd drops every [bracket] (elapsed "[h]"
// included) and does not count "A/P" as a date.
bool xlrd_differs(std::u16string_view code) {
    static const std::set<std::u16string> k_known = {u"[H]", u"[HH]", u"[S]", u"[SS]", u"A/P"};
    return k_known.count(std::u16string(code)) != 0;
}

TEST(CorpusCodes, are_understood_and_show_dates_where_xlrd_sees) {
    const std::vector<CorpusCode> codes = corpus_codes();
    // The corpus holds several hundred distinct codes; far fewer means xlrd did not run.
    ASSERT_GT(codes.size(), 300u) << "xlrd listed no codes (is python3-xlrd installed for "
#ifdef SHEETPRESS_DEBIAN_PYTHON
                                  << SHEETPRESS_DEBIAN_PYTHON
#endif
                                  << "?)";
    const double values[] = {-1234.5678, 0, 0.5, 45352.75, 1e300, -1e-300};
    for (const CorpusCode& c : codes) {
        NumberFormat format = NumberFormat::parse(c.code);
        EXPECT_TRUE(format.is_valid()) << utf8(c.code) << " from " << c.file;
        if (!xlrd_differs(c.code)) {
            EXPECT_EQ(format.is_date(), c.xlrd_date) << utf8(c.code) << " from " << c.file;
        }
        for (double value : values) {
            Shown shown = format.format_number(value, model::DateSystem::System1900);
            size_t fills = 0;
            for (const Piece& piece : shown.pieces)
                fills += piece.kind == PieceKind::Fill;
            EXPECT_LE(fills, 1u) << utf8(c.code);
        }
        (void)format.format_text(u"text");
    }
}

} // namespace
