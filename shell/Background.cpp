#include "shell/Background.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>

void runWhileWindowsPaint(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Once done is set the caller may go on: after it, the thread touches
    // nothing of the caller's but its own copy of the dispatcher.
    std::unique_ptr<QThread> thread(QThread::create([&work, &failure, &done, dispatcher] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        if (dispatcher)
            dispatcher->wakeUp();
    }));
    thread->start();
    // Not a nested event loop: the program may be asked to end meanwhile,
    // which ends every event loop, but the work must still be waited for.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}
