// Vector paths of the tag scan. Each block of 32 units is classified with
// compares and turned into bit masks, two bits per unit (one per byte):
//
//   lt: the unit is "<"   gt: the unit is ">"
//
// A unit is inside a tag when the last bracket at or before it is "<", or
// when there is none and the block starts inside a tag. That is a carry
// chain: "<" generates a carry, ">" kills it and every other unit passes it
// on, so one 64-bit addition computes the state of all 32 units at once. Only
// ASCII letters are mapped in the vector registers; a block with a non-ASCII
// unit inside a tag is handed to the table-driven scalar path.
#include "engine/TagScanKernels.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#define QUILLMARK_X86 1
#include <immintrin.h>
#endif

namespace TagScanKernels {

namespace {

constexpr qsizetype kBlock = 32;

// Bit 2k and 2k+1 of the result tell whether unit k is inside a tag after it
// has been read; `carry` is the state before the block and after it.
inline uint64_t insideMask(uint64_t lt, uint64_t gt, bool &carry)
{
    const uint64_t a = ~gt;
    const uint64_t b = lt;
    const uint64_t sum = a + b + uint64_t(carry);
    // (sum ^ a ^ b) holds the carry into every bit; shifted, the carry out of it.
    uint64_t inside = (sum ^ a ^ b) >> 1;
    // The carry out of bit 63 equals that of bit 62: both bytes of a unit agree.
    inside |= (inside & (uint64_t(1) << 62)) << 1;
    carry = inside >> 63;
    return inside;
}

// Maps the non-ASCII units inside a tag one by one, after the vector step has
// mapped the ASCII ones; bits holds two bits per unit of the block.
inline void mapOthers(char16_t *block, uint64_t bits, const char16_t *table)
{
    bits &= 0x5555555555555555ull; // one bit per unit
    while (bits) {
        const int unit = __builtin_ctzll(bits) / 2;
        block[unit] = table[block[unit]];
        bits &= bits - 1;
    }
}

} // namespace

#ifdef QUILLMARK_X86

bool sse2Available()
{
    return __builtin_cpu_supports("sse2");
}

bool avx2Available()
{
    return __builtin_cpu_supports("avx2");
}

namespace {

__attribute__((target("sse2"))) inline __m128i expandMask8(uint32_t bits16)
{
    // Lane k takes bit 2k of the 16-bit mask.
    const __m128i select = _mm_setr_epi16(1, 4, 16, 64, 256, 1024, 4096, 16384);
    const __m128i spread = _mm_set1_epi16(short(bits16));
    return _mm_cmpeq_epi16(_mm_and_si128(spread, select), select);
}

__attribute__((target("sse2"))) inline __m128i mapAscii8(__m128i v, __m128i inside, __m128i first,
                                                          __m128i last)
{
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi16(v, first), _mm_cmplt_epi16(v, last));
    const __m128i flip = _mm_and_si128(_mm_and_si128(letter, inside), _mm_set1_epi16(0x20));
    return _mm_xor_si128(v, flip);
}

} // namespace

