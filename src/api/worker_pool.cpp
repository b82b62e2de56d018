#include "api/worker_pool.h"

#include <pthread.h>

namespace datumshift {

std::atomic<WorkerPool*> WorkerPool::current_{nullptr};
static_assert(std::atomic<WorkerPool*>::is_always_lock_free);

// Registered when the library is loaded, before any thread of it runs.
[[maybe_unused]] const int kForkHandler = pthread_atfork(nullptr, nullptr, &WorkerPool::ForgetInChild);

}  // namespace datumshift
