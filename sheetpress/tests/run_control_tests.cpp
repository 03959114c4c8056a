// Pause and resume, changes the operator makes during a run, and what stops a run.
#include "window_fixture.h"

#include "winapi/winapi.h"

#include <cups_fixture.h>

#include <cctype>
#include <filesystem>
#include <fstream>

using namespace window_test;

namespace {

const std::string k_completed_line = "Успешное завершение";

class RunControl : public WindowTest {};

TEST_F(RunControl, pause_in_a_break_stops_the_countdown_and_resume_goes_on_from_where_it_stood) {
    make_books(3);
    open_window();
    start(2);
    m_clock.advance(7000 + 100 * 1000); // the first pass, then 100 ticks of the break
    ASSERT_EQ(form().m_Countdown, 500);
    form().BitBtn2->Click();
    EXPECT_EQ(std::string(form().Label4->Caption), "Пауза");
    EXPECT_FALSE(form().Timer1->Enabled);
    m_clock.advance(3600 * 1000);
    EXPECT_EQ(form().m_Countdown, 500) << "the countdown stops while paused";
    form().BitBtn2->Click();
    EXPECT_EQ(std::string(form().Label4->Caption), "");
    EXPECT_TRUE(form().Timer1->Enabled);
    m_clock.advance(1000);
    EXPECT_EQ(form().m_Countdown, 499);
    EXPECT_EQ(std::string(form().Label4->Caption), "8:19");
    run_until_over();
    EXPECT_EQ(log_texts().back(), k_completed_line);
}

struct PassPause {
    const char* name;
    std::int64_t pauseAt, resumeAt;
    const char* breakLabel;     // what the first break line carries
    const char* lastBreakLabel; // and the second
    std::int64_t secondPrinted, thirdPrinted;
};

class PauseInPass : public WindowTest, public testing::WithParamInterface<PassPause> {};

// Three files in passes of two: the first pass prints at 4000 and 7000 unless paused.
TEST_P(PauseInPass, finishes_the_file_it_is_on_and_waits_before_the_next_until_resumed) {
    std::vector<std::string> books = make_books(3);
    open_window();
    start(2);
    at_time(GetParam().pauseAt, [this] { form().BitBtn2->Click(); });
    at_time(GetParam().resumeAt, [this] { form().BitBtn2->Click(); });
    run_until_over();
    std::vector<std::string> expected = {"Получены принтеры",
                                         printed(path_of(books[0])),
                                         printed(path_of(books[1])),
                                         break_line(GetParam().breakLabel),
                                         printed(path_of(books[2])),
                                         break_line(GetParam().lastBreakLabel),
                                         k_completed_line};
    EXPECT_EQ(log_texts(), expected);
    ASSERT_EQ(log_times().size(), expected.size());
    EXPECT_EQ(log_times()[1], 4000) << "the file it was on is finished, wait included";
    EXPECT_EQ(log_times()[2], GetParam().secondPrinted);
    EXPECT_EQ(log_times()[4], GetParam().thirdPrinted);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PauseInPass,
    testing::Values(
        // Resumed inside the pass: the resume's ticks do nothing until the pass ends, and the one
        // due as it ends counts the break down too (the timer kept the resume's phase).
        PassPause{"resumed_inside_the_pass", 2000, 50000, "", "0:00", 53000, 53000 + 600 * 1000 + 3000},
        // Paused during the last file of the pass: its break line says so, the break counts down
        // although paused, and the next pass waits before its first file until the resume.
        // The resume empties Label4 inside the second pass.
        PassPause{"paused_during_the_last_file_of_a_pass", 5000, 700000, "Пауза", "", 7000, 703000}),
    [](const auto& info) { return std::string(info.param.name); });

struct FolderChange {
    const char* name;
    int filesInNewFolder;
    bool completesAtNextTick;
};

class FolderChangedInBreak : public WindowTest, public testing::WithParamInterface<FolderChange> {};

TEST_P(FolderChangedInBreak, next_pass_takes_the_new_list_from_m_NextFile) {
    make_books(4);
    open_window();
    std::string other = folder() + "/other";
    std::filesystem::create_directory(other);
    for (int i = 0; i < GetParam().filesInNewFolder; ++i)
        std::ofstream(other + "/new" + std::to_string(i) + ".xls") << "x";
    start(2);
    m_clock.advance(7000 + 10 * 1000);
    ASSERT_EQ(form().m_NextFile, 2);
    std::size_t mark = server().mark();
    form().DirectoryListBox1->Directory = other;
    m_clock.advance(1000);
    if (GetParam().completesAtNextTick) {
        EXPECT_EQ(form().run_state(), TForm1::RunState::Completed);
    } else {
        EXPECT_EQ(form().run_state(), TForm1::RunState::Running);
        run_until_over();
        EXPECT_EQ(form().run_state(), TForm1::RunState::Completed);
        EXPECT_EQ(form().m_NextFile, GetParam().filesInNewFolder);
    }
    EXPECT_TRUE(library_calls(mark).empty()) << "nothing is left to print in the new list";
    // The run's lines from the change on go to the new folder's log.
    std::ifstream log(other + "/Print.log");
    std::string last, line;
    while (std::getline(log, line))
        last = line;
    EXPECT_NE(last.find(k_completed_line), std::string::npos) << last;
}

INSTANTIATE_TEST_SUITE_P(Lists, FolderChangedInBreak,
                         testing::Values(FolderChange{"exactly_m_NextFile_entries", 2, true},
                                         FolderChange{"fewer_entries", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class BadFilesPerPass : public WindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(BadFilesPerPass, is_reported_once_holds_the_run_where_it_stands_and_its_correction_goes_on) {
    make_books(3);
    open_window();
    start(2);
    m_clock.advance(7000 + 10 * 1000);
    ASSERT_EQ(form().m_Countdown, 590);
    form().Edit1->Text = GetParam();
    m_clock.advance(30 * 1000);
    ASSERT_EQ(m_boxes.size(), 1u) << "thirty failing ticks, one report";
    EXPECT_NE(m_boxes[0].text.find(std::string("'") + GetParam() + "'"), std::string::npos)
        << m_boxes[0].text;
    EXPECT_EQ(m_boxes[0].caption, "Sheetpress");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(form().m_Countdown, 590) << "the countdown does not move";
    EXPECT_TRUE(form().Timer1->Enabled);
    form().Edit1->Text = "2";
    m_clock.advance(1000);
    EXPECT_EQ(form().m_Countdown, 589);
    // The same bad text again later is a new mistake, reported again.
    form().Edit1->Text = GetParam();
    m_clock.advance(1000);
    EXPECT_EQ(m_boxes.size(), 2u);
    form().Edit1->Text = "2";
    run_until_over();
    EXPECT_EQ(log_texts().back(), k_completed_line);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadFilesPerPass, testing::Values("", "abc", "2147483648", "0", "-3"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return "text_" + name;
                         });

TEST_F(RunControl, a_failing_call_inside_a_pass_halts_the_run_at_the_first_file_of_that_pass) {
    std::vector<std::string> books = make_books(5);
    open_window();
    start(2);
    m_clock.advance(7000 + 600 * 1000); // the first pass, then the break up to its last tick
    // The second pass: its second file's print is refused.
    recording::Exception refusal;
    refusal.code = 1004;
    refusal.scode = static_cast<SCODE>(0x800A03EC);
    refusal.source = "Sheetserver";
    refusal.description = "The printer refused the job.";
    server().answer("Worksheet", dispid::PrintOut, DISPATCH_METHOD, recording::Answer::raise(refusal));
    server().answer("Worksheet", dispid::PrintOut, DISPATCH_METHOD, recording::Answer::empty(), 1);
    run_until_over();
    EXPECT_EQ(form().run_state(), TForm1::RunState::Halted);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].text.find("The printer refused the job."), std::string::npos) << m_boxes[0].text;
    EXPECT_EQ(m_boxes[0].caption, "Sheetpress");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(form().m_NextFile, 2);
    EXPECT_FALSE(form().Timer1->Enabled);
    EXPECT_FALSE(form().BitBtn1->Enabled);
    EXPECT_EQ(log_texts().back(), printed(path_of(books[2])));
    std::int64_t halted = m_clock.now();
    m_clock.advance(3600 * 1000);
    EXPECT_EQ(log_texts().back(), printed(path_of(books[2]))) << "nothing runs after the halt";
    EXPECT_EQ(m_clock.now(), halted + 3600 * 1000);

    // Pause and resume take the interrupted pass up again from its first file.
    server().answer("Worksheet", dispid::PrintOut, DISPATCH_METHOD, recording::Answer::empty());
    std::size_t mark = server().mark();
    form().BitBtn2->Click();
    form().BitBtn2->Click();
    run_until_over();
    EXPECT_EQ(form().run_state(), TForm1::RunState::Completed) << m_boxes.back().text;
    std::vector<std::string> again = library_calls(mark);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), "OpenBook BSTR:\"" + path_of(books[2]) + "\"");
}

