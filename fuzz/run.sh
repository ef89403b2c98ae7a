#!/usr/bin/env bash
# Usage: fuzz/run.sh [SECONDS] [NAME...]
# Builds every fuzz target (or only the named ones) and runs each for SECONDS
# (default 60); fails when a target finds a crash, a sanitizer report or a
# broken invariant.
#
# A target is fuzz/<name>.cpp with fuzz/<name>.build beside it: a bash snippet,
# read from the repository root, that sets
#   SOURCES=(...)         repository-relative .cpp files besides the target
#   LIBS=(...)            extra link flags
#   CXXFLAGS_EXTRA=(...)  extra compile flags, such as include directories (optional)
#   SEED_DIRS=(...)       directories of seed inputs (optional)
# Every target gets -Isrc and a generated common/build_config.hpp.
set -euo pipefail
seconds="${1:-60}"
shift || true
only=("$@")
cd "$(dirname "$0")/.."
cxx="${KAVIO_FUZZ_CXX:-clang++-19}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kavio-fuzz.XXXXXX")
status=0
cleanup() { if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "fuzz: inputs kept in $work" >&2; fi; }
trap cleanup EXIT

# build_config.hpp with the default build settings of the top-level CMakeLists.txt.
setting() { sed -n "s/^set($1 \"\([^\"]*\)\".*/\1/p" CMakeLists.txt | head -n 1; }
version=$(sed -n 's/^project([A-Za-z_]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -n 1)
mkdir -p "$work/include/common"
sed -e "s|@KAVIO_PANEL_HOST@|$(setting KAVIO_PANEL_HOST)|" \
    -e "s|@KAVIO_MAKER_DOMAIN@|$(setting KAVIO_MAKER_DOMAIN)|" \
    -e "s|@KAVIO_SECOND_HOST@|$(setting KAVIO_SECOND_HOST)|" \
    -e "s|@PROJECT_VERSION@|$version|" \
    src/common/build_config.hpp.in >"$work/include/common/build_config.hpp"

shopt -s nullglob
targets=(fuzz/*.cpp)
if [ "${#only[@]}" -gt 0 ]; then
  targets=()
  for name in "${only[@]}"; do targets+=("fuzz/$name.cpp"); done
fi
for target in "${targets[@]}"; do
  name=$(basename "$target" .cpp)
  if [ ! -f "$target" ]; then
    echo "fuzz: no target $target" >&2
    status=1
    continue
  fi
  if [ ! -f "fuzz/$name.build" ]; then
    echo "fuzz: $target has no fuzz/$name.build" >&2
    status=1
    continue
  fi
  SOURCES=() LIBS=() CXXFLAGS_EXTRA=() SEED_DIRS=()
  # shellcheck source=/dev/null
  source "fuzz/$name.build"
  echo "== fuzz: building $name"
  if ! "$cxx" -std=c++23 -O1 -g -fno-omit-frame-pointer \
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      -Isrc -I"$work/include" "${CXXFLAGS_EXTRA[@]}" \
      "$target" "${SOURCES[@]}" "${LIBS[@]}" -o "$work/$name"; then
    echo "fuzz: building $name failed" >&2
    status=1
    continue
  fi
  corpus="$work/corpus-$name"
  mkdir -p "$corpus" "$work/artifacts-$name"
  seeds=()
  for dir in "${SEED_DIRS[@]}"; do
    if [ -d "$dir" ]; then seeds+=("$(pwd)/$dir"); fi
  done
  echo "== fuzz: running $name for $seconds s"
  # libFuzzer reports every new coverage point; the log keeps them, the
  # terminal gets the final figures, or the whole end of the log on a failure.
  log="$work/$name.log"
  if ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}" "$work/$name" \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts-$name/" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$log" || true
  else
    tail -n 60 "$log" >&2
    echo "fuzz: $name failed; artifacts in $work/artifacts-$name, log $log" >&2
    status=1
  fi
done
if [ "$status" -eq 0 ]; then echo "== fuzz: all targets passed"; fi
exit "$status"
