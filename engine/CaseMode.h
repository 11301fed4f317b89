#pragma once

#include <QtGlobal>

enum class CaseMode : quint8 { Upper, Lower };

// Every branch on the mode is a switch over all its values (the build turns a
// missing one into an error), so that a new mode must say what it does.

// The ASCII letters a mode changes, and by how much: those of the other case.
struct AsciiLettersChanged
{
    char16_t first;
    char16_t last;
    int shift;
};
constexpr AsciiLettersChanged asciiLettersChangedBy(CaseMode mode)
{
    switch (mode) {
    case CaseMode::Upper:
        return {u'a', u'z', -32};
    case CaseMode::Lower:
        return {u'A', u'Z', 32};
    }
    return {u'\0', u'\0', 0};
}

// What a conversion does: the case it maps to, and whether only tag and
// attribute names change. Conversions take it whole, never its parts as loose
// parameters. The main window owns the one for its next run and keeps it in
// step with its option buttons.
struct ConversionOptions
{
    CaseMode mode = CaseMode::Upper;
    bool namesOnly = false; // tag and attribute names only, not the whole tag

    friend bool operator==(const ConversionOptions &, const ConversionOptions &) = default;
};
