/*
 * Lays out a plain text for a preview that may hold very long lines. A logical line ends at CR, LF
 * or CR LF. A line longer than kLongLine is cut into pieces at checkpoints near each multiple of
 * kLongLine, preferring just after a space, then a line-break place, then a character boundary.
 * Each piece is laid out on demand in its own wrapped QTextLayout and kept in a cache, bounded by
 * cost and keyed by the piece's start. Visual lines, caret positions and x coordinates are all
 * answered through the piece that holds an offset, and any change of text, font, width or marker
 * drops every cached layout.
 */
#include "results/PreviewLayout.h"

#include "engine/TagScan.h"

#include <QFontMetricsF>
#include <QtNumeric>
#include <QTextBoundaryFinder>

namespace {

// Tab stops fall every kTabSpaces space widths, and the width is never allowed below one tab stop.
constexpr int kTabSpaces = 4;
// The layouts kept, in characters: a few screens of the longest lines.
constexpr int kCachedCharacters = 64 * 1024;
// A checkpoint moves back at most this far to land just after a space.
constexpr qsizetype kCheckpointSlack = PreviewLayout::kLongLine / 4;

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The tags of data[from, to), given whether from is inside one.
PreviewLayout::Ranges tagsFrom(const char16_t *data, qsizetype from, qsizetype to, bool inside)
{
    // A tag runs from '<' through the next '>'; a '<' inside a tag is ignored. A tag already open
    // at from starts at from, and one still open at to is cut at to. E.g. "a<b>c<d" from 0 to 7
    // gives [1,4) and [5,7).
    PreviewLayout::Ranges ranges;
    qsizetype open = inside ? from : -1;
    for (qsizetype i = from; i < to; ++i) {
        if (!inside && data[i] == u'<') {
            inside = true;
            open = i;
        } else if (inside && data[i] == u'>') {
            inside = false;
            ranges.append({open, i + 1});
        }
    }
    if (inside && open < to)
        ranges.append({open, to});
    return ranges;
}

} // namespace

// The cache's capacity is counted in characters, since each piece is inserted with its length as
// its cost.
PreviewLayout::PreviewLayout() : m_pieces(kCachedCharacters)
{
    setFont(QFont());
    setText(QString());
}

void PreviewLayout::setText(const QString &text)
{
    m_text = text;
    // One state per kStateBlock characters, plus one more: -1 not yet known, 0 outside a tag, 1
    // inside. The text starts outside a tag, so block 0 is always known.
    m_blockStates.assign(size_t(m_text.size() / kStateBlock + 1), -1);
    m_blockStates[0] = 0;
    forget();
}

void PreviewLayout::setFont(const QFont &font)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    // The line height is rounded up and is at least one pixel; the space width is at least one, so
    // the tab stop is never zero.
    m_lineHeight = qMax(1, qCeil(metrics.lineSpacing()));
    m_ascent = metrics.ascent();
    m_spaceWidth = qMax<qreal>(1, metrics.horizontalAdvance(QLatin1Char(' ')));
    forget();
}

void PreviewLayout::setWidth(qreal width)
{
    width = qMax(width, m_spaceWidth * kTabSpaces);
    // An unchanged width keeps every cached layout.
    if (width == m_width)
        return;
    m_width = width;
    forget();
}

void PreviewLayout::setMarker(Marker marker, const QColor &colour)
{
    m_marker = std::move(marker);
    m_markColour = colour;
    forget();
}

void PreviewLayout::setMarkColour(const QColor &colour)
{
    if (colour == m_markColour)
        return;
    m_markColour = colour;
    forget();
}

void PreviewLayout::forget()
{
    m_pieces.clear();
    m_cachedLineStart = m_cachedLineEnd = -1;
    m_directionLineStart = -1;
}

// ---- logical lines -----------------------------------------------------------

qsizetype PreviewLayout::lineStartOf(qsizetype offset) const
{
    // Answered from the cached line when offset lies in it, its end included. Otherwise walks back
    // to just after the previous CR or LF. An offset on the LF of a CR LF is moved to the CR, so
    // it counts as the end of its own line and not the start of the next.
    if (m_cachedLineStart >= 0 && offset >= m_cachedLineStart && offset <= m_cachedLineEnd)
        return m_cachedLineStart;
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    qsizetype start = qBound<qsizetype>(0, offset, m_text.size());
    // The LF of a CR LF belongs to the break that its CR starts.
    if (start > 0 && start < m_text.size() && data[start] == u'\n' && data[start - 1] == u'\r')
        --start;
    while (start > 0 && !isBreak(data[start - 1]))
        --start;
    return start;
}

