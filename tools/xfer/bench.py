#!/usr/bin/env python3
"""Transfer benchmark (not run by ctest).

Over two joined pseudo-terminals (the xfer tool's relay), unpaced and paced
to 115,200 bit/s (11,520 characters a second), receives random data that
lrzsz sends and reports throughput and CPU seconds per MiB of the receiver:

  ours Zmodem      sz -> xfer receive --protocol zmodem
  lrzsz rz Zmodem  sz -> rz                      (the reference)
  ours Ymodem-G    sb -k -> xfer receive --protocol ymodem-g
  ours Xmodem-1K   sx -k -> xfer receive --protocol xmodem-1k

usage: tools/xfer/bench.py [--xfer build/bin/xfer] [--mib 8] [--paced-mib 8] [--runs 3]
Unpaced figures are the best of --runs runs (lrzsz's start-up can cost a
time-out now and then); paced ones come from one run.
Build xfer without the sanitizers for figures worth reporting.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

LINE_CPS = 11520


def run(xfer, relay_args, sender, src, receiver, dst, receiver_on_stdio, sending=False):
    """Runs sender and receiver on the two ends; returns the measured side's
    (seconds, CPU seconds, exit code): the receiver, or with sending the
    sender (then the receiver is lrzsz on its standard input and output)."""
    relay = subprocess.Popen([xfer, "relay"] + relay_args, stdout=subprocess.PIPE, text=True)
    a, b = relay.stdout.readline().split()
    fa = open(a, "r+b", buffering=0)
    fb = open(b, "r+b", buffering=0)
    quiet = None if os.environ.get("BENCH_VERBOSE") else subprocess.DEVNULL
    if sending:
        # rz first; the clock starts with the sender, measured to its end.
        other = subprocess.Popen(receiver, cwd=dst, stdin=fa, stdout=fa, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        start = time.monotonic()
        if receiver_on_stdio:   # the sender is lrzsz too
            rx = subprocess.Popen(sender, cwd=src, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
        else:
            rx = subprocess.Popen(sender[:2] + ["--port", b] + sender[2:], cwd=src, stderr=quiet)
        tx = other
    else:
        # The sender first: lrzsz empties its input when it starts, so a
        # receiver's first call could be lost; the clock starts with the receiver.
        tx = subprocess.Popen(sender, cwd=src, stdin=fa, stdout=fa, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        start = time.monotonic()
        if receiver_on_stdio:
            rx = subprocess.Popen(receiver, cwd=dst, stdin=fb, stdout=fb, stderr=subprocess.DEVNULL)
        else:
            rx = subprocess.Popen(receiver + ["--port", b], cwd=dst, stderr=quiet)
    result = None
    pending = {rx.pid, tx.pid}
    while pending:
        pid, status, ru = os.wait4(-1, 0)
        if pid == rx.pid:
            result = (time.monotonic() - start, ru.ru_utime + ru.ru_stime, os.waitstatus_to_exitcode(status))
        elif pid == tx.pid and sending and os.waitstatus_to_exitcode(status) != 0:
            result = result or (0, 0, 1)
        pending.discard(pid)
    relay.terminate()
    relay.wait()
    fa.close()
    fb.close()
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--xfer", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../build/bin/xfer"))
    ap.add_argument("--mib", type=float, default=8)
    ap.add_argument("--paced-mib", type=float, default=8)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", default="", help="run only the cases whose name holds this text")
    args = ap.parse_args()
    xfer = os.path.abspath(args.xfer)
    ok_all = True
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.mkdir(src)
        data = os.path.join(src, "data.bin")
        for mode, relay_args, mib in (("unpaced", [], args.mib),
                                      ("115200", ["--cps", str(LINE_CPS)], args.paced_mib)):
            if mib <= 0:
                continue
            size = int(mib * 1024 * 1024)
            with open(data, "wb") as f:
                f.write(os.urandom(size))
            with open(data, "rb") as f:
                want = f.read()
            cases = [
                ("ours Zmodem", ["sz", "-q", "data.bin"],
                 [xfer, "receive", "--protocol", "zmodem", "--dir", "."], False, "data.bin", False),
                ("lrzsz rz Zmodem", ["sz", "-q", "data.bin"], ["rz", "-q"], True, "data.bin", False),
                ("ours Ymodem-G", ["sb", "-q", "-k", "data.bin"],
                 [xfer, "receive", "--protocol", "ymodem-g", "--dir", "."], False, "data.bin", False),
                ("ours Xmodem-1K", ["sx", "-q", "-k", "data.bin"],
                 [xfer, "receive", "--protocol", "xmodem-1k", "--dir", ".", "IN"], False, "IN", False),
                # The send direction, into rz: the sender is measured.
                ("send ours Zmodem", [xfer, "send", "--protocol", "zmodem", "data.bin"], ["rz", "-q"],
                 False, "data.bin", True),
                ("send lrzsz sz", ["sz", "-q", "data.bin"], ["rz", "-q"], True, "data.bin", True),
            ]
            for name, sender, receiver, stdio, out, sending in cases:
                if args.only not in name:
                    continue
                best = None
                for _ in range(args.runs if mode == "unpaced" else 1):
                    dst = tempfile.mkdtemp(dir=tmp)
                    secs, cpu, code = run(xfer, relay_args, sender, src, receiver, dst, stdio, sending)
                    path = os.path.join(dst, out)
                    ok = code == 0 and os.path.exists(path) and open(path, "rb").read()[:size] == want
                    shutil.rmtree(dst)
                    if best is None or (ok, -secs) > (best[3], -best[0]):
                        best = (secs, cpu, code, ok)
                secs, cpu, code, ok = best
                ok_all = ok_all and ok
                cps = size / secs
                line = f"  {cps / LINE_CPS:5.3f} of the line" if mode != "unpaced" else " " * 20
                print(f"{mode:8} {name:17} {mib:5.1f} MiB {secs:8.2f} s {cps / 1024:9.1f} KiB/s{line}"
                      f"  {cpu / mib:6.3f} CPU s/MiB  {'ok' if ok else 'FAILED'}", flush=True)
    return 0 if ok_all else 1


if __name__ == "__main__":
    sys.exit(main())
