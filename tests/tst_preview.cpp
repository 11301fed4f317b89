// The preview as a user meets it: every character can be scrolled into view,
// lines wrap only where they may, selection copies exactly what is selected,
// and the tag colour marks exactly the characters inside tags.
#include "ProgramFixture.h"

#include "results/PreviewView.h"
#include "shell/Layouts.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// A preview at the designed size in a window of its own, on screen.
struct ShownPreview
{
    ShownPreview()
    {
        view.setFont(Layouts::windowFont());
        view.resize(Layouts::pixels(7800), Layouts::pixels(3045));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the preview was not exposed");
    }
    void show(const QString &text)
    {
        view.setPlainText(text);
        view.viewport()->repaint();
    }
    QPoint pointOf(qsizetype offset)
    {
        return view.characterRect(offset).center().toPoint();
    }
    PreviewView view;
};

// Pages through the whole text with Page Down and returns every visual line painted.
Ranges pageThrough(ShownPreview &shown)
{
    Ranges painted;
    shown.view.setFocus();
    QTest::keyClick(&shown.view, Qt::Key_Home, Qt::ControlModifier);
    shown.view.viewport()->repaint();
    painted += shown.view.paintedLines();
    const qsizetype end = shown.view.toPlainText().size();
    for (qsizetype lastTop = -1; shown.view.cursorPosition() != end || shown.view.topPosition() != lastTop;) {
        lastTop = shown.view.topPosition();
        QTest::keyClick(&shown.view, Qt::Key_PageDown);
        shown.view.viewport()->repaint();
        painted += shown.view.paintedLines();
    }
    return painted;
}

// Every character but the line breaks lies on some painted line; every
// wrapped line ends where the Unicode line-breaking rules allow a break,
// unless its piece of text allows none.
void checkEveryCharacterPainted(const QString &text, const Ranges &painted)
{
    QList<bool> seen(text.size(), false);
    for (const auto &[start, end] : painted) {
        for (qsizetype i = start; i < end; ++i)
            seen[i] = true;
        const bool wrapped = end < text.size() && !isBreak(text.at(end));
        if (wrapped && end > start) {
            const qsizetype lineStart = [&] {
                qsizetype s = start;
                while (s > 0 && !isBreak(text.at(s - 1)))
                    --s;
                return s;
            }();
            qsizetype lineEnd = end;
            while (lineEnd < text.size() && !isBreak(text.at(lineEnd)))
                ++lineEnd;
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, QStringView(text).mid(lineStart, lineEnd - lineStart).toString());
            breaks.setPosition(int(end - lineStart));
            bool anyBreak = false;
            for (qsizetype i = start + 1; i < end && !anyBreak; ++i) {
                breaks.setPosition(int(i - lineStart));
                anyBreak = breaks.isAtBoundary();
            }
            breaks.setPosition(int(end - lineStart));
            QVERIFY2(breaks.isAtBoundary() || !anyBreak,
                     qPrintable(u"a break inside \"%1\""_s.arg(text.mid(start, end - start).right(40))));
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text.at(i)) && !seen.at(i))
            QFAIL(qPrintable(u"character %1 of %2 was never painted"_s.arg(i).arg(text.size())));
    }
}

// Text made of tags, words and stray brackets, from a seed.
QString randomText(quint32 seed, qsizetype length, bool lines)
{
    QRandomGenerator random(seed);
    const QStringList pieces{u"<a href=\"Page.html\">"_s, u"</a>"_s, u"word"_s, u" "_s, u"<"_s, u">"_s,
                             u"\u00e9t\u00e9"_s, u"\U0001F600"_s, u"<p class=x>"_s, u"a < b"_s};
    QString text;
    while (text.size() < length) {
        text += pieces.at(random.bounded(int(pieces.size())));
        if (lines && random.bounded(8) == 0)
            text += random.bounded(3) == 0 ? u"\r\n"_s : u"\n"_s;
    }
    return text;
}

// The characters inside tags by the conversion's own rule, as [start, end) ranges.
Ranges tagRangesByTheRule(const QString &text)
{
    Ranges ranges;
    bool inside = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool in = inside || text.at(i) == u'<';
        if (in && (ranges.isEmpty() || ranges.last().second != i))
            ranges.append({i, i + 1});
        else if (in)
            ranges.last().second = i + 1;
        if (!inside && text.at(i) == u'<')
            inside = true;
        else if (inside && text.at(i) == u'>')
            inside = false;
    }
    return ranges;
}

