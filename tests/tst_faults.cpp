// Faults driven through the real program path. Every test checks that the
// user is told in plain words, that the program goes on working, and that no
// byte of an input file or of an earlier output file is lost.
#include "ProgramFixture.h"
#include "TestFiles.h"

#include "engine/TextCodec.h"
#include "shell/FileListView.h"
#include "results/PreviewView.h"
#include "shell/Controls.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every path given to the program or checked against its rows goes through here, so the slashes
// match what the program itself shows and compares.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Every regular file below folder (hidden ones included) with its hash.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // NoSymLinks keeps links out of the map, so a link that points out of the folder is never
    // followed and hashed as if its target lived here.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Files of 1 GiB (1 << 30 bytes) or more are left out, so the sparse 3 GB input is never
        // read just to be hashed; a change to such a file cannot show up when two snapshots are
        // compared.
        if (it.fileInfo().isFile() && it.fileInfo().size() < (qint64(1) << 30))
            files.insert(it.filePath(), TestFiles::hash(it.filePath()));
    }
    return files;
}

bool mountTmpfs(const QString &point, const QString &options)
{
    QDir().mkpath(point);
    // True only when mount exits with status 0; a false result makes the caller skip its test
    // rather than fail it.
    return QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, point}) == 0;
}

void unmount(const QString &point)
{
    // Called from a scope guard, so the mount is removed however the test returns, whether by a
    // passing end or a failed check.
    QProcess::execute(u"umount"_s, {point});
}

// Drives a save the way a user would: the target folder is typed into Text1 of the results window
// and PushButton6 is clicked. Any boxes this causes stay queued until takeBoxes reads them.
void save(Program &program, const QString &folder)
{
    // The folder is made first, so the save always meets an existing folder.
    QDir().mkpath(folder);
    Form2 &results = *program.results();
    results.Text1->setText(native(folder));
    Program::click(results.PushButton6);
}

// The boxes shown since the last call, as "title: first line".
QStringList takeBoxes(Program &program)
{
    QStringList boxes;
    for (const auto &box : program.script.messageBoxes())
        boxes.append(box.title + u": "_s + box.text.section(u"\r"_s, 0, 0) + u" | "_s + box.text.section(u"\r\n"_s, 1, 1).section(u"\r"_s, 0, 0));
    // Clearing the list makes the next call see only boxes raised after this one, so each check
    // counts the boxes of one action.
    program.script.shown.clear();
    return boxes;
}

// The program goes on working: back to the main window, a new file converts and saves.
void checkStillUsable(Program &program, const QString &scratch)
{
    Form1 &form = *program.main;
    // Only a visible results window is left through PushButton8; when it is not open, this step is
    // skipped.
    if (program.results() && program.results()->isVisible())
        Program::click(program.results()->PushButton8);
    Program::click(form.PushButton3);
    // The probe is saved into its own folder, so reading it back shows the saved result: "<b>"
    // must come back as "<B>".
    const QString probe = TestFiles::write(scratch + u"/usable/probe.htm"_s, "<b>still working</b>");
    form.appendRow(native(probe));
    Program::click(form.PushButton2);
    save(program, scratch + u"/usable"_s);
    QCOMPARE(TestFiles::read(probe), QByteArray("<B>still working</B>"));
    // Only the last box is checked, so boxes left from the fault the test caused earlier do not
    // break this check.
    QCOMPARE(takeBoxes(program).last(), u"Quillmark: Done. | "_s);
}

