#!/usr/bin/env python3
"""Every command of the README's shell examples runs as written, from the top
of the repository, after the two set-up commands (which this test is run by,
so their block is not run again), and succeeds. The simulated card's bench
is one of this test's own.

With --install-route, the README's install route also runs as written, in a
fresh copy of the repository with a home of the test's own: the build it
names, the install for oneself and the Debian package; what it installs is
what the README says it installs. (The routes that need root are left out.)"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parent.parent.parent


def commands():
    text = (TOP / "README.md").read_text(encoding="utf-8")
    for block in re.findall(r"^```sh\n(.*?)^```", text, re.MULTILINE | re.DOTALL):
        if "tools/test" in block:
            continue  # the set-up commands themselves
        for line in block.splitlines():
            command = line.split("#", 1)[0].strip()
            if command:
                yield command


def install_route():
    """The commands of the console blocks of the README's "Installing", those
    that need no root."""
    text = (TOP / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Installing\n(.*?)^## ", text, re.MULTILINE | re.DOTALL).group(1)
    for block in re.findall(r"^```console\n(.*?)^```", section, re.MULTILINE | re.DOTALL):
        for line in block.splitlines():
            if not line.startswith("$ "):
                continue
            command = line[2:].split("#", 1)[0].strip()
            if command and not command.startswith("sudo "):
                yield command


# What the README says an install puts under its prefix.
INSTALLED = [
    "bin/kordex",
    *(f"share/man/man1/{page}.1.gz" for page in ("kordex", "kordex-sim", "kordex-run", "kordex-recipe",
                                                 "kordex-record")),
    "share/bash-completion/completions/kordex",
    *(f"share/doc/kordex/{doc}" for doc in ("README.md", "NEWS", "copyright", "changelog.gz")),
]


def fresh_copy(into: pathlib.Path):
    """The repository's files as a clone would have them, without any build."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=TOP,
                            capture_output=True, check=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = TOP / name
        if not source.is_file():
            continue  # deleted in the work tree
        target = into / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)


def check_install_route(failures):
    commands = list(install_route())
    if not any("--install" in c for c in commands):
        failures.append("no install command found under the README's Installing")
        return
    with tempfile.TemporaryDirectory(prefix="kordex-install-") as scratch:
        tree = pathlib.Path(scratch) / "kordex"
        home = pathlib.Path(scratch) / "home"
        home.mkdir()
        fresh_copy(tree)
        env = {**os.environ, "HOME": str(home)}
        for command in commands:
            done = subprocess.run(["bash", "-c", command], cwd=tree, env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=1800)
            if done.returncode != 0:
                failures.append(f"install route: {command}: status {done.returncode}\n{done.stderr}")
                return
        prefix = home / ".local"
        missing = [f for f in INSTALLED if not (prefix / f).is_file()]
        if missing:
            failures.append(f"install route: not installed under ~/.local: {', '.join(missing)}")
        else:
            version = subprocess.run([str(prefix / "bin/kordex"), "--version"], capture_output=True, text=True)
            if version.returncode != 0 or not version.stdout.startswith("kordex "):
                failures.append(f"install route: the installed kordex --version: {version.stdout!r}")
        packages = list((tree / "build").glob("kordex_*.deb"))
        if len(packages) != 1:
            failures.append(f"install route: the Debian package was not built: {packages}")
        else:
            listing = subprocess.run(["dpkg-deb", "-c", str(packages[0])], capture_output=True, text=True).stdout
            if "./usr/bin/kordex" not in listing:
                failures.append("install route: the Debian package holds no usr/bin/kordex")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--install-route", action="store_true")
    args = parser.parse_args()
    failures = []
    ran = 0
    with tempfile.TemporaryDirectory(prefix="kordex-readme-") as state:
        env = {**os.environ, "XDG_STATE_HOME": state}
        for command in commands():
            ran += 1
            done = subprocess.run(["bash", "-c", command], cwd=TOP, env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=300)
            if done.returncode != 0:
                failures.append(f"{command}: status {done.returncode}\n{done.stderr}")
    if ran == 0:
        failures.append("no commands found in the README")
    if args.install_route:
        check_install_route(failures)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
