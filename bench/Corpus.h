#pragma once

#include <QString>

// Deterministic HTML corpora for the benchmarks.
namespace Corpus {

struct Shape
{
    int topFolders;
    int subFolders;   // in each top folder
    int filesPerFolder;
    int minBytes, maxBytes;
    double sizeSkew;  // sizes are min + (max - min) * u^skew for uniform u
};

// (a) 2,000 files of 1 to 120 KB, about 60 MB, in a two-level tree.
Shape shapeA();
// (b) 50,000 files of about 2 KB in 5,000 folders.
Shape shapeB();

// Writes the corpus under folder (which must not exist yet); returns the bytes written.
qint64 generate(const QString &folder, const Shape &shape, quint64 seed);

// One page of generated HTML text of about the given size, mostly ASCII with
// some non-ASCII letters inside and outside tags.
QString page(quint64 seed, int approximateChars);

} // namespace Corpus
