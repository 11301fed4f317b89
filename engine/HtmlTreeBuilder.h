#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The part of the HTML standard's tree construction stage that
// decides what the names-only conversion needs to know about a tag: whether
// the rules for HTML content or the rules for foreign content handle it,
// which tokenizer state follows a start tag, and whether "<![CDATA[" opens a
// CDATA section. It follows the insertion modes, the stack of open elements
// (each element a few bytes: its name as a number and its namespace), the
// list of active formatting elements, the stack of template insertion modes,
// and the head and form element pointers, and builds no nodes.
//
// Scripting is taken to be enabled, as browsers do by default: "noscript" is
// raw text. "select" is parsed as the standard does since 2025: it has no
// insertion modes of its own and may hold any content.
class HtmlTreeBuilder
{
public:
    enum class Namespace : quint8 { Html, MathMl, Svg };

    enum class TokenizerState : quint8 { Data, RcData, RawText, ScriptData, PlainText };

    enum class InsertionMode : quint8 {
        Initial, BeforeHtml, BeforeHead, InHead, InHeadNoscript, AfterHead, InBody, Text, InTable, InCaption,
        InColumnGroup, InTableBody, InRow, InCell, InTemplate, AfterBody, InFrameset, AfterFrameset,
        AfterAfterBody, AfterAfterFrameset,
    };

    // A tag as the tokenizer found it in the text: its name and the
    // [start, end) offsets of its attributes' names and values. The text is
    // 16-bit units, or bytes (text null), each taken as the unit of the same
    // value.
    struct Attribute
    {
        qsizetype nameStart, nameEnd, valueStart, valueEnd;
    };
    struct Tag
    {
        const char16_t *text;
        const uchar *bytes;
        qsizetype textSize;
        qsizetype nameStart, nameEnd;
        // Up to eight characters of the name, lower-cased, as the bytes of a
        // number (the first in the lowest byte); 0 for a longer name or one
        // with characters from U+0080 up or NUL; kPackLater: not worked out
        // (in units only).
        quint64 packedName;
        bool isEndTag;
        bool selfClosing;
        const Attribute *attributes;
        qsizetype attributeCount;
    };

    static constexpr quint64 kPackLater = ~quint64(0);
    // The packedName of a name in bytes.
    static quint64 packedBytes(const uchar *name, qsizetype size);

    HtmlTreeBuilder();

    // Tree construction for one tag token. Returns whether its names take the
    // mode's case: true when the rules for HTML content handle it, false when
    // the rules for foreign content do or it inserts an SVG or MathML element.
    bool processTag(const Tag &tag);
    // The same, with the tags most of a page's body is made of taken a
    // shorter way: the end tag of the current node, and start tags of
    // elements that only open (and close a p, or join the list of active
    // formatting elements).
    bool processTagQuickly(const Tag &tag);
    // A run of character tokens between two other tokens.
    template <typename Char>
    void processCharacters(const Char *text, qsizetype size)
    {
        // Most text is in the body, where only what it reopens matters once
        // "frameset-ok" is off.
        if (size == 0
            || (m_mode == InsertionMode::InBody && !m_framesetOk
                && (m_formatting.empty() || m_formatting.back().nameBits == 0 || m_formatting.back().stackIndex != npos)))
            return;
        processCharactersInMode(std::any_of(text, text + size, [](Char c) {
            return c != 0 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r' && c != u' ';
        }));
    }
    // A DOCTYPE token; text is what stands between "<!DOCTYPE" and ">".
    // Char is char16_t or uchar.
    template <typename Char>
    void processDoctype(const Char *text, qsizetype size);

    // The tokenizer state the last start tag switched to.
    TokenizerState tokenizerState() const { return m_tokenizerState; }
    // Whether "<![CDATA[" starts a CDATA section here: there is an adjusted
    // current node and it is not in the HTML namespace.
    bool cdataAllowed() const { return !m_stack.empty() && namespaceOf(m_stack.back()) != Namespace::Html; }

