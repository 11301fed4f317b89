#include "engine/TextCodec.h"

#include "engine/Failure.h"

#include <QStringDecoder>
#include <QtEndian>
#include <QStringEncoder>

#include <array>
#include <cstring>
#include <optional>

namespace {

// Characters of the bytes 0x80 to 0x9F; every other byte stands for the
// character of the same number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeDecodeTable()
{
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char16_t(b);
    return table;
}
constexpr std::array<char16_t, 256> kDecodeTable = makeDecodeTable();

// Byte for a character of the repertoire, or -1.
int windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c)
            return 0x80 + i;
    }
    return -1;
}

QByteArray encodeWindows1252(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    const char16_t *src = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            dst[i] = char(c);
            continue;
        }
        const int b = windows1252Byte(c);
        if (b < 0) {
            throw Failure(QStringLiteral("The character U+%1 cannot be written in windows-1252")
                              .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        }
        dst[i] = char(b);
    }
    return out;
}

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    if (bigEndian)
        qFromBigEndian<char16_t>(bytes.data(), units, text.data());
    else
        qFromLittleEndian<char16_t>(bytes.data(), units, text.data());
    return text;
}

QByteArray encodeUtf16(QStringView text, bool bigEndian)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    if (bigEndian)
        qToBigEndian<char16_t>(text.utf16(), text.size(), out.data());
    else
        qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data());
    return out;
}

// How much of a file's start is looked at to tell 16-bit text without a mark.
constexpr qsizetype kSniffBytes = 4096;

// 16-bit text without a byte-order mark: in the file's first bytes, at least
// three quarters of the bytes on one side of each pair are NUL (the high bytes
// of Latin text), and at most one in a hundred on the other side. A file of
// 8-bit text with a few NULs stays 8-bit. Returns the byte order it found.
std::optional<bool> unmarkedUtf16BigEndian(QByteArrayView bytes)
{
    const qsizetype pairs = qMin(bytes.size(), kSniffBytes) / 2;
    if (pairs < 2)
        return std::nullopt; // one pair tells nothing
    qsizetype evenNuls = 0, oddNuls = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        evenNuls += bytes[2 * i] == 0;
        oddNuls += bytes[2 * i + 1] == 0;
    }
    const auto most = [&](qsizetype nuls) { return nuls * 4 >= pairs * 3; };
    const auto few = [&](qsizetype nuls) { return nuls * 100 <= pairs; };
    if (most(oddNuls) && few(evenNuls))
        return false;
    if (most(evenNuls) && few(oddNuls))
        return true;
    return std::nullopt;
}

} // namespace

bool isWindows1252Character(char16_t c)
{
    return windows1252Byte(c) >= 0;
}

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(text.data());
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        dst[i] = kDecodeTable[src[i]];
    return text;
}

DecodedText decodeFileBytes(QByteArrayView bytes)
{
    DecodedText result;
    const auto first = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]);
    if (first == 0xFF || first == 0xFE) {
        const bool bigEndian = first == 0xFE && bytes.size() > 1
                               && static_cast<unsigned char>(bytes[1]) == 0xFF;
        result.format.encoding = bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
        if (bytes.size() % 2)
            result.format.oddTrailingByte = bytes.last(1).toByteArray();
        result.text = decodeUtf16(bytes.first(bytes.size() - bytes.size() % 2), bigEndian);
        return result;
    }

    if (const std::optional<bool> bigEndian = unmarkedUtf16BigEndian(bytes)) {
        result.format.encoding = *bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
        if (bytes.size() % 2)
            result.format.oddTrailingByte = bytes.last(1).toByteArray();
        result.text = decodeUtf16(bytes.first(bytes.size() - bytes.size() % 2), *bigEndian);
        return result;
    }

    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        result.format.encoding = TextEncoding::Utf8;
        result.text = std::move(text);
        return result;
    }
    result.format.encoding = TextEncoding::Windows1252;
    result.text = decodeWindows1252(bytes);
    return result;
}

QByteArray encodeFileText(QStringView text, const TextFormat &format)
{
    switch (format.encoding) {
    case TextEncoding::Windows1252:
        return encodeWindows1252(text);
    case TextEncoding::Utf8: {
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        QByteArray out = utf8.encode(text);
        if (utf8.hasError())
            throw Failure(QStringLiteral("The text holds a lone surrogate, which UTF-8 cannot hold"));
        return out;
    }
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return encodeUtf16(text, format.encoding == TextEncoding::Utf16BE) + format.oddTrailingByte;
    }
    return {};
}
