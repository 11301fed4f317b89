#include "engine/NameCase.h"

#include "engine/HtmlTreeBuilder.h"
#include "engine/NameMarks.h"
#include "engine/TagScanKernels.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using NameMarks::Marks;
using NameMarks::marksIn;

// ---- searching -------------------------------------------------------------

// The first of c1 or c2 at or after from, or end. The scalar loop is the
// definition; the vector loop looks at 8 units at a time, or 16 bytes (a
// large file's names are found in its bytes, each taken as the unit of the
// same value; c1 and c2 are ASCII).
template <bool Fast, typename Char>
Q_ALWAYS_INLINE qsizetype findEither(const Char *data, qsizetype from, qsizetype end, char16_t c1, char16_t c2)
{
    qsizetype i = from;
#if defined(__SSE2__)
    if constexpr (Fast && sizeof(Char) == 1) {
        const __m128i b1 = _mm_set1_epi8(char(c1));
        const __m128i b2 = _mm_set1_epi8(char(c2));
        for (; i + 16 <= end; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, b1), _mm_cmpeq_epi8(chunk, b2)));
            if (mask)
                return i + __builtin_ctz(unsigned(mask));
        }
    } else if constexpr (Fast) {
        const __m128i v1 = _mm_set1_epi16(short(c1));
        const __m128i v2 = _mm_set1_epi16(short(c2));
        const auto hits = [&](__m128i chunk) { return _mm_or_si128(_mm_cmpeq_epi16(chunk, v1), _mm_cmpeq_epi16(chunk, v2)); };
        // 16 units a step, their masks packed to one bit each.
        for (; i + 16 <= end; i += 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
            const int mask = _mm_movemask_epi8(_mm_packs_epi16(hits(low), hits(high)));
            if (mask)
                return i + __builtin_ctz(unsigned(mask));
        }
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

bool isSpace(char16_t c);

// Whether a unit below 64 ends a tag name, or an attribute name when Equals.
template <bool Equals>
Q_ALWAYS_INLINE bool endsNameBelow64(char16_t c)
{
    constexpr quint64 ends = (1ull << 9) | (1ull << 10) | (1ull << 12) | (1ull << 13) | (1ull << 32) | (1ull << '/')
        | (1ull << '>') | (Equals ? 1ull << '=' : 0);
    return (ends >> c) & 1;
}

// The first character at or after from that ends a tag name or an attribute
// name: a space, "/" or ">", and "=" too when Equals; or end. The scalar loop
// is the definition; the vector loop classifies 8 units at a time.
template <bool Fast, bool Equals>
Q_ALWAYS_INLINE qsizetype findNameEnd(const char16_t *data, qsizetype from, qsizetype end)
{
    qsizetype i = from;
#if defined(__SSE2__)
    if constexpr (Fast) {
        const __m128i slash = _mm_set1_epi16('/');
        const __m128i greater = _mm_set1_epi16('>');
        const __m128i equals = _mm_set1_epi16('=');
        // The spaces with every other unit below 33 in one compare: the few
        // that are no space, found so, are passed over one at a time. Every
        // unit found is below 64, so one shift tells which.
        const __m128i space = _mm_set1_epi16(32);
        while (i + 8 <= end) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(c, space), _mm_setzero_si128()),
                                       _mm_or_si128(_mm_cmpeq_epi16(c, slash), _mm_cmpeq_epi16(c, greater)));
            if constexpr (Equals)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(c, equals));
            const int mask = _mm_movemask_epi8(hit);
            if (!mask) {
                i += 8;
                continue;
            }
            i += __builtin_ctz(unsigned(mask)) / 2;
            if (endsNameBelow64<Equals>(data[i])) [[likely]]
                return i;
            ++i;
        }
    }
#endif
    for (; i < end; ++i) {
        const char16_t c = data[i];
        if (isSpace(c) || c == u'/' || c == u'>' || (Equals && c == u'='))
            return i;
    }
    return end;
}

