#!/usr/bin/env python3
"""Transfer benchmark: every protocol, both directions, unpaced and paced,
against its peer in the same run (not run by ctest).

Each case moves a file of random data over two joined pseudo-terminals (the
xfer tool's relay), once with our side (build/bin/xfer) and once with the
peer in its place, the other end being the same program both times:

  Zmodem           receive: sz sends to ours / to rz;       send: ours / sz send to rz
  Ymodem-Batch     receive: sb -k sends to ours / to rb;    send: ours / sb -k send to
                   our receiver
  Ymodem-G         receive: sb -k sends to ours (G) / to rb (lrzsz has no G receiver);
                   send: ours / sb -k send to our G receiver
  Xmodem-1K, -CRC, -Checksum
                   receive: sx sends to ours / to rx;       send: ours / sx send to
                   our receiver
  (lrzsz's rx and rb now and then throw their last acknowledgement away as
  they end on a pseudo-terminal; the sender then waits for it, whichever
  sender it is, so the send cases have our receiver at the other end)
  Kermit           receive: G-Kermit sends to ours / to G-Kermit, and C-Kermit
                   sends to ours / to C-Kermit; send: ours / G-Kermit send to
                   G-Kermit, ours / C-Kermit send to C-Kermit
  CompuServe B+    download from / upload to bplushost (our own host side: no peer)

The measured side is the receiver in a receive case and the sender in a send
case. One end starts half a second before the other (the sender, but the
receiver for Kermit); wall time runs from the start of the second to the end
of the measured program, and CPU is the measured program's user and system
time. Unpaced cases run one at a time; paced cases (the
line held to --cps characters a second, 11,520 for 115,200 bit/s) run
several at once (--jobs), each on a relay of its own, ours beside its peer.
Every case is repeated (--runs) and the table shows medians:

| case | line | MiB | wall s ours | wall s peer | ratio | CPU s/MiB ours | CPU s/MiB peer | ratio | start-up CPU s ours | start-up CPU s peer | ratio net of start-up | of the line ours | of the line peer |

ratio = ours / peer; "of the line" (paced only) is the file's bytes a
second over the line's characters a second. "start-up CPU" is the median
CPU of a transfer of a 1 KiB file (--startup-runs of them, unpaced):
what a transfer costs whatever its size (the program's loading, the
handshake, the end); "ratio net of start-up" compares the CPU per MiB with
each side's start-up taken off (a program that is already running, as the
terminal is when it transfers, pays only that part). A case with failed runs says
whose and how many in its row ("FAILED peer 3x"), and each failed run is
described on standard error (its command, its exit status, what the
receiver has); medians are of the runs that went well.

usage: tools/xfer/bench.py [--bin build-rel/bin] [--mib 32] [--paced-mib 1]
                           [--cps 11520] [--runs 5] [--paced-runs 3]
                           [--startup-runs 5] [--jobs 12] [--only TEXT]
                           [--extra SCRIPT]...

--mib sizes the unpaced cases (Ymodem-Batch and Xmodem-1K take half of it,
the 128-byte Xmodems an eighth, CompuServe B+ a quarter); --paced-mib the
paced ones; 0 leaves that half out. --only runs the cases whose name holds
the text (e.g. "Kermit", "Zmodem send").

Further cases (--extra SCRIPT, repeatable): the script is run after ours as
`SCRIPT BIN_DIR RUNS` and every line it prints that starts with "|" is added
to the table as it stands, so it prints rows of the columns above (empty
cells where a column means nothing to it, e.g. `| terminal, 50 MB of ANSI
text | - | 47.7 | 0.81 | 2.90 | 0.28 | ... |`); its other output goes to
standard error.

Build without the sanitizers (a Release build in build-rel) for figures
worth reporting: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
&& cmake --build build-rel --target xfer bplushost
"""
import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CKERMIT = ("set carrier-watch off, set speed 115200, set flow none, set transfer mode manual, "
           "set file type binary, set file names literal")