// Bytes outside tags are kept: for texts of one or two bytes a character,
// each character outside a tag has the same bytes in both files.
void checkUnchangedOutsideTags(const QByteArray &before, const QByteArray &after)
{
    const DecodedText in = decodeFileBytes(before);
    const DecodedText out = decodeFileBytes(after);
    // Conversion only changes case, so the decoded texts must hold the same number of characters.
    QCOMPARE(out.text.size(), in.text.size());
    // A trailing odd byte (a file of two-byte characters with an odd length) must survive the
    // round trip unchanged.
    QCOMPARE(out.format.oddTrailingByte, in.format.oddTrailingByte);
    // Bytes per character: one for Windows-1252 and two otherwise. It is used only when the
    // encoding is not UTF-8, where characters have no fixed width.
    const qsizetype width = in.format.encoding == TextEncoding::Windows1252 ? 1 : 2;
    // For UTF-8 the byte count may differ and is not compared; only the decoded characters are.
    if (in.format.encoding != TextEncoding::Utf8)
        QCOMPARE(after.size(), before.size());
    // The '<' that opens a tag is compared before inside turns true, while the tag's contents and
    // its '>' are not compared. For "a<b>c", the checks cover 'a', '<' and 'c'.
    bool inside = false;
    for (qsizetype i = 0; i < in.text.size(); ++i) {
        const QChar c = in.text.at(i);
        if (!inside) {
            QCOMPARE(out.text.at(i), c);
            if (in.format.encoding != TextEncoding::Utf8)
                QCOMPARE(after.mid(i * width, width), before.mid(i * width, width));
        }
        if (!inside && c == u'<')
            inside = true;
        else if (inside && c == u'>')
            inside = false;
    }
}

} // namespace

// Each private slot is one Qt Test case. Every case drives the program through its own windows and
// reads the boxes it shows through takeBoxes.
class FaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void inputsThatGoOrAreNoFiles();
    void inputReplacedByAFolderBeforeSaving();
    void specialAndHugeInputs();
    void twoHundredMegabyteFile();
    void strangeBytesComeBackAsTheyWere();
    void nameThatIsNotUtf8();
    void pathLongerThanAThousandCharacters();
    void hundredThousandRows();
    void readOnlyOutputFolder();
    void diskFillsUpWhileSaving();
    void killedWhileSavingIntoTheInputFolder();
    void walkThroughLoopsLockedAndDeepFolders();
    void nothingIsWrittenOutsideTheOutputFolder();

private:
    // Made anew by init for each case, so files left by one case are never seen by the next; at()
    // turns a relative path into a path inside it.
    std::unique_ptr<QTemporaryDir> dir;
    QString at(const QString &relative) const { return dir->filePath(relative); }
};

void FaultsTest::init()
{
    // Assigning a new pointer destroys the previous QTemporaryDir, which removes its folder by
    // default, and gives the coming case an empty one.
    dir = std::make_unique<QTemporaryDir>();
}

void FaultsTest::inputsThatGoOrAreNoFiles()
{
    Program program;
    Form1 &form = program.start();
    TestFiles::write(at(u"in/a.htm"_s), "<a>one</a>");
    TestFiles::write(at(u"in/b.htm"_s), "<b>two</b>");
    // A folder with a file's name, so the run meets a row that exists but is not a file.
    QDir().mkpath(at(u"in/c.htm"_s));
    // Every name gets an earlier output, so the test can show that a failed row leaves its earlier
    // output whole.
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        TestFiles::write(at(u"out/"_s + QLatin1String(name)), QByteArray("earlier ") + name);
    program.script.answer(u"htm"_s);
    // Both answers are queued before PushButton5 is clicked, in the order its prompts take them:
    // the extension first, then the folder.
    program.script.answer(native(at(u"in"_s)));
    Program::click(form.PushButton5);
    // The folder is added as a row by hand.
    form.appendRow(native(at(u"in/c.htm"_s)));
    QFile::remove(at(u"in/b.htm"_s)); // gone between listing and the run
    const auto before = snapshot(at(u"out"_s));

    program.convert({});
    const QStringList boxes = takeBoxes(program);
    // Exactly two boxes: one for the missing b.htm and one for the folder c.htm; a.htm converts
    // without a box.
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[0].contains(u"b.htm\": No such file or directory | in Plumewright11/7/2013.ChangeCase.ChangeTagCase at line 100"_s), qPrintable(boxes[0]));
    QVERIFY2(boxes[1].contains(u"c.htm\": it is a folder, not a file"_s), qPrintable(boxes[1]));

    save(program, at(u"out"_s));
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    QCOMPARE(TestFiles::read(at(u"out/a.htm"_s)), QByteArray("<A>one</A>"));
    auto after = snapshot(at(u"out"_s));
    // a.htm is the only output expected to change, so it is dropped from both maps; every other
    // earlier output must keep its hash.
    after.remove(at(u"out/a.htm"_s));
    auto expected = before;
    expected.remove(at(u"out/a.htm"_s));
    QCOMPARE(after, expected); // the earlier b.htm and c.htm are whole
    checkStillUsable(program, at(u"scratch"_s));
}