// The same in bytes, each taken as the unit of the same value: a large
// file's names are found in its bytes. Names are short: no vector loop.
template <bool Fast, bool Equals>
Q_ALWAYS_INLINE qsizetype findNameEnd(const uchar *data, qsizetype from, qsizetype end)
{
    for (qsizetype i = from; i < end; ++i) {
        const char16_t c = data[i];
        if (isSpace(c) || c == u'/' || c == u'>' || (Equals && c == u'='))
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
    NeedsTree, // the tree left out, a tag that needs it: the run stops
};

// The tokenizer state a start tag switches to, as tree construction decides it.
State stateAfterStartTag(HtmlTreeBuilder::TokenizerState state)
{
    switch (state) {
    case HtmlTreeBuilder::TokenizerState::Data: return State::Data;
    case HtmlTreeBuilder::TokenizerState::RcData: return State::RcData;
    case HtmlTreeBuilder::TokenizerState::RawText: return State::RawText;
    case HtmlTreeBuilder::TokenizerState::ScriptData: return State::ScriptData;
    case HtmlTreeBuilder::TokenizerState::PlainText: return State::PlainText;
    }
    return State::Data;
}

// What a start tag does to the tokenizer where tree construction follows
// the rules for HTML content and no template or frameset element is open:
// its name alone decides. NeedsTree for a name after which tree
// construction may decide by more than names: the rules for foreign
// content, and the insertion modes that ignore tags (in frameset, in column
// group with a template the current node).
class StartTagKinds
{
public:
    // The name is at data[start, end), with size units in all.
    template <typename Char>
    Q_ALWAYS_INLINE static State stateAfter(const Char *data, qsizetype start, qsizetype end, qsizetype size)
    {
        const qsizetype length = end - start;
        const quint64 key = keyOf(data, start, std::min<qsizetype>(length, 8), size);
        const Entry &entry = kTable[slotOf(key, length)];
        if (entry.key != key || entry.length != length)
            return State::Data;
        if (length == 9 && (data[start + 8] | 0x20) != 't') // "plaintex" and more
            return State::Data;
        return entry.state;
    }

private:
    struct Entry
    {
        quint64 key = 0;
        qsizetype length = 0;
        State state = State::Data;
    };

    // Up to eight units as bytes with their case bits set: exact for the
    // letters of the names in the table, which no unit from U+0080 up matches.
    template <typename Char>
    Q_ALWAYS_INLINE static quint64 keyOf(const Char *data, qsizetype start, qsizetype length, qsizetype size)
    {
        const quint64 used = length == 8 ? ~quint64(0) : (quint64(1) << (8 * length)) - 1;
#if defined(__SSE2__)
        if (std::is_same_v<Char, char16_t> && start + 8 <= size) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + start));
            const quint64 bytes = quint64(_mm_cvtsi128_si64(_mm_packus_epi16(units, _mm_setzero_si128())));
            return (bytes | 0x2020202020202020ull) & used;
        }
#endif
        quint64 key = 0;
        for (qsizetype k = 0; k < length; ++k) {
            const char16_t c = data[start + k];
            key |= quint64(c > 0xFF ? 0xFF : c | 0x20) << (8 * k);
        }
        return key;
    }

    static constexpr quint64 key(std::string_view name)
    {
        quint64 key = 0;
        for (size_t k = 0; k < std::min<size_t>(name.size(), 8); ++k)
            key |= quint64(uchar(name[k])) << (8 * k);
        return key;
    }

    static constexpr size_t slotOf(quint64 key, qsizetype length)
    {
        return size_t(((key + quint64(length)) * 0x7e883fabd2f8b955ull) >> 60);
    }

    static constexpr std::array<Entry, 16> table()
    {
        constexpr std::pair<std::string_view, State> names[] = {
            {"xmp", State::RawText},       {"svg", State::NeedsTree},      {"math", State::NeedsTree},
            {"title", State::RcData},      {"style", State::RawText},      {"script", State::ScriptData},
            {"iframe", State::RawText},    {"noembed", State::RawText},
            {"textarea", State::RcData},   {"noframes", State::RawText},   {"noscript", State::RawText}, // scripting is enabled
            {"template", State::NeedsTree}, {"frameset", State::NeedsTree}, {"plaintext", State::PlainText},
        };
        std::array<Entry, 16> table{};
        for (const auto &[name, state] : names) {
            Entry &entry = table[slotOf(key(name), qsizetype(name.size()))];
            if (entry.length != 0)
                throw "two names in one slot";
            entry = {key(name), qsizetype(name.size()), state};
        }
        return table;
    }

    static const std::array<Entry, 16> kTable;
};

