// The one writer every save goes through: names, links, permissions, leftover
// temporary files and flushes that fail, for a single file and for a batch.
#include "TestFiles.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/FileIdentity.h"
#include "engine/Interruption.h"
#include "engine/OpenFile.h"
#include "engine/SaveBatch.h"
#include "engine/SaveRun.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

const TextFormat utf8{TextEncoding::Utf8, {}};

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// Saves through the single-file call or as a batch of several files.
void saveEach(bool asBatch, const QList<std::pair<QString, QString>> &files)
{
    if (!asBatch) {
        for (const auto &[path, text] : files)
            ChangeCase::WriteTextFile(path, text, utf8);
        return;
    }
    QList<SaveBatch::Item> items;
    for (const auto &[path, text] : files)
        items.append({path, text, utf8});
    SaveBatch batch(items);
    batch.prepare();
    batch.makeDurable();
    for (qsizetype i = 0; i < items.size(); ++i)
        batch.commit(i);
    QVERIFY(batch.finish().isEmpty());
}

int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// The file at path opened for reading, as the command line hands it to a batch.
OpenFile opened(const QString &path)
{
    return OpenFile(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression(u"^\\."_s));
}

} // namespace

class WriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { SaveBatch::restoreFlushCalls(); }
    void longestNameSaves_data();
    void longestNameSaves();
    void linkIsReplacedAndItsTargetKept_data();
    void linkIsReplacedAndItsTargetKept();
    void permissionsAndOwnerAreKept_data();
    void permissionsAndOwnerAreKept();
    void leftoverTemporaryFilesAreRemoved();
    void anEarlyFlushThatFailedIsNotForgotten();
    void failedFileSystemFlushFallsBackToEachFile();
    void failedFolderFlushIsReportedOncePerSave();
    void twoSavesIntoOneFolderKeepEachOthersFiles();
    void aNearlyFullDiskSavesEveryFileThatFitsAlone_data();
    void aNearlyFullDiskSavesEveryFileThatFitsAlone();
    void heldDescriptorsAreClosedTogetherAndNoOthers();
    void runsOfDescriptorsCoverEachOnce();
    void anInterruptedBatchLeavesNothingBehind();
    void aSaveRunTellsEveryRowInOrder();
    void newFilesAppearOnlyWhenCommitted();
    void madeItemsAreWrittenAndLetGo();
    void aTemporaryFileTakenByACleanUpIsWrittenAgain();
    void resolvedPathsAreTheCleanAbsolutePaths();

private:
    QString at(const QString &name) const { return dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

void WriterTest::longestNameSaves_data()
{
    QTest::addColumn<bool>("asBatch");
    QTest::newRow("single") << false;
    QTest::newRow("batch") << true;
}

void WriterTest::longestNameSaves()
{
    QFETCH(bool, asBatch);
    // 255 bytes, the limit of Linux file systems: 250 letters, then ".html".
    const QString longest = at(QString(250, u'n') + u".html"_s);
    const QString twoByteLetters = at(QString(125, u'\u00e9') + u".html"_s); // 255 bytes in UTF-8 too
    TestFiles::write(longest, "old");
    saveEach(asBatch, {{longest, u"<A>"_s}, {twoByteLetters, u"<B>"_s}});
    QCOMPARE(TestFiles::read(longest), QByteArray("<A>"));
    QCOMPARE(TestFiles::read(twoByteLetters), QByteArray("<B>"));
    QCOMPARE(hiddenEntries(dir->path()), QStringList());
}

void WriterTest::linkIsReplacedAndItsTargetKept_data()
{
    longestNameSaves_data();
}

void WriterTest::linkIsReplacedAndItsTargetKept()
{
    QFETCH(bool, asBatch);
    const QString pointed = TestFiles::write(at(u"elsewhere/real.htm"_s), "<kept>");
    QVERIFY(QFile::link(pointed, at(u"link.htm"_s)));
    ::chmod(QFile::encodeName(pointed).constData(), 0444); // a read-only file behind the link changes nothing
    saveEach(asBatch, {{at(u"link.htm"_s), u"<NEW>"_s}});
    QVERIFY(S_ISREG(modeOf(at(u"link.htm"_s))));
    QCOMPARE(TestFiles::read(at(u"link.htm"_s)), QByteArray("<NEW>"));
    QCOMPARE(TestFiles::read(pointed), QByteArray("<kept>"));
}

void WriterTest::permissionsAndOwnerAreKept_data()
{
    longestNameSaves_data();
}

void WriterTest::permissionsAndOwnerAreKept()
{
    QFETCH(bool, asBatch);
    const QString replaced = TestFiles::write(at(u"replaced.htm"_s), "old");
    QCOMPARE(::chmod(QFile::encodeName(replaced).constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(replaced).constData(), 65534, 65534), 0);

    const mode_t oldMask = ::umask(027);
    auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });
    saveEach(asBatch, {{replaced, u"<A>"_s}, {at(u"new.htm"_s), u"<B>"_s}});

    QCOMPARE(modeOf(replaced) & 07777, mode_t(0640));
    QCOMPARE(modeOf(at(u"new.htm"_s)) & 07777, mode_t(0666 & ~027));
    if (root) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(replaced).constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(65534));
        QCOMPARE(info.st_gid, gid_t(65534));
    }
}

