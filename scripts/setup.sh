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

# SQLite, built into the application from a pinned amalgamation (the store
# needs a release with the write-ahead-log reset race mended; Debian 12's
# library predates it). Fetched once as a package tarball, checked against the
# sums in third_party/sqlite/sqlite.pin, never at run time.
pin=third_party/sqlite/sqlite.pin
pinned() { sed -n "s/^$1=//p" "$pin"; }
sqlite_dir=third_party/sqlite/src
sqlite_ok() {
  [ -f "$sqlite_dir/sqlite3.c" ] && [ -f "$sqlite_dir/sqlite3.h" ] &&
    echo "$(pinned SQLITE_C_SHA256)  $sqlite_dir/sqlite3.c" | sha256sum -c --status &&
    echo "$(pinned SQLITE_H_SHA256)  $sqlite_dir/sqlite3.h" | sha256sum -c --status
}
if sqlite_ok; then
  echo "[setup] SQLite $(pinned SQLITE_VERSION) is unpacked"
else
  echo "[setup] fetching SQLite $(pinned SQLITE_VERSION) ($(pinned SQLITE_PACKAGE))"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  package=$(pinned SQLITE_PACKAGE)
  (cd "$tmp" && npm pack --silent "$package" >/dev/null)
  tarball=$(ls "$tmp"/*.tgz)
  if ! echo "$(pinned SQLITE_PACKAGE_SHA256)  $tarball" | sha256sum -c --status; then
    echo "[setup] $(pinned SQLITE_PACKAGE) does not match the sum in $pin" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$sqlite_dir"
  for f in sqlite3.c sqlite3.h; do
    mv "$tmp/package/deps/sqlite3/$f" "$sqlite_dir/$f.new"
    mv "$sqlite_dir/$f.new" "$sqlite_dir/$f"
  done
  rm -rf "$tmp"
  trap - EXIT
  if ! sqlite_ok; then
    echo "[setup] the SQLite files in $(pinned SQLITE_PACKAGE) do not match the sums in $pin" >&2
    exit 1
  fi
fi
