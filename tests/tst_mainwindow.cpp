/*
 * Drives the main window and the results window through the Program fixture, acting by clicks, key
 * presses and pointer moves and then checking what each action did to the file list, the progress
 * bar, the pointer and the converted texts. Each test builds its own Program and calls start() to
 * get the first window, or convert() to go straight to results. It then reads back the dialogs and
 * message boxes recorded in program.script, the shared Globals::ConvertedTexts, and
 * program.results(), which stays null until a run loads the results window. Conversion tests write
 * their pages into a QTemporaryDir with TestFiles::write and add the paths it returns.
 */
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "engine/ChangeCase.h"
#include "shell/FileListView.h"
#include "results/PreviewView.h"
#include "shell/Controls.h"
#include "shell/Main.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QClipboard>
#include <QSignalSpy>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace {
// Selects row (1-based) of a list by clicking it.
void clickRow(FileListView *list, int row)
{
    // row - 1 turns the 1-based row into the model's 0-based index, so clickRow(list, 2) clicks
    // the centre of model row 1; the click goes to the viewport because item views take mouse
    // input there.
    const QRect rect = list->visualRect(list->model()->index(row - 1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

void moveOver(QWidget *widget)
{
    // Processing events after the move lets the enter and hover handlers run before the caller
    // reads the pointer or cursor.
    QTest::mouseMove(widget, widget->rect().center());
    QCoreApplication::processEvents();
}
} // namespace

// Each private slot is one test case; a slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsAsDesigned();
    void htmlNameTestLooksAtThePathsEnd_data();
    void htmlNameTestLooksAtThePathsEnd();
    void keepsDuplicatesAndRemovesOneRowPerAction();
    void clearListEmptiesTheList();
    void hoverNeverHidesTheBusyPointer();
    void runConvertsEveryRowAndSwapsWindows();
    void progressIsShownOnceAFrameAndThePointerOnceARun();
    void runReportsUnreadableFilesAndStaysAligned();
    void runOverEmptyListOnlyEmptiesConvertedTexts();
    void secondRunAfterBackReplacesEverything();
    void previewFollowsClicksAndKeyReleases();
    void closingEitherWindowEndsTheProgram();
    void loadFailuresAreShownAndTheWindowStaysUsable();
    void handPictureComesFromTheCursorFile();
    void previewShowsLongTextsWhole();
    void keyboardPressesFocusedButtonsAndEscapeGoesBack();
    void folderDialogStartsAtTheChosenFolder();
    void namesWithControlCharactersShowOnOneLine();
};

// Startup state: the first option is checked, the list header and width are set, the bar runs 0 to
// 100, and no dialog is shown.
void MainWindowTest::loadsAsDesigned()
{
    Program program;
    Form1 &form = program.start();
    QCOMPARE(form.windowTitle(), u"Quillmark"_s);
    QVERIFY(form.Option1->isChecked());
    QVERIFY(!form.Option2->isChecked());
    QCOMPARE(form.files().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"HTML File(s)"_s);
    // At 15 twips a pixel, 7000 twips is 466.67 pixels, which rounds to 467.
    QCOMPARE(form.ListView1->header()->sectionSize(0), 467); // 7000 twips
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.PushButton2->text(), u"Start Changing"_s);
    QVERIFY(form.ListView1->toolTip().startsWith(u"Drag and drop files here."_s));
    QVERIFY(!program.results()); // the results window loads on first use
    // Loading shows no dialog, because shown records every dialog the platform is asked to open.
    QCOMPARE(program.script.shown.size(), 0);
}

void MainWindowTest::htmlNameTestLooksAtThePathsEnd_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("passes");
    QTest::newRow("htm") << u"/a/page.htm"_s << true;
    QTest::newRow("upper HTML") << u"/a/PAGE.HTML"_s << true;
    QTest::newRow("xhtml") << u"a.xhtml"_s << true;
    QTest::newRow("shtm") << u"a.shtm"_s << true;
    // Only the end of the path is tested, so a name ending in htm passes even without a dot before
    // it.
    QTest::newRow("no dot") << u"/a/readmehtm"_s << true;
    // Here ".bak" comes after ".htm", and because only the path's end counts the name fails.
    QTest::newRow("bak after htm") << u"page.htm.bak"_s << false;
    QTest::newRow("htmx") << u"page.htmx"_s << false;
    QTest::newRow("txt") << u"/a/page.txt"_s << false;
    // Two characters cannot hold a three-letter ending, so this path is rejected.
    QTest::newRow("shorter than three") << u"tm"_s << false;
}

