// The command line against the same cases as the windows: the same bytes for
// the same files, its exit statuses, its messages, and its use in pipes and
// under GNU parallel.
#include "ProgramFixture.h"
#include "TestFiles.h"
#include "cli/UnifiedDiff.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
           const QString &workingFolder = {}, const QString &outputFile = {})
{
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        qFatal("%s did not finish", qPrintable(program));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

Result cli(const QStringList &arguments, const QByteArray &input = {}, const QString &workingFolder = {})
{
    return run(QStringLiteral(QUILLMARK_CLI), arguments, input, workingFolder);
}

// Runs the command line with standard output and error to /dev/null, and
// gives its exit status and its own peak resident memory in bytes.
// Starts the command line with the file actions given (which it destroys);
// its process id, or -1.
pid_t spawnCli(const QStringList &arguments, posix_spawn_file_actions_t *actions)
{
    std::vector<QByteArray> encoded{QByteArray(QUILLMARK_CLI)};
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &part : encoded)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(actions);
    return started == 0 ? pid : -1;
}

std::pair<int, qint64> peakMemoryOf(const QStringList &arguments, const QString &input = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray inputName = QFile::encodeName(input);
    if (!input.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, inputName.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawnCli(arguments, &actions);
    if (pid < 0)
        return {-1, 0};
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return {-1, 0};
    return {WEXITSTATUS(status), qint64(usage.ru_maxrss) * 1024};
}

// The lines of a list on standard output, sorted.
QStringList listed(const QByteArray &out)
{
    QStringList lines = QString::fromLocal8Bit(out).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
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
    void inPlaceKeepsExtendedAttributesAndAccessList();
    void splitUnderGnuParallelGivesTheSameFiles();
    void failuresNameTheFileThatFailed();
    void messagesComeInTheOrderOfTheArguments_data();
    void messagesComeInTheOrderOfTheArguments();
    void listsGoToStandardOutput();
    void walkStaysInsideTheTreeAndTakesEachFileOnce();
    void aFolderNamedTwiceFailsOnce();
    void aNameThatIsNotUtf8FailsAndSaysWhy();
    void severalListsAndAClosedInput();
    void nullEndsEachListedPath();
    void writeErrorsOnStandardOutputFail_data();
    void writeErrorsOnStandardOutputFail();
    void progressIsClearedBeforeAListLine();
    void inPlaceRemovesWhatAKilledSaveLeft();
    void aStopSaysWhatWasDoneInTheCommandsOwnTerms_data();
    void aStopSaysWhatWasDoneInTheCommandsOwnTerms();
    void diffOfWholeBytesMatchesTheDiffByStretches();
    void extensionsAndPatterns_data();
    void extensionsAndPatterns();
    void diffAppliedByPatchGivesTheConvertedFiles();
    void diffShowsSixteenBitTextInUtf8();
    void diffNamesThePathsAsGiven();
    void diffShowsWindows1252TextInUtf8();
    void diffOfLettersWhoseUtf8LengthChanges();
    void aLargeFileIsSavedWithinTwiceItsSize();
    void aLargeFileIsDiffedWithinTwiceItsSize();
    void aDeepNestIsConvertedNamesOnlyWithinTwiceItsSize_data();
    void aDeepNestIsConvertedNamesOnlyWithinTwiceItsSize();
    void aPageOfMillionsOfDistinctNamesIsConvertedWithinTwiceItsSize();
    void eachFileSavedInOnePassKeepsTheRules();
    void filesOpenAtTheStartLeaveRoomForEveryFile_data();
    void filesOpenAtTheStartLeaveRoomForEveryFile();
    void aLaterFileOfTheSameNameThatCannotBeReadTakesNoPlace();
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
    // 16-bit text without a mark whose letters are mostly beyond Latin-1:
    // U+4F3C holds the byte of "<" and U+662F that of "f", so read as 8-bit
    // text the page's own words would open a tag and change their case.
    const auto utf16le = [](const QString &text) {
        QByteArray bytes;
        for (const QChar c : text) {
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
        return bytes;
    };
    QTest::newRow("utf-16le without mark, Chinese")
        << utf16le(u"<p>\u4F3C\u4E4E\u662F\u8FD9\u6837</p>\n"_s)
        << utf16le(u"<P>\u4F3C\u4E4E\u662F\u8FD9\u6837</P>\n"_s);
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
    QTest::newRow("null with a diff only") << QStringList{u"--null"_s, u"--diff"_s, u"x"_s} << u"--null"_s;
    QTest::newRow("no path") << QStringList{u"--in-place"_s} << u"PATH"_s;
    QTest::newRow("output given twice") << QStringList{u"--output"_s, u"OUT"_s, u"--output"_s, u"x"_s, u"x"_s}
                                        << u"--output can be given once only"_s;
    QTest::newRow("missing output folder") << QStringList{u"--output"_s, u"OUT/none"_s, u"x"_s}
                                           << u"OUT/none: the output folder does not exist"_s;
    QTest::newRow("output folder that is a file") << QStringList{u"--output"_s, u"x/a.htm"_s, u"x"_s}
                                                  << u"x/a.htm: not a folder, so it cannot be the output folder"_s;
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
    // Converted and failed files add up to the files given.
    QVERIFY2(result.err.endsWith("quillmark-cli: 1 file converted, 1 changed, 2 failed\n"), result.err.constData());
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

// The extended attributes of a file, by name, with their values.
static QMap<QByteArray, QByteArray> extendedAttributes(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    QByteArray names(64 * 1024, '\0');
    const ssize_t listed = ::listxattr(name.constData(), names.data(), size_t(names.size()));
    QMap<QByteArray, QByteArray> attributes;
    for (const QByteArray &attribute : names.left(qMax<ssize_t>(listed, 0)).split('\0')) {
        if (attribute.isEmpty())
            continue;
        QByteArray value(64 * 1024, '\0');
        const ssize_t size = ::getxattr(name.constData(), attribute.constData(), value.data(), size_t(value.size()));
        attributes.insert(attribute, size < 0 ? QByteArray("<unreadable>") : value.left(size));
    }
    return attributes;
}

// A file replaced in place keeps what the system holds beside its bytes: its
// extended attributes, binary and large ones included, and its access list
// (which also stands for its group's permission bits), whether the file is
// saved alone or with others around it.
void CliTest::inPlaceKeepsExtendedAttributesAndAccessList()
{
    QTemporaryDir dir;
    const QString page = TestFiles::write(dir.filePath(u"page.html"_s), "<p>x</p>");
    const QString plain = TestFiles::write(dir.filePath(u"plain.html"_s), "<I>y</I>");
    const QByteArray name = QFile::encodeName(page);
    if (::setxattr(name.constData(), "user.x", "1", 1, 0) != 0)
        QSKIP("the file system of the temporary folder takes no user extended attributes");
    const QByteArray large(3000, '\xA5');
    QCOMPARE(::setxattr(name.constData(), "user.large", large.constData(), size_t(large.size()), 0), 0);
    QCOMPARE(::setxattr(name.constData(), "user.binary", "a\0b", 3, 0), 0);
    // user::rw-, user:nobody:r--, group::r--, mask::r--, other::---
    const auto entry = [](quint16 tag, quint16 permissions, quint32 id) {
        QByteArray bytes;
        for (quint32 part : {quint32(tag) | quint32(permissions) << 16, id})
            bytes.append(reinterpret_cast<const char *>(&part), 4);
        return bytes;
    };
    const QByteArray accessList = QByteArray("\x02\0\0\0", 4) + entry(0x01, 6, ~0u) + entry(0x02, 4, 65534)
                                  + entry(0x04, 4, ~0u) + entry(0x10, 4, ~0u) + entry(0x20, 0, ~0u);
    const bool withAccessList = ::setxattr(name.constData(), "system.posix_acl_access", accessList.constData(),
                                           size_t(accessList.size()), 0)
                                == 0;
    if (!withAccessList)
        qInfo("no access list on this file system: %s", std::strerror(errno));
    const QMap<QByteArray, QByteArray> before = extendedAttributes(page);
    QCOMPARE(before.value("user.x"), QByteArray("1"));
    QCOMPARE(before.value("user.binary"), QByteArray("a\0b", 3));
    QCOMPARE(before.contains("system.posix_acl_access"), withAccessList);
    const QFileDevice::Permissions permissions = QFile::permissions(page);
    const FileIdentity old = FileIdentity::ofPath(page);

    QCOMPARE(cli({u"--in-place"_s, u"--quiet"_s, page}).status, 0);
    QCOMPARE(TestFiles::read(page), QByteArray("<P>x</P>"));
    QVERIFY2(FileIdentity::ofPath(page).inode != old.inode, "the file was not replaced by a new one");
    QCOMPARE(extendedAttributes(page), before);
    QCOMPARE(QFile::permissions(page), permissions);

    // Back to lower case with another file in the same run, which has none.
    QCOMPARE(cli({u"--in-place"_s, u"--quiet"_s, u"--lower"_s, plain, page}).status, 0);
    QCOMPARE(TestFiles::read(page), QByteArray("<p>x</p>"));
    QCOMPARE(extendedAttributes(page), before);
    QCOMPARE(TestFiles::read(plain), QByteArray("<i>y</i>"));
    for (const QByteArray &attribute : extendedAttributes(plain).keys())
        QVERIFY2(!attribute.startsWith("user."), attribute.constData()); // nothing of the other file's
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
    // The summary does not count as converted or changed what could not be saved.
    result = cli({u"--output"_s, output, input});
    QVERIFY2(result.err.endsWith("quillmark-cli: 0 files converted, 0 changed, 1 failed\n"), result.err.constData());

    const QString small = dir.filePath(u"small"_s);
    QVERIFY(QDir().mkpath(small));
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, small}) != 0)
        QSKIP("cannot mount a small file system here (needs root and mount rights)");
    auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {small}); });
    // A new file is written without a name until it is whole: it is named by its target.
    result = cli({u"--output"_s, small, u"--quiet"_s, huge});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, "quillmark-cli: " + QFile::encodeName(small) + "/huge.htm: cannot write: No space left on device\n");
    QCOMPARE(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList());
    // A file that is replaced is written under a temporary name, and that is named.
    TestFiles::write(small + u"/huge.htm"_s, "old");
    result = cli({u"--output"_s, small, u"--quiet"_s, huge});
    QCOMPARE(result.status, 1);
    const QRegularExpression told(u"^quillmark-cli: %1/\\.quillmark-[0-9a-f]{8}\\.tmp: cannot write this temporary file for "
                                  "%1/huge.htm: No space left on device\n$"_s.arg(QRegularExpression::escape(small)));
    QVERIFY2(told.match(QString::fromLocal8Bit(result.err)).hasMatch(), result.err.constData());
    QCOMPARE(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList{u"huge.htm"_s});
    QCOMPARE(TestFiles::read(small + u"/huge.htm"_s), QByteArray("old"));
}

