#!/usr/bin/env bash
# scripts/tidy in a small repository of its own: a file is checked again
# exactly when something it is compiled from, its compile command or the
# checks changed since its last clean check, and a finding is reported on
# every run until it is mended; the sources of a unit (a file in the build
# tree that includes them, as the test binaries' are) are checked each by
# itself.
# Environment: ROOT (the source tree whose scripts/tidy is tested).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/vellmaris-tidy-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
mkdir scripts
cp "$ROOT/scripts/tidy" scripts/
cat >.clang-tidy <<'CHECKS'
Checks: '-*,misc-redundant-expression'
WarningsAsErrors: '*'
CHECKS
cat >CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(tidy_test CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(parts STATIC a.cc b.cc)
file(WRITE "${CMAKE_BINARY_DIR}/unit.cc" "#include \"c.cc\"\n#include \"d.cc\"\n")
add_library(unit STATIC "${CMAKE_BINARY_DIR}/unit.cc")
target_include_directories(unit PRIVATE "${PROJECT_SOURCE_DIR}")
CMAKE
echo 'inline int Twice(int x) { return 2 * x; }' >shared.h
echo 'inline int One() { return 1; }' >only_a.h
printf '#include "shared.h"\n#include "only_a.h"\nint A(int x) { return Twice(x) + One(); }\n' >a.cc
printf '#include "shared.h"\nint B(int x) { return Twice(x); }\n' >b.cc
printf '#include "shared.h"\nint C(int x) { return Twice(x); }\n' >c.cc
printf 'int D(int x) { return x; }\n' >d.cc
git init -q . && git add -A
cmake -S . -B build/native -G Ninja >/dev/null

# run <expected exit> <expected summary>: builds, runs scripts/tidy, checks
# its exit code and its last line.
step=0
run() {
  step=$((step + 1))
  cmake --build build/native >/dev/null
  local status=0
  scripts/tidy >"out.$step" 2>&1 || status=$?
  [ "$status" -eq "$1" ] ||
    fail "step $step: exit $status, wanted $1: $(cat "out.$step")"
  [ "$(tail -n 1 "out.$step")" = "clang-tidy: $2" ] ||
    fail "step $step: wanted \"clang-tidy: $2\": $(cat "out.$step")"
  echo "step $step: $2"
}

run 0 "0 findings (4 checked, 0 unchanged since their last clean check)"
run 0 "0 findings (0 checked, 4 unchanged since their last clean check)"
# A header one file includes.
echo 'inline int One() { return 0 + 1; }' >only_a.h
run 0 "0 findings (1 checked, 3 unchanged since their last clean check)"
# A header three include: the unit's other source goes with them.
echo 'inline int Twice(int x) { return x + x; }' >shared.h
run 0 "0 findings (4 checked, 0 unchanged since their last clean check)"
# A finding stays until it is mended, in a file of its own or of a unit.
printf '#include "shared.h"\nint B(int x) { return x == x ? Twice(x) : 0; }\n' >b.cc
run 1 "1 findings (1 checked, 3 unchanged since their last clean check)"
grep -q '^b.cc:2:.*\[misc-redundant-expression\]$' "out.$step" ||
  fail "the finding is not shown: $(cat "out.$step")"
run 1 "1 findings (1 checked, 3 unchanged since their last clean check)"
printf '#include "shared.h"\nint B(int x) { return Twice(x); }\n' >b.cc
run 0 "0 findings (1 checked, 3 unchanged since their last clean check)"
printf 'int D(int x) { return x - x; }\n' >d.cc
run 1 "1 findings (2 checked, 2 unchanged since their last clean check)"
grep -q '^d.cc:1:.*\[misc-redundant-expression\]$' "out.$step" ||
  fail "the unit's finding is not shown: $(cat "out.$step")"
run 1 "1 findings (1 checked, 3 unchanged since their last clean check)"
printf 'int D(int x) { return x; }\n' >d.cc
run 0 "0 findings (2 checked, 2 unchanged since their last clean check)"
# The compile command, then the checks.
echo 'target_compile_definitions(parts PRIVATE TIDY_TEST=1)' >>CMakeLists.txt
run 0 "0 findings (2 checked, 2 unchanged since their last clean check)"
echo "# the same checks" >>.clang-tidy
run 0 "0 findings (4 checked, 0 unchanged since their last clean check)"
# A file edited since its object was built: what Ninja recorded of its
# headers may be out of date (here it lacks new.h), so it is checked every
# time until it is built again.
echo 'inline int New() { return 1; }' >new.h
printf '#include "new.h"\n#include "shared.h"\nint B(int x) { return Twice(x) + New(); }\n' >b.cc
for edit in 1 2; do
  echo "inline int New() { return $edit; }" >new.h
  status=0
  scripts/tidy >"out.unbuilt.$edit" 2>&1 || status=$?
  [ "$status" -eq 0 ] && grep -q '(1 checked, 3 unchanged' "out.unbuilt.$edit" ||
    fail "unbuilt edit $edit: $(cat "out.unbuilt.$edit")"
done
echo "PASS"
