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
// wrapped line ends after a space, unless its piece of text has none.
void checkEveryCharacterPainted(const QString &text, const Ranges &painted)
{
    QList<bool> seen(text.size(), false);
    for (const auto &[start, end] : painted) {
        for (qsizetype i = start; i < end; ++i)
            seen[i] = true;
        const bool wrapped = end < text.size() && !isBreak(text.at(end));
        if (wrapped && end > start) {
            const QStringView piece = QStringView(text).mid(start, end - start);
            QVERIFY2(piece.back() == u' ' || !piece.contains(u' '),
                     qPrintable(u"a break inside \"%1\""_s.arg(piece.right(40))));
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
}

void PreviewTest::everyCharacterCanBeScrolledIntoView()
{
    QFETCH(QString, text);
    ShownPreview shown;
    shown.show(text);
    const Ranges painted = pageThrough(shown);
    checkEveryCharacterPainted(text, painted);
    // A surrogate pair is never split between lines.
    for (const auto &[start, end] : painted) {
        QVERIFY(!text.at(start).isLowSurrogate());
        QVERIFY(end == text.size() || !text.at(end).isLowSurrogate());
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
    for (quint32 seed = 1; seed <= 20; ++seed) {
        const QString text = randomText(seed, 3000, seed % 2);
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

QUILLMARK_GUI_TEST_MAIN(PreviewTest)
#include "tst_preview.moc"
