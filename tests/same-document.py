"""Parses each NAME.in and NAME.out of a folder with html5lib, an HTML5
parser independent of Quillmark, and reports the pairs whose documents
differ. Used by tst_names.

html5lib 1.1 follows older rules in three places, and pages where one
applies are left out, and counted: for "</p>" and "</br>" in SVG and MathML
content it looks for the element up the stack where the standard now pops
the foreign elements first; its rules for HTML content let an end tag close
an SVG or MathML element of its name (an SVG "title" or "desc") where the
standard closes only HTML elements; and its "template" predates the
standard's "in template" and column group rules (pages with a template are
left out whole). Where it resets the insertion mode and the first element up
the stack that the reset looks for is an SVG or MathML "select", "colgroup",
"head" or "html", it stops on an assertion meant for HTML fragments; such a
page is left out too."""
import pathlib
import sys

import html5lib
from html5lib import html5parser

departs = False
_foreign = html5parser.getPhases(False)["inForeignContent"]
_foreign_end_tag = _foreign.processEndTag


def _end_tag_in_foreign_content(self, token):
    global departs
    if token["name"] in ("p", "br"):
        departs = True
    return _foreign_end_tag(self, token)


_foreign.processEndTag = _end_tag_in_foreign_content

_in_body = html5parser.getPhases(False)["inBody"]
_any_other_end_tag = _in_body.__dict__["endTagHandler"].default


def _any_other_end_tag_in_body(self, token):
    global departs
    for node in self.tree.openElements[::-1]:
        if node.name == token["name"]:
            departs = departs or node.namespace != self.tree.defaultNamespace
            break
        if node.nameTuple in html5lib.constants.specialElements:
            break
    return _any_other_end_tag(self, token)


_in_body.__dict__["endTagHandler"].default = _any_other_end_tag_in_body

class _LeftOut(Exception):
    pass


_reset_insertion_mode = html5parser.HTMLParser.resetInsertionMode
_reset_by = {"select", "td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup", "table", "head", "body",
             "frameset", "html"}


def _reset_insertion_mode_or_leave_out(self):
    global departs
    for node in self.tree.openElements[:0:-1]:
        if node.name in _reset_by:
            if node.namespace != self.tree.defaultNamespace and node.name in ("select", "colgroup", "head", "html"):
                departs = True
                raise _LeftOut()
            break
    return _reset_insertion_mode(self)


html5parser.HTMLParser.resetInsertionMode = _reset_insertion_mode_or_leave_out


def document(path):
    # The DOM tree builder keeps comments and the DOCTYPE outside <html>;
    # scripting is on, as in browsers, so noscript holds raw text.
    text = path.read_text(encoding="utf-8")
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"), namespaceHTMLElements=True)
    try:
        tree = parser.parse(text, scripting=True)
    except _LeftOut:
        return None
    walker = html5lib.getTreeWalker("dom")
    return [repr(sorted(token.items())) for token in walker(tree)]


def main(folder):
    global departs
    pairs = sorted(pathlib.Path(folder).glob("*.in"))
    different = []
    left_out = 0
    for p in pairs:
        departs = "<template" in p.read_text(encoding="utf-8").lower()
        before = document(p)
        if departs:
            left_out += 1
            continue
        if before != document(p.with_suffix(".out")):
            different.append(p.stem)
    for stem in different:
        print(f"{stem}: the converted page parses to another document")
    if different:
        return 1
    print(f"{len(pairs) - left_out} pairs parse to the same document; {left_out} left out where html5lib follows an older rule")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
