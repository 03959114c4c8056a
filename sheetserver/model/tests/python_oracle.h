// Runs a short script in Debian's python (which has xlrd) and returns what it printed, so tests can
// compare our conversions with another implementation's.
#pragma once

#include <command_output.h>
#include <scratch_folder.h>

#include <fstream>
#include <optional>
#include <string>

namespace sheetserver::model::testing {

// nullopt when the interpreter or xlrd is missing, or the script failed.
inline std::optional<std::string> run_python(const std::string& script) {
#ifdef SHEETPRESS_DEBIAN_PYTHON
    test_support::ScratchFolder folder("model-oracle");
    const std::string path = (folder / "oracle.py").string();
    std::ofstream(path) << script;
    auto run =
        test_support::command_output(std::string(SHEETPRESS_DEBIAN_PYTHON) + " '" + path + "' 2>/dev/null");
    if (!run.ok())
        return std::nullopt;
    return run.text;
#else
    (void)script;
    return std::nullopt;
#endif
}

} // namespace sheetserver::model::testing
