"""Parses each NAME.in and NAME.out of a folder with html5lib, an HTML5
parser independent of Quillmark, and reports the pairs whose documents
differ. Used by tst_names."""
import pathlib
import sys

import html5lib


def document(path):
    # The DOM tree builder keeps comments and the DOCTYPE outside <html>;
    # scripting is on, as in browsers, so noscript holds raw text.
    text = path.read_text(encoding="utf-8")
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"), namespaceHTMLElements=True)
    tree = parser.parse(text, scripting=True)
    walker = html5lib.getTreeWalker("dom")
    return [repr(sorted(token.items())) for token in walker(tree)]


def main(folder):
    pairs = sorted(pathlib.Path(folder).glob("*.in"))
    different = [p.stem for p in pairs if document(p) != document(p.with_suffix(".out"))]
    for stem in different:
        print(f"{stem}: the converted page parses to another document")
    if different:
        return 1
    print(f"{len(pairs)} pairs parse to the same document")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
