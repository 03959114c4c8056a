// What a shell command writes on its standard output, and how it ended: for tests that check what
// an outside program (Debian's python with xlrd and xlwt, nm, LibreOffice) says. Header only.
//
//     auto read = test_support::command_output("/usr/bin/python3 '" + script + "' 2>&1");
//     ASSERT_TRUE(read.ok()) << read.text;
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace test_support {

struct CommandOutput {
    int status = -1; // as pclose gives it; -1 when the command could not be started
    std::string text;
    bool ok() const { return status == 0; }
};

inline CommandOutput command_output(const std::string& command) {
    CommandOutput output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.text.append(buffer, n);
    output.status = ::pclose(pipe.release());
    return output;
}

} // namespace test_support
