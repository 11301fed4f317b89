// libFuzzer target: the tag scan on arbitrary 16-bit text, in memory. Every
// kernel this processor has must agree with the reference, whatever the
// starting state, offset and repertoire, and keep the text outside tags.
#include "engine/TagScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t options = data[0];
    const CaseMode mode = options & 1 ? CaseMode::Lower : CaseMode::Upper;
    const Repertoire repertoire = options & 2 ? Repertoire::Windows1252 : Repertoire::Unicode;
    const bool inside = options & 4;
    const size_t units = (size - 1) / 2;
    std::vector<char16_t> text(units);
    std::memcpy(text.data(), data + 1, units * 2);

    std::vector<char16_t> expected = text;
    const bool expectedEnd = changeTagCaseWith(ScanKernel::Reference, expected.data(), qsizetype(units), mode, repertoire, inside);
    bool state = inside;
    for (size_t i = 0; i < units; ++i) {
        if (!state && expected[i] != text[i]) {
            std::fprintf(stderr, "a character outside a tag changed at %zu\n", i);
            std::abort();
        }
        state = state ? text[i] != u'>' : text[i] == u'<';
    }
    for (ScanKernel kernel : {ScanKernel::Scalar, ScanKernel::Sse2, ScanKernel::Avx2}) {
        if (!scanKernelAvailable(kernel))
            continue;
        std::vector<char16_t> actual = text;
        const bool end = changeTagCaseWith(kernel, actual.data(), qsizetype(units), mode, repertoire, inside);
        if (actual != expected || end != expectedEnd) {
            std::fprintf(stderr, "kernel %d disagrees with the reference\n", int(kernel));
            std::abort();
        }
    }
    return 0;
}
