# Shared by the benchmark scripts (sourced, not run).

# Sets wall (seconds), rss (KiB) and status (the exit status) for the
# command, run in $work with no standard input and its standard output in
# $work/stdout.
run_timed() {
  local start end
  start=$(date +%s%N)
  status=0
  (cd "$work" && /usr/bin/time -f %M -o "$work/rss" "$@" </dev/null >"$work/stdout" 2>"$work/stderr") ||
    status=$?
  end=$(date +%s%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  rss=$(tail -n 1 "$work/rss")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Stops the script named $1 unless every program after it is built, and
# installs the Debian packages of flac and /usr/bin/time when they are
# missing and the script runs as root (else it stops, naming them).
require_bench_tools() {
  local script="$1" f
  shift
  for f in "$@"; do
    [[ -x "$f" ]] || { echo "$script: $f is missing; build with: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
  done
  local need=()
  command -v flac >/dev/null || need+=(flac)
  [[ -x /usr/bin/time ]] || need+=(time)
  ((${#need[@]})) || return 0
  if ((EUID == 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "$script: missing Debian packages: ${need[*]}" >&2
    exit 2
  fi
}
