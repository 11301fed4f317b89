#include "results/PreviewView.h"

#include "engine/TagScan.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMargin = 4;
constexpr int kWheelLines = 3;
constexpr int kTabSpaces = 4;

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// What assistive technology reads of the view: its text, caret and selection.
class PreviewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit PreviewAccessible(PreviewView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    PreviewView *view() const { return static_cast<PreviewView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const bool has = selectionIndex == 0 && view()->selectionStart() != view()->selectionEnd();
        *startOffset = has ? int(view()->selectionStart()) : 0;
        *endOffset = has ? int(view()->selectionEnd()) : 0;
    }
    int selectionCount() const override { return view()->selectionStart() != view()->selectionEnd() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    void removeSelection(int) override { view()->setSelection(view()->cursorPosition(), view()->cursorPosition()); }
    void setSelection(int, int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    int cursorPosition() const override { return int(view()->cursorPosition()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int startOffset, int endOffset) const override
    {
        return view()->toPlainText().mid(startOffset, qMax(0, endOffset - startOffset));
    }
    int characterCount() const override { return int(view()->toPlainText().size()); }
    QRect characterRect(int offset) const override
    {
        const QRectF rect = view()->characterRect(offset);
        if (rect.isNull())
            return {};
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override { view()->scrollToOffset(startIndex); }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("PreviewView") && object && object->isWidgetType())
        return new PreviewAccessible(static_cast<PreviewView *>(object));
    return nullptr;
}

} // namespace

PreviewView::PreviewView(QWidget *parent) : QAbstractScrollArea(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    forgetLayout();
    reset();
}

PreviewView::~PreviewView() = default;

void PreviewView::setPlainText(const QString &text)
{
    m_text = text;
    reset();
}

void PreviewView::setMarker(Marker marker)
{
    m_marker = std::move(marker);
    viewport()->update();
}

void PreviewView::reset()
{
    m_top = 0;
    m_anchor = m_caret = 0;
    m_desiredX = -1;
    m_longLines.clear();
    m_lastTop = -1;
    m_cachedLineStart = m_cachedLineEnd = -1;
    m_blockStates.assign(size_t(m_text.size() / kStateBlock + 1), -1);
    m_blockStates[0] = 0;
    syncScrollBar();
    viewport()->update();
    notifyAccessibility();
}

// ---- measuring -------------------------------------------------------------

void PreviewView::forgetLayout()
{
    QFont plain = font();
    plain.setKerning(false); // a line's width is then the sum of its characters' advances
    viewport()->setFont(plain);
    const QFontMetricsF metrics(plain);
    m_advances.assign(0x10000, std::numeric_limits<float>::quiet_NaN());
    m_tabAdvance = metrics.horizontalAdvance(QLatin1Char(' ')) * kTabSpaces;
    m_lineHeight = qMax(1, qCeil(metrics.lineSpacing()));
    m_ascent = qCeil(metrics.ascent());
    m_longLines.clear();
    m_lastTop = -1;
    if (!m_text.isNull())
        syncScrollBar();
    viewport()->update();
}

qreal PreviewView::advance(qsizetype offset, int *units) const
{
    const char16_t c = m_text.at(offset).unicode();
    *units = 1;
    if (c == u'\t')
        return m_tabAdvance;
    if (c < 0x20)
        return 0;
    if (QChar::isHighSurrogate(c) && offset + 1 < m_text.size() && QChar::isLowSurrogate(m_text.at(offset + 1).unicode())) {
        *units = 2;
        return QFontMetricsF(viewport()->font()).horizontalAdvance(m_text.mid(offset, 2));
    }
    float &known = m_advances[c];
    if (std::isnan(known))
        known = float(QFontMetricsF(viewport()->font()).horizontalAdvance(QChar(c)));
    return known;
}

qreal PreviewView::lineWidth() const
{
    return qMax<qreal>(m_tabAdvance, viewport()->width() - 2 * kMargin);
}

// ---- lines -----------------------------------------------------------------

qsizetype PreviewView::lineStartOf(qsizetype offset) const
{
    if (m_cachedLineStart >= 0 && offset >= m_cachedLineStart && offset <= m_cachedLineEnd)
        return m_cachedLineStart;
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    qsizetype start = qMin(offset, m_text.size());
    // The LF of a CR LF belongs to the break that its CR starts.
    if (start > 0 && start < m_text.size() && data[start] == u'\n' && data[start - 1] == u'\r')
        --start;
    while (start > 0 && !isBreak(data[start - 1]))
        --start;
    return start;
}

qsizetype PreviewView::lineEndOf(qsizetype start) const
{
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

qsizetype PreviewView::nextLineStart(qsizetype end) const
{
    if (end >= m_text.size())
        return -1;
    if (m_text.at(end) == u'\r' && end + 1 < m_text.size() && m_text.at(end + 1) == u'\n')
        return end + 2;
    return end + 1;
}

qsizetype PreviewView::visualLineEnd(qsizetype start)
{
    const qsizetype end = lineEndOf(lineStartOf(start));
    const qreal width = lineWidth();
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    const float *known = m_advances.data();
    qreal used = 0;
    qsizetype afterSpace = -1;
    for (qsizetype i = start; i < end;) {
        const char16_t c = data[i];
        int units = 1;
        // Most characters have a measured advance already.
        const float measured = c >= 0x20 && !QChar::isSurrogate(c) ? known[c] : std::numeric_limits<float>::quiet_NaN();
        const qreal a = std::isnan(measured) ? advance(i, &units) : measured;
        const bool space = c == u' ' || c == u'\t';
        if (used + a > width && i > start) {
            if (space)
                return i + units; // a space at the edge stays on its line
            return afterSpace > start ? afterSpace : i;
        }
        used += a;
        i += units;
        if (space)
            afterSpace = i;
    }
    return end;
}

PreviewView::LongLine &PreviewView::longLine(qsizetype start, qsizetype end)
{
    auto found = m_longLines.find(start);
    if (found == m_longLines.end()) {
        LongLine line;
        line.start = start;
        line.end = end;
        line.checkpoints.push_back(start);
        found = m_longLines.insert(start, line);
    }
    return *found;
}

qsizetype PreviewView::visualLineStartAt(qsizetype offset)
{
    offset = qBound<qsizetype>(0, offset, m_text.size());
    const qsizetype start = lineStartOf(offset);
    const qsizetype end = lineEndOf(start);
    offset = qMin(offset, end);
    qsizetype from = start;
    if (end - start > kLongLine) {
        LongLine &line = longLine(start, end);
        // Extend the known checkpoints until one lies past offset.
        while (!line.complete && line.checkpoints.back() <= offset) {
            qsizetype s = line.checkpoints.back();
            for (int k = 0; k < kCheckpointEvery; ++k) {
                const qsizetype e = visualLineEnd(s);
                if (e >= end) {
                    line.complete = true;
                    break;
                }
                s = e;
            }
            if (!line.complete)
                line.checkpoints.push_back(s);
        }
        const auto after = std::upper_bound(line.checkpoints.begin(), line.checkpoints.end(), offset);
        from = *(after - 1);
    }
    for (qsizetype s = from;;) {
        const qsizetype e = visualLineEnd(s);
        if (offset < e || e >= end)
            return s;
        s = e;
    }
}

qsizetype PreviewView::nextVisualLine(qsizetype start)
{
    const qsizetype end = lineEndOf(lineStartOf(start));
    const qsizetype e = visualLineEnd(start);
    return e < end ? e : nextLineStart(end);
}

qsizetype PreviewView::previousVisualLine(qsizetype start)
{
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

int PreviewView::visibleLineCount() const
{
    return qMax(1, viewport()->height() / m_lineHeight);
}

// ---- tags ------------------------------------------------------------------

bool PreviewView::insideTagAt(qsizetype offset) const
{
    const char16_t *data = reinterpret_cast<const char16_t *>(m_text.constData());
    const qsizetype block = offset / kStateBlock;
    // The state at each block's start, found once per text, block after block.
    qsizetype known = block;
    while (m_blockStates[size_t(known)] < 0)
        --known;
    for (qsizetype b = known + 1; b <= block; ++b) {
        m_blockStates[size_t(b)] =
            tagStateAfter(data + (b - 1) * kStateBlock, kStateBlock, m_blockStates[size_t(b - 1)] > 0) ? 1 : 0;
    }
    const qsizetype blockStart = block * kStateBlock;
    return tagStateAfter(data + blockStart, offset - blockStart, m_blockStates[size_t(block)] > 0);
}

namespace {

// The tags of data[from, to), given whether from is inside one.
QList<std::pair<qsizetype, qsizetype>> tagsFrom(const char16_t *data, qsizetype from, qsizetype to, bool inside)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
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

QList<std::pair<qsizetype, qsizetype>> PreviewView::tagRanges(const QString &text, qsizetype from, qsizetype to)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    return tagsFrom(data, from, to, tagStateAfter(data, from, false));
}

QList<std::pair<qsizetype, qsizetype>> PreviewView::markedRanges(qsizetype from, qsizetype to) const
{
    if (m_marker)
        return m_marker(m_text, from, to);
    return tagsFrom(reinterpret_cast<const char16_t *>(m_text.constData()), from, to, insideTagAt(from));
}

// ---- painting --------------------------------------------------------------

void PreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(viewport()->font());
    const QPalette &colours = palette();
    const qsizetype selectedFrom = selectionStart(), selectedTo = selectionEnd();
    m_painted.clear();
    m_paintedTags.clear();
    int y = 0;
    for (qsizetype s = m_top; s >= 0 && y < viewport()->height(); s = nextVisualLine(s), y += m_lineHeight) {
        const qsizetype e = visualLineEnd(s);
        m_painted.append({s, e});
        const QList<std::pair<qsizetype, qsizetype>> tags = markedRanges(s, e);
        for (const auto &[from, to] : tags)
            m_paintedTags.append({qMax(from, s), qMin(to, e)});
        qsizetype nextTag = 0;
        qreal x = kMargin;
        qsizetype runStart = s;
        qreal runX = x;
        int runKind = -1; // bit 0: in a tag, bit 1: selected
        auto flush = [&](qsizetype runEnd) {
            if (runEnd <= runStart)
                return;
            const bool selected = runKind & 2;
            if (selected)
                painter.fillRect(QRectF(runX, y, x - runX, m_lineHeight), colours.color(QPalette::Highlight));
            painter.setPen(selected ? colours.color(QPalette::HighlightedText)
                                    : (runKind & 1) ? tagColour() : colours.color(QPalette::Text));
            const QStringView piece = QStringView(m_text).mid(runStart, runEnd - runStart);
            const bool controls = std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() < 0x20; });
            if (controls) {
                // A tab is wider than a space and other controls take no room:
                // each character is drawn where the line's layout puts it.
                qreal at = runX;
                for (qsizetype i = runStart; i < runEnd; ++i) {
                    int units = 1;
                    const qreal a = advance(i, &units);
                    if (m_text.at(i).unicode() >= 0x20)
                        painter.drawText(QPointF(at, y + m_ascent), m_text.mid(i, units));
                    at += a;
                    i += units - 1;
                }
            } else {
                painter.drawText(QPointF(runX, y + m_ascent), piece.toString());
            }
        };
        for (qsizetype i = s; i < e;) {
            while (nextTag < tags.size() && tags[nextTag].second <= i)
                ++nextTag;
            const bool inTag = nextTag < tags.size() && tags[nextTag].first <= i;
            const bool selected = i >= selectedFrom && i < selectedTo;
            const int kind = (inTag ? 1 : 0) | (selected ? 2 : 0);
            if (kind != runKind) {
                flush(i);
                runStart = i;
                runX = x;
                runKind = kind;
            }
            int units = 1;
            x += advance(i, &units);
            i += units;
        }
        flush(e);
        // A selected line break shows as a space's width of highlight.
        if (e < m_text.size() && e >= selectedFrom && e < selectedTo && isBreak(m_text.at(e).unicode()))
            painter.fillRect(QRectF(x, y, m_tabAdvance / kTabSpaces, m_lineHeight), colours.color(QPalette::Highlight));
        const qsizetype next = nextVisualLine(s);
        const bool caretHere = m_caret >= s && (m_caret < e || (m_caret == e && (next < 0 || next != e)));
        if (hasFocus() && caretHere) {
            painter.setPen(colours.color(QPalette::Text));
            const qreal cx = xOf(s, m_caret);
            painter.drawLine(QPointF(cx, y + 1), QPointF(cx, y + m_lineHeight - 1));
        }
    }
}

qreal PreviewView::xOf(qsizetype lineStart, qsizetype offset)
{
    qreal x = kMargin;
    for (qsizetype i = lineStart; i < offset && i < m_text.size();) {
        int units = 1;
        x += advance(i, &units);
        i += units;
    }
    return x;
}

QRectF PreviewView::characterRect(qsizetype offset)
{
    int y = 0;
    for (qsizetype s = m_top; s >= 0 && y < viewport()->height(); s = nextVisualLine(s), y += m_lineHeight) {
        const qsizetype e = visualLineEnd(s);
        if (offset >= s && offset < e) {
            int units = 1;
            const qreal a = advance(offset, &units);
            return QRectF(xOf(s, offset), y, a, m_lineHeight);
        }
    }
    return {};
}

qsizetype PreviewView::offsetAt(const QPoint &point)
{
    qsizetype s = m_top;
    for (int row = point.y() / m_lineHeight; row > 0 && s >= 0; --row) {
        const qsizetype next = nextVisualLine(s);
        if (next < 0)
            break;
        s = next;
    }
    if (point.y() < 0)
        s = previousVisualLine(m_top) >= 0 ? previousVisualLine(m_top) : 0;
    const qsizetype e = visualLineEnd(s);
    qreal x = kMargin;
    for (qsizetype i = s; i < e;) {
        int units = 1;
        const qreal a = advance(i, &units);
        if (point.x() < x + a / 2)
            return i;
        x += a;
        i += units;
    }
    return e;
}

// ---- scrolling -------------------------------------------------------------

void PreviewView::syncScrollBar()
{
    m_syncingBar = true;
    QScrollBar *bar = verticalScrollBar();
    const int size = int(qMin<qsizetype>(m_text.size(), std::numeric_limits<int>::max()));
    const int charsPerLine = qMax(1, int(lineWidth() / qMax<qreal>(1, m_tabAdvance / kTabSpaces)));
    Q_UNUSED(size);
    bar->setRange(0, int(qMin<qsizetype>(lastTop(), std::numeric_limits<int>::max())));
    bar->setSingleStep(charsPerLine);
    bar->setPageStep(qMax(1, charsPerLine * visibleLineCount()));
    bar->setValue(int(m_top));
    m_syncingBar = false;
}

qsizetype PreviewView::lastTop()
{
    if (m_lastTop < 0) {
        qsizetype top = visualLineStartAt(m_text.size());
        for (int n = 1; n < visibleLineCount(); ++n) {
            const qsizetype previous = previousVisualLine(top);
            if (previous < 0)
                break;
            top = previous;
        }
        m_lastTop = top;
    }
    return m_lastTop;
}

void PreviewView::setTop(qsizetype top)
{
    m_top = qBound<qsizetype>(0, top, lastTop());
    syncScrollBar();
    viewport()->update();
}

void PreviewView::scrollToOffset(qsizetype offset)
{
    setTop(visualLineStartAt(offset));
}

void PreviewView::scrollContentsBy(int, int)
{
    // The user moved the scroll bar: show the visual line that holds its offset.
    if (m_syncingBar)
        return;
    m_top = visualLineStartAt(verticalScrollBar()->value());
    viewport()->update();
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_longLines.clear();
    m_lastTop = -1;
    m_top = visualLineStartAt(m_top);
    syncScrollBar();
}

void PreviewView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        forgetLayout();
}

