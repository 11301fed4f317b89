#pragma once

#include "shell/Platform.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>

// The platform of the real program: Qt's dialogs, QSettings, QDesktopServices.
class QMessageBox;

class QtPlatform : public Platform
{
public:
    QtPlatform();

    // Widens a message box so that its title and each line of its text show
    // whole, as far as the screen allows.
    static void fitToText(QMessageBox &box);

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
    QSettings m_settings;
    QElapsedTimer m_clock;
    QRandomGenerator m_random;
};

// Turns the paths that a multi-select file dialog returns into the form the
// program takes: one full path, or the folder and then the bare names,
// separated by NUL characters.
QString joinSelectedFiles(const QStringList &paths);

// Settings of organization "Marrowfen", application "Quillmark"; both platforms keep them so.
std::optional<QString> readSettingFrom(QSettings &settings, const QString &key);
void writeSettingTo(QSettings &settings, const QString &key, const QString &value);
