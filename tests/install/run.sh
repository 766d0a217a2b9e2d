#!/bin/sh
# Installs the release build into a temporary prefix, then builds and runs a small C
# caller against it twice: found by CMake (find_package(vesk)) and by pkg-config.
#   tests/install/run.sh [build dir]    (default build/release)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > /dev/null
libdir=$(dirname "$(find "$work/prefix" -name libvesk_w64_portable.so | head -n 1)")

cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake/check"

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
for pc in vesk_w64_portable vesk_w128_portable vesk_w64_avx2 vesk_w128_avx2 vesk_w64 vesk_w128; do
  [ -f "$libdir/pkgconfig/$pc.pc" ] || { echo "missing $pc.pc" >&2; exit 1; }
done
cc -std=c11 "$here/check.c" -o "$work/check_pc" $(pkg-config --cflags --libs vesk_w64_portable) -ldl
LD_LIBRARY_PATH=$libdir "$work/check_pc"

# Each .pc file carries its library's width, and a VESK_WIDTH that contradicts it stops
# the compile.
for pc in vesk_w64_portable vesk_w128_portable vesk_w64_avx2 vesk_w128_avx2 vesk_w64 vesk_w128; do
  case $pc in vesk_w64*) width=64 ;; *) width=128 ;; esac
  pkg-config --cflags "$pc" | grep -q -- "-DVESK_LIBRARY_WIDTH=$width\>" ||
    { echo "$pc.pc does not carry width $width" >&2; exit 1; }
done
if echo '#include "vesk_stream.h"' |
   cc -std=c11 -fsyntax-only -DVESK_WIDTH=64 $(pkg-config --cflags vesk_w128) -x c - \
      2> "$work/conflict.log"; then
  echo "VESK_WIDTH=64 with vesk_w128 compiled" >&2; exit 1
fi
grep -q "VESK_WIDTH is 64 but the linked library is a W128 one" "$work/conflict.log" ||
  { cat "$work/conflict.log" >&2; exit 1; }
echo "pkg-config: widths ok"
