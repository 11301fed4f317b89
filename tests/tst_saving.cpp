/*
 * Drives the whole program through the Program fixture to test saving. A run converts the input
 * files, the output folder is put into Form2's Text1 field, and a click on PushButton6 writes the
 * converted texts. The test then reads the files on disk and the boxes recorded by program.script.
 * init gives each test fresh input and output folders, and tests that restart the program share
 * one settings file between two Program objects. The cases cover the stored folder setting, the
 * browse dialog, missing or unusable folders, byte-exact encodings, clashing names, kept
 * subfolders, files changed after the run, full disks, painting during a long save and names-only
 * mode.
 */
#include "ProgramFixture.h"
#include "RandomFiles.h"
#include "TestFiles.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/Globals.h"

#include "results/PreviewView.h"
#include "shell/Controls.h"
#include "shell/QtPlatform.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Turns a path into the platform's separators, the form the program uses in its fields and
// messages, so comparisons match on every system.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
// Types folder into the results window's output field and clicks PushButton6. program.results()
// must already exist, so a run has to come first.
void save(Program &program, const QString &folder)
{
    Form2 &results = *program.results();
    results.Text1->setText(native(folder));
    Program::click(results.PushButton6);
}
} // namespace

class SavingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void outputFolderIsStoredAtEveryChange();
    void browseSetsTheFolderWithOneSeparator();
    void aFolderNamedWithALineBreakShowsItAndIsSavedInto();
    void missingFolderWritesNothing();
    void trailingSeparatorMakesNoDifference();
    void savingIntoTheInputFolderReplacesInputsByteExact();
    void namesKeepTheirExactForm();
    void emptyAndFailedResults();
    void failuresAreReportedAndTheRestIsSaved();
    void aFileAsOutputFolderFailsEveryWrite();
    void aFullDiskLeavesEarlierFilesWhole();
    void aNearlyFullDiskSavesWhatFits();
    void aListedFileIsNeverReplacedByAnother();
    void rowsOfTheSameNameAreCounted();
    void theSameNameBoxOfDeepFoldersFitsTheScreen();
    void theSameNameBoxTellsOnlyWhatHappened_data();
    void theSameNameBoxTellsOnlyWhatHappened();
    void keepSubfoldersRecreatesTheTree();
    void namesOnlyKeepsValuesAndMarksTheNames();
    void filesKeptAsBytesShowAndSaveWhatTheirTextGives();
    void theWindowPaintsWhileItSaves();
    void filesChangedSinceTheRunAreLeftAlone_data();
    void filesChangedSinceTheRunAreLeftAlone();

private:
    // in holds the test's input files and out serves as the output folder. init replaces both, so
    // each test starts with two empty folders.
    std::unique_ptr<QTemporaryDir> in, out;
};

void SavingTest::init()
{
    in = std::make_unique<QTemporaryDir>();
    out = std::make_unique<QTemporaryDir>();
}

void SavingTest::outputFolderIsStoredAtEveryChange()
{
    QTemporaryDir settings;
    const QString settingsFile = settings.filePath(u"q.conf"_s);
    {
        // Both Program objects read and write the same settings file, so the second one acts as a
        // restart of the first.
        Program program(settingsFile);
        Form2 &results = program.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a>")});
        const QString desktop = results.Text1->text();
        // The default folder ends with a separator, and it is stored as soon as the results window
        // loads.
        QVERIFY(desktop.endsWith(QDir::separator()));
        QCOMPARE(program.script.readSetting(u"Output Folder"_s), std::optional<QString>(desktop)); // stored at load

        results.Text1->clear();
        // Every keystroke stores the field: after typing, the setting is "/no/such", and one
        // backspace makes it "/no/suc".
        QTest::keyClicks(results.Text1, u"/no/such"_s);
        QCOMPARE(program.script.readSetting(u"Output Folder"_s), std::optional<QString>(u"/no/such"_s));
        QTest::keyClick(results.Text1, Qt::Key_Backspace);
        QCOMPARE(program.script.readSetting(u"Output Folder"_s), std::optional<QString>(u"/no/suc"_s));

        // Going back and running again keeps the field as it was.
        Program::click(results.PushButton8);
        // PushButton8 goes back to the main window and PushButton2 runs again. The field keeps
        // what was typed and does not fall back to the default.
        Program::click(program.main->PushButton2);
        QCOMPARE(results.Text1->text(), u"/no/suc"_s);
        // Emptying the field last stores an empty folder, and the restarted program shows it empty
        // instead of the default.
        results.Text1->clear();
    }
    Program restarted(settingsFile);
    Form2 &results = restarted.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a>")});
    QCOMPARE(results.Text1->text(), QString()); // an emptied field comes back empty
}

void SavingTest::browseSetsTheFolderWithOneSeparator()
{
    {
        // The field holds paths of any length.
        Program program;
        Form2 &results = program.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a>")});
        // A path of 40001 characters is longer than a line edit accepts by default, yet it must
        // come back whole.
        const QString deep = u"/"_s + QString(40000, u'd');
        results.Text1->setText(deep);
        QCOMPARE(results.Text1->text(), deep);
    }
    Program program;
    Form2 &results = program.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a>")});
    const QString folder = native(out->path());
    // These are queued answers for the next two browse dialogs. The third click finds no answer
    // and counts as cancelled.
    program.script.answer(folder);
    program.script.answer(u"/"_s);
    Program::click(results.PushButton7);
    // A chosen folder gets one separator appended. "/" already ends with one, so it is shown
    // unchanged.
    QCOMPARE(results.Text1->text(), folder + QDir::separator());
    Program::click(results.PushButton7);
    QCOMPARE(results.Text1->text(), native(u"/"_s));
    Program::click(results.PushButton7); // cancelled
    // Cancelling leaves both the field and the stored setting as they were.
    QCOMPARE(results.Text1->text(), native(u"/"_s));
    QCOMPARE(program.script.readSetting(u"Output Folder"_s), std::optional<QString>(native(u"/"_s)));
    // The last item shown is the third browse dialog, with its prompt, owned by the results
    // window.
    const ScriptedPlatform::Shown &dialog = program.script.shown.last();
    QCOMPARE(dialog.kind, ScriptedPlatform::Kind::BrowseForFolder);
    QCOMPARE(dialog.text, u"Please select folder:"_s);
    QCOMPARE(dialog.ownerName, u"Form2"_s);
}

