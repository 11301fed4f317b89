#include "cli/UnifiedDiff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

constexpr qsizetype kContext = 3;
// The diff goes out in blocks of about this many bytes.
constexpr qsizetype kBlock = 1 << 20;
// The lines of a hunk whose ends and changes are kept from its first pass to
// its writing, at most.
constexpr size_t kKeptLines = 1 << 16;

// The offset of the first byte where a and b differ, or size.
qsizetype firstDifference(const char *a, const char *b, qsizetype size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (same != 0xFFFF)
            return i + std::countr_one(same);
    }
#endif
    while (i < size && a[i] == b[i])
        ++i;
    return i;
}

// How many line breaks data holds.
qsizetype countLineBreaks(const char *data, qsizetype size)
{
    qsizetype count = 0, i = 0;
#if defined(__SSE2__)
    // Each byte of a sum counts the breaks at its place in up to 255 blocks.
    const __m128i newline = _mm_set1_epi8('\n');
    while (i + 16 <= size) {
        __m128i sums = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && i + 16 <= size; ++blocks, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(block, newline));
        }
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
    }
#endif
    return count + std::count(data + i, data + size, '\n');
}

#if defined(__x86_64__) || defined(__i386__)
#define QUILLMARK_AVX2_STEP 1
const bool hasAvx2 = __builtin_cpu_supports("avx2");

// The line step of DiffWriter, 32 bytes at a time while 32 are left: true
// with *end set once the line's break is found, else false with i where the
// 16-byte loop goes on.
__attribute__((target("avx2"))) bool stepAvx2(const char *before, const char *after, qsizetype size, qsizetype &i,
                                             unsigned &differ, qsizetype *end)
{
    const __m256i newline = _mm256_set1_epi8('\n');
    for (; i + 32 <= size; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(before + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(after + i));
        const unsigned breaks = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, newline)));
        const unsigned changes = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
        if (breaks != 0) { // the bytes up to the first break
            differ |= changes & (breaks ^ (breaks - 1));
            *end = i + std::countr_zero(breaks) + 1;
            return true;
        }
        differ |= changes;
    }
    return false;
}

#endif

// A line's bytes. Most lines are short enough that a call to memcpy costs
// more than the copy.
inline void copyLine(char *out, const char *from, size_t n)
{
#if defined(__SSE2__)
    if (n >= 16 && n <= 256) {
        for (size_t i = 0; i + 16 < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
        // The last 16, overlapping what went before.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + n - 16), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + n - 16)));
        return;
    }
#endif
    std::memcpy(out, from, n);
}

// A hunk of a diff of two contents at hand, written in one pass: each line
// is read, compared and copied at once, before after a '-' at out and after
// after a '+' at p, where up to 31 bytes past its end may be written. A
// changed line stays; the '+' side of a run of changed lines is held apart
// until the run ends, then follows its '-' side.
struct OnePassHunk
{
    const char *before, *after;
    qsizetype size;
    char *out;         // where the next line goes
    char *plus, *p;    // the '+' side of the run being read, and its end
    qsizetype lineAt;  // the number of the line being read
    qsizetype lastChanged;
    qsizetype gap = 0; // unchanged lines since the last changed one
    std::array<char *, kContext> contextOut{}; // after each of the first unchanged lines of the gap
    std::array<qsizetype, kContext> contextEnd{};

    // Takes the line [q, end): false once more unchanged lines in a row than
    // two contexts end the hunk.
    [[gnu::always_inline]] inline bool take(qsizetype q, qsizetype end, bool changed)
    {
        const qsizetype n = end - q + 1;
        ++lineAt;
        if (changed) {
            out += n;
            p += n;
            lastChanged = lineAt - 1;
            gap = 0;
            return true;
        }
        if (p != plus) { // the run ends: its '+' side follows, then this line
            std::memcpy(out, plus, size_t(p - plus));
            out += p - plus;
            p = plus;
            std::memcpy(out + 1, before + q, size_t(n - 1));
        }
        *out = ' ';
        out += n;
        if (++gap <= kContext) {
            contextOut[size_t(gap - 1)] = out;
            contextEnd[size_t(gap - 1)] = end;
        }
        return gap <= 2 * kContext;
    }
};

// Reads the line that starts at start from i on, a byte at a time, copying
// before's bytes to outBefore and after's to outAfter: its end. (Locals, not
// a hunk's members: a store through a char pointer could change those, which
// would then be read again after every byte.)
[[gnu::always_inline]] inline qsizetype copyRest(const char *before, const char *after, qsizetype size, qsizetype start,
                                                 qsizetype i, char *outBefore, char *outAfter, unsigned &differ)
{
    for (; i < size; ++i) {
        outBefore[i - start] = before[i];
        outAfter[i - start] = after[i];
        differ |= before[i] != after[i];
        if (before[i] == '\n')
            return i + 1;
    }
    return size;
}

// The lines of a hunk from q on: the end of its last line read.
qsizetype scanHunk(OnePassHunk &h, qsizetype q)
{
    const char *const before = h.before, *const after = h.after;
    const qsizetype size = h.size;
    while (q < size) {
        char *const out = h.out, *const p = h.p;
        *out = '-';
        *p = '+';
        unsigned differ = 0;
        const qsizetype end = copyRest(before, after, size, q, q, out + 1, p + 1, differ);
        if (!h.take(q, end, differ != 0))
            break;
        q = end;
    }
    return q;
}

#if defined(QUILLMARK_AVX2_STEP)
// The same, 32 bytes at a time while 32 are left.
__attribute__((target("avx2"))) qsizetype scanHunkAvx2(OnePassHunk &h, qsizetype q)
{
    const char *const before = h.before, *const after = h.after;
    const qsizetype size = h.size;
    const __m256i newline = _mm256_set1_epi8('\n');
    while (q < size) {
        char *const out = h.out + 1, *const p = h.p + 1;
        out[-1] = '-';
        p[-1] = '+';
        unsigned differ = 0;
        qsizetype i = q, end = -1;
        for (; i + 32 <= size; i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(before + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(after + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + (i - q)), x);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + (i - q)), y);
            const unsigned breaks = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, newline)));
            const unsigned changes = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
            if (breaks != 0) {
                differ |= changes & (breaks ^ (breaks - 1));
                end = i + std::countr_zero(breaks) + 1;
                break;
            }
            differ |= changes;
        }
        if (end < 0)
            end = copyRest(before, after, size, q, i, out, p, differ);
        if (!h.take(q, end, differ != 0))
            break;
        q = end;
    }
    return q;
}
#endif

