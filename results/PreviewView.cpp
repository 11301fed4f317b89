/*
 * A read-only, scrollable view of plain text with a caret and a selection, drawn line by line from
 * a PreviewLayout. Scroll state is the text offset of the top visual line, and each row's position
 * is found by walking visual lines down from it, so painting, hit testing, caret visibility and
 * scrolling all go through the layout's line navigation. The vertical scroll bar counts characters
 * rather than lines: its value is the top line's offset, and a dragged value is mapped back to the
 * visual line that holds it. Keys, mouse, context menu and the accessibility interface all end in
 * setSelection or moveCaret, which redraw and report the caret and selection to assistive
 * technology.
 */
#include "results/PreviewView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <limits>

namespace {

// Each whole wheel notch moves the top by this many visual lines.
constexpr int kWheelLines = 3;

// Vowel signs and viramas belong to the word they are written in.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

bool isBreak(QChar c)
{
    // A selected LF or CR at a line's end is drawn as a space's width of highlight.
    return c == u'\n' || c == u'\r';
}

// What assistive technology reads of the view: its text, caret and selection.
class PreviewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    // The role is editable text, while state() below marks it read-only, multi-line and
    // selectable.
    explicit PreviewAccessible(PreviewView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    PreviewView *view() const { return static_cast<PreviewView *>(widget()); }

    // Hands out the text interface so assistive tools can ask for text, caret and selection; every
    // other interface comes from the widget base.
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
        // There is at most one selection, index 0, and only while anchor and caret differ;
        // otherwise both offsets are reported as 0.
        const bool has = selectionIndex == 0 && view()->selectionStart() != view()->selectionEnd();
        *startOffset = has ? int(view()->selectionStart()) : 0;
        *endOffset = has ? int(view()->selectionEnd()) : 0;
    }
    int selectionCount() const override { return view()->selectionStart() != view()->selectionEnd() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    // Removing the selection collapses it onto the caret.
    void removeSelection(int) override { view()->setSelection(view()->cursorPosition(), view()->cursorPosition()); }
    void setSelection(int, int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    int cursorPosition() const override { return int(view()->cursorPosition()); }
    // The anchor moves with the caret, so any selection is dropped.
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int startOffset, int endOffset) const override
    {
        // A reversed range gives an empty string rather than a negative length.
        return view()->toPlainText().mid(startOffset, qMax(0, endOffset - startOffset));
    }
    int characterCount() const override { return int(view()->toPlainText().size()); }
    QRect characterRect(int offset) const override
    {
        const QRectF rect = view()->characterRect(offset);
        // The view gives a null rectangle for characters that are not on screen, so an empty one
        // is reported.
        if (rect.isNull())
            return {};
        // The view's rectangle is relative to the viewport; the interface wants screen
        // coordinates.
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override { view()->scrollToOffset(startIndex); }
    // No text attributes are given: the run around offset is empty.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }
};

// Only widgets whose class name is PreviewView get this interface; null lets other factories
// handle every other object.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("PreviewView") && object && object->isWidgetType())
        return new PreviewAccessible(static_cast<PreviewView *>(object));
    return nullptr;
}

} // namespace

PreviewView::PreviewView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // A function-local static runs the installation once per process, on the first view built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    // Lines wrap at the viewport's width, so there is never anything to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    m_layout.setFont(font());
    // An empty marker marks tags, in a colour chosen for the current palette.
    m_layout.setMarker({}, tagColour(palette()));
    // The width must be set before reset(), whose scroll bar sync lays out lines to find the last
    // top.
    applyWidth();
    reset();
}

PreviewView::~PreviewView() = default;

void PreviewView::setPlainText(const QString &text)
{
    m_layout.setText(text);
    // New text puts the caret, selection and scroll back at the start.
    reset();
}

void PreviewView::setMarker(Marker marker)
{
    m_layout.setMarker(std::move(marker), tagColour(palette()));
    viewport()->update();
}

