// Reading the command line.
#include "command_line.h"

#include "vcl/system.h"

#include <string_view>

namespace sheetpress {

std::string usage_text(const std::string& programName) {
    // "@" stands for the program's name.
    static constexpr std::string_view k_usage = R"(Usage:
  @
      opens the window.
  @ --folder FOLDER --printer PRINTER [--files-per-pass N] [--shift-borders]
      prints every .xls workbook of FOLDER on PRINTER without a window, in passes of N
      files (50 unless given) with a break of 601 seconds after each pass but the last,
      exactly as the window's start button does. --shift-borders shows each sheet in
      page break preview and drags its first vertical page break to the right before
      printing. The run's log is appended to FOLDER/Print.log; messages go to standard
      error. Exit status: 0 when every file was printed, 1 when the run halted on an
      error, 2 when it could not start (bad arguments, no such printer or folder).
  @ --help
      shows this text.
PRINTER is a name as the spooler lists it (lpstat -e).
)";
    std::string usage;
    for (char c : k_usage)
        usage += c == '@' ? programName : std::string(1, c);
    return usage;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    bool folderGiven = false, printerGiven = false, anyRunOption = false;
    auto invalid = [&line](std::string problem) {
        line.action = CommandLine::Action::Invalid;
        line.problem = std::move(problem);
        return line;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (argument == "--folder") {
            if (!value(line.headless.folder))
                return invalid("--folder needs a folder");
            folderGiven = anyRunOption = true;
        } else if (argument == "--printer") {
            if (!value(line.headless.printer))
                return invalid("--printer needs a printer's name");
            printerGiven = anyRunOption = true;
        } else if (argument == "--files-per-pass") {
            if (!value(line.headless.filesPerPass))
                return invalid("--files-per-pass needs a number");
            anyRunOption = true;
        } else if (argument == "--shift-borders") {
            line.headless.shiftBorders = anyRunOption = true;
        } else {
            return invalid("unknown argument \"" + std::string(argument) + "\"");
        }
    }
    if (!anyRunOption)
        return line;
    if (!folderGiven || line.headless.folder.empty())
        return invalid("a run without the window needs --folder");
    if (!printerGiven || line.headless.printer.empty())
        return invalid("a run without the window needs --printer");
    try {
        if (vcl::StrToInt(line.headless.filesPerPass) < 1)
            return invalid("--files-per-pass takes 1 or more, not " + line.headless.filesPerPass);
    } catch (const vcl::EConvertError&) {
        return invalid("--files-per-pass takes a whole number, not \"" + line.headless.filesPerPass + "\"");
    }
    line.action = CommandLine::Action::Headless;
    return line;
}

} // namespace sheetpress
