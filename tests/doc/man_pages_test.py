#!/usr/bin/env python3
"""The manual pages: each formats without a warning from man (groff) and
from mandoc's lint, and each says what its command's --help says: the same
options, and for kordex sim the same verbs and faults, for kordex run the
same steps, the screen texts it quotes as the program has them, and the
version kordex gives (as the package's changelog does)."""
import argparse
import os
import re
import subprocess
import sys
import unittest

KORDEX = None
DOC = None

# Each page and the command line whose --help it documents.
PAGES = {
    "kordex.1": [],
    "kordex-sim.1": ["sim"],
    "kordex-run.1": ["run"],
    "kordex-recipe.1": ["recipe"],
    "kordex-record.1": ["record"],
}

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*|/BW)")


def help_text(words):
    done = subprocess.run([KORDEX, *words, "--help"], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=10)
    if done.returncode != 0:
        raise AssertionError(f"kordex {' '.join(words)} --help: status {done.returncode}\n{done.stderr}")
    return done.stdout


def help_options(text):
    """The options of a --help: those of its first synopsis (its indented
    lines, up to another command's) and of its option lines (two spaces, then
    the option). --help itself is every command's."""
    lines = text.splitlines()
    synopsis = [lines[0]]
    for line in lines[1:]:
        if not line.startswith(" ") or line.lstrip().startswith("kordex "):
            break
        synopsis.append(line)
    described = [line for line in lines if re.match(r"  (--|/BW)", line)]
    return set(OPTION.findall("\n".join(synopsis + described))) | {"--help"}


def help_entries(text, pattern):
    return {m.group(1) for line in text.splitlines() if (m := re.match(pattern, line))}


def page_source(name):
    with open(os.path.join(DOC, name), encoding="utf-8") as f:
        return f.read()


def plain(roff):
    """A line of the page as it reads: no macro name, quotes, font changes or
    escapes for the minus sign."""
    line = re.sub(r"^\.\w+\s*", "", roff)
    line = re.sub(r"\\f[BIRP]|\\c|\\&|\"", "", line)
    return line.replace("\\-", "-")


def section_tags(source, section):
    """The tag lines of the .TP paragraphs of one section, as they read."""
    tags = []
    inside = False
    lines = source.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            inside = line[4:].strip().strip('"') == section
        elif inside and line == ".TP" and i + 1 < len(lines):
            tags.append(plain(lines[i + 1]))
    return tags


class ManPages(unittest.TestCase):
    def test_every_page_formats_without_a_warning(self):
        for page in PAGES:
            path = os.path.join(DOC, page)
            for width in ("80", "60"):
                with self.subTest(page=page, formatter="man", width=width):
                    done = subprocess.run(["man", "--warnings", "-l", path], capture_output=True, text=True,
                                          env={**os.environ, "MANWIDTH": width})
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(done.stderr, "")
                    self.assertIn("NAME", done.stdout)
            with self.subTest(page=page, formatter="mandoc"):
                done = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", path], capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_each_page_has_the_options_of_its_help(self):
        for page, words in PAGES.items():
            with self.subTest(page=page):
                documented = set(OPTION.findall("\n".join(section_tags(page_source(page), "OPTIONS"))))
                self.assertEqual(documented, help_options(help_text(words)))

    def test_the_sim_page_has_every_verb_and_fault_of_its_help(self):
        text = help_text(["sim"])
        tags = section_tags(page_source("kordex-sim.1"), "VERBS")
        self.assertEqual({t.split()[0] for t in tags}, help_entries(text, r"  ([a-z][a-z-]*)\b"))
        self.assertEqual({t.split()[2] for t in tags if t.startswith("fault ")},
                         help_entries(text, r"  fault N ([a-z-]+)"))

    def test_the_run_page_has_every_step_of_its_help(self):
        text = help_text(["run"])
        steps = set()
        for line in text.split("STEP is one of", 1)[1].split("\n\n", 1)[0].splitlines():
            # A step, then its description after two spaces or more.
            steps |= set(re.findall(r"(?:^|\s{2})([a-z]+=?)(?:FILE)?\s{2,}", line))
        tags = section_tags(page_source("kordex-run.1"), "STEPS")
        self.assertEqual({re.match(r"[a-z]+=?", t).group(0) for t in tags}, steps)
        self.assertEqual(steps, {"blank", "erase", "program", "verify", "read=", "auto"})

    def test_every_text_a_page_quotes_is_one_the_program_shows(self):
        # The screen texts a page quotes, between \(lq and \(rq, stand in the
        # program's source as the start of a string literal.
        sources = []
        for folder, _, files in os.walk(os.path.join(DOC, os.pardir, "src")):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        sources.append(f.read())
        sources = "\n".join(sources)
        quoted = 0
        for page in PAGES:
            for text in re.findall(r"\\\(lq(.*?)\\\(rq", page_source(page), re.S):
                quoted += 1
                with self.subTest(page=page, text=text):
                    self.assertIn('"' + plain(" ".join(text.split())), sources)
        self.assertGreater(quoted, 0)

    def test_every_page_carries_the_version_of_kordex(self):
        version = subprocess.run([KORDEX, "--version"], capture_output=True, text=True).stdout.strip()
        for page in PAGES:
            with self.subTest(page=page):
                title = page_source(page).splitlines()[0]
                self.assertRegex(title, r'^\.TH \S+ 1 \d{4}-\d{2}-\d{2} "' + re.escape(version) + '"')


    def test_the_package_changelog_is_of_this_version(self):
        version = subprocess.run([KORDEX, "--version"], capture_output=True, text=True).stdout.split()[-1]
        with open(os.path.join(DOC, "changelog"), encoding="utf-8") as f:
            self.assertRegex(f.readline(), r"^kordex \(" + re.escape(version) + r"\) ")


def main():
    global KORDEX, DOC
    parser = argparse.ArgumentParser()
    parser.add_argument("--kordex", required=True)
    parser.add_argument("--doc", required=True)
    args, rest = parser.parse_known_args()
    KORDEX = os.path.abspath(args.kordex)
    DOC = os.path.abspath(args.doc)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
