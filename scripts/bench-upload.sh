#!/usr/bin/env bash
# Times a full 1008-block upload of the real updater against unitsim paced at
# 38400 baud, on a private Xvfb display:
#   scripts/bench-upload.sh          the Linux build (build/)
#   scripts/bench-upload.sh --wine   the Windows build under Wine (build-win/)
# The updater is one that maker mode made with a HEX file whose 1008 blocks
# all hold data. Reported for each run, then the median of each figure and the
# fastest run:
# - the time from the unit's 'P' to the end mark as a ratio to the wire-time
#   bound, as measured and without the unit's own lateness (the time unitsim
#   wrote its answers after their deadlines: a late wake-up or a stalled
#   machine, which a real unit does not add);
# - the host's reply latency as the unit sees it (from an 'N' or 'X' leaving
#   the unit to the first byte of the answer): median and 99th percentile;
# - while the dialog waits for the unit to switch on: the CPU time of all the
#   updater's threads (under Wine also the Wine server's, which does the
#   program's system calls) and how often they woke up.
# MIRVAL_BENCH_UPDATER times another build of the updater (an earlier one, say)
# against the same unit; MIRVAL_BENCH_RUNS sets the number of runs (3).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
wine=0
[ "${1:-}" = --wine ] && wine=1
RUNS=${MIRVAL_BENCH_RUNS:-3}
WAIT_MS=6000  # the unit switches on this long after the line is opened
CPU_S=5       # the CPU time while waiting is taken over this many seconds of it

if [ $wine = 1 ]; then
  MIRVAL_WINDOWS=1 scripts/install-deps.sh >/dev/null
  cmake --preset win >/dev/null && cmake --build --preset win --target mirval_update >/dev/null
  cmake --preset default >/dev/null && cmake --build --preset default --target unitsim >/dev/null
  UPDATER=${MIRVAL_BENCH_UPDATER:-$ROOT/build-win/mirval_update.exe}
else
  scripts/install-deps.sh >/dev/null
  cmake --preset default >/dev/null && cmake --build --preset default --target mirval_update unitsim >/dev/null
  UPDATER=${MIRVAL_BENCH_UPDATER:-$ROOT/build/mirval_update}
fi
UNITSIM=${UNITSIM:-$ROOT/build/tools/unitsim/unitsim}

WORK=$(mktemp -d /tmp/mirval-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ $wine = 1 ]; then wineserver -k 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display of our own.
exec 3>"$WORK/display"
# -noreset: between runs no client is connected, and a server that resets then
# refuses the next updater now and again.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$WORK/display")"

# Intel HEX text whose 1008 blocks of 16 bytes all hold data.
HEX=261212f_mirval_v80.hex
awk 'BEGIN {
  for (b = 0; b < 1008; b++) {
    o = b * 16; s = 16 + int(o / 256) + o % 256; d = ""
    for (k = 0; k < 16; k++) { v = (b * 7 + k) % 128; s += v; d = d sprintf("%02X", v) }
    printf(":10%04X00%s%02X\r\n", o, d, (256 - s % 256) % 256)
  }
  printf(":00000001FF\r\n")
}' >"$WORK/$HEX"

mkdir -p "$WORK/run"
if [ $wine = 1 ]; then
  export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1 || true  # one session for every run: the COM link below stays
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  echo KILN_STOKED >"$WINEPREFIX/drive_c/test_trazon.txt"
  (cd "$WORK/run" && cp "$WORK/$HEX" . && wine "$UPDATER" "$HEX" >/dev/null 2>&1)
  rm -f "$WINEPREFIX/drive_c/test_trazon.txt"
  COM=3
else
  export XDG_CONFIG_HOME=$WORK/config
  mkdir -p "$XDG_CONFIG_HOME/MIRVAL update" "$WORK/c"
  echo "C: = $WORK/c" >"$XDG_CONFIG_HOME/MIRVAL update/devices.conf"
  echo KILN_STOKED >"$WORK/c/test_trazon.txt"
  (cd "$WORK/run" && cp "$WORK/$HEX" . && "$UPDATER" "$HEX" >/dev/null 2>&1)
  rm -f "$WORK/c/test_trazon.txt"
  COM=1
fi
MADE=$WORK/run/mirval_update_261212f_v80.exe
[ -f "$MADE" ] || { echo "maker mode made no updater"; exit 1; }
chmod +x "$MADE"

# The CPU time all threads of the given processes have used, in nanoseconds,
# and the times they have gone to sleep: each is a wake-up later.
cpu_ns() { for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ s += $1 } END { printf("%.0f", s) }'; }
sleeps() { for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }

# The process that runs the made updater (under Wine: the one whose command
# line names the .exe, not the wine loader's parent).
updater_pid() {
  local pid
  for pid in $(pgrep -f "mirval_update_261212f_v80" || true); do
    [ "$pid" = "$1" ] && [ $wine = 0 ] && { echo "$pid"; return; }
    [ $wine = 1 ] && grep -qa '\.exe' "/proc/$pid/cmdline" && ! grep -qa 'start.exe\|wine ' "/proc/$pid/cmdline" \
      && { echo "$pid"; return; }
  done
}

