#!/usr/bin/env python3
"""Fails when a coroutine is started and nobody awaits it, other than through
async::reportingFailures (src/app/core/async/report_failures.h), the one way
to start detached work. A task left to itself drops its failure: the
exception stays in a frame that nobody reads.

Refused forms, for a function, lambda or std::function returning a
QCoro::Task:

  load();                            a call whose task is thrown away
  self->load();  Service::load();    the same through an object or a class
  (void)load();
  auto task = load(); Q_UNUSED(task) a task kept in a name and never awaited,
                                     returned, moved or handed on
  [..]() -> QCoro::Task<> {..}();    a coroutine lambda run on the spot

Write `async::reportingFailures(load());` instead, or await it.

A name that an ordinary function shares (`show`, `push`, `open`) counts only
where the call says whose it is: through a class that declares it as a
coroutine, or unqualified (or through `this`) inside such a class.
Usage:
  check_detached_work.py <folder>...   prints each site, exit 1 if any
  check_detached_work.py --expect-marked <folder>...
                                       the sites must be exactly the lines
                                       marked `// refused`
"""
import os
import re
import sys

# The async helpers start and settle tasks themselves, and catch everything
# the tasks they start can raise.
EXEMPT_DIRS = [os.path.join("src", "app", "core", "async") + os.sep, os.path.join("src", "platform", "async") + os.sep]
EXEMPT_FILES = [os.path.join("bench", "bench_support.h"), os.path.join("tests", "support", "async_test.h")]

# Method names of Qt and the standard library that our coroutines share.
LIBRARY_NAMES = {
    'accept', 'append', 'clear', 'close', 'contains', 'done', 'exec', 'exit', 'find', 'finish',
    'generate', 'get', 'hide', 'insert', 'load', 'lower', 'open', 'pop', 'push', 'quit', 'raise',
    'read', 'refresh', 'reject', 'release', 'reload', 'remove', 'reserve', 'reset', 'run', 'save',
    'show', 'start', 'stop', 'swap', 'take', 'update', 'wait', 'write',
}

TASK = r'QCoro::Task<(?:[^<>;{}]|<(?:[^<>;{}]|<(?:[^<>;{}]|<[^<>;{}]*>)*>)*>)*>'
TASK_FUNCTION = re.compile(TASK + r'\s+((?:\w+::)*)(\w+)\s*\(')
# `Type [Class::]name(` where Type is not a task: an ordinary function.
OTHER_FUNCTION = re.compile(r'\b(void|bool|int|auto|QString|qint64|double|[A-Z]\w*[*&]?)\s+((?:\w+::)*)(\w+)\s*\(')
STD_FUNCTION = r'std::function<\s*' + TASK + r'\s*\([^;{}]*?\)\s*>'
ALIAS = re.compile(r'using\s+(\w+)\s*=\s*' + STD_FUNCTION + r'\s*;')
CLASS = re.compile(r'\b(?:class|struct)\s+(?:[A-Z_]+\s+)?(?:\w+::)*(\w+)\s*(?:final\s*)?(?::(?!:)[^;{()]*)?\{')
OUT_OF_LINE = re.compile(r'\b(\w+)::~?\w+\s*\(')
LAMBDA_RETURN = re.compile(r'->\s*' + TASK + r'\s*\{')
KEYWORDS = {'if', 'while', 'for', 'switch', 'return', 'co_return', 'co_await', 'sizeof', 'catch',
            'decltype', 'new', 'delete', 'throw', 'case', 'else', 'do', 'operator', 'static_cast',
            'const_cast', 'reinterpret_cast', 'dynamic_cast', 'alignof', 'noexcept', 'Q_UNUSED'}
OPEN = '([{'
CLOSE = ')]}'


def sources(folders):
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h')):
                    yield os.path.join(root, name)


def without_comments_and_strings(text):
    # Keeps offsets (and so line numbers): comments and literals become blanks.
    def blank(m):
        s = m.group(0)
        if s.startswith(('/', )):
            return re.sub(r'[^\n]', ' ', s)
        return re.sub(r'[^\n]', ' ', s[:-1]) + s[-1]
    pattern = (r'R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"'
               r'|//[^\n]*|/\*.*?\*/'
               r'|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"'
               r"|'(?:\\.|[^'\\\n])*'")
    return re.sub(pattern, blank, text, flags=re.S)


