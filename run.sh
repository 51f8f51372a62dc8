#!/usr/bin/env bash
# Sets up, builds and starts KOSTRA. The data files live in the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
exec "${BUILD_DIR:-$root/build}/kostra" "$@"
