#!/usr/bin/env bash
# Builds the Windows executable (MinGW-w64, preset "win") and tests it under
# Wine: the core's unit tests through ctest, then the program end to end in an
# Xvfb display of its own, against unitsim on a pseudo-terminal behind COM3.
# Prints one PASS/FAIL line per check and "N passed, N failed"; exits non-zero
# when anything failed. Screenshots of the windows, at 96 and at 144 DPI, go to
# build-win/.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-win

MIRVAL_WINDOWS=1 scripts/install-deps.sh || exit 1
cmake --preset win || exit 1
cmake --build --preset win || exit 1

# unitsim runs on this machine: built by the native host configuration that
# also builds packhex, or taken from UNITSIM.
UNITSIM=${UNITSIM:-}
if [ -z "$UNITSIM" ]; then
  if [ -f "$BUILD/host/CMakeCache.txt" ] && cmake --build "$BUILD/host" --target unitsim -j2 >/dev/null; then
    UNITSIM=$BUILD/host/tools/unitsim/unitsim
  else
    UNITSIM=$ROOT/build/tools/unitsim/unitsim
  fi
fi

EXE=$BUILD/mirval_update.exe
EXE_NORES=$BUILD/mirval_update_nores.exe
FIRMWARE=$ROOT/firmware/261212d_mirval_v80.hex
TITLE='QORM6_update 261212  (A)'

WORK=$(mktemp -d /tmp/mirval-win.XXXXXX)
LOGS=$BUILD/test-windows-logs
rm -rf "$LOGS" && mkdir -p "$LOGS"
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
INI="$WINEPREFIX/drive_c/windows/MIRVAL update.ini"
MARKER=$WINEPREFIX/drive_c/test_trazon.txt

