#!/usr/bin/env bash
# Times vesksum beside sha512sum, b2sum, b3sum and openssl dgst -sha3-512 on the same
# files of random bytes in the page cache, and prints a markdown table of throughputs.
#
#   bench/vesksum.sh [--brief] [BUILD_DIR]
#
#   --brief    small files and few repetitions, well under a minute (CI); rough numbers
#   BUILD_DIR  the release build tree with tools/vesksum/vesksum and bench/vesk_bench
#              (default: $BUILD_DIR, else build/release under the source tree)
#
# Scenarios:
#   one large file      1 GiB (--brief: 64 MiB), vesksum at -l 512 and -l 1024
#   many small files    2,000 files of 1 KiB in one command: start-up and cost per file
#   many medium files   64 files of 16 MiB (--brief: 2 MiB), vesksum -j 1 and -j 8
#   in memory           vesksum on the large file over vesk_hash_i2 hashing 1 MiB messages
#                       in memory (vesk_bench), per width
#   tree of small files 20,000 files of 4 KiB in 200 folders (--brief: 2,000 in 20):
#                       vesksum -r with its default jobs beside
#                       find DIR -type f -print0 | sort -z | xargs -0 sha512sum (and b3sum)
#   tree of medium files the 64 medium files in 8 folders: vesksum -r -j 8 and -r -j 1
# The peers run as they are; b3sum keeps its default number of threads. Each command runs
# several times, the commands taking turns, and its best wall time counts; the ratios of
# the tree scenarios are also given from the median times. A command that is not
# installed, or fails on a small file, is reported and left out of the table.
#
# VESKSUM names another vesksum program; LARGE_MIB, MEDIUM_MIB and REPS override the
# sizes and the repetitions; the files go to a fresh folder under TMPDIR (default /tmp).
set -euo pipefail

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}
note() { printf 'vesksum.sh: %s\n' "$*" >&2; }

brief=0
build_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --brief) brief=1 ;;
    -h|--help) usage; exit 0 ;;
    -*) note "unknown option $1"; usage >&2; exit 2 ;;
    *)
      if [ -n "$build_dir" ]; then note "one build tree at most"; usage >&2; exit 2; fi
      build_dir=$1 ;;
  esac
  shift
done
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${build_dir:-${BUILD_DIR:-$here/../build/release}}
if [ ! -d "$build_dir" ]; then note "no build tree $build_dir"; exit 2; fi
build_dir=$(cd "$build_dir" && pwd)

if [ "$brief" = 1 ]; then
  large_mib=64 medium_mib=2 reps=3 small_reps=5 bench_min_time=0.05
else
  large_mib=1024 medium_mib=16 reps=5 small_reps=10 bench_min_time=0.5
fi
large_mib=${LARGE_MIB:-$large_mib}
medium_mib=${MEDIUM_MIB:-$medium_mib}
reps=${REPS:-$reps}
small_reps=${REPS:-$small_reps}
small_count=2000 small_bytes=1024 medium_count=64
if [ "$brief" = 1 ]; then tree_folders=20; else tree_folders=200; fi
tree_per_folder=100 tree_bytes=4096 tree_medium_folders=8
tree_count=$((tree_folders * tree_per_folder))

vesksum=${VESKSUM:-$build_dir/tools/vesksum/vesksum}
case $vesksum in  # the timing runs in another folder
  /*) ;;
  */*) vesksum=$PWD/$vesksum ;;
esac
vesk_bench=$build_dir/bench/vesk_bench
# Clock readings without starting a process: starting one costs milliseconds on a busy
# machine, a large part of the small-file runs.
if [ -z "${EPOCHREALTIME:-}" ]; then note "bash 5 or later is needed (EPOCHREALTIME)"; exit 2; fi

