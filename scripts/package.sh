#!/usr/bin/env bash
# Makes the Debian package of KOSTRA in the build folder (BUILD_DIR
# overrides), then unpacks it into a temporary root and runs the program from
# there, so a package that cannot start is never handed on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" --target kostra --target kostra_manual >/dev/null
(cd "$build" && rm -f kostra_*.deb && cpack -G DEB >/dev/null)
deb="$(ls "$build"/kostra_*.deb)"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
version="$("$unpacked/usr/bin/kostra" --version)"
for f in usr/share/man/man1/kostra.1 usr/share/bash-completion/completions/kostra \
         usr/share/kostra/kostra-console.map usr/share/doc/kostra/README.md; do
  [[ -f "$unpacked/$f" ]] || { echo "package: $f is missing from $deb" >&2; exit 1; }
done
echo "package: $(basename "$deb") unpacked runs as: $version"
echo "package: depends on $(dpkg-deb -f "$deb" Depends)"
