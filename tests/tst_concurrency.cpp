// Saves that run at the same time, and saves that are asked to stop: no file
// is lost, none is half written, and no temporary file stays behind.
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({u".quillmark-*.tmp"_s}, QDir::Files | QDir::Hidden);
}

// Waits until a save in process has written temporary files into folder.
bool waitForTemporaryFiles(QProcess &process, const QString &folder)
{
    while (process.state() == QProcess::Running) {
        if (!temporaryFiles(folder).isEmpty())
            return true;
        QThread::usleep(200);
    }
    return false;
}

QByteArray page(int i, const QByteArray &variant)
{
    return "<p class=Item" + QByteArray::number(i) + ">" + variant + QByteArray(2000, 'x') + "</p>\n";
}

QByteArray upper(QByteArray text)
{
    return text.replace("<p class=Item", "<P CLASS=ITEM").replace("</p>", "</P>");
}

} // namespace

class ConcurrencyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fourCommandLinesIntoOneFolder();
    void windowAndCommandLineIntoOneFolder();
    void commandLineStopsCleanlyOnSignals_data();
    void commandLineStopsCleanlyOnSignals();
    void aKilledSaveIntoANewFolderLeavesOnlyWholeFiles();
    void windowStopsCleanlyWhenAskedToEnd_data();
    void windowStopsCleanlyWhenAskedToEnd();
    void windowProgramEndsOnSignalAtAnyTime_data();
    void windowProgramEndsOnSignalAtAnyTime();
};

// Four processes save 200 files each into one folder at once, ten times over.
void ConcurrencyTest::fourCommandLinesIntoOneFolder()
{
    QTemporaryDir dir;
    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output));
    for (int round = 0; round < 10; ++round) {
        const QByteArray variant = "round " + QByteArray::number(round);
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int p = 0; p < 4; ++p) {
            QStringList arguments{u"--output"_s, output, u"--quiet"_s};
            for (int i = 0; i < 200; ++i)
                arguments.append(TestFiles::write(dir.filePath(u"in%1/p%1-%2.htm"_s.arg(p).arg(i)), page(i, variant)));
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(QStringLiteral(QUILLMARK_CLI), arguments);
        }
        for (auto &process : processes) {
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitCode(), 0);
            QCOMPARE(process->readAllStandardError(), QByteArray());
        }
        for (int p = 0; p < 4; ++p) {
            for (int i = 0; i < 200; ++i)
                QCOMPARE(TestFiles::read(output + u"/p%1-%2.htm"_s.arg(p).arg(i)), upper(page(i, variant)));
        }
        QCOMPARE(temporaryFiles(output), QStringList());
    }
}

// The window program saves 2,000 files in place while a command line saves
// 2,000 others into that folder: each save keeps the other's temporary files,
// every file is saved, and neither save reports anything.
void ConcurrencyTest::windowAndCommandLineIntoOneFolder()
{
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    QStringList arguments{u"--output"_s, site, u"--quiet"_s};
    for (int i = 0; i < 2000; ++i) {
        TestFiles::write(site + u"/w%1.htm"_s.arg(i), page(i, "window"));
        arguments.append(TestFiles::write(dir.filePath(u"in/c%1.htm"_s.arg(i)), page(i, "command line")));
    }
    QProcess window;
    window.start(QStringLiteral(FAULT_HELPER), {site});
    // Its list is made and converted: the command line's files are not in it.
    QVERIFY(window.waitForReadyRead(120000));
    QCOMPARE(window.readLine(), QByteArray("saving 2000\n"));
    QProcess commandLine;
    commandLine.start(QStringLiteral(QUILLMARK_CLI), arguments);
    QVERIFY(commandLine.waitForFinished(120000));
    QCOMPARE(commandLine.readAllStandardError(), QByteArray());
    QCOMPARE(commandLine.exitCode(), 0);
    QVERIFY(window.waitForFinished(120000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0); // its only box said "Done."
    for (int i = 0; i < 2000; ++i) {
        QCOMPARE(TestFiles::read(site + u"/w%1.htm"_s.arg(i)), upper(page(i, "window")));
        QCOMPARE(TestFiles::read(site + u"/c%1.htm"_s.arg(i)), upper(page(i, "command line")));
    }
    QCOMPARE(temporaryFiles(site), QStringList());
}

void ConcurrencyTest::commandLineStopsCleanlyOnSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("whileReplacing"); // else while the temporary files are written
    QTest::newRow("SIGINT") << int(SIGINT) << 1 << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1 << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 1 << false;
    // A closed terminal hangs up twice: its shell passes the hangup on to the
    // job, then the system sends its own as the shell ends.
    QTest::newRow("SIGHUP twice, as a closed terminal sends it") << int(SIGHUP) << 2 << false;
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << 2 << false;
    QTest::newRow("SIGINT while files are replaced") << int(SIGINT) << 1 << true;
    QTest::newRow("SIGHUP twice while files are replaced") << int(SIGHUP) << 2 << true;
}

