/*
 * Checks the engine's error handling and result bookkeeping without any window. Procedure runs
 * numbered steps and turns any exception into an "Application Error" box.
 * ChangeCase::ChangeTagCase files each input three ways: as a row in a ResultsStore, as a preview
 * text, and as an entry of the global Globals::ConvertedTexts. init installs a ScriptedPlatform so
 * each box is recorded instead of shown, and it empties the global list, which would otherwise
 * carry entries from one test into the next. The later tests check that the three parts stay
 * index-aligned across failed reads, and that each part can be emptied without touching the
 * others.
 */
#include "TestFiles.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/Globals.h"
#include "engine/Procedure.h"
#include "engine/ResultsStore.h"
#include "shell/ErrorReport.h"
#include "tests/ScriptedPlatform.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Sets reached to 1 and then throws a Failure. If reached is still 1 afterwards, the assignment of
// 2 never ran, so the rest of the routine was skipped.
void failingRoutine(int &reached)
{
    reached = 1;
    throw Failure(u"Disk not ready"_s);
    reached = 2;
}
} // namespace

class ProcedureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void messageHasTheFourLines();
    void resumesAfterEachFailure();
    void failedTestRunsItsBranch();
    void changeTagCaseFilesEveryResult();
    void failedReadKeepsTheStoreAligned();
    void createsTextStoreElementsAfterTheFirst();
    void eachPartOfTheResultsEmptiesOnItsOwn();

private:
    // Records every message box and dialog that the code under test asks the platform for. init
    // installs it as the platform, so it must live at least as long as that installation.
    std::unique_ptr<ScriptedPlatform> script;
    // A fresh temporary folder for input files in each test; the next init replaces it, and
    // replacing it removes the old folder and its contents.
    std::unique_ptr<QTemporaryDir> dir;
};

void ProcedureTest::init()
{
    // The platform pointer is set to this test's script before any step can report, so every box
    // lands in this test's record.
    script = std::make_unique<ScriptedPlatform>();
    setPlatform(script.get());
    dir = std::make_unique<QTemporaryDir>();
    Globals::ConvertedTexts.clear();
}

void ProcedureTest::cleanup()
{
    // The global pointer is cleared before the script is destroyed, so it never points at a freed
    // object between tests.
    setPlatform(nullptr);
    script.reset();
}

void ProcedureTest::messageHasTheFourLines()
{
    // applicationErrorMessage joins the description, CR LF, "in <name> at line <n>", CR CR and a
    // fixed closing line. The name is used exactly as given.
    QCOMPARE(applicationErrorMessage(u"Plumewright11/7/2013.Form2.PushButton6_Click"_s, 118, u"Permission denied"_s),
             u"Permission denied\r\nin Plumewright11/7/2013.Form2.PushButton6_Click at line 118\r\r"
             "Please email screenshot of this message to support@marrowfen.example"_s);
    // An empty description still leaves the line break first.
    QVERIFY(applicationErrorMessage(u"P.X"_s, 100, QString()).startsWith(u"\r\nin P.X at line 100\r\r"_s));
}

void ProcedureTest::resumesAfterEachFailure()
{
    // Each step gets a line number. A step that throws is reported under that number and returns
    // false, and the procedure goes on to the next step. Here 104, 108 and 112 run even though 106
    // and 110 fail.
    Procedure procedure(u"Form1.PushButton1_Click"_s);
    QStringList ran;
    int reached = 0;
    procedure.step(104, [&] { ran << u"104"_s; });
    QVERIFY(!procedure.step(106, [&] { failingRoutine(reached); }));
    procedure.step(108, [&] { ran << u"108"_s; });
    // A std::bad_alloc is caught too, and it is reported with the text "Out of memory", as
    // boxes[1] shows.
    QVERIFY(!procedure.step(110, [&] { throw std::bad_alloc(); }));
    procedure.step(112, [&] { ran << u"112"_s; });

    QCOMPARE(ran, (QStringList{u"104"_s, u"108"_s, u"112"_s}));
    QCOMPARE(reached, 1); // the rest of the called routine is skipped
    const auto boxes = script->messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].title, u"Application Error"_s);
    QCOMPARE(boxes[0].icon, Platform::Icon::Exclamation);
    QCOMPARE(boxes[0].buttons, Platform::Buttons::Ok);
    // Procedure puts a fixed prefix in front of the name it was given, so
    // "Form1.PushButton1_Click" appears with that prefix in the box.
    QVERIFY(boxes[0].text.startsWith(u"Disk not ready\r\nin Plumewright11/7/2013.Form1.PushButton1_Click at line 106\r\r"_s));
    QVERIFY(boxes[1].text.startsWith(u"Out of memory\r\nin Plumewright11/7/2013.Form1.PushButton1_Click at line 110\r"_s));
}

