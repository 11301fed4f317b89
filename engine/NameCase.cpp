#include "engine/NameCase.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- searching -------------------------------------------------------------

// The first of c1 or c2 at or after from, or end. The scalar loop is the
// definition; the vector loop looks at 8 units at a time.
template <bool Fast>
qsizetype findEither(const char16_t *data, qsizetype from, qsizetype end, char16_t c1, char16_t c2)
{
    qsizetype i = from;
#if defined(__SSE2__)
    if constexpr (Fast) {
        const __m128i v1 = _mm_set1_epi16(short(c1));
        const __m128i v2 = _mm_set1_epi16(short(c2));
        for (; i + 8 <= end; i += 8) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, v1), _mm_cmpeq_epi16(chunk, v2)));
            if (mask)
                return i + __builtin_ctz(unsigned(mask)) / 2;
        }
    }
#endif
    for (; i < end; ++i) {
        if (data[i] == c1 || data[i] == c2)
            return i;
    }
    return end;
}

bool isSpace(char16_t c)
{
    // Tab, LF, FF, CR and space, in one test.
    constexpr quint64 spaces = (1ull << 9) | (1ull << 10) | (1ull << 12) | (1ull << 13) | (1ull << 32);
    return c <= 32 && ((spaces >> c) & 1) != 0;
}

bool isAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// A tag or attribute name as far as the content model needs it: its first
// letters, ASCII lower-cased. Longer names never match any of the names below.
class ShortName
{
public:
    void clear() { m_size = 0; }
    qsizetype size() const { return m_size; }
    void append(char16_t c)
    {
        if (m_size < kMax)
            m_text[m_size] = asciiLower(c);
        ++m_size;
    }
    bool is(std::u16string_view name) const
    {
        return qsizetype(name.size()) == m_size && m_size <= kMax
               && std::equal(name.begin(), name.end(), m_text.begin());
    }
    bool isAnyOf(std::initializer_list<std::u16string_view> names) const
    {
        for (std::u16string_view name : names) {
            if (is(name))
                return true;
        }
        return false;
    }
    bool operator==(const ShortName &other) const
    {
        return m_size == other.m_size && m_size <= kMax && std::equal(m_text.begin(), m_text.begin() + m_size, other.m_text.begin());
    }

private:
    static constexpr qsizetype kMax = 16;
    std::array<char16_t, kMax> m_text{};
    qsizetype m_size = 0;
};

enum class State : quint8 {
    Data, RcData, RawText, ScriptData, PlainText,
    TagOpen, EndTagOpen, TagName,
    RcDataLt, RcDataEndTagOpen, RcDataEndTagName,
    RawTextLt, RawTextEndTagOpen, RawTextEndTagName,
    ScriptLt, ScriptEndTagOpen, ScriptEndTagName,
    ScriptEscapeStart, ScriptEscapeStartDash, ScriptEscaped, ScriptEscapedDash, ScriptEscapedDashDash,
    ScriptEscapedLt, ScriptEscapedEndTagOpen, ScriptEscapedEndTagName,
    ScriptDoubleEscapeStart, ScriptDoubleEscaped, ScriptDoubleEscapedDash, ScriptDoubleEscapedDashDash,
    ScriptDoubleEscapedLt, ScriptDoubleEscapeEnd,
    BeforeAttrName, AttrName, AfterAttrName, BeforeAttrValue, AttrValueDq, AttrValueSq, AttrValueUnq,
    AfterAttrValueQuoted, SelfClosing,
    BogusComment, MarkupDeclOpen, CommentStart, CommentStartDash, Comment, CommentLt, CommentLtBang,
    CommentLtBangDash, CommentLtBangDashDash, CommentEndDash, CommentEnd, CommentEndBang,
    Doctype, CData, CDataBracket, CDataEnd,
};

