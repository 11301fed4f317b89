#pragma once

#include <QStringList>

#include <cstdio>

// The command-line front end: converts files and folder trees the way the
// windows do, with the same scan, encodings, folder walk and writer.
// Returns the exit status: 0 all well, 1 some files failed or --check found
// changes, 2 bad usage.
int runCli(const QStringList &arguments, std::FILE *input = stdin, std::FILE *output = stdout,
           std::FILE *messages = stderr);