constexpr std::array<StartTagKinds::Entry, 16> StartTagKinds::kTable = StartTagKinds::table();

// How the fast tokenizer starts: without the tree, which it builds from the
// start only if the text turns out to need it.
enum class Tree : quint8 { Built, LeftOut };

// Char is char16_t, or uchar for bytes each taken as the unit of the same value.
template <bool Fast, typename Char, Tree TreeMode = Tree::Built>
class Tokenizer
{
public:
    // Wide: the marks found with 256-bit vectors.
    explicit Tokenizer(bool wide = false) : m_wide(wide) {}

    // report(start, end) is called for every name whose case may change.
    // Returns false where, with the tree left out, it stopped at a tag that
    // needs the tree: names reported by then are reported again by a run
    // with the tree built, which then reports them all.
    template <typename Report>
    bool run(const Char *data, qsizetype size, Report &&report)
    {
        State state = State::Data;
        qsizetype i = 0;
        const auto appropriate = [&] { return m_name == m_lastStartTag; };
        const auto beginTag = [&](bool end, qsizetype at) {
            m_isEnd = end;
            m_selfClosing = false;
            m_name.clear();
            m_nameStart = at;
            m_attributes.clear();
        };
        // Inline: it runs once a tag.
        const auto emitTag = [&]() __attribute__((always_inline)) -> State {
            if (Fast && m_tree == Tree::LeftOut)
                return emitWithoutTree(data, size, report);
            constexpr bool units = std::is_same_v<Char, char16_t>;
            const HtmlTreeBuilder::Tag tag{units ? reinterpret_cast<const char16_t *>(data) : nullptr,
                                           units ? nullptr : reinterpret_cast<const uchar *>(data), size, m_nameStart,
                                           m_nameEnd,
                                           units ? HtmlTreeBuilder::kPackLater
                                                 : HtmlTreeBuilder::packedBytes(reinterpret_cast<const uchar *>(data) + m_nameStart,
                                                                                m_nameEnd - m_nameStart),
                                           m_isEnd, m_selfClosing, m_attributes.data(), qsizetype(m_attributes.size())};
            if (Fast ? m_builder.processTagQuickly(tag) : m_builder.processTag(tag))
                reportNames(report);
            if (m_isEnd)
                return State::Data;
            const State next = stateAfterStartTag(m_builder.tokenizerState());
            if (next != State::Data)
                rememberStartTag(data);
            return next;
        };
        const auto endAttribute = [&](qsizetype at) { m_attributes.push_back({m_attributeStart, at, at, at}); };
        const auto startValue = [&](qsizetype at) {
            if (!m_attributes.empty())
                m_attributes.back().valueStart = m_attributes.back().valueEnd = at;
        };
        const auto endValue = [&](qsizetype at) {
            if (!m_attributes.empty())
                m_attributes.back().valueEnd = at;
        };
        // Text between tokens goes to tree construction as one run.
        const auto endText = [&](qsizetype at) {
            if (m_inText && (!Fast || m_tree == Tree::Built)) {
                m_builder.processCharacters(data + m_textStart, at - m_textStart);
                m_inText = false;
            }
        };
        // The usual tags, "<name" or "</name" then ">" or plain attributes
        // and ">", emitted without going through the states; any other
        // goes on in the state it has reached. i is just past the "<".
        const auto plainTag = [&](qsizetype &i, State state) __attribute__((always_inline)) -> State {
            qsizetype at = i;
            const bool end = at + 1 < size && data[at] == u'/';
            at += end;
            if (at == size || !isAlpha(data[at])) [[unlikely]]
                return state;
            endText(m_tagStart);
            beginTag(end, at);
            const qsizetype nameEnd = nameEndFrom<false>(data, at + 1, size);
            if (nameEnd == size) {
                i = at;
                return State::TagName;
            }
            m_nameEnd = nameEnd;
            i = data[nameEnd] == u' ' ? plainAttributes(data, nameEnd, size) : nameEnd;
            if (i < size && data[i] == u'>') [[likely]] {
                ++i;
                return emitTag();
            }
            // The name's end, or the end of the last plain value.
            return i == nameEnd ? State::TagName : State::AfterAttrValueQuoted;
        };

        while (i < size) {
            char16_t c = data[i];
            switch (state) {
            case State::Data:
                do {
                    if (!m_inText && m_tree == Tree::Built) {
                        m_inText = true;
                        m_textStart = i;
                    }
                    i = findLessThan(data, i, size);
                    if (i == size)
                        break;
                    m_tagStart = i++;
                    state = State::TagOpen;
                    if constexpr (Fast)
                        state = plainTag(i, state);
                } while (state == State::Data && i < size);
                break;
            case State::RcData:
            case State::RawText:
            case State::ScriptData:
                i = findLessThan(data, i, size);
                if (i < size) {
                    ++i;
                    state = state == State::RcData ? State::RcDataLt : state == State::RawText ? State::RawTextLt : State::ScriptLt;
                }
                break;
            case State::PlainText:
            case State::NeedsTree:
                i = size;
                break;
            case State::TagOpen:
                if (c == u'!' || c == u'/' || c == u'?' || isAlpha(c))
                    endText(m_tagStart);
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
                    i = findNameEnd<Fast, false>(data, i, size);
                    if (i == size)
                        break;
                    c = data[i];
                    if (c == u' ') {
                        // A plain tag: attributes name="value" or name='value',
                        // each after one space, taken without going through
                        // the states. Where the tag stops being plain, the
                        // states go on from the end of the last value taken.
                        const qsizetype after = plainAttributes(data, i, size);
                        if (after != i) {
                            m_nameEnd = i;
                            i = after;
                            state = State::AfterAttrValueQuoted;
                            break;
                        }
                    }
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
                    m_attributeStart = i; // a first "=" belongs to the name
                    ++i;
                    state = State::AttrName;
                }
                break;
            case State::AttrName:
                if constexpr (Fast) {
                    i = findNameEnd<Fast, true>(data, i, size);
                    if (i == size)
                        break;
                    c = data[i];
                }
                if (isSpace(c) || c == u'/' || c == u'>') {
                    endAttribute(i);
                    state = State::AfterAttrName;
                } else if (c == u'=') {
                    endAttribute(i);
                    ++i;
                    state = State::BeforeAttrValue;
                } else {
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
                    state = State::AttrName;
                }
                break;
            case State::BeforeAttrValue:
                if (isSpace(c)) {
                    ++i;
                } else if (c == u'"' || c == u'\'') {
                    ++i;
                    startValue(i);
                    state = c == u'"' ? State::AttrValueDq : State::AttrValueSq;
                } else if (c == u'>') {
                    ++i;
                    state = emitTag();
                } else {
                    startValue(i);
                    state = State::AttrValueUnq;
                }
                break;
            case State::AttrValueDq:
            case State::AttrValueSq: {
                const char16_t quote = state == State::AttrValueDq ? u'"' : u'\'';
                i = findEither<Fast>(data, i, size, quote, quote);
                if (i < size) {
                    endValue(i);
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
                    endValue(i);
                    state = State::BeforeAttrName;
                } else if (c == u'>') {
                    endValue(i);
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
                    if (state == State::Doctype && (!Fast || m_tree == Tree::Built))
                        m_builder.processDoctype(data + m_doctypeStart, i - m_doctypeStart);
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
                    m_doctypeStart = i;
                    state = State::Doctype;
                } else if (size - i >= 7 && startsWithCData(data + i) && (!Fast || m_tree == Tree::Built)
                           && m_builder.cdataAllowed()) {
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
        return state != State::NeedsTree;
    }

private:
    // The first "<" at or after from, or size. The fast way keeps the marks
    // of the 128 units from m_window on, since the next tag is most often
    // near and most tags end within them; changing letters moves no mark.
    // It looks for "<" in the first 64 only, so that a tag found has 64 units
    // or more of marks ahead of it, and moves on 64 units at a time.
    Q_ALWAYS_INLINE qsizetype findLessThan(const Char *data, qsizetype from, qsizetype size)
    {
        if constexpr (!Fast)
            return findEither<Fast>(data, from, size, u'<', u'<');
        qsizetype i = from;
        for (;;) {
            if (quint64(i - m_window) < 64) {
                const quint64 mask = m_marks[0].lessThans >> (i - m_window);
                if (mask)
                    return i + __builtin_ctzll(mask);
                i = m_window + 64;
            }
            if (i + 128 > size)
                return findEither<Fast>(data, i, size, u'<', u'<');
            if (i == m_window + 64) {
                m_marks[0] = m_marks[1];
            } else {
                m_marks[0] = marksIn(data + i, m_wide);
            }
            m_window = i;
            m_marks[1] = marksIn(data + i + 64, m_wide);
        }
    }

    // The first position at or after from marked in bits of the window, or
    // -1 where there is none in it.
    Q_ALWAYS_INLINE qsizetype marked(quint64 Marks::*bits, qsizetype from) const
    {
        const quint64 at = quint64(from - m_window);
        if (at < 64) {
            const quint64 first = m_marks[0].*bits >> at;
            if (first)
                return from + __builtin_ctzll(first);
            const quint64 second = m_marks[1].*bits;
            return second ? m_window + 64 + __builtin_ctzll(second) : -1;
        }
        if (at < 128) {
            const quint64 second = m_marks[1].*bits >> (at - 64);
            return second ? from + __builtin_ctzll(second) : -1;
        }
        return -1;
    }

    // findNameEnd(), from the marks where they reach.
    template <bool Equals>
    Q_ALWAYS_INLINE qsizetype nameEndFrom(const Char *data, qsizetype from, qsizetype size) const
    {
        if constexpr (Fast) {
            const qsizetype at = marked(&Marks::nameEnds, from);
            if (at >= 0) [[likely]] {
                // Every unit marked so is below 64.
                if (endsNameBelow64<Equals>(data[at])) [[likely]]
                    return at;
                return findNameEnd<Fast, Equals>(data, at + 1, size);
            }
        }
        return findNameEnd<Fast, Equals>(data, from, size);
    }

    // The first quote at or after from, or size, from the marks where they reach.
    Q_ALWAYS_INLINE qsizetype quoteFrom(const Char *data, qsizetype from, qsizetype size, char16_t quote) const
    {
        if constexpr (Fast) {
            const qsizetype at = marked(&Marks::quotes, from);
            if (at >= 0) [[likely]]
                return data[at] == quote ? at : findEither<Fast>(data, at + 1, size, quote, quote);
        }
        return findEither<Fast>(data, from, size, quote, quote);
    }

    template <typename Report>
    Q_ALWAYS_INLINE State emitWithoutTree(const Char *data, qsizetype size, Report &report)
    {
        if (m_isEnd) {
            reportNames(report);
            return State::Data;
        }
        const State next = StartTagKinds::stateAfter(data, m_nameStart, m_nameEnd, size);
        if (next == State::NeedsTree) [[unlikely]]
            return next;
        reportNames(report);
        if (next != State::Data)
            rememberStartTag(data);
        return next;
    }

    // The name, for the end tag that ends the raw text.
    void rememberStartTag(const Char *data)
    {
        m_lastStartTag.clear();
        for (qsizetype k = m_nameStart; k < m_nameEnd; ++k)
            m_lastStartTag.append(data[k]);
    }

    template <typename Report>
    Q_ALWAYS_INLINE void reportNames(Report &report)
    {
        report(m_nameStart, m_nameEnd);
        for (const HtmlTreeBuilder::Attribute &attribute : m_attributes)
            report(attribute.nameStart, attribute.nameEnd);
    }

    // Takes the attributes of the plain form that follow a tag name ending at
    // space, as the attribute states would take them; returns where the
    // last value's closing quote ends, or space when there is none.
    qsizetype plainAttributes(const Char *data, qsizetype space, qsizetype size)
    {
        qsizetype at = space;
        while (at + 1 < size && data[at] == u' ' && isAlpha(data[at + 1])) {
            const qsizetype nameStart = at + 1;
            const qsizetype nameEnd = nameEndFrom<true>(data, nameStart + 1, size);
            if (nameEnd + 1 >= size || data[nameEnd] != u'=')
                break;
            const char16_t quote = data[nameEnd + 1];
            if (quote != u'"' && quote != u'\'')
                break;
            const qsizetype valueEnd = quoteFrom(data, nameEnd + 2, size, quote);
            if (valueEnd == size)
                break;
            m_attributes.push_back({nameStart, nameEnd, nameEnd + 2, valueEnd});
            at = valueEnd + 1;
        }
        return at;
    }

    static bool startsWithCData(const Char *data)
    {
        static constexpr char16_t cdata[] = u"[CDATA[";
        return std::equal(data, data + 7, cdata);
    }

    static bool startsWithDoctype(const Char *data, qsizetype size)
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

    bool m_isEnd = false;
    bool m_selfClosing = false;
    bool m_inText = false; // in a run of text since m_textStart
    ShortName m_name;
    ShortName m_lastStartTag;
    ShortName m_buffer;
    qsizetype m_tagStart = 0;
    qsizetype m_nameStart = 0;
    qsizetype m_nameEnd = 0;
    qsizetype m_attributeStart = 0;
    qsizetype m_textStart = 0;
    qsizetype m_doctypeStart = 0;
    std::vector<HtmlTreeBuilder::Attribute> m_attributes;
    static constexpr Tree m_tree = Fast ? TreeMode : Tree::Built;
    bool m_wide;
    qsizetype m_window = -128; // none yet
    Marks m_marks[2];
    HtmlTreeBuilder m_builder;
};

// A browser takes a leading byte-order mark as no part of the page: U+FEFF,
// or the bytes EF BB BF, which make a file UTF-8 to it whatever follows.
template <typename Char>
qsizetype byteOrderMarkLength(const Char *data, qsizetype size)
{
    if (sizeof(Char) == 2 && size >= 1 && data[0] == 0xFEFF)
        return 1;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return 3;
    return 0;
}

// The fast kernel first runs without the tree, and again with it from the
// start if the text needs it; its report must take names reported twice.
template <typename Char, typename Report>
void tokenizeAfterMark(const Char *data, qsizetype size, NameKernel kernel, Report &&report)
{
    if (kernel == NameKernel::Reference) {
        Tokenizer<false, Char>().run(data, size, report);
        return;
    }
    const bool wide = kernel == NameKernel::Fast && TagScanKernels::avx2Available();
    if (!Tokenizer<true, Char, Tree::LeftOut>(wide).run(data, size, report))
        Tokenizer<true, Char, Tree::Built>(wide).run(data, size, report);
}

template <typename Char, typename Report>
void tokenize(const Char *data, qsizetype size, NameKernel kernel, Report &&report)
{
    const qsizetype mark = byteOrderMarkLength(data, size);
    if (mark == 0)
        return tokenizeAfterMark(data, size, kernel, report);
    tokenizeAfterMark(data + mark, size - mark, kernel,
                      [&](qsizetype start, qsizetype end) { report(start + mark, end + mark); });
}

} // namespace

namespace {

// The reference flip: one letter at a time.
struct ReferenceFlip
{
    AsciiLettersChanged letters;
    bool changed = false;
    template <typename Char>
    void operator()(Char *data, qsizetype start, qsizetype end)
    {
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = data[i];
            if (c >= letters.first && c <= letters.last) {
                data[i] = Char(c + letters.shift);
                changed = true;
            }
        }
    }
};

// The same without branches: the case bit of every letter of the mode's
// other case toggled, a name of up to 8 characters in one vector step.
struct FastFlip
{
    AsciiLettersChanged letters;
    qsizetype size;
    bool changed = false;
    template <typename Char>
    Q_ALWAYS_INLINE void operator()(Char *data, qsizetype start, qsizetype end)
    {
        qsizetype i = start;
#if defined(__SSE2__)
        if (std::is_same_v<Char, char16_t> && end - start <= 8 && start + 8 <= size) {
            // Lanes from end on are masked off: those units are written back as they were.
            alignas(16) static constexpr qint16 lanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
            const __m128i within = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + 8 - (end - start)));
            __m128i *at = reinterpret_cast<__m128i *>(reinterpret_cast<char16_t *>(data) + start);
            const __m128i c = _mm_loadu_si128(at);
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi16(c, _mm_set1_epi16(short(letters.first - 1))),
                                                 _mm_cmplt_epi16(c, _mm_set1_epi16(short(letters.last + 1))));
            const __m128i flipped = _mm_and_si128(letter, within);
            _mm_storeu_si128(at, _mm_xor_si128(c, _mm_and_si128(flipped, _mm_set1_epi16(0x20))));
            changed |= _mm_movemask_epi8(flipped) != 0;
            return;
        }
#endif
        bool any = false;
        for (; i < end; ++i) {
            const char16_t c = data[i];
            const bool letter = char16_t(c - letters.first) <= char16_t(letters.last - letters.first);
            data[i] = Char(c ^ (char16_t(letter) << 5));
            any |= letter;
        }
        changed |= any;
    }
};

} // namespace

namespace {

template <typename Char>
bool changeNamesIn(Char *data, qsizetype size, CaseMode mode, NameKernel kernel)
{
    const AsciiLettersChanged letters = asciiLettersChangedBy(mode);
    if (kernel == NameKernel::Reference) {
        ReferenceFlip flip{letters};
        tokenize(data, size, kernel, [&](qsizetype start, qsizetype end) { flip(data, start, end); });
        return flip.changed;
    }
    FastFlip flip{letters, size};
    tokenize(data, size, kernel, [&](qsizetype start, qsizetype end) __attribute__((always_inline)) { flip(data, start, end); });
    return flip.changed;
}

} // namespace

bool changeNameCaseInPlace(char16_t *data, qsizetype size, CaseMode mode, NameKernel kernel)
{
    return changeNamesIn(data, size, mode, kernel);
}

bool changeNameCaseInPlace(uchar *data, qsizetype size, CaseMode mode, NameKernel kernel)
{
    return changeNamesIn(data, size, mode, kernel);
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
                 // A run that starts again reports from the start again.
                 while (!ranges.isEmpty() && ranges.constLast().first >= start)
                     ranges.removeLast();
                 if (end > start)
                     ranges.append({start, end});
             });
    return ranges;
}
