#pragma once

// How many processors this process may use.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace datumshift {

// The processors this process may run on (at least 1): the CPUs of the calling thread's affinity
// mask (hardware_concurrency when it cannot be read), or fewer when the cgroup v2 CPU quota of the
// process's group allows less time (CgroupProcessorLimit with /sys/fs/cgroup and
// /proc/self/cgroup). Also part of the batch interface (datumshift/batch.hpp), whose shared
// library compiles this file once more with DATUMSHIFT_BATCH_EXPORTS to export it.
#if defined(DATUMSHIFT_BATCH_EXPORTS)
__attribute__((visibility("default")))
#endif
std::size_t UsableProcessors();

// The processors' worth of CPU time that the cgroup v2 quotas allow a process in the group that
// `procSelfCgroup` (the text of /proc/self/cgroup) names, below the hierarchy mounted at `root`:
// the tightest "quota period" of cpu.max in that group and every group above it, rounded up
// (1.5 processors' worth is 2). None when no group sets a quota ("max", or no cpu.max: a
// cgroup v1 system, or a group outside the mount).
std::optional<std::size_t> CgroupProcessorLimit(const std::filesystem::path& root, std::string_view procSelfCgroup);

}  // namespace datumshift