void CliTest::messagesComeInTheOrderOfTheArguments_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("--check") << QStringList{u"--check"_s};
    QTest::newRow("--diff") << QStringList{u"--diff"_s};
    QTest::newRow("--dry-run --output") << QStringList{u"--dry-run"_s, u"--output"_s, u"out"_s};
    QTest::newRow("--in-place") << QStringList{u"--in-place"_s};
    QTest::newRow("--output") << QStringList{u"--output"_s, u"out"_s, u"--jobs"_s, u"1"_s};
}

// A folder that cannot be listed whole, one that gives no file, one whose only
// file cannot be listed, and a list of paths that cannot be read are told where they stand among the arguments,
// between the failures of the files named before and after them, in every
// mode; the lists of --files-from come after the paths.
void CliTest::messagesComeInTheOrderOfTheArguments()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    TestFiles::write(dir.filePath(u"site/a.htm"_s), "<p>a</p>");
    TestFiles::write(dir.filePath(u"good.htm"_s), "<p>good</p>");
    TestFiles::write(dir.filePath(u"empty/notes.txt"_s), "<p>not taken</p>");
    QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    // Files whose names are not UTF-8; "unnamed" has no other, and is not
    // said to give no file.
    QVERIFY(QDir().mkpath(dir.filePath(u"unnamed"_s)));
    QList<QByteArray> undecodable;
    const auto removeThem = qScopeGuard([&] {
        for (const QByteArray &name : std::as_const(undecodable))
            ::unlink(name.constData());
    });
    for (const char *name : {"site/b\xFF.htm", "unnamed/c\xFF.htm"}) {
        undecodable.append(QFile::encodeName(dir.path()) + '/' + name);
        const int fd = ::open(undecodable.last().constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    const Result result = cli(options + QStringList{u"--quiet"_s, u"missing1.htm"_s, u"site"_s, u"good.htm"_s, u"empty"_s,
                                                    u"unnamed"_s, u"missing2.htm"_s, u"--files-from"_s, u"no-list.txt"_s},
                              {}, dir.path());
    QCOMPARE(result.status, 1);
    QStringList told;
    for (const QString &line : QString::fromLocal8Bit(result.err).split(u'\n', Qt::SkipEmptyParts))
        told.append(line.section(u": "_s, 1, 1) + u": "_s + line.section(u": "_s, 2).left(12));
    QCOMPARE(told, (QStringList{u"missing1.htm: No such file"_s, u"site: cannot list:"_s, u"empty: no file in t"_s,
                                u"unnamed: cannot list:"_s, u"missing2.htm: No such file"_s, u"no-list.txt: No such file"_s}));
}

void CliTest::listsGoToStandardOutput()
{
    QTemporaryDir dir;
    const QString dirty = TestFiles::write(dir.filePath(u"site/a.htm"_s), "<p>a</p>");
    TestFiles::write(dir.filePath(u"site/b.htm"_s), "<P>b</P>");
    // --dry-run alone lists what would change and writes nothing.
    const Result dryRun = cli({u"--dry-run"_s, u"--quiet"_s, dir.filePath(u"site"_s)});
    QCOMPARE(dryRun.status, 0);
    QCOMPARE(dryRun.out, QFile::encodeName(dirty) + '\n');
    QCOMPARE(TestFiles::read(dirty), QByteArray("<p>a</p>"));
    // Standard input is listed as "-", like any other file.
    const Result checked = cli({u"--check"_s, u"-"_s}, "<p>x</p>");
    QCOMPARE(checked.status, 1);
    QCOMPARE(checked.out, QByteArray("-\n"));
    QCOMPARE(checked.err, QByteArray());
    QCOMPARE(cli({u"--check"_s, u"-"_s}, "<P>x</P>").out, QByteArray());
}

void CliTest::walkStaysInsideTheTreeAndTakesEachFileOnce()
{
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    TestFiles::write(site + u"/a.htm"_s, "<p>a</p>");
    const QString deep = TestFiles::write(site + u"/sub/b.htm"_s, "<p>b</p>");
    const QString mirrored = TestFiles::write(site + u"/page?id=3/c.htm"_s, "<p>c</p>");
    const QString outside = TestFiles::write(dir.filePath(u"outside/o.htm"_s), "<p>o</p>");
    QVERIFY(QFile::link(dir.filePath(u"outside"_s), site + u"/home"_s));
    QVERIFY(QFile::link(site + u"/sub"_s, dir.filePath(u"alias"_s)));

    // The same files named as a folder, a subfolder, a file and a link to the
    // subfolder: each converted once, and none reported as changed since.
    Result result = cli({u"--in-place"_s, u"--quiet"_s, site, site + u"/sub"_s, deep, dir.filePath(u"alias"_s)});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(TestFiles::read(deep), QByteArray("<P>b</P>"));
    QCOMPARE(TestFiles::read(mirrored), QByteArray("<P>c</P>")); // a folder with "?" is walked
    QCOMPARE(TestFiles::read(outside), QByteArray("<p>o</p>"));   // a link out of the tree is not
    QCOMPARE(listed(cli({u"--check"_s, u"--quiet"_s, u"--follow"_s, site}).out), QStringList{dir.filePath(u"site/home/o.htm"_s)});
    // A link named on the command line is followed.
    QCOMPARE(listed(cli({u"--check"_s, u"--quiet"_s, site + u"/home"_s}).out), QStringList{dir.filePath(u"site/home/o.htm"_s)});

    // An output folder inside the tree is left out, and said so, every run.
    QDir().mkpath(site + u"/out"_s);
    for (int run = 0; run < 3; ++run) {
        result = cli({u"--output"_s, u"site/out"_s, u"--keep-subfolders"_s, u"--quiet"_s, u"site"_s}, {}, dir.path());
        QCOMPARE(result.status, 0);
        QCOMPARE(result.err, QByteArray("quillmark-cli: site/out: the output folder is inside the folders to convert; it is left out\n"));
    }
    QCOMPARE(filesBelow(site + u"/out"_s).keys(), (QStringList{u"a.htm"_s, u"page?id=3/c.htm"_s, u"sub/b.htm"_s}));

    // A link to a file of the tree, met before the file itself: the file is
    // converted, and the link stays a link.
    const QString linked = dir.filePath(u"linked"_s);
    const QString real = TestFiles::write(linked + u"/index.htm"_s, "<p>i</p>");
    QVERIFY(QFile::link(u"index.htm"_s, linked + u"/aa.htm"_s));
    result = cli({u"--in-place"_s, u"--quiet"_s, linked});
    QCOMPARE(result.status, 0);
    QCOMPARE(TestFiles::read(real), QByteArray("<P>i</P>"));
    QVERIFY(QFileInfo(linked + u"/aa.htm"_s).isSymLink());

    // Two hard links are two names, each written and each converted, though
    // a save in place gives each a file of its own.
    const QString hard = dir.filePath(u"hard"_s);
    const QString one = TestFiles::write(hard + u"/one.htm"_s, "<p>h</p>");
    QCOMPARE(::link(QFile::encodeName(one).constData(), QFile::encodeName(hard + u"/two.htm"_s).constData()), 0);
    QDir().mkpath(dir.filePath(u"hard-out"_s));
    QCOMPARE(cli({u"--output"_s, dir.filePath(u"hard-out"_s), u"--quiet"_s, hard}).status, 0);
    QCOMPARE(filesBelow(dir.filePath(u"hard-out"_s)),
             (QMap<QString, QByteArray>{{u"one.htm"_s, "<P>h</P>"}, {u"two.htm"_s, "<P>h</P>"}}));
    result = cli({u"--in-place"_s, u"--quiet"_s, hard, one});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(filesBelow(hard), (QMap<QString, QByteArray>{{u"one.htm"_s, "<P>h</P>"}, {u"two.htm"_s, "<P>h</P>"}}));
}

void CliTest::aFolderNamedTwiceFailsOnce()
{
    // A folder holding a name that is not valid UTF-8, named twice and through
    // its parent: its files are taken once, and so is its failure, so the
    // summary counts each failure once.
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    TestFiles::write(site + u"/sub/a.htm"_s, "<p>a</p>");
    const QByteArray undecodable = QFile::encodeName(site + u"/sub/"_s) + "b\xFF.htm";
    const int fd = ::open(undecodable.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Qt cannot name it, so it would keep the temporary folder from going.
    const auto removeIt = qScopeGuard([&] { ::unlink(undecodable.constData()); });

    const Result once = cli({u"--check"_s, site});
    QCOMPARE(once.status, 1);
    QCOMPARE(once.err.count("not valid UTF-8"), 1);
    QVERIFY2(once.err.endsWith("quillmark-cli: 1 file checked, 1 would change, 1 failed\n"), once.err.constData());

    const Result twice = cli({u"--check"_s, site, site + u"/sub"_s, site});
    QCOMPARE(twice.status, 1);
    QCOMPARE(listed(twice.out), QStringList{site + u"/sub/a.htm"_s});
    QCOMPARE(twice.err.count("not valid UTF-8"), 1);
    QVERIFY2(twice.err.endsWith("quillmark-cli: 1 file checked, 1 would change, 1 failed\n"), twice.err.constData());
}

// A name whose bytes are not valid UTF-8 cannot be reached, since names are
// held as Unicode text: named on the command line or in a list of paths, the
// file fails with a message that says why and what to do, in each mode, and is
// left as it was; the files around it are converted. A folder holding such a
// name counts it and fails. A name that holds U+FFFD as valid UTF-8 is taken.
void CliTest::aNameThatIsNotUtf8FailsAndSaysWhy()
{
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    const QString good = TestFiles::write(site + u"/good.htm"_s, "<p>good</p>");
    const QString replacement = TestFiles::write(site + u"/r\uFFFD.htm"_s, "<p>r</p>");
    const QByteArray bad = QFile::encodeName(site) + "/b\xFF.htm";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "<p>bad</p>", 10), ssize_t(10));
    ::close(fd);
    const auto removeIt = qScopeGuard([&] { ::unlink(bad.constData()); });
    const QString shown = QFile::decodeName(bad); // as Qt gives it: the byte became U+FFFD
    const QByteArray why = "its name is not valid UTF-8: file names are taken as Unicode text, in which its bytes are "
                           "lost, so no file has the name it reads as; rename it to a UTF-8 name";

    for (const QStringList &options : {QStringList{u"--check"_s}, QStringList{u"--diff"_s}, QStringList{u"--in-place"_s}}) {
        Result result = cli(options + QStringList{u"--quiet"_s, good, shown, replacement});
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err, "quillmark-cli: " + shown.toUtf8() + ": " + why + "\n");
        result = cli(options + QStringList{u"--quiet"_s, u"--null"_s, u"--files-from"_s, u"-"_s}, bad + '\0');
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err, "quillmark-cli: " + shown.toUtf8() + ": " + why + "\n");
    }
    QCOMPARE(TestFiles::read(good), QByteArray("<P>good</P>"));
    QCOMPARE(TestFiles::read(replacement), QByteArray("<P>r</P>"));
    char held[32] = {};
    const int badFd = ::open(bad.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(badFd >= 0);
    const ssize_t got = ::read(badFd, held, sizeof held);
    ::close(badFd);
    QCOMPARE(QByteArray(held, qMax<ssize_t>(got, 0)), QByteArray("<p>bad</p>"));

    // Met in a folder: counted, and the folder fails.
    const Result walked = cli({u"--check"_s, site});
    QCOMPARE(walked.status, 1);
    QVERIFY2(walked.err.contains("1 file(s) in the folder \"" + QFile::encodeName(site) + "\" have names that are not valid UTF-8"),
             walked.err.constData());
    QVERIFY2(walked.err.endsWith("quillmark-cli: 2 files checked, 0 would change, 1 failed\n"), walked.err.constData());
}