# The commands compared, by identifier.
run() {
  local id=$1; shift
  case $id in
    vesksum)      "$vesksum" "$@" ;;
    vesksum_512)  "$vesksum" -l 512 "$@" ;;
    vesksum_1024) "$vesksum" -l 1024 "$@" ;;
    vesksum_j1)   "$vesksum" -j 1 "$@" ;;
    vesksum_j8)   "$vesksum" -j 8 "$@" ;;
    vesksum_r)    "$vesksum" -r "$@" ;;
    vesksum_r_j1) "$vesksum" -r -j 1 "$@" ;;
    vesksum_r_j8) "$vesksum" -r -j 8 "$@" ;;
    find_sha512sum) find "$@" -type f -print0 | sort -z | xargs -0 sha512sum ;;
    find_b3sum)   find "$@" -type f -print0 | sort -z | xargs -0 b3sum ;;
    sha512sum)    sha512sum "$@" ;;
    b2sum)        b2sum "$@" ;;
    b3sum)        b3sum "$@" ;;
    sha3)         openssl dgst -sha3-512 "$@" ;;
  esac
}
label() {
  case $1 in
    vesksum)      echo "vesksum" ;;
    vesksum_512)  echo "vesksum -l 512" ;;
    vesksum_1024) echo "vesksum -l 1024" ;;
    vesksum_j1)   echo "vesksum -j 1" ;;
    vesksum_j8)   echo "vesksum -j 8" ;;
    vesksum_r)    echo "vesksum -r" ;;
    vesksum_r_j1) echo "vesksum -r -j 1" ;;
    vesksum_r_j8) echo "vesksum -r -j 8" ;;
    find_sha512sum) echo "find \\| sort -z \\| xargs -0 sha512sum" ;;  # \| in a table cell
    find_b3sum)   echo "find \\| sort -z \\| xargs -0 b3sum" ;;
    sha3)         echo "openssl dgst -sha3-512" ;;
    *)            echo "$1" ;;
  esac
}
program_of() {
  case $1 in
    vesksum*) echo "$vesksum" ;;
    find_*)   echo "${1#find_}" ;;
    sha3)     echo openssl ;;
    *)        echo "$1" ;;
  esac
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vesksum-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$work"

# Which commands run here: each must exist and hash a small file.
head -c 1000 /dev/urandom > probe
available=()
missing=
for id in vesksum vesksum_512 vesksum_1024 vesksum_j1 vesksum_j8 vesksum_r vesksum_r_j1 \
          vesksum_r_j8 find_sha512sum find_b3sum sha512sum b2sum b3sum sha3; do
  program=$(program_of "$id")
  if ! command -v "$program" >/dev/null; then
    case " $missing " in
      *" $program "*) ;;
      *) note "$program not found: left out"; missing+=" $program" ;;
    esac
  elif ! run "$id" probe >/dev/null 2>&1; then
    note "$(label "$id") fails on a small file: left out"
  else
    available+=("$id")
  fi
done
is_available() {
  local id
  for id in "${available[@]}"; do [ "$id" = "$1" ] && return 0; done
  return 1
}

note "writing $large_mib MiB, $small_count x $small_bytes B and $medium_count x $medium_mib MiB of random bytes to $work"
head -c $((large_mib << 20)) /dev/urandom > large
mkdir small medium
head -c $((small_count * small_bytes)) /dev/urandom | split -a 4 -b "$small_bytes" - small/f
head -c $((medium_count * medium_mib << 20)) /dev/urandom | split -a 2 -b $((medium_mib << 20)) - medium/f
small_files=(small/*)
medium_files=(medium/*)
note "writing a tree of $tree_count x $tree_bytes B in $tree_folders folders; linking the medium files into $tree_medium_folders folders"
for ((f = 0; f < tree_folders; f++)); do
  folder=$(printf 'tree/d%03d' "$f")
  mkdir -p "$folder"
  head -c $((tree_per_folder * tree_bytes)) /dev/urandom | split -a 2 -b "$tree_bytes" - "$folder/f"
done
for ((i = 0; i < medium_count; i++)); do
  folder=tree_medium/d$((i % tree_medium_folders))
  mkdir -p "$folder"
  ln "${medium_files[$i]}" "$folder/"
done
cat large "${small_files[@]}" "${medium_files[@]}" > /dev/null
find tree -type f -exec cat {} + > /dev/null

# measure NAME REPS "ID..." FILE...: the best wall time of each command on the files, in
# microseconds, in best[NAME/ID], and every time in times[NAME/ID]. The commands take
# turns, so that a busy moment of the machine falls on all of them alike.
declare -A best times
measure() {
  local name=$1 count=$2 ids=$3 rep id t0 t1 us
  shift 3
  for ((rep = 1; rep <= count; rep++)); do
    note "$name: run $rep of $count"
    for id in $ids; do
      is_available "$id" || continue
      t0=${EPOCHREALTIME/[.,]/}
      run "$id" "$@" > /dev/null || { note "$(label "$id") failed on $name"; exit 1; }
      t1=${EPOCHREALTIME/[.,]/}
      us=$((t1 - t0))
      times[$name/$id]+="$us "
      if [ -z "${best[$name/$id]:-}" ] || [ "$us" -lt "${best[$name/$id]}" ]; then
        best[$name/$id]=$us
      fi
    done
  done
}

# The largest bytes_per_second of the named benchmark among its repetitions in
# vesk_bench's JSON on standard input; nothing when it is not there.
bench_rate() {
  awk -v want="$1" '
    /"name":/ { name = $0; sub(/.*"name": *"/, "", name); sub(/".*/, "", name) }
    /"bytes_per_second":/ && name == want {
      v = $0; sub(/.*: */, "", v); sub(/,.*/, "", v); v += 0; if (v > top) top = v
    }
    END { if (top > 0) printf "%.0f\n", top }'
}

