#pragma once

#include <QString>

class QWidget;

namespace AddFolder {

// The folder dialog, starting at the desktop path: the chosen folder without a
// trailing separator (a root folder keeps its own), or "" when cancelled.
QString BrowseForFolder(QWidget *owner, const QString &prompt);

// Lets the window repaint and take clicks during a long walk, at most every
// few milliseconds so that a walk of many small folders stays fast.
void ProcessPendingEvents();

} // namespace AddFolder
