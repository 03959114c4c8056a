#include "consumed_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace sheetserver::xls {

namespace {

std::uintptr_t page_size() {
    static const std::uintptr_t size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? std::uintptr_t(value) : std::uintptr_t(4096);
    }();
    return size;
}

} // namespace

ConsumedBytes::ConsumedBytes(std::span<std::uint8_t> stream, std::size_t keep_from) {
    if (stream.size() < k_min_stream_size)
        return;
    m_base = stream.data();
    m_keep_from = std::min(keep_from, stream.size());
}

void ConsumedBytes::release(std::size_t from, std::size_t to) const {
    if (!m_base)
        return;
    to = std::min(to, m_keep_from);
    if (from >= to)
        return;
    const std::uintptr_t page = page_size();
    const std::uintptr_t begin = (std::uintptr_t(m_base + from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = std::uintptr_t(m_base + to) & ~(page - 1);
    if (begin >= end)
        return;
    // The stream's memory is private and anonymous (the file was read into it), so the pages
    // simply go; a failure only leaves them held, which changes nothing the reader sees.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

} // namespace sheetserver::xls