with_commas() {  # 20000 as 20,000, whatever the locale
  sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 't a' <<<"$1"
}
size_name() {  # MiB as "N GiB" or "N MiB"
  if [ $(($1 % 1024)) -eq 0 ]; then echo "$(($1 / 1024)) GiB"; else echo "$1 MiB"; fi
}
large_name="1 file of $(size_name "$large_mib")"
small_name="2,000 files of 1 KiB"
medium_name="$medium_count files of $(size_name "$medium_mib")"

peers=(sha512sum b2sum b3sum sha3)
measure "$large_name" "$reps" "vesksum_512 vesksum_1024 ${peers[*]}" large
i2_json=
if [ -x "$vesk_bench" ]; then
  note "in memory: vesk_bench, oneshot_i2 at 1 MiB"
  i2_json=$("$vesk_bench" --benchmark_filter='^oneshot_i2/vesk_w(64|128)/1048576$' \
             --benchmark_repetitions="$reps" --benchmark_min_time="$bench_min_time" \
             --benchmark_format=json 2>/dev/null) || { note "vesk_bench failed"; i2_json=; }
else
  note "$vesk_bench not found: the in-memory rows left out"
fi
measure "$small_name" "$small_reps" "vesksum vesksum_j1 ${peers[*]}" "${small_files[@]}"
measure "$medium_name" "$reps" "vesksum_j1 vesksum_j8 ${peers[*]}" "${medium_files[@]}"
tree_name="tree of $(with_commas "$tree_count") files of 4 KiB in $tree_folders folders"
tree_medium_name="tree of $medium_count files of $(size_name "$medium_mib") in $tree_medium_folders folders"
measure "$tree_name" "$reps" "vesksum_r find_sha512sum find_b3sum" tree
measure "$tree_medium_name" "$reps" "vesksum_r_j1 vesksum_r_j8" tree_medium

