#pragma once

// Readers that use shared objects without a lock, and writers that learn when an object they
// replaced is no longer in use.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace datumshift {

// Tracks the calls that read objects a writer may replace. A reader holds a Pass while it uses
// what it loaded from an atomic pointer (it loads the pointer after taking the Pass). A writer
// stores the replacement first and then calls WaitForReaders: once that returns, no Pass that
// could have seen the old object is left, and the writer may free it.
//
// A Pass counts itself in one of kSlots counters, chosen once per thread, so that threads seldom
// share a cache line: taking and ending it are two atomic additions on a line that is mostly the
// thread's own, and no lock. The counters come in two sets; WaitForReaders sends new passes to
// the other set before it waits for the old one to drain, so that a steady stream of readers
// cannot keep it waiting.
class ReaderGate {
public:
    class Pass {
    public:
        explicit Pass(const ReaderGate& gate) {
            const std::size_t slot = ThreadSlot();
            for (;;) {
                const unsigned phase = gate.phase_.load();
                counter_ = &gate.counters_[phase & 1u][slot].readers;
                counter_->fetch_add(1);
                // A writer that switched the sets in between may not have seen this pass: count
                // it in the new set instead.
                if (gate.phase_.load() == phase) {
                    return;
                }
                counter_->fetch_sub(1);
            }
        }
        ~Pass() { counter_->fetch_sub(1); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        std::atomic<std::int32_t>* counter_ = nullptr;
    };

    ReaderGate() = default;
    ReaderGate(const ReaderGate&) = delete;
    ReaderGate& operator=(const ReaderGate&) = delete;

    // Returns once every Pass that existed when it was called has ended. Writers call it one at a
    // time (under their own lock), never while the calling thread holds a Pass of this gate.
    void WaitForReaders() {
        const unsigned old = phase_.fetch_add(1);
        for (Counter& counter : counters_[old & 1u]) {
            while (counter.readers.load() != 0) {
                std::this_thread::yield();
            }
        }
    }

private:
    static constexpr std::size_t kSlots = 16;

    struct alignas(64) Counter {
        std::atomic<std::int32_t> readers{0};
    };

    // The counter slot of the calling thread, handed out in turn as threads first take a pass.
    static std::size_t ThreadSlot() {
        static std::atomic<std::size_t> next{0};
        thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return slot;
    }

    mutable std::array<std::array<Counter, kSlots>, 2> counters_{};
    alignas(64) std::atomic<unsigned> phase_{0};
};

}  // namespace datumshift
