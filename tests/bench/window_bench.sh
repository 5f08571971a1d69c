#!/usr/bin/env bash
# nmbrterm's terminal window under a stream of text on a pseudo-terminal,
# against the same emulation alone (vtreplay) on the same text, and the
# program idle. Not run by ctest; measure a Release build (build-rel).
#
#   tests/bench/window_bench.sh [BUILD_DIR]   (default build-rel)
#   MIB=32      size of the stream (termbench's text: lines of words, colour
#               changes, cursor moves and erases, box drawing, scrolling
#               regions, a few screen clears)
#   IDLE=10     seconds of the idle measurement
#   SHOTS=DIR   screenshots of the X screen during the stream (mid.png), after
#               it (final.png), and vtreplay's final screen (vtreplay.txt)
#
# The window: nmbrterm opens its terminal on one end of a pseudo-terminal
# pair (the demonstration settings, 25 x 80, ANSI-BBS) under Xvfb, with the
# modem-line library preloaded and a line-state file of its own (CTS and DSR
# on, no carrier), so the modem lines are readable as on a real port. A
# small peer on the other end answers the modem's commands with OK, gives
# the window the keyboard, then measures, in this order: the stream written
# as fast as nmbrterm takes it; the stream paced at a quarter of vtreplay's
# rate (the window should keep up with it, at less than half a core);
# nmbrterm idle for IDLE seconds (nothing on the line, nothing typed, from
# 11 s after the stream, when the cursor has stopped blinking). After each
# stream the peer asks for a device status report (ESC [ 5 n); the time
# runs from the first byte to the answer, that is until the emulation has
# taken every byte (the window paints the last screen within one frame
# after). Processor time is nmbrterm's own (all its threads, from /proc).
# vtreplay reads the same file; best of three runs.
#
# Rows, one per case, columns separated by " | ":
#   case              what was measured
#   ours wall s       nmbrterm: seconds for the stream (idle: the seconds watched)
#   ours CPU s/MiB    nmbrterm: processor seconds per MiB of the stream
#                     (idle: processor seconds used in the time watched)
#   share             nmbrterm: processor seconds / wall seconds (1.0 = one core)
#   peer wall s       vtreplay: seconds for the same file ("-" for idle)
#   peer CPU s/MiB    vtreplay: processor seconds per MiB
#   ratio             peer wall / ours wall: the share of the emulation's own
#                     speed that the window keeps up with (paced: 0.25 when
#                     the window keeps up with the pace)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
build=$(cd "${1:-${STORMEYE_BUILD_DIR:-build-rel}}" && pwd)
bin=$build/bin
mib=${MIB:-32}
idle=${IDLE:-10}
shots=${SHOTS:-}
for p in xvfb-run xdotool python3; do
  command -v "$p" > /dev/null || { echo "window_bench: $p is missing" >&2; exit 2; }
done
for p in nmbrterm vtreplay termbench; do
  [ -x "$bin/$p" ] || { echo "window_bench: $bin/$p is missing" >&2; exit 2; }
done
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
demo=$tmp/demo
STORMEYE_BUILD_DIR=$build STORMEYE_DEMO_DIR=$demo "$top/scripts/demo.sh" --prepare > /dev/null
"$bin/termbench" --megabytes "$mib" --write "$tmp/stream.txt" > /dev/null
size=$(stat -c %s "$tmp/stream.txt")

# ---------------------------------------------------------------- the peer
best_t="" best_c=""
for _ in 1 2 3; do
  out=$( { /usr/bin/time -f '%e %U %S' "$bin/vtreplay" --emulation ansi --rows 25 --columns 80 \
            --scroll-rows 409 "$tmp/stream.txt" > "$tmp/vtreplay.txt"; } 2>&1 | tail -1)
  read -r t u s <<< "$out"
  c=$(awk "BEGIN{print $u + $s}")
  if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_c=$c; fi
done
[ -n "$shots" ] && cp "$tmp/vtreplay.txt" "$shots/vtreplay.txt"

# ---------------------------------------------------------------- the window
cat > "$tmp/peer.py" <<'PY'
import os, select, subprocess, sys, time, tty

bin_dir, stream, idle, shots, lines_dir, shim, rate = sys.argv[1:8]
idle = float(idle)
rate = float(rate)
master, slave = os.openpty()
tty.setraw(slave)
device = os.ttyname(slave)
os.set_blocking(master, False)
# The line-state file the preloaded library answers the modem-line ioctls from.
with open(os.path.join(lines_dir, device.replace("/", "_")), "wb") as f:
    f.write(b"SML1" + bytes([1, 1, 0, 1, 1, 0]) + bytes(26))
