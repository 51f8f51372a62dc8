#!/usr/bin/env bash
# Configures and builds KOSTRA into build/ (BUILD_DIR overrides).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
werror=OFF
flags=()
if [[ "${CI:-}" == "true" ]]; then
  # CI builds everything once to test it: warnings are errors, and a light
  # optimisation without debug information halves the compile time.
  werror=ON
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG")
fi
cmake -S "$root" -B "$build" -G Ninja -DKOSTRA_WERROR="$werror" "${flags[@]}" "$@" >/dev/null
cmake --build "$build"
