#!/usr/bin/env python3
"""Fails when a screen or widget shows a text written in its source instead
of taking it from the text catalogue (resources/texts, the AppTexts
accessors): such a text reads the same in every language.

A string literal in src/app/ui counts as a shown text when
  - it is handed to something that shows it: setText, setPlaceholderText,
    setToolTip, setAccessibleName, setTitle, a toast, a dialog, a new label
    or button, ... (whatever its shape), or
  - it is drawn with drawText, or
  - it reads as words: letters with a blank between them, a letter outside
    ASCII, a capitalised word, an ellipsis, or a unit set beside a number
    (" km", "%1 h"),
and it is not in a log line, an object name, a property, a style sheet or an
include. Wherever it stands (the first item of a braced list, a dialog
action, a variable) is no reason to pass it: a stored key does not read as
words.

What must stay literal (the product name, the texts the product fixes in
every language, the help guide's own Spanish/English pairs) is listed with
its reason in scripts/ui_text_allowlist.txt:
  <path>: <the literal, exactly as written between its quotes>
  <path>: *        every literal of that file
Usage:
  check_ui_texts.py <source root> [allow-list]   prints each text, exit 1 if any
  check_ui_texts.py --expect-marked <folder>     the texts found must be
                                                 exactly those on lines
                                                 marked `// shown`
"""
import os
import re
import sys

# Calls that show a text, and which of their arguments are texts.
ANY = 'any'  # every argument of the call is shown
SINKS = {
    name: (0,) for name in (
        'setText', 'setPlaceholderText', 'setPlaceholder', 'setToolTip', 'setAccessibleName',
        'setAccessibleDescription', 'setWindowTitle', 'setTitle', 'setSubtitle', 'setLabel', 'setMessage',
        'setStatusTip', 'setWhatsThis', 'setSegments', 'addItem', 'addItems', 'addTab', 'setHeaderLabels',
        'setSuffix', 'setPrefix', 'setSpecialValueText', 'setAction', 'setBackLabel', 'setError',
        'setFixedError', 'showMessage', 'QLabel', 'QPushButton', 'QCheckBox', 'QRadioButton', 'QAction',
        'QToolButton', 'QGroupBox', 'BrandButton', 'SectionHeader', 'SettingsRow')
}
SINKS['drawText'] = ANY
SINKS.update({
    'insertItem': (1,), 'setItemText': (1,), 'setTabText': (1,), 'addAction': (0, 1),
    'ToastService::show': (1, 2), 'SnackBarService::show': (1,), 'AppDialog::show': (1, 2),
    'AppDialog': (0, 1), 'EmptyState': (1, 2), 'AppIconButton': (1,), 'QMessageBox': (1, 2),
    'QFileDialog': (1,), 'QMessageBox::warning': (1, 2), 'QMessageBox::information': (1, 2),
    'QMessageBox::question': (1, 2), 'QMessageBox::critical': (1, 2),
})
# Wrappers a text passes through on its way to a sink.
WRAPPERS = re.compile(r'(?:QStringLiteral|QString::fromUtf8|QString::fromLatin1|QLatin1String|QLatin1StringView'
                      r'|QString|tr|QStringList|QT_TR_NOOP)\s*\($')
# Statements whose literals nobody sees.
SILENT_STATEMENT = re.compile(
    r'^\s*(?:qC(?:Debug|Info|Warning|Critical)|q(?:Debug|Info|Warning|Critical)|Q_LOGGING_CATEGORY'
    r'|std::fprintf|fprintf|printf|std::printf|console|KALVENTO_ROUTE|static_assert|Q_ASSERT|Q_ASSERT_X)\b')