void PreviewView::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    qsizetype top = m_top;
    for (int i = 0; i < qAbs(notches) * kWheelLines; ++i) {
        const qsizetype next = notches < 0 ? nextVisualLine(top) : previousVisualLine(top);
        if (next < 0)
            break;
        top = next;
    }
    setTop(top);
    event->accept();
}

// ---- the caret and the selection -------------------------------------------

QString PreviewView::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void PreviewView::setSelection(qsizetype anchor, qsizetype caret)
{
    m_anchor = qBound<qsizetype>(0, anchor, m_text.size());
    m_caret = qBound<qsizetype>(0, caret, m_text.size());
    viewport()->update();
    notifyAccessibility();
}

void PreviewView::selectAll()
{
    setSelection(0, m_text.size());
}

void PreviewView::copy() const
{
    if (selectionStart() != selectionEnd())
        QGuiApplication::clipboard()->setText(selectedText());
}

void PreviewView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent cursor(this, int(m_caret));
    QAccessible::updateAccessibility(&cursor);
    QAccessibleTextSelectionEvent selection(this, int(selectionStart()), int(selectionEnd()));
    QAccessible::updateAccessibility(&selection);
}

void PreviewView::moveCaret(qsizetype to, bool extend)
{
    to = qBound<qsizetype>(0, to, m_text.size());
    // Never between the halves of a surrogate pair, nor between CR and LF.
    if (to > 0 && to < m_text.size()
        && ((QChar::isLowSurrogate(m_text.at(to).unicode()) && QChar::isHighSurrogate(m_text.at(to - 1).unicode()))
            || (m_text.at(to) == u'\n' && m_text.at(to - 1) == u'\r')))
        to += to > m_caret ? 1 : -1;
    m_caret = to;
    if (!extend)
        m_anchor = to;
    ensureCaretVisible();
    viewport()->update();
    notifyAccessibility();
}

