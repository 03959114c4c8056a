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

// Taken when the runtime is loaded, before the process can change its current directory: the
// registry beside this library, and OLEAUTO_REGISTRY as it was then, both made absolute against
// the directory the loader itself resolved a relative path against. Nothing is resolved against
// the current directory later.
struct LoadTimeFolders {
    LoadTimeFolders() {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&resolve), &info) && info.dli_fname) {
            std::error_code error;
            fs::path library = fs::absolute(info.dli_fname, error);
            if (!error)
                beside_library = (library.parent_path() / "oleauto-registry").lexically_normal().string();
        }
        if (const char* folder = std::getenv(k_registry_variable)) {
            environment_value = folder;
            std::error_code error;
            fs::path absolute = fs::absolute(folder, error);
            if (!error && !environment_value.empty())
                environment_folder = absolute.lexically_normal().string();
        }
    }

    std::string beside_library;    // empty when the library's own file is not known
    std::string environment_value; // OLEAUTO_REGISTRY at load, as it was given
    std::string environment_folder;
};

const LoadTimeFolders load_time_folders;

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
            // Taken as written: a relative name would be looked for by the loader, in its search
            // path and the current directory, and is refused when the class is created.
            entry.inproc_server = value;
        }
    }
    if (!has_clsid)
        return std::nullopt;
    return entry;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string class_registry_folder() {
    const char* value = std::getenv(k_registry_variable);
    if (!value)
        return load_time_folders.beside_library;
    if (value == load_time_folders.environment_value)
        return load_time_folders.environment_folder;
    // Set after the runtime was loaded: taken only when it needs no current directory.
    if (fs::path(value).is_absolute())
        return fs::path(value).lexically_normal().string();
    return {};
}

std::string describe_class_registry() {
    std::string folder = class_registry_folder();
    if (folder.empty()) {
        const char* value = std::getenv(k_registry_variable);
        if (value)
            return std::string("no class registry: ") + k_registry_variable + " is \"" + value +
                   "\", which is not an absolute path, and it was set after the runtime was loaded";
        return "no class registry: the runtime library's own folder is not known";
    }
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return "the class registry folder \"" + folder + "\", which does not exist";
    return "the class registry folder \"" + folder + "\"";
}

std::vector<ClassEntry> read_class_registry() {
    std::vector<ClassEntry> entries;
    std::error_code ec;
    fs::path folder = class_registry_folder();
    if (folder.empty())
        return entries;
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
