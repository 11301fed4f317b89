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

void closeTogether(std::vector<int> &fds)
{
#ifdef Q_OS_UNIX
    std::sort(fds.begin(), fds.end());
    fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
    for (size_t first = 0; first < fds.size();) {
        size_t last = first;
        while (last + 1 < fds.size() && fds[last + 1] == fds[last] + 1)
            ++last;
        if (last == first || !closeRange(fds[first], fds[last])) {
            for (size_t i = first; i <= last; ++i)
                ::close(fds[i]);
        }
        first = last + 1;
    }
#endif
    fds.clear();
}
