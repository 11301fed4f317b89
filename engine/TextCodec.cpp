#include "engine/TextCodec.h"

#include "engine/Failure.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// of Latin text), and at most one in a hundred on the other side. Text mostly
// in other scripts (Chinese, say) has fewer, and more on the other side (from
// characters such as U+4E00): it is taken as 16-bit when at least one pair in
// eight has its NUL on the one side, four times as many as on the other, and
// its markup stands in it as 16-bit characters: a "<" and a ">" each paired
// with a NUL. A file of 8-bit text with a few NULs stays 8-bit. Returns the
// byte order it found.
std::optional<bool> unmarkedUtf16BigEndian(QByteArrayView bytes)
{
    const qsizetype pairs = qMin(bytes.size(), kSniffBytes) / 2;
    if (pairs < 2)
        return std::nullopt; // one pair tells nothing
    if (!std::memchr(bytes.data(), 0, size_t(2 * pairs)))
        return std::nullopt; // the usual case, found at once
    qsizetype evenNuls = 0, oddNuls = 0;
    bool evenMarkup[2] = {}, oddMarkup[2] = {}; // "<" and ">" with a NUL after (even) or before (odd)
    for (qsizetype i = 0; i < pairs; ++i) {
        const char even = bytes[2 * i], odd = bytes[2 * i + 1];
        evenNuls += even == 0;
        oddNuls += odd == 0;
        if (odd == 0 && (even == '<' || even == '>'))
            evenMarkup[even == '>'] = true;
        if (even == 0 && (odd == '<' || odd == '>'))
            oddMarkup[odd == '>'] = true;
    }
    const auto most = [&](qsizetype nuls) { return nuls * 4 >= pairs * 3; };
    const auto some = [&](qsizetype nuls) { return nuls * 8 >= pairs; };
    const auto few = [&](qsizetype nuls) { return nuls * 100 <= pairs; };
    const auto markup = [&](qsizetype nuls, qsizetype otherNuls, const bool (&found)[2]) {
        return some(nuls) && otherNuls * 4 <= nuls && found[0] && found[1];
    };
    if ((most(oddNuls) && few(evenNuls)) || markup(oddNuls, evenNuls, evenMarkup))
        return false;
    if ((most(evenNuls) && few(oddNuls)) || markup(evenNuls, oddNuls, oddMarkup))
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

QByteArray windows1252ToUtf8(QByteArrayView bytes)
{
    QByteArray utf8(3 * bytes.size(), Qt::Uninitialized); // a character of the code page takes at most 3 bytes
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    auto *dst = reinterpret_cast<unsigned char *>(utf8.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII, 16 bytes at a time.
        while (i + 16 <= n) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), block);
            const unsigned high = unsigned(_mm_movemask_epi8(block));
            if (high != 0) {
                const int ascii = std::countr_zero(high);
                i += ascii;
                dst += ascii;
                break;
            }
            i += 16;
            dst += 16;
        }
#endif
        if (i == n)
            break;
        const char16_t c = kDecodeTable[src[i++]];
        if (c < 0x80) {
            *dst++ = uchar(c);
        } else if (c < 0x800) {
            *dst++ = uchar(0xC0 | (c >> 6));
            *dst++ = uchar(0x80 | (c & 0x3F));
        } else {
            *dst++ = uchar(0xE0 | (c >> 12));
            *dst++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *dst++ = uchar(0x80 | (c & 0x3F));
        }
    }
    utf8.resize(dst - reinterpret_cast<unsigned char *>(utf8.data()));
    return utf8;
}

std::optional<TextEncoding> sixteenBitEncodingOf(QByteArrayView bytes)
{
    const auto first = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]);
    if (first == 0xFF || first == 0xFE) {
        const bool bigEndian = first == 0xFE && bytes.size() > 1
                               && static_cast<unsigned char>(bytes[1]) == 0xFF;
        return bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
    }
    if (const std::optional<bool> bigEndian = unmarkedUtf16BigEndian(bytes))
        return *bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
    return std::nullopt;
}

namespace {
// Decodes UTF-8 with its mark kept as U+FEFF, so that encoding gives it back;
// ok tells whether the bytes were well-formed.
QString decodeUtf8(QByteArrayView bytes, bool *ok)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    *ok = !utf8.hasError();
    return text;
}
} // namespace

