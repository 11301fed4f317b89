#include "engine/SaveBatch.h"

#include "engine/Failure.h"
#include "engine/Interruption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

namespace {

const QLatin1StringView kTemporaryPrefix(".quillmark-");
const QLatin1StringView kTemporarySuffix(".tmp");
constexpr int kTemporaryDigits = 8;

// The failures of saving, with the sentences the windows have always shown.
Failure targetFailure(Failure::Action action, const QString &target, const QString &reason, int error)
{
    return Failure(action, target, reason, error, QStringLiteral("Cannot write \"%1\": %2").arg(shownPath(target), reason));
}

Failure temporaryFailure(Failure::Action action, const QString &temporary, const QString &target, int error)
{
    const QString reason = systemErrorText(error);
    return Failure(action, temporary, reason, error,
                   QStringLiteral("Cannot write \"%1\": %2").arg(shownPath(target), reason), target);
}

bool isOutOfSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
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

// A temporary file belongs to the save that holds an exclusive flock() on it,
// from its creation until it is renamed or removed; a clean-up removes only
// those whose lock it can take at once, whose owner is gone. This holds on
// local file systems; on NFS, Linux emulates flock() with the server's
// byte-range locks, which every client sees. Where a file system has no locks
// at all, neither side gets one: the clean-up then leaves every temporary
// file alone, since a stray file is better than a lost one.
//
int lock(int fd)
{
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return locked;
}

// Takes the lock on a file just created. With look, returns false when a
// clean-up removed the file between its creation and the lock, and *created
// tells what the file is, when *known. Without, such a removal shows when the
// file is renamed (see SaveBatch::writeAgain()).
bool lockNewTemporary(int fd, bool look, struct stat *created, bool *known)
{
    if (lock(fd) != 0 || !look)
        return true; // no locks on this file system: no clean-up will take it either
    *known = ::fstat(fd, created) == 0;
    return *known && created->st_nlink > 0;
}

QString temporaryName(const QString &folder)
{
    return folder + QLatin1Char('/') + kTemporaryPrefix
           + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), kTemporaryDigits, 16, QLatin1Char('0'))
           + kTemporarySuffix;
}

// Opens a new file of a fixed-length name in folder that no one else can have
// opened, with the given permission bits (less the umask), and locks it. The
// name does not depend on the target's, so any target name the file system
// accepts can be saved.
// Opened for reading too, so that it can be copied should a clean-up take it.
int createTemporary(const QString &folder, QString *name, mode_t mode, bool look, struct stat *created, bool *known)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = temporaryName(folder);
        const int fd = ::open(encoded(*name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || lockNewTemporary(fd, look, created, known))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The name by which an open file is linked into a folder.
QByteArray descriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Opens a new file without a name in folder, for a target that does not
// exist yet: until it is linked in at commit, no one else can see it, and a
// crash leaves nothing behind. -1 where the system cannot make one (no
// O_TMPFILE in the file system, or no /proc to link it in by).
int createAnonymous(const QString &folder)
{
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    if (linkable)
        return ::open(encoded(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    Q_UNUSED(folder);
#endif
    return -1;
}

// The permission bits the process's new files lose, as the system tells them
// without changing them; nothing where it cannot tell.
std::optional<mode_t> currentUmask()
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(mask);
        }
    }
#endif
    return std::nullopt;
}

// What a file created in folder gets without being asked: its group (the
// folder's where it passes its group on), and whether its permission bits are
// the ones asked for less the umask (not so under a default access list).
// *device tells which file system the folder is on, when it could be looked at.
std::optional<gid_t> groupOfNewFiles(const QString &folder, std::optional<dev_t> *device)
{
    const QByteArray name = encoded(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return std::nullopt;
    *device = info.st_dev;
#ifdef Q_OS_LINUX
    if (::getxattr(name.constData(), "system.posix_acl_default", nullptr, 0) >= 0 || errno != ENODATA)
        return std::nullopt; // a default access list, or no way to tell
#endif
    static const gid_t ownGroup = ::getegid();
    return (info.st_mode & S_ISGID) ? info.st_gid : ownGroup;
}

void writeAll(int fd, QByteArrayView bytes);

// Copies what fd holds to copy, from the start; 0 or an errno value.
int copyContent(int fd, int copy)
{
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        try {
            writeAll(copy, QByteArrayView(buffer, got));
        } catch (const std::system_error &failed) {
            return failed.code().value();
        }
        at += got;
    }
}

