#pragma once

#include "engine/FolderWalk.h"

#include <QString>

class QWidget;

namespace AddFolder {

// The folder walk and the folder listing are the engine's, which the command
// line walks with as well.
using engine::CollectSubfolders;
using engine::ListFolderFiles;

// The folder dialog, starting at start, or at the desktop path when start is
// empty: the chosen folder without a trailing separator (a root folder keeps
// its own), or "" when cancelled.
QString BrowseForFolder(QWidget *owner, const QString &prompt, const QString &start = QString());

// Lets the window repaint and take clicks during a long walk, at most every
// few milliseconds so that a walk of many small folders stays fast.
void ProcessPendingEvents();

} // namespace AddFolder