# Calls whose literal arguments are names, keys, styles or formats.
SILENT_CALLS = re.compile(
    r'\b(?:setObjectName|objectName|setProperty|property|findChild(?:ren)?\s*<[^>]*>|setStyleSheet|'
    r'fromTheme|QIcon|QPixmap|QImage|QFile|QDir|QUrl|QFont|setFamily|setFamilies|addApplicationFont|QColor|'
    r'QRegularExpression|startsWith|endsWith|contains|split|value|getString|getBool|getInt|getDouble|'
    r'getStringList|remove|insert|setValue|setString|setBool|setInt|QLocale|toString|fromString|doc|'
    r'collection|where|orderBy|field|has|build|push|replaceAll|pushReplacement|setFontFamily|beginGroup|'
    r'setData|hasFormat|attribute|setNameFilter|selectFile|lcFor|QLoggingCategory|QTimeZone|compare|'
    r'indexOf|replace|section|setCurrentValue|setMarkers|setSource)\s*\($')


def without_comments(text):
    def blank(m):
        s = m.group(0)
        if s.startswith('/'):
            return re.sub(r'[^\n]', ' ', s)
        return s
    pattern = (r'R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"'
               r'|//[^\n]*|/\*.*?\*/'
               r'|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"'
               r"|'(?:\\.|[^'\\\n])*'")
    return re.sub(pattern, blank, text, flags=re.S)