void ProcedureTest::failedTestRunsItsBranch()
{
    Procedure procedure(u"Form1.PushButton5_Click"_s);
    bool branch = false;
    // test() reports a condition that throws and returns true, so the guarded branch still runs. A
    // condition that simply returns false gives false and shows no box.
    if (procedure.test(102, [&]() -> bool { throw Failure(u"x"_s); }))
        branch = true;
    QVERIFY(branch);
    QVERIFY(!procedure.test(104, [] { return false; }));
    QCOMPARE(script->messageBoxes().size(), 1);
    QVERIFY(script->messageBoxes()[0].text.contains(u" at line 102\r"_s));
}

void ProcedureTest::changeTagCaseFilesEveryResult()
{
    ResultsStore store;
    // Lower case for the tags of every file in this test.
    ConversionOptions lower{CaseMode::Lower};
    const QString good = TestFiles::write(dir->filePath(u"a.htm"_s), "<P>Text</P>");
    const QString empty = TestFiles::write(dir->filePath(u"e.htm"_s), {});
    const QString missing = dir->filePath(u"missing.htm"_s);

    // The second argument is the file number. ChangeTagCase appends one row per call, in call
    // order, whatever happens to the file.
    ChangeCase::ChangeTagCase(good, 1, store, lower);
    ChangeCase::ChangeTagCase(empty, 2, store, lower);
    ChangeCase::ChangeTagCase(missing, 3, store, lower);
    ChangeCase::ChangeTagCase(good, 4, store, lower); // the same path twice: two rows

    // An empty file is no failure; one that is gone is, since saving its empty
    // text would replace whatever has its name.
    const auto boxes = script->messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(u"Cannot open \""_s + QDir::toNativeSeparators(missing) + u"\": No such file or directory\r\n"_s),
             qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(u" at line 100\r"_s));
    // Four calls give four rows; the missing file and the repeated path each keep their place.
    QCOMPARE(store.rows().paths(), (QStringList{good, empty, missing, good}));
    // Worked example: "<P>Text</P>" in lower case gives "<p>Text</p>", which is stored as text
    // store element 0.
    QCOMPARE(store.textStoreElement(0), u"<p>Text</p>"_s);
    QCOMPARE(store.textStoreElement(1), u"empty file"_s); // shown in the preview...
    QCOMPARE(Globals::ConvertedTexts.size(), 4);
    QCOMPARE(Globals::ConvertedTexts[1].text, QString()); // ...but saved empty
    QVERIFY(!Globals::ConvertedTexts[1].readFailed);
    // A file that could not be read leaves an empty preview and is flagged readFailed, which sets
    // it apart from a file that is merely empty.
    QCOMPARE(store.textStoreElement(2), QString());
    QVERIFY(Globals::ConvertedTexts[2].readFailed);
    // The preview copy and the saved copy share one buffer.
    QVERIFY(store.textStoreElement(3).isSharedWith(Globals::ConvertedTexts[3].text));
}

void ProcedureTest::failedReadKeepsTheStoreAligned()
{
    ResultsStore store;
    // Default options give upper case, as "<b>x</b>" becoming "<B>x</B>" below shows.
    ConversionOptions upper;
    // A folder named like an input file: the path exists but cannot be read as a file, so this
    // read fails in a different way from a missing path.
    QVERIFY(QDir(dir->path()).mkdir(u"folder.htm"_s));
    const QString unreadable = dir->filePath(u"folder.htm"_s);
    const QString good = TestFiles::write(dir->filePath(u"b.htm"_s), "<b>x</b>");

    ChangeCase::ChangeTagCase(unreadable, 1, store, upper);
    ChangeCase::ChangeTagCase(good, 2, store, upper);

    const auto boxes = script->messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(u"\r\nin Plumewright11/7/2013.ChangeCase.ChangeTagCase at line 100\r"_s),
             qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(u"folder"_s));
    // The failed row still takes index 0, so the good file stays at index 1 in the rows, the text
    // store and ConvertedTexts alike.
    QCOMPARE(store.rows().count(), 2);
    QCOMPARE(store.textStoreElement(0), QString());
    QCOMPARE(store.textStoreElement(1), u"<B>x</B>"_s);
    QCOMPARE(Globals::ConvertedTexts.size(), 2);
    QVERIFY(Globals::ConvertedTexts[0].readFailed);
    QVERIFY(!Globals::ConvertedTexts[1].readFailed);
}

