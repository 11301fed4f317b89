/*
 * Owns one descriptor and closes it when it is replaced, and closes sets of descriptors by first
 * sorting their numbers into runs of consecutive numbers. On Linux, where the system headers
 * define close_range, each run goes to the kernel in one call. Anywhere the call is missing or
 * fails, closeRun closes each descriptor on its own.
 */
#include "engine/OpenFile.h"

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

void OpenFile::reset(int fd)
{
#ifdef Q_OS_UNIX
    // A negative value means nothing is held, so only a held descriptor is closed before fd takes
    // its place.
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = fd;
}

namespace {
bool closeRange(int first, int last)
{
#if defined(Q_OS_LINUX) && defined(SYS_close_range)
    // A kernel before 5.9 has no close_range(): each is then closed on its own.
    return ::syscall(SYS_close_range, unsigned(first), unsigned(last), 0u) == 0;
#else
    Q_UNUSED(first);
    Q_UNUSED(last);
    return false;
#endif
}
} // namespace

std::vector<DescriptorRun> runsOf(std::vector<int> fds, int most)
{
    // Sorting and then dropping duplicates lets one pass join neighbours: {5,3,4,9,4} with most 2
    // gives 3..4, then 5..5 (the run already holds 2), then 9..9.
    std::sort(fds.begin(), fds.end());
    fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
    std::vector<DescriptorRun> runs;
    for (int fd : fds) {
        if (!runs.empty() && runs.back().last + 1 == fd && runs.back().last - runs.back().first + 1 < most)
            runs.back().last = fd;
        else
            runs.push_back({fd, fd});
    }
    return runs;
}

void closeRun(DescriptorRun run)
{
#ifdef Q_OS_UNIX
    // A run of one skips the system call.
    if (run.first == run.last || !closeRange(run.first, run.last)) {
        for (int fd = run.first; fd <= run.last; ++fd)
            ::close(fd);
    }
#else
    Q_UNUSED(run);
#endif
}