// Gives an open file without a name the name path; 0 or an errno value.
int linkIn(int fd, const QString &path)
{
    return ::linkat(AT_FDCWD, descriptorPath(fd).constData(), AT_FDCWD, encoded(path).constData(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// Gives an open file without a name a temporary name in folder, locked
// first, so that it can replace a target by a rename; 0 or an errno value.
int linkInUnderTemporaryName(int fd, const QString &folder, QString *name)
{
    if (lock(fd) != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL)
        return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = temporaryName(folder);
        const int error = linkIn(fd, *name);
        if (error != EEXIST) {
            if (error != 0)
                name->clear();
            return error;
        }
    }
    name->clear();
    return EEXIST;
}

// Whether closing a file of the file system folder lies on may report a
// write error no write did, as network file systems can: the file systems
// known to be local never do.
bool closeMayTellErrors(const QString &folder)
{
#ifdef Q_OS_LINUX
    struct statfs info {};
    if (::statfs(encoded(folder).constData(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x01021994UL: // tmpfs
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0xF2F52010UL: // f2fs
    case 0x794C7630UL: // overlayfs
        return false;
    default:
        return true;
    }
#else
    Q_UNUSED(folder);
    return true;
#endif
}

// Removes a leftover temporary file of the folder dir, unless a running save
// holds it.
void removeIfAbandoned(int dir, const char *name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino)
        ::unlinkat(dir, name, 0);
    ::close(fd);
}

void writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::system_error(written < 0 ? errno : EIO, std::generic_category());
        data += written;
        left -= written;
    }
}

// A replaced file keeps its owner where the process may set it, and its
// permission bits always. created tells what the new file has, when known:
// only what differs is set.
void keepOwnerAndMode(int fd, const struct stat &old, const struct stat &created, bool known)
{
    if (!known || created.st_uid != old.st_uid || created.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), old.st_gid);
    }
    if ((!known || (created.st_mode & 07777) != (old.st_mode & 07777)) && ::fchmod(fd, old.st_mode & 07777) != 0)
        throw std::system_error(errno, std::generic_category());
}

// A replaced file keeps its extended attributes: every one the old file has
// (user.* names, its access list system.posix_acl_access, a security label)
// is copied to the new file, from the file named from, or from the open file
// fromFd when from is null. Called after the owner and mode are set, since a
// change of owner drops some of them. A name the process may not set
// (trusted.* or security.* without privilege) or that the file system does
// not take is left out, and a file system without extended attributes has
// none to copy; only a failure to write (no room, an I/O error) fails the save.
void keepExtendedAttributes(int fd, const char *from, int fromFd = -1)
{
#ifdef Q_OS_LINUX
    const auto list = [&](char *names, size_t size) {
        return from ? ::llistxattr(from, names, size) : ::flistxattr(fromFd, names, size);
    };
    const auto value = [&](const char *name, void *bytes, size_t size) {
        return from ? ::lgetxattr(from, name, bytes, size) : ::fgetxattr(fromFd, name, bytes, size);
    };
    // Read again when the list or a value grew between asking its size and reading it.
    const auto whole = [](QByteArray *bytes, const auto &read) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const ssize_t size = read(nullptr, 0);
            if (size <= 0)
                return size == 0;
            bytes->resize(size);
            const ssize_t got = read(bytes->data(), size_t(size));
            if (got >= 0) {
                bytes->truncate(got);
                return true;
            }
            if (errno != ERANGE)
                return false;
        }
        return false;
    };
    QByteArray names;
    if (!whole(&names, list))
        return; // none to copy, or no way to list them
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray bytes;
        const bool read = whole(&bytes, [&](char *data, size_t size) { return value(name.constData(), data, size); });
        if (!read)
            continue; // gone since it was listed, or not readable here
        if (::fsetxattr(fd, name.constData(), bytes.constData(), size_t(bytes.size()), 0) != 0
            && (isOutOfSpace(errno) || errno == EIO))
            throw std::system_error(errno, std::generic_category());
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(from);
    Q_UNUSED(fromFd);
#endif
}

// Why a target may not be replaced, as its lstat() tells it, or nothing.
std::optional<Failure> unreplaceable(const QString &path, const QByteArray &name, const struct stat &old)
{
    if (S_ISDIR(old.st_mode))
        return targetFailure(Failure::Action::Replace, path, QStringLiteral("it is a folder"), EISDIR);
    if (!S_ISREG(old.st_mode))
        return std::nullopt;
    // A file marked read-only is never replaced, even for root, whom the system would let.
    if (!(old.st_mode & S_IWUSR))
        return targetFailure(Failure::Action::Replace, path, QStringLiteral("the file is read-only"), EACCES);
    // The owner may write it (S_IWUSR), and so may root; anyone else, as the system says.
    static const uid_t self = ::geteuid();
    if (self != 0 && old.st_uid != self && ::access(name.constData(), W_OK) != 0)
        return targetFailure(Failure::Action::Replace, path, systemErrorText(errno), errno);
    return std::nullopt;
}