env = dict(os.environ, STORMEYE_COM1=device, LD_PRELOAD=shim, QT_QPA_PLATFORM="xcb")
proc = subprocess.Popen([os.path.join(bin_dir, "nmbrterm")], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
tck = os.sysconf("SC_CLK_TCK")

def cpu():
    with open("/proc/%d/stat" % proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tck

pending = b""
def serve(seconds):
    """Answers modem commands with OK for that long; returns the bytes seen."""
    global pending
    end = time.monotonic() + seconds
    seen = b""
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return seen
        r, _, _ = select.select([master], [], [], left)
        if not r:
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            return seen
        seen += data
        pending += data
        while b"\r" in pending:
            line, pending = pending.split(b"\r", 1)
            if b"AT" in line.upper():
                os.write(master, b"\r\nOK\r\n")

def window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid),
                          "--name", "^STORMEYE ONLINE"], capture_output=True, text=True).stdout
    return out.split()[0] if out.split() else None

def shot(name):
    if shots:
        subprocess.run(["import", "-window", "root", os.path.join(shots, name)], check=False)

win = None
for _ in range(400):
    serve(0.05)
    win = window()
    if win:
        break
if not win:
    sys.exit("window_bench: nmbrterm showed no window")
# Start-up done (the modem answered, the window is shown): wait until the
# program has said nothing for a while. The window gets the keyboard, as a
# user's would (its cursor blinks).
subprocess.run(["xdotool", "windowfocus", win], check=False)
while serve(1.5):
    pass

data = open(stream, "rb").read()

def run(rate, shot_name):
    """Sends the stream (rate bytes a second, 0: as fast as nmbrterm takes it)
    and the status request; returns wall and processor seconds."""
    c0 = cpu()
    t0 = time.monotonic()
    at = 0
    shot_at = len(data) // 2 if shot_name and shots else len(data) + 1
    answer = b""
    tick = 0.004
    ticks = 0
    while at < len(data):
        if rate:
            # Paced: every tick what the schedule allows by then.
            due = min(len(data), int(ticks * tick * rate))
            if due <= at:
                ticks += 1
                wait = t0 + ticks * tick - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                continue
            end = due
        else:
            end = at + 65536
        r, w, _ = select.select([master], [master], [])
        if r:
            try:
                answer += os.read(master, 65536)
            except OSError:
                pass
        if w:
            try:
                at += os.write(master, data[at:end])
            except BlockingIOError:
                pass
        if at >= shot_at:
            shot_at = len(data) + 1
            subprocess.Popen(["import", "-window", "root", os.path.join(shots, shot_name)])
    os.write(master, b"\x1b[5n")
    while b"\x1b[0n" not in answer:
        r, _, _ = select.select([master], [], [], 60)
        if not r:
            sys.exit("window_bench: no status report from nmbrterm")
        answer += os.read(master, 65536)
    return time.monotonic() - t0, cpu() - c0

full = run(0, "mid.png")
time.sleep(0.5)
shot("final.png")
serve(1.0)
paced = run(rate, "")
# Idle: nothing on the line, nothing typed, once the cursor has stopped
# blinking (10 s after the last data).
serve(11.0)
c0 = cpu()
time.sleep(idle)
idle_cpu = cpu() - c0
proc.terminate()
try:
    proc.wait(10)
except subprocess.TimeoutExpired:
    proc.kill()
print("%f %f %f %f %f %f" % (full[0], full[1], paced[0], paced[1], idle, idle_cpu))
PY

# The paced stream comes at a quarter of vtreplay's rate.
rate=$(awk "BEGIN{print $size / $best_t / 4}")
mkdir -p "$tmp/lines"
read -r wall cpu pwall pcpu idle_wall idle_cpu < <(
  STORMEYE_HOME=$demo/home STORMEYE_SETTINGS=$demo/settings STORMEYE_STATE=$demo/state \
  STORMEYE_MODEMLINES_DIR=$tmp/lines \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    python3 "$tmp/peer.py" "$bin" "$tmp/stream.txt" "$idle" "$shots" "$tmp/lines" \
      "$build/lib/libstormeye_tiocmshim.so" "$rate")

python3 - "$size" "$best_t" "$best_c" "$wall" "$cpu" "$pwall" "$pcpu" "$idle_wall" "$idle_cpu" <<'PY'
import sys
size, vwall, vcpu, wall, cpu, pwall, pcpu, iwall, icpu = (float(x) for x in sys.argv[1:])
mib = size / 1048576
print("case | ours wall s | ours CPU s/MiB | share | peer wall s | peer CPU s/MiB | ratio")
print("window, %.0f MiB of text with colour, full speed | %.2f | %.4f | %.2f | %.2f | %.4f | %.3f"
      % (mib, wall, cpu / mib, cpu / wall, vwall, vcpu / mib, vwall / wall))
print("window, the same at 1/4 of vtreplay's rate | %.2f | %.4f | %.2f | %.2f | %.4f | %.3f"
      % (pwall, pcpu / mib, pcpu / pwall, vwall, vcpu / mib, vwall / pwall))
print("window idle, %.0f s | %.1f | %.2f | %.4f | - | - | -" % (iwall, iwall, icpu, icpu / iwall))
PY