QColor PreviewView::tagColour(const QPalette &palette)
{
    // A dark base (lightness below 128) gets this lighter blue; a light one gets the colour
    // tagColour() gives.
    return palette.color(QPalette::Base).lightness() < 128 ? QColor(0x8C, 0xB4, 0xF0) : tagColour();
}

QList<std::pair<qsizetype, qsizetype>> PreviewView::tagRanges(const QString &text, qsizetype from, qsizetype to)
{
    return PreviewLayout::tagRanges(text, from, to);
}

void PreviewView::reset()
{
    m_top = 0;
    // Anchor equal to caret means no selection; m_desiredX of -1 means no column is remembered,
    // and m_lastTop of -1 makes lastTop() recompute for the new text.
    m_anchor = m_caret = 0;
    m_desiredX = -1;
    m_lastTop = -1;
    syncScrollBar();
    viewport()->update();
    notifyAccessibility();
}

void PreviewView::applyWidth()
{
    // A margin comes off each side, so text wraps kMargin inside both edges.
    m_layout.setWidth(viewport()->width() - 2 * kMargin);
}

// ---- lines -----------------------------------------------------------------

qsizetype PreviewView::visualLineEnd(qsizetype start)
{
    return m_layout.visualLineEnd(start);
}

qsizetype PreviewView::nextVisualLine(qsizetype start)
{
    return m_layout.nextVisualLine(start);
}

qsizetype PreviewView::previousVisualLine(qsizetype start)
{
    return m_layout.previousVisualLine(start);
}

qsizetype PreviewView::visualLineStartAt(qsizetype offset)
{
    return m_layout.visualLineStartAt(offset);
}

int PreviewView::visibleLineCount() const
{
    // At least one row, even when the viewport is shorter than a line.
    return qMax(1, viewport()->height() / m_layout.lineHeight());
}

std::optional<int> PreviewView::yOf(qsizetype lineStart)
{
    int y = 0;
    // Walks down from m_top, one lineHeight per visual line, until lineStart or the viewport's
    // bottom. With a line height of 16, the third line from the top gives 32; a line above m_top
    // or below the viewport gives nullopt.
    for (qsizetype s = m_top; s >= 0 && s <= lineStart && y < viewport()->height(); s = nextVisualLine(s)) {
        if (s == lineStart)
            return y;
        y += m_layout.lineHeight();
    }
    return std::nullopt;
}

// ---- painting --------------------------------------------------------------

void PreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    const QString &text = m_layout.text();
    const qsizetype selectedFrom = selectionStart(), selectedTo = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));
    painter.setPen(colours.color(QPalette::Text));
    const int height = m_layout.lineHeight();
    m_painted.clear();
    m_paintedTags.clear();
    int y = 0;
    // Each row lays out the visual line at s, records its span and its marked ranges, draws it
    // with any selection as an extra format, then adds the line-break highlight and the caret.
    for (qsizetype s = m_top; s >= 0 && y < viewport()->height(); s = nextVisualLine(s), y += height) {
        const PreviewLayout::Line l = m_layout.lineAt(s);
        // The layout's line offsets count from its piece, so pieceStart turns them into text
        // offsets; e is just past the line's last character.
        const qsizetype e = l.pieceStart + l.line.textStart() + l.line.textLength();
        m_painted.append({s, e});
        for (const QTextLayout::FormatRange &range : l.layout->formats()) {
            // Format ranges are piece-relative and may cover several visual lines, so each is
            // clipped to this line's [s, e).
            const qsizetype from = qMax(s, l.pieceStart + range.start);
            const qsizetype to = qMin(e, l.pieceStart + range.start + range.length);
            if (to > from)
                m_paintedTags.append({from, to});
        }
        QList<QTextLayout::FormatRange> selections;
        if (selectedFrom < e && selectedTo > s) {
            const qsizetype from = qMax(selectedFrom, s), to = qMin(selectedTo, e);
            // The selection is given in piece-relative offsets, as the layout's own formats are.
            selections.append({int(from - l.pieceStart), int(to - from), selected});
        }
        // The layout draws the lines that meet the clip: this one alone.
        const QPointF origin(kMargin, y - l.top);
        // Subtracting l.top puts the top of the line's band at row y.
        l.layout->draw(&painter, origin, selections, QRectF(0, y + 1, viewport()->width(), height - 2));
        // A selected line break shows as a space's width of highlight beyond
        // the line's text on the side the line runs to. The caret's place at
        // the line's end is not that: it lies inside the text where the line
        // ends in a run of the other direction.
        if (e < text.size() && e >= selectedFrom && e < selectedTo && isBreak(text.at(e))) {
            const QRectF drawn = l.line.naturalTextRect();
            // In a right-to-left line the highlight stands one space width left of the drawn text;
            // otherwise it starts at its right edge. With a space width of 6 and a drawn left of
            // 40, it starts at kMargin + 34.
            const qreal x = kMargin + (m_layout.isRightToLeft(s) ? drawn.left() - m_layout.spaceWidth() : drawn.right());
            painter.fillRect(QRectF(x, y, m_layout.spaceWidth(), height), colours.color(QPalette::Highlight));
        }
        const qsizetype next = nextVisualLine(s);
        // A caret at e belongs to this row unless the next visual line starts at e, as where a
        // line wraps with no break character; then it is drawn at the start of the next row
        // instead.
        const bool caretHere = m_caret >= s && (m_caret < e || (m_caret == e && (next < 0 || next != e)));
        // The caret is drawn only while the view has focus; focus changes repaint to show or hide
        // it.
        if (hasFocus() && caretHere) {
            const qreal cx = kMargin + l.line.cursorToX(int(m_caret - l.pieceStart));
            painter.drawLine(QPointF(cx, y + 1), QPointF(cx, y + height - 1));
        }
    }
}