    InsertionMode insertionMode() const { return m_mode; }
    // The plain way every time, which the shortcuts below shorten: the walks
    // along the list of active formatting elements taken in full (rather than
    // counting its entries and remembering its runs of closed ones), an
    // element the adoption agency moves up the stack taken out and put in
    // again, each element taken out of the stack closing its place at once,
    // and a walk down the stack for a scope's boundary at each end tag of a
    // formatting element.
    void takeThePlainWayAlways()
    {
        m_plainWay = true;
        m_stack.keepWithoutGaps();
    }
    qsizetype openElementCount() const { return qsizetype(m_stack.size()); }
    // The k-th open element from the bottom of the stack: its name's number,
    // its namespace and its integration-point flag, as one value.
    quint32 openElement(qsizetype k) const { return m_stack[size_t(k)]; }

private:
    // A vector of trivially copyable values that grows with realloc, which
    // moves a large block by remapping its pages rather than copying them:
    // millions of open elements or entries are not held twice while it grows.
    // An erasure or insertion moves the values on its shorter side, so one
    // near the bottom of a deep stack is cheap.
    template <typename T>
    class GrowingArray
    {
        static_assert(std::is_trivially_copyable_v<T>);

    public:
        GrowingArray() = default;
        GrowingArray(const GrowingArray &) = delete;
        GrowingArray &operator=(const GrowingArray &) = delete;
        ~GrowingArray() { std::free(m_block); }

        size_t size() const { return size_t(m_end - m_data); }
        bool empty() const { return m_end == m_data; }
        T *begin() { return m_data; }
        T &operator[](size_t k) { return m_data[k]; }
        const T &operator[](size_t k) const { return m_data[k]; }
        T &front() { return *m_data; }
        const T &front() const { return *m_data; }
        T &back() { return m_end[-1]; }
        const T &back() const { return m_end[-1]; }
        void push_back(const T &value)
        {
            if (m_end == m_capacityEnd)
                grow();
            *m_end++ = value;
        }
        void pop_back() { --m_end; }
        void shrink(size_t count) { m_end -= count; }
        // Lets the block go: the array is empty again.
        void release()
        {
            std::free(m_block);
            m_block = m_data = m_end = m_capacityEnd = nullptr;
        }
        void erase(T *at) { erase(size_t(at - m_data), 1); }
        void erase(size_t at, size_t count)
        {
            if (at < size() - at - count) {
                std::memmove(m_data + count, m_data, at * sizeof(T));
                m_data += count;
            } else {
                std::memmove(m_data + at, m_data + at + count, (size() - at - count) * sizeof(T));
                m_end -= count;
            }
        }
        void insert(T *at, const T &value)
        {
            const size_t k = size_t(at - m_data);
            if (k < size() - k && m_data != m_block) {
                std::memmove(m_data - 1, m_data, k * sizeof(T));
                --m_data;
            } else {
                if (m_end == m_capacityEnd)
                    grow();
                std::memmove(m_data + k + 1, m_data + k, (size() - k) * sizeof(T));
                ++m_end;
            }
            m_data[k] = value;
        }

    private:
        // Room at the end: the values move to the start of the block, and
        // the block doubles unless that frees a quarter of them.
        Q_NEVER_INLINE void grow()
        {
            const size_t size = this->size();
            const size_t front = size_t(m_data - m_block);
            if (front == 0 || front < size / 4) {
                const size_t capacity = size ? 2 * size : 64;
                void *block = std::realloc(m_block, capacity * sizeof(T));
                if (!block)
                    throw std::bad_alloc();
                m_block = static_cast<T *>(block);
                m_capacityEnd = m_block + capacity;
            }
            std::memmove(m_block, m_block + front, size * sizeof(T));
            m_data = m_block;
            m_end = m_block + size;
        }

        T *m_block = nullptr;
        T *m_data = nullptr;
        T *m_end = nullptr;
        T *m_capacityEnd = nullptr;
    };

    // An element on the stack of open elements: the name's number (its
    // ASCII lower case), the namespace, and whether it is a MathML
    // annotation-xml that is an HTML integration point.
    using Element = quint32;
    static constexpr int kNamespaceBits = 2;
    static constexpr Element kIntegrationFlag = Element(1) << kNamespaceBits;
    static constexpr int kNameShift = kNamespaceBits + 1;
    static Element makeElement(quint32 name, Namespace ns, bool integrationPoint = false)
    {
        return (name << kNameShift) | quint32(ns) | (integrationPoint ? kIntegrationFlag : 0);
    }
    static quint32 nameOf(Element e) { return e >> kNameShift; }
    static Namespace namespaceOf(Element e) { return Namespace(e & 3); }

