#!/usr/bin/python3
"""Writes src/app/startup_order.txt: the functions of App that a start runs.

App's link places these functions together at the front of its code
(src/app/CMakeLists.txt), so a start maps a few hundred kilobytes of App's
code instead of most of its six megabytes: the loader maps a library's code
in blocks around each page first touched, and start-up code scattered
across the library touched nearly every block.

The program is started under valgrind's callgrind (Debian package valgrind)
with --quit-after-first-frame, once on a new data folder and once on the
folder as the first start left it; every function of App that either start
ran is listed, by its symbol. Run it from a build of the program whose
objects have one section per function, and commit the list when start-up
code has changed:

    scripts/startup_order.py build/test
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "src", "app", "startup_order.txt")


def functions_run(program, data_dir, out_file):
    env = dict(os.environ, KALVENTO_DATA_DIR=data_dir, QT_QPA_PLATFORM="offscreen")
    subprocess.run(
        ["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
         "--callgrind-out-file=" + out_file, program, "--quit-after-first-frame"],
        env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The profile names each function after the object it lives in; only
    # functions with costs of their own (fn=) ran.
    found = []
    obj = ""
    with open(out_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                obj = line[3:].strip()
            elif line.startswith("fn="):
                name = line[3:].strip()
                if os.path.basename(obj).startswith("libApp.so") and name and not name.startswith("0x"):
                    found.append(name)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/startup_order.py <build-dir>")
    program = os.path.join(os.path.abspath(sys.argv[1]), "src", "host", "Kalvento")
    seen = set()
    order = []
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        os.mkdir(data)
        for run in ("first", "next"):
            for name in functions_run(program, data, os.path.join(tmp, run + ".out")):
                # A clone the compiler made of a function keeps its own name.
                name = re.sub(r"'\d+$", "", name)
                # A complete-object constructor or destructor is an alias of
                # the base-object one, whose section holds the code.
                for candidate in (name, re.sub(r"([CD])1E", r"\g<1>2E", name, count=1)):
                    if candidate not in seen:
                        seen.add(candidate)
                        order.append(candidate)
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write("# Functions of App run by a start (scripts/startup_order.py); placed first in its code.\n")
        for name in order:
            f.write(name + "\n")
    print(f"{len(order)} functions written to {os.path.relpath(OUTPUT, ROOT)}")


if __name__ == "__main__":
    main()
