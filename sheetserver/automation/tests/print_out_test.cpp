// Worksheet.PrintOut into a private CUPS scheduler whose queues write each job to a file, read
// back with pdfinfo and pdftotext; printing to a file; the refusals and the failing spooler.
#include "object_model_fixture.h"

#include <cups_fixture.h>
#include <pdf_probe.h>
#include <scratch_folder.h>
#include <spool/spool_timeout.h>

#include <filesystem>
#include <optional>
#include <thread>

namespace sheetserver::automation::testing {
namespace {

using test_support::PdfProbe;
using test_support::PrivateCups;

// PrintOut's arguments by position; any left out are passed as omitted.
enum Position : unsigned {
    // The enumerators start at 0 and index the argument list in print_out directly, so their order
    // has to be that of PrintOut's parameters.
    From,
    To,
    Copies,
    Preview,
    ActivePrinter,
    PrintToFile,
    Collate,
    PrToFileName,
    // The last position is 8, hence the nine arguments in print_out; a new enumerator needs a
    // longer list there.
    IgnorePrintAreas
};
using Arguments = std::vector<std::pair<Position, Variant>>;

// A name outside ASCII, to prove that printer names survive the way from UTF-8 to UTF-16 and back
// to the spooler.
const char* const k_cyrillic_queue = "Принтер_бухгалтерии";

// One private scheduler serves the whole suite, while each test gets its own application and
// workbook. A test fills the sheet, prints with print_out and either reads the result with
// printed(), which waits for the job first, or checks the refusal and that no job was made. A test
// that stops the scheduler has to start it again for those that follow.
class PrintOutTest : public ObjectModelTest {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        // The static raw pointer takes over ownership here; TearDownTestSuite deletes the object.
        s_cups = PrivateCups::start(&why).release();
        ASSERT_NE(s_cups, nullptr) << why;
        ASSERT_TRUE(s_cups->add_pdf_printer("pdfout"));
        ASSERT_TRUE(s_cups->add_pdf_printer(k_cyrillic_queue, "Принтер в бухгалтерии, 2 этаж"));
        ASSERT_TRUE(s_cups->add_pdf_printer("copies", "Copies for the archive"));
        // An instance of the queue with an option of its own: jobs sent to copies/two land in the
        // queue copies and come out twice.
        ASSERT_TRUE(s_cups->add_instance("copies", "two", "copies=2"));
        ASSERT_TRUE(s_cups->add_pdf_printer("refusing"));
        // The queue exists but takes no jobs, which must be reported differently from an unknown
        // printer.
        ASSERT_TRUE(s_cups->reject_jobs("refusing"));
    }
    static void TearDownTestSuite() {
        delete s_cups;
        // Reset so that the check in SetUp notices when there is no scheduler.
        s_cups = nullptr;
    }
    void SetUp() override {
        // Being fatal, this keeps the test body from running with a null pointer when the suite's
        // setup failed.
        ASSERT_NE(s_cups, nullptr);
        ObjectModelTest::SetUp();
    }

    // libcups reads HOME (the lpoptions of instances) once per thread: each PrintOut runs on a
    // thread started after the scheduler.
    Outcome print_out(const Arguments& given) {
        // Starts with all nine arguments omitted; the pairs then fill in their positions, so a
        // test may list them in any order.
        std::vector<Variant> arguments(9, Variant::missing());
        for (const auto& [position, value] : given)
            arguments[position] = value;
        // Optional, because the outcome is built on the other thread and there is nothing to put
        // in it before.
        std::optional<Outcome> outcome;
        // The lambda refers to locals of this function; join() makes the thread end before they
        // do, and before the outcome is read.
        std::thread([&] { outcome.emplace(call(sheet.get(), dispid::PrintOut, arguments)); }).join();
        return *outcome;
    }

