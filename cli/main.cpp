#include "cli/Cli.h"

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // Each file's bytes and text are large, short-lived blocks. Served from
    // the heap and kept there, they are reused from file to file instead of
    // being mapped, zeroed by the system and unmapped for every file.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmark-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
    return runCli(QCoreApplication::arguments());
}