// Ctrl-C, a kill or a closed terminal in the middle of converting 5,000 files
// in place: each file is either as it was or converted, none is left half
// way, no temporary file stays, and the status tells which signal it was.
// The same signal again while the save stops changes none of that.
void ConcurrencyTest::commandLineStopsCleanlyOnSignals()
{
    QFETCH(int, signal);
    QFETCH(int, times);
    QFETCH(bool, whileReplacing);
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    for (int i = 0; i < 5000; ++i)
        TestFiles::write(site + u"/%1.htm"_s.arg(i, 4, 10, QLatin1Char('0')), page(i, "old"));
    QProcess process;
    process.start(QStringLiteral(QUILLMARK_CLI), {u"--in-place"_s, site});
    QVERIFY(process.waitForStarted());
    QVERIFY2(waitForTemporaryFiles(process, site), "the run ended before it wrote anything");
    // The first file is the first replaced.
    const QString first = site + u"/0000.htm"_s;
    while (whileReplacing && process.state() == QProcess::Running && TestFiles::read(first) != upper(page(0, "old")))
        QThread::usleep(200);
    QVERIFY2(process.state() == QProcess::Running, "the run ended before the signal");
    for (int sent = 0; sent < times; ++sent) {
        if (sent > 0)
            QThread::msleep(20); // the first one taken, the stop under way
        ::kill(pid_t(process.processId()), signal);
    }
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    const QRegularExpressionMatch howFar = QRegularExpression(u"stopped by SIG\\w+: ([\\d,]+) of 5,000 files written"_s).match(said);
    QVERIFY2(howFar.hasMatch(), qPrintable(u"no word on how far it got: "_s + said));
    QCOMPARE(temporaryFiles(site), QStringList());
    int converted = 0;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray now = TestFiles::read(site + u"/%1.htm"_s.arg(i, 4, 10, QLatin1Char('0')));
        if (now == upper(page(i, "old")))
            ++converted;
        else
            QCOMPARE(now, page(i, "old"));
    }
    QCOMPARE(howFar.captured(1).remove(u',').toInt(), converted);
    if (whileReplacing)
        QVERIFY2(converted > 0 && converted < 5000, qPrintable(QString::number(converted)));
    qInfo("%d of 5000 files were converted before the stop", converted);
}

// A save into an empty folder killed outright (SIGKILL, as a crash or a power
// cut would end it): every file there is whole, and nothing else is left,
// not even a temporary file for the next save to clean up.
void ConcurrencyTest::aKilledSaveIntoANewFolderLeavesOnlyWholeFiles()
{
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    const QString output = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(output));
    for (int i = 0; i < 6000; ++i)
        TestFiles::write(site + u"/%1.htm"_s.arg(i, 4, 10, QLatin1Char('0')), page(i, "new"));
    QProcess process;
    process.start(QStringLiteral(QUILLMARK_CLI), {u"--output"_s, output, u"--quiet"_s, site});
    QVERIFY(process.waitForStarted());
    // Killed as soon as anything shows in the output folder.
    while (process.state() == QProcess::Running
           && QDir(output).entryList(QDir::Files | QDir::Hidden).isEmpty())
        QThread::usleep(200);
    process.kill();
    QVERIFY(process.waitForFinished(120000));
    const QStringList left = QDir(output).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(!left.isEmpty(), "the save wrote nothing before it ended");
    int whole = 0;
    for (const QString &name : left) {
        QVERIFY2(!name.startsWith(u'.'), qPrintable(name + u" was left behind"_s));
        const int i = name.first(4).toInt();
        QCOMPARE(TestFiles::read(output + u'/' + name), upper(page(i, "new")));
        ++whole;
    }
    qInfo("%d of 6000 files were saved before the kill", whole);
}

void ConcurrencyTest::windowStopsCleanlyWhenAskedToEnd_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("times");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
    QTest::newRow("SIGHUP twice, as a closed terminal sends it") << int(SIGHUP) << 2;
}

// The window program asked to end (SIGTERM, as at a logout, or the hangups of
// the terminal it was started from) while it saves.
void ConcurrencyTest::windowStopsCleanlyWhenAskedToEnd()
{
    QFETCH(int, signal);
    QFETCH(int, times);
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    for (int i = 0; i < 3000; ++i)
        TestFiles::write(site + u"/%1.htm"_s.arg(i, 4, 10, QLatin1Char('0')), page(i, "old"));
    QProcess process;
    process.start(QStringLiteral(FAULT_HELPER), {site});
    QVERIFY(process.waitForStarted());
    QVERIFY2(waitForTemporaryFiles(process, site), "the save ended before it wrote anything");
    for (int sent = 0; sent < times; ++sent) {
        if (sent > 0)
            QThread::msleep(20); // the first one taken, the stop under way
        ::kill(pid_t(process.processId()), signal);
    }
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(temporaryFiles(site), QStringList());
    for (int i = 0; i < 3000; ++i) {
        const QByteArray now = TestFiles::read(site + u"/%1.htm"_s.arg(i, 4, 10, QLatin1Char('0')));
        if (now != upper(page(i, "old")))
            QCOMPARE(now, page(i, "old"));
    }
}

void ConcurrencyTest::windowProgramEndsOnSignalAtAnyTime_data()
{
    QTest::addColumn<int>("afterMilliseconds");
    QTest::newRow("while the splash shows") << 500;
    QTest::newRow("while it waits for the user") << 6000;
}

// The real program, asked to end (a logout, kill) at start-up or later, ends
// at once with 128 + the signal's number.
void ConcurrencyTest::windowProgramEndsOnSignalAtAnyTime()
{
    QFETCH(int, afterMilliseconds);
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"HOME"_s, home.path()); // its own settings: the splash shows
    environment.insert(u"XDG_CONFIG_HOME"_s, home.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUILLMARK_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTest::qWait(afterMilliseconds);
    QCOMPARE(program.state(), QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 128 + SIGTERM);
    qInfo("ended %lld ms after the signal", sinceSignal.elapsed());
}

QTEST_GUILESS_MAIN(ConcurrencyTest)
#include "tst_concurrency.moc"