void FaultsTest::inputReplacedByAFolderBeforeSaving()
{
    Program program;
    // The file is converted first; its path only becomes a folder after that, between converting
    // and saving.
    const QString file = TestFiles::write(at(u"in/x.htm"_s), "<x>");
    program.convert({file});
    QVERIFY(QFile::remove(file));
    TestFiles::write(at(u"in/x.htm/inside.txt"_s), "inside");
    const auto before = snapshot(at(u"in"_s));
    save(program, at(u"in"_s));
    const QStringList boxes = takeBoxes(program);
    QCOMPARE(boxes.size(), 2);
    // The folder at the target name gets an error box, and the save still goes on to its done box.
    QVERIFY2(boxes[0].startsWith(u"Application Error: Cannot write"_s) && boxes[0].contains(u"it is a folder | in Plumewright11/7/2013.Form2.PushButton6_Click at line 130"_s),
             qPrintable(boxes[0]));
    QCOMPARE(boxes[1], u"Quillmark: Done. | "_s);
    // The whole input tree, including inside.txt in the folder, must hash as before.
    QCOMPARE(snapshot(at(u"in"_s)), before);
    checkStillUsable(program, at(u"scratch"_s));
}

void FaultsTest::specialAndHugeInputs()
{
    Program program;
    QDir().mkpath(at(u"in"_s));
    // A FIFO opened for reading waits for a writer, so the program must turn it away by its type
    // and not try to read it.
    QCOMPARE(mkfifo(QFile::encodeName(at(u"in/pipe.htm"_s)).constData(), 0600), 0);
    QFile huge(at(u"in/huge.htm"_s));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64(3) << 30)); // sparse: 3 GB that take no room
    huge.close();
    TestFiles::write(at(u"out/huge.htm"_s), "earlier huge");
    const auto before = snapshot(at(u"out"_s));

    Program::click(program.start().PushButton5); // the walk lists the FIFO too
    // Boxes from the first click are dropped, so the count below starts from the click that has
    // its answers queued.
    program.script.shown.clear();
    program.script.answer(u"htm"_s);
    program.script.answer(native(at(u"in"_s)));
    Program::click(program.main->PushButton5);
    // Two rows: huge.htm and the FIFO.
    QCOMPARE(program.main->count(), 2);
    program.convert({});
    const QStringList boxes = takeBoxes(program);
    QCOMPARE(boxes.size(), 2);
    // 3221225472 is 3 << 30, that is 3 × 1,073,741,824, the size set by resize above.
    QVERIFY2(boxes[0].contains(u"the file is too large (3221225472 bytes"_s), qPrintable(boxes[0]));
    QVERIFY2(boxes[1].contains(u"pipe.htm\": it is not a regular file"_s), qPrintable(boxes[1]));
    save(program, at(u"out"_s));
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    // Neither row may touch the earlier out/huge.htm.
    QCOMPARE(snapshot(at(u"out"_s)), before);
    checkStillUsable(program, at(u"scratch"_s));
}

void FaultsTest::twoHundredMegabyteFile()
{
    Program program;
    const QByteArray unit = "<a href=Page.html>Some Text</a>\n";
    const QByteArray upper = "<A HREF=PAGE.HTML>Some Text</A>\n";
    // The unit is 32 bytes, so copies is 200,000,000 / 32 = 6,250,000 and the file is exactly
    // 200,000,000 bytes.
    const int copies = 200 * 1000 * 1000 / int(unit.size());
    const QString file = TestFiles::write(at(u"in/big.htm"_s), unit.repeated(copies));
    Form2 &results = program.convert({file});
    // The text is all ASCII, so its character count in Text2 equals its byte count, which shows
    // the whole file reached the preview.
    QCOMPARE(results.Text2->toPlainText().size(), qsizetype(unit.size()) * copies);
    save(program, at(u"out"_s));
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    // The output is compared by its SHA-256 in hex form, the form TestFiles::hash must return for
    // this to hold. Only the tag text changes case; "Some Text" stays as it is.
    QCOMPARE(TestFiles::hash(at(u"out/big.htm"_s)), QCryptographicHash::hash(upper.repeated(copies), QCryptographicHash::Sha256).toHex());
}