void MainWindowTest::htmlNameTestLooksAtThePathsEnd()
{
    QFETCH(QString, path);
    QFETCH(bool, passes);
    Program program;
    Form1 &form = program.start();
    form.AddFileToList(path);
    // A rejected path adds no row, and the next check shows it raises no message either.
    QCOMPARE(form.count(), passes ? 1 : 0);
    QCOMPARE(program.script.shown.size(), 0);
}

void MainWindowTest::keepsDuplicatesAndRemovesOneRowPerAction()
{
    Program program;
    Form1 &form = program.start();
    for (const QString &path : {u"/x/a.htm"_s, u"/x/b.htm"_s, u"/x/a.htm"_s, u"/x/c.htm"_s})
        form.AddFileToList(path);
    QCOMPARE(form.count(), 4);
    // With paths a, b, a, c, rowText(3) gives the second a.htm, so rowText counts rows from 1 and
    // keeps duplicates.
    QCOMPARE(form.rowText(3), u"/x/a.htm"_s);

    // Nothing selected: Delete removes nothing and says nothing.
    form.ListView1->setFocus();
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    QCOMPARE(form.count(), 4);

    clickRow(form.ListView1, 2);
    // Backspace and letter keys are not removal keys, so with row 2 selected the count stays at 4.
    QTest::keyClick(form.ListView1, Qt::Key_Backspace);
    QTest::keyClick(form.ListView1, Qt::Key_A);
    QCOMPARE(form.count(), 4);
    // Delete removes only the selected row 2, b.htm, which leaves a, a, c.
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    QCOMPARE(form.files().paths(), (QStringList{u"/x/a.htm"_s, u"/x/a.htm"_s, u"/x/c.htm"_s}));

    const QRect first = form.ListView1->visualRect(form.files().index(0, 0));
    // A double-click on a row removes that row, so a, a, c becomes a, c.
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(form.files().paths(), (QStringList{u"/x/a.htm"_s, u"/x/c.htm"_s}));
    QCOMPARE(program.script.shown.size(), 0);
    // The row that moved under the pointer is not selected: Delete now removes nothing.
    QCOMPARE(form.ListView1->selectedRow(), 0);
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    QCOMPARE(form.count(), 2);

    // A removal leaves no row selected: further presses of Delete remove nothing.
    for (const char *name : {"d", "e", "f", "g"})
        form.appendRow(u"/x/%1.htm"_s.arg(QLatin1String(name)));
    // After the appends the list is a, c, d, e, f, g; row 2 is c, and only the first of the three
    // Deletes removes anything.
    clickRow(form.ListView1, 2);
    for (int press = 0; press < 3; ++press)
        QTest::keyClick(form.ListView1, Qt::Key_Delete);
    QCOMPARE(form.files().paths(), (QStringList{u"/x/a.htm"_s, u"/x/d.htm"_s, u"/x/e.htm"_s, u"/x/f.htm"_s, u"/x/g.htm"_s}));
    QCOMPARE(form.ListView1->selectedRow(), 0);

    // A double-click below the last row removes nothing, even with a row selected.
    clickRow(form.ListView1, 1);
    const QRect last = form.ListView1->visualRect(form.files().index(form.count() - 1, 0));
    // This makes sure there is empty viewport space below the last row, so the double-click 15
    // pixels under it lands on no row.
    QVERIFY(last.bottom() + 20 < form.ListView1->viewport()->height());
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 15));
    QCOMPARE(form.count(), 5);
}

void MainWindowTest::clearListEmptiesTheList()
{
    Program program;
    Form1 &form = program.start();
    form.appendRow(u"/x/notes.txt"_s);
    form.appendRow(u"/x/b.htm"_s);
    // Clear List empties every row, whatever its ending.
    Program::click(form.PushButton3);
    QCOMPARE(form.count(), 0);
    QCOMPARE(program.script.shown.size(), 0);
}