// The text laid out by QTextLayout as the preview is given it: its font, and
// wrapped at the width inside its margins.
struct ReferenceLayout
{
    ReferenceLayout(const PreviewView &view, const QString &text) : layout(text, view.font())
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QTextCharFormat tag;
        tag.setForeground(PreviewView::tagColour());
        QList<QTextLayout::FormatRange> tags;
        for (const auto &[from, to] : PreviewView::tagRanges(text, 0, text.size()))
            tags.append({int(from), int(to - from), tag});
        layout.setFormats(tags);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(view.viewport()->width() - 2 * PreviewView::kMargin);
        layout.endLayout();
    }
    // The caret positions, the ends of the text included.
    QList<int> cursorPositions() const
    {
        QList<int> positions{0};
        while (positions.last() < layout.text().size())
            positions.append(layout.nextCursorPosition(positions.last()));
        return positions;
    }
    QTextLayout layout;
};

} // namespace

class PreviewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCharacterCanBeScrolledIntoView_data();
    void everyCharacterCanBeScrolledIntoView();
    void scrollBarAndEndKeyReachTheLastLine();
    void selectionByMouseAndKeyboardCopiesExactlyIt();
    void shortTextsNeedNoScrollBar();
    void copyWithoutSelectionCopiesNothing();
    void contextMenuOffersCopyAndSelectAll();
    void tagColourMarksExactlyTheTags();
    void assistiveTechnologyReadsTextCaretAndSelection();
    void scriptsArePlacedAsTheyAreShaped_data();
    void scriptsArePlacedAsTheyAreShaped();
    void selectionCoversExactlyTheGlyphsOfAWord();
    void arrowsFollowTheDirectionOfTheLine();
    void wordStepsNeverStopInsideACharacter();
    void everyPieceOfALongLineRunsInTheLinesDirection();
    void everyLineStandsOnTheSameBaseline();
    void aSelectedLineBreakCoversNoLetter();
};

void PreviewTest::everyCharacterCanBeScrolledIntoView_data()
{
    QTest::addColumn<QString>("text");
    QString minified = randomText(7, 17 * 1024, false); // one line of 17 KB
    QTest::newRow("17 KB on one line") << minified;
    QString lines;
    for (int i = 0; i < 50000; ++i)
        lines += u"<li>line %1</li>\n"_s.arg(i);
    QTest::newRow("50,000 lines") << lines;
    QTest::newRow("a run with no spaces") << QString(3000, u'x') + u" tail"_s;
    QTest::newRow("mixed breaks and pairs") << randomText(11, 20000, true);
    // Long lines are laid out in pieces; none may cut a character in two.
    QTest::newRow("accents and clusters with no spaces") << (u"e\u0301\u0915\u094d\u0937\U0001F44D\U0001F3FD"_s).repeated(2000);
}

void PreviewTest::everyCharacterCanBeScrolledIntoView()
{
    QFETCH(QString, text);
    ShownPreview shown;
    shown.show(text);
    const Ranges painted = pageThrough(shown);
    checkEveryCharacterPainted(text, painted);
    // A character as the reader sees it, a surrogate pair or a base with its
    // marks, is never split between lines.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (const auto &[start, end] : painted) {
        characters.setPosition(int(start));
        QVERIFY2(characters.isAtBoundary(), qPrintable(u"a line starts inside a character at %1"_s.arg(start)));
    }
}

void PreviewTest::scrollBarAndEndKeyReachTheLastLine()
{
    ShownPreview shown;
    const QString text = randomText(3, 200000, false) + u"THE END"_s;
    shown.show(text);
    // Ctrl+End shows the last line.
    shown.view.setFocus();
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    shown.view.viewport()->repaint();
    QCOMPARE(shown.view.paintedLines().last().second, text.size());
    QCOMPARE(shown.view.cursorPosition(), text.size());

    // The scroll bar covers the whole text, and a place in the middle of the
    // long line shows the same lines as scrolling there would.
    QScrollBar *bar = shown.view.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(qsizetype(bar->maximum()), shown.view.topPosition());
    bar->setValue(int(text.size() / 2));
    shown.view.viewport()->repaint();
    const qsizetype top = shown.view.topPosition();
    QVERIFY(top <= text.size() / 2);
    qsizetype walked = 0;
    while (walked >= 0 && walked < top)
        walked = shown.view.nextVisualLine(walked);
    QCOMPARE(walked, top);
    QVERIFY(shown.view.visualLineEnd(top) > text.size() / 2);
    // One line down and back up again.
    const qsizetype next = shown.view.nextVisualLine(top);
    QCOMPARE(shown.view.previousVisualLine(next), top);
}

