#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest inside a
# private D-Bus session with an unlocked Secret Service keyring; then, in the
# same session, the tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh, build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The fuzz targets are built there too (a few seconds), so they cannot stop
# linking unseen; ctest gives each a short bounded run.
bash scripts/sanitize.sh build -DCORVENAL_FUZZ=ON
# Chromium (the artifact web views) refuses to start its sandbox as root.
if [ "$(id -u)" = "0" ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec bash scripts/with-test-session.sh bash -c \
  'ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" "$@" && bash scripts/sanitize.sh test "$@"' \
  test.sh "$@"
