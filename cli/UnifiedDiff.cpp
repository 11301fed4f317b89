#include "cli/UnifiedDiff.h"

#include <array>
#include <cstring>

namespace {

constexpr qsizetype kContext = 3;
// Text is encoded for showing a piece of about this many characters at a
// time, so that a large file is never held a third time whole.
constexpr qsizetype kPiece = 1 << 20;

class DiffWriter
{
public:
    DiffWriter(QStringView before, QStringView after, const std::function<QByteArray(QStringView)> &encode, std::FILE *out)
        : m_before(before), m_after(after), m_encode(encode), m_out(out)
    {
    }

    void run()
    {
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
            // The hunk goes on while the changed lines are at most two contexts apart.
            qsizetype lastChanged = line, lastChangedEnd = end;
            for (qsizetype p = end, l = line + 1; p < m_before.size(); ++l) {
                const qsizetype e = lineEnd(p);
                if (changed(p, e)) {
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
            writeHunk(firstLine, lastLine - firstLine + 1, hunkStart, hunkEnd);
            pos = hunkEnd;
            line = lastLine + 1;
            recentCount = 0;
        }
    }

    void write(QByteArrayView bytes) { std::fwrite(bytes.data(), 1, size_t(bytes.size()), m_out); }

private:
    qsizetype lineEnd(qsizetype start) const
    {
        const qsizetype newline = m_before.indexOf(u'\n', start);
        return newline < 0 ? m_before.size() : newline + 1;
    }

    bool changed(qsizetype start, qsizetype end) const
    {
        return std::memcmp(m_before.data() + start, m_after.data() + start, size_t(end - start) * sizeof(QChar)) != 0;
    }

    static QByteArray range(qsizetype first, qsizetype count)
    {
        QByteArray text = QByteArray::number(first + 1);
        if (count != 1)
            text += ',' + QByteArray::number(count);
        return text;
    }

    void writeHunk(qsizetype firstLine, qsizetype count, qsizetype start, qsizetype end)
    {
        const QByteArray lines = range(firstLine, count);
        write(QByteArray("@@ -" + lines + " +" + lines + " @@\n"));
        // Runs of lines alike: unchanged ones once, changed ones as they were, then as they become.
        for (qsizetype p = start; p < end;) {
            qsizetype q = lineEnd(p);
            const bool runChanged = changed(p, q);
            while (q < end) {
                const qsizetype e = lineEnd(q);
                if (changed(q, e) != runChanged)
                    break;
                q = e;
            }
            if (runChanged) {
                writeLines('-', m_before, p, q);
                writeLines('+', m_after, p, q);
            } else {
                writeLines(' ', m_before, p, q);
            }
            p = q;
        }
    }

    void writeLines(char prefix, QStringView text, qsizetype start, qsizetype end)
    {
        for (qsizetype p = start; p < end;) {
            const qsizetype q = p + kPiece >= end ? end : qMin(end, lineEnd(p + kPiece));
            const QByteArray bytes = m_encode(text.sliced(p, q - p));
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype newline = bytes.indexOf('\n', at);
                const qsizetype lineEnd = newline < 0 ? bytes.size() : newline;
                std::fputc(prefix, m_out);
                write(QByteArrayView(bytes).sliced(at, lineEnd - at));
                write(newline < 0 ? QByteArrayView("\n\\ No newline at end of file\n") : QByteArrayView("\n"));
                at = lineEnd + 1;
            }
            p = q;
        }
    }

    QStringView m_before;
    QStringView m_after;
    const std::function<QByteArray(QStringView)> &m_encode;
    std::FILE *m_out;
};

} // namespace

bool writeUnifiedDiff(QStringView before, QStringView after, const QByteArray &label,
                      const std::function<QByteArray(QStringView)> &encode, std::FILE *out)
{
    if (before.size() != after.size())
        return false;
    DiffWriter writer(before, after, encode, out);
    writer.write(QByteArray("--- a/" + label + "\n+++ b/" + label + "\n"));
    writer.run();
    return !std::ferror(out);
}
