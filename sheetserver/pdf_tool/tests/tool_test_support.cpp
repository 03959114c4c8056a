#include "tool_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace sheetserver::pdf_tool::testing {

namespace {

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<std::string> ProgramRun::error_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
    TemporaryFolder captured;
    // In the sanitizer build the leak checker lists the suppressions it used on standard error
    // at exit; the tests read standard error line by line.
    std::string command =
        "LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0 " + quote(program);
    for (const auto& argument : arguments)
        command += " " + quote(argument);
    command += " >" + quote(captured / "out") + " 2>" + quote(captured / "errors") + " </dev/null";
    ProgramRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status))
        run.exit_status = WEXITSTATUS(status);
    run.out = read_text(captured.path() / "out");
    run.errors = read_text(captured.path() / "errors");
    return run;
}

void write_fixtures(const std::filesystem::path& folder) {
    auto run = run_program(debian_python, {SHEETPDF_TEST_SCRIPTS "/make_fixtures.py", folder.string()});
    if (run.exit_status != 0)
        throw std::runtime_error("make_fixtures.py failed: " + run.errors);
}

int pdf_page_count(const std::string& pdf) {
    auto run = run_program("pdfinfo", {pdf});
    if (run.exit_status != 0)
        return -1;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Pages:"))
            return std::atoi(line.substr(6).c_str());
    return -1;
}

std::string pdf_text(const std::string& pdf, int page) {
    std::vector<std::string> arguments{"-enc", "UTF-8"};
    if (page > 0)
        arguments.insert(arguments.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    arguments.insert(arguments.end(), {pdf, "-"});
    return run_program("pdftotext", arguments).out;
}

std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path corpus_folder() {
    return SHEETPDF_TEST_CORPUS;
}

} // namespace sheetserver::pdf_tool::testing
