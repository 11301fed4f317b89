#pragma once

#include "engine/FileExists.h"

#include <QMargins>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;
class SkinFramework;

// Routines the windows share.
namespace Main {

// Whether a path names something that exists; the engine's test, which the
// windows use as well.
using engine::FileExists;

// The folder of the executable, without a trailing separator.
QString ProgramFolder();
// The files and folders named on the command line, as full paths in the
// system's separators, in their order.
QStringList PathsFromArguments(const QStringList &arguments);
// The folder with one trailing separator (a root folder already has its own).
QString WithSeparator(const QString &folder);
// A file or folder beside the program: the program folder, a separator, name.
QString BesideProgram(const QString &name);

// Centres the window's frame on its screen. Before a window's first show its
// frame is taken to be the last one seen on screen, and it is centred again
// once shown if the real one differs.
void CenterForm(QWidget *window);
void rememberFrameMargins(const QMargins &margins);
// Gives the window, and each of its option buttons, check boxes, frames and
// labels, the button-face colour of the desktop's palette.
void ApplyStandardColors(QWidget *window);
// Applies the skin file beside the program ("x/o.cjs"), if there is one.
void ApplySkin(QWidget *mainWindow, SkinFramework &skin);

// Desktop (0) is the only special folder the program asks for; "" otherwise.
QString GetSpecialFolderPath(int folderId);
// The desktop folder (or, without one, the home folder) with one trailing separator.
QString GetDesktopPath();

// About one start in a hundred opens the maker's home page.
void MaybeOpenHomePage();
QUrl HomePageAddress();

bool IsDevelopmentRun();

} // namespace Main
