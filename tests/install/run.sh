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
