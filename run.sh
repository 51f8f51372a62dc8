#!/usr/bin/env bash
# Sets up, builds and starts KOSTRA. The data files live in the current
# directory. Only the program is built here; test.sh builds the tests and
# benchmarks.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" run
"$root/scripts/build.sh" --progress --target kostra
exec "$build/src/app/kostra" "$@"
