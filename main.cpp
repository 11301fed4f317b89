#include "app/Windows.h"
#include "input/Form1.h"
#include "shell/Application.h"
#include "shell/QtPlatform.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// The files and folders named on the command line, as full paths.
QStringList pathsToAdd(const Application &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Changes the letter case of the tags in HTML files. Files and folders named here are added "
                       "to the list as if they were dropped on it."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Files and folders to add to the list."),
                                 QStringLiteral("[FILE|FOLDER...]"));
    parser.process(app);
    QStringList paths;
    for (const QString &argument : parser.positionalArguments())
        paths.append(QDir::toNativeSeparators(QFileInfo(argument).absoluteFilePath()));
    return paths;
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QStringList paths = pathsToAdd(app);
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    Windows::link();

    int status = 0;
    {
        Form1 mainWindow;
        mainWindow.Form_Load();
        mainWindow.show();
        mainWindow.addPathsAsDropped(paths);
        status = app.exec();
    }
    setPlatform(nullptr);
    return status;
}
