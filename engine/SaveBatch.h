#pragma once

#include "engine/Failure.h"
#include "engine/FileIdentity.h"
#include "engine/OpenFile.h"
#include "engine/TextCodec.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What spans the batches of one save: the folders whose leftover temporary
// files were already looked at, and the folders whose flush failed (each is
// reported once).
struct SaveSession
{
    QSet<QString> cleanedFolders;
    QSet<QString> failedFolders;
};

// The one way Quillmark writes a file. Each target is replaced only once its
// new content is complete on disk, and many files are flushed together:
//
//   1. prepare(): every text is encoded and written, a piece at a time, to a
//      temporary file in its target's folder, on all processor cores. A
//      target that does not exist yet gets a file without a name (O_TMPFILE
//      where the file system has it), which is given the target's name at
//      commit and can never replace anything; the others get a file of a
//      short fixed-length name. The batch holds a lock on each named
//      temporary file from creation to rename, so that another save's
//      clean-up never takes them. An item may be made on the thread that
//      writes it (Item::produce): the batch then holds no text at all. When the
//      disk runs out of room, what is written is committed there and then,
//      and the rest is saved one file at a time (write, flush, replace);
//   2. makeDurable(): one flush per file system; when that reports an error,
//      each temporary file is flushed on its own and those that fail are not
//      used;
//   3. commit(i), in list order: the temporary file replaces the target, or
//      is linked in under the target's name;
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
// When the user interrupts the program (see Interruption.h), prepare() takes
// no further item, and commit() replaces nothing more.
class SaveBatch
{
public:
    // What Item::produce makes of an item.
    struct Made
    {
        QString text;
        TextFormat format;
        // The content already as the bytes to write (text is then unused).
        bool asBytes = false;
        QByteArray bytes;
        FileIdentity expected;
        bool write = true; // false: nothing to write for this item
        // The target's own entry as it was read, when known: it is not
        // looked up again.
        FileEntry target;
        // The file the content was read from, still open: the batch closes
        // it with the others at its end, where it has room to hold it.
        OpenFile read;
    };

    struct Item
    {
        QString path;
        QString text;
        TextFormat format;
        bool createFolders = false; // create the target's missing folders
        // When known, the target is replaced only while it is still this
        // version of the file: saving in place never undoes a later edit.
        FileIdentity expected;
        // When set, the batch calls it for the item's text, format and
        // expected version on the thread that writes the item, and lets the
        // text go once written. It may throw a Failure, which becomes the
        // item's. An item with produce and no path is only made: its failure
        // is told, and nothing is written.
        std::function<Made()> produce;
        // Whether written(i) is asked for: it costs a look at each file.
        bool tellVersion = true;
        // Nothing had the target's name when the save was planned: it is
        // not looked up again. Should something take the name meanwhile, it
        // is still replaced only by the rules for replacing.
        bool absent = false;
        // The content already as the bytes to write (text is then unused).
        bool asBytes = false;
        QByteArray bytes;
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

    // The most files one batch should hold: each holds an open file until it
    // is committed. Raises the process's limit of open files as far as the
    // system lets it, once, and leaves out the files open then (those the
    // program that started this one left open too).
    static qsizetype maxFilesPerBatch();
    // The threads that prepare() writes on; 0 for one per processor core.
    void setThreads(int threads) { m_threads = threads; }

    explicit SaveBatch(QList<Item> items, SaveSession *session = nullptr);
    // stop, when given, asks the batch to stop as an interruption does.
    void setStop(const std::atomic<bool> *stop) { m_stop = stop; }
    ~SaveBatch();
    SaveBatch(const SaveBatch &) = delete;
    SaveBatch &operator=(const SaveBatch &) = delete;

    void prepare();
    void makeDurable();
    // Replaces item i's target; throws Failure when the item could not be
    // written or replaced, leaving the target as it was. Does nothing when
    // the program was interrupted: the batch's destructor removes the rest.
    void commit(qsizetype i);
    // commit() of every item, on as many threads as the batch writes on: the
    // failure of each item, or none.
    std::vector<std::exception_ptr> commitAll();
    // Whether commit(i) wrote item i (false for a superseded item).
    bool committed(qsizetype i) const { return m_pending.at(size_t(i)).committed; }
    // The version of item i's target that commit(i) put there.
    FileIdentity written(qsizetype i) const { return m_pending.at(size_t(i)).written; }
    // Flushes the folders; returns one failure per folder whose flush failed
    // and was not reported before in this save.
    QList<Failure> finish();

private:
    struct Pending
    {
        QString temporary;
        int fd = -1; // the open temporary file; its lock is what tells it is in use
        bool anonymous = false; // fd is a file without a name yet, for a target that did not exist
        bool unchecked = false; // not looked at once locked (see writeAgain())
        FileIdentity expected;  // the version of the target it may replace, when known
        bool nothingToWrite = false; // a made item that has nothing to write
        std::exception_ptr failure;
        int error = 0;            // the errno of the failure, when it has one
        bool superseded = false;  // a later item of the batch has the same target
        bool settled = false;     // replaced (or failed) ahead of commit(), on a full disk
        bool committed = false;
        FileIdentity written;
        // Closed together at the end of the batch (see closeHeldFiles()): the
        // file the content was read from, and the temporary file once it has
        // the target's name.
        int readFd = -1;
        int renamedFd = -1;
    };
    void prepareOne(qsizetype i);
    int workerCount() const; // the threads onEachThread() runs work on
    void onEachThread(const std::function<void()> &work) const;
    // bytes, when given, is the content to write, the text unused.
    void writeTemporary(qsizetype i, QStringView text, const TextFormat &format, const Made *made = nullptr,
                        const QByteArray *bytes = nullptr);
    bool hasTemporary(const Pending &pending) const { return pending.fd >= 0; }
    void removeLeftovers();
    void flushEachFile();
    void replaceTarget(qsizetype i);
    int takeOverAppearedTarget(qsizetype i);
    int writeAgain(qsizetype i);
    void discardTemporary(Pending &pending);
    void closeHeldFiles();
    void settleWhenTheDiskIsFull();
    void settle(qsizetype i);
    void makeDurableNow();
    bool flushFileSystemsOf(const QStringList &folders);
    bool flushFoldersTogether();
    // Up to this many folders are flushed one by one; more, with their file systems.
    static constexpr qsizetype kFoldersFlushedOneByOne = 8;

    QList<Item> m_items;
    // Written from the pool's threads, one element each: a vector, whose
    // element access never touches the container itself.
    std::vector<Pending> m_pending;
    QStringList m_folders;
    std::vector<QString> m_itemFolders; // each item's folder, absolute
    QSet<QString> m_foldersClosedTwice;  // where closing a file may tell a write error (see prepare())
    // By folder: the group its new files get, when their owner and mode can be foreseen.
    QHash<QString, std::optional<unsigned>> m_newFileGroups;
    QHash<QString, quint64> m_devices; // by folder: the file system it lies on, once looked at
    std::optional<unsigned> m_umask;
    int m_threads = 0;
    QSet<QString> m_committedFolders; // set by finish()
    QSet<QString> committedFolders() const;
    bool m_settledEarly = false;
    bool m_holdReadFiles = false; // whether the files read stay open to the end (see prepare())
    class EarlyFlush;
    std::unique_ptr<EarlyFlush> m_earlyFlush;
    bool m_earlyFlushFailed = false;
    const std::atomic<bool> *m_stop = nullptr;
    bool stopped() const;
    SaveSession m_ownSession;
    SaveSession *m_session;
};
