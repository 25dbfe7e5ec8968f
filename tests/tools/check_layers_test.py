#!/usr/bin/env python3
"""The layer check on the tree as it is, and on copies of it with an
include planted that runs back up: each must be refused and named."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parent.parent.parent
CHECK = TOP / "tools" / "check_layers"

PLANTED = [
    # (file, include, what the refusal names)
    ("buffer/buffer_store.cpp", "app/programmer.h", "buffer includes app/programmer.h"),
    ("buffer/buffer_store.h", "buffer/structure_menu.h", "buffer windows is not below buffer"),
    ("sim/chip.cpp", "console/console.h", "console is not below sim"),
    ("catalogue/catalogue.cpp", "console/console.h", "console is not below catalogue"),
    ("mapping/target_zone.cpp", "catalogue/selection.h", "catalogue windows is not below mapping windows"),
    ("job/derivation.cpp", "catalogue/catalogue.h", "catalogue is not below job"),
]


def run(src: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


def main() -> int:
    failures = []
    clean = run(TOP / "src")
    if clean.returncode != 0:
        failures.append("the tree itself is refused:\n" + clean.stderr)
    for file, header, named in PLANTED:
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            shutil.copytree(TOP / "src", src)
            target = src / file
            target.write_text(f'#include "{header}"\n' + target.read_text())
            got = run(src)
            if got.returncode == 0 or named not in got.stderr:
                failures.append(f"{header} planted in {file} not refused as '{named}': {got.stderr!r}")
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
