#pragma once

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLMARK_AVX2 1
#include <immintrin.h>
#endif

// The marks the fast names-only tokenizer finds tags, names and values by.
namespace NameMarks {

// Where, in 64 units (or bytes), the fast tokenizer's searches may stop: bit k
// of lessThans set where unit k is "<", of nameEnds where it is below 33 or
// "/", ">" or "=" (every unit that can end a name, and the few controls that
// cannot), of quotes where it is '"' or "'". The scalar loop is the definition.
struct Marks
{
    quint64 lessThans = 0;
    quint64 nameEnds = 0;
    quint64 quotes = 0;
};

template <typename Char>
inline Marks scalarMarks(const Char *data)
{
    Marks marks;
    for (int k = 0; k < 64; ++k) {
        const char16_t c = data[k];
        marks.lessThans |= quint64(c == u'<') << k;
        marks.nameEnds |= quint64(c <= 32 || c == u'/' || c == u'>' || c == u'=') << k;
        marks.quotes |= quint64(c == u'"' || c == u'\'') << k;
    }
    return marks;
}

#if defined(__SSE2__)
// Units are marked from bytes: a unit narrowed with signed saturation keeps
// its value below 128, and becomes 127 (from 128 to 0x7FFF) or 0x80 (from
// 0x8000 up), neither of which is marked.
Q_ALWAYS_INLINE Marks sse2ByteMarks(__m128i c)
{
    const auto equal = [c](char byte) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(byte)); };
    const __m128i nameEnds = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c, _mm_set1_epi8(32)), _mm_setzero_si128()), equal('/')),
                                          _mm_or_si128(equal('>'), equal('=')));
    return {quint16(_mm_movemask_epi8(equal('<'))), quint16(_mm_movemask_epi8(nameEnds)),
            quint16(_mm_movemask_epi8(_mm_or_si128(equal('"'), equal('\''))))};
}

template <typename Char>
inline Marks sse2Marks(const Char *data)
{
    Marks marks;
    for (int k = 0; k < 4; ++k) {
        const auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * k + at)); };
        const Marks part = sse2ByteMarks(sizeof(Char) == 1 ? load(0) : _mm_packs_epi16(load(0), load(8)));
        marks.lessThans |= part.lessThans << (16 * k);
        marks.nameEnds |= part.nameEnds << (16 * k);
        marks.quotes |= part.quotes << (16 * k);
    }
    return marks;
}
#endif

#if defined(QUILLMARK_AVX2)
// The same 32 units (or bytes) at a time.
__attribute__((target("avx2"))) inline __m256i avx2Equal(__m256i c, char byte)
{
    return _mm256_cmpeq_epi8(c, _mm256_set1_epi8(byte));
}

__attribute__((target("avx2"))) inline quint64 avx2Bits(__m256i bytes)
{
    return quint32(_mm256_movemask_epi8(bytes));
}

template <typename Char>
__attribute__((target("avx2"))) inline Marks avx2Marks(const Char *data)
{
    Marks marks;
    for (int k = 0; k < 2; ++k) {
        const auto load = [&](int at) __attribute__((target("avx2"))) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + 32 * k + at));
        };
        // Packing works within each half of a register: the quarters are
        // put back in order.
        const __m256i c = sizeof(Char) == 1 ? load(0) : _mm256_permute4x64_epi64(_mm256_packs_epi16(load(0), load(16)), 0xD8);
        const __m256i nameEnds = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(c, _mm256_set1_epi8(32)), _mm256_setzero_si256()), avx2Equal(c, '/')),
            _mm256_or_si256(avx2Equal(c, '>'), avx2Equal(c, '=')));
        marks.lessThans |= avx2Bits(avx2Equal(c, '<')) << (32 * k);
        marks.nameEnds |= avx2Bits(nameEnds) << (32 * k);
        marks.quotes |= avx2Bits(_mm256_or_si256(avx2Equal(c, '"'), avx2Equal(c, '\''))) << (32 * k);
    }
    return marks;
}
#endif

// The marks of data[0, 64), with 256-bit vectors when wide.
template <typename Char>
Q_ALWAYS_INLINE Marks marksIn(const Char *data, [[maybe_unused]] bool wide)
{
#if defined(QUILLMARK_AVX2)
    if (wide)
        return avx2Marks(data);
#endif
#if defined(__SSE2__)
    return sse2Marks(data);
#else
    return scalarMarks(data);
#endif
}

} // namespace NameMarks
