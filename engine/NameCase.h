#pragma once

#include "engine/CaseMode.h"

#include <QList>
#include <QString>

#include <utility>

// "Tag and attribute names only": changes the case of the ASCII letters of
// the names of start and end tags and of attribute names, as the HTML
// tokenizer of the HTML standard finds them, and of nothing
// else: attribute values, text, character references, comments, DOCTYPEs,
// CDATA sections and the content of raw-text, RCDATA and script elements
// (their end tags aside) stay as they are. A tag whose token tree
// construction (followed by HtmlTreeBuilder) handles by the rules for
// HTML content changes, with its attribute names; a tag that inserts an SVG
// or MathML element, or that the rules for foreign content handle, keeps its
// case. The length never changes, so the result parses to the same document.

enum class NameKernel : quint8 {
    Reference, // the tokenizer's states one character at a time
    Fast,      // the same states, skipping runs of text, values and raw text with a vector search,
               // and asking tree construction only from a page's first svg, math, template or frameset on;
               // 256-bit vectors where the processor has them
    FastSse2,  // Fast with 128-bit vectors only
};

// Returns whether any character changed.
bool changeNameCaseInPlace(char16_t *data, qsizetype size, CaseMode mode, NameKernel kernel = NameKernel::Fast);
// The same on bytes, each taken as the 16-bit unit of the same value: what
// the units made from them would give, without making them.
bool changeNameCaseInPlace(uchar *data, qsizetype size, CaseMode mode, NameKernel kernel = NameKernel::Fast);
QString changeNameCase(QString text, CaseMode mode, NameKernel kernel = NameKernel::Fast);

// The [start, end) ranges of the names the conversion changes (ASCII letters
// or not), in text order: what the preview marks in this mode.
QList<std::pair<qsizetype, qsizetype>> changeableNameRanges(QStringView text);
