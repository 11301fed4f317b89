#pragma once

#include "engine/TagScan.h"

// The building blocks of the tag scan, shared by its scalar and vector paths.
namespace TagScanKernels {

// A 65,536-entry table of the case mapping of every unit.
const char16_t *caseTable(CaseMode mode, Repertoire repertoire);

bool scalarScan(char16_t *data, qsizetype size, const char16_t *table, bool inside);

bool sse2Available();
bool avx2Available();
bool sse2Scan(char16_t *data, qsizetype size, CaseMode mode, const char16_t *table, bool inside);
bool avx2Scan(char16_t *data, qsizetype size, CaseMode mode, const char16_t *table, bool inside);

} // namespace TagScanKernels
