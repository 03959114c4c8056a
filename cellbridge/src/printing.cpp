// Printing and page layout of the current worksheet.
#include "cellbridge.h"
#include "globals.h"
#include "narrow_text.h"

#include <oleauto/hresult.h>

#include <new>

using namespace cellbridge;

extern "C" {

CELLBRIDGE_API bool Print(const char* printer) {
    if (!g_Started)
        return false;
    OwnedVariant name;
    try {
        name = text_variant(printer);
    } catch (const std::bad_alloc&) {
        throw AutomationError(E_OUTOFMEMORY, "Cellbridge: no memory for the printer name");
    }
    const VARIANT& missing = g_Missing.get();
    g_Sheet.call(Operation::WorksheetPrintOut,
                 {Argument::variant(missing), Argument::variant(missing), Argument::variant(missing),
                  Argument::variant(missing), Argument::variant(name.get()), Argument::variant(missing),
                  Argument::variant(missing), Argument::variant(missing)});
    VARIANT freed = name.release();
    if (HRESULT status = VariantClear(&freed); FAILED(status))
        throw AutomationError(status,
                              "Cellbridge: the printer name cannot be freed: " + describe_status(status));
    return true;
}

CELLBRIDGE_API bool SetView(int32_t view) {
    if (!g_Started)
        return false;
    DispatchRef window = g_App.get_object(Operation::ApplicationActiveWindow);
    window.put(Operation::WindowView, Argument::integer(view));
    return true;
}

CELLBRIDGE_API bool SetPageOrient(int32_t orientation) {
    if (!g_Started)
        return false;
    DispatchRef pageSetup = g_Sheet.get_object(Operation::WorksheetPageSetup);
    pageSetup.put(Operation::PageSetupOrientation, Argument::integer(orientation));
    return true;
}

CELLBRIDGE_API bool DragVPageBreak(int32_t direction, int32_t regionIndex) {
    if (!g_Started)
        return false;
    DispatchRef breaks = g_Sheet.get_object(Operation::WorksheetVPageBreaks);
    if (breaks.get_integer(Operation::VPageBreaksCount) == 0)
        return false;
    DispatchRef first = breaks.get_object(Operation::VPageBreaksItem, {Argument::integer(1)});
    first.call(Operation::VPageBreakDragOff, {Argument::integer(direction), Argument::integer(regionIndex)});
    first.release(); // the page break before its collection
    return true;
}

} // extern "C"