// An output folder whose name holds a line break shows it as \\n in the box,
// on one line, and is the folder saved into and stored, exactly; a restarted
// program shows the stored folder the same way.
void SavingTest::aFolderNamedWithALineBreakShowsItAndIsSavedInto()
{
    QTemporaryDir settings;
    const QString settingsFile = settings.filePath(u"q.conf"_s);
    // The folder name holds a real line break, and the folder is created on disk before the run.
    const QString folder = native(out->filePath(u"o\nut"_s));
    QVERIFY(QDir().mkpath(folder));
    // This is what the field should show: the same path with the break written as a backslash and
    // n, ending in one separator.
    const QString shown = native(out->path()) + QDir::separator() + u"o\\nut"_s + QDir::separator();
    {
        Program program(settingsFile);
        Form2 &results = program.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a>")});
        program.script.answer(folder);
        Program::click(results.PushButton7);
        QCOMPARE(results.Text1->text(), shown);
        // Unlike the field, the stored setting keeps the real line break.
        QCOMPARE(program.script.readSetting(u"Output Folder"_s), std::optional<QString>(folder + QDir::separator()));
        Program::click(results.PushButton6);
        QCOMPARE(program.script.messageBoxes().last().text, u"Done."_s);
        // Saving went into the real folder: "<a>" in upper case gives "<A>".
        QCOMPARE(TestFiles::read(folder + u"/a.htm"_s), QByteArray("<A>"));
    }
    Program restarted(settingsFile);
    Form2 &results = restarted.convert({TestFiles::write(in->filePath(u"b.htm"_s), "<b>")});
    // After the restart, the stored folder is shown escaped again and is still used as the real
    // folder when saving.
    QCOMPARE(results.Text1->text(), shown);
    Program::click(results.PushButton6);
    QCOMPARE(restarted.script.messageBoxes().last().text, u"Done."_s);
    QCOMPARE(TestFiles::read(folder + u"/b.htm"_s), QByteArray("<B>"));
    // Typed over, the box holds what was typed.
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(out->filePath(u"b.htm"_s)), QByteArray("<B>"));
}

void SavingTest::missingFolderWritesNothing()
{
    Program program;
    Form2 &results = program.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a>")});
    // A folder that does not exist and an empty field both give the same warning and write
    // nothing. shown is cleared on each pass, so boxes[0] is that pass's only box.
    for (const QString &field : {native(out->filePath(u"missing"_s)), QString()}) {
        program.script.shown.clear();
        results.Text1->setText(field);
        Program::click(results.PushButton6);
        const auto boxes = program.script.messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, u"Output folder not exists."_s);
        QCOMPARE(boxes[0].icon, Platform::Icon::Exclamation);
        QCOMPARE(boxes[0].title, u"Quillmark"_s);
    }
    // Not even a hidden or temporary file was left in the output folder.
    QVERIFY(QDir(out->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void SavingTest::trailingSeparatorMakesNoDifference()
{
    Program program;
    Form2 &results = program.convert({TestFiles::write(in->filePath(u"a.htm"_s), "<a href=x>y</a>")});
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);
    const QByteArray first = TestFiles::read(out->filePath(u"a.htm"_s));
    // The first result is removed, so the second save has to write it anew for the comparison to
    // mean anything.
    QFile::remove(out->filePath(u"a.htm"_s));
    results.Text1->setText(native(out->path()) + QDir::separator());
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(out->filePath(u"a.htm"_s)), first);
    // Worked example in upper-case tag mode: "<a href=x>y</a>" becomes "<A HREF=X>y</A>". The tag
    // name, attribute name and value change; the text y between the tags does not.
    QCOMPARE(first, QByteArray("<A HREF=X>y</A>"));
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].text, u"Done."_s);
    // The closing "Done." box carries no icon, unlike the warnings and errors.
    QCOMPARE(boxes[1].icon, Platform::Icon::None);
}

void SavingTest::savingIntoTheInputFolderReplacesInputsByteExact()
{
    Program program;
    // Three inputs in the encodings their names give. Each expected output below is compared byte
    // for byte, so any change of encoding, or of bytes outside what conversion changes, fails the
    // test.
    const QString utf8 = TestFiles::write(in->filePath(u"u8.htm"_s), "\xEF\xBB\xBF<p t=\"\xC3\xA9\">\xC3\xA9</p>");
    const QString utf16 = TestFiles::write(in->filePath(u"u16.htm"_s), QByteArray("\xFF\xFE<\0\xE9\0>\0\xE9\0", 10));
    const QString cp1252 = TestFiles::write(in->filePath(u"cp.htm"_s), "<b \xB5\xE9>\xE9\x80</b>");
    Form2 &results = program.convert({utf8, utf16, cp1252});
    // Editing the preview must not reach the files: the converted texts are saved, not the
    // contents of Text2.
    results.Text2->setPlainText(u"what the preview shows is never saved"_s);
    // The output folder is the input folder, so each input is replaced by its own converted text.
    results.Text1->setText(native(in->path()));
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(utf8), QByteArray("\xEF\xBB\xBF<P T=\"\xC3\x89\">\xC3\xA9</P>"));
    QCOMPARE(TestFiles::read(utf16), QByteArray("\xFF\xFE<\0\xC9\0>\0\xE9\0", 10));
    QCOMPARE(TestFiles::read(cp1252), QByteArray("<B \xB5\xC9>\xE9\x80</B>"));

    // Saving twice writes the same files again.
    const FileIdentity before = FileIdentity::ofPath(utf16);
    // A second save into the same place writes each file anew. The UTF-16 file's inode changes, so
    // it is replaced by a new file rather than rewritten in place, and the UTF-8 result comes out
    // identical.
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(utf8), QByteArray("\xEF\xBB\xBF<P T=\"\xC3\x89\">\xC3\xA9</P>"));
    QVERIFY(FileIdentity::ofPath(utf16).inode != before.inode); // written anew
    // One "Done." box per save and no errors.
    QCOMPARE(program.script.messageBoxes().size(), 2);
}

