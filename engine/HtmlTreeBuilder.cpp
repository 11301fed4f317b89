#include "engine/HtmlTreeBuilder.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The names tree construction refers to, by their ASCII lower case.
#define QM_KNOWN_NAMES(X) \
    X(a, u"a") \
    X(address, u"address") \
    X(annotation_xml, u"annotation-xml") \
    X(applet, u"applet") \
    X(area, u"area") \
    X(article, u"article") \
    X(aside, u"aside") \
    X(b, u"b") \
    X(base, u"base") \
    X(basefont, u"basefont") \
    X(bgsound, u"bgsound") \
    X(big, u"big") \
    X(blockquote, u"blockquote") \
    X(body, u"body") \
    X(br, u"br") \
    X(button, u"button") \
    X(caption, u"caption") \
    X(center, u"center") \
    X(code, u"code") \
    X(col, u"col") \
    X(colgroup, u"colgroup") \
    X(dd, u"dd") \
    X(desc, u"desc") \
    X(details, u"details") \
    X(dialog, u"dialog") \
    X(dir, u"dir") \
    X(div, u"div") \
    X(dl, u"dl") \
    X(dt, u"dt") \
    X(em, u"em") \
    X(embed, u"embed") \
    X(fieldset, u"fieldset") \
    X(figcaption, u"figcaption") \
    X(figure, u"figure") \
    X(font, u"font") \
    X(footer, u"footer") \
    X(foreignobject, u"foreignobject") \
    X(form, u"form") \
    X(frame, u"frame") \
    X(frameset, u"frameset") \
    X(h1, u"h1") \
    X(h2, u"h2") \
    X(h3, u"h3") \
    X(h4, u"h4") \
    X(h5, u"h5") \
    X(h6, u"h6") \
    X(head, u"head") \
    X(header, u"header") \
    X(hgroup, u"hgroup") \
    X(hr, u"hr") \
    X(html, u"html") \
    X(i, u"i") \
    X(iframe, u"iframe") \
    X(image, u"image") \
    X(img, u"img") \
    X(input, u"input") \
    X(keygen, u"keygen") \
    X(li, u"li") \
    X(link, u"link") \
    X(listing, u"listing") \
    X(main, u"main") \
    X(malignmark, u"malignmark") \
    X(marquee, u"marquee") \
    X(math, u"math") \
    X(menu, u"menu") \
    X(meta, u"meta") \
    X(mglyph, u"mglyph") \
    X(mi, u"mi") \
    X(mn, u"mn") \
    X(mo, u"mo") \
    X(ms, u"ms") \
    X(mtext, u"mtext") \
    X(nav, u"nav") \
    X(nobr, u"nobr") \
    X(noembed, u"noembed") \
    X(noframes, u"noframes") \
    X(noscript, u"noscript") \
    X(object, u"object") \
    X(ol, u"ol") \
    X(optgroup, u"optgroup") \
    X(option, u"option") \
    X(p, u"p") \
    X(param, u"param") \
    X(plaintext, u"plaintext") \
    X(pre, u"pre") \
    X(rb, u"rb") \
    X(rp, u"rp") \
    X(rt, u"rt") \
    X(rtc, u"rtc") \
    X(ruby, u"ruby") \
    X(s, u"s") \
    X(script, u"script") \
    X(search, u"search") \
    X(section, u"section") \
    X(select, u"select") \
    X(small, u"small") \
    X(source, u"source") \
    X(span, u"span") \
    X(strike, u"strike") \
    X(strong, u"strong") \
    X(style, u"style") \
    X(sub, u"sub") \
    X(summary, u"summary") \
    X(sup, u"sup") \
    X(svg, u"svg") \
    X(table, u"table") \
    X(tbody, u"tbody") \
    X(td, u"td") \
    X(template_, u"template") \
    X(textarea, u"textarea") \
    X(tfoot, u"tfoot") \
    X(th, u"th") \
    X(thead, u"thead") \
    X(title, u"title") \
    X(tr, u"tr") \
    X(track, u"track") \
    X(tt, u"tt") \
    X(u, u"u") \
    X(ul, u"ul") \
    X(var, u"var") \
    X(wbr, u"wbr") \
    X(xmp, u"xmp")

namespace N {
enum : quint32 {
    None, // also the list of active formatting elements' marker
#define QM_NAME_ENUM(id, text) id,
    QM_KNOWN_NAMES(QM_NAME_ENUM)
#undef QM_NAME_ENUM
    KnownCount
};
} // namespace N

constexpr std::u16string_view kKnownNames[] = {
    u"",
#define QM_NAME_TEXT(id, text) text,
    QM_KNOWN_NAMES(QM_NAME_TEXT)
#undef QM_NAME_TEXT
};
static_assert(std::size(kKnownNames) == N::KnownCount);

} // namespace

