#!/usr/bin/env bash
# One unattended retrieval (nmbrterm DEMO,auto) of a 1 MiB archive from the
# simulated data service with the line paced at 115,200 bit/s (11,520
# characters a second), and nmbrterm's start-up time to a shown window.
#
#   1. Retrieval: "&Get Latest Data" clicked in nmbrterm's window (xvfb-run
#      and xdotool); the time from the click to the start of wxload, against
#      the archive's pure transfer time on the line (its size / 11,520 s);
#      prints the ratio and the overhead beyond the transfer (dial, login,
#      Zmodem framing, hang-up, unpack, hand-on). The modem answers at once,
#      so the overhead is the program's and the protocol's. Also nmbrterm's
#      processor time (user and system) from its start to the start of
#      wxload.
#   2. Start-up: nmbrterm with its settings present, from the start of the
#      process until its main window is mapped on an X server (xvfb-run and
#      xdotool), best and median of RUNS runs.
# Not run by ctest.
#
#   tests/bench/retrieval_bench.sh [BUILD_DIR]     (default build; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
build=$(cd "${1:-${STORMEYE_BUILD_DIR:-build}}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
cps=11520
for p in xvfb-run xdotool zip; do
  command -v "$p" > /dev/null || { echo "retrieval_bench: $p is missing" >&2; exit 2; }
done

tmp=$(mktemp -d)
sim_pid=
cleanup() { exec 3>&- 2> /dev/null || true; [ -n "$sim_pid" ] && wait "$sim_pid" 2> /dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
demo=$tmp/demo
STORMEYE_BUILD_DIR=$build STORMEYE_DEMO_DIR=$demo "$top/scripts/demo.sh" --prepare > /dev/null
export STORMEYE_HOME=$demo/home STORMEYE_SETTINGS=$demo/settings STORMEYE_STATE=$demo/state

# ---------------------------------------------------------------- retrieval
# A 1 MiB archive of incompressible data, stored.
head -c $((1024 * 1024 - 200)) /dev/urandom > "$tmp/WXDATA.BIN"
(cd "$tmp" && zip -q -X -0 "$demo/service/NMBR.ZIP" WXDATA.BIN)
size=$(stat -c %s "$demo/service/NMBR.ZIP")

# wxload records the moment it starts and ends (the loader's own window
# would wait for a user).
cat > "$demo/home/wxload" <<SH
#!/bin/sh
date +%s.%N > "$tmp/wxload.start"
SH
chmod 755 "$demo/home/wxload"

cat > "$tmp/config.json" <<JSON
{
  "line_cps": $cps,
  "default_number": {"connect": "CONNECT 115200", "delay": 0.0, "service": true},
  "service": {
    "banner": "\r\nSTORMEYE ONLINE\r\n",
    "login": [{"prompt": "Account: ", "expect": "DEMO"},
              {"prompt": "Password: ", "expect": "demo-password", "echo": false}],
    "request_prompt": "File: ",
    "files": {"NMBR.ZIP": "$demo/service/NMBR.ZIP"},
    "protocol": "zmodem",
    "start_delay": 0.0,
    "after_transfer": "hangup"
  }
}
JSON
export STORMEYE_MODEMLINES_DIR=$tmp/lines
mkdir -p "$STORMEYE_MODEMLINES_DIR"
mkfifo "$tmp/control"
# Every report of the simulator with the moment it came.
"$bin/simmodem" --config "$tmp/config.json" --lifetime 600 --log "$tmp/simmodem.log" < "$tmp/control" |
  while IFS= read -r line; do echo "$(date +%s.%N) $line"; done > "$tmp/reports" &
sim_pid=$!
exec 3> "$tmp/control"
for _ in $(seq 1 100); do
  grep -q ' DEVICE ' "$tmp/reports" 2> /dev/null && break
  sleep 0.1
done
device=$(sed -n 's/^[0-9.]* DEVICE //p' "$tmp/reports" | head -1)
[ -n "$device" ] || { echo "retrieval_bench: the simulated modem did not start" >&2; exit 1; }

echo "retrieval: $size bytes at 115,200 bit/s, from the click ..."
cat > "$tmp/click.sh" <<'SH'
#!/usr/bin/env bash
# Runs inside xvfb-run: starts nmbrterm, waits for its window, clicks the
# first button of the bar ("&Get Latest Data"), waits for wxload, ends it.
bin=$1; tmp=$2
"$bin/nmbrterm" > /dev/null 2> "$tmp/nmbrterm.err" &
pid=$!
win=
for _ in $(seq 1 400); do
  win=$(xdotool search --onlyvisible --pid "$pid" --name '^STORMEYE ONLINE' 2> /dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.05
done
[ -n "$win" ] || { echo "no window" >&2; kill "$pid"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" 40 $((HEIGHT - 12))
# The window takes clicks once the port and modem are set up: a click that
# brings no dial within a second is made again.
for _ in $(seq 1 20); do
  date +%s.%N > "$tmp/click"
  xdotool click 1
  for _ in $(seq 1 20); do
    grep -q ' DIAL ' "$tmp/reports" && break 2
    sleep 0.05
  done
done
for _ in $(seq 1 6000); do
  [ -s "$tmp/wxload.start" ] && break
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.05
done
# Processor time so far (fields 14 and 15 of its stat, in clock ticks).
awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f %.2f\n", $14 / hz, $15 / hz}' "/proc/$pid/stat" > "$tmp/cpu" 2> /dev/null
kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null || true
[ -s "$tmp/wxload.start" ]
SH
chmod 755 "$tmp/click.sh"
set +e
STORMEYE_COM1=$device LD_PRELOAD=$build/lib/libstormeye_tiocmshim.so QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$tmp/click.sh" "$bin" "$tmp"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "retrieval_bench: the retrieval failed" >&2
  cat "$tmp/nmbrterm.err" >&2
  exit 1
fi
# The retrieval begins with the click; the transfer with the request for
# the archive.
start=$(cat "$tmp/click")
dial=$(awk '$2 == "DIAL" {print $1; exit}' "$tmp/reports")
transfer=$(awk '$2 == "TRANSFER" && $3 != "end" {print $1; exit}' "$tmp/reports")
transfer_end=$(awk '$2 == "TRANSFER" && $3 == "end" {print $1; exit}' "$tmp/reports")
# The script's hang-up: DTR dropped after the transfer, then raised again.
drop=$(awk -v te="$transfer_end" '$1 > te && $2 == "DTR" && $3 == "0" {print $1; exit}' "$tmp/reports")
raise=$(awk -v te="$transfer_end" '$1 > te && $2 == "DTR" && $3 == "1" {print $1; exit}' "$tmp/reports")
wx=$(cat "$tmp/wxload.start")
awk -v s="$start" -v dr="${drop:-0}" -v ra="${raise:-0}" -v d="$dial" -v t="$transfer" -v te="$transfer_end" -v w="$wx" -v size="$size" -v cps="$cps" 'BEGIN {
  pure = size / cps; total = w - s
  printf "  pure transfer time        %7.2f s\n", pure
  printf "  retrieval to wxload start %7.2f s  (ratio %.3f, overhead %.2f s beyond the transfer)\n", total, total / pure, total - pure
  printf "  outside the transfer      %7.2f s  (dial, login, hang-up, unpack, hand-on)\n", total - (te - t)
  printf "    click to dial           %7.2f s\n", d - s
  printf "    dial to transfer start  %7.2f s\n", t - d
  printf "    transfer (sender side)  %7.2f s\n", te - t
  if (dr > 0 && ra > 0) {
    printf "    transfer end to hang-up %7.2f s\n", dr - te
    printf "    DTR low (hang-up)       %7.2f s\n", ra - dr
    printf "    DTR back to wxload      %7.2f s\n", w - ra
  } else
    printf "    transfer end to wxload  %7.2f s\n", w - te
}'
if [ -s "$tmp/cpu" ]; then
  read -r user sys < "$tmp/cpu"
  awk -v u="$user" -v s="$sys" 'BEGIN {
    printf "  nmbrterm processor time   %7.2f s  (user %.2f, system %.2f; start-up included)\n", u + s, u, s }'
fi
# ---------------------------------------------------------------- start-up
echo "start-up to a shown window, settings present ($runs runs) ..."
cat > "$tmp/startup.sh" <<'SH'
#!/usr/bin/env bash
# Runs inside xvfb-run: starts nmbrterm (COM1 on the simulated modem), waits for its window to be mapped,
# prints the seconds, ends it.
bin=$1
t0=$(date +%s.%N)
"$bin/nmbrterm" > /dev/null 2>&1 &
pid=$!
while :; do
  if xdotool search --onlyvisible --pid "$pid" > /dev/null 2>&1; then
    t1=$(date +%s.%N); break
  fi
  kill -0 "$pid" 2> /dev/null || { echo "nmbrterm ended" >&2; exit 1; }
done
echo "$t0 $t1" | awk '{printf "%.3f\n", $2 - $1}'
kill "$pid"; wait "$pid" 2> /dev/null || true
SH
chmod 755 "$tmp/startup.sh"
: > "$tmp/startup.times"
for _ in $(seq 1 "$runs"); do
  STORMEYE_COM1=$device LD_PRELOAD=$build/lib/libstormeye_tiocmshim.so QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$tmp/startup.sh" "$bin" >> "$tmp/startup.times"
done
sort -n "$tmp/startup.times" | awk '{t[NR] = $1} END {
  printf "  best %.3f s, median %.3f s\n", t[1], t[int((NR + 1) / 2)] }'