QRectF PreviewView::characterRect(qsizetype offset)
{
    const qsizetype size = m_layout.text().size();
    // Offsets outside the text and characters whose line is not on screen give a null rectangle.
    if (offset < 0 || offset >= size)
        return {};
    const qsizetype line = visualLineStartAt(offset);
    const std::optional<int> y = yOf(line);
    if (!y)
        return {};
    const auto [left, right] = m_layout.characterEdges(line, offset);
    return QRectF(kMargin + left, *y, right - left, m_layout.lineHeight());
}

QRectF PreviewView::cursorRect(qsizetype offset)
{
    const qsizetype line = visualLineStartAt(offset);
    const std::optional<int> y = yOf(line);
    if (!y)
        return {};
    // The caret's rectangle is one pixel wide and a line high; null when its line is off screen.
    return QRectF(kMargin + m_layout.xOf(line, offset), *y, 1, m_layout.lineHeight());
}

qsizetype PreviewView::offsetAt(const QPoint &point)
{
    qsizetype s = m_top;
    // One visual line per lineHeight of y: with a line height of 16, y = 40 gives row 2, the third
    // line. A point below the text stays on the last line.
    for (int row = point.y() / m_layout.lineHeight(); row > 0 && s >= 0; --row) {
        const qsizetype next = nextVisualLine(s);
        if (next < 0)
            break;
        s = next;
    }
    if (point.y() < 0)
        s = previousVisualLine(m_top) >= 0 ? previousVisualLine(m_top) : 0;
    return m_layout.offsetAt(s, point.x() - kMargin);
}

// ---- scrolling -------------------------------------------------------------

void PreviewView::syncScrollBar()
{
    // Setting the range and value would call scrollContentsBy; the flag keeps it from moving m_top
    // meanwhile.
    m_syncingBar = true;
    QScrollBar *bar = verticalScrollBar();
    // Characters per row, estimated from the width in spaces: a width of 600 and a space of 6 give
    // 100 per step, and a page is that times the visible rows.
    const int charsPerLine = qMax(1, int(m_layout.width() / m_layout.spaceWidth()));
    // The range is clamped to int, since offsets are qsizetype.
    bar->setRange(0, int(qMin<qsizetype>(lastTop(), std::numeric_limits<int>::max())));
    bar->setSingleStep(charsPerLine);
    bar->setPageStep(qMax(1, charsPerLine * visibleLineCount()));
    bar->setValue(int(m_top));
    m_syncingBar = false;
}