void MainWindowTest::hoverNeverHidesTheBusyPointer()
{
    Program program;
    Form1 &form = program.start();
    moveOver(form.PushButton1);
    // Over a button the pointer value becomes 99, and with no custom cursor file the shape falls
    // back to the pointing hand.
    QCOMPARE(form.pointer().value(), 99);
    QCOMPARE(form.cursor().shape(), Qt::PointingHandCursor); // no HAND-M.CUR beside this program
    moveOver(form.ListView1->viewport());
    QCOMPARE(form.pointer().value(), 0);
    moveOver(form.PushButton2);
    moveOver(form.Frame1);
    // Leaving the buttons for the list or the frame sets the value back to 0.
    QCOMPARE(form.pointer().value(), 0);

    // A value other than 0 is kept across hovers over buttons and the list; only once it is back
    // at 0 does a button hover set 99 again.
    form.pointer().set(11);
    moveOver(form.PushButton5);
    QCOMPARE(form.pointer().value(), 11);
    moveOver(form.ListView1->viewport());
    QCOMPARE(form.pointer().value(), 11);
    form.pointer().set(0);
    moveOver(form.PushButton7);
    QCOMPARE(form.pointer().value(), 99);
}

void MainWindowTest::runConvertsEveryRowAndSwapsWindows()
{
    Program program;
    QTemporaryDir files;
    Form1 &form = program.start();
    const QString a = TestFiles::write(files.filePath(u"a.htm"_s), "<p class=Intro>One</p>");
    const QString b = TestFiles::write(files.filePath(u"b.htm"_s), "<B>Two</B>");
    const QString c = TestFiles::write(files.filePath(u"c.htm"_s), "three");
    for (const QString &path : {a, b, c})
        form.AddFileToList(path);

    // The spy records every value the bar takes during the run, in order.
    QSignalSpy progress(form.ProgressBar1, &QProgressBar::valueChanged);
    // With Option2 chosen, a.htm comes out in lower case, the attribute value Intro included.
    Program::click(form.Option2);
    Program::click(form.PushButton2);

    QList<int> values;
    for (const QList<QVariant> &signal : progress)
        values.append(signal.at(0).toInt());
    // Three files give 100/3 = 33.3 and 200/3 = 66.7, rounded to 33 and 67, then 100; the bar is
    // reset to 0 once the run ends.
    QCOMPARE(values, (QList<int>{33, 67, 100, 0}));

    Form2 *results = program.results();
    QVERIFY(results);
    QVERIFY(results->isVisible());
    // A run hides the first window and shows the results window in its place.
    QVERIFY(!form.isVisible());
    QCOMPARE(results->store().rows().paths(), (QStringList{a, b, c}));
    QCOMPARE(results->store().mTotalTextboxes, 2);
    QCOMPARE(results->Text2->toPlainText(), u"<p class=intro>One</p>"_s);
    QCOMPARE(Globals::ConvertedTexts.size(), 3);
    // Kept as the bytes it is saved as.
    QVERIFY(Globals::ConvertedTexts[1].keptAsBytes);
    QCOMPARE(Globals::ConvertedTexts[1].bytes, QByteArray("<b>Two</b>"));
    QCOMPARE(form.pointer().value(), 0);
    QCOMPARE(program.script.shown.size(), 0);
    QCOMPARE(form.count(), 3); // the list stays as it was
}

namespace {
// Counts the events of one type a watched object gets.
class EventCount : public QObject
{
public:
    // The filter is installed in the constructor, so counting starts with the events that follow
    // construction.
    EventCount(QObject *watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    // The test reads this after the run; it only ever grows.
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A bool adds as 0 or 1, so only events of the watched type are counted.
        count += event->type() == m_type;
        // Returning false hands every event on to its target, so counting does not change what the
        // window does.
        return false;
    }

private:
    QEvent::Type m_type;
};
} // namespace