// The one piece of tree construction the names need: which start tags switch
// the tokenizer to raw text, and where svg and math content begins and ends.
struct ContentModel
{
    static State afterStartTag(const ShortName &name)
    {
        // Most names are none of these: their length rules them out at once.
        if (name.size() < 3 || name.size() > 9)
            return State::Data;
        if (name.is(u"script"))
            return State::ScriptData;
        if (name.isAnyOf({u"style", u"xmp", u"iframe", u"noembed", u"noframes", u"noscript"}))
            return State::RawText;
        if (name.isAnyOf({u"textarea", u"title"}))
            return State::RcData;
        if (name.is(u"plaintext"))
            return State::PlainText;
        return State::Data;
    }
    static bool startsForeignContent(const ShortName &name)
    {
        return (name.size() == 3 || name.size() == 4) && name.isAnyOf({u"svg", u"math"});
    }
    // Start tags that end svg or math content where they appear in it.
    static bool breaksOut(const ShortName &name, bool fontWithPresentation)
    {
        return fontWithPresentation
               || name.isAnyOf({u"b", u"big", u"blockquote", u"body", u"br", u"center", u"code", u"dd", u"div", u"dl",
                                u"dt", u"em", u"embed", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"head", u"hr", u"i",
                                u"img", u"li", u"listing", u"menu", u"meta", u"nobr", u"ol", u"p", u"pre", u"ruby",
                                u"s", u"small", u"span", u"strong", u"strike", u"sub", u"sup", u"table", u"tt", u"u",
                                u"ul", u"var"});
    }
    // Elements inside svg and math whose content is HTML again.
    static bool integrationPoint(const ShortName &root, const ShortName &name)
    {
        if (root.is(u"svg"))
            return name.isAnyOf({u"foreignobject", u"desc", u"title"});
        return name.isAnyOf({u"mi", u"mo", u"mn", u"ms", u"mtext", u"annotation-xml"});
    }
};

