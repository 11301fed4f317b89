// libFuzzer target: "tag and attribute names only" on arbitrary text. The
// fast path must agree with the reference, only ASCII letters may change, and
// the output must tokenize as the input did: the same names at the same places.
#include "engine/NameCase.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void check(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const CaseMode mode = data[0] & 1 ? CaseMode::Lower : CaseMode::Upper;
    // Bytes as Latin-1 characters, so that the fuzzer's dictionary of ASCII
    // markup reaches the tokenizer as it is.
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString reference = changeNameCase(text, mode, NameKernel::Reference);
    const QString fast = changeNameCase(text, mode, NameKernel::Fast);
    check(fast == reference, "the fast path agrees with the reference");
    check(fast.size() == text.size(), "the length is kept");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t a = text.at(i).unicode(), b = fast.at(i).unicode();
        check(a == b || ((a | 0x20) >= u'a' && (a | 0x20) <= u'z' && (a | 0x20) == (b | 0x20)), "only ASCII letters change case");
    }
    check(changeableNameRanges(fast) == changeableNameRanges(text), "the output has the same names at the same places");
    return 0;
}