qsizetype PreviewLayout::lineEndOf(qsizetype start) const
{
    // The cache is keyed by start, so start must be a line start; the line found is cached for
    // lineStartOf too.
    if (start == m_cachedLineStart)
        return m_cachedLineEnd;
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    qsizetype end = start;
    while (end < m_text.size() && !isBreak(data[end]))
        ++end;
    m_cachedLineStart = start;
    m_cachedLineEnd = end;
    return end;
}

qsizetype PreviewLayout::nextLineStart(qsizetype end) const
{
    // -1 when the line is the text's last; a CR LF is stepped over as one break.
    if (end >= m_text.size())
        return -1;
    if (m_text.at(end) == u'\r' && end + 1 < m_text.size() && m_text.at(end + 1) == u'\n')
        return end + 2;
    return end + 1;
}

// ---- pieces of a line --------------------------------------------------------

// The k-th checkpoint (k >= 1) of the line [lineStart, lineEnd), or lineEnd
// when the line is too short to have one.
qsizetype PreviewLayout::checkpoint(qsizetype lineStart, qsizetype lineEnd, qsizetype k) const
{
    // With L as kLongLine, the k-th nominal place is lineStart + k·L. The search first walks back
    // at most kCheckpointSlack (L/4) characters for a space or tab and returns the place just
    // after it. Because k ≥ 1, the window never reaches back before the line's start.
    const qsizetype nominal = lineStart + k * kLongLine;
    if (nominal >= lineEnd)
        return lineEnd;
    const QChar *data = m_text.constData();
    for (qsizetype i = nominal; i > nominal - kCheckpointSlack; --i) {
        if (data[i - 1] == u' ' || data[i - 1] == u'\t')
            return i;
    }
    // No space near: the last place before it where a line may break, as
    // between emoji or after a hyphen.
    const qsizetype windowStart = nominal - kCheckpointSlack;
    // The window holds kCheckpointSlack characters before nominal plus the one at nominal, so
    // nominal is its last position. A boundary at window position 0 is not taken.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, data + windowStart, kCheckpointSlack + 1);
    breaks.setPosition(int(kCheckpointSlack));
    if (breaks.isAtBoundary())
        return nominal;
    if (const qsizetype before = breaks.toPreviousBoundary(); before > 0)
        return windowStart + before;
    // None either: the nearest character boundary before it.
    constexpr qsizetype around = 32;
    const qsizetype from = nominal - around;
    // The grapheme window spans up to 32 characters on each side of nominal, cut at the line's
    // end.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, data + from, qMin(2 * around, lineEnd - from));
    finder.setPosition(int(around));
    if (finder.isAtBoundary())
        return nominal;
    const qsizetype before = finder.toPreviousBoundary();
    return before > 0 ? from + before : nominal;
}

qsizetype PreviewLayout::pieceStartAt(qsizetype offset) const
{
    const qsizetype start = lineStartOf(offset);
    const qsizetype end = lineEndOf(start);
    // A line of at most kLongLine characters is a single piece.
    if (end - start <= kLongLine)
        return start;
    offset = qMin(offset, end);
    // Checkpoints may move back from their nominal places, so the next one can land at or before
    // offset. For example, with L as kLongLine and offset 2L−1 on a line of length 3L starting at
    // 0, k is 1. If checkpoint 2 moved back to 2L−10, the piece starts there and not at checkpoint
    // 1.
    qsizetype k = (offset - start) / kLongLine;
    qsizetype at = k == 0 ? start : checkpoint(start, end, k);
    if (at >= end) // offset is the line's end, right at a nominal checkpoint
        at = --k == 0 ? start : checkpoint(start, end, k);
    const qsizetype next = checkpoint(start, end, k + 1);
    return next <= offset && next < end ? next : at;
}

qsizetype PreviewLayout::pieceEnd(qsizetype pieceStart) const
{
    const qsizetype start = lineStartOf(pieceStart);
    const qsizetype end = lineEndOf(start);
    if (end - start <= kLongLine)
        return end;
    // Steps through checkpoints until one lies past pieceStart; past the nominal end, checkpoint
    // returns the line's end, so the last piece ends there.
    for (qsizetype k = (pieceStart - start) / kLongLine + 1;; ++k) {
        const qsizetype next = checkpoint(start, end, k);
        if (next > pieceStart)
            return next;
    }
}

