#!/usr/bin/env python3
"""Every command of the README's shell examples runs as written, from the top
of the repository, after the two set-up commands (which this test is run by,
so their block is not run again), and succeeds. The simulated card's bench
is one of this test's own."""
import os
import pathlib
import re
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


def main() -> int:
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
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
