// Whole-tag conversion on bytes. The vector path works like the 16-bit tag
// scan (TagScanSimd.cpp), on blocks of 64 bytes with one bit per byte: "<"
// and ">" masks, a carry chain for the inside-a-tag state, the ASCII letters
// flipped in the registers. A UTF-8 sequence cannot hold a "<" or ">" byte,
// so the state found on bytes is the state of the characters. Non-ASCII bytes
// inside a tag are few and go one at a time through the same mapping as the
// reference.
#include "engine/ByteCase.h"

#include "engine/NameCase.h"
#include "engine/TagScanKernels.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#define QUILLMARK_X86 1
#include <immintrin.h>
#endif

namespace {

// ---- UTF-8 ---------------------------------------------------------------------

qsizetype sequenceLength(uchar lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Maps the well-formed sequence at src (its lead not ASCII) through table
// into dst. Returns false when the mapped character needs another number of
// bytes. Four-byte sequences stand for surrogate pairs in the text, whose
// halves the text conversion leaves as they are.
bool mapSequence(const uchar *src, uchar *dst, qsizetype length, const char16_t *table, bool &changed)
{
    char32_t c;
    if (length == 2) {
        c = char32_t(src[0] & 0x1F) << 6 | (src[1] & 0x3F);
    } else if (length == 3) {
        c = char32_t(src[0] & 0x0F) << 12 | char32_t(src[1] & 0x3F) << 6 | (src[2] & 0x3F);
    } else {
        std::memmove(dst, src, size_t(length));
        return true;
    }
    const char16_t m = table[c];
    if (m == c) {
        std::memmove(dst, src, size_t(length));
        return true;
    }
    const qsizetype mappedLength = m < 0x80 ? 1 : m < 0x800 ? 2 : 3;
    if (mappedLength != length || (m >= 0xD800 && m <= 0xDFFF))
        return false;
    if (length == 2) {
        dst[0] = uchar(0xC0 | (m >> 6));
        dst[1] = uchar(0x80 | (m & 0x3F));
    } else {
        dst[0] = uchar(0xE0 | (m >> 12));
        dst[1] = uchar(0x80 | ((m >> 6) & 0x3F));
        dst[2] = uchar(0x80 | (m & 0x3F));
    }
    changed = true;
    return true;
}

// The reference for UTF-8, from a sequence boundary: src to dst (which may be
// the same). Returns false when the bytes cannot give the text's result.
bool scalarUtf8(const uchar *src, uchar *dst, qsizetype from, qsizetype size, const char16_t *table, bool inside,
                bool &changed)
{
    for (qsizetype i = from; i < size;) {
        const uchar c = src[i];
        if (!inside || c == '>' || c < 0x80) {
            uchar out = c;
            if (!inside)
                inside = c == '<';
            else if (c == '>')
                inside = false;
            else if (table[c] < 0x80)
                out = uchar(table[c]);
            else
                return false;
            changed |= out != c;
            dst[i++] = out;
            continue;
        }
        const qsizetype length = sequenceLength(c);
        if (!mapSequence(src + i, dst + i, length, table, changed))
            return false;
        i += length;
    }
    return true;
}

// ---- windows-1252 --------------------------------------------------------------

using ByteTable = std::array<uchar, 256>;

// Each byte's character mapped as the text conversion maps it, and written back.
ByteTable buildByteTable(CaseMode mode)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString characters = decodeWindows1252(all);
    const char16_t *table = TagScanKernels::caseTable(mode, Repertoire::Windows1252);
    ByteTable bytes{};
    for (int b = 0; b < 256; ++b) {
        const char16_t mapped = table[characters.at(b).unicode()];
        const qsizetype back = characters.indexOf(QChar(mapped));
        // The repertoire rule keeps every mapping inside windows-1252.
        bytes[b] = back < 0 ? uchar(b) : uchar(back);
    }
    return bytes;
}

// Built on first use: a run builds only its own mode's tables.
template <CaseMode Mode>
const ByteTable &byteTableOf()
{
    static const ByteTable table = buildByteTable(Mode);
    return table;
}

const ByteTable &byteTable(CaseMode mode)
{
    switch (mode) {
    case CaseMode::Upper:
        return byteTableOf<CaseMode::Upper>();
    case CaseMode::Lower:
        return byteTableOf<CaseMode::Lower>();
    }
    return byteTableOf<CaseMode::Upper>();
}

void scalarWindows1252(uchar *data, qsizetype from, qsizetype size, const ByteTable &table, bool inside, bool &changed)
{
    for (qsizetype i = from; i < size; ++i) {
        const uchar c = data[i];
        if (!inside) {
            inside = c == '<';
        } else if (c == '>') {
            inside = false;
        } else {
            data[i] = table[c];
            changed |= data[i] != c;
        }
    }
}

// ---- the vector path -------------------------------------------------------------

#ifdef QUILLMARK_X86

bool avx2Available()
{
    return __builtin_cpu_supports("avx2");
}

// Bit k: byte k is inside a tag once it has been read; carry is the state
// before the block and after it.
inline uint64_t insideMask(uint64_t lt, uint64_t gt, bool &carry)
{
    const uint64_t a = ~gt;
    const uint64_t b = lt;
    uint64_t partial, sum;
    const bool over1 = __builtin_add_overflow(a, b, &partial);
    const bool over2 = __builtin_add_overflow(partial, uint64_t(carry), &sum);
    carry = over1 || over2;
    return ((sum ^ a ^ b) >> 1) | (uint64_t(carry) << 63);
}

__attribute__((target("avx2"))) inline __m256i expandMask(uint32_t bits)
{
    // Byte k of the result is all ones when bit k is set.
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int(bits)),
                                               _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i select = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
}

