// The command line against the same cases as the windows: the same bytes for
// the same files, its exit statuses, its messages, and its use in pipes and
// under GNU parallel.
#include "ProgramFixture.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result cli(const QStringList &arguments, const QByteArray &input = {}, const QString &workingFolder = {})
{
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(QUILLMARK_CLI), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        qFatal("quillmark-cli did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Every file below folder, by its path below it, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(QDir(folder).relativeFilePath(it.filePath()), TestFiles::read(it.filePath()));
    }
    return files;
}

// A small site in every encoding the program reads, in folders three deep.
void writeSite(const QString &site)
{
    const QString utf16Text = u"<p title=\"\u0161\">\u3053\u3093\u306b\u3061\u306f</p>"_s;
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
    TestFiles::write(site + u"/index.html"_s, "\xEF\xBB\xBF<html><body class=Main>caf\xC3\xA9</body></html>\n");
    TestFiles::write(site + u"/blog/post one.htm"_s, utf16);
    TestFiles::write(site + u"/blog/2024/legacy.htm"_s, "<p align=Center>\xE9t\xE9 \xB5</p>\r\n");
    TestFiles::write(site + u"/blog/2024/empty.htm"_s, "");
    TestFiles::write(site + u"/notes.txt"_s, "<not> taken");
    TestFiles::write(site + u"/~draft.htm"_s, "<skipped>");
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsTheWindows_data();
    void sameBytesAsTheWindows();
    void checkTellsCleanFromDirty();
    void filterKeepsEachEncoding_data();
    void filterKeepsEachEncoding();
    void badUsageWritesNothing_data();
    void badUsageWritesNothing();
    void unreadablePathsFailAndTheRestIsConverted();
    void inPlaceAndListsOfFiles();
    void splitUnderGnuParallelGivesTheSameFiles();
    void failuresNameTheFileThatFailed();
};

void CliTest::sameBytesAsTheWindows_data()
{
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("keepSubfolders");
    QTest::addColumn<bool>("namesOnly");
    QTest::newRow("upper, flat") << false << false << false;
    QTest::newRow("lower, flat") << true << false << false;
    QTest::newRow("upper, subfolders") << false << true << false;
    QTest::newRow("lower, subfolders") << true << true << false;
    QTest::newRow("upper, names only") << false << false << true;
    QTest::newRow("lower, names only, subfolders") << true << true << true;
}

void CliTest::sameBytesAsTheWindows()
{
    QFETCH(bool, lower);
    QFETCH(bool, keepSubfolders);
    QFETCH(bool, namesOnly);
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    writeSite(site);
    const QString byWindows = dir.filePath(u"windows"_s), byCommand = dir.filePath(u"command"_s);
    QDir().mkpath(byWindows);
    QDir().mkpath(byCommand);

    Program program;
    Form1 &form = program.start();
    if (lower)
        Program::click(form.Option2);
    if (keepSubfolders)
        Program::click(form.CheckKeepSubfolders);
    if (namesOnly)
        Program::click(form.CheckNamesOnly);
    program.script.answer(u"htm"_s);
    program.script.answer(QDir::toNativeSeparators(site));
    Program::click(form.PushButton5);
    Program::click(form.PushButton2);
    program.results()->Text1->setText(QDir::toNativeSeparators(byWindows));
    Program::click(program.results()->PushButton6);
    QCOMPARE(program.script.messageBoxes().last().text, u"Done."_s);

    QStringList arguments{lower ? u"--lower"_s : u"--upper"_s, u"--output"_s, byCommand, u"--quiet"_s};
    if (keepSubfolders)
        arguments.append(u"--keep-subfolders"_s);
    if (namesOnly)
        arguments.append(u"--names-only"_s);
    const Result result = cli(arguments + QStringList{site});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    const auto windowsFiles = filesBelow(byWindows);
    QCOMPARE(windowsFiles.size(), 4);
    QCOMPARE(filesBelow(byCommand), windowsFiles);
    const QByteArray legacy = namesOnly ? (lower ? QByteArray("<p align=Center>\xE9t\xE9 \xB5</p>\r\n")
                                                 : QByteArray("<P ALIGN=Center>\xE9t\xE9 \xB5</P>\r\n"))
                                        : (lower ? QByteArray("<p align=center>\xE9t\xE9 \xB5</p>\r\n")
                                                 : QByteArray("<P ALIGN=CENTER>\xE9t\xE9 \xB5</P>\r\n"));
    QCOMPARE(windowsFiles.value(keepSubfolders ? u"blog/2024/legacy.htm"_s : u"legacy.htm"_s), legacy);
}