UNIT = re.compile(r'(?:%\d+\s*|\{\w+\}\s*|\s+)[^\W\d_]{1,4}\.?\s*')
LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:\\.|[^"\\\n])*)"')


def unescape(s):
    try:
        return bytes(s, 'utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')
    except (UnicodeDecodeError, UnicodeEncodeError):
        return s


def reads_as_words(value):
    # A unit set beside a number (" km", "%1 h"), kept in a variable before
    # it is shown; style sheet lengths are not units a person reads.
    if UNIT.fullmatch(value) and not re.search(r'(?:px|pt|em)\s*$', value):
        return True
    text = re.sub(r'<[^>]*>|&\w+;', ' ', value)
    text = re.sub(r'%\d+|\{\w+\}|%[sd]', ' ', text)
    if not re.search(r'[^\W\d_]', text):
        return False
    # Style sheets, colours, paths, addresses, formats and identifiers.
    if re.search(r'[{};]|^\s*#|rgba?\(|\bpx\b|://|^/|^:/|\.(?:png|svg|ttf|otf|pdf|json|ini|db|sqlite)\b', text):
        return False
    # A letter outside ASCII is a word before it can pass for an identifier
    # ("Supervisión").
    if re.search(r'[^\x00-\x7f]', text):
        return True
    if re.fullmatch(r'[\sA-Za-z_][\w.\-/:#@+ ]*', text) and not re.search(r'[A-Za-z]\s+[A-Za-z]', text) \
            and not re.match(r'\s*[A-Z][a-z]+\b', text):
        return False
    if re.fullmatch(r'[dMyhHmsapAPzt:/.\-, \'"]+', text):  # date and time formats
        return False
    if re.search(r'[A-Za-z]\s+[A-Za-z]', text) or '…' in text or text.rstrip().endswith('...'):
        return True
    return bool(re.match(r'\s*[A-Z][a-z]+', text))


def statement_of(text, at):
    start = max(text.rfind(';', 0, at), text.rfind('{', 0, at), text.rfind('}', 0, at)) + 1
    return text[start:at]


def calls_around(text, at):
    """The calls whose parentheses hold `at`, innermost first: (the text
    before the call's `(`, the index of the argument that holds `at`)."""
    out = []
    depth, argument = 0, 0
    for i in range(at - 1, max(-1, at - 3000), -1):
        c = text[i]
        if c in ')]}':
            depth += 1
        elif c in '([{':
            if depth == 0:
                if c != '(':
                    if c == '{' and re.search(r'[=,(]\s*$|\w\s*$', text[max(0, i - 40):i]):
                        argument = 0  # a braced list inside an expression
                        continue
                    return out
                out.append((text[max(0, i - 160):i + 1], argument))
                argument = 0
            else:
                depth -= 1
        elif c == ',' and depth == 0:
            argument += 1
        elif c == ';' and depth == 0:
            return out
    return out


def sink_of(head):
    for name, positions in SINKS.items():
        pattern = r'(?:^|[^\w:])' + (r'(?:new\s+)?' if '::' not in name else '') + re.escape(name) + r'\s*\($'
        if re.search(pattern, head):
            return positions
    return None


def visible_sink(text, at):
    """Whether the literal at `at` is a text argument of a call that shows
    it, possibly through QString wrappers and `+` joins."""
    for head, argument in calls_around(text, at):
        if WRAPPERS.search(head) or re.search(r'\.arg\s*\($', head):
            continue
        positions = sink_of(head)
        return positions is not None and (positions == ANY or argument in positions)
    return False


def silent(text, at):
    stmt = statement_of(text, at)
    if SILENT_STATEMENT.search(stmt):
        return True
    if re.search(r'\bq(?:C?(?:Debug|Info|Warning|Critical))\b', stmt) and '<<' in stmt:
        return True
    line_start = text.rfind('\n', 0, at) + 1
    if text[line_start:at].lstrip().startswith('#'):
        return True
    for head, _ in calls_around(text, at):
        if WRAPPERS.search(head):
            continue
        if SILENT_CALLS.search(head):
            return True
        break
    before = text[max(0, at - 40):at]
    after = text[at:at + 200]
    # A literal compared with a value is a value, not a text.
    if re.search(r'[=!]=\s*(?:QLatin1String|QStringLiteral|QString|QLatin1StringView)?\s*\(?\s*$', before) or \
            re.match(r'(?:u8|u|U|L)?"[^"]*"\s*\)?\s*[=!]=', after):
        return True
    # A thrown error's sentence is a catalogue text; a literal beside it is a
    # detail for the log.
    if re.search(r'\bthrow\b', stmt) or \
            any(re.search(r'\bthrow\s+[\w:]+\s*\($', head) for head, _ in calls_around(text, at)):
        return True
    return False


def load_allowlist(path):
    allowed = {}
    if not path or not os.path.exists(path):
        return allowed
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            where, _, literal = line.partition(': ')
            allowed.setdefault(where.strip(), set()).add(literal)
    return allowed


def scan_file(path, shown_as):
    with open(path, encoding='utf-8') as f:
        raw = f.read()
    text = without_comments(raw)
    found = []
    for m in LITERAL.finditer(text):
        at = m.start()
        # Skip the u8/u/L prefix and character literals inside words.
        value = m.group(1)
        if not value or silent(text, at):
            continue
        decoded = unescape(value)
        if visible_sink(text, at):
            if not re.search(r'[^\W\d_]', re.sub(r'<[^>]*>|&\w+;|%\d+|\{\w+\}', '', decoded)):
                continue  # symbols, digits and placeholders only
        elif not reads_as_words(decoded):
            continue
        found.append((text.count('\n', 0, at) + 1, value))
    return found


def sources(root):
    for base, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                yield os.path.join(base, name)


def main(args):
    if args and args[0] == '--expect-marked':
        bad = 0
        for path in sources(args[1]):
            found = {line for line, _ in scan_file(path, None)}
            with open(path, encoding='utf-8') as f:
                marked = {n for n, line in enumerate(f.read().split('\n'), 1) if line.rstrip().endswith('// shown')}
            for n in sorted(marked - found):
                print(f'{path}:{n}: not reported')
                bad = 1
            for n in sorted(found - marked):
                print(f'{path}:{n}: reported but not marked')
                bad = 1
        return bad
    root = args[0] if args else 'src/app/ui'
    allowed = load_allowlist(args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__),
                                                                         'ui_text_allowlist.txt'))
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    count = 0
    for path in sources(root):
        rel = os.path.relpath(os.path.abspath(path), top)
        entries = allowed.get(rel, set())
        if '*' in entries:
            continue
        for line, value in scan_file(path, None):
            if value in entries:
                continue
            print(f'{rel}:{line}: "{value}" is shown as written: take it from the text catalogue '
                  f'(or list it in scripts/ui_text_allowlist.txt with the reason)')
            count += 1
    return 1 if count else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
