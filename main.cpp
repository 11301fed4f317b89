#include "input/Form1.h"
#include "shell/Application.h"
#include "shell/QtPlatform.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);

    int status = 0;
    {
        Form1 mainWindow;
        mainWindow.Form_Load();
        mainWindow.show();
        status = app.exec();
    }
    setPlatform(nullptr);
    return status;
}