// A run of many small files moves the bar at most once a frame of the
// screen, and the bar still shows the run's start and its end; the pointer
// turns busy once for the run, not once a file.
void MainWindowTest::progressIsShownOnceAFrameAndThePointerOnceARun()
{
    Program program;
    QTemporaryDir files;
    Form1 &form = program.start();
    const int n = 200;
    for (int i = 0; i < n; ++i)
        form.AddFileToList(TestFiles::write(files.filePath(u"%1.htm"_s.arg(i)), "<P>x</P>"));
    // The scripted clock moves on 1 ms per file, so the run of 200 files spans 200 ms of that
    // clock.
    program.script.clockStep = 1; // a millisecond for each file

    QSignalSpy progress(form.ProgressBar1, &QProgressBar::valueChanged);
    const EventCount pointerChanges(&form, QEvent::CursorChange);
    Program::click(form.PushButton2);
    // Busy at the start, back to the default at the end: a few changes, not two a file.
    QVERIFY2(pointerChanges.count >= 2 && pointerChanges.count <= 8, qPrintable(QString::number(pointerChanges.count)));
    QList<int> values;
    for (const QList<QVariant> &signal : progress)
        values.append(signal.at(0).toInt());
    // 200 / 16 is 12 in integer division, so about one value per 16 ms of the scripted clock is
    // allowed, plus the first, the 100 and the closing 0: at most 15.
    QVERIFY2(values.size() >= 4 && values.size() <= n / 16 + 3, qPrintable(u"%1 values"_s.arg(values.size())));
    // The first value is 1, not 0, so the bar moves as soon as the first of the 200 files is done.
    QCOMPARE(values.first(), 1);
    QCOMPARE(values.mid(values.size() - 2), (QList<int>{100, 0}));
    // The final 0 is left out, because it is the reset and not progress.
    QVERIFY(std::is_sorted(values.cbegin(), values.cend() - 1));
    QCOMPARE(Globals::ConvertedTexts.size(), n);
}

void MainWindowTest::runReportsUnreadableFilesAndStaysAligned()
{
    Program program;
    QTemporaryDir files;
    Form1 &form = program.start();
    // A folder with an .htm name passes the name test but cannot be read as a file.
    QVERIFY(QDir(files.path()).mkdir(u"locked.htm"_s)); // a folder where a file is expected
    form.AddFileToList(files.filePath(u"missing.htm"_s));
    form.AddFileToList(files.filePath(u"locked.htm"_s));
    form.AddFileToList(TestFiles::write(files.filePath(u"good.htm"_s), "<i>ok</i>"));
    Program::click(form.PushButton2);

    // One box for each file that could not be read, the missing one included.
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].text.contains(u"missing.htm"_s));
    QVERIFY(boxes[1].text.contains(u"locked.htm"_s));
    for (const auto &box : boxes)
        QVERIFY(box.text.contains(u"in Plumewright11/7/2013.ChangeCase.ChangeTagCase at line 100\r"_s));
    Form2 *results = program.results();
    // Failed files keep their rows, so row k still lines up with ConvertedTexts[k] and the good
    // file stays at index 2.
    QCOMPARE(results->store().rows().count(), 3);
    // Option1 is the default, so the readable file comes out with its tags in upper case.
    QCOMPARE(results->store().textStoreElement(2), u"<I>ok</I>"_s);
    QCOMPARE(Globals::ConvertedTexts.size(), 3);
    QVERIFY(Globals::ConvertedTexts[0].readFailed);
    QVERIFY(Globals::ConvertedTexts[1].readFailed);
    QVERIFY(!Globals::ConvertedTexts[2].readFailed);
}

void MainWindowTest::runOverEmptyListOnlyEmptiesConvertedTexts()
{
    Program program;
    Form1 &form = program.start();
    ConvertedText old;
    old.text = u"old"_s;
    // A stale entry put in before the run shows that the run clears ConvertedTexts even when it
    // only shows a message.
    Globals::ConvertedTexts.append(old);
    Program::click(form.PushButton2);
    QVERIFY(Globals::ConvertedTexts.isEmpty());
    // The results window is never loaded, and the first window stays shown.
    QVERIFY(!program.results());
    QVERIFY(form.isVisible());
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u"No files added."_s);
    QCOMPARE(boxes[0].title, u"Quillmark"_s);
    QCOMPARE(boxes[0].icon, Platform::Icon::None);
    QCOMPARE(form.pointer().value(), 0);
}