QString decodeAs(QByteArrayView bytes, const TextFormat &format)
{
    bool ok = true;
    switch (format.encoding) {
    case TextEncoding::Windows1252:
        return decodeWindows1252(bytes);
    case TextEncoding::Utf8:
        return decodeUtf8(bytes, &ok);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        break;
    }
    // 16-bit text is recognised by its bytes, as it was when it was read.
    return decodeFileBytes(bytes).text;
}

DecodedText decodeFileBytes(QByteArrayView bytes)
{
    DecodedText result;
    if (const std::optional<TextEncoding> sixteenBit = sixteenBitEncodingOf(bytes)) {
        result.format.encoding = *sixteenBit;
        if (bytes.size() % 2)
            result.format.oddTrailingByte = bytes.last(1).toByteArray();
        result.text = decodeUtf16(bytes.first(bytes.size() - bytes.size() % 2), *sixteenBit == TextEncoding::Utf16BE);
        return result;
    }

    bool wellFormed = false;
    QString text = decodeUtf8(bytes, &wellFormed);
    if (wellFormed) {
        result.format.encoding = TextEncoding::Utf8;
        result.text = std::move(text);
        return result;
    }
    result.format.encoding = TextEncoding::Windows1252;
    result.text = decodeWindows1252(bytes);
    return result;
}

namespace {

// How many of the first size bytes end in a complete UTF-8 sequence: a
// sequence cut by the end of a piece waits for the next piece.
qsizetype completeUtf8(const char *data, qsizetype size)
{
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return back < length ? size - back : size;
    }
    return size;
}

// A text that grows into its storage, allocated once for the expected size.
class TextBuilder
{
public:
    // A little more than expected, for a decoder that asks for room ahead.
    explicit TextBuilder(qint64 expectedUnits)
        : m_text(qsizetype(qMax<qint64>(expectedUnits, 0) + 16), Qt::Uninitialized)
    {
    }
    // Room for n more units.
    char16_t *room(qsizetype n)
    {
        if (m_size + n > m_text.size())
            m_text.resize(m_size + n);
        return reinterpret_cast<char16_t *>(m_text.data()) + m_size;
    }
    void grow(qsizetype n) { m_size += n; }
    qsizetype size() const { return m_size; }
    void truncate(qsizetype n) { m_size = n; }
    char16_t *data() { return reinterpret_cast<char16_t *>(m_text.data()); }
    QString take()
    {
        m_text.truncate(m_size);
        return std::move(m_text);
    }

private:
    QString m_text;
    qsizetype m_size = 0;
};

// Turns the first units of text, decoded from bytes of valid UTF-8, into
// the windows-1252 reading of the same bytes, in place. Each character takes
// as many units as its UTF-8 bytes, never fewer, so working from the end
// down writes no unit before it has been read.
void utf8PrefixToWindows1252(TextBuilder &text, qsizetype units, qint64 bytes)
{
    text.room(qsizetype(bytes) - units);
    char16_t *data = text.data();
    qsizetype read = units, write = qsizetype(bytes);
    while (read > 0) {
        char32_t c = data[--read];
        if (QChar::isLowSurrogate(c) && read > 0 && QChar::isHighSurrogate(data[read - 1]))
            c = QChar::surrogateToUcs4(data[--read], char16_t(c));
        unsigned char utf8[4];
        int length = 0;
        if (c < 0x80) {
            utf8[length++] = uchar(c);
        } else if (c < 0x800) {
            utf8[length++] = uchar(0xC0 | c >> 6);
            utf8[length++] = uchar(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8[length++] = uchar(0xE0 | c >> 12);
            utf8[length++] = uchar(0x80 | (c >> 6 & 0x3F));
            utf8[length++] = uchar(0x80 | (c & 0x3F));
        } else {
            utf8[length++] = uchar(0xF0 | c >> 18);
            utf8[length++] = uchar(0x80 | (c >> 12 & 0x3F));
            utf8[length++] = uchar(0x80 | (c >> 6 & 0x3F));
            utf8[length++] = uchar(0x80 | (c & 0x3F));
        }
        while (length > 0)
            data[--write] = kDecodeTable[utf8[--length]];
    }
    text.truncate(qsizetype(bytes));
}

} // namespace

