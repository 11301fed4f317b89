#pragma once

#include <QString>

namespace engine {
// True when the path names something that exists. Never fails.
bool FileExists(const QString &path);
} // namespace engine