void PreviewTest::selectionByMouseAndKeyboardCopiesExactlyIt()
{
    ShownPreview shown;
    const QString text = u"<p>Caf\u00e9 \U0001F600 smile</p>\nsecond line with words\n"_s;
    shown.show(text);
    QWidget *viewport = shown.view.viewport();

    // A drag from "Caf" to "smile".
    const qsizetype from = text.indexOf(u"Caf"_s), to = text.indexOf(u"smile"_s);
    QTest::mousePress(viewport, Qt::LeftButton, {}, shown.view.characterRect(from).topLeft().toPoint() + QPoint(1, 2));
    QTest::mouseMove(viewport, shown.view.characterRect(to).topLeft().toPoint() + QPoint(1, 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, shown.view.characterRect(to).topLeft().toPoint() + QPoint(1, 2));
    QCOMPARE(shown.view.selectedText(), text.mid(from, to - from));
    QTest::keySequence(&shown.view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Caf\u00e9 \U0001F600 "_s);

    // Shift+click extends it to the start of the second line.
    const qsizetype second = text.indexOf(u"second"_s);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, shown.view.characterRect(second).topLeft().toPoint() + QPoint(1, 2));
    QCOMPARE(shown.view.selectedText(), text.mid(from, second - from));

    // Shift+Right over the emoji takes both of its halves.
    const qsizetype emoji = text.indexOf(u"\U0001F600"_s);
    shown.view.setSelection(emoji, emoji);
    QTest::keyClick(&shown.view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(shown.view.selectedText(), u"\U0001F600"_s);
    QTest::keyClick(&shown.view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&shown.view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(shown.view.selectedText(), u"\U0001F600"_s);

    // Shift+Down from the start selects the whole first line and its break.
    shown.view.setSelection(0, 0);
    QTest::keyClick(&shown.view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(shown.view.selectedText(), text.left(text.indexOf(u'\n') + 1));

    // A double-click selects a word.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, shown.pointOf(text.indexOf(u"words"_s) + 2));
    QCOMPARE(shown.view.selectedText(), u"words"_s);

    // Ctrl+A and Ctrl+C take everything.
    QTest::keySequence(&shown.view, QKeySequence::SelectAll);
    QTest::keySequence(&shown.view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QCOMPARE(shown.view.toPlainText(), text); // read-only: typing changes nothing
    QTest::keyClicks(&shown.view, u"xyz"_s);
    QCOMPARE(shown.view.toPlainText(), text);
}

void PreviewTest::shortTextsNeedNoScrollBar()
{
    ShownPreview shown;
    shown.show(u"<p>one</p>\n<p>two</p>"_s);
    QCOMPARE(shown.view.verticalScrollBar()->maximum(), 0);
    QVERIFY(!shown.view.verticalScrollBar()->isVisible());
    // A text one line longer than the view scrolls by exactly that line.
    QString lines;
    for (int i = 0; i < shown.view.visibleLineCount() + 1; ++i)
        lines += u"line %1\n"_s.arg(i);
    lines.chop(1);
    shown.show(lines);
    QCOMPARE(shown.view.verticalScrollBar()->maximum(), int(lines.indexOf(u'\n') + 1));
}

void PreviewTest::copyWithoutSelectionCopiesNothing()
{
    ShownPreview shown;
    shown.show(u"<b>bold</b>"_s);
    QGuiApplication::clipboard()->setText(u"kept"_s);
    shown.view.setFocus();
    QTest::keySequence(&shown.view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"kept"_s);
}

void PreviewTest::contextMenuOffersCopyAndSelectAll()
{
    ShownPreview shown;
    shown.show(u"<b>bold</b>"_s);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), shown.view.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(shown.view.viewport(), &event);
    auto *menu = shown.view.findChild<QMenu *>();
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text().remove(u'&'));
    }
    QCOMPARE(texts, (QStringList{u"Copy"_s, u"Select All"_s}));
    QVERIFY(!menu->actions().first()->isEnabled()); // nothing selected yet
    menu->actions().last()->trigger();
    QCOMPARE(shown.view.selectedText(), u"<b>bold</b>"_s);
    menu->close();
}

void PreviewTest::tagColourMarksExactlyTheTags()
{
    ShownPreview shown;
    for (quint32 seed = 1; seed <= 21; ++seed) {
        // The last is one line long enough to be laid out in pieces.
        const QString text = randomText(seed, seed == 21 ? 3 * PreviewView::kLongLine : 3000, seed % 2);
        shown.show(text);
        QList<bool> marked(text.size(), false), drawn(text.size(), false);
        // Page through, collecting what each paint coloured.
        shown.view.setFocus();
        QTest::keyClick(&shown.view, Qt::Key_Home, Qt::ControlModifier);
        for (qsizetype lastTop = -1; shown.view.cursorPosition() != text.size() || shown.view.topPosition() != lastTop;) {
            lastTop = shown.view.topPosition();
            shown.view.viewport()->repaint();
            for (const auto &[start, end] : shown.view.paintedLines())
                for (qsizetype i = start; i < end; ++i)
                    drawn[i] = true;
            for (const auto &[start, end] : shown.view.paintedTags())
                for (qsizetype i = start; i < end; ++i)
                    marked[i] = true;
            QTest::keyClick(&shown.view, Qt::Key_PageDown);
        }
        QList<bool> expected(text.size(), false);
        for (const auto &[start, end] : tagRangesByTheRule(text))
            for (qsizetype i = start; i < end; ++i)
                expected[i] = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (drawn.at(i) && marked.at(i) != expected.at(i))
                QFAIL(qPrintable(u"seed %1: character %2 ('%3') is %4 in the tag colour"_s.arg(seed).arg(i).arg(text.at(i))
                                     .arg(expected.at(i) ? u"not"_s : u"wrongly"_s)));
        }
        QVERIFY(!drawn.contains(false) || text.contains(u'\n'));
    }
    // The default marker agrees with the plain function on any stretch.
    const QString text = randomText(99, 5000, true);
    const auto mask = [&](const Ranges &ranges) {
        QList<bool> in(text.size(), false);
        for (const auto &[start, end] : ranges)
            for (qsizetype i = start; i < end; ++i)
                in[i] = true;
        return in;
    };
    QCOMPARE(mask(PreviewView::tagRanges(text, 0, text.size())), mask(tagRangesByTheRule(text)));
    QCOMPARE(mask(PreviewView::tagRanges(text, 1234, text.size())).mid(1234), mask(tagRangesByTheRule(text)).mid(1234));
}

void PreviewTest::assistiveTechnologyReadsTextCaretAndSelection()
{
    ShownPreview shown;
    const QString text = u"<p>Read me</p>"_s;
    shown.show(text);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&shown.view);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().readOnly);
    QAccessibleTextInterface *textInterface = accessible->textInterface();
    QVERIFY(textInterface);
    QCOMPARE(textInterface->characterCount(), int(text.size()));
    QCOMPARE(textInterface->text(3, 7), u"Read"_s);
    shown.view.setSelection(3, 7);
    QCOMPARE(textInterface->selectionCount(), 1);
    int start = -1, end = -1;
    textInterface->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(3, 7));
    QCOMPARE(textInterface->cursorPosition(), 7);
    textInterface->setCursorPosition(2);
    QCOMPARE(shown.view.cursorPosition(), 2);
    QCOMPARE(textInterface->selectionCount(), 0);
}

