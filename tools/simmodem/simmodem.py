#!/usr/bin/python3
"""simmodem - a simulated Hayes modem and data service on a pseudo-terminal.

A test peer that plays the far side of a serial line: it creates a
pseudo-terminal, prints its device and behaves like a Hayes modem on it,
with a data service behind the modem that logs a caller in and sends an
archive with a real transfer program (lrzsz sz/sb/sx or C-Kermit).

    simmodem [--config FILE | --config-json TEXT] [--link PATH]
             [--lifetime SECONDS] [--log FILE]

Start-up. The first line on standard output is "DEVICE /dev/pts/N"; open
that device (or the symlink given with --link). The simulator ends when its
standard input closes, on "quit", on SIGTERM, or after --lifetime seconds
(default 120); it removes its files when it ends.

Modem lines. The simulator writes the line state of the device to a small
file (see tools/tiocmshim): a program started with
LD_PRELOAD=<build>/lib/libstormeye_tiocmshim.so reads carrier, CTS, DSR and
ring from it with the ordinary TIOCM ioctls and sets DTR and RTS in it. DTR
falling while a call is up hangs the call up. DSR and CTS are on, carrier
is on only during a call; RING pulses the ring line.

Modem commands (command mode, echo on by default): AT, ATZ, AT&F, ATE0/1,
ATV0/1, ATQ0/1, ATSn=v, ATSn?, ATD/ATDT/ATDP number, ATH, ATA, ATO, ATI,
A/, AT&D0 (DTR ignored; &D2, the default, hangs up on DTR drop) and the
usual harmless settings (L M X &C &K ...). "+++" surrounded
by the guard time (S12 fiftieths of a second, default 50) returns from a
call to command mode with OK. Results are verbose ("OK", "CONNECT 2400",
"BUSY", ...) or with ATV0 numeric.

Configuration (JSON, every key optional):
  {
    "echo": true,                  # ATE at reset
    "line_cps": 0,                 # characters a second sent to the line
                                   # (11520 is 115,200 bit/s); 0: unpaced
    "guard": 1.0,                  # escape guard time in seconds (S12)
    "error_all": false,            # answer ERROR to every command
    "command_results": ["TIMEOUT", "OK"],  # the replies to the first
                                   # command lines, in order (nothing else
                                   # done); "" answers nothing
    "silent": false,               # a modem that answers nothing at all
    "dialtone": true,              # false: every dial gives NO DIALTONE
    "capture_file": "/tmp/rx",     # every byte received during a call is
                                   # appended here (for senders under test)
    "numbers": {                   # per dialled number (digits only)
      "5551234": {"busy": 2,                  # BUSY this many dials first
                  "carrier": "CARRIER 2400",  # optional line before CONNECT
                  "connect": "CONNECT 2400",  # connect text
                  "delay": 0.2,               # seconds until the answer
                  "service": true},           # run the data service
      "5550000": {"result": "NO ANSWER"},     # or BUSY, NO CARRIER, ...
      "5559999": {"silent": true}             # dial answered by nothing
    },
    "default_number": {"connect": "CONNECT 2400"},
    "incoming": {"connect": "CONNECT 2400", "ring_interval": 1.0,
                 "rings": 8, "service": false},
    "service": {
      "banner": "\\r\\nWelcome\\r\\n",
      "login": [{"prompt": "Account: ", "expect": "1234"},
                {"prompt": "Password: ", "expect": "pw", "echo": false}],
                                   # an empty line repeats the prompt
      "refusal": "\\r\\nInvalid account or password.\\r\\n",
      "request_prompt": "File: ",
      "files": {"NMBR.ZIP": "/path/to/archive.zip"},
      "protocol": "zmodem",        # zmodem (sz), ymodem (sb), xmodem (sx),
                                   # kermit (C-Kermit) or none
      "transfer_args": [],         # extra arguments for the program
      "start_delay": 0.3,          # seconds between request and transfer
      "after_transfer": "hangup",  # or "prompt" for the next request
      "goodbye": "\\r\\nGoodbye\\r\\n",
      "echo": true                 # echo what the caller types
    }
  }

Commands on standard input, one a line: "ring [N]" (an incoming call of at
most N rings), "carrier on|off", "cts on|off", "dsr on|off", "ri on|off",
"hangup" (the far end hangs up), "error break|frame|overrun|parity|bufoverrun"
(a line error the driver counts), "send TEXT" (TEXT with \\r \\n \\xNN escapes
is sent to the line), "sync TEXT" (reports SYNC TEXT once every command
before it has taken effect), "quit".

Reports on standard output, one a line: DEVICE path, CMD text (each AT
command line), DIAL number, RESULT text, CONNECT text, DTR 0|1, RTS 0|1,
ESCAPE, LOGIN ok|refused, REQUEST name, TRANSFER start|end code,
HANGUP dtr|ath|remote|refused|done|reset, SYNC text.
"""
import argparse
import fcntl
import heapq
import json
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import tty