// Creates folder and the folders above it that are missing; 0 or an errno
// value. *created tells whether folder itself was made here.
int makeFolders(const QString &folder, bool *created = nullptr)
{
    const QByteArray path = encoded(folder);
    if (::mkdir(path.constData(), 0777) == 0) {
        if (created)
            *created = true;
        return 0;
    }
    if (errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder)
        return ENOENT;
    if (const int error = makeFolders(parent))
        return error;
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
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

namespace {
constexpr qsizetype kMostFilesPerBatch = 4096;
// Open files the rest of the program may need meanwhile.
constexpr qsizetype kSpareFiles = 128;

// How many files the process has open, those it inherited from the program
// that started it included.
qsizetype openFileCount()
{
#ifdef Q_OS_UNIX
    for (const char *folder : {"/proc/self/fd", "/dev/fd"}) {
        DIR *dir = ::opendir(folder);
        if (!dir)
            continue;
        qsizetype count = 0;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        ::closedir(dir);
        return qMax(qsizetype(0), count - 1); // less the listing's own
    }
#endif
    return 0;
}

// How many more files the process may open: its limit, raised once as far as
// the system lets it and a batch of the most files can use (two each, the
// file read and the one written), less the files open when first asked.
qsizetype openFileRoom()
{
    static const qsizetype room = [] {
        const qsizetype open = openFileCount();
#ifdef Q_OS_UNIX
        const rlim_t wanted = rlim_t(2 * kMostFilesPerBatch + kSpareFiles + open);
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return qsizetype(0);
        if (limit.rlim_cur < limit.rlim_max && limit.rlim_cur < wanted) {
            limit.rlim_cur = qMin<rlim_t>(limit.rlim_max, wanted);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(std::numeric_limits<int>::max()))
            return qsizetype(std::numeric_limits<int>::max());
        return qMax(qsizetype(0), qsizetype(limit.rlim_cur) - open);
#else
        Q_UNUSED(open);
        return qsizetype(std::numeric_limits<int>::max());
#endif
    }();
    return room;
}
} // namespace

qsizetype SaveBatch::maxFilesPerBatch()
{
    return qBound(qsizetype(1), openFileRoom() - kSpareFiles, kMostFilesPerBatch);
}

bool SaveBatch::stopped() const
{
    return Interruption::requested() || (m_stop && *m_stop);
}

// Sets the disk to work on the files written so far while the rest are being
// written: each time kStep more bytes are written, one flush of the file
// system runs on a thread of its own (one at a time), so that the flush after
// the last file, on which durability rests, finds little left to write. A
// flush that fails here is remembered: the file system would not report the
// error again to the later flush, so each file is then flushed on its own.
class SaveBatch::EarlyFlush
{
public:
    static constexpr qint64 kStep = 8 * 1024 * 1024;

    ~EarlyFlush() { finish(); }

    void written(int fd, qint64 bytes)
    {
#ifdef Q_OS_LINUX
        const qint64 total = m_written += bytes;
        if (total < m_next || m_running)
            return;
        std::lock_guard lock(m_mutex);
        if (total < m_next || m_running)
            return;
        m_next = total + kStep;
        // Its own descriptor: the file's may be closed meanwhile.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return;
        if (m_thread.joinable())
            m_thread.join();
        m_running = true;
        try {
            m_thread = std::thread([this, copy] {
                if (flushCalls().fileSystem(copy) != 0)
                    m_failed = true;
                ::close(copy);
                m_running = false;
            });
        } catch (const std::system_error &) {
            // No thread to spare: the flush after the last file does it all.
            ::close(copy);
            m_running = false;
        }
#else
        Q_UNUSED(fd);
        Q_UNUSED(bytes);
#endif
    }

    // Waits for the flush under way; returns whether any failed.
    bool finish()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable())
            m_thread.join();
        return m_failed;
    }

private:
    std::atomic<qint64> m_written{0};
    std::atomic<qint64> m_next{kStep};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::thread m_thread;
};

SaveBatch::SaveBatch(QList<Item> items, SaveSession *session)
    : m_items(std::move(items)), m_pending(size_t(m_items.size())), m_earlyFlush(std::make_unique<EarlyFlush>()),
      m_session(session ? session : &m_ownSession)
{
}

SaveBatch::~SaveBatch()
{
    for (Pending &pending : m_pending)
        discardTemporary(pending);
    closeHeldFiles();
}

// Closing a file costs a call to the system; the files a batch holds to its
// end go with a call for each run of consecutive descriptors instead. Closing
// a file read that was replaced frees its room, which takes time in
// proportion to its size: the runs are cut into a piece for each thread.
void SaveBatch::closeHeldFiles()
{
    std::vector<int> held;
    for (Pending &pending : m_pending) {
        for (int *fd : {&pending.readFd, &pending.renamedFd}) {
            if (*fd >= 0)
                held.push_back(std::exchange(*fd, -1));
        }
    }
    if (held.empty())
        return;
    const int piece = int((held.size() + size_t(workerCount()) - 1) / size_t(workerCount()));
    const std::vector<DescriptorRun> pieces = runsOf(std::move(held), piece);
    if (pieces.size() == 1) {
        closeRun(pieces.front());
        return;
    }
    std::atomic<size_t> next{0};
    onEachThread([&] {
        for (size_t i; (i = next++) < pieces.size();)
            closeRun(pieces[i]);
    });
}