void ProcedureTest::createsTextStoreElementsAfterTheFirst()
{
    ResultsStore store;
    // A new store already holds element 0, for the first file.
    QCOMPARE(store.textStoreSize(), 1);
    // Creating index 4 grows the store to five elements, 0 to 4.
    store.createTextStoreElement(4); // file number 5
    QCOMPARE(store.textStoreSize(), 5);
    // An index that already exists cannot be created again; trying it throws Failure.
    QVERIFY_THROWS_EXCEPTION(Failure, store.createTextStoreElement(2));
    store.setTextStoreElement(4, u"five"_s);
    // mTotalTextboxes is set to the highest index in use, here 4, before clearTexts empties the
    // elements.
    store.mTotalTextboxes = 4;
    store.clearTexts();
    QCOMPARE(store.textStoreElement(4), QString());
    // removeCreatedElements drops every created element and keeps only element 0, so index 1 now
    // throws.
    store.removeCreatedElements();
    QCOMPARE(store.textStoreSize(), 1);
    QVERIFY_THROWS_EXCEPTION(Failure, store.textStoreElement(1));
}

// The results list, the text store and the converted texts are three views
// of one run's rows; emptying one must leave what the others show.
void ProcedureTest::eachPartOfTheResultsEmptiesOnItsOwn()
{
    ResultsStore store;
    ConversionOptions upper;
    const QString a = TestFiles::write(dir->filePath(u"a.htm"_s), "<a>1");
    const QString b = TestFiles::write(dir->filePath(u"b.htm"_s), "<b>2");
    const QString c = TestFiles::write(dir->filePath(u"c.htm"_s), "<c>3");
    ChangeCase::ChangeTagCase(a, 1, store, upper);
    ChangeCase::ChangeTagCase(b, 2, store, upper);
    ChangeCase::ChangeTagCase(c, 3, store, upper);
    // Three files use indices 0 to 2, so the highest index, 2, is set.
    store.mTotalTextboxes = 2;

    // A run over an empty list: only the converted texts go.
    Globals::ConvertedTexts.clear();
    QCOMPARE(Globals::ConvertedTexts.size(), 0);
    QCOMPARE(store.rows().paths(), (QStringList{a, b, c}));
    QCOMPARE(store.textStoreElement(2), u"<C>3"_s);
    // ConvertedTexts throws Failure on an index out of range instead of reading past its end.
    QVERIFY_THROWS_EXCEPTION(Failure, Globals::ConvertedTexts[0]);

    // Going back: the texts shown go, the list stays.
    store.clearTexts();
    // clearTexts empties the texts up to mTotalTextboxes, and removeCreatedElements then shrinks
    // the store back to element 0 alone. The three rows stay.
    store.removeCreatedElements();
    QCOMPARE(store.textStoreSize(), 1);
    QCOMPARE(store.textStoreElement(0), QString());
    QCOMPARE(store.rows().count(), 3);

    // A run of two files over what is left: nothing of the third file shows
    // through in any part.
    store.clearRows();
    // clearRows emptied only the list. The new run's two files create element 1 again, so the
    // store holds two elements, and index 2 from the earlier run is gone.
    ChangeCase::ChangeTagCase(b, 1, store, upper);
    ChangeCase::ChangeTagCase(a, 2, store, upper);
    store.mTotalTextboxes = 1;
    QCOMPARE(store.rows().paths(), (QStringList{b, a}));
    QCOMPARE(store.rows().rowCount(), 2);
    QCOMPARE(store.textStoreSize(), 2);
    QVERIFY_THROWS_EXCEPTION(Failure, store.textStoreElement(2));
    QCOMPARE(Globals::ConvertedTexts.size(), 2);
    // ConvertedTexts follows the new run's order, with b first, not the old order.
    QCOMPARE(Globals::ConvertedTexts[0].path, b);
    QCOMPARE(Globals::ConvertedTexts[0].text, u"<B>2"_s);
    QCOMPARE(Globals::ConvertedTexts[1].text, u"<A>1"_s);

    // Emptying the list for the next run leaves the texts saving reads.
    store.clearRows();
    QCOMPARE(store.rows().count(), 0);
    // After clearRows, both the saved text and the preview element at index 1 still hold the
    // second file.
    QCOMPARE(Globals::ConvertedTexts[1].path, a);
    QCOMPARE(Globals::ConvertedTexts[1].text, u"<A>1"_s);
    QCOMPARE(store.textStoreElement(1), u"<A>1"_s);
}

QTEST_MAIN(ProcedureTest)
#include "tst_procedure.moc"
