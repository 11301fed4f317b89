#pragma once

#include "engine/FileIdentity.h"
#include "engine/TextCodec.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// What spans the batches of one save: when it started (temporary files this
// program left in a folder before then, and long enough ago that no other
// save can still be using them, are removed), the folders already cleaned,
// and the folders whose flush failed (each is reported once).
struct SaveSession
{
    QDateTime started = QDateTime::currentDateTimeUtc();
    QSet<QString> cleanedFolders;
    QSet<QString> failedFolders;
};

// The one way Quillmark writes a file. Each target is replaced only once its
// new content is complete on disk, and many files are flushed together:
//
//   1. prepare(): every text is encoded and written to a temporary file of a
//      short fixed-length name in its target's folder, on all processor cores;
//   2. makeDurable(): one flush per file system; when that reports an error,
//      each temporary file is flushed on its own and those that fail are not
//      used;
//   3. commit(i), in list order: the temporary file replaces the target;
//   4. finish(): the folders are flushed, so the new names last too (with one
//      flush per file system when there are many).
//
// Rules for every target: a folder, or a regular file marked read-only, is
// never replaced; a symbolic link is replaced by a regular file and what it
// pointed to is left alone; a replaced file keeps its permission bits (and
// its owner where the process may set it); a new file gets 0666 less the
// umask. When several items have the same target, only the last is written.
//
// A batch that is destroyed removes the temporary files it did not commit.
class SaveBatch
{
public:
    struct Item
    {
        QString path;
        QString text;
        TextFormat format;
        bool createFolders = false; // create the target's missing folders
        // When known, the target is replaced only while it is still this
        // version of the file: saving in place never undoes a later edit.
        FileIdentity expected;
    };

    // The calls that make written data durable, each returning 0 or an errno
    // value. Tests replace them to inject failures.
    struct FlushCalls
    {
        std::function<int(int fd)> fileSystem;                   // all files of a file system
        std::function<int(int fd, const QString &target)> file;  // one temporary file
        std::function<int(int fd, const QString &folder)> folder; // a folder's entries
    };
    static FlushCalls &flushCalls();
    static void restoreFlushCalls();

    // About the bytes an item takes on disk, for sizing batches.
    static qint64 estimatedBytes(const QString &text, const TextFormat &format);

    // The fixed pattern of the temporary files' names.
    static bool isTemporaryName(QStringView name);

    explicit SaveBatch(QList<Item> items, SaveSession *session = nullptr);
    ~SaveBatch();
    SaveBatch(const SaveBatch &) = delete;
    SaveBatch &operator=(const SaveBatch &) = delete;

    void prepare();
    void makeDurable();
    // Replaces item i's target; throws Failure when the item could not be
    // written or replaced, leaving the target as it was.
    void commit(qsizetype i);
    // The version of item i's target that commit(i) put there.
    FileIdentity written(qsizetype i) const { return m_pending.at(i).written; }
    // Flushes the folders; returns one description per folder whose flush
    // failed and was not reported before in this save.
    QStringList finish();

private:
    struct Pending
    {
        QString temporary;
        std::exception_ptr failure;
        bool superseded = false; // a later item of the batch has the same target
        FileIdentity written;
    };
    void prepareOne(qsizetype i);
    void removeLeftovers();
    void flushEachFile();
    bool flushFoldersTogether();
    // Up to this many folders are flushed one by one; more, with their file systems.
    static constexpr qsizetype kFoldersFlushedOneByOne = 8;

    QList<Item> m_items;
    QList<Pending> m_pending;
    QStringList m_folders;
    QSet<QString> m_committedFolders;
    SaveSession m_ownSession;
    SaveSession *m_session;
};
