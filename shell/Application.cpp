/*
 * Sets up the application object, runs each event through a guard that shows escaped failures in a
 * box, and turns stop signals into an exit. On Unix the signal handlers write to a non-blocking
 * pipe whose read end wakes the event loop; elsewhere, or when the pipe cannot be made, they are
 * installed without one.
 */
#include "shell/Application.h"

#include "engine/Interruption.h"
#include "shell/ErrorReport.h"

#include <QSocketNotifier>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quillmark"));
    setOrganizationName(QStringLiteral("Marrowfen"));
    setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    reportUnguardedFailures([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::endOnSignals()
{
#ifdef Q_OS_UNIX
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Interruption::installSignalHandlers();
        return;
    }
    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [fd = fds[0]] {
        char bytes[16];
        // Drains all pending bytes so the notifier stops firing; the read end is non-blocking, so
        // the loop ends once the pipe is empty.
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        // Before the event loop runs (at start-up), main() looks at the request.
        const int signal = Interruption::requested();
        // Only a running event loop can be exited; SIGTERM (15), for example, ends with 143.
        if (signal && QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(128 + signal);
    });
    Interruption::installSignalHandlers(fds[1]);
#else
    Interruption::installSignalHandlers();
#endif
}
