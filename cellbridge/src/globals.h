// The library's process-wide state. All of it is defined in session.cpp, in its order of
// construction; it is destroyed in the reverse order when the library is unloaded.
#pragma once

#include "automation_ops.h"

#include <oleauto/variant.h>

#include <cstdint>
#include <string>

namespace cellbridge {

// A variant that never changes; cleared at unload.
class ConstantVariant {
  public:
    ConstantVariant(VARTYPE type, std::int32_t value);
    ConstantVariant(const ConstantVariant&) = delete;
    ConstantVariant& operator=(const ConstantVariant&) = delete;
    ~ConstantVariant();
    const VARIANT& get() const { return m_value; }

  private:
    VARIANT m_value;
};

struct Bounds {
    std::uint32_t rows;
    std::uint32_t columns;
};

// The title of the library's message boxes: its file name without "lib" and extension.
const char* application_title();

// Shows the library's message box (OK button, exclamation icon) and returns once it is closed.
void show_library_message(const char* text);

} // namespace cellbridge

extern bool g_Started;
extern std::string g_TopLeft;
extern std::string g_BottomRight;
extern cellbridge::DispatchRef g_App;
extern cellbridge::DispatchRef g_Books;
extern cellbridge::DispatchRef g_Book;
extern cellbridge::DispatchRef g_Sheets;
extern cellbridge::DispatchRef g_Sheet;
extern cellbridge::DispatchRef g_Range;
extern const cellbridge::ConstantVariant g_True;
extern const cellbridge::ConstantVariant g_False;
extern const cellbridge::ConstantVariant g_Missing;
extern VARIANT g_Cells;
extern cellbridge::Bounds g_Bounds;
extern char g_AddressText[16];