    // The stack of open elements, each element as narrow as the page lets
    // it be: a code of one byte while the page has opened at most 255
    // distinct elements (name and namespace), of two bytes up to 65,535,
    // and the element itself past that. Codes are given as elements are
    // first opened; when they run out, the stack is widened once, all of it.
    // A deep nest of a few names so costs a byte an element.
    class ElementStack
    {
    public:
        ElementStack() = default;
        ElementStack(const ElementStack &) = delete;
        ElementStack &operator=(const ElementStack &) = delete;

        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        // The elements below lowestSinceMark(which) are as they were at the
        // last mark(which): nothing was popped, taken out or put in below it
        // since. Each walk that remembers where it stopped keeps a mark of its own.
        static constexpr int kMarks = 9;
        size_t lowestSinceMark(int which) const { return m_lowest[which]; }
        void mark(int which) const { m_lowest[which] = m_size; }
        Element operator[](size_t k) const
        {
            k = physical(k);
            if (m_width == 1)
                return m_elements[m_narrow[k]];
            if (m_width == 2)
                return m_elements[m_medium[k]];
            return m_wide[k];
        }
        Element back() const { return m_back; }
        Element front() const { return (*this)[0]; }
        // Every removal closes its gap at once, as the plain way does.
        void keepWithoutGaps() { m_gapless = true; }
        void push_back(Element e)
        {
            const quint32 code = codeOf(e);
            if (m_width == 1)
                m_narrow.push_back(quint8(code));
            else if (m_width == 2)
                m_medium.push_back(quint16(code));
            else
                m_wide.push_back(e);
            ++m_size;
            m_back = e;
        }
        void pop_back()
        {
            if (m_width == 1)
                m_narrow.pop_back();
            else if (m_width == 2)
                m_medium.pop_back();
            else
                m_wide.pop_back();
            --m_size;
            lowerMarks(m_size);
            dropGapAtTop();
            m_back = m_size != 0 ? (*this)[m_size - 1] : 0;
        }
        void erase(size_t k)
        {
            lowerMarks(k);
            if (m_width == 1)
                erase(m_narrow, k);
            else if (m_width == 2)
                erase(m_medium, k);
            else
                erase(m_wide, k);
            --m_size;
            dropGapAtTop();
            m_back = m_size != 0 ? (*this)[m_size - 1] : 0;
        }
        void insert(size_t k, Element e)
        {
            lowerMarks(k);
            const quint32 code = codeOf(e);
            if (m_width == 1)
                insert(m_narrow, k, quint8(code));
            else if (m_width == 2)
                insert(m_medium, k, quint16(code));
            else
                insert(m_wide, k, e);
            ++m_size;
            m_back = (*this)[m_size - 1];
        }
        // The element at from taken out and e put in at to, from < to: the
        // elements between move down one, and nothing else moves but the
        // gap, where it lies between.
        void moveUp(size_t from, size_t to, Element e)
        {
            lowerMarks(from);
            const quint32 code = codeOf(e);
            if (m_width == 1)
                moveUp(m_narrow, from, to, quint8(code));
            else if (m_width == 2)
                moveUp(m_medium, from, to, quint16(code));
            else
                moveUp(m_wide, from, to, e);
            m_back = (*this)[m_size - 1];
        }

