#pragma once

#include "engine/FileIdentity.h"
#include "engine/TextCodec.h"

#include <QList>
#include <QString>

// One row of the last run, with everything saving needs of it: the listed
// file, the folder it was added under, its converted text, the encoding it is
// written back in, and how its reading went.
struct ConvertedText
{
    QString path;
    QString folder; // "" for a file added on its own
    QString text;
    TextFormat format;   // written back the way the file was read
    bool readFailed = false; // the file could not be read: nothing is written for it
    FileIdentity source;     // the version of the file that was converted
};

namespace Globals {
// The rows of the last run, element k - 1 for row k of the file list.
extern QList<ConvertedText> ConvertedTexts;
} // namespace Globals
