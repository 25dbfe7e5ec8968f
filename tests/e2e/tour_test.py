#!/usr/bin/env python3
"""The README's "Five minutes with kordex" as a newcomer follows it: in a new
home directory (so on a new bench, at its default place), each shell command
of the tour runs and prints what the tour shows, "kordex" starts in a
terminal of 80 x 26 under tmux, each "Keys:" line is typed, and the screen
must come to be the capture that follows it (the file browser's dates
aside); after the last keys kordex has ended and left the line the tour
shows. Then every chip holds its share of the tour's file in Split 4.

With --print it prints each screen as it comes instead, for the README."""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import Terminal  # noqa: E402

KORDEX = None
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
PRINT = False
# The home directory the tour's captures show.
SHOWN_HOME = "/home/you"
# tmux key names of the <kbd> names the tour uses.
KEY_NAMES = {"Enter": "Enter", "Esc": "Escape", "F12": "F12", "Tab": "Tab"}


def tour_steps():
    """The tour, in order: ("commands", [(command, output)]), ("keys", [(kind,
    text)]) and ("capture", text)."""
    text = README.read_text(encoding="utf-8")
    start = text.index("\n## Five minutes with kordex\n")
    end = text.find("\n## ", start + 1)
    lines = text[start:end if end >= 0 else len(text)].splitlines()
    steps = []
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^```(console|text)$", line)
        if fence:
            body = []
            i += 1
            while lines[i] != "```":
                body.append(lines[i])
                i += 1
            if fence.group(1) == "console":
                commands = []
                for row in body:
                    if row.startswith("$ "):
                        commands.append([row[2:], []])
                    else:
                        commands[-1][1].append(row)
                steps.append(("commands", [(c, "\n".join(out)) for c, out in commands]))
            else:
                steps.append(("capture", "\n".join(body)))
        elif line.startswith("Keys:"):
            keys = re.findall(r"<kbd>([^<]+)</kbd>|`([^`]+)`", line)
            steps.append(("keys", [("key", k) if k else ("text", t) for k, t in keys]))
        i += 1
    return steps


def normal(screen, dates=True):
    """A screen as the captures hold it: no blanks at the ends of rows or
    after the last row; and, to compare, the file browser's dates (the
    files' own, MM-DD-YY with the year since 1900) all alike."""
    rows = [row.rstrip() for row in screen.split("\n")]
    if dates:
        rows = [re.sub(r"(?<=\d  )\d\d-\d\d-\d{2,3}(?= )", "MM-DD-YYY", row) for row in rows]
    while rows and not rows[-1]:
        rows.pop()
    return "\n".join(rows)


class Tour(unittest.TestCase):
    def setUp(self):
        self.home_holder = tempfile.TemporaryDirectory(prefix="kordex-tour-")
        self.home = self.home_holder.name
        bin_dir = os.path.join(self.home, ".tour-bin")
        os.mkdir(bin_dir)
        os.symlink(KORDEX, os.path.join(bin_dir, "kordex"))
        # A newcomer's environment: kordex on the PATH, a home of their own,
        # the state directory at its default place.
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update({"HOME": self.home, "PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                         "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.cwd = self.home
        self.term = None
        self.maxDiff = None

    def tearDown(self):
        if self.term:
            self.term.close()
        self.home_holder.cleanup()

    def shown(self, text):
        return text.replace(self.home, SHOWN_HOME)

    def run_command(self, command, output):
        if command == "kordex":
            self.term = Terminal("env -u XDG_STATE_HOME -u XDG_RUNTIME_DIR kordex", self.cwd, columns=80, rows=26,
                                 env={k: self.env[k] for k in ("HOME", "PATH")})
            return
        with tempfile.NamedTemporaryFile(mode="r") as where:
            done = subprocess.run(["bash", "-c", 'eval "$1"; status=$?; pwd > "$2"; exit $status', "tour",
                                   command, where.name], cwd=self.cwd, env=self.env, capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL, timeout=60)
            self.cwd = where.read().strip() or self.cwd
        self.assertEqual(done.returncode, 0, f"{command}: {done.stderr}")
        self.assertEqual(done.stderr, "", command)
        if PRINT:
            print(f"$ {command}\n{self.shown(done.stdout)}")
        else:
            self.assertEqual(self.shown(done.stdout).rstrip("\n"), output, command)

    def settled(self, quiet=0.25):
        """Waits for the screen to stay as it is for `quiet` seconds, as a
        person looks before the next key (kordex drops keys typed ahead of
        some windows)."""
        deadline = time.monotonic() + 60
        last = None
        while time.monotonic() < deadline:
            screen = self.term.screen()
            if screen == last:
                return
            last = screen
            time.sleep(quiet)

    def type_keys(self, keys):
        self.assertIsNotNone(self.term, "keys before kordex started")
        for kind, name in keys:
            self.settled()
            if kind == "text":
                self.term.text(name)
            elif name in KEY_NAMES:
                self.term.keys(KEY_NAMES[name])
            else:
                self.assertEqual(len(name), 1, f"no such key: {name}")
                self.term.text(name)

    def ended(self):
        try:
            with open(self.term.status_file) as f:
                return f.read().strip() != ""
        except FileNotFoundError:
            return False

    def after_the_end(self):
        """What the terminal shows after kordex, its wrapped lines joined."""
        return self.term._tmux("capture-pane", "-p", "-J", "-t", "0").stdout

    def see(self, capture, timeout=60.0):
        deadline = time.monotonic() + timeout
        if PRINT:
            # A run shows nothing new for a while as it verifies.
            self.settled(quiet=5)
            shown = self.after_the_end() if self.ended() else self.term.screen()
            print("```text\n" + self.shown(normal(shown, dates=False)) + "\n```\n")
            return
        capture = normal(capture)
        while True:
            if self.ended():
                self.assertEqual(self.term.exit_status(), 0)
                self.assertEqual(self.shown(normal(self.after_the_end())), capture)
                return
            screen = normal(self.term.screen())
            if screen == capture:
                return
            if time.monotonic() > deadline:
                self.assertEqual(screen, capture, "the screen did not come to be the tour's capture")
            time.sleep(0.1)

    def test_the_tour_as_written(self):
        steps = tour_steps()
        kinds = [kind for kind, _ in steps]
        self.assertIn("keys", kinds)
        self.assertIn("capture", kinds)
        for kind, content in steps:
            if kind == "commands":
                for command, output in content:
                    self.run_command(command, output)
            elif kind == "keys":
                self.type_keys(content)
            else:
                self.see(content)
        self.assertTrue(self.ended(), "kordex still runs at the end of the tour")

        # The chips: each holds every fourth byte of the file, from its own
        # first one, then the zeros of the rest of the buffer.
        with open(os.path.join(self.home, "kordex-tour", "tour.txt"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 4000)
        size = 128 * 1024
        for socket in range(1, 5):
            done = subprocess.run(["kordex", "sim", "dump", str(socket), "-"], env=self.env, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            share = data[socket - 1::4]
            self.assertEqual(done.stdout, share + bytes(size - len(share)), f"socket {socket}")


def main():
    global KORDEX, PRINT
    parser = argparse.ArgumentParser()
    parser.add_argument("--kordex", required=True)
    parser.add_argument("--print", action="store_true")
    args, rest = parser.parse_known_args()
    KORDEX = os.path.abspath(args.kordex)
    PRINT = args.print
    if shutil.which("tmux") is None:
        sys.exit("tour_test: tmux is needed")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
