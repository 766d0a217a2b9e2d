#!/usr/bin/env bash
# Runs the differential fuzzers of a fuzz build, one after the other.
set -euo pipefail

usage() {
  cat <<EOF
usage: fuzz/run.sh <build dir> <seconds per target> [target...]

Runs each fuzz target (default: fuzz_w64 fuzz_w128) of a build configured with
-DVESK_BUILD_FUZZ=ON (cmake --preset fuzz) for the given number of seconds.

  corpus    <build dir>/fuzz/corpus/<target>/: the seed corpus of fuzz/corpus/ copied in,
            then kept and grown from run to run (delete it to start over)
  findings  <build dir>/fuzz/findings/<target>/: every input that failed (crash-*,
            timeout-*, oom-*, leak-*); replay one with <build dir>/fuzz/<target> <file>
  log       <build dir>/fuzz/logs/<target>.log: libFuzzer's output

Exits with 1 when any target has a finding, 2 when a target cannot be run.
EOF
}

[ $# -ge 2 ] || { usage >&2; exit 2; }
case $2 in '' | *[!0-9]*) usage >&2; exit 2 ;; esac
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_w64 fuzz_w128)
source_dir=$(cd "$(dirname "$0")" && pwd)

# libFuzzer reports what the sanitizers find; make every report a stop with a stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=0
for target in "${targets[@]}"; do
  binary=$build/fuzz/$target
  width=${target#fuzz_}
  if [ ! -x "$binary" ]; then
    echo "$target: $binary is not built (cmake --build <build dir> --target $target)" >&2
    exit 2
  fi
  corpus=$build/fuzz/corpus/$target
  findings=$build/fuzz/findings/$target
  log=$build/fuzz/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  for seed in "$source_dir/corpus/$width"/*; do
    [ -e "$corpus/${seed##*/}" ] || cp "$seed" "$corpus/"
  done
  stamp=$(mktemp)

  echo "== $target: ${seconds}s, corpus $corpus"
  status=0
  # -max_len: the 16-byte header, 15 cut points and the longest message the target
  # reads (4096 bytes). -timeout: no input takes more than a fraction of a second, so
  # ten seconds is a hang.
  "$binary" -max_total_time="$seconds" -max_len=4157 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?

  new_findings=$(find "$findings" -type f -newer "$stamp")
  rm -f "$stamp"
  grep -E '^fuzz_w[0-9]+: ' "$log" || true
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  grep -E '^stat::number_of_executed_units' "$log" || true
  echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
  if [ "$status" -ne 0 ] || [ -n "$new_findings" ]; then
    if [ -n "$new_findings" ]; then
      echo "$target: FINDING (exit status $status):" >&2
    else
      echo "$target: FAILED without a finding (exit status $status):" >&2
    fi
    # The fuzzer's own report of a disagreement, else the sanitizer's.
    grep -E -A3 '^\*\*\* vesk' "$log" >&2 ||
      grep -E -m1 -A15 'ERROR: |runtime error' "$log" >&2 || tail -20 "$log" >&2
    [ -z "$new_findings" ] || echo "saved: $new_findings" >&2
    failed=1
  fi
done
exit $failed
