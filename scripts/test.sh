#!/usr/bin/env bash
# Builds everything with warnings as errors and runs all tests: once as released (Release, -O3),
# once under AddressSanitizer and UndefinedBehaviorSanitizer, the thread tests under
# ThreadSanitizer, then the fuzz targets for a short fixed time (FUZZ_SECONDS, 15 by default). A
# user's own build does not turn warnings into errors; CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# The Python module is built for Debian's interpreter, which has NumPy (not another python3 first
# on PATH), and must be there: the build skips it quietly when something is missing.
# The tests and benchmarks are named, since the demo configures a new build folder without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDATUMSHIFT_WERROR=ON \
      -DDATUMSHIFT_TESTS=ON -DDATUMSHIFT_BENCH=ON \
      -DDATUMSHIFT_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j "$jobs"
if ! ls build/python/datumshift/_datumshift*.so >/dev/null 2>&1; then
  echo "test.sh: the Python module was not built (see the 'Python module' line of cmake's output)" >&2
  exit 1
fi
ctest --test-dir build --output-on-failure -j "$jobs"

# Python would need the sanitizer runtime preloaded to load the module: left out here.
cmake -S . -B build-sanitize -G Ninja -DDATUMSHIFT_WERROR=ON -DDATUMSHIFT_SANITIZE=ON \
      -DDATUMSHIFT_BENCH=OFF -DDATUMSHIFT_PYTHON=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The thread tests (label "threads") once more under ThreadSanitizer, in a clang build of only
# what they need; Debug compiles fastest, and the tests run in about a second.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DDATUMSHIFT_WERROR=ON -DDATUMSHIFT_TSAN=ON \
      -DDATUMSHIFT_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j "$jobs" --target threads_test threads_batch_test datumshift
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -L threads -j "$jobs"

# Every fuzz target briefly, one worker each, as many at once as there are cores (about two
# minutes on two cores, the build included); scripts/fuzz.sh SECONDS WORKERS for long campaigns.
if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}" 1
fi
