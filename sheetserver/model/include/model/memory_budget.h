// The memory a workbook may take while it is read.
//
// A reader gives the workbook a budget (Workbook::set_memory_budget) for the length of the read;
// every cell and every text the sheets store is counted against it, in steps of a megabyte per
// sheet or band (so the hot path adds to a local count, and the shared total is touched once a
// megabyte). Past the limit the sheets store nothing more and the reader fails with the budget's
// message, instead of the process growing with what a small file expands to.
#pragma once

#include "model/result.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace sheetserver::model {

class MemoryBudget {
  public:
    explicit MemoryBudget(size_t limit_bytes) : m_limit(limit_bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Adds bytes to the total (from any thread); past the limit the budget stays exceeded.
    void charge(size_t bytes) {
        if (m_used.fetch_add(bytes, std::memory_order_relaxed) + bytes > m_limit)
            m_exceeded.store(true, std::memory_order_relaxed);
    }
    bool exceeded() const { return m_exceeded.load(std::memory_order_relaxed); }
    size_t limit() const { return m_limit; }
    size_t used() const { return m_used.load(std::memory_order_relaxed); }

    // What a sheet or band counts locally before it adds to the total.
    static constexpr size_t k_charge_step = size_t(1) << 20;
    // What one stored cell costs besides its text (its slot and the row's spare room).
    static constexpr size_t k_cell_bytes = 16;

  private:
    const size_t m_limit;
    std::atomic<size_t> m_used{0};
    std::atomic<bool> m_exceeded{false};
};

// A local count of bytes added to a budget once it reaches a step; nothing when there is no budget.
class BudgetMeter {
  public:
    BudgetMeter() = default;
    explicit BudgetMeter(MemoryBudget* budget) : m_budget(budget) {}
    void add(size_t bytes) {
        m_pending += bytes;
        if (m_pending >= MemoryBudget::k_charge_step)
            flush();
    }
    void flush() {
        if (m_budget && m_pending > 0)
            m_budget->charge(m_pending);
        m_pending = 0;
    }
    bool exceeded() const { return m_budget && m_budget->exceeded(); }
    MemoryBudget* budget() const { return m_budget; }

  private:
    MemoryBudget* m_budget = nullptr;
    size_t m_pending = 0;
};

// The environment variable that sets the limit of one workbook, in MiB.
inline constexpr std::string_view k_memory_limit_variable = "SHEETSERVER_WORKBOOK_MEMORY_LIMIT";

// The limit when the variable is not set: a quarter of the machine's physical memory, between
// 256 MiB and 8 GiB.
size_t default_workbook_memory_limit();

// The limit in bytes from a text of the variable (a whole number of MiB, at least 1; nullptr or
// empty: the default); a text that is not such a number is refused with a message that names
// the variable.
Result<size_t> workbook_memory_limit_from(const char* text);
// The same from the process's environment: the variable is read at every call, its text worked
// out again only when it changed (the machine's memory is asked of the system once).
Result<size_t> workbook_memory_limit_from_environment();

// "… MiB" of a byte count, for messages.
std::string describe_mebibytes(size_t bytes);

} // namespace sheetserver::model