__attribute__((target("avx2"))) inline uint64_t bits(__m256i m)
{
    return uint64_t(uint32_t(_mm256_movemask_epi8(m)));
}

// src to dst (the same for windows-1252). Returns false when the bytes cannot
// give the text's result.
__attribute__((target("avx2"))) bool avx2Convert(const uchar *src, uchar *dst, qsizetype size, CaseMode mode,
                                                 bool utf8, const char16_t *table, const ByteTable &bytes,
                                                 bool &changed)
{
    const __m256i lessThan = _mm256_set1_epi8('<');
    const __m256i greaterThan = _mm256_set1_epi8('>');
    const __m256i continuationAbove = _mm256_set1_epi8(char(0xC0)); // signed: 0x80..0xBF lie below
    const AsciiLettersChanged letters = asciiLettersChangedBy(mode);
    const __m256i first = _mm256_set1_epi8(char(letters.first - 1));
    const __m256i last = _mm256_set1_epi8(char(letters.last + 1));
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    constexpr qsizetype kBlock = 64;

    bool inside = false;
    __m256i flipped = _mm256_setzero_si256();
    // A sequence mapped at the end of a block reaches into the next one,
    // which the next store overwrites: its bytes there are put back after it.
    std::array<uchar, 3> spill{};
    qsizetype spillSize = 0;
    qsizetype i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32));
        const uint64_t lt = bits(_mm256_cmpeq_epi8(v0, lessThan)) | bits(_mm256_cmpeq_epi8(v1, lessThan)) << 32;
        const uint64_t gt = bits(_mm256_cmpeq_epi8(v0, greaterThan)) | bits(_mm256_cmpeq_epi8(v1, greaterThan)) << 32;
        const uint64_t high = bits(v0) | bits(v1) << 32;
        const uint64_t mask = insideMask(lt, gt, inside);
        const __m256i in[2] = {v0, v1};
        for (int r = 0; r < 2; ++r) {
            // Signed compares: bytes from 0x80 up are negative and never letters.
            const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(in[r], first), _mm256_cmpgt_epi8(last, in[r]));
            const __m256i flip = _mm256_and_si256(_mm256_and_si256(letter, expandMask(uint32_t(mask >> (32 * r)))), caseBit);
            flipped = _mm256_or_si256(flipped, flip);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 32 * r), _mm256_xor_si256(in[r], flip));
        }
        if (spillSize) {
            std::memcpy(dst + i, spill.data(), size_t(spillSize));
            spillSize = 0;
        }
        uint64_t others = mask & high;
        if (!others)
            continue;
        if (!utf8) {
            for (; others; others &= others - 1) {
                const qsizetype at = i + __builtin_ctzll(others);
                const uchar c = src[at]; // dst may be src
                dst[at] = bytes[c];
                changed |= dst[at] != c;
            }
            continue;
        }
        const uint64_t continuation = bits(_mm256_cmpgt_epi8(continuationAbove, v0))
                                      | bits(_mm256_cmpgt_epi8(continuationAbove, v1)) << 32;
        for (others &= ~continuation; others; others &= others - 1) {
            const qsizetype at = i + __builtin_ctzll(others);
            const qsizetype length = sequenceLength(src[at]);
            if (!mapSequence(src + at, dst + at, length, table, changed))
                return false;
            if (at + length > i + kBlock) {
                spillSize = at + length - (i + kBlock);
                std::memcpy(spill.data(), dst + i + kBlock, size_t(spillSize));
            }
        }
    }
    changed |= !_mm256_testz_si256(flipped, flipped);
    if (spillSize) {
        std::memcpy(dst + i, spill.data(), size_t(spillSize));
        i += spillSize; // continuation bytes: no "<" or ">" among them
    }
    if (utf8)
        return scalarUtf8(src, dst, i, size, table, inside, changed);
    scalarWindows1252(dst, i, size, bytes, inside, changed);
    return true;
}