qsizetype PreviewView::lastTop()
{
    // The furthest top that still fills the viewport: start at the line holding the text's end and
    // step back visibleLineCount() - 1 lines, so 10 visible rows take 9 steps. Cached until reset,
    // resize or a font change sets m_lastTop to -1.
    if (m_lastTop < 0) {
        qsizetype top = visualLineStartAt(m_layout.text().size());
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
    // Keeps the top between the text's start and the last top.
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
    // The bar's value may fall inside a line; the view shows the visual line that holds it.
    m_top = visualLineStartAt(verticalScrollBar()->value());
    viewport()->update();
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    applyWidth();
    // A new width rewraps the text: the last top is stale, and m_top may no longer start a visual
    // line, so it is moved to the start of the one holding it.
    m_lastTop = -1;
    m_top = visualLineStartAt(m_top);
    syncScrollBar();
}

void PreviewView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_layout.setMarkColour(tagColour(palette()));
        viewport()->update();
    }
    if (event->type() == QEvent::FontChange) {
        // The font changes line height, space width and wrapping, so this does what a resize does.
        m_layout.setFont(font());
        applyWidth();
        m_lastTop = -1;
        m_top = visualLineStartAt(m_top);
        syncScrollBar();
        viewport()->update();
    }
}

void PreviewView::wheelEvent(QWheelEvent *event)
{
    // A notch is 120 units; a smaller delta gives no notches and does not scroll. A negative delta
    // scrolls down.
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
    return m_layout.text().mid(selectionStart(), selectionEnd() - selectionStart());
}

void PreviewView::setSelection(qsizetype anchor, qsizetype caret)
{
    // Both ends are clamped into [0, text size].
    m_anchor = qBound<qsizetype>(0, anchor, m_layout.text().size());
    m_caret = qBound<qsizetype>(0, caret, m_layout.text().size());
    viewport()->update();
    notifyAccessibility();
}

void PreviewView::selectAll()
{
    setSelection(0, m_layout.text().size());
}

void PreviewView::copy() const
{
    // With nothing selected the clipboard keeps what it had.
    if (selectionStart() != selectionEnd())
        QGuiApplication::clipboard()->setText(selectedText());
}

void PreviewView::notifyAccessibility()
{
    // The events are built only while assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent cursor(this, int(m_caret));
    QAccessible::updateAccessibility(&cursor);
    QAccessibleTextSelectionEvent selection(this, int(selectionStart()), int(selectionEnd()));
    QAccessible::updateAccessibility(&selection);
}

void PreviewView::moveCaret(qsizetype to, bool extend)
{
    to = qBound<qsizetype>(0, to, m_layout.text().size());
    // Never inside a character, such as an emoji sequence that a word's end
    // or start was found in, nor between CR and LF: on to its far side.
    if (!m_layout.isCursorPosition(to))
        to = to > m_caret ? m_layout.nextCursorPosition(to) : m_layout.previousCursorPosition(to);
    m_caret = to;
    if (!extend)
        m_anchor = to;
    ensureCaretVisible();
    viewport()->update();
    notifyAccessibility();
}

void PreviewView::ensureCaretVisible()
{
    // Scrolls only as far as needed: a line above the top becomes the top, a line within the
    // visible rows changes nothing, and a line below becomes the bottom row by stepping back
    // visibleLineCount() - 1 lines.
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
    // On a character that is not part of a word, both scans return offset unchanged.
    while (offset > 0 && isWordCharacter(m_layout.text().at(offset - 1)))
        --offset;
    return offset;
}

