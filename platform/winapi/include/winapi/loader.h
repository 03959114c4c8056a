// Loading shared libraries at run time and finding their functions by name.
//
// A bare name such as "Cellbridge.dll" is looked for as "libCellbridge.so", first in the folder
// of the running executable, then in the installed library folders (the executable's ../lib and
// the library folder the project installs into). The current directory is never searched: a
// program that changes its current directory to folders chosen by its operator must not load a
// library that someone left there. A name that holds a "/" is loaded as given.
#pragma once

#include "winapi/truth.h"
#include "winapi/winapi.h"

#include <string>
#include <vector>

extern "C" {
// Loads the library and returns its handle, or null with last error ERROR_MOD_NOT_FOUND (126)
// when no file of that name is found or it cannot be loaded. Each failure also records the
// loader's own explanation (the folders searched, or the dynamic linker's message), which
// FormatMessageA adds to the code's text. Each successful call must be
// matched by one FreeLibrary.
HMODULE LoadLibraryA(LPCSTR fileName);

// The address of the function `name` exported by the library itself (not by the libraries it
// depends on), or null with last error ERROR_PROC_NOT_FOUND (127). The name is matched exactly,
// letter case included. An unknown handle gives null with ERROR_INVALID_HANDLE.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Releases one load of the library; TRUE on success. An unknown handle gives FALSE with
// ERROR_INVALID_HANDLE and is not touched.
BOOL FreeLibrary(HMODULE module);
}

namespace winapi {

// The file name a bare library name is looked for as: "X.dll" and "X" become "libX.so"; any other
// name with a dot is kept.
std::string library_file_name(std::string_view bareName);

// The folders searched for a bare name, in order, without duplicates.
std::vector<std::string> library_search_folders();

} // namespace winapi
