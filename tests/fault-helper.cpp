// Drives the real program path without a screen, for the fault tests that
// need a process of its own: adds every file of a folder, converts them and
// saves the results into that same folder, replacing the inputs.
#include "app/Windows.h"
#include "engine/Interruption.h"
#include "input/Form1.h"
#include "results/Form2.h"
#include "shell/Application.h"
#include "tests/ScriptedPlatform.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    if (argc != 2)
        return 2;
    app.endOnSignals();
    const QString folder = QDir::toNativeSeparators(QString::fromLocal8Bit(argv[1]));
    ScriptedPlatform script;
    QTemporaryDir programFolder;
    script.folderOfProgram = programFolder.path();
    setPlatform(&script);
    Windows::link();
    Form1 form;
    form.Form_Load();
    script.answer(QStringLiteral("*"));
    script.answer(folder);
    form.PushButton5->click();
    form.PushButton2->click();
    Form2 &results = Form2::instance();
    results.Text1->setText(folder);
    std::printf("saving %d\n", form.count());
    std::fflush(stdout);
    results.PushButton6->click();
    // Asked to end while saving: the signal's notice, waiting in the event
    // loop, ends the program as it ends the real one.
    if (Interruption::requested())
        return app.exec();
    std::printf("saved\n");
    return script.messageBoxes().size() == 1 ? 0 : 1;
}
