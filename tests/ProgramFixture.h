#pragma once

#include "TestFiles.h"

#include "engine/Globals.h"
#include "input/Form1.h"
#include "results/Form2.h"
#include "app/Windows.h"
#include "shell/Application.h"
#include "tests/ScriptedPlatform.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real program with a scripted desktop: its own program folder (nothing
// beside the executable unless a test puts it there), its own settings file,
// and the main window loaded and shown offscreen.
class Program
{
public:
    explicit Program(const QString &settingsFile = {}) : script(settingsFile)
    {
        script.folderOfProgram = programFolder.path();
        setPlatform(&script);
        Windows::link();
    }

    ~Program()
    {
        main.reset();
        setPlatform(nullptr);
        Globals::ConvertedTexts.clear();
    }

    Form1 &start()
    {
        main = std::make_unique<Form1>();
        main->Form_Load();
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qWarning("the main window was not exposed");
        return *main;
    }

    Form2 *results() const { return Form2::loadedInstance(); }

    // Lists the paths in the main window (starting it if need be), presses
    // "Start Changing" and returns the results window.
    Form2 &convert(const QStringList &paths)
    {
        Form1 &form = main ? *main : start();
        for (const QString &path : paths)
            form.appendRow(QDir::toNativeSeparators(path));
        click(form.PushButton2);
        return *results();
    }

    // Writes a file of the test's own and returns its path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        return TestFiles::write(files.filePath(name), bytes);
    }

    // Clicks a button as the user would.
    static void click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }

    QString beside(const QString &name) const { return programFolder.filePath(name); }

    QTemporaryDir programFolder;
    QTemporaryDir files;
    ScriptedPlatform script;
    std::unique_ptr<Form1> main;
};

// Runs a test object inside the program's own application object.
#define QUILLMARK_GUI_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        Application app(argc, argv);                                                               \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
