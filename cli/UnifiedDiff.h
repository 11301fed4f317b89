#pragma once

#include <QByteArray>
#include <QStringView>

#include <functional>

// The characters of [start, end) of a text, valid until the next call.
using TextRange = std::function<QStringView(qsizetype start, qsizetype end)>;
// The bytes of [start, end) of a file's content, valid until the next call.
using ByteRange = std::function<QByteArrayView(qsizetype start, qsizetype end)>;

// Writes a unified diff with 3 lines of context between two texts of the same
// length whose line breaks stand at the same places, as a tag conversion
// leaves them: line i of one pairs with line i of the other, so no search for
// a longest common subsequence is needed. The text after is asked for a
// stretch at a time, and may be made as it is asked for. label names the file
// after "a/" and "b/"; encode turns a stretch of text into the bytes shown,
// keeping "\n". The diff goes to write a block of about a megabyte at a time
// or, without write, is appended to into whole.
void writeUnifiedDiff(QStringView before, const TextRange &after, const QByteArray &label,
                      const std::function<QByteArray(QStringView)> &encode,
                      const std::function<void(QByteArrayView)> &write, QByteArray *into = nullptr);
// The same between two contents as bytes of the same length whose line breaks
// stand at the same offsets, as a conversion of the bytes leaves them; without
// encode, the lines are shown as they are.
void writeUnifiedDiff(QByteArrayView before, const ByteRange &after, const QByteArray &label,
                      const std::function<QByteArray(QByteArrayView)> &encode,
                      const std::function<void(QByteArrayView)> &write, QByteArray *into = nullptr);
// The same with the content after whole at hand: where it is shown as it is
// (no encode), unchanged stretches are passed over without looking for lines.
void writeUnifiedDiff(QByteArrayView before, QByteArrayView after, const QByteArray &label,
                      const std::function<QByteArray(QByteArrayView)> &encode,
                      const std::function<void(QByteArrayView)> &write, QByteArray *into = nullptr);
// Whether a and b are of the same size with their line breaks at the same
// offsets, so that their lines pair by offset.
bool sameLineBreaks(QByteArrayView a, QByteArrayView b);