OFF_DTR, OFF_RTS, OFF_CD, OFF_CTS, OFF_DSR, OFF_RI = 4, 5, 6, 7, 8, 9

NUMERIC = {
    "OK": 0, "CONNECT": 1, "RING": 2, "NO CARRIER": 3, "ERROR": 4, "CONNECT 1200": 5,
    "NO DIALTONE": 6, "BUSY": 7, "NO ANSWER": 8, "CONNECT 2400": 10, "CONNECT 4800": 11,
    "CONNECT 9600": 12, "CONNECT 14400": 13, "CONNECT 19200": 14, "CONNECT 28800": 15,
}


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def report(line):
    try:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except (BrokenPipeError, ValueError):
        pass


class Lines:
    """The line-state file shared with the preloaded ioctl library."""

    def __init__(self, device):
        base = os.environ.get("STORMEYE_MODEMLINES_DIR") or "/tmp/stormeye-modemlines-%d" % os.getuid()
        os.makedirs(base, mode=0o700, exist_ok=True)
        st = os.lstat(base)
        if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o022:
            sys.exit("simmodem: the line-state folder %s is not a private folder of this user" % base)
        self.path = os.path.join(base, device.replace("/", "_"))
        self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
        os.pwrite(self.fd, b"SML1" + bytes([0, 0, 0, 1, 1, 0]) + bytes(6) + bytes(20) + bytes(16), 0)

    def get(self, off):
        return os.pread(self.fd, 1, off) == b"\x01"

    def set(self, off, on):
        """Sets a line; a change of CD, CTS, DSR or RI is counted with it, in
        the same write, as a serial driver counts a change when it takes it
        (a reader never finds the line changed and its count still old)."""
        counter = {OFF_CTS: 36, OFF_DSR: 40, OFF_RI: 44, OFF_CD: 48}.get(off)
        if counter is None or self.get(off) == on:
            os.pwrite(self.fd, b"\x01" if on else b"\x00", off)
            return
        # From the line to the end of the counters: only this program
        # writes there (DTR and RTS, written by the other side, lie before).
        block = bytearray(os.pread(self.fd, 52 - off, off))
        block[0] = 1 if on else 0
        at = counter - off
        value = int.from_bytes(block[at:at + 4], "little") + 1
        block[at:at + 4] = value.to_bytes(4, "little")
        os.pwrite(self.fd, bytes(block), off)

    def count_error(self, kind):
        """Adds one to a line-error counter: break, frame, overrun, parity, bufoverrun."""
        index = ["break", "frame", "overrun", "parity", "bufoverrun"].index(kind)
        off = 16 + 4 * index
        value = int.from_bytes(os.pread(self.fd, 4, off), "little") + 1
        os.pwrite(self.fd, value.to_bytes(4, "little"), off)

    def remove(self):
        try:
            os.close(self.fd)
            os.unlink(self.path)
        except OSError:
            pass


