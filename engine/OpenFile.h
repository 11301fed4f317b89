#pragma once

#include <QtGlobal>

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

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // The descriptor, which the caller now closes.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Closes every descriptor in fds, each of which the caller holds open: a run
// of consecutive numbers goes with one call. No other descriptor can have a
// number inside such a run while the caller holds them all, so no other
// thread's file is closed. Empties fds.
void closeTogether(std::vector<int> &fds);