void WriterTest::leftoverTemporaryFilesAreRemoved()
{
    const QStringList ours{u".quillmark-0123abcd.tmp"_s, u".quillmark-ffffffff.tmp"_s};
    const QStringList foreign{u".quillmark-0123abcd.tmp.keep"_s, u".quillmark-0123ABCD.tmp"_s, u".quillmark-012.tmp"_s,
                              u"quillmark-0123abcd.tmp"_s, u".page.htm.quillmark-0123abcd"_s};
    for (const QString &name : ours + foreign) {
        TestFiles::write(at(name), "left");
        const utimbuf hourAgo{::time(nullptr) - 3600, ::time(nullptr) - 3600};
        QCOMPARE(::utime(QFile::encodeName(at(name)).constData(), &hourAgo), 0);
    }
    // One of ours that another save holds locked is that save's, under way, however old.
    const QString current = TestFiles::write(at(u".quillmark-00000001.tmp"_s), "in use");
    const int held = ::open(QFile::encodeName(current).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    auto release = qScopeGuard([&] { ::close(held); });
    QCOMPARE(::flock(held, LOCK_EX), 0);

    ChangeCase::WriteTextFile(at(u"page.htm"_s), u"<P>"_s, utf8);
    for (const QString &name : ours)
        QVERIFY2(!QFile::exists(at(name)), qPrintable(name));
    for (const QString &name : foreign)
        QVERIFY2(QFile::exists(at(name)), qPrintable(name));
    QVERIFY(QFile::exists(current));
    QCOMPARE(TestFiles::read(at(u"page.htm"_s)), QByteArray("<P>"));
}

// A flush of the file system made while files are still being written may
// be the only one that hears of an error: the next flush is not told again.
void WriterTest::anEarlyFlushThatFailedIsNotForgotten()
{
    const QByteArray big(5 * 1024 * 1024, 'x'); // two of them start a flush before the last file
    for (const bool earlyFails : {false, true}) {
        std::atomic<int> fileSystemFlushes{0};
        QStringList flushedOnTheirOwn;
        SaveBatch::flushCalls().fileSystem = [&](int) { return fileSystemFlushes++ == 0 && earlyFails ? EIO : 0; };
        SaveBatch::flushCalls().file = [&](int, const QString &target) {
            flushedOnTheirOwn.append(QFileInfo(target).fileName());
            return 0;
        };
        QList<SaveBatch::Item> items;
        for (const QString &name : {u"a.htm"_s, u"b.htm"_s, u"c.htm"_s}) {
            SaveBatch::Item item{at(name), {}, utf8};
            item.asBytes = true;
            item.bytes = big;
            items.append(item);
        }
        SaveBatch batch(items);
        batch.setThreads(1);
        batch.prepare();
        batch.makeDurable();
        if (earlyFails) {
            // The file system is not asked again: each file is flushed on its own.
            QCOMPARE(int(fileSystemFlushes), 1);
            QCOMPARE(flushedOnTheirOwn, (QStringList{u"a.htm"_s, u"b.htm"_s, u"c.htm"_s}));
        } else {
            QCOMPARE(int(fileSystemFlushes), 2); // early, and after the last file
            QCOMPARE(flushedOnTheirOwn, QStringList());
        }
        for (int i = 0; i < 3; ++i)
            batch.commit(i);
        QCOMPARE(TestFiles::read(at(u"c.htm"_s)), big);
    }
}

void WriterTest::failedFileSystemFlushFallsBackToEachFile()
{
    QStringList flushedOnTheirOwn;
    SaveBatch::flushCalls().fileSystem = [](int) { return EIO; };
    SaveBatch::flushCalls().file = [&](int, const QString &target) {
        flushedOnTheirOwn.append(QFileInfo(target).fileName());
        return target.endsWith(u"b.htm"_s) ? EIO : 0;
    };
    QList<SaveBatch::Item> items;
    for (const QString &name : {u"a.htm"_s, u"b.htm"_s, u"c.htm"_s}) {
        TestFiles::write(at(name), "old " + name.toLatin1());
        items.append({at(name), u"<NEW>"_s, utf8});
    }
    SaveBatch batch(items);
    batch.prepare();
    batch.makeDurable();
    QCOMPARE(flushedOnTheirOwn, (QStringList{u"a.htm"_s, u"b.htm"_s, u"c.htm"_s}));
    batch.commit(0);
    try {
        batch.commit(1);
        QFAIL("a file whose flush failed replaced its target");
    } catch (const Failure &failure) {
        QVERIFY2(failure.description().contains(u"b.htm\": Input/output error"_s), qPrintable(failure.description()));
    }
    batch.commit(2);
    QCOMPARE(TestFiles::read(at(u"a.htm"_s)), QByteArray("<NEW>"));
    QCOMPARE(TestFiles::read(at(u"b.htm"_s)), QByteArray("old b.htm"));
    QCOMPARE(TestFiles::read(at(u"c.htm"_s)), QByteArray("<NEW>"));
    QCOMPARE(hiddenEntries(dir->path()), QStringList());

    // The single-file call goes the same way.
    SaveBatch::flushCalls().file = [](int, const QString &) { return ENOSPC; };
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(at(u"a.htm"_s), u"<NEWER>"_s, utf8));
    QCOMPARE(TestFiles::read(at(u"a.htm"_s)), QByteArray("<NEW>"));
}

