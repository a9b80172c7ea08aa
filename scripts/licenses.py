#!/usr/bin/python3
"""Writes the licence assets (app/assets/licenses/<name>.license.txt) from Debian's copyright files.

  scripts/licenses.py [--check]

Each text starts with the copyright notices, grouped by the licence they stand under, followed by
every licence text the file gives and the full text of each common licence it refers to
(/usr/share/common-licenses). Debian's machine-readable fields (Format, Files, Files-Excluded,
Source, comments) are left out; a licence's lines are joined into paragraphs, one a line, as the
About page shows one paragraph a line. With --check nothing is written: the exit status tells
whether the assets are what the installed copyright files give.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "app", "assets", "licenses")
COMMON = "/usr/share/common-licenses"

# Asset name -> the copyright file of the package the application ships or links.
SOURCES = {
    "qt": "/usr/share/doc/libqt6core6/copyright",
    "qt_svg": "/usr/share/doc/libqt6svg6/copyright",
    "icu": "/usr/share/doc/libicu72/copyright",
    "qtkeychain": "/usr/share/doc/libqt6keychain1/copyright",
    "libsecret": "/usr/share/doc/libsecret-1-0/copyright",
    "glib": "/usr/share/doc/libglib2.0-0/copyright",
    "qcoro": "/usr/share/doc/libqcoro6core0/copyright",
    "sqlite": "/usr/share/doc/libsqlite3-0/copyright",
    "nlohmann_json": "/usr/share/doc/nlohmann-json3-dev/copyright",
    "material_design_icons": "/usr/share/doc/fonts-material-design-icons-iconfont/copyright",
    "rtaudio": "/usr/share/doc/librtaudio6/copyright",
    "rtmidi": "/usr/share/doc/librtmidi6/copyright",
    "kissfft": "/usr/share/doc/libkissfft-float131/copyright",
    "jack": "/usr/share/doc/libjack-jackd2-0/copyright",
    # Unpacked by scripts/setup.d/javascript.sh, not installed.
    "libnode": os.path.join(ROOT, "build/third_party/libnode/usr/share/doc/libnode108/copyright"),
}

LIST_ITEM = re.compile(r"^([-*\u2022o]|\(?[0-9]{1,2}[.)]|\(?[a-zA-Z][.)]|\([ivx]{1,4}\)|[0-9]+\.[0-9.]*)\s")
COMMON_REF = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])")


def paragraphs(text):
    """The DEP-5 paragraphs as lists of (field, [value lines])."""
    out, fields = [], []
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                out.append(fields)
            fields = []
        elif line[0] in " \t" and fields:
            fields[-1][1].append(line)
        elif ":" in line:
            name, value = line.split(":", 1)
            fields.append((name.strip(), [value.strip()]))
    if fields:
        out.append(fields)
    return out


def body(lines):
    """A field's continuation lines as text: one leading blank removed, " ." for an empty line."""
    out = []
    for line in lines:
        line = line.expandtabs(8)[1:] if line.startswith((" ", "\t")) else line
        if line.strip() == "Comment:":
            continue  # libnode's label of the Debian note that follows it
        out.append("" if line.strip() == "." else line.rstrip())
    return out


def indent(line):
    return len(line) - len(line.lstrip())


def standalone(line):
    letters = [c for c in line if c.isalpha()]
    return not letters or all(c.isupper() for c in letters)


def reflow(lines):
    """Joins the lines of each paragraph into one, without the blanks that laid it out for 80
    columns; a list item starts a line of its own."""
    out, current, first = [], None, 0
    for line in lines:
        line = line.expandtabs(8).rstrip()
        stripped = line.lstrip()
        if not stripped:
            if current is not None:
                out.append(current)
                current = None
            if out and out[-1] != "":
                out.append("")
            continue
        # "(2)" at the start of a wrapped line less indented than its paragraph is no list item;
        # headings (upper case, or a rule of dashes) keep a line of their own.
        if current is None or standalone(current) or standalone(stripped) or current.endswith(":") or (
                LIST_ITEM.match(stripped) and indent(line) >= first):
            if current is not None:
                out.append(current)
            current, first = stripped, indent(line)
        else:
            current += " " + stripped
    if current is not None:
        out.append(current)
    while out and out[-1] == "":
        out.pop()
    return out


def holder(value):
    value = value.strip()
    if re.match(r"(?i)(copyright|\u00a9|\(c\))", value):
        return value
    return "Copyright " + value


def components(expression):
    """The licence names of an expression such as "LGPL-3 or GPL-2, and Expat"."""
    names = re.split(r",?\s+(?:or|and)\s+|,\s*", expression)
    return [n.strip() for n in names if n.strip()]


def clean(text, common_dir=COMMON):
    notices = {}  # licence expression -> holders, in order
    texts = {}  # licence name -> text lines
    for fields in paragraphs(text):
        names = dict((name.lower(), value) for name, value in fields)
        if "format" in names:
            continue
        licence = names.get("license")
        if not licence:
            continue
        name = licence[0]
        if body(licence[1:]) and any(l.strip() for l in licence[1:]):
            texts.setdefault(name, body(licence[1:]))
        if "files" in names:
            holders = notices.setdefault(name, [])
            for value in [names.get("copyright", [""])[0]] + [l.strip() for l in names.get("copyright", [""])[1:]]:
                if value and value != "." and holder(value) not in holders:
                    holders.append(holder(value))
    # Short names compare without case. A name the file gives no text for takes the generic
    # "copyright holders" variant of the same licence (libnode names "BSD-3-clause" beside
    # "BSD-3-clause~holders").
    known = {n.lower() for n in texts}
    aliases, missing = [], []
    for expression in notices:
        for n in components(expression):
            if n.lower() in known:
                continue
            if (n + "~holders").lower() in known:
                if n not in aliases:
                    aliases.append(n)
            else:
                missing.append(n)
    if missing:
        raise ValueError("no licence text for " + ", ".join(sorted(set(missing))))
    out = []
    for name, holders in notices.items():
        if not holders:
            continue
        out.append(name + ":")
        out.extend(holders)
        out.append("")
    # The licences in the order the notices first name them, each followed by the full text of
    # the common licences it refers to; the file's other licences after them.
    order = []
    for expression in notices:
        for n in components(expression):
            name = next((t for t in texts if t.lower() in (n.lower(), (n + "~holders").lower())), None)
            if name and name not in order:
                order.append(name)
    order += [n for n in texts if n not in order]
    common = set()
    for name in order:
        out.append("Licence " + name)
        out.extend(reflow(texts[name]))
        out.append("")
        for ref in COMMON_REF.findall("\n".join(texts[name])):
            if ref in common:
                continue
            common.add(ref)
            with open(os.path.join(common_dir, ref), encoding="utf-8") as f:
                out.append("Full text of " + ref)
                out.extend(reflow(f.read().splitlines()))
                out.append("")
    for name in aliases:
        out.append("Licence " + name + ": the text of " + name + "~holders above")
        out.append("")
    while out and out[-1] == "":
        out.pop()
    return "\n".join(out) + "\n"


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, source in SOURCES.items():
        with open(source, encoding="utf-8") as f:
            cleaned = clean(f.read())
        target = os.path.join(ASSETS, name + ".license.txt")
        with open(target, encoding="utf-8") as f:
            current = f.read()
        if current == cleaned:
            continue
        stale.append(name)
        if not check:
            with open(target, "w", encoding="utf-8") as f:
                f.write(cleaned)
    if check and stale:
        print("licence assets not made from the installed copyright files: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
