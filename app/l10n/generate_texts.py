#!/usr/bin/env python3
"""Writes the app's text classes from the one table of texts, texts.toml.

    generate_texts.py TABLE OUTPUT_DIR

Each table of TABLE is one text, named after its accessor:

    [requestHeadline]
    params = ["QString who"]          # optional: the values the text embeds, "QString" or "int"
    en = "{who} wants to access this computer"
    pt = "{who} quer acessar este computador"

A text that reads the same in both languages has `text = "..."` instead of `en` and `pt`.
OUTPUT_DIR receives:
    app_texts.h                  AppTexts, one pure virtual accessor per text
    app_localizations_<lang>.h   AppLocalizations<Lang>, the texts of one language
    app_localizations_<lang>.cpp
    app_texts_list.h             every accessor by name, called with sample values (for checks over all texts)
Any fault of the table (a missing language, an unknown value, a value a language leaves out, an
English text copied unchanged into Portuguese) stops the build with the text's name.
"""

import pathlib
import re
import sys
import tomllib

# Language code -> the suffix of its class and files.
LANGUAGES = {"en": "En", "pt": "Pt"}
PARAM_TYPES = {"QString": "const QString&", "int": "int"}
SAMPLES = {"QString": 'QStringLiteral("Ana")', "int": "7"}
# Names the hand-written part of AppLocalizations already uses.
RESERVED = {"languageCode", "of", "timeOfDay", "monthDay", "accessDate", "dateFormats"}
PLACEHOLDER = re.compile(r"\{(\w+)\}")


class TableError(Exception):
    pass


class Text:
    def __init__(self, name, entry):
        if not isinstance(entry, dict):
            raise TableError(f"{name}: each text is a table of its own, [{name}]")
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", name):
            raise TableError(f"{name}: a text's name is an accessor name in lowerCamelCase")
        if name in RESERVED:
            raise TableError(f"{name}: the name is taken by AppLocalizations itself")
        unknown = set(entry) - {"params", "text"} - set(LANGUAGES)
        if unknown:
            raise TableError(f"{name}: unknown keys {sorted(unknown)}")
        self.name = name
        self.params = []
        for param in entry.get("params", []):
            parts = param.split()
            if len(parts) != 2 or parts[0] not in PARAM_TYPES or not re.fullmatch(r"[a-z]\w*", parts[1]):
                raise TableError(f'{name}: a value is "QString name" or "int name", not "{param}"')
            self.params.append((parts[0], parts[1]))
        if "text" in entry:
            if any(code in entry for code in LANGUAGES):
                raise TableError(f"{name}: give either text (the same in every language) or one text per language")
            self.same = True
            self.templates = {code: entry["text"] for code in LANGUAGES}
        else:
            missing = [code for code in LANGUAGES if code not in entry]
            if missing:
                raise TableError(f"{name}: no text in {', '.join(missing)}")
            self.same = False
            self.templates = {code: entry[code] for code in LANGUAGES}
            if len(set(self.templates.values())) < len(LANGUAGES):
                raise TableError(f"{name}: two languages have the same text; use text = for a text that "
                                 "reads the same in every language")
        names = {param for _, param in self.params}
        for code, template in self.templates.items():
            if not isinstance(template, str) or not template.strip():
                raise TableError(f"{name}: the {code} text is empty")
            used = set(PLACEHOLDER.findall(template))
            if used - names:
                raise TableError(f"{name}: the {code} text places unknown values {sorted(used - names)}")
            if names - used:
                raise TableError(f"{name}: the {code} text leaves out {sorted(names - used)}")
            if "{" in PLACEHOLDER.sub("", template) or "}" in PLACEHOLDER.sub("", template):
                raise TableError(f"{name}: the {code} text has a brace outside a {{value}}")

    def signature(self):
        return ", ".join(f"{PARAM_TYPES[kind]} {param}" for kind, param in self.params)

    def expression(self, code):
        """The C++ expression that builds this text in language `code`."""
        kinds = {param: kind for kind, param in self.params}
        terms = []
        for index, piece in enumerate(PLACEHOLDER.split(self.templates[code])):
            if index % 2 == 0:
                if piece:
                    terms.append(f"QStringLiteral({cpp_string(piece)})")
            elif kinds[piece] == "int":
                terms.append(f"QString::number({piece})")
            else:
                terms.append(piece)
        if len(terms) == 1 and not terms[0].startswith("Q"):
            return f"QString({terms[0]})"
        return " + ".join(terms)


