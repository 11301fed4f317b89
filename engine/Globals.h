#pragma once

#include "engine/FileIdentity.h"
#include "engine/TextCodec.h"

#include <QList>
#include <QString>

// One file's result as saving writes it.
struct ConvertedText
{
    QString text;
    TextFormat format;   // written back the way the file was read
    bool readFailed = false; // the file could not be read: nothing is written for it
    FileIdentity source;     // the version of the file that was converted
};

namespace Globals {
// The converted texts of the last run, element k - 1 for row k of the file list.
extern QList<ConvertedText> ConvertedTexts;
} // namespace Globals
