#!/usr/bin/env python3
"""Generates the AppTexts accessors from the text catalogue in resources/texts.

    generate_app_texts.py --texts-dir resources/texts --out-dir build/generated/texts
    generate_app_texts.py --check resources/texts

The catalogue is keys.json (keys, their parameters and rules) plus one
<lang>.json per language. Every language must be complete except for the keys
whose noLanguages names it: the English fallback at run time would otherwise
hide a text somebody forgot. Any inconsistency stops the build with a message
naming the file and key.
"""

import argparse
import json
import os
import re
import sys

LANGUAGES = ["es", "en", "fr", "de", "pt", "it", "ru", "zh", "ar", "ja", "sk", "hu"]
# The source texts and the fallback of every other language: no key may skip them.
REQUIRED = ["es", "en"]
PARAM_TYPES = {"string", "int", "error"}
# The plural categories of a count key, in slot order (Unicode CLDR names).
CATEGORIES = ["zero", "one", "two", "few", "many", "other"]
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
PLACEHOLDER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")
CPP_RESERVED = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    # names the class itself uses
    "lang", "emit", "signals", "slots", "foreach",
}
# Operations written by hand in app_texts_computed.cpp.
SPECIAL = {"horasYMinutos", "weekdayNarrow", "monthName", "meses", "configurarEmpresa",
           "accederComoTrabajador", "errorText", "languageIndex"}
# Texts the program itself shows, outside App (the data folder it cannot
# use, before App starts): the only ones App exports.
SHOWN_BY_THE_PROGRAM = {"carpetaDatosEnUso", "carpetaDatosSinEscritura"}


class CatalogueError(Exception):
    pass


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except json.JSONDecodeError as e:
        raise CatalogueError(f"{path}: not valid JSON: {e}")
    except OSError as e:
        raise CatalogueError(f"{path}: cannot read: {e}")


class Key:
    def __init__(self, entry, index):
        where = f"keys.json entry {index}"
        if not isinstance(entry, dict) or not isinstance(entry.get("key"), str):
            raise CatalogueError(f"{where}: needs a \"key\" name")
        self.name = entry["key"]
        where = f"keys.json key '{self.name}'"
        if not IDENT.match(self.name) or self.name in CPP_RESERVED or self.name in SPECIAL:
            raise CatalogueError(f"{where}: not usable as an accessor name")
        known = {"key", "params", "kind", "items", "noLanguages", "fixed", "clause",
                 "internal", "note", "count"}
        unknown = set(entry) - known
        if unknown:
            raise CatalogueError(f"{where}: unknown field(s) {sorted(unknown)}")
        self.params = []
        for p in entry.get("params", []):
            if not isinstance(p, dict) or not IDENT.match(str(p.get("name", ""))) \
                    or p.get("type") not in PARAM_TYPES or p["name"] in CPP_RESERVED:
                raise CatalogueError(f"{where}: bad parameter {p!r} "
                                     f"(needs a name and a type among {sorted(PARAM_TYPES)})")
            if p["name"] in [q["name"] for q in self.params] or p["name"] == "clause":
                raise CatalogueError(f"{where}: parameter '{p['name']}' declared twice or reserved")
            self.params.append(p)
        self.kind = entry.get("kind", "text")
        if self.kind not in ("text", "list"):
            raise CatalogueError(f"{where}: unknown kind '{self.kind}'")
        self.items = entry.get("items", 1) if self.kind == "list" else 1
        if self.kind == "list" and (not isinstance(self.items, int) or self.items < 1 or self.params):
            raise CatalogueError(f"{where}: a list key needs \"items\" >= 1 and no parameters")
        self.no_languages = entry.get("noLanguages", [])
        for lang in self.no_languages:
            if lang not in LANGUAGES or lang in REQUIRED:
                raise CatalogueError(f"{where}: noLanguages may not hold '{lang}'")
        self.fixed = entry.get("fixed", {})
        for lang in self.fixed:
            if lang not in LANGUAGES or lang in REQUIRED or lang in self.no_languages:
                raise CatalogueError(f"{where}: fixed text for '{lang}' is not allowed")
        self.clause = entry.get("clause")
        if self.clause is not None:
            if self.kind != "text" or not isinstance(self.clause, dict) \
                    or not isinstance(self.clause.get("key"), str) \
                    or self.clause.get("when") not in [p["name"] for p in self.params if p["type"] == "int"]:
                raise CatalogueError(f"{where}: a clause needs \"key\" and \"when\" naming an int parameter")
        self.internal = bool(entry.get("internal", False))
        # A count key: its texts may take a form per plural category of the
        # language, chosen by the named int parameter.
        self.count = entry.get("count")
        if self.count is not None:
            if self.kind != "text" or self.clause or self.fixed \
                    or self.count not in [p["name"] for p in self.params if p["type"] == "int"]:
                raise CatalogueError(f"{where}: \"count\" must name an int parameter of a plain text "
                                     f"key without clause or fixed texts")
            self.items = len(CATEGORIES)
        self.texts = {}  # lang -> list of item texts (count keys: one per category, or None)

    def allowed_placeholders(self):
        names = {p["name"] for p in self.params}
        return names | ({"clause"} if self.clause else set())

    def required_placeholders(self):
        names = {p["name"] for p in self.params}
        if self.count:
            # The count chooses the form; a form need not write it.
            names.discard(self.count)
        if self.clause:
            # The clause consumes its condition parameter; the template needs the clause.
            names = (names - {self.clause["when"]}) | {"clause"}
        return names


