#include "cli/Cli.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // A standard stream that was closed gets /dev/null in its place, opened
    // the other way round: no file the program opens takes its number (where
    // a list or a message would land in it), and using it still fails.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
#endif
#if defined(__GLIBC__)
    // Each file's bytes and text are large, short-lived blocks. Served from
    // the heap and kept there, they are reused from file to file instead of
    // being mapped, zeroed by the system and unmapped for every file. Those of
    // a file over a few megabytes are mapped all the same, so that they go
    // back to the system at once: kept in a reading thread's heap, they would
    // add to the memory the next large file takes.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmark-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
    const int status = runCli(QCoreApplication::arguments());
    if (std::fclose(stdout) != 0 && status != 2) {
        std::fprintf(stderr, "quillmark-cli: write error on standard output: %s\n", std::strerror(errno));
        return 2;
    }
    return status;
}
