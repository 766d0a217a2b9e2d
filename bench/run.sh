#!/bin/sh
# Runs vesk_bench from a Release build.
#
#   bench/run.sh smoke [flags...]   every benchmark once for a moment (CI: checks that each
#                                   built library loads, binds and runs; numbers meaningless)
#   bench/run.sh full  [flags...]   the real measurement: 3 repetitions of each benchmark,
#                                   mean, median and spread on the console, every run in
#                                   JSON, then the markdown summary table
#
# Further flags go to the program, e.g. --benchmark_filter='oneshot/.*/16384$'.
# BUILD_DIR (default build/release under the source tree, the release preset) is where
# the program was built:
#
#   cmake --preset release
#   cmake --build --preset release
#
# For the full run, JSON (default $BUILD_DIR/vesk_bench.json) and TABLE (default
# $BUILD_DIR/vesk_bench_table.md) name the output files.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${BUILD_DIR:-$(cd "$here/.." && pwd)/build/release}
program=$build_dir/bench/vesk_bench
if [ ! -x "$program" ]; then
  echo "run.sh: $program not found; build the vesk_bench target first" >&2
  exit 1
fi

mode=${1:-}
[ $# -gt 0 ] && shift
case $mode in
  smoke)
    exec "$program" --benchmark_min_time=0.01 "$@"
    ;;
  full)
    json=${JSON:-$build_dir/vesk_bench.json}
    table=${TABLE:-$build_dir/vesk_bench_table.md}
    "$program" --benchmark_repetitions=3 --benchmark_display_aggregates_only=true \
               --benchmark_out="$json" --benchmark_out_format=json "$@"
    python3 "$here/table.py" "$json" > "$table"
    echo
    cat "$table"
    ;;
  *)
    echo "usage: $0 smoke|full [benchmark flags...]" >&2
    exit 2
    ;;
esac
