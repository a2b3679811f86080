#!/usr/bin/env bash
# Renders the main window offscreen in the light and the dark appearance (and
# the splash's first frame, the Dashboard with a fake gateway's telemetry, and
# the Diagnostics page with its metrics and audit entries, the Knowledge and
# Memory studios with rows and an open inspector, and the Prompt Studio with a
# prompt's versions and a diff, the Settings page of a Client and a Master and
# its help sheet, the local gateway orchestrator card with every engine
# running, after a failed gateway start and with missing engines, and the
# Master node setup page, and the Model Studio with both card grids and its
# pull and benchmark sheets)
# to PNG files in the given folder (default: build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
mkdir -p "$out"
cmake --build "${BUILD_DIR:-build}" -j4 --target test_app test_diagnostics test_knowledge test_prompts test_settings test_modelstudio
CORVENAL_SCREENSHOT_DIR="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/app/test_app" --gtest_filter='MainWindowScreenshot.*'
CORVENAL_SCREENSHOT_DIR="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/diagnostics/test_diagnostics" \
  --gtest_filter='DashboardScreenshot.*:DiagnosticsScreenshot.*'
CORVENAL_SCREENSHOT_DIR="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/knowledge/test_knowledge" \
  --gtest_filter='StudioScreenshot.*'
CORVENAL_SCREENSHOT_DIR="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/prompts/test_prompts" \
  --gtest_filter='PromptStudioScreenshot.*'
CORVENAL_SCREENSHOT_DIR="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/settings/test_settings" \
  --gtest_filter='OrchestratorScreenshot.*:SettingsScreenshot.*'
CORVENAL_SCREENSHOT_DIR="$(realpath "$out")" QT_QPA_PLATFORM=offscreen \
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/modelstudio/test_modelstudio" \
  --gtest_filter='ModelStudioScreenshot.*'
ls -1 "$out"/*.png