// Removes a temporary file that will not be used. It is unlinked while its
// lock is still held, so no other save can mistake it for its own.
void SaveBatch::discardTemporary(Pending &pending)
{
    if (!pending.temporary.isEmpty())
        QFile::remove(pending.temporary);
    pending.temporary.clear();
#ifdef Q_OS_UNIX
    if (pending.fd >= 0)
        ::close(pending.fd); // a file without a name goes with it
#endif
    pending.fd = -1;
    pending.anonymous = false;
    pending.unchecked = false;
}

namespace {
// Each temporary file stays open until it has its name, so a batch holds as
// many descriptors as it has files. The kernel grows a process's table of
// descriptors by doubling it, and while other threads share the table each
// growth waits until every processor has passed through the scheduler, some
// milliseconds each time. Asking once for a descriptor as high as the batch
// needs grows the table once, before the threads start.
void reserveDescriptors(qsizetype count)
{
#ifdef Q_OS_UNIX
    const int base = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0)
        return;
    const int high = ::fcntl(base, F_DUPFD_CLOEXEC, int(qMin<qsizetype>(count, 1 << 20)));
    if (high >= 0)
        ::close(high);
    ::close(base);
#else
    Q_UNUSED(count);
#endif
}

// Hands out the indexes of a batch's items to its threads. A folder takes
// one change of its names at a time, and the items of a folder lie together:
// so each thread takes its items front to back from a stretch of its own, and
// threads meet in a folder only where their stretches do, instead of waiting
// for its lock at every file. A thread done with its stretch takes from the
// back of the stretch with the most left.
class Stretches
{
public:
    Stretches(qsizetype items, int threads)
    {
        for (int t = 0; t < threads; ++t)
            m_left.push_back({items * t / threads, items * (t + 1) / threads});
    }

    // The stretch of a thread that begins its work.
    int join()
    {
        std::lock_guard lock(m_mutex);
        return m_joined++ % int(m_left.size());
    }

    // The next index for the thread of stretch own, or -1 when none is left.
    qsizetype take(int own)
    {
        std::lock_guard lock(m_mutex);
        auto &[front, back] = m_left[size_t(own)];
        if (front < back)
            return front++;
        auto most = std::max_element(m_left.begin(), m_left.end(), [](const auto &a, const auto &b) {
            return a.second - a.first < b.second - b.first;
        });
        return most->first < most->second ? --most->second : -1;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<qsizetype, qsizetype>> m_left; // [front, back) of each stretch
    int m_joined = 0;
};
} // namespace

int SaveBatch::workerCount() const
{
    const int threads = m_threads > 0 ? m_threads : QThread::idealThreadCount();
    return 1 + qBound(0, threads - 1, int(m_items.size() / 8));
}

// Runs work on this thread and on up to m_threads - 1 more (one per core
// without m_threads), fewer for a small batch, and waits for them all.
void SaveBatch::onEachThread(const std::function<void()> &work) const
{
    const int helpers = workerCount() - 1;
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, helpers));
    for (int t = 0; t < helpers; ++t)
        pool.start(work);
    work();
    pool.waitForDone();
}

