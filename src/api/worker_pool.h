// The batch's pool of worker threads, kept for the whole process.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "os/processors.h"

namespace datumshift {

// Worker threads kept for the whole process, started when a call first needs them. A call hands
// the pool a job of numbered parts; the calling thread and any idle workers take parts in turn
// until none is left, and the call returns once every part has run. A call whose workers are
// all busy (another call's parts, in another thread) runs its parts itself, so calls in several
// threads at once never wait for each other's parts.
//
// The pool is never destroyed: its workers wait on it until the process ends, so that nothing
// run at exit waits for or joins them. A child of fork has none of the workers, and may have
// inherited the pool's mutex (or a condition variable's inner state) as a worker held it when the
// parent forked: the child forgets its parent's pool (leaked, as it cannot be taken apart safely)
// and its first call starts a pool of its own.
class WorkerPool {
public:
    static WorkerPool& Get() {
        WorkerPool* pool = current_.load(std::memory_order_acquire);
        if (pool == nullptr) {
            auto fresh = std::unique_ptr<WorkerPool>(new WorkerPool);
            // Calls that start together agree on one pool; the others' are dropped unused.
            if (current_.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
                pool = fresh.release();
            }
        }
        return *pool;
    }

    // Run by fork in the child, where only the forking thread goes on: a store, which is safe there.
    static void ForgetInChild() { current_.store(nullptr, std::memory_order_relaxed); }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t Threads() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return workers_;
    }

    // Runs part(0) to part(parts - 1), each once, on this thread and up to parts - 1 workers.
    // `part` must not throw.
    void Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        const auto job = std::make_shared<Job>(part, parts);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            StartWorkers(parts - 1);
            queue_.push_back(job);
        }
        wake_.notify_all();
        RunParts(*job);
        std::unique_lock<std::mutex> lock(mutex_);
        // Every part is taken: no worker that finds the job still queued would run anything.
        const auto queued = std::find(queue_.begin(), queue_.end(), job);
        if (queued != queue_.end()) {
            queue_.erase(queued);
        }
        done_.wait(lock, [&job] { return job->finished == job->parts; });
    }

private:
    struct Job {
        Job(const std::function<void(std::size_t)>& p, std::size_t n) : part(p), parts(n) {}
        const std::function<void(std::size_t)>& part;
        const std::size_t parts;
        std::atomic<std::size_t> next{0};  // the next part to take
        std::size_t finished = 0;          // parts run, under the pool's mutex
    };

    WorkerPool() = default;

    // Grows the pool towards `wanted` workers, at most one per other processor the process may
    // run on (UsableProcessors: its CPU affinity and cgroup quota); fewer when the system refuses
    // more threads (the calling thread then runs more of the parts).
    void StartWorkers(std::size_t wanted) {
        if (wanted <= workers_) {
            return;
        }
        const std::size_t usable = std::max<std::size_t>(2, UsableProcessors());
        wanted = std::min(wanted, usable - 1);
        while (workers_ < wanted) {
            try {
                std::thread([this] { Work(); }).detach();
            } catch (const std::exception&) {
                return;
            }
            ++workers_;
        }
    }

    // Takes and runs parts of `job` until none is left; then counts those it ran as finished.
    void RunParts(Job& job) {
        std::size_t ran = 0;
        for (std::size_t i = job.next.fetch_add(1); i < job.parts; i = job.next.fetch_add(1)) {
            job.part(i);
            ++ran;
        }
        if (ran == 0) {
            return;
        }
        bool last = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job.finished += ran;
            last = job.finished == job.parts;
        }
        if (last) {
            done_.notify_all();
        }
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::shared_ptr<Job> job = queue_.front();
            if (job->next.load() >= job->parts) {
                // Every part is taken already: the job needs no more workers.
                queue_.pop_front();
                continue;
            }
            lock.unlock();
            RunParts(*job);
            job.reset();
            lock.lock();
        }
    }

    static std::atomic<WorkerPool*> current_;  // the process's pool, null until a call needs one

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job queued
    std::condition_variable done_;  // a job's last part finished
    std::deque<std::shared_ptr<Job>> queue_;
    std::size_t workers_ = 0;  // started, each running Work for the rest of the process
};

}  // namespace datumshift
