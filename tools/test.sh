#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Velmora and runs every test: in a plain
# build, in a Release build as packagers make it, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded parts under ThreadSanitizer.
# Warnings are errors here, in no other build.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

echo "== format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
cmake --build build -j "$jobs"
echo "== test"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build (address and undefined behaviour sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
cmake --build build-asan -j "$jobs"
echo "== test (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build and test (release, as packagers build it)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs"

# The scan, the read-ahead, the reader, the snapshots, the file categories,
# the search's order and the tests across them; the window's tests would
# report races inside Qt's own thread pool.
echo "== build and test (thread sanitizer)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON -DVELMORA_WERROR=ON
cmake --build build-tsan -j "$jobs" --target model_tests platform_tests readahead_tests scan_tests snapshot_tests integration_tests types_tests bench_tests velmora-scan
for suite in model_tests platform_tests readahead_tests scan_tests snapshot_tests integration_tests types_tests bench_tests; do
  TSAN_OPTIONS=halt_on_error=1 "build-tsan/tests/$suite" --gtest_brief=1
done
