#!/usr/bin/env bash
# Renders the main window offscreen in the light and the dark appearance (and
# the splash's first frame, the Dashboard with a fake gateway's telemetry, and
# the Diagnostics page with its metrics and audit entries, the Knowledge and
# Memory studios with rows and an open inspector, the Prompt Studio with a
# prompt's versions and a diff, and the agent wizard's steps)
# to PNG files in the given folder (default: build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
mkdir -p "$out"
cmake --build "${BUILD_DIR:-build}" -j4 --target test_app test_diagnostics test_knowledge test_prompts test_agents_ui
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
  bash scripts/with-test-session.sh "./${BUILD_DIR:-build}/tests/agents/ui/test_agents_ui" \
  --gtest_filter='AgentWizardScreenshot.*'
ls -1 "$out"/*.png
