#!/usr/bin/env bash
# Installs what is missing, builds, and runs the updater against unitsim, the
# simulated ignition unit, on COM1 of a temporary settings directory (your own
# settings are never touched).
#
# With a display, press Upload and watch the run; close the window to end.
# Without one, the run happens under Xvfb: the script presses Upload itself,
# saves screenshots of the upload dialog in build/ and prints unitsim's report.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mirval_update unitsim

firmware=$(sed -n 's/^UPDATER_HEX:STRING=//p' build/CMakeCache.txt)
work=$(mktemp -d)
config=$work/config
mkdir -p "$config/MIRVAL update"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

expect=(--expect-hex "$firmware")
[ -n "$firmware" ] || expect=(--expect-raw /dev/null)
build/tools/unitsim/unitsim "${expect[@]}" --device-map "$config/MIRVAL update/devices.conf" \
  --com 1 --pace --start-ms 2000 --timeout 900 >"$work/unitsim.out" 2>&1 &
unitsim=$!
pids+=("$unitsim")
for _ in $(seq 100); do grep -q COM1 "$config/MIRVAL update/devices.conf" 2>/dev/null && break; sleep 0.05; done
echo "unitsim is the unit on COM1 = $(head -n1 "$work/unitsim.out")"

report() {
  echo "unitsim: $(tail -n1 "$work/unitsim.out")"
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Press Upload in the window: the simulated unit switches on 2 s later, as"
  echo "when you switch the ignition off and on. Close the window when you are done."
  XDG_CONFIG_HOME=$config build/mirval_update || true
  sleep 0.2
  report
  exit 0
fi

echo "No display: running under Xvfb."
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb build/mirval_update >"$work/updater.log" 2>&1 &
pids+=($!)

find_window() {  # NAME-PATTERN: waits up to 20 s for a visible window
  for _ in $(seq 400); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

main=$(find_window '_update ') || { echo "the main window did not appear"; cat "$work/updater.log"; exit 1; }
echo "Main window: $(xdotool getwindowname "$main")"
import -window "$main" build/run-main-window.png
xdotool mousemove --window "$main" 260 22 click 1   # the Upload button
dialog=$(find_window '^Upload \(') || { echo "no upload dialog"; cat "$work/updater.log"; exit 1; }
echo "Upload dialog: $(xdotool getwindowname "$dialog")"
import -window "$dialog" build/run-upload-dialog.png
if programming=$(find_window '^Upload \(programming'); then
  sleep 0.4
  import -window "$programming" build/run-upload-programming.png 2>/dev/null || true
fi
for _ in $(seq 600); do kill -0 "$unitsim" 2>/dev/null || break; sleep 0.1; done
report
echo "Screenshots: build/run-main-window.png build/run-upload-dialog.png build/run-upload-programming.png"