    private:
        // The elements taken out last leave a gap in the array where they
        // were, rather than the elements on one side of them moving at once:
        // the next removal near it moves only the elements between, where
        // one far from it closes it first, by moving its shorter side. The
        // end tags of a formatting element that each take an element out
        // a little further up a deep stack so move a few elements each,
        // where each once moved the stack on one side. The gap is never at
        // the top: a pop to it drops it.
        size_t physical(size_t k) const { return k >= m_gapAt ? k + m_gapLen : k; }
        void forgetGap()
        {
            m_gapAt = size_t(-1);
            m_gapLen = 0;
        }
        template <typename T>
        void closeGap(GrowingArray<T> &values)
        {
            if (m_gapLen != 0)
                values.erase(m_gapAt, m_gapLen);
            forgetGap();
        }
        // The gap moved to just below the element at k (k below the top),
        // or closed where that would move more elements.
        template <typename T>
        void gapTo(GrowingArray<T> &values, size_t k)
        {
            if (m_gapLen == 0)
                return;
            const size_t distance = k > m_gapAt ? k - m_gapAt : m_gapAt - k;
            if (k >= m_size || distance > std::min(m_gapAt, m_size - m_gapAt)) {
                closeGap(values);
                return;
            }
            if (k < m_gapAt)
                std::memmove(&values[k + m_gapLen], &values[k], distance * sizeof(T));
            else
                std::memmove(&values[m_gapAt], &values[m_gapAt + m_gapLen], distance * sizeof(T));
            m_gapAt = k;
        }
        void dropGapAtTop()
        {
            if (m_gapLen == 0 || m_gapAt < m_size)
                return;
            if (m_width == 1)
                m_narrow.shrink(m_gapLen);
            else if (m_width == 2)
                m_medium.shrink(m_gapLen);
            else
                m_wide.shrink(m_gapLen);
            forgetGap();
        }
        template <typename T>
        void erase(GrowingArray<T> &values, size_t k)
        {
            gapTo(values, k);
            if (m_gapless) {
                values.erase(k, 1);
                return;
            }
            // The gap, where it is at k, or made there, grown over the element.
            m_gapAt = k;
            ++m_gapLen;
        }
        template <typename T>
        void insert(GrowingArray<T> &values, size_t k, T value)
        {
            closeGap(values);
            values.insert(values.begin() + k, value);
        }
        template <typename T>
        void moveUp(GrowingArray<T> &values, size_t from, size_t to, T value)
        {
            // The elements from from to to side by side.
            if (m_gapAt > from && m_gapAt <= to)
                gapTo(values, to + 1);
            T *const at = &values[physical(from)];
            std::memmove(at, at + 1, (to - from) * sizeof(T));
            at[to - from] = value;
        }

        void lowerMarks(size_t k)
        {
            for (size_t &lowest : m_lowest)
                lowest = std::min(lowest, k);
        }

        // Elements below this are looked up in m_codes; an element from it
        // up (a name numbered past the first tens of thousands) widens the
        // stack to whole elements.
        static constexpr Element kCoded = Element(1) << 20;

        // The code of e, given now if it has none; anything for whole elements.
        quint32 codeOf(Element e)
        {
            if (m_width != 4 && e < m_codes.size() && m_codes[e] != 0)
                return quint32(m_codes[e] - 1);
            return newCode(e);
        }
        Q_NEVER_INLINE quint32 newCode(Element e)
        {
            if (m_width == 4)
                return 0;
            if (e >= kCoded || m_elements.size() == 0xFFFF) {
                widen(m_wide);
                return 0;
            }
            if (m_width == 1 && m_elements.size() == 0xFF)
                widen(m_medium);
            if (e >= m_codes.size())
                m_codes.resize(size_t(e) + 1, 0);
            m_elements.push_back(e);
            m_codes[e] = quint16(m_elements.size());
            return quint32(m_elements.size() - 1);
        }
        // Moves the stack to wider values: the codes of two bytes, or the elements themselves.
        template <typename T>
        void widen(GrowingArray<T> &to)
        {
            const size_t n = size();
            for (size_t k = 0; k < n; ++k)
                to.push_back(std::is_same_v<T, Element> ? T((*this)[k])
                                                        : T(m_width == 1 ? m_narrow[physical(k)] : m_medium[physical(k)]));
            if (m_width == 1)
                m_narrow.release();
            else
                m_medium.release();
            m_width = sizeof(T);
            forgetGap();
            if (m_width == 4) {
                std::vector<quint16>().swap(m_codes);
                std::vector<Element>().swap(m_elements);
            }
        }

