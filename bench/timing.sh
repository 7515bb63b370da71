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
