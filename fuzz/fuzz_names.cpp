// libFuzzer target: "tag and attribute names only" on arbitrary text. The
// fast path must agree with the reference, only ASCII letters may change, and
// the output must tokenize as the input did: the same names at the same places.
// The same bytes also drive the tree builder directly, as a sequence of tags
// and text runs of the names tree construction knows, to reach its insertion
// modes faster than text does: it must never close the html element.
#include "engine/HtmlTreeBuilder.h"
#include "engine/NameCase.h"
#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Each byte is one token: a tag named by its low bits, an end tag when the
// high bit is set, self-closing by bit 6; text runs where the name would be
// the first one. As the tokenizer does, a start tag that switches to raw
// text is followed by its own end tag (the byte's name is not used then),
// and one that switches to plain text by nothing. Once the html element is
// open, it stays open.
void driveTreeBuilder(const uint8_t *data, size_t size)
{
    static const std::u16string names[] = {
        u"text", u"html", u"head", u"body", u"div", u"p", u"b", u"a", u"i", u"nobr", u"table", u"tr", u"td", u"th",
        u"tbody", u"caption", u"col", u"colgroup", u"template", u"frameset", u"frame", u"noframes", u"select",
        u"option", u"optgroup", u"li", u"dd", u"form", u"button", u"h1", u"svg", u"math", u"foreignObject", u"desc",
        u"title", u"mi", u"mtext", u"annotation-xml", u"g", u"font", u"br", u"hr", u"input", u"style", u"textarea",
        u"plaintext", u"object", u"applet", u"marquee", u"ruby", u"rt", u"span", u"ul", u"center", u"image", u"em",
        u"pre", u"xmp", u"mglyph", u"malignmark", u"script", u"noscript", u"meta", u"x-any",
    };
    constexpr size_t count = sizeof(names) / sizeof(names[0]);
    HtmlTreeBuilder builder;
    // One that takes the plain way every time must keep the same stack.
    HtmlTreeBuilder walked;
    walked.takeThePlainWayAlways();
    bool opened = false; // the html element is on the stack
    const std::u16string *rawText = nullptr; // the element whose end tag comes next
    for (size_t k = 0; k < size; ++k) {
        const std::u16string *tagName = rawText;
        bool endTag = true;
        if (rawText) {
            rawText = nullptr;
        } else {
            tagName = &names[data[k] % count];
            endTag = (data[k] & 0x80) != 0;
            if (tagName == &names[0]) {
                builder.processCharacters(endTag ? u"x" : u" ", 1);
                walked.processCharacters(endTag ? u"x" : u" ", 1);
                continue;
            }
        }
        const std::u16string &name = *tagName;
        // The annotation-xml gets its encoding attribute, font a color, by bit 6.
        const bool attribute = (data[k] & 0x40) != 0 && (name == u"annotation-xml" || name == u"font");
        const std::u16string attributeText = name == u"font" ? u"color=red" : u"encoding=text/html";
        const std::u16string text = name + u" " + attributeText;
        const qsizetype nameStart = qsizetype(name.size() + 1);
        const qsizetype equals = nameStart + qsizetype(attributeText.find(u'='));
        const HtmlTreeBuilder::Attribute attributes[] = {{nameStart, equals, equals + 1, qsizetype(text.size())}};
        const HtmlTreeBuilder::Tag tag{text.data(), nullptr, qsizetype(text.size()), 0, qsizetype(name.size()), HtmlTreeBuilder::kPackLater,
                                       endTag,
                                       (data[k] & 0x40) != 0 && !attribute, attributes, attribute ? 1 : 0};
        builder.processTag(tag);
        walked.processTag(tag);
        bool same = walked.openElementCount() == builder.openElementCount();
        for (qsizetype e = 0; same && e < builder.openElementCount(); ++e)
            same = walked.openElement(e) == builder.openElement(e);
        check(same, "the plain way keeps the same stack");
        if (!endTag && builder.tokenizerState() == HtmlTreeBuilder::TokenizerState::PlainText)
            break;
        if (!endTag && builder.tokenizerState() != HtmlTreeBuilder::TokenizerState::Data)
            rawText = tagName;
        check(!opened || builder.openElementCount() >= 1, "the html element stays open");
        opened = builder.openElementCount() >= 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const CaseMode mode = data[0] & 1 ? CaseMode::Lower : CaseMode::Upper;
    // Bytes as Latin-1 characters, so that the fuzzer's dictionary of ASCII
    // markup reaches the tokenizer as it is.
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString reference = changeNameCase(text, mode, NameKernel::Reference);
    const QString fast = changeNameCase(text, mode, NameKernel::Fast);
    check(fast == reference, "the fast path agrees with the reference");
    check(changeNameCase(text, mode, NameKernel::FastSse2) == reference, "the fast path with 128-bit vectors agrees with the reference");
    check(fast.size() == text.size(), "the length is kept");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t a = text.at(i).unicode(), b = fast.at(i).unicode();
        check(a == b || ((a | 0x20) >= u'a' && (a | 0x20) <= u'z' && (a | 0x20) == (b | 0x20)), "only ASCII letters change case");
    }
    check(changeableNameRanges(fast) == changeableNameRanges(text), "the output has the same names at the same places");
    check(changeNameCase(fast, mode) == fast, "converting the output again changes nothing");
    // The bytes themselves, as a large file's are converted.
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    changeNameCaseInPlace(reinterpret_cast<uchar *>(bytes.data()), bytes.size(), mode);
    check(bytes == fast.toLatin1(), "the bytes convert as their units do");
    QByteArray narrow(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    changeNameCaseInPlace(reinterpret_cast<uchar *>(narrow.data()), narrow.size(), mode, NameKernel::FastSse2);
    check(narrow == bytes, "the bytes convert so with 128-bit vectors too");
    driveTreeBuilder(data + 1, size - 1);
    return 0;
}