void WriterTest::failedFolderFlushIsReportedOncePerSave()
{
    int folderFlushes = 0;
    SaveBatch::flushCalls().folder = [&](int, const QString &) { ++folderFlushes; return EIO; };
    SaveSession session;
    QList<Failure> reports;
    for (const QString &name : {u"a.htm"_s, u"b.htm"_s}) {
        SaveBatch batch({{at(name), u"<X>"_s, utf8}}, &session);
        batch.prepare();
        batch.makeDurable();
        batch.commit(0);
        reports += batch.finish();
    }
    QCOMPARE(folderFlushes, 2);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].description().contains(u"Input/output error"_s), qPrintable(reports[0].description()));
    QCOMPARE(reports[0].error(), EIO);
    QCOMPARE(reports[0].action(), Failure::Action::FlushFolder);
    QCOMPARE(TestFiles::read(at(u"b.htm"_s)), QByteArray("<X>"));
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(at(u"c.htm"_s), u"<C>"_s, utf8));
}

// Two saves into one folder, the second starting while the first holds its
// temporary files: the second's clean-up must leave them alone. The files
// exist already: a new file needs no temporary name.
void WriterTest::twoSavesIntoOneFolderKeepEachOthersFiles()
{
    QList<SaveBatch::Item> first, second;
    for (int i = 0; i < 20; ++i) {
        first.append({TestFiles::write(at(u"a%1.htm"_s.arg(i)), "old"), u"<A>"_s, utf8});
        second.append({TestFiles::write(at(u"b%1.htm"_s.arg(i)), "old"), u"<B>"_s, utf8});
    }
    SaveBatch one(first);
    one.prepare();
    QCOMPARE(hiddenEntries(dir->path()).size(), 20);
    QThread::msleep(5); // the first save's files are older than the second save
    {
        SaveBatch two(second);
        two.prepare();
        two.makeDurable();
        for (qsizetype i = 0; i < second.size(); ++i)
            two.commit(i);
        QVERIFY(two.finish().isEmpty());
    }
    QCOMPARE(hiddenEntries(dir->path()).size(), 20);
    one.makeDurable();
    for (qsizetype i = 0; i < first.size(); ++i) {
        one.commit(i);
        QVERIFY(one.committed(i));
    }
    QVERIFY(one.finish().isEmpty());
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(TestFiles::read(at(u"a%1.htm"_s.arg(i))), QByteArray("<A>"));
        QCOMPARE(TestFiles::read(at(u"b%1.htm"_s.arg(i))), QByteArray("<B>"));
    }
    QCOMPARE(hiddenEntries(dir->path()), QStringList());
}

