#!/usr/bin/env bash
# Repeats the plain and the sanitizer test passes under load, as a small busy
# CI machine would run them: the tests pinned to two cores (taskset -c 0,1,
# ctest -j2) while busy loops occupy every other core. Prints each failing
# case with how often it failed. A tool for before a stop, not a CI step.
#   bash scripts/stress-tests.sh [rounds] [ctest args]   (default 3 rounds)
# Builds neither tree: run scripts/build.sh and scripts/sanitize.sh build first.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
if [ $# -gt 0 ]; then shift; fi
cores=$(nproc)
if [ "$cores" -lt 3 ]; then
  echo "[stress] only $cores cores: the tests run on cores 0 and 1 without busy loops beside them"
fi
# STRESS_TEST_CORES=2,3 pins the tests elsewhere; STRESS_BUSY_CORES="4 5 6 7"
# names the cores to keep busy (default: every core but 0 and 1), e.g. to
# leave two free for another run beside this one.
test_cores=${STRESS_TEST_CORES:-0,1}
busy_cores=${STRESS_BUSY_CORES:-$(seq -s ' ' 2 $((cores - 1)) 2>/dev/null || true)}
busy=()
cleanup() {
  if [ ${#busy[@]} -gt 0 ]; then kill "${busy[@]}" 2>/dev/null || true; fi
}
trap cleanup EXIT
for c in $busy_cores; do
  taskset -c "$c" bash -c 'while :; do :; done' &
  busy+=($!)
done

log=$(mktemp -d /tmp/corvenal-stress-XXXXXX)
failed_runs=0
passes=(plain)
if [ -d "${ASAN_BUILD_DIR:-build-asan}" ]; then passes+=(sanitizer); else
  echo "[stress] no ${ASAN_BUILD_DIR:-build-asan}/: the sanitizer pass is left out"
fi
if [ "$(id -u)" = "0" ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
for ((r = 1; r <= rounds; r++)); do
  for pass in "${passes[@]}"; do
    out="$log/$pass-$r.txt"
    start=$(date +%s)
    if [ "$pass" = plain ]; then
      cmd=(ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j 2 "$@")
    else
      cmd=(bash scripts/sanitize.sh test -j 2 "$@")
    fi
    if taskset -c "$test_cores" bash scripts/with-test-session.sh "${cmd[@]}" >"$out" 2>&1; then
      status=passed
    else
      status=FAILED
      failed_runs=$((failed_runs + 1))
    fi
    echo "[stress] round $r, $pass: $status in $(($(date +%s) - start)) s ($(grep -E 'tests passed|tests failed' "$out" | tail -n 1))"
  done
done

echo "[stress] failing cases over $rounds rounds (output in $log):"
# gtest names a failed case twice (as it fails and in its summary): once a run.
cases=$(for f in "$log"/*.txt; do grep -oE '^\[  FAILED  \] [A-Za-z0-9_/.]+' "$f" | sort -u || true; done)
if [ -n "$cases" ]; then sort <<<"$cases" | uniq -c | sort -rn; else echo "  none"; fi
cat "$log"/*.txt | grep -hE '^\s*[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception)' |
  sed -E 's/^\s*[0-9]+ - //' | sort | uniq -c | sort -rn || true
[ "$failed_runs" -eq 0 ]
