#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstdio>
#include <functional>

// Writes a unified diff with 3 lines of context between two texts of the same
// length whose line breaks stand at the same places, as a tag conversion
// leaves them: line i of one pairs with line i of the other, so no search for
// a longest common subsequence is needed. label names the file after "a/" and
// "b/"; encode turns a stretch of text into the bytes shown, keeping "\n".
// Returns false when writing to out failed.
bool writeUnifiedDiff(QStringView before, QStringView after, const QByteArray &label,
                      const std::function<QByteArray(QStringView)> &encode, std::FILE *out);