def check_text(key, lang, text, source):
    where = f"{source}: key '{key.name}'"
    if not isinstance(text, str):
        raise CatalogueError(f"{where}: text must be a JSON string")
    if text == "":
        raise CatalogueError(f"{where}: empty text")
    used = set(PLACEHOLDER.findall(text))
    stray = PLACEHOLDER.sub("", text)
    if "{" in stray or "}" in stray:
        raise CatalogueError(f"{where}: a brace that is not a placeholder {{name}}: {text!r}")
    undeclared = used - key.allowed_placeholders()
    if undeclared:
        raise CatalogueError(f"{where}: uses undeclared placeholder(s) "
                             f"{sorted('{' + u + '}' for u in undeclared)}")
    dropped = key.required_placeholders() - used
    if dropped:
        raise CatalogueError(f"{where}: drops declared placeholder(s) "
                             f"{sorted('{' + d + '}' for d in dropped)}")


def load_catalogue(texts_dir):
    entries = load_json(os.path.join(texts_dir, "keys.json"))
    if not isinstance(entries, list) or not entries:
        raise CatalogueError("keys.json: must be a non-empty JSON list")
    keys, by_name = [], {}
    for i, entry in enumerate(entries):
        key = Key(entry, i)
        if key.name in by_name:
            raise CatalogueError(f"keys.json: key '{key.name}' listed twice")
        keys.append(key)
        by_name[key.name] = key
    for key in keys:
        if key.clause:
            target = by_name.get(key.clause["key"])
            if target is None or target.kind != "text" or target.clause \
                    or [p["name"] for p in target.params] != [key.clause["when"]]:
                raise CatalogueError(f"keys.json key '{key.name}': clause key "
                                     f"'{key.clause['key']}' must exist and take exactly "
                                     f"'{key.clause['when']}'")

    present = []
    for lang in LANGUAGES:
        path = os.path.join(texts_dir, lang + ".json")
        if not os.path.exists(path):
            raise CatalogueError(f"{path}: missing; every language needs its file")
        present.append(lang)
        data = load_json(path)
        if not isinstance(data, dict):
            raise CatalogueError(f"{path}: must be a JSON object of key -> text")
        for name, value in data.items():
            key = by_name.get(name)
            if key is None:
                raise CatalogueError(f"{lang}.json: unknown key '{name}'")
            if lang in key.no_languages:
                raise CatalogueError(f"{lang}.json: key '{name}' must not have a {lang} text "
                                     f"(that language shows the English text)")
            if key.kind == "list":
                if not isinstance(value, list) or len(value) != key.items:
                    raise CatalogueError(f"{lang}.json: key '{name}' must be a list of "
                                         f"{key.items} texts")
                items = value
            elif key.count and isinstance(value, dict):
                unknown = set(value) - set(CATEGORIES)
                if unknown or "other" not in value:
                    raise CatalogueError(f"{lang}.json: key '{name}' takes forms for the plural "
                                         f"categories {CATEGORIES}, \"other\" among them; "
                                         f"not {sorted(value)}")
                items = [value.get(c) for c in CATEGORIES]
            elif key.count:
                items = [None] * (len(CATEGORIES) - 1) + [value]
            else:
                items = [value]
            for text in items:
                if text is not None:
                    check_text(key, lang, text, f"{lang}.json")
            if lang in key.fixed and value != key.fixed[lang]:
                raise CatalogueError(f"{lang}.json: key '{name}' must read exactly "
                                     f"{key.fixed[lang]!r}, not {value!r}")
            key.texts[lang] = items
    for key in keys:
        for lang, value in key.fixed.items():
            if lang not in key.texts:
                items = value if key.kind == "list" else [value]
                for text in items:
                    check_text(key, lang, text, "keys.json (fixed)")
                key.texts[lang] = items
        for lang in LANGUAGES:
            if lang not in key.texts and lang not in key.no_languages:
                raise CatalogueError(f"{lang}.json: key '{key.name}' has no text; every "
                                     f"language needs one unless noLanguages names it")
    for key in keys:
        if key.clause:
            target = by_name[key.clause["key"]]
            lacking = [lang for lang in key.texts if lang not in target.texts]
            if lacking:
                raise CatalogueError(f"key '{key.name}': its clause '{target.name}' has no text "
                                     f"in {lacking}")
    return keys, by_name, present