        size_t m_size = 0;
        mutable std::array<size_t, kMarks> m_lowest{};
        Element m_back = 0; // the current node, at hand
        int m_width = 1;    // the bytes of each value, and which array holds them
        size_t m_gapAt = size_t(-1); // the gap lies just below the element at m_gapAt
        size_t m_gapLen = 0;
        bool m_gapless = false;
        GrowingArray<quint8> m_narrow;
        GrowingArray<quint16> m_medium;
        GrowingArray<Element> m_wide;
        std::vector<Element> m_elements; // by code
        std::vector<quint16> m_codes;    // by element: its code plus one, or 0
    };

    struct Token
    {
        const Tag *tag;
        quint32 name; // the name's number
        bool end;
        bool selfClosing;
    };

    static constexpr size_t npos = size_t(-1);
    // A place on the stack, or npos, in four bytes: a file is at most 2 GB,
    // and each element on the stack was opened by a tag or by an entry of the
    // list, which a tag made.
    class StackIndex
    {
    public:
        StackIndex(size_t index) : m_index(quint32(index)) {}
        operator size_t() const { return m_index == kNone ? npos : size_t(m_index); }
        StackIndex &operator+=(size_t delta)
        {
            m_index += quint32(delta);
            return *this;
        }

    private:
        static constexpr quint32 kNone = quint32(-1);
        quint32 m_index;
    };
    // A formatting element of the list of active formatting elements, or
    // markers. nameBits holds the element's name number, and in its top bits
    // how many markers stand right before it in the list, so a nest of cells
    // that each hold a formatting element costs one entry a cell; an entry
    // with nameBits 0 stands for markers only, attributesHash of them.
    // stackIndex is where the element is on the stack, or npos.
    struct FormattingEntry
    {
        quint32 nameBits;
        quint32 attributesHash;
        StackIndex stackIndex;
    };
    static_assert(sizeof(FormattingEntry) == 12);
    static constexpr int kEntryNameBits = 21;
    static constexpr quint32 kMaxFoldedMarkers = (quint32(1) << (32 - kEntryNameBits)) - 1;
    static quint32 entryName(const FormattingEntry &e) { return e.nameBits & ((quint32(1) << kEntryNameBits) - 1); }
    static quint32 foldedMarkers(const FormattingEntry &e) { return e.nameBits >> kEntryNameBits; }


    quint32 nameNumber(const Tag &tag);
    Q_NEVER_INLINE quint32 numberName(const Tag &tag, quint64 packed);
    static char16_t unitAt(const Tag &tag, qsizetype i) { return tag.text ? tag.text[i] : char16_t(tag.bytes[i]); }
    static bool spanEquals(const Tag &tag, qsizetype start, qsizetype end, std::u16string_view lowerCase);
    // Whether the value of the first attribute of that name (empty where
    // there is none) is value, ASCII case-insensitively.
    bool attributeValueIs(const Tag &tag, std::u16string_view name, std::u16string_view value) const;
    bool hasAttribute(const Tag &tag, std::u16string_view name) const;

    // Dispatch and the insertion modes.
    bool processToken(const Token &t);
    void processCharactersInMode(bool nonSpace);
    bool useRulesForHtmlContent(const Token &t) const;
    void processUsingRulesFor(InsertionMode mode, const Token &t);
    void inForeignContent(const Token &t);
    void initial(const Token &t);
    void beforeHtml(const Token &t);
    void beforeHead(const Token &t);
    void inHead(const Token &t);
    void inHeadNoscript(const Token &t);
    void afterHead(const Token &t);
    void inBody(const Token &t);
    void inBodyStartTag(const Token &t);
    void inBodyEndTag(const Token &t);
    void text(const Token &t);
    void inTable(const Token &t);
    void inCaption(const Token &t);
    void inColumnGroup(const Token &t);
    void inTableBody(const Token &t);
    void inRow(const Token &t);
    void inCell(const Token &t);
    void inTemplate(const Token &t);
    void afterBody(const Token &t);
    void inFrameset(const Token &t);
    void afterFrameset(const Token &t);
    void afterAfterBody(const Token &t);
    void afterAfterFrameset(const Token &t);
    void charactersIn(InsertionMode mode, bool nonSpace);

