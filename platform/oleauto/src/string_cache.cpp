#include "string_cache.h"

#include <cstdlib>

namespace oleauto::string_cache {
namespace {

bool turned_off_by_environment() {
    const char* value = std::getenv(k_disabling_variable);
    return value && *value;
}

// Frees what the thread's cache keeps when the thread ends; strings freed after that (by other
// objects of the thread going) go straight back to malloc.
struct ThreadCacheCloser {
    bool armed = false;
    ~ThreadCacheCloser() {
        ThreadCache& cache = t_cache;
        cache.state = State::Closed;
        for (std::size_t index = 0; index < k_cached_classes; ++index) {
            while (void* block = cache.heads[index]) {
                cache.heads[index] = *static_cast<void**>(block);
                std::free(block);
            }
            cache.counts[index] = 0;
        }
    }
};

thread_local ThreadCacheCloser t_closer;

} // namespace

bool keep_in_unopened(void* block, std::size_t bytes) {
    static const bool off = turned_off_by_environment();
    ThreadCache& cache = t_cache;
    if (off || cache.state == State::Closed)
        return false;
    t_closer.armed = true; // constructs it, and so registers its destructor for this thread
    cache.state = State::Open;
    return keep(block, bytes);
}

} // namespace oleauto::string_cache