void FaultsTest::strangeBytesComeBackAsTheyWere()
{
    Program program;
    // A fixed seed gives the same bytes on every run, so a failure repeats.
    QRandomGenerator random(99);
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    for (char &b : garbage)
        b = char(random.bounded(256));
    garbage[0] = 'g';
    const QByteArray lone("\xFF\xFE<\0a\0\x00\xD8>\0b\0\x00\xDC<\0", 16); // lone high and low surrogates
    const QMap<QString, QByteArray> inputs{
        {u"garbage.htm"_s, garbage},
        {u"bad-utf8.htm"_s, QByteArray("<p t=\"caf\xC3\xA9\">\xE9t\xE9 \xC3\x28 <b>x</b>")},
        {u"odd-utf16.htm"_s, QByteArray("\xFF\xFE<\0p\0>\0z\0\x7F", 11)},
        {u"surrogates.htm"_s, lone},
        {u"nul.htm"_s, QByteArray("<p\0q>\0x\0<\0>", 11)},
    };
    QStringList paths;
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it)
        paths.append(TestFiles::write(at(u"in/"_s + it.key()), it.value()));
    const auto before = snapshot(at(u"in"_s));
    program.convert(paths);
    // None of these inputs gets a box: odd bytes are converted, not refused.
    QCOMPARE(takeBoxes(program), QStringList());
    save(program, at(u"out"_s));
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    QCOMPARE(snapshot(at(u"in"_s)), before);
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
        const QByteArray after = TestFiles::read(at(u"out/"_s + it.key()));
        checkUnchangedOutsideTags(it.value(), after);
        // QCOMPARE inside the helper only returns from the helper, so the failure is checked here
        // to stop the loop and name the file.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(it.key()));
    }
    // For the surrogates file the exact bytes are checked as well: only the letter after the first
    // '<' changes case.
    QCOMPARE(TestFiles::read(at(u"out/surrogates.htm"_s)), QByteArray("\xFF\xFE<\0A\0\x00\xD8>\0b\0\x00\xDC<\0", 16));
}

void FaultsTest::nameThatIsNotUtf8()
{
    Program program;
    QDir().mkpath(at(u"in"_s));
    // A single byte 0xE9 followed by '.' is not valid UTF-8, so this name is built as raw bytes.
    const QByteArray rawName = QFile::encodeName(at(u"in/"_s)) + "caf\xE9.htm";
    // Plain POSIX calls take the raw name unchanged; O_EXCL makes the call fail if the file
    // already exists.
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "<p>old</p>", 10), ssize_t(10));
    ::close(fd);
    TestFiles::write(at(u"in/good.htm"_s), "<p>good</p>");
    Form1 &form = program.start();
    program.script.answer(u"htm"_s);
    program.script.answer(native(at(u"in"_s)));
    // The guard removes the file by its raw bytes, whichever check ends the test.
    auto removeRaw = qScopeGuard([&] { ::unlink(rawName.constData()); });
    Program::click(form.PushButton5);
    // The file cannot be opened by any name Qt can hold: the walk says it left it out.
    QCOMPARE(form.files().paths(), QStringList{native(at(u"in/good.htm"_s))});
    QStringList boxes = takeBoxes(program);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(u"1 file(s) in the folder"_s) && boxes[0].contains(u"not valid UTF-8; they were left out | in Plumewright11/7/2013.Form1.PushButton5_Click at line 122"_s),
             qPrintable(boxes[0]));
    // A row naming it all the same (as a drop of the file could) fails to read, clearly.
    form.appendRow(QFile::decodeName(rawName));
    program.convert({});
    boxes = takeBoxes(program);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(u"its name is not valid UTF-8"_s), qPrintable(boxes[0]));
    // Saving into the input folder converts good.htm in place.
    save(program, at(u"in"_s));
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    QCOMPARE(TestFiles::read(at(u"in/good.htm"_s)), QByteArray("<P>good</P>"));
    // The buffer starts zeroed, so QByteArray(content) stops after the 10 bytes read and compares
    // only them.
    char content[32] = {};
    const int again = ::open(rawName.constData(), O_RDONLY);
    // The raw-named file is read back by its bytes: it must still hold its first text.
    QCOMPARE(::read(again, content, sizeof content), ssize_t(10));
    ::close(again);
    QCOMPARE(QByteArray(content), QByteArray("<p>old</p>"));
}

