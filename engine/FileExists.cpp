#include "engine/FileExists.h"

#include <QFileInfo>

namespace Main {

bool FileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace Main
