// A child of fork uses the batch on several threads as its parent does, also when the parent forked
// while another of its threads ran a batch on the worker pool (as Python's multiprocessing forks
// a program that is computing). The child must start with a pool of its own: it has none of the
// parent's workers, and what they held when the parent forked stays held in the child.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "datumshift/batch.hpp"

// The sanitizers' allocators do not take their locks around fork: a child of a process whose other
// threads allocate may inherit one held and hang in its first allocation, whatever the library does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DATUMSHIFT_ALLOCATOR_FORK_UNSAFE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DATUMSHIFT_ALLOCATOR_FORK_UNSAFE 1
#endif
#endif

namespace datumshift {
namespace {

struct Span {
    std::vector<double> a, b, c;
    std::vector<std::uint8_t> ok;
};

// Global latitudes, longitudes (degrees) and heights around the Netherlands.
Span Points(std::size_t n) {
    Span s;
    for (std::size_t i = 0; i < n; ++i) {
        s.a.push_back(51.0 + 2.0 * static_cast<double>(i % 101) / 101.0);
        s.b.push_back(4.0 + 3.0 * static_cast<double>(i % 89) / 89.0);
        s.c.push_back(static_cast<double>(i % 40));
    }
    s.ok.assign(n, 7);
    return s;
}

// Runs the points through the datum on `threads` threads, in chunks of at least `least` points.
void RunBatch(const Datum& datum, Span& s, unsigned threads, std::size_t least) {
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.threads = threads;
    options.minPointsPerThread = least;
    Transform(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh), s.a, s.b, s.c,
              s.ok, options);
}

// How a child ended; the codes the child exits with.
enum ChildEnd { kChildOk = 0, kChildWrong = 3, kChildInheritedWorkers = 4, kChildNoWorkers = 5 };

// In the child: a fresh pool (no workers until its first call), a batch on four threads with the
// one-thread result, and workers of its own afterwards.
[[noreturn]] void Child(const Datum& datum, const Span& want) {
    if (BatchWorkerThreads() != 0) {
        _exit(kChildInheritedWorkers);
    }
    Span s = Points(want.a.size());
    RunBatch(datum, s, 4, 64);
    if (s.a != want.a || s.b != want.b || s.c != want.c || s.ok != want.ok) {
        _exit(kChildWrong);
    }
    _exit(BatchWorkerThreads() >= 1 ? kChildOk : kChildNoWorkers);
}

TEST(BatchFork, ChildOfAProcessRunningABatchOnSeveralThreadsRunsItsOwnOnSeveralThreads) {
#ifdef DATUMSHIFT_ALLOCATOR_FORK_UNSAFE
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork in a process with other threads";
#endif
    const Datum datum = *FindDatum("Amersfoort2008");
    Span want = Points(4096);
    RunBatch(datum, want, 1, 1);
    ASSERT_EQ(want.ok, std::vector<std::uint8_t>(want.ok.size(), 1));

    // Small chunks on many threads, over and over: the pool's lock changes hands all the time.
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    std::thread busy([&] {
        while (!stop.load()) {
            Span s = Points(2048);
            RunBatch(datum, s, 8, 16);
            batches.fetch_add(1);
        }
    });
    while (batches.load() == 0) {
        std::this_thread::yield();
    }

    constexpr int kForks = 200;
    constexpr auto kChildLimit = std::chrono::seconds(30);
    std::vector<std::string> problems;
    for (int k = 0; k < kForks && problems.empty(); ++k) {
        const pid_t child = fork();
        ASSERT_GE(child, 0) << "fork failed";
        if (child == 0) {
            Child(datum, want);
        }
        int status = 0;
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            problems.push_back("child " + std::to_string(k) + " still ran after 30 s (hung in its batch)");
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildOk) {
            problems.push_back("child " + std::to_string(k) + " ended with " +
                               (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status))));
        }
    }
    stop = true;
    busy.join();
    for (const std::string& p : problems) {
        ADD_FAILURE() << p;
    }
}

}  // namespace
}  // namespace datumshift
