#!/usr/bin/env bash
# Kermit throughput over a pseudo-terminal pair paced to 115,200 bit/s
# (11,520 characters per second), long packets, in one run:
#   1. C-Kermit sends a file of random data to our receiver (xfer);
#   2. C-Kermit sends the same file to C-Kermit;
#   3. our sender sends it to C-Kermit;
#   4. and 5. as 1 and 2 with C-Kermit sending with minimal prefixing
#      (control characters other than the packet mark travel bare).
# Prints seconds, bytes per second, the share of the line's character rate
# and, for our side, the CPU seconds per MiB. Not run by ctest.
#
#   tests/bench/kermit_bench.sh [BIN_DIR]      (SIZE_KIB=1024 by default)
#   CPS=0 SIZE_KIB=8192 tests/bench/kermit_bench.sh BIN_DIR   (an unpaced line:
#   the CPU figures then compare the programs' own work per MiB; case 2
#   reports the C-Kermit sender's CPU too)
set -euo pipefail
BIN=${1:-build/bin}
SIZE_KIB=${SIZE_KIB:-1024}
CPS=${CPS:-11520}
for p in "$BIN/xfer" kermit; do
  command -v "$p" >/dev/null || { echo "missing $p" >&2; exit 2; }
done

tmp=$(mktemp -d)
relay_pid=
cleanup() { [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
mkdir -p "$tmp/src" "$tmp/a" "$tmp/b" "$tmp/c" "$tmp/d" "$tmp/e"
head -c $((SIZE_KIB * 1024)) /dev/urandom > "$tmp/src/bench.bin"
size=$(stat -c %s "$tmp/src/bench.bin")

if [ "$CPS" -gt 0 ]; then
  "$BIN/xfer" relay --cps "$CPS" > "$tmp/relay.txt" &
else
  "$BIN/xfer" relay > "$tmp/relay.txt" &
fi
relay_pid=$!
for _ in $(seq 50); do [ -s "$tmp/relay.txt" ] && break; sleep 0.1; done
read -r A B < "$tmp/relay.txt"

ck="set carrier-watch off, set speed 115200, set flow none, set transfer mode manual, set file type binary, set file names literal"
now() { date +%s.%N; }
report() {  # name start end [cpu]
  python3 - "$@" "$size" "$CPS" <<'PY'
import sys
name, s, e, cpu, size, cps = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
t = e - s
line = "%-34s %7.2f s %8.0f B/s" % (name, t, size / t)
if cps > 0:
    line += "  %.3f of the line" % (size / t / cps)
if cpu:
    u, k = (float(x) for x in cpu.split())
    line += "  %.3f CPU s/MiB" % ((u + k) / (size / 1048576))
print(line)
PY
}

# 1. C-Kermit -> our receiver
/usr/bin/time -f "%U %S" -o "$tmp/cpu1" "$BIN/xfer" receive --protocol kermit --port "$A" --dir "$tmp/a" &
ours=$!
sleep 0.3
s=$(now); kermit -Y -C "set line $B, $ck, send $tmp/src/bench.bin, exit" > /dev/null; wait $ours; e=$(now)
cmp -s "$tmp/src/bench.bin" "$tmp/a/bench.bin" || { echo "1: files differ" >&2; exit 1; }
report "C-Kermit -> ours (xfer receive)" "$s" "$e" "$(cat "$tmp/cpu1")"

# 2. C-Kermit -> C-Kermit
(cd "$tmp/b" && /usr/bin/time -f "%U %S" -o "$tmp/cpu2" kermit -Y -C "set line $A, $ck, receive, exit" > /dev/null) &
theirs=$!
sleep 0.5
s=$(now); /usr/bin/time -f "%U %S" -o "$tmp/cpu2s" kermit -Y -C "set line $B, $ck, send $tmp/src/bench.bin, exit" > /dev/null; wait $theirs; e=$(now)
cmp -s "$tmp/src/bench.bin" "$tmp/b/bench.bin" || { echo "2: files differ" >&2; exit 1; }
report "C-Kermit -> C-Kermit" "$s" "$e" "$(cat "$tmp/cpu2")"
report "  (the C-Kermit sender)" "$s" "$e" "$(cat "$tmp/cpu2s")"

# 3. our sender -> C-Kermit
(cd "$tmp/c" && kermit -Y -C "set line $A, $ck, receive, exit" > /dev/null) &
theirs=$!
sleep 0.5
s=$(now); /usr/bin/time -f "%U %S" -o "$tmp/cpu3" "$BIN/xfer" send --protocol kermit --port "$B" "$tmp/src/bench.bin"; wait $theirs; e=$(now)
cmp -s "$tmp/src/bench.bin" "$tmp/c/bench.bin" || { echo "3: files differ" >&2; exit 1; }
report "ours (xfer send) -> C-Kermit" "$s" "$e" "$(cat "$tmp/cpu3")"

# 4. and 5. C-Kermit sending with minimal prefixing
/usr/bin/time -f "%U %S" -o "$tmp/cpu4" "$BIN/xfer" receive --protocol kermit --port "$A" --dir "$tmp/d" &
ours=$!
sleep 0.3
s=$(now); kermit -Y -C "set line $B, $ck, set prefixing minimal, send $tmp/src/bench.bin, exit" > /dev/null; wait $ours; e=$(now)
cmp -s "$tmp/src/bench.bin" "$tmp/d/bench.bin" || { echo "4: files differ" >&2; exit 1; }
report "C-Kermit (minimal) -> ours" "$s" "$e" "$(cat "$tmp/cpu4")"

(cd "$tmp/e" && kermit -Y -C "set line $A, $ck, receive, exit" > /dev/null) &
theirs=$!
sleep 0.5
s=$(now); kermit -Y -C "set line $B, $ck, set prefixing minimal, send $tmp/src/bench.bin, exit" > /dev/null; wait $theirs; e=$(now)
cmp -s "$tmp/src/bench.bin" "$tmp/e/bench.bin" || { echo "5: files differ" >&2; exit 1; }
report "C-Kermit (minimal) -> C-Kermit" "$s" "$e" ""
