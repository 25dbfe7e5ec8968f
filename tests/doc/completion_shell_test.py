#!/usr/bin/env python3
"""The bash completion in a real interactive bash under tmux: Tab completes
a device name across its colon and its '/' on the command line itself, as
readline inserts it, and lists the choices on a second Tab."""
import argparse
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from tmux_driver import Terminal, temporary_directory  # noqa: E402

KORDEX = None
COMPLETION = None


class CompletionInBash(unittest.TestCase):
    def setUp(self):
        self.dir_holder = temporary_directory()
        bin_dir = os.path.join(self.dir_holder.name, "bin")
        os.mkdir(bin_dir)
        os.symlink(KORDEX, os.path.join(bin_dir, "kordex"))
        env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "PS1": "$ ",
               "HOME": self.dir_holder.name, "TERM": "xterm", "HISTFILE": ""}
        self.term = Terminal("bash --norc --noprofile -i", self.dir_holder.name, columns=100, rows=20, env=env)
        self.term.text(f"source {COMPLETION}")
        self.term.keys("Enter")
        self.term.keys("C-l")
        self.term.wait_for(r"^\$\s*$")

    def tearDown(self):
        self.term.close()
        self.dir_holder.cleanup()

    def after_tab(self, text, want):
        """Types `text` and Tab, then a mark, so that a space readline put
        after a whole word shows (the screen loses trailing blanks); the line
        must read `want` and the mark. The mark goes again."""
        self.term.text(text)
        self.term.keys("Tab")
        self.term.text("|")
        screen = self.term.wait_for("^" + re.escape("$ " + want + "|") + "$")
        self.term.keys("BSpace")
        return screen

    def test_a_device_name_completes_across_its_colon(self):
        self.after_tab("kordex sim insert 2 INT", "kordex sim insert 2 INTEL:2")
        self.after_tab("8", "kordex sim insert 2 INTEL:28F010 ")

    def test_names_with_a_slash_are_listed_and_completed(self):
        self.after_tab("kordex run --device=TOSHIBA:54/", "kordex run --device=TOSHIBA:54/H100")
        self.term.keys("Tab", "Tab")
        screen = self.term.wait_for(r"^54/H1000\s+54/H1001\s*$")
        self.assertNotIn("TOSHIBA:54/H1000", screen)  # each choice as the word bash replaces
        self.after_tab("1", "kordex run --device=TOSHIBA:54/H1001 ")


def main():
    global KORDEX, COMPLETION
    parser = argparse.ArgumentParser()
    parser.add_argument("--kordex", required=True)
    parser.add_argument("--completion", required=True)
    args, rest = parser.parse_known_args()
    KORDEX = os.path.abspath(args.kordex)
    COMPLETION = os.path.abspath(args.completion)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
