#pragma once

#include "engine/ResultsStore.h"

// The converted texts of the last run, element k - 1 for row k of the file
// list: a view of the program's run results (RunResults), which hold them in
// their rows.
class ConvertedTextsView
{
public:
    qsizetype size() const { return RunResults::program().convertedCount(); }
    bool isEmpty() const { return size() == 0; }
    const ConvertedText &at(qsizetype index) const { return RunResults::program().converted(index); }
    const ConvertedText &operator[](qsizetype index) const { return at(index); }
    ConvertedText &operator[](qsizetype index) { return RunResults::program().converted(index); }
    ConvertedText &last() { return (*this)[size() - 1]; }
    void append(const ConvertedText &entry) { RunResults::program().appendConverted(entry); }
    void clear() { RunResults::program().clearConverted(); }
};

namespace Globals {
// The rows of the last run, element k - 1 for row k of the file list.
extern ConvertedTextsView ConvertedTexts;
} // namespace Globals
