#pragma once

#include "results/PreviewLayout.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QMenu;

// A read-only view of a plain text that behaves like a text box and stays
// quick for texts of many megabytes, on one line or on a million. Where each
// character goes is PreviewLayout's business; the view lays out only the lines
// it shows. The scroll position is a character offset, always the start of a
// visual line; the scroll bar runs over the characters of the text, up to the
// top that shows the last line.
//
// Characters inside tags, from "<" to the next ">", are drawn in the
// program's accent blue; the caret, mouse and keyboard selection, Ctrl+A,
// Ctrl+C and a context menu work as in any read-only text box.
class PreviewView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype kLongLine = PreviewLayout::kLongLine;
    static constexpr int kMargin = 4; // between the frame and the text, on the left and the right
    static QColor tagColour() { return QColor(0x35, 0x62, 0xA8); }
    // The tag colour on a background of the palette: a lighter blue on a dark one.
    static QColor tagColour(const QPalette &palette);

    explicit PreviewView(QWidget *parent = nullptr);
    ~PreviewView() override;

    void setPlainText(const QString &text);
    QString toPlainText() const { return m_layout.text(); }

    // Which characters are drawn in the tag colour: ranges [start, end) in
    // text order, given the part of the text on screen. The default marks
    // every tag from "<" to ">".
    using Marker = std::function<QList<std::pair<qsizetype, qsizetype>>(const QString &text, qsizetype from, qsizetype to)>;
    void setMarker(Marker marker);
    static QList<std::pair<qsizetype, qsizetype>> tagRanges(const QString &text, qsizetype from, qsizetype to);

    // The caret and the selection, as character offsets.
    qsizetype cursorPosition() const { return m_caret; }
    qsizetype selectionStart() const { return qMin(m_anchor, m_caret); }
    qsizetype selectionEnd() const { return qMax(m_anchor, m_caret); }
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);
    void selectAll();
    void copy() const;

    // The offset of the first character shown, and what the last paint drew:
    // one [start, end) range of the text per visual line.
    qsizetype topPosition() const { return m_top; }
    const QList<std::pair<qsizetype, qsizetype>> &paintedLines() const { return m_painted; }
    // What the last paint drew in the tag colour.
    const QList<std::pair<qsizetype, qsizetype>> &paintedTags() const { return m_paintedTags; }

    // The visual lines of the text: the end of the one that starts at start,
    // and the starts of the lines before and after it (-1 where there is none).
    qsizetype visualLineEnd(qsizetype start);
    qsizetype nextVisualLine(qsizetype start);
    qsizetype previousVisualLine(qsizetype start);
    // The start of the visual line that holds offset.
    qsizetype visualLineStartAt(qsizetype offset);
    // Moves the view so that its first line is the one holding offset.
    void scrollToOffset(qsizetype offset);
    int visibleLineCount() const;

    // Where the character at offset is drawn, and where the caret at offset
    // stands, in viewport coordinates; null when it is not on screen.
    QRectF characterRect(qsizetype offset);
    QRectF cursorRect(qsizetype offset);
    qsizetype offsetAt(const QPoint &point);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void reset();
    void applyWidth();
    void setTop(qsizetype top);
    // The furthest the view scrolls: the top that shows the last line at the bottom.
    qsizetype lastTop();
    void syncScrollBar();
    void moveCaret(qsizetype to, bool extend);
    void ensureCaretVisible();
    // The y of the visual line that starts at lineStart, when it is on screen.
    std::optional<int> yOf(qsizetype lineStart);
    qsizetype wordStart(qsizetype offset) const;
    qsizetype wordEnd(qsizetype offset) const;
    void notifyAccessibility();

    PreviewLayout m_layout;
    qsizetype m_top = 0;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    qreal m_desiredX = -1; // where Up and Down keep the caret
    bool m_syncingBar = false;
    qsizetype m_lastTop = -1; // not yet known
    bool m_selectingWords = false;
    QList<std::pair<qsizetype, qsizetype>> m_painted;
    QList<std::pair<qsizetype, qsizetype>> m_paintedTags;
    QMenu *m_menu = nullptr;
};
