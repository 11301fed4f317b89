#include "cli/Cli.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmark-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
    return runCli(QCoreApplication::arguments());
}