class Transfer:
    """A transfer program on a pseudo-terminal of its own, joined to the line."""

    def __init__(self, sim, protocol, name, path, extra):
        self.sim = sim
        self.dir = tempfile.mkdtemp(prefix="simmodem-")
        link = os.path.join(self.dir, name)
        os.symlink(os.path.abspath(path), link)
        if protocol == "zmodem":
            argv = ["sz", "-q", "-b"] + extra + [name]
        elif protocol == "ymodem":
            argv = ["sb", "-q", "-b"] + extra + [name]
        elif protocol == "xmodem":
            argv = ["sx", "-q", "-b"] + extra + [name]
        elif protocol == "kermit":
            argv = ["kermit", "-Y", "-B", "-q", "-i"] + extra + ["-s", name]
        else:
            raise ValueError("unknown protocol " + protocol)
        self.master, slave = os.openpty()
        tty.setraw(slave)
        os.set_blocking(self.master, False)

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, cwd=self.dir, stdin=slave, stdout=slave,
                                     stderr=sim.logfile or subprocess.DEVNULL,
                                     preexec_fn=child_setup, close_fds=True)
        os.close(slave)
        self.done = False
        self.inq = b""

    def to_program(self, data):
        self.inq += data
        self.flush_in()

    def flush_in(self):
        while self.inq:
            try:
                n = os.write(self.master, self.inq)
            except BlockingIOError:
                return
            except OSError:
                self.inq = b""
                return
            self.inq = self.inq[n:]

    def pump(self, paced=True):
        """Copies the program's output to the line; True once it has ended."""
        self.flush_in()
        while True:
            # A paced line holds the program back (as a real line would)
            # instead of queueing its whole output.
            if paced and self.sim.backlogged():
                return False
            try:
                data = os.read(self.master, 4096)
            except BlockingIOError:
                break
            except OSError:
                data = b""
            if not data:
                break
            self.sim.write(data)
        return self.proc.poll() is not None

    def finish(self, kill=False):
        if kill and self.proc.poll() is None:
            self.proc.kill()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if not kill:
            self.pump(paced=False)
        try:
            os.close(self.master)
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.proc.returncode


class Service:
    """The data service behind the modem: login, request, transfer."""

    def __init__(self, sim, cfg):
        self.sim = sim
        self.cfg = cfg
        self.state = "login"
        self.step = 0
        self.answers = []
        self.line = b""
        self.transfer = None
        self.started = False
        self.typeahead = b""  # what the caller typed before the banner

    def text(self, key, default=""):
        return unescape(self.cfg.get(key, default))

    def start(self):
        self.sim.write(self.text("banner", "\\r\\nSTORMEYE ONLINE data service\\r\\n"))
        self.prompt()
        # Typing ahead is answered after the banner and the first prompt,
        # as a service that reads its line only once it has started.
        self.started = True
        if self.typeahead:
            data, self.typeahead = self.typeahead, b""
            self.feed(data)

    def prompt(self):
        login = self.cfg.get("login", [])
        if self.state == "login" and self.step < len(login):
            self.sim.write(unescape(login[self.step].get("prompt", "")))
        elif self.state == "login":
            self.check_login()
        elif self.state == "request":
            self.sim.write(self.text("request_prompt", "\\r\\nFile: "))

    def echo_on(self):
        login = self.cfg.get("login", [])
        if self.state == "login" and self.step < len(login) and "echo" in login[self.step]:
            return bool(login[self.step]["echo"])
        return bool(self.cfg.get("echo", True))

    def check_login(self):
        login = self.cfg.get("login", [])
        ok = all(a == p.get("expect", a) for a, p in zip(self.answers, login))
        if not ok:
            report("LOGIN refused")
            self.sim.write(self.text("refusal", "\\r\\nInvalid account or password.\\r\\n"))
            self.sim.later(0.2, lambda: self.sim.hangup("refused"))
            self.state = "closing"
            return
        report("LOGIN ok")
        self.state = "request"
        self.prompt()

    def feed(self, data):
        if self.transfer:
            self.transfer.to_program(data)
            return
        if not self.started:
            self.typeahead += data
            return
        for b in data:
            c = bytes([b])
            if self.state not in ("login", "request"):
                return
            if c == b"\r":
                # The end of the line shows even when what was typed did
                # not (a password), as services do.
                self.sim.write(b"\r\n")
                line = self.line.decode("latin-1").strip()
                self.line = b""
                self.got_line(line)
            elif c == b"\n":
                continue
            elif c in (b"\x08", b"\x7f"):
                if self.line:
                    self.line = self.line[:-1]
                    if self.echo_on():
                        self.sim.write(b"\x08 \x08")
            else:
                self.line += c
                if self.echo_on():
                    self.sim.write(c)

    def got_line(self, line):
        if self.state == "login":
            if line == "":
                # An empty line answers nothing: the prompt comes again.
                self.prompt()
                return
            self.answers.append(line)
            self.step += 1
            self.prompt()
        elif self.state == "request":
            if line == "":
                self.prompt()
                return
            report("REQUEST " + line)
            files = self.cfg.get("files", {})
            path = None
            for key, value in files.items():
                if key.upper() == line.upper():
                    path, line = value, key
            if path is None or not os.path.isfile(path):
                self.sim.write(("\r\nFile not found: %s\r\n" % line).encode("latin-1"))
                self.prompt()
                return
            protocol = self.cfg.get("protocol", "zmodem")
            if protocol == "none":
                self.after_transfer()
                return
            self.state = "sending"
            self.sim.later(float(self.cfg.get("start_delay", 0.3)),
                           lambda: self.start_transfer(protocol, line, path))

    def start_transfer(self, protocol, name, path):
        if self.sim.service is not self:
            return
        report("TRANSFER start " + protocol)
        self.transfer = Transfer(self.sim, protocol, name, path, list(self.cfg.get("transfer_args", [])))

    def poll(self):
        if self.transfer and self.transfer.pump():
            code = self.transfer.finish()
            self.transfer = None
            report("TRANSFER end %d" % code)
            self.sim.later(0.5, self.after_transfer)

    def after_transfer(self):
        if self.sim.service is not self:
            return
        if self.cfg.get("after_transfer", "hangup") == "prompt":
            self.state = "request"
            self.prompt()
            return
        self.state = "closing"
        self.sim.write(self.text("goodbye", "\\r\\nGoodbye\\r\\n"))
        self.sim.later(0.3, lambda: self.sim.hangup("done"))

    def stop(self):
        if self.transfer:
            self.transfer.finish(kill=True)
            self.transfer = None
            report("TRANSFER end killed")
        self.state = "closed"