# ---------------------------------------------------------------------------
# C++ output

def cpp_u16(text):
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "?":
            out.append("\\?")
        elif 0x20 <= c < 0x7F:
            out.append(ch)
        elif c <= 0xFFFF:
            out.append(f"\\u{c:04X}")
        else:
            out.append(f"\\U{c:08X}")
    return 'u"' + "".join(out) + '"'


def u16len(text):
    return len(text.encode("utf-16-le")) // 2


def split_template(text, arg_index):
    """Literal pieces and argument references, in reading order."""
    pieces, pos = [], 0
    for m in PLACEHOLDER.finditer(text):
        if m.start() > pos:
            pieces.append((text[pos:m.start()], -1))
        pieces.append(("", arg_index[m.group(1)]))
        pos = m.end()
    if pos < len(text):
        pieces.append((text[pos:], -1))
    return pieces


def cpp_param(p):
    if p["type"] == "int":
        return f"qint64 {p['name']}"
    return f"const QString& {p['name']}"


def arg_expr(p):
    if p["type"] == "int":
        return f"QString::number({p['name']})"
    return p["name"]


def generate(keys, by_name, present, out_dir):
    # Slots: one per text item (a list key has several).
    slot_of = {}
    slots = []
    for key in keys:
        slot_of[key.name] = len(slots)
        for item in range(key.items):
            slots.append((key, item))

    pieces = []       # (literal, arg)
    variants = []     # per slot x language: (first piece, count) or (0, -1)
    for key, item in slots:
        arg_index = {p["name"]: i for i, p in enumerate(key.params)}
        if key.clause:
            arg_index["clause"] = len(key.params)
        for lang in LANGUAGES:
            items = key.texts.get(lang)
            if items is None or items[item] is None:
                variants.append((0, -1))
                continue
            parts = split_template(items[item], arg_index)
            variants.append((len(pieces), len(parts)))
            pieces.extend(parts)

    h = []
    h.append("// Generated by generate_app_texts.py from resources/texts. Do not edit.")
    h.append("#pragma once")
    h.append("")
    h.append('#include "platform/export.h"')
    h.append("")
    h.append("#include <QString>")
    h.append("#include <QStringList>")
    h.append("#include <QtGlobal>")
    h.append("")
    h.append("#include <exception>")
    h.append("")
    h.append("// Every text the application shows, one static operation per key.")
    h.append("// Each takes the language code first (two lower-case letters, compared")
    h.append("// exactly) and returns the text of that language, else the English text,")
    h.append("// else the Spanish one. Integer parameters are written in plain decimal")
    h.append("// digits. An error parameter takes either the error's text or the error")
    h.append("// itself, which is written as errorText() gives it in that language.")
    h.append("class AppTexts {")
    h.append("public:")
    h.append("    AppTexts() = delete;")
    h.append("")
    h.append(f"    static constexpr int kLanguageCount = {len(LANGUAGES)};")
    h.append("    // The catalogue's languages in their fixed order, Spanish first.")
    h.append("    static QStringList languageCodes();")
    h.append("    // Position of a code in languageCodes(), or -1.")
    h.append("    static int languageIndex(const QString& lang);")
    h.append("    // What a person reads about an error, in `lang`, as the texts insert it:")
    h.append("    // never a class name, a key or a raw code (see userErrorText).")
    h.append("    static QString errorText(const QString& lang, const std::exception& error);")
    h.append("")
    h.append("    // Operations that are not plain tables.")
    h.append("    static QString horasYMinutos(const QString& lang, qint64 horas, qint64 minutos);")
    h.append("    static QString weekdayNarrow(const QString& lang, int weekday);")
    h.append("    static QString monthName(const QString& lang, int month);")
    h.append("    static const QStringList& meses(const QString& lang);")
    h.append("    static QString configurarEmpresa(const QString& lang);")
    h.append("    static QString accederComoTrabajador(const QString& lang);")
    h.append("    // The plural category of a count in a language, by the Unicode CLDR rules:")
    h.append("    // 0 zero, 1 one, 2 two, 3 few, 4 many, 5 other.")
    h.append("    static int pluralCategory(const QString& lang, qint64 count);")
    h.append("    static int pluralCategory(int languageIndex, qint64 count);")
    h.append("")
    h.append("    // Catalogue keys.")
    for key in keys:
        if key.internal:
            continue
        if key.kind == "list":
            h.append(f"    static QStringList {key.name}(const QString& lang);")
            continue
        params = "".join(", " + cpp_param(p) for p in key.params)
        export = "KALVENTO_EXPORT " if key.name in SHOWN_BY_THE_PROGRAM else ""
        h.append(f"    {export}static QString {key.name}(const QString& lang{params});")
        if any(p["type"] == "error" for p in key.params):
            # Inline, so that only a program that passes an error needs
            # errorText (the server links the tables without it).
            alt = "".join(", " + (f"const std::exception& {p['name']}" if p["type"] == "error"
                                  else cpp_param(p)) for p in key.params)
            call = ", ".join(["lang"] + [(f"errorText(lang, {p['name']})" if p["type"] == "error"
                                          else p["name"]) for p in key.params])
            h.append(f"    static QString {key.name}(const QString& lang{alt})")
            h.append("    {")
            h.append(f"        return {key.name}({call});")
            h.append("    }")
    h.append("};")
    h.append("")

    c = []
    c.append("// Generated by generate_app_texts.py from resources/texts. Do not edit.")
    c.append('#include "texts/app_texts.h"')
    c.append("")
    c.append("#include <array>")
    c.append("#include <cstdint>")
    c.append("")
    c.append("namespace {")
    c.append("")
    # Offsets into one block of text rather than pointers: the tables need no
    # relocation when the library loads, so they stay read-only and only the
    # pages a screen reads are ever brought in.
    c.append("struct Piece {")
    c.append("    std::int32_t offset;  // into kText")
    c.append("    std::int32_t length;")
    c.append("    std::int32_t arg;  // argument index, or -1 for literal text")
    c.append("};")
    c.append("")
    c.append("struct Variant {")
    c.append("    std::int32_t first;")
    c.append("    std::int32_t count;  // -1: the language has no text")
    c.append("};")
    c.append("")
    c.append(f"constexpr int kLanguages = {len(LANGUAGES)};")
    c.append(f"constexpr int kEnglish = {LANGUAGES.index('en')};")
    c.append(f"constexpr int kSpanish = {LANGUAGES.index('es')};")
    c.append(f"// Languages with a file in this build: {', '.join(present)}.")
    c.append("")
    c.append("constexpr char16_t kText[] =")
    offsets, offset = [], 0
    for text, arg in pieces:
        offsets.append(offset)
        if arg < 0 and text:
            c.append(f"    {cpp_u16(text)}")
            offset += u16len(text)
    c.append('    u"";')
    c.append("")
    c.append(f"constexpr std::array<Piece, {max(len(pieces), 1)}> kPieces = {{{{")
    for (text, arg), at in zip(pieces, offsets):
        if arg >= 0:
            c.append(f"    {{0, 0, {arg}}},")
        else:
            c.append(f"    {{{at}, {u16len(text)}, -1}},")
    c.append("}};")
    c.append("")
    c.append(f"constexpr std::array<Variant, {len(variants)}> kVariants = {{{{")
    for i in range(0, len(variants), kLangs := len(LANGUAGES)):
        row = ", ".join(f"{{{a}, {b}}}" for a, b in variants[i:i + kLangs])
        key, item = slots[i // kLangs]
        label = f"[{item}]" if key.kind == "list" else (f" {CATEGORIES[item]}" if key.count else "")
        c.append(f"    {row},  // {key.name}" + label)
    c.append("}};")
    c.append("")
    c.append("// The language whose text a slot shows for a code: the code's own, else")
    c.append("// English, else Spanish.")
    c.append("int resolve(int slot, int lang) {")
    c.append("    const Variant* row = &kVariants[static_cast<std::size_t>(slot) * kLanguages];")
    c.append("    if (lang >= 0 && row[lang].count >= 0)")
    c.append("        return lang;")
    c.append("    if (row[kEnglish].count >= 0)")
    c.append("        return kEnglish;")
    c.append("    return kSpanish;")
    c.append("}")
    c.append("")
    c.append("QString literal(const Piece& piece) {")
    c.append("    return QString::fromRawData(reinterpret_cast<const QChar*>(kText + piece.offset), piece.length);")
    c.append("}")
    c.append("")
    c.append("QString compose(int slot, int lang, const QString* args) {")
    c.append("    const Variant& v = kVariants[static_cast<std::size_t>(slot) * kLanguages + lang];")
    c.append("    if (v.count == 1 && kPieces[v.first].arg < 0)")
    c.append("        return literal(kPieces[v.first]);")
    c.append("    qsizetype size = 0;")
    c.append("    for (int i = 0; i < v.count; ++i) {")
    c.append("        const Piece& p = kPieces[v.first + i];")
    c.append("        size += p.arg < 0 ? p.length : args[p.arg].size();")
    c.append("    }")
    c.append("    QString out;")
    c.append("    out.reserve(size);")
    c.append("    for (int i = 0; i < v.count; ++i) {")
    c.append("        const Piece& p = kPieces[v.first + i];")
    c.append("        if (p.arg < 0)")
    c.append("            out.append(reinterpret_cast<const QChar*>(kText + p.offset), p.length);")
    c.append("        else")
    c.append("            out.append(args[p.arg]);")
    c.append("    }")
    c.append("    return out;")
    c.append("}")
    c.append("")
    c.append("QString plain(int slot, const QString& lang) {")
    c.append("    return compose(slot, resolve(slot, AppTexts::languageIndex(lang)), nullptr);")
    c.append("}")
    c.append("")
    c.append("}  // namespace")
    c.append("")
    for key in keys:
        if key.internal:
            continue
        slot = slot_of[key.name]
        if key.kind == "list":
            c.append(f"QStringList AppTexts::{key.name}(const QString& lang) {{")
            c.append("    QStringList out;")
            c.append(f"    out.reserve({key.items});")
            c.append(f"    for (int slot = {slot}; slot < {slot + key.items}; ++slot)")
            c.append("        out.append(plain(slot, lang));")
            c.append("    return out;")
            c.append("}")
            c.append("")
            continue
        params = "".join(", " + cpp_param(p) for p in key.params)
        c.append(f"QString AppTexts::{key.name}(const QString& lang{params}) {{")
        if key.count:
            other = slot + len(CATEGORIES) - 1
            c.append(f"    const int resolved = resolve({other}, languageIndex(lang));")
            c.append(f"    const int form = {slot} + pluralCategory(resolved, {key.count});")
            c.append("    const int chosen = kVariants[static_cast<std::size_t>(form) * kLanguages + resolved].count >= 0")
            c.append(f"                           ? form : {other};")
            args = [arg_expr(p) for p in key.params]
            c.append(f"    const QString args[] = {{{', '.join(args)}}};")
            c.append("    return compose(chosen, resolved, args);")
            c.append("}")
            c.append("")
            continue
        if not key.params:
            c.append(f"    return plain({slot}, lang);")
        else:
            c.append(f"    const int resolved = resolve({slot}, languageIndex(lang));")
            args = [arg_expr(p) for p in key.params]
            if key.clause:
                when = key.clause["when"]
                cslot = slot_of[key.clause["key"]]
                c.append(f"    const QString count = QString::number({when});")
                args = ["count" if p["name"] == when else arg_expr(p) for p in key.params]
                c.append(f"    const QString clause = {when} > 0 ? compose({cslot}, resolved, &count) : QString();")
                args.append("clause")
            c.append(f"    const QString args[] = {{{', '.join(args)}}};")
            c.append(f"    return compose({slot}, resolved, args);")
        c.append("}")
        c.append("")

    # A header for checks over the whole catalogue: every public key called
    # with recognisable sample arguments.
    s = []
    s.append("// Generated by generate_app_texts.py from resources/texts. Do not edit.")
    s.append("// Every public key with sample arguments, for checks over the whole catalogue.")
    s.append("#pragma once")
    s.append("")
    s.append('#include "texts/app_texts.h"')
    s.append("")
    s.append("#include <QString>")
    s.append("#include <QStringList>")
    s.append("")
    s.append("#include <vector>")
    s.append("")
    s.append("struct AppTextsSample {")
    s.append("    const char* key;")
    s.append("    QStringList arguments;  // the values passed, as they must appear")
    s.append("    QStringList (*call)(const QString& lang);")
    s.append("};")
    s.append("")
    s.append("inline const std::vector<AppTextsSample>& appTextsSamples() {")
    s.append("    static const std::vector<AppTextsSample> samples = {")
    for key in keys:
        if key.internal:
            continue
        shown, passed = [], []
        for i, p in enumerate(key.params):
            if p["type"] == "int":
                value = str(90017 + 1000 * i)
                passed.append(value)
                if p["name"] != key.count:  # a count key's forms need not write the count
                    shown.append(value)  # above zero, so a clause writes it too
            else:
                value = f"<{p['name']}>"
                passed.append(f'QStringLiteral("{value}")')
                shown.append(value)
        shown_cpp = ", ".join(f'QStringLiteral("{v}")' for v in shown)
        if key.kind == "list":
            body = f"return AppTexts::{key.name}(lang);"
        else:
            body = f"return QStringList{{AppTexts::{key.name}({', '.join(['lang'] + passed)})}};"
        s.append(f'        {{"{key.name}", {{{shown_cpp}}}, [](const QString& lang) -> QStringList {{ {body} }}}},')
    s.append("    };")
    s.append("    return samples;")
    s.append("}")
    s.append("")

    os.makedirs(out_dir, exist_ok=True)
    for name, lines in (("app_texts.h", h), ("app_texts.cpp", c), ("app_texts_samples.h", s)):
        write_if_changed(os.path.join(out_dir, name), "\n".join(lines))


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def summary(keys, present):
    lines = []
    for lang in LANGUAGES:
        if lang not in present:
            lines.append(f"  {lang}: no file (shows English)")
            continue
        expected = [k for k in keys if lang not in k.no_languages]
        missing = [k.name for k in expected if lang not in k.texts]
        lines.append(f"  {lang}: {len(expected) - len(missing)}/{len(expected)} texts"
                     + (f"; missing e.g. {', '.join(missing[:5])}" if missing else ""))
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--texts-dir")
    parser.add_argument("--out-dir")
    parser.add_argument("--check", metavar="TEXTS_DIR",
                        help="only validate the catalogue and report its coverage")
    args = parser.parse_args(argv)
    texts_dir = args.check or args.texts_dir
    if not texts_dir or (not args.check and not args.out_dir):
        parser.error("give --check TEXTS_DIR, or --texts-dir and --out-dir")
    try:
        keys, by_name, present = load_catalogue(texts_dir)
        if args.check:
            print(f"Catalogue OK: {len(keys)} keys.")
            print(summary(keys, present))
        else:
            generate(keys, by_name, present, args.out_dir)
    except CatalogueError as e:
        print(f"Text catalogue error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
