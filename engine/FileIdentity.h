#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

// Which file on disk a path names, whatever its version: the same for every
// path to that file (links followed). Null when the path names nothing.
struct SameFileKey
{
    quint64 device = 0;
    quint64 inode = 0;
    QString canonicalPath; // where the system gives files no device and inode
    bool known = false;

    bool isNull() const { return !known; }
    friend bool operator==(const SameFileKey &, const SameFileKey &) = default;
    friend size_t qHash(const SameFileKey &key, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, key.device, key.inode, key.canonicalPath, key.known);
    }
};

// A file's own entry as it was read, when the path named the file itself
// rather than a link to it: its permission bits, owner and group. A save in
// place gives the new file these without another look at the old one.
struct FileEntry
{
    bool known = false;
    quint32 mode = 0;
    quint32 owner = 0;
    quint32 group = 0;
};

// The absolute, clean form of path as the system resolves it. "." and
// doubled separators go by the text, but ".." goes up from wherever a link
// before it led, so the folders of a path with ".." are resolved through
// their links as far as they exist (the rest, which holds no link, by text).
QString resolvedPath(const QString &path, const QString &currentFolder);

// What identifies one version of a file on disk: the file (device and inode),
// its size and its modification time to the nanosecond. A file edited,
// replaced or deleted since has another identity, or none.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    bool known = false;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;

    // The identity of the file at path (links followed); unknown when there is none.
    static FileIdentity ofPath(const QString &path);
    // The identity of an open file.
    static FileIdentity ofOpenFile(int fd);
#ifdef Q_OS_UNIX
    // The identity stat() or fstat() told.
    static FileIdentity ofStat(const struct stat &info);
#endif
    // Which file on disk path names, whatever its version.
    static SameFileKey sameFileKey(const QString &path);
};
