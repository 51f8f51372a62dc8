#!/usr/bin/env bash
# Sets up, builds and starts KOSTRA. The data files live in the current
# directory. Only the program is built here; test.sh builds the tests and
# benchmarks.
#
#   run.sh [ARGS...]          build if needed, then start the program with ARGS
#   run.sh --install PREFIX   build, then install into PREFIX (bin/kostra, the
#                             manual page, bash completion, keymap and README)
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" run
if [[ "${1:-}" == "--install" ]]; then
  if (($# != 2)); then
    echo "usage: run.sh --install PREFIX" >&2
    exit 2
  fi
  "$root/scripts/build.sh" --progress --target kostra --target kostra_manual
  cmake --install "$build" --prefix "$2" >&2
  exit
fi
"$root/scripts/build.sh" --progress --target kostra
exec "$build/src/app/kostra" "$@"
