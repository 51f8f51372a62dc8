#!/usr/bin/env bash
# Builds the data file fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ (FUZZ_BUILD_DIR overrides) and
# runs it from the corpus in tests/fuzz/corpus for the seconds given (20 when
# none), from a fixed seed so that a run can be repeated (FUZZ_SEED=0 picks
# one at random, for longer runs that look further). The corpus is only read:
# new inputs and any crash go to build-fuzz/fuzz-run/; a crash is also
# printed in base64, to be replayed with
#   base64 -d > crash && build-fuzz/tests/fuzz/data_file_fuzzer crash
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-20}"
seed="${FUZZ_SEED:-1}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKOSTRA_BENCH=OFF -DKOSTRA_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" >/dev/null
cmake --build "$build" -j "$(nproc)" --target data_file_fuzzer

run="$build/fuzz-run"
rm -rf "$run"
mkdir -p "$run/new"
status=0
"$build/tests/fuzz/data_file_fuzzer" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$run/" "$run/new" "$root/tests/fuzz/corpus" || status=$?
for crash in "$run"/crash-* "$run"/timeout-* "$run"/oom-* "$run"/leak-*; do
  [[ -e "$crash" ]] || continue
  echo "fuzz: $(basename "$crash"), base64:"
  base64 -w 0 "$crash"
  echo
done
exit "$status"
