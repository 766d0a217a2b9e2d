#!/bin/sh
# Installs a build into a temporary prefix and checks the installed package as callers
# meet it: every library's SONAME and which versions find_package(vesk <version>) accepts,
# both under the compatibility rule of the version's series, a small C caller and the C++
# example built with CMake and with pkg-config, vesk.hpp with each library's pkg-config
# flags, and the README's commands for the linked C example and the C++ example after an
# install, run as written there. The pkg-config files under other install layouts are
# checked by layouts.sh.
#   tests/install/run.sh [build dir]    (default build/release)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }
. "$root/tests/support/known_answers.sh"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
libdir=$(dirname "$(find "$prefix" -name libvesk_w64_portable.so | head -n 1)")
libraries="vesk_w64_portable vesk_w128_portable vesk_w64_avx2 vesk_w128_avx2 vesk_w64 vesk_w128"

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
for pc in $libraries; do
  [ -f "$libdir/pkgconfig/$pc.pc" ] || fail "missing $pc.pc"
done
version=$(pkg-config --modversion vesk_w64_portable)
major=${version%%.*}
minor=${version#*.}
patch=${minor#*.}
minor=${minor%%.*}

# Callers stay compatible within one series of releases: in 0.x one minor version (0.1.x),
# from 1.0 on one major version (1.x). Each library's SONAME carries the series
# (libvesk_w64.so.0.1, libvesk_w64.so.1), and a file of that name is installed for the
# loader to find.
if [ "$major" -eq 0 ]; then series=$major.$minor; else series=$major; fi
for name in $libraries; do
  soname=$(objdump -p "$libdir/lib$name.so" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$name.so.$series" ] ||
    fail "lib$name.so has SONAME '$soname', expected lib$name.so.$series"
  [ -e "$libdir/$soname" ] || fail "$soname is not installed"
done

# The CMake package meets requests within its series and no newer than itself: in 0.x of
# its own major and minor only, from 1.0 on of its own major up to its own minor. Each
# request looks in the installed package's folder and nowhere else.
config=$(dirname "$(find "$prefix" -name vesk-config-version.cmake | head -n 1)")
mkdir "$work/want"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(want LANGUAGES NONE)' \
  'find_package(vesk ${WANT} REQUIRED CONFIG PATHS ${CONFIG} NO_DEFAULT_PATH)' \
  > "$work/want/CMakeLists.txt"
finds() {
  rm -rf "$work/want/build"
  cmake -S "$work/want" -B "$work/want/build" -DWANT="$1" -DCONFIG="$config" > /dev/null 2>&1
}
accepted="$major.$minor $major.$minor.0 $version"
refused="$major.$((minor + 1)) $major.$minor.$((patch + 1)) $((major + 1)).$minor"
if [ "$major" -eq 0 ]; then
  [ "$minor" -gt 0 ] && refused="$refused $major.$((minor - 1))"
else
  accepted="$accepted $major.0"
  [ "$minor" -gt 0 ] && accepted="$accepted $major.$((minor - 1))"
  refused="$refused $((major + 1)).0 $((major - 1)).$minor"
fi
for request in $accepted; do
  finds "$request" || fail "find_package(vesk $request) fails against $version"
done
for request in $refused; do
  if finds "$request"; then fail "find_package(vesk $request) accepts $version"; fi
done
echo "SONAMEs and package versions: ok for $version"

cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake/check"
output=$(LD_LIBRARY_PATH=$libdir "$work/cmake/digest")
[ "$output" = "$(known_answer VESK_TEST_ABC_DIGEST_W128)" ] ||
  fail "the C++ example built with CMake printed '$output'"
echo "C++ example built with CMake: ok"

cc -std=c11 "$here/check.c" -o "$work/check_pc" -I"$here/../support" \
  -DVESK_W128_SONAME="\"libvesk_w128_portable.so.$series\"" \
  $(pkg-config --cflags --libs vesk_w64_portable) -ldl
LD_LIBRARY_PATH=$libdir "$work/check_pc"

# Each .pc file carries its library's width and kind, and vesk.hpp compiles with its
# flags; a VESK_WIDTH that contradicts the width stops the compile.
for pc in $libraries; do
  case $pc in vesk_w64*) width=64 ;; *) width=128 ;; esac
  case $pc in *_portable) kind=PORTABLE ;; *_avx2) kind=AVX2 ;; *) kind=MULTI_PATH ;; esac
  cflags=$(pkg-config --cflags "$pc")
  printf '%s\n' "$cflags" | grep -q -- "-DVESK_LIBRARY_WIDTH=$width\>" ||
    fail "$pc.pc does not carry width $width"
  printf '%s\n' "$cflags" | grep -q -- "-DVESK_LIBRARY_KIND=VESK_KIND_$kind\>" ||
    fail "$pc.pc does not carry kind VESK_KIND_$kind"
  echo '#include "vesk.hpp"' | c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror $cflags -x c++ - ||
    fail "vesk.hpp does not compile with the flags of $pc.pc"