void FaultsTest::pathLongerThanAThousandCharacters()
{
    Program program;
    QString deep = at(u"in"_s);
    for (int level = 0; level < 10; ++level)
        deep += u"/"_s + QString(100, QLatin1Char('a' + level));
    const QString file = TestFiles::write(deep + u"/page.htm"_s, "<p>deep</p>");
    QVERIFY(file.size() > 1000);
    Form1 &form = program.start();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(at(u"in"_s))});
    // The drag-enter event is sent before the drop, as a real drag sends them, both to the list's
    // viewport.
    QDragEnterEvent enter({5, 5}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.ListView1->viewport(), &enter);
    QDropEvent drop({5, 5}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.ListView1->viewport(), &drop);
    // Dropping the top folder yields exactly the one file at the bottom of the deep tree.
    QCOMPARE(form.files().paths(), QStringList{native(file)});
    program.convert({});
    // Saving into the file's own folder replaces it in place.
    save(program, deep);
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    QCOMPARE(TestFiles::read(file), QByteArray("<P>deep</P>"));
}

void FaultsTest::hundredThousandRows()
{
    Program program;
    QStringList files;
    for (int i = 0; i < 20; ++i)
        files.append(native(TestFiles::write(at(u"in/f%1.htm"_s.arg(i)), QByteArray("<i>") + QByteArray::number(i))));
    Form1 &form = program.start();
    QStringList rows;
    for (int i = 0; i < 100000; ++i)
        rows.append(files.at(i % 20));
    form.files().append(rows);
    Form2 &results = program.convert({});
    QCOMPARE(results.store().rows().count(), 100000);
    QCOMPARE(results.store().mTotalTextboxes, 99999);
    // Row 99998 names file 99998 % 20 = 18, so the preview must show "<I>18".
    const QModelIndex last = results.store().rows().index(99998, 0);
    results.ListView1->setCurrentIndex(last);
    // After the row is made current, a click at its centre also goes to the viewport, as a user's
    // click would.
    QTest::mouseClick(results.ListView1->viewport(), Qt::LeftButton, {}, results.ListView1->visualRect(last).center());
    QCOMPARE(results.Text2->toPlainText(), u"<I>18"_s);
    save(program, at(u"out"_s));
    QCOMPARE(takeBoxes(program), QStringList{u"Quillmark: Done. | "_s});
    // The 100,000 rows name only 20 files, and rows for the same file write the same output name.
    QCOMPARE(QDir(at(u"out"_s)).entryList(QDir::Files).size(), 20);
    QCOMPARE(TestFiles::read(at(u"out/f7.htm"_s)), QByteArray("<I>7"));
}

void FaultsTest::readOnlyOutputFolder()
{
    const QString point = at(u"ro"_s);
    if (!mountTmpfs(point, u"size=1m"_s))
        QSKIP("cannot mount a file system here (needs root and mount rights)");
    auto cleanup = qScopeGuard([&] { unmount(point); });
    TestFiles::write(point + u"/a.htm"_s, "earlier a");
    // The earlier a.htm is written while the file system is still writable; the remount then makes
    // it read-only.
    QCOMPARE(QProcess::execute(u"mount"_s, {u"-o"_s, u"remount,ro"_s, point}), 0);
    const auto before = snapshot(point);

    Program program;
    program.convert({TestFiles::write(at(u"in/a.htm"_s), "<a>"), TestFiles::write(at(u"in/b.htm"_s), "<b>")});
    save(program, point);
    const QStringList boxes = takeBoxes(program);
    // One box for each of the two files, then the done box.
    QCOMPARE(boxes.size(), 3);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(boxes[i].contains(u"Read-only file system | in Plumewright11/7/2013.Form2.PushButton6_Click at line 130"_s), qPrintable(boxes[i]));
    QCOMPARE(boxes[2], u"Quillmark: Done. | "_s);
    QCOMPARE(snapshot(point), before);
    checkStillUsable(program, at(u"scratch"_s));
}