void PreviewView::ensureCaretVisible()
{
    const qsizetype line = visualLineStartAt(m_caret);
    if (line < m_top) {
        setTop(line);
        return;
    }
    const int visible = visibleLineCount();
    qsizetype s = m_top;
    for (int n = 0; n < visible && s >= 0; ++n) {
        if (s == line)
            return;
        s = nextVisualLine(s);
    }
    qsizetype top = line;
    for (int n = 1; n < visible; ++n) {
        const qsizetype previous = previousVisualLine(top);
        if (previous < 0)
            break;
        top = previous;
    }
    setTop(top);
}

qsizetype PreviewView::wordStart(qsizetype offset) const
{
    while (offset > 0 && (m_text.at(offset - 1).isLetterOrNumber() || m_text.at(offset - 1) == u'_'))
        --offset;
    return offset;
}

qsizetype PreviewView::wordEnd(qsizetype offset) const
{
    while (offset < m_text.size() && (m_text.at(offset).isLetterOrNumber() || m_text.at(offset) == u'_'))
        ++offset;
    return offset;
}

void PreviewView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const auto lineAt = [this](qsizetype line) {
        // The offset in line closest to where Up and Down keep the caret.
        const qsizetype end = visualLineEnd(line);
        qreal x = kMargin;
        for (qsizetype i = line; i < end;) {
            int units = 1;
            const qreal a = advance(i, &units);
            if (m_desiredX < x + a / 2)
                return i;
            x += a;
            i += units;
        }
        const qsizetype next = nextVisualLine(line);
        return next == end && end > line ? end - 1 : end;
    };
    const auto verticalMove = [&](int lines) {
        const qsizetype current = visualLineStartAt(m_caret);
        if (m_desiredX < 0)
            m_desiredX = xOf(current, m_caret);
        const qreal keep = m_desiredX;
        qsizetype line = current;
        for (int i = 0; i < qAbs(lines); ++i) {
            const qsizetype next = lines > 0 ? nextVisualLine(line) : previousVisualLine(line);
            if (next < 0) {
                moveCaret(lines > 0 ? m_text.size() : 0, extend);
                m_desiredX = keep;
                return;
            }
            line = next;
        }
        moveCaret(lineAt(line), extend);
        m_desiredX = keep;
    };

    const int page = qMax(1, visibleLineCount() - 1);
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        m_desiredX = -1;
        moveCaret(control ? wordStart(qMax<qsizetype>(0, m_caret - 1)) : m_caret - 1, extend);
        break;
    case Qt::Key_Right:
        m_desiredX = -1;
        moveCaret(control ? wordEnd(qMin(m_text.size(), m_caret + 1)) : m_caret + 1, extend);
        break;
    case Qt::Key_Up:
        verticalMove(-1);
        break;
    case Qt::Key_Down:
        verticalMove(1);
        break;
    case Qt::Key_PageUp:
        verticalMove(-page);
        break;
    case Qt::Key_PageDown:
        verticalMove(page);
        break;
    case Qt::Key_Home:
        m_desiredX = -1;
        moveCaret(control ? 0 : visualLineStartAt(m_caret), extend);
        break;
    case Qt::Key_End: {
        m_desiredX = -1;
        if (control) {
            moveCaret(m_text.size(), extend);
            break;
        }
        const qsizetype line = visualLineStartAt(m_caret);
        const qsizetype end = visualLineEnd(line);
        moveCaret(nextVisualLine(line) == end && end > line ? end - 1 : end, extend);
        break;
    }
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void PreviewView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    m_desiredX = -1;
    m_selectingWords = false;
    moveCaret(offsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void PreviewView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const qsizetype at = offsetAt(event->position().toPoint());
    if (m_selectingWords) {
        const bool forward = at >= m_anchor;
        moveCaret(forward ? wordEnd(at) : wordStart(at), true);
    } else {
        moveCaret(at, true);
    }
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = offsetAt(event->position().toPoint());
    const qsizetype start = wordStart(at), end = wordEnd(at);
    if (end > start) {
        setSelection(start, end);
        m_selectingWords = true;
    }
}

void PreviewView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        QAction *copyAction = m_menu->addAction(tr("&Copy"), this, [this] { copy(); });
        copyAction->setObjectName(QStringLiteral("copy"));
        copyAction->setShortcut(QKeySequence::Copy);
        m_menu->addSeparator();
        QAction *all = m_menu->addAction(tr("Select All"), this, [this] { selectAll(); });
        all->setObjectName(QStringLiteral("selectAll"));
        all->setShortcut(QKeySequence::SelectAll);
    }
    m_menu->findChild<QAction *>(QStringLiteral("copy"))->setEnabled(selectionStart() != selectionEnd());
    m_menu->popup(event->globalPos());
}

void PreviewView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PreviewView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