// View is QStringView for text, QByteArrayView for bytes.
template <typename View>
class DiffWriter
{
public:
    using Range = std::function<View(qsizetype start, qsizetype end)>;
    using Encode = std::function<QByteArray(View)>;

    // afterWhole: the whole text after, where it is at hand.
    DiffWriter(View before, const Range &after, View afterWhole, const Encode &encode,
               const std::function<void(QByteArrayView)> &out, QByteArray &buffer)
        : m_before(before), m_after(after), m_afterWhole(afterWhole), m_encode(encode), m_out(out), m_buffer(buffer)
    {
        // Whole, a diff where most lines change takes about twice the text and a
        // prefix for each line.
        m_buffer.reserve(m_out ? 2 * kBlock : m_buffer.size() + qMin<qsizetype>(2 * kBlock, 2 * before.size() + before.size() / 8 + 256));
    }
    ~DiffWriter() { flush(); }

    void run()
    {
        if constexpr (std::is_same_v<View, QByteArrayView>) {
            if (m_afterWhole.data() && !m_encode) {
                runWhole();
                return;
            }
        }
        std::array<qsizetype, kContext> recent{}; // starts of the unchanged lines just before, a ring
        qsizetype recentCount = 0;
        qsizetype pos = 0, line = 0;
        while (pos < m_before.size()) {
            const qsizetype end = lineEnd(pos);
            if (!changed(pos, end)) {
                recent[line % kContext] = pos;
                recentCount = qMin(recentCount + 1, kContext);
                pos = end;
                ++line;
                continue;
            }
            const qsizetype firstLine = line - recentCount;
            const qsizetype hunkStart = recentCount > 0 ? recent[firstLine % kContext] : pos;
            // The hunk goes on while the changed lines are at most two contexts
            // apart. Its first lines are kept for its writing.
            m_lines.clear();
            m_lines.push_back({end, true});
            qsizetype lastChanged = line, lastChangedEnd = end;
            for (qsizetype p = end, l = line + 1; p < m_before.size(); ++l) {
                const qsizetype e = lineEnd(p);
                const bool lineChanged = changed(p, e);
                if (m_lines.size() < kKeptLines)
                    m_lines.push_back({e, lineChanged});
                if (lineChanged) {
                    lastChanged = l;
                    lastChangedEnd = e;
                } else if (l - lastChanged > 2 * kContext) {
                    break;
                }
                p = e;
            }
            qsizetype hunkEnd = lastChangedEnd, lastLine = lastChanged;
            for (qsizetype k = 0; k < kContext && hunkEnd < m_before.size(); ++k, ++lastLine)
                hunkEnd = lineEnd(hunkEnd);
            writeHunk(firstLine, lastLine - firstLine + 1, hunkStart, pos, hunkEnd);
            pos = hunkEnd;
            line = lastLine + 1;
            recentCount = 0;
        }
    }

