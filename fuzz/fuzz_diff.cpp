// libFuzzer target: the diff of a content and a changed copy of it (the same
// line breaks, as a conversion leaves them), written by each of its writers:
// the content after asked for a stretch at a time, whole and made whole, and
// whole a block at a time. Properties checked:
//   - every writer writes the same diff;
//   - there is a hunk exactly when the contents differ.
// The input's first byte chooses which bytes change.
#include "cli/UnifiedDiff.h"
#include "fuzz/FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const QByteArray before(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray after = before;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after[i] != '\n' && ((uchar(after[i]) ^ choice) & 7) == 0)
            after[i] = after[i] == 'x' ? 'X' : 'x';
    }
    const ByteRange stretches = [&](qsizetype start, qsizetype end) { return QByteArrayView(after).sliced(start, end - start); };
    QByteArray byStretches, whole, inBlocks;
    writeUnifiedDiff(before, stretches, "page.html", {}, {}, &byStretches);
    writeUnifiedDiff(before, QByteArrayView(after), "page.html", {}, {}, &whole);
    writeUnifiedDiff(before, QByteArrayView(after), "page.html", {}, [&](QByteArrayView block) { inBlocks += block; });
    check(whole == byStretches, "the diff made whole is the diff by stretches");
    check(inBlocks == byStretches, "the diff written a block at a time is the diff by stretches");
    check(byStretches.contains("\n@@ ") == (before != after), "a hunk exactly when the contents differ");
    return 0;
}
