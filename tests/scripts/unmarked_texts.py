#!/usr/bin/env python3
"""Lists the string literals in the program's message paths that read like
words for a person (two words or more) and are not marked for translation:
not the argument of Tr or TrLater (the core's catalogue, po/), nor of
QCoreApplication::translate (the Qt frame's, qt/translations/). Texts that
are no message (log lines, names of fonts, protocol words) are listed in
unmarked_texts_allowed.txt beside this script, as "path: text".

usage: unmarked_texts.py SOURCE_ROOT
Prints each unmarked text as "path:line: text" and ends with 1 when there
is one, else 0."""
import os
import re
import sys

# The folders whose texts a person reads: the core and both frames. The
# simulator speaks in a log, the terminal helpers quote others' texts.
FOLDERS = ["panel", "station", "throttle", "web", "qt", "win32"]
MARKS = ("Tr(", "TrLater(", 'QCoreApplication::translate("ferrox",')
LITERAL = re.compile(r'(?:u8|L|u|U)?"((?:[^"\\\n]|\\.)*)"')
CHARACTER = re.compile(r"'(?:[^'\\\n]|\\.)*'")
FOLLOWING_LITERAL = re.compile(r"\s*" + LITERAL.pattern)
WORDS = re.compile(r"[A-Za-z]{2,}[,.:;!?'()]* +[A-Za-z]{2,}")


def strip_comments(text):
    """The source with comments blanked out (lines kept), literals intact."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(c if c == "\n" else " " for c in text[i:j]))
            i = j
        elif text[i] == '"':
            m = LITERAL.match(text, i)
            j = m.end() if m else i + 1
            out.append(text[i:j])
            i = j
        elif text[i] == "'":
            m = CHARACTER.match(text, i)
            j = m.end() if m else i + 1
            out.append(text[i:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def groups(code):
    """Adjacent literals joined: (offset of the first, joined text)."""
    pos = 0
    while True:
        m = LITERAL.search(code, pos)
        if not m:
            return
        start, text, end = m.start(), m.group(1), m.end()
        while True:
            nxt = FOLLOWING_LITERAL.match(code, end)
            if not nxt:
                break
            text += nxt.group(1)
            end = nxt.end()
        yield start, text, end
        pos = end


def main():
    root = sys.argv[1]
    allowed = set()
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "unmarked_texts_allowed.txt"),
              encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                allowed.add(line)
    found = []
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    code = strip_comments(f.read())
                for start, text, _ in groups(code):
                    if not WORDS.search(text):
                        continue
                    line_start = code.rfind("\n", 0, start) + 1
                    if code[line_start:start].lstrip().startswith("#"):
                        continue
                    before = code[max(0, start - 60):start].rstrip()
                    # A compiler's message is the developer's.
                    if before.endswith(MARKS) or "static_assert(" in code[line_start:start]:
                        continue
                    if f"{rel}: {text}" in allowed:
                        continue
                    found.append(f"{rel}:{code.count(chr(10), 0, start) + 1}: {text}")
    for item in found:
        print(item)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
