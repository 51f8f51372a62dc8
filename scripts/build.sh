#!/usr/bin/env bash
# Configures and builds KOSTRA into build/ (BUILD_DIR overrides).
#
#   scripts/build.sh                   everything: the program, tests, benchmarks
#   scripts/build.sh --target kostra   only the targets named
#   scripts/build.sh --progress ...    one progress line on standard error in
#                                      place of the build's output, which is
#                                      kept in build/build-output.log and shown
#                                      when the build fails
#
# Other arguments go to the configure step (-DNAME=VALUE).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
targets=()
progress=false
configure=()
while (($#)); do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    --progress) progress=true; shift ;;
    *) configure+=("$1"); shift ;;
  esac
done

werror=OFF
flags=()
if [[ "${CI:-}" == "true" ]]; then
  # CI builds everything once to test it: warnings are errors, and a light
  # optimisation without debug information halves the compile time.
  werror=ON
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG")
fi
cmake -S "$root" -B "$build" -G Ninja -DKOSTRA_WERROR="$werror" "${flags[@]}" "${configure[@]}" >/dev/null

if ! $progress; then
  cmake --build "$build" "${targets[@]}"
  exit
fi

# Ninja's "[done/total] ..." lines become one line that counts up; on a
# terminal it is rewritten in place, elsewhere it is said once.
log="$build/build-output.log"
: >"$log"
shown=false
show() {
  if [[ -t 2 ]]; then
    printf '\rBuilding KOSTRA: step %s of %s ' "$1" "$2" >&2
  elif ! $shown; then
    echo "Building KOSTRA..." >&2
  fi
  shown=true
}
status=0
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\ (Building|Linking) ]]; then show "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; fi
done < <(cmake --build "$build" "${targets[@]}" 2>&1 || echo "build failed with status $?")
if grep -q '^build failed with status' "$log"; then status=1; fi
if $shown && [[ -t 2 ]]; then printf '\n' >&2; fi
if ((status)); then
  cat "$log" >&2
  exit 1
fi
