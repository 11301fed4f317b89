/*
 * Changes the case of the characters inside tags in UTF-16 text. referenceMapping maps one unit
 * through QChar and defines the result. The table kernels use 65,536-entry tables that are filled
 * from that same mapping and built only on first use. preferredScanKernel chooses a kernel once,
 * and the in-place functions take and return whether the scan is inside a tag, so a text can be
 * scanned in pieces.
 */
#include "engine/TagScan.h"

#include "engine/TagScanKernels.h"
#include "engine/TextCodec.h"

#include <QChar>

namespace {

char16_t referenceMapping(char16_t c, CaseMode mode, Repertoire repertoire)
{
    char16_t mapped = c;
    switch (mode) {
    case CaseMode::Upper:
        mapped = QChar(c).toUpper().unicode();
        break;
    case CaseMode::Lower:
        mapped = QChar(c).toLower().unicode();
        break;
    }
    // The check applies to the mapped result, so a character whose case does not change is
    // returned unchanged either way.
    if (repertoire == Repertoire::Windows1252 && !isWindows1252Character(mapped))
        return c;
    return mapped;
}

bool referenceScan(char16_t *data, qsizetype size, CaseMode mode, Repertoire repertoire, bool inside)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        // The "<" and ">" themselves are never mapped, only the units between them. With Upper,
        // "<a>b<c" becomes "<A>b<C" and the function returns true.
        if (!inside) {
            if (c == u'<')
                inside = true;
        } else if (c == u'>') {
            inside = false;
        } else {
            data[i] = referenceMapping(c, mode, repertoire);
        }
    }
    return inside;
}

struct CaseTable
{
    // One entry for every 16-bit unit, indexed by the unit itself.
    char16_t map[65536];
};

const CaseTable &buildTable(CaseMode mode)
{
    // The table is allocated once and never freed, and it is used through the returned reference.
    auto *table = new CaseTable;
    for (int c = 0; c < 65536; ++c)
        table->map[c] = referenceMapping(char16_t(c), mode, Repertoire::Unicode);
    return *table;
}

// From the Unicode table: only the few characters whose case changes need
// to be looked up in windows-1252's repertoire.
const CaseTable &buildWindows1252Table(const CaseTable &unicode)
{
    auto *table = new CaseTable;
    for (int c = 0; c < 65536; ++c) {
        const char16_t mapped = unicode.map[c];
        // An entry takes the mapped unit when it equals c or lies in windows-1252, and otherwise
        // keeps c.
        table->map[c] = mapped == c || isWindows1252Character(mapped) ? mapped : char16_t(c);
    }
    return *table;
}

// Each table is built on first use, taking a few milliseconds, and kept for
// the life of the program: a run builds only those its files need.
template <CaseMode Mode>
const char16_t *tableOf(Repertoire repertoire)
{
    // Each template instance has its own function-local statics, so each of the four tables is
    // built at most once and its initialisation is thread-safe. Asking for a windows-1252 table
    // also builds the Unicode table it is made from.
    static const CaseTable &unicode = buildTable(Mode);
    if (repertoire == Repertoire::Unicode)
        return unicode.map;
    static const CaseTable &windows1252 = buildWindows1252Table(unicode);
    return windows1252.map;
}

} // namespace

namespace TagScanKernels {

const char16_t *caseTable(CaseMode mode, Repertoire repertoire)
{
    switch (mode) {
    case CaseMode::Upper:
        return tableOf<CaseMode::Upper>(repertoire);
    case CaseMode::Lower:
        return tableOf<CaseMode::Lower>(repertoire);
    }
    // The two listed modes never reach this line; any other mode value gets a null table.
    return nullptr;
}

bool scalarScan(char16_t *data, qsizetype size, const char16_t *table, bool inside)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (!inside) {
            // This gives the same state change as referenceScan: inside becomes true only on "<".
            inside = c == u'<';
        } else if (c == u'>') {
            inside = false;
        } else {
            data[i] = table[c];
        }
    }
    return inside;
}

} // namespace TagScanKernels

bool scanKernelAvailable(ScanKernel kernel)
{
    switch (kernel) {
    case ScanKernel::Reference:
    case ScanKernel::Scalar:
        return true;
    case ScanKernel::Sse2:
        return TagScanKernels::sse2Available();
    case ScanKernel::Avx2:
        return TagScanKernels::avx2Available();
    }
    return false;
}

ScanKernel preferredScanKernel()
{
    // The kernel is chosen on the first call only. AVX2 is tried first, then SSE2, and Scalar is
    // always available.
    static const ScanKernel kernel = scanKernelAvailable(ScanKernel::Avx2)   ? ScanKernel::Avx2
                                     : scanKernelAvailable(ScanKernel::Sse2) ? ScanKernel::Sse2
                                                                             : ScanKernel::Scalar;
    return kernel;
}

bool changeTagCaseWith(ScanKernel kernel, char16_t *data, qsizetype size, CaseMode mode,
                       Repertoire repertoire, bool inside)
{
    using namespace TagScanKernels;
    switch (kernel) {
    case ScanKernel::Reference:
        return referenceScan(data, size, mode, repertoire, inside);
    case ScanKernel::Scalar:
        return scalarScan(data, size, caseTable(mode, repertoire), inside);
    case ScanKernel::Sse2:
        return sse2Scan(data, size, mode, caseTable(mode, repertoire), inside);
    case ScanKernel::Avx2:
        return avx2Scan(data, size, mode, caseTable(mode, repertoire), inside);
    }
    // For a kernel value outside the enum, the data is left as it is and the state passed in is
    // returned.
    return inside;
}

bool changeTagCaseInPlace(char16_t *data, qsizetype size, CaseMode mode, Repertoire repertoire,
                          bool inside)
{
    return changeTagCaseWith(preferredScanKernel(), data, size, mode, repertoire, inside);
}

QString changeTagCase(QString text, CaseMode mode, Repertoire repertoire)
{
    // The scan starts outside a tag, and the returned state is dropped. data() on the non-const
    // copy makes text writable without touching the caller's string.
    changeTagCaseInPlace(reinterpret_cast<char16_t *>(text.data()), text.size(), mode, repertoire);
    return text;
}

// Only the last "<" or ">" decides the state, so the range is searched from its end. "a>b<c" gives
// true, and a range with neither keeps the state passed in.
bool tagStateAfter(const char16_t *data, qsizetype size, bool inside)
{
    for (qsizetype i = size - 1; i >= 0; --i) {
        if (data[i] == u'<')
            return true;
        if (data[i] == u'>')
            return false;
    }
    return inside;
}
