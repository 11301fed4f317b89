#include "shell/Background.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <atomic>
#include <exception>
#include <thread>

void runWhileWindowsPaint(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // A thread of the standard library, joined: the join orders all the
    // thread did, its last touch of the dispatcher included, before the
    // caller goes on, and thread checkers see that order.
    std::thread thread([&work, &failure, &done, dispatcher] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        if (dispatcher)
            dispatcher->wakeUp();
    });
    // Not a nested event loop: the program may be asked to end meanwhile,
    // which ends every event loop, but the work must still be waited for.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
