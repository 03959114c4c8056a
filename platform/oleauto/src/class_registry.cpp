#include "class_registry.h"

#include "oleauto/activation.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace oleauto {
namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string resolve(const fs::path& folder, const std::string& value) {
    if (value.empty())
        return "";
    fs::path p(value);
    if (p.is_relative())
        p = folder / p;
    return p.lexically_normal().string();
}

std::optional<ClassEntry> read_entry(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    ClassEntry entry;
    bool has_clsid = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (key == "ProgID") {
            entry.prog_id = value;
        } else if (key == "CLSID") {
            if (auto guid = parse_guid(value)) {
                entry.clsid = *guid;
                has_clsid = true;
            }
        } else if (key == "LocalServer") {
            entry.local_server = resolve(file.parent_path(), value);
        } else if (key == "InprocServer") {
            entry.inproc_server = resolve(file.parent_path(), value);
        }
    }
    if (!has_clsid)
        return std::nullopt;
    return entry;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string class_registry_folder() {
    if (const char* folder = std::getenv("OLEAUTO_REGISTRY"))
        return folder;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&class_registry_folder), &info) && info.dli_fname)
        return (fs::path(info.dli_fname).parent_path() / "oleauto-registry").string();
    return "oleauto-registry";
}

std::vector<ClassEntry> read_class_registry() {
    std::vector<ClassEntry> entries;
    std::error_code ec;
    fs::path folder = class_registry_folder();
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".class")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end()); // the same answer whatever order the folder lists
    for (const auto& file : files) {
        if (auto entry = read_entry(file))
            entries.push_back(*entry);
    }
    return entries;
}

std::optional<ClassEntry> find_class_by_prog_id(const std::string& prog_id) {
    for (auto& entry : read_class_registry()) {
        if (!entry.prog_id.empty() && same_ignoring_case(entry.prog_id, prog_id))
            return entry;
    }
    return std::nullopt;
}

std::optional<ClassEntry> find_class_by_clsid(const CLSID& clsid) {
    for (auto& entry : read_class_registry()) {
        if (entry.clsid == clsid)
            return entry;
    }
    return std::nullopt;
}

} // namespace oleauto