void CliTest::checkTellsCleanFromDirty()
{
    QTemporaryDir dir;
    TestFiles::write(dir.filePath(u"a.htm"_s), "<P>fine</P>");
    TestFiles::write(dir.filePath(u"sub/b.html"_s), "<P CLASS=X>fine too</P>");
    Result clean = cli({u"--check"_s, dir.path()});
    QCOMPARE(clean.status, 0);
    QCOMPARE(clean.out, QByteArray());
    QCOMPARE(clean.err, QByteArray("quillmark-cli: 2 files checked, 0 would change, 0 failed\n"));

    const QString dirty = TestFiles::write(dir.filePath(u"sub/c.htm"_s), "<p>lower</p>");
    const QByteArray before = TestFiles::hash(dirty);
    Result found = cli({u"--check"_s, u"--quiet"_s, dir.path()});
    QCOMPARE(found.status, 1);
    QCOMPARE(found.out, QFile::encodeName(QDir::toNativeSeparators(dirty)) + '\n');
    QCOMPARE(found.err, QByteArray());
    QCOMPARE(TestFiles::hash(dirty), before);
    // Checking for lower case finds the others.
    QCOMPARE(cli({u"--check"_s, u"--lower"_s, u"--quiet"_s, dir.path()}).out.count('\n'), 2);
}

void CliTest::filterKeepsEachEncoding_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF<a href=x>caf\xC3\xA9</a>") << QByteArray("\xEF\xBB\xBF<A HREF=X>caf\xC3\xA9</A>");
    QTest::newRow("utf-16le with mark") << QByteArray("\xFF\xFE<\0b\0>\0b\0", 8) << QByteArray("\xFF\xFE<\0B\0>\0b\0", 8);
    QTest::newRow("utf-16be without mark") << QByteArray("\0<\0i\0>\0x\0y", 10) << QByteArray("\0<\0I\0>\0x\0y", 10);
    QTest::newRow("windows-1252") << QByteArray("<\xE9>\xE9\x80") << QByteArray("<\xC9>\xE9\x80");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void CliTest::filterKeepsEachEncoding()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Result result = cli({u"-"_s}, input);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QByteArray());
}

void CliTest::badUsageWritesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("unknown option") << QStringList{u"--shout"_s, u"x"_s} << u"shout"_s;
    QTest::newRow("both cases") << QStringList{u"--upper"_s, u"--lower"_s, u"--in-place"_s, u"x"_s} << u"--lower"_s;
    QTest::newRow("nowhere to write") << QStringList{u"x"_s} << u"--output"_s;
    QTest::newRow("two places to write") << QStringList{u"--in-place"_s, u"--output"_s, u"OUT"_s, u"x"_s} << u"--in-place"_s;
    QTest::newRow("subfolders without output") << QStringList{u"--keep-subfolders"_s, u"--in-place"_s, u"x"_s} << u"--keep-subfolders"_s;
    QTest::newRow("jobs not a number") << QStringList{u"--jobs"_s, u"many"_s, u"--in-place"_s, u"x"_s} << u"--jobs"_s;
    QTest::newRow("null without a list") << QStringList{u"--null"_s, u"--in-place"_s, u"x"_s} << u"--null"_s;
    QTest::newRow("no path") << QStringList{u"--in-place"_s} << u"PATH"_s;
    QTest::newRow("missing output folder") << QStringList{u"--output"_s, u"OUT/none"_s, u"x"_s} << u"output folder"_s;
}

void CliTest::badUsageWritesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString file = TestFiles::write(dir.filePath(u"x/a.htm"_s), "<a>");
    QDir().mkpath(dir.filePath(u"OUT"_s));
    const Result result = cli(arguments, {}, dir.path());
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.startsWith("quillmark-cli: ") && result.err.contains(named.toUtf8()), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(TestFiles::read(file), QByteArray("<a>"));
    QVERIFY(QDir(dir.filePath(u"OUT"_s)).isEmpty());
}

void CliTest::unreadablePathsFailAndTheRestIsConverted()
{
    QTemporaryDir dir;
    const QString good = TestFiles::write(dir.filePath(u"good.htm"_s), "<b>x</b>");
    const QString out = dir.filePath(u"out"_s);
    QDir().mkpath(out);
    const QString missing = dir.filePath(u"missing.htm"_s);
    const Result result = cli({u"--output"_s, out, missing, good, dir.filePath(u"folder-that-is-not"_s)});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QFile::encodeName(missing) + ": No such file or directory\n"), result.err.constData());
    QVERIFY2(result.err.endsWith("quillmark-cli: 3 files converted, 1 changed, 2 failed\n"), result.err.constData());
    QCOMPARE(filesBelow(out), (QMap<QString, QByteArray>{{u"good.htm"_s, "<B>x</B>"}}));
}