#else

bool avx2Available()
{
    return false;
}
bool avx2Convert(const uchar *, uchar *, qsizetype, CaseMode, bool, const char16_t *, const ByteTable &, bool &)
{
    return false;
}

#endif

// ---- names only --------------------------------------------------------------------

// Each byte to the unit of the same value, and back: plain loops over
// pointers that cannot alias, which the compiler turns into vector code.
void widen(const uchar *__restrict src, char16_t *__restrict dst, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = src[i];
}

void narrow(const char16_t *__restrict src, uchar *__restrict dst, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = uchar(src[i]);
}

// Each byte becomes one 16-bit unit of the same value, and the names-only
// conversion runs on those units: it changes ASCII letters only and decides
// on ASCII characters, on whether a character is ASCII, and on whether two
// names are the same, all of which the bytes keep. One thing they do not: a
// NUL in a tag name stands for U+FFFD, which in UTF-8 is three bytes, so a
// file with both is left to the text.
// A large file's names are found in its bytes themselves, taken as those
// units, so no units are made: the bytes and the tree builder's stack and
// list are all it holds.
ByteConversion convertLargeNames(QByteArray &bytes, CaseMode mode, NameKernel kernel)
{
    const bool changed = changeNameCaseInPlace(reinterpret_cast<uchar *>(bytes.data()), bytes.size(), mode, kernel);
    return changed ? ByteConversion::Converted : ByteConversion::Unchanged;
}

ByteConversion convertNames(QByteArray &bytes, CaseMode mode, bool utf8, NameKernel kernel)
{
    const qsizetype size = bytes.size();
    if (utf8 && bytes.contains('\0') && bytes.contains("\xEF\xBF\xBD"))
        return ByteConversion::NeedsText;
    // Kept per thread between files of a run, unless a file was large.
    constexpr qsizetype kKeepUnits = 16 << 20;
    if (size > kKeepUnits && bytes.isDetached())
        return convertLargeNames(bytes, mode, kernel);
    thread_local std::vector<char16_t> wide;
    if (qsizetype(wide.size()) < size)
        wide.resize(size_t(size));
    char16_t *const units = wide.data();
    widen(reinterpret_cast<const uchar *>(bytes.constData()), units, size);
    const bool changed = changeNameCaseInPlace(units, size, mode, kernel);
    if (changed)
        narrow(units, reinterpret_cast<uchar *>(bytes.data()), size);
    if (qsizetype(wide.size()) > kKeepUnits)
        std::vector<char16_t>().swap(wide);
    return changed ? ByteConversion::Converted : ByteConversion::Unchanged;
}

} // namespace

