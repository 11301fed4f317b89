#pragma once

#include "engine/CaseMode.h"

#include <QString>

// The characters a case mapping may produce. A mapping whose result lies
// outside the repertoire (µ upper-cases to a Greek capital that windows-1252
// lacks) leaves the character as it is.
enum class Repertoire : quint8 { Unicode, Windows1252 };

// Changes the case of every character from a "<" up to and including the next
// ">" in place; everything else is left as it is. A "<" inside a tag is an
// ordinary tag character, a ">" outside one is text, and an unclosed "<" runs
// to the end. Each 16-bit unit is mapped by itself with Qt's simple one-to-one
// mappings, so the length never changes and surrogate halves stay as they are.
// `inside` is the state before data[0]; the state after the last unit is returned.
bool changeTagCaseInPlace(char16_t *data, qsizetype size, CaseMode mode,
                          Repertoire repertoire = Repertoire::Unicode, bool inside = false);

// Whether the unit after data[size - 1] is inside a tag, given `inside` before
// data[0]: only the last "<" or ">" of the range decides it.
bool tagStateAfter(const char16_t *data, qsizetype size, bool inside);

// The same as a pure function of a text.
QString changeTagCase(QString text, CaseMode mode, Repertoire repertoire = Repertoire::Unicode);

// The implementations behind changeTagCaseInPlace, for tests and benchmarks.
enum class ScanKernel : quint8 {
    Reference, // one unit at a time through QChar, the definition of the result
    Scalar,    // one unit at a time through lookup tables
    Sse2,      // 32 units at a time, SSE2
    Avx2,      // 32 units at a time, AVX2
};
bool scanKernelAvailable(ScanKernel kernel);
ScanKernel preferredScanKernel();
bool changeTagCaseWith(ScanKernel kernel, char16_t *data, qsizetype size, CaseMode mode,
                       Repertoire repertoire = Repertoire::Unicode, bool inside = false);
