#include "engine/SaveBatch.h"

#include "engine/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QLatin1StringView kTemporaryPrefix(".quillmark-");
const QLatin1StringView kTemporarySuffix(".tmp");
constexpr int kTemporaryDigits = 8;

Failure writeFailure(const QString &path, const QString &reason)
{
    return Failure(QStringLiteral("Cannot write \"%1\": %2").arg(shownPath(path), reason));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_UNIX
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

SaveBatch::FlushCalls systemFlushCalls()
{
    SaveBatch::FlushCalls calls;
    calls.fileSystem = [](int fd) {
#ifdef Q_OS_LINUX
        return ::syncfs(fd) == 0 ? 0 : errno;
#else
        Q_UNUSED(fd);
        ::sync();
        return 0;
#endif
    };
    calls.file = [](int fd, const QString &) { return ::fsync(fd) == 0 ? 0 : errno; };
    calls.folder = [](int fd, const QString &) { return ::fsync(fd) == 0 ? 0 : errno; };
    return calls;
}

// Opens a new file of a fixed-length name in folder that no one else can have
// opened. The name does not depend on the target's, so any target name the
// file system accepts can be saved.
int createTemporary(const QString &folder, QString *name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = folder + QLatin1Char('/') + kTemporaryPrefix
                + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), kTemporaryDigits, 16, QLatin1Char('0'))
                + kTemporarySuffix;
        const int fd = ::open(encoded(*name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw written < 0 ? errno : EIO;
        data += written;
        left -= written;
    }
}

// A replaced file keeps its owner where the process may set it, and its
// permission bits always.
void keepOwnerAndMode(int fd, const struct stat &old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        throw errno;
}
#endif

} // namespace

SaveBatch::FlushCalls &SaveBatch::flushCalls()
{
#ifdef Q_OS_UNIX
    static FlushCalls calls = systemFlushCalls();
#else
    static FlushCalls calls;
#endif
    return calls;
}

void SaveBatch::restoreFlushCalls()
{
#ifdef Q_OS_UNIX
    flushCalls() = systemFlushCalls();
#endif
}

qint64 SaveBatch::estimatedBytes(const QString &text, const TextFormat &format)
{
    const bool wide = format.encoding == TextEncoding::Utf16LE || format.encoding == TextEncoding::Utf16BE;
    return text.size() * (wide ? 2 : 1);
}

bool SaveBatch::isTemporaryName(QStringView name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size()
        || !name.startsWith(kTemporaryPrefix) || !name.endsWith(kTemporarySuffix))
        return false;
    for (QChar c : name.mid(kTemporaryPrefix.size(), kTemporaryDigits)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

SaveBatch::SaveBatch(QList<Item> items, SaveSession *session)
    : m_items(std::move(items)), m_pending(m_items.size()), m_session(session ? session : &m_ownSession)
{
}

SaveBatch::~SaveBatch()
{
    for (const Pending &pending : std::as_const(m_pending)) {
        if (!pending.temporary.isEmpty())
            QFile::remove(pending.temporary);
    }
}

void SaveBatch::prepare()
{
    QSet<QString> folders;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        const QString folder = QFileInfo(item.path).absolutePath();
        if (item.createFolders && !folders.contains(folder) && !QDir().mkpath(folder)) {
            m_pending[i].failure = std::make_exception_ptr(
                writeFailure(item.path, QStringLiteral("its folder \"%1\" cannot be created").arg(shownPath(folder))));
            continue;
        }
        folders.insert(folder);
    }
    m_folders = folders.values();
    removeLeftovers();

    // An item whose target a later item of the batch writes again would be
    // replaced at once: only the last one for each target is written.
    QSet<QString> laterTargets;
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (laterTargets.contains(m_items.at(i).path))
            m_pending[i].superseded = true;
        else
            laterTargets.insert(m_items.at(i).path);
    }

    // Items are handed out one at a time to as many threads as there are cores.
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < m_items.size(); i = next++) {
            if (!m_pending.at(i).superseded && !m_pending.at(i).failure)
                prepareOne(i);
        }
    };
    const int helpers = qBound(0, QThread::idealThreadCount() - 1, int(m_items.size() / 8));
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, helpers));
    for (int t = 0; t < helpers; ++t)
        pool.start(work);
    work();
    pool.waitForDone();
}

