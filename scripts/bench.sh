#!/usr/bin/env bash
# Builds optimised into build-bench/ and runs every benchmark (or those named).
set -euo pipefail
cd "$(dirname "$0")/.."
# The programs measured run as on a desktop: with a session bus (started here
# when there is none; without one, Qt starts a bus of its own for each).
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session > /dev/null; then
  exec dbus-run-session -- bash "$0" "$@"
fi
bash scripts/setup.sh
BUILD_DIR=build-bench BUILD_TYPE=Release bash scripts/build.sh -DCORVENAL_BUILD_TESTS=ON
for b in build-bench/bench/bench_*; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name"
    QT_QPA_PLATFORM=offscreen "$b" --benchmark_min_time=0.2
  fi
done
