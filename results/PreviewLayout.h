#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <utility>
#include <vector>

// Where the characters of a plain text go when it is shown wrapped at a width,
// with no widget: its visual lines, the x of an offset and the offset at an x.
//
// Lines end in LF, CR LF or CR. Each line is shaped and wrapped by QTextLayout,
// so that bidirectional text, combining marks, ligatures and emoji sequences
// are placed as they are drawn. Nothing is kept per line: the layouts of the
// lines in use are cached, and a line longer than kLongLine is laid out in
// pieces that start at checkpoints about kLongLine characters apart (just
// after a space where there is one), each found from the text alone, so that
// any place in such a line is laid out without laying out the line before it.
class PreviewLayout
{
public:
    static constexpr qsizetype kLongLine = 4096;
    using Ranges = QList<std::pair<qsizetype, qsizetype>>;
    // Which characters are drawn in the mark colour: ranges [start, end) in
    // text order, given a part of the text.
    using Marker = std::function<Ranges(const QString &text, qsizetype from, qsizetype to)>;

    PreviewLayout();

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    void setFont(const QFont &font);
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    // An empty marker marks every tag, from "<" to the next ">".
    void setMarker(Marker marker, const QColor &colour);
    void setMarkColour(const QColor &colour);
    static Ranges tagRanges(const QString &text, qsizetype from, qsizetype to);

    int lineHeight() const { return m_lineHeight; }
    qreal spaceWidth() const { return m_spaceWidth; }

    // The visual lines: the end of the one that starts at start, the starts of
    // the lines after and before it (-1 where there is none), and the start of
    // the one that holds offset.
    qsizetype visualLineEnd(qsizetype start);
    qsizetype nextVisualLine(qsizetype start);
    qsizetype previousVisualLine(qsizetype start);
    qsizetype visualLineStartAt(qsizetype offset);

    // The x of the caret at offset, and the offset nearest to x, on the visual
    // line that starts at lineStart.
    qreal xOf(qsizetype lineStart, qsizetype offset);
    qsizetype offsetAt(qsizetype lineStart, qreal x);
    // The left and right edges of the character at offset, whichever way it runs.
    std::pair<qreal, qreal> characterEdges(qsizetype lineStart, qsizetype offset);
    // The caret positions around offset: whole characters as the reader sees
    // them, never between CR and LF.
    qsizetype nextCursorPosition(qsizetype offset);
    qsizetype previousCursorPosition(qsizetype offset);
    // Whether the caret may stand at offset: not inside a character as the
    // reader sees it (a surrogate pair, a base and its marks, an emoji
    // sequence), nor between CR and LF.
    bool isCursorPosition(qsizetype offset);
    // Whether the line that holds offset runs right to left: its first strong
    // character is of a right-to-left script. Every piece of a long line is
    // laid out in the direction of the whole line.
    bool isRightToLeft(qsizetype offset) const;

    // The visual line that starts at lineStart, as QTextLayout laid it out.
    struct Line
    {
        QTextLayout *layout = nullptr;
        QTextLine line;
        qsizetype pieceStart = 0; // the text offset of the layout's first character
        // The top of the line's band in the layout, lineHeight() below the one
        // before. The line itself is placed so that its baseline stands as far
        // below the band's top as the font's own, whatever fonts its scripts
        // take: a line with taller fallback fonts reaches out of its band
        // rather than pushing its text down.
        qreal top = 0;
    };
    Line lineAt(qsizetype lineStart);

    qsizetype lineStartOf(qsizetype offset) const;
    qsizetype lineEndOf(qsizetype start) const;
    qsizetype nextLineStart(qsizetype end) const;

private:
    void forget();
    qsizetype checkpoint(qsizetype lineStart, qsizetype lineEnd, qsizetype k) const;
    qsizetype pieceStartAt(qsizetype offset) const;
    qsizetype pieceEnd(qsizetype pieceStart) const;
    QTextLayout *piece(qsizetype pieceStart);
    bool insideTagAt(qsizetype offset) const;
    Ranges markedRanges(qsizetype from, qsizetype to) const;

    QString m_text;
    QFont m_font;
    qreal m_width = 100;
    int m_lineHeight = 1;
    qreal m_ascent = 1;
    qreal m_spaceWidth = 1;
    Marker m_marker;
    QColor m_markColour;
    QCache<qsizetype, QTextLayout> m_pieces; // by start, costed in characters
    mutable qsizetype m_cachedLineStart = -1; // the last logical line looked up
    mutable qsizetype m_cachedLineEnd = -1;
    mutable qsizetype m_directionLineStart = -1; // the last line whose direction was looked up
    mutable bool m_directionRightToLeft = false;
    static constexpr qsizetype kStateBlock = 65536;
    mutable std::vector<signed char> m_blockStates; // inside a tag at each block's start; -1 not yet known
};
