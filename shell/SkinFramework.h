#pragma once

#include <QString>

class QWidget;

// The skin of the main window: a Qt style sheet kept in the skin file. It is
// driven in a fixed order: load the file, set the option flags and the two
// switches, then apply it to the window.
class SkinFramework
{
public:
    // Loads the skin file; throws Failure when it cannot be read or is not a
    // style sheet that Qt accepts. section is reserved and may be empty.
    void LoadSkin(const QString &path, const QString &section);

    // Applies the loaded skin to the window; throws Failure when none is loaded.
    void ApplyWindow(QWidget *window);

    QString loadedPath() const { return m_path; }
    QString styleSheet() const { return m_styleSheet; }

private:
    QString m_path;
    QString m_styleSheet;
};

// True when Qt's style sheet parser accepts the text.
bool isValidStyleSheet(const QString &styleSheet);
