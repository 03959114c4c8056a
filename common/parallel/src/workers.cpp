// The workers behind for_each_piece: started on first use, kept until the module is unloaded or
// the process ends. Calls queue as jobs; a worker takes the next piece of the oldest job, the
// calling thread takes pieces of its own job, and the caller returns once every piece of its job
// has returned.
#include "parallel/pieces.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel::detail {
namespace {

struct Job {
    std::size_t pieces;
    void* context;
    void (*run_piece)(void*, std::size_t);
    std::size_t next = 0;    // the next piece to be taken
    std::size_t running = 0; // pieces taken and not yet returned
};

// Set once the workers are stopped; plain data, so it can be read after the pool is destroyed.
std::atomic<bool> g_stopped{false};

class Workers {
  public:
    Workers() : m_owner(::getpid()) {
        // As many as piece_count() may ask for besides the caller.
        const std::size_t count =
            std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), k_max_pieces);
        try {
            for (std::size_t i = 1; i < count; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer workers: the callers take the pieces left over.
        }
        // Returns once every worker waits for work: a thread still starting holds locks of the
        // allocator and the thread list, and a fork() made then would leave them held for good
        // in the child.
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_waiting == m_threads.size(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    bool made_in_this_process() const { return ::getpid() == m_owner; }

    // False in a process made by fork(): the workers stayed behind in the parent.
    bool usable() const { return !m_threads.empty() && made_in_this_process(); }

    void run(Job& job) {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(&job);
        lock.unlock();
        m_wake.notify_all();
        lock.lock();
        // The caller works on its own job until every piece is taken, then waits for the rest.
        while (job.next < job.pieces)
            run_one(job, lock);
        std::erase(m_jobs, &job);
        m_done.wait(lock, [&] { return job.running == 0; });
    }

  private:
    // Takes the next piece of `job` and runs it unlocked. Called with the lock held.
    void run_one(Job& job, std::unique_lock<std::mutex>& lock) {
        std::size_t piece = job.next++;
        ++job.running;
        lock.unlock();
        job.run_piece(job.context, piece);
        lock.lock();
        if (--job.running == 0 && job.next >= job.pieces)
            m_done.notify_all();
    }

    void work() {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_done.notify_all();
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            Job& job = *m_jobs.front();
            if (job.next >= job.pieces) {
                m_jobs.pop_front(); // fully taken; its caller waits for the pieces running
                continue;
            }
            run_one(job, lock);
        }
    }

    const pid_t m_owner;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job arrived, or the workers stop
    std::condition_variable m_done; // a job's last running piece returned, or a worker started
    std::size_t m_waiting = 0;      // workers started and in their loop
    std::deque<Job*> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Stops the workers when the module is unloaded or the process ends. A copy of the process made
// by fork() lets go of them untouched: they, and the waits on their lock, are the parent's.
struct WorkersHolder {
    Workers* workers = new Workers;
    ~WorkersHolder() {
        g_stopped = true;
        if (workers->made_in_this_process())
            delete workers;
    }
};

} // namespace

void run_pieces(std::size_t pieces, void* context, void (*run_piece)(void*, std::size_t)) {
    Job job{pieces, context, run_piece};
    if (!g_stopped) {
        static WorkersHolder holder;
        if (holder.workers->usable()) {
            holder.workers->run(job);
            return;
        }
    }
    for (std::size_t piece = 0; piece < pieces; ++piece)
        run_piece(context, piece);
}

} // namespace parallel::detail