    // Steps the modes share.
    void insertHtmlElement(quint32 name);
    void insertHeadElement();
    void insertForeignElement(const Token &t, Namespace ns);
    void followGenericRawTextElement(quint32 name, TokenizerState state);
    void resetInsertionModeAppropriately();
    std::optional<InsertionMode> resetModeFor(quint32 name, bool last) const;
    void generateImpliedEndTags(quint32 except = 0);
    void generateAllImpliedEndTagsThoroughly();
    void closePElement();
    void closeTheCell();
    void clearStackBackTo(std::initializer_list<quint32> names);
    void popUntilPopped(quint32 name);
    void popUntilOneOfPopped(std::initializer_list<quint32> names);
    void popCurrentNode();
    void removeFromStack(size_t index);
    void noteRemovalFromStack(size_t index);
    void shiftListedEntries(size_t index, int delta);
    void insertIntoStack(size_t index, Element e);
    void noteInsertionIntoStack(size_t index, Element e);
    void moveUpInStack(size_t from, size_t to, Element e);
    void pushFormattingElement(const Token &t);
    bool eraseFormattingEntry(size_t k);
    void insertFormattingEntry(size_t k, FormattingEntry e);
    void pushMarker();
    void clearFormattingElementsToLastMarker();
    void reconstructActiveFormattingElements();
    bool adoptionAgency(const Token &t, bool *untouched = nullptr);
    void anyOtherEndTagInBody(const Token &t);
    void endTemplateTag();

    // The stack of open elements.
    enum class Scope : quint8 { Default, ListItem, Button, Table };
    bool inScope(quint32 name, Scope scope = Scope::Default) const;
    bool isScopeBoundary(Element e, Scope scope) const;
    bool scopeBoundaryAbove(size_t index);
    // The open elements that bound the default scope, by stack index from
    // the lowest, for the elements below m_boundariesKnownTo; those pushed
    // since are looked at when the list is next asked for. An end tag of a
    // formatting element so asks whether it is in scope without a walk down
    // past all that was opened after it.
    std::vector<StackIndex> m_boundaries;
    size_t m_boundariesKnownTo = 0;
    size_t highestScopeBoundary();
    void noteBoundaryRemovalAt(size_t index)
    {
        if (index < m_boundariesKnownTo)
            forgetBoundaryAt(index);
    }
    void noteBoundaryInsertionAt(size_t index, Element e)
    {
        if (index < m_boundariesKnownTo)
            addBoundaryAt(index, e);
    }
    void forgetBoundaryAt(size_t index);
    void addBoundaryAt(size_t index, Element e);
    bool currentNodeIs(quint32 name) const;
    bool isHtml(Element e, quint32 name) const { return e == makeElement(name, Namespace::Html); }
    bool hasOnStack(quint32 name) const;
    bool isSpecial(Element e) const;
    static bool isMathMlTextIntegrationPoint(Element e);
    static bool isHtmlIntegrationPoint(Element e);
    void countPush(Element e, int delta);

