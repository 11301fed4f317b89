#pragma once

#include "engine/CaseMode.h"
#include "engine/TextCodec.h"

#include <QByteArray>
#include <QByteArrayView>

// Converting a file's bytes without decoding them: for UTF-8 (with or without
// its mark) and windows-1252 files, the same bytes that decodeFileBytes, then
// ChangeCase::ConvertText with the file's format, then encodeFileText give,
// in every mode. ASCII letters inside tags are flipped a block at a time; a
// non-ASCII character inside a tag goes through the text conversion's own
// case table (windows-1252 through a 256-entry table made from it). Where the
// bytes cannot give the text conversion's result (a mapping that changes the
// length of a UTF-8 sequence, such as dotless i to I or the Kelvin sign to k;
// 16-bit files; a names-only conversion the tree builder could tell apart),
// the answer is NeedsText and the bytes are left as they were.

enum class ByteConversion : quint8 {
    Converted, // some bytes changed; bytes holds the converted file
    Unchanged, // converting changes nothing; bytes is as it was
    NeedsText, // decode, convert and encode instead; bytes is as it was
};

// format, when given, receives the encoding that decodeFileBytes finds (for
// Converted and Unchanged: UTF-8 or windows-1252).
ByteConversion convertFileBytes(QByteArray &bytes, const ConversionOptions &options, TextFormat *format = nullptr);

// The implementations behind convertFileBytes, for tests and benchmarks.
enum class ByteKernel : quint8 {
    Reference, // one byte or sequence at a time
    Vector,    // 64 bytes at a time where the processor has AVX2, else the reference
};
ByteConversion convertFileBytesWith(ByteKernel kernel, QByteArray &bytes, const ConversionOptions &options,
                                    TextFormat *format = nullptr);

// Whether decodeFileBytes reads bytes that are not 16-bit text as UTF-8
// (rather than windows-1252): well-formed UTF-8, nothing above U+10FFFF, no
// surrogates, no overlong forms, no sequence cut off at the end.
bool isWellFormedUtf8(QByteArrayView bytes);
bool isWellFormedUtf8With(ByteKernel kernel, QByteArrayView bytes);