void CliTest::severalListsAndAClosedInput()
{
    QTemporaryDir dir;
    const QString a = TestFiles::write(dir.filePath(u"a.htm"_s), "<p>a</p>");
    const QString b = TestFiles::write(dir.filePath(u"b.htm"_s), "<p>b</p>");
    const QString first = TestFiles::write(dir.filePath(u"first.txt"_s), QFile::encodeName(a) + '\n');
    const Result both = cli({u"--check"_s, u"--quiet"_s, u"--files-from"_s, first, u"--files-from"_s, u"-"_s},
                            QFile::encodeName(b) + '\n');
    QCOMPARE(both.status, 1);
    QCOMPARE(both.out, QFile::encodeName(a) + '\n' + QFile::encodeName(b) + '\n');

    // A closed standard input is not an empty list, nor an empty text.
    for (const QStringList &arguments : {QStringList{u"--files-from"_s, u"-"_s, u"--check"_s}, QStringList{u"-"_s}}) {
        const Result closed = run(u"sh"_s, QStringList{u"-c"_s, u"exec \"$0\" \"$@\" <&-"_s, QStringLiteral(QUILLMARK_CLI)} + arguments);
        QCOMPARE(closed.status, 2);
        QVERIFY2(closed.err.contains("standard input is closed"), closed.err.constData());
    }
}

// The entries of a list that ends each in a NUL, sorted.
static QList<QByteArray> nulEnded(const QByteArray &out)
{
    if (!out.isEmpty() && !out.endsWith('\0'))
        return {"<not NUL-ended: " + out + ">"};
    QList<QByteArray> entries = out.split('\0');
    entries.removeLast();
    std::sort(entries.begin(), entries.end());
    return entries;
}

void CliTest::nullEndsEachListedPath()
{
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s), out = dir.filePath(u"out"_s);
    QDir().mkpath(out);
    const QByteArray broken = QFile::encodeName(TestFiles::write(site + u"/a\nb.html"_s, "<p>two lines in the name</p>"));
    const QByteArray plain = QFile::encodeName(TestFiles::write(site + u"/c.htm"_s, "<p>c</p>"));
    TestFiles::write(site + u"/fine.htm"_s, "<P>fine</P>");
    const QList<QByteArray> changing{broken, plain}; // sorted

    // Found in a walk or read from a list, the paths --check and --dry-run list
    // end in NUL, as grep -lZ and find -print0 end them.
    const Result checked = cli({u"--check"_s, u"--null"_s, u"--quiet"_s, site});
    QCOMPARE(checked.status, 1);
    QCOMPARE(nulEnded(checked.out), changing);
    const Result dryRun = cli({u"--dry-run"_s, u"--null"_s, u"--quiet"_s, site});
    QCOMPARE(dryRun.status, 0);
    QCOMPARE(nulEnded(dryRun.out), changing);
    const Result fromList = cli({u"--check"_s, u"--null"_s, u"--quiet"_s, u"--files-from"_s, u"-"_s}, broken + '\0' + plain + '\0');
    QCOMPARE(fromList.status, 1);
    QCOMPARE(nulEnded(fromList.out), changing);
    const Result planned = cli({u"--dry-run"_s, u"--null"_s, u"--quiet"_s, u"--output"_s, out, site});
    QCOMPARE(planned.status, 0);
    const QByteArray outPath = QFile::encodeName(out);
    QCOMPARE(nulEnded(planned.out), (QList<QByteArray>{broken + " -> " + outPath + "/a\nb.html", plain + " -> " + outPath + "/c.htm",
                                                       QFile::encodeName(site) + "/fine.htm -> " + outPath + "/fine.htm"}));
    QVERIFY(QDir(out).isEmpty());
    QCOMPARE(cli({u"--check"_s, u"--null"_s, u"-"_s}, "<p>x</p>").out, QByteArray("-\0", 2));

    // Without --null, one a line as before; a diff is the same either way.
    const Result lines = cli({u"--check"_s, u"--quiet"_s, site});
    QCOMPARE(lines.status, 1);
    QVERIFY2(lines.out == broken + '\n' + plain + '\n' || lines.out == plain + '\n' + broken + '\n', lines.out.constData());
    const Result diff = cli({u"--check"_s, u"--diff"_s, u"--quiet"_s, u"site/c.htm"_s}, {}, dir.path());
    QCOMPARE(diff.status, 1);
    QCOMPARE(diff.out, QByteArray("--- a/site/c.htm\n+++ b/site/c.htm\n@@ -1 +1 @@\n-<p>c</p>\n\\ No newline at end of file\n"
                                  "+<P>c</P>\n\\ No newline at end of file\n"));
    QCOMPARE(cli({u"--check"_s, u"--diff"_s, u"--null"_s, u"--quiet"_s, u"site/c.htm"_s}, {}, dir.path()).out, diff.out);
}

void CliTest::writeErrorsOnStandardOutputFail_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("help") << QStringList{u"--help"_s};
    QTest::newRow("version") << QStringList{u"--version"_s};
    QTest::newRow("dry run") << QStringList{u"--dry-run"_s, u"site"_s};
    QTest::newRow("check") << QStringList{u"--check"_s, u"site"_s};
    QTest::newRow("filter") << QStringList{u"-"_s};
    QTest::newRow("diff") << QStringList{u"--diff"_s, u"site"_s};
}

void CliTest::writeErrorsOnStandardOutputFail()
{
    QFETCH(QStringList, arguments);
    if (!QFileInfo::exists(u"/dev/full"_s))
        QSKIP("no /dev/full");
    QTemporaryDir dir;
    TestFiles::write(dir.filePath(u"site/a.htm"_s), "<p>a</p>");
    const Result result = run(QStringLiteral(QUILLMARK_CLI), arguments, "<p>a</p>", dir.path(), u"/dev/full"_s);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains("quillmark-cli: write error on standard output: No space left on device\n"), result.err.constData());
    // A closed standard output is one too; nothing meant for it lands in a file opened meanwhile.
    const Result closed = run(u"sh"_s, QStringList{u"-c"_s, u"exec \"$0\" \"$@\" >&-"_s, QStringLiteral(QUILLMARK_CLI)} + arguments,
                              "<p>a</p>", dir.path());
    QCOMPARE(closed.status, 2);
    QVERIFY2(closed.err.contains("quillmark-cli: write error on standard output: Bad file descriptor\n"), closed.err.constData());
    QCOMPARE(TestFiles::read(dir.filePath(u"site/a.htm"_s)), QByteArray("<p>a</p>"));
}