void SaveBatch::prepare()
{
    QSet<QString> folders;
    QSet<QString> replacing; // folders where an item may replace a file
    m_itemFolders.resize(size_t(m_items.size()));
    const QString current = QDir::currentPath();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items.at(i);
        if (item.path.isEmpty())
            continue; // only made, never written
        const QString folder = resolvedPath(QFileInfo(item.path).path(), current);
        m_itemFolders[size_t(i)] = folder;
        if (!item.absent)
            replacing.insert(folder);
        if (item.createFolders && !folders.contains(folder)) {
#ifdef Q_OS_UNIX
            bool created = false;
            const int error = makeFolders(folder, &created);
            if (created) // no save can have left anything in it
                m_session->cleanedFolders.insert(folder);
#else
            const int error = QDir().mkpath(folder) ? 0 : EACCES;
#endif
            if (error != 0) {
                const QString reason = systemErrorText(error);
                m_pending[size_t(i)].failure = std::make_exception_ptr(
                    Failure(Failure::Action::CreateFolder, folder, reason, error,
                            QStringLiteral("Cannot write \"%1\": its folder \"%2\" cannot be created")
                                .arg(shownPath(item.path), shownPath(folder)),
                            item.path));
                m_pending[size_t(i)].error = error;
                continue;
            }
        }
        folders.insert(folder);
    }
    m_folders = folders.values();
    m_umask = currentUmask();
    QHash<dev_t, bool> closeTellsErrorsOn; // by file system, once each is known
    for (const QString &folder : std::as_const(m_folders)) {
        std::optional<dev_t> device;
        if (replacing.contains(folder))
            m_newFileGroups.insert(folder, groupOfNewFiles(folder, &device));
        const auto known = device ? closeTellsErrorsOn.constFind(*device) : closeTellsErrorsOn.cend();
        const bool tells = known != closeTellsErrorsOn.cend() ? *known : closeMayTellErrors(folder);
        if (device) {
            closeTellsErrorsOn.insert(*device, tells);
            m_devices.insert(folder, *device);
        }
        if (tells)
            m_foldersClosedTwice.insert(folder);
    }
    removeLeftovers();

    // An item whose target a later item of the batch writes again would be
    // replaced at once: only the last one for each target is written.
    QSet<QString> laterTargets;
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (m_items.at(i).path.isEmpty())
            continue;
        if (laterTargets.contains(m_items.at(i).path))
            m_pending[size_t(i)].superseded = true;
        else
            laterTargets.insert(m_items.at(i).path);
    }

    // Each file read stays open to the end of the batch where the process
    // may hold it beside the file written for its item.
    const qsizetype made = std::count_if(m_items.cbegin(), m_items.cend(), [](const Item &item) { return bool(item.produce); });
    m_holdReadFiles = made > 0 && openFileRoom() >= m_items.size() + made + kSpareFiles;
    reserveDescriptors(m_items.size() + (m_holdReadFiles ? made : 0) + 64);

    // Items are handed out one at a time to as many threads as there are
    // cores, each from a stretch of its own (see Stretches).
    Stretches stretches(m_items.size(), workerCount());
    std::atomic<bool> outOfSpace{false};
    auto work = [&] {
        const int own = stretches.join();
        for (qsizetype i; (i = stretches.take(own)) >= 0;) {
            Pending &pending = m_pending[size_t(i)];
            if (pending.superseded || pending.failure || stopped())
                continue;
            // Once the disk is full, the rest waits to be saved one at a time.
            if (outOfSpace) {
                pending.error = ENOSPC;
                continue;
            }
            prepareOne(i);
            if (isOutOfSpace(pending.error))
                outOfSpace = true;
        }
    };
    onEachThread(work);
    m_earlyFlushFailed = m_earlyFlush->finish();
    if (outOfSpace && !stopped())
        settleWhenTheDiskIsFull();
}