void MainWindowTest::secondRunAfterBackReplacesEverything()
{
    Program program;
    QTemporaryDir files;
    Form1 &form = program.start();
    for (const char *name : {"1.htm", "2.htm", "3.htm"})
        form.AddFileToList(TestFiles::write(files.filePath(QLatin1String(name)), QByteArray("<x>") + name));
    Program::click(form.PushButton2);
    Form2 *results = program.results();
    // Going back hides the results and shows the first window, and leaves the text store with one
    // empty element.
    Program::click(results->PushButton8);
    QVERIFY(form.isVisible());
    QVERIFY(!results->isVisible());
    QCOMPARE(results->store().textStoreSize(), 1);
    QCOMPARE(results->store().textStoreElement(0), QString());
    QCOMPARE(form.count(), 3);

    // The first row is taken out of the model directly, so the second run converts 2.htm and
    // 3.htm.
    form.files().removeAt(0);
    Program::click(form.PushButton2);
    // The same pointer comes back, so the second run reuses the results window rather than
    // building another.
    QCOMPARE(program.results(), results); // loaded once, kept
    QCOMPARE(results->store().rows().count(), 2);
    QCOMPARE(results->store().textStoreSize(), 2);
    QCOMPARE(results->store().mTotalTextboxes, 1);
    QCOMPARE(Globals::ConvertedTexts.size(), 2);
    // The preview shows the new first row, "<x>2.htm" with its tag in upper case, and nothing from
    // the first run.
    QCOMPARE(results->Text2->toPlainText(), u"<X>2.htm"_s);
}

void MainWindowTest::previewFollowsClicksAndKeyReleases()
{
    Program program;
    QTemporaryDir files;
    Form1 &form = program.start();
    form.AddFileToList(TestFiles::write(files.filePath(u"a.htm"_s), "<a>first"));
    // An empty file is previewed as the words "empty file" rather than as blank text.
    form.AddFileToList(TestFiles::write(files.filePath(u"e.htm"_s), ""));
    form.AddFileToList(TestFiles::write(files.filePath(u"c.htm"_s), "<c>third"));
    Program::click(form.PushButton2);
    Form2 *results = program.results();
    // Waiting until the window is exposed gives the rows their geometry before any click is aimed
    // at them.
    QVERIFY(QTest::qWaitForWindowExposed(results));

    // No row selected yet: a key release leaves the preview as it is.
    results->ListView1->setFocus();
    // After a run the first file's text is already shown, and a key release with no row selected
    // leaves it as it is.
    QTest::keyRelease(results->ListView1, Qt::Key_Shift);
    QCOMPARE(results->Text2->toPlainText(), u"<A>first"_s);

    clickRow(results->ListView1, 2);
    QCOMPARE(results->Text2->toPlainText(), u"empty file"_s);
    // Moving the selection down with a key previews the row it lands on.
    QTest::keyClick(results->ListView1, Qt::Key_Down);
    QCOMPARE(results->Text2->toPlainText(), u"<C>third"_s);
    results->Text2->setPlainText(u"scribbled"_s);
    QTest::keyClick(results->ListView1, Qt::Key_Z); // any key copies the selected text again
    QCOMPARE(results->Text2->toPlainText(), u"<C>third"_s);

    // Only a left click previews: a right click on another row changes nothing.
    const QRect first = results->ListView1->visualRect(results->ListView1->model()->index(0, 0));
    // A right click on row 1 neither previews it nor changes the pointer.
    QTest::mouseClick(results->ListView1->viewport(), Qt::RightButton, {}, first.center());
    QCOMPARE(results->Text2->toPlainText(), u"<C>third"_s);
    QCOMPARE(results->pointer().value(), 0);
}

void MainWindowTest::closingEitherWindowEndsTheProgram()
{
    {
        // Each Program lives in its own scope, so each counts its own program end.
        Program program;
        QTemporaryDir files;
        Form1 &form = program.start();
        form.AddFileToList(TestFiles::write(files.filePath(u"a.htm"_s), "<a>x"));
        Program::click(form.PushButton2);
        Form2 *results = program.results();
        // Closing the results window counts one end and empties the preview and the stored text,
        // while ConvertedTexts keeps its entry.
        QVERIFY(results->close());
        QCOMPARE(program.script.programEnds, 1);
        QCOMPARE(results->Text2->toPlainText(), QString());
        QCOMPARE(results->store().textStoreElement(0), QString());
        QCOMPARE(Globals::ConvertedTexts.size(), 1); // closing empties only what is shown
    }
    Program program;
    Form1 &form = program.start();
    // Closing the first window ends the program too, once.
    QVERIFY(form.close());
    QCOMPARE(program.script.programEnds, 1);
}

