#pragma once

#include "engine/CaseMode.h"
#include "engine/FileExists.h"
#include "engine/FileIdentity.h"
#include "engine/TagScan.h"
#include "engine/TextCodec.h"

#include <QString>

class ConversionPrefetch;
class ResultsStore;
class OpenFile;

// A file's whole content as text.
struct FileText
{
    QString text;
    TextFormat format;
    bool zeroLength = false; // the file had no bytes; text is then "empty file"
    FileIdentity identity;   // the version of the file that was read
    bool changed = false;    // converting it changed its text
    QString original;        // the text before converting, when it was asked for
    QByteArray prepared;     // what a run made of the file where it was read (see ConversionPrefetch)
    FileEntry entry;
    // Converted on its bytes (see ReadAndConvertKeepingBytes): bytes holds
    // the file as it is saved, in format's encoding, and text is empty.
    bool keptAsBytes = false;
    QByteArray bytes;
};

namespace ChangeCase {

// The largest file that is read: its text must fit in 32-bit character counts.
constexpr qint64 kMaxFileBytes = 0x7FFFFFFF;

// Reads a whole file. A path that does not exist gives the empty text, a file
// of 0 bytes the text "empty file". Throws Failure when the path exists but
// cannot be read as a file.
FileText ReadTextFile(const QString &path);

// Reads a listed file for conversion. The same as ReadTextFile, except that a
// file that no longer exists is a failure: its empty text would otherwise be
// saved over whatever has its name in the output folder.
FileText ReadListedFile(const QString &path);
// The same, always decoded a piece at a time, so that the bytes and the text
// of the file are never in memory together.
FileText ReadListedFileInPieces(const QString &path);
// The same as bytes, whole: bytes receives the content as read (empty for a
// file of 0 bytes) and the text stays empty, where the system lets the file
// be read so; elsewhere it comes as text, bytes empty.
FileText ReadListedFileBytes(const QString &path, QByteArray *bytes);

// Replaces the file at path with text in the given format: a save of one file,
// by the rules of SaveBatch. Throws Failure.
void WriteTextFile(const QString &path, const QString &text, const TextFormat &format);

// Changes the case of the tags of a file's text in place, mapping only to
// characters the file's encoding can hold.
// With options.namesOnly only tag and attribute names change (see NameCase.h).
void ConvertText(QString &text, const TextFormat &format, const ConversionOptions &options);
// The same, and tells whether anything changed, with no copy of the text.
// The whole-tag conversion is changeTagCaseInPlace with RepertoireOf(format).
bool ConvertTextAndTellChange(QString &text, const TextFormat &format, const ConversionOptions &options);
Repertoire RepertoireOf(const TextFormat &format);

// Converts a file's content as read to the bytes a run writes for it: what
// decodeFileBytes, ConvertTextAndTellChange and encodeFileText give, done on
// the bytes themselves where the encoding allows (see ByteCase.h). Returns
// whether anything changed; format receives the file's format. Throws Failure
// when the converted text cannot be written in the file's encoding.
bool ConvertFileBytes(QByteArray &bytes, const ConversionOptions &options, TextFormat *format);

// A listed file read and converted, as the bytes to write.
struct ConvertedFile
{
    QByteArray bytes;        // what to write: the content as read when nothing changed
    // A file too large to hold as bytes and text together is read a piece at
    // a time as text, and stays text: bytes is then empty.
    QString text;
    bool asText = false;
    TextFormat format;
    bool zeroLength = false; // the file had no bytes
    bool changed = false;
    // The bytes were converted as bytes (see ByteCase.h): bytes then has the
    // length of the content as read, with its line breaks at the same offsets.
    bool sameLayout = false;
    QByteArray original;     // with keepOriginalUpTo: the content as read, when it changed
    FileIdentity identity;   // the version of the file that was read
    FileEntry entry;
};
// Reads a listed file as ReadListedFile does (the same failures) and converts
// it with ConvertFileBytes. original receives the bytes as read of a file of
// at most keepOriginalUpTo bytes (a copy only when they change). keepOpen,
// when given, receives the file read, still open.
ConvertedFile ReadAndConvertListedFile(const QString &path, const ConversionOptions &options,
                                       qint64 keepOriginalUpTo = -1, OpenFile *keepOpen = nullptr);

// Reads a listed file as ReadListedFile does (the same failures) and
// converts it, keeping it as bytes where convertFileBytes can convert them,
// as the text ReadListedFile and ConvertTextAndTellChange give elsewhere (a
// 16-bit file, a large file, a mapping that changes a sequence's length).
// Either way the file saves to the same bytes, and shows the same text.
FileText ReadAndConvertKeepingBytes(const QString &path, const ConversionOptions &options);

// Converts one file of the run (number counts from 1) and files the result in
// the store and in Globals::ConvertedTexts. Reports its own failures. A run
// passes the files it has read ahead in prefetch.
void ChangeTagCase(const QString &path, int number, ResultsStore &store, const ConversionOptions &options,
                   ConversionPrefetch *prefetch = nullptr, const QString &folder = {});

// The text that a file of 0 bytes reads as.
QString emptyFileText();

} // namespace ChangeCase
