#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ (fuzz/fuzz_<name>.cpp) with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz, and runs each for SECONDS seconds (default 30)
# with WORKERS processes (default 1), targets in parallel as far as the cores allow:
#
#   scripts/fuzz.sh [SECONDS] [WORKERS] [TARGET...]     e.g.  scripts/fuzz.sh 3600 8 fuzz_ntv2
#
# TARGET is fuzz_<name> or <name>; all targets when none is given. Each run gets a results
# folder, build-fuzz/results/<date-time>-<random>/, printed at the start, with per target its
# corpus (starting from the seeds that fuzz/seeds_<name>.cpp writes, or seeds_<prefix> for
# fuzz_<prefix>_<more>), its log and the inputs that crashed it (crash-*, leak-*, timeout-*,
# oom-*). The dictionary fuzz/fuzz_<name>.dict is used when there is one. FUZZ_CORES (default
# all) caps the processes run at once, for a shared machine.
#
# With one worker a target stops at its first crash. With more it runs libFuzzer's -fork mode,
# which keeps going after crashes and collects every one. Either way the script fails when any
# target left a crashing input, and names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
workers="${2:-1}"
shift $(( $# < 2 ? $# : 2 ))
cores="${FUZZ_CORES:-$(nproc)}"
build_jobs=$(( cores > 8 ? 8 : cores ))

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDATUMSHIFT_FUZZ=ON -DDATUMSHIFT_SANITIZE=ON -DDATUMSHIFT_TESTS=OFF -DDATUMSHIFT_BENCH=OFF \
    -DDATUMSHIFT_WERROR=OFF >/dev/null
cmake --build build-fuzz -j "$build_jobs" --target fuzz_all

targets=()
if [ "$#" -gt 0 ]; then
  for t in "$@"; do targets+=("fuzz_${t#fuzz_}"); done
else
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [ -x "build-fuzz/fuzz/$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
done

mkdir -p build-fuzz/results
results=$(mktemp -d "build-fuzz/results/$(date -u +%Y%m%d-%H%M%S)-XXXX")
echo "fuzz: ${#targets[@]} targets, ${seconds}s each with $workers worker(s); results in $results"

# The seed writer of a target: seeds_<name>, else seeds_ of ever shorter prefixes of the name.
seeder_of() {
  local name="${1#fuzz_}"
  while :; do
    if [ -x "build-fuzz/fuzz/seeds_$name" ]; then echo "build-fuzz/fuzz/seeds_$name"; return; fi
    [ "${name%_*}" = "$name" ] && return
    name="${name%_*}"
  done
}

run_target() {
  local t="$1" dir="$results/$1"
  mkdir -p "$dir/corpus"
  local seeder
  seeder=$(seeder_of "$t")
  if [ -n "$seeder" ]; then "$seeder" "$dir/corpus"; fi
  local options=(-max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 -print_final_stats=1
                 -artifact_prefix="$dir/")
  [ -f "fuzz/$t.dict" ] && options+=(-dict="fuzz/$t.dict")
  [ "$workers" -gt 1 ] && options+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$t" "${options[@]}" "$dir/corpus" >"$dir/log" 2>&1 || true
}

# As many targets at once as the cores hold workers.
slots=$(( cores / workers )); [ "$slots" -ge 1 ] || slots=1
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=0
for t in "${targets[@]}"; do
  dir="$results/$t"
  # Executions a second per worker: the last rate the one process reported, or in fork mode
  # (whose lines give the rate of the job that just ended, one worker's) all runs over the time.
  if [ "$workers" -gt 1 ]; then
    rate=$(sed -nE 's/^#([0-9]+): .* time: ([0-9]+)s .*/\1 \2/p' "$dir/log" | tail -n 1 |
           awk -v w="$workers" '$2 > 0 { printf "%d", $1 / $2 / w }' || true)
  else
    rate=$(grep -Eo 'exec/s:? [0-9]+' "$dir/log" | tail -n 1 | grep -Eo '[0-9]+' || true)
  fi
  rate=${rate:-0}
  inputs=$(find "$dir/corpus" -type f | wc -l)
  crashes=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) | sort)
  if [ -n "$crashes" ]; then
    echo "fuzz: $t FAILED (${rate} exec/s, $inputs corpus inputs); inputs kept:"
    echo "$crashes" | sed 's/^/  /'
    grep -m 3 -E 'invariant violated|ERROR: |SUMMARY: ' "$dir/log" | sed 's/^/  /' || true
    failed=$((failed + 1))
  elif ! grep -qE 'Done [0-9]+ runs|DONE|INFO: exiting: 0' "$dir/log"; then
    echo "fuzz: $t did not finish; the end of $dir/log:"
    tail -n 20 "$dir/log" | sed 's/^/  /'
    failed=$((failed + 1))
  else
    echo "fuzz: $t ok (${rate} exec/s per worker, $inputs corpus inputs)"
  fi
done
echo "fuzz: ${#targets[@]} targets run, $failed failed; results in $results"
[ "$failed" -eq 0 ]