done
if echo '#include "vesk_stream.h"' |
   cc -std=c11 -fsyntax-only -DVESK_WIDTH=64 $(pkg-config --cflags vesk_w128) -x c - \
      2> "$work/conflict.log"; then
  fail "VESK_WIDTH=64 with vesk_w128 compiled"
fi
grep -q "VESK_WIDTH is 64 but the linked library is a W128 one" "$work/conflict.log" ||
  { cat "$work/conflict.log" >&2; exit 1; }
echo "pkg-config: widths and kinds ok, vesk.hpp compiles with each"

# The README's commands for an example after `cmake --install ... --prefix /opt/vesk`: the
# one shell block that names /opt/vesk and the example's source, with the temporary prefix
# in place of /opt/vesk, run from a copy of the source tree's examples with no
# LD_LIBRARY_PATH, so that the run path it sets is all the loader has.
#   readme_example <source file> <known answer macro of the digest it prints>
readme_example() {
  command=$(awk -v source="examples/$1" '
    /^```/ { if (inside && index(block, "/opt/vesk") && index(block, source)) printf "%s", block
             inside = !inside; block = ""; next }
    inside { block = block $0 "\n" }' "$root/README.md")
  [ -n "$command" ] || fail "README.md has no command for $1 after an install"
  command=$(printf '%s\n' "$command" | sed -e "s|/opt/vesk/lib|$libdir|g" -e "s|/opt/vesk|$prefix|g")
  rm -rf "$work/readme"
  mkdir "$work/readme"
  cp -R "$root/examples" "$work/readme/examples"
  output=$(cd "$work/readme" && env -u LD_LIBRARY_PATH sh -ec "$command") ||
    fail "the README's command for $1 failed: $command"
  [ "$output" = "$(known_answer "$2")" ] || fail "the README's $1 printed '$output'"
  echo "README's $1 after install: ok"
}
readme_example digest_linked.c VESK_TEST_ABC_DIGEST_W64
readme_example digest.cpp VESK_TEST_ABC_DIGEST_W64

# The installed command and its manual page: the "abc" digests of both widths from the
# installed program, and a list of them checked back.
if [ -d "$build/tools" ]; then
  vesksum=$(find "$prefix" -type f -name vesksum -perm -u+x | head -n 1)
  [ -n "$vesksum" ] || fail "vesksum is not installed"
  [ -n "$(find "$prefix" -path '*/man1/vesksum.1')" ] || fail "vesksum.1 is not installed"
  printf abc > "$work/abc"
  (cd "$work" && "$vesksum" abc && "$vesksum" --tag -l 1024 abc) > "$work/SUMS"
  expected="$(known_answer VESK_TEST_ABC_DIGEST_W64)  abc
VESK-1024 (abc) = $(known_answer VESK_TEST_ABC_DIGEST_W128)"
  [ "$(cat "$work/SUMS")" = "$expected" ] || fail "installed vesksum printed: $(cat "$work/SUMS")"
  [ "$(cd "$work" && "$vesksum" -c SUMS)" = "abc: OK
abc: OK" ] || fail "installed vesksum does not check its own list"
  echo "installed vesksum: ok"
fi