void CliTest::progressIsClearedBeforeAListLine()
{
    const QString script = QStandardPaths::findExecutable(u"script"_s);
    if (script.isEmpty())
        QSKIP("script (Debian package bsdutils) is not installed");
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i)
        TestFiles::write(dir.filePath(u"site/%1.htm"_s.arg(i)), "<p>x</p>");
    // Standard output and error on one terminal, as a user sees them.
    const QString command = u"'%1' --check --jobs 1 '%2'"_s.arg(QStringLiteral(QUILLMARK_CLI), dir.filePath(u"site"_s));
    const Result result = run(script, {u"-qec"_s, command, u"/dev/null"_s});
    QCOMPARE(result.status, 1);
    const QByteArray screen = result.out;
    QVERIFY2(screen.contains("files/s"), screen.constData()); // the progress line was shown
    QCOMPARE(screen.count(".htm"), 3);
    // Every progress line is gone (or redrawn) before anything else is written.
    for (qsizetype at = screen.indexOf("files/s\033[K"); at >= 0; at = screen.indexOf("files/s\033[K", at + 1)) {
        const qsizetype next = at + qsizetype(std::strlen("files/s\033[K"));
        QVERIFY2(screen.mid(next, 1) == "\r", screen.constData());
    }
}

void CliTest::inPlaceRemovesWhatAKilledSaveLeft()
{
    // Temporary files a killed save left, at the top of the tree and below,
    // are removed by the next run in place; one a running save holds (its
    // lock) stays, as does a hidden file that only looks like one.
    QTemporaryDir dir;
    TestFiles::write(dir.filePath(u"site/a.htm"_s), "<P>a</P>");
    TestFiles::write(dir.filePath(u"site/deep/b.htm"_s), "<P>b</P>");
    TestFiles::write(dir.filePath(u"site/tidy/c.htm"_s), "<P>c</P>");
    const QStringList left{dir.filePath(u"site/.quillmark-89abcdef.tmp"_s), dir.filePath(u"site/deep/.quillmark-0123abcd.tmp"_s)};
    for (const QString &path : left)
        TestFiles::write(path, "left");
    const QString held = dir.filePath(u"site/deep/.quillmark-00000000.tmp"_s);
    const QString lookalike = dir.filePath(u"site/tidy/.quillmark-notmine.tmp"_s);
    TestFiles::write(held, "held");
    TestFiles::write(lookalike, "mine");
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeHeld = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    const Result result = run(QStringLiteral(QUILLMARK_CLI), {u"--lower"_s, u"--in-place"_s, u"site"_s}, {}, dir.path());
    QCOMPARE(result.status, 0);
    for (const QString &path : left)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QVERIFY(QFileInfo::exists(held));
    QCOMPARE(TestFiles::read(lookalike), QByteArray("mine"));
    QCOMPARE(TestFiles::read(dir.filePath(u"site/deep/b.htm"_s)), QByteArray("<p>b</p>"));
}

// The diff of two contents at hand passes over unchanged stretches without
// looking for lines; the diff asking for the content after a stretch at a
// time looks at every line. Both must write the same, on random contents
// with changes close together and far apart, at either end, and with or
// without a line break at the end, written whole or a block at a time.
void CliTest::aStopSaysWhatWasDoneInTheCommandsOwnTerms_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("entryStart"); // how each file's entry on standard output begins
    QTest::newRow("--diff") << QStringList{u"--diff"_s} << QByteArray("--- a/");
    QTest::newRow("--diff --check") << QStringList{u"--diff"_s, u"--check"_s} << QByteArray("--- a/");
    QTest::newRow("--check") << QStringList{u"--check"_s} << QByteArray("/");
    QTest::newRow("--dry-run --in-place") << QStringList{u"--dry-run"_s, u"--in-place"_s} << QByteArray("/");
}

// Ctrl-C in the middle of a run that writes no file: the message counts the
// files done as the command does them, one for each entry already on standard
// output, and does not speak of files written. Standard output is a pipe that
// is not read until the signal is sent, so the run is held in its middle.
void CliTest::aStopSaysWhatWasDoneInTheCommandsOwnTerms()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, entryStart);
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    QByteArray page;
    for (int line = 0; line < 20; ++line)
        page += "<p class=x>a line of the page</p>\n";
    const int files = 1500;
    for (int i = 0; i < files; ++i)
        TestFiles::write(site + u"/%1-%2.htm"_s.arg(i, 4, 10, QLatin1Char('0')).arg(QString(100, u'n')), page);
    const QByteArray before = TestFiles::hash(site + u"/0000-"_s + QString(100, u'n') + u".htm"_s);
    int out[2];
    QCOMPARE(::pipe2(out, O_CLOEXEC), 0);
    const auto closeOut = qScopeGuard([&] { ::close(out[0]); });
    const QByteArray errName = QFile::encodeName(dir.filePath(u"err.txt"_s));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnCli(options + QStringList{u"--jobs"_s, u"2"_s, site}, &actions);
    ::close(out[1]);
    QVERIFY(pid > 0);
    // The first output comes after the signal handlers are in place, and the
    // run cannot end before the pipe, far smaller than its output, is read.
    pollfd ready{out[0], POLLIN, 0};
    QCOMPARE(::poll(&ready, 1, 60000), 1);
    QCOMPARE(::kill(pid, SIGINT), 0);
    QByteArray said;
    char buffer[65536];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        QVERIFY(got > 0);
        said.append(buffer, got);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 128 + SIGINT);
    const QString err = QString::fromUtf8(TestFiles::read(dir.filePath(u"err.txt"_s)));
    const QRegularExpressionMatch howFar
        = QRegularExpression(u"quillmark-cli: stopped by SIGINT: ([\\d,]+) of 1,500 files checked; nothing was written\n$"_s).match(err);
    QVERIFY2(howFar.hasMatch(), qPrintable(err));
    const int done = howFar.captured(1).remove(u',').toInt();
    QVERIFY2(done < files, qPrintable(err));
    int entries = 0;
    for (const QByteArray &line : said.split('\n'))
        entries += line.startsWith(entryStart) ? 1 : 0;
    QCOMPARE(entries, done);
    qInfo("%d of %d files done before the stop", done, files);
    QCOMPARE(TestFiles::hash(site + u"/0000-"_s + QString(100, u'n') + u".htm"_s), before);
}

void CliTest::diffOfWholeBytesMatchesTheDiffByStretches()
{
    QRandomGenerator random(20261208);
    // Short lines, and lines longer than the blocks lines are read in.
    const QByteArray alphabets[] = {"aaaaaaaaB<>  \n\n\n\n", QByteArray(90, 'a') + "B<>  \n"};
    for (int round = 0; round < 3000; ++round) {
        const QByteArray &alphabet = alphabets[round % 2];
        const qsizetype size = random.bounded(round < 2500 ? 400 : 40000);
        QByteArray before(size, Qt::Uninitialized);
        for (char &c : before)
            c = alphabet[random.bounded(int(alphabet.size()))];
        QByteArray after = before;
        const int changes = random.bounded(4) == 0 ? 0 : random.bounded(1, 12);
        for (int k = 0; k < changes && size > 0; ++k) {
            const qsizetype at = random.bounded(size);
            if (after[at] != '\n')
                after[at] = after[at] == 'a' ? 'A' : 'a';
        }
        const ByteRange stretches = [&](qsizetype start, qsizetype end) { return QByteArrayView(after).sliced(start, end - start); };
        QByteArray expected, whole, inBlocks;
        writeUnifiedDiff(before, stretches, "page.html", {}, {}, &expected);
        writeUnifiedDiff(before, QByteArrayView(after), "page.html", {}, {}, &whole);
        writeUnifiedDiff(before, QByteArrayView(after), "page.html", {}, [&](QByteArrayView block) { inBlocks += block; });
        if (whole != expected || inBlocks != expected) {
            qWarning() << "round" << round << "before" << before << "after" << after;
            QCOMPARE(whole, expected);
            QCOMPARE(inBlocks, expected);
        }
        QCOMPARE(expected.count("\n@@ ") > 0 || expected.startsWith("@@"), before != after);
    }
}

void CliTest::extensionsAndPatterns_data()
{
    QTest::addColumn<QStringList>("ext");
    QTest::addColumn<QStringList>("taken");
    const QStringList html{u"a.htm"_s, u"b.HTML"_s, u"f.HTM"_s};
    QTest::newRow("default") << QStringList() << html;
    QTest::newRow("leading dot") << QStringList{u".htm"_s} << html;
    QTest::newRow("comma list") << QStringList{u"htm,txt"_s} << (html + QStringList{u"e.txt"_s});
    QTest::newRow("repeated") << QStringList{u"htm"_s, u"TXT"_s} << (html + QStringList{u"e.txt"_s});
    QTest::newRow("html alone") << QStringList{u"html"_s} << QStringList{u"b.HTML"_s};
    QTest::newRow("every file") << QStringList{u"*"_s}
                                << QStringList{u"a.htm"_s, u"b.HTML"_s, u"c.html~"_s, u"d.htmx"_s, u"e.txt"_s, u"f.HTM"_s, u"g"_s};
    QTest::newRow("pattern with a dot") << QStringList{u"*.*"_s}
                                        << QStringList{u"a.htm"_s, u"b.HTML"_s, u"c.html~"_s, u"d.htmx"_s, u"e.txt"_s, u"f.HTM"_s};
    // Patterns ignore case as extensions do.
    QTest::newRow("pattern") << QStringList{u"[aB]*"_s} << QStringList{u"a.htm"_s, u"b.HTML"_s};
    QTest::newRow("pattern in capitals") << QStringList{u"*.HTM"_s} << QStringList{u"a.htm"_s, u"f.HTM"_s};
}