def ckermit(dev, command):
    return ["kermit", "-Y", "-C", f"set line {dev}, {CKERMIT}, {command}, exit"]


class Side:
    """One program of a run: argv (with {dev} and {file} filled in later),
    whether it talks on its standard input and output, and the name of the
    file it leaves (receivers)."""

    def __init__(self, argv, stdio=False, out="data.bin"):
        self.argv, self.stdio, self.out = argv, stdio, out

    def command(self, dev, xfer, bplus):
        if callable(self.argv):
            return self.argv(dev)
        return [a.format(dev=dev, xfer=xfer, bplus=bplus) for a in self.argv]


def ours_recv(proto, out="data.bin", *extra):
    return Side(["{xfer}", "receive", "--protocol", proto, "--port", "{dev}", "--dir", ".", *extra], out=out)


def ours_send(proto):
    return Side(os.environ.get("BENCH_OURS_PREFIX", "").split() + ["{xfer}", "send", "--protocol", proto, "--port", "{dev}", "data.bin"])


def stdio(*argv, out="data.bin"):
    return Side(list(argv), stdio=True, out=out)


# name, size divisor of --mib, direction, other end, ours, peer (None: no peer), peer's name
CASES = [
    ("Zmodem receive", 1, "recv", stdio("sz", "-q", "data.bin"), ours_recv("zmodem"), stdio("rz", "-q"), "rz"),
    ("Zmodem send", 1, "send", stdio("rz", "-q"), ours_send("zmodem"), stdio("sz", "-q", "data.bin"), "sz"),
    ("Ymodem-Batch receive", 2, "recv", stdio("sb", "-q", "-k", "data.bin"), ours_recv("ymodem-batch"),
     stdio("rb", "-q"), "rb"),
    ("Ymodem-Batch send", 2, "send", ours_recv("ymodem-batch"), ours_send("ymodem-batch"),
     stdio("sb", "-q", "-k", "data.bin"), "sb"),
    ("Ymodem-G receive", 1, "recv", stdio("sb", "-q", "-k", "data.bin"), ours_recv("ymodem-g"),
     stdio("rb", "-q"), "rb (Ymodem)"),
    ("Ymodem-G send", 1, "send", ours_recv("ymodem-g"), ours_send("ymodem-g"),
     stdio("sb", "-q", "-k", "data.bin"), "sb"),
    ("Xmodem-1K receive", 2, "recv", stdio("sx", "-q", "-k", "data.bin"), ours_recv("xmodem-1k", "IN", "IN"),
     stdio("rx", "-q", "-c", "IN", out="IN"), "rx -c"),
    ("Xmodem-1K send", 2, "send", ours_recv("xmodem-1k", "IN", "IN"), ours_send("xmodem-1k"),
     stdio("sx", "-q", "-k", "data.bin"), "sx -k"),
    ("Xmodem-CRC receive", 8, "recv", stdio("sx", "-q", "data.bin"), ours_recv("xmodem-crc", "IN", "IN"),
     stdio("rx", "-q", "-c", "IN", out="IN"), "rx -c"),
    ("Xmodem-CRC send", 8, "send", ours_recv("xmodem-crc", "IN", "IN"), ours_send("xmodem-crc"),
     stdio("sx", "-q", "data.bin"), "sx"),
    ("Xmodem-Checksum receive", 8, "recv", stdio("sx", "-q", "data.bin"),
     ours_recv("xmodem-checksum", "IN", "IN"), stdio("rx", "-q", "IN", out="IN"), "rx"),
    ("Xmodem-Checksum send", 8, "send", ours_recv("xmodem-checksum", "IN", "IN"), ours_send("xmodem-checksum"),
     stdio("sx", "-q", "data.bin"), "sx"),
    ("Kermit receive from G-Kermit", 1, "recv", stdio("gkermit", "-i", "-q", "-s", "data.bin"),
     ours_recv("kermit"), stdio("gkermit", "-i", "-q", "-r"), "gkermit"),
    ("Kermit send to G-Kermit", 1, "send", stdio("gkermit", "-i", "-q", "-r"), ours_send("kermit"),
     stdio("gkermit", "-i", "-q", "-s", "data.bin"), "gkermit"),
    ("Kermit receive from C-Kermit", 1, "recv", Side(lambda d: ckermit(d, "send data.bin")),
     ours_recv("kermit"), Side(lambda d: ckermit(d, "receive")), "C-Kermit"),
    ("Kermit send to C-Kermit", 1, "send", Side(lambda d: ckermit(d, "receive")), ours_send("kermit"),
     Side(lambda d: ckermit(d, "send data.bin")), "C-Kermit"),
    ("CompuServe B+ download", 4, "recv", Side(["{bplus}", "--port", "{dev}", "--download", "data.bin"]),
     ours_recv("compuserve"), None, ""),
    ("CompuServe B+ upload", 4, "send", Side(["{bplus}", "--port", "{dev}", "--upload", "data.bin", "--dir", "."]),
     Side(["{xfer}", "send", "--protocol", "compuserve", "--port", "{dev}", "data.bin"]), None, ""),
]


