#include "grid_answer.h"

#include "oleauto/guid.h"

namespace oleauto {

const IID IID_IVariantGrid = {0x8E3F1C52, 0x4B7A, 0x4D2E, {0x9A, 0x61, 0x0C, 0x5D, 0x7B, 0x3E, 0x2F, 0x18}};

namespace {
// The innermost scope of this thread: a call made from inside a call (the server calling its own
// objects) has a result slot of its own, which is not the marked one.
thread_local remoting::GridAnswerScope* t_scope = nullptr;
} // namespace

bool result_takes_grid(const VARIANT* result) {
    return result && t_scope && t_scope->is_slot(result);
}

bool put_grid_result(VARIANT* result, IVariantGrid* grid) {
    if (!grid || !result_takes_grid(result))
        return false;
    grid->AddRef();
    VariantInit(result);
    result->vt = VT_UNKNOWN;
    result->punkVal = grid;
    t_scope->note(grid);
    return true;
}

} // namespace oleauto

namespace oleauto::remoting {

GridAnswerScope::GridAnswerScope(VARIANT* result) : m_result(result), m_outer(t_scope) {
    t_scope = this;
}

GridAnswerScope::~GridAnswerScope() {
    t_scope = m_outer;
}

IVariantGrid* GridAnswerScope::grid() const {
    if (!m_grid || m_result->vt != VT_UNKNOWN || m_result->punkVal != m_grid)
        return nullptr;
    return m_grid;
}

} // namespace oleauto::remoting