TEST_F(RunControl, list_entry_gone_during_a_pass_halts_the_run) {
    make_books(3);
    open_window();
    start(3);
    std::string other = folder() + "/other";
    std::filesystem::create_directory(other);
    std::ofstream(other + "/only.xls") << "x";
    at_time(2000, [this, other] { form().DirectoryListBox1->Directory = other; });
    run_until_over();
    EXPECT_EQ(form().run_state(), TForm1::RunState::Halted);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "Sheetpress");
    EXPECT_EQ(form().m_NextFile, 0);
}

TEST_F(RunControl, start_with_no_printer_chosen_is_refused_and_can_be_pressed_again) {
    make_books(1);
    open_window(false);
    form().BitBtn1->Click();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Не выбран принтер");
    EXPECT_EQ(m_boxes[0].caption, "Ошибка");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_TRUE(form().BitBtn1->Enabled);
    EXPECT_FALSE(form().Timer1->Enabled);
    form().BitBtn1->Click();
    EXPECT_EQ(m_boxes.size(), 2u);
    m_clock.advance(10 * 1000);
    EXPECT_TRUE(library_calls().empty());
    EXPECT_EQ(form().run_state(), TForm1::RunState::Idle);
}

TEST_F(RunControl, pause_button_outside_a_run_does_nothing) {
    make_books(2);
    open_window();
    form().BitBtn2->Click();
    form().BitBtn2->Click();
    EXPECT_FALSE(form().Timer1->Enabled);
    EXPECT_EQ(std::string(form().Label4->Caption), "");
    start(5);
    run_until_over();
    ASSERT_EQ(m_boxes.size(), 1u);
    form().BitBtn2->Click();
    form().BitBtn2->Click();
    m_clock.advance(10 * 1000);
    EXPECT_EQ(m_boxes.size(), 1u) << "no second completion";
    EXPECT_FALSE(form().Timer1->Enabled);
}

