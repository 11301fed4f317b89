#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// How a file's bytes were turned into text, so that the text can be written
// back the same way and every unchanged byte comes back as it was.
enum class TextEncoding : quint8 {
    Windows1252, // any bytes that are not UTF-8; each byte is one character
    Utf8,        // valid UTF-8, with or without its mark
    Utf16LE,     // first byte 0xFF or 0xFE, or 16-bit text without a mark; low byte first
    Utf16BE,     // starts FE FF, or 16-bit text without a mark; high byte first
};

struct TextFormat
{
    TextEncoding encoding = TextEncoding::Windows1252;
    // A 16-bit file of odd length ends in one byte that belongs to no
    // character; it is kept here and written back after the text.
    QByteArray oddTrailingByte;

    friend bool operator==(const TextFormat &, const TextFormat &) = default;
};

struct DecodedText
{
    QString text;
    TextFormat format;
};

// Decodes bytes that are in the given format, as decodeFileBytes decodes
// bytes it finds in that format: what encodeFileText(text, format) gives
// decodes to text again.
QString decodeAs(QByteArrayView bytes, const TextFormat &format);

// Recognises the encoding of a file's content and decodes it. Never fails:
// bytes that are neither 16-bit text nor UTF-8 are read as windows-1252.
DecodedText decodeFileBytes(QByteArrayView bytes);

// The byte order decodeFileBytes reads the bytes in when it reads them as
// 16-bit text, or std::nullopt when it reads them as UTF-8 or windows-1252.
std::optional<TextEncoding> sixteenBitEncodingOf(QByteArrayView bytes);

// The same as decodeFileBytes for content that read delivers a piece at a
// time (read(buffer, max) returns how many bytes it put there, 0 at the end,
// -1 on an error), with no more than a piece of the bytes held at once: a
// large file is never in memory as bytes and as text together, and a stream
// is read once. sizeHint: the expected size in bytes, or 0. Returns
// std::nullopt when read failed; bytesRead, when given, counts what it read.
std::optional<DecodedText> decodeFileStream(qint64 sizeHint, const std::function<qint64(char *, qint64)> &read,
                                            qsizetype pieceBytes = 8 << 20, qint64 *bytesRead = nullptr);

// Encodes text in the given format. Throws Failure when a character cannot be
// written in that encoding; no character is ever replaced by "?".
QByteArray encodeFileText(QStringView text, const TextFormat &format);

// The same bytes as encodeFileText, made a piece of about pieceChars
// characters at a time (never splitting a surrogate pair) and handed to write
// as each is made, so that a large text is never held encoded whole. Throws
// Failure as encodeFileText does, once the pieces before were written.
void encodeFileTextInPieces(QStringView text, const TextFormat &format,
                            const std::function<void(QByteArrayView)> &write, qsizetype pieceChars = 1 << 20);

// windows-1252 with each of its 256 bytes mapped to exactly one character; the
// five bytes it leaves undefined stand for U+0081, U+008D, U+008F, U+0090, U+009D.
QString decodeWindows1252(QByteArrayView bytes);
// The UTF-8 of decodeWindows1252(bytes), without the text between.
QByteArray windows1252ToUtf8(QByteArrayView bytes);
bool isWindows1252Character(char16_t c);