// Removes the temporary files that an earlier save which did not end left in
// the folders of this batch: names of the fixed pattern only, and only files
// last written before this save started and at least kAbandonedAfter ago.
// Copies of the program that work side by side in one folder (a list of
// files split over processes or machines) each have temporary files there
// for the few seconds between writing and renaming them; those are left to
// their owners, who would otherwise find them gone, fail the rename and keep
// the old content.
void SaveBatch::removeLeftovers()
{
#ifdef Q_OS_UNIX
    constexpr qint64 kAbandonedAfter = 30 * 60; // seconds
    const QDateTime before = qMin(m_session->started, QDateTime::currentDateTimeUtc().addSecs(-kAbandonedAfter));
    const qint64 startedSeconds = before.toSecsSinceEpoch();
    const qint64 startedNanoseconds = (before.toMSecsSinceEpoch() % 1000) * 1000000;
    for (const QString &folder : std::as_const(m_folders)) {
        if (m_session->cleanedFolders.contains(folder))
            continue;
        m_session->cleanedFolders.insert(folder);
        DIR *dir = ::opendir(encoded(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (!isTemporaryName(name))
                continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
                continue;
            const bool older = info.st_mtim.tv_sec < startedSeconds
                               || (info.st_mtim.tv_sec == startedSeconds && info.st_mtim.tv_nsec < startedNanoseconds);
            if (older)
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    }
#endif
}

void SaveBatch::prepareOne(qsizetype i)
{
    const Item &item = m_items.at(i);
    Pending &pending = m_pending[i];
    try {
#ifdef Q_OS_UNIX
        const QByteArray targetName = encoded(item.path);
        struct stat old {};
        const bool exists = ::lstat(targetName.constData(), &old) == 0;
        const bool replacesFile = exists && S_ISREG(old.st_mode);
        if (exists && S_ISDIR(old.st_mode))
            throw writeFailure(item.path, QStringLiteral("it is a folder"));
        // A file marked read-only is never replaced, even for root, whom the system would let.
        if (replacesFile && !(old.st_mode & S_IWUSR))
            throw writeFailure(item.path, QStringLiteral("the file is read-only"));
        if (replacesFile && ::access(targetName.constData(), W_OK) != 0)
            throw writeFailure(item.path, systemError(errno));
        const QByteArray bytes = encodeFileText(item.text, item.format);
        QString temporary;
        const int fd = createTemporary(QFileInfo(item.path).absolutePath(), &temporary);
        if (fd < 0)
            throw writeFailure(item.path, systemError(errno));
        pending.temporary = temporary;
        try {
            if (replacesFile)
                keepOwnerAndMode(fd, old);
            writeAll(fd, bytes);
            pending.written = FileIdentity::ofOpenFile(fd);
        } catch (int error) {
            ::close(fd);
            throw writeFailure(item.path, systemError(error));
        }
        if (::close(fd) != 0)
            throw writeFailure(item.path, systemError(errno));
#else
        // Without the POSIX calls, each file is saved on its own at commit.
        encodeFileText(item.text, item.format);
#endif
    } catch (...) {
        pending.failure = std::current_exception();
        if (!pending.temporary.isEmpty()) {
            QFile::remove(pending.temporary);
            pending.temporary.clear();
        }
    }
}

void SaveBatch::makeDurable()
{
#ifdef Q_OS_UNIX
    // One flush per file system instead of one per file; the folders name them all.
    bool allFlushed = true;
    QSet<dev_t> flushed;
    for (const QString &folder : std::as_const(m_folders)) {
        const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            allFlushed = false;
            continue;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            allFlushed = false;
        } else if (!flushed.contains(info.st_dev)) {
            flushed.insert(info.st_dev);
            if (flushCalls().fileSystem(fd) != 0)
                allFlushed = false;
        }
        ::close(fd);
    }
    if (!allFlushed)
        flushEachFile();
#endif
}

// The fallback when a file system flush reported an error: it may concern any
// file written to it, so each is flushed on its own, and one whose flush
// fails never replaces its target.
void SaveBatch::flushEachFile()
{
#ifdef Q_OS_UNIX
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        Pending &pending = m_pending[i];
        if (pending.temporary.isEmpty())
            continue;
        const QString &target = m_items.at(i).path;
        const int fd = ::open(encoded(pending.temporary).constData(), O_RDONLY | O_CLOEXEC);
        const int error = fd < 0 ? errno : flushCalls().file(fd, target);
        if (fd >= 0)
            ::close(fd);
        if (error != 0) {
            pending.failure = std::make_exception_ptr(writeFailure(target, systemError(error)));
            QFile::remove(pending.temporary);
            pending.temporary.clear();
        }
    }
#endif
}

