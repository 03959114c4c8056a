#include "window_fixture.h"

#include "program_texts.h"
#include "run_log.h"

#include <oleauto/oleauto.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace window_test {

const char* const k_printers[2] = {"Office", "Бухгалтерия"};

namespace {
test_support::PrivateCups* g_cups = nullptr;
} // namespace

test_support::PrivateCups& private_cups() {
    return *g_cups;
}

void set_private_cups(test_support::PrivateCups* cups) {
    g_cups = cups;
}

void WindowTest::SetUp() {
    m_folder = m_scratch.string();
    fs::create_directories(m_folder + "/books");
    if (m_registry.empty()) {
        recording::write_registry(m_folder + "/registry", RECORDER_LIBRARY_PATH);
        setenv("OLEAUTO_REGISTRY", (m_folder + "/registry").c_str(), 1);
    } else {
        setenv("OLEAUTO_REGISTRY", m_registry.c_str(), 1);
    }
    // The books lie in a folder of their own: the registry beside them is no workbook.
    m_folder += "/books";
    m_previous_directory = fs::current_path().string();
    fs::current_path(m_folder);

    server().reset();
    // One vertical page break, so that dragging it reaches the server.
    server().answer("VPageBreaks", dispid::Count, DISPATCH_PROPERTYGET, recording::Answer::integer(1));
    m_previous_handler = winapi::set_message_box_handler([this](const winapi::MessageBoxRequest& request) {
        Box box{request.text, request.caption, request.type};
        m_boxes.push_back(box);
        if (m_on_box)
            m_on_box(box);
        return IDOK;
    });
    if (m_real_time) {
        vcl::Application->Initialize();
        vcl::Application->Title = "Sheetpress";
        return;
    }
    // Every line gets its moment on the simulated clock, kept to the millisecond here.
    sheetpress::set_log_clock([this] {
        m_log_times.push_back(m_clock.now());
        std::int64_t seconds = m_clock.now() / 1000;
        return sheetpress::TimeOfDay{static_cast<int>(seconds / 3600 % 24),
                                     static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
    });
    vcl::Application->Initialize(m_clock);
    vcl::Application->Title = "Sheetpress";
}

void WindowTest::TearDown() {
    for (auto id : m_actions)
        m_clock.destroy_timer(id);
    // Destroying the window closes it: the session ends and the library is unbound.
    vcl::Application->shutdown();
    Form1 = nullptr;
    EXPECT_EQ(g_hDll, nullptr) << "the library is left bound";
    sheetpress::set_log_clock({});
    winapi::set_message_box_handler(m_previous_handler);
    fs::current_path(m_previous_directory);
    EXPECT_EQ(server().faults(), std::vector<std::string>{});
}

void WindowTest::make_file(const std::string& name, std::size_t size) {
    std::ofstream file(m_folder + "/" + name, std::ios::binary);
    file << std::string(size, 'x');
}

std::vector<std::string> WindowTest::make_books(int count, std::size_t size, const std::string& prefix) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%03d.xls", prefix.c_str(), i);
        make_file(name, size);
        names.push_back(name);
    }
    return names;
}

void WindowTest::open_window(bool choosePrinter) {
    vcl::Application->CreateForm(Form1);
    ASSERT_NE(g_hDll, nullptr) << "the library was not bound";
    if (choosePrinter)
        Form1->m_Printer->ItemIndex = Form1->m_Printer->Items->IndexOf("Office");
}

void WindowTest::start(int filesPerPass) {
    Form1->Edit1->Text = std::to_string(filesPerPass);
    Form1->BitBtn1->Click();
}

void WindowTest::run_until_over(std::int64_t limit) {
    while (Form1->run_state() == TForm1::RunState::Running && m_clock.now() < limit)
        if (!m_clock.advance_to_next_timer())
            break;
}

void WindowTest::at_time(std::int64_t at, std::function<void()> action) {
    auto id = std::make_shared<vcl::EventLoop::TimerId>(0);
    vcl::SimulatedClock* clock = &m_clock;
    *id = m_clock.create_timer([clock, id, action = std::move(action)] {
        clock->stop_timer(*id);
        action();
    });
    m_actions.push_back(*id);
    m_clock.start_timer(*id, static_cast<int>(at - m_clock.now()));
}

std::vector<std::string> WindowTest::log_texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : log_file_lines())
        texts.push_back(line.size() >= 11 ? line.substr(11) : line);
    return texts;
}

std::vector<std::string> WindowTest::log_file_lines() const {
    std::vector<std::string> lines;
    std::ifstream file(m_folder + "/Print.log");
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> WindowTest::library_calls(std::size_t fromCall) const {
    std::vector<std::string> calls;
    const auto& all = recording::Recorder::instance().calls();
    auto argument = [](const recording::Call& call, std::size_t index) {
        return index < call.arguments.size() ? recording::describe(*call.arguments[index]) : std::string("?");
    };
    for (std::size_t i = fromCall; i < all.size(); ++i) {
        const recording::Call& call = all[i];
        if (call.objectKind == "Workbooks" && call.dispid == dispid::Open)
            calls.push_back("OpenBook " + argument(call, 0));
        else if (call.objectKind == "Window" && call.dispid == dispid::View)
            calls.push_back("SetView " + argument(call, 0));
        else if (call.objectKind == "VPageBreak" && call.dispid == dispid::DragOff)
            calls.push_back("DragVPageBreak " + argument(call, 0) + " " + argument(call, 1));
        else if (call.objectKind == "Worksheet" && call.dispid == dispid::PrintOut)
            calls.push_back("Print " + argument(call, 4));
        else if (call.objectKind == "Workbook" && call.dispid == dispid::Close)
            calls.push_back("Close");
    }
    return calls;
}

std::string WindowTest::printed(const std::string& path) {
    return path + sheetpress::texts::printed_suffix();
}

std::string WindowTest::break_line(const std::string& label) {
    return sheetpress::texts::break_prefix() + label + sheetpress::texts::break_suffix();
}

} // namespace window_test
