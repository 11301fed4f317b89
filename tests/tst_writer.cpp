// The one writer every save goes through: names, links, permissions, leftover
// temporary files and flushes that fail, for a single file and for a batch.
#include "TestFiles.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/SaveBatch.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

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
    QCOMPARE(batch.finish(), QStringList());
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
    void failedFileSystemFlushFallsBackToEachFile();
    void failedFolderFlushIsReportedOncePerSave();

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
    // One of ours written after this save started is someone else's save under
    // way; so is one written a minute before it started, by another copy of
    // the program converting its share of a list in the same folder.
    const QString current = TestFiles::write(at(u".quillmark-00000001.tmp"_s), "in use");
    const utimbuf later{::time(nullptr) + 60, ::time(nullptr) + 60};
    QCOMPARE(::utime(QFile::encodeName(current).constData(), &later), 0);
    const QString sideBySide = TestFiles::write(at(u".quillmark-00000002.tmp"_s), "in use");
    const utimbuf minuteAgo{::time(nullptr) - 60, ::time(nullptr) - 60};
    QCOMPARE(::utime(QFile::encodeName(sideBySide).constData(), &minuteAgo), 0);

    ChangeCase::WriteTextFile(at(u"page.htm"_s), u"<P>"_s, utf8);
    for (const QString &name : ours)
        QVERIFY2(!QFile::exists(at(name)), qPrintable(name));
    for (const QString &name : foreign)
        QVERIFY2(QFile::exists(at(name)), qPrintable(name));
    QVERIFY(QFile::exists(current));
    QVERIFY(QFile::exists(sideBySide));
    QCOMPARE(TestFiles::read(at(u"page.htm"_s)), QByteArray("<P>"));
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
    QStringList reports;
    for (const QString &name : {u"a.htm"_s, u"b.htm"_s}) {
        SaveBatch batch({{at(name), u"<X>"_s, utf8}}, &session);
        batch.prepare();
        batch.makeDurable();
        batch.commit(0);
        reports += batch.finish();
    }
    QCOMPARE(folderFlushes, 2);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(u"Input/output error"_s), qPrintable(reports[0]));
    QCOMPARE(TestFiles::read(at(u"b.htm"_s)), QByteArray("<X>"));
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(at(u"c.htm"_s), u"<C>"_s, utf8));
}

QTEST_GUILESS_MAIN(WriterTest)
#include "tst_writer.moc"