void MainWindowTest::loadFailuresAreShownAndTheWindowStaysUsable()
{
    Program program;
    // A cursor file that holds no picture and style text with no closing brace are placed beside
    // the program before it starts.
    TestFiles::write(program.beside(u"HAND-M.CUR"_s), "not a picture");
    TestFiles::write(program.beside(u"x/o.cjs"_s), "QWidget { color: red; ");
    Form1 &form = program.start();
    const auto boxes = program.script.messageBoxes();
    // Each failed file gets a box, the style file's first and the cursor's second, and loading
    // goes on after both.
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[0].text.contains(u"o.cjs"_s), qPrintable(boxes[0].text));
    QVERIFY2(boxes[1].text.contains(u"HAND-M.CUR"_s), qPrintable(boxes[1].text));
    QCOMPARE(boxes[0].title, u"Quillmark"_s);
    // The broken style text is not applied.
    QCOMPARE(form.styleSheet(), QString());
    // The rest of the load went through and the window works.
    QCOMPARE(form.windowTitle(), u"Quillmark"_s);
    form.AddFileToList(u"/x/a.htm"_s);
    QCOMPARE(form.count(), 1);
}

void MainWindowTest::handPictureComesFromTheCursorFile()
{
    Program program;
    // The real cursor file is copied from the source tree, so the custom picture loads.
    QVERIFY(QFile::copy(QStringLiteral(QUILLMARK_SOURCE_DIR "/HAND-M.CUR"), program.beside(u"HAND-M.CUR"_s)));
    Form1 &form = program.start();
    QVERIFY(form.pointer().hasCustomPicture());
    moveOver(form.PushButton2);
    QCOMPARE(form.pointer().value(), 99);
    QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form.cursor().pixmap().size(), QSize(32, 32));
    // A 32 by 32 bitmap is used with its hot spot at (11, 1).
    QCOMPARE(form.cursor().hotSpot(), QPoint(11, 1)); // the fingertip
    moveOver(form.ListView1->viewport());
    // Over the list the plain arrow is used, not the hand picture.
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
}

void MainWindowTest::previewShowsLongTextsWhole()
{
    Program program;
    // convert() goes straight to the results window with one file already converted.
    Form2 &results = program.convert({program.file(u"a.htm"_s, "<a>")});
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    PreviewView *preview = results.Text2;

    // Lines end in LF, CR LF or CR.
    const QString text = u"one\r\ntwo\rthree\nfour"_s;
    preview->setPlainText(text);
    preview->viewport()->repaint();
    QCOMPARE(preview->toPlainText(), text);
    // Each pair is the start and end offset of a painted line: "one" is 0 to 3, CR LF takes 3 and
    // 4, "two" is 5 to 8, CR takes 8, "three" is 9 to 14, LF takes 14, and "four" is 15 to 19.
    QCOMPARE(preview->paintedLines(), (QList<std::pair<qsizetype, qsizetype>>{{0, 3}, {5, 8}, {9, 14}, {15, 19}}));

    // 20 MB on one line: shown at once, and all of it copied after Ctrl+A.
    const QString big(10 * 1000 * 1000, u'q');
    preview->setPlainText(big);
    preview->viewport()->repaint();
    // The single long line is painted as more than five pieces rather than as one.
    QVERIFY(preview->paintedLines().size() > 5);
    QTest::keySequence(preview, QKeySequence::SelectAll);
    QTest::keySequence(preview, QKeySequence::Copy);
    // The clipboard holds all 10,000,000 characters, so Select All and Copy cover the whole text.
    QCOMPARE(QGuiApplication::clipboard()->text().size(), big.size());
}

