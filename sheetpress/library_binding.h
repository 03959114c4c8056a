// The binding of the window program to the Cellbridge library, made at run time.
//
// LoadDll loads the library by its file name and looks up all 25 of its functions by name, in a
// fixed order; it is all or nothing. The slots below may be called only after LoadDll returned
// true and before FreeDll.
#pragma once

#include "cellbridge.h"
#include "winapi/loader.h"

#include <cstdint>

extern HMODULE g_hDll; // the loaded library, null while unbound

namespace Dll {

// The 25 functions in the order they are looked up (the first missing one is the one reported).
#define SHEETPRESS_DLL_FUNCTIONS(X)                                                                          \
    X(SetColor)                                                                                              \
    X(SetCellsBorder)                                                                                        \
    X(RunExcel)                                                                                              \
    X(NewBook)                                                                                               \
    X(OpenBook)                                                                                              \
    X(SheetSelect)                                                                                           \
    X(Commit)                                                                                                \
    X(SetMinMaxInt)                                                                                          \
    X(GetMinMax)                                                                                             \
    X(SetMinMax)                                                                                             \
    X(GetCell)                                                                                               \
    X(PutCell)                                                                                               \
    X(Save)                                                                                                  \
    X(SaveAs)                                                                                                \
    X(Close)                                                                                                 \
    X(CloseExcel)                                                                                            \
    X(SetParams)                                                                                             \
    X(SetColWidth)                                                                                           \
    X(SetRowHeight)                                                                                          \
    X(DragVPageBreak)                                                                                        \
    X(SetView)                                                                                               \
    X(SetPageOrient)                                                                                         \
    X(SetColorIndex)                                                                                         \
    X(Show)                                                                                                  \
    X(Print)

// Each slot has the type of the library's own declaration in cellbridge.h, so that a change of a
// signature there fails to compile here instead of calling with the wrong arguments. The program
// never links the library: the global declarations are only read for their types.
#define SHEETPRESS_DLL_SLOT(name)                                                                            \
    using T##name = decltype(&::name);                                                                       \
    extern T##name name;
SHEETPRESS_DLL_FUNCTIONS(SHEETPRESS_DLL_SLOT)
#undef SHEETPRESS_DLL_SLOT

#define SHEETPRESS_DLL_COUNT(name) +1
constexpr int k_slot_count = 0 SHEETPRESS_DLL_FUNCTIONS(SHEETPRESS_DLL_COUNT);
#undef SHEETPRESS_DLL_COUNT
static_assert(k_slot_count == 25, "the library has 25 functions");
extern const char* const k_slot_names[k_slot_count];

} // namespace Dll

// Loads the library `fileName` (a bare name is searched for as LoadLibraryA does) and fills the 25
// slots. On any failure shows the system's text for it in a box captioned "GetLastError", unloads
// the library and returns false.
bool LoadDll(const char* fileName);

// Unloads the library if one is loaded. False, with the handle kept, when the system refuses.
bool FreeDll();

// Shows the system's text for the calling thread's last error code in a box captioned
// "GetLastError".
void ShowLastError();