void CliTest::extensionsAndPatterns()
{
    QFETCH(QStringList, ext);
    QFETCH(QStringList, taken);
    QTemporaryDir dir;
    for (const char *name : {"a.htm", "b.HTML", "c.html~", "d.htmx", "e.txt", "f.HTM", "g", "~h.htm"})
        TestFiles::write(dir.filePath(u"site/"_s + QLatin1String(name)), "<p>x</p>");
    QStringList arguments{u"--check"_s, u"--quiet"_s, u"site"_s};
    for (const QString &value : ext)
        arguments += {u"--ext"_s, value};
    const Result result = cli(arguments, {}, dir.path());
    QStringList names;
    for (const QString &line : listed(result.out))
        names.append(line.section(u'/', -1));
    names.sort();
    taken.sort();
    QCOMPARE(names, taken);
    QCOMPARE(result.err, QByteArray());

    // A folder that gives no file at all is said so; the status is that of a clean check.
    const Result none = cli({u"--check"_s, u"--ext"_s, u"php"_s, u"--quiet"_s, u"site"_s}, {}, dir.path());
    QCOMPARE(none.status, 0);
    QCOMPARE(none.err, QByteArray("quillmark-cli: site: no file in this folder matches --ext php\n"));
}

void CliTest::diffAppliedByPatchGivesTheConvertedFiles()
{
    const QString patch = QStandardPaths::findExecutable(u"patch"_s);
    if (patch.isEmpty())
        QSKIP("patch is not installed");
    QTemporaryDir dir;
    QByteArray lines;
    for (int i = 1; i <= 20; ++i)
        lines += (i == 2 || i == 12 || i == 17 ? "<li>" : "line ") + QByteArray::number(i) + '\n';
    TestFiles::write(dir.filePath(u"site/a.htm"_s), lines);                                          // two hunks
    TestFiles::write(dir.filePath(u"site/sub/b.htm"_s), "<P>one</P>\r\ntwo\r\n<p class=x>three");    // no last line break
    TestFiles::write(dir.filePath(u"site/c.htm"_s), "<P>unchanged</P>\n");
    TestFiles::write(dir.filePath(u"site/d.htm"_s), "\xEF\xBB\xBF<p>caf\xC3\xA9</p>\n<\xC3\xA9m>\n");
    TestFiles::write(dir.filePath(u"site/e.htm"_s), "<i>\xE9t\xE9</i>\n");                          // windows-1252
    TestFiles::write(dir.filePath(u"site/sp ace.htm"_s), "<b>blank in the name</b>\n");
    // Large enough to be converted a stretch at a time as its diff goes, with
    // tags across lines and lines that hold only tag text.
    QByteArray large;
    for (int i = 0; large.size() < 9'000'000; ++i)
        large += i % 97 == 0 ? "<div title=\"a\nb " + QByteArray::number(i) + "\">\n" : i % 89 == 0 ? "in a tag>\n" : "text > " + QByteArray::number(i) + "\n";
    TestFiles::write(dir.filePath(u"site/large.htm"_s), large + "<end>");
    const QMap<QString, QByteArray> before = filesBelow(dir.filePath(u"site"_s));

    const Result diff = cli({u"--diff"_s, u"--quiet"_s, u"site"_s}, {}, dir.path());
    QCOMPARE(diff.status, 0);
    QCOMPARE(diff.err, QByteArray());
    QVERIFY2(diff.out.contains("--- a/site/sub/b.htm\n+++ b/site/sub/b.htm\n"), diff.out.constData());
    QVERIFY2(diff.out.contains("\n\\ No newline at end of file\n"), diff.out.constData());
    const qsizetype largeStart = diff.out.indexOf("--- a/site/large.htm\n"), largeEnd = diff.out.indexOf("--- a/site/sub/b.htm\n");
    QVERIFY(largeStart > 0 && largeEnd > largeStart);
    QCOMPARE(QByteArray(diff.out).remove(largeStart, largeEnd - largeStart).count("\n@@ "), 5); // "sp ace.htm" lies between
    QVERIFY2(diff.out.contains("--- a/site/sp ace.htm\t\n+++ b/site/sp ace.htm\t\n"), diff.out.constData());
    QVERIFY(!diff.out.contains("c.htm"));
    QCOMPARE(filesBelow(dir.filePath(u"site"_s)), before); // the diff writes nothing
    QCOMPARE(cli({u"--diff"_s, u"--check"_s, u"--quiet"_s, u"site"_s}, {}, dir.path()).status, 1);

    // patch -p1 turns a copy into what --output writes, byte for byte.
    const QString converted = dir.filePath(u"converted"_s);
    QDir().mkpath(converted);
    QCOMPARE(cli({u"--output"_s, converted, u"--keep-subfolders"_s, u"--quiet"_s, u"site"_s}, {}, dir.path()).status, 0);
    // The diff is UTF-8: the windows-1252 file is patched as a UTF-8 copy, to
    // the UTF-8 of what --output writes (its letters are the same in Latin-1).
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        TestFiles::write(dir.filePath(u"copy/site/"_s + it.key()), it.key() == u"e.htm"_s ? QString::fromLatin1(it.value()).toUtf8() : it.value());
    const Result patched = run(patch, {u"-p1"_s, u"--quiet"_s, u"--no-backup-if-mismatch"_s}, diff.out, dir.filePath(u"copy"_s));
    QVERIFY2(patched.status == 0, patched.out + patched.err);
    QMap<QString, QByteArray> expected = filesBelow(converted);
    expected[u"e.htm"_s] = QString::fromLatin1(expected.value(u"e.htm"_s)).toUtf8();
    QCOMPARE(filesBelow(dir.filePath(u"copy/site"_s)), expected);
}

void CliTest::diffNamesThePathsAsGiven()
{
    const QString patch = QStandardPaths::findExecutable(u"patch"_s);
    if (patch.isEmpty())
        QSKIP("patch is not installed");
    const QStringList patchQuietly{u"--quiet"_s, u"--no-backup-if-mismatch"_s};
    QTemporaryDir dir;
    const QString work = dir.filePath(u"work"_s);
    const QString outside = TestFiles::write(dir.filePath(u"outside.htm"_s), "<p>out</p>\n");
    const QString below = TestFiles::write(work + u"/sub/c.htm"_s, "<p>c</p>\n");
    const QString lineBreak = u"odd/a\nb.htm"_s, quoted = u"odd/q\"u\\o\tte.htm"_s;
    TestFiles::write(work + u'/' + lineBreak, "<p>two lines</p>\n");
    TestFiles::write(work + u'/' + quoted, "<p>quoted</p>\n");

    // A path outside the current folder keeps its "..": patch -p1 refuses
    // such a name, and applies the diff given the file by name.
    const Result up = cli({u"--diff"_s, u"--quiet"_s, u"../outside.htm"_s}, {}, work);
    QCOMPARE(up.status, 0);
    QVERIFY2(up.out.startsWith("--- a/../outside.htm\n+++ b/../outside.htm\n@@ "), up.out.constData());
    const Result byName = run(patch, patchQuietly + QStringList{u"../outside.htm"_s}, up.out, work);
    QVERIFY2(byName.status == 0, byName.out + byName.err);
    QCOMPARE(TestFiles::read(outside), QByteArray("<P>out</P>\n"));

    // An absolute path without its leading "/": patch -p1 applies it from /.
    const Result absolute = cli({u"--diff"_s, u"--quiet"_s, below});
    QCOMPARE(absolute.status, 0);
    QVERIFY2(absolute.out.startsWith("--- a/" + QFile::encodeName(below).mid(1)), absolute.out.constData());
    const Result fromRoot = run(patch, patchQuietly + QStringList{u"-p1"_s, u"-d"_s, u"/"_s}, absolute.out);
    QVERIFY2(fromRoot.status == 0, fromRoot.out + fromRoot.err);
    QCOMPARE(TestFiles::read(below), QByteArray("<P>c</P>\n"));

    // A line break, a tab, a double quote or a backslash in a name would break
    // the header line: the name is quoted with C escapes, and patch -p1 reads it.
    const Result odd = cli({u"--diff"_s, u"--quiet"_s, u"odd"_s}, {}, work);
    QCOMPARE(odd.status, 0);
    QVERIFY2(odd.out.contains("--- \"a/odd/a\\nb.htm\"\n+++ \"b/odd/a\\nb.htm\"\n@@ "), odd.out.constData());
    QVERIFY2(odd.out.contains("--- \"a/odd/q\\\"u\\\\o\\tte.htm\"\n+++ \"b/odd/q\\\"u\\\\o\\tte.htm\"\n@@ "),
             odd.out.constData());
    const QString copy = dir.filePath(u"copy"_s);
    TestFiles::write(copy + u'/' + lineBreak, "<p>two lines</p>\n");
    TestFiles::write(copy + u'/' + quoted, "<p>quoted</p>\n");
    const Result patched = run(patch, patchQuietly + QStringList{u"-p1"_s}, odd.out, copy);
    QVERIFY2(patched.status == 0, patched.out + patched.err);
    QCOMPARE(filesBelow(copy), (QMap<QString, QByteArray>{{lineBreak, "<P>two lines</P>\n"}, {quoted, "<P>quoted</P>\n"}}));
}

// The bytes of a windows-1252 text as UTF-8 (the letters the tests use).
static QByteArray utf8FromWindows1252(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const uchar b = uchar(c);
        text += b == 0x80 ? QChar(0x20AC) : b == 0x8C ? QChar(0x0152) : b == 0x9C ? QChar(0x0153) : QChar(char16_t(b));
    }
    return text.toUtf8();
}