void FaultsTest::diskFillsUpWhileSaving()
{
    const QString point = at(u"small"_s);
    if (!mountTmpfs(point, u"size=640k"_s))
        QSKIP("cannot mount a file system here (needs root and mount rights)");
    auto cleanup = qScopeGuard([&] { unmount(point); });
    QStringList paths;
    QMap<QString, QByteArray> converted;
    for (int i = 0; i < 6; ++i) {
        // Each input is 150 KiB plus a 3-byte tag, so only some of the six fit on the 640 KiB file
        // system.
        const QByteArray text = QByteArray("<b>") + QByteArray(150 * 1024, char('a' + i));
        paths.append(TestFiles::write(at(u"in/%1.htm"_s.arg(i)), text));
        TestFiles::write(point + u"/%1.htm"_s.arg(i), QByteArray("earlier ") + QByteArray::number(i));
        converted.insert(point + u"/%1.htm"_s.arg(i), QByteArray("<B>") + QByteArray(150 * 1024, char('a' + i)));
    }
    const auto before = snapshot(point);
    Program program;
    program.convert(paths);
    save(program, point);
    const QStringList boxes = takeBoxes(program);
    QVERIFY2(boxes.size() >= 2, qPrintable(boxes.join(u'\n')));
    QVERIFY2(boxes[0].contains(u"No space left on device | in Plumewright11/7/2013.Form2.PushButton6_Click at line 130"_s), qPrintable(boxes[0]));
    QCOMPARE(boxes.last(), u"Quillmark: Done. | "_s);
    // Each file holds its earlier content or the whole new one, nothing in between.
    int replaced = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QByteArray now = TestFiles::read(it.key());
        if (now == converted.value(it.key()))
            ++replaced;
        else
            QCOMPARE(TestFiles::hash(it.key()), it.value());
    }
    QVERIFY(replaced > 0);
    // Each failed file gives one box and the last box is the done box. For example, 3 boxes mean 2
    // failures and 4 replaced files.
    QCOMPARE(replaced, 6 - (boxes.size() - 1));
    // Six entries means the six output names and nothing else; no hidden file is left.
    QCOMPARE(QDir(point).entryList(QDir::Files | QDir::Hidden).size(), 6); // no temporary file left behind
}

void FaultsTest::killedWhileSavingIntoTheInputFolder()
{
    // 2,000 files in their own folder; the program saving into that folder is
    // killed at several moments. Each file must then hold its old text or its
    // new one, complete.
    const QString folder = at(u"site"_s);
    QMap<QString, QByteArray> oldTexts, newTexts;
    for (int i = 0; i < 2000; ++i) {
        // Sizes range from 6,000 to 12,000 bytes by i % 7, and the letter cycles by i % 26.
        const QByteArray body = QByteArray("<p class=Item>") + QByteArray(6000 + (i % 7) * 1000, char('a' + i % 26)) + "</p>\n";
        const QString name = folder + u"/page-%1.htm"_s.arg(i, 4, 10, QLatin1Char('0'));
        oldTexts.insert(name, body);
        QByteArray upper = body;
        upper.replace("<p class=Item>", "<P CLASS=ITEM>").replace("</p>", "</P>");
        newTexts.insert(name, upper);
    }
    auto restore = [&] {
        // Rewriting every old text before a round makes each kill start from the same folder.
        for (auto it = oldTexts.cbegin(); it != oldTexts.cend(); ++it)
            TestFiles::write(it.key(), it.value());
    };
    // A helper killed outright cannot remove its own temporary folders: they
    // go into this test's folder, which is removed at its end.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TMPDIR points the helper's temporary folders into this test's own folder.
    environment.insert(u"TMPDIR"_s, at(u"helper-temporary"_s));
    QVERIFY(QDir().mkpath(at(u"helper-temporary"_s)));
    // Starts a save and waits until it begins; returns the time since then.
    QElapsedTimer sinceSaving;
    auto startSaving = [&](QProcess &helper) {
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(FAULT_HELPER), {folder});
        QVERIFY(helper.waitForStarted());
        // The helper's output is polled in 5 ms steps until a full line arrives or the helper
        // ends.
        while (!helper.canReadLine() && helper.state() == QProcess::Running)
            helper.waitForReadyRead(5);
        // The clock starts when the line is seen, so every delay is measured from the start of the
        // save.
        sinceSaving.start();
        QVERIFY(helper.readLine().startsWith("saving 2000"));
    };
    restore();
    qint64 saveTime = 0;
    {
        // A first run that is not killed gives the save time and checks that the first file was
        // converted.
        QProcess helper;
        startSaving(helper);
        QVERIFY(helper.waitForFinished(120000));
        saveTime = sinceSaving.elapsed();
        QCOMPARE(TestFiles::read(oldTexts.firstKey()), newTexts.first());
    }
    int mixed = 0;
    for (double fraction : {0.1, 0.4, 0.7, 0.85, 0.92, 0.96, 0.98, 0.99}) {
        // Delays are fractions of the full save time. With a 4000 ms save, for example, the kills
        // fall at 400, 1600, 2800, 3400, 3680, 3840, 3920 and 3960 ms.
        const int delay = int(saveTime * fraction);
        restore();
        QProcess helper;
        startSaving(helper);
        // Only the rest of the delay is slept, less the time already gone since the save began,
        // and never less than 0.
        QThread::msleep(qMax<qint64>(0, delay - sinceSaving.elapsed()));
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished();
        int old = 0, replaced = 0;
        for (auto it = oldTexts.cbegin(); it != oldTexts.cend(); ++it) {
            const QByteArray now = TestFiles::read(it.key());
            if (now == it.value())
                ++old;
            else if (now == newTexts.value(it.key()))
                ++replaced;
            else
                QFAIL(qPrintable(u"%1 holds neither its old nor its new text after a kill at %2 ms"_s.arg(it.key()).arg(delay)));
        }
        // A round counts as mixed when the kill left both old and new files.
        if (old && replaced)
            ++mixed;
        qInfo("killed after %d ms: %d files old, %d new", delay, old, replaced);
        // Temporary files of an interrupted save are hidden and never read as results.
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            // Hidden leftovers are removed so the next round starts with only the 2,000 pages.
            if (name.startsWith(QLatin1Char('.')))
                QFile::remove(folder + QLatin1Char('/') + name);
        }
    }
    qInfo("a save takes %lld ms here; %d kill(s) landed among the renames", saveTime, mixed);
}

