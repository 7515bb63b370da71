#!/usr/bin/env bash
# Whole-run benchmark of bitmend on WavPack rips, side by side in one run
# with what the same machine does with the same file otherwise:
#
#   bitmend     bitmend RIP.wv (the repair and the copy by block surgery)
#   verify      wvunpack -vm RIP.wv (a decode of every block with its MD5
#               check: the floor of any WavPack repair that reads the rip)
#
#   bench/wavpack.sh BUILD_DIR     e.g. build/bench (cmake --preset bench)
#
# Environment: RUNS (timed runs of each, default 5); MODES, the wavpack
# options of each rip, separated by ";" (default "-m;-hh -x3 -m": the
# default mode with its MD5 signature, and very high with extra 3);
# BASELINE, another bitmend binary to time in
# the same interleaving.
#
# The rip is the loud music-like one of run.sh, 8:41 of "Lanterns Over The
# Weir" size, where a repair touches some blocks, encoded once per mode
# with tags and a front cover. For each the table gives the median seconds
# and peak memory, the blocks the copy took over byte for byte and those it
# made again, and the copy's size against the input's. The wavpack tools
# (Debian package wavpack) are needed.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=timing.sh
source "$here/timing.sh"
if (($# < 1)); then
  echo "usage: bench/wavpack.sh BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
runs="${RUNS:-5}"
bitmend="$build/bitmend"
generator="$build/bench/bench_rips"
blocks_tool="$build/bench/wavpack_blocks"
require_bench_tools wavpack.sh "$bitmend" "$generator" "$blocks_tool"
command -v wvunpack >/dev/null || { echo "wavpack.sh: the wavpack package is missing" >&2; exit 2; }

data="$build/bench-data"
rips_dir="$data/rips"
mkdir -p "$rips_dir"
[[ -s "$rips_dir/loud.wav" ]] || "$generator" "$rips_dir"
[[ -s "$rips_dir/cover.png" ]] || head -c 20000 /dev/urandom >"$rips_dir/cover.png"
ok() { if awk "BEGIN { exit !($1) }"; then echo ok; else echo MISSED; fi; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
threads=$(nproc)
((threads <= 12)) || threads=12  # the pool's limit

# Times RUNS interleaved runs of both on the loud rip encoded with the
# options $1 and prints its table.
bench_mode() {
  local options=$1 tag
  tag=$(tr -dc 'a-z0-9' <<<"$options")
  local rip="$rips_dir/loud-$tag.wv"
  if [[ ! -s "$rip" ]]; then
    echo "Encoding $rip ($options) ..."
    # shellcheck disable=SC2086
    wavpack -q -y $options -w "Title=Lanterns Over The Weir" -w "Album=Vandrel 2" \
      --write-binary-tag "Cover Art (Front)=@$rips_dir/cover.png" "$rips_dir/loud.wav" -o "$rip"
  fi
  work="$data/work-wavpack-$tag"
  rm -rf "$work"
  mkdir -p "$work"
  ln -s "$rip" "$work/rip.wv"
  local walls=() rsss=() v_walls=() v_rsss=() b_walls=() b_rsss=()
  for ((i = 0; i < runs; ++i)); do
    run_timed wvunpack -q -vm rip.wv
    ((status == 0)) || { echo "wavpack.sh: wvunpack -vm failed" >&2; exit 1; }
    v_walls+=("$wall") v_rsss+=("$rss")
    rm -f "$work/rip_fixed.wv" "$work/log.txt"
    run_timed "$bitmend" rip.wv
    ((status == 0)) || { echo "wavpack.sh: bitmend exited with $status" >&2; exit 1; }
    walls+=("$wall") rsss+=("$rss")
    (cd "$work" && wvunpack -q -vm rip_fixed.wv >/dev/null 2>&1) ||
      { echo "wavpack.sh: the copy does not verify" >&2; exit 1; }
    if [[ -n "${BASELINE:-}" ]]; then
      mv "$work/rip_fixed.wv" "$work/ours_fixed.wv"
      rm -f "$work/log.txt"
      run_timed "$BASELINE" rip.wv
      ((status == 0)) || { echo "wavpack.sh: the baseline exited with $status" >&2; exit 1; }
      b_walls+=("$wall") b_rsss+=("$rss")
      mv "$work/ours_fixed.wv" "$work/rip_fixed.wv"
    fi
    printf '.'
  done
  echo
  local w vw m vm total copied encoded size_in size_copy wave_size
  w=$(median "${walls[@]}") vw=$(median "${v_walls[@]}")
  m=$(median "${rsss[@]}") vm=$(median "${v_rsss[@]}")
  size_in=$(stat -L -c %s "$rip")
  size_copy=$(stat -c %s "$work/rip_fixed.wv")
  wave_size=$(stat -L -c %s "$rips_dir/loud.wav")
  read -r total copied encoded < <("$blocks_tool" "$work/rip.wv" "$work/rip_fixed.wv")

  echo "wavpack $options: medians of $runs runs; peak memory is the maximum resident set size"
  printf '  %-12s %9s %11s %9s\n' "" seconds "/wvunpack" "peak MiB"
  printf '  %-12s %9.3f %10.2fx %9s\n' bitmend "$w" \
    "$(awk -v a="$w" -v b="$vw" 'BEGIN { print a / b }')" "$(mib "$m")"
  if ((${#b_walls[@]})); then
    local bw bm
    bw=$(median "${b_walls[@]}") bm=$(median "${b_rsss[@]}")
    printf '  %-12s %9.3f %10.2fx %9s\n' baseline "$bw" \
      "$(awk -v a="$bw" -v b="$vw" 'BEGIN { print a / b }')" "$(mib "$bm")"
  fi
  printf '  %-12s %9.3f %10.2fx %9s\n' "wvunpack -vm" "$vw" 1 "$(mib "$vm")"
  echo "  blocks: $total, $copied copied byte for byte, $encoded made again; pool of $threads threads"
  echo "  input: $size_in bytes of WavPack, $wave_size bytes as WAVE; copy $(awk -v a="$size_copy" -v b="$size_in" 'BEGIN { printf "%+.3f", 100 * (a - b) / b }') % against the input"
  echo "  targets: <= 1.0x wvunpack -vm $(ok "$w <= $vw");" \
    "peak <= WAVE size + 32 MiB $(ok "$m * 1024 <= $wave_size + 32 * 1048576")"
}

echo "Timing $runs runs of each (interleaved)"
IFS=';' read -r -a modes <<<"${MODES:--m;-hh -x3 -m}"
for mode in "${modes[@]}"; do bench_mode "$mode"; done
