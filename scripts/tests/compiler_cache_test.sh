#!/usr/bin/env bash
# cmake/compiler_cache.cmake in two clones of a small project, in two
# folders, with one empty compiler cache: the second clone's build is served
# every object from the cache, no object names the folder of its clone, and
# an object's debug information still leads from the build folder to its
# source, as a debugger started there follows it.
# Environment: ROOT (the source tree whose cmake/compiler_cache.cmake is
# tested).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/vellmaris-cache-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ccache >/dev/null || fail "ccache is not installed"

export CCACHE_DIR=$work/cache
for clone in first second-clone; do
  mkdir -p "$work/$clone/cmake" "$work/$clone/inc"
  cp "$ROOT/cmake/compiler_cache.cmake" "$work/$clone/cmake/"
  cat >"$work/$clone/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(cache_test CXX)
set(CMAKE_BUILD_TYPE RelWithDebInfo)
include(cmake/compiler_cache.cmake)
add_library(parts STATIC a.cc b.cc)
target_include_directories(parts PRIVATE "${PROJECT_SOURCE_DIR}/inc")
CMAKE
  echo 'inline int Twice(int x) { return 2 * x; }' >"$work/$clone/inc/twice.h"
  printf '#include "twice.h"\nint A(int x) { return Twice(x); }\n' \
    >"$work/$clone/a.cc"
  printf '#include <string>\nstd::string B() { return "b"; }\n' \
    >"$work/$clone/b.cc"
  cmake -S "$work/$clone" -B "$work/$clone/build/tree" -G Ninja >/dev/null
  ccache --zero-stats >/dev/null
  cmake --build "$work/$clone/build/tree" >/dev/null
  stats=$(ccache --print-stats)
  hits=$(awk '$1 ~ /^(direct|preprocessed)_cache_hit$/ { n += $2 }
              END { print n + 0 }' <<<"$stats")
  misses=$(awk '$1 == "cache_miss" { print $2 }' <<<"$stats")
  echo "$clone: $hits hits, $misses misses"
  if [ "$clone" = first ]; then
    [ "$hits" -eq 0 ] && [ "$misses" -eq 2 ] || fail "the first clone"
  else
    [ "$hits" -eq 2 ] && [ "$misses" -eq 0 ] ||
      fail "the second clone was not served from the cache"
  fi
  if grep -rl --include='*.o' -F "$work/$clone" "$work/$clone/build"; then
    fail "objects name the folder of $clone"
  fi
  object=$(find "$work/$clone/build" -name 'a.cc.o')
  unit=$(readelf --debug-dump=info "$object" |
    sed -n 's/.*DW_AT_\(name\|comp_dir\) *: (.*): //p' | head -n 2)
  name=$(sed -n 1p <<<"$unit") folder=$(sed -n 2p <<<"$unit")
  (cd "$work/$clone/build/tree" && cmp -s "$folder/$name" "$work/$clone/a.cc") ||
    fail "the debug information's $folder/$name is not a.cc from the build folder"
done
echo PASS
