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
#include <QTimer>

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
    // The save runs inside the event loop, as a click does in the real
    // program: a signal's notice that arrives meanwhile ends the loop with
    // 128 + its number once the save has stopped.
    QTimer::singleShot(0, &app, [&] {
        results.PushButton6->click();
        if (Interruption::requested())
            return;
        std::printf("saved\n");
        QCoreApplication::exit(script.messageBoxes().size() == 1 ? 0 : 1);
    });
    return app.exec();
}