template <bool Fast>
class Tokenizer
{
public:
    // report(start, end) is called for every name whose case may change.
    template <typename Report>
    void run(const char16_t *data, qsizetype size, Report &&report)
    {
        State state = State::Data;
        qsizetype i = 0;
        const auto appropriate = [&] { return m_name == m_lastStartTag; };
        const auto beginTag = [&](bool end, qsizetype at) {
            m_isEnd = end;
            m_selfClosing = false;
            m_fontPresentation = false;
            m_name.clear();
            m_nameStart = at;
            m_attributes.clear();
        };
        const auto emitTag = [&]() -> State {
            const bool change = m_isEnd ? endTag() : startTag();
            if (change) {
                report(m_nameStart, m_nameEnd);
                for (const auto &[start, end] : m_attributes)
                    report(start, end);
            }
            if (!m_isEnd && m_htmlStartTag) {
                m_lastStartTag = m_name;
                return ContentModel::afterStartTag(m_name);
            }
            return State::Data;
        };
        const auto endAttribute = [&](qsizetype at) {
            m_attributes.push_back({m_attributeStart, at});
            if (m_name.size() == 4 && m_name.is(u"font") && m_attributeName.isAnyOf({u"color", u"face", u"size"}))
                m_fontPresentation = true;
        };

        while (i < size) {
            char16_t c = data[i];
            switch (state) {
            case State::Data:
                i = findEither<Fast>(data, i, size, u'<', u'<');
                if (i < size) {
                    m_tagStart = i++;
                    state = State::TagOpen;
                }
                break;
            case State::RcData:
            case State::RawText:
            case State::ScriptData:
                i = findEither<Fast>(data, i, size, u'<', u'<');
                if (i < size) {
                    ++i;
                    state = state == State::RcData ? State::RcDataLt : state == State::RawText ? State::RawTextLt : State::ScriptLt;
                }
                break;
            case State::PlainText:
                i = size;
                break;
            case State::TagOpen:
                if (c == u'!') {
                    ++i;
                    state = State::MarkupDeclOpen;
                } else if (c == u'/') {
                    ++i;
                    state = State::EndTagOpen;
                } else if (isAlpha(c)) {
                    beginTag(false, i);
                    state = State::TagName;
                } else if (c == u'?') {
                    state = State::BogusComment;
                } else {
                    state = State::Data;
                }
                break;
            case State::EndTagOpen:
                if (isAlpha(c)) {
                    beginTag(true, i);
                    state = State::TagName;
                } else if (c == u'>') {
                    ++i;
                    state = State::Data;
                } else {
                    state = State::BogusComment;
                }
                break;
            case State::TagName:
                if constexpr (Fast) {
                    // The rest of the name at once.
                    while (!isSpace(c) && c != u'/' && c != u'>') {
                        m_name.append(c);
                        if (++i == size)
                            break;
                        c = data[i];
                    }
                    if (i == size)
                        break;
                }
                if (isSpace(c)) {
                    m_nameEnd = i++;
                    state = State::BeforeAttrName;
                } else if (c == u'/') {
                    m_nameEnd = i++;
                    state = State::SelfClosing;
                } else if (c == u'>') {
                    m_nameEnd = i++;
                    state = emitTag();
                } else {
                    m_name.append(c);
                    ++i;
                }
                break;

            case State::RcDataLt:
            case State::RawTextLt:
                if (c == u'/') {
                    ++i;
                    state = state == State::RcDataLt ? State::RcDataEndTagOpen : State::RawTextEndTagOpen;
                } else {
                    state = state == State::RcDataLt ? State::RcData : State::RawText;
                }
                break;
            case State::RcDataEndTagOpen:
            case State::RawTextEndTagOpen:
            case State::ScriptEndTagOpen:
            case State::ScriptEscapedEndTagOpen: {
                const State name = state == State::RcDataEndTagOpen     ? State::RcDataEndTagName
                                   : state == State::RawTextEndTagOpen ? State::RawTextEndTagName
                                   : state == State::ScriptEndTagOpen  ? State::ScriptEndTagName
                                                                       : State::ScriptEscapedEndTagName;
                const State back = state == State::RcDataEndTagOpen     ? State::RcData
                                   : state == State::RawTextEndTagOpen ? State::RawText
                                   : state == State::ScriptEndTagOpen  ? State::ScriptData
                                                                       : State::ScriptEscaped;
                if (isAlpha(c)) {
                    beginTag(true, i);
                    state = name;
                } else {
                    state = back;
                }
                break;
            }
            case State::RcDataEndTagName:
            case State::RawTextEndTagName:
            case State::ScriptEndTagName:
            case State::ScriptEscapedEndTagName: {
                const State back = state == State::RcDataEndTagName     ? State::RcData
                                   : state == State::RawTextEndTagName ? State::RawText
                                   : state == State::ScriptEndTagName  ? State::ScriptData
                                                                       : State::ScriptEscaped;
                if ((isSpace(c) || c == u'/' || c == u'>') && appropriate()) {
                    m_nameEnd = i++;
                    state = c == u'/' ? State::SelfClosing : c == u'>' ? emitTag() : State::BeforeAttrName;
                } else if (isAlpha(c)) {
                    m_name.append(c);
                    ++i;
                } else {
                    state = back;
                }
                break;
            }

            case State::ScriptLt:
                if (c == u'/') {
                    ++i;
                    state = State::ScriptEndTagOpen;
                } else if (c == u'!') {
                    ++i;
                    state = State::ScriptEscapeStart;
                } else {
                    state = State::ScriptData;
                }
                break;
            case State::ScriptEscapeStart:
            case State::ScriptEscapeStartDash:
                if (c == u'-') {
                    ++i;
                    state = state == State::ScriptEscapeStart ? State::ScriptEscapeStartDash : State::ScriptEscapedDashDash;
                } else {
                    state = State::ScriptData;
                }
                break;
            // The escaped and double-escaped script states work alike; they
            // differ only in the states they lead to.
            case State::ScriptEscaped:
            case State::ScriptDoubleEscaped: {
                const bool twice = state == State::ScriptDoubleEscaped;
                i = findEither<Fast>(data, i, size, u'-', u'<');
                if (i < size) {
                    state = data[i] == u'-' ? (twice ? State::ScriptDoubleEscapedDash : State::ScriptEscapedDash)
                                            : (twice ? State::ScriptDoubleEscapedLt : State::ScriptEscapedLt);
                    ++i;
                }
                break;
            }
            case State::ScriptEscapedDash:
            case State::ScriptEscapedDashDash:
            case State::ScriptDoubleEscapedDash:
            case State::ScriptDoubleEscapedDashDash: {
                const bool twice = state == State::ScriptDoubleEscapedDash || state == State::ScriptDoubleEscapedDashDash;
                const bool afterTwoDashes = state == State::ScriptEscapedDashDash || state == State::ScriptDoubleEscapedDashDash;
                if (c == u'-')
                    state = twice ? State::ScriptDoubleEscapedDashDash : State::ScriptEscapedDashDash;
                else if (c == u'<')
                    state = twice ? State::ScriptDoubleEscapedLt : State::ScriptEscapedLt;
                else if (c == u'>' && afterTwoDashes)
                    state = State::ScriptData;
                else
                    state = twice ? State::ScriptDoubleEscaped : State::ScriptEscaped;
                ++i;
                break;
            }
            case State::ScriptEscapedLt:
                if (c == u'/') {
                    ++i;
                    state = State::ScriptEscapedEndTagOpen;
                } else if (isAlpha(c)) {
                    m_buffer.clear();
                    state = State::ScriptDoubleEscapeStart;
                } else {
                    state = State::ScriptEscaped;
                }
                break;
            case State::ScriptDoubleEscapeStart:
            case State::ScriptDoubleEscapeEnd: {
                const bool start = state == State::ScriptDoubleEscapeStart;
                if (isSpace(c) || c == u'/' || c == u'>') {
                    const bool script = m_buffer.is(u"script");
                    state = start ? (script ? State::ScriptDoubleEscaped : State::ScriptEscaped)
                                  : (script ? State::ScriptEscaped : State::ScriptDoubleEscaped);
                    ++i;
                } else if (isAlpha(c)) {
                    m_buffer.append(c);
                    ++i;
                } else {
                    state = start ? State::ScriptEscaped : State::ScriptDoubleEscaped;
                }
                break;
            }
            case State::ScriptDoubleEscapedLt:
                if (c == u'/') {
                    m_buffer.clear();
                    ++i;
                    state = State::ScriptDoubleEscapeEnd;
                } else {
                    state = State::ScriptDoubleEscaped;
                }
                break;

            case State::BeforeAttrName:
                if (isSpace(c)) {
                    ++i;
                } else if (c == u'/' || c == u'>') {
                    state = State::AfterAttrName;
                } else {
                    m_attributeStart = i;
                    m_attributeName.clear();
                    m_attributeName.append(c); // a first "=" belongs to the name
                    ++i;
                    state = State::AttrName;
                }
                break;
            case State::AttrName:
                if constexpr (Fast) {
                    while (!isSpace(c) && c != u'/' && c != u'>' && c != u'=') {
                        m_attributeName.append(c);
                        if (++i == size)
                            break;
                        c = data[i];
                    }
                    if (i == size)
                        break;
                }
                if (isSpace(c) || c == u'/' || c == u'>') {
                    endAttribute(i);
                    state = State::AfterAttrName;
                } else if (c == u'=') {
                    endAttribute(i);
                    ++i;
                    state = State::BeforeAttrValue;
                } else {
                    m_attributeName.append(c);
                    ++i;
                }
                break;
            case State::AfterAttrName:
                if (isSpace(c)) {
                    ++i;
                } else if (c == u'/') {
                    ++i;
                    state = State::SelfClosing;
                } else if (c == u'=') {
                    ++i;
                    state = State::BeforeAttrValue;
                } else if (c == u'>') {
                    ++i;
                    state = emitTag();
                } else {
                    m_attributeStart = i;
                    m_attributeName.clear();
                    state = State::AttrName;
                }
                break;
            case State::BeforeAttrValue:
                if (isSpace(c)) {
                    ++i;
                } else if (c == u'"') {
                    ++i;
                    state = State::AttrValueDq;
                } else if (c == u'\'') {
                    ++i;
                    state = State::AttrValueSq;
                } else if (c == u'>') {
                    ++i;
                    state = emitTag();
                } else {
                    state = State::AttrValueUnq;
                }
                break;
            case State::AttrValueDq:
            case State::AttrValueSq: {
                const char16_t quote = state == State::AttrValueDq ? u'"' : u'\'';
                i = findEither<Fast>(data, i, size, quote, quote);
                if (i < size) {
                    ++i;
                    state = State::AfterAttrValueQuoted;
                }
                break;
            }
            case State::AttrValueUnq:
                if constexpr (Fast) {
                    while (!isSpace(c) && c != u'>') {
                        if (++i == size)
                            break;
                        c = data[i];
                    }
                    if (i == size)
                        break;
                }
                if (isSpace(c)) {
                    state = State::BeforeAttrName;
                } else if (c == u'>') {
                    state = emitTag();
                }
                ++i;
                break;
            case State::AfterAttrValueQuoted:
                if (isSpace(c)) {
                    ++i;
                    state = State::BeforeAttrName;
                } else if (c == u'/') {
                    ++i;
                    state = State::SelfClosing;
                } else if (c == u'>') {
                    ++i;
                    state = emitTag();
                } else {
                    state = State::BeforeAttrName;
                }
                break;
            case State::SelfClosing:
                if (c == u'>') {
                    ++i;
                    m_selfClosing = true;
                    state = emitTag();
                } else {
                    state = State::BeforeAttrName;
                }
                break;

            case State::BogusComment:
            case State::Doctype:
                i = findEither<Fast>(data, i, size, u'>', u'>');
                if (i < size) {
                    ++i;
                    state = State::Data;
                }
                break;
            case State::MarkupDeclOpen:
                if (i + 1 < size && c == u'-' && data[i + 1] == u'-') {
                    i += 2;
                    state = State::CommentStart;
                } else if (startsWithDoctype(data + i, size - i)) {
                    i += 7;
                    state = State::Doctype;
                } else if (size - i >= 7 && std::memcmp(data + i, u"[CDATA[", 14) == 0 && inForeignContent()) {
                    i += 7;
                    state = State::CData;
                } else {
                    state = State::BogusComment;
                }
                break;
            case State::CommentStart:
            case State::CommentStartDash:
                if (c == u'-') {
                    ++i;
                    state = state == State::CommentStart ? State::CommentStartDash : State::CommentEnd;
                } else if (c == u'>') {
                    ++i;
                    state = State::Data;
                } else {
                    state = State::Comment;
                }
                break;
            case State::Comment:
                i = findEither<Fast>(data, i, size, u'-', u'<');
                if (i < size) {
                    state = data[i] == u'-' ? State::CommentEndDash : State::CommentLt;
                    ++i;
                }
                break;
            case State::CommentLt:
                if (c == u'!') {
                    ++i;
                    state = State::CommentLtBang;
                } else if (c == u'<') {
                    ++i;
                } else {
                    state = State::Comment;
                }
                break;
            case State::CommentLtBang:
                if (c == u'-') {
                    ++i;
                    state = State::CommentLtBangDash;
                } else {
                    state = State::Comment;
                }
                break;
            case State::CommentLtBangDash:
                if (c == u'-') {
                    ++i;
                    state = State::CommentLtBangDashDash;
                } else {
                    state = State::CommentEndDash;
                }
                break;
            case State::CommentLtBangDashDash:
                state = State::CommentEnd;
                break;
            case State::CommentEndDash:
                if (c == u'-') {
                    ++i;
                    state = State::CommentEnd;
                } else {
                    state = State::Comment;
                }
                break;
            case State::CommentEnd:
                if (c == u'>') {
                    state = State::Data;
                } else if (c == u'!') {
                    state = State::CommentEndBang;
                } else if (c != u'-') {
                    state = State::Comment;
                    break;
                }
                ++i;
                break;
            case State::CommentEndBang:
                if (c == u'-') {
                    ++i;
                    state = State::CommentEndDash;
                } else if (c == u'>') {
                    ++i;
                    state = State::Data;
                } else {
                    state = State::Comment;
                }
                break;
            case State::CData:
                i = findEither<Fast>(data, i, size, u']', u']');
                if (i < size) {
                    ++i;
                    state = State::CDataBracket;
                }
                break;
            case State::CDataBracket:
                if (c == u']') {
                    ++i;
                    state = State::CDataEnd;
                } else {
                    state = State::CData;
                }
                break;
            case State::CDataEnd:
                if (c == u']') {
                    ++i;
                } else if (c == u'>') {
                    ++i;
                    state = State::Data;
                } else {
                    state = State::CData;
                }
                break;
            }
        }
        // A tag the text ends inside is never emitted: its names are left alone.
    }

private:
    struct Frame
    {
        ShortName name;
        bool island; // an integration point: its content is HTML again
        ShortName root;