void WriterTest::aNearlyFullDiskSavesEveryFileThatFitsAlone_data()
{
    QTest::addColumn<bool>("made");
    QTest::newRow("texts") << false;
    // Made on the batch's threads, each handing over the file it read, still
    // open: an open file keeps its room after it is replaced.
    QTest::newRow("made from the files read") << true;
}

// Ten files of 70 KB replaced in place on a 1 MB file system: each fits where
// its old version was, though the ten new versions do not fit beside the ten
// old ones.
void WriterTest::aNearlyFullDiskSavesEveryFileThatFitsAlone()
{
    QFETCH(bool, made);
    const QString point = at(u"small"_s);
    QVERIFY(QDir().mkpath(point));
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, point}) != 0)
        QSKIP("cannot mount a small file system here (needs root and mount rights)");
    auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {point}); });
    const QString body = QString(70 * 1024, u'x');
    QList<SaveBatch::Item> items;
    for (int i = 0; i < 10; ++i) {
        const QString path = TestFiles::write(point + u"/%1.htm"_s.arg(i), "<p>" + body.toLatin1());
        items.append({path, u"<P>"_s + body, utf8, false, FileIdentity::ofPath(path)});
        if (made) {
            items.last().produce = [path, body] {
                SaveBatch::Made result;
                result.read = opened(path);
                result.text = u"<P>"_s + body;
                result.format = utf8;
                result.expected = FileIdentity::ofPath(path);
                return result;
            };
        }
    }
    // And one that cannot fit even alone: it fails, once, and the rest is saved.
    items.insert(5, {point + u"/huge.htm"_s, QString(2 * 1024 * 1024, u'h'), utf8});
    SaveBatch batch(items);
    batch.prepare();
    batch.makeDurable();
    QStringList failed;
    for (qsizetype i = 0; i < items.size(); ++i) {
        try {
            batch.commit(i);
        } catch (const Failure &failure) {
            failed.append(QFileInfo(failure.related().isEmpty() ? failure.path() : failure.related()).fileName());
            QCOMPARE(failure.error(), ENOSPC);
        }
    }
    QVERIFY(batch.finish().isEmpty());
    QCOMPARE(failed, QStringList{u"huge.htm"_s});
    for (int i = 0; i < 10; ++i)
        QCOMPARE(TestFiles::read(point + u"/%1.htm"_s.arg(i)), "<P>" + body.toLatin1());
    QCOMPARE(QDir(point).entryList(QDir::Files | QDir::Hidden).size(), 10);
}

// Descriptors with numbers in a row are closed with one call: a descriptor
// between them that the caller does not hold stays open.
void WriterTest::heldDescriptorsAreClosedTogetherAndNoOthers()
{
    // Twelve in a row, at numbers nothing else has.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(null >= 0);
    const int base = 900;
    std::vector<int> all;
    for (int fd = base; fd < base + 12; ++fd) {
        QVERIFY(!isOpen(fd));
        QCOMPARE(::dup3(null, fd, O_CLOEXEC), fd);
        all.push_back(fd);
    }
    ::close(null);
    const std::vector<size_t> others{3, 6, 7, 11};
    std::vector<int> held;
    for (size_t i = 0; i < all.size(); ++i) {
        if (std::find(others.begin(), others.end(), i) == others.end())
            held.insert(held.begin(), all[i]); // in any order
    }
    held.push_back(held.front()); // and one twice
    for (const DescriptorRun run : runsOf(held, 3)) // in pieces, as a batch's threads close them
        closeRun(run);
    for (size_t i = 0; i < all.size(); ++i) {
        const bool other = std::find(others.begin(), others.end(), i) != others.end();
        QVERIFY2(isOpen(all[i]) == other, qPrintable(u"descriptor %1 of 12"_s.arg(i)));
        if (other)
            ::close(all[i]);
    }
}

