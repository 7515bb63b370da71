#!/usr/bin/env bash
# Whole-run benchmark of bitmend on FLAC rips, side by side in one run with
# what the same machine does with the same file otherwise:
#
#   bitmend     bitmend RIP.flac (the repair and the copy by frame surgery)
#   re-encode   flac -8 -V RIP.flac (what a copy encoded whole costs at least)
#   test        flac -t RIP.flac (a decode with its MD5 check: the floor of
#               any FLAC repair that reads the whole rip on one thread)
#
#   bench/flac.sh BUILD_DIR        e.g. build/bench (cmake --preset bench)
#
# Environment: RUNS (timed runs of each, default 5); BASELINE, another
# bitmend binary (an older build's) to time in the same interleaving, so a
# change is measured against what it replaces on the same machine state.
#
# Two rips, encoded once with flac -5 (its default) with tags, a front cover
# and its default padding: the loud music-like one of run.sh, where a repair
# touches a few frames, and the white noise, where it touches nearly all.
# For each the table gives the median seconds and peak memory, the frames
# the copy took over byte for byte and those it encoded again, the threads
# the pool may use, and the copy's size against the input's. The flac
# command (Debian package flac) is needed for the benchmark only.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=timing.sh
source "$here/timing.sh"
if (($# < 1)); then
  echo "usage: bench/flac.sh BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
runs="${RUNS:-5}"
bitmend="$build/bitmend"
generator="$build/bench/bench_rips"
frames_tool="$build/bench/flac_frames"
require_bench_tools flac.sh "$bitmend" "$generator" "$frames_tool"

data="$build/bench-data"
rips_dir="$data/rips"
mkdir -p "$rips_dir"
[[ -s "$rips_dir/loud.wav" && -s "$rips_dir/noise.wav" ]] || "$generator" "$rips_dir"
[[ -s "$rips_dir/cover.png" ]] || head -c 20000 /dev/urandom >"$rips_dir/cover.png"
for rip in loud noise; do
  if [[ ! -s "$rips_dir/${rip}5.flac" ]]; then
    echo "Encoding $rips_dir/${rip}5.flac ..."
    flac -s -5 -f "$rips_dir/$rip.wav" -o "$rips_dir/${rip}5.flac" \
      -T "TITLE=Lanterns Over The Weir" -T "ALBUM=Vandrel 2" -T "TRACKNUMBER=2" \
      --picture="3|image/png|Front|600x600x24|$rips_dir/cover.png"
  fi
done
threads=$(nproc)
((threads <= 12)) || threads=12  # the pool's limit
ok() { if awk "BEGIN { exit !($1) }"; then echo ok; else echo MISSED; fi; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Times RUNS interleaved runs of the three on RIP5.flac and prints its table.
bench_rip() {
  local rip=$1
  work="$data/work-flac-$rip"
  rm -rf "$work"
  mkdir -p "$work"
  ln -s "$rips_dir/${rip}5.flac" "$work/rip.flac"
  local walls=() rsss=() re_walls=() re_rsss=() t_walls=() t_rsss=() b_walls=() b_rsss=()
  for ((i = 0; i < runs; ++i)); do
    run_timed flac -s -8 -V -f rip.flac -o reencoded.flac
    ((status == 0)) || { echo "flac.sh: the re-encode failed" >&2; exit 1; }
    re_walls+=("$wall") re_rsss+=("$rss")
    run_timed flac -s -t rip.flac
    ((status == 0)) || { echo "flac.sh: flac -t failed" >&2; exit 1; }
    t_walls+=("$wall") t_rsss+=("$rss")
    rm -f "$work/rip_fixed.flac" "$work/log.txt"
    run_timed "$bitmend" rip.flac
    ((status == 0)) || { echo "flac.sh: bitmend exited with $status" >&2; exit 1; }
    walls+=("$wall") rsss+=("$rss")
    flac -s -t "$work/rip_fixed.flac" || { echo "flac.sh: the copy does not test sound" >&2; exit 1; }
    if [[ -n "${BASELINE:-}" ]]; then
      cp "$work/rip_fixed.flac" "$work/ours_fixed.flac"
      rm -f "$work/rip_fixed.flac" "$work/log.txt"
      run_timed "$BASELINE" rip.flac
      ((status == 0)) || { echo "flac.sh: the baseline exited with $status" >&2; exit 1; }
      b_walls+=("$wall") b_rsss+=("$rss")
      mv "$work/ours_fixed.flac" "$work/rip_fixed.flac"
    fi
    printf '.'
  done
  echo
  local w rw tw m rm_ tm
  w=$(median "${walls[@]}") rw=$(median "${re_walls[@]}") tw=$(median "${t_walls[@]}")
  m=$(median "${rsss[@]}") rm_=$(median "${re_rsss[@]}") tm=$(median "${t_rsss[@]}")
  local size_in size_copy size_re wave_size counts total copied encoded
  size_in=$(stat -L -c %s "$rips_dir/${rip}5.flac")
  size_copy=$(stat -c %s "$work/rip_fixed.flac")
  size_re=$(stat -c %s "$work/reencoded.flac")
  wave_size=$(stat -L -c %s "$rips_dir/$rip.wav")
  read -r total copied encoded < <("$frames_tool" "$work/rip.flac" "$work/rip_fixed.flac")

  echo "$rip: medians of $runs runs; peak memory is the maximum resident set size"
  printf '  %-10s %9s %9s %9s %9s %12s\n' "" seconds "/re-enc" "/flac -t" "peak MiB" "copy bytes"
  printf '  %-10s %9.3f %8.2fx %8.2fx %9s %12s\n' bitmend "$w" \
    "$(awk -v a="$w" -v b="$rw" 'BEGIN { print a / b }')" \
    "$(awk -v a="$w" -v b="$tw" 'BEGIN { print a / b }')" "$(mib "$m")" "$size_copy"
  if ((${#b_walls[@]})); then
    local bw bm
    bw=$(median "${b_walls[@]}") bm=$(median "${b_rsss[@]}")
    printf '  %-10s %9.3f %8.2fx %8.2fx %9s %12s\n' baseline "$bw" \
      "$(awk -v a="$bw" -v b="$rw" 'BEGIN { print a / b }')" \
      "$(awk -v a="$bw" -v b="$tw" 'BEGIN { print a / b }')" "$(mib "$bm")" "-"
  fi
  printf '  %-10s %9.3f %8.2fx %8.2fx %9s %12s\n' re-encode "$rw" 1 \
    "$(awk -v a="$rw" -v b="$tw" 'BEGIN { print a / b }')" "$(mib "$rm_")" "$size_re"
  printf '  %-10s %9.3f %8.2fx %8.2fx %9s %12s\n' "flac -t" "$tw" \
    "$(awk -v a="$tw" -v b="$rw" 'BEGIN { print a / b }')" 1 "$(mib "$tm")" "-"
  echo "  frames: $total, $copied copied byte for byte, $encoded encoded again; pool of $threads threads"
  echo "  input: $size_in bytes of FLAC, $wave_size bytes as WAVE; copy $(awk -v a="$size_copy" -v b="$size_in" 'BEGIN { printf "%+.3f", 100 * (a - b) / b }') % against the input"
  echo "  targets: <= 0.35x re-encode $(ok "$w <= 0.35 * $rw"); <= 1.6x flac -t $(ok "$w <= 1.6 * $tw");" \
    "size within 0.5 % of the input $(ok "($size_copy - $size_in) ^ 2 <= (0.005 * $size_in) ^ 2");" \
    "peak <= WAVE size + 16 MiB $(ok "$m * 1024 <= $wave_size + 16 * 1048576")"
}

echo "Timing $runs runs of each (interleaved)"
bench_rip loud
bench_rip noise