void MainWindowTest::keyboardPressesFocusedButtonsAndEscapeGoesBack()
{
    Program program;
    QTemporaryDir files;
    Form1 &form = program.start();
    form.AddFileToList(TestFiles::write(files.filePath(u"a.htm"_s), "<a>x"));
    // No button is the default: Enter in the list presses nothing.
    for (QPushButton *button : form.findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
    form.ListView1->setFocus();
    // Since no button is the default, Return in the list starts no run and removes no row.
    QTest::keyClick(form.ListView1, Qt::Key_Return);
    QVERIFY(!program.results());
    QCOMPARE(form.files().count(), 1);

    // Enter on the focused "Start Changing" runs, Escape in the results
    // window goes back, Return on the focused "Clear List" empties the list.
    form.PushButton2->setFocus();
    // The keypad Enter on the focused Start Changing button runs the conversion.
    QTest::keyClick(form.PushButton2, Qt::Key_Enter);
    Form2 *results = program.results();
    QVERIFY(results && results->isVisible());
    QVERIFY(!form.isVisible());
    QCOMPARE(results->Text2->toPlainText(), u"<A>x"_s);
    results->activateWindow();
    // The results window must be active before the key press, so that Escape reaches it.
    QVERIFY(QTest::qWaitForWindowActive(results));
    results->ListView1->setFocus();
    // Escape hides the results and shows the first window again, as going back does.
    QTest::keyClick(results->ListView1, Qt::Key_Escape);
    QVERIFY(!results->isVisible());
    QVERIFY(form.isVisible());
    QCOMPARE(results->store().textStoreElement(0), QString()); // emptied as "< Back" empties it
    form.PushButton3->setFocus();
    // Return on the focused Clear List button empties the list.
    QTest::keyClick(form.PushButton3, Qt::Key_Return);
    QCOMPARE(form.files().count(), 0);
}

void MainWindowTest::folderDialogStartsAtTheChosenFolder()
{
    Program program;
    QTemporaryDir files;
    Form2 &results = program.convert({TestFiles::write(files.filePath(u"a.htm"_s), "<a>")});
    // The chosen folder is written with native separators and a separator at the end, as the field
    // would hold it.
    const QString chosen = QDir::toNativeSeparators(files.path()) + QDir::separator();
    // The dialog starts in the field's folder when that folder exists; a folder that is gone or an
    // empty field starts it at the desktop.
    for (const auto &[field, start] : {std::pair{chosen, chosen}, std::pair{chosen + u"gone"_s, Main::GetDesktopPath()},
                                       std::pair{QString(), Main::GetDesktopPath()}}) {
        results.Text1->setText(field);
        Program::click(results.PushButton7); // cancelled
        const ScriptedPlatform::Shown &dialog = program.script.shown.last();
        QCOMPARE(dialog.kind, ScriptedPlatform::Kind::BrowseForFolder);
        QCOMPARE(dialog.defaultText, start);
        // Cancelling leaves the field's text as it was.
        QCOMPARE(results.Text1->text(), field);
    }
}

void MainWindowTest::namesWithControlCharactersShowOnOneLine()
{
    Program program;
    QTemporaryDir files;
    const QString path = TestFiles::write(files.filePath(u"new\nline\t.htm"_s), "<b>bold");
    const QString plain = TestFiles::write(files.filePath(u"plain.htm"_s), "<i>");
    QVERIFY(QDir(files.path()).mkdir(u"folder\r\n.htm"_s)); // cannot be read as a file
    Form1 &form = program.start();
    form.appendRow(path);
    form.appendRow(plain);
    form.appendRow(files.filePath(u"folder\r\n.htm"_s));
    // The row keeps the exact path, and shows its breaks as visible symbols on one line.
    QCOMPARE(form.files().text(1), path);
    const QModelIndex row = form.files().index(0, 0);
    auto *delegate = qobject_cast<QStyledItemDelegate *>(form.ListView1->itemDelegateForIndex(row));
    QVERIFY(delegate);
    // The delegate's display text is what the row paints, so the breaks it shows are checked
    // there.
    const QString shown = delegate->displayText(row.data(), QLocale());
    QVERIFY(!shown.contains(u'\n') && !shown.contains(u'\t'));
    QVERIFY(shown.contains(u"new\\nline\\t.htm"_s));
    // The row is as tall as a plain one, so its name is painted on a single line.
    QCOMPARE(form.ListView1->visualRect(row).height(), form.ListView1->visualRect(form.files().index(1, 0)).height());
    // The file is read by its exact name.
    Program::click(form.PushButton2);
    Form2 *results = program.results();
    // The file is found by its exact name, and its content comes out with the tag in upper case.
    QCOMPARE(results->Text2->toPlainText(), u"<B>bold"_s);
    QCOMPARE(results->store().rows().text(1), path);
    // The box that reports the unreadable one names it on one line too.
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    // The folder's name shows its CR and LF as escapes, so the box names it on one line.
    QVERIFY2(boxes[0].text.contains(u"folder\\r\\n.htm"_s), qPrintable(boxes[0].text));
    const QModelIndex result = results->store().rows().index(0, 0);
    // The results list shows the same name without a newline.
    QVERIFY(!qobject_cast<QStyledItemDelegate *>(results->ListView1->itemDelegateForIndex(result))
                 ->displayText(result.data(), QLocale())
                 .contains(u'\n'));
}

QUILLMARK_GUI_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