// Random sets of numbers cut into runs of at most some length: each number in
// exactly one run, no run past the set, and no more runs than the cuts need.
void WriterTest::runsOfDescriptorsCoverEachOnce()
{
    QRandomGenerator random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<int> fds;
        const int count = random.bounded(60);
        for (int i = 0; i < count; ++i)
            fds.push_back(random.bounded(80));
        const int most = round % 3 == 0 ? std::numeric_limits<int>::max() : 1 + random.bounded(12);
        std::vector<int> set = fds;
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        std::vector<int> covered;
        qsizetype needed = 0; // each maximal run needs ceil(length / most)
        for (size_t i = 0; i < set.size();) {
            size_t end = i + 1;
            while (end < set.size() && set[end] == set[end - 1] + 1)
                ++end;
            needed += (qsizetype(end - i) + most - 1) / most;
            i = end;
        }
        const std::vector<DescriptorRun> runs = runsOf(fds, most);
        for (const DescriptorRun &run : runs) {
            QVERIFY(run.first <= run.last);
            QVERIFY(run.last - run.first < most);
            for (int fd = run.first; fd <= run.last; ++fd)
                covered.push_back(fd);
        }
        QCOMPARE(covered, set); // in order, each once, nothing else
        QCOMPARE(qsizetype(runs.size()), needed);
    }
}

// A stop asked for between preparing and committing: nothing is replaced and
// no temporary file stays.
void WriterTest::anInterruptedBatchLeavesNothingBehind()
{
    auto clear = qScopeGuard([] { Interruption::clear(); });
    QList<SaveBatch::Item> items;
    for (int i = 0; i < 50; ++i)
        items.append({TestFiles::write(at(u"%1.htm"_s.arg(i)), "<old>"), u"<NEW>"_s, utf8});
    {
        SaveBatch batch(items);
        batch.prepare();
        batch.makeDurable();
        batch.commit(0);
        Interruption::request(SIGTERM);
        for (qsizetype i = 1; i < items.size(); ++i) {
            batch.commit(i);
            QVERIFY(!batch.committed(i));
        }
    }
    QCOMPARE(TestFiles::read(at(u"0.htm"_s)), QByteArray("<NEW>"));
    for (int i = 1; i < 50; ++i)
        QCOMPARE(TestFiles::read(at(u"%1.htm"_s.arg(i))), QByteArray("<old>"));
    QCOMPARE(hiddenEntries(dir->path()), QStringList());
}

// Rows written and rows skipped, over several batches: each row's outcome is
// told once, in row order, and the folders' last.
void WriterTest::aSaveRunTellsEveryRowInOrder()
{
    QList<SaveRun::Outcome> told;
    int folderFlushes = 0;
    SaveBatch::flushCalls().folder = [&](int, const QString &) { return ++folderFlushes == 2 ? EIO : 0; };
    {
        SaveRun run([] { return SaveRun::Limits{2, qint64(1) << 30}; },
                    [&](const SaveRun::Outcome &outcome) { told.append(outcome); });
        run.skip(0, nullptr);
        run.write(1, {at(u"one.htm"_s), u"<1>"_s, utf8});
        run.skip(2, std::make_exception_ptr(Failure(u"no name"_s)), SaveRun::Outcome::Stage::Name);
        run.write(3, {at(u"three.htm"_s), u"<3>"_s, utf8}); // the first batch: rows 0 to 3
        const QString folder = TestFiles::write(at(u"four.htm/inside"_s), "");
        run.write(4, {QFileInfo(folder).absolutePath(), u"<4>"_s, utf8}); // a folder: not replaced
        run.write(5, {at(u"five.htm"_s), u"<5>"_s, utf8});
        run.finish();
    }
    QList<qsizetype> rows;
    for (const SaveRun::Outcome &outcome : told)
        rows.append(outcome.row);
    QCOMPARE(rows, (QList<qsizetype>{0, 1, 2, 3, 4, 5, -1}));
    QCOMPARE(told[0].written, false);
    QVERIFY(!told[0].failure);
    QVERIFY(told[1].written && told[3].written && told[5].written);
    QCOMPARE(told[2].stage, SaveRun::Outcome::Stage::Name);
    QVERIFY(told[2].failure && told[4].failure && !told[4].written);
    QCOMPARE(told[6].stage, SaveRun::Outcome::Stage::Folder);
    QCOMPARE(TestFiles::read(at(u"five.htm"_s)), QByteArray("<5>"));
    QCOMPARE(hiddenEntries(dir->path()), QStringList());
}

