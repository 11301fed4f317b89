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
    if (repertoire == Repertoire::Windows1252 && !isWindows1252Character(mapped))
        return c;
    return mapped;
}

bool referenceScan(char16_t *data, qsizetype size, CaseMode mode, Repertoire repertoire, bool inside)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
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
    char16_t map[65536];
};

const CaseTable &buildTable(CaseMode mode, Repertoire repertoire)
{
    auto *table = new CaseTable;
    for (int c = 0; c < 65536; ++c)
        table->map[c] = referenceMapping(char16_t(c), mode, repertoire);
    return *table;
}

} // namespace

namespace TagScanKernels {

const char16_t *caseTable(CaseMode mode, Repertoire repertoire)
{
    // Built on first use and kept for the life of the program.
    static const CaseTable &upper = buildTable(CaseMode::Upper, Repertoire::Unicode);
    static const CaseTable &lower = buildTable(CaseMode::Lower, Repertoire::Unicode);
    static const CaseTable &upper1252 = buildTable(CaseMode::Upper, Repertoire::Windows1252);
    static const CaseTable &lower1252 = buildTable(CaseMode::Lower, Repertoire::Windows1252);
    const bool narrow = repertoire == Repertoire::Windows1252;
    switch (mode) {
    case CaseMode::Upper:
        return (narrow ? upper1252 : upper).map;
    case CaseMode::Lower:
        return (narrow ? lower1252 : lower).map;
    }
    return nullptr;
}

bool scalarScan(char16_t *data, qsizetype size, const char16_t *table, bool inside)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (!inside) {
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
    return inside;
}

bool changeTagCaseInPlace(char16_t *data, qsizetype size, CaseMode mode, Repertoire repertoire,
                          bool inside)
{
    return changeTagCaseWith(preferredScanKernel(), data, size, mode, repertoire, inside);
}

QString changeTagCase(QString text, CaseMode mode, Repertoire repertoire)
{
    changeTagCaseInPlace(reinterpret_cast<char16_t *>(text.data()), text.size(), mode, repertoire);
    return text;
}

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
