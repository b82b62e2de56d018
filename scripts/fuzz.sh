#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ (fuzz/fuzz_<name>.cpp) with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz, and runs each one for SECONDS seconds (default 30).
# Each target starts from a corpus generated now into build-fuzz/corpus/fuzz_<name> by its seed
# writer fuzz/seeds_<name>.cpp, when there is one. Crashing inputs are kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDATUMSHIFT_FUZZ=ON -DDATUMSHIFT_SANITIZE=ON -DDATUMSHIFT_TESTS=OFF -DDATUMSHIFT_BENCH=OFF \
    -DDATUMSHIFT_WERROR=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all

failed=0
ran=0
for source in fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cpp)
  corpus="build-fuzz/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  seeder="build-fuzz/fuzz/seeds_${name#fuzz_}"
  if [ -x "$seeder" ]; then
    "$seeder" "$corpus"
  fi
  echo "fuzz: $name for ${seconds}s from $(find "$corpus" -type f | wc -l) seed inputs"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" "$corpus" 2>"build-fuzz/$name.log"; then
    tail -n 12 "build-fuzz/$name.log"
  else
    tail -n 60 "build-fuzz/$name.log"
    echo "fuzz: $name FAILED (input kept as build-fuzz/$name-*)"
    failed=$((failed + 1))
  fi
  ran=$((ran + 1))
done
echo "fuzz: $ran targets run, $failed failed"
[ "$failed" -eq 0 ]