    // Waits for the scheduler to finish and reads what the queue printed; checks the job's title.
    PdfProbe printed(const std::string& queue, const std::string& title = "Book1 - Sheet1") {
        // No value means that the wait failed, an empty list that nothing was queued. Both end in
        // an empty probe, as a function with a result cannot use ASSERT.
        auto jobs = s_cups->wait_for_jobs();
        EXPECT_TRUE(jobs) << "the job did not finish";
        if (!jobs || jobs->empty()) {
            ADD_FAILURE() << "no job reached the scheduler";
            return {};
        }
        // The last job in the list is taken as the one the test has just printed.
        EXPECT_EQ(jobs->back().state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(jobs->back().title, title);
        // The output is looked up by queue name, so for an instance the caller passes the queue
        // without the part after the slash.
        return test_support::probe_pdf(s_cups->output_file(queue));
    }

    // One text per page, with A1 on the first page and, after a manual break, A2 on the second.
    void two_pages(const char16_t* first, const char16_t* second) {
        set_value(u"A1", Variant::text(first));
        set_value(u"A2", Variant::text(second));
        auto breaks = fetch(sheet.get(), dispid::HPageBreaks);
        // A break before row 2 puts A2 on a page of its own, although both cells would fit on one.
        Outcome added = call(breaks.get(), dispid::Add, {Variant::object(range(u"A2").get())});
        ASSERT_EQ(added.status, S_OK) << added.description;
    }

    // Static, as the suite-wide setup and teardown have no fixture object to work on.
    static PrivateCups* s_cups;
};
PrivateCups* PrintOutTest::s_cups = nullptr;

// Trims spaces and line ends around each page's text, which depend on the layout of the page, and
// leaves those inside.
std::vector<std::string> texts_of(const PdfProbe& pdf) {
    std::vector<std::string> texts;
    for (const auto& page : pdf.pages) {
        std::string text = page.text;
        // On a blank page the search finds nothing and returns npos, which erases the whole text.
        text.erase(0, text.find_first_not_of(" \n"));
        // For an empty text npos + 1 wraps to 0, so the erase has nothing to remove and stays in
        // range.
        text.erase(text.find_last_not_of(" \n") + 1);
        texts.push_back(text);
    }
    return texts;
}

// Printer and queue differ for an instance: copies/two is what the client names, copies is where
// the file is found.
struct Destination {
    const char* printer; // ActivePrinter as EnumPrintersA lists it
    const char* queue;   // the queue whose file receives the job
    size_t copies;       // copies the destination makes of the one page
};

class PrintOutDestinations : public PrintOutTest, public ::testing::WithParamInterface<Destination> {};

TEST_P(PrintOutDestinations, the_sheet_arrives_on_the_named_printer_as_one_a4_page) {
    set_value(u"A1", Variant::text(u"Итого за квартал"));
    set_value(u"B2", Variant::r8(1234.5));
    Outcome outcome = print_out({{ActivePrinter, Variant::text(oleauto::u16_from_utf8(GetParam().printer))}});
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    PdfProbe pdf = printed(GetParam().queue);
    // The copies made by the destination appear as repeated pages in the queue's file, so one
    // sheet page through copies/two gives two.
    ASSERT_EQ(pdf.pages.size(), GetParam().copies) << pdf.problem;
    for (const auto& page : pdf.pages) {
        // A4 in points: 210 mm is 595.3 and 297 mm is 841.9. A tolerance of one point allows for
        // rounding on the way through the filters.
        EXPECT_NEAR(page.width, 595.3, 1);
        EXPECT_NEAR(page.height, 841.9, 1);
        // Fatal because the next line reads through the pointer.
        ASSERT_NE(page.word("1234.5"), nullptr) << page.text;
        EXPECT_FALSE(page.word("1234.5")->turned());
        EXPECT_NE(page.text.find("Итого за квартал"), std::string::npos) << page.text;
        EXPECT_NE(page.text.find("1234.5"), std::string::npos) << page.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Printers, PrintOutDestinations,
                         ::testing::Values(Destination{"pdfout", "pdfout", 1},
                                           Destination{k_cyrillic_queue, k_cyrillic_queue, 1},
                                           Destination{"copies/two", "copies", 2}));

TEST_F(PrintOutTest, without_arguments_the_default_printer_prints) {
    // Sets the scheduler's default destination, since the call below names no printer.
    ASSERT_EQ(PrivateCups::run({"lpadmin", "-d", "pdfout"}), 0);
    set_value(u"A1", Variant::text(u"default"));
    std::optional<Outcome> outcome;
    // Passes no arguments at all, where print_out would pass nine omitted ones; the call therefore
    // needs a thread of its own here.
    std::thread([&] { outcome.emplace(call(sheet.get(), dispid::PrintOut)); }).join();
    ASSERT_EQ(outcome->status, S_OK) << outcome->description;
    EXPECT_EQ(texts_of(printed("pdfout")), (std::vector<std::string>{"default"}));
}

// A set of arguments and the page texts expected from it, in printing order, so the list checks
// both which pages came out and how the copies were sorted.
struct PageChoice {
    const char* name;
    Arguments arguments;
    std::vector<std::string> pages;
};

class PrintOutPages : public PrintOutTest, public ::testing::WithParamInterface<PageChoice> {};

TEST_P(PrintOutPages, from_to_copies_and_collate_choose_the_pages_printed) {
    two_pages(u"первая", u"вторая");
    // A copy, as the parameter is const and the printer is added to it.
    Arguments arguments = GetParam().arguments;
    arguments.emplace_back(ActivePrinter, Variant::text(u"pdfout"));
    Outcome outcome = print_out(arguments);
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    EXPECT_EQ(texts_of(printed("pdfout")), GetParam().pages);
}

// The numbers arrive as different types on purpose: To as a 16-bit integer, Copies once as text.
// An empty From counts as omitted. Two copies come out as 1, 2, 1, 2 unless Collate is False,
// which gives 1, 1, 2, 2.
INSTANTIATE_TEST_SUITE_P(
    Choices, PrintOutPages,
    ::testing::Values(
        PageChoice{"all", {}, {"первая", "вторая"}},
        PageChoice{"from_2", {{From, Variant::i4(2)}}, {"вторая"}},
        PageChoice{"to_1", {{To, Variant::i2(1)}}, {"первая"}},
        PageChoice{"from_2_to_2", {{From, Variant::i4(2)}, {To, Variant::i4(2)}}, {"вторая"}},
        PageChoice{"empty_from_is_omitted", {{From, Variant::empty()}}, {"первая", "вторая"}},
        PageChoice{"two_collated", {{Copies, Variant::i4(2)}}, {"первая", "вторая", "первая", "вторая"}},
        PageChoice{"two_uncollated",
                   {{Copies, Variant::text(u"2")}, {Collate, Variant::boolean(false)}},
                   {"первая", "первая", "вторая", "вторая"}}),
    [](const auto& info) { return std::string(info.param.name); });

class PrintOutToFile : public PrintOutTest {
  protected:
    test_support::ScratchFolder m_scratch{"printout"};
    // Refers into m_scratch and must stay declared after it, because members are initialised in
    // order of declaration.
    const std::filesystem::path& m_folder = m_scratch.path();
};

TEST_F(PrintOutToFile, writes_the_pdf_to_the_named_file_and_spools_nothing) {
    two_pages(u"первая", u"вторая");
    // Spaces and Cyrillic letters in the name check that the path is converted correctly.
    std::string path = (m_folder / "Отчёт за год.pdf").string();
    Outcome outcome = print_out({{ActivePrinter, Variant::text(u"pdfout")},
                                 {PrintToFile, Variant::boolean(true)},
                                 {PrToFileName, Variant::text(oleauto::u16_from_utf8(path))},
                                 {From, Variant::i4(2)}});
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    PdfProbe pdf = test_support::probe_pdf(path);
    // From applies to files as well: just the second page is written.
    EXPECT_EQ(texts_of(pdf), (std::vector<std::string>{"вторая"})) << pdf.problem;
    EXPECT_EQ(pdf.title, "Book1 - Sheet1");
    // Exactly one entry in the folder, the PDF itself; a leftover working file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1) << "no temporary is left";
    auto jobs = s_cups->wait_for_jobs();
    // Tells a failed wait apart from a list that is empty because nothing was spooled.
    ASSERT_TRUE(jobs);
    EXPECT_TRUE(jobs->empty());
}

TEST_F(PrintOutToFile, a_landscape_sheet_prints_on_landscape_pages_to_a_file_and_to_a_printer) {
    auto setup = fetch(sheet.get(), dispid::PageSetup);
    ASSERT_EQ(put(setup.get(), dispid::Orientation, Variant::i4(2)).status, S_OK);
    set_value(u"A1", Variant::text(u"wide"));
    std::string path = (m_folder / "landscape.pdf").string();
    // Names no printer: writing to a file works without one.
    ASSERT_EQ(print_out({{PrintToFile, Variant::boolean(true)},
                         {PrToFileName, Variant::text(oleauto::u16_from_utf8(path))}})
                  .status,
              S_OK);
    ASSERT_EQ(print_out({{ActivePrinter, Variant::text(u"pdfout")}}).status, S_OK);
    // The file holds the landscape page; the printer's A4 paper takes it turned a quarter.
    PdfProbe file = test_support::probe_pdf(path), paper = printed("pdfout");
    ASSERT_EQ(file.pages.size(), 1u) << file.problem;
    // The A4 sides are swapped and the text is upright, so the page itself is landscape and not a
    // rotated portrait one.
    EXPECT_NEAR(file.pages[0].width, 841.9, 1);
    EXPECT_NEAR(file.pages[0].height, 595.3, 1);
    ASSERT_NE(file.pages[0].word("wide"), nullptr) << file.pages[0].text;
    EXPECT_FALSE(file.pages[0].word("wide")->turned());
    ASSERT_EQ(paper.pages.size(), 1u) << paper.problem;
    // On paper it is the reverse: a portrait page on which the word is turned.
    EXPECT_FALSE(paper.pages[0].landscape());
    ASSERT_NE(paper.pages[0].word("wide"), nullptr) << paper.pages[0].text;
    EXPECT_TRUE(paper.pages[0].word("wide")->turned());
}

// The parameter is the value passed for IgnorePrintAreas.
class PrintOutPrintArea : public PrintOutToFile, public ::testing::WithParamInterface<bool> {};

TEST_P(PrintOutPrintArea, prints_the_print_area_unless_told_to_ignore_it) {
    set_value(u"A1", Variant::text(u"outside"));
    // Inside the area set below, while A1 lies outside it; A2 is printed in both cases.
    set_value(u"A2", Variant::text(u"inside"));
    auto setup = fetch(sheet.get(), dispid::PageSetup);
    ASSERT_EQ(put(setup.get(), dispid::PrintArea, Variant::text(u"$A$2")).status, S_OK);
    std::string path = (m_folder / "area.pdf").string();
    Outcome outcome = print_out({{PrintToFile, Variant::boolean(true)},
                                 {PrToFileName, Variant::text(oleauto::u16_from_utf8(path))},
                                 {IgnorePrintAreas, Variant::boolean(GetParam())}});
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    PdfProbe pdf = test_support::probe_pdf(path);
    ASSERT_EQ(pdf.pages.size(), 1u) << pdf.problem;
    EXPECT_NE(pdf.pages[0].text.find("inside"), std::string::npos) << pdf.pages[0].text;
    // The text outside the area must appear exactly when the parameter is true.
    EXPECT_EQ(pdf.pages[0].text.find("outside") != std::string::npos, GetParam()) << pdf.pages[0].text;
    // Ignoring the area applies to one printout and must not clear the setting on the sheet.
    Outcome kept = get(setup.get(), dispid::PrintArea);
    EXPECT_EQ(kept.text(), "$A$2") << "the print area is the sheet's again";
}

INSTANTIATE_TEST_SUITE_P(IgnorePrintAreas, PrintOutPrintArea, ::testing::Bool());

// Holds fragments of the message rather than its full text, so the wording may change as long as
// the telling parts stay.
struct Refusal {
    const char* name;
    Arguments arguments;
    std::vector<std::string> description_holds;
};

class PrintOutRefusals : public PrintOutTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PrintOutRefusals, fail_with_an_exception_that_says_why) {
    set_value(u"A1", Variant::text(u"never printed"));
    Outcome outcome = print_out(GetParam().arguments);
    ASSERT_EQ(outcome.status, DISP_E_EXCEPTION);
    for (const std::string& part : GetParam().description_holds)
        EXPECT_NE(outcome.description.find(part), std::string::npos)
            << "\"" << part << "\" not in: " << outcome.description;
    // A refusal has to come before anything is spooled, so the scheduler's list must be empty as
    // well.
    auto jobs = s_cups->wait_for_jobs();
    ASSERT_TRUE(jobs);
    EXPECT_TRUE(jobs->empty()) << "a job was made";
    // A relative name would end up in the working directory of the test, so that is where to look
    // for a stray file.
    EXPECT_FALSE(std::filesystem::exists("refused.pdf"));
}

// Besides bad single values there are pairs that contradict each other, such as From 3 with To 2.
// The sheet has one filled cell and thus one page, which puts From 5 past the end. The fragments
// show that a message repeats the offending value or names the argument, sheet or printer
// concerned.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintOutRefusals,
    ::testing::Values(
        Refusal{"preview", {{Preview, Variant::boolean(true)}}, {"no screen to preview on"}},
        Refusal{"no_copies", {{Copies, Variant::i4(0)}}, {"copies", "1 or more"}},
        Refusal{"page_zero", {{From, Variant::i4(0)}}, {"From", "0"}},
        Refusal{"to_before_from", {{From, Variant::i4(3)}, {To, Variant::i4(2)}}, {"To (2)", "From (3)"}},
        Refusal{"past_the_last_page",
                {{From, Variant::i4(5)}, {ActivePrinter, Variant::text(u"pdfout")}},
                {"Sheet1"}},
        Refusal{"file_without_name", {{PrintToFile, Variant::boolean(true)}}, {"PrToFileName"}},
        Refusal{"relative_file",
                {{PrintToFile, Variant::boolean(true)}, {PrToFileName, Variant::text(u"refused.pdf")}},
                {"\"refused.pdf\"", "full path"}},
        Refusal{"unknown_printer",
                {{ActivePrinter, Variant::text(u"Нет_такого")}},
                {"\"Нет_такого\"", "not known"}},
        Refusal{"rejecting_printer",
                {{ActivePrinter, Variant::text(u"refusing")}},
                {"\"refusing\"", "not accepting jobs"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintOutTest, a_sheet_with_nothing_to_print_fails_naming_the_sheet) {
    // No cell is filled before this call, so the sheet has no page to offer even though the
    // printer is fine.
    Outcome outcome = print_out({{ActivePrinter, Variant::text(u"pdfout")}});
    ASSERT_EQ(outcome.status, DISP_E_EXCEPTION);
    EXPECT_NE(outcome.description.find("\"Sheet1\" has nothing to print"), std::string::npos)
        << outcome.description;
}

TEST_F(PrintOutTest, a_stopped_spooler_fails_naming_the_printer) {
    set_value(u"A1", Variant::text(u"x"));
    // Stopped after SetUp, so the sheet is ready and the spooler is the one thing that fails.
    s_cups->stop_scheduler();
    Outcome outcome = print_out({{ActivePrinter, Variant::text(u"pdfout")}});
    ASSERT_EQ(outcome.status, DISP_E_EXCEPTION);
    EXPECT_NE(outcome.description.find("cannot be reached"), std::string::npos) << outcome.description;
    EXPECT_NE(outcome.description.find("\"pdfout\""), std::string::npos) << outcome.description;
    // The scheduler is gone for the rest of the suite: start it again for the tests after this one.
    TearDownTestSuite();
    // Comes after the teardown, which deletes the old object; this call overwrites the pointer
    // without looking at it.
    SetUpTestSuite();
}

TEST_F(PrintOutTest, a_spooler_that_never_answers_is_given_up_on_after_the_bound) {
    set_value(u"A1", Variant::text(u"x"));
    // Given in seconds: 0.3 appears as 300 ms in the message. It has to be set before print_out
    // for the short bound to apply.
    test_support::ScopedEnvironment bound(spool::k_spool_timeout_variable, "0.3");
    std::string why;
    // Kept in a local until the test ends, so the silent spooler is still there while the print
    // call waits for it.
    auto silent = test_support::SilentSpooler::start(&why);
    ASSERT_TRUE(silent) << why;
    Outcome outcome = print_out({{ActivePrinter, Variant::text(u"pdfout")}});
    ASSERT_EQ(outcome.status, DISP_E_EXCEPTION);
    EXPECT_NE(outcome.description.find("did not answer within 300 ms"), std::string::npos)
        << outcome.description;
    EXPECT_NE(outcome.description.find("\"pdfout\""), std::string::npos) << outcome.description;
}

} // namespace
} // namespace sheetserver::automation::testing
