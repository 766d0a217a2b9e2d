#!/bin/sh
# Installs a build into a temporary prefix and checks the installed package as callers
# meet it: every library's SONAME, which versions find_package(vesk <version>) accepts,
# a small C caller built twice (found by CMake and by pkg-config), and the README's
# command for the linked example after an install, run as written there.
#   tests/install/run.sh [build dir]    (default build/release)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }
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

# Compatibility holds within one minor version: each library's SONAME carries major and
# minor, and a file of that name is installed for the loader to find.
for name in $libraries; do
  soname=$(objdump -p "$libdir/lib$name.so" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$name.so.$major.$minor" ] ||
    fail "lib$name.so has SONAME '$soname', expected lib$name.so.$major.$minor"
  [ -e "$libdir/$soname" ] || fail "$soname is not installed"
done

# The CMake package meets requests of its own major and minor version only. Each request
# looks in the installed package's folder and nowhere else.
config=$(dirname "$(find "$prefix" -name vesk-config-version.cmake | head -n 1)")
mkdir "$work/want"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(want LANGUAGES NONE)' \
  'find_package(vesk ${WANT} REQUIRED CONFIG PATHS ${CONFIG} NO_DEFAULT_PATH)' \
  > "$work/want/CMakeLists.txt"
finds() {
  rm -rf "$work/want/build"
  cmake -S "$work/want" -B "$work/want/build" -DWANT="$1" -DCONFIG="$config" > /dev/null 2>&1
}
for request in "$major.$minor" "$major.$minor.0" "$version"; do
  finds "$request" || fail "find_package(vesk $request) fails against $version"
done
refused="$major.$((minor + 1)) $((major + 1)).$minor $major.$minor.$((patch + 1))"
[ "$minor" -gt 0 ] && refused="$refused $major.$((minor - 1))"
[ "$major" -gt 0 ] && refused="$refused $((major - 1)).$minor"
for request in $refused; do
  if finds "$request"; then fail "find_package(vesk $request) accepts $version"; fi
done

cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake/check"

cc -std=c11 "$here/check.c" -o "$work/check_pc" -DVESK_SO_VERSION="\"$major.$minor\"" \
  $(pkg-config --cflags --libs vesk_w64_portable) -ldl
LD_LIBRARY_PATH=$libdir "$work/check_pc"

# Each .pc file carries its library's width, and a VESK_WIDTH that contradicts it stops
# the compile.
for pc in $libraries; do
  case $pc in vesk_w64*) width=64 ;; *) width=128 ;; esac
  pkg-config --cflags "$pc" | grep -q -- "-DVESK_LIBRARY_WIDTH=$width\>" ||
    fail "$pc.pc does not carry width $width"
done
if echo '#include "vesk_stream.h"' |
   cc -std=c11 -fsyntax-only -DVESK_WIDTH=64 $(pkg-config --cflags vesk_w128) -x c - \
      2> "$work/conflict.log"; then
  fail "VESK_WIDTH=64 with vesk_w128 compiled"
fi
grep -q "VESK_WIDTH is 64 but the linked library is a W128 one" "$work/conflict.log" ||
  { cat "$work/conflict.log" >&2; exit 1; }
echo "pkg-config: widths ok"

# The README's command for the linked example after `cmake --install ... --prefix
# /opt/vesk`: the one shell block that names /opt/vesk and digest_linked.c, with the
# temporary prefix in place of /opt/vesk, run from a copy of the source tree's examples
# with no LD_LIBRARY_PATH, so that the run path it sets is all the loader has.
command=$(awk '
  /^```/ { if (inside && block ~ /\/opt\/vesk/ && block ~ /digest_linked\.c/) printf "%s", block
           inside = !inside; block = ""; next }
  inside { block = block $0 "\n" }' "$root/README.md")
[ -n "$command" ] || fail "README.md has no command for the linked example after an install"
command=$(printf '%s\n' "$command" | sed -e "s|/opt/vesk/lib|$libdir|g" -e "s|/opt/vesk|$prefix|g")
mkdir "$work/readme"
cp -R "$root/examples" "$work/readme/examples"
output=$(cd "$work/readme" && env -u LD_LIBRARY_PATH sh -ec "$command") ||
  fail "the README's linked example failed: $command"
expected=156f52ffa2f68e7b1b627007fb6d8bc9bfd1b0412a32ad451ba33f2dbb055ec48686e7e88f889d7f330a549a6a702890bd1ccfe0a7cd24072a8ada93f3aafc0c
[ "$output" = "$expected" ] || fail "the README's linked example printed '$output'"
echo "README linked example after install: ok"