// Removes the temporary files that a save which did not end left in the
// folders of this batch: names of the fixed pattern only, and only those no
// running save holds (see lockNewTemporary()).
void SaveBatch::removeLeftovers()
{
#ifdef Q_OS_UNIX
    for (const QString &folder : std::as_const(m_folders)) {
        if (m_session->cleanedFolders.contains(folder))
            continue;
        m_session->cleanedFolders.insert(folder);
        DIR *dir = ::opendir(encoded(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (isTemporaryName(QFile::decodeName(entry->d_name)))
                removeIfAbandoned(::dirfd(dir), entry->d_name);
        }
        ::closedir(dir);
    }
#endif
}

void SaveBatch::prepareOne(qsizetype i)
{
    const Item &item = m_items.at(i);
    Pending &pending = m_pending[size_t(i)];
    pending.nothingToWrite = false;
    try {
        pending.expected = item.expected;
        if (!item.produce) {
            writeTemporary(i, item.text, item.format, nullptr, item.asBytes ? &item.bytes : nullptr);
            return;
        }
        // Made here and let go when this returns: the batch holds no text.
        Made made = item.produce();
        pending.expected = made.expected;
        if (m_holdReadFiles)
            pending.readFd = made.read.release();
        else
            made.read.reset();
        if (!made.write || item.path.isEmpty()) {
            pending.nothingToWrite = true;
            return;
        }
        writeTemporary(i, made.text, made.format, &made);
    } catch (...) {
        pending.failure = std::current_exception();
        discardTemporary(pending);
    }
}

// Writes item i's text to a new temporary file in its target's folder. Throws Failure.
void SaveBatch::writeTemporary(qsizetype i, QStringView text, const TextFormat &format, const Made *made,
                               const QByteArray *bytes)
{
    if (made && made->asBytes)
        bytes = &made->bytes;
    const Item &item = m_items.at(i);
    Pending &pending = m_pending[size_t(i)];
#ifdef Q_OS_UNIX
    // Named as the target is (relative or not), so that messages name both alike.
    const QString folder = QFileInfo(item.path).path();
    int fd = item.absent ? createAnonymous(folder) : -1;
    const QByteArray targetName = encoded(item.path);
    struct stat old {};
    const bool known = made && made->target.known;
    if (known) {
        old.st_mode = mode_t(made->target.mode);
        old.st_uid = uid_t(made->target.owner);
        old.st_gid = gid_t(made->target.group);
    }
    const bool exists = known || (fd < 0 && ::lstat(targetName.constData(), &old) == 0);
    const bool replacesFile = exists && S_ISREG(old.st_mode);
    if (exists) {
        if (std::optional<Failure> refused = unreplaceable(item.path, targetName, old))
            throw *refused;
    }
    if (fd < 0 && !exists && !item.absent)
        fd = createAnonymous(folder);
    pending.anonymous = fd >= 0;
    // What the new file gets, foreseen where the folder allows, so that it
    // need not be looked at: owner and group, and the mode asked for.
    struct stat created {};
    bool createdKnown = false;
    const mode_t mode = replacesFile ? (old.st_mode & 0777) : 0666;
    const auto facts = m_newFileGroups.constFind(m_itemFolders.at(size_t(i)));
    if (replacesFile && m_umask && facts != m_newFileGroups.cend() && *facts) {
        static const uid_t self = ::geteuid();
        created.st_uid = self;
        created.st_gid = **facts;
        created.st_mode = S_IFREG | (mode & ~*m_umask);
        createdKnown = true;
    }
    if (fd < 0) {
        const bool foreseen = createdKnown;
        fd = createTemporary(folder, &pending.temporary, mode, !foreseen, &created, &createdKnown);
        pending.unchecked = fd >= 0 && foreseen;
    }
    if (fd < 0) {
        const int error = errno;
        pending.temporary.clear();
        pending.error = error;
        throw temporaryFailure(Failure::Action::CreateTemporary, folder, item.path, error);
    }
    pending.fd = fd;
    try {
        if (replacesFile) {
            keepOwnerAndMode(fd, old, created, createdKnown);
            keepExtendedAttributes(fd, targetName.constData());
        }
        const auto write = [this, fd](QByteArrayView piece) {
            writeAll(fd, piece);
            m_earlyFlush->written(fd, piece.size());
        };
        if (bytes)
            write(*bytes);
        else
            encodeFileTextInPieces(text, format, write);
        if (item.tellVersion)
            pending.written = FileIdentity::ofOpenFile(fd);
        // The lock stays with the file; closing a second descriptor of it
        // reports what a network file system could only tell on close.
        if (m_foldersClosedTwice.contains(m_itemFolders.at(size_t(i)))) {
            const int copy = ::dup(fd);
            if (copy < 0 || ::close(copy) != 0)
                throw std::system_error(errno, std::generic_category());
        }
    } catch (const std::system_error &written) {
        const int error = written.code().value();
        pending.error = error;
        // A file without a name is named by the target it is for.
        throw temporaryFailure(Failure::Action::WriteTemporary, pending.anonymous ? item.path : pending.temporary,
                               item.path, error);
    } catch (const Failure &failure) {
        throw Failure(Failure::Action::Encode, item.path, failure.description(), 0, failure.description());
    }
#else
    // Without the POSIX calls, each file is saved on its own at commit.
    Q_UNUSED(pending);
    if (!bytes)
        encodeFileText(text, format);
#endif
}

// The disk ran out of room: the temporary files written so far take room
// that the files they replace would give back. So those are made durable
// and replace their targets now, and the items that did not fit are saved
// one at a time, each replacing its target before the next is written. Only
// a file that cannot fit on its own then fails. commit() reports each
// outcome in list order as usual.
void SaveBatch::settleWhenTheDiskIsFull()
{
    m_settledEarly = true;
    // A file replaced keeps its room while it is open.
    m_holdReadFiles = false;
    closeHeldFiles();
    QList<qsizetype> retry;
    for (qsizetype i = 0; i < qsizetype(m_pending.size()); ++i) {
        Pending &pending = m_pending[size_t(i)];
        if (!pending.superseded && isOutOfSpace(pending.error) && !pending.committed) {
            pending.failure = nullptr;
            pending.error = 0;
            retry.append(i);
        }
    }
    makeDurableNow();
    for (qsizetype i = 0; i < qsizetype(m_pending.size()); ++i) {
        if (hasTemporary(m_pending.at(size_t(i))))
            settle(i);
    }
    for (qsizetype i : std::as_const(retry)) {
        if (stopped())
            return;
        prepareOne(i);
        Pending &pending = m_pending[size_t(i)];
        if (pending.failure || pending.nothingToWrite) {
            pending.settled = true;
            continue;
        }
#ifdef Q_OS_UNIX
        if (const int error = flushCalls().file(pending.fd, m_items.at(i).path)) {
            pending.failure = std::make_exception_ptr(
                temporaryFailure(Failure::Action::FlushTemporary, pending.anonymous ? m_items.at(i).path : pending.temporary,
                                 m_items.at(i).path, error));
            discardTemporary(pending);
            pending.settled = true;
            continue;
        }
#endif
        settle(i);
    }
}

// Replaces item i's target ahead of commit(i), keeping the outcome for it.
void SaveBatch::settle(qsizetype i)
{
    Pending &pending = m_pending[size_t(i)];
    try {
        replaceTarget(i);
    } catch (...) {
        pending.failure = std::current_exception();
    }
    pending.settled = true;
}

void SaveBatch::makeDurable()
{
    if (!m_settledEarly)
        makeDurableNow();
}

// Flushes each file system the folders lie on, once. Returns false when a
// folder could not be looked at or a flush failed.
bool SaveBatch::flushFileSystemsOf(const QStringList &folders)
{
#ifdef Q_OS_UNIX
    bool allFlushed = true;
    QSet<dev_t> flushed;
    for (const QString &folder : folders) {
        const QByteArray name = encoded(folder);
        auto device = m_devices.constFind(folder);
        if (device == m_devices.cend()) {
            struct stat info {};
            if (::stat(name.constData(), &info) != 0) {
                allFlushed = false;
                continue;
            }
            device = m_devices.insert(folder, info.st_dev);
        }
        if (flushed.contains(*device))
            continue;
        flushed.insert(*device);
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || flushCalls().fileSystem(fd) != 0)
            allFlushed = false;
        if (fd >= 0)
            ::close(fd);
    }
    return allFlushed;
#else
    Q_UNUSED(folders);
    return false;
#endif
}

