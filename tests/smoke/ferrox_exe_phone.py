#!/usr/bin/env python3
"""Phones driving ferrox.exe under Wine, with the simulated command station
on COM1 and the phone server on 127.0.0.1 only, announcing nothing.

  ferrox_exe_phone.py WINDOWS_BUILD_DIR SIMULATOR TEMPLATE WORK_DIR

A test client speaks the phone protocol over TCP; e2e_driver.exe clicks the
panel and reads its controls. Checked: a phone's speed, functions and
direction reach the station as the panel's own bytes; the panel's slider,
speed box and boxes follow a phone and send nothing; a click on the panel
and track power reach the phones; a dropped connection, Q and an expired
heartbeat stop the train, a release does not; a port in use is shown and
the panel runs without the server; a bad argument is shown and ends with 2.
TEMPLATE is the Wine prefix that the run's own prefix is made from. WORK_DIR
is emptied and receives the logs and transcript.txt, every line both ways
and the bytes the station received.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import time

TIMEOUT = 60.0


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Transcript:
    def __init__(self, path):
        self.file = open(path, "w")

    def note(self, text):
        self.file.write(text + "\n")
        self.file.flush()


class Phone:
    """One test client: lines out, lines in, every line kept in order."""

    def __init__(self, name, port, transcript):
        self.name, self.transcript = name, transcript
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.sock.settimeout(0.2)
        self.buffer = b""
        self.lines = []  # every line received, in order
        self.read = 0    # lines already matched by expect()

    def send(self, line):
        self.transcript.note(f"{self.name} > {line}")
        self.sock.sendall(line.encode() + b"\n")

    def pump(self):
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            return True
        if not chunk:
            return False
        self.buffer += chunk
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            text = line.decode(errors="replace").rstrip("\r")
            self.transcript.note(f"{self.name} < {text}")
            self.lines.append(text)
        return True

    def expect(self, wanted, timeout=TIMEOUT):
        """Waits for the line `wanted` after those matched so far; returns the
        lines that came before it."""
        end = time.time() + timeout
        while True:
            for i in range(self.read, len(self.lines)):
                if self.lines[i] == wanted:
                    skipped = self.lines[self.read:i]
                    self.read = i + 1
                    return skipped
            check(time.time() < end, f"{self.name} never received {wanted!r}; got {self.lines[self.read:]}")
            check(self.pump(), f"{self.name} was disconnected while waiting for {wanted!r}")

    def quiet(self, seconds=1.0):
        """Lines that arrive within `seconds`, none expected."""
        end = time.time() + seconds
        while time.time() < end and self.pump():
            pass
        fresh = self.lines[self.read:]
        self.read = len(self.lines)
        return fresh

    def close(self):
        self.sock.close()


class Station:
    def __init__(self, log):
        self.log = log

    def commands(self):
        if not os.path.exists(self.log):
            return []
        out = []
        with open(self.log) as f:
            for line in f:
                line = line.strip()
                if not line:
                    continue
                try:
                    record = json.loads(line)
                except ValueError:
                    break  # a record being written
                if record.get("bytes"):
                    out.append(tuple(record["bytes"]))
        return out

    def wait_for(self, count, timeout=TIMEOUT):
        end = time.time() + timeout
        while len(self.commands()) < count and time.time() < end:
            time.sleep(0.05)
        return self.commands()


class Driver:
    """e2e_driver.exe in the test's Wine session. A driver that dies as it
    starts (Wine's session is still settling after an earlier program) is
    started once more."""

    def __init__(self, exe, work, env):
        self.exe, self.work, self.env = exe, work, env
        for attempt in range(2):
            self.proc = subprocess.Popen(["wine", exe], cwd=work, env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE,
                                         stderr=open(f"{work}/driver.err", "a"), text=True)
            try:
                self("sleep", "1")
                return
            except (Failure, OSError):
                self.proc.kill()
                self.proc.wait()
        raise Failure(f"e2e_driver.exe does not start: {open(f'{work}/driver.err').read()}")

    def __call__(self, *words):
        try:
            self.proc.stdin.write(" ".join(words) + "\n")
            self.proc.stdin.flush()
        except OSError as error:
            raise Failure(f"driver: {' '.join(words)}: the driver is gone ({error})")
        answer = self.proc.stdout.readline().strip()
        check(answer.startswith("ok"), f"driver: {' '.join(words)} -> {answer!r}")
        return answer[2:].strip()

    def quit(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
        except OSError:
            pass
        self.proc.wait(timeout=30)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


SPEED, REVERSE, FUNCTIONS, LIGHT, GO, STOP = 0, 0x0F, 0x40, 0x10, 0x60, 0x61


def drive_and_follow(driver, station, port, transcript):
    """The phone scenario; returns the commands the station must have."""
    expected = []

    def expect_bytes(*command):
        expected.append(tuple(command))
        got = station.wait_for(len(expected))
        check(got == expected, f"station received {got}, expected {expected}")

    driver("panel", "60000")
    driver("click", "1026")  # Start / Initialize
    expect_bytes(GO)

    a = Phone("A", port, transcript)
    check(a.expect("*10")[:3] == ["VN2.0", "RL0", "PPA1"], f"greeting {a.lines}")
    a.send("NPhone A")
    a.send("HUphone-a")
    a.send("MT+S1<;>S1")
    a.expect("MT+S1<;>")
    a.expect("MTAS1<;>s8")

    a.send("MTAS1<;>V40")  # 40 of 126 is step 5
    expect_bytes(SPEED + 5, 1)
    a.send("MTAS1<;>F11")  # F1 pressed: toggled on
    a.expect("MTAS1<;>F11")
    expect_bytes(FUNCTIONS + 1, 1)
    a.send("MTAS1<;>F10")  # the light
    a.expect("MTAS1<;>F10")
    expect_bytes(SPEED + 5 + LIGHT, 1)
    a.send("MTAS1<;>F01")  # a release changes nothing
    a.send("MTAS1<;>F17")  # F7 is not on the line: answered off
    a.expect("MTAS1<;>F07")

    # The panel shows what the phone did and sent nothing while following.
    state = driver("state")
    for part in ("f1=1", "f2=0", "fn=1", "pos=5", "speed=5", "address=1"):
        check(part in state.split(), f"the panel shows {state!r}, expected {part}")
    time.sleep(0.5)
    check(station.commands() == expected, f"the panel sent while following: {station.commands()}")

    b = Phone("B", port, transcript)
    b.expect("*10")
    b.send("MT+S1<;>S1")
    before = b.expect("MTAS1<;>s8")
    for line in ("MTAS1<;>F11", "MTAS1<;>F10", "MTAS1<;>F02", "MTAS1<;>V45", "MTAS1<;>R1"):
        check(line in before, f"B acquired address 1 without {line}: {before}")

    # A click on the panel reaches both phones.
    driver("click", "1005")  # F2
    expect_bytes(FUNCTIONS + 1 + 2, 1)
    a.expect("MTAS1<;>F12")
    b.expect("MTAS1<;>F12")

    # Power both ways.
    a.send("PPA0")
    expect_bytes(STOP)
    a.expect("PPA0")
    b.expect("PPA0")
    driver("click", "1026")
    expect_bytes(GO)
    a.expect("PPA1")
    b.expect("PPA1")

    # A reverse carries the light and stops the locomotive.
    a.send("MTAS1<;>R0")
    expect_bytes(REVERSE + LIGHT, 1)
    b.expect("MTAS1<;>R0")
    b.expect("MTAS1<;>V0")

    # A connection that breaks stops its train.
    a.send("MTAS1<;>V126")
    expect_bytes(SPEED + 14 + LIGHT, 1)
    b.expect("MTAS1<;>V126")
    a.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    a.close()
    expect_bytes(SPEED + LIGHT, 1)
    b.expect("MTAS1<;>V0")

    # Q stops the train.
    b.send("MTAS1<;>V9")
    expect_bytes(SPEED + 1 + LIGHT, 1)
    b.send("Q")
    expect_bytes(SPEED + LIGHT, 1)
    b.close()

    # A heartbeat that runs out stops the train once; the client stays.
    c = Phone("C", port, transcript)
    c.expect("*10")
    c.send("MT+S1<;>S1")
    c.expect("MTAS1<;>s8")
    c.send("*+")
    c.send("MTAS1<;>V18")
    expect_bytes(SPEED + 2 + LIGHT, 1)
    c.expect("MTAS1<;>V0", timeout=TIMEOUT)
    expect_bytes(SPEED + LIGHT, 1)
    # A late line does not start it again.
    c.send("*")
    check("MTAS1<;>V18" not in c.quiet(1.0), "the late heartbeat restarted the train")

    # A release leaves the locomotive as it is.
    c.send("MTAS1<;>V27")
    expect_bytes(SPEED + 3 + LIGHT, 1)
    c.send("MT-S1<;>r")
    c.expect("MT-S1<;>")
    c.close()
    time.sleep(1.0)
    check(station.commands() == expected, f"a release stopped the train: {station.commands()}")
    state = driver("state")
    check("pos=3" in state.split(), f"the panel does not show step 3: {state!r}")

    noise_and_limits(driver, station, port, transcript, expected, expect_bytes)

    driver("click", "1027")  # Exit
    driver("msgbox", "10000", "Are you sure?")
    driver("answer", "1", "Are you sure?")
    return expected


def noise_and_limits(driver, station, port, transcript, expected, expect_bytes):
    """Clients sending garbage, over-long lines and floods, and more clients
    than the server takes: nothing reaches the line, the panel still answers
    a click, and a client that behaves is served throughout."""
    import random
    rng = random.Random(7)
    good = Phone("G", port, transcript)
    good.expect("*10")
    good.send("MT+S1<;>S1")
    good.expect("MTAS1<;>s8")

    noisy = []
    for i in range(4):
        n = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        noisy.append(n)
    garbage = [
        bytes(rng.randrange(256) for _ in range(20000)),
        b"M" * 5000 + b"\n",                       # longer than a line may be
        b"MTAS1<;>V99\n" * 3,                       # a throttle that holds nothing
        b"MT+S100<;>S100\nMT+L0<;>L0\nMTAS1<;>V-5\nPPA7\n\x00\x01PPA0\n",
        b"MTAS1<;>V12",                              # half a line, never ended
    ]
    for n in noisy:
        for chunk in garbage:
            try:
                n.sendall(chunk)
            except OSError:
                break  # the server may close a client that floods
    # A flood of lines from one client, faster than a person could.
    flood = noisy[0]
    try:
        flood.sendall(b"*\n" * 3000)
    except OSError:
        pass

    # More clients than the server takes: the one too many is told why and
    # closed, without a greeting.
    extra = []
    refused = None
    for i in range(20):
        c = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        extra.append(c)
    for c in extra:
        c.settimeout(3)
        data = b""
        try:
            while b"\n" not in data:
                chunk = c.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            pass
        if data.startswith(b"HM"):
            refused = data
            break
    check(refused is not None and b"16" in refused, f"no client was refused with a reason: {refused!r}")
    check(b"VN2.0" not in refused, f"the refused client got a greeting: {refused!r}")
    for c in extra + noisy:
        c.close()

    # The panel still answers a click with exactly its bytes, and the phone
    # that behaved sees it; nothing else reached the line.
    driver("click", "1006")  # F3
    expect_bytes(FUNCTIONS + 1 + 2 + 4, 1)
    good.expect("MTAS1<;>F13")
    good.send("MTAS1<;>V0")
    expect_bytes(SPEED + LIGHT, 1)
    good.send("Q")  # stops its train once more
    expect_bytes(SPEED + LIGHT, 1)
    good.close()
    time.sleep(1.0)
    check(station.commands() == expected, f"noise reached the line: {station.commands()}")


def main():
    if len(sys.argv) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    tree, simulator, template, work = (os.path.realpath(p) for p in sys.argv[1:])
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    ferrox_exe = f"{tree}/win32/ferrox.exe"
    driver_exe = f"{tree}/tests/e2e/e2e_driver.exe"
    for f in (ferrox_exe, driver_exe, simulator):
        if not os.path.exists(f):
            print(f"FAIL: {f} is missing: build it (cmake --build --preset windows)", file=sys.stderr)
            return 1
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run(["bash", f"{root}/scripts/wine_prefix.sh", "--copy-to", f"{work}/prefix", template],
                   check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, WINEPREFIX=f"{work}/prefix", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    children = []
    transcript = Transcript(f"{work}/transcript.txt")
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.PIPE, stderr=open(f"{work}/xvfb.log", "w"), text=True)
        children.append(xvfb)
        env["DISPLAY"] = ":" + xvfb.stdout.readline().strip()
        while subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            time.sleep(0.05)
        subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        link = f"{work}/prefix/com1.pty"
        sim = subprocess.Popen([simulator, "--link", link, "--log", f"{work}/station.jsonl", "--quiet"],
                               stdout=open(f"{work}/station.out", "w"), stderr=subprocess.STDOUT)
        children.append(sim)
        for _ in range(200):
            if os.path.islink(link):
                break
            time.sleep(0.05)
        check(os.path.islink(link), "ferrox-sim made no link")
        station = Station(f"{work}/station.jsonl")

        def start(*arguments, log):
            return subprocess.Popen(["wine", ferrox_exe, *arguments], cwd=work, env=env,
                                    stdout=open(f"{work}/{log}", "w"), stderr=subprocess.STDOUT)

        driver = Driver(driver_exe, work, env)

        # A bad argument: shown, and the program ends with 2 before any window.
        bad = start("--withrottle=70000", log="bad-argument.out")
        children.append(bad)
        shown = driver("msgbox", "60000", "Ferrox")
        driver("answer", "1", "Ferrox")
        check(bad.wait(timeout=TIMEOUT) == 2, f"a bad argument ended with {bad.returncode}, not 2")
        check("65535" in open(f"{work}/bad-argument.out").read(), "the bad argument's message is not on stderr")

        # A port in use: shown, and the panel runs without the server.
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            busy = taken.getsockname()[1]
            ferrox = start(f"--withrottle={busy}", "--listen", "127.0.0.1", "--no-announce",
                           log="port-in-use.out")
            children.append(ferrox)
            driver("msgbox", "60000", "Ferrox")
            driver("answer", "1", "Ferrox")
            driver("panel", "60000")
            driver("click", "1027")
            driver("msgbox", "10000", "Are you sure?")
            driver("answer", "1", "Are you sure?")
            check(ferrox.wait(timeout=TIMEOUT) == 0, "the panel without its server did not end with 0")
        check("another program is using that port" in open(f"{work}/port-in-use.out").read(),
              "the port in use is not named")

        # A driver of its own for the panel under test: it keeps the panel it found.
        driver.quit()
        driver = Driver(driver_exe, work, env)
        port = free_port()
        ferrox = start(f"--withrottle={port}", "--listen", "127.0.0.1", "--no-announce", log="ferrox.out")
        children.append(ferrox)
        for _ in range(600):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        expected = drive_and_follow(driver, station, port, transcript)
        check(ferrox.wait(timeout=TIMEOUT) == 0, f"ferrox.exe ended with {ferrox.returncode}")
        driver.quit()
        transcript.note("station: " + " | ".join(" ".join(str(b) for b in c) for c in station.commands()))
        check(station.commands() == expected, f"station received {station.commands()}, expected {expected}")
        print(f"ok: phones drove ferrox.exe; transcript in {work}/transcript.txt")
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for child in reversed(children):
            if child.poll() is None:
                child.kill()
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
