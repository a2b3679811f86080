#!/usr/bin/env bash
# Installs the Debian packages that are missing. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t wanted < <(grep -vE '^\s*(#|$)' scripts/packages.txt)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
else
  echo "[setup] every package is installed"
fi

# The artifact pages' scripts and style sheets, at the exact versions of the
# committed lockfile (never fetched at run time). Debian's npm only when no npm
# is on the path: another installation's npm conflicts with the package.
if ! command -v npm >/dev/null 2>&1; then
  echo "[setup] installing: npm"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends npm </dev/null
fi
web=third_party/web
if ! cmp -s "$web/package-lock.json" "$web/node_modules/.corvenal-lock"; then
  echo "[setup] installing the pinned web assets (npm ci)"
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$web/package-lock.json" "$web/node_modules/.corvenal-lock"
else
  echo "[setup] the pinned web assets are installed"
fi