void SaveBatch::makeDurableNow()
{
#ifdef Q_OS_UNIX
    // One flush per file system instead of one per file; the folders name them all.
    if (m_earlyFlushFailed || !flushFileSystemsOf(m_folders))
        flushEachFile();
#endif
}

// The fallback when a file system flush reported an error: it may concern any
// file written to it, so each is flushed on its own, and one whose flush
// fails never replaces its target.
void SaveBatch::flushEachFile()
{
#ifdef Q_OS_UNIX
    for (qsizetype i = 0; i < qsizetype(m_pending.size()); ++i) {
        Pending &pending = m_pending[size_t(i)];
        if (!hasTemporary(pending))
            continue;
        const QString &target = m_items.at(i).path;
        if (const int error = flushCalls().file(pending.fd, target)) {
            pending.failure = std::make_exception_ptr(temporaryFailure(
                Failure::Action::FlushTemporary, pending.anonymous ? target : pending.temporary, target, error));
            discardTemporary(pending);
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
    return flushFileSystemsOf(m_committedFolders.values());
#else
    return false;
#endif
}

QSet<QString> SaveBatch::committedFolders() const
{
    QSet<QString> folders;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].committed)
            folders.insert(m_itemFolders.at(i));
    }
    return folders;
}

QList<Failure> SaveBatch::finish()
{
    closeHeldFiles();
    QList<Failure> failures;
    m_committedFolders = committedFolders();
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
            const QString reason = systemErrorText(error);
            failures.append(Failure(Failure::Action::FlushFolder, folder, reason, error,
                                    QStringLiteral("Cannot make the new names in \"%1\" last: %2; after a crash, some "
                                                   "saved files there may show their earlier content")
                                        .arg(shownPath(folder), reason)));
        }
    }
#endif
    return failures;
}

