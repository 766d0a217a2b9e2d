#!/bin/sh
# Checks the pkg-config files of a build under the install layouts that distributions
# use: the default one for /usr, an absolute library folder, an absolute include folder
# with a relative library folder, and both absolute. For each, the build tree is
# configured for the layout (nothing is recompiled), installed with DESTDIR into a
# staging folder, and every .pc file must name the folders the files went to: an absolute
# folder as it is, a relative one reached from the staged .pc file. A program is compiled
# from the .pc flags where the headers are staged where includedir points, and linked and
# run where the libraries are too. The tree's own install folders are put back at the end.
#   tests/install/layouts.sh <build dir>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
fail() { echo "install layouts: $*" >&2; exit 1; }
libraries="vesk_w64_portable vesk_w128_portable vesk_w64_avx2 vesk_w128_avx2 vesk_w64 vesk_w128"

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
saved="-DCMAKE_INSTALL_PREFIX=$(cached CMAKE_INSTALL_PREFIX)"
saved="$saved -DCMAKE_INSTALL_LIBDIR=$(cached CMAKE_INSTALL_LIBDIR)"
saved="$saved -DCMAKE_INSTALL_INCLUDEDIR=$(cached CMAKE_INSTALL_INCLUDEDIR)"
restore() {
  # shellcheck disable=SC2086 # the saved folders hold no spaces
  cmake "$build" $saved > /dev/null && cmake --build "$build" > /dev/null
  rm -rf "$work"
}
trap restore EXIT

# The folder a layout's CMAKE_INSTALL_<dir> names, for the prefix /usr.
under_usr() {
  case $1 in /*) echo "$1" ;; *) echo "/usr/$1" ;; esac
}

# check_folder <pc> <variable> <as given to CMake> <folder>: what the staged .pc file
# says of the folder. One given absolutely is named as it is (the folder once the staging
# is unpacked); one given relatively is reached from the staged file, so within the
# staging.
check_folder() {
  got=$(pkg-config --variable="$2" "$1")
  case $3 in
    /*) [ "$got" = "$4" ] || fail "$name: $1.pc has $2 '$got', expected '$4'" ;;
    *) real=$(cd "$got" 2> /dev/null && pwd -P) ||
         fail "$name: $1.pc has $2 '$got', which does not exist"
       [ "$real" = "$(cd "$stage$4" && pwd -P)" ] ||
         fail "$name: $1.pc has $2 '$got', expected $stage$4" ;;
  esac
}

# layout <name> <cmake arguments...>
layout() {
  name=$1; shift
  stage=$work/$name
  cmake "$build" -DCMAKE_INSTALL_PREFIX=/usr -UCMAKE_INSTALL_LIBDIR -UCMAKE_INSTALL_INCLUDEDIR \
    "$@" > /dev/null
  cmake --build "$build" > /dev/null
  DESTDIR=$stage cmake --install "$build" > /dev/null
  libdir_given=$(cached CMAKE_INSTALL_LIBDIR)
  includedir_given=$(cached CMAKE_INSTALL_INCLUDEDIR)
  libdir=$(under_usr "$libdir_given")
  includedir=$(under_usr "$includedir_given")
  [ -f "$stage$includedir/vesk_stream.h" ] || fail "$name: no headers in $includedir"
  PKG_CONFIG_PATH=$stage$libdir/pkgconfig
  export PKG_CONFIG_PATH
  for pc in $libraries; do
    [ -f "$PKG_CONFIG_PATH/$pc.pc" ] || fail "$name: no $pc.pc in $libdir/pkgconfig"
    [ -f "$stage$libdir/lib$pc.so" ] || fail "$name: no lib$pc.so in $libdir"
    check_folder "$pc" libdir "$libdir_given" "$libdir"
    check_folder "$pc" includedir "$includedir_given" "$includedir"
  done

  # The staged files can be used from the .pc flags where no folder was given absolutely.
  compiles=yes links=yes
  case $includedir_given in /*) compiles=no links=no ;; esac
  case $libdir_given in /*) links=no ;; esac
  if [ $compiles = yes ]; then
    # shellcheck disable=SC2046 # the flags are words
    cc -std=c11 -c "$here/check.c" -o "$work/check.o" -I"$here/../support" \
      -DVESK_W128_SONAME='"libvesk_w128_portable.so"' $(pkg-config --cflags vesk_w64_portable) ||
      fail "$name: check.c does not compile with the flags of vesk_w64_portable.pc"
  fi
  if [ $links = yes ]; then
    # shellcheck disable=SC2046
    cc "$work/check.o" -o "$work/check" $(pkg-config --libs vesk_w64_portable) -ldl ||
      fail "$name: check.c does not link with the flags of vesk_w64_portable.pc"
    LD_LIBRARY_PATH=$stage$libdir "$work/check" > /dev/null ||
      fail "$name: the program built from the .pc flags fails"
  fi
  echo "install layout $name: libdir $libdir, includedir $includedir: ok" \
       "(compiled: $compiles, linked and run: $links)"
}

layout default
layout absolute-libdir -DCMAKE_INSTALL_LIBDIR=/usr/lib64
layout absolute-includedir -DCMAKE_INSTALL_LIBDIR=lib64 -DCMAKE_INSTALL_INCLUDEDIR=/usr/include
layout absolute-both -DCMAKE_INSTALL_LIBDIR=/usr/lib64 -DCMAKE_INSTALL_INCLUDEDIR=/usr/include
