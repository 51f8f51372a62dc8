#!/usr/bin/env bash
# Test programs built again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (BUILD_DIR overrides) and run; then a short run of the data
# file fuzzer, built with clang into build-fuzz/ (FUZZ_BUILD_DIR overrides).
#
# By default the programs of the code that reads files from outside: the
# keyed-file layer's tests, the failing-call scenarios on every data file,
# the fuzzer's corpus and the database engine's tests. Every test program
# takes about seven times as long to build as these.
#
#   SANITIZE_SUITES="data_tests screen_tests"  the test programs to build and run
#   SANITIZE_SUITES=all                        every test program
#   FUZZ_SECONDS=20                            how long the fuzzer runs; 0 skips it
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build-asan}"
jobs="$(nproc)"
suites="${SANITIZE_SUITES:-data_tests fault_tests fuzz_replay_tests engine_tests}"
seconds="${FUZZ_SECONDS:-20}"

# Line tables and -O1: readable reports at a fraction of a full debug build's cost.
flags="-O1 -g1"
cmake -S "$root" -B "$build" -G Ninja -DKOSTRA_SANITIZE=ON -DKOSTRA_BENCH=OFF -DKOSTRA_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" >/dev/null
if [[ "$suites" == all ]]; then
  cmake --build "$build" -j "$jobs"
else
  # shellcheck disable=SC2086
  cmake --build "$build" -j "$jobs" --target $suites
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Programs left unbuilt show in ctest as "<name>_NOT_BUILT".
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '_NOT_BUILT$'

if [[ "$seconds" != 0 ]]; then
  "$root/scripts/fuzz.sh" "$seconds"
fi
