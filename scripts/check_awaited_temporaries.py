#!/usr/bin/env python3
"""Fails when a coroutine is called on a temporary object whose life ends
before the call does (see src/platform/async/report_failures.h):

  co_await Service().method(...)     the compiler destroys the temporary
  co_await Service{x}.method(...)    while the call is suspended
  return Service().method(...)       the task outlives the statement, and
                                     with it the object it works on
  co_await f([x] { ... })            GCC 12 destroys a temporary of a
                                     co_await expression twice when the
                                     awaited call throws; a lambda that
                                     captures (a shared_ptr, say) then
                                     drops its captures twice

Name the object (or the lambda) in a local first. Usage:
  check_awaited_temporaries.py <folder>...   prints each site, exit 1 if any
"""
import os
import re
import sys

TEMPORARY = re.compile(r'\b(co_await|return)\s+((?:[A-Za-z_]\w*::)*[A-Z]\w*)\s*([({])')
CAPTURING_LAMBDA = re.compile(r'\[\s*[^\]\s][^\]]*\]\s*\([^)]*\)\s*(?:mutable\s*)?(?:->[^{;]*)?\{')
TASK_MEMBER = re.compile(r'QCoro::Task<(?:[^<>;]|<(?:[^<>;]|<[^<>;]*>)*>)*>\s+(\w+)\s*\(')


def sources(folders):
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h')):
                    yield os.path.join(root, name)


def without_comments(text):
    # Keeps offsets (and so line numbers): comments become blanks.
    # String and character literals are matched first so that "http://..."
    # is not taken for a comment; they are kept as they are.
    def blank(m):
        if m.group(0)[0] in '"\'':
            return m.group(0)
        return re.sub(r'[^\n]', ' ', m.group(0))
    return re.sub(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', blank, text, flags=re.S)


def closing(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] in '({[':
            depth += 1
        elif text[i] in ')}]':
            depth -= 1
            if depth == 0:
                return i
    return -1


def statement_end(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] in '({[':
            depth += 1
        elif text[i] in ')}]':
            depth -= 1
        elif text[i] == ';' and depth <= 0:
            return i
    return len(text)


def main(folders):
    texts = {path: without_comments(open(path, encoding='utf-8').read()) for path in sources(folders)}
    coroutines = {m.group(1) for text in texts.values() for m in TASK_MEMBER.finditer(text)}
    found = 0
    for path, text in texts.items():
        for m in TEMPORARY.finditer(text):
            end = closing(text, m.end(3) - 1)
            if end < 0:
                continue
            call = re.match(r'\s*\.\s*(\w+)\s*\(', text[end + 1:])
            if not call:
                continue
            # `return X(...).m(...)` matters only when m is a coroutine.
            if m.group(1) == 'return' and call.group(1) not in coroutines:
                continue
            line = text.count('\n', 0, m.start()) + 1
            print(f'{path}:{line}: {m.group(1)} {m.group(2)}(...).{call.group(1)}(...): name the object first')
            found += 1
        for m in re.finditer(r'\bco_await\b', text):
            if CAPTURING_LAMBDA.search(text, m.end(), statement_end(text, m.end())):
                line = text.count('\n', 0, m.start()) + 1
                print(f'{path}:{line}: co_await with a capturing lambda in its expression: name the lambda first')
                found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or ['src', 'tests']))
