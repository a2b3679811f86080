#!/usr/bin/env bash
# Configures and builds into build/ (Debug, no optimisation: fast to compile).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DCORVENAL_WERROR=ON); fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} "${extra[@]}" "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
