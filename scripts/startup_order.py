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
ran is listed, by its symbol. Run it on the builds of the program whose
objects have one section per function, and commit the list when start-up
code has changed:

    scripts/startup_order.py build/test build/release

Both configured with -DKALVENTO_STARTUP_ORDER=OFF: valgrind does not name
the functions of the section the order puts them in (the script stops on a
build that has it). Give it both builds: the suite's (unity batches, -O2)
and scripts/run.sh's (one object per source, -O3) inline differently, and a
start of run.sh's build runs 361 functions of App that the suite's build
does not have. With the suite's list alone, run.sh's build peaked about
2 MB higher at its first frame. The list is their union, first build first.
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


def add_functions_run(program, data_dir, out_file, seen, order):
    for name in functions_run(program, data_dir, out_file):
        # A clone the compiler made of a function keeps its own name.
        name = re.sub(r"'\d+$", "", name)
        # A complete-object constructor or destructor is an alias of the
        # base-object one, whose section holds the code.
        for candidate in (name, re.sub(r"([CD])1E", r"\g<1>2E", name, count=1)):
            if candidate not in seen:
                seen.add(candidate)
                order.append(candidate)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: scripts/startup_order.py <build-dir>...")
    seen = set()
    order = []
    for build, build_dir in enumerate(sys.argv[1:]):
        program = os.path.join(os.path.abspath(build_dir), "src", "host", "Kalvento")
        library = os.path.join(os.path.abspath(build_dir), "src", "app", "libApp.so")
        with open(library, "rb") as f:
            if b".text.kalvento_startup" in f.read():
                sys.exit(f"{build_dir} places the start-up functions in a section of their own, whose "
                         "functions valgrind does not name: configure it with -DKALVENTO_STARTUP_ORDER=OFF")
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "data")
            os.mkdir(data)
            for run in ("first", "next"):
                add_functions_run(program, data, os.path.join(tmp, f"{build}-{run}.out"), seen, order)
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write("# Functions of App run by a start (scripts/startup_order.py); placed first in its code.\n")
        for name in order:
            f.write(name + "\n")
    print(f"{len(order)} functions written to {os.path.relpath(OUTPUT, ROOT)}")


if __name__ == "__main__":
    main()