namespace {

bool isOneOf(quint32 name, std::initializer_list<quint32> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isSpaceCharacter(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

template <typename Char>
bool equalsIgnoringAsciiCase(std::basic_string_view<Char> a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Char x, char16_t y) {
               return asciiLower(char16_t(x)) == asciiLower(y);
           });
}

template <typename Char>
bool startsWithIgnoringAsciiCase(std::basic_string_view<Char> text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool isHeading(quint32 name)
{
    return name >= N::h1 && name <= N::h6;
}

// The start tags that end foreign content ("font" only with color, face or size).
bool breaksOutOfForeignContent(quint32 name)
{
    return isOneOf(name, {N::b, N::big, N::blockquote, N::body, N::br, N::center, N::code, N::dd, N::div, N::dl,
                          N::dt, N::em, N::embed, N::h1, N::h2, N::h3, N::h4, N::h5, N::h6, N::head, N::hr, N::i,
                          N::img, N::li, N::listing, N::menu, N::meta, N::nobr, N::ol, N::p, N::pre, N::ruby, N::s,
                          N::small, N::span, N::strong, N::strike, N::sub, N::sup, N::table, N::tt, N::u, N::ul,
                          N::var});
}

// The elements of the HTML namespace in the "special" category.
bool isSpecialHtmlName(quint32 name)
{
    static const std::array<bool, N::KnownCount> special = [] {
        std::array<bool, N::KnownCount> s{};
        for (quint32 n : {N::address, N::applet, N::area, N::article, N::aside, N::base, N::basefont, N::bgsound,
                          N::blockquote, N::body, N::br, N::button, N::caption, N::center, N::col, N::colgroup, N::dd,
                          N::details, N::dir, N::div, N::dl, N::dt, N::embed, N::fieldset, N::figcaption, N::figure,
                          N::footer, N::form, N::frame, N::frameset, N::h1, N::h2, N::h3, N::h4, N::h5, N::h6,
                          N::head, N::header, N::hgroup, N::hr, N::html, N::iframe, N::img, N::input, N::keygen,
                          N::li, N::link, N::listing, N::main, N::marquee, N::menu, N::meta, N::nav, N::noembed,
                          N::noframes, N::noscript, N::object, N::ol, N::p, N::param, N::plaintext, N::pre,
                          N::script, N::search, N::section, N::select, N::source, N::style, N::summary, N::table,
                          N::tbody, N::td, N::template_, N::textarea, N::tfoot, N::th, N::thead, N::title, N::tr,
                          N::track, N::ul, N::wbr, N::xmp})
            s[n] = true;
        return s;
    }();
    return name < N::KnownCount && special[name];
}

// Elements "generate implied end tags" closes.
bool hasImpliedEndTag(quint32 name)
{
    return isOneOf(name, {N::dd, N::dt, N::li, N::optgroup, N::option, N::p, N::rb, N::rp, N::rt, N::rtc});
}

// Public identifiers of DOCTYPEs that put a document in quirks mode, by prefix.
constexpr std::u16string_view kQuirksPublicPrefixes[] = {
    u"+//silmaril//dtd html pro v0r11 19970101//", u"-//as//dtd html 3.0 aswedit + extensions//",
    u"-//advasoft ltd//dtd html 3.0 aswedit + extensions//", u"-//ietf//dtd html 2.0 level 1//",
    u"-//ietf//dtd html 2.0 level 2//", u"-//ietf//dtd html 2.0 strict level 1//",
    u"-//ietf//dtd html 2.0 strict level 2//", u"-//ietf//dtd html 2.0 strict//", u"-//ietf//dtd html 2.0//",
    u"-//ietf//dtd html 2.1e//", u"-//ietf//dtd html 3.0//", u"-//ietf//dtd html 3.2 final//",
    u"-//ietf//dtd html 3.2//", u"-//ietf//dtd html 3//", u"-//ietf//dtd html level 0//",
    u"-//ietf//dtd html level 1//", u"-//ietf//dtd html level 2//", u"-//ietf//dtd html level 3//",
    u"-//ietf//dtd html strict level 0//", u"-//ietf//dtd html strict level 1//",
    u"-//ietf//dtd html strict level 2//", u"-//ietf//dtd html strict level 3//", u"-//ietf//dtd html strict//",
    u"-//ietf//dtd html//", u"-//metrius//dtd metrius presentational//",
    u"-//microsoft//dtd internet explorer 2.0 html strict//", u"-//microsoft//dtd internet explorer 2.0 html//",
    u"-//microsoft//dtd internet explorer 2.0 tables//", u"-//microsoft//dtd internet explorer 3.0 html strict//",
    u"-//microsoft//dtd internet explorer 3.0 html//", u"-//microsoft//dtd internet explorer 3.0 tables//",
    u"-//netscape comm. corp.//dtd html//", u"-//netscape comm. corp.//dtd strict html//",
    u"-//o'reilly and associates//dtd html 2.0//", u"-//o'reilly and associates//dtd html extended 1.0//",
    u"-//o'reilly and associates//dtd html extended relaxed 1.0//",
    u"-//sq//dtd html 2.0 hotmetal + extensions//",
    u"-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    u"-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//", u"-//spyglass//dtd html 2.0 extended//",
    u"-//sun microsystems corp.//dtd hotjava html//", u"-//sun microsystems corp.//dtd hotjava strict html//",
    u"-//w3c//dtd html 3 1995-03-24//", u"-//w3c//dtd html 3.2 draft//", u"-//w3c//dtd html 3.2 final//",
    u"-//w3c//dtd html 3.2//", u"-//w3c//dtd html 3.2s draft//", u"-//w3c//dtd html 4.0 frameset//",
    u"-//w3c//dtd html 4.0 transitional//", u"-//w3c//dtd html experimental 19960712//",
    u"-//w3c//dtd html experimental 970421//", u"-//w3c//dtd w3 html//", u"-//w3o//dtd w3 html 3.0//",
    u"-//webtechs//dtd mozilla html 2.0//", u"-//webtechs//dtd mozilla html//",
};

} // namespace

HtmlTreeBuilder::HtmlTreeBuilder()
{
    m_openCount.resize(N::KnownCount);
}

const HtmlTreeBuilder::NameMap &HtmlTreeBuilder::knownNames()
{
    static const NameMap names = [] {
        NameMap map;
        for (quint32 n = 1; n < N::KnownCount; ++n)
            map.emplace(kKnownNames[n], n);
        return map;
    }();
    return names;
}

// ---- tokens ------------------------------------------------------------------

// Up to eight characters of a name, lower-cased, as the bytes of a number;
// 0 for a name that is longer or has other than ASCII letters, digits and
// the like.
// Char is char16_t, or uchar for bytes each taken as the unit of the same
// value; the vector path is for units.
template <typename Char>
static Q_ALWAYS_INLINE quint64 packedName(const Char *name, qsizetype size, qsizetype available)
{
    if (size > 8 || size == 0)
        return 0;
#if defined(__SSE2__)
    if (sizeof(Char) == 2 && available >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(chars, _mm_set1_epi16('A' - 1)),
                                            _mm_cmplt_epi16(chars, _mm_set1_epi16('Z' + 1)));
        const __m128i lower = _mm_add_epi16(chars, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
        // Characters from 0x80 up (signed compare: from 0x8000 up too) and NUL are out.
        const __m128i out = _mm_or_si128(_mm_cmpgt_epi16(lower, _mm_set1_epi16(0x7F)),
                                         _mm_or_si128(_mm_cmplt_epi16(lower, _mm_set1_epi16(1)),
                                                      _mm_cmpeq_epi16(lower, _mm_setzero_si128())));
        const quint64 keep = size == 8 ? ~0ull : (1ull << (8 * size)) - 1;
        if ((quint64(unsigned(_mm_movemask_epi8(_mm_packs_epi16(out, out)))) & ((1ull << size) - 1)) != 0)
            return 0;
        return quint64(_mm_cvtsi128_si64(_mm_packus_epi16(lower, lower))) & keep;
    }
#endif
    quint64 packed = 0;
    for (qsizetype i = size; i-- > 0;) {
        const char16_t c = asciiLower(name[i]);
        if (c == 0 || c >= 0x80)
            return 0;
        packed = (packed << 8) | c;
    }
    return packed;
}

quint64 HtmlTreeBuilder::packedBytes(const uchar *name, qsizetype size)
{
    return packedName(name, size, 0);
}

Q_ALWAYS_INLINE quint32 HtmlTreeBuilder::nameNumber(const Tag &tag)
{
    const quint64 packed = tag.packedName != kPackLater
                               ? tag.packedName
                               : packedName(tag.text + tag.nameStart, tag.nameEnd - tag.nameStart, tag.textSize - tag.nameStart);
    if (packed != 0) {
        const CachedName &cached = m_nameCache[(packed * 0x9E3779B97F4A7C15ull) >> 56];
        if (cached.packed == packed)
            return cached.number;
    }
    return numberName(tag, packed);
}

// The number of a name past the first kMaxNumbered distinct ones: from a hash
// of it, but never one that an open element of another name holds, so that
// an end tag closes only elements of its own name. Each number is marked with
// a 64-bit fingerprint of the name that took it last; an open element's name
// keeps its number, and a name with none open takes the first of a few
// numbers from its hash that no open element holds. Only if all of those are
// held by other names (kProbes of them open at once, all hashing together)
// does it share one.
quint32 HtmlTreeBuilder::hashedNumber(std::u16string_view name)
{
    constexpr quint32 kProbes = 64;
    constexpr quint32 base = N::KnownCount + kMaxNumbered;
    if (m_hashedPrints.empty())
        m_hashedPrints.assign(kHashed, 0);
    quint64 print = 0xcbf29ce484222325ull; // FNV-1a, apart from the hash that places it
    for (const char16_t c : name)
        print = (print ^ c) * 0x100000001b3ull;
    print |= 1; // 0 marks a number no name took
    const quint32 first = quint32(NameHash()(name) % kHashed);
    const auto held = [&](quint32 slot) {
        const quint32 number = base + slot;
        return number < m_openCount.size() && m_openCount[number].any > 0;
    };
    for (quint32 k = 0; k < kProbes; ++k) {
        const quint32 slot = (first + k) % kHashed;
        if (m_hashedPrints[slot] == 0)
            break; // never taken: a name takes the first number not held, so none of its is further on
        if (m_hashedPrints[slot] == print && held(slot))
            return base + slot;
    }
    for (quint32 k = 0; k < kProbes; ++k) {
        const quint32 slot = (first + k) % kHashed;
        if (!held(slot)) {
            m_hashedPrints[slot] = print;
            return base + slot;
        }
    }
    return base + first;
}

quint32 HtmlTreeBuilder::numberName(const Tag &tag, quint64 packed)
{
    m_nameBuffer.clear();
    for (qsizetype i = tag.nameStart; i < tag.nameEnd; ++i) {
        const char16_t c = unitAt(tag, i);
        m_nameBuffer.push_back(c == 0 ? u'\uFFFD' : asciiLower(c));
    }
    quint32 number;
    const std::u16string_view name(m_nameBuffer);
    // Names beyond the first 65,536 distinct ones are not kept: they take a
    // million numbers by a hash (see hashedNumber()), so that a page with that
    // many keeps its memory (the names kept, and the counts of open elements
    // by number, stay within a few MB).
    static_assert(N::KnownCount + kMaxNumbered + kHashed <= (1u << kEntryNameBits), "a name number fits an entry of the list");
    if (const auto known = knownNames().find(name); known != knownNames().end())
        number = known->second;
    else if (const auto other = m_names.find(name); other != m_names.end())
        number = other->second;
    else if (m_names.size() < kMaxNumbered)
        number = m_names.emplace(m_nameBuffer, quint32(N::KnownCount + m_names.size())).first->second;
    else
        return hashedNumber(name); // not cached: it depends on what is open
    if (packed != 0)
        m_nameCache[(packed * 0x9E3779B97F4A7C15ull) >> 56] = {packed, number};
    return number;
}

bool HtmlTreeBuilder::spanEquals(const Tag &tag, qsizetype start, qsizetype end, std::u16string_view lowerCase)
{
    if (end - start != qsizetype(lowerCase.size()))
        return false;
    for (qsizetype i = start; i < end; ++i) {
        if (asciiLower(unitAt(tag, i)) != lowerCase[size_t(i - start)])
            return false;
    }
    return true;
}

bool HtmlTreeBuilder::attributeValueIs(const Tag &tag, std::u16string_view name, std::u16string_view value) const
{
    // The first of attributes with the same name is the one that counts.
    for (qsizetype k = 0; k < tag.attributeCount; ++k) {
        const Attribute &a = tag.attributes[k];
        if (spanEquals(tag, a.nameStart, a.nameEnd, name))
            return spanEquals(tag, a.valueStart, a.valueEnd, value);
    }
    return value.empty();
}

bool HtmlTreeBuilder::hasAttribute(const Tag &tag, std::u16string_view name) const
{
    for (qsizetype k = 0; k < tag.attributeCount; ++k) {
        const Attribute &a = tag.attributes[k];
        if (spanEquals(tag, a.nameStart, a.nameEnd, name))
            return true;
    }
    return false;
}

bool HtmlTreeBuilder::processTag(const Tag &tag)
{
    return processToken(Token{&tag, nameNumber(tag), tag.isEndTag, tag.selfClosing});
}

namespace {

// How "in body" treats a tag by its name, where the current node is an HTML
// element: what processTagQuickly() takes on its own.
enum class BodyTag : quint8 {
    Unlisted,   // a start tag the rules list: the full rules
    Opens,      // "any other start tag": reconstruct the list, insert
    Block,      // "address", "div", "p" and the like: close a p in button scope, insert
    Formatting, // "b", "em" and the like: reconstruct the list, insert, push onto the list
    Anchor,     // "a": the same where no "a" is in the list since its last marker
    Heading,    // "h1" to "h6": close a p in button scope and a heading that is the current node, insert
    Void,       // "br", "img" and the like: reconstruct the list, insert and pop, frameset-ok off
    Ignored,    // "td", "tr" and the other table parts, "head" and "html": nothing
};

// What an end tag does "in body" when the current node is an HTML element of its name.
enum class BodyEndTag : quint8 {
    PopsCurrent, // only pops it (most names)
    Formatting,  // the adoption agency, whose first steps pop it and take it out of the list
    Unlisted,    // the full rules
};

struct BodyTagKinds
{
    std::array<BodyTag, N::KnownCount> start{};
    std::array<BodyEndTag, N::KnownCount> end{};
};

const BodyTagKinds &bodyTagKinds()
{
    static const BodyTagKinds kinds = [] {
        BodyTagKinds k;
        // Known names "in body" has no start tag rule for.
        for (quint32 n : {N::span, N::sub, N::sup, N::var, N::ruby})
            k.start[n] = BodyTag::Opens;
        for (quint32 n : {N::address, N::article, N::aside, N::blockquote, N::center, N::details, N::dialog, N::dir,
                          N::div, N::dl, N::fieldset, N::figcaption, N::figure, N::footer, N::header, N::hgroup,
                          N::main, N::menu, N::nav, N::ol, N::p, N::search, N::section, N::summary, N::ul})
            k.start[n] = BodyTag::Block;
        for (quint32 n : {N::b, N::big, N::code, N::em, N::font, N::i, N::s, N::small, N::strike, N::strong, N::tt,
                          N::u})
            k.start[n] = BodyTag::Formatting;
        for (quint32 n : {N::h1, N::h2, N::h3, N::h4, N::h5, N::h6})
            k.start[n] = BodyTag::Heading;
        for (quint32 n : {N::area, N::br, N::embed, N::img, N::keygen, N::wbr})
            k.start[n] = BodyTag::Void;
        for (quint32 n : {N::html, N::caption, N::col, N::colgroup, N::frame, N::head, N::tbody, N::td, N::tfoot, N::th,
                          N::thead, N::tr})
            k.start[n] = BodyTag::Ignored;
        k.start[N::a] = BodyTag::Anchor;
        k.end.fill(BodyEndTag::PopsCurrent);
        // End tags that change the mode, the form pointer or the list of
        // active formatting elements, or that act as a start tag.
        for (quint32 n : {N::template_, N::body, N::html, N::form, N::applet, N::marquee, N::object, N::br})
            k.end[n] = BodyEndTag::Unlisted;
        for (quint32 n : {N::a, N::b, N::big, N::code, N::em, N::font, N::i, N::nobr, N::s, N::small, N::strike,
                          N::strong, N::tt, N::u})
            k.end[n] = BodyEndTag::Formatting;
        return k;
    }();
    return kinds;
}

} // namespace

bool HtmlTreeBuilder::processTagQuickly(const Tag &tag)
{
    if (m_mode != InsertionMode::InBody || m_stack.empty() || namespaceOf(m_stack.back()) != Namespace::Html)
        return processTag(tag);
    const Token t{&tag, nameNumber(tag), tag.isEndTag, tag.selfClosing};
    const BodyTagKinds &kinds = bodyTagKinds();
    const bool known = t.name < N::KnownCount;
    if (t.end) {
        // The end tag of the current node: the steps for it, whichever
        // they are, pop that node and do nothing else (no implied end tag
        // stands above it, and the node is in every scope).
        const BodyEndTag kind = known ? kinds.end[t.name] : BodyEndTag::PopsCurrent;
        if (kind == BodyEndTag::Unlisted || m_stack.back() != makeElement(t.name, Namespace::Html))
            return processToken(t);
        const size_t top = m_stack.size() - 1;
        if (kind == BodyEndTag::Formatting && m_listedTop == top) {
            // The adoption agency with the formatting element the current
            // node and the last entry of the list: no furthest block, so it
            // pops the node and takes the entry out. Otherwise its full steps.
            if (m_formatting.empty() || entryName(m_formatting.back()) != t.name || m_formatting.back().stackIndex != top)
                return processToken(t);
            m_tokenizerState = TokenizerState::Data;
            m_foreignToken = false;
            popCurrentNode();
            eraseFormattingEntry(m_formatting.size() - 1);
            return true;
        }
        // Its end tag pops the current node; so does the adoption agency's
        // first step where no entry of the list refers to it.
        m_tokenizerState = TokenizerState::Data;
        m_foreignToken = false;
        popCurrentNode();
        return true;
    }
    const BodyTag kind = known ? kinds.start[t.name] : BodyTag::Opens;
    if (kind == BodyTag::Unlisted)
        return processToken(t);
    if (kind == BodyTag::Anchor) {
        // An "a" in the list since its last marker: the adoption agency first.
        for (size_t k = m_formatting.size(); mayListEntryNamed(N::a) && k-- > 0;) {
            const FormattingEntry &entry = m_formatting[k];
            if (entry.nameBits == N::None)
                break;
            if (entryName(entry) == N::a)
                return processToken(t);
            if (foldedMarkers(entry) != 0)
                break;
        }
    }
    m_tokenizerState = TokenizerState::Data;
    m_foreignToken = false;
    switch (kind) {
    case BodyTag::Unlisted:
        break;
    case BodyTag::Opens:
        reconstructActiveFormattingElements();
        insertHtmlElement(t.name);
        break;
    case BodyTag::Block:
        if (inScope(N::p, Scope::Button))
            closePElement();
        insertHtmlElement(t.name);
        break;
    case BodyTag::Formatting:
    case BodyTag::Anchor:
        reconstructActiveFormattingElements();
        insertHtmlElement(t.name);
        pushFormattingElement(t);
        break;
    case BodyTag::Heading:
        if (inScope(N::p, Scope::Button))
            closePElement();
        if (!m_stack.empty() && namespaceOf(m_stack.back()) == Namespace::Html && isHeading(nameOf(m_stack.back())))
            popCurrentNode();
        insertHtmlElement(t.name);
        break;
    case BodyTag::Void:
        reconstructActiveFormattingElements();
        insertHtmlElement(t.name);
        popCurrentNode();
        m_framesetOk = false;
        break;
    case BodyTag::Ignored:
        break;
    }
    return true;
}

bool HtmlTreeBuilder::processToken(const Token &t)
{
    m_tokenizerState = TokenizerState::Data;
    m_foreignToken = false;
    if (useRulesForHtmlContent(t))
        processUsingRulesFor(m_mode, t);
    else
        inForeignContent(t);
    return !m_foreignToken;
}

void HtmlTreeBuilder::processCharactersInMode(bool nonSpace)
{
    if (!m_stack.empty()) {
        const Element current = m_stack.back();
        const bool html = namespaceOf(current) == Namespace::Html || isMathMlTextIntegrationPoint(current)
                          || isHtmlIntegrationPoint(current);
        if (!html) {
            if (nonSpace)
                m_framesetOk = false;
            return;
        }
    }
    charactersIn(m_mode, nonSpace);
}

template <typename Char>
void HtmlTreeBuilder::processDoctype(const Char *text, qsizetype size)
{
    if (m_mode != InsertionMode::Initial)
        return;
    // The name, then PUBLIC and SYSTEM identifiers, as far as quirks mode needs them.
    using View = std::basic_string_view<Char>;
    View rest(text, size_t(size));
    const auto skipSpace = [&] {
        while (!rest.empty() && isSpaceCharacter(rest.front()))
            rest.remove_prefix(1);
    };
    const auto word = [&] {
        skipSpace();
        size_t n = 0;
        while (n < rest.size() && !isSpaceCharacter(rest[n]) && rest[n] != u'"' && rest[n] != u'\'')
            ++n;
        const View w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w;
    };
    const auto quoted = [&](bool *present) {
        skipSpace();
        if (rest.empty() || (rest.front() != u'"' && rest.front() != u'\'')) {
            *present = false;
            return View();
        }
        const Char quote = rest.front();
        rest.remove_prefix(1);
        const size_t end = std::min(rest.find(quote), rest.size());
        const View value = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        *present = true;
        return value;
    };
    const View name = word();
    const View keyword = word();
    bool hasPublic = false, hasSystem = false;
    View publicId, systemId;
    if (equalsIgnoringAsciiCase(keyword, u"public")) {
        publicId = quoted(&hasPublic);
        systemId = quoted(&hasSystem);
    } else if (equalsIgnoringAsciiCase(keyword, u"system")) {
        systemId = quoted(&hasSystem);
    }
    bool quirks = name.empty() || !equalsIgnoringAsciiCase(name, u"html");
    if (hasPublic) {
        quirks = quirks || equalsIgnoringAsciiCase(publicId, u"-//w3o//dtd w3 html strict 3.0//en//")
                 || equalsIgnoringAsciiCase(publicId, u"-/w3c/dtd html 4.0 transitional/en")
                 || equalsIgnoringAsciiCase(publicId, u"html");
        for (std::u16string_view prefix : kQuirksPublicPrefixes)
            quirks = quirks || startsWithIgnoringAsciiCase(publicId, prefix);
        if (!hasSystem)
            quirks = quirks || startsWithIgnoringAsciiCase(publicId, u"-//w3c//dtd html 4.01 frameset//")
                     || startsWithIgnoringAsciiCase(publicId, u"-//w3c//dtd html 4.01 transitional//");
    }
    if (hasSystem)
        quirks = quirks || equalsIgnoringAsciiCase(systemId, u"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
    m_quirks = quirks;
    m_mode = InsertionMode::BeforeHtml;
}

template void HtmlTreeBuilder::processDoctype(const char16_t *text, qsizetype size);
template void HtmlTreeBuilder::processDoctype(const uchar *text, qsizetype size);

// ---- the tree construction dispatcher ----------------------------------------

bool HtmlTreeBuilder::isMathMlTextIntegrationPoint(Element e)
{
    return namespaceOf(e) == Namespace::MathMl && isOneOf(nameOf(e), {N::mi, N::mo, N::mn, N::ms, N::mtext});
}

bool HtmlTreeBuilder::isHtmlIntegrationPoint(Element e)
{
    return (e & kIntegrationFlag) != 0
           || (namespaceOf(e) == Namespace::Svg && isOneOf(nameOf(e), {N::foreignobject, N::desc, N::title}));
}

Q_ALWAYS_INLINE bool HtmlTreeBuilder::useRulesForHtmlContent(const Token &t) const
{
    if (m_stack.empty())
        return true;
    const Element adjusted = m_stack.back();
    if (namespaceOf(adjusted) == Namespace::Html)
        return true;
    if (t.end)
        return false;
    if (isMathMlTextIntegrationPoint(adjusted) && t.name != N::mglyph && t.name != N::malignmark)
        return true;
    if (adjusted == makeElement(N::annotation_xml, Namespace::MathMl) && t.name == N::svg)
        return true;
    return isHtmlIntegrationPoint(adjusted);
}

void HtmlTreeBuilder::processUsingRulesFor(InsertionMode mode, const Token &t)
{
    switch (mode) {
    case InsertionMode::Initial: return initial(t);
    case InsertionMode::BeforeHtml: return beforeHtml(t);
    case InsertionMode::BeforeHead: return beforeHead(t);
    case InsertionMode::InHead: return inHead(t);
    case InsertionMode::InHeadNoscript: return inHeadNoscript(t);
    case InsertionMode::AfterHead: return afterHead(t);
    case InsertionMode::InBody: return inBody(t);
    case InsertionMode::Text: return text(t);
    case InsertionMode::InTable: return inTable(t);
    case InsertionMode::InCaption: return inCaption(t);
    case InsertionMode::InColumnGroup: return inColumnGroup(t);
    case InsertionMode::InTableBody: return inTableBody(t);
    case InsertionMode::InRow: return inRow(t);
    case InsertionMode::InCell: return inCell(t);
    case InsertionMode::InTemplate: return inTemplate(t);
    case InsertionMode::AfterBody: return afterBody(t);
    case InsertionMode::InFrameset: return inFrameset(t);
    case InsertionMode::AfterFrameset: return afterFrameset(t);
    case InsertionMode::AfterAfterBody: return afterAfterBody(t);
    case InsertionMode::AfterAfterFrameset: return afterAfterFrameset(t);
    }
}

// "The rules for parsing tokens in foreign content".
void HtmlTreeBuilder::inForeignContent(const Token &t)
{
    if (!t.end) {
        if (breaksOutOfForeignContent(t.name)
            || (t.name == N::font && (hasAttribute(*t.tag, u"color") || hasAttribute(*t.tag, u"face") || hasAttribute(*t.tag, u"size")))) {
            while (!m_stack.empty()) {
                const Element current = m_stack.back();
                if (namespaceOf(current) == Namespace::Html || isMathMlTextIntegrationPoint(current)
                    || isHtmlIntegrationPoint(current))
                    break;
                popCurrentNode();
            }
            return processUsingRulesFor(m_mode, t);
        }
        m_foreignToken = true;
        return insertForeignElement(t, namespaceOf(m_stack.back()));
    }
    if (t.name == N::br || t.name == N::p) {
        while (!m_stack.empty()) {
            const Element current = m_stack.back();
            if (namespaceOf(current) == Namespace::Html || isMathMlTextIntegrationPoint(current)
                || isHtmlIntegrationPoint(current))
                break;
            popCurrentNode();
        }
        return processUsingRulesFor(m_mode, t);
    }
    // Any other end tag (an SVG "script" end tag included): the nearest
    // foreign element of that name closes, unless an HTML element comes first.
    // With no element of that name open, the walk down would only find the
    // html element at the bottom: the HTML rules have the tag at once.
    if (m_stack.size() > 1 && (t.name >= m_openCount.size() || m_openCount[t.name].any == 0)
        && namespaceOf(m_stack.front()) == Namespace::Html)
        return processUsingRulesFor(m_mode, t);
    const bool remembered = m_foreignWalk.name == t.name && m_foreignWalk.stopAt != npos
                            && m_foreignWalk.unchangedBelow > m_foreignWalk.stopAt;
    size_t index = m_stack.size() - 1;
    while (index > 0) {
        if (nameOf(m_stack[index]) == t.name) {
            m_foreignToken = true;
            while (m_stack.size() > index)
                popCurrentNode();
            return;
        }
        --index;
        // The last walk for this name went on from here down to an HTML
        // element, and nothing below here has changed since.
        if (remembered && index < m_foreignWalk.unchangedBelow) {
            m_foreignWalk.unchangedBelow = m_stack.size() - 1; // the current node is looked at by name only
            return processUsingRulesFor(m_mode, t);
        }
        if (namespaceOf(m_stack[index]) == Namespace::Html) {
            m_foreignWalk = {t.name, index, m_stack.size() - 1};
            return processUsingRulesFor(m_mode, t);
        }
    }
}

// ---- the stack of open elements ----------------------------------------------

Q_ALWAYS_INLINE void HtmlTreeBuilder::countPush(Element e, int delta)
{
    const quint32 name = nameOf(e);
    if (name >= m_openCount.size())
        m_openCount.resize(name + 1);
    OpenCount &count = m_openCount[name];
    count.any += delta;
    count.html += namespaceOf(e) == Namespace::Html ? delta : 0;
}

Q_ALWAYS_INLINE void HtmlTreeBuilder::insertHtmlElement(quint32 name)
{
    const Element e = makeElement(name, Namespace::Html);
    m_stack.push_back(e);
    countPush(e, 1);
}

void HtmlTreeBuilder::insertForeignElement(const Token &t, Namespace ns)
{
    bool integrationPoint = false;
    if (ns == Namespace::MathMl && t.name == N::annotation_xml) {
        integrationPoint = attributeValueIs(*t.tag, u"encoding", u"text/html")
                           || attributeValueIs(*t.tag, u"encoding", u"application/xhtml+xml");
    }
    const Element e = makeElement(t.name, ns, integrationPoint);
    m_stack.push_back(e);
    countPush(e, 1);
    if (t.selfClosing)
        popCurrentNode();
}

void HtmlTreeBuilder::insertHeadElement()
{
    insertHtmlElement(N::head);
    m_headSeen = true;
    m_headIndex = m_stack.size() - 1;
    m_mode = InsertionMode::InHead;
}

void HtmlTreeBuilder::popCurrentNode()
{
    if (m_stack.empty())
        return;
    const size_t top = m_stack.size() - 1;
    // Most often no entry of the list and neither pointer refers to it.
    if ((m_listedTop != npos && m_listedTop >= top) || m_formIndex == top || m_headIndex == top)
        return removeFromStack(top);
    const Element e = m_stack.back();
    OpenCount &count = m_openCount[nameOf(e)];
    --count.any;
    count.html -= namespaceOf(e) == Namespace::Html;
    noteChangeAt(top);
    noteBoundaryRemovalAt(top);
    m_stack.pop_back();
}

void HtmlTreeBuilder::removeFromStack(size_t index)
{
    noteRemovalFromStack(index);
    if (index + 1 == m_stack.size())
        m_stack.pop_back();
    else
        m_stack.erase(index);
}

// What refers to the stack by index, and what counts its elements, as a
// removal at index leaves them; the stack itself is left to the caller.
void HtmlTreeBuilder::noteRemovalFromStack(size_t index)
{
    const Element e = m_stack[index];
    if (m_listedTop != npos && index <= m_listedTop)
        shiftListedEntries(index, -1);
    for (size_t *pointer : {&m_formIndex, &m_headIndex}) {
        if (*pointer == index)
            *pointer = npos;
        else if (*pointer != npos && *pointer > index)
            --*pointer;
    }
    countPush(e, -1);
    noteChangeAt(index);
    noteBoundaryRemovalAt(index);
}

// The entries of the list that refer to open elements refer to them in the
// order they stand on the stack, so the walk from the end of the list stops
// at the first one below index; the first one it leaves open is the highest.
// The entries after the one that refers to the highest refer to none: the
// walk starts at that one where it is known, so that the elements a list
// reopened are closed one by one without a walk past those closed before.
void HtmlTreeBuilder::shiftListedEntries(size_t index, int delta)
{
    size_t highest = npos;
    size_t highestEntry = npos;
    size_t k = m_formatting.size();
    if (m_listedTop != npos && m_listedTopEntry < k && m_formatting[m_listedTopEntry].stackIndex == m_listedTop)
        k = m_listedTopEntry + 1;
    size_t closedEnd = npos; // where the run of closed entries the walk is in began
    while ((k = highestOpenEntryBefore(k, closedEnd)) != npos) {
        closedEnd = npos;
        FormattingEntry &entry = m_formatting[k];
        if (entry.stackIndex < index) {
            if (highest == npos) {
                highest = entry.stackIndex;
                highestEntry = k;
            }
            break;
        }
        if (entry.stackIndex == index && delta < 0) {
            entry.stackIndex = npos;
            closedEnd = k + 1;
        } else {
            entry.stackIndex += size_t(qsizetype(delta));
        }
        if (highest == npos && entry.stackIndex != npos) {
            highest = entry.stackIndex;
            highestEntry = k;
        }
    }
    m_listedTop = highest;
    m_listedTopEntry = highestEntry;
}

// The longer run is kept: a walk that reaches the one kept steps over it
// and makes it longer still.
void HtmlTreeBuilder::noteClosedRun(size_t from, size_t to)
{
    if (!m_plainWay && to - from > 1 && to - from >= m_closedTo - std::min(m_closedFrom, m_closedTo)) {
        m_closedFrom = from;
        m_closedTo = to;
    }
}

// The last entry before end that refers to an open element, or npos. The
// closed entries the walk passes are noted as a run, which goes on to
// closedEnd where the caller passed closed entries from end up to it.
size_t HtmlTreeBuilder::highestOpenEntryBefore(size_t end, size_t closedEnd)
{
    for (size_t k = end; k-- > 0;) {
        if (k >= m_closedFrom && k < m_closedTo) {
            if (closedEnd == npos)
                closedEnd = k + 1;
            k = m_closedFrom;
            continue;
        }
        if (m_formatting[k].stackIndex != npos) {
            if (closedEnd != npos)
                noteClosedRun(k + 1, closedEnd);
            return k;
        }
        if (closedEnd == npos)
            closedEnd = k + 1;
    }
    if (closedEnd != npos)
        noteClosedRun(0, closedEnd);
    return npos;
}

void HtmlTreeBuilder::insertIntoStack(size_t index, Element e)
{
    noteInsertionIntoStack(index, e);
    m_stack.insert(index, e);
}

void HtmlTreeBuilder::noteInsertionIntoStack(size_t index, Element e)
{
    if (m_listedTop != npos && index <= m_listedTop)
        shiftListedEntries(index, 1);
    for (size_t *pointer : {&m_formIndex, &m_headIndex}) {
        if (*pointer != npos && *pointer >= index)
            ++*pointer;
    }
    countPush(e, 1);
    noteChangeAt(index);
    noteBoundaryInsertionAt(index, e);
}

// The same as removeFromStack(from) and then insertIntoStack(to, e), with
// to counted after the removal; only the elements between them move (and
// the gap the stack keeps, if it lies between), where the two would each
// move one side of the stack.
void HtmlTreeBuilder::moveUpInStack(size_t from, size_t to, Element e)
{
    noteRemovalFromStack(from);
    noteInsertionIntoStack(to, e);
    m_stack.moveUp(from, to, e);
}

bool HtmlTreeBuilder::currentNodeIs(quint32 name) const
{
    return !m_stack.empty() && isHtml(m_stack.back(), name);
}

bool HtmlTreeBuilder::hasOnStack(quint32 name) const
{
    return name < m_openCount.size() && m_openCount[name].html > 0;
}

bool HtmlTreeBuilder::isSpecial(Element e) const
{
    switch (namespaceOf(e)) {
    case Namespace::Html:
        return isSpecialHtmlName(nameOf(e));
    case Namespace::MathMl:
        return isOneOf(nameOf(e), {N::mi, N::mo, N::mn, N::ms, N::mtext, N::annotation_xml});
    case Namespace::Svg:
        return isOneOf(nameOf(e), {N::foreignobject, N::desc, N::title});
    }
    return false;
}

bool HtmlTreeBuilder::isScopeBoundary(Element e, Scope scope) const
{
    const quint32 name = nameOf(e);
    switch (namespaceOf(e)) {
    case Namespace::Html:
        if (scope == Scope::Table)
            return isOneOf(name, {N::html, N::table, N::template_});
        if ((scope == Scope::ListItem && (name == N::ol || name == N::ul)) || (scope == Scope::Button && name == N::button))
            return true;
        return isOneOf(name, {N::applet, N::caption, N::html, N::table, N::td, N::th, N::marquee, N::object, N::template_});
    case Namespace::MathMl:
        return scope != Scope::Table && isOneOf(name, {N::mi, N::mo, N::mn, N::ms, N::mtext, N::annotation_xml});
    case Namespace::Svg:
        return scope != Scope::Table && isOneOf(name, {N::foreignobject, N::desc, N::title});
    }
    return false;
}

// Whether an element that bounds the default scope stands above index: a
// short walk down where few elements do, the list of boundaries where many.
bool HtmlTreeBuilder::scopeBoundaryAbove(size_t index)
{
    if (m_plainWay || m_stack.size() - index < 32) {
        for (size_t k = m_stack.size() - 1; k > index; --k) {
            if (isScopeBoundary(m_stack[k], Scope::Default))
                return true;
        }
        return false;
    }
    const size_t highest = highestScopeBoundary();
    return highest != npos && highest > index;
}

size_t HtmlTreeBuilder::highestScopeBoundary()
{
    for (; m_boundariesKnownTo < m_stack.size(); ++m_boundariesKnownTo) {
        if (isScopeBoundary(m_stack[m_boundariesKnownTo], Scope::Default))
            m_boundaries.push_back(m_boundariesKnownTo);
    }
    return m_boundaries.empty() ? npos : size_t(m_boundaries.back());
}

void HtmlTreeBuilder::forgetBoundaryAt(size_t index)
{
    --m_boundariesKnownTo;
    auto at = std::lower_bound(m_boundaries.begin(), m_boundaries.end(), index,
                               [](StackIndex b, size_t i) { return size_t(b) < i; });
    if (at != m_boundaries.end() && size_t(*at) == index)
        at = m_boundaries.erase(at);
    for (; at != m_boundaries.end(); ++at)
        *at = size_t(*at) - 1;
}

void HtmlTreeBuilder::addBoundaryAt(size_t index, Element e)
{
    ++m_boundariesKnownTo;
    auto at = std::lower_bound(m_boundaries.begin(), m_boundaries.end(), index,
                               [](StackIndex b, size_t i) { return size_t(b) < i; });
    for (auto later = at; later != m_boundaries.end(); ++later)
        *later = size_t(*later) + 1;
    if (isScopeBoundary(e, Scope::Default))
        m_boundaries.insert(at, index);
}

// A walk down from the current node to the first element it looks for, or
// to one that stops it, remembered under a key. Where the last walk under the
// same key stopped below the lowest the stack has been since, the elements
// between were neither, and this one goes straight there. (A page of end tags
// each ignored for a boundary far down, or answered by a p made and closed at
// once, or of list items opened and closed under a deep nest, would otherwise
// walk the same deep stack at each.)
template <typename IsTarget, typename IsStop>
HtmlTreeBuilder::ScopeWalk HtmlTreeBuilder::rememberedWalk(ScopeWalk &walk, int which, quint32 key, IsTarget isTarget,
                                                           IsStop isStop) const
{
    const ScopeWalk before = walk;
    const size_t intact = m_stack.lowestSinceMark(which);
    const bool skip = before.name == key && before.stop != npos && before.stop < intact;
    m_stack.mark(which);
    walk = {key, npos, false};
    for (size_t index = m_stack.size(); index-- > 0;) {
        if (skip && index < intact) {
            walk = before;
            break;
        }
        const Element e = m_stack[index];
        const bool found = isTarget(e);
        if (found || isStop(e)) {
            walk = {key, index, found};
            break;
        }
    }
    return walk;
}

bool HtmlTreeBuilder::inScope(quint32 name, Scope scope) const
{
    if (!hasOnStack(name))
        return false;
    return rememberedWalk(
               m_scopeWalks[size_t(scope)], kFirstScopeMark + int(scope), name,
               [&](Element e) { return isHtml(e, name); }, [&](Element e) { return isScopeBoundary(e, scope); })
        .found;
}

// Whether any of h1 to h6 is in scope: one walk, stopped by the first heading.
bool HtmlTreeBuilder::headingInScope() const
{
    if (!hasOnStack(N::h1) && !hasOnStack(N::h2) && !hasOnStack(N::h3) && !hasOnStack(N::h4) && !hasOnStack(N::h5)
        && !hasOnStack(N::h6))
        return false;
    return rememberedWalk(
               m_headingWalk, kHeadingMark, N::h1,
               [&](Element e) { return namespaceOf(e) == Namespace::Html && isHeading(nameOf(e)); },
               [&](Element e) { return isScopeBoundary(e, Scope::Default); })
        .found;
}

// Whether a tbody, thead or tfoot is in table scope: one walk, stopped by the
// first of them.
bool HtmlTreeBuilder::tableBodyInTableScope() const
{
    if (!hasOnStack(N::tbody) && !hasOnStack(N::thead) && !hasOnStack(N::tfoot))
        return false;
    return rememberedWalk(
               m_tableBodyWalk, kTableBodyMark, N::tbody,
               [&](Element e) { return isHtml(e, N::tbody) || isHtml(e, N::thead) || isHtml(e, N::tfoot); },
               [&](Element e) { return isScopeBoundary(e, Scope::Table); })
        .found;
}

// A start tag li (or dd or dt) closes the nearest item of its kind, unless a
// special element other than address, div and p comes first. Gives the index
// of the item to close, or npos.
size_t HtmlTreeBuilder::listItemToClose(quint32 name)
{
    const bool li = name == N::li;
    const ScopeWalk walk = rememberedWalk(
        m_itemWalks[li ? 0 : 1], kFirstItemMark + (li ? 0 : 1), li ? N::li : N::dd,
        [&](Element e) { return li ? isHtml(e, N::li) : (isHtml(e, N::dd) || isHtml(e, N::dt)); },
        [&](Element e) { return isSpecial(e) && !isHtml(e, N::address) && !isHtml(e, N::div) && !isHtml(e, N::p); });
    return walk.found ? walk.stop : npos;
}

void HtmlTreeBuilder::generateImpliedEndTags(quint32 except)
{
    while (!m_stack.empty() && namespaceOf(m_stack.back()) == Namespace::Html && hasImpliedEndTag(nameOf(m_stack.back()))
           && nameOf(m_stack.back()) != except)
        popCurrentNode();
}

void HtmlTreeBuilder::generateAllImpliedEndTagsThoroughly()
{
    while (!m_stack.empty() && namespaceOf(m_stack.back()) == Namespace::Html
           && (hasImpliedEndTag(nameOf(m_stack.back()))
               || isOneOf(nameOf(m_stack.back()), {N::caption, N::colgroup, N::tbody, N::td, N::tfoot, N::th, N::thead, N::tr})))
        popCurrentNode();
}

void HtmlTreeBuilder::popUntilPopped(quint32 name)
{
    if (!hasOnStack(name))
        return;
    while (!m_stack.empty()) {
        const Element e = m_stack.back();
        popCurrentNode();
        if (isHtml(e, name))
            return;
    }
}

void HtmlTreeBuilder::popUntilOneOfPopped(std::initializer_list<quint32> names)
{
    if (std::none_of(names.begin(), names.end(), [&](quint32 n) { return hasOnStack(n); }))
        return;
    while (!m_stack.empty()) {
        const Element e = m_stack.back();
        popCurrentNode();
        if (namespaceOf(e) == Namespace::Html && isOneOf(nameOf(e), names))
            return;
    }
}

void HtmlTreeBuilder::clearStackBackTo(std::initializer_list<quint32> names)
{
    while (m_stack.size() > 1
           && !(namespaceOf(m_stack.back()) == Namespace::Html && isOneOf(nameOf(m_stack.back()), names)))
        popCurrentNode();
}

void HtmlTreeBuilder::closePElement()
{
    generateImpliedEndTags(N::p);
    popUntilPopped(N::p);
}

void HtmlTreeBuilder::closeTheCell()
{
    generateImpliedEndTags();
    popUntilOneOfPopped({N::td, N::th});
    clearFormattingElementsToLastMarker();
    m_mode = InsertionMode::InRow;
}

void HtmlTreeBuilder::followGenericRawTextElement(quint32 name, TokenizerState state)
{
    insertHtmlElement(name);
    m_tokenizerState = state;
    m_originalMode = m_mode;
    m_mode = InsertionMode::Text;
}

// The walk goes down from the current node. Below the lowest the stack has
// been since the last reset, it is as that reset found it, and that walk
// went on down to where it stopped: this one goes straight there. (A page
// that leaves elements open before each of its tables would otherwise walk
// them all at each table's end.)
void HtmlTreeBuilder::resetInsertionModeAppropriately()
{
    const size_t intact = m_stack.lowestSinceMark(kResetMark);
    const size_t stoppedBefore = m_resetStop;
    const bool skip = stoppedBefore == npos || stoppedBefore < intact;
    m_stack.mark(kResetMark);
    m_resetStop = npos;
    for (size_t index = m_stack.size(); index-- > 0;) {
        if (skip && index < intact) {
            if (stoppedBefore == npos)
                break;
            index = stoppedBefore;
        }
        const Element node = m_stack[index];
        const bool last = index == 0;
        if (namespaceOf(node) != Namespace::Html) {
            if (last)
                break;
            continue;
        }
        if (const std::optional<InsertionMode> mode = resetModeFor(nameOf(node), last)) {
            m_mode = *mode;
            m_resetStop = index;
            return;
        }
    }
    m_mode = InsertionMode::InBody;
}

// The mode an HTML element on the stack sets, where it stops the reset.
std::optional<HtmlTreeBuilder::InsertionMode> HtmlTreeBuilder::resetModeFor(quint32 name, bool last) const
{
    switch (name) {
    case N::td:
    case N::th:
        if (!last)
            return InsertionMode::InCell;
        break;
    case N::tr: return InsertionMode::InRow;
    case N::tbody:
    case N::thead:
    case N::tfoot: return InsertionMode::InTableBody;
    case N::caption: return InsertionMode::InCaption;
    case N::colgroup: return InsertionMode::InColumnGroup;
    case N::table: return InsertionMode::InTable;
    case N::template_: return m_templateModes.empty() ? InsertionMode::InBody : m_templateModes.back();
    case N::head:
        if (!last)
            return InsertionMode::InHead;
        break;
    case N::body: return InsertionMode::InBody;
    case N::frameset: return InsertionMode::InFrameset;
    case N::html: return m_headSeen ? InsertionMode::AfterHead : InsertionMode::BeforeHead;
    default: break;
    }
    return std::nullopt;
}

// ---- the list of active formatting elements ----------------------------------

void HtmlTreeBuilder::pushFormattingElement(const Token &t)
{
    // Attributes compare as a set: the sum of each name-value pair's hash.
    quint32 attributesHash = 0;
    for (qsizetype k = 0; k < t.tag->attributeCount; ++k) {
        const Attribute &a = t.tag->attributes[k];
        quint32 pair = 2166136261u; // FNV-1a
        const auto add = [&](char16_t c) { pair = (pair ^ c) * 16777619u; };
        for (qsizetype i = a.nameStart; i < a.nameEnd; ++i)
            add(asciiLower(unitAt(*t.tag, i)));
        add(u'=');
        for (qsizetype i = a.valueStart; i < a.valueEnd; ++i)
            add(unitAt(*t.tag, i));
        attributesHash += pair;
    }
    if (!m_countingEntries && !m_plainWay && m_formatting.size() >= kCountedListSize) {
        m_countingEntries = true;
        for (size_t k = 0; k < m_formatting.size(); ++k)
            countEntry(m_formatting[k], 1);
    }
    // "Noah's Ark": no more than three of the same since the last marker.
    // Where the entries are counted, the walk ends once it has seen every
    // entry of the same in the list, and is left out where there are fewer
    // than three.
    quint32 same = 0;
    size_t earliest = npos;
    quint32 alike = quint32(-1);
    if (m_countingEntries) {
        const auto found = m_entriesAlike.find(quint64(t.name) << 32 | attributesHash);
        alike = found == m_entriesAlike.end() ? 0 : found->second;
    }
    for (size_t k = m_formatting.size(); alike >= 3 && same < alike && k-- > 0;) {
        const FormattingEntry &entry = m_formatting[k];
        if (entry.nameBits == N::None)
            break;
        if (entryName(entry) == t.name && entry.attributesHash == attributesHash) {
            ++same;
            earliest = k;
        }
        if (foldedMarkers(entry) != 0)
            break;
    }
    if (same >= 3)
        eraseFormattingEntry(earliest);
    FormattingEntry e{t.name, attributesHash, m_stack.size() - 1};
    if (!m_formatting.empty() && m_formatting.back().nameBits == N::None
        && m_formatting.back().attributesHash <= kMaxFoldedMarkers) {
        e.nameBits |= m_formatting.back().attributesHash << kEntryNameBits;
        m_formatting.back() = e;
    } else {
        m_formatting.push_back(e);
    }
    listChangedFrom(m_formatting.size() - 1);
    countEntry(e, 1);
    m_listedTop = m_stack.size() - 1;
    m_listedTopEntry = m_formatting.size() - 1;
}

void HtmlTreeBuilder::countEntry(const FormattingEntry &e, int delta)
{
    const quint32 name = entryName(e);
    if (!m_countingEntries || name == N::None)
        return;
    if (name >= m_entriesNamed.size())
        m_entriesNamed.resize(name + 1);
    m_entriesNamed[name] += quint32(delta);
    const auto alike = m_entriesAlike.try_emplace(quint64(name) << 32 | e.attributesHash, 0).first;
    alike->second += quint32(delta);
    if (alike->second == 0)
        m_entriesAlike.erase(alike);
}

// The markers an entry holds stay where they were in the list: with the
// entry after it, or as an entry of markers in its place. Returns whether
// the entries after it moved down one.
bool HtmlTreeBuilder::eraseFormattingEntry(size_t k)
{
    countEntry(m_formatting[k], -1);
    listChangedFrom(k);
    const quint32 markers = foldedMarkers(m_formatting[k]);
    if (markers != 0) {
        if (k + 1 == m_formatting.size() || m_formatting[k + 1].nameBits == N::None
            || foldedMarkers(m_formatting[k + 1]) + markers > kMaxFoldedMarkers) {
            m_formatting[k] = {N::None, markers, npos};
            return false;
        }
        m_formatting[k + 1].nameBits += markers << kEntryNameBits;
    }
    m_formatting.erase(m_formatting.begin() + qsizetype(k));
    return true;
}

// At the place of entry k, after the markers it holds, which the new entry
// then holds.
void HtmlTreeBuilder::insertFormattingEntry(size_t k, FormattingEntry e)
{
    countEntry(e, 1);
    listChangedFrom(k);
    if (k < m_formatting.size()) {
        e.nameBits |= foldedMarkers(m_formatting[k]) << kEntryNameBits;
        m_formatting[k].nameBits = entryName(m_formatting[k]);
    }
    m_formatting.insert(m_formatting.begin() + qsizetype(k), e);
}

// Markers with nothing between them are one entry that counts them (in its
// attributesHash): nothing tells them apart, and a nest of templates or cells
// would otherwise cost an entry each.
void HtmlTreeBuilder::pushMarker()
{
    if (!m_formatting.empty() && m_formatting.back().nameBits == N::None)
        ++m_formatting.back().attributesHash;
    else
        m_formatting.push_back({N::None, 1, npos});
}

void HtmlTreeBuilder::clearFormattingElementsToLastMarker()
{
    while (!m_formatting.empty()) {
        FormattingEntry &last = m_formatting.back();
        if (last.nameBits == N::None && last.attributesHash > 1) {
            --last.attributesHash;
            return;
        }
        const bool marker = last.nameBits == N::None;
        const quint32 markersBefore = foldedMarkers(last);
        countEntry(last, -1);
        listChangedFrom(m_formatting.size() - 1);
        if (last.stackIndex != npos && last.stackIndex == m_listedTop) {
            m_formatting.pop_back();
            m_listedTopEntry = highestOpenEntryBefore(m_formatting.size(), npos);
            m_listedTop = npos;
            if (m_listedTopEntry != npos)
                m_listedTop = m_formatting[m_listedTopEntry].stackIndex;
        } else {
            m_formatting.pop_back();
        }
        if (markersBefore != 0) {
            // The last of the markers before it goes too.
            if (markersBefore > 1)
                m_formatting.push_back({N::None, markersBefore - 1, npos});
            return;
        }
        if (marker)
            return;
    }
}

void HtmlTreeBuilder::reconstructActiveFormattingElements()
{
    if (m_formatting.empty())
        return;
    const auto open = [](const FormattingEntry &e) { return e.nameBits == N::None || e.stackIndex != npos; };
    size_t k = m_formatting.size() - 1;
    if (open(m_formatting[k]))
        return;
    while (k > 0 && foldedMarkers(m_formatting[k]) == 0 && !open(m_formatting[k - 1]))
        --k;
    listChangedFrom(k);
    for (; k < m_formatting.size(); ++k) {
        insertHtmlElement(entryName(m_formatting[k]));
        m_formatting[k].stackIndex = m_stack.size() - 1;
    }
    m_listedTop = m_stack.size() - 1;
    m_listedTopEntry = m_formatting.size() - 1;
}

// Returns false where the steps say to act as "any other end tag" instead.
// *untouched, if given, tells whether the last entry of the subject's name
// since the last marker was left where it was, in the list and on the
// stack: otherwise the steps removed it from both (a new element of its
// name may stand in its place).
bool HtmlTreeBuilder::adoptionAgency(const Token &t, bool *untouched)
{
    if (untouched)
        *untouched = true;
    const quint32 subject = t.name;
    if (currentNodeIs(subject)) {
        const size_t top = m_stack.size() - 1;
        if (m_listedTop != top) { // no entry refers to the current node
            popCurrentNode();
            return true;
        }
    }
    for (int outer = 0; outer < 8; ++outer) {
        size_t fe = npos;
        for (size_t k = m_formatting.size(); mayListEntryNamed(subject) && k-- > 0;) {
            if (m_formatting[k].nameBits == N::None)
                break;
            if (entryName(m_formatting[k]) == subject) {
                fe = k;
                break;
            }
            if (foldedMarkers(m_formatting[k]) != 0)
                break;
        }
        if (fe == npos)
            return false;
        const size_t feIndex = m_formatting[fe].stackIndex;
        if (feIndex == npos) {
            if (untouched)
                *untouched = false;
            eraseFormattingEntry(fe);
            return true;
        }
        if (scopeBoundaryAbove(feIndex))
            return true; // not in scope: ignored
        if (untouched)
            *untouched = false;
        size_t furthestBlock = npos;
        for (size_t k = feIndex + 1; k < m_stack.size(); ++k) {
            if (isSpecial(m_stack[k])) {
                furthestBlock = k;
                break;
            }
        }
        if (furthestBlock == npos) {
            while (m_stack.size() > feIndex)
                popCurrentNode();
            eraseFormattingEntry(fe);
            return true;
        }
        size_t bookmark = fe;
        size_t node = furthestBlock;
        bool lastNodeIsFurthestBlock = true;
        for (int inner = 1;; ++inner) {
            --node;
            if (node == feIndex)
                break;
            size_t entry = npos;
            for (size_t k = m_formatting.size(); m_listedTop != npos && node <= m_listedTop && k-- > 0;) {
                if (m_formatting[k].stackIndex == npos)
                    continue;
                if (m_formatting[k].stackIndex == node)
                    entry = k;
                if (m_formatting[k].stackIndex <= node)
                    break;
            }
            if (inner > 3 && entry != npos) {
                if (eraseFormattingEntry(entry)) {
                    if (entry < fe)
                        --fe;
                    if (entry < bookmark)
                        --bookmark;
                }
                entry = npos;
            }
            if (entry == npos) {
                removeFromStack(node);
                --furthestBlock;
                continue;
            }
            // The node is replaced by a new element of its name, in the
            // same place on the stack: its entry stays as it is.
            if (lastNodeIsFurthestBlock)
                bookmark = entry + 1;
            lastNodeIsFurthestBlock = false;
        }
        const quint32 attributesHash = m_formatting[fe].attributesHash;
        --furthestBlock;
        if (m_plainWay) {
            removeFromStack(feIndex);
            insertIntoStack(furthestBlock + 1, makeElement(subject, Namespace::Html));
        } else {
            moveUpInStack(feIndex, furthestBlock + 1, makeElement(subject, Namespace::Html));
        }
        insertFormattingEntry(bookmark, {subject, attributesHash, furthestBlock + 1});
        if (m_listedTop == npos || m_listedTop < furthestBlock + 1)
            m_listedTop = furthestBlock + 1;
        eraseFormattingEntry(bookmark <= fe ? fe + 1 : fe);
    }
    return true;
}

void HtmlTreeBuilder::anyOtherEndTagInBody(const Token &t)
{
    // A name with no HTML element open is ignored without a walk down the stack.
    if (!hasOnStack(t.name))
        return;
    const bool remembered = m_bodyWalk.name == t.name && m_bodyWalk.stopAt != npos
                            && m_bodyWalk.unchangedBelow > m_bodyWalk.stopAt;
    for (size_t index = m_stack.size(); index-- > 0;) {
        // The last walk for this name went on from here down to a special
        // element, and nothing below here has changed since.
        if (remembered && index < m_bodyWalk.unchangedBelow) {
            m_bodyWalk.unchangedBelow = m_stack.size();
            return;
        }
        const Element node = m_stack[index];
        if (isHtml(node, t.name)) {
            generateImpliedEndTags(t.name);
            while (m_stack.size() > index)
                popCurrentNode();
            return;
        }
        if (isSpecial(node)) {
            m_bodyWalk = {t.name, index, m_stack.size()};
            return;
        }
    }
}

void HtmlTreeBuilder::endTemplateTag()
{
    if (!hasOnStack(N::template_))
        return;
    generateAllImpliedEndTagsThoroughly();
    popUntilPopped(N::template_);
    clearFormattingElementsToLastMarker();
    if (!m_templateModes.empty())
        m_templateModes.pop_back();
    resetInsertionModeAppropriately();
}

// ---- character tokens ----------------------------------------------------------

// What a run of characters does to the stack in each insertion mode, as far
// as whether it holds anything but white space tells.
void HtmlTreeBuilder::charactersIn(InsertionMode mode, bool nonSpace)
{
    switch (mode) {
    case InsertionMode::Initial:
        if (!nonSpace)
            return;
        m_quirks = true;
        m_mode = InsertionMode::BeforeHtml;
        return charactersIn(m_mode, nonSpace);
    case InsertionMode::BeforeHtml:
        if (!nonSpace)
            return;
        insertHtmlElement(N::html);
        m_mode = InsertionMode::BeforeHead;
        return charactersIn(m_mode, nonSpace);
    case InsertionMode::BeforeHead:
        if (!nonSpace)
            return;
        insertHeadElement();
        return charactersIn(m_mode, nonSpace);
    case InsertionMode::InHead:
    case InsertionMode::InHeadNoscript:
        if (!nonSpace)
            return;
        popCurrentNode();
        m_mode = mode == InsertionMode::InHead ? InsertionMode::AfterHead : InsertionMode::InHead;
        return charactersIn(m_mode, nonSpace);
    case InsertionMode::AfterHead:
        if (!nonSpace)
            return;
        insertHtmlElement(N::body);
        m_mode = InsertionMode::InBody;
        return charactersIn(m_mode, nonSpace);
    case InsertionMode::InBody:
    case InsertionMode::InCaption:
    case InsertionMode::InCell:
    case InsertionMode::InTemplate:
        reconstructActiveFormattingElements();
        if (nonSpace)
            m_framesetOk = false;
        return;
    case InsertionMode::Text:
        return;
    case InsertionMode::InTable:
    case InsertionMode::InTableBody:
    case InsertionMode::InRow:
        // "In table text" where the current node is part of the table: white
        // space goes in the table; anything else is foster parented by the
        // rules for "in body", as all text is anywhere else.
        if (nonSpace || !(namespaceOf(m_stack.back()) == Namespace::Html
                          && isOneOf(nameOf(m_stack.back()), {N::table, N::tbody, N::template_, N::tfoot, N::thead, N::tr})))
            charactersIn(InsertionMode::InBody, nonSpace);
        return;
    case InsertionMode::InColumnGroup:
        if (!nonSpace || !currentNodeIs(N::colgroup))
            return;
        popCurrentNode();
        m_mode = InsertionMode::InTable;
        return charactersIn(m_mode, nonSpace);
    case InsertionMode::AfterBody:
    case InsertionMode::AfterAfterBody:
        if (nonSpace)
            m_mode = InsertionMode::InBody;
        return charactersIn(InsertionMode::InBody, nonSpace);
    case InsertionMode::AfterAfterFrameset:
        if (!nonSpace)
            reconstructActiveFormattingElements();
        return;
    case InsertionMode::InFrameset:
    case InsertionMode::AfterFrameset:
        return;
    }
}

// ---- the insertion modes -------------------------------------------------------

void HtmlTreeBuilder::initial(const Token &t)
{
    m_quirks = true; // no DOCTYPE
    m_mode = InsertionMode::BeforeHtml;
    beforeHtml(t);
}

void HtmlTreeBuilder::beforeHtml(const Token &t)
{
    if (!t.end && t.name == N::html) {
        insertHtmlElement(N::html);
        m_mode = InsertionMode::BeforeHead;
        return;
    }
    if (t.end && !isOneOf(t.name, {N::head, N::body, N::html, N::br}))
        return;
    insertHtmlElement(N::html);
    m_mode = InsertionMode::BeforeHead;
    beforeHead(t);
}

void HtmlTreeBuilder::beforeHead(const Token &t)
{
    if (!t.end && t.name == N::html)
        return inBody(t);
    if (!t.end && t.name == N::head) {
        insertHeadElement();
        return;
    }
    if (t.end && !isOneOf(t.name, {N::head, N::body, N::html, N::br}))
        return;
    insertHeadElement();
    inHead(t);
}

void HtmlTreeBuilder::inHead(const Token &t)
{
    if (!t.end) {
        switch (t.name) {
        case N::html: return inBody(t);
        case N::base:
        case N::basefont:
        case N::bgsound:
        case N::link:
        case N::meta:
            insertHtmlElement(t.name);
            popCurrentNode();
            return;
        case N::title: return followGenericRawTextElement(t.name, TokenizerState::RcData);
        case N::noscript: // scripting is enabled
        case N::noframes:
        case N::style: return followGenericRawTextElement(t.name, TokenizerState::RawText);
        case N::script: return followGenericRawTextElement(t.name, TokenizerState::ScriptData);
        case N::template_:
            insertHtmlElement(N::template_);
            pushMarker();
            m_framesetOk = false;
            m_mode = InsertionMode::InTemplate;
            m_templateModes.push_back(InsertionMode::InTemplate);
            return;
        case N::head: return;
        default: break;
        }
    } else {
        switch (t.name) {
        case N::head:
            popCurrentNode();
            m_mode = InsertionMode::AfterHead;
            return;
        case N::body:
        case N::html:
        case N::br: break;
        case N::template_: return endTemplateTag();
        default: return;
        }
    }
    popCurrentNode();
    m_mode = InsertionMode::AfterHead;
    afterHead(t);
}

// Reached only with scripting disabled; kept so that the modes stay whole.
void HtmlTreeBuilder::inHeadNoscript(const Token &t)
{
    if (!t.end && t.name == N::html)
        return inBody(t);
    if (t.end && t.name == N::noscript) {
        popCurrentNode();
        m_mode = InsertionMode::InHead;
        return;
    }
    if (!t.end && isOneOf(t.name, {N::basefont, N::bgsound, N::link, N::meta, N::noframes, N::style}))
        return inHead(t);
    if ((!t.end && isOneOf(t.name, {N::head, N::noscript})) || (t.end && t.name != N::br))
        return;
    popCurrentNode();
    m_mode = InsertionMode::InHead;
    inHead(t);
}

void HtmlTreeBuilder::afterHead(const Token &t)
{
    if (!t.end) {
        switch (t.name) {
        case N::html: return inBody(t);
        case N::body:
            insertHtmlElement(N::body);
            m_framesetOk = false;
            m_mode = InsertionMode::InBody;
            return;
        case N::frameset:
            insertHtmlElement(N::frameset);
            m_mode = InsertionMode::InFrameset;
            return;
        case N::base:
        case N::basefont:
        case N::bgsound:
        case N::link:
        case N::meta:
        case N::noframes:
        case N::script:
        case N::style:
        case N::template_:
        case N::title: {
            // The head goes back on the stack for the token, and off it after.
            insertHtmlElement(N::head);
            const size_t head = m_stack.size() - 1;
            m_headIndex = head;
            inHead(t);
            if (m_headIndex != npos)
                removeFromStack(m_headIndex);
            return;
        }
        case N::head: return;
        default: break;
        }
    } else if (t.name == N::template_) {
        return inHead(t);
    } else if (!isOneOf(t.name, {N::body, N::html, N::br})) {
        return;
    }
    insertHtmlElement(N::body);
    m_mode = InsertionMode::InBody;
    inBody(t);
}

void HtmlTreeBuilder::inBody(const Token &t)
{
    if (t.end)
        inBodyEndTag(t);
    else
        inBodyStartTag(t);
}

void HtmlTreeBuilder::inBodyStartTag(const Token &t)
{
    const quint32 name = t.name;
    switch (name) {
    case N::html:
        return;
    case N::base:
    case N::basefont:
    case N::bgsound:
    case N::link:
    case N::meta:
    case N::noframes:
    case N::script:
    case N::style:
    case N::template_:
    case N::title:
        return inHead(t);
    case N::body:
        if (m_stack.size() > 1 && isHtml(m_stack[1], N::body) && !hasOnStack(N::template_))
            m_framesetOk = false;
        return;
    case N::frameset:
        if (m_stack.size() < 2 || !isHtml(m_stack[1], N::body) || !m_framesetOk)
            return;
        while (m_stack.size() > 1)
            popCurrentNode();
        insertHtmlElement(N::frameset);
        m_mode = InsertionMode::InFrameset;
        return;
    case N::address: case N::article: case N::aside: case N::blockquote: case N::center: case N::details:
    case N::dialog: case N::dir: case N::div: case N::dl: case N::fieldset: case N::figcaption: case N::figure:
    case N::footer: case N::header: case N::hgroup: case N::main: case N::menu: case N::nav: case N::ol:
    case N::p: case N::search: case N::section: case N::summary: case N::ul:
        if (inScope(N::p, Scope::Button))
            closePElement();
        return insertHtmlElement(name);
    case N::h1: case N::h2: case N::h3: case N::h4: case N::h5: case N::h6:
        if (inScope(N::p, Scope::Button))
            closePElement();
        if (!m_stack.empty() && namespaceOf(m_stack.back()) == Namespace::Html && isHeading(nameOf(m_stack.back())))
            popCurrentNode();
        return insertHtmlElement(name);
    case N::pre:
    case N::listing:
        if (inScope(N::p, Scope::Button))
            closePElement();
        insertHtmlElement(name);
        m_framesetOk = false;
        return;
    case N::form:
        if (m_formPointer && !hasOnStack(N::template_))
            return;
        if (inScope(N::p, Scope::Button))
            closePElement();
        insertHtmlElement(N::form);
        if (!hasOnStack(N::template_)) {
            m_formPointer = true;
            m_formIndex = m_stack.size() - 1;
        }
        return;
    case N::li:
    case N::dd:
    case N::dt: {
        m_framesetOk = false;
        if (const size_t index = listItemToClose(name); index != npos) {
            const quint32 item = nameOf(m_stack[index]);
            generateImpliedEndTags(item);
            popUntilPopped(item);
        }
        if (inScope(N::p, Scope::Button))
            closePElement();
        return insertHtmlElement(name);
    }
    case N::plaintext:
        if (inScope(N::p, Scope::Button))
            closePElement();
        insertHtmlElement(name);
        m_tokenizerState = TokenizerState::PlainText;
        return;
    case N::button:
        if (inScope(N::button)) {
            generateImpliedEndTags();
            popUntilPopped(N::button);
        }
        reconstructActiveFormattingElements();
        insertHtmlElement(name);
        m_framesetOk = false;
        return;
    case N::a:
        for (size_t k = m_formatting.size(); mayListEntryNamed(N::a) && k-- > 0;) {
            if (m_formatting[k].nameBits == N::None)
                break;
            if (entryName(m_formatting[k]) == N::a) {
                bool untouched = false;
                adoptionAgency(t, &untouched);
                // That "a" goes, if the steps left it in the list and on the stack.
                if (untouched) {
                    const size_t index = m_formatting[k].stackIndex;
                    eraseFormattingEntry(k);
                    if (index != npos)
                        removeFromStack(index);
                }
                break;
            }
            if (foldedMarkers(m_formatting[k]) != 0)
                break;
        }
        reconstructActiveFormattingElements();
        insertHtmlElement(name);
        return pushFormattingElement(t);
    case N::b: case N::big: case N::code: case N::em: case N::font: case N::i: case N::s: case N::small:
    case N::strike: case N::strong: case N::tt: case N::u:
        reconstructActiveFormattingElements();
        insertHtmlElement(name);
        return pushFormattingElement(t);
    case N::nobr:
        reconstructActiveFormattingElements();
        if (inScope(N::nobr)) {
            adoptionAgency(t);
            reconstructActiveFormattingElements();
        }
        insertHtmlElement(name);
        return pushFormattingElement(t);
    case N::applet:
    case N::marquee:
    case N::object:
        reconstructActiveFormattingElements();
        insertHtmlElement(name);
        pushMarker();
        m_framesetOk = false;
        return;
    case N::table:
        if (!m_quirks && inScope(N::p, Scope::Button))
            closePElement();
        insertHtmlElement(name);
        m_framesetOk = false;
        m_mode = InsertionMode::InTable;
        return;
    case N::input:
        // Since 2025 an input closes an open select instead of going in it.
        if (inScope(N::select))
            popUntilPopped(N::select);
        reconstructActiveFormattingElements();
        insertHtmlElement(name);
        popCurrentNode();
        if (!attributeValueIs(*t.tag, u"type", u"hidden"))
            m_framesetOk = false;
        return;
    case N::area: case N::br: case N::embed: case N::img: case N::keygen: case N::wbr: case N::image:
        reconstructActiveFormattingElements();
        insertHtmlElement(name == N::image ? N::img : name);
        popCurrentNode();
        m_framesetOk = false;
        return;
    case N::param:
    case N::source:
    case N::track:
        insertHtmlElement(name);
        popCurrentNode();
        return;
    case N::hr:
        if (inScope(N::p, Scope::Button))
            closePElement();
        if (inScope(N::select))
            generateImpliedEndTags();
        insertHtmlElement(name);
        popCurrentNode();
        m_framesetOk = false;
        return;
    case N::textarea:
        insertHtmlElement(name);
        m_tokenizerState = TokenizerState::RcData;
        m_originalMode = m_mode;
        m_framesetOk = false;
        m_mode = InsertionMode::Text;
        return;
    case N::xmp:
        if (inScope(N::p, Scope::Button))
            closePElement();
        reconstructActiveFormattingElements();
        m_framesetOk = false;
        return followGenericRawTextElement(name, TokenizerState::RawText);
    case N::iframe:
        m_framesetOk = false;
        return followGenericRawTextElement(name, TokenizerState::RawText);
    case N::noembed:
    case N::noscript: // scripting is enabled
        return followGenericRawTextElement(name, TokenizerState::RawText);
    case N::select:
        if (inScope(N::select))
            return popUntilPopped(N::select);
        reconstructActiveFormattingElements();
        insertHtmlElement(name);
        m_framesetOk = false;
        return;
    case N::option:
        if (inScope(N::select))
            generateImpliedEndTags(N::optgroup);
        else if (currentNodeIs(N::option))
            popCurrentNode();
        reconstructActiveFormattingElements();
        return insertHtmlElement(name);
    case N::optgroup:
        if (inScope(N::select))
            generateImpliedEndTags();
        else if (currentNodeIs(N::option))
            popCurrentNode();
        reconstructActiveFormattingElements();
        return insertHtmlElement(name);
    case N::rb:
    case N::rtc:
        if (inScope(N::ruby))
            generateImpliedEndTags();
        return insertHtmlElement(name);
    case N::rp:
    case N::rt:
        if (inScope(N::ruby))
            generateImpliedEndTags(N::rtc);
        return insertHtmlElement(name);
    case N::math:
    case N::svg:
        reconstructActiveFormattingElements();
        m_foreignToken = true;
        return insertForeignElement(t, name == N::math ? Namespace::MathMl : Namespace::Svg);
    case N::caption: case N::col: case N::colgroup: case N::frame: case N::head: case N::tbody: case N::td:
    case N::tfoot: case N::th: case N::thead: case N::tr:
        return;
    default:
        reconstructActiveFormattingElements();
        return insertHtmlElement(name);
    }
}

void HtmlTreeBuilder::inBodyEndTag(const Token &t)
{
    const quint32 name = t.name;
    switch (name) {
    case N::template_:
        return endTemplateTag();
    case N::body:
        if (inScope(N::body))
            m_mode = InsertionMode::AfterBody;
        return;
    case N::html:
        if (inScope(N::body)) {
            m_mode = InsertionMode::AfterBody;
            afterBody(t);
        }
        return;
    case N::address: case N::article: case N::aside: case N::blockquote: case N::button: case N::center:
    case N::details: case N::dialog: case N::dir: case N::div: case N::dl: case N::fieldset: case N::figcaption:
    case N::figure: case N::footer: case N::header: case N::hgroup: case N::listing: case N::main: case N::menu:
    case N::nav: case N::ol: case N::pre: case N::search: case N::section: case N::select: case N::summary: case N::ul:
        if (inScope(name)) {
            generateImpliedEndTags();
            popUntilPopped(name);
        }
        return;
    case N::form:
        if (!hasOnStack(N::template_)) {
            const size_t node = m_formIndex;
            m_formPointer = false;
            m_formIndex = npos;
            if (node == npos || !inScope(N::form))
                return;
            // The form pointer's element is in scope when no boundary stands above it.
            if (scopeBoundaryAbove(node))
                return;
            generateImpliedEndTags();
            removeFromStack(node);
            return;
        }
        if (inScope(N::form)) {
            generateImpliedEndTags();
            popUntilPopped(N::form);
        }
        return;
    case N::p:
        if (!inScope(N::p, Scope::Button))
            return; // an empty p would open and close again
        return closePElement();
    case N::li:
        if (inScope(N::li, Scope::ListItem)) {
            generateImpliedEndTags(N::li);
            popUntilPopped(N::li);
        }
        return;
    case N::dd:
    case N::dt:
        if (inScope(name)) {
            generateImpliedEndTags(name);
            popUntilPopped(name);
        }
        return;
    case N::h1: case N::h2: case N::h3: case N::h4: case N::h5: case N::h6:
        if (headingInScope()) {
            generateImpliedEndTags();
            popUntilOneOfPopped({N::h1, N::h2, N::h3, N::h4, N::h5, N::h6});
        }
        return;
    case N::a: case N::b: case N::big: case N::code: case N::em: case N::font: case N::i: case N::nobr: case N::s:
    case N::small: case N::strike: case N::strong: case N::tt: case N::u:
        if (!adoptionAgency(t))
            anyOtherEndTagInBody(t);
        return;
    case N::applet:
    case N::marquee:
    case N::object:
        if (inScope(name)) {
            generateImpliedEndTags();
            popUntilPopped(name);
            clearFormattingElementsToLastMarker();
        }
        return;
    case N::br:
        // Taken as a <br> start tag.
        reconstructActiveFormattingElements();
        insertHtmlElement(N::br);
        popCurrentNode();
        m_framesetOk = false;
        return;
    default:
        return anyOtherEndTagInBody(t);
    }
}

void HtmlTreeBuilder::text(const Token &t)
{
    if (t.end) {
        popCurrentNode();
        m_mode = m_originalMode;
    }
}

void HtmlTreeBuilder::inTable(const Token &t)
{
    const quint32 name = t.name;
    if (!t.end) {
        switch (name) {
        case N::caption:
            clearStackBackTo({N::table, N::template_, N::html});
            pushMarker();
            insertHtmlElement(name);
            m_mode = InsertionMode::InCaption;
            return;
        case N::colgroup:
            clearStackBackTo({N::table, N::template_, N::html});
            insertHtmlElement(name);
            m_mode = InsertionMode::InColumnGroup;
            return;
        case N::col:
            clearStackBackTo({N::table, N::template_, N::html});
            insertHtmlElement(N::colgroup);
            m_mode = InsertionMode::InColumnGroup;
            return inColumnGroup(t);
        case N::tbody:
        case N::tfoot:
        case N::thead:
            clearStackBackTo({N::table, N::template_, N::html});
            insertHtmlElement(name);
            m_mode = InsertionMode::InTableBody;
            return;
        case N::td:
        case N::th:
        case N::tr:
            clearStackBackTo({N::table, N::template_, N::html});
            insertHtmlElement(N::tbody);
            m_mode = InsertionMode::InTableBody;
            return inTableBody(t);
        case N::table:
            if (!inScope(N::table, Scope::Table))
                return;
            popUntilPopped(N::table);
            resetInsertionModeAppropriately();
            return processUsingRulesFor(m_mode, t);
        case N::style:
        case N::script:
        case N::template_:
            return inHead(t);
        case N::input:
            if (!attributeValueIs(*t.tag, u"type", u"hidden"))
                break;
            insertHtmlElement(name);
            popCurrentNode();
            return;
        case N::form:
            if (hasOnStack(N::template_) || m_formPointer)
                return;
            insertHtmlElement(name);
            m_formPointer = true;
            m_formIndex = npos;
            popCurrentNode();
            return;
        default:
            break;
        }
    } else {
        switch (name) {
        case N::table:
            if (!inScope(N::table, Scope::Table))
                return;
            popUntilPopped(N::table);
            return resetInsertionModeAppropriately();
        case N::body: case N::caption: case N::col: case N::colgroup: case N::html: case N::tbody: case N::td:
        case N::tfoot: case N::th: case N::thead: case N::tr:
            return;
        case N::template_:
            return inHead(t);
        default:
            break;
        }
    }
    // Foster parenting moves where nodes go, not what is on the stack.
    inBody(t);
}

void HtmlTreeBuilder::inCaption(const Token &t)
{
    const quint32 name = t.name;
    const bool endsCaption = (t.end && (name == N::caption || name == N::table))
                             || (!t.end && isOneOf(name, {N::caption, N::col, N::colgroup, N::tbody, N::td, N::tfoot,
                                                          N::th, N::thead, N::tr}));
    if (endsCaption) {
        if (!inScope(N::caption, Scope::Table))
            return;
        generateImpliedEndTags();
        popUntilPopped(N::caption);
        clearFormattingElementsToLastMarker();
        m_mode = InsertionMode::InTable;
        if (!(t.end && name == N::caption))
            inTable(t);
        return;
    }
    if (t.end && isOneOf(name, {N::body, N::col, N::colgroup, N::html, N::tbody, N::td, N::tfoot, N::th, N::thead, N::tr}))
        return;
    inBody(t);
}

void HtmlTreeBuilder::inColumnGroup(const Token &t)
{
    const quint32 name = t.name;
    if (!t.end && name == N::html)
        return inBody(t);
    if (!t.end && name == N::col) {
        insertHtmlElement(name);
        popCurrentNode();
        return;
    }
    if (t.end && name == N::colgroup) {
        if (!currentNodeIs(N::colgroup))
            return;
        popCurrentNode();
        m_mode = InsertionMode::InTable;
        return;
    }
    if (t.end && name == N::col)
        return;
    if (name == N::template_)
        return inHead(t);
    if (!currentNodeIs(N::colgroup))
        return;
    popCurrentNode();
    m_mode = InsertionMode::InTable;
    inTable(t);
}

void HtmlTreeBuilder::inTableBody(const Token &t)
{
    const quint32 name = t.name;
    if (!t.end && name == N::tr) {
        clearStackBackTo({N::tbody, N::tfoot, N::thead, N::template_, N::html});
        insertHtmlElement(name);
        m_mode = InsertionMode::InRow;
        return;
    }
    if (!t.end && (name == N::th || name == N::td)) {
        clearStackBackTo({N::tbody, N::tfoot, N::thead, N::template_, N::html});
        insertHtmlElement(N::tr);
        m_mode = InsertionMode::InRow;
        return inRow(t);
    }
    if (t.end && isOneOf(name, {N::tbody, N::tfoot, N::thead})) {
        if (!inScope(name, Scope::Table))
            return;
        clearStackBackTo({N::tbody, N::tfoot, N::thead, N::template_, N::html});
        popCurrentNode();
        m_mode = InsertionMode::InTable;
        return;
    }
    if ((!t.end && isOneOf(name, {N::caption, N::col, N::colgroup, N::tbody, N::tfoot, N::thead}))
        || (t.end && name == N::table)) {
        if (!tableBodyInTableScope())
            return;
        clearStackBackTo({N::tbody, N::tfoot, N::thead, N::template_, N::html});
        popCurrentNode();
        m_mode = InsertionMode::InTable;
        return inTable(t);
    }
    if (t.end && isOneOf(name, {N::body, N::caption, N::col, N::colgroup, N::html, N::td, N::th, N::tr}))
        return;
    inTable(t);
}

void HtmlTreeBuilder::inRow(const Token &t)
{
    const quint32 name = t.name;
    if (!t.end && (name == N::th || name == N::td)) {
        clearStackBackTo({N::tr, N::template_, N::html});
        insertHtmlElement(name);
        m_mode = InsertionMode::InCell;
        pushMarker();
        return;
    }
    if (t.end && name == N::tr) {
        if (!inScope(N::tr, Scope::Table))
            return;
        clearStackBackTo({N::tr, N::template_, N::html});
        popCurrentNode();
        m_mode = InsertionMode::InTableBody;
        return;
    }
    if ((!t.end && isOneOf(name, {N::caption, N::col, N::colgroup, N::tbody, N::tfoot, N::thead, N::tr}))
        || (t.end && name == N::table)) {
        if (!inScope(N::tr, Scope::Table))
            return;
        clearStackBackTo({N::tr, N::template_, N::html});
        popCurrentNode();
        m_mode = InsertionMode::InTableBody;
        return inTableBody(t);
    }
    if (t.end && isOneOf(name, {N::tbody, N::tfoot, N::thead})) {
        if (!inScope(name, Scope::Table) || !inScope(N::tr, Scope::Table))
            return;
        clearStackBackTo({N::tr, N::template_, N::html});
        popCurrentNode();
        m_mode = InsertionMode::InTableBody;
        return inTableBody(t);
    }
    if (t.end && isOneOf(name, {N::body, N::caption, N::col, N::colgroup, N::html, N::td, N::th}))
        return;
    inTable(t);
}

void HtmlTreeBuilder::inCell(const Token &t)
{
    const quint32 name = t.name;
    if (t.end && (name == N::td || name == N::th)) {
        if (!inScope(name, Scope::Table))
            return;
        generateImpliedEndTags();
        popUntilPopped(name);
        clearFormattingElementsToLastMarker();
        m_mode = InsertionMode::InRow;
        return;
    }
    if (!t.end && isOneOf(name, {N::caption, N::col, N::colgroup, N::tbody, N::td, N::tfoot, N::th, N::thead, N::tr})) {
        if (!inScope(N::td, Scope::Table) && !inScope(N::th, Scope::Table))
            return;
        closeTheCell();
        return inRow(t);
    }
    if (t.end && isOneOf(name, {N::body, N::caption, N::col, N::colgroup, N::html}))
        return;
    if (t.end && isOneOf(name, {N::table, N::tbody, N::tfoot, N::thead, N::tr})) {
        if (!inScope(name, Scope::Table))
            return;
        closeTheCell();
        return inRow(t);
    }
    inBody(t);
}

void HtmlTreeBuilder::inTemplate(const Token &t)
{
    const quint32 name = t.name;
    if (t.end) {
        if (name == N::template_)
            return inHead(t);
        return;
    }
    InsertionMode next = InsertionMode::InBody;
    switch (name) {
    case N::base: case N::basefont: case N::bgsound: case N::link: case N::meta: case N::noframes: case N::script:
    case N::style: case N::template_: case N::title:
        return inHead(t);
    case N::caption: case N::colgroup: case N::tbody: case N::tfoot: case N::thead:
        next = InsertionMode::InTable;
        break;
    case N::col: next = InsertionMode::InColumnGroup; break;
    case N::tr: next = InsertionMode::InTableBody; break;
    case N::td:
    case N::th: next = InsertionMode::InRow; break;
    default: break;
    }
    if (!m_templateModes.empty())
        m_templateModes.back() = next;
    m_mode = next;
    processUsingRulesFor(next, t);
}

void HtmlTreeBuilder::afterBody(const Token &t)
{
    if (!t.end && t.name == N::html)
        return inBody(t);
    if (t.end && t.name == N::html) {
        m_mode = InsertionMode::AfterAfterBody;
        return;
    }
    m_mode = InsertionMode::InBody;
    inBody(t);
}

void HtmlTreeBuilder::inFrameset(const Token &t)
{
    if (!t.end) {
        switch (t.name) {
        case N::html: return inBody(t);
        case N::frameset: return insertHtmlElement(N::frameset);
        case N::frame:
            insertHtmlElement(N::frame);
            return popCurrentNode();
        case N::noframes: return inHead(t);
        default: return;
        }
    }
    if (t.name != N::frameset || m_stack.size() <= 1)
        return;
    popCurrentNode();
    if (!currentNodeIs(N::frameset))
        m_mode = InsertionMode::AfterFrameset;
}

void HtmlTreeBuilder::afterFrameset(const Token &t)
{
    if (!t.end && t.name == N::html)
        return inBody(t);
    if (t.end && t.name == N::html) {
        m_mode = InsertionMode::AfterAfterFrameset;
        return;
    }
    if (!t.end && t.name == N::noframes)
        return inHead(t);
}

void HtmlTreeBuilder::afterAfterBody(const Token &t)
{
    if (!t.end && t.name == N::html)
        return inBody(t);
    m_mode = InsertionMode::InBody;
    inBody(t);
}

void HtmlTreeBuilder::afterAfterFrameset(const Token &t)
{
    if (!t.end && t.name == N::html)
        return inBody(t);
    if (!t.end && t.name == N::noframes)
        inHead(t);
}