    void write(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kBlock)
            flush();
    }

private:
    // Both contents at hand and shown as they are: unchanged stretches are
    // passed over 16 bytes at a time, and lines are split only in the hunks.
    void runWhole()
    {
        const char *const before = m_before.data();
        const char *const after = m_afterWhole.data();
        const qsizetype size = m_before.size();
        qsizetype pos = 0, line = 0; // line: the number of the line that starts at pos
        for (;;) {
            const qsizetype difference = pos + firstDifference(before + pos, after + pos, size - pos);
            if (difference == size)
                return;
            const qsizetype changedStart = lineStartOf(pos, difference);
            line += std::count(before + pos, before + changedStart, '\n');
            qsizetype start = changedStart, firstLine = line;
            for (qsizetype k = 0; k < kContext && start > pos; ++k, --firstLine)
                start = lineStartOf(pos, start - 1);
            if (!m_out && before[size - 1] == '\n') {
                qsizetype lastLine;
                pos = writeHunkInOnePass(start, firstLine, changedStart, line, lastLine);
                line = lastLine + 1;
                continue;
            }
            // The runs of changed lines, the hunk going on while they are at
            // most two contexts apart, and the end of each of their lines.
            m_runs.clear();
            m_ends.clear();
            Run run{changedStart, lineStep(changedStart).end, 0};
            keepEnd(run.to);
            qsizetype lastChanged = line, gap = 0; // gap: unchanged lines since the last changed one
            for (qsizetype p = run.to; p < size;) {
                const Step step = lineStep(p);
                if (!step.changed) {
                    if (++gap > 2 * kContext)
                        break;
                } else {
                    lastChanged += gap + 1;
                    if (gap > 0) {
                        m_runs.push_back(run);
                        run = Run{p, p, m_ends.size()};
                        gap = 0;
                    }
                    run.to = step.end;
                    keepEnd(run.to);
                }
                p = step.end;
            }
            m_runs.push_back(run);
            qsizetype end = run.to, lastLine = lastChanged;
            for (qsizetype k = 0; k < kContext && end < size; ++k, ++lastLine)
                end = lineEndAsItIs(end);
            const QByteArray lines = range(firstLine, lastLine - firstLine + 1);
            write(QByteArray("@@ -" + lines + " +" + lines + " @@\n"));
            qsizetype at = start;
            for (size_t r = 0; r < m_runs.size(); ++r) {
                const Run &changed = m_runs[r];
                writeContextAsItIs(at, changed.from);
                const size_t endsTo = r + 1 < m_runs.size() ? m_runs[r + 1].firstEnd : m_ends.size();
                writeRunAsItIs('-', before, changed, endsTo);
                writeRunAsItIs('+', after, changed, endsTo);
                at = changed.to;
            }
            writeContextAsItIs(at, end);
            pos = end;
            line = lastLine + 1;
        }
    }

    static QByteArray hunkHeader(qsizetype firstLine, qsizetype count)
    {
        const QByteArray lines = range(firstLine, count);
        return "@@ -" + lines + " +" + lines + " @@\n";
    }

    // A hunk of a diff made whole, of a content that ends in a line break: its
    // lines from start (line firstLine), the first change on the line at
    // changedStart (line changedLine), read, compared and copied in one pass
    // (a changed line both ways, its '+' side held aside until the run of
    // changed lines ends). Its header first counts the lines to the end of the
    // content, where most hunks of a converted page end, and is set right
    // where it ends earlier. Returns the end of the hunk, and its last line in
    // lastLine.
    qsizetype writeHunkInOnePass(qsizetype start, qsizetype firstLine, qsizetype changedStart, qsizetype changedLine,
                                 qsizetype &lastLine)
    {
        const char *const before = m_before.data();
        const qsizetype size = m_before.size();
        if (m_lineCount < 0)
            m_lineCount = countLineBreaks(before, size);
        const qsizetype headerAt = m_buffer.size();
        const QByteArray guessed = hunkHeader(firstLine, m_lineCount - firstLine);
        m_buffer.append(guessed);
        writeContextAsItIs(start, changedStart);
        // Room for every line left changed, and for the bytes a step writes
        // past a line's end.
        const qsizetype rest = (size - changedStart) + (m_lineCount - changedLine);
        const qsizetype was = m_buffer.size();
        m_buffer.resize(was + 2 * rest + 64);
        char *const first = m_buffer.data() + was;
        const auto plus = std::make_unique_for_overwrite<char[]>(size_t(rest + 64));
        OnePassHunk h{before, m_afterWhole.data(), size, first, plus.get(), plus.get(), changedLine, changedLine};
#if defined(QUILLMARK_AVX2_STEP)
        qsizetype q = hasAvx2 ? scanHunkAvx2(h, changedStart) : scanHunk(h, changedStart);
#else
        qsizetype q = scanHunk(h, changedStart);
#endif
        char *out = h.out;
        if (h.p != h.plus) {
            std::memcpy(out, h.plus, size_t(h.p - h.plus));
            out += h.p - h.plus;
        }
        lastLine = h.lineAt - 1;
        if (h.gap > kContext) { // the hunk ends with the context after its last change
            out = h.contextOut.back();
            q = h.contextEnd.back();
            lastLine = h.lastChanged + kContext;
        }
        qsizetype written = was + (out - first);
        const QByteArray header = hunkHeader(firstLine, lastLine - firstLine + 1);
        if (header.size() != guessed.size()) {
            char *const data = m_buffer.data();
            std::memmove(data + headerAt + header.size(), data + headerAt + guessed.size(),
                         size_t(written - headerAt - guessed.size()));
            written += header.size() - guessed.size();
        }
        std::memcpy(m_buffer.data() + headerAt, header.constData(), size_t(header.size()));
        m_buffer.resize(written);
        return q;
    }

    // The start of the line that holds offset at, no earlier than floor.
    qsizetype lineStartOf(qsizetype floor, qsizetype at) const
    {
        const char *const data = m_before.data();
#if defined(__SSE2__)
        const __m128i newline = _mm_set1_epi8('\n');
        for (; at - 16 >= floor; at -= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at - 16));
            const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
            if (found)
                return at - 16 + (32 - std::countl_zero(found));
        }
