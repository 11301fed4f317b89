#include "engine/ConversionPrefetch.h"

#include <QThread>

ConversionPrefetch::ConversionPrefetch(QStringList paths, CaseMode mode)
    : m_paths(std::move(paths)), m_mode(mode), m_slots(size_t(m_paths.size()))
{
    const int helpers = qMax(1, QThread::idealThreadCount());
    for (int i = 0; i < helpers && i < m_paths.size(); ++i)
        m_helpers.emplace_back([this] { work(); });
}

ConversionPrefetch::~ConversionPrefetch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    for (std::thread &helper : m_helpers)
        helper.join();
}

void ConversionPrefetch::work()
{
    for (;;) {
        qsizetype index;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop || m_next >= m_paths.size())
                return;
            index = m_next++;
        }
        Slot done;
        try {
            done.file = ChangeCase::ReadListedFile(m_paths.at(index));
            ChangeCase::ConvertText(done.file.text, done.file.format, m_mode);
        } catch (...) {
            done.file = FileText();
            done.failure = std::current_exception();
        }
        done.ready = true;
        {
            std::lock_guard lock(m_mutex);
            m_slots[size_t(index)] = std::move(done);
        }
        m_readyChanged.notify_all();
    }
}

bool ConversionPrefetch::take(int number, const QString &path, FileText *converted)
{
    const qsizetype index = number - 1;
    if (index < 0 || index >= m_paths.size() || m_paths.at(index) != path)
        return false;
    Slot slot;
    {
        std::unique_lock lock(m_mutex);
        m_readyChanged.wait(lock, [&] { return m_slots[size_t(index)].ready; });
        if (m_slots[size_t(index)].taken)
            return false;
        slot = std::move(m_slots[size_t(index)]);
        m_slots[size_t(index)] = Slot{true, true, {}, {}};
    }
    if (slot.failure)
        std::rethrow_exception(slot.failure);
    *converted = std::move(slot.file);
    return true;
}
