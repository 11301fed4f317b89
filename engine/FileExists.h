#pragma once

#include <QString>

namespace Main {
// True when the path names something that exists. Never fails.
bool FileExists(const QString &path);
} // namespace Main
