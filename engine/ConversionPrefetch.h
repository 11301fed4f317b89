#pragma once

#include "engine/CaseMode.h"
#include "engine/ChangeCase.h"

#include <QHash>
#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

// Reads, decodes and converts the files of a run ahead of it on a thread
// pool, so that converting file i finds its text ready. At most a window of
// files (kAheadFiles) is read ahead of the file the run is at, and no more
// are started while the texts read ahead take kAheadBytes, so memory stays
// bounded however long the list.
// Results are handed out strictly by file number; the run itself, its
// reports and its results stay with the caller.
class ConversionPrefetch
{
public:
    static constexpr int kAheadFiles = 64;
    static constexpr qint64 kAheadBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kWakeFiles = 8;

    // Runs on the reading thread after a file is converted, to prepare what
    // the run shows of it (FileText::prepared) on all cores.
    using Finisher = std::function<void(const QString &path, FileText &file)>;
    // Reads and converts a file in place of the reading thread's own read and
    // conversion, for a run that needs no text (FileText::changed and
    // FileText::prepared). Throws Failure as ReadListedFile does.
    using Reader = std::function<FileText(const QString &path)>;

    // threads: 0 for one per processor core. keepOriginalUpTo: each file
    // that changes and has at most that many characters comes with its text
    // as read too.
    ConversionPrefetch(QStringList paths, const ConversionOptions &options, int threads = 0,
                       qsizetype keepOriginalUpTo = -1, Finisher finish = {}, Reader read = {});
    ~ConversionPrefetch(); // stops reading ahead and waits for the pool
    ConversionPrefetch(const ConversionPrefetch &) = delete;
    ConversionPrefetch &operator=(const ConversionPrefetch &) = delete;

    // The text of file number (from 1), read and converted, waiting for it if
    // need be. Throws the failure its read met. Returns false when path is not
    // the path read ahead for that number, or it was taken already: the caller
    // then reads it itself.
    bool take(int number, const QString &path, FileText *converted);

private:
    struct Slot
    {
        bool ready = false;
        qint64 bytes = 0;
        FileText file;
        std::exception_ptr failure;
    };
    void submitAhead(qsizetype upTo);
    void work(qsizetype index);
    bool readyFrom(qsizetype from, qsizetype to) const; // files [from, to] read; with the mutex held

    const QStringList m_paths;
    const ConversionOptions m_options;
    const qsizetype m_keepOriginalUpTo;
    const Finisher m_finish;
    const Reader m_read;
    QThreadPool m_pool;
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    QHash<qsizetype, Slot> m_slots; // submitted and not taken yet
    qsizetype m_submitted = 0;      // files handed to the pool
    qsizetype m_taken = 0;          // the next file the run takes
    bool m_skippedLeft = false;     // a file skipped over is still being read
    qint64 m_bytesAhead = 0;
    bool m_stop = false;
    // The run sleeps until files [m_waitFrom, m_waitTo] are ready.
    bool m_waiting = false;
    qsizetype m_waitFrom = 0;
    qsizetype m_waitTo = -1;
};