class Source:
    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.pairs = self._pairs()
        # (start, end, class) of class bodies and of out-of-line member bodies.
        self.scopes = []
        for m in CLASS.finditer(text):
            end = self.pairs.get(m.end() - 1, -1)
            if end > 0:
                self.scopes.append((m.end() - 1, end, m.group(1)))
        for m in OUT_OF_LINE.finditer(text):
            close = self.pairs.get(m.end() - 1, -1)
            if close < 0:
                continue
            body = re.match(r'\s*(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?(?::[^;{]*?)?\{',
                            text[close + 1:close + 400])
            if body:
                start = close + body.end()
                end = self.pairs.get(start, -1)
                if end > 0:
                    self.scopes.append((start, end, m.group(1)))

    def _pairs(self):
        pairs, stack = {}, []
        for i, c in enumerate(self.text):
            if c in OPEN:
                stack.append(i)
            elif c in CLOSE and stack:
                o = stack.pop()
                pairs[o] = i
                pairs[i] = o
        return pairs

    def classes_at(self, at):
        return {cls for start, end, cls in self.scopes if start < at < end}

    def line(self, at):
        return self.text.count('\n', 0, at) + 1


def skip_back_blanks(text, i):
    while i >= 0 and text[i].isspace():
        i -= 1
    return i


def expression_start(src, name_start):
    """Walks back over `a.b->c::` and `f(...).` receivers; returns where the
    whole postfix expression starts and the receiver written right before
    the name ('' when none, '?' when it is not a plain name or class)."""
    text = src.text
    i, receiver, first = name_start, '', True
    while True:
        j = skip_back_blanks(text, i - 1)
        if j >= 1 and text[j - 1:j + 1] in ('->', '::'):
            sep, k = text[j - 1:j + 1], skip_back_blanks(text, j - 2)
        elif j >= 0 and text[j] == '.':
            sep, k = '.', skip_back_blanks(text, j - 1)
        else:
            return i, receiver
        if k >= 0 and text[k] in ')]':
            o = src.pairs.get(k, -1)
            if o < 0:
                return i, receiver
            m = re.search(r'[\w:]*\s*$', text[max(0, o - 200):o])
            i = o - len(m.group(0))
            if first:
                receiver = '?'
        elif k >= 0 and text[k] == '>':
            depth, p = 0, k
            while p >= 0:
                if text[p] == '>':
                    depth += 1
                elif text[p] == '<':
                    depth -= 1
                    if depth == 0:
                        break
                p -= 1
            m = re.search(r'\w+\s*$', text[max(0, p - 200):p])
            start = p - (len(m.group(0)) if m else 0)
            if first:
                receiver = re.sub(r'<.*', '', text[start:k + 1]).strip() + sep
            i = start
        else:
            m = re.search(r'\w+$', text[max(0, k - 200):k + 1])
            if not m:
                return i, receiver
            if first:
                receiver = m.group(0) + sep
            i = k + 1 - len(m.group(0))
        first = False


def statement_start(text, pairs, start):
    """Whether the expression beginning at `start` begins a statement."""
    j = skip_back_blanks(text, start - 1)
    if j < 0:
        return True
    c = text[j]
    if c in ';{}':
        return True
    if c == ':' and not (j >= 1 and text[j - 1] == ':'):
        return True  # a label or `case x:`
    if c == ')':
        # `if (...) f();`, `for (...) f();`, `(void) f();`
        o = pairs.get(j, -1)
        if o < 0:
            return False
        head = re.search(r'(\w+)\s*$', text[max(0, o - 40):o])
        if head and head.group(1) in ('if', 'while', 'for', 'switch', 'catch'):
            return True
        return text[o + 1:j].strip() == 'void'
    m = re.search(r'\b(\w+)$', text[max(0, j - 10):j + 1])
    return bool(m and m.group(1) in ('else', 'do'))


