/*
 * Gathers a run's rows into batches and tells every row's outcome in row order. write adds an item
 * and its byte size, flushing once the file or byte limit is reached; skip records a row with no
 * item. flush writes the gathered items through the blocking function, resets the gathered state,
 * asks for fresh limits, tells each row's outcome, and then tells the folder failures. Once the
 * save is stopped, flush does nothing, or tells only the rows whose items were committed.
 */
#include "engine/SaveRun.h"

#include "engine/FileIdentity.h"
#include "engine/Interruption.h"

#include <QDir>

#include <QStorageInfo>

SaveRun::Limits SaveRun::limitsFor(const QString &folder, qint64 mostBytes)
{
    Limits limits;
    limits.files = qMin(limits.files, SaveBatch::maxFilesPerBatch());
    const QStorageInfo storage(folder);
    // A quarter of the free space, bounded to between 1 and mostBytes: 100 MB free gives 25 MB.
    // With 2 bytes free, 2 / 4 is 0, raised to 1, so every item reaches the byte limit and flushes
    // alone.
    limits.bytes = storage.isValid() ? qBound(qint64(1), storage.bytesAvailable() / 4, mostBytes) : mostBytes;
    return limits;
}

SaveRun::SaveRun(std::function<Limits()> limits, Report report, Blocking blocking, const std::atomic<bool> *stop)
    : m_limitsNow(std::move(limits)), m_limits(m_limitsNow()), m_report(std::move(report)),
      m_blocking(std::move(blocking)), m_stop(stop)
{
    // With no blocking function given, the disk work runs at once on the calling thread.
    if (!m_blocking)
        m_blocking = [](const std::function<void()> &work) { work(); };
}

SaveRun::~SaveRun() = default;

void SaveRun::takeAsTidy(const QStringList &folders)
{
    // Named as the save names the folders of its targets.
    const QString current = QDir::currentPath();
    for (const QString &folder : folders)
        m_session.cleanedFolders.insert(resolvedPath(folder, current));
}

bool SaveRun::stopped() const
{
    return Interruption::requested() || (m_stop && *m_stop);
}

void SaveRun::write(qsizetype row, SaveBatch::Item item)
{
    m_bytes += item.asBytes ? item.bytes.size() : SaveBatch::estimatedBytes(item.text, item.format);
    m_rows.push_back({row, m_items.size(), Outcome::Stage::Write, nullptr});
    m_items.append(std::move(item));
    // The limit is tested after the item is added, so a batch may pass the byte limit by its last
    // item.
    if (m_items.size() >= m_limits.files || m_bytes >= m_limits.bytes)
        flush();
}

void SaveRun::skip(qsizetype row, std::exception_ptr failure, Outcome::Stage stage)
{
    m_rows.push_back({row, -1, stage, std::move(failure)});
    // When items are waiting, the skipped row is told after them at the next flush, which keeps
    // the outcomes in row order.
    if (m_items.isEmpty())
        flush(); // nothing waits before it: told at once
}

void SaveRun::finish()
{
    flush();
}

// Writes the gathered items as one batch, then tells every gathered row's
// outcome in order, and the folders' last.
void SaveRun::flush()
{
    // Once stopped, nothing is written or told.
    if (m_rows.empty() || stopped())
        return;
    SaveBatch batch(m_items, &m_session);
    batch.setStop(m_stop);
    batch.setThreads(m_threads);
    std::vector<std::exception_ptr> failures(size_t(m_items.size()));
    if (!m_items.isEmpty()) {
        m_blocking([&] {
            batch.prepare();
            batch.makeDurable();
            failures = batch.commitAll();
        });
    }
    // The gathered state is emptied before any outcome is told, so the next batch starts from
    // nothing, with limits asked for again.
    const std::vector<Row> rows = std::move(m_rows);
    m_rows.clear();
    m_items.clear();
    m_bytes = 0;
    m_limits = m_limitsNow();
    for (const Row &row : rows) {
        // Once stopped, only what was written is told: the batch removes the
        // temporary files it did not commit.
        if (stopped() && (row.item < 0 || !batch.committed(row.item)))
            continue;
        Outcome outcome;
        outcome.row = row.row;
        outcome.stage = row.stage;
        if (row.item < 0) {
            outcome.failure = row.failure;
        } else {
            outcome.failure = failures.at(size_t(row.item));
            outcome.written = batch.committed(row.item);
            if (outcome.written)
                outcome.version = batch.written(row.item);
        }
        m_report(outcome);
    }
    if (stopped())
        return;
    QList<Failure> folderFailures;
    // Folder failures come after every row's outcome and carry row -1.
    m_blocking([&] { folderFailures = batch.finish(); });
    for (const Failure &failure : folderFailures) {
        Outcome outcome;
        outcome.stage = Outcome::Stage::Folder;
        outcome.failure = std::make_exception_ptr(failure);
        m_report(outcome);
    }
}
