// The built sheetpdf program on workbooks written by xlwt and on real files of the corpus, its PDFs
// read back with pdfinfo and pdftotext.
#include "run.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace sheetserver::pdf_tool {
namespace {

using testing::files_in;
using testing::pdf_page_count;
using testing::pdf_text;
using testing::ProgramRun;
using testing::TemporaryFolder;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test works in a folder of its own holding the xlwt fixtures.
class SheetpdfProgram : public ::testing::Test {
  protected:
    void SetUp() override { testing::write_fixtures(m_folder.path()); }
    std::string fixture(const std::string& name) const { return m_folder / name; }
    const TemporaryFolder& folder() const { return m_folder; }
    static ProgramRun sheetpdf(const std::vector<std::string>& arguments) {
        return testing::run_program(SHEETPDF_PROGRAM, arguments);
    }
    // A PDF of one sheet, chosen with --sheet, and its page count.
    int pages_of_sheet(const std::string& sheet) const {
        const std::string pdf = m_folder / ("sheet-" + sheet + ".pdf");
        auto run = sheetpdf({"--sheet", sheet, "-o", pdf, fixture("three_sheets.xls")});
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        return pdf_page_count(pdf);
    }

  private:
    TemporaryFolder m_folder;
};

TEST_F(SheetpdfProgram, help_prints_the_usage_and_succeeds) {
    auto run = sheetpdf({"--help"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: sheetpdf [OPTIONS] FILE...")) << run.out;
    for (const char* option : {"--sheet NAME|N", "--all-sheets", "-o, --output PATH", "Exit status"})
        EXPECT_TRUE(contains(run.out, option)) << option;
    EXPECT_TRUE(run.errors.empty()) << run.errors;
}

TEST_F(SheetpdfProgram, wrong_options_exit_2_with_a_message_and_render_nothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", fixture("three_sheets.xls")},
        {fixture("three_sheets.xls"), "--sheet"},
        {"--sheet", "Alpha", "--all-sheets", fixture("three_sheets.xls")},
        {"-o", fixture("blank.xls"), fixture("three_sheets.xls"), fixture("header_codes.xls")},
        {},
    };
    for (const auto& arguments : cases) {
        auto run = sheetpdf(arguments);
        EXPECT_EQ(run.exit_status, 2) << run.errors;
        EXPECT_TRUE(run.errors.starts_with("sheetpdf: ")) << run.errors;
    }
    EXPECT_EQ(files_in(folder().path()),
              (std::vector<std::string>{"blank.xls", "header_codes.xls", "three_sheets.xls"}));
}

TEST_F(SheetpdfProgram, without_options_the_active_sheet_goes_beside_its_workbook) {
    auto run = sheetpdf({fixture("three_sheets.xls")});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_TRUE(run.errors.empty()) << run.errors;
    const std::string text = pdf_text(fixture("three_sheets.pdf"));
    EXPECT_TRUE(contains(text, "beta-marker")) << text;
    EXPECT_TRUE(contains(text, "42.5")) << text;
    EXPECT_FALSE(contains(text, "alpha-marker")) << text;
    EXPECT_EQ(pdf_page_count(fixture("three_sheets.pdf")), 1);
}

struct SheetCase {
    std::string sheet;
    std::string marker;
    friend std::ostream& operator<<(std::ostream& out, const SheetCase& c) {
        return out << "--sheet " << c.sheet;
    }
};

class SheetpdfSheet : public SheetpdfProgram, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(SheetpdfSheet, renders_the_sheet_named_or_numbered) {
    const std::string pdf = folder() / "out.pdf";
    auto run = sheetpdf({"--sheet", GetParam().sheet, "-o", pdf, fixture("three_sheets.xls")});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const std::string first_page = pdf_text(pdf, 1);
    EXPECT_TRUE(contains(first_page, GetParam().marker)) << first_page;
    for (const char* other : {"alpha-marker", "beta-marker", "gamma-row-1\n", "secret-marker"})
        if (!contains(other, GetParam().marker)) {
            EXPECT_FALSE(contains(first_page, other)) << other;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetpdfSheet,
                         ::testing::Values(SheetCase{"Alpha", "alpha-marker"},
                                           SheetCase{"gamma", "gamma-row-1\n"},
                                           SheetCase{"1", "alpha-marker"}, SheetCase{"2", "beta-marker"},
                                           SheetCase{"4", "secret-marker"}));

TEST_F(SheetpdfProgram, a_long_sheet_fills_several_pages_in_row_order) {
    const int pages = pages_of_sheet("Gamma");
    ASSERT_GE(pages, 2) << "200 rows of 12.75 points do not fit one A4 page";
    const std::string last = pdf_text(folder() / "sheet-Gamma.pdf", pages);
    EXPECT_TRUE(contains(last, "gamma-row-200")) << last;
    EXPECT_FALSE(contains(last, "gamma-row-1\n")) << last;
}

TEST_F(SheetpdfProgram, all_sheets_puts_every_visible_sheet_into_one_pdf) {
    const int expected_pages = pages_of_sheet("Alpha") + pages_of_sheet("Beta") + pages_of_sheet("Gamma");
    const std::string pdf = folder() / "all.pdf";
    auto run = sheetpdf({"--all-sheets", "-o", pdf, fixture("three_sheets.xls")});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(pdf_page_count(pdf), expected_pages);
    EXPECT_TRUE(contains(pdf_text(pdf, 1), "alpha-marker"));
    EXPECT_TRUE(contains(pdf_text(pdf, 2), "beta-marker"));
    EXPECT_TRUE(contains(pdf_text(pdf, 3), "gamma-row-1\n"));
    EXPECT_FALSE(contains(pdf_text(pdf), "secret-marker")) << "a hidden sheet was printed";
}

TEST_F(SheetpdfProgram, output_folder_receives_a_pdf_named_after_each_workbook) {
    const std::string pdfs = folder() / "pdfs";
    auto run = sheetpdf({"-o", pdfs, fixture("three_sheets.xls"), fixture("header_codes.xls")});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(files_in(pdfs), (std::vector<std::string>{"header_codes.pdf", "three_sheets.pdf"}));
    EXPECT_TRUE(contains(pdf_text(folder() / "pdfs/header_codes.pdf"), "body-marker"));
    EXPECT_TRUE(contains(pdf_text(folder() / "pdfs/three_sheets.pdf"), "beta-marker"));
}

// One after another, and in worker processes that finish in any order.
class SheetpdfJobs : public SheetpdfProgram, public ::testing::WithParamInterface<std::string> {};

TEST_P(SheetpdfJobs, each_failed_file_gets_one_line_in_input_order_and_the_others_are_rendered) {
    std::ofstream(folder() / "archive.xls") << "PK\x03\x04 not a workbook but a zip archive";
    const std::string pdfs = folder() / "pdfs";
    auto run = sheetpdf({GetParam(), "-o", pdfs, fixture("missing.xls"), fixture("archive.xls"),
                         fixture("three_sheets.xls"), fixture("blank.xls"), "--sheet", "Alpha"});
    EXPECT_EQ(run.exit_status, 1);
    const auto lines = run.error_lines();
    ASSERT_EQ(lines.size(), 3u) << run.errors;
    EXPECT_TRUE(lines[0].starts_with(fixture("missing.xls"))) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(fixture("archive.xls"))) << lines[1];
    EXPECT_TRUE(contains(lines[1], "zip")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with(fixture("blank.xls"))) << lines[2];
    EXPECT_TRUE(contains(lines[2], "no sheet named \"Alpha\"")) << lines[2];
    EXPECT_EQ(files_in(pdfs), std::vector<std::string>{"three_sheets.pdf"});
    EXPECT_TRUE(contains(pdf_text(folder() / "pdfs/three_sheets.pdf"), "alpha-marker"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetpdfJobs, ::testing::Values("--jobs=1", "--jobs=3"));

TEST_F(SheetpdfProgram, a_sheet_that_prints_nothing_is_an_error_not_an_empty_pdf) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--all-sheets"}}) {
        auto arguments = options;
        arguments.push_back(fixture("blank.xls"));
        auto run = sheetpdf(arguments);
        EXPECT_EQ(run.exit_status, 1);
        ASSERT_EQ(run.error_lines().size(), 1u) << run.errors;
        EXPECT_TRUE(run.errors.starts_with(fixture("blank.xls") + ": ")) << run.errors;
        EXPECT_TRUE(contains(run.errors, "prints nothing") || contains(run.errors, "prints anything"))
            << run.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(fixture("blank.pdf")));
}

TEST_F(SheetpdfProgram, never_writes_over_a_workbook_or_one_pdf_twice) {
    std::filesystem::create_directory(folder() / "other");
    std::filesystem::copy_file(fixture("three_sheets.xls"), folder() / "other/three_sheets.xls");
    const std::string pdfs = folder() / "pdfs";
    auto twice = sheetpdf({"-o", pdfs, fixture("three_sheets.xls"), folder() / "other/three_sheets.xls"});
    EXPECT_EQ(twice.exit_status, 1);
    ASSERT_EQ(twice.error_lines().size(), 1u) << twice.errors;
    EXPECT_TRUE(twice.errors.starts_with((folder() / "other/three_sheets.xls: not rendered").string()))
        << twice.errors;

    const auto size_before = std::filesystem::file_size(fixture("header_codes.xls"));
    auto over_itself = sheetpdf({"-o", fixture("header_codes.xls"), fixture("header_codes.xls")});
    EXPECT_EQ(over_itself.exit_status, 1);
    EXPECT_TRUE(contains(over_itself.errors, "over the workbook itself")) << over_itself.errors;
    EXPECT_EQ(std::filesystem::file_size(fixture("header_codes.xls")), size_before);
}

TEST_F(SheetpdfProgram, replaces_an_old_pdf_and_leaves_no_temporary) {
    std::ofstream(fixture("three_sheets.pdf")) << "an old PDF";
    auto run = sheetpdf({fixture("three_sheets.xls")});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_TRUE(contains(pdf_text(fixture("three_sheets.pdf")), "beta-marker"));
    EXPECT_EQ(files_in(folder().path()), (std::vector<std::string>{"blank.xls", "header_codes.xls",
                                                                   "three_sheets.pdf", "three_sheets.xls"}));
}

// In process, with the clock fixed: &F, &Z, &D and &T print the file, its folder and that time.
TEST_F(SheetpdfProgram, header_codes_print_the_file_its_folder_and_the_time) {
    const std::string input = fixture("header_codes.xls");
    const std::string pdf = folder() / "codes.pdf";
    std::vector<std::string_view> arguments{"-o", pdf, input};
    std::ostringstream out, errors;
    const int status =
        run_sheetpdf(arguments, out, errors, [] { return model::DateTime{1999, 12, 31, 23, 58, 0, 0}; });
    ASSERT_EQ(status, 0) << errors.str();
    const std::string text = pdf_text(pdf);
    EXPECT_TRUE(contains(text, "File header_codes.xls")) << text;
    EXPECT_TRUE(contains(text, "Folder " + folder().path().string())) << text;
    // The date's form is the renderer's; 31 and 99 are in each of them.
    EXPECT_TRUE(contains(text, "31") && contains(text, "99")) << text;
    EXPECT_TRUE(contains(text, "23:58") || contains(text, "11:58 PM")) << text;
}

struct CorpusCase {
    std::string file;
    int minimum_pages;
    std::vector<std::string> texts; // as xlrd reads them from the sheet the file opens on
    friend std::ostream& operator<<(std::ostream& out, const CorpusCase& c) { return out << c.file; }
};

class SheetpdfCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(SheetpdfCorpus, renders_a_real_workbook) {
    TemporaryFolder out;
    const std::string input = (testing::corpus_folder() / GetParam().file).string();
    auto run = testing::run_program(SHEETPDF_PROGRAM, {"-o", out.path().string(), input});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const auto pdfs = files_in(out.path());
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string pdf = out / pdfs.front();
    EXPECT_GE(pdf_page_count(pdf), GetParam().minimum_pages);
    const std::string text = pdf_text(pdf);
    for (const auto& part : GetParam().texts)
        EXPECT_TRUE(contains(text, part)) << part << " is missing from:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetpdfCorpus,
    ::testing::Values(CorpusCase{"sheetjs__LONumbers.xls", 1, {"General", "GENERAL", "YYYY", "12.3"}},
                      // 284 rows with 7 manual page breaks.
                      CorpusCase{"poi__WORKBOOK_in_capitals.xls",
                                 8,
                                 {"Inventarliste für GALIPLAN Aktien Global AMI*", "per 27.10.2006"}}));

} // namespace
} // namespace sheetserver::pdf_tool
