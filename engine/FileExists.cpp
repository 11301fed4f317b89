/*
 * Tells whether a path names something that exists, treating an empty path as not existing.
 */
#include "engine/FileExists.h"

#include <QFileInfo>

namespace engine {

bool FileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace engine