void PreviewTest::scriptsArePlacedAsTheyAreShaped_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::newRow("Arabic") << u"<p>\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645</p>"_s;
    QTest::newRow("Hebrew with Latin") << u"<b>\u05e9\u05dc\u05d5\u05dd</b> and Latin \u05e2\u05d5\u05dc\u05dd 42 "_s;
    QTest::newRow("Devanagari") << u"<h1>\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e \u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f</h1>"_s;
    QTest::newRow("Thai") << u"<td>\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01</td> "_s;
    QTest::newRow("combining accents") << u"<i>Cafe\u0301 re\u0301sume\u0301 n\u0303o\u0308</i> "_s;
    QTest::newRow("family emoji") << u"<p>\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 family \U0001F44D\U0001F3FD</p> "_s;
}

// The preview wraps, places the caret and takes clicks where QTextLayout
// shapes the text, in any script and in either direction.
void PreviewTest::scriptsArePlacedAsTheyAreShaped()
{
    QFETCH(QString, phrase);
    ShownPreview shown;
    // Long enough to wrap to a few lines, short enough to be on screen whole.
    QString text = phrase;
    while (ReferenceLayout(shown.view, text).layout.lineCount() < 3)
        text += phrase;
    shown.show(text);
    shown.view.setFocus();
    const ReferenceLayout reference(shown.view, text);
    QVERIFY(reference.layout.lineCount() <= shown.view.visibleLineCount());

    // The same visual lines.
    Ranges lines;
    for (int i = 0; i < reference.layout.lineCount(); ++i) {
        const QTextLine line = reference.layout.lineAt(i);
        lines.append({line.textStart(), line.textStart() + line.textLength()});
    }
    QCOMPARE(shown.view.paintedLines(), lines);

    // The caret where the layout puts it, at every caret position.
    const QList<int> positions = reference.cursorPositions();
    for (int position : positions) {
        const QTextLine line = reference.layout.lineForTextPosition(position).isValid()
            ? reference.layout.lineForTextPosition(position)
            : reference.layout.lineAt(reference.layout.lineCount() - 1);
        const QRectF caret = shown.view.cursorRect(position);
        QVERIFY2(qAbs(caret.x() - (PreviewView::kMargin + line.cursorToX(position))) < 0.01,
                 qPrintable(u"offset %1: x %2, the layout's %3"_s.arg(position).arg(caret.x())
                                .arg(PreviewView::kMargin + line.cursorToX(position))));
        QVERIFY2(qRound(caret.top()) == line.lineNumber() * qRound(caret.height()),
                 qPrintable(u"offset %1 on the wrong line"_s.arg(position)));
    }

    // Right and Left step over whole characters as the layout sees them.
    shown.view.setSelection(0, 0);
    for (int i = 1; i < positions.size(); ++i) {
        QTest::keyClick(&shown.view, Qt::Key_Right);
        QCOMPARE(shown.view.cursorPosition(), qsizetype(positions.at(i)));
    }
    for (int i = int(positions.size()) - 2; i >= 0; --i) {
        QTest::keyClick(&shown.view, Qt::Key_Left);
        QCOMPARE(shown.view.cursorPosition(), qsizetype(positions.at(i)));
    }

    // A click at the centre of a character puts the caret on one side of it.
    for (int i = 0; i + 1 < positions.size(); ++i) {
        const int from = positions.at(i), to = positions.at(i + 1);
        const QTextLine line = reference.layout.lineForTextPosition(from);
        if (to > line.textStart() + line.textLength())
            continue;
        // The character's own edges: at a change of direction its caret
        // positions stand apart from its glyphs.
        const qreal a = line.cursorToX(from, QTextLine::Leading), b = line.cursorToX(from, QTextLine::Trailing);
        if (qAbs(b - a) < 4)
            continue; // too narrow to aim at
        const QPoint centre(qRound(PreviewView::kMargin + (a + b) / 2), int(shown.view.cursorRect(from).center().y()));
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, centre);
        // The caret stands at one of the glyph's edges on its line; where
        // the direction changes, that edge may be another offset's place.
        const qsizetype caret = shown.view.cursorPosition();
        const QRectF at = shown.view.cursorRect(caret);
        const qreal left = PreviewView::kMargin + qMin(a, b), right = PreviewView::kMargin + qMax(a, b);
        QVERIFY2(at.contains(QPointF(at.x(), centre.y()))
                     && (qAbs(at.x() - left) < 0.5 || qAbs(at.x() - right) < 0.5),
                 qPrintable(u"a click inside [%1, %2), drawn at [%3, %4], put the caret at %5, drawn at %6"_s.arg(from)
                                .arg(to).arg(left).arg(right).arg(caret).arg(at.x())));
    }
}

