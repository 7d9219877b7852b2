#!/usr/bin/env python3
"""Fails when a source does not compile on its own (a missing include).

The test builds compile in unity batches, where one source sees the includes
of the sources before it; the README's first command compiles one object per
source and trips on what the batches hide. This runs the compiler with
-fsyntax-only on every source of a build's compile_commands.json, one source
at a time, with the flags of its target. A unity batch is opened and each
source it includes is checked with the batch's command.

Usage:
  check_compiles_alone.py <compile_commands.json> [--except <compile_commands.json>]...
                          [--jobs N] [source...]
      source     only these sources (default: every one)
      --except   sources listed there are left out (a build that already
                 compiled them one by one)
      --jobs     parallel compilers (default: KALVENTO_BUILD_JOBS, else one per core)

Generated sources (in the build folder) are left out. The build must have run
its code generators (moc, the text catalogue) first; a configured and built
tree has.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

UNITY_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def entry_arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def absolute(entry, path):
    return os.path.normpath(os.path.join(entry["directory"], path))


def is_unity_batch(path):
    return os.path.basename(path).startswith("unity_") and os.sep + "Unity" + os.sep in path


def syntax_only(arguments, batch, source):
    """The batch's command for one source: no object, no dependency file."""
    out = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if argument in ("-MD", "-MMD", "-c") or argument.startswith(("-o", "-MF", "-MT", "-MQ")):
            continue
        if os.path.normpath(argument) == batch or argument == os.path.basename(batch):
            continue
        out.append(argument)
    return out + ["-fsyntax-only", source]


def sources_of(path):
    with open(path, encoding="utf-8") as database:
        entries = json.load(database)
    for entry in entries:
        file = absolute(entry, entry["file"])
        if is_unity_batch(file):
            with open(file, encoding="utf-8") as batch:
                included = UNITY_INCLUDE.findall(batch.read())
            for source in included:
                yield absolute(entry, source), entry, file
        else:
            yield file, entry, file


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("database")
    parser.add_argument("sources", nargs="*")
    parser.add_argument("--except", dest="excepted", action="append", default=[])
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("KALVENTO_BUILD_JOBS") or os.cpu_count() or 1))
    options = parser.parse_intermixed_args()

    build_dir = os.path.dirname(os.path.abspath(options.database)) + os.sep
    done = set()
    for database in options.excepted:
        done.update(source for source, _, _ in sources_of(database))

    wanted = {os.path.abspath(source) for source in options.sources}
    work = []
    for source, entry, batch in sources_of(options.database):
        if source in done or source.startswith(build_dir) or (wanted and source not in wanted):
            continue
        done.add(source)
        work.append((source, entry["directory"], syntax_only(entry_arguments(entry), batch, source)))

    def check(item):
        source, directory, command = item
        result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        return source, result.returncode, result.stdout

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for source, status, output in pool.map(check, work):
            if status != 0:
                failed.append(source)
                sys.stdout.write(output)
    print(f"{len(work)} sources compiled alone, {len(failed)} failed")
    for source in failed:
        print(f"  does not compile alone: {os.path.relpath(source)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
