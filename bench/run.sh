#!/usr/bin/env bash
# Whole-run benchmark of bitmend, side by side with cp of the same file (the
# I/O floor: one read and one write of the whole file), then the
# micro-benchmarks.
#
#   bench/run.sh BUILD_DIR            e.g. build/bench (cmake --preset bench)
#   bench/run.sh BUILD_DIR --record   writes bench/golden.sha256 (once, with
#                                     the program whose output is the
#                                     reference; refuses to overwrite it)
#
# Environment: RUNS (timed runs per rip, default 5, at least 5 for the
# figures to mean anything), MICRO=0 skips the micro-benchmarks.
#
# The rips are made by bench_rips in BUILD_DIR/bench-data/rips, on the disk
# the build lives on; each run's standard output (with the elapsed seconds
# masked), log.txt and repaired copy are checked against golden.sha256 after
# every run, and any difference stops the benchmark with an error: a faster
# program that writes other bytes is a broken one.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=timing.sh
source "$here/timing.sh"
golden="$here/golden.sha256"
if (($# < 1)); then
  echo "usage: bench/run.sh BUILD_DIR [--record]" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
record=0
[[ "${2:-}" == "--record" ]] && record=1
runs="${RUNS:-5}"

bitmend="$build/bitmend"
generator="$build/bench/bench_rips"
micro="$build/bench/bitmend_micro"
for f in "$bitmend" "$generator" "$micro"; do
  [[ -x "$f" ]] || { echo "run.sh: $f is missing; build with: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
done
if [[ ! -x /usr/bin/time ]]; then
  if ((EUID == 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
  else
    echo "run.sh: /usr/bin/time is missing (Debian package 'time')" >&2
    exit 2
  fi
fi
if ((record)) && [[ -e "$golden" ]]; then
  echo "run.sh: $golden exists; it holds the reference output and is not overwritten" >&2
  exit 2
fi

data="$build/bench-data"
rips_dir="$data/rips"
mkdir -p "$rips_dir"
rips=(smooth loud noise silence lowtide rejected)

hash_of() { sha256sum "$1" | cut -d' ' -f1; }
golden_of() {  # the recorded checksum of a key, or nothing
  [[ -e "$golden" ]] || return 0
  awk -v key="$1" '$2 == key { print $1 }' "$golden"
}
fail() {
  echo >&2
  echo "GOLDEN CHECK FAILED: $*" >&2
  exit 1
}

# --- The rips ----------------------------------------------------------------
have_all=1
for r in "${rips[@]}"; do [[ -s "$rips_dir/$r.wav" ]] || have_all=0; done
if ((!have_all)); then
  echo "Making the benchmark rips in $rips_dir ..."
  "$generator" "$rips_dir"
fi
declare -A recorded
for r in "${rips[@]}"; do
  h="$(hash_of "$rips_dir/$r.wav")"
  if ((record)); then
    recorded["$r.wav"]="$h"
  elif [[ "$(golden_of "$r.wav")" != "$h" ]]; then
    fail "$rips_dir/$r.wav is not the recorded rip (delete $rips_dir to make it again)"
  fi
done

# Checks, or with --record notes, the outputs of the run of rip $1.
check_outputs() {
  local r="$1" key file h want
  sed -E 's/^[0-9]+ seconds elapsed$/N seconds elapsed/' "$work/stdout" >"$work/stdout.masked"
  for key in "$r.stdout" "$r.log.txt" "${r}_fixed.wav"; do
    case "$key" in
      *.stdout) file="$work/stdout.masked" ;;
      *.log.txt) file="$work/log.txt" ;;
      *) file="$work/${r}_fixed.wav" ;;
    esac
    if ((record)); then
      if [[ -e "$file" ]]; then recorded["$key"]="$(hash_of "$file")"; fi
      continue
    fi
    want="$(golden_of "$key")"
    if [[ -z "$want" ]]; then
      if [[ -e "$file" ]]; then fail "$r: $file was written, and the reference run writes none"; fi
    else
      if [[ ! -e "$file" ]]; then fail "$r: $file is missing"; fi
      h="$(hash_of "$file")"
      if [[ "$h" != "$want" ]]; then fail "$r: $file differs from the reference ($h, want $want)"; fi
    fi
  done
}


# --- Whole runs --------------------------------------------------------------
if ((record)); then runs=1; fi
echo "Timing $runs runs of each rip (bitmend and cp interleaved), scratch in $data"
declare -A result
for r in "${rips[@]}"; do
  work="$data/work-$r"
  rm -rf "$work"
  mkdir -p "$work"
  ln -s "$rips_dir/$r.wav" "$work/$r.wav"
  walls=() rsss=() cp_walls=() cp_rsss=() head_walls=()
  for ((i = 0; i < runs; ++i)); do
    rm -f "$work/copy.wav"
    run_timed cp "$r.wav" copy.wav
    cp_walls+=("$wall") cp_rsss+=("$rss")
    rm -f "$work/copy.wav" "$work/log.txt" "$work/${r}_fixed.wav"
    run_timed "$bitmend" "$r.wav"
    walls+=("$wall") rsss+=("$rss")
    want_status=0
    [[ $r == rejected ]] && want_status=1
    ((status == want_status)) || fail "$r: exit status $status, want $want_status"
    check_outputs "$r"
    run_timed head -c 44 "$r.wav"
    head_walls+=("$wall")
    printf '.'
  done
  rm -f "$work/copy.wav" "$work/${r}_fixed.wav"
  result["$r"]="$(median "${walls[@]}") $(median "${rsss[@]}") $(median "${cp_walls[@]}") $(median "${cp_rsss[@]}") $(median "${head_walls[@]}")"
done
echo

if ((record)); then
  for key in "${!recorded[@]}"; do echo "${recorded[$key]}  $key"; done | sort -k2 >"$golden"
  echo "Wrote $golden"
  exit 0
fi
echo "Golden check: every run's output matched $golden"

echo
echo "Medians of $runs runs; peak memory is the maximum resident set size."
printf '%-12s %10s %10s %8s %8s %11s %9s %11s  %s\n' rip "bytes" "bitmend s" "cp s" "ratio" \
  "bitmend MiB" "cp MiB" "head -c 44" "targets"
for r in "${rips[@]}"; do
  read -r w m cw cm hw <<<"${result[$r]}"
  size=$(stat -L -c %s "$rips_dir/$r.wav")
  targets=""
  check() { if awk "BEGIN { exit !($2) }"; then targets+="$1 ok; "; else targets+="$1 MISSED; "; fi; }
  case "$r" in
    loud) check "<= 6x cp" "$w <= 6 * $cw" ;;
    noise) check "<= 20x cp" "$w <= 20 * $cw" ;;
  esac
  case "$r" in
    lowtide | rejected) check "peak <= 16 MiB" "$m <= 16 * 1024" ;;
    *) check "peak <= size + 16 MiB" "$m * 1024 <= $size + 16 * 1048576" ;;
  esac
  printf '%-12s %10s %10.3f %8.3f %7.2fx %11.1f %9.1f %11.4f  %s\n' "$r.wav" "$size" "$w" "$cw" \
    "$(awk -v a="$w" -v b="$cw" 'BEGIN { print a / b }')" \
    "$(awk -v k="$m" 'BEGIN { print k / 1024 }')" "$(awk -v k="$cm" 'BEGIN { print k / 1024 }')" \
    "$hw" "${targets%; }"
done

# --- Micro-benchmarks --------------------------------------------------------
if [[ "${MICRO:-1}" != 0 ]]; then
  echo
  echo "Micro-benchmarks ($micro): detectors per call, whole passes per frame"
  "$micro"
fi
