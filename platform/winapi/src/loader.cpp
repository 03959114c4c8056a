// LoadLibraryA, GetProcAddress and FreeLibrary over the dynamic linker.
#include "winapi/loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#ifndef WINAPI_INSTALL_LIBDIR
#define WINAPI_INSTALL_LIBDIR ""
#endif

namespace {

// Every handle we gave out, with the number of loads not yet freed: FreeLibrary and
// GetProcAddress must refuse a handle that is not one of ours rather than hand it to dlclose.
std::mutex g_modules_mutex;
std::map<void*, int> g_modules;

bool is_known(void* handle) {
    std::lock_guard lock(g_modules_mutex);
    return g_modules.count(handle) != 0;
}

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string executable_path() {
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ends_with_dll(std::string_view name) {
    if (name.size() < 4)
        return false;
    auto tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

HMODULE fail_load(std::string detail) {
    winapi::set_error_detail(ERROR_MOD_NOT_FOUND, std::move(detail));
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

void fail(DWORD code, std::string detail) {
    winapi::set_error_detail(code, std::move(detail));
    SetLastError(code);
}

} // namespace

namespace winapi {

std::string library_file_name(std::string_view bareName) {
    std::string_view stem = bareName;
    if (ends_with_dll(stem))
        stem.remove_suffix(4);
    else if (stem.find('.') != std::string_view::npos)
        return std::string(bareName);
    return "lib" + std::string(stem) + ".so";
}

std::vector<std::string> library_search_folders() {
    std::vector<std::string> folders;
    auto add = [&folders](std::string folder) {
        if (folder.empty() || folder[0] != '/')
            return; // a relative folder would mean the current directory
        for (const auto& known : folders)
            if (known == folder)
                return;
        folders.push_back(std::move(folder));
    };
    std::string exe_folder = folder_of(executable_path());
    if (!exe_folder.empty()) {
        add(exe_folder);
        add(folder_of(exe_folder) + (folder_of(exe_folder) == "/" ? "lib" : "/lib"));
    }
    add(WINAPI_INSTALL_LIBDIR);
    return folders;
}

} // namespace winapi

extern "C" {

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (fileName == nullptr || fileName[0] == '\0')
        return fail_load("no library name was given");
    std::string name(fileName);
    std::string path;
    if (name.find('/') != std::string::npos) {
        path = name;
    } else {
        std::string file = winapi::library_file_name(name);
        std::string searched;
        for (const auto& folder : winapi::library_search_folders()) {
            std::string candidate = folder + "/" + file;
            if (is_regular_file(candidate)) {
                path = std::move(candidate);
                break;
            }
            searched += searched.empty() ? folder : ", " + folder;
        }
        if (path.empty())
            return fail_load(file + " was not found in " + (searched.empty() ? "any folder" : searched));
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return fail_load(why ? std::string(why) : path + " could not be loaded");
    }
    {
        std::lock_guard lock(g_modules_mutex);
        ++g_modules[handle];
    }
    return handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr || !is_known(module)) {
        fail(ERROR_INVALID_HANDLE, "the library handle is not one that LoadLibraryA returned");
        return nullptr;
    }
    // Small values stand for export numbers, which shared objects do not have.
    if (name == nullptr || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        fail(ERROR_PROC_NOT_FOUND, "functions can only be looked up by name");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, name);
    // dlsym also searches the libraries the module depends on; only its own exports count.
    link_map* module_map = nullptr;
    link_map* symbol_map = nullptr;
    Dl_info info{};
    bool own = symbol != nullptr && dlinfo(module, RTLD_DI_LINKMAP, &module_map) == 0 &&
               dladdr1(symbol, &info, reinterpret_cast<void**>(&symbol_map), RTLD_DL_LINKMAP) != 0 &&
               symbol_map != nullptr && symbol_map == module_map;
    if (!own) {
        fail(ERROR_PROC_NOT_FOUND, std::string("the library exports no function named \"") + name + "\"");
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    {
        std::lock_guard lock(g_modules_mutex);
        auto found = g_modules.find(module);
        if (module == nullptr || found == g_modules.end()) {
            fail(ERROR_INVALID_HANDLE, "the library handle is not one that LoadLibraryA returned");
            return FALSE;
        }
        if (--found->second == 0)
            g_modules.erase(found);
    }
    if (dlclose(module) != 0) {
        const char* why = dlerror();
        {
            std::lock_guard lock(g_modules_mutex);
            ++g_modules[module]; // still loaded: the caller keeps the handle
        }
        fail(ERROR_INVALID_HANDLE, why ? why : "the library could not be unloaded");
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