// The highlight of a selected word is drawn over its glyphs and nothing else:
// its columns are those between the word's ends as the layout places them.
void PreviewTest::selectionCoversExactlyTheGlyphsOfAWord()
{
    ShownPreview shown;
    QPalette colours = shown.view.palette();
    const QColor highlight(255, 0, 0), highlighted(0, 0, 255);
    colours.setColor(QPalette::Highlight, highlight);
    colours.setColor(QPalette::HighlightedText, highlighted);
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    shown.view.setPalette(colours);
    // Each word lies inside a run of its own direction, where its ends have one x each.
    const QString text = u"Latin \u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u064a\u0627 and it "
                         u"\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e \u0938\u092c"_s;
    shown.show(text);
    const ReferenceLayout reference(shown.view, text);
    QCOMPARE(reference.layout.lineCount(), 1);
    const QTextLine line = reference.layout.lineAt(0);
    for (const QString &word : {u"\u0628\u0627\u0644\u0639\u0627\u0644\u0645"_s, u"\u0926\u0941\u0928\u093f\u092f\u093e"_s,
                                u"and"_s}) {
        const int from = int(text.indexOf(word)), to = from + int(word.size());
        // A double-click selects the word whole, its vowel signs included.
        const qreal middle = PreviewView::kMargin + (line.cursorToX(from) + line.cursorToX(to)) / 2;
        QTest::mouseDClick(shown.view.viewport(), Qt::LeftButton, {},
                           QPoint(qRound(middle), int(shown.view.cursorRect(from).center().y())));
        QCOMPARE(shown.view.selectedText(), word);
        QCOMPARE(shown.view.selectionStart(), qsizetype(from));
        const QImage image = shown.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = image.devicePixelRatio();
        const qreal left = PreviewView::kMargin + qMin(line.cursorToX(from), line.cursorToX(to));
        const qreal right = PreviewView::kMargin + qMax(line.cursorToX(from), line.cursorToX(to));
        int first = image.width(), last = -1, ink = 0;
        const QRectF band = shown.view.cursorRect(from);
        for (int y = int(band.top() * dpr); y < int(band.bottom() * dpr); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == highlight) {
                    first = qMin(first, x);
                    last = qMax(last, x);
                }
            }
        }
        for (int y = 0; y < int(shown.view.cursorRect(from).bottom() * dpr); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The word's ink is drawn in the selected text's colour, and only between its ends.
                if (pixel.blue() > 128 && pixel.red() < 128 && pixel.green() < 128) {
                    ++ink;
                    QVERIFY2(x / dpr >= left - 1 && x / dpr <= right + 1,
                             qPrintable(u"%1: selected ink at %2 outside [%3, %4]"_s.arg(word).arg(x / dpr).arg(left).arg(right)));
                }
            }
        }
        QVERIFY2(last >= 0, qPrintable(word));
        QVERIFY2(qAbs(first / dpr - left) <= 1 && qAbs((last + 1) / dpr - right) <= 1,
                 qPrintable(u"%1: highlight [%2, %3], the layout's [%4, %5]"_s.arg(word).arg(first / dpr).arg((last + 1) / dpr)
                                .arg(left).arg(right)));
        QVERIFY2(ink > 0, qPrintable(word));
    }
}