class Index:
    """Coroutine names by the class that declares them ('' for free
    functions), the names also declared as ordinary functions, and the
    callables (std::function, lambdas) named in each file."""

    def __init__(self, files):
        self.coroutines = {}
        self.others = set(LIBRARY_NAMES)
        self.local = {}  # path -> names of coroutine callables declared there
        self.hidden = {}  # path -> names of other callables declared there
        self.by_path = {}
        for src in files:
            self.by_path.setdefault(src.path, []).append(src)
        aliases = set()
        for src in files:
            aliases.update(m.group(1) for m in ALIAS.finditer(src.text))
        callable_ = re.compile(r'(?:' + STD_FUNCTION + r'|\b(?:' + '|'.join(sorted(aliases) or ['$^'])
                               + r'))\s*[&*]?\s*(\w+)\s*[;=,){]')
        for src in files:
            for m in TASK_FUNCTION.finditer(src.text):
                if m.group(1):
                    cls = m.group(1).rstrip(':').split('::')[-1]
                else:
                    inside = src.classes_at(m.start())
                    cls = min(inside, key=len) if inside else ''
                    inner = [s for s in src.scopes if s[0] < m.start() < s[1]]
                    if inner:
                        cls = max(inner, key=lambda s: s[0])[2]
                if not cls and src.path.endswith('.cpp'):
                    # A free coroutine of a source file is that file's own.
                    self.local.setdefault(src.path, set()).add(m.group(2))
                    continue
                self.coroutines.setdefault(m.group(2), set()).add(cls)
            names = set(m.group(1) for m in callable_.finditer(src.text))
            for m in re.finditer(r'\bauto\s*&?\s*(\w+)\s*=\s*\[', src.text):
                close = src.pairs.get(m.end() - 1, -1)
                if close < 0:
                    continue
                arrow = re.match(r'\s*(?:\([^{;]*?\))?\s*(?:mutable\s*)?', src.text[close + 1:close + 400])
                if arrow and LAMBDA_RETURN.match(src.text, close + 1 + arrow.end()):
                    names.add(m.group(1))
            self.local.setdefault(src.path, set()).update(names)
            # Locals that are not coroutines hide a coroutine of the same name.
            self.hidden[src.path] = {m.group(1) for m in re.finditer(r'\bauto\s*&{0,2}\s*(\w+)\s*[=:]', src.text)
                                     if m.group(1) not in names}
        for src in files:
            for m in OTHER_FUNCTION.finditer(src.text):
                if m.group(3) in self.coroutines and m.group(1) not in KEYWORDS:
                    self.others.add(m.group(3))

    def callable_names(self, path):
        names = set(self.local.get(path, ()))
        if path.endswith('.cpp'):
            names |= self.local.get(path[:-4] + '.h', set())
        return names

    def is_coroutine_call(self, src, name, receiver, at):
        if name in self.callable_names(src.path) and receiver in ('', 'this->', '?'):
            return True
        if receiver == '' and name in self.hidden.get(src.path, ()):
            return False
        classes = self.coroutines.get(name)
        if classes is None:
            return False
        if receiver.endswith(('.', '->')) and receiver != 'this->':
            if classes == {''}:
                return False  # a free function is not called through an object
            if receiver != '?':
                known = self.types_of(src, receiver.rstrip('.->'))
                if known and not known & classes and not known & {'auto'}:
                    return False  # an object of a class without that coroutine
        if name not in self.others:
            return True
        if receiver.endswith('::'):
            return receiver[:-2] in classes
        if receiver in ('', 'this->'):
            inside = src.classes_at(at) or {''}
            return bool(classes & inside)
        if receiver != '?':
            return bool(classes & self.types_of(src, receiver.rstrip('.->')))
        return False

    def types_of(self, src, variable):
        """The class names a variable is declared with in its file or the
        header beside it: `T* x`, `T x`, `x = new T`, `QPointer<T> x`,
        `std::shared_ptr<T> x`."""
        texts = [src.text] + [f.text for f in self.by_path.get(src.path[:-4] + '.h', [])] \
            if src.path.endswith('.cpp') else [src.text]
        v = re.escape(variable)
        found = set()
        for text in texts:
            for m in re.finditer(r'\b(\w+)\s*>?\s*[*&]?\s*\b' + v + r'\s*[;=,){]', text):
                found.add(m.group(1))
            for m in re.finditer(r'\b' + v + r'\s*=\s*(?:new\s+(\w+)|(\w+)::(?:of|instance|find)\s*\()', text):
                found.add(m.group(1) or m.group(2))
        return found