def cpp_string(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
    return f'"{escaped}"'


def comment(text):
    return " ".join(text.split())


HEADER_NOTE = "// Written by app/l10n/generate_texts.py from app/l10n/texts.toml: edit the table, not this file.\n"


def app_texts_h(texts):
    lines = [HEADER_NOTE, "#pragma once\n", "#include <QString>\n", "namespace nevlor {\n",
             "// One accessor per text of the app; AppLocalizations<Lang> give each language.",
             "class AppTexts {", "public:", "    virtual ~AppTexts() = default;", ""]
    for text in texts:
        lines.append(f'    // "{comment(text.templates["en"])}"')
        lines.append(f"    virtual QString {text.name}({text.signature()}) const = 0;")
    lines += ["", "protected:", "    AppTexts() = default;", "};", "", "} // namespace nevlor", ""]
    return "\n".join(lines)


def language_h(code, suffix, texts):
    lines = [HEADER_NOTE, "#pragma once\n", '#include "app/l10n/app_localizations.h"\n', "namespace nevlor {\n",
             f'// The app\'s texts in "{code}".', f"class AppLocalizations{suffix} final : public AppLocalizations {{",
             "public:", "    QString languageCode() const override;"]
    for text in texts:
        lines.append(f"    QString {text.name}({text.signature()}) const override;")
    lines += ["};", "", "} // namespace nevlor", ""]
    return "\n".join(lines)


def language_cpp(code, suffix, texts):
    cls = f"AppLocalizations{suffix}"
    lines = [HEADER_NOTE, f'#include "app/l10n/app_localizations_{code}.h"\n', "namespace nevlor {\n",
             f'QString {cls}::languageCode() const {{ return QStringLiteral("{code}"); }}', ""]
    for text in texts:
        lines.append(f"QString {cls}::{text.name}({text.signature()}) const")
        lines.append(f"{{\n    return {text.expression(code)};\n}}\n")
    lines += ["} // namespace nevlor", ""]
    return "\n".join(lines)


def texts_list_h(texts):
    lines = [HEADER_NOTE, "#pragma once\n", '#include "app/l10n/app_localizations.h"\n', "#include <functional>",
             "#include <vector>\n", "namespace nevlor {\n",
             "// One text of the table: its accessor's name, whether it reads the same in every language,",
             "// and the accessor called with sample values.",
             "struct TextAccessor {", "    const char* name;", "    bool sameInEveryLanguage;",
             "    std::function<QString(const AppLocalizations&)> text;", "};", "",
             "inline const std::vector<TextAccessor>& allTexts()", "{",
             "    static const std::vector<TextAccessor> all = {"]
    for text in texts:
        samples = ", ".join(SAMPLES[kind] for kind, _ in text.params)
        same = "true" if text.same else "false"
        lines.append(f'        {{"{text.name}", {same}, [](const AppLocalizations& t) {{ return t.{text.name}({samples}); }}}},')
    lines += ["    };", "    return all;", "}", "", "} // namespace nevlor", ""]
    return "\n".join(lines)


def write_if_changed(path, content):
    if not path.exists() or path.read_text(encoding="utf-8") != content:
        path.write_text(content, encoding="utf-8")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    table, out = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    try:
        with table.open("rb") as f:
            entries = tomllib.load(f)
        texts = [Text(name, entry) for name, entry in entries.items()]
    except (tomllib.TOMLDecodeError, TableError) as error:
        sys.exit(f"{table}: {error}")
    out.mkdir(parents=True, exist_ok=True)
    write_if_changed(out / "app_texts.h", app_texts_h(texts))
    write_if_changed(out / "app_texts_list.h", texts_list_h(texts))
    for code, suffix in LANGUAGES.items():
        write_if_changed(out / f"app_localizations_{code}.h", language_h(code, suffix, texts))
        write_if_changed(out / f"app_localizations_{code}.cpp", language_cpp(code, suffix, texts))


if __name__ == "__main__":
    main(sys.argv)