qsizetype PreviewView::wordEnd(qsizetype offset) const
{
    while (offset < m_layout.text().size() && isWordCharacter(m_layout.text().at(offset)))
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
    // Where the next visual line starts at this line's end, offsetAt at the end would put the
    // caret on the next row, so it steps back one caret position to stay on this one.
    const auto lineAt = [this](qsizetype line) {
        // The offset in line closest to where Up and Down keep the caret.
        const qsizetype at = m_layout.offsetAt(line, m_desiredX);
        const qsizetype end = visualLineEnd(line);
        return at == end && nextVisualLine(line) == end && end > line ? m_layout.previousCursorPosition(end) : at;
    };
    // The first vertical move remembers the caret's x, and later moves reuse it, so passing
    // through short lines does not drift the column; horizontal keys, Home, End and clicks clear
    // it. Running past the first or last line puts the caret at the text's start or end.
    const auto verticalMove = [&](int lines) {
        const qsizetype current = visualLineStartAt(m_caret);
        if (m_desiredX < 0)
            m_desiredX = m_layout.xOf(current, m_caret);
        const qreal keep = m_desiredX;
        qsizetype line = current;
        for (int i = 0; i < qAbs(lines); ++i) {
            const qsizetype next = lines > 0 ? nextVisualLine(line) : previousVisualLine(line);
            if (next < 0) {
                moveCaret(lines > 0 ? m_layout.text().size() : 0, extend);
                m_desiredX = keep;
                return;
            }
            line = next;
        }
        moveCaret(lineAt(line), extend);
        m_desiredX = keep;
    };

    // A page is one row less than the view shows, so a row of context stays.
    const int page = qMax(1, visibleLineCount() - 1);
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Left goes back in a line that runs left to right, and on in one
        // that runs right to left, as in the system's own text boxes.
        m_desiredX = -1;
        const bool back = (event->key() == Qt::Key_Left) != m_layout.isRightToLeft(m_caret);
        if (back)
            moveCaret(control ? wordStart(qMax<qsizetype>(0, m_caret - 1)) : m_layout.previousCursorPosition(m_caret), extend);
        else
            moveCaret(control ? wordEnd(qMin(m_layout.text().size(), m_caret + 1)) : m_layout.nextCursorPosition(m_caret), extend);
        break;
    }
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
        // Home goes to the visual line's start, Ctrl+Home to the text's start.
        moveCaret(control ? 0 : visualLineStartAt(m_caret), extend);
        break;
    case Qt::Key_End: {
        m_desiredX = -1;
        if (control) {
            moveCaret(m_layout.text().size(), extend);
            break;
        }
        const qsizetype line = visualLineStartAt(m_caret);
        const qsizetype end = visualLineEnd(line);
        // As in lineAt above: at a wrap with no break character, the caret stops one caret
        // position before the end to stay on this row.
        moveCaret(nextVisualLine(line) == end && end > line ? m_layout.previousCursorPosition(end) : end, extend);
        break;
    }
    default:
        // Keys not handled here are passed on to the parent.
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
    // Shift-click extends the selection from the anchor.
    moveCaret(offsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void PreviewView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const qsizetype at = offsetAt(event->position().toPoint());
    if (m_selectingWords) {
        // During a word-wise drag, the caret snaps to a word end past the anchor and to a word
        // start before it.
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
    // Double-clicking outside a word selects nothing and leaves character-wise dragging.
    if (end > start) {
        setSelection(start, end);
        m_selectingWords = true;
    }
}

void PreviewView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is built once, on first use, and reused.
    if (!m_menu) {
        m_menu = new QMenu(this);
        QAction *copyAction = m_menu->addAction(tr("&Copy"), this, [this] { copy(); });
        // The object name lets each later popup find the action again.
        copyAction->setObjectName(QStringLiteral("copy"));
        copyAction->setShortcut(QKeySequence::Copy);
        m_menu->addSeparator();
        QAction *all = m_menu->addAction(tr("Select All"), this, [this] { selectAll(); });
        all->setObjectName(QStringLiteral("selectAll"));
        all->setShortcut(QKeySequence::SelectAll);
    }
    // Copy is enabled only while something is selected.
    m_menu->findChild<QAction *>(QStringLiteral("copy"))->setEnabled(selectionStart() != selectionEnd());
    m_menu->popup(event->globalPos());
}

void PreviewView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Repaints so the caret shows while focused.
    viewport()->update();
}

void PreviewView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Repaints so the caret is hidden without focus.
    viewport()->update();
}
