// LoadDll, FreeDll and ShowLastError.
#include "library_binding.h"

#include <string>
#include <type_traits>

HMODULE g_hDll = nullptr;

namespace Dll {

TSetColor SetColor;
TSetCellsBorder SetCellsBorder;
TRunExcel RunExcel;
TNewBook NewBook;
TOpenBook OpenBook;
TSheetSelect SheetSelect;
TCommit Commit;
TSetMinMaxInt SetMinMaxInt;
TGetMinMax GetMinMax;
TSetMinMax SetMinMax;
TGetCell GetCell;
TPutCell PutCell;
TSave Save;
TSaveAs SaveAs;
TClose Close;
TCloseExcel CloseExcel;
TSetParams SetParams;
TSetColWidth SetColWidth;
TSetRowHeight SetRowHeight;
TDragVPageBreak DragVPageBreak;
TSetView SetView;
TSetPageOrient SetPageOrient;
TSetColorIndex SetColorIndex;
TShow Show;
TPrint Print;

const char* const SlotNames[SlotCount] = {
    "SetColor",    "SetCellsBorder", "RunExcel",      "NewBook",      "OpenBook",
    "SheetSelect", "Commit",         "SetMinMaxInt",  "GetMinMax",    "SetMinMax",
    "GetCell",     "PutCell",        "Save",          "SaveAs",       "Close",
    "CloseExcel",  "SetParams",      "SetColWidth",   "SetRowHeight", "DragVPageBreak",
    "SetView",     "SetPageOrient",  "SetColorIndex", "Show",         "Print",
};

namespace {

template <auto& Slot> void assign(FARPROC address) {
    Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(address);
}

// Where each looked-up address goes, in the order of SlotNames.
using Assign = void (*)(FARPROC);
constexpr Assign g_assign[SlotCount] = {
    assign<SetColor>,  assign<SetCellsBorder>, assign<RunExcel>,      assign<NewBook>,
    assign<OpenBook>,  assign<SheetSelect>,    assign<Commit>,        assign<SetMinMaxInt>,
    assign<GetMinMax>, assign<SetMinMax>,      assign<GetCell>,       assign<PutCell>,
    assign<Save>,      assign<SaveAs>,         assign<Close>,         assign<CloseExcel>,
    assign<SetParams>, assign<SetColWidth>,    assign<SetRowHeight>,  assign<DragVPageBreak>,
    assign<SetView>,   assign<SetPageOrient>,  assign<SetColorIndex>, assign<Show>,
    assign<Print>,
};

} // namespace

static void clear_slots() {
    for (Assign set : g_assign)
        set(nullptr);
}

static void fill_slot(int index, FARPROC address) {
    g_assign[index](address);
}

} // namespace Dll

void ShowLastError() {
    DWORD code = GetLastError();
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                  0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        // The system has no text for this code: say at least which code it was.
        std::string fallback = "System error " + std::to_string(code) + " (no description is available).";
        MessageBoxA(nullptr, fallback.c_str(), "GetLastError", MB_OK | MB_ICONINFORMATION);
        return;
    }
    MessageBoxA(nullptr, text, "GetLastError", MB_OK | MB_ICONINFORMATION);
    LocalFree(text);
}

bool LoadDll(const char* fileName) {
    // Bound once per program; a second binding would otherwise leave the first load behind.
    if (g_hDll != nullptr && !FreeDll())
        return false;
    g_hDll = LoadLibraryA(fileName);
    if (g_hDll == nullptr) {
        ShowLastError();
        return false;
    }
    for (int i = 0; i < Dll::SlotCount; ++i) {
        FARPROC address = GetProcAddress(g_hDll, Dll::SlotNames[i]);
        Dll::fill_slot(i, address);
        if (address == nullptr) {
            ShowLastError();
            FreeLibrary(g_hDll);
            g_hDll = nullptr;
            Dll::clear_slots(); // nothing may call into a library that is gone
            return false;
        }
    }
    return true;
}

bool FreeDll() {
    if (g_hDll == nullptr)
        return true;
    if (!FreeLibrary(g_hDll))
        return false;
    g_hDll = nullptr;
    Dll::clear_slots();
    return true;
}
