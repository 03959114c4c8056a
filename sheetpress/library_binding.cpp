// LoadDll, FreeDll and ShowLastError.
#include "library_binding.h"

#include <string>
#include <type_traits>

HMODULE g_hDll = nullptr;

namespace Dll {

#define SHEETPRESS_DLL_DEFINE(name) T##name name;
SHEETPRESS_DLL_FUNCTIONS(SHEETPRESS_DLL_DEFINE)
#undef SHEETPRESS_DLL_DEFINE

#define SHEETPRESS_DLL_NAME(name) #name,
const char* const k_slot_names[k_slot_count] = {SHEETPRESS_DLL_FUNCTIONS(SHEETPRESS_DLL_NAME)};
#undef SHEETPRESS_DLL_NAME

namespace {

template <auto& Slot> void assign(FARPROC address) {
    Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(address);
}

// Where each looked-up address goes, in the order of k_slot_names.
using Assign = void (*)(FARPROC);
#define SHEETPRESS_DLL_ASSIGN(name) assign<name>,
constexpr Assign k_slot_assigners[k_slot_count] = {SHEETPRESS_DLL_FUNCTIONS(SHEETPRESS_DLL_ASSIGN)};
#undef SHEETPRESS_DLL_ASSIGN

} // namespace

static void clear_slots() {
    for (Assign set : k_slot_assigners)
        set(nullptr);
}

static void fill_slot(int index, FARPROC address) {
    k_slot_assigners[index](address);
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
    for (int i = 0; i < Dll::k_slot_count; ++i) {
        FARPROC address = GetProcAddress(g_hDll, Dll::k_slot_names[i]);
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
