#!/usr/bin/env bash
# Starts the updater on a private X server and saves a PNG of its main window.
#   scripts/screenshot.sh [OUTPUT.png] [UPDATER]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/main-window.png}
updater=${2:-build/mirval_update}

config=$(mktemp -d)
displayfile=$(mktemp)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$config" "$displayfile"
}
trap cleanup EXIT

exec 3>"$displayfile"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$displayfile")"

XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb "$updater" >/dev/null 2>&1 &
app=$!
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name 'update' 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "${win:-}" ] || { echo "the main window did not appear" >&2; exit 1; }
sleep 0.5
import -window "$win" "$out"
echo "saved $out"
