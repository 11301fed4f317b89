/*
 * Starts the program. It parses the command line and installs the Qt platform layer. It then
 * either prints the data folder and ends, or loads and shows the main window, adds the named paths
 * as a drop would, and runs the event loop. The platform is cleared only after the block holding
 * the main window has ended, so the window is destroyed while the platform is still set.
 */
#include "app/Windows.h"
#include "engine/Interruption.h"
#include "input/Form1.h"
#include "shell/Application.h"
#include "shell/Main.h"
#include "shell/QtPlatform.h"

#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Changes the letter case of the tags in HTML files. Files and folders named here are added "
                       "to the list as if they were dropped on it."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataFolder(QStringLiteral("data-folder"),
                                        QStringLiteral("Print the folder the sample files and the splash picture are "
                                                       "taken from, and end."));
    parser.addOption(dataFolder);
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Files and folders to add to the list."),
                                 QStringLiteral("[FILE|FOLDER...]"));
    // process itself ends the program for help, version or a bad option, before any platform is
    // set.
    parser.process(app);

    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    if (parser.isSet(dataFolder)) {
        std::printf("%s\n", qPrintable(Main::ProgramFolder()));
        return 0;
    }
    Windows::link();
    app.endOnSignals();

    int status = 0;
    {
        Form1 mainWindow;
        mainWindow.Form_Load();
        // When an interrupting signal is noted while the window loads, the window is never shown
        // and no paths are added.
        if (!Interruption::requested()) {
            mainWindow.show();
            mainWindow.addPathsAsDropped(Main::PathsFromArguments(parser.positionalArguments()));
        }
        // Asked to end while it started: it ends as the event loop would have.
        if (const int signal = Interruption::requested())
            status = 128 + signal;
        else
            status = app.exec();
    }
    setPlatform(nullptr);
    return status;
}