QTextLayout *PreviewLayout::piece(qsizetype pieceStart)
{
    // A piece is built only on a cache miss. The returned pointer belongs to the cache and may be
    // dropped by a later insert or by forget.
    if (QTextLayout *known = m_pieces.object(pieceStart))
        return known;
    const qsizetype end = pieceEnd(pieceStart);
    auto *layout = new QTextLayout(m_text.mid(pieceStart, end - pieceStart), m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_spaceWidth * kTabSpaces);
    // A piece on its own would take the direction of its own first strong
    // character, and order its runs unlike the rest of its line.
    option.setTextDirection(isRightToLeft(pieceStart) ? Qt::RightToLeft : Qt::LeftToRight);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat marked;
    marked.setForeground(m_markColour);
    // Marked ranges may reach outside the piece; each is cut to the piece and turned into offsets
    // within it.
    for (const auto &[from, to] : markedRanges(pieceStart, end)) {
        const qsizetype a = qMax(from, pieceStart), b = qMin(to, end);
        if (b > a)
            formats.append({int(a - pieceStart), int(b - a), marked});
    }
    layout->setFormats(formats);
    layout->beginLayout();
    for (int top = 0;; top += m_lineHeight) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_width);
        // Every line's baseline sits m_ascent below its top, so lines with taller fallback glyphs
        // still keep the fixed line pitch.
        line.setPosition(QPointF(0, top + m_ascent - line.ascent()));
    }
    layout->endLayout();
    // The extra 64 gives even a tiny piece a cost, so many short pieces still fill the cache.
    m_pieces.insert(pieceStart, layout, int(end - pieceStart) + 64);
    return layout;
}

PreviewLayout::Line PreviewLayout::lineAt(qsizetype lineStart)
{
    Line found;
    found.pieceStart = pieceStartAt(lineStart);
    found.layout = piece(found.pieceStart);
    // An offset just past the piece's last character belongs to no line, so it is given the
    // piece's last line. top is measured from the top of the piece.
    found.line = found.layout->lineForTextPosition(int(lineStart - found.pieceStart));
    if (!found.line.isValid())
        found.line = found.layout->lineAt(found.layout->lineCount() - 1);
    found.top = qreal(found.line.lineNumber()) * m_lineHeight;
    return found;
}

// ---- visual lines ------------------------------------------------------------

qsizetype PreviewLayout::visualLineEnd(qsizetype start)
{
    // The end of the visual line holding start, in offsets of the whole text.
    const Line l = lineAt(start);
    return l.pieceStart + l.line.textStart() + l.line.textLength();
}

qsizetype PreviewLayout::visualLineStartAt(qsizetype offset)
{
    const Line l = lineAt(qBound<qsizetype>(0, offset, m_text.size()));
    return l.pieceStart + l.line.textStart();
}

qsizetype PreviewLayout::nextVisualLine(qsizetype start)
{
    const qsizetype end = lineEndOf(lineStartOf(start));
    const qsizetype e = visualLineEnd(start);
    // A visual line that ends before its logical line's end, whether by wrapping or at a piece's
    // end, is followed at that end. Otherwise the next logical line follows, or -1 at the text's
    // end.
    return e < end ? e : nextLineStart(end);
}

qsizetype PreviewLayout::previousVisualLine(qsizetype start)
{
    // -1 before the first line. Inside a logical line the answer is the visual line of the
    // previous character. At a line start it is the line holding the previous line's end, with a
    // whole CR LF stepped over.
    if (start <= 0)
        return -1;
    const qsizetype lineStart = lineStartOf(start);
    if (start > lineStart)
        return visualLineStartAt(start - 1);
    qsizetype previousEnd = start - 1;
    if (previousEnd > 0 && m_text.at(previousEnd) == u'\n' && m_text.at(previousEnd - 1) == u'\r')
        --previousEnd;
    return visualLineStartAt(previousEnd);
}

qreal PreviewLayout::xOf(qsizetype lineStart, qsizetype offset)
{
    const Line l = lineAt(lineStart);
    // The offset is clamped into the piece, so a caller's offset past the piece gives the piece's
    // end x.
    return l.line.cursorToX(int(qBound<qsizetype>(0, offset - l.pieceStart, l.layout->text().size())));
}

qsizetype PreviewLayout::offsetAt(qsizetype lineStart, qreal x)
{
    // The caret position of the line nearest to x. QTextLine::xToCursor can
    // answer a place far away inside a cluster of many characters, such as
    // an emoji sequence drawn without an emoji font.
    const Line l = lineAt(lineStart);
    const int end = l.line.textStart() + l.line.textLength();
    int best = l.line.textStart();
    qreal distance = qInf();
    // Tries every caret position from the line's start to its end and keeps the nearest. The
    // length check ends the loop at the piece's last position.
    for (int at = best; at <= end; at = l.layout->nextCursorPosition(at)) {
        const qreal d = qAbs(l.line.cursorToX(at) - x);
        if (d < distance) {
            distance = d;
            best = at;
        }
        if (at == l.layout->text().size())
            break;
    }
    return l.pieceStart + best;
}

