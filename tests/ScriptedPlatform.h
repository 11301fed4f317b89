#pragma once

#include "shell/Platform.h"

#include <QList>
#include <QSettings>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

// A platform that shows nothing. It records every box and dialog the program
// asks for and answers each from a queue that the test fills beforehand; an
// unanswered box gets Ok, No or "" (cancel). Settings go to a real settings
// file in a folder of its own, never the user's.
class ScriptedPlatform : public Platform
{
public:
    enum class Kind { MessageBox, InputBox, OpenFiles, BrowseForFolder };

    struct Shown
    {
        Kind kind;
        QString text;   // message, prompt or dialog title
        QString title;  // the box's title
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        QString defaultText; // an input box's default text, a folder dialog's start folder
        QList<FileFilter> filters;
        QString ownerName; // objectName of the owning window, if any
    };

    // An answer to a message box, or the text an input box or dialog returns.
    struct Reply
    {
        std::optional<Answer> answer;
        QString text;
    };

    // settingsFile: where the settings go; a fresh file in a temporary folder when empty.
    explicit ScriptedPlatform(const QString &settingsFile = {});
    ~ScriptedPlatform() override;

    // What the next boxes and dialogs answer, in order.
    void answer(Answer a) { replies.push_back({a, {}}); }
    void answer(const QString &text) { replies.push_back({std::nullopt, text}); }

    std::deque<Reply> replies;
    QList<Shown> shown;
    QList<QUrl> opened;
    int programEnds = 0;

    // Called whenever a box or dialog is shown, before it answers; a test can
    // act on the windows from here as a user would while the box is up.
    std::function<void(const Shown &)> onShown;

    // The clock: every reading advances it by clockStep milliseconds.
    qint64 clockNow = 0;
    qint64 clockStep = 100;
    std::function<void(qint64 now)> onClockRead;
    double timeOfDay = 43200.0;

    std::deque<double> randoms; // answers of nextRandom; 0 when empty
    QList<float> seeds;
    bool developmentRun = false;
    QString folderOfProgram;

    QString settingsPath() const { return m_settingsPath; }
    QList<Shown> messageBoxes() const;

    Answer messageBox(QWidget *owner, const QString &text, Buttons buttons, Icon icon,
                      const QString &title) override;
    QString inputBox(QWidget *owner, const QString &prompt, const QString &title,
                     const QString &defaultText) override;
    QString openFiles(QWidget *owner, const QString &title, const QList<FileFilter> &filters) override;
    QString browseForFolder(QWidget *owner, const QString &prompt, const QString &start) override;
    void openInShell(const QUrl &url) override;
    std::optional<QString> readSetting(const QString &key) override;
    void writeSetting(const QString &key, const QString &value) override;
    double secondsSinceMidnight() override;
    qint64 monotonicMilliseconds() override;
    void seedRandom(float seed) override;
    double nextRandom() override;
    bool isDevelopmentRun() override;
    QString programFolder() override;
    void endProgram() override;

private:
    // The next reply; an empty one (No, or "") when the script has run out.
    Reply take();
    void record(Shown shown, QWidget *owner);

    std::unique_ptr<QTemporaryDir> m_settingsDir;
    QString m_settingsPath;
    std::unique_ptr<QSettings> m_settings;
};