# The table. Throughput is bytes over the best wall time; the ratio is a command's
# throughput over sha512sum's in the same scenario, or in the rows named A / B, A's over B's.
rate() {  # rate BYTES MICROSECONDS: MB/s
  awk -v b="$1" -v us="$2" 'BEGIN { x = b / us; printf (x < 100 ? "%.1f" : "%.0f"), x }'
}
ratio() {  # ratio A B: A / B, or a dash when either is missing
  if [ -z "$1" ] || [ -z "$2" ]; then echo "–"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
median() {  # median NAME/ID: the median of its times, or nothing
  [ -n "${times[$1]:-}" ] || return 0
  tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
base_id=sha512sum  # the command that rows() compares with
rows() {  # rows NAME BYTES ID...: one row per command measured
  local name=$1 bytes=$2 id us base
  shift 2
  base=${best[$name/$base_id]:-}
  for id in "$@"; do
    us=${best[$name/$id]:-}
    [ -n "$us" ] || continue
    printf '| %s | %s | %s | %s | %s |\n' "$name" "$(label "$id")" \
      "$(awk -v us="$us" 'BEGIN { printf "%.1f", us / 1000 }')" "$(rate "$bytes" "$us")" \
      "$(ratio "$base" "$us")"
  done
}
cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
large_bytes=$((large_mib << 20))
medium_bytes=$((medium_count * medium_mib << 20))

echo "processor: ${cpu:-unknown}, $(nproc) processors"
versions=()
for id in "${available[@]}"; do
  case $id in
    vesksum)                  versions+=("vesksum: $("$vesksum" --version 2>/dev/null | head -n 1 || :)") ;;
    sha512sum|b2sum|b3sum)    versions+=("$({ "$id" --version || :; } | head -n 1)") ;;  # head may close the pipe early
    sha3)                     versions+=("$(openssl version | awk '{ print $1, $2 }')") ;;
  esac
done
(IFS=';'; echo "versions: ${versions[*]}" | sed 's/;/; /g')
echo
echo "| scenario | command | best time, ms | MB/s | × sha512sum |"
echo "|---|---|---:|---:|---:|"
rows "$large_name" "$large_bytes" vesksum_512 vesksum_1024 "${peers[@]}"
rows "$small_name" $((small_count * small_bytes)) vesksum vesksum_j1 "${peers[@]}"
rows "$medium_name" "$medium_bytes" vesksum_j1 vesksum_j8 "${peers[@]}"
if [ -n "${best[$medium_name/vesksum_j8]:-}" ]; then
  echo "| $medium_name | vesksum -j 8 / vesksum -j 1 | | |" \
       "$(ratio "${best[$medium_name/vesksum_j1]}" "${best[$medium_name/vesksum_j8]}") |"
fi
tree_bytes_total=$((tree_count * tree_bytes))
base_id=find_sha512sum
rows "$tree_name" "$tree_bytes_total" vesksum_r find_sha512sum find_b3sum
base_id=vesksum_r_j1
rows "$tree_medium_name" "$medium_bytes" vesksum_r_j1 vesksum_r_j8
for pair in "$tree_name|vesksum_r|find_sha512sum" "$tree_name|find_b3sum|find_sha512sum" \
            "$tree_medium_name|vesksum_r_j8|vesksum_r_j1"; do
  IFS='|' read -r name fast slow <<<"$pair"
  m_fast=$(median "$name/$fast") m_slow=$(median "$name/$slow")
  [ -n "$m_fast" ] && [ -n "$m_slow" ] || continue
  echo "| $name | $(label "$fast") / $(label "$slow"), medians | | |" \
       "$(ratio "$m_slow" "$m_fast") |"
done
if [ -n "$i2_json" ]; then
  for width in 512:64:W64 1024:128:W128; do
    IFS=: read -r bits lanes name <<<"$width"
    i2=$(bench_rate "oneshot_i2/vesk_w$lanes/1048576" <<<"$i2_json")
    if [ -z "$i2" ]; then note "no oneshot_i2/vesk_w$lanes/1048576 in vesk_bench"; continue; fi
    us=${best[$large_name/vesksum_$bits]:-}
    mine=
    [ -z "$us" ] || mine=$(awk -v b="$large_bytes" -v us="$us" 'BEGIN { print b / us * 1e6 }')
    echo "| in memory | vesksum -l $bits / vesk_hash_i2 $name (1 MiB in memory) | |" \
         "$(rate "$i2" 1000000) | $(ratio "$mine" "$i2") |"
  done
fi
echo
echo "Best wall time of $reps runs ($small_reps for the small files), the commands taking turns;"
echo "MB/s is 10^6 bytes per second. × sha512sum is a command's throughput over sha512sum's"
echo "in the same scenario; in a row named A / B it is A's over B's (vesk_hash_i2: its"
echo "bytes_per_second in vesk_bench). b3sum runs at its default number of threads."
echo "In the tree rows × is over find | sort -z | xargs -0 sha512sum, and over vesksum -r -j 1;"
echo "the rows named 'medians' give the same ratio from the median times."