void CliTest::diffShowsWindows1252TextInUtf8()
{
    const QString patch = QStandardPaths::findExecutable(u"patch"_s);
    if (patch.isEmpty())
        QSKIP("patch is not installed");
    // Letters beyond ASCII inside tags (changed) and outside them (kept), a
    // line of text between, and a last line without its line break.
    const QByteArray legacy = "<P TITLE=\"\xC9T\xC9\">caf\xE9 <B CLASS=\x8C>\xC9T\xC9</B>\r\n"
                              "plain \xC9t\xE9 \x80 \x8C\r\n"
                              "<EM DATA-X=\"\x80\">\x8C\x9C</EM>";
    const struct
    {
        QStringList options;
        QByteArray out;
    } cases[] = {
        {{u"--lower"_s},
         "--- a/legacy.htm\n+++ b/legacy.htm\n@@ -1,3 +1,3 @@\n"
         "-<P TITLE=\"\xC3\x89T\xC3\x89\">caf\xC3\xA9 <B CLASS=\xC5\x92>\xC3\x89T\xC3\x89</B>\r\n"
         "+<p title=\"\xC3\xA9t\xC3\xA9\">caf\xC3\xA9 <b class=\xC5\x93>\xC3\x89T\xC3\x89</b>\r\n"
         " plain \xC3\x89t\xC3\xA9 \xE2\x82\xAC \xC5\x92\r\n"
         "-<EM DATA-X=\"\xE2\x82\xAC\">\xC5\x92\xC5\x93</EM>\n\\ No newline at end of file\n"
         "+<em data-x=\"\xE2\x82\xAC\">\xC5\x92\xC5\x93</em>\n\\ No newline at end of file\n"},
        {{u"--lower"_s, u"--names-only"_s}, {}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        TestFiles::write(dir.filePath(u"site/legacy.htm"_s), legacy);
        const Result diff = cli(QStringList{u"--diff"_s, u"--quiet"_s} + c.options + QStringList{u"site/legacy.htm"_s}, {}, dir.path());
        QCOMPARE(diff.status, 0);
        QCOMPARE(diff.err, QByteArray());
        QVERIFY2(QString::fromUtf8(diff.out).toUtf8() == diff.out, diff.out.constData()); // valid UTF-8
        if (!c.out.isEmpty())
            QCOMPARE(diff.out, QByteArray(c.out).replace("legacy.htm", "site/legacy.htm"));
        QVERIFY2(diff.out.contains("+<p title="), diff.out.constData());
        QCOMPARE(TestFiles::read(dir.filePath(u"site/legacy.htm"_s)), legacy);

        // patch -p1 turns a UTF-8 copy into the UTF-8 of what --output writes.
        const QString converted = dir.filePath(u"converted"_s);
        QDir().mkpath(converted);
        QCOMPARE(cli(QStringList{u"--output"_s, converted, u"--quiet"_s} + c.options + QStringList{u"site/legacy.htm"_s}, {}, dir.path()).status, 0);
        TestFiles::write(dir.filePath(u"copy/site/legacy.htm"_s), utf8FromWindows1252(legacy));
        const Result patched = run(patch, {u"-p1"_s, u"--quiet"_s, u"--no-backup-if-mismatch"_s}, diff.out, dir.filePath(u"copy"_s));
        QVERIFY2(patched.status == 0, patched.out + patched.err);
        QCOMPARE(TestFiles::read(dir.filePath(u"copy/site/legacy.htm"_s)), utf8FromWindows1252(TestFiles::read(converted + u"/legacy.htm"_s)));
    }
}

void CliTest::diffShowsSixteenBitTextInUtf8()
{
    QTemporaryDir dir;
    const QString text = u"<p>\u00e9t\u00e9</p>\n<b>x</b>"_s;
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    TestFiles::write(dir.filePath(u"wide.htm"_s), utf16);
    const Result result = cli({u"--diff"_s, u"--quiet"_s, u"wide.htm"_s}, {}, dir.path());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QByteArray("--- a/wide.htm\n+++ b/wide.htm\n@@ -1,2 +1,2 @@\n"
                                    "-<p>\xC3\xA9t\xC3\xA9</p>\n-<b>x</b>\n\\ No newline at end of file\n"
                                    "+<P>\xC3\xA9t\xC3\xA9</P>\n+<B>x</B>\n\\ No newline at end of file\n"));
    QCOMPARE(TestFiles::read(dir.filePath(u"wide.htm"_s)), utf16);
    // Standard input is shown the same way, as "-".
    const Result filtered = cli({u"--diff"_s, u"--check"_s, u"-"_s}, utf16);
    QCOMPARE(filtered.status, 1);
    QCOMPARE(filtered.out, QByteArray(result.out).replace("wide.htm", "-"));

    // A last byte that is half a character is no text: the diff is that of
    // the whole characters, as the byte-order mark is not shown either, and the
    // byte is kept as it is when the file is written.
    const QByteArray odd = utf16 + 'Z';
    TestFiles::write(dir.filePath(u"odd.htm"_s), odd);
    const Result oddDiff = cli({u"--diff"_s, u"--quiet"_s, u"odd.htm"_s}, {}, dir.path());
    QCOMPARE(oddDiff.status, 0);
    QCOMPARE(oddDiff.out, QByteArray(result.out).replace("wide.htm", "odd.htm"));
    QCOMPARE(cli({u"--in-place"_s, u"--quiet"_s, u"odd.htm"_s}, {}, dir.path()).status, 0);
    const QString upper = u"<P>\u00e9t\u00e9</P>\n<B>x</B>"_s;
    QCOMPARE(TestFiles::read(dir.filePath(u"odd.htm"_s)),
             QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(upper.utf16()), upper.size() * 2) + 'Z');
}

// Letters whose other case is shorter in UTF-8 (dotless i to I) move the
// bytes after them: such a file is diffed by its lines all the same, and the
// diff applies; the Kelvin sign in a tag stays as it is when upper-cased.
void CliTest::diffOfLettersWhoseUtf8LengthChanges()
{
    const QString patch = QStandardPaths::findExecutable(u"patch"_s);
    if (patch.isEmpty())
        QSKIP("patch is not installed");
    QTemporaryDir dir;
    const QByteArray text = "<p title=\"\xC4\xB1 k\">\xC4\xB1</p>\nline\n<b class=\xE2\x84\xAA>x</b>\n";
    TestFiles::write(dir.filePath(u"site/dotless.htm"_s), text);
    const Result diff = cli({u"--diff"_s, u"--quiet"_s, u"--upper"_s, u"site"_s}, {}, dir.path());
    QCOMPARE(diff.status, 0);
    QCOMPARE(diff.out, QByteArray("--- a/site/dotless.htm\n+++ b/site/dotless.htm\n@@ -1,3 +1,3 @@\n"
                                  "-<p title=\"\xC4\xB1 k\">\xC4\xB1</p>\n+<P TITLE=\"I K\">\xC4\xB1</P>\n line\n"
                                  "-<b class=\xE2\x84\xAA>x</b>\n+<B CLASS=\xE2\x84\xAA>x</B>\n"));
    const QString converted = dir.filePath(u"converted"_s);
    QDir().mkpath(converted);
    QCOMPARE(cli({u"--output"_s, converted, u"--upper"_s, u"--quiet"_s, u"site"_s}, {}, dir.path()).status, 0);
    TestFiles::write(dir.filePath(u"copy/site/dotless.htm"_s), text);
    const Result patched = run(patch, {u"-p1"_s, u"--quiet"_s, u"--no-backup-if-mismatch"_s}, diff.out, dir.filePath(u"copy"_s));
    QVERIFY2(patched.status == 0, patched.out + patched.err);
    QCOMPARE(TestFiles::read(dir.filePath(u"copy/site/dotless.htm"_s)), TestFiles::read(converted + u"/dotless.htm"_s));

    // 16-bit text shown in UTF-8, where a letter that shrinks on one line and
    // one that grows on another leave the same length but move the breaks.
    const QString wide = u"<p title=\"\u0131\">x</p>\nline\n<b class=\u023F>y</b>\n"_s;
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
    TestFiles::write(dir.filePath(u"wide.htm"_s), utf16);
    const Result shown = cli({u"--diff"_s, u"--quiet"_s, u"--upper"_s, u"wide.htm"_s}, {}, dir.path());
    QCOMPARE(shown.status, 0);
    QCOMPARE(shown.out, QByteArray("--- a/wide.htm\n+++ b/wide.htm\n@@ -1,3 +1,3 @@\n"
                                   "-<p title=\"\xC4\xB1\">x</p>\n+<P TITLE=\"I\">x</P>\n line\n"
                                   "-<b class=\xC8\xBF>y</b>\n+<B CLASS=\xE2\xB1\xBE>y</B>\n"));
}

// A file of 300 MB saved into a folder and in place: the command line's peak
// memory stays under twice the file's size plus 100 MB (its text as 16-bit
// characters is already twice its size), so the text is never held a second
// time, encoded or in a batch.
void CliTest::aLargeFileIsSavedWithinTwiceItsSize()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's shadow memory is counted in the peak");
#endif
    QTemporaryDir dir;
    const QString large = dir.filePath(u"large.htm"_s);
    const QByteArray line = "<p class=Note>Some text of a page, with <a href=\"x.html\">a link</a> in it.</p>\n";
    const QByteArray block = line.repeated(1 << 16);
    {
        QFile file(large);
        QVERIFY(file.open(QIODevice::WriteOnly));
        while (file.size() < 300'000'000)
            QCOMPARE(file.write(block), block.size());
    }
    const qint64 size = QFileInfo(large).size();
    const qint64 limit = 2 * size + 100 * 1024 * 1024;
    const QByteArray converted = "<P CLASS=NOTE>Some text of a page, with <A HREF=\"X.HTML\">a link</A> in it.</P>\n";
    const auto convertedWhole = [&](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != size)
            return false;
        const QByteArray start = file.read(converted.size() * 2);
        file.seek(size - converted.size());
        return start == converted.repeated(2) && file.read(converted.size()) == converted;
    };

    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output));
    const auto [outputStatus, outputPeak] = peakMemoryOf({u"--output"_s, output, u"--quiet"_s, large});
    QCOMPARE(outputStatus, 0);
    QVERIFY2(outputPeak < limit, qPrintable(u"--output: peak %1 MB, limit %2 MB"_s.arg(outputPeak >> 20).arg(limit >> 20)));
    QVERIFY(convertedWhole(output + u"/large.htm"_s));
    QVERIFY(QFile::remove(output + u"/large.htm"_s));

    const auto [inPlaceStatus, inPlacePeak] = peakMemoryOf({u"--in-place"_s, u"--quiet"_s, large});
    QCOMPARE(inPlaceStatus, 0);
    QVERIFY2(inPlacePeak < limit, qPrintable(u"--in-place: peak %1 MB, limit %2 MB"_s.arg(inPlacePeak >> 20).arg(limit >> 20)));
    QVERIFY(convertedWhole(large));
}

