// Reading the class registry folder (see activation.h for its format).
#pragma once

#include "oleauto/guid.h"

#include <optional>
#include <string>
#include <vector>

namespace oleauto {

constexpr char k_registry_variable[] = "OLEAUTO_REGISTRY";

struct ClassEntry {
    std::string prog_id;
    CLSID clsid{};
    std::string local_server;  // absolute path (a relative one is taken from the entry's folder), or empty
    std::string inproc_server; // as written; only an absolute path is ever loaded
};

// Where the registry is, in words for a failure text: "the class registry folder "…"", with
// whether it exists, or why there is none.
std::string describe_class_registry();

// Every well-formed entry of the registry folder in use now; malformed files are skipped.
std::vector<ClassEntry> read_class_registry();
std::optional<ClassEntry> find_class_by_prog_id(const std::string& prog_id);
std::optional<ClassEntry> find_class_by_clsid(const CLSID& clsid);

} // namespace oleauto