        bool operator==(const Frame &other) const
        {
            return island == other.island && name == other.name && root == other.root;
        }
    };

    // The open svg and math elements and integration points. A run of equal
    // frames is kept once with its count: content nested a million deep takes
    // a few bytes.
    class FrameStack
    {
    public:
        bool empty() const { return m_runs.empty(); }
        const Frame &back() const { return m_runs.back().first; }
        void push_back(const Frame &frame)
        {
            if (!m_runs.empty() && m_runs.back().first == frame)
                ++m_runs.back().second;
            else
                m_runs.push_back({frame, 1});
        }
        void pop_back()
        {
            if (--m_runs.back().second == 0)
                m_runs.pop_back();
        }
        // Closes the innermost element of that name that is not an
        // integration point, and everything opened inside it.
        void closeElement(const ShortName &name)
        {
            for (auto run = m_runs.size(); run > 0; --run) {
                if (!m_runs[run - 1].first.island && m_runs[run - 1].first.name == name) {
                    m_runs.resize(run);
                    pop_back();
                    return;
                }
            }
        }

    private:
        std::vector<std::pair<Frame, qsizetype>> m_runs;
    };

    static bool startsWithDoctype(const char16_t *data, qsizetype size)
    {
        static constexpr char16_t doctype[] = u"doctype";
        if (size < 7)
            return false;
        for (int k = 0; k < 7; ++k) {
            if (asciiLower(data[k]) != doctype[k])
                return false;
        }
        return true;
    }

