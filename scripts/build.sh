#!/usr/bin/env bash
# Configures and builds KOSTRA into build/ (BUILD_DIR overrides).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DKOSTRA_WERROR="$werror" "$@" >/dev/null
cmake --build "$build"
