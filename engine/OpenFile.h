#pragma once

#include <QtGlobal>

#include <limits>
#include <utility>
#include <vector>

// An open file descriptor that is closed with its owner, unless handed on.
class OpenFile
{
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : m_fd(fd) {}
    OpenFile(OpenFile &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenFile &operator=(OpenFile &&other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() { reset(); }

    // The descriptor, which the caller now closes.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Descriptors with consecutive numbers, first to last.
struct DescriptorRun
{
    int first;
    int last;
};
// The runs that fds make, lowest first, each number once; a run longer than
// most is cut into runs of most and what is left.
std::vector<DescriptorRun> runsOf(std::vector<int> fds, int most = std::numeric_limits<int>::max());
// Closes the descriptors of run, each of which the caller holds open, with one
// call. No other descriptor can have a number inside the run while the caller
// holds them all, so no other thread's file is closed.
void closeRun(DescriptorRun run);