TEST_F(RunControl, closing_the_window_during_a_wait_makes_no_library_call_after_it) {
    std::vector<std::string> books = make_books(3);
    open_window();
    start(3);
    std::size_t atClose = 0;
    at_time(2000, [this, &atClose] {
        atClose = server().mark();
        form().Close();
    });
    m_clock.advance(60 * 1000);
    EXPECT_EQ(form().run_state(), TForm1::RunState::Closed);
    EXPECT_EQ(g_hDll, nullptr);
    EXPECT_EQ(library_calls(atClose), std::vector<std::string>{});
    // The print request had been made: the file counts as printed, and nothing follows it.
    EXPECT_EQ(log_texts().back(), printed(path_of(books[0])));
    EXPECT_FALSE(form().Timer1->Enabled);
    EXPECT_FALSE(form().Wait->Enabled);
}

TEST_F(RunControl, file_that_cannot_be_measured_and_path_over_255_bytes_are_left_out_with_a_log_line) {
    std::vector<std::string> books = make_books(3);
    std::string longName = std::string(260 - folder().size(), 'l') + ".xls";
    make_file(longName, 10);
    open_window();
    start(10);
    // The second book goes while the first one waits.
    at_time(2000, [this, &books] { std::filesystem::remove(path_of(books[1])); });
    run_until_over();
    std::vector<std::string> expected = {
        "Получены принтеры",
        printed(path_of(books[0])),
        path_of(books[1]) + " не напечатан: файл не открывается для чтения",
        printed(path_of(books[2])),
        path_of(longName) + " не напечатан: путь длиннее 255 байт",
        break_line(""),
        k_completed_line,
    };
    EXPECT_EQ(log_texts(), expected);
    EXPECT_EQ(library_calls().size(), 6u) << "only the two printed files reach the server";
    EXPECT_EQ(form().CGauge1->Progress, 4);
}

TEST_F(RunControl, printer_name_over_255_bytes_halts_the_pass_before_any_workbook_opens) {
    make_books(2);
    open_window();
    form().m_Printer->Items->Add(std::string(256, 'p'));
    form().m_Printer->ItemIndex = 2;
    start(5);
    run_until_over();
    EXPECT_EQ(form().run_state(), TForm1::RunState::Halted);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Имя принтера длиннее 255 байт: выберите другой принтер");
    EXPECT_TRUE(library_calls().empty());
}

} // namespace

namespace {

TEST_F(RunControl, without_any_printer_nothing_is_logged_or_bound_and_start_is_refused) {
    make_books(1);
    {
        test_support::NoCups none;
        vcl::Application->CreateForm(Form1);
    }
    EXPECT_EQ(form().m_Printer->Items->Count, 0);
    EXPECT_EQ(g_hDll, nullptr);
    EXPECT_EQ(server().creations(), 0) << "no session is started";
    EXPECT_TRUE(log_texts().empty());
    form().BitBtn1->Click();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Не выбран принтер");
    form().Close();
    EXPECT_EQ(form().run_state(), TForm1::RunState::Closed);
}

} // namespace
