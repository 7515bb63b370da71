#!/usr/bin/env bash
# Whole-run benchmark of bitmend on a disc image, side by side in one run
# with what the same audio costs otherwise:
#
#   disc.cue    bitmend disc.cue (the WAVE image and its cue sheet)
#   disc.flac   bitmend disc.flac (the image as FLAC, the sheet inside)
#   flac -t     flac -t disc.flac (a decode with its MD5 check: the floor
#               of any run that reads the whole FLAC image on one thread)
#   per-track   bitmend on each scanned track's own rip, cut from the same
#               image, the two runs' seconds added up (the most peak of the
#               two)
#
#   bench/disc.sh BUILD_DIR        e.g. build/bench (cmake --preset bench)
#
# Environment: RUNS (timed runs of each, default 5).
#
# The image, made once in BUILD_DIR/bench-data/disc: five tracks, each a
# whole number of CD frames long but the last,
#   01  Low Tide size, silence (the verdict without a scan)
#   02  Keep Watch Of Mirrors size, the demo recording with its drop-outs
#   03  30 seconds of the smooth recording, of no known size, and the next
#       track's 2-second pregap (INDEX 00), which counts in it
#   04  Lanterns Over The Weir size, the loud mix with its drop-outs
#   05  Ember size, silence
# After the first timed run of each, the copies are checked: the scanned
# tracks of either copy are the per-track copies byte for byte, the other
# tracks the image's, and the FLAC copy tests sound; and the FLAC image,
# run once more through a sheet beside it, gives the same copy, which the
# sheet's copy names. The flac command
# (Debian package flac) is needed for the benchmark only.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=timing.sh
source "$here/timing.sh"
if (($# < 1)); then
  echo "usage: bench/disc.sh BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
runs="${RUNS:-5}"
bitmend="$build/bitmend"
generator="$build/bench/bench_rips"
demo="$build/make_demo_rip"
require_bench_tools disc.sh "$bitmend" "$generator" "$demo"

data="$build/bench-data"
rips_dir="$data/rips"
disc_dir="$data/disc"
mkdir -p "$rips_dir" "$disc_dir"
[[ -s "$rips_dir/loud.wav" && -s "$rips_dir/smooth.wav" && -s "$rips_dir/lowtide.wav" ]] ||
  "$generator" "$rips_dir"
[[ -s "$rips_dir/demo.wav" ]] || "$demo" "$rips_dir" >/dev/null

# The tracks: name, source WAVE (or "zero" for silence), frames, whether
# bitmend scans it. Lengths are whole CD frames of 588 frames but the
# last's, which fills the image to a whole one too, as flac's CD sheets
# need: Low Tide 26,749,884 frames (106,999,580 bytes as its rip), Mirrors
# 19,999,644 (79,998,620), 30 + 2 seconds, Lanterns 22,999,620
# (91,998,524), Ember 31,250,436 (125,001,788).
names=(lowtide mirrors between lanterns ember)
sources=("$rips_dir/lowtide.wav" "$rips_dir/demo.wav" "$rips_dir/smooth.wav" "$rips_dir/loud.wav" zero)
lengths=(26749884 19999644 1411200 22999620 31250436)
scanned=(0 1 0 1 0)
pregap=88200  # track 04's INDEX 00, 2 seconds before its INDEX 01
firsts=()
total=0
for length in "${lengths[@]}"; do
  firsts+=("$total")
  total=$((total + length))
done

le32() {
  local shift
  for shift in 0 8 16 24; do printf '%b' "\\x$(printf %02x $((($1 >> shift) & 255)))"; done
}
# A canonical CD WAVE header for `frames` frames.
wave_header() {
  local size=$((4 * $1))
  printf 'RIFF'
  le32 $((36 + size))
  printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data'
  le32 "$size"
}
# Frames [first, first+count) of a canonical WAVE's samples.
samples_of() {
  dd if="$1" bs=4M iflag=skip_bytes,count_bytes skip=$((44 + 4 * $2)) count=$((4 * $3)) status=none
}
cue_time() {
  local f=$(($1 / 588))
  printf '%02d:%02d:%02d' $((f / 75 / 60)) $((f / 75 % 60)) $((f % 75))
}

if [[ ! -s "$disc_dir/disc.flac" ]]; then
  echo "Making the disc image in $disc_dir ..."
  {
    wave_header "$total"
    for i in "${!names[@]}"; do
      if [[ "${sources[$i]}" == zero ]]; then
        head -c $((4 * ${lengths[$i]})) /dev/zero
      else
        samples_of "${sources[$i]}" 0 "${lengths[$i]}"
      fi
    done
  } >"$disc_dir/disc.wav"
  {
    printf 'REM GENRE Ambient\nPERFORMER "Vandrel"\nTITLE "Vandrel 2"\nFILE "disc.wav" WAVE\n'
    for i in "${!names[@]}"; do
      printf '  TRACK %02d AUDIO\n' $((i + 1))
      [[ "${names[$i]}" == lanterns ]] && printf '    INDEX 00 %s\n' "$(cue_time $((firsts[i] - pregap)))"
      printf '    INDEX 01 %s\n' "$(cue_time "${firsts[$i]}")"
    done
  } >"$disc_dir/disc.cue"
  for i in "${!names[@]}"; do
    if ((scanned[i])); then
      { wave_header "${lengths[$i]}"; samples_of "$disc_dir/disc.wav" "${firsts[$i]}" "${lengths[$i]}"; } \
        >"$disc_dir/${names[$i]}.wav"
    fi
  done
  echo "Encoding $disc_dir/disc.flac ..."
  flac -s -5 -f --cuesheet="$disc_dir/disc.cue" -T "ALBUM=Vandrel 2" "$disc_dir/disc.wav" \
    -o "$disc_dir/disc.flac.part"
  mv "$disc_dir/disc.flac.part" "$disc_dir/disc.flac"
fi

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# Checks the disc copy's samples (a raw file, or a WAVE with `skip` bytes in
# front) track by track against the per-track copies and the image.
check_copy() {
  local copy=$1 skip=$2 what=$3 i
  for i in "${!names[@]}"; do
    local at=$((skip + 4 * firsts[i])) length=$((4 * lengths[i]))
    if ((scanned[i])); then
      cmp -s -n "$length" "$copy" "$data/work-disc-tracks/${names[$i]}_fixed.wav" "$at" 44 ||
        { echo "disc.sh: track $((i + 1)) of $what is not its per-track copy" >&2; exit 1; }
    else
      cmp -s -n "$length" "$copy" "$disc_dir/disc.wav" "$at" $((44 + 4 * firsts[i])) ||
        { echo "disc.sh: track $((i + 1)) of $what is not the image's" >&2; exit 1; }
    fi
  done
}

fresh_work() {
  rm -rf "$1"
  mkdir -p "$1"
  local name
  for name in "${@:2}"; do ln -s "$disc_dir/$name" "$1/$name"; done
}
fresh_work "$data/work-disc-wave" disc.wav disc.cue
fresh_work "$data/work-disc-flac" disc.flac
fresh_work "$data/work-disc-tracks" mirrors.wav lanterns.wav
# The third form, checked once: the FLAC image with its sheet beside it.
fresh_work "$data/work-disc-sheet" disc.flac
sed 's/^FILE "disc.wav" WAVE/FILE "disc.flac" WAVE/' "$disc_dir/disc.cue" >"$data/work-disc-sheet/disc.cue"

echo "Timing $runs runs of each (interleaved)"
w_walls=() w_rsss=() f_walls=() f_rsss=() t_walls=() t_rsss=() p_walls=() p_rsss=()
for ((r = 0; r < runs; ++r)); do
  work="$data/work-disc-tracks"
  pw=0 pr=0
  for name in mirrors lanterns; do
    rm -f "$work/${name}_fixed.wav" "$work/log.txt"
    run_timed "$bitmend" "$name.wav"
    ((status == 0)) || { echo "disc.sh: bitmend $name.wav exited with $status" >&2; exit 1; }
    pw=$(awk -v a="$pw" -v b="$wall" 'BEGIN { print a + b }')
    ((rss > pr)) && pr=$rss
  done
  p_walls+=("$pw") p_rsss+=("$pr")

  work="$data/work-disc-wave"
  rm -f "$work/disc_fixed.wav" "$work/disc_fixed.cue" "$work/log.txt"
  run_timed "$bitmend" disc.cue
  ((status == 0)) || { echo "disc.sh: bitmend disc.cue exited with $status" >&2; exit 1; }
  w_walls+=("$wall") w_rsss+=("$rss")

  work="$data/work-disc-flac"
  rm -f "$work/disc_fixed.flac" "$work/log.txt"
  run_timed "$bitmend" disc.flac
  ((status == 0)) || { echo "disc.sh: bitmend disc.flac exited with $status" >&2; exit 1; }
  f_walls+=("$wall") f_rsss+=("$rss")

  run_timed flac -s -t disc.flac
  ((status == 0)) || { echo "disc.sh: flac -t failed" >&2; exit 1; }
  t_walls+=("$wall") t_rsss+=("$rss")

  if ((r == 0)); then
    check_copy "$data/work-disc-wave/disc_fixed.wav" 44 disc_fixed.wav
    flac -s -t "$work/disc_fixed.flac" || { echo "disc.sh: the FLAC copy does not test sound" >&2; exit 1; }
    flac -s -d -f --force-raw-format --endian=little --sign=signed \
      -o "$work/disc_fixed.raw" "$work/disc_fixed.flac"
    check_copy "$work/disc_fixed.raw" 0 disc_fixed.flac
    rm -f "$work/disc_fixed.raw"
    work="$data/work-disc-sheet"
    run_timed "$bitmend" disc.cue
    ((status == 0)) || { echo "disc.sh: bitmend disc.cue (FLAC) exited with $status" >&2; exit 1; }
    cmp -s "$work/disc_fixed.flac" "$data/work-disc-flac/disc_fixed.flac" ||
      { echo "disc.sh: the FLAC copy made through the sheet beside it is not the other's" >&2; exit 1; }
    grep -q '^FILE "disc_fixed.flac" WAVE' "$work/disc_fixed.cue" ||
      { echo "disc.sh: the sheet's copy does not name the FLAC copy" >&2; exit 1; }
  fi
  printf '.'
done
echo

tw=$(median "${t_walls[@]}")
row() {  # label, median seconds, median peak KiB
  local label=$1 w=$2 m=$3
  printf '  %-26s %9.3f %8.2fx %9s\n' "$label" "$w" "$(awk -v a="$w" -v b="$tw" 'BEGIN { print a / b }')" "$(mib "$m")"
}
wave_size=$(stat -L -c %s "$disc_dir/disc.wav")
flac_size=$(stat -L -c %s "$disc_dir/disc.flac")
echo "disc image: $total frames, $wave_size bytes as WAVE, $flac_size as FLAC; medians of $runs runs;"
echo "peak memory is the maximum resident set size"
printf '  %-26s %9s %9s %9s\n' "" seconds "/flac -t" "peak MiB"
row "bitmend disc.cue (WAVE)" "$(median "${w_walls[@]}")" "$(median "${w_rsss[@]}")"
row "bitmend disc.flac" "$(median "${f_walls[@]}")" "$(median "${f_rsss[@]}")"
row "flac -t disc.flac" "$tw" "$(median "${t_rsss[@]}")"
row "per-track runs, added up" "$(median "${p_walls[@]}")" "$(median "${p_rsss[@]}")"
echo "  copies checked: the scanned tracks are the per-track copies, the others the image's;"
echo "  the FLAC image run through a sheet beside it makes the same copy, and its sheet names it"