__attribute__((target("sse2"))) bool sse2Scan(char16_t *data, qsizetype size, CaseMode mode,
                                               const char16_t *table, bool inside)
{
    const __m128i lessThan = _mm_set1_epi16('<');
    const __m128i greaterThan = _mm_set1_epi16('>');
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    // Letters to flip lie strictly between first and last.
    const AsciiLettersChanged letters = asciiLettersChangedBy(mode);
    const __m128i first = _mm_set1_epi16(short(letters.first - 1));
    const __m128i last = _mm_set1_epi16(short(letters.last + 1));

    qsizetype i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        __m128i v[4];
        uint64_t lt = 0, gt = 0;
        __m128i any = zero;
        for (int r = 0; r < 4; ++r) {
            v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8 * r));
            lt |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(v[r], lessThan)))) << (16 * r);
            gt |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(v[r], greaterThan)))) << (16 * r);
            any = _mm_or_si128(any, v[r]);
        }
        // Branch-free: every block is stored, mapped or not, since in HTML
        // tags and text alternate too irregularly for branches to be guessed.
        const uint64_t mask = insideMask(lt, gt, inside);
        for (int r = 0; r < 4; ++r) {
            const uint32_t bits = uint32_t(mask >> (16 * r)) & 0xFFFF;
            const __m128i mapped = mapAscii8(v[r], expandMask8(bits), first, last);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(data + i + 8 * r), mapped);
        }
        if (mask && _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, highBits), zero)) != 0xFFFF) {
            uint64_t ascii = 0;
            for (int r = 0; r < 4; ++r)
                ascii |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v[r], highBits), zero))))
                         << (16 * r);
            if (mask & ~ascii)
                mapOthers(data + i, mask & ~ascii, table);
        }
    }
    return scalarScan(data + i, size - i, table, inside);
}

__attribute__((target("avx2"))) bool avx2Scan(char16_t *data, qsizetype size, CaseMode mode,
                                               const char16_t *table, bool inside)
{
    const __m256i lessThan = _mm256_set1_epi16('<');
    const __m256i greaterThan = _mm256_set1_epi16('>');
    const __m256i highBits = _mm256_set1_epi16(short(0xFF80));
    const __m256i zero = _mm256_setzero_si256();
    const AsciiLettersChanged letters = asciiLettersChangedBy(mode);
    const __m256i first = _mm256_set1_epi16(short(letters.first - 1));
    const __m256i last = _mm256_set1_epi16(short(letters.last + 1));
    const __m256i select = _mm256_setr_epi16(1, 4, 16, 64, 256, 1024, 4096, 16384,
                                             1, 4, 16, 64, 256, 1024, 4096, 16384);
    const __m256i caseBit = _mm256_set1_epi16(0x20);

    qsizetype i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + 16));
        const uint64_t lt = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v0, lessThan))))
                            | uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v1, lessThan)))) << 32;
        const uint64_t gt = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v0, greaterThan))))
                            | uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v1, greaterThan)))) << 32;
        const uint64_t mask = insideMask(lt, gt, inside);
        const __m256i in[2] = {v0, v1};
        for (int r = 0; r < 2; ++r) {
            const uint32_t bits = uint32_t(mask >> (32 * r));
            const __m256i spread = _mm256_setr_m128i(_mm_set1_epi16(short(bits & 0xFFFF)),
                                                     _mm_set1_epi16(short(bits >> 16)));
            const __m256i lanes = _mm256_cmpeq_epi16(_mm256_and_si256(spread, select), select);
            const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi16(in[r], first),
                                                    _mm256_cmpgt_epi16(last, in[r]));
            const __m256i flip = _mm256_and_si256(_mm256_and_si256(letter, lanes), caseBit);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(data + i + 16 * r),
                                _mm256_xor_si256(in[r], flip));
        }
        // Non-ASCII units inside a tag are rare: look for them only when the block has any.
        if (mask && !_mm256_testz_si256(_mm256_or_si256(v0, v1), highBits)) {
            const uint64_t ascii =
                uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(v0, highBits), zero))))
                | uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(v1, highBits), zero)))) << 32;
            if (mask & ~ascii)
                mapOthers(data + i, mask & ~ascii, table);
        }
    }
    return scalarScan(data + i, size - i, table, inside);
}

#else

bool sse2Available() { return false; }
bool avx2Available() { return false; }
bool sse2Scan(char16_t *data, qsizetype size, CaseMode, const char16_t *table, bool inside)
{
    return scalarScan(data, size, table, inside);
}
bool avx2Scan(char16_t *data, qsizetype size, CaseMode, const char16_t *table, bool inside)
{
    return scalarScan(data, size, table, inside);
}

#endif

} // namespace TagScanKernels
