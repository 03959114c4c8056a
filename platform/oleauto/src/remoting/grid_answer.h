// The result slot of the call that the server session is answering, which takes a grid of
// variants (oleauto/variant_grid.h) in place of an array.
#pragma once

#include "oleauto/variant_grid.h"

namespace oleauto::remoting {

// Marks `result` as the slot that takes a grid while the scope lasts (on this thread), and says
// afterwards whether the call put one there.
class GridAnswerScope {
  public:
    explicit GridAnswerScope(VARIANT* result);
    ~GridAnswerScope();
    GridAnswerScope(const GridAnswerScope&) = delete;
    GridAnswerScope& operator=(const GridAnswerScope&) = delete;

    // The grid the result holds when the call answered with one (put_grid_result), else null.
    IVariantGrid* grid() const;

    bool is_slot(const VARIANT* result) const { return result == m_result; }
    // Notes that the slot now holds `grid`.
    void note(IVariantGrid* grid) { m_grid = grid; }

  private:
    VARIANT* m_result;
    GridAnswerScope* m_outer;
    IVariantGrid* m_grid = nullptr;
};

} // namespace oleauto::remoting
