#pragma once

#include "engine/Failure.h"
#include "engine/FileIdentity.h"
#include "engine/SaveBatch.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

// One save of a run's rows, in row order: the rows to write are gathered into
// batches of SaveBatch (as many files and bytes as the limits allow), and the
// outcome of every row is told through report, in row order, once its batch
// is done. Both front ends save through it; each words the outcomes itself.
class SaveRun
{
public:
    struct Limits
    {
        qsizetype files = 4096;
        qint64 bytes = 32 * 1024 * 1024;
    };
    // At most mostBytes a batch, and never more than a quarter of the free
    // space of folder, so that on a nearly full disk a batch shrinks to one file.
    static Limits limitsFor(const QString &folder, qint64 mostBytes);

    struct Outcome
    {
        enum class Stage : quint8 {
            Name,   // the row names no file: nothing was tried
            Write,  // writing, replacing or planning failed; or it was written
            Folder, // a folder's new names could not be made durable (row is -1)
        };
        qsizetype row = -1;
        Stage stage = Stage::Write;
        bool written = false;
        std::exception_ptr failure; // null when nothing went wrong
        FileIdentity version;       // what was written, when written
    };
    using Report = std::function<void(const Outcome &)>;
    // How the run waits for disk work: at once by default; the windows keep
    // painting meanwhile.
    using Blocking = std::function<void(const std::function<void()> &)>;

    // limits is asked again before each batch, as the free space shrinks.
    SaveRun(std::function<Limits()> limits, Report report, Blocking blocking = {},
            const std::atomic<bool> *stop = nullptr);
    ~SaveRun();
    SaveRun(const SaveRun &) = delete;
    SaveRun &operator=(const SaveRun &) = delete;

    // Row row is written as item.
    void write(qsizetype row, SaveBatch::Item item);
    // Row row is not written: failure says why (null: nothing to write).
    void skip(qsizetype row, std::exception_ptr failure, Outcome::Stage stage = Outcome::Stage::Write);
    // Writes what is still gathered and tells the last outcomes.
    void finish();
    // Whether the save was asked to stop (see Interruption.h, and stop).
    bool stopped() const;
    // The threads each batch writes on (see SaveBatch::setThreads).
    void setThreads(int threads) { m_threads = threads; }
    // Folders just listed with no temporary file among their names: the
    // save need not look for leftovers in them again (see SaveBatch).
    void takeAsTidy(const QStringList &folders);

private:
    struct Row
    {
        qsizetype row;
        qsizetype item; // -1: skipped
        Outcome::Stage stage;
        std::exception_ptr failure;
    };
    void flush();

    std::function<Limits()> m_limitsNow;
    Limits m_limits;
    Report m_report;
    Blocking m_blocking;
    const std::atomic<bool> *m_stop;
    SaveSession m_session;
    std::vector<Row> m_rows;
    QList<SaveBatch::Item> m_items;
    qint64 m_bytes = 0;
    int m_threads = 0;
};
