#pragma once

// Random files for comparing the ways a file can be converted: UTF-8 with
// and without its mark, windows-1252 and 16-bit text, with tags, scripts,
// foreign content, non-ASCII letters and the few characters whose case
// mapping changes the length of their UTF-8 sequence.
#include <QByteArray>
#include <QRandomGenerator>

namespace RandomFiles {

// Pieces of the random files. Plain pieces never make the bytes path decline;
// special ones may (a case mapping that changes a UTF-8 sequence's length, or
// a NUL beside U+FFFD in names-only).
inline const char *const kPlain[] = {
    "<div class=\"Ab Cd\">", "</P>", "<a HREF='x.html' Title=Zz>", "<br/>", "<IMG src=a.png >", "text ", "More Text\n",
    "<", ">", "<<", "a>b", "<p", " id=\"<B>\"", "<svg viewBox='0 0 1 1'><foreignObject><Div>", "</svg>",
    "<math><mi>X</mi></math>", "<script>if (a<b) x='<B>'</script>", "<SCRIPT><!--<script>--></SCRIPT>",
    "<style>A{}</style>", "<!-- <Em> -->", "<!DOCTYPE html>", "<textarea><B></textarea>", "<title>T</TITLE>",
    "<![CDATA[<X>]]>", "<table><tr><Td>", "<template><Li>", "<plaintext>", "&amp;", "<?xml Version?>",
    "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xC2\xB5", "\xC3\xBF", "\xC5\xB8", "\xCE\xA3", "\xCF\x82", "\xC7\x85",
    "\xEF\xAC\x80", "\xF0\x90\x90\xA8", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xD0\x96\xD0\xB6", "\xE1\xBA\xA1",
    "\xEF\xBF\xBD", "\xEF\xBB\xBF", "<\xC3\xA9l \xC3\xA0=\"\xC3\xA9\">", "</\xCE\xA3>",
};
inline const char *const kSpecial[] = {
    "\xC4\xB1",     // dotless i: upper-cases to I
    "\xC4\xB0",     // I with dot above
    "\xC5\xBF",     // long s: upper-cases to S
    "\xE2\x84\xAA", // Kelvin sign: lower-cases to k
    "\xE2\x84\xA6", // Ohm sign: lower-cases to a two-byte omega
    "\xE1\xBA\x9E", // capital sharp s: lower-cases to a two-byte sharp s
    "\xC9\x90",     // turned a: upper-cases to a three-byte letter
    "\xE2\xB1\xA5", // a with stroke: upper-cases to a two-byte letter
    "<a\0b>",       // a NUL in a name ...
    "</a\xEF\xBF\xBD" "b>", // ... is U+FFFD to the tree builder
};
// Bytes that are not UTF-8, so that the file is windows-1252.
inline const char *const kNotUtf8[] = {"\x80", "\x8A", "\x9A", "\x9F", "\xB5", "\xDF", "\xFF", "\x81", "\xC0\x80",
                                "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5", "\xE2\x84", "<\xE9l \xC9=\xE9>"};

template <size_t N>
inline QByteArray pick(QRandomGenerator &random, const char *const (&pieces)[N])
{
    const char *piece = pieces[random.bounded(int(N))];
    // "<a\0b>" holds a NUL: its length is known.
    return piece[0] == '<' && piece[1] == 'a' && piece[2] == '\0' ? QByteArray(piece, 5) : QByteArray(piece);
}

struct RandomFile
{
    QByteArray bytes;
    bool mayNeedText = false;
};

inline RandomFile randomFile(quint64 seed)
{
    QRandomGenerator random(seed);
    RandomFile file;
    const int flavour = random.bounded(8); // 0-3 UTF-8, 4-6 with bytes that are not, 7 a 16-bit mark
    const bool special = random.bounded(4) == 0;
    if (flavour == 7) {
        file.bytes = "\xFF\xFE";
        file.mayNeedText = true;
    } else if (random.bounded(6) == 0) {
        file.bytes = "\xEF\xBB\xBF";
    }
    const int pieces = random.bounded(1, random.bounded(10) == 0 ? 400 : 60);
    for (int k = 0; k < pieces; ++k) {
        const int kind = random.bounded(20);
        if (special && kind == 0) {
            file.bytes += pick(random, kSpecial);
            file.mayNeedText = true;
        } else if (flavour >= 4 && kind == 1) {
            file.bytes += pick(random, kNotUtf8);
        } else if (kind == 2) {
            // A run of ASCII letters and tag characters, for whole vector blocks.
            const char alphabet[] = "abcXYZ<>/= \"'-!";
            for (int n = random.bounded(1, 80); n > 0; --n)
                file.bytes += alphabet[random.bounded(int(sizeof alphabet - 1))];
        } else {
            file.bytes += pick(random, kPlain);
        }
    }
    return file;
}

} // namespace RandomFiles