std::pair<qreal, qreal> PreviewLayout::characterEdges(qsizetype lineStart, qsizetype offset)
{
    const Line l = lineAt(lineStart);
    const int at = int(offset - l.pieceStart);
    // The leading and trailing edges are put in order, so a right-to-left character still gives
    // its left edge first.
    const qreal a = l.line.cursorToX(at, QTextLine::Leading), b = l.line.cursorToX(at, QTextLine::Trailing);
    return {qMin(a, b), qMax(a, b)};
}

qsizetype PreviewLayout::nextCursorPosition(qsizetype offset)
{
    if (offset >= m_text.size())
        return m_text.size();
    const qsizetype end = lineEndOf(lineStartOf(offset));
    // At a line's end the next position is the next line's start, which steps over a whole CR LF.
    if (offset >= end)
        return nextLineStart(end);
    const qsizetype start = pieceStartAt(offset);
    const qsizetype next = start + piece(start)->nextCursorPosition(int(offset - start));
    // When the piece does not advance, the position still moves on by one character.
    return next > offset ? next : offset + 1;
}

qsizetype PreviewLayout::previousCursorPosition(qsizetype offset)
{
    if (offset <= 0)
        return 0;
    const qsizetype lineStart = lineStartOf(offset);
    // At a line start the step goes back to the previous line's end, before its CR when it ends in
    // CR LF.
    if (offset == lineStart) {
        const qsizetype previousEnd = offset - 1;
        return previousEnd > 0 && m_text.at(previousEnd) == u'\n' && m_text.at(previousEnd - 1) == u'\r'
            ? previousEnd - 1
            : previousEnd;
    }
    // The piece is found from offset − 1, so an offset at a piece's start is measured within the
    // piece before it.
    const qsizetype start = pieceStartAt(offset - 1);
    const qsizetype previous = start + piece(start)->previousCursorPosition(int(offset - start));
    return previous < offset ? previous : offset - 1;
}

bool PreviewLayout::isCursorPosition(qsizetype offset)
{
    if (offset <= 0 || offset >= m_text.size())
        return true;
    const qsizetype start = lineStartOf(offset);
    if (offset == start)
        return true;
    // Every line end is a caret position; an offset past it can only fall between CR and LF.
    if (offset >= lineEndOf(start))
        return offset == lineEndOf(start); // never between CR and LF
    const qsizetype pieceStart = pieceStartAt(offset);
    return offset == pieceStart || piece(pieceStart)->isValidCursorPosition(int(offset - pieceStart));
}

bool PreviewLayout::isRightToLeft(qsizetype offset) const
{
    // The direction is cached for the last line asked about, so all pieces of one line share it.
    const qsizetype start = lineStartOf(qBound<qsizetype>(0, offset, m_text.size()));
    if (start != m_directionLineStart) {
        // Stops at the first strong character, which is most often the first.
        m_directionRightToLeft = QStringView(m_text).mid(start, lineEndOf(start) - start).isRightToLeft();
        m_directionLineStart = start;
    }
    return m_directionRightToLeft;
}

// ---- tags --------------------------------------------------------------------

bool PreviewLayout::insideTagAt(qsizetype offset) const
{
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    const qsizetype block = offset / kStateBlock;
    // The state at each block's start, found once per text, block after block.
    qsizetype known = block;
    // Walks back to the last block whose state is known, then fills in every block up to this one.
    // Each block's state is computed once per text.
    while (m_blockStates[size_t(known)] < 0)
        --known;
    for (qsizetype b = known + 1; b <= block; ++b) {
        m_blockStates[size_t(b)] =
            tagStateAfter(data + (b - 1) * kStateBlock, kStateBlock, m_blockStates[size_t(b - 1)] > 0) ? 1 : 0;
    }
    const qsizetype blockStart = block * kStateBlock;
    // Only the characters from the block's start to offset are scanned again.
    return tagStateAfter(data + blockStart, offset - blockStart, m_blockStates[size_t(block)] > 0);
}

PreviewLayout::Ranges PreviewLayout::tagRanges(const QString &text, qsizetype from, qsizetype to)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    // Scans the text from its start up to from to know whether from lies inside a tag, so the cost
    // grows with from.
    return tagsFrom(data, from, to, tagStateAfter(data, from, false));
}

PreviewLayout::Ranges PreviewLayout::markedRanges(qsizetype from, qsizetype to) const
{
    // A set marker replaces the tag colouring entirely; without one, the tags themselves are
    // marked.
    if (m_marker)
        return m_marker(m_text, from, to);
    return tagsFrom(reinterpret_cast<const char16_t *>(m_text.constData()), from, to, insideTagAt(from));
}
