/*
 * Describes which file a path names and which version of it, and turns paths into absolute,
 * resolved form. On Unix, identities come from stat or fstat: device, inode, size and modification
 * time to the nanosecond. Elsewhere they come from QFileInfo, with millisecond times and no device
 * or inode, so ofOpenFile is unknown there and sameFileKey uses the canonical path instead.
 * resolvedPath returns clean absolute paths as they are, joins clean names to a clean absolute
 * folder by text, cleans paths without ".." by text, and resolves any others through their deepest
 * existing folder.
 */
#include "engine/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

FileIdentity FileIdentity::ofStat(const struct stat &info)
{
    FileIdentity identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    identity.modifiedSeconds = qint64(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = qint64(info.st_mtim.tv_nsec);
    identity.known = true;
    return identity;
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    struct stat info {};
    // stat follows links, so the identity is that of the file a link leads to.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return ofStat(info);
}

SameFileKey FileIdentity::sameFileKey(const QString &path)
{
    const FileIdentity identity = ofPath(path);
    if (!identity.known)
        return {};
    // Only device and inode go into the key, so every version of one file gives the same key.
    return {identity.device, identity.inode, {}, true};
}

FileIdentity FileIdentity::ofOpenFile(int fd)
{
    struct stat info {};
    // A negative descriptor is unknown without asking fstat.
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return {};
    return ofStat(info);
}
#else
FileIdentity FileIdentity::ofPath(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    FileIdentity identity;
    identity.size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    identity.modifiedSeconds = modified / 1000;
    // 1234567 ms gives 1234 seconds and 567 * 1000000 = 567000000 nanoseconds.
    identity.modifiedNanoseconds = modified % 1000 * 1000000;
    identity.known = true;
    return identity;
}

FileIdentity FileIdentity::ofOpenFile(int)
{
    return {};
}

SameFileKey FileIdentity::sameFileKey(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return {0, 0, canonical, true};
}
#endif

namespace {
// Whether names holds one name or more between "/", none of them empty, "."
// or "..": what QDir::cleanPath() leaves as it is.
bool areCleanNames(QStringView names)
{
    if (names.isEmpty())
        return false;
    // The loop also runs at start == size, so a trailing "/" yields an empty last name and fails,
    // as "a/" does, and "a//b" fails on its empty middle name.
    for (qsizetype start = 0, end; start <= names.size(); start = end + 1) {
        end = names.indexOf(u'/', start);
        if (end < 0)
            end = names.size();
        const QStringView name = names.sliced(start, end - start);
        if (name.isEmpty() || name == u"." || name == u"..")
            return false;
    }
    return true;
}

// Whether path is "/" and clean names (see above).
bool isCleanAbsolute(QStringView path)
{
#ifdef Q_OS_UNIX
    // "/a/b" is checked as "a/b"; off Unix nothing counts as clean, so every path takes the
    // general way.
    return path == u"/" || (path.startsWith(u'/') && areCleanNames(path.sliced(1)));
#else
    Q_UNUSED(path);
    return false;
#endif
}
} // namespace

QString resolvedPath(const QString &path, const QString &currentFolder)
{
    // What the general way below gives, without its copies.
    if (isCleanAbsolute(path))
        return path;
    if (isCleanAbsolute(currentFolder) && !QDir::isAbsolutePath(path) && areCleanNames(path))
        return currentFolder == u"/" ? u'/' + path : currentFolder + u'/' + path;
    const QString absolute = QDir(currentFolder).absoluteFilePath(path);
    // Without a ".." component, cleaning the text gives what the system would resolve.
    if (!QDir::fromNativeSeparators(absolute).split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QDir::cleanPath(absolute);
    // The path is split into the folder above it and its last name, to climb until some folder
    // exists.
    QString existing = QFileInfo(absolute).path(), rest = QFileInfo(absolute).fileName();
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + QLatin1Char('/') + rest);
        const QString above = QFileInfo(existing).path();
        // A root's path is itself, so no folder on the way exists and the text is cleaned instead.
        if (above == existing)
            return QDir::cleanPath(absolute);
        // "/a/b" with rest "c" becomes "/a" with rest "b/c".
        rest = QFileInfo(existing).fileName() + QLatin1Char('/') + rest;
        existing = above;
    }
}