std::vector<std::exception_ptr> SaveBatch::commitAll()
{
    std::vector<std::exception_ptr> failures(m_pending.size());
    Stretches stretches(m_items.size(), workerCount());
    auto work = [&] {
        const int own = stretches.join();
        for (qsizetype i; (i = stretches.take(own)) >= 0;) {
            try {
                commit(i);
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        }
    };
    onEachThread(work);
    return failures;
}

void SaveBatch::commit(qsizetype i)
{
    Pending &pending = m_pending[size_t(i)];
    if (pending.superseded || stopped())
        return;
    if (pending.failure) {
        const std::exception_ptr failure = pending.failure;
        pending.failure = nullptr;
        std::rethrow_exception(failure);
    }
    if (!pending.settled && !pending.nothingToWrite)
        replaceTarget(i);
}

namespace {
// Why a file that was converted may no longer be replaced, or nothing.
std::optional<Failure> changedSinceTheRun(const QString &path, const FileIdentity &expected)
{
    const FileIdentity now = FileIdentity::ofPath(path);
    if (now == expected)
        return std::nullopt;
    const QString shown = shownPath(path);
    if (!now.known) {
        const QString reason = QStringLiteral("it was deleted since it was converted, so it was not written");
        return Failure(Failure::Action::Vanished, path, reason, ENOENT,
                       QStringLiteral("\"%1\" was deleted since it was converted; it was not written").arg(shown));
    }
    if (now.device != expected.device || now.inode != expected.inode) {
        const QString reason = QStringLiteral("it was replaced by another file since it was converted, so it was not written");
        return Failure(Failure::Action::ReplacedOnDisk, path, reason, 0,
                       QStringLiteral("\"%1\" was replaced by another file since it was converted; it was not written. "
                                      "Press \"Start Changing\" again to convert the new file")
                           .arg(shown));
    }
    const QString reason = QStringLiteral("it changed since it was converted, so it was not written");
    return Failure(Failure::Action::Edited, path, reason, 0,
                   QStringLiteral("\"%1\" changed since it was converted; press \"Start Changing\" again to convert "
                                  "the new version")
                       .arg(shown));
}
} // namespace

// The target of a file without a name appeared since the batch looked (another
// save made it): it is replaced by the rules for a target that exists, through
// a temporary name. Returns 0 or an errno value; throws the failure of a
// target that may not be replaced.
int SaveBatch::takeOverAppearedTarget(qsizetype i)
{
#ifdef Q_OS_UNIX
    Pending &pending = m_pending[size_t(i)];
    const Item &item = m_items.at(i);
    const QByteArray name = encoded(item.path);
    struct stat old {};
    if (::lstat(name.constData(), &old) == 0) {
        if (std::optional<Failure> refused = unreplaceable(item.path, name, old)) {
            discardTemporary(pending);
            throw *refused;
        }
        try {
            if (S_ISREG(old.st_mode)) {
                keepOwnerAndMode(pending.fd, old, old, false);
                keepExtendedAttributes(pending.fd, name.constData());
            }
        } catch (const std::system_error &failed) {
            return failed.code().value();
        }
    }
    return linkInUnderTemporaryName(pending.fd, QFileInfo(item.path).path(), &pending.temporary);
#else
    Q_UNUSED(i);
    return EEXIST;
#endif
}

// Another save's clean-up removed item i's temporary file between its creation
// and its lock (it was not looked at then, see lockNewTemporary()): its
// content is copied to a new temporary file, flushed, and that replaces the
// target. Returns 0 or an errno value.
int SaveBatch::writeAgain(qsizetype i)
{
#ifdef Q_OS_UNIX
    Pending &pending = m_pending[size_t(i)];
    const Item &item = m_items.at(i);
    struct stat held {};
    if (::fstat(pending.fd, &held) != 0)
        return errno;
    if (held.st_nlink > 0)
        return ENOENT; // not that: the file still has its name
    QString name;
    struct stat created {};
    bool known = false;
    const int copy = createTemporary(QFileInfo(item.path).path(), &name, held.st_mode & 0777, true, &created, &known);
    if (copy < 0)
        return errno;
    int error = copyContent(pending.fd, copy);
    if (error == 0) {
        try {
            keepOwnerAndMode(copy, held, created, known);
            keepExtendedAttributes(copy, nullptr, pending.fd);
        } catch (const std::system_error &failed) {
            error = failed.code().value();
        }
    }
    if (error == 0)
        error = flushCalls().file(copy, item.path);
    ::close(pending.fd);
    pending.fd = copy;
    pending.temporary = name;
    if (error == 0 && ::rename(encoded(name).constData(), encoded(item.path).constData()) != 0)
        error = errno;
    return error;
#else
    Q_UNUSED(i);
    return ENOENT;
#endif
}

void SaveBatch::replaceTarget(qsizetype i)
{
    Pending &pending = m_pending[size_t(i)];
    const Item &item = m_items.at(i);
    // The check sits right before the rename. An edit that lands between the
    // two, or one that keeps size and modification time to the nanosecond,
    // is not seen; nothing short of a lock every editor honours could see it.
    if (pending.expected.known) {
        if (std::optional<Failure> changed = changedSinceTheRun(item.path, pending.expected)) {
            discardTemporary(pending);
            throw *changed;
        }
    }
#ifdef Q_OS_UNIX
    if (pending.anonymous) {
        // The target did not exist: the file is linked in under its name,
        // which replaces nothing.
        int error = linkIn(pending.fd, item.path);
        if (error == EEXIST)
            error = takeOverAppearedTarget(i);
        if (error != 0) {
            discardTemporary(pending);
            throw targetFailure(Failure::Action::Replace, item.path, systemErrorText(error), error);
        }
    }
    if (!pending.temporary.isEmpty() && ::rename(encoded(pending.temporary).constData(), encoded(item.path).constData()) != 0) {
        int error = errno;
        if (error == ENOENT && pending.unchecked)
            error = writeAgain(i);
        if (error != 0) {
            discardTemporary(pending);
            throw targetFailure(Failure::Action::Replace, item.path, systemErrorText(error), error);
        }
    }
    pending.temporary.clear(); // it has the target's name now: nothing to remove
    pending.renamedFd = std::exchange(pending.fd, -1);
    discardTemporary(pending);
    pending.committed = true;
#else
    const QFileInfo target(item.path);
    if (target.isDir())
        throw targetFailure(Failure::Action::Replace, item.path, QStringLiteral("it is a folder"), 0);
    if (target.exists() && (!target.isWritable() || !(target.permissions() & QFileDevice::WriteOwner)))
        throw targetFailure(Failure::Action::Replace, item.path, QStringLiteral("the file is read-only"), 0);
    const QByteArray bytes = item.asBytes ? item.bytes : encodeFileText(item.text, item.format);
    QSaveFile file(item.path);
    if (!file.open(QIODevice::WriteOnly))
        throw targetFailure(Failure::Action::Replace, item.path, file.errorString(), 0);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw targetFailure(Failure::Action::Replace, item.path, reason, 0);
    }
    if (!file.commit())
        throw targetFailure(Failure::Action::Replace, item.path, file.errorString(), 0);
    pending.committed = true;
#endif
}