XVFB_PID=""
UNIT_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$UNIT_PID" ] && kill "$UNIT_PID" 2>/dev/null
  wineserver -k >>"$LOGS/wineserver-shutdown.log" 2>&1
  wineserver -w >>"$LOGS/wineserver-shutdown.log" 2>&1
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  cp -f "$WORK"/*.out "$WORK"/*.err "$WORK"/*.log "$LOGS"/ 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Xvfb first: wineboot and every program then run in the same display session.
for n in $(seq 91 160); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# One persistent server for the whole run, its output kept apart.
wineserver -p >"$WORK/wineserver.log" 2>&1
wineboot -i >"$WORK/wineboot.log" 2>&1
# Debian's Wine does not look into fonts-wine's directory by itself: without
# this, "Tahoma" and the caption buttons' "Marlett" fall back to DejaVu Sans.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
# Wine draws the frames itself (there is no window manager), so that
# screenshots show the caption and the X window is the outer window.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

echo "== core unit tests under Wine"
ctest --preset win -j2
UNIT_RC=$?

echo "== end to end under Wine"
PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "PASS: $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL: $1${2:+ ($2)}"; }

# run_app TAG EXE [ARGS...]: starts a program under Wine in $APP_CWD.
run_app() {
  local tag=$1 exe=$2
  shift 2
  (cd "${APP_CWD:-$WORK}" && exec wine "$exe" "$@" >"$WORK/$tag.out" 2>"$WORK/$tag.err") &
  APP_PID=$!
}

# wait_exit PID SECONDS: the exit code, or 124 after killing it at the time.
wait_exit() {
  local pid=$1 t=$(( $2 * 10 ))
  while kill -0 "$pid" 2>/dev/null && [ $t -gt 0 ]; do sleep 0.1; t=$((t - 1)); done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; return 124; fi
  wait "$pid"
}

# find_window REGEX SECONDS: prints the id of a window whose name matches.
find_window() {
  local t=$(( $2 * 10 )) id
  while [ $t -gt 0 ]; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1; t=$((t - 1))
  done
  return 1
}

# gone REGEX SECONDS: true once no window's name matches.
gone() {
  local t=$(( $2 * 10 ))
  while [ $t -gt 0 ]; do
    [ -z "$(xdotool search --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1; t=$((t - 1))
  done
  return 1
}

key_to() { xdotool windowfocus --sync "$1" 2>/dev/null; sleep 0.2; xdotool key "$2"; }
shot() { import -window "$1" "$BUILD/$2" 2>/dev/null; }

# dismiss_error PNG: closes the error box with Return; true if there was one.
dismiss_error() {
  local box
  box=$(find_window '^Error$' 15) || return 1
  sleep 0.3
  [ -n "${1:-}" ] && shot "$box" "$1"
  key_to "$box" Return
  gone '^Error$' 5
}

has_text() { [[ "$(tr -d '\r' <"$1")" == *"$2"* ]]; }

# ini_value KEY: the value of KEY in the settings file.
ini_value() { tr -d '\r' <"$INI" | sed -n "s/^$1=//p" | head -1; }

# start_unit TAG ARGS...: unitsim on a fresh pseudo-terminal linked to COM3.
start_unit() {
  local tag=$1
  shift
  "$UNITSIM" "$@" >"$WORK/$tag.out" 2>"$WORK/$tag.err" &
  UNIT_PID=$!
  for _ in $(seq 50); do [ -s "$WORK/$tag.out" ] && break; sleep 0.1; done
  local pts
  pts=$(head -1 "$WORK/$tag.out")
  [ -e "$pts" ] || return 1
  ln -sfn "$pts" "$WINEPREFIX/dosdevices/com3"
}

# prefix_cpu_ticks PATTERN...: CPU time (clock ticks) so far of this prefix's
# processes whose command line matches a pattern (other runs of Wine on the
# machine have prefixes of their own).
prefix_cpu_ticks() {
  local total=0 p pattern
  for pattern in "$@"; do
    for p in $(pgrep -f "$pattern"); do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
      total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
    done
  done
  echo "$total"
}

# close_main ID: closes the main window as its title bar's close would.
close_main() { key_to "$1" alt+F4; }

# --- start-up, title and settings written at the close
rm -f "$INI"
run_app start "$EXE"
if W=$(find_window '^QORM6_update' 30); then
  name=$(xdotool getwindowname "$W")
  [ "$name" = "$TITLE" ] && pass "start-up title" || fail "start-up title" "got '$name'"
  sleep 0.5
  shot "$W" win-main.png
  close_main "$W"
  wait_exit "$APP_PID" 20; rc=$?
  [ $rc -eq 0 ] && pass "close ends with exit code 0" || fail "close ends with exit code 0" "rc=$rc"
  if [ -f "$INI" ] && has_text "$INI" "[BOOTLOADER]" && [ "$(ini_value ComPort)" = 1 ] &&
     [ -n "$(ini_value Left)" ] && [ -n "$(ini_value Top)" ]; then
    pass "settings written to the Windows directory"
  else
    fail "settings written to the Windows directory" "$(cat "$INI" 2>/dev/null | tr -d '\r' | tr '\n' ' ')"
  fi
else
  fail "start-up title" "no main window"; kill "$APP_PID" 2>/dev/null
fi

# --- settings read back at the next start; a port that cannot be opened
printf '[BOOTLOADER]\r\nLeft=150\r\nTop=120\r\nComPort=12\r\n' >"$INI"
run_app settings "$EXE"
if W=$(find_window '^QORM6_update' 30); then
  sleep 0.5
  pos=$(xdotool getwindowgeometry "$W" | sed -n 's/ *Position: \([-0-9]*,[-0-9]*\).*/\1/p')
  [ "$pos" = "150,120" ] && pass "settings read back: position" || fail "settings read back: position" "at $pos"
  key_to "$W" space  # the Upload button has the focus
  if dismiss_error win-error.png && has_text "$WORK/settings.err" "Error: Port COM12 can't be open !"; then
    pass "settings read back: COM port; port that cannot be opened"
  else
    fail "settings read back: COM port; port that cannot be opened" "$(tr -d '\r' <"$WORK/settings.err" | head -2)"
  fi
  if [ -z "$(xdotool search --name '^Upload' 2>/dev/null)" ] && kill -0 "$APP_PID" 2>/dev/null; then
    pass "no dialog after a failed open"
  else
    fail "no dialog after a failed open"
  fi
  close_main "$W"
  wait_exit "$APP_PID" 20
  [ "$(ini_value Left)" = 150 ] && [ "$(ini_value Top)" = 120 ] && [ "$(ini_value ComPort)" = 12 ] &&
    pass "settings saved again unchanged" || fail "settings saved again unchanged"
else
  fail "settings read back" "no main window"; kill "$APP_PID" 2>/dev/null
fi

# --- no resource; variant code 0
rm -f "$INI"
run_app nores "$EXE_NORES"
if dismiss_error && wait_exit "$APP_PID" 20 &&
   has_text "$WORK/nores.err" $'Error: Resource HEX_FILE \n wasn\'t found !' && [ ! -f "$INI" ]; then
  pass "no resource: error box, exit code 0, no settings file"
else
  fail "no resource" "$(tr -d '\r' <"$WORK/nores.err" | head -2)"
fi

