#pragma once

// Progress of a long run on a terminal: one line, rewritten in place, on standard error.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace datumshift {

// Shows "<label>: <phase> N%" on `out`, rewriting the line, once a run has lasted `delay` (so that
// a short run shows nothing), and at most every 100 ms or on a new phase. Nothing is written when
// not `enabled` (the caller passes whether `out` is a terminal). Finish ends the line.
class ProgressLine {
public:
    ProgressLine(std::FILE* out, bool enabled, std::string label,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(500));
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(const char* phase, std::uint64_t done, std::uint64_t total);
    // Ends a shown line with a line break; nothing when nothing was shown.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    bool enabled_;
    std::string label_;
    Clock::duration delay_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    std::string phase_;
    int percent_ = -1;
    bool shown_ = false;
};

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace datumshift