#endif
        while (at > floor && data[at - 1] != '\n')
            --at;
        return at;
    }

    // The end of the line that starts at start, its line break included, and
    // whether it changes: both contents at hand, read once, 32 or 16 bytes at a
    // time.
    struct Step
    {
        qsizetype end;
        bool changed;
    };
    Step lineStep(qsizetype start) const
    {
        const char *const before = m_before.data();
        const char *const after = m_afterWhole.data();
        const qsizetype size = m_before.size();
        qsizetype i = start;
        unsigned differ = 0;
#if defined(QUILLMARK_AVX2_STEP)
        qsizetype end;
        if (hasAvx2 && stepAvx2(before, after, size, i, differ, &end))
            return {end, differ != 0};
#endif
#if defined(__SSE2__) // also what the 32-byte loop leaves
        const __m128i newline = _mm_set1_epi8('\n');
        for (; i + 16 <= size; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(before + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(after + i));
            const unsigned breaks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline)));
            const unsigned changes = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
            if (breaks != 0) // the bytes up to the first break
                return {i + std::countr_zero(breaks) + 1, (differ | (changes & (breaks ^ (breaks - 1)))) != 0};
            differ |= changes;
        }
#endif
        for (; i < size; ++i) {
            differ |= before[i] != after[i];
            if (before[i] == '\n')
                return {i + 1, differ != 0};
        }
        return {size, differ != 0};
    }

    // The end of the line that starts at start, its line break included.
    qsizetype lineEndAsItIs(qsizetype start) const
    {
        const char *const data = m_before.data();
        const auto *newline = static_cast<const char *>(std::memchr(data + start, '\n', size_t(m_before.size() - start)));
        return newline ? newline - data + 1 : m_before.size();
    }

    // The unchanged lines [from, to), each after a blank.
    void writeContextAsItIs(qsizetype from, qsizetype to)
    {
        if (from == to)
            return;
        if (to - from > kBlock) {
            writeLines(' ', m_beforeRange, from, to); // a block at a time
            return;
        }
        const QByteArrayView noNewline("\n\\ No newline at end of file\n");
        const qsizetype was = m_buffer.size();
        m_buffer.resize(was + 2 * (to - from) + noNewline.size()); // room for a line of one character each
        char *const first = m_buffer.data() + was;
        char *out = first;
        for (qsizetype p = from; p < to;) {
            const qsizetype e = lineEndAsItIs(p);
            *out++ = ' ';
            std::memcpy(out, m_before.data() + p, size_t(e - p));
            out += e - p;
            p = e;
        }
        if (m_before[to - 1] != '\n') {
            std::memcpy(out, noNewline.data(), size_t(noNewline.size()));
            out += noNewline.size();
        }
        m_buffer.resize(was + (out - first));
        if (m_buffer.size() >= kBlock)
            flush();
    }

    struct Run
    {
        qsizetype from, to; // whole lines
        size_t firstEnd;    // the end of its first line in m_ends, if kept
    };
    void keepEnd(qsizetype end)
    {
        if (m_ends.size() < kKeptLines)
            m_ends.push_back(end);
    }

    // The lines of a run, from text, each after prefix. Lines whose ends were
    // kept (ends [run.firstEnd, endsTo)) are copied a block of them at a
    // time; the others, and a line longer than a block, one by one.
    void writeRunAsItIs(char prefix, const char *text, const Run &run, size_t endsTo)
    {
        size_t k = run.firstEnd;
        for (qsizetype from = run.from; from < run.to;) {
            size_t blockEnd = k;
            while (blockEnd < endsTo && m_ends[blockEnd] - from <= kBlock)
                ++blockEnd;
            if (blockEnd == k) {
                const qsizetype end = k < endsTo ? m_ends[k++] : lineEndAsItIs(from);
                writeLineAsItIs(prefix, text, from, end);
                from = end;
                continue;
            }
            const qsizetype was = m_buffer.size();
            m_buffer.resize(was + (m_ends[blockEnd - 1] - from) + qsizetype(blockEnd - k));
            char *out = m_buffer.data() + was;
            for (; k < blockEnd; from = m_ends[k], ++k) {
                *out++ = prefix;
                copyLine(out, text + from, size_t(m_ends[k] - from));
                out += m_ends[k] - from;
            }
            if (m_buffer.size() >= kBlock)
                flush();
        }
        if (m_before[run.to - 1] != '\n')
            m_buffer.append("\n\\ No newline at end of file\n");
    }

    // One line, a block at a time.
    void writeLineAsItIs(char prefix, const char *text, qsizetype from, qsizetype end)
    {
        m_buffer.append(prefix);
        for (qsizetype p = from; p < end;) {
            const qsizetype q = qMin(end, p + kBlock);
            m_buffer.append(text + p, q - p);
            if (m_buffer.size() >= kBlock)
                flush();
            p = q;
        }
    }

    void flush()
    {
        if (!m_out)
            return; // the buffer is where the diff goes
        if (!m_buffer.isEmpty())
            m_out(m_buffer);
        m_buffer.clear();
    }

    qsizetype lineEnd(qsizetype start) const
    {
        qsizetype newline;
        if constexpr (std::is_same_v<View, QStringView>)
            newline = m_before.indexOf(u'\n', start);
        else
            newline = m_before.indexOf('\n', start);
        return newline < 0 ? m_before.size() : newline + 1;
    }

    // A long line is compared a block at a time, so that the text after is
    // never asked for more than a block or a line at once.
    bool changed(qsizetype start, qsizetype end) const
    {
        for (qsizetype p = start; p < end;) {
            qsizetype q = qMin(end, p + kBlock);
            if constexpr (std::is_same_v<View, QStringView>) {
                if (q < end && QChar::isHighSurrogate(m_before[q - 1].unicode()))
                    --q; // a pair stays whole
            }
            if (std::memcmp(m_before.data() + p, m_after(p, q).data(), size_t(q - p) * sizeof(*m_before.data())) != 0)
                return true;
            p = q;
        }
        return false;
    }

    static QByteArray range(qsizetype first, qsizetype count)
    {
        QByteArray text = QByteArray::number(first + 1);
        if (count != 1)
            text += ',' + QByteArray::number(count);
        return text;
    }

    // The hunk of lines [start, end), whose first changed line starts at
    // firstChanged; m_lines holds the ends of the lines from there.
    void writeHunk(qsizetype firstLine, qsizetype count, qsizetype start, qsizetype firstChanged, qsizetype end)
    {
        const QByteArray lines = range(firstLine, count);
        write(QByteArray("@@ -" + lines + " +" + lines + " @@\n"));
        // Unchanged lines once; a run of changed lines as it was, then as it becomes.
        if (start < firstChanged)
            writeLines(' ', m_beforeRange, start, firstChanged);
        qsizetype runStart = -1;
        size_t kept = 0, runKept = 0;
        for (qsizetype p = firstChanged; p < end;) {
            const bool isKept = kept < m_lines.size();
            const qsizetype e = isKept ? m_lines[kept].end : lineEnd(p);
            const bool lineChanged = isKept ? m_lines[kept].changed : changed(p, e);
            ++kept;
            if (lineChanged) {
                if (runStart < 0) {
                    runStart = p;
                    runKept = kept - 1;
                }
            } else {
                if (runStart >= 0)
                    writeChangedRun(runStart, p, runKept, kept - 1);
                runStart = -1;
                writeLines(' ', m_beforeRange, p, e);
            }
            p = e;
        }
        if (runStart >= 0)
            writeChangedRun(runStart, end, runKept, kept);
    }

    // The changed lines [start, end), lines [firstKept, endKept) of m_lines.
    void writeChangedRun(qsizetype start, qsizetype end, size_t firstKept, size_t endKept)
    {
        if constexpr (std::is_same_v<View, QByteArrayView>) {
            if (!m_encode && endKept <= m_lines.size() && end - start <= kBlock) {
                // Bytes shown as they are, a line at a time by the ends kept,
                // into room made once for the run (a block at most).
                const bool broken = m_before[end - 1] == '\n';
                const QByteArrayView noNewline("\n\\ No newline at end of file\n");
                const qsizetype runSize = (end - start) + qsizetype(endKept - firstKept) + (broken ? 0 : noNewline.size());
                for (const auto &[prefix, range] : {std::pair{'-', &m_beforeRange}, std::pair{'+', &m_after}}) {
                    const QByteArrayView run = (*range)(start, end);
                    const qsizetype was = m_buffer.size();
                    m_buffer.resize(was + runSize);
                    char *out = m_buffer.data() + was;
                    for (size_t k = firstKept; k < endKept; ++k) {
                        const qsizetype from = k == firstKept ? 0 : m_lines[k - 1].end - start;
                        const qsizetype to = m_lines[k].end - start;
                        *out++ = prefix;
                        std::memcpy(out, run.data() + from, size_t(to - from));
                        out += to - from;
                    }
                    if (!broken)
                        std::memcpy(out, noNewline.data(), size_t(noNewline.size()));
                    if (m_buffer.size() >= kBlock)
                        flush();
                }
                return;
            }
        }
        writeLines('-', m_beforeRange, start, end);
        writeLines('+', m_after, start, end);
    }

    // Each line of text[start, end) after prefix, encoded a block at a time
    // (or as they are, without encode); a line longer than a block goes out
    // in blocks too.
    void writeLines(char prefix, const Range &text, qsizetype start, qsizetype end)
    {
        bool lineStart = true;
        for (qsizetype p = start; p < end;) {
            qsizetype q = end - p <= kBlock ? end : qMin(end, lineEnd(p + kBlock));
            if (q - p > 2 * kBlock) {
                q = p + kBlock;
                if constexpr (std::is_same_v<View, QStringView>) {
                    if (QChar::isHighSurrogate(m_before[q - 1].unicode()))
                        --q; // a pair stays whole
                }
            }
            QByteArray encoded;
            QByteArrayView bytes;
            if constexpr (std::is_same_v<View, QByteArrayView>) {
                if (!m_encode)
                    bytes = text(p, q);
            }
            if (!bytes.data()) {
                encoded = m_encode(text(p, q));
                bytes = encoded;
            }
            const char *data = bytes.data();
            for (qsizetype at = 0; at < bytes.size();) {
                const auto *newline = static_cast<const char *>(std::memchr(data + at, '\n', size_t(bytes.size() - at)));
                const qsizetype stop = newline ? newline - data + 1 : bytes.size();
                if (lineStart)
                    m_buffer.append(prefix);
                m_buffer.append(data + at, stop - at);
                lineStart = newline != nullptr;
                at = stop;
            }
            if (m_buffer.size() >= kBlock)
                flush();
            p = q;
        }
        if (!lineStart)
            m_buffer.append("\n\\ No newline at end of file\n");
    }

    View m_before;
    const Range m_beforeRange = [this](qsizetype start, qsizetype end) { return m_before.sliced(start, end - start); };
    const Range &m_after;
    const View m_afterWhole;
    const Encode &m_encode;
    const std::function<void(QByteArrayView)> &m_out;
    QByteArray &m_buffer;
    struct Line
    {
        qsizetype end;
        bool changed;
    };
    std::vector<Line> m_lines; // the first lines of the hunk being written, from its first change
    std::vector<Run> m_runs;
    std::vector<qsizetype> m_ends;
    qsizetype m_lineCount = -1; // line breaks in m_before, once counted
};