void FaultsTest::walkThroughLoopsLockedAndDeepFolders()
{
    Program program;
    Form1 &form = program.start();
    TestFiles::write(at(u"tree/top.htm"_s), "<t>");
    TestFiles::write(at(u"tree/locked/hidden-from-walk.htm"_s), "<l>");
    TestFiles::write(at(u"tree/open/inner.htm"_s), "<o>");
    // The link inside open points back to the tree, making a loop.
    QVERIFY(QFile::link(at(u"tree"_s), at(u"tree/open/loop"_s)));

    // About 10,000 levels, deeper than any path the system takes whole.
    const QByteArray deepRoot = QFile::encodeName(at(u"tree/deep"_s));
    QCOMPARE(::mkdir(deepRoot.constData(), 0755), 0);
    int fd = ::open(deepRoot.constData(), O_RDONLY | O_DIRECTORY);
    // Each level is made and opened relative to the one above with mkdirat and openat, so no call
    // ever needs the whole path. level.htm is created at levels 5 and 5000.
    for (int level = 0; level < 10000 && fd >= 0; ++level) {
        if (level == 5 || level == 5000) {
            const int file = ::openat(fd, "level.htm", O_WRONLY | O_CREAT, 0644);
            ::close(file);
        }
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    QVERIFY(fd >= 0);
    ::close(fd);
    // The deep tree is removed with rm -rf when the test ends.
    auto removeDeep = qScopeGuard([&] { QProcess::execute(u"rm"_s, {u"-rf"_s, at(u"tree/deep"_s)}); });

    // A folder that cannot be listed; root lists everything, so the walk then runs as nobody.
    QVERIFY(QFile::setPermissions(at(u"tree/locked"_s), {}));
    const bool root = ::geteuid() == 0;
    if (root) {
        // Each folder from the tree up to the temporary folder is opened to mode 0755 so the lower
        // user can reach the tree.
        for (QString folder = at(u"tree"_s); folder.startsWith(QDir::tempPath()) && folder != QDir::tempPath(); folder = QFileInfo(folder).path())
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The comment above names 65534 as nobody; only the walk runs with it.
        QCOMPARE(::seteuid(65534), 0);
    }
    program.script.answer(u"htm"_s);
    program.script.answer(native(at(u"tree"_s)));
    Program::click(form.PushButton5);
    // Root rights come back before any cleanup or later step.
    if (root)
        QCOMPARE(::seteuid(0), 0);

    const QStringList rows = form.files().paths();
    QVERIFY(rows.contains(native(at(u"tree/top.htm"_s))));
    QVERIFY(rows.contains(native(at(u"tree/open/inner.htm"_s))));
    QCOMPARE(rows.filter(u"inner.htm"_s).size(), 1); // the loop back to the top is walked once
    QCOMPARE(rows.filter(u"level.htm"_s).size(), 1); // level 5; level 5000 lies past the longest path
    const QStringList boxes = takeBoxes(program);
    // One box for the locked folder and one for the path that is too long, each from the walk.
    QVERIFY2(boxes.size() == 2, qPrintable(boxes.join(u'\n')));
    QVERIFY2(boxes.filter(u"tree/locked\": Permission denied | in Plumewright11/7/2013.Form1.PushButton5_Click at line 122"_s).size() == 1,
             qPrintable(boxes.join(u'\n')));
    QVERIFY2(boxes.filter(u"File name too long | in Plumewright11/7/2013.Form1.PushButton5_Click at line 122"_s).size() == 1,
             qPrintable(boxes.join(u'\n')));
    QCOMPARE(form.pointer().value(), 0);
    // Owner rights are given back so the temporary folder can be removed afterward.
    QFile::setPermissions(at(u"tree/locked"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    checkStillUsable(program, at(u"scratch"_s));
}

void FaultsTest::nothingIsWrittenOutsideTheOutputFolder()
{
    Program program;
    // Rows whose names hold backslashes, dots and control characters, rows
    // that name no file, and an output folder with a link that points out of it.
    const QStringList names{u"a\\..\\..\\b.htm"_s, QChar(1) + u"ctl"_s + QChar(0x1B) + u".htm"_s, u"link.htm"_s};
    QStringList rows;
    for (const QString &name : names)
        rows.append(TestFiles::write(at(u"in/"_s) + name, "<p>new</p>"));
    // Three rows name folders: the parent, the folder itself, and a subfolder with a trailing
    // slash.
    rows << at(u"in/.."_s) << at(u"in/."_s) << at(u"in/sub/"_s);
    QDir().mkpath(at(u"in/sub"_s));
    const QString victim = TestFiles::write(at(u"elsewhere/victim.htm"_s), "must stay");
    QDir().mkpath(at(u"out"_s));
    // A link in the output folder points at a file outside it.
    QVERIFY(QFile::link(victim, at(u"out/link.htm"_s)));
    const auto outside = snapshot(at(u"elsewhere"_s));
    const auto inputs = snapshot(at(u"in"_s));

    program.convert(rows);
    takeBoxes(program); // the three rows that name folders cannot be read
    save(program, at(u"out"_s));
    const QStringList boxes = takeBoxes(program);
    // Three boxes for rows that name no file, then the done box.
    QCOMPARE(boxes.size(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(boxes[i].contains(u"does not name a file | in Plumewright11/7/2013.Form2.PushButton6_Click at line 112"_s), qPrintable(boxes[i]));
    QCOMPARE(boxes[3], u"Quillmark: Done. | "_s);

    QCOMPARE(snapshot(at(u"elsewhere"_s)), outside);
    QCOMPARE(snapshot(at(u"in"_s)), inputs);
    QStringList written = QDir(at(u"out"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    written.sort();
    QStringList expected = names;
    expected.sort();
    // The output holds exactly the three names, with no hidden or extra entry.
    QCOMPARE(written, expected);
    QVERIFY(!QFileInfo(at(u"out/link.htm"_s)).isSymLink()); // the link itself was replaced
    for (const QString &name : names)
        QCOMPARE(TestFiles::read(at(u"out/"_s) + name), QByteArray("<P>new</P>"));
    // Were the backslashes taken as separators, out/a/../../b.htm would land at the top of the
    // temporary folder, and this checks that nothing is there.
    QVERIFY(!QFileInfo::exists(at(u"b.htm"_s)));
}

QUILLMARK_GUI_TEST_MAIN(FaultsTest)
#include "tst_faults.moc"