// Each file is read, converted and written in one go, and what the reading
// saw of a file stands in for another look at it: the rules of saving still
// hold for links, permissions, read-only files and listed files.
void CliTest::eachFileSavedInOnePassKeepsTheRules()
{
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    const QString kept = TestFiles::write(site + u"/kept.htm"_s, "<p>kept</p>");
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    const QString readOnly = TestFiles::write(site + u"/read-only.htm"_s, "<p>ro</p>");
    QCOMPARE(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString pointed = TestFiles::write(dir.filePath(u"elsewhere/real.htm"_s), "<p>real</p>");
    QVERIFY(QFile::link(pointed, site + u"/link.htm"_s));

    Result result = cli({u"--in-place"_s, site});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, "quillmark-cli: " + QFile::encodeName(readOnly) + ": cannot replace: the file is read-only\n"
                         "quillmark-cli: 2 files converted, 2 changed, 1 failed\n");
    QCOMPARE(TestFiles::read(kept), QByteArray("<P>kept</P>"));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(kept).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QCOMPARE(TestFiles::read(readOnly), QByteArray("<p>ro</p>"));
    QCOMPARE(::lstat(QFile::encodeName(site + u"/link.htm"_s).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode)); // the link is replaced by a file; what it pointed to stays
    QCOMPARE(TestFiles::read(site + u"/link.htm"_s), QByteArray("<P>real</P>"));
    QCOMPARE(TestFiles::read(pointed), QByteArray("<p>real</p>"));

    // Into a folder that holds a file of the same name, and a listed file:
    // the first is replaced keeping its mode, the second only by its own text.
    const QString output = dir.filePath(u"out"_s);
    const QString existing = TestFiles::write(output + u"/a.htm"_s, "old");
    QCOMPARE(::chmod(QFile::encodeName(existing).constData(), 0600), 0);
    const QString listed = TestFiles::write(output + u"/b.htm"_s, "<b>listed</b>");
    const QString a = TestFiles::write(dir.filePath(u"in/a.htm"_s), "<a>new</a>");
    const QString b = TestFiles::write(dir.filePath(u"in/b.htm"_s), "<b>other</b>");
    result = cli({u"--output"_s, output, u"--quiet"_s, a, b, listed});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith("quillmark-cli: " + QFile::encodeName(b) + ": not saved: its output"), result.err.constData());
    QCOMPARE(TestFiles::read(existing), QByteArray("<A>new</A>"));
    QCOMPARE(::lstat(QFile::encodeName(existing).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(TestFiles::read(listed), QByteArray("<B>listed</B>"));
    QCOMPARE(QDir(output).entryList(QDir::Files | QDir::Hidden), (QStringList{u"a.htm"_s, u"b.htm"_s}));

    // The same output folder spelled through a link to a folder and "..",
    // which the system follows where the link points, not where the name
    // would lead without it: the listed file still takes only its own text.
    QVERIFY(QDir().mkpath(dir.filePath(u"linked/deeper"_s)));
    QVERIFY(QFile::link(dir.filePath(u"linked/deeper"_s), dir.filePath(u"shortcut"_s)));
    const QString inOutput = TestFiles::write(dir.filePath(u"linked/o/p.htm"_s), "<p>in o</p>");
    const QString fromElsewhere = TestFiles::write(dir.filePath(u"x/p.htm"_s), "<p>from x</p>");
    result = cli({u"--output"_s, u"shortcut/../o"_s, u"--quiet"_s, inOutput, fromElsewhere}, {}, dir.path());
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith("quillmark-cli: " + QFile::encodeName(fromElsewhere) + ": not saved: its output"),
             result.err.constData());
    QCOMPARE(TestFiles::read(inOutput), QByteArray("<P>in o</P>"));
}

// Files of one output name where the later ones cannot be read (a FIFO is
// not a file, even for root): the output gets the last of them that has a
// text, and only the files really left out are told as left out.
void CliTest::filesOpenAtTheStartLeaveRoomForEveryFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("mode");
    // Room for a batch of 300 files with one open file each, not two.
    QTest::newRow("in place, 800 open files at most") << 800 << u"--in-place"_s;
    QTest::newRow("--output, 800 open files at most") << 800 << u"--output"_s;
    // Room for fewer than 300 files.
    QTest::newRow("in place, 400 open files at most") << 400 << u"--in-place"_s;
}

// A program that starts the command line may leave files open in it: they
// count against its limit of open files, and a batch takes only the room
// left, however many files it could hold without them.
void CliTest::filesOpenAtTheStartLeaveRoomForEveryFile()
{
    QFETCH(int, limit);
    QFETCH(QString, mode);
    QTemporaryDir dir;
    QStringList arguments{u"--upper"_s, u"--quiet"_s, mode};
    if (mode == u"--output"_s) {
        arguments << dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(dir.filePath(u"out"_s)));
    }
    for (int i = 0; i < 300; ++i)
        TestFiles::write(dir.filePath(u"site/p%1.htm"_s.arg(i)), "<p class=x>text</p>\n");
    // 200 files open from the start, at numbers 10 to 209.
    const QString script = u"ulimit -n %1 || exit 99; for fd in $(seq 10 209); do eval \"exec $fd</dev/null\"; done; "
                           "exec \"$0\" \"$@\""_s.arg(limit);
    const Result result = run(u"bash"_s, QStringList{u"-c"_s, script, QStringLiteral(QUILLMARK_CLI)} + arguments
                                             + QStringList{dir.filePath(u"site"_s)});
    if (result.status == 99)
        QSKIP("cannot set the limit of open files here");
    QVERIFY2(result.status == 0 && result.err.isEmpty(), result.err.left(400).constData());
    const QString written = mode == u"--output"_s ? dir.filePath(u"out"_s) : dir.filePath(u"site"_s);
    for (int i = 0; i < 300; ++i)
        QCOMPARE(TestFiles::read(written + u"/p%1.htm"_s.arg(i)), QByteArray("<P CLASS=X>text</P>\n"));
}

void CliTest::aLaterFileOfTheSameNameThatCannotBeReadTakesNoPlace()
{
    QTemporaryDir dir;
    const QString a = TestFiles::write(dir.filePath(u"a/x.htm"_s), "<a>");
    const QString b = TestFiles::write(dir.filePath(u"b/x.htm"_s), "<b>");
    QStringList unread;
    for (const QString &folder : {u"c"_s, u"d"_s}) {
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
        unread.append(dir.filePath(folder + u"/x.htm"_s));
        QCOMPARE(::mkfifo(QFile::encodeName(unread.last()).constData(), 0644), 0);
    }
    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output));

    // The last with a text is saved; the one before it was really replaced by it.
    Result result = cli({u"--output"_s, output, a, b, unread[0]});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, "quillmark-cli: " + QFile::encodeName(unread[0]) + ": it is not a regular file\n"
                         "quillmark-cli: " + QFile::encodeName(a) + ": not saved: a later file in the list has the "
                         "same output name\n"
                         "quillmark-cli: 1 file converted, 1 changed, 2 failed\n");
    QCOMPARE(TestFiles::read(output + u"/x.htm"_s), QByteArray("<B>"));

    // Two unreadable ones after it: the first file is saved, and nothing is left out.
    QVERIFY(QFile::remove(output + u"/x.htm"_s));
    result = cli({u"--output"_s, output, a, unread[0], unread[1]});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, "quillmark-cli: " + QFile::encodeName(unread[0]) + ": it is not a regular file\n"
                         "quillmark-cli: " + QFile::encodeName(unread[1]) + ": it is not a regular file\n"
                         "quillmark-cli: 1 file converted, 1 changed, 2 failed\n");
    QCOMPARE(TestFiles::read(output + u"/x.htm"_s), QByteArray("<A>"));
    QCOMPARE(QDir(output).entryList(QDir::Files | QDir::Hidden), QStringList{u"x.htm"_s});

    // A dry run tells the same, the files it would leave out too.
    result = cli({u"--dry-run"_s, u"--output"_s, output, a, unread[0], unread[1]});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QFile::encodeName(a + u" -> "_s + output + u"/x.htm\n"_s));
    // The output folder given with separators after it names its files the same.
    result = cli({u"--dry-run"_s, u"--output"_s, output + u"//"_s, a, b});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QFile::encodeName(b + u" -> "_s + output + u"/x.htm\n"_s));
    QCOMPARE(result.err, "quillmark-cli: " + QFile::encodeName(a) + ": not saved: a later file in the list has the "
                         "same output name\n"
                         "quillmark-cli: 1 file checked, 1 would change, 1 failed\n");
    QCOMPARE(TestFiles::read(output + u"/x.htm"_s), QByteArray("<A>"));
    // The root folder's files are named with one separator.
    result = cli({u"--dry-run"_s, u"--output"_s, u"/"_s, b});
    QCOMPARE(result.out, QFile::encodeName(b + u" -> /x.htm\n"_s));
}

