#!/usr/bin/env python3
"""The manual and its editions: well-formed, every link lands, every picture is there, and each
edition (help_<language>.html) has the chapters, anchors and pictures of help.html in the same
order, in its own language only. Argument: the help folder."""
import html.parser
import os
import re
import sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
STRUCTURE = {"h1", "h2", "h3", "h4", "table", "tr", "ol", "ul", "img", "pre"}
CJK = re.compile("[\u3000-\u9fff\uff00-\uffef]")


class Manual(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []  # (tag, line, kept language)
        self.problems = []
        self.ids = []
        self.links = []
        self.pictures = []
        self.structure = []
        self.lang = None
        self.texts = []  # (line, text, language in force)

    def language(self):
        for _, _, lang in reversed(self.open):
            if lang:
                return lang
        return self.lang

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        line = self.getpos()[0]
        if tag == "html":
            self.lang = a.get("lang")
        if "id" in a:
            self.ids.append(a["id"])
        if tag == "a" and "href" in a:
            self.links.append((line, a["href"]))
        if tag == "img":
            self.pictures.append(a.get("src", ""))
            if not a.get("alt", "").strip():
                self.problems.append(f"line {line}: a picture without alt text")
            self.texts.append((line, a.get("alt", ""), self.language()))
        if "title" in a:
            self.texts.append((line, a["title"], self.language()))
        if tag in STRUCTURE:
            self.structure.append(tag)
        if tag not in VOID:
            self.open.append((tag, line, a.get("lang")))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        line = self.getpos()[0]
        if tag in VOID:
            return
        if not self.open or self.open[-1][0] != tag:
            opened = f"<{self.open[-1][0]}> of line {self.open[-1][1]}" if self.open else "nothing"
            self.problems.append(f"line {line}: </{tag}> closes {opened}")
            if any(t == tag for t, _, _ in self.open):
                while self.open[-1][0] != tag:
                    self.open.pop()
                self.open.pop()
            return
        self.open.pop()

    def handle_data(self, data):
        if data.strip():
            self.texts.append((self.getpos()[0], data, self.language()))


def read(folder, name):
    m = Manual()
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        m.feed(f.read())
    m.close()
    for tag, line, _ in m.open:
        m.problems.append(f"line {line}: <{tag}> is never closed")
    seen = set()
    for i in m.ids:
        if i in seen:
            m.problems.append(f"id '{i}' twice")
        seen.add(i)
    for line, href in m.links:
        if href.startswith("#"):
            if href[1:] not in seen:
                m.problems.append(f"line {line}: link {href} lands nowhere")
        elif not re.match(r"^[a-z]+:", href) and not os.path.exists(os.path.join(folder, href.split("#")[0])):
            m.problems.append(f"line {line}: link {href} to a missing file")
    for src in m.pictures:
        if not os.path.isfile(os.path.join(folder, src)):
            m.problems.append(f"picture {src} is missing")
    return m


def main():
    folder = sys.argv[1]
    problems = []
    base = read(folder, "help.html")
    problems += [f"help.html: {p}" for p in base.problems]
    editions = sorted(n for n in os.listdir(folder) if re.fullmatch(r"help_[a-z]{2}(_[A-Z]{2})?\.html", n))
    for name in editions:
        language = name[5:-5].replace("_", "-")
        e = read(folder, name)
        problems += [f"{name}: {p}" for p in e.problems]
        if e.lang != language:
            problems.append(f"{name}: <html lang=\"{e.lang}\">, not \"{language}\"")
        for what, mine, theirs in (("anchors", e.ids, base.ids), ("pictures", e.pictures, base.pictures),
                                   ("structure", e.structure, base.structure)):
            if mine != theirs:
                at = next((i for i, (x, y) in enumerate(zip(mine, theirs)) if x != y), min(len(mine), len(theirs)))
                problems.append(f"{name}: its {what} do not match help.html's at #{at + 1}: "
                                f"{mine[at:at + 3]} against {theirs[at:at + 3]}")
        if not language.startswith("zh"):
            for line, text, lang in e.texts:
                if CJK.search(text) and not (lang or "").startswith("zh"):
                    problems.append(f"{name}: line {line}: Chinese outside lang=\"zh-Hant\": {text.strip()[:60]}")
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"manual: help.html and {len(editions)} edition(s) {', '.join(editions)}: "
          f"{len(base.ids)} anchors, {len(base.pictures)} pictures, every link lands")
    return 0


if __name__ == "__main__":
    sys.exit(main())
