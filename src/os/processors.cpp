/*
 * Takes the CPU count from the affinity mask and lowers it to what the cgroup quotas allow.
 * UsableProcessors reads the process's group text and hands it to CgroupProcessorLimit, which
 * walks from that group's folder up to the root and keeps the smallest quota found. Nothing is
 * cached, so each call reads the system's state afresh.
 */
#include "os/processors.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace datumshift {

std::optional<std::size_t> CgroupProcessorLimit(const std::filesystem::path& root, std::string_view procSelfCgroup) {
    // The unified hierarchy's line is "0::/path/of/the/group".
    std::string group;
    std::istringstream lines{std::string(procSelfCgroup)};
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("0::", 0) == 0) {
            group = line.substr(3);
        }
    }
    // Joining an absolute path would replace root, so "/a/b" becomes "a/b"; a bare "/" becomes
    // empty and means root itself.
    while (!group.empty() && group.front() == '/') {
        group.erase(0, 1);
    }
    if (group.find("..") != std::string::npos) {
        return std::nullopt;
    }
    std::optional<std::size_t> limit;
    std::filesystem::path folder = group.empty() ? root : root / group;
    for (;;) {
        std::ifstream max(folder / "cpu.max");
        std::string quota;
        double period = 0.0;
        // A missing or malformed cpu.max only skips this level, as a group above may still set a
        // quota.
        if (max >> quota >> period && quota != "max" && period > 0.0) {
            char* end = nullptr;
            const double q = std::strtod(quota.c_str(), &end);
            if (end != quota.c_str() && *end == '\0' && q > 0.0 && std::isfinite(q / period)) {
                // 50000 over 100000 is 0.5 and gives 1; the cap below keeps the cast in range.
                const double processors = std::max(1.0, std::ceil(q / period));
                const auto count = processors >= 1e9 ? std::size_t{1000000000} : static_cast<std::size_t>(processors);
                limit = limit ? std::min(*limit, count) : count;
            }
        }
        if (folder == root || !folder.has_relative_path() || folder.parent_path() == folder) {
            break;
        }
        folder = folder.parent_path();
    }
    return limit;
}

std::size_t UsableProcessors() {
    std::size_t count = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        count = static_cast<std::size_t>(CPU_COUNT(&set));
    }
    std::ifstream file("/proc/self/cgroup");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (const std::optional<std::size_t> limit = CgroupProcessorLimit("/sys/fs/cgroup", text)) {
        count = std::min(count, *limit);
    }
    // hardware_concurrency may return 0 when the number is unknown, and min would keep that 0.
    return std::max<std::size_t>(count, 1);
}

}  // namespace datumshift
