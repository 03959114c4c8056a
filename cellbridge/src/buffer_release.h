// Letting go of a cell buffer that a new one replaces.
#pragma once

#include <oleauto/variant.h>

namespace cellbridge {

// Clears `buffer` (it is VT_EMPTY afterwards). A large array of plain values (numbers, texts and
// the like; no objects, no nested arrays) is freed on a thread of the library's own, so that a
// client opening a workbook does not also wait for the previous one's 650,000 cells to be freed;
// anything else is cleared here, on the caller's thread, which is where objects must be released.
void release_cell_buffer(VARIANT& buffer);

// Waits until every buffer handed off has been freed. At unload, before the code that frees
// them goes away; called again by the next hand-off, so at most one freeing runs at a time.
void finish_buffer_releases();

} // namespace cellbridge
