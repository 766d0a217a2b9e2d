#!/bin/sh
# Builds the project in this folder, which takes vesk from this checkout with FetchContent,
# in Debug, and checks it as its developers would meet it: vesk::vesk_w64 and
# vesk::vesk_w128_portable link, the programs print the "abc" digests of
# tests/support/known_answers.h, and vesk brought no test, benchmark or fuzzer, nor any
# of their dependencies, into the build or its ctest.
#   tests/subproject/run.sh [build dir]    (default: a temporary folder)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/known_answers.sh"
if [ $# -gt 0 ]; then
  build=$1
else
  build=$(mktemp -d)
  trap 'rm -rf "$build"' EXIT
fi
fail() { echo "subproject check: $*" >&2; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SOURCE_DIR="$root" \
  -DEXPECT_W64="$(known_answer VESK_TEST_ABC_DIGEST_W64)" \
  -DEXPECT_W128="$(known_answer VESK_TEST_ABC_DIGEST_W128)"
cmake --build "$build"
if ninja -C "$build" -t targets all | grep -E '^[^:]*(_tests|_bench|fuzz_w[0-9]+)[:]'; then
  fail "vesk's test, benchmark or fuzzer targets joined the build (above)"
fi
if grep -i -E '^[^#/]*(gtest|gmock|benchmark|openssl)[^:=]*[:=]' "$build/CMakeCache.txt"; then
  fail "the cache has entries of vesk's test dependencies (above)"
fi
tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 2 ] || fail "ctest lists $tests tests, expected the project's own 2"
ctest --test-dir "$build" --output-on-failure