void SavingTest::namesKeepTheirExactForm()
{
    Program program;
    // Names with several dots, a leading dot and no dot at all, plus a second page.old.HTML in a
    // subfolder. Rows added one by one are saved flat into the output folder.
    const QString dots = TestFiles::write(in->filePath(u"page.old.HTML"_s), "<a>");
    const QString leading = TestFiles::write(in->filePath(u".hidden.htm"_s), "<b>");
    const QString noDot = TestFiles::write(in->filePath(u"READMEhtm"_s), "<c>");
    const QString sameName = TestFiles::write(in->filePath(u"other/page.old.HTML"_s), "<later>");
    Form2 &results = program.convert({dots, leading, noDot, sameName});
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);
    // Each name is written exactly as given, and the two page.old.HTML rows give one file.
    QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase),
             (QStringList{u".hidden.htm"_s, u"page.old.HTML"_s, u"READMEhtm"_s}));
    QCOMPARE(TestFiles::read(out->filePath(u"page.old.HTML"_s)), QByteArray("<LATER>")); // the later row wins
    QCOMPARE(TestFiles::read(out->filePath(u"READMEhtm"_s)), QByteArray("<C>"));
}

void SavingTest::emptyAndFailedResults()
{
    Program program;
    const QString empty = TestFiles::write(in->filePath(u"empty.htm"_s), {});
    const QString vanished = in->filePath(u"vanished.htm"_s);
    QVERIFY(QDir(in->path()).mkdir(u"folder.htm"_s));
    const QString unreadable = in->filePath(u"folder.htm"_s);
    // One empty file, one path that does not exist, and one folder that cannot be read as a file.
    Form2 &results = program.convert({empty, vanished, unreadable});
    // The preview of the empty first row shows the placeholder "empty file".
    QCOMPARE(results.Text2->toPlainText(), u"empty file"_s);
    QCOMPARE(program.script.messageBoxes().size(), 2); // the vanished and the unreadable one, during the run
    // Output files already sit under the failed rows' names, so the checks below can show that
    // saving leaves them alone.
    TestFiles::write(out->filePath(u"vanished.htm"_s), "an earlier result");

    QVERIFY(QDir(out->path()).mkdir(u"folder.htm"_s));
    TestFiles::write(out->filePath(u"folder.htm/keep"_s), "kept");
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);
    // The empty row is saved as an empty file, not as its placeholder.
    QCOMPARE(TestFiles::read(out->filePath(u"empty.htm"_s)), QByteArray()); // not "empty file"
    // Neither a file that had gone nor one that could not be read replaces anything.
    QCOMPARE(TestFiles::read(out->filePath(u"vanished.htm"_s)), QByteArray("an earlier result"));
    QCOMPARE(TestFiles::read(out->filePath(u"folder.htm/keep"_s)), QByteArray("kept"));
    const auto boxes = program.script.messageBoxes();
    // Two boxes come from the run, then "Done.". The rows that were skipped add no box when
    // saving.
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes[2].text, u"Done."_s);
}

void SavingTest::failuresAreReportedAndTheRestIsSaved()
{
    Program program;
    const QString a = TestFiles::write(in->filePath(u"a.htm"_s), "<a>");
    const QString b = TestFiles::write(in->filePath(u"b.htm"_s), "<b>");
    const QString c = TestFiles::write(in->filePath(u"c.htm"_s), "<c>");
    Form2 &results = program.convert({a, b, c});
    // a.htm is blocked by a read-only file, and b.htm by a folder of that name holding a
    // subfolder. Nothing stands in the way of c.htm.
    const QString readOnly = TestFiles::write(out->filePath(u"a.htm"_s), "old a");
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    QVERIFY(QDir(out->path()).mkpath(u"b.htm/inside"_s)); // a folder in the way
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);

    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 3);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(boxes[i].title, u"Application Error"_s);
        QVERIFY2(boxes[i].text.contains(u"\r\nin Plumewright11/7/2013.Form2.PushButton6_Click at line 130\r"_s),
                 qPrintable(boxes[i].text));
    }
    QVERIFY(boxes[0].text.contains(u"read-only"_s));
    QCOMPARE(boxes[2].text, u"Done."_s);
    // The blocked targets are left exactly as they were.
    QCOMPARE(TestFiles::read(readOnly), QByteArray("old a"));
    QVERIFY(QFileInfo(out->filePath(u"b.htm/inside"_s)).isDir());
    QCOMPARE(TestFiles::read(out->filePath(u"c.htm"_s)), QByteArray("<C>"));
    // Only a.htm, the b.htm folder and c.htm are there: no temporary file remains after a failed
    // write.
    QCOMPARE(QDir(out->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

void SavingTest::aFileAsOutputFolderFailsEveryWrite()
{
    Program program;
    const QString a = TestFiles::write(in->filePath(u"a.htm"_s), "<a>");
    const QString b = TestFiles::write(in->filePath(u"b.htm"_s), "<b>");
    Form2 &results = program.convert({a, b});
    const QString file = TestFiles::write(out->filePath(u"plain-file"_s), "stays");
    results.Text1->setText(native(file));
    Program::click(results.PushButton6);
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 3);
    QVERIFY(boxes[0].text.contains(u" at line 130\r"_s));
    QVERIFY(boxes[1].text.contains(u" at line 130\r"_s));
    QCOMPARE(boxes[2].text, u"Done."_s);
    QCOMPARE(TestFiles::read(file), QByteArray("stays"));
}

void SavingTest::aFullDiskLeavesEarlierFilesWhole()
{
    const QString mountPoint = out->filePath(u"small"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    // A 256 KiB tmpfs gives a disk that fills up. Without the rights to mount it, the test is
    // skipped.
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=256k"_s, u"tmpfs"_s, mountPoint}) != 0)
        QSKIP("cannot mount a small file system here (needs root and mount rights)");
    // Unmounts on every way out of the test, including a failed check.
    auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {mountPoint}); });

    Program program;
    // big.htm is 600 KiB plus three bytes, more than the small disk holds, while small.htm fits
    // easily.
    const QString big = TestFiles::write(in->filePath(u"big.htm"_s), QByteArray(600 * 1024, 'x').prepend("<b>"));
    const QString small = TestFiles::write(in->filePath(u"small.htm"_s), "<i>fits</i>");
    Form2 &results = program.convert({big, small});
    // An earlier big.htm already sits on the small disk, and the failed write must leave it
    // intact.
    const QString earlier = TestFiles::write(mountPoint + u"/big.htm"_s, "earlier content");
    results.Text1->setText(native(mountPoint));
    Program::click(results.PushButton6);

    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].text.contains(u" at line 130\r"_s));
    QCOMPARE(boxes[1].text, u"Done."_s);
    QCOMPARE(TestFiles::read(earlier), QByteArray("earlier content"));
    QCOMPARE(TestFiles::read(mountPoint + u"/small.htm"_s), QByteArray("<I>fits</I>"));
    // Exactly two files remain, the earlier big.htm and the new small.htm, with no partial or
    // temporary file left by the failed write.
    QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left
}

