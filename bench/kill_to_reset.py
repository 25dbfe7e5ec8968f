#!/usr/bin/env python3
"""From kill(2) to the card's reset: kordex runs on a simulated card of a
scratch bench, in a terminal of its own (a pty at 80 x 25), and is killed
with SIGKILL once its guardian is up; the guardian's reset stamp in the
bench's card state (CLOCK_MONOTONIC) less a stamp taken just before the kill
is the figure. The reference, in the same run: from the same stamp to the
moment this script, kordex's parent, has reaped it (the kernel's own word of
the death). Median and maximum of each over the kills, and their ratios.

usage: bench/kill_to_reset.py --kordex build/src/kordex [--kills 20]
"""

import argparse
import fcntl
import os
import pty
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

# The card state file's words (a CardState, in the machine's byte order).
DRIVER_PID = 56
GUARDIAN_PID = 60
RESET_NS = 64


def words(path):
    try:
        with open(path, "rb") as f:
            data = f.read(72)
    except FileNotFoundError:
        return None
    if len(data) < 72:
        return None
    driver, guardian = struct.unpack_from("=ii", data, DRIVER_PID)
    (reset,) = struct.unpack_from("=Q", data, RESET_NS)
    return driver, guardian, reset


def start(kordex, workdir, state_home):
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(workdir)
        env = {**os.environ, "XDG_STATE_HOME": state_home, "TERM": "xterm", "LANG": "C.UTF-8"}
        os.execve(kordex, [kordex], env)
    return pid, master


def drain(master):
    """Reads what kordex drew, so that it never blocks on a full terminal."""
    try:
        while True:
            fl = fcntl.fcntl(master, fcntl.F_GETFL)
            fcntl.fcntl(master, fcntl.F_SETFL, fl | os.O_NONBLOCK)
            if not os.read(master, 65536):
                return
    except (BlockingIOError, OSError):
        return


def one_kill(kordex, workdir, state_home, card):
    pid, master = start(kordex, workdir, state_home)
    deadline = time.monotonic() + 10
    while True:
        drain(master)
        w = words(card)
        if w and w[0] == pid and w[1] != 0:
            break
        if time.monotonic() > deadline:
            raise SystemExit("kordex never came up with its guardian")
        time.sleep(0.005)
    previous_reset = w[2]
    time.sleep(0.05)  # at its menu, the base told
    before = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    reaped = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    deadline = time.monotonic() + 5
    while True:
        w = words(card)
        if w and w[2] != previous_reset:
            break
        if time.monotonic() > deadline:
            raise SystemExit("the guardian never reset the card")
        time.sleep(0.0005)
    drain(master)
    os.close(master)
    return (w[2] - before) / 1e6, (reaped - before) / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kordex", required=True)
    parser.add_argument("--kills", type=int, default=20)
    args = parser.parse_args()
    kordex = os.path.abspath(args.kordex)
    with tempfile.TemporaryDirectory(prefix="kordex-kill-") as scratch:
        workdir = os.path.join(scratch, "work")
        state_home = os.path.join(scratch, "state")
        os.makedirs(workdir)
        card = os.path.join(state_home, "kordex", "sim", "card")
        resets, reaps = [], []
        for _ in range(args.kills):
            reset, reap = one_kill(kordex, workdir, state_home, card)
            resets.append(reset)
            reaps.append(reap)
    print(f"kill to reset over {args.kills} kills (ms)")
    print(f"  {'':10} {'median':>8} {'max':>8}")
    print(f"  {'reset':10} {statistics.median(resets):8.2f} {max(resets):8.2f}")
    print(f"  {'reference':10} {statistics.median(reaps):8.2f} {max(reaps):8.2f}   (kill to reaped by the parent)")
    print(f"  ratio      {statistics.median(resets) / statistics.median(reaps):8.2f}x "
          f"{max(resets) / max(reaps):8.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
