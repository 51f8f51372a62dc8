#!/usr/bin/env bash
# Installs the Debian packages KOSTRA needs, when missing:
#   scripts/setup.sh run    what building and running the program needs
#   scripts/setup.sh test   that and what the tests, benchmarks and the
#                           sanitizer and fuzz builds need (the default)
# What it installs is said on standard error, so a command's output stays its own.
set -euo pipefail

mode="${1:-test}"
run_packages=(
  g++ cmake ninja-build pkg-config
  libncurses-dev libcairo2-dev fonts-dejavu-core libpq-dev libssl-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  postgresql
  tmux poppler-utils valgrind strace
  dpkg-dev man-db
  kbd locales
  clang libclang-rt-14-dev
)
case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi
