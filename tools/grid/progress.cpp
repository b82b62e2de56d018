// One progress line on a terminal.
#include "grid/progress.h"

#include <unistd.h>

#include <utility>

namespace datumshift {

// Cuts frequent Update calls down to occasional rewrites of one line, which a carriage return
// starts over. Time counts from construction, and the destructor ends a line that Finish has not
// ended.
ProgressLine::ProgressLine(std::FILE* out, bool enabled, std::string label, std::chrono::milliseconds delay)
    : out_(out), enabled_(enabled && out != nullptr), label_(std::move(label)), delay_(delay) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Update(const char* phase, std::uint64_t done, std::uint64_t total) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - start_ < delay_) {
        return;
    }
    // A total of zero counts as complete, which also avoids dividing by zero; 1 of 3 gives 33.
    const int percent = total == 0 ? 100 : static_cast<int>(done >= total ? 100 : done * 100 / total);
    const bool newPhase = phase_ != phase;
    // A new phase skips both limits, so its name appears at once.
    if (!newPhase && (percent == percent_ || now - last_ < std::chrono::milliseconds(100))) {
        return;
    }
    phase_ = phase;
    percent_ = percent;
    last_ = now;
    shown_ = true;
    std::fprintf(out_, "\r%s: %s %3d%%", label_.c_str(), phase, percent);
    std::fflush(out_);
}

void ProgressLine::Finish() {
    if (shown_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        shown_ = false;
    }
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace datumshift
