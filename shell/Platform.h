#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

// Everything the program asks of the desktop it runs on: message and input
// boxes, the file and folder dialogs, the settings store, opening folders and
// web addresses, the clock, random numbers and where the program lives. The
// program uses QtPlatform; tests use ScriptedPlatform, which records every box
// and dialog and answers from a script.
class Platform
{
public:
    enum class Buttons { Ok, YesNo };
    enum class Icon { None, Exclamation };
    enum class Answer { Ok, Yes, No };

    // One entry of the open-file dialog's filter list.
    struct FileFilter
    {
        QString description; // shown to the user, e.g. "HTML Files (*.htm;*.html)"
        QStringList patterns; // matched without regard to case, e.g. "*.htm"
    };

    virtual ~Platform() = default;

    // The title of every box that is given none of its own.
    static QString applicationTitle() { return QStringLiteral("Quillmark"); }

    // A modal message box. An empty title shows the application title.
    virtual Answer messageBox(QWidget *owner, const QString &text, Buttons buttons, Icon icon,
                              const QString &title) = 0;
    Answer message(const QString &text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                   const QString &title = {}, QWidget *owner = nullptr);

    // A modal input box; "" when the user cancels.
    virtual QString inputBox(QWidget *owner, const QString &prompt, const QString &title,
                             const QString &defaultText) = 0;

    // The multi-select open-file dialog. Returns "" when cancelled, the full
    // path when one file was chosen, and otherwise the folder followed by the
    // bare names, each part separated from the next by a NUL character.
    virtual QString openFiles(QWidget *owner, const QString &title,
                              const QList<FileFilter> &filters) = 0;

    // The folder dialog, starting at start. Returns the chosen folder with no
    // trailing separator (a root folder keeps its own), or "".
    virtual QString browseForFolder(QWidget *owner, const QString &prompt, const QString &start) = 0;

    // Opens a folder in the file manager or a web address in the browser,
    // without waiting for it.
    virtual void openInShell(const QUrl &url) = 0;

    // The per-user settings store of organization "Marrowfen", application "Quillmark".
    virtual std::optional<QString> readSetting(const QString &key) = 0;
    virtual void writeSetting(const QString &key, const QString &value) = 0;

    virtual double secondsSinceMidnight() = 0;
    virtual qint64 monotonicMilliseconds() = 0;
    virtual void seedRandom(float seed) = 0;
    virtual double nextRandom() = 0; // 0 <= r < 1

    virtual bool isDevelopmentRun() = 0;
    // The folder of the program's own files (samples, splash picture, hand
    // pointer, skin), without a trailing separator: the executable's folder,
    // or <prefix>/share/quillmark once installed.
    virtual QString programFolder() = 0;
    // Ends the program once the current event has been handled.
    virtual void endProgram() = 0;
};

// The platform in use. Setting one also routes the reports of guarded
// procedures to its message box.
Platform &platform();
void setPlatform(Platform *platform);

// Folds the line breaks of the program's messages ("\r\n" and a lone "\r")
// into "\n" for display.
QString displayText(const QString &text);
