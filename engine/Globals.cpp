#include "engine/Globals.h"

namespace Globals {
QList<ConvertedText> ConvertedTexts;
} // namespace Globals
