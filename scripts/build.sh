#!/usr/bin/env bash
# Configures and builds into $BUILD_DIR (default build/) as $BUILD_TYPE (default
# Debug, no optimisation: fast to compile; scripts/run.sh builds RelWithDebInfo).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DCORVENAL_WERROR=ON); fi
# clang, not GCC 12: GCC 12 destroys a temporary inside a co_await expression
# twice (a lambda passed as std::function, say), which corrupts memory in
# coroutine code. SQLite (C) is built with clang too, so both take the same
# sanitizer flags.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} \
  -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_C_COMPILER="${CC:-clang}" "${extra[@]}" "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
