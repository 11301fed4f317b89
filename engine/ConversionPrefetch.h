#pragma once

#include "engine/CaseMode.h"
#include "engine/ChangeCase.h"

#include <QStringList>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Reads, decodes and converts the files of a run ahead of it on every
// processor core, so that converting file i finds its text ready. Results are
// handed out strictly by file number; the run itself, its reports and its
// results store stay on the GUI thread.
class ConversionPrefetch
{
public:
    ConversionPrefetch(QStringList paths, CaseMode mode);
    ~ConversionPrefetch(); // stops reading ahead and waits for the helpers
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
        bool taken = false;
        FileText file;
        std::exception_ptr failure;
    };
    void work();

    const QStringList m_paths;
    const CaseMode m_mode;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    qsizetype m_next = 0;
    bool m_stop = false;
    std::vector<std::thread> m_helpers;
};
