#include "engine/SaveBatch.h"

#include "engine/ChangeCase.h"
#include "engine/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

Failure writeFailure(const QString &path, const QString &reason)
{
    return Failure(QStringLiteral("Cannot write \"%1\": %2").arg(shownPath(path), reason));
}

#ifdef Q_OS_UNIX
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Opens a new file beside the target that no one else can have opened.
int createTemporary(const QString &target, QString *name)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                + QStringLiteral(".quillmark-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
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
            throw errno ? errno : EIO;
        data += written;
        left -= written;
    }
}
#endif

} // namespace

SaveBatch::SaveBatch(QList<Item> items) : m_items(std::move(items)), m_pending(m_items.size()) {}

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
    for (const Item &item : std::as_const(m_items))
        folders.insert(QFileInfo(item.path).absolutePath());
    m_folders = folders.values();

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
            if (!m_pending.at(i).superseded)
                prepareOne(i);
        }
    };
    const int helpers = qBound(0, QThread::idealThreadCount() - 1, int(m_items.size() / 8));
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
}

void SaveBatch::prepareOne(qsizetype i)
{
    const Item &item = m_items.at(i);
    Pending &pending = m_pending[i];
    try {
#ifdef Q_OS_UNIX
        const QByteArray targetName = encoded(item.path);
        struct stat old {};
        const bool exists = ::stat(targetName.constData(), &old) == 0;
        if (exists && S_ISDIR(old.st_mode))
            throw writeFailure(item.path, QStringLiteral("it is a folder"));
        // A file marked read-only is never replaced, even for root, whom the system would let.
        if (exists && S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR))
            throw writeFailure(item.path, QStringLiteral("the file is read-only"));
        if (exists && S_ISREG(old.st_mode) && ::access(targetName.constData(), W_OK) != 0)
            throw writeFailure(item.path, systemError(errno));
        const QByteArray bytes = encodeFileText(item.text, item.format);
        QString temporary;
        const int fd = createTemporary(item.path, &temporary);
        if (fd < 0)
            throw writeFailure(item.path, systemError(errno));
        pending.temporary = temporary;
        try {
            if (exists && S_ISREG(old.st_mode))
                ::fchmod(fd, old.st_mode & 07777); // a replaced file keeps its permissions
            writeAll(fd, bytes);
#ifndef Q_OS_LINUX
            if (::fsync(fd) != 0)
                throw errno;
#endif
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
#ifdef Q_OS_LINUX
    // One flush per file system instead of one per file; the folders name them all.
    QSet<dev_t> flushed;
    for (const QString &folder : std::as_const(m_folders)) {
        const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && !flushed.contains(info.st_dev)) {
            flushed.insert(info.st_dev);
            ::syncfs(fd);
        }
        ::close(fd);
    }
#endif
}

void SaveBatch::finish()
{
#ifdef Q_OS_UNIX
    // The new names are made durable with their folders, once per folder.
    for (const QString &folder : std::as_const(m_folders)) {
        const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
#endif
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
#ifdef Q_OS_UNIX
    const Item &item = m_items.at(i);
    if (::rename(encoded(pending.temporary).constData(), encoded(item.path).constData()) != 0) {
        const int error = errno;
        QFile::remove(pending.temporary);
        pending.temporary.clear();
        throw writeFailure(item.path, systemError(error));
    }
    pending.temporary.clear();
#else
    const Item &item = m_items.at(i);
    ChangeCase::WriteTextFile(item.path, item.text, item.format);
#endif
}
