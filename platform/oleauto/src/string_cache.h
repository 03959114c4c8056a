// A small cache, per thread, of the memory of freed strings with one owner, by size: a client
// that copies a text out of an array and frees it again (GetCell, then SysFreeString, for every
// cell of a sheet) then takes the same few blocks back and forth instead of going to malloc twice
// per text.
//
// Only short strings are kept (allocations of up to 136 bytes, which SysAlloc* round up to their
// class so that any string of the class fits), and at most k_cached_per_class of each size: a
// thread keeps at most about 20 KiB. A thread's cache is freed
// when the thread ends. Setting OLEAUTO_NO_STRING_CACHE (to anything but an empty text) turns it
// off for the process; builds with a sanitizer leave it out, so that a string used after its
// free is still found.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OLEAUTO_STRING_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OLEAUTO_STRING_CACHE 0
#endif
#endif
#ifndef OLEAUTO_STRING_CACHE
#define OLEAUTO_STRING_CACHE 1
#endif

namespace oleauto::string_cache {

constexpr char k_disabling_variable[] = "OLEAUTO_NO_STRING_CACHE";
constexpr std::size_t k_cache_granule = 16;
constexpr std::size_t k_cached_classes = 8;
constexpr std::uint16_t k_cached_per_class = 32;

constexpr bool k_compiled_in = OLEAUTO_STRING_CACHE != 0;

// The classes follow the sizes malloc hands out here (glibc: chunks of 16-byte steps from 32, each
// holding 8 bytes fewer than its size), so that allocating the whole of a class takes the same
// chunk as allocating the string's own size: class 1 holds up to 24 bytes, class 2 up to 40, ...
constexpr std::size_t k_malloc_overhead = 8;
constexpr std::size_t k_smallest_class_bytes = 2 * k_cache_granule - k_malloc_overhead;

// The size class of an allocation of `bytes` (at least 1); beyond k_cached_classes for one not kept.
constexpr std::size_t size_class(std::size_t bytes) {
    return bytes <= k_smallest_class_bytes ? 1 : (bytes - k_smallest_class_bytes - 1) / k_cache_granule + 2;
}

// The most a block of class `size_class` holds.
constexpr std::size_t class_bytes(std::size_t size_class) {
    return k_smallest_class_bytes + (size_class - 1) * k_cache_granule;
}

// What to allocate for `bytes`: the whole of its class when it may be kept, so that any string of
// the class fits in it when it is taken again.
constexpr std::size_t allocation_size(std::size_t bytes) {
    if (!k_compiled_in || size_class(bytes) > k_cached_classes)
        return bytes;
    return class_bytes(size_class(bytes));
}
static_assert(size_class(24) == 1 && size_class(25) == 2 && size_class(40) == 2 && size_class(41) == 3);

enum class State : std::uint8_t { Unused, Open, Closed };

// Zero-initialised and trivially destructible, so that reaching it costs no check of its own; the
// cache is freed at the thread's end by a separate object (string_cache.cpp), armed at the first
// string kept. In the static TLS block (initial-exec), reached without a call: its 88 bytes fit
// the room the loader keeps for libraries opened later too (a Python client opens the runtime
// with dlopen).
struct ThreadCache {
    void* heads[k_cached_classes]; // each kept block holds the next one in its first bytes
    std::uint16_t counts[k_cached_classes];
    State state;
};

[[gnu::visibility("hidden"),
  gnu::tls_model("initial-exec")]] constinit inline thread_local ThreadCache t_cache{};

// keep() for a thread whose cache is not open yet: opens it, unless OLEAUTO_NO_STRING_CACHE turns
// the cache off (read once per process) or the thread is ending, making it ready to be freed at
// the thread's end, and keeps the block there.
[[gnu::visibility("hidden")]] bool keep_in_unopened(void* block, std::size_t bytes);

// A block of memory for an allocation of `bytes`, taken from the cache; null when it has none.
inline void* take(std::size_t bytes) {
    if constexpr (!k_compiled_in)
        return nullptr;
    const std::size_t index = size_class(bytes) - 1;
    if (bytes == 0 || index >= k_cached_classes)
        return nullptr;
    ThreadCache& cache = t_cache;
    void* block = cache.heads[index];
    if (!block)
        return nullptr;
    cache.heads[index] = *static_cast<void**>(block);
    --cache.counts[index];
    return block;
}

// Keeps `block`, an allocation of allocation_size(bytes) bytes, for a later take(); false when the
// cache has no room for it (or is off), and the caller frees it.
inline bool keep(void* block, std::size_t bytes) {
    if constexpr (!k_compiled_in)
        return false;
    const std::size_t index = size_class(bytes) - 1;
    if (bytes == 0 || index >= k_cached_classes)
        return false;
    ThreadCache& cache = t_cache;
    if (cache.state != State::Open)
        return keep_in_unopened(block, bytes); // a call of its own: the usual path needs no frame
    if (cache.counts[index] >= k_cached_per_class)
        return false;
    *static_cast<void**>(block) = cache.heads[index];
    cache.heads[index] = block;
    ++cache.counts[index];
    return true;
}

} // namespace oleauto::string_cache