// Replacing files one at a time, each new file fits where its old one was;
// a batch must not need much more room than that.
void SavingTest::aNearlyFullDiskSavesWhatFits()
{
    const QString mountPoint = out->filePath(u"small"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    // Worked numbers: the disk has 1 MiB of room, and five old files of 150 KiB plus three bytes
    // take about 750 KiB. Replacing them one at a time needs at most one extra 150 KiB file, about
    // 900 KiB in all. Writing all five before removing the old ones would need about 1500 KiB.
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, mountPoint}) != 0)
        QSKIP("cannot mount a small file system here (needs root and mount rights)");
    auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {mountPoint}); });

    QStringList inputs;
    for (int i = 0; i < 5; ++i) {
        const QByteArray body(150 * 1024, char('a' + i));
        inputs.append(TestFiles::write(in->filePath(u"%1.htm"_s.arg(i)), "<b>" + body));
        TestFiles::write(mountPoint + u"/%1.htm"_s.arg(i), "old" + body);
    }
    Program program;
    Form2 &results = program.convert(inputs);
    results.Text1->setText(native(mountPoint));
    Program::click(results.PushButton6);
    const auto boxes = program.script.messageBoxes();
    // Every file fit, so the only box is "Done.".
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u"Done."_s);
    // Each new file is the converted "<B>" followed by the same 150 KiB body that the old file
    // held.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(TestFiles::read(mountPoint + u"/%1.htm"_s.arg(i)), "<B>" + QByteArray(150 * 1024, char('a' + i)));
}

// Saving a walked site into its own folder must not put the blog's page in
// place of the site's own index.
void SavingTest::aListedFileIsNeverReplacedByAnother()
{
    const QString site = in->filePath(u"site"_s);
    const QString index = TestFiles::write(site + u"/index.html"_s, "<p>home</p>");
    const QString blog = TestFiles::write(site + u"/blog/index.html"_s, "<p>blog</p>");
    Program program;
    Form1 &form = program.start();
    // Answers for PushButton5: the extension "htm", then the folder to walk. The walk finds both
    // index.html files.
    program.script.answer(u"htm"_s);
    program.script.answer(native(site));
    Program::click(form.PushButton5);
    QCOMPARE(form.count(), 2);
    Program::click(form.PushButton2);
    Form2 &results = *program.results();
    // Saving flat into the site folder itself would write the blog's page as site/index.html,
    // which is the other listed file.
    results.Text1->setText(native(site));
    Program::click(results.PushButton6);

    QCOMPARE(TestFiles::read(index), QByteArray("<P>home</P>"));
    // The site's index gets its own converted text; the blog's page is not written and keeps its
    // old content.
    QCOMPARE(TestFiles::read(blog), QByteArray("<p>blog</p>"));
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[0].text.contains(u" at line 130\r"_s), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(u"is the listed file \"%1\""_s.arg(native(index))), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(native(blog)), qPrintable(boxes[0].text));
    QCOMPARE(boxes[1].text, u"Done."_s);

    // The same file reached by another spelling of its path is still that file.
    program.script.shown.clear();
    // Second part: the index is listed through blog/.., and the output folder is spelled the same
    // way. It is still treated as that row's own file, so it receives its own converted text.
    Program::click(results.PushButton8);
    form.files().clear();
    // The index gets new content, so its converted text differs from the first save.
    TestFiles::write(index, "<q>again</q>");
    form.appendRow(native(site + u"/blog/../index.html"_s));
    form.appendRow(native(site + u"/blog/index.html"_s));
    Program::click(form.PushButton2);
    results.Text1->setText(native(site + u"/blog/.."_s));
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(index), QByteArray("<Q>again</Q>"));
    QCOMPARE(program.script.messageBoxes().size(), 2);
}

