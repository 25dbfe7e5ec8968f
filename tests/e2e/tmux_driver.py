"""A terminal a test can type into and read back: kordex in a tmux session of
its own (private server socket), at a fixed size, in the C.UTF-8 locale."""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest
import uuid


class Terminal:
    def __init__(self, command, cwd, columns=80, rows=25, env=None):
        self.socket = "kordex-e2e-" + uuid.uuid4().hex[:12]
        self.cwd = cwd
        self.scratch = tempfile.TemporaryDirectory(prefix="kordex-e2e-tmux-")
        self.status_file = os.path.join(self.scratch.name, "status")
        environment = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        environment.update(env or {})
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in environment.items())
        # The shell stays after the program so that its last screen can be
        # read; it records the program's exit status.
        shell = (f"cd {shlex.quote(cwd)} && env {exports} {command}; "
                 f"echo $? > {shlex.quote(self.status_file)}; while :; do sleep 60; done")
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows),
                   "sh", "-c", shell)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True)

    def keys(self, *keys):
        """tmux key names, for example "q", "Enter", "C-c"."""
        self._tmux("send-keys", "-t", "0", *keys)

    def text(self, *keys):
        """Literal text."""
        self._tmux("send-keys", "-t", "0", "-l", *keys)

    def screen(self, colours=False):
        args = ["capture-pane", "-p", "-t", "0"]
        if colours:
            args.insert(1, "-e")
        return self._tmux(*args).stdout

    def rows(self):
        return self.screen().split("\n")

    def wait_for(self, pattern, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if re.search(pattern, screen, re.MULTILINE):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"{pattern!r} did not appear; the screen:\n{screen}")
            time.sleep(0.05)

    def wait_until(self, present, absent, timeout=30.0):
        """Waits for a screen that shows every pattern of `present` and none
        of `absent`: a state, not a moment on the way to it."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if all(re.search(p, screen, re.MULTILINE) for p in present) and \
                    not any(re.search(p, screen, re.MULTILINE) for p in absent):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"{present!r} without {absent!r} did not appear; the screen:\n{screen}")
            time.sleep(0.05)

    def program_pid(self):
        """The pid of the program the pane's shell is running."""
        shell = self._tmux("display-message", "-p", "-t", "0", "#{pane_pid}").stdout.strip()
        out = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def exit_status(self, timeout=30.0):
        """Waits for the program to end and returns its exit status."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self.status_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen:\n" + self.screen())
            time.sleep(0.05)

    def close(self):
        self._tmux("kill-server", check=False)
        self.scratch.cleanup()


def temporary_directory():
    return tempfile.TemporaryDirectory(prefix="kordex-e2e-")


class BenchTestCase(unittest.TestCase):
    """A test's own working directory (drive C:) and simulated card's bench
    (the default directory, under its own XDG_STATE_HOME), and at most one
    terminal, closed at the end. `kordex` is the program under test."""

    kordex = None

    def setUp(self):
        self.dir_holder = temporary_directory()
        self.dir = self.dir_holder.name
        self.state_holder = temporary_directory()
        self.sim_dir = os.path.join(self.state_holder.name, "kordex", "sim")
        self.env = {"XDG_STATE_HOME": self.state_holder.name}
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.dir_holder.cleanup()
        self.state_holder.cleanup()

    def run_sim(self, *args):
        """kordex sim on this test's bench, without a terminal."""
        return subprocess.run([self.kordex, "sim", *args], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60,
                              env={**os.environ, **self.env})


def main(module_globals):
    """Runs the tests of a module on the program the command line names
    (--kordex, made absolute), given to the module as KORDEX and to every
    BenchTestCase; the rest of the command line is unittest's."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--kordex", required=True)
    args, rest = parser.parse_known_args()
    module_globals["KORDEX"] = BenchTestCase.kordex = os.path.abspath(args.kordex)
    unittest.main(module=module_globals["__name__"], argv=[sys.argv[0], "-v", *rest])
