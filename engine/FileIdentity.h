#pragma once

#include <QString>
#include <QtGlobal>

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
    // The same for every path to one file on disk (links followed), whatever
    // its version; "" when the path names nothing.
    static QString sameFileKey(const QString &path);
};
