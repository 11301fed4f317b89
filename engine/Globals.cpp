#include "engine/Globals.h"

namespace Globals {
ConvertedTextsView ConvertedTexts;
} // namespace Globals