namespace {

// One sequence at a time, past runs of ASCII 8 bytes at a time.
bool scalarWellFormedUtf8(const uchar *p, const uchar *const end)
{
    while (p < end) {
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The second byte's range depends on the first: no overlong forms,
        // no surrogates, nothing above U+10FFFF.
        uchar low = 0x80, high = 0xBF;
        qsizetype length;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (qsizetype k = 2; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

#ifdef QUILLMARK_X86

// Sixteen bytes, twice: a table for _mm256_shuffle_epi8 in both lanes.
__attribute__((target("avx2"))) inline __m256i laneTable(const std::array<uint8_t, 16> &t)
{
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data()));
    return _mm256_broadcastsi128_si256(half);
}

// The bytes of input moved up by N, the last N of previous coming first.
template <int N>
__attribute__((target("avx2"))) inline __m256i previous(__m256i input, __m256i previousInput)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previousInput, input, 0x21), 16 - N);
}

// Well-formed UTF-8 checked 32 bytes at a time by looking up each pair of
// bytes in three tables (the first byte's high and low half, the second's
// high half), whose bits stand for the faults that pair can show; a third or
// fourth byte of a sequence is checked against the lead two or three before.
// Returns where the reference should go on from (the start of the last
// sequence, which may run past the blocks), or -1 where a fault was found.
__attribute__((target("avx2"))) qsizetype avx2WellFormedUtf8(const uchar *data, qsizetype size)
{
    constexpr uint8_t tooShort = 1 << 0;   // a lead without its continuation, or a lead after a lead
    constexpr uint8_t tooLong = 1 << 1;    // ASCII followed by a continuation
    constexpr uint8_t overlong3 = 1 << 2;  // 11100000 100xxxxx
    constexpr uint8_t tooLarge = 1 << 3;   // 11110100 1001xxxx, 11110100 101xxxxx, 11110101 and above
    constexpr uint8_t surrogate = 1 << 4;  // 11101101 101xxxxx
    constexpr uint8_t overlong2 = 1 << 5;  // 1100000x 10xxxxxx
    constexpr uint8_t large1000 = 1 << 6;  // 11110101 and above, then 1000xxxx
    constexpr uint8_t overlong4 = 1 << 6;  // 11110000 1000xxxx
    constexpr uint8_t twoConts = 1 << 7;   // two continuations: right only as a third or fourth byte
    constexpr uint8_t carry = tooShort | tooLong | twoConts;
    const __m256i firstHigh = laneTable({tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
                                         twoConts, twoConts, twoConts, twoConts, tooShort | overlong2, tooShort,
                                         tooShort | overlong3 | surrogate,
                                         tooShort | tooLarge | large1000 | overlong4});
    constexpr uint8_t beyond = carry | tooLarge | large1000;
    const __m256i firstLow = laneTable({carry | overlong3 | overlong2 | overlong4, carry | overlong2, carry, carry,
                                        carry | tooLarge, beyond, beyond, beyond, beyond, beyond, beyond, beyond,
                                        beyond, beyond | surrogate, beyond, beyond});
    constexpr uint8_t cont8 = tooLong | overlong2 | twoConts | overlong3 | large1000 | overlong4;
    constexpr uint8_t cont9 = tooLong | overlong2 | twoConts | overlong3 | tooLarge;
    constexpr uint8_t contAB = tooLong | overlong2 | twoConts | surrogate | tooLarge;
    const __m256i secondHigh = laneTable({tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
                                          cont8, cont9, contAB, contAB, tooShort, tooShort, tooShort, tooShort});
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const __m256i thirdLead = _mm256_set1_epi8(char(0xE0 - 1));
    const __m256i fourthLead = _mm256_set1_epi8(char(0xF0 - 1));
    const __m256i highBit = _mm256_set1_epi8(char(0x80));
    const __m256i zero = _mm256_setzero_si256();

    __m256i previousInput = zero, error = zero;
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
        if (_mm256_movemask_epi8(input) == 0 && _mm256_movemask_epi8(previousInput) == 0) {
            previousInput = input; // ASCII after ASCII
            continue;
        }
        const __m256i prev1 = previous<1>(input, previousInput);
        const __m256i faults =
            _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), lowNibble)),
                                              _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, lowNibble))),
                             _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(input, 4), lowNibble)));
        const __m256i third = _mm256_subs_epu8(previous<2>(input, previousInput), thirdLead);
        const __m256i fourth = _mm256_subs_epu8(previous<3>(input, previousInput), fourthLead);
        const __m256i mustContinue = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_or_si256(third, fourth), zero), highBit);
        error = _mm256_or_si256(error, _mm256_xor_si256(mustContinue, faults));
        if (!_mm256_testz_si256(error, error))
            return -1;
        previousInput = input;
    }
    // The pairs inside the blocks are checked; a sequence whose lead is in
    // their last three bytes may run past them, and is checked whole by the
    // reference.
    if (i >= 1 && data[i - 1] >= 0xC0)
        return i - 1;
    if (i >= 2 && data[i - 2] >= 0xE0)
        return i - 2;
    if (i >= 3 && data[i - 3] >= 0xF0)
        return i - 3;
    return i;
}