EMPTY=$WORK/empty_variant.exe
cp "$EXE" "$EMPTY"
for off in $(grep -obUa "ultimate value error" "$EXE" | cut -d: -f1); do
  [ "$(dd if="$EXE" bs=1 skip=$((off + 31)) count=2 2>/dev/null)" = xx ] && continue
  printf '\0' | dd of="$EMPTY" bs=1 seek=$((off + 31)) conv=notrunc 2>/dev/null
done
run_app novariant "$EMPTY"
if dismiss_error && wait_exit "$APP_PID" 20 && has_text "$WORK/novariant.err" "Error: No HEX included" &&
   [ ! -f "$INI" ]; then
  pass "variant code 0: No HEX included, exit code 0"
else
  fail "variant code 0" "$(tr -d '\r' <"$WORK/novariant.err" | head -2)"
fi

# --- uploads through COM3
printf '[BOOTLOADER]\r\nLeft=100\r\nTop=100\r\nComPort=3\r\n' >"$INI"
UPLOAD_FIGURES=""

# upload_run TAG WINDOW: presses Upload, waits for the dialog to close and
# for unitsim's verdict; records the time from the key press to the close.
# Sets REASON when it fails.
upload_run() {
  local tag=$1 w=$2 t0 t1
  REASON=""
  key_to "$w" space
  t0=$(date +%s.%N)
  if ! find_window '^Upload \(' 10 >/dev/null; then REASON="no dialog"; return 1; fi
  if ! gone '^Upload \(' 120; then REASON="dialog did not close"; return 1; fi
  t1=$(date +%s.%N)
  wait_exit "$UNIT_PID" 30
  UNIT_PID=""
  UPLOAD_FIGURES+="$tag: dialog open $(awk "BEGIN{printf \"%.2f\", $t1 - $t0}") s; $(tail -1 "$WORK/$tag.out")"$'\n'
  grep -q '^RESULT ok' "$WORK/$tag.out" || { REASON=$(tail -1 "$WORK/$tag.out"); return 1; }
}

run_app upload "$EXE"
if W=$(find_window '^QORM6_update' 30); then
  # Waiting step: a unit that announces a wrong byte gets no answer.
  start_unit unit-waiting --expect-hex "$FIRMWARE" --variant Z --timeout 60
  key_to "$W" space
  if D=$(find_window '^Upload \(waiting for connection\)$' 10); then
    sleep 0.5
    shot "$D" win-upload-waiting.png
    key_to "$D" alt+F4  # the title bar's close acts as Cancel
    gone '^Upload \(' 5 && pass "close box of the dialog cancels" || fail "close box of the dialog cancels"
  else
    fail "upload dialog in the waiting step"
  fi
  kill "$UNIT_PID" 2>/dev/null; wait "$UNIT_PID" 2>/dev/null; UNIT_PID=""

  # Erase step, then Escape.
  start_unit unit-cancel --expect-hex "$FIRMWARE" --erase-ms 600000 --timeout 60
  key_to "$W" space
  if D=$(find_window '^Upload \(erasing FLASH memory\)$' 15); then
    sleep 0.3
    shot "$D" win-upload-erasing.png
    key_to "$D" Escape
    gone '^Upload \(' 5 && kill -0 "$APP_PID" 2>/dev/null && pass "Escape cancels during the erase" ||
      fail "Escape cancels during the erase"
  else
    fail "upload dialog in the erase step"
  fi
  kill "$UNIT_PID" 2>/dev/null; wait "$UNIT_PID" 2>/dev/null; UNIT_PID=""

  # A whole upload after the cancelled runs, verified by the unit.
  start_unit upload-1 --expect-hex "$FIRMWARE" --timeout 120
  upload_run upload-1 "$W" && pass "second run after cancel: whole upload verified" ||
    fail "second run after cancel: whole upload verified" "$REASON"
  # And once more with a unit that rejects blocks and restarts.
  start_unit upload-2 --expect-hex "$FIRMWARE" --reject-every 7 --power-cycle-after 100 --timeout 120
  upload_run upload-2 "$W" && pass "upload with rejected blocks and a power cycle verified" ||
    fail "upload with rejected blocks and a power cycle verified" "$REASON"
  # A hang-up in the middle of a run: unitsim ends while blocks go out. The
  # port then stays signalled with nothing to read; nothing may spin on it
  # (the program and the Wine server use little CPU time over 2 s), and Escape
  # still ends the run.
  start_unit hangup --expect-hex "$FIRMWARE" --pace --timeout 120
  key_to "$W" space
  if D=$(find_window '^Upload \(programming FLASH memory\)$' 30); then
    kill "$UNIT_PID" 2>/dev/null; wait "$UNIT_PID" 2>/dev/null; UNIT_PID=""
    c0=$(prefix_cpu_ticks mirval_update.exe wineserver)
    sleep 2  # the span measured, not a wait for something
    ticks=$(( $(prefix_cpu_ticks mirval_update.exe wineserver) - c0 ))
    hz=$(getconf CLK_TCK)
    UPLOAD_FIGURES+="hang-up: $ticks of $((2 * hz)) clock ticks of CPU time in 2 s"$'\n'
    [ "$ticks" -lt $((hz / 2)) ] && pass "hang-up mid-run: no busy loop" ||
      fail "hang-up mid-run: no busy loop" "$ticks ticks of CPU in 2 s"
    key_to "$D" Escape
    gone '^Upload \(' 5 && kill -0 "$APP_PID" 2>/dev/null && pass "hang-up mid-run: Escape ends the run" ||
      fail "hang-up mid-run: Escape ends the run"
  else
    fail "upload dialog in the programming step before a hang-up"
  fi
  kill "$UNIT_PID" 2>/dev/null; wait "$UNIT_PID" 2>/dev/null; UNIT_PID=""
  close_main "$W"
  wait_exit "$APP_PID" 20