void SavingTest::rowsOfTheSameNameAreCounted()
{
    Program program;
    QStringList inputs;
    // An x.htm in each of the folders a, b and c, each holding its folder's letter.
    for (const QString &folder : {u"a"_s, u"b"_s, u"c"_s})
        inputs.append(TestFiles::write(in->filePath(folder + u"/x.htm"_s), "<i>" + folder.toLatin1() + "</i>"));
    inputs.append(TestFiles::write(in->filePath(u"d/y.htm"_s), "<y>"));
    inputs.append(inputs.at(3)); // the same file twice is not counted: its text is the one saved
    Form2 &results = program.convert(inputs);
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);

    // Flat saving gives one x.htm, and the last of the three rows, from c, is the one written.
    QCOMPARE(TestFiles::read(out->filePath(u"x.htm"_s)), QByteArray("<I>c</I>"));
    QCOMPARE(TestFiles::read(out->filePath(u"y.htm"_s)), QByteArray("<Y>"));
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    // Worked count: three rows map to x.htm, so the two earlier ones, from a and b, are listed as
    // not saved. c, the one that was saved, is not listed.
    QVERIFY2(boxes[0].text.startsWith(u"2 file(s) were not saved, because a later file in the list has the same name"_s),
             qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(native(inputs[0])) && boxes[0].text.contains(native(inputs[1])));
    QVERIFY(!boxes[0].text.contains(native(inputs[2])));
    // Files added one by one are saved straight into the output folder, ticked or not.
    QVERIFY(!boxes[0].text.contains(u"Keep subfolders"_s));
    QCOMPARE(boxes[0].title, u"Quillmark"_s);
    QCOMPARE(boxes[0].icon, Platform::Icon::Exclamation);
    QCOMPARE(boxes[0].buttons, Platform::Buttons::Ok);
    QCOMPARE(boxes[1].text, u"Done."_s);
}