void CliTest::inPlaceAndListsOfFiles()
{
    QTemporaryDir dir;
    const QString a = TestFiles::write(dir.filePath(u"a b.htm"_s), "<p>a</p>");
    const QString b = TestFiles::write(dir.filePath(u"sub/b.htm"_s), "<P>already</P>");
    const QString c = TestFiles::write(dir.filePath(u"c.htm"_s), "<i>c</i>");
    const FileIdentity untouched = FileIdentity::ofPath(b);
    // find -print0 | quillmark-cli --files-from - --null --in-place
    const QByteArray list = QFile::encodeName(a) + '\0' + QFile::encodeName(b) + '\0';
    const Result result = cli({u"--files-from"_s, u"-"_s, u"--null"_s, u"--in-place"_s}, list);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray("quillmark-cli: 2 files converted, 1 changed, 0 failed\n"));
    QCOMPARE(TestFiles::read(a), QByteArray("<P>a</P>"));
    QCOMPARE(TestFiles::read(c), QByteArray("<i>c</i>"));
    QCOMPARE(FileIdentity::ofPath(b), untouched); // an unchanged file is not rewritten

    // One path a line, as a file.
    const QString listFile = TestFiles::write(dir.filePath(u"list.txt"_s), QFile::encodeName(c) + "\r\n");
    QCOMPARE(cli({u"--files-from"_s, listFile, u"--in-place"_s, u"--lower"_s, u"--quiet"_s}).status, 0);
    QCOMPARE(TestFiles::read(c), QByteArray("<i>c</i>"));
    QCOMPARE(cli({u"--files-from"_s, listFile, u"--in-place"_s, u"--quiet"_s}).status, 0);
    QCOMPARE(TestFiles::read(c), QByteArray("<I>c</I>"));
}

void CliTest::splitUnderGnuParallelGivesTheSameFiles()
{
    const QString parallel = QStandardPaths::findExecutable(u"parallel"_s);
    if (parallel.isEmpty())
        QSKIP("GNU parallel is not installed (Debian package parallel)");
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths.append(TestFiles::write(dir.filePath(u"in/f%1/page%1.htm"_s.arg(i)), "<p class=n" + QByteArray::number(i) + ">t</p>"));
    const QString whole = dir.filePath(u"whole"_s), split = dir.filePath(u"split"_s);
    QDir().mkpath(whole);
    QDir().mkpath(split);
    QCOMPARE(cli({u"--output"_s, whole, u"--quiet"_s, dir.filePath(u"in"_s)}).status, 0);

    // The list cut in pieces of 7 paths, each converted by its own process.
    QProcess process;
    process.start(parallel, {u"--will-cite"_s, u"--pipe"_s, u"-N7"_s, QStringLiteral(QUILLMARK_CLI), u"--files-from"_s,
                             u"-"_s, u"--output"_s, split, u"--quiet"_s});
    process.write(paths.join(u'\n').toLocal8Bit() + '\n');
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(filesBelow(split).size(), 40);
    QCOMPARE(filesBelow(split), filesBelow(whole));
}

// A failure names the file it is about, and what was done to it: the input
// is fine when its output or a temporary file could not be written.
void CliTest::failuresNameTheFileThatFailed()
{
    QTemporaryDir dir;
    const QString input = TestFiles::write(dir.filePath(u"in/page.htm"_s), "<p>x</p>");
    const QString huge = TestFiles::write(dir.filePath(u"in/huge.htm"_s), QByteArray(3 << 20, 'h').prepend("<b>"));
    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output + u"/page.htm"_s)); // a folder where the output would go
    Result result = cli({u"--output"_s, output, u"--quiet"_s, input});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, "quillmark-cli: " + QFile::encodeName(output) + "/page.htm: cannot replace: it is a folder\n");

    const QString small = dir.filePath(u"small"_s);
    QVERIFY(QDir().mkpath(small));
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, small}) != 0)
        QSKIP("cannot mount a small file system here (needs root and mount rights)");
    auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {small}); });
    result = cli({u"--output"_s, small, u"--quiet"_s, huge});
    QCOMPARE(result.status, 1);
    const QRegularExpression told(u"^quillmark-cli: %1/\\.quillmark-[0-9a-f]{8}\\.tmp: cannot write this temporary file for "
                                  "%1/huge.htm: No space left on device\n$"_s.arg(QRegularExpression::escape(small)));
    QVERIFY2(told.match(QString::fromLocal8Bit(result.err)).hasMatch(), result.err.constData());
    QCOMPARE(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QUILLMARK_GUI_TEST_MAIN(CliTest)
#include "tst_cli.moc"