// Targets that do not exist yet are written to files without a name: nothing
// shows in the folder until commit, so a crash before leaves nothing, and a
// target that another save made meanwhile is replaced by the usual rules.
void WriterTest::newFilesAppearOnlyWhenCommitted()
{
    const mode_t oldMask = ::umask(022);
    auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });
    const QString folder = at(u"out"_s);
    QVERIFY(QDir().mkpath(folder));
    QList<SaveBatch::Item> items;
    for (const QString &name : {u"a.htm"_s, u"b.htm"_s, u"appeared.htm"_s, u"appeared-read-only.htm"_s})
        items.append({folder + u'/' + name, u"<NEW "_s + name + u'>', utf8});
    SaveBatch batch(items);
    batch.prepare();
    batch.makeDurable();
    if (!QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        QSKIP("this file system has no files without a name (O_TMPFILE): new files go through a temporary name");

    TestFiles::write(folder + u"/appeared.htm"_s, "made by another save");
    QCOMPARE(::chmod(QFile::encodeName(folder + u"/appeared.htm"_s).constData(), 0600), 0);
    TestFiles::write(folder + u"/appeared-read-only.htm"_s, "kept");
    QCOMPARE(::chmod(QFile::encodeName(folder + u"/appeared-read-only.htm"_s).constData(), 0444), 0);
    batch.commit(0);
    batch.commit(1);
    batch.commit(2);
    QVERIFY_THROWS_EXCEPTION(Failure, batch.commit(3));
    QVERIFY(batch.finish().isEmpty());
    QCOMPARE(TestFiles::read(folder + u"/a.htm"_s), QByteArray("<NEW a.htm>"));
    QCOMPARE(modeOf(folder + u"/a.htm"_s) & 07777, mode_t(0644));
    QCOMPARE(TestFiles::read(folder + u"/appeared.htm"_s), QByteArray("<NEW appeared.htm>"));
    QCOMPARE(modeOf(folder + u"/appeared.htm"_s) & 07777, mode_t(0600));
    QCOMPARE(TestFiles::read(folder + u"/appeared-read-only.htm"_s), QByteArray("kept"));
    QCOMPARE(hiddenEntries(folder), QStringList());

    // A batch that ends before its commits leaves no trace of its new files.
    {
        SaveBatch unfinished({{folder + u"/never.htm"_s, u"<X>"_s, utf8}});
        unfinished.prepare();
        unfinished.makeDurable();
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// Items made on the batch's threads: each written as made, a made item with
// nothing to write leaves its target alone, a failure while making is the
// item's own, and an item without a path is only made.
void WriterTest::madeItemsAreWrittenAndLetGo()
{
    std::atomic<int> made{0};
    const auto item = [&](const QString &name, bool write, bool fail) {
        SaveBatch::Item item;
        item.path = name.isEmpty() ? QString() : TestFiles::write(at(name), "<old>");
        item.produce = [&made, write, fail, name, path = item.path] {
            ++made;
            if (fail)
                throw Failure(u"cannot read "_s + name);
            SaveBatch::Made result;
            if (!path.isEmpty())
                result.read = opened(path); // the batch closes it

            result.text = u"<MADE "_s + name + u'>';
            result.format = utf8;
            result.write = write;
            return result;
        };
        return item;
    };
    QList<SaveBatch::Item> items;
    for (int i = 0; i < 40; ++i)
        items.append(item(u"%1.htm"_s.arg(i), i % 4 != 1, i % 4 == 2));
    items.append(item(QString(), true, false));
    const int openBefore = openDescriptors();
    SaveBatch batch(items);
    batch.prepare();
    batch.makeDurable();
    QCOMPARE(made.load(), 41);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const bool fails = i < 40 && i % 4 == 2;
        try {
            batch.commit(i);
            QVERIFY2(!fails, "a failure while making an item was lost");
        } catch (const Failure &failure) {
            QVERIFY(fails);
            QCOMPARE(failure.description(), u"cannot read %1.htm"_s.arg(i));
        }
        QCOMPARE(batch.committed(i), i < 40 && i % 4 != 1 && !fails);
    }
    // Files the rest of the program opens meanwhile take the lowest numbers
    // free: the batch closes only its own.
    std::vector<int> others;
    for (int i = 0; i < 8; ++i)
        others.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    QVERIFY(batch.finish().isEmpty());
    for (int fd : others) {
        QVERIFY(isOpen(fd));
        ::close(fd);
    }
    QCOMPARE(openDescriptors(), openBefore); // every file read and written is closed
    for (int i = 0; i < 40; ++i)
        QCOMPARE(TestFiles::read(at(u"%1.htm"_s.arg(i))),
                 i % 4 == 1 || i % 4 == 2 ? QByteArray("<old>") : u"<MADE %1.htm>"_s.arg(i).toUtf8());
    QCOMPARE(hiddenEntries(dir->path()), QStringList());
}

// Another save's clean-up can take a temporary file in the instant between its
// creation and its lock, unseen: the replacement is then made again from what
// the batch still holds open, with the old file's permissions, and saved.
void WriterTest::aTemporaryFileTakenByACleanUpIsWrittenAgain()
{
    const mode_t oldMask = ::umask(022);
    auto restoreMask = qScopeGuard([&] { ::umask(oldMask); });
    QList<SaveBatch::Item> items;
    for (int i = 0; i < 3; ++i) {
        const QString path = TestFiles::write(at(u"%1.htm"_s.arg(i)), "<old>");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        items.append({path, u"<NEW %1>"_s.arg(i), utf8});
    }
    SaveBatch batch(items);
    batch.prepare();
    const QStringList temporary = hiddenEntries(dir->path());
    QCOMPARE(temporary.size(), 3);
    QVERIFY(QFile::remove(at(temporary.at(1)))); // as a clean-up that got the lock first would
    batch.makeDurable();
    for (qsizetype i = 0; i < items.size(); ++i) {
        batch.commit(i);
        QVERIFY(batch.committed(i));
    }
    QVERIFY(batch.finish().isEmpty());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(TestFiles::read(at(u"%1.htm"_s.arg(i))), u"<NEW %1>"_s.arg(i).toUtf8());
        QCOMPARE(modeOf(at(u"%1.htm"_s.arg(i))) & 07777, mode_t(0640));
    }
    QCOMPARE(hiddenEntries(dir->path()), QStringList());
}

