#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS each (default 60) and prints, per target, the
# executions and the findings; exits 1 when any target found something.
#   scripts/fuzz.sh BUILD-DIR [TARGET...]
# Each target starts from its seed corpus in fuzz/corpus/<target>/ (never written to) and
# keeps what it learns in BUILD-DIR/fuzz-corpus/<target>/. A finding is kept as
# BUILD-DIR/fuzz-findings/<target>/crash-*, timeout-* or oom-*: replay it with
#   BUILD-DIR/fuzz_<target> BUILD-DIR/fuzz-findings/<target>/crash-...
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
shift
seconds=${FUZZ_SECONDS:-60}
# -m32 gives the process 4 GiB of address space: ASan's shadow leaves little for more.
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=1536 -max_len=65536 -print_final_stats=1)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do t=$(basename "$f" _fuzz.cpp); targets+=("$t"); done
fi

failed=0
clean=0 dirty=0
printf '%-20s %12s %10s %9s\n' target executions exec/s findings
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t" findings="$build/fuzz-findings/$t" log="$build/fuzz-logs/$t.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  "$build/fuzz_$t" "${options[@]}" -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found=1  # it stopped on something without a file
  printf '%-20s %12s %10s %9s\n' "$t" "${executions:-?}" "${rate:-?}" "$found"
  if [ "$found" -eq 0 ]; then clean=$((clean + 1)); else dirty=$((dirty + 1)); fi
  if [ "$found" -ne 0 ]; then
    failed=1
    grep -m3 -E 'ERROR|fuzz check failed|runtime error|SUMMARY' "$log" | sed 's/^/    /'
    echo "    log: $log; findings: $findings/"
  fi
done
echo "fuzz: $clean passed, $dirty failed"
exit $failed
