// The binding of the window program to the Cellbridge library, made at run time.
//
// LoadDll loads the library by its file name and looks up all 25 of its functions by name, in a
// fixed order; it is all or nothing. The slots below may be called only after LoadDll returned
// true and before FreeDll.
#pragma once

#include "winapi/loader.h"

#include <cstdint>

extern HMODULE g_hDll; // the loaded library, null while unbound

namespace Dll {

// The library's own types: one 32-bit slot per argument, a boolean argument read from its lowest
// byte, results of 32-bit integers, one-byte truth values and text pointers.
using TSetColor = std::int32_t (*)(const char* range, std::int32_t colour);
using TSetCellsBorder = std::int32_t (*)(const char* range, std::int32_t insideHorizontal,
                                         std::int32_t insideVertical, std::int32_t rightEdge,
                                         std::int32_t leftEdge, std::int32_t topEdge, std::int32_t bottomEdge,
                                         std::int32_t lineStyle, std::int32_t weight,
                                         std::int32_t colourIndex);
using TRunExcel = std::int32_t (*)();
using TNewBook = std::int32_t (*)();
using TOpenBook = std::int32_t (*)(const char* fileName);
using TSheetSelect = std::int32_t (*)(std::int32_t index);
using TCommit = std::int32_t (*)();
using TSetMinMaxInt = void (*)(std::int32_t rows, std::int32_t columns);
using TGetMinMax = const char* (*)();
using TSetMinMax = void (*)(const char* range);
// A new automation string the caller owns, or a number, as the library documents it.
using TGetCell = std::intptr_t (*)(std::int32_t row, std::int32_t column);
using TPutCell = void (*)(std::int32_t row, std::int32_t column, const char* value);
using TSave = bool (*)();
using TSaveAs = bool (*)(const char* fileName);
using TClose = bool (*)();
using TCloseExcel = bool (*)();
using TSetParams = bool (*)(const char* range, std::int32_t horizontal, std::int32_t vertical,
                            std::int32_t wrap, std::int32_t orientation, std::int32_t addIndent,
                            std::int32_t shrink, std::int32_t merge);
using TSetColWidth = bool (*)(const char* column, std::int32_t width);
using TSetRowHeight = bool (*)(const char* row, std::int32_t height);
using TDragVPageBreak = bool (*)(std::int32_t direction, std::int32_t region);
using TSetView = bool (*)(std::int32_t view);
using TSetPageOrient = bool (*)(std::int32_t orientation);
using TSetColorIndex = bool (*)(const char* range, std::int32_t colourIndex);
using TShow = bool (*)(std::int32_t visible);
using TPrint = bool (*)(const char* printer);

extern TSetColor SetColor;
extern TSetCellsBorder SetCellsBorder;
extern TRunExcel RunExcel;
extern TNewBook NewBook;
extern TOpenBook OpenBook;
extern TSheetSelect SheetSelect;
extern TCommit Commit;
extern TSetMinMaxInt SetMinMaxInt;
extern TGetMinMax GetMinMax;
extern TSetMinMax SetMinMax;
extern TGetCell GetCell;
extern TPutCell PutCell;
extern TSave Save;
extern TSaveAs SaveAs;
extern TClose Close;
extern TCloseExcel CloseExcel;
extern TSetParams SetParams;
extern TSetColWidth SetColWidth;
extern TSetRowHeight SetRowHeight;
extern TDragVPageBreak DragVPageBreak;
extern TSetView SetView;
extern TSetPageOrient SetPageOrient;
extern TSetColorIndex SetColorIndex;
extern TShow Show;
extern TPrint Print;

// The names in the order they are looked up; the first missing one is the one reported.
constexpr int SlotCount = 25;
extern const char* const SlotNames[SlotCount];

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
