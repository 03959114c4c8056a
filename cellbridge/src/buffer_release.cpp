#include "buffer_release.h"

#include <oleauto/safearray.h>

#include <cstddef>
#include <system_error>
#include <thread>

namespace cellbridge {
namespace {

// Below this many elements the freeing costs less than starting a thread.
constexpr std::size_t k_elements_worth_a_thread = 65536;

// Joins the freeing thread however the library's objects are destroyed at unload.
struct ReleaseThread {
    std::thread thread;
    ~ReleaseThread() {
        if (thread.joinable())
            thread.join();
    }
};
ReleaseThread g_release;

// Whether an element can be freed on any thread: no interface to release, nothing nested.
bool is_plain(VARTYPE type) {
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// A large, unlocked array whose elements are all plain values.
bool is_worth_a_thread(const VARIANT& buffer) {
    if (!(buffer.vt & VT_ARRAY) || (buffer.vt & VT_BYREF) || !buffer.parray)
        return false;
    SAFEARRAY* array = buffer.parray;
    if (array->cLocks != 0 || !array->pvData ||
        (array->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)))
        return false;
    std::size_t count = 1;
    for (USHORT dimension = 0; dimension < array->cDims; ++dimension)
        count *= array->rgsabound[dimension].cElements;
    if (count < k_elements_worth_a_thread)
        return false;
    VARTYPE element = buffer.vt & VT_TYPEMASK;
    if (element != VT_VARIANT)
        return is_plain(element);
    const auto* cells = static_cast<const VARIANT*>(array->pvData);
    for (std::size_t i = 0; i < count; ++i)
        if (!is_plain(cells[i].vt))
            return false;
    return true;
}

} // namespace

void release_cell_buffer(VARIANT& buffer) {
    if (!is_worth_a_thread(buffer)) {
        VariantClear(&buffer);
        return;
    }
    VARIANT handed = buffer;
    VariantInit(&buffer);
    finish_buffer_releases();
    try {
        g_release.thread = std::thread([handed]() mutable { VariantClear(&handed); });
    } catch (const std::system_error&) {
        VariantClear(&handed); // no thread to be had: free it here
    }
}

void finish_buffer_releases() {
    if (g_release.thread.joinable())
        g_release.thread.join();
}

} // namespace cellbridge