def check(src, index):
    text, pairs = src.text, src.pairs
    found = []

    def report(at, what):
        found.append(f'{src.path}:{src.line(at)}: {what}: start it with async::reportingFailures(...) or await it')

    candidates = set(index.coroutines) | index.callable_names(src.path)

    # Calls whose task is thrown away.
    for m in re.finditer(r'\b(\w+)\s*\(', text):
        name = m.group(1)
        if name not in candidates or name in KEYWORDS:
            continue
        close = pairs.get(m.end() - 1, -1)
        if close < 0 or not text[close + 1:close + 40].lstrip().startswith(';'):
            continue
        start, receiver = expression_start(src, m.start())
        if not statement_start(text, pairs, start):
            continue
        if index.is_coroutine_call(src, name, receiver, m.start()):
            report(m.start(), f'{name}(...) is not awaited')

    # Coroutine lambdas run on the spot.
    for m in LAMBDA_RETURN.finditer(text):
        end = pairs.get(m.end() - 1, -1)
        call = re.match(r'\s*\(', text[end + 1:end + 40]) if end > 0 else None
        if not call:
            continue
        args_close = pairs.get(end + call.end(), -1)
        if args_close < 0 or not text[args_close + 1:args_close + 40].lstrip().startswith(';'):
            continue
        p = skip_back_blanks(text, m.start() - 1)
        while p >= 0 and (text[p].isalnum() or text[p] == '_'):
            word = re.search(r'\w+$', text[:p + 1]).group(0)
            p = skip_back_blanks(text, p - len(word))
        if p < 0 or text[p] != ')':
            continue
        q = skip_back_blanks(text, pairs.get(p, 0) - 1)
        if q < 0 or text[q] != ']':
            continue
        capture = pairs.get(q, -1)
        if capture < 0:
            continue
        if statement_start(text, pairs, capture):
            report(capture, 'a coroutine lambda is run and not awaited')
            continue
        kept = re.search(r'\bauto\s+(\w+)\s*=\s*$', text[max(0, capture - 80):capture])
        if kept and not handed_on(text, kept.group(1), args_close + 1):
            report(capture, f'the task of a coroutine lambda is kept in "{kept.group(1)}" and never awaited')

    # Tasks kept in a name and never handed on.
    for m in re.finditer(r'(?:\bauto|' + TASK + r')\s+(\w+)\s*=(?!\s*\[)(?!=)', text):
        var = m.group(1)
        # The initialiser ends at `;` or at the `)` of an enclosing condition.
        i, end = m.end(), -1
        while i < len(text):
            c = text[i]
            if c in OPEN:
                i = pairs.get(i, i) + 1
                continue
            if c in ';)':
                end = i
                break
            i += 1
        if end < 0:
            continue
        init = text[m.end():end]
        if re.match(r'\s*co_await\b', init):
            continue
        outer = re.match(r'\s*(.*?)\b(\w+)\s*\($', init[:init.rfind('(') + 1], re.S) if init.rstrip().endswith(')') \
            else None
        last = None
        for c in re.finditer(r'\b(\w+)\s*\(', init):
            if pairs.get(m.end() + c.end() - 1, -1) == m.end() + len(init.rstrip()) - 1:
                last = c
                break
        if last is None or outer is None:
            continue
        name = last.group(1)
        at = m.end() + last.start()
        _, receiver = expression_start(src, at)
        if name in KEYWORDS or not index.is_coroutine_call(src, name, receiver, at):
            continue
        if not handed_on(text, var, end):
            report(m.start(), f'the task of {name}(...) is kept in "{var}" and never awaited')
    return found


def handed_on(text, var, end):
    """Whether `var` is used after `end` in its block other than to
    silence the unused warning."""
    depth, block_end = 0, len(text)
    for i in range(end, len(text)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth < 0:
                block_end = i
                break
    rest = text[end:block_end]
    for u in re.finditer(r'\b' + re.escape(var) + r'\b', rest):
        before = rest[:u.start()].rstrip()
        if re.search(r'Q_UNUSED\s*\(\s*$', before) or re.search(r'\(\s*void\s*\)\s*$', before):
            continue
        return True
    return False


def exempt(path):
    norm = os.path.normpath(path)
    return any(d in norm + os.sep and norm.find(d.rstrip(os.sep)) >= 0 for d in EXEMPT_DIRS) \
        or any(norm.endswith(f) for f in EXEMPT_FILES)


def scan(folders, skip_fixtures=True):
    files, raw = [], {}
    for path in sources(folders):
        if skip_fixtures and os.sep + os.path.join('tests', 'data') + os.sep in os.sep + os.path.normpath(path):
            continue  # fixtures of this check, written to be refused
        with open(path, encoding='utf-8') as f:
            raw[path] = f.read()
        files.append(Source(path, without_comments_and_strings(raw[path])))
    index = Index(files)
    found = []
    for src in files:
        if not exempt(src.path):
            found += check(src, index)
    return found, raw


def expect_marked(folders):
    """Checks the check: the sites it reports must be exactly the lines
    marked `// refused` in the given fixtures."""
    found, raw = scan(folders, skip_fixtures=False)
    reported = {':'.join(f.split(':')[:2]) for f in found}
    marked = {f'{path}:{n}' for path, text in raw.items()
              for n, line in enumerate(text.split('\n'), 1) if line.rstrip().endswith('// refused')}
    for site in sorted(marked - reported):
        print(f'{site}: not reported')
    for site in sorted(reported - marked):
        print(f'{site}: reported but not marked')
    return 1 if marked != reported else 0


def main(args):
    if args and args[0] == '--expect-marked':
        return expect_marked(args[1:])
    found, _ = scan(args or ['src', 'tools', 'bench', 'tests'])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
