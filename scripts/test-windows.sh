#!/usr/bin/env bash
# Builds the Windows executable (MinGW-w64, preset "win"), prepares a Wine
# prefix for it, and runs the Windows side of the test suite: the core's unit
# tests built for Windows and the end-to-end cases against the .exe (the same
# case tables the Linux build runs, tests/e2e and tests/app).
#
#   scripts/test-windows.sh            build, prepare, run the Windows cases
#   scripts/test-windows.sh --prepare  build and prepare only; the regular
#                                      ctest run then takes the Windows cases
#                                      along with the Linux ones (test.sh)
#
# The prefix is build-win/wineprefix (MIRVAL_WINEPREFIX chooses another); the
# tests find it there and skip their Windows cases while it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

prepare_only=0
[ "${1:-}" = --prepare ] && prepare_only=1

MIRVAL_WINDOWS=1 scripts/install-deps.sh
cmake --preset win >/dev/null
cmake --build --preset win

export WINEPREFIX=${MIRVAL_WINEPREFIX:-$ROOT/build-win/wineprefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WORK=$(mktemp -d /tmp/mirval-wine.XXXXXX)
XVFB_PID=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== Wine prefix $WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

# wineboot runs on an X server of its own; Xvfb names its display on fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$WORK/display")"

wineboot -i >"$WORK/wineboot.log" 2>&1 || { cat "$WORK/wineboot.log"; exit 1; }
# Debian's Wine does not look into fonts-wine's directory by itself: without
# this, "Tahoma" and the caption buttons' "Marlett" fall back to DejaVu Sans.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Wine draws the frames itself (Xvfb has no window manager), so that the X
# window is the outer window and screenshots show the caption.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
echo "prefix ready"

[ "$prepare_only" = 1 ] && exit 0

# The suite itself is built natively: it starts the .exe under Wine.
echo "== Windows cases"
cmake --preset default >/dev/null
cmake --build --preset default --target mirval_update mirval_update_nores unitsim packhex \
  upload_e2e_tests fault_matrix_tests app_e2e_tests
ctest --preset default -L wine -j2