else
  fail "uploads" "no main window"; kill "$APP_PID" 2>/dev/null
fi

# --- maker mode
MAKER=$WORK/maker
mkdir -p "$MAKER"
printf 'some words\nKILN_STOKED\n' >"$MARKER"
APP_CWD=$MAKER run_app maker-n "$EXE" -n
wait_exit "$APP_PID" 30; rc=$?
if [ $rc -eq 0 ] && [ "$(stat -c %s "$MAKER/free.hex" 2>/dev/null)" = 131104 ] &&
   [ "$(head -c 25 "$MAKER/free.hex" | od -An -c | tr -s ' ')" = "$(printf 'ultimate value error ???\n' | od -An -c | tr -s ' ')" ] &&
   [ "$(dd if="$MAKER/free.hex" bs=1 skip=31 count=1 2>/dev/null)" = x ]; then
  pass "maker mode -n writes free.hex"
else
  fail "maker mode -n writes free.hex" "rc=$rc"
fi

APP_CWD=$MAKER run_app maker-bad "$EXE" 181114v-QORM6_v80_1.hex
if dismiss_error && wait_exit "$APP_PID" 20 &&
   has_text "$WORK/maker-bad.err" $'Error: Bad file format ! Position 8:\n181114v-QORM6_v80_1.hex'; then
  pass "maker mode refuses a bad file name"
else
  fail "maker mode refuses a bad file name" "$(tr -d '\r' <"$WORK/maker-bad.err" | head -2)"
fi

HEXNAME=181114v_QORM6_v80_1.hex
BUILT=QORM6_race_update_181114v_v80_1.exe
cp "$FIRMWARE" "$MAKER/$HEXNAME"
APP_CWD=$MAKER run_app maker-pack "$EXE" "$HEXNAME"
wait_exit "$APP_PID" 30; rc=$?
if [ $rc -eq 0 ] && [ -f "$MAKER/$BUILT" ] && [ "$(stat -c %s "$MAKER/$BUILT")" = "$(stat -c %s "$EXE")" ]; then
  pass "maker mode packs $BUILT"
else
  fail "maker mode packs $BUILT" "rc=$rc $(tr -d '\r' <"$WORK/maker-pack.err" | head -2)"
fi

rm -f "$MARKER"
if [ -f "$MAKER/$BUILT" ]; then
  # The made updater keeps the manifest, the icon and the version information.
  if MIRVAL_MADE_UPDATER=$(winepath -w "$MAKER/$BUILT" 2>/dev/null) \
     wine "$BUILD/win_platform_tests.exe" --gtest_filter='ProgramResources.UpdaterMadeInMakerMode*' \
       >"$WORK/made-resources.out" 2>&1 && grep -q '^\[  PASSED  \] 1 test' "$WORK/made-resources.out"; then
    pass "made updater keeps manifest, icon and version information"
  else
    fail "made updater keeps manifest, icon and version information" "$(grep -m1 -A3 Failure "$WORK/made-resources.out")"
  fi

  APP_CWD=$MAKER run_app built "$MAKER/$BUILT"
  if W=$(find_window '^QORM6_race_update' 30); then
    name=$(xdotool getwindowname "$W")
    [ "$name" = "QORM6_race_update 181114  (1)" ] && pass "built updater's title" ||
      fail "built updater's title" "got '$name'"
    start_unit upload-built --expect-hex "$MAKER/$HEXNAME" --variant 1 --timeout 120
    upload_run upload-built "$W" && pass "built updater uploads its own image, verified" ||
      fail "built updater uploads its own image, verified" "$REASON"
    close_main "$W"
    wait_exit "$APP_PID" 20
  else
    fail "built updater starts" "no main window"; kill "$APP_PID" 2>/dev/null
  fi