// The diff of a file of 300 MB, whose every line changes, stays under twice
// the file's size plus 100 MB, names only (whose conversion needs the whole
// text) as well as whole tags; and a large file's diff is right line for line.
void CliTest::aLargeFileIsDiffedWithinTwiceItsSize()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's shadow memory is counted in the peak");
#endif
    QTemporaryDir dir;
    const QString large = dir.filePath(u"large.htm"_s);
    const auto writeLarge = [&](const QByteArray &first, const QByteArray &line, const QByteArray &last,
                                qint64 bytes = 300'000'000) {
        QFile file(large);
        if (!file.open(QIODevice::WriteOnly) || file.write(first) != first.size())
            return qint64(-1);
        const QByteArray block = line.repeated(1 << 16);
        qint64 lines = 1;
        while (file.size() < bytes) {
            if (file.write(block) != block.size())
                return qint64(-1);
            lines += 1 << 16;
        }
        return file.write(last) == last.size() ? lines + 1 : qint64(-1);
    };
    const QByteArray line = "<p class=Note>Some text of a page, with <a href=\"x.html\">a link</a> in it.</p>\n";
    // Read as text a piece at a time, and held as bytes but too large for its
    // diff to be made ahead.
    for (const qint64 bytes : {qint64(300'000'000), qint64(50'000'000)}) {
        QVERIFY(writeLarge(line, line, line, bytes) > 0);
        const qint64 size = QFileInfo(large).size();
        const qint64 limit = 2 * size + 100 * 1024 * 1024;
        for (const QStringList &options : {QStringList{u"--names-only"_s}, QStringList{}}) {
            const auto [status, peak] = peakMemoryOf(QStringList{u"--diff"_s, u"--quiet"_s} + options + QStringList{large});
            QCOMPARE(status, 0);
            QVERIFY2(peak < limit, qPrintable(u"--diff %1 of %2 MB: peak %3 MB, limit %4 MB"_s.arg(options.join(u' ')).arg(size >> 20).arg(peak >> 20).arg(limit >> 20)));
            // The same page as standard input, which is read once.
            const auto [filtered, filteredPeak] = peakMemoryOf(QStringList{u"--diff"_s} + options + QStringList{u"-"_s}, large);
            QCOMPARE(filtered, 0);
            QVERIFY2(filteredPeak < limit, qPrintable(u"--diff %1 - of %2 MB: peak %3 MB, limit %4 MB"_s.arg(options.join(u' ')).arg(size >> 20).arg(filteredPeak >> 20).arg(limit >> 20)));
        }
    }

    // Tags on the first and the last line only, that one without a line break.
    const qint64 lines = writeLarge("<html><body class=x>\n", "plain text of a page, no tag in it\n", "<p id=last>end</p>");
    QVERIFY(lines > 0);
    const QByteArray plain = " plain text of a page, no tag in it\n";
    const QByteArray lastHunk = QByteArray::number(lines - 3) + ",4";
    for (const QStringList &options : {QStringList{u"--names-only"_s}, QStringList{}}) {
        const Result diff = cli(QStringList{u"--diff"_s, u"--quiet"_s} + options + QStringList{u"large.htm"_s}, {}, dir.path());
        QCOMPARE(diff.status, 0);
        const bool names = !options.isEmpty();
        QCOMPARE(diff.out, QByteArray("--- a/large.htm\n+++ b/large.htm\n@@ -1,4 +1,4 @@\n-<html><body class=x>\n")
                               + (names ? "+<HTML><BODY CLASS=x>\n" : "+<HTML><BODY CLASS=X>\n") + plain.repeated(3) + "@@ -" + lastHunk + " +" + lastHunk + " @@\n" + plain.repeated(3)
                               + "-<p id=last>end</p>\n\\ No newline at end of file\n"
                               + (names ? "+<P ID=last>end</P>" : "+<P ID=LAST>end</P>")
                               + "\n\\ No newline at end of file\n");
    }
}

void CliTest::aDeepNestIsConvertedNamesOnlyWithinTwiceItsSize_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("changes"); // in upper case
    constexpr qint64 kMiB = 1024 * 1024;
    QTest::newRow("svg") << QByteArray("<svg>") << 50 * kMiB << false;
    QTest::newRow("b") << QByteArray("<b>") << 50 * kMiB << true;
    QTest::newRow("div, b, svg and g") << QByteArray("<div><b><svg><g>") << 50 * kMiB << true;
    // Every 14 bytes, five open elements, and a marker and an i on the list
    // of active formatting elements.
    QTest::newRow("table, td and i") << QByteArray("<table><td><i>") << 50 * kMiB << true;
    QTest::newRow("template and b") << QByteArray("<template><b>") << 50 * kMiB << true;
    QTest::newRow("object, applet, marquee, caption, th and formatting")
        << QByteArray("<object><b><applet><i><marquee><u><caption><s><th><em>") << 50 * kMiB << true;
    // Past the size up to which a file is read as bytes whatever the
    // conversion, the tree builder has to share the bound with the file.
    QTest::newRow("table, td and i, 200 MB") << QByteArray("<table><td><i>") << qint64(200'000'000) << true;
}

// Names only keeps the tree builder's stack of open elements: one element a
// few bytes, and the file's bytes let go while its names are found.
void CliTest::aDeepNestIsConvertedNamesOnlyWithinTwiceItsSize()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's shadow memory is counted in the peak");
#endif
    QFETCH(QByteArray, tags);
    QFETCH(qint64, bytes);
    QFETCH(bool, changes);
    QTemporaryDir dir;
    // Written a block at a time: a child's peak counts this process's own
    // (it is started sharing its memory), which so stays small.
    const QString nest = dir.filePath(u"nest.htm"_s);
    {
        QFile file(nest);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block = tags.repeated(qMax<qint64>(1, (1 << 20) / tags.size()));
        for (qint64 left = bytes / tags.size(); left > 0; left -= block.size() / tags.size()) {
            const qint64 size = qMin<qint64>(block.size(), left * tags.size());
            QCOMPARE(file.write(block.constData(), size), size);
        }
    }
    const qint64 size = QFileInfo(nest).size();
    const qint64 limit = 2 * size + 100 * 1024 * 1024;
    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output));
    const auto [status, peak] = peakMemoryOf({u"--names-only"_s, u"--upper"_s, u"--output"_s, output, u"--quiet"_s, nest});
    QCOMPARE(status, 0);
    QVERIFY2(peak < limit, qPrintable(u"peak %1 MB, limit %2 MB"_s.arg(peak >> 20).arg(limit >> 20)));
    QCOMPARE(QFileInfo(output + u"/nest.htm"_s).size(), size);
    // Trying it keeps to the same bound.
    const auto [tried, triedPeak] = peakMemoryOf({u"--names-only"_s, u"--upper"_s, u"--dry-run"_s, u"--in-place"_s, u"--quiet"_s, nest});
    QCOMPARE(tried, 0);
    QVERIFY2(triedPeak < limit, qPrintable(u"--dry-run: peak %1 MB, limit %2 MB"_s.arg(triedPeak >> 20).arg(limit >> 20)));
    // So does the filter, from standard input to standard output.
    const auto [filtered, filteredPeak] = peakMemoryOf({u"--names-only"_s, u"--upper"_s, u"-"_s}, nest);
    QCOMPARE(filtered, 0);
    QVERIFY2(filteredPeak < limit, qPrintable(u"-: peak %1 MB, limit %2 MB"_s.arg(filteredPeak >> 20).arg(limit >> 20)));
    // And the modes that write nothing but a list or a diff, of the file and
    // of standard input: the diff needs the page as read and its conversion.
    const QList<std::pair<QStringList, int>> shown = {
        {{u"--check"_s, nest}, changes ? 1 : 0},
        {{u"--diff"_s, nest}, 0},
        {{u"--diff"_s, u"--check"_s, nest}, changes ? 1 : 0},
        {{u"--diff"_s, u"-"_s}, 0},
    };
    for (const auto &[arguments, expected] : shown) {
        const bool fromInput = arguments.last() == u"-"_s;
        const auto [shownStatus, shownPeak] =
            peakMemoryOf(QStringList{u"--names-only"_s, u"--upper"_s, u"--quiet"_s} + arguments, fromInput ? nest : QString());
        const QString mode = fromInput ? arguments.join(u' ') : arguments.first(arguments.size() - 1).join(u' ');
        QVERIFY2(shownStatus == expected, qPrintable(u"%1: status %2"_s.arg(mode).arg(shownStatus)));
        QVERIFY2(shownPeak < limit, qPrintable(u"%1: peak %2 MB, limit %3 MB"_s.arg(mode).arg(shownPeak >> 20).arg(limit >> 20)));
    }
}

// Names only numbers the names a page has; past the first tens of thousands
// of distinct ones they share numbers, so what is kept for each name stays
// small (the counts of open elements by number once grew to 2.8 GB for a
// page of 10 MB).
void CliTest::aPageOfMillionsOfDistinctNamesIsConvertedWithinTwiceItsSize()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's shadow memory is counted in the peak");
#endif
    QByteArray page;
    for (int k = 0; k < 1'200'000; ++k)
        page += "<n" + QByteArray::number(k) + '>';
    QTemporaryDir dir;
    const QString file = TestFiles::write(dir.filePath(u"names.htm"_s), page);
    const qint64 limit = 2 * page.size() + 100 * 1024 * 1024;
    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output));
    const auto [status, peak] = peakMemoryOf({u"--names-only"_s, u"--upper"_s, u"--output"_s, output, u"--quiet"_s, file});
    QCOMPARE(status, 0);
    QVERIFY2(peak < limit, qPrintable(u"peak %1 MB, limit %2 MB"_s.arg(peak >> 20).arg(limit >> 20)));
    QFile converted(output + u"/names.htm"_s);
    QVERIFY(converted.open(QIODevice::ReadOnly));
    QCOMPARE(converted.readAll(), page.toUpper());
}

QUILLMARK_GUI_TEST_MAIN(CliTest)
#include "tst_cli.moc"