    bool inForeignContent() const { return !m_frames.empty() && !m_frames.back().island; }

    // Follows svg and math content; returns whether the tag's names may change.
    bool startTag()
    {
        m_htmlStartTag = false;
        if (inForeignContent() && ContentModel::breaksOut(m_name, m_fontPresentation)) {
            while (!m_frames.empty() && !m_frames.back().island)
                m_frames.pop_back();
        }
        if (inForeignContent()) {
            if (!m_selfClosing && ContentModel::startsForeignContent(m_name))
                m_frames.push_back({m_name, false, m_name});
            else if (!m_selfClosing && ContentModel::integrationPoint(m_frames.back().root, m_name))
                m_frames.push_back({m_name, true, m_frames.back().root});
            return false;
        }
        if (ContentModel::startsForeignContent(m_name)) {
            if (!m_selfClosing)
                m_frames.push_back({m_name, false, m_name});
            return false;
        }
        m_htmlStartTag = true;
        return m_frames.empty(); // inside an svg or math element, names keep their case
    }

    bool endTag()
    {
        const bool change = m_frames.empty();
        if (inForeignContent() && m_name.isAnyOf({u"br", u"p"})) {
            while (!m_frames.empty() && !m_frames.back().island)
                m_frames.pop_back();
            return false;
        }
        if (ContentModel::startsForeignContent(m_name)) {
            m_frames.closeElement(m_name);
        } else if (!m_frames.empty() && m_frames.back().island && m_frames.back().name == m_name) {
            m_frames.pop_back();
        }
        return change;
    }

