#include "shell/Application.h"

#include "shell/ErrorReport.h"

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