// Files of one name in folders deeper than a screen is wide: each name in the
// box keeps its start and its end with the middle left out, as in the boxes
// that tell failures, and the box, wrapped at the screen's width, fits the
// screen's height too, with its button.
void SavingTest::theSameNameBoxOfDeepFoldersFitsTheScreen()
{
    Program program;
    QStringList inputs;
    for (int i = 0; i < 7; ++i) {
        // Each path adds six folders of 200 characters, one letter per file, so every name runs
        // past 1200 characters, wider than a screen.
        const QString deep = (QString(200, QLatin1Char(char('a' + i))) + u'/').repeated(6);
        inputs.append(TestFiles::write(in->filePath(deep + u"x.htm"_s), "<i>" + QByteArray::number(i) + "</i>"));
    }
    Form2 &results = program.convert(inputs);
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(out->filePath(u"x.htm"_s)), QByteArray("<I>6</I>"));

    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    const QString text = boxes[0].text;
    // Seven rows share x.htm, so six were not saved. The box lists five of them and ends with a
    // count of the one left.
    QVERIFY2(text.startsWith(u"6 file(s) were not saved"_s), qPrintable(text));
    QVERIFY2(text.contains(u"\u2026 and 1 more"_s), qPrintable(text));
    for (int i = 0; i < 5; ++i) {
        const QString name = native(inputs[i]);
        // Each listed name keeps its first and last 100 characters but not its whole text, so its
        // middle was left out.
        QVERIFY2(text.contains(name.left(100)) && text.contains(name.right(100)), qPrintable(name));
        QVERIFY2(!text.contains(name), qPrintable(name));
    }
    // A real box is built from the recorded text with displayText and sized by
    // QtPlatform::fitToText. It is then shown, so its measured size can be compared with the
    // screen's available area.
    QMessageBox box(QMessageBox::Warning, boxes[0].title, displayText(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    QtPlatform::fitToText(box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect screen = box.screen()->availableGeometry();
    QVERIFY2(box.width() <= screen.width() && box.height() <= screen.height(),
             qPrintable(u"a box %1 by %2 on a screen %3 by %4"_s.arg(box.width()).arg(box.height()).arg(screen.width()).arg(screen.height())));
}

void SavingTest::theSameNameBoxTellsOnlyWhatHappened_data()
{
    QTest::addColumn<QStringList>("pages");  // below the input folder, added with the folder button
    QTest::addColumn<bool>("keepSubfolders");
    QTest::addColumn<bool>("laterFails");     // the output file of that name is read-only
    QTest::addColumn<QString>("expected");    // the same-name box, "" for none
    // one is the box's opening for a single unsaved row, and hint is its closing line about the
    // Keep subfolders setting.
    const QString one = u"1 file(s) were not saved, because a later file in the list has the same name and was saved "
                        "in their place:\n\n"_s;
    const QString hint = u"\n\nTick \"Keep subfolders\" in the main window"_s;
    // site/a and site/b are two folders of one tree, added as one folder. Saved flat, both pages
    // become page.htm; keeping subfolders would keep them apart, so the hint is shown.
    QTest::newRow("two folders of one tree, unticked: the hint helps")
        << QStringList{u"site/a/page.htm"_s, u"site/b/page.htm"_s} << false << false << one + u"site/a/page.htm"_s + hint;
    // site and siteB are added as two folders, and both hold a/page.htm, so the pages clash even
    // with subfolders kept. The hint would not help and is left out.
    QTest::newRow("the same tree twice, ticked: no hint")
        << QStringList{u"site/a/page.htm"_s, u"siteB/a/page.htm"_s} << true << false << one + u"site/a/page.htm"_s;
    // The later row's write fails, so no file took the earlier row's place, and no same-name box
    // appears.
    QTest::newRow("the later file failed: nothing was saved in their place")
        << QStringList{u"site/a/page.htm"_s, u"site/b/page.htm"_s} << false << true << QString();
}

void SavingTest::theSameNameBoxTellsOnlyWhatHappened()
{
    QFETCH(QStringList, pages);
    QFETCH(bool, keepSubfolders);
    QFETCH(bool, laterFails);
    QFETCH(QString, expected);
    Program program;
    Form1 &form = program.start();
    // The setting is ticked before any folder is added.
    if (keepSubfolders)
        Program::click(form.CheckKeepSubfolders);
    QStringList folders;
    // Writes each page and collects its top folder once, in first-seen order. In the second data
    // row this gives site, then siteB; in the others, site alone.
    for (const QString &page : pages) {
        TestFiles::write(in->filePath(page), "<p>" + page.toLatin1());
        const QString folder = in->filePath(page.section(u'/', 0, 0));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : folders) {
        program.script.answer(u"htm"_s);
        program.script.answer(native(folder));
        Program::click(form.PushButton5);
    }
    QCOMPARE(form.count(), 2);
    // The one output path both rows map to: relative to the added folder when subfolders are kept,
    // or the bare name when saved flat.
    const QString taken = out->filePath(keepSubfolders ? u"a/page.htm"_s : u"page.htm"_s);
    // A read-only file in that place makes the later row's write fail.
    if (laterFails) {
        TestFiles::write(taken, "kept");
        QVERIFY(QFile::setPermissions(taken, QFileDevice::ReadOwner));
    }
    Program::click(form.PushButton2);
    save(program, out->path());

    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.last().text, u"Done."_s);
    QStringList sameName;
    for (const auto &box : boxes) {
        // The input folder's path is cut from the box text, so the text compares with the relative
        // paths in expected.
        if (box.text.contains(u"were not saved, because"_s))
            sameName.append(QString(box.text).replace(native(in->path() + u"/"_s), QString()));
    }
    if (expected.isEmpty()) {
        QCOMPARE(sameName, QStringList());
        QCOMPARE(boxes.size(), 2); // the failure of the later file, and "Done."
        QCOMPARE(TestFiles::read(taken), QByteArray("kept"));
        return;
    }
    QCOMPARE(sameName.size(), 1);
    QVERIFY2(sameName[0].startsWith(native(expected)), qPrintable(sameName[0]));
    QCOMPARE(sameName[0].contains(u"Keep subfolders"_s), expected.contains(u"Keep subfolders"_s));
    // The later row, pages[1], was written: its "<p>" tag became "<P>", and the path after it,
    // being text, kept its case.
    QCOMPARE(TestFiles::read(taken), "<P>" + pages[1].toLatin1());
}

void SavingTest::keepSubfoldersRecreatesTheTree()
{
    QTemporaryDir settings;
    const QString settingsFile = settings.filePath(u"q.conf"_s);
    const QString site = in->filePath(u"site"_s);
    // Pages at several depths, with non-ASCII letters and spaces in their names, to check that
    // relative paths are rebuilt exactly.
    const QStringList pages{u"index.html"_s, u"blog/index.html"_s, u"blog/2024/mon \u00e9t\u00e9.html"_s,
                            u"a b/c d/index.htm"_s};
    for (const QString &page : pages)
        TestFiles::write(site + u'/' + page, "<p>" + page.toUtf8() + "</p>");
    const QString single = TestFiles::write(in->filePath(u"single/alone.html"_s), "<s>");
    {
        Program program(settingsFile);
        Form1 &form = program.start();
        QVERIFY(!form.CheckKeepSubfolders->isChecked());
        Program::click(form.CheckKeepSubfolders);
        // Ticking stores "1" at once, and the restarted program comes up ticked.
        QCOMPARE(program.script.readSetting(u"Keep Subfolders"_s), std::optional<QString>(u"1"_s));
    }
    Program program(settingsFile);
    Form1 &form = program.start();
    QVERIFY(form.CheckKeepSubfolders->isChecked());
    program.script.answer(u"htm"_s);
    program.script.answer(native(site));
    Program::click(form.PushButton5);
    // A row added on its own has no walked folder to be relative to, so it lands directly in the
    // output folder.
    form.appendRow(native(single)); // added on its own: saved flat
    Program::click(form.PushButton2);
    Form2 &results = *program.results();
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);

    // Only "Done." appears: with subfolders kept, the two index.html pages no longer clash.
    QCOMPARE(program.script.messageBoxes().size(), 1);
    for (const QString &page : pages)
        QCOMPARE(TestFiles::read(out->filePath(page)), "<P>" + page.toUtf8() + "</P>");
    QCOMPARE(TestFiles::read(out->filePath(u"alone.html"_s)), QByteArray("<S>"));

    // Unticked, the same rows are saved flat again.
    program.script.shown.clear();
    Program::click(results.PushButton8);
    // Unticking stores "0", and the next run saves the same rows flat.
    Program::click(form.CheckKeepSubfolders);
    QCOMPARE(program.script.readSetting(u"Keep Subfolders"_s), std::optional<QString>(u"0"_s));
    QTemporaryDir flat;
    Program::click(form.PushButton2);
    results.Text1->setText(native(flat.path()));
    Program::click(results.PushButton6);
    // Saved flat, the two index.html pages collapse into one file, and the other files keep their
    // names.
    QCOMPARE(QDir(flat.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{u"alone.html"_s, u"index.htm"_s, u"index.html"_s, u"mon \u00e9t\u00e9.html"_s}));
    // The count of left-out rows comes in its own box before "Done.".
    QCOMPARE(program.script.messageBoxes().size(), 2); // the rows left out are counted
}

void SavingTest::filesChangedSinceTheRunAreLeftAlone_data()
{
    QTest::addColumn<bool>("keepSubfolders");
    QTest::newRow("flat") << false;
    QTest::newRow("keep subfolders") << true;
}

