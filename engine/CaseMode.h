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

// The case mode of the next conversion run. The main window owns one and keeps
// it in step with its two option buttons; the conversion reads it from here.
struct CaseModeHolder
{
    CaseMode mode = CaseMode::Upper;
    bool namesOnly = false; // tag and attribute names only, not the whole tag
};
