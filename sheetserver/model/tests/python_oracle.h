// Runs a short script in Debian's python (which has xlrd) and returns what it printed, so tests can
// compare our conversions with another implementation's.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace sheetserver::model::testing {

// nullopt when the interpreter or xlrd is missing, or the script failed.
inline std::optional<std::string> run_python(const std::string& script) {
#ifdef SHEETPRESS_DEBIAN_PYTHON
    std::string pattern = std::string(P_tmpdir) + "/model_oracle_XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return std::nullopt;
    FILE* out = fdopen(fd, "w");
    std::fputs(script.c_str(), out);
    std::fclose(out);
    std::string command = std::string(SHEETPRESS_DEBIAN_PYTHON) + " " + pattern + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string result;
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.append(buffer, n);
    }
    int status = pipe ? pclose(pipe) : -1;
    std::remove(pattern.c_str());
    if (status != 0)
        return std::nullopt;
    return result;
#else
    (void)script;
    return std::nullopt;
#endif
}

} // namespace sheetserver::model::testing
