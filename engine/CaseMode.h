#pragma once

#include <QtGlobal>

enum class CaseMode : quint8 { Upper, Lower };

// The case mode of the next conversion run. The main window owns one and keeps
// it in step with its two option buttons; the conversion reads it from here.
struct CaseModeHolder
{
    CaseMode mode = CaseMode::Upper;
    bool namesOnly = false; // tag and attribute names only, not the whole tag
};