// Left and Right go the way the arrow points where they can: in a line that
// runs right to left, Left goes on through the text and Right goes back, as
// in the system's own text boxes; Shift and Ctrl go the same ways.
void PreviewTest::arrowsFollowTheDirectionOfTheLine()
{
    ShownPreview shown;
    const QString hebrew = u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd abc"_s;
    const QString text = u"abc\n"_s + hebrew + u"\nxyz"_s;
    shown.show(text);
    shown.view.setFocus();
    const qsizetype start = 4, end = start + hebrew.size();
    const QList<int> positions = ReferenceLayout(shown.view, hebrew).cursorPositions();

    // From the start of the right-to-left line, Left goes through every
    // caret position of it and on to the next line; the first step is to
    // the left of where the caret stood.
    shown.view.setSelection(start, start);
    const qreal home = shown.view.cursorRect(start).x();
    for (int i = 1; i < positions.size(); ++i) {
        QTest::keyClick(&shown.view, Qt::Key_Left);
        QCOMPARE(shown.view.cursorPosition(), start + positions.at(i));
        if (i == 1)
            QVERIFY2(shown.view.cursorRect(shown.view.cursorPosition()).x() < home,
                     qPrintable(u"Left moved the caret from x %1 to %2"_s.arg(home).arg(shown.view.cursorRect(start + 1).x())));
    }
    QTest::keyClick(&shown.view, Qt::Key_Left);
    QCOMPARE(shown.view.cursorPosition(), end + 1);
    // From its end, Right comes back the same way, and on to the line above.
    shown.view.setSelection(end, end);
    for (int i = int(positions.size()) - 2; i >= 0; --i) {
        QTest::keyClick(&shown.view, Qt::Key_Right);
        QCOMPARE(shown.view.cursorPosition(), start + positions.at(i));
    }
    QTest::keyClick(&shown.view, Qt::Key_Right);
    QCOMPARE(shown.view.cursorPosition(), start - 1);

    // Shift+Left selects the line's first letter, Ctrl+Left its first word.
    shown.view.setSelection(start, start);
    QTest::keyClick(&shown.view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(shown.view.selectedText(), hebrew.left(1));
    shown.view.setSelection(start, start);
    QTest::keyClick(&shown.view, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(shown.view.selectedText(), hebrew.left(4));

    // In the left-to-right lines around it, Left goes back.
    shown.view.setSelection(2, 2);
    QTest::keyClick(&shown.view, Qt::Key_Left);
    QCOMPARE(shown.view.cursorPosition(), 1);
    shown.view.setSelection(text.size(), text.size());
    QTest::keyClick(&shown.view, Qt::Key_Left);
    QCOMPARE(shown.view.cursorPosition(), text.size() - 1);
}

// Ctrl+Right and Ctrl+Left go from word to word, and never leave the caret
// inside an emoji sequence or between a letter and its marks.
void PreviewTest::wordStepsNeverStopInsideACharacter()
{
    ShownPreview shown;
    const QString text = u"<p>\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\U0001F468\u200D\U0001F469\u200D\U0001F466 family "
                         u"\U0001F44D\U0001F3FDok Cafe\u0301\u0301 \u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f!\U0001F600x</p>"_s;
    shown.show(text);
    shown.view.setFocus();
    const QList<int> positions = ReferenceLayout(shown.view, text).cursorPositions();
    for (int from : positions) {
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left}) {
            shown.view.setSelection(from, from);
            QTest::keyClick(&shown.view, key, Qt::ControlModifier);
            const qsizetype to = shown.view.cursorPosition();
            QVERIFY2(positions.contains(int(to)),
                     qPrintable(u"Ctrl+%1 from %2 stopped inside a character, at %3"_s
                                    .arg(key == Qt::Key_Right ? u"Right"_s : u"Left"_s).arg(from).arg(to)));
            const bool moved = key == Qt::Key_Right ? to > from || from == text.size() : to < from || from == 0;
            QVERIFY2(moved, qPrintable(u"Ctrl+arrow from %1 stayed"_s.arg(from)));
        }
    }
    // Two steps from before the families select both of them, whole.
    shown.view.setSelection(3, 3);
    QTest::keyClick(&shown.view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&shown.view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(shown.view.selectedText().startsWith(text.mid(3, text.indexOf(u" family"_s) - 3)),
             qPrintable(shown.view.selectedText()));
}

// A line long enough to be laid out in pieces runs in the direction of its
// first strong character in every piece, whatever a piece starts with: a
// right-to-left word followed by a Latin one stands to the left of it in a
// left-to-right line, and a Latin word followed by a right-to-left one to its
// right in a right-to-left line.
void PreviewTest::everyPieceOfALongLineRunsInTheLinesDirection()
{
    ShownPreview shown;
    const QString shalom = u"\u05e9\u05dc\u05d5\u05dd"_s;
    const auto filled = [](QString start) {
        while (start.size() < PreviewView::kLongLine)
            start += u"ab "_s;
        return start.left(PreviewView::kLongLine - 1) + u' ';
    };
    struct Case
    {
        QString line;
        QString first, second; // the first two words of the second piece
    };
    const QList<Case> cases{{filled(u"<p>"_s) + shalom + u" abc "_s + filled(QString()), shalom, u"abc"_s},
                            {filled(shalom + u" "_s) + u"abc "_s + shalom + u" "_s + filled(QString()), u"abc"_s, shalom}};
    for (const Case &c : cases) {
        QCOMPARE(c.line.mid(PreviewView::kLongLine - 1, c.first.size() + 1), u' ' + c.first);
        shown.show(c.line);
        shown.view.scrollToOffset(PreviewView::kLongLine);
        shown.view.viewport()->repaint();
        QCOMPARE(shown.view.topPosition(), PreviewView::kLongLine); // the second piece starts a visual line
        const qsizetype first = PreviewView::kLongLine, second = c.line.indexOf(c.second, first + c.first.size());
        const QRectF a = shown.view.characterRect(first), b = shown.view.characterRect(second);
        QVERIFY(!a.isNull() && !b.isNull());
        QCOMPARE(a.y(), b.y());
        // The right-to-left word stands left of the Latin one in either line.
        const QRectF rtl = c.first == shalom ? a : b, latin = c.first == shalom ? b : a;
        QVERIFY2(rtl.x() < latin.x(), qPrintable(u"in a %1 line, \"%2\" at x %3 and \"%4\" at x %5"_s
                                                      .arg(c.line.isRightToLeft() ? u"right-to-left"_s : u"left-to-right"_s, c.first)
                                                      .arg(a.x())
                                                      .arg(c.second)
                                                      .arg(b.x())));
    }
}

// Lines are a fixed height apart, and the text of each stands as far below
// its line's top as on any other line, whatever fonts its scripts take: a
// line in Devanagari or Thai, whose fonts reach higher, is not pushed down
// onto the next one.
void PreviewTest::everyLineStandsOnTheSameBaseline()
{
    ShownPreview shown;
    QPalette colours = shown.view.palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    shown.view.setPalette(colours);
    const QString text = u"<b>Latin</b>\n<b>\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e</b>\n"
                         u"<b>\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01</b>\n"
                         u"<b>\u0645\u0631\u062d\u0628\u0627</b>\n<b>\U0001F468\u200D\U0001F469\u200D\U0001F467</b>\n<b>Latin</b>"_s;
    shown.show(text);
    const QImage image = shown.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    // How far below its line's top the lowest ink of the line's "b" lies.
    QList<int> depths;
    for (qsizetype start = 0; start >= 0 && start < text.size();) {
        const QRectF b = shown.view.characterRect(start + 1);
        QVERIFY(!b.isNull());
        int lowest = -1;
        for (int y = int(b.top() * dpr); y < int(b.bottom() * dpr); ++y)
            for (int x = int(b.left() * dpr); x < int(b.right() * dpr); ++x)
                if (QColor(image.pixel(x, y)).lightness() < 200)
                    lowest = y;
        depths.append(lowest - int(b.top() * dpr));
        const qsizetype next = text.indexOf(u'\n', start);
        start = next < 0 ? -1 : next + 1;
    }
    QCOMPARE(depths.size(), 6);
    for (int depth : depths)
        QVERIFY2(depth == depths.first(), qPrintable(u"depths of the lines' ink: %1"_s.arg(
                                                        [&] { QStringList d; for (int v : depths) d << QString::number(v); return d.join(u", "_s); }())));
}

// A selected line break shows as a little highlight beyond the end of its
// line's text, on the side the line runs to, and never over a letter: not
// where the line ends in a right-to-left word, nor in a right-to-left line.
void PreviewTest::aSelectedLineBreakCoversNoLetter()
{
    ShownPreview shown;
    const QString text = u"abc \u05e9\u05dc\u05d5\u05dd\n\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n"
                         u"\u05e9\u05dc\u05d5\u05dd abc\nLatin words\nend"_s;
    shown.show(text);
    const auto picture = [&](qsizetype from, qsizetype to) {
        shown.view.setSelection(to, from); // the caret at the line's start in both pictures
        return shown.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (qsizetype start = 0, end = text.indexOf(u'\n'); end >= 0; start = end + 1, end = text.indexOf(u'\n', start)) {
        // The line's letters lie between these edges.
        qreal left = qInf(), right = -qInf();
        for (qsizetype i = start; i < end; ++i) {
            const QRectF r = shown.view.characterRect(i);
            left = qMin(left, r.left());
            right = qMax(right, r.right());
        }
        const QRectF band = shown.view.cursorRect(start);
        const QImage without = picture(start, end), with = picture(start, end + 1);
        const qreal dpr = with.devicePixelRatio();
        int changed = 0;
        for (int y = int(band.top() * dpr); y < int(band.bottom() * dpr); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) == without.pixel(x, y))
                    continue;
                ++changed;
                QVERIFY2(x / dpr < left - 0.5 || x / dpr >= right - 0.5,
                         qPrintable(u"line %1: the break's highlight at x %2, over its letters in [%3, %4]"_s
                                        .arg(text.mid(start, end - start)).arg(x / dpr).arg(left).arg(right)));
            }
        }
        QVERIFY2(changed > 0, qPrintable(u"line %1: the selected break does not show"_s.arg(text.mid(start, end - start))));
    }
}

QUILLMARK_GUI_TEST_MAIN(PreviewTest)
#include "tst_preview.moc"