    bool m_isEnd = false;
    bool m_selfClosing = false;
    bool m_fontPresentation = false;
    bool m_htmlStartTag = false; // the tag just emitted is an HTML element's start tag
    ShortName m_name;
    ShortName m_attributeName;
    ShortName m_lastStartTag;
    ShortName m_buffer;
    qsizetype m_tagStart = 0;
    qsizetype m_nameStart = 0;
    qsizetype m_nameEnd = 0;
    qsizetype m_attributeStart = 0;
    std::vector<std::pair<qsizetype, qsizetype>> m_attributes;
    FrameStack m_frames;
};

template <typename Report>
void tokenize(const char16_t *data, qsizetype size, NameKernel kernel, Report &&report)
{
    if (kernel == NameKernel::Fast)
        Tokenizer<true>().run(data, size, report);
    else
        Tokenizer<false>().run(data, size, report);
}

} // namespace

bool changeNameCaseInPlace(char16_t *data, qsizetype size, CaseMode mode, NameKernel kernel)
{
    const bool upper = mode == CaseMode::Upper;
    bool changed = false;
    tokenize(data, size, kernel, [&](qsizetype start, qsizetype end) {
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = data[i];
            if (upper && c >= u'a' && c <= u'z') {
                data[i] = char16_t(c - 32);
                changed = true;
            } else if (!upper && c >= u'A' && c <= u'Z') {
                data[i] = char16_t(c + 32);
                changed = true;
            }
        }
    });
    return changed;
}

QString changeNameCase(QString text, CaseMode mode, NameKernel kernel)
{
    changeNameCaseInPlace(reinterpret_cast<char16_t *>(text.data()), text.size(), mode, kernel);
    return text;
}

QList<std::pair<qsizetype, qsizetype>> changeableNameRanges(QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    tokenize(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), NameKernel::Fast,
             [&](qsizetype start, qsizetype end) {
                 if (end > start)
                     ranges.append({start, end});
             });
    return ranges;
}