// Every save names its targets and folders by resolvedPath(). Below folders
// that do not exist, no link can lead elsewhere, so it must give what
// cleaning the absolute path by its text gives: for every path made of up to
// three names, clean or not, absolute or relative, from clean and unclean
// working folders.
void WriterTest::resolvedPathsAreTheCleanAbsolutePaths()
{
    const QStringList names{u"qm-a"_s, u"b.html"_s, u".x"_s, u"..."_s, QString(), u"."_s, u".."_s, u"c d"_s, u"\u00e9"_s};
    QStringList relative;
    for (const QString &first : names) {
        relative += first;
        for (const QString &second : names) {
            relative += first + u'/' + second;
            for (const QString &third : names)
                relative += first + u'/' + second + u'/' + third;
        }
    }
    int compared = 0;
    for (const QString &current : {u"/"_s, u"/qm-absent-folder"_s, u"/qm-absent-folder/x"_s, u"/qm-absent-folder//x/"_s}) {
        for (const QString &names : std::as_const(relative)) {
            for (const QString &path : {names, u'/' + names, names + u'/', u'/' + names + u'/'}) {
                const QString expected = QDir::cleanPath(QDir(current).absoluteFilePath(path));
                if (expected.startsWith(u"/.."_s))
                    continue; // above the root, where the system stays at the root and the text does not
                QCOMPARE(resolvedPath(path, current), expected);
                ++compared;
            }
        }
    }
    QVERIFY(compared > 10000);
}

QTEST_GUILESS_MAIN(WriterTest)
#include "tst_writer.moc"