// The name of a diff's header line, with its line break. A name with a
// control character (a line break, a tab), a double quote or a backslash in
// it is quoted with C escapes, as git writes it and patch reads it; one with
// blanks in it ends at a tab, as diff writes it, or patch would take the name
// to end at the first blank.
QByteArray headerName(const char *side, const QByteArray &label)
{
    const bool quoted = std::any_of(label.cbegin(), label.cend(), [](char c) {
        return uchar(c) < 0x20 || uchar(c) == 0x7F || c == '"' || c == '\\';
    });
    if (!quoted)
        return side + label + (label.contains(' ') ? "\t\n" : "\n");
    QByteArray name = QByteArray("\"") + side;
    for (const char c : label) {
        switch (c) {
        case '\n': name += "\\n"; break;
        case '\t': name += "\\t"; break;
        case '"': name += "\\\""; break;
        case '\\': name += "\\\\"; break;
        default:
            if (uchar(c) < 0x20 || uchar(c) == 0x7F)
                name += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
            else
                name += c;
        }
    }
    return name + "\"\n";
}

template <typename View>
void writeDiff(View before, const typename DiffWriter<View>::Range &after, View afterWhole, const QByteArray &label,
               const typename DiffWriter<View>::Encode &encode, const std::function<void(QByteArrayView)> &write,
               QByteArray *into)
{
    QByteArray buffer;
    DiffWriter<View> writer(before, after, afterWhole, encode, write, into ? *into : buffer);
    writer.write(QByteArray("--- " + headerName("a/", label) + "+++ " + headerName("b/", label)));
    writer.run();
}
} // namespace

