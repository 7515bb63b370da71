#!/usr/bin/env bash
# Whole-run benchmark of bitmend on a FLAC rip, side by side in one run with
# what an owner would otherwise do by hand, and with the floor no FLAC repair
# can go below:
#
#   bitmend     bitmend loud.flac
#   by hand     flac -d, bitmend on the WAVE, flac -8 -V on the copy, the
#               tags and the picture carried over with metaflac
#   re-encode   flac -8 -V of loud.flac (decoding and encoding cannot be
#               avoided)
#
#   bench/flac.sh BUILD_DIR        e.g. build/bench (cmake --preset bench)
#
# Environment: RUNS (timed runs of each, default 5).
#
# The rip is the loud music-like one of run.sh (made by bench_rips when
# missing), encoded once with flac -8 with tags, a front cover and a seek
# table. The flac and metaflac commands (Debian package flac) are needed for
# the benchmark only. After every run the copy bitmend wrote must hold the
# same audio as the copy made by hand: their MD5 signatures are compared.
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
for f in "$bitmend" "$generator"; do
  [[ -x "$f" ]] || { echo "flac.sh: $f is missing; build with: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
done
need=()
command -v flac >/dev/null || need+=(flac)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  if ((EUID == 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "flac.sh: missing Debian packages: ${need[*]}" >&2
    exit 2
  fi
fi

data="$build/bench-data"
rips_dir="$data/rips"
mkdir -p "$rips_dir"
[[ -s "$rips_dir/loud.wav" ]] || "$generator" "$rips_dir"
if [[ ! -s "$rips_dir/loud.flac" ]]; then
  echo "Encoding $rips_dir/loud.flac ..."
  head -c 20000 /dev/urandom >"$rips_dir/cover.png"
  flac -s -8 -f "$rips_dir/loud.wav" -o "$rips_dir/loud.flac" \
    -T "TITLE=Lanterns Over The Weir" -T "ALBUM=Vandrel 2" -T "TRACKNUMBER=2" \
    --picture="3|image/png|Front|600x600x24|$rips_dir/cover.png"
fi

work="$data/work-flac"
rm -rf "$work"
mkdir -p "$work"
ln -s "$rips_dir/loud.flac" "$work/loud.flac"

by_hand() {
  flac -s -d -f loud.flac -o hand.wav
  "$bitmend" hand.wav >/dev/null
  flac -s -8 -V -f hand_fixed.wav -o hand_fixed.flac
  metaflac --export-tags-to=tags.txt loud.flac
  metaflac --import-tags-from=tags.txt hand_fixed.flac
  metaflac --export-picture-to=cover loud.flac
  metaflac --import-picture-from=cover hand_fixed.flac
  rm -f hand.wav hand_fixed.wav tags.txt cover
}
export -f by_hand
export bitmend


echo "Timing $runs runs of each (interleaved), scratch in $work"
walls=() rsss=() hand_walls=() re_walls=() re_rsss=()
for ((i = 0; i < runs; ++i)); do
  run_timed flac -s -8 -V -f loud.flac -o reencoded.flac
  ((status == 0)) || { echo "flac.sh: the re-encode failed" >&2; exit 1; }
  re_walls+=("$wall") re_rsss+=("$rss")
  rm -f "$work/loud_fixed.flac" "$work/log.txt"
  run_timed "$bitmend" loud.flac
  ((status == 0)) || { echo "flac.sh: bitmend exited with $status" >&2; exit 1; }
  walls+=("$wall") rsss+=("$rss")
  run_timed bash -c 'set -e; by_hand'
  ((status == 0)) || { echo "flac.sh: the repair by hand failed" >&2; exit 1; }
  hand_walls+=("$wall")
  mine=$(metaflac --show-md5sum "$work/loud_fixed.flac")
  theirs=$(metaflac --show-md5sum "$work/hand_fixed.flac")
  if [[ "$mine" != "$theirs" ]]; then
    echo "flac.sh: the copy bitmend wrote holds other audio than the one made by hand" >&2
    exit 1
  fi
  printf '.'
done
echo

w=$(median "${walls[@]}") m=$(median "${rsss[@]}")
hw=$(median "${hand_walls[@]}")
rw=$(median "${re_walls[@]}") rm_=$(median "${re_rsss[@]}")
size_in=$(stat -L -c %s "$rips_dir/loud.flac")
size_mine=$(stat -c %s "$work/loud_fixed.flac")
size_hand=$(stat -c %s "$work/hand_fixed.flac")
size_re=$(stat -c %s "$work/reencoded.flac")
wave_size=$(stat -L -c %s "$rips_dir/loud.wav")
ok() { if awk "BEGIN { exit !($1) }"; then echo ok; else echo MISSED; fi; }

echo
echo "Medians of $runs runs; peak memory is the maximum resident set size."
printf '%-10s %9s %8s %9s %12s\n' "" "seconds" "ratio" "peak MiB" "copy bytes"
printf '%-10s %9.3f %7.2fx %9.1f %12s\n' bitmend "$w" "$(awk -v a="$w" -v b="$rw" 'BEGIN { print a / b }')" \
  "$(awk -v k="$m" 'BEGIN { print k / 1024 }')" "$size_mine"
printf '%-10s %9.3f %7.2fx %9s %12s\n' "by hand" "$hw" "$(awk -v a="$hw" -v b="$rw" 'BEGIN { print a / b }')" \
  "-" "$size_hand"
printf '%-10s %9.3f %7.2fx %9.1f %12s\n' re-encode "$rw" 1 "$(awk -v k="$rm_" 'BEGIN { print k / 1024 }')" \
  "$size_re"
echo "input: $size_in bytes of FLAC, $wave_size bytes as WAVE"
echo "targets: bitmend <= 1.3x re-encode $(ok "$w <= 1.3 * $rw");" \
  "copy within 0.5 % of the re-encode's size $(ok "($size_mine - $size_re) ^ 2 <= (0.005 * $size_re) ^ 2");" \
  "peak <= WAVE size + 16 MiB $(ok "$m * 1024 <= $wave_size + 16 * 1048576")"