find_window() {  # REGEX: waits up to 30 s for a window whose name matches
  for _ in $(seq 600); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

wire=$(awk 'BEGIN { printf("%.4f", 1008 * 19 * 10 / 38400) }')
results=()
for run in $(seq "$RUNS"); do
  : >"$WORK/unitsim.out"
  if [ $wine = 1 ]; then
    "$UNITSIM" --expect-hex "$WORK/$HEX" --pace --start-ms $WAIT_MS --timeout 120 >"$WORK/unitsim.out" 2>&1 &
  else
    "$UNITSIM" --expect-hex "$WORK/$HEX" --pace --start-ms $WAIT_MS --timeout 120 \
      --device-map "$XDG_CONFIG_HOME/MIRVAL update/devices.conf" --com $COM >"$WORK/unitsim.out" 2>&1 &
  fi
  unit=$!
  pids+=("$unit")
  for _ in $(seq 200); do [ -s "$WORK/unitsim.out" ] && break; sleep 0.05; done
  pty=$(head -n1 "$WORK/unitsim.out")
  if [ $wine = 1 ]; then
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$COM"
    wine reg add 'HKCU\Software\Wine\Ports' /v "COM$COM" /t REG_SZ /d "$pty" /f >/dev/null 2>&1 || true
    printf '[BOOTLOADER]\r\nComPort=%d\r\n' "$COM" >"$WINEPREFIX/drive_c/windows/MIRVAL update.ini"
    (cd "$WORK/run" && exec wine "$MADE" >/dev/null 2>"$WORK/updater.err") &
  else
    printf '[BOOTLOADER]\nComPort=%d\n' "$COM" >"$XDG_CONFIG_HOME/MIRVAL update.ini"
    (cd "$WORK/run" && QT_QPA_PLATFORM=xcb exec "$MADE" >/dev/null 2>"$WORK/updater.err") &
  fi
  app=$!
  pids+=("$app")
  main=$(find_window '_update 261212') || { echo "no main window; the updater said:"; cat "$WORK/updater.err"; exit 1; }
  pid=$(updater_pid "$app")
  # Under Wine the Wine server does the program's system calls: it counts too.
  measured=("$pid")
  if [ $wine = 1 ]; then
    for server in $(pgrep "^wineserver" || true); do
      grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$server/environ" 2>/dev/null && measured+=("$server")
    done
  fi
  xdotool windowfocus --sync "$main" key space  # Upload has the focus
  find_window '^Upload \(' >/dev/null || { echo "no upload dialog"; exit 1; }
  sleep 0.5
  before=$(cpu_ns "${measured[@]}") slept=$(sleeps "${measured[@]}")
  sleep $CPU_S
  after=$(cpu_ns "${measured[@]}") woke=$(( $(sleeps "${measured[@]}") - slept ))
  wait "$unit" || true
  result=$(tail -n1 "$WORK/unitsim.out")
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  [ $wine = 1 ] && { wine taskkill /f /im mirval_update_261212f_v80.exe >/dev/null 2>&1 || true; }
  case $result in RESULT\ ok*) ;; *) echo "run $run: $result"; exit 1 ;; esac
  field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$result"; }
  row="$(field program) $(field late) $(field reply_med) $(field reply_p99)"
  row+=" $(awk -v a="$after" -v b="$before" -v s=$CPU_S 'BEGIN { printf("%.1f", (a - b) / 1e6 / s) }')"
  row+=" $(awk -v n="$woke" -v s=$CPU_S 'BEGIN { printf("%d", n / s) }')"
  awk -v w="$wire" -v r="$run" '{
    printf("run %d: %.3f s = %.3f x wire bound (%.3f x without the unit'"'"'s own lateness, %.3f s); reply median %.3f ms, p99 %.3f ms; waiting: CPU %.1f ms/s, %d wake-ups/s\n",
      r, $1, $1 / w, ($1 - $2) / w, $2, $3, $4, $5, $6) }' <<<"$row"
  results+=("$row")
done

# The median of each figure on its own, and the fastest run.
build=Linux
[ $wine = 1 ] && build="Windows under Wine"
median() { printf '%s\n' "${results[@]}" | awk -v k="$1" '{ print $k }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best=$(printf '%s\n' "${results[@]}" | sort -g | head -n1)
awk -v w="$wire" -v b="$build" -v n="$RUNS" -v p="$(median 1)" -v l="$(median 2)" -v m="$(median 3)" \
    -v q="$(median 4)" -v c="$(median 5)" -v u="$(median 6)" -v best="$best" 'BEGIN {
  split(best, f, " ")
  printf("%s, medians of %d runs: full upload %.3f s = %.3f x the wire bound (%.3f s), fastest run %.3f x;\n", b, n, p, p / w, w, f[1] / w)
  printf("  the unit'"'"'s own lateness %.3f s; reply latency median %.3f ms, p99 %.3f ms; while waiting: CPU %.1f ms per second, %d wake-ups per second\n", l, m, q, c, u)
}'