    InsertionMode m_mode = InsertionMode::Initial;
    // Where on the stack the last reset of the insertion mode stopped, or
    // npos where it went through to the bottom.
    size_t m_resetStop = npos;
    // Where the last walk for a name in each scope stopped, and what it found.
    struct ScopeWalk
    {
        quint32 name = 0;
        size_t stop = npos;
        bool found = false;
    };
    mutable std::array<ScopeWalk, 4> m_scopeWalks{};
    // The same for the walk of an end tag h1 to h6 for any heading in scope,
    // for that of a start tag li, and of a dd or dt, for an item to close, and
    // for the walk for any of tbody, thead and tfoot in table scope.
    mutable ScopeWalk m_headingWalk;
    std::array<ScopeWalk, 2> m_itemWalks{};
    mutable ScopeWalk m_tableBodyWalk;
    template <typename IsTarget, typename IsStop>
    ScopeWalk rememberedWalk(ScopeWalk &walk, int which, quint32 key, IsTarget isTarget, IsStop isStop) const;
    bool headingInScope() const;
    bool tableBodyInTableScope() const;
    size_t listItemToClose(quint32 name);
    // The stack's marks: the reset's, then one for each scope's walk, the
    // headings', one for each kind of list item's and the table bodies'.
    static constexpr int kResetMark = 0;
    static constexpr int kFirstScopeMark = 1;
    static constexpr int kHeadingMark = kFirstScopeMark + 4;
    static constexpr int kFirstItemMark = kHeadingMark + 1;
    static constexpr int kTableBodyMark = kFirstItemMark + 2;
    InsertionMode m_originalMode = InsertionMode::Initial;
    TokenizerState m_tokenizerState = TokenizerState::Data;
    bool m_quirks = false;
    bool m_framesetOk = true;
    bool m_headSeen = false;
    size_t m_headIndex = npos;
    bool m_formPointer = false;
    size_t m_formIndex = npos;
    bool m_foreignToken = false; // the foreign rules handled it, or it inserted an SVG or MathML element
    // 50 MB of nested elements keep to a byte or two each.
    ElementStack m_stack;
    // Open elements by name number: those of any namespace, and HTML ones.
    // It grows as names with higher numbers are opened.
    struct OpenCount
    {
        quint32 any = 0;
        quint32 html = 0;
    };
    std::vector<OpenCount> m_openCount;
    // What the last walk down the stack for an end tag that closed nothing
    // found: for that name, the elements from stopAt up to unchangedBelow
    // neither close nor hold it up, and stopAt ends the walk. Elements
    // pushed since lie at unchangedBelow and up; a removal or insertion
    // lowers it. One for "any other end tag" in the body, one for foreign
    // content.
    struct EndTagWalk
    {
        quint32 name = 0;
        size_t stopAt = size_t(-1);
        size_t unchangedBelow = 0;
    };
    EndTagWalk m_bodyWalk;
    EndTagWalk m_foreignWalk;
    void noteChangeAt(size_t index)
    {
        m_bodyWalk.unchangedBelow = std::min(m_bodyWalk.unchangedBelow, index);
        m_foreignWalk.unchangedBelow = std::min(m_foreignWalk.unchangedBelow, index);
    }
    GrowingArray<FormattingEntry> m_formatting;
    // The highest stack index an entry of the list refers to, or npos.
    size_t m_listedTop = npos;
    // The entry that refers to it, where known: a hint, taken only while
    // that entry still refers to m_listedTop.
    size_t m_listedTopEntry = npos;
    // Once the list has grown long, how many of its entries have each name,
    // and each name and attributes: a walk along it for an entry of a name,
    // or for three of a kind, is left out where it cannot find one.
    static constexpr size_t kCountedListSize = 32;
    bool m_plainWay = false;
    bool m_countingEntries = false;
    std::vector<quint32> m_entriesNamed;
    std::unordered_map<quint64, quint32> m_entriesAlike;
    void countEntry(const FormattingEntry &e, int delta);
    bool mayListEntryNamed(quint32 name) const
    {
        return !m_countingEntries || (name < m_entriesNamed.size() && m_entriesNamed[name] != 0);
    }
    // Entries m_closedFrom up to m_closedTo of the list refer to no open
    // element: a walk down the list for the highest entry that does steps
    // over them at once. A change to the entries from k on ends the run
    // before k, so what is left of it stays true.
    size_t m_closedFrom = 0;
    size_t m_closedTo = 0;
    void listChangedFrom(size_t k) { m_closedTo = std::min(m_closedTo, k); }
    void noteClosedRun(size_t from, size_t to);
    size_t highestOpenEntryBefore(size_t end, size_t closedEnd);
    std::vector<InsertionMode> m_templateModes;

    // Name numbers: the names tree construction knows come first; others are
    // numbered as they come.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    using NameMap = std::unordered_map<std::u16string, quint32, NameHash, std::equal_to<>>;
    static const NameMap &knownNames();
    NameMap m_names; // the others this page has
    std::u16string m_nameBuffer;
    // Names past the first kMaxNumbered distinct ones take numbers from
    // kHashed, marked here with the fingerprint of the name that took each.
    static constexpr quint32 kMaxNumbered = 1u << 16;
    static constexpr quint32 kHashed = 1u << 20;
    std::vector<quint64> m_hashedPrints;
    quint32 hashedNumber(std::u16string_view name);
    // Most names are short ASCII: up to eight of their lower-cased letters,
    // packed in a number, find the name's number in a small cache first.
    struct CachedName
    {
        quint64 packed = 0;
        quint32 number = 0;
    };
    std::array<CachedName, 256> m_nameCache{};
};