// Saving into the files' own folder must not replace an edit made after
// "Start Changing" with the text converted from the version before it.
void SavingTest::filesChangedSinceTheRunAreLeftAlone()
{
    QFETCH(bool, keepSubfolders);
    const QString site = in->filePath(u"site"_s);
    QMap<QString, QString> page;
    for (const QString &name : {u"same"_s, u"edited"_s, u"replaced"_s, u"deleted"_s})
        page[name] = TestFiles::write(site + u"/sub/"_s + name + u".htm"_s, "<p>" + name.toLatin1());
    Program program;
    Form1 &form = program.start();
    if (keepSubfolders)
        Program::click(form.CheckKeepSubfolders);
    program.script.answer(u"htm"_s);
    program.script.answer(native(site));
    Program::click(form.PushButton5);
    QCOMPARE(form.count(), 4);
    Program::click(form.PushButton2);

    // Another editor at work while the results window is open.
    TestFiles::write(page[u"edited"_s], "<q>edite"); // the same size: only the time tells
    const QString replacement = in->filePath(u"replacement"_s);
    TestFiles::write(replacement, "<new>replaced");
    QVERIFY(QFile::remove(page[u"replaced"_s]) && QFile::rename(replacement, page[u"replaced"_s]));
    QVERIFY(QFile::remove(page[u"deleted"_s]));

    Form2 &results = *program.results();
    // Either setting maps each row back onto its own input: with subfolders kept, site plus
    // sub/name; saved flat, the sub folder itself.
    results.Text1->setText(native(keepSubfolders ? site : site + u"/sub"_s));
    Program::click(results.PushButton6);

    // The unchanged page is replaced by its converted text; the others keep what the other editor
    // left.
    QCOMPARE(TestFiles::read(page[u"same"_s]), QByteArray("<P>same"));
    QCOMPARE(TestFiles::read(page[u"edited"_s]), QByteArray("<q>edite"));
    QCOMPARE(TestFiles::read(page[u"replaced"_s]), QByteArray("<new>replaced"));
    QVERIFY(!QFile::exists(page[u"deleted"_s]));
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 4);
    // In list order: deleted, edited, replaced. A deleted file has no new version to convert.
    const QStringList told{
        u"\"%1\" was deleted since it was converted; it was not written"_s.arg(native(page[u"deleted"_s])),
        u"\"%1\" changed since it was converted; press \"Start Changing\" again to convert the new version"_s.arg(
            native(page[u"edited"_s])),
        u"\"%1\" was replaced by another file since it was converted; it was not written"_s.arg(native(page[u"replaced"_s])),
    };
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(boxes[i].text.contains(u" at line 130\r"_s), qPrintable(boxes[i].text));
        QVERIFY2(boxes[i].text.startsWith(told[i]), qPrintable(boxes[i].text));
    }
    QCOMPARE(boxes[3].text, u"Done."_s);
    // Three files remain: the deleted one is not recreated, and no temporary file was left.
    QCOMPARE(QDir(site + u"/sub"_s).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left
}

namespace {
// Notes when a widget is painted.
class PaintClock : public QObject
{
public:
    // Starts the clock when installed, so each recorded time counts milliseconds since the clock
    // was made.
    explicit PaintClock(QWidget *widget) { widget->installEventFilter(this); clock.start(); }
    QList<qint64> paints;
    QElapsedTimer clock;

protected:
    // Records the time of each paint event and returns false, so the widget still paints.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.append(clock.elapsed());
        return false;
    }
};
} // namespace

// Saving many files keeps the window painting, under the busy pointer, and
// takes no click meanwhile.
void SavingTest::theWindowPaintsWhileItSaves()
{
    QStringList inputs;
    // 3000 inputs of 20003 bytes each, spread over 50 folders. Their names all differ, so every
    // one of them is saved.
    for (int i = 0; i < 3000; ++i)
        inputs.append(TestFiles::write(in->filePath(u"f%1/p%2.htm"_s.arg(i % 50).arg(i)), "<p>" + QByteArray(20000, 'x')));
    Program program;
    Form2 &results = program.convert(inputs);
    results.Text1->setText(native(out->path()));

    // The clock starts before the save; started and ended mark where the save falls within it.
    PaintClock painted(&results);
    int busyTicks = 0, ticks = 0;
    QTimer ticker;
    // Every 10 ms the ticker counts a tick, notes whether the pointer is busy, asks for a repaint,
    // and clicks save and back. Both clicks must be ignored while saving.
    QObject::connect(&ticker, &QTimer::timeout, &results, [&] {
        ++ticks;
        if (results.pointer().value() == 11 && results.cursor().shape() == Qt::WaitCursor)
            ++busyTicks;
        results.update();
        Program::click(results.PushButton6); // ignored while it saves
        Program::click(results.PushButton8);
    });
    ticker.start(10);
    const qint64 started = painted.clock.elapsed();
    // The click returns only when saving ends. The ticker still fires in between, which shows that
    // events are processed while saving.
    Program::click(results.PushButton6);
    const qint64 ended = painted.clock.elapsed();
    ticker.stop();

    QVERIFY(results.isVisible()); // "< Back" was not taken
    const auto boxes = program.script.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u"Done."_s);
    // The pointer value goes back to 0 once saving is done.
    QCOMPARE(results.pointer().value(), 0);
    QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden).size(), 3000);
    // Every tick seen during the save found the busy pointer.
    QVERIFY2(busyTicks > 0 && busyTicks == ticks, qPrintable(u"%1 of %2"_s.arg(busyTicks).arg(ticks)));
    // The save's start and end bracket the paint times inside it, so the gaps also count the wait
    // before the first paint and after the last.
    QList<qint64> moments{started};
    for (qint64 at : painted.paints) {
        if (at > started && at < ended)
            moments.append(at);
    }
    moments.append(ended);
    qint64 longest = 0, longestAt = 0;
    for (qsizetype i = 1; i < moments.size(); ++i) {
        if (moments[i] - moments[i - 1] > longest) {
            longest = moments[i] - moments[i - 1];
            longestAt = moments[i - 1] - started;
        }
    }
    // The two bracketing entries are not paints, so the paint count is the number of moments less
    // two.
    qInfo("saving took %lld ms; painted %lld times, at most %lld ms apart", ended - started, qint64(moments.size() - 2), longest);
    // Every 16 ms on a quiet machine; a busy one may not give the program
    // the processor for a while, which this allows for.
    QVERIFY2(longest < 300, qPrintable(u"%1 ms without painting, from %2 ms"_s.arg(longest).arg(longestAt)));
}

