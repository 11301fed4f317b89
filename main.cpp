#include "shell/Application.h"
#include "shell/QtPlatform.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QtPlatform qtPlatform;
    setPlatform(&qtPlatform);
    return 0;
}
