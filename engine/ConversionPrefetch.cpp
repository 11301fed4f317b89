#include "engine/ConversionPrefetch.h"

#include <QThread>

#if defined(__SANITIZE_THREAD__)
#define QUILLMARK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMARK_TSAN 1
#endif
#endif
#ifdef QUILLMARK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {
// QThreadPool hands a job to its thread under a QMutex, which ThreadSanitizer
// does not see (Qt waits on it with a futex of its own). These two tell it
// what the pool guarantees: a job sees everything done before it was started,
// and whoever waited for the pool sees everything its jobs did.
#ifdef QUILLMARK_TSAN
char theHandOver;
#endif

void beforeHandOver()
{
#ifdef QUILLMARK_TSAN
    __tsan_release(&theHandOver);
#endif
}

void afterHandOver()
{
#ifdef QUILLMARK_TSAN
    __tsan_acquire(&theHandOver);
#endif
}
} // namespace

ConversionPrefetch::ConversionPrefetch(QStringList paths, const ConversionOptions &options, int threads,
                                       qsizetype keepOriginalUpTo, Finisher finish, Reader read)
    : m_paths(std::move(paths)), m_options(options), m_keepOriginalUpTo(keepOriginalUpTo),
      m_finish(std::move(finish)), m_read(std::move(read))
{
    m_pool.setMaxThreadCount(threads > 0 ? threads : qMax(1, QThread::idealThreadCount()));
    // The pool lives for one run: its threads wait for the next file however
    // long the run takes over one, and end with the pool.
    m_pool.setExpiryTimeout(-1);
    std::lock_guard lock(m_mutex);
    submitAhead(0);
}

ConversionPrefetch::~ConversionPrefetch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_pool.clear();
    m_pool.waitForDone();
    afterHandOver();
}

// Hands files to the pool while the window has room; always at least file
// upTo itself. Called with the mutex held.
void ConversionPrefetch::submitAhead(qsizetype upTo)
{
    while (m_submitted < m_paths.size()) {
        const qsizetype index = m_submitted;
        const bool needed = index <= upTo;
        const bool room = index - m_taken < kAheadFiles && m_bytesAhead <= kAheadBytes;
        if (!needed && !room)
            return;
        m_slots[index];
        ++m_submitted;
        beforeHandOver();
        m_pool.start([this, index] {
            afterHandOver();
            work(index);
            beforeHandOver(); // back to whoever waits for the pool
        });
    }
}

void ConversionPrefetch::work(qsizetype index)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
    }
    FileText file;
    std::exception_ptr failure;
    try {
        if (m_read) {
            file = m_read(m_paths.at(index));
        } else {
            file = ChangeCase::ReadListedFile(m_paths.at(index));
            if (file.text.size() <= m_keepOriginalUpTo)
                file.original = file.text; // shared until the conversion writes to the text
            file.changed = ChangeCase::ConvertTextAndTellChange(file.text, file.format, m_options);
            if (!file.changed)
                file.original.clear();
        }
        if (m_finish)
            m_finish(m_paths.at(index), file);
    } catch (...) {
        file = FileText();
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        Slot &slot = m_slots[index];
        // What the window holds is counted once the file is read.
        slot.bytes = (file.text.size() + file.original.size()) * qint64(sizeof(QChar)) + file.prepared.size()
                     + file.bytes.size();
        m_bytesAhead += slot.bytes;
        slot.file = std::move(file);
        slot.failure = failure;
        slot.ready = true;
        if (!m_waiting || !readyFrom(m_waitFrom, m_waitTo))
            return;
        m_waiting = false;
    }
    m_readyChanged.notify_all();
}

bool ConversionPrefetch::readyFrom(qsizetype from, qsizetype to) const
{
    for (qsizetype i = from; i <= to; ++i) {
        if (!m_slots.constFind(i)->ready)
            return false;
    }
    return true;
}

bool ConversionPrefetch::take(int number, const QString &path, FileText *converted)
{
    const qsizetype index = number - 1;
    if (index < 0 || index >= m_paths.size() || m_paths.at(index) != path)
        return false;
    Slot slot;
    {
        std::unique_lock lock(m_mutex);
        if (index < m_taken)
            return false;
        const bool skipping = index > m_taken;
        m_taken = index + 1;
        submitAhead(index);
        if (!m_slots.constFind(index)->ready) {
            // The run is waiting for the threads: it sleeps until a few files
            // are ready, not one, so that it is woken once for them all.
            m_waitFrom = index;
            m_waitTo = qMin(index + kWakeFiles, m_submitted) - 1;
            m_waiting = true;
            m_readyChanged.wait(lock, [&] { return readyFrom(m_waitFrom, m_waitTo); });
            m_waiting = false;
        }
        slot = m_slots.take(index);
        m_bytesAhead -= slot.bytes;
        // Files the run skipped over are let go once they are read; the
        // slots are looked through only while some are left.
        if (skipping || m_skippedLeft) {
            m_skippedLeft = false;
            for (auto it = m_slots.begin(); it != m_slots.end();) {
                if (it.key() < index && it->ready) {
                    m_bytesAhead -= it->bytes;
                    it = m_slots.erase(it);
                } else {
                    m_skippedLeft = m_skippedLeft || it.key() < index;
                    ++it;
                }
            }
        }
        submitAhead(index);
    }
    if (slot.failure)
        std::rethrow_exception(slot.failure);
    *converted = std::move(slot.file);
    return true;
}
