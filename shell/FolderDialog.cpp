/*
 * Opens the platform's folder dialog, starting at the desktop when no start is given, and lets
 * pending events run at most once per 15 ms during long walks.
 */
#include "shell/FolderDialog.h"

#include "shell/Main.h"
#include "shell/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace AddFolder {

QString BrowseForFolder(QWidget *owner, const QString &prompt, const QString &start)
{
    return platform().browseForFolder(owner, prompt, start.isEmpty() ? Main::GetDesktopPath() : start);
}

void ProcessPendingEvents()
{
    static QElapsedTimer sinceLast;
    if (sinceLast.isValid() && sinceLast.elapsed() < 15)
        return;
    QCoreApplication::processEvents();
    sinceLast.start();
}

} // namespace AddFolder