void writeUnifiedDiff(QStringView before, const TextRange &after, const QByteArray &label,
                      const std::function<QByteArray(QStringView)> &encode,
                      const std::function<void(QByteArrayView)> &write, QByteArray *into)
{
    writeDiff<QStringView>(before, after, {}, label, encode, write, into);
}

void writeUnifiedDiff(QByteArrayView before, const ByteRange &after, const QByteArray &label,
                      const std::function<QByteArray(QByteArrayView)> &encode,
                      const std::function<void(QByteArrayView)> &write, QByteArray *into)
{
    writeDiff<QByteArrayView>(before, after, {}, label, encode, write, into);
}

void writeUnifiedDiff(QByteArrayView before, QByteArrayView after, const QByteArray &label,
                      const std::function<QByteArray(QByteArrayView)> &encode,
                      const std::function<void(QByteArrayView)> &write, QByteArray *into)
{
    if (encode && into) {
        // Made whole, the diff is made from both contents encoded whole, where
        // their lines still pair by offset (unless the two letters of a case
        // pair take different lengths): unchanged stretches are then passed
        // over, and no line is encoded twice.
        const QByteArray shownBefore = encode(before);
        const QByteArray shownAfter = encode(after);
        if (sameLineBreaks(shownBefore, shownAfter)) {
            writeUnifiedDiff(shownBefore, QByteArrayView(shownAfter), label, {}, write, into);
            return;
        }
    }
    const ByteRange range = [after](qsizetype start, qsizetype end) { return after.sliced(start, end - start); };
    writeDiff<QByteArrayView>(before, range, after, label, encode, write, into);
}

bool sameLineBreaks(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; i + 16 <= a.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a.data() + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.data() + i));
        if (_mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi8(x, newline), _mm_cmpeq_epi8(y, newline))) != 0)
            return false;
    }
#endif
    for (; i < a.size(); ++i) {
        if ((a[i] == '\n') != (b[i] == '\n'))
            return false;
    }
    return true;
}