void SavingTest::namesOnlyKeepsValuesAndMarksTheNames()
{
    QTemporaryDir settings;
    const QString settingsFile = settings.filePath(u"q.conf"_s);
    const QString page = TestFiles::write(in->filePath(u"page.htm"_s),
                                          "<A HREF=\"Page.html\">Home</A><SCRIPT>if (a < B) x();</SCRIPT>");
    {
        Program program(settingsFile);
        Form1 &form = program.start();
        QVERIFY(!form.CheckNamesOnly->isChecked());
        // Ticking stores "1" in the settings, and the restarted program comes up ticked.
        Program::click(form.CheckNamesOnly);
        QCOMPARE(program.script.readSetting(u"Names Only"_s), std::optional<QString>(u"1"_s));
    }
    Program program(settingsFile);
    Form1 &form = program.start();
    QVERIFY(form.CheckNamesOnly->isChecked());
    // Option2 gives lower case.
    Program::click(form.Option2);
    form.appendRow(native(page));
    Program::click(form.PushButton2);
    Form2 &results = *program.results();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    // Names-only lower case changes only the tag and attribute names. The value Page.html and the
    // script's "a < B" keep their case.
    const QString converted = u"<a href=\"Page.html\">Home</a><script>if (a < B) x();</script>"_s;
    QCOMPARE(results.Text2->toPlainText(), converted);
    // The preview marks the names, which are what changed.
    results.Text2->viewport()->grab();
    // The grab above paints the preview, which fills paintedTags. Worked ranges, start inclusive
    // and end exclusive: a at 1, href at 3 to 6, the closing a at 26, script at 29 to 34 and the
    // closing script at 53 to 58. The "<" inside the script is not marked.
    QCOMPARE(results.Text2->paintedTags(), (QList<std::pair<qsizetype, qsizetype>>{{1, 2}, {3, 7}, {26, 27}, {29, 35}, {53, 59}}));
    results.Text1->setText(native(out->path()));
    Program::click(results.PushButton6);
    QCOMPARE(TestFiles::read(out->filePath(u"page.htm"_s)), converted.toUtf8());

    // Unticked, the next run changes whole tags again, and the marks follow.
    Program::click(results.PushButton8);
    Program::click(form.CheckNamesOnly);
    Program::click(form.PushButton2);
    // Whole-tag mode also lowers the attribute value and the "< B)" inside the script.
    QCOMPARE(results.Text2->toPlainText(), u"<a href=\"page.html\">Home</a><script>if (a < b) x();</script>"_s);
    results.Text2->viewport()->grab(); // paints it, shown or not
    // The first mark now spans the whole opening tag, the 20 characters from 0 to 19.
    QCOMPARE(results.Text2->paintedTags().first(), (std::pair<qsizetype, qsizetype>{0, 20}));
}

// A run keeps the files it can convert on their bytes as those bytes, and
// decodes one only to preview it: the preview and the saved file must be
// what decoding, converting the text and encoding it give, in every mode.
void SavingTest::filesKeptAsBytesShowAndSaveWhatTheirTextGives()
{
    constexpr int kFiles = 60;
    QStringList paths;
    QList<QByteArray> contents;
    for (int k = 0; k < kFiles; ++k) {
        // Random contents from a fixed seed per file, so each run of the test sees the same files.
        contents.append(RandomFiles::randomFile(20261208 + k).bytes);
        paths.append(TestFiles::write(in->filePath(u"f%1.htm"_s.arg(k)), contents.last()));
    }
    // Four modes: upper and lower case, each with and without names only.
    for (const bool upper : {true, false}) {
        for (const bool namesOnly : {false, true}) {
            const QString mode = u"%1%2"_s.arg(upper ? u"upper"_s : u"lower"_s, namesOnly ? u", names only"_s : QString());
            Program program;
            Form1 &form = program.start();
            Program::click(upper ? form.Option1 : form.Option2);
            // Set before convert, so the run uses it.
            form.CheckNamesOnly->setChecked(namesOnly);
            Form2 &results = program.convert(paths);
            const QTemporaryDir saved;
            save(program, saved.path());
            // Counts rows the run kept as bytes rather than as decoded text. More than 30 and
            // fewer than 60 of the 60 files must be kept this way, so both paths through the run
            // are covered.
            int kept = 0;
            for (int k = 0; k < kFiles; ++k) {
                // The expected result is computed apart from the program: decode the file's bytes,
                // convert the text with the same options, then encode it back.
                DecodedText decoded = decodeFileBytes(contents.at(k));
                ChangeCase::ConvertText(decoded.text, decoded.format, {upper ? CaseMode::Upper : CaseMode::Lower, namesOnly});
                const QString where = u"file %1, %2"_s.arg(k).arg(mode);
                QVERIFY2(results.store().textStoreElement(k) == decoded.text, qPrintable(where));
                const ConvertedText &converted = Globals::ConvertedTexts.at(k);
                kept += converted.keptAsBytes;
                QVERIFY2(converted.format == decoded.format, qPrintable(where));
                // Encoding may fail with a Failure; in that case no output file may exist for that
                // row.
                std::optional<QByteArray> expected;
                try {
                    expected = encodeFileText(decoded.text, decoded.format);
                } catch (const Failure &) {
                }
                const QString output = QDir(saved.path()).filePath(u"f%1.htm"_s.arg(k));
                QVERIFY2(expected ? TestFiles::read(output) == *expected : !QFileInfo::exists(output), qPrintable(where));
            }
            // Both ways were taken.
            QVERIFY2(kept > kFiles / 2 && kept < kFiles, qPrintable(u"%1 of %2 kept as bytes, %3"_s.arg(kept).arg(kFiles).arg(mode)));
        }
    }
}

QUILLMARK_GUI_TEST_MAIN(SavingTest)
#include "tst_saving.moc"