// Makes the new names durable with one file system flush each, when a batch
// renamed files in many folders (a tree saved with its subfolders): a flush
// per folder would cost as much as a disk round trip for each. Returns false
// when a flush failed or a folder could not be opened; each folder is then
// flushed on its own, so that the failing ones are known.
bool SaveBatch::flushFoldersTogether()
{
#ifdef Q_OS_LINUX
    QSet<dev_t> flushed;
    for (const QString &folder : std::as_const(m_committedFolders)) {
        const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat info {};
        const bool ok = ::fstat(fd, &info) == 0
                        && (flushed.contains(info.st_dev) || flushCalls().fileSystem(fd) == 0);
        if (ok)
            flushed.insert(info.st_dev);
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
#else
    return false;
#endif
}

QStringList SaveBatch::finish()
{
    QStringList failures;
#ifdef Q_OS_UNIX
    if (m_committedFolders.size() > kFoldersFlushedOneByOne && flushFoldersTogether())
        return failures;
    // The new names are made durable with their folders, once per folder.
    for (const QString &folder : std::as_const(m_committedFolders)) {
        const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = fd < 0 ? errno : flushCalls().folder(fd, folder);
        if (fd >= 0)
            ::close(fd);
        if (error != 0 && !m_session->failedFolders.contains(folder)) {
            m_session->failedFolders.insert(folder);
            failures.append(QStringLiteral("Cannot make the new names in \"%1\" last: %2; after a crash, some saved files "
                                           "there may show their earlier content")
                                .arg(shownPath(folder), systemError(error)));
        }
    }
#endif
    return failures;
}

void SaveBatch::commit(qsizetype i)
{
    Pending &pending = m_pending[i];
    if (pending.superseded)
        return;
    if (pending.failure) {
        const std::exception_ptr failure = pending.failure;
        pending.failure = nullptr;
        std::rethrow_exception(failure);
    }
    const Item &item = m_items.at(i);
    // The check sits right before the rename. An edit that lands between the
    // two, or one that keeps size and modification time to the nanosecond,
    // is not seen; nothing short of a lock every editor honours could see it.
    if (item.expected.known && FileIdentity::ofPath(item.path) != item.expected) {
        QFile::remove(pending.temporary);
        pending.temporary.clear();
        throw Failure(QStringLiteral("\"%1\" changed since it was converted; press \"Start Changing\" again to convert "
                                     "the new version")
                          .arg(shownPath(item.path)));
    }
#ifdef Q_OS_UNIX
    if (::rename(encoded(pending.temporary).constData(), encoded(item.path).constData()) != 0) {
        const int error = errno;
        QFile::remove(pending.temporary);
        pending.temporary.clear();
        throw writeFailure(item.path, systemError(error));
    }
    pending.temporary.clear();
    m_committedFolders.insert(QFileInfo(item.path).absolutePath());
#else
    const QFileInfo target(item.path);
    if (target.isDir())
        throw writeFailure(item.path, QStringLiteral("it is a folder"));
    if (target.exists() && (!target.isWritable() || !(target.permissions() & QFileDevice::WriteOwner)))
        throw writeFailure(item.path, QStringLiteral("the file is read-only"));
    const QByteArray bytes = encodeFileText(item.text, item.format);
    QSaveFile file(item.path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeFailure(item.path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeFailure(item.path, reason);
    }
    if (!file.commit())
        throw writeFailure(item.path, file.errorString());
#endif
}