fi

# --- a port typed beyond the list: "com27" uploads through COM27 and is saved
printf '[BOOTLOADER]\r\nLeft=100\r\nTop=100\r\nComPort=3\r\n' >"$INI"
run_app typed "$EXE"
if W=$(find_window '^QORM6_update' 30); then
  if start_unit upload-com27 --expect-hex "$FIRMWARE" --timeout 120; then
    ln -sfn "$(head -1 "$WORK/upload-com27.out")" "$WINEPREFIX/dosdevices/com27"
    rm -f "$WINEPREFIX/dosdevices/com3"
    key_to "$W" Tab  # from Upload to the COM selector's edit field
    xdotool key Home shift+End BackSpace
    xdotool type --delay 50 com27
    xdotool key shift+Tab  # back to Upload
    upload_run upload-com27 "$W" && pass "typed com27 uploads through COM27, verified" ||
      fail "typed com27 uploads through COM27, verified" "$REASON"
  else
    fail "typed com27 uploads through COM27, verified" "unitsim did not start"
  fi
  close_main "$W"
  wait_exit "$APP_PID" 20
  [ "$(ini_value ComPort)" = 27 ] && pass "typed port saved as ComPort=27" ||
    fail "typed port saved as ComPort=27" "ComPort=$(ini_value ComPort)"
else
  fail "typed port" "no main window"; kill "$APP_PID" 2>/dev/null
fi

# --- at 144 DPI (LogPixels, which Wine reads when a program starts): both
# windows laid out 1.5 times as large; screenshots beside the 96-DPI ones.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
printf '[BOOTLOADER]\r\nLeft=100\r\nTop=100\r\nComPort=3\r\n' >"$INI"
run_app dpi144 "$EXE"
if W=$(find_window '^QORM6_update' 30); then
  sleep 0.5
  shot "$W" win-main-144.png
  width=$(xdotool getwindowgeometry "$W" | sed -n 's/ *Geometry: \([0-9]*\)x.*/\1/p')
  # The outer width: 411 client pixels times 1.5 and the frame.
  [ "${width:-0}" -ge 617 ] && [ "${width:-0}" -le 640 ] && pass "main window at 144 DPI" ||
    fail "main window at 144 DPI" "outer width $width"
  start_unit unit-dpi144 --expect-hex "$FIRMWARE" --variant Z --timeout 60
  key_to "$W" space
  if D=$(find_window '^Upload \(waiting for connection\)$' 10); then
    sleep 0.5
    shot "$D" win-upload-waiting-144.png
    # Centred over the main window and 60 pixels (90 at 144 DPI) below its top.
    read -r mx my < <(xdotool getwindowgeometry "$W" | sed -n 's/ *Position: \([-0-9]*\),\([-0-9]*\).*/\1 \2/p')
    read -r dx dy < <(xdotool getwindowgeometry "$D" | sed -n 's/ *Position: \([-0-9]*\),\([-0-9]*\).*/\1 \2/p')
    [ "$((dy - my))" = 90 ] && pass "upload dialog drops 90 pixels at 144 DPI" ||
      fail "upload dialog drops 90 pixels at 144 DPI" "main at $mx,$my, dialog at $dx,$dy"
    key_to "$D" Escape
    gone '^Upload \(' 5 && pass "upload dialog at 144 DPI" || fail "upload dialog at 144 DPI" "did not close"
  else
    fail "upload dialog at 144 DPI" "no dialog"
  fi
  kill "$UNIT_PID" 2>/dev/null; wait "$UNIT_PID" 2>/dev/null; UNIT_PID=""
  close_main "$W"
  wait_exit "$APP_PID" 20
else
  fail "main window at 144 DPI" "no main window"; kill "$APP_PID" 2>/dev/null
fi
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1

printf '%s' "$UPLOAD_FIGURES" >"$LOGS/upload-times.txt"
[ -n "$UPLOAD_FIGURES" ] && { echo "== upload times under Wine"; printf '%s' "$UPLOAD_FIGURES"; }
[ $UNIT_RC -eq 0 ] && pass "core unit tests under Wine (ctest)" || fail "core unit tests under Wine (ctest)"
echo "$PASSED passed, $FAILED failed"
[ $FAILED -eq 0 ]