#endif

} // namespace

bool isWellFormedUtf8With(ByteKernel kernel, QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype from = 0;
#ifdef QUILLMARK_X86
    if (kernel == ByteKernel::Vector && avx2Available()) {
        from = avx2WellFormedUtf8(data, bytes.size());
        if (from < 0)
            return false;
    }
#else
    Q_UNUSED(kernel);
#endif
    return scalarWellFormedUtf8(data + from, data + bytes.size());
}

bool isWellFormedUtf8(QByteArrayView bytes)
{
    return isWellFormedUtf8With(ByteKernel::Vector, bytes);
}

ByteConversion convertFileBytesWith(ByteKernel kernel, QByteArray &bytes, const ConversionOptions &options,
                                    TextFormat *format)
{
    if (sixteenBitEncodingOf(bytes))
        return ByteConversion::NeedsText;
    const bool utf8 = isWellFormedUtf8With(kernel, bytes);
    if (format)
        *format = TextFormat{utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252, {}};
    if (bytes.isEmpty())
        return ByteConversion::Unchanged;
    if (options.namesOnly)
        return convertNames(bytes, options.mode, utf8, kernel == ByteKernel::Vector ? NameKernel::Fast : NameKernel::Reference);

    const bool vector = kernel == ByteKernel::Vector && avx2Available();
    bool changed = false;
    if (!utf8) {
        // Every mapping stays one byte: convert in place.
        const ByteTable &table = byteTable(options.mode);
        auto *data = reinterpret_cast<uchar *>(bytes.data());
        if (vector)
            avx2Convert(data, data, bytes.size(), options.mode, false, nullptr, table, changed);
        else
            scalarWindows1252(data, 0, bytes.size(), table, false, changed);
        return changed ? ByteConversion::Converted : ByteConversion::Unchanged;
    }
    // A UTF-8 file may turn out to need its text part of the way through, so
    // the result goes to a copy until it is known.
    const char16_t *table = TagScanKernels::caseTable(options.mode, Repertoire::Unicode);
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const auto *src = reinterpret_cast<const uchar *>(bytes.constData());
    auto *dst = reinterpret_cast<uchar *>(out.data());
    const bool done = vector ? avx2Convert(src, dst, bytes.size(), options.mode, true, table, byteTable(options.mode), changed)
                             : scalarUtf8(src, dst, 0, bytes.size(), table, false, changed);
    if (!done)
        return ByteConversion::NeedsText;
    if (!changed)
        return ByteConversion::Unchanged;
    bytes = std::move(out);
    return ByteConversion::Converted;
}

ByteConversion convertFileBytes(QByteArray &bytes, const ConversionOptions &options, TextFormat *format)
{
    return convertFileBytesWith(ByteKernel::Vector, bytes, options, format);
}
