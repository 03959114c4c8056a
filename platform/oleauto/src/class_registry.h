// Reading the class registry folder (see activation.h for its format).
#pragma once

#include "oleauto/guid.h"

#include <optional>
#include <string>
#include <vector>

namespace oleauto {

struct ClassEntry {
    std::string prog_id;
    CLSID clsid{};
    std::string local_server;  // absolute path, or empty
    std::string inproc_server; // absolute path, or empty
};

// Every well-formed entry of the registry folder in use now; malformed files are skipped.
std::vector<ClassEntry> read_class_registry();
std::optional<ClassEntry> find_class_by_prog_id(const std::string& prog_id);
std::optional<ClassEntry> find_class_by_clsid(const CLSID& clsid);

} // namespace oleauto