def spawn(argv, cwd, dev):
    """Starts a program (its standard input and output on the device when
    dev is given); returns its process id."""
    fd = os.open(dev, os.O_RDWR | os.O_NOCTTY) if dev else os.open(os.devnull, os.O_RDWR)
    null = os.open(os.devnull, os.O_WRONLY)
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.dup2(fd, 0)
            os.dup2(fd, 1)
            os.dup2(null, 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(fd)
    os.close(null)
    return pid


def run_once(args, cps, src, size, direction, other, measured, first, timeout):
    """One transfer; returns (seconds, CPU seconds, ok) of the measured side.
    first: which end starts first ("sender" or "receiver"); the clock runs
    from the start of the other one to the end of the measured side."""
    work = tempfile.mkdtemp(dir=args.tmp)
    relay_cmd = [args.xfer, "relay"] + (["--cps", str(cps)] if cps else [])
    relay = subprocess.Popen(relay_cmd, stdout=subprocess.PIPE, text=True)
    a, b = relay.stdout.readline().split()
    dst = os.path.join(work, "in")
    os.mkdir(dst)
    sender, receiver = (other, measured) if direction == "recv" else (measured, other)
    devs = {id(other): a, id(measured): b}

    def start(side):
        dev = devs[id(side)]
        return spawn(side.command(dev, args.xfer, args.bplus), dst if side is receiver else src,
                     dev if side.stdio else None)

    one, two = (sender, receiver) if first == "sender" else (receiver, sender)
    pids = {id(one): start(one)}
    time.sleep(0.5)
    t0 = time.monotonic()
    pids[id(two)] = start(two)
    deadline = t0 + timeout
    result = None
    code = None
    for side in (measured, other):
        pid = pids[id(side)]
        if side is other:
            # The other end gets a few seconds more (lrzsz's sb may wait
            # long for an acknowledgement that rb never sends).
            deadline = min(deadline, time.monotonic() + 10)
        while True:
            done, status, ru = os.wait4(pid, os.WNOHANG)
            if done:
                if side is measured:
                    result = (time.monotonic() - t0, ru.ru_utime + ru.ru_stime)
                    code = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > deadline:
                for p in pids.values():
                    try:
                        os.kill(p, 9)
                    except ProcessLookupError:
                        pass
                deadline = time.monotonic() + 5
            time.sleep(0.01)
    relay.terminate()
    relay.wait()
    relay.stdout.close()
    path = os.path.join(dst, receiver.out)
    got = os.path.getsize(path) if os.path.exists(path) else None
    same = got == size and filecmp(path, os.path.join(src, "data.bin"))
    ok = result is not None and code == 0 and same
    if not ok:
        # What went wrong, for the row's "FAILED" count.
        print(f"bench: a run of {' '.join(measured.command(b, args.xfer, args.bplus))} failed: "
              f"{'killed after the time-out' if result is None else f'exit status {code}'}, "
              f"the receiver has {'no file' if got is None else f'{got} of {size} bytes'}"
              f"{'' if got is None or same else (' (they differ)' if got == size else '')}",
              file=sys.stderr)
    shutil.rmtree(work, ignore_errors=True)
    return (result[0], result[1], ok) if result else (timeout, 0.0, False)


def filecmp(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def fmt(x, digits=3):
    return "" if x is None else f"{x:.{digits}f}"


def row(name, line, mib, ours, peer, peer_name, cps, size, start=(None, None)):
    """ours, peer: lists of (seconds, cpu, ok); start: each side's start-up
    CPU seconds (a 1 KiB transfer)."""
    def med(runs, i):
        good = [r[i] for r in runs if r[2]]
        return statistics.median(good) if good else None

    ow, oc = med(ours, 0), med(ours, 1)
    pw, pc = (med(peer, 0), med(peer, 1)) if peer is not None else (None, None)
    ratio = lambda o, p: o / p if o is not None and p else None
    os_, ps_ = start
    net = lambda c, s: (c - s) / mib if c is not None and s is not None else None
    net_ratio = ratio(net(oc, os_), net(pc, ps_))
    oc = oc / mib if oc is not None else None
    pc = pc / mib if pc is not None else None
    share = lambda w: size / w / cps if cps and w else None
    failed_ours = sum(not r[2] for r in ours)
    failed_peer = sum(not r[2] for r in peer) if peer else 0
    fails = failed_ours + failed_peer
    label = name + (f" (vs {peer_name})" if peer_name else "")
    if failed_ours:
        label += f" FAILED ours {failed_ours}x"
    if failed_peer:
        label += f" FAILED peer {failed_peer}x"
    cells = [label, line, f"{mib:g}", fmt(ow, 2), fmt(pw, 2), fmt(ratio(ow, pw), 2), fmt(oc), fmt(pc),
             fmt(ratio(oc, pc), 2), fmt(os_, 4), fmt(ps_, 4), fmt(net_ratio, 2), fmt(share(ow)), fmt(share(pw))]
    return "| " + " | ".join(cells) + " |", fails


# Which end starts first: lrzsz senders empty their input as they start, so
# they go first and wait for the receiver's call; C-Kermit's receiver does
# the same with a send-init that came before it, so Kermit receivers go
# first.
def first_end(name):
    return "receiver" if name.startswith("Kermit") else "sender"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Transfer benchmark against lrzsz, C-Kermit and G-Kermit")
    ap.add_argument("--bin", default=os.path.join(here, "../../build-rel/bin"))
    ap.add_argument("--mib", type=float, default=32)
    ap.add_argument("--paced-mib", type=float, default=1)
    ap.add_argument("--cps", type=int, default=11520)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--paced-runs", type=int, default=3)
    ap.add_argument("--startup-runs", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=12)
    ap.add_argument("--only", default="")
    ap.add_argument("--extra", action="append", default=[])
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    args.xfer = os.path.join(args.bin, "xfer")
    args.bplus = os.path.join(args.bin, "bplushost")
    for prog in (args.xfer, args.bplus, "sz", "rz", "sb", "rb", "sx", "rx", "kermit", "gkermit"):
        if not shutil.which(prog):
            print(f"bench: {prog} is missing", file=sys.stderr)
            return 2
    cases = [c for c in CASES if args.only in c[0]]
    start_load = os.getloadavg()
    started = datetime.datetime.now()
    print(f"# {started:%Y-%m-%d %H:%M}, {os.cpu_count()} processors, load {start_load[0]:.1f} "
          f"{start_load[1]:.1f} {start_load[2]:.1f}; unpaced {args.mib:g} MiB x {args.runs}, "
          f"paced {args.paced_mib:g} MiB at {args.cps} characters/s x {args.paced_runs}", flush=True)
    rows, failures = [], 0
    with tempfile.TemporaryDirectory() as tmp:
        args.tmp = tmp
        srcs = {}

        def source(size):
            if size not in srcs:
                d = os.path.join(tmp, f"src{size}")
                os.mkdir(d)
                with open(os.path.join(d, "data.bin"), "wb") as f:
                    f.write(os.urandom(size))
                srcs[size] = d
            return srcs[size]

        # Start-up: what a transfer costs whatever its size (loading the
        # program, the handshake, the end), from a 1 KiB file, unpaced.
        start = {}
        if args.startup_runs > 0:
            tiny = source(1024)   # a whole block for every Xmodem
            for ci, (name, div, direction, other, ours, peer, peer_name) in enumerate(cases):
                got = {"ours": [], "peer": []}
                for i in range(args.startup_runs):
                    for who, side in (("ours", ours), ("peer", peer)):
                        if side is not None:
                            got[who].append(run_once(args, 0, tiny, 1024, direction, other, side, first_end(name), 60))
                med = lambda runs: statistics.median(r[1] for r in runs if r[2]) if any(r[2] for r in runs) else None
                start[ci] = (med(got["ours"]), med(got["peer"]) if peer else None)

        # Unpaced: one transfer at a time, ours and the peer taking turns.
        if args.mib > 0:
            for ci, (name, div, direction, other, ours, peer, peer_name) in enumerate(cases):
                mib = args.mib / div
                size = int(mib * 1024 * 1024)
                src = source(size)
                res = {"ours": [], "peer": []}
                for i in range(args.runs):
                    order = [("ours", ours), ("peer", peer)]
                    if i % 2:
                        order.reverse()
                    for who, side in order:
                        if side is None:
                            continue
                        res[who].append(run_once(args, 0, src, size, direction, other, side, first_end(name),
                                                 120 + 4 * mib))
                text, fails = row(name, "unpaced", mib, res["ours"], res["peer"] if peer else None,
                                  peer_name, 0, size, start.get(ci, (None, None)))
                failures += fails
                rows.append(text)
                print(text, flush=True)
        # Paced: several transfers at once, each on its own relay.
        if args.paced_mib > 0:
            size = int(args.paced_mib * 1024 * 1024)
            src = source(size)
            jobs = []
            for ci, (name, div, direction, other, ours, peer, peer_name) in enumerate(cases):
                for i in range(args.paced_runs):
                    jobs.append((ci, "ours", ours, other, direction, first_end(name)))
                    if peer is not None:
                        jobs.append((ci, "peer", peer, other, direction, first_end(name)))
            results = {}
            lock = threading.Lock()
            timeout = size / args.cps * 2 + 120

            def worker():
                while True:
                    with lock:
                        if not jobs:
                            return
                        ci, who, side, other, direction, first = jobs.pop(0)
                    r = run_once(args, args.cps, src, size, direction, other, side, first, timeout)
                    with lock:
                        results.setdefault((ci, who), []).append(r)

            threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for ci, (name, div, direction, other, ours, peer, peer_name) in enumerate(cases):
                text, fails = row(name, f"{args.cps} cps", args.paced_mib, results.get((ci, "ours"), []),
                                  results.get((ci, "peer"), []) if peer else None, peer_name, args.cps, size,
                                  start.get(ci, (None, None)))
                failures += fails
                rows.append(text)
                print(text, flush=True)
    for script in args.extra:
        p = subprocess.run([script, args.bin, str(args.runs)], stdout=subprocess.PIPE, text=True)
        for line in p.stdout.splitlines():
            if line.startswith("|"):
                rows.append(line)
            else:
                print(line, file=sys.stderr)
        if p.returncode != 0:
            failures += 1
            print(f"bench: {script} ended with {p.returncode}", file=sys.stderr)
    end_load = os.getloadavg()
    print()
    print(f"Medians, {started:%Y-%m-%d}, {os.cpu_count()} processors, load {start_load[0]:.1f} at the start "
          f"and {end_load[0]:.1f} at the end:")
    print()
    print("| case | line | MiB | wall s ours | wall s peer | ratio | CPU s/MiB ours | CPU s/MiB peer | ratio "
          "| start-up CPU s ours | start-up CPU s peer | ratio net of start-up | of the line ours | of the line peer |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(r)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