std::optional<DecodedText> decodeFileStream(qint64 sizeHint, const std::function<qint64(char *, qint64)> &read,
                                            qsizetype pieceBytes, qint64 *bytesRead)
{
    QByteArray piece(qMax(pieceBytes, kSniffBytes), Qt::Uninitialized);
    qint64 total = 0;
    bool atEnd = false;
    // Fills the piece after the kept bytes at its start; returns its bytes, or -1.
    const auto fill = [&](qsizetype kept) -> qsizetype {
        qsizetype have = kept;
        while (have < piece.size()) {
            const qint64 got = read(piece.data() + have, piece.size() - have);
            if (got < 0)
                return -1;
            if (got == 0) {
                atEnd = true;
                break;
            }
            have += got;
            total += got;
        }
        if (bytesRead)
            *bytesRead = total;
        return have;
    };

    DecodedText result;
    qsizetype have = fill(0);
    if (have < 0)
        return std::nullopt;
    const auto first = have == 0 ? 0 : static_cast<unsigned char>(piece[0]);
    std::optional<bool> bigEndian;
    if (first == 0xFF || first == 0xFE)
        bigEndian = first == 0xFE && have > 1 && static_cast<unsigned char>(piece[1]) == 0xFF;
    else
        bigEndian = unmarkedUtf16BigEndian(QByteArrayView(piece.constData(), have));

    if (bigEndian) {
        result.format.encoding = *bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
        TextBuilder text(sizeHint / 2);
        for (;;) {
            const qsizetype even = have - have % 2;
            const QString part = decodeUtf16(QByteArrayView(piece.constData(), even), *bigEndian);
            std::memcpy(text.room(part.size()), part.utf16(), size_t(part.size()) * 2);
            text.grow(part.size());
            const qsizetype kept = have - even;
            if (kept)
                piece[0] = piece[even];
            if (atEnd) {
                if (kept)
                    result.format.oddTrailingByte = QByteArray(1, piece[0]);
                break;
            }
            if ((have = fill(kept)) < 0)
                return std::nullopt;
        }
        result.text = text.take();
        return result;
    }

    TextBuilder text(sizeHint);
    bool utf8 = true;
    qint64 decodedBytes = 0; // the bytes before the piece, all valid UTF-8 so far
    for (QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);;) {
        const qsizetype complete = atEnd ? have : completeUtf8(piece.constData(), have);
        const qsizetype unitsBefore = text.size();
        auto *start = reinterpret_cast<QChar *>(text.room(decoder.requiredSpace(complete)));
        text.grow(decoder.appendToBuffer(start, QByteArrayView(piece.constData(), complete)) - start);
        if (decoder.hasError()) {
            // Any bytes that are not UTF-8 are windows-1252, one character each:
            // the text so far is read again that way, and the rest as it comes.
            utf8 = false;
            text.truncate(unitsBefore);
            utf8PrefixToWindows1252(text, unitsBefore, decodedBytes);
            for (;;) {
                char16_t *dst = text.room(have);
                const auto *src = reinterpret_cast<const unsigned char *>(piece.constData());
                for (qsizetype i = 0; i < have; ++i)
                    dst[i] = kDecodeTable[src[i]];
                text.grow(have);
                if (atEnd)
                    break;
                if ((have = fill(0)) < 0)
                    return std::nullopt;
            }
            break;
        }
        decodedBytes += complete;
        const qsizetype kept = have - complete;
        std::memmove(piece.data(), piece.constData() + complete, size_t(kept));
        if (atEnd)
            break;
        if ((have = fill(kept)) < 0)
            return std::nullopt;
    }
    result.format.encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    result.text = text.take();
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

void encodeFileTextInPieces(QStringView text, const TextFormat &format,
                            const std::function<void(QByteArrayView)> &write, qsizetype pieceChars)
{
    TextFormat pieceFormat = format;
    pieceFormat.oddTrailingByte.clear();
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype size = qMin(pieceChars, text.size() - at);
        if (at + size < text.size() && size > 1 && text.at(at + size - 1).isHighSurrogate())
            --size;
        const QByteArray piece = encodeFileText(text.sliced(at, size), pieceFormat);
        at += size;
        write(piece);
    }
    if (!format.oddTrailingByte.isEmpty())
        write(format.oddTrailingByte);
}
