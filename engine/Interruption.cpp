#include "engine/Interruption.h"

#include <QtGlobal>

#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace Interruption {

namespace {
std::atomic<int> theRequest{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
int theWakeFd = -1;

extern "C" void onSignal(int signal)
{
    request(signal);
#ifdef Q_OS_UNIX
    if (theWakeFd >= 0) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(theWakeFd, &byte, 1);
        errno = saved;
    }
#endif
}
} // namespace

// The first signal is the one that stopped the work: one that comes after it
// changes neither the message nor the exit status.
void request(int signal) noexcept
{
    int none = 0;
    theRequest.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

int requested() noexcept
{
    return theRequest.load(std::memory_order_relaxed);
}

void clear() noexcept
{
    theRequest.store(0, std::memory_order_relaxed);
}

void installSignalHandlers(int wakeFd)
{
    theWakeFd = wakeFd;
#ifdef Q_OS_UNIX
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls go on after the handler; the work looks at the request
    // between files. A second Ctrl-C finds the default action back: the user
    // insists. A hangup or a request to end is not insisting when it comes
    // again: a closed terminal hangs up twice, once from its shell and once
    // from the system as the shell ends, and the stop under way must finish.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
#else
    for (int signal : {SIGINT, SIGTERM})
        std::signal(signal, onSignal);
#endif
}

const char *signalName(int signal) noexcept
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "a signal";
    }
}

} // namespace Interruption