class Modem:
    def __init__(self, cfg, args):
        self.cfg = cfg
        self.logfile = open(args.log, "a") if args.log else None
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no echo or translation before the program opens it
        self.device = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.link = args.link
        if self.link:
            try:
                os.unlink(self.link)
            except OSError:
                pass
            os.symlink(self.device, self.link)
        self.lines = Lines(self.device)
        self.timers = []
        self.seq = 0
        self.busy_left = {}
        self.service = None
        self.reset()
        self.mode = "command"  # command | online | dialing | ringing
        self.call = False
        self.connect_text = ""
        self.cmd = b""
        self.last_cmd = ""
        self.scripted_done = 0
        self.last_rx = 0.0
        self.plus = 0
        self.escape_at = None
        self.dtr = self.lines.get(OFF_DTR)
        self.rts = self.lines.get(OFF_RTS)
        self.rings = 0
        self.ring_max = 0
        self.pending = None  # dial or answer waiting for its timer
        self.outq = b""
        self.cps = float(cfg.get("line_cps", 0) or 0)
        self.credit = 0.0
        self.credit_at = time.monotonic()

    # ---- basics ----
    def reset(self):
        self.echo = bool(self.cfg.get("echo", True))
        self.verbose = True
        self.quiet = False
        self.dtr_mode = 2  # &D2: DTR dropping hangs up
        self.sreg = {0: 0, 1: 0, 2: 43, 3: 13, 4: 10, 5: 8, 6: 2, 7: 50, 8: 2, 9: 6, 10: 14,
                     12: int(round(float(self.cfg.get("guard", 1.0)) * 50))}

    def log(self, text):
        if self.logfile:
            self.logfile.write("simmodem: %s\n" % text)
            self.logfile.flush()

    def write(self, data):
        self.outq += data
        self.flush()

    def flush(self):
        while self.outq:
            chunk = self.outq
            if self.cps:
                now = time.monotonic()
                self.credit = min(self.credit + (now - self.credit_at) * self.cps, self.cps * 0.02 + 1)
                self.credit_at = now
                if self.credit < 1:
                    return
                chunk = self.outq[:int(self.credit)]
            try:
                n = os.write(self.master, chunk)
            except BlockingIOError:
                return
            except OSError:
                self.outq = b""
                return
            if self.cps:
                self.credit -= n
            self.outq = self.outq[n:]

    def backlogged(self):
        return self.cps and len(self.outq) >= 1024

    def later(self, delay, fn):
        self.seq += 1
        heapq.heappush(self.timers, (time.monotonic() + delay, self.seq, fn))

    def result(self, text):
        report("RESULT " + text)
        if self.quiet:
            return
        if self.verbose:
            self.write(b"\r\n" + text.encode("latin-1") + b"\r\n")
        else:
            code = NUMERIC.get(text.split("/")[0], 1 if text.startswith("CONNECT") else None)
            if code is not None:
                self.write(str(code).encode() + b"\r")

    def guard(self):
        return self.sreg.get(12, 50) / 50.0

    # ---- calls ----
    def connect(self, text, service):
        self.pending = None
        self.call = True
        self.mode = "online"
        self.connect_text = text
        self.lines.set(OFF_CD, True)
        report("CONNECT " + text)
        self.result(text)
        self.last_rx = time.monotonic()
        self.plus = 0
        if service:
            self.service = Service(self, self.cfg.get("service", {}))
            self.later(0.1, self.start_service)

    def start_service(self):
        if self.service and self.call:
            self.service.start()

    def hangup(self, reason, tell=True):
        was = self.call or self.mode in ("dialing", "ringing")
        if self.service:
            self.service.stop()
            self.service = None
        self.pending = None
        self.lines.set(OFF_CD, False)
        self.lines.set(OFF_RI, False)
        self.call = False
        self.mode = "command"
        self.plus = 0
        self.escape_at = None
        if was:
            report("HANGUP " + reason)
            if tell:
                self.result("NO CARRIER")

    def number_cfg(self, number):
        numbers = self.cfg.get("numbers", {})
        for key, value in numbers.items():
            if "".join(ch for ch in key if ch.isdigit()) == number:
                return key, value
        return number, self.cfg.get("default_number", {"connect": "CONNECT 2400"})

    def dial(self, dialstring):
        number = "".join(ch for ch in dialstring if ch.isdigit() or ch in "*#")
        report("DIAL " + number)
        if not self.cfg.get("dialtone", True):
            self.later(0.1, lambda: self.result("NO DIALTONE"))
            return
        key, ncfg = self.number_cfg(number)
        self.mode = "dialing"
        token = object()
        self.pending = token
        delay = float(ncfg.get("delay", 0.2))

        def answer():
            if self.pending is not token:
                return
            self.pending = None
            if ncfg.get("silent"):
                return  # the modem says nothing; it stays in dialing state
            left = self.busy_left.setdefault(key, int(ncfg.get("busy", 0)))
            if left > 0:
                self.busy_left[key] = left - 1
                self.mode = "command"
                self.result("BUSY")
                return
            if "result" in ncfg:
                self.mode = "command"
                self.result(ncfg["result"])
                return
            if ncfg.get("carrier"):
                self.result(ncfg["carrier"])
            self.connect(ncfg.get("connect", "CONNECT 2400"), ncfg.get("service", True))

        self.later(delay, answer)

    def ring(self, count):
        if self.call:
            return
        icfg = self.cfg.get("incoming", {})
        self.mode = "ringing"
        self.rings = 0
        self.ring_max = count or int(icfg.get("rings", 8))
        self.next_ring()

    def next_ring(self):
        if self.mode != "ringing":
            return
        if self.rings >= self.ring_max:
            self.mode = "command"
            report("HANGUP caller-gave-up")
            return
        self.rings += 1
        self.sreg[1] = self.rings
        self.lines.set(OFF_RI, True)
        self.result("RING")
        interval = float(self.cfg.get("incoming", {}).get("ring_interval", 1.0))
        self.later(min(0.4, interval / 2), lambda: self.lines.set(OFF_RI, False))
        s0 = self.sreg.get(0, 0)
        if s0 > 0 and self.rings >= s0:
            self.later(0.2, self.answer_call)
        else:
            self.later(interval, self.next_ring)

    def answer_call(self):
        if self.mode != "ringing":
            return
        self.lines.set(OFF_RI, False)
        icfg = self.cfg.get("incoming", {})
        self.connect(icfg.get("connect", "CONNECT 2400"), icfg.get("service", False))

    # ---- command mode ----
    def command_line(self, line):
        report("CMD " + line)
        scripted = self.cfg.get("command_results") or []
        if self.scripted_done < len(scripted):
            text = scripted[self.scripted_done]
            self.scripted_done += 1
            if text:
                self.result(text)
            return
        if self.cfg.get("error_all"):
            self.result("ERROR")
            return
        up = line.upper()
        if not up.startswith("AT"):
            return
        self.last_cmd = line
        rest = line[2:]
        i = 0
        final = "OK"
        while i < len(rest):
            c = rest[i].upper()
            i += 1

            def number():
                nonlocal i
                j = i
                while i < len(rest) and rest[i].isdigit():
                    i += 1
                return int(rest[j:i]) if i > j else 0

            if c == " ":
                continue
            if c == "Z":
                number()
                if self.call:
                    self.hangup("reset", tell=False)
                self.reset()
            elif c == "E":
                self.echo = number() != 0
            elif c == "V":
                self.verbose = number() != 0
            elif c == "Q":
                self.quiet = number() != 0
            elif c == "S":
                reg = number()
                if i < len(rest) and rest[i] == "=":
                    i += 1
                    self.sreg[reg] = number()
                elif i < len(rest) and rest[i] == "?":
                    i += 1
                    self.write(("\r\n%03d\r\n" % self.sreg.get(reg, 0)).encode())
                else:
                    final = "ERROR"
                    break
            elif c == "D":
                if self.call:
                    final = "ERROR"
                    break
                dialstring = rest[i:]
                i = len(rest)
                if dialstring[:1].upper() in ("T", "P"):
                    dialstring = dialstring[1:]
                if dialstring.rstrip().endswith(";"):
                    report("DIAL " + "".join(ch for ch in dialstring if ch.isdigit()))
                    break
                self.dial(dialstring)
                return
            elif c == "H":
                number()
                if self.call:
                    self.hangup("ath", tell=False)
            elif c == "A":
                if self.mode == "ringing":
                    self.mode = "ringing"
                    self.later(0.2, self.answer_call)
                    return
                final = "NO CARRIER"
                break
            elif c == "O":
                number()
                if self.call:
                    self.mode = "online"
                    self.last_rx = time.monotonic()
                    self.plus = 0
                    self.result(self.connect_text or "CONNECT")
                    return
                final = "NO CARRIER"
                break
            elif c == "I":
                number()
                self.write(b"\r\nSTORMEYE simulated modem 1.0\r\n")
            elif c in "&\\%":
                letter = rest[i].upper() if i < len(rest) else ""
                if i < len(rest):
                    i += 1
                value = number()
                if c == "&" and letter == "D":
                    self.dtr_mode = value
                elif c == "&" and letter == "F":
                    self.reset()
            elif c in "LMXBNWYCTP":
                number()
            else:
                final = "ERROR"
                break
        self.result(final)

    def from_line_command(self, data):
        for b in data:
            c = bytes([b])
            if self.mode in ("dialing",):
                # Any character aborts a dial in progress.
                self.pending = None
                self.mode = "command"
                self.result("NO CARRIER")
                continue
            if self.echo:
                self.write(c)
            if b == self.sreg.get(3, 13):
                line = self.cmd.decode("latin-1")
                self.cmd = b""
                if line.strip():
                    self.command_line(line.strip())
            elif b == self.sreg.get(5, 8):
                self.cmd = self.cmd[:-1]
            elif b == 10:
                continue
            else:
                self.cmd += c
                if self.cmd.upper() == b"A/":
                    self.cmd = b""
                    if self.echo:
                        self.write(b"\r")
                    if self.last_cmd:
                        self.command_line(self.last_cmd)

    def from_line_online(self, data):
        capture = self.cfg.get("capture_file")
        if capture:
            with open(capture, "ab") as f:
                f.write(data)
        now = time.monotonic()
        plus_char = self.sreg.get(2, 43)
        for b in data:
            if b == plus_char and (self.plus > 0 or now - self.last_rx >= self.guard()) and self.plus < 3:
                self.plus += 1
                if self.plus == 3:
                    self.escape_at = now + self.guard()
            else:
                self.plus = 0
                self.escape_at = None
            self.last_rx = now
        if self.service:
            self.service.feed(data)

    def from_line(self, data):
        if self.cfg.get("silent"):
            return
        if self.mode == "online":
            self.from_line_online(data)
        else:
            self.from_line_command(data)

    # ---- control channel ----
    def control(self, line):
        words = line.strip().split(None, 1)
        if not words:
            return True
        cmd = words[0].lower()
        arg = words[1] if len(words) > 1 else ""
        onoff = arg.strip().lower() in ("on", "1", "high")
        if cmd == "quit":
            return False
        if cmd == "ring":
            self.ring(int(arg) if arg.strip().isdigit() else 0)
        elif cmd == "carrier":
            self.lines.set(OFF_CD, onoff)
        elif cmd == "cts":
            self.lines.set(OFF_CTS, onoff)
        elif cmd == "dsr":
            self.lines.set(OFF_DSR, onoff)
        elif cmd == "ri":
            self.lines.set(OFF_RI, onoff)
        elif cmd == "hangup":
            self.hangup("remote")
        elif cmd == "error":
            self.lines.count_error(arg.strip().lower())
        elif cmd == "send":
            self.write(unescape(arg))
        elif cmd == "sync":
            report("SYNC %s" % arg.strip())
        return True

    # ---- main loop ----
    def check_lines(self):
        dtr = self.lines.get(OFF_DTR)
        rts = self.lines.get(OFF_RTS)
        if rts != self.rts:
            self.rts = rts
            report("RTS %d" % rts)
        if dtr != self.dtr:
            self.dtr = dtr
            report("DTR %d" % dtr)
            if not dtr and self.dtr_mode >= 2 and (self.call or self.mode == "dialing"):
                self.hangup("dtr")

    def run(self, lifetime):
        report("DEVICE " + self.device)
        end = time.monotonic() + lifetime
        stdin_open = True
        commands = b""
        while True:
            now = time.monotonic()
            if now >= end:
                self.log("lifetime over")
                break
            while self.timers and self.timers[0][0] <= now:
                _, _, fn = heapq.heappop(self.timers)
                fn()
            if self.escape_at is not None and now >= self.escape_at:
                self.escape_at = None
                self.plus = 0
                self.mode = "command"
                report("ESCAPE")
                self.result("OK")
            self.check_lines()
            if self.service:
                self.service.poll()
            timeout = 0.02
            if self.timers:
                timeout = max(0.0, min(timeout, self.timers[0][0] - now))
            rlist = [self.master]
            if stdin_open:
                rlist.append(sys.stdin.fileno())
            if self.service and self.service.transfer and not self.backlogged():
                rlist.append(self.service.transfer.master)
            wlist = [self.master] if self.outq and not self.cps else []
            if self.outq and self.cps:
                self.flush()  # paced: a little every few milliseconds
                timeout = min(timeout, 0.005)
            try:
                r, w, _ = select.select(rlist, wlist, [], timeout)
            except InterruptedError:
                continue
            if w:
                self.flush()
            if self.master in r:
                try:
                    data = os.read(self.master, 4096)
                except (BlockingIOError, OSError):
                    data = b""
                if data:
                    self.from_line(data)
            if stdin_open and sys.stdin.fileno() in r:
                # Every command line that came, also several in one piece.
                try:
                    chunk = os.read(sys.stdin.fileno(), 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    stdin_open = False
                    if commands:
                        self.control(commands.decode("latin-1"))
                    break
                commands += chunk
                stop = False
                while b"\n" in commands and not stop:
                    line, commands = commands.split(b"\n", 1)
                    stop = not self.control(line.decode("latin-1"))
                if stop:
                    break
        self.cleanup()

    def cleanup(self):
        if self.service:
            self.service.stop()
        self.lines.remove()
        if self.link:
            try:
                os.unlink(self.link)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser(description="Simulated Hayes modem and data service on a pseudo-terminal.")
    parser.add_argument("--config", help="JSON configuration file")
    parser.add_argument("--config-json", help="JSON configuration text")
    parser.add_argument("--link", help="symlink to create for the device")
    parser.add_argument("--lifetime", type=float, default=120.0, help="seconds before the simulator ends itself")
    parser.add_argument("--log", help="file for the simulator's and the transfer programs' messages")
    args = parser.parse_args()
    cfg = {}
    if args.config:
        with open(args.config) as f:
            cfg = json.load(f)
    if args.config_json:
        cfg.update(json.loads(args.config_json))
    modem = Modem(cfg, args)

    def stop(signum, frame):
        modem.cleanup()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGHUP, stop)
    try:
        modem.run(args.lifetime)
    finally:
        modem.cleanup()


if __name__ == "__main__":
    main()
