// The portability macros and small byte helpers that every stage of the
// scan shares, defined once.
#ifndef LEXMILL_SRC_BYTES_H_
#define LEXMILL_SRC_BYTES_H_

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define LEXMILL_ALWAYS_INLINE [[gnu::always_inline]] inline
#define LEXMILL_LAMBDA_ALWAYS_INLINE __attribute__((always_inline))
#else
#define LEXMILL_ALWAYS_INLINE inline
#define LEXMILL_LAMBDA_ALWAYS_INLINE
#endif

// The scan's own stages, of internal linkage, are inlined into one another
// by force too, which keeps their loops whole and in registers. The
// sanitizers' builds ask for LEXMILL_NO_FORCED_INLINE: instrumented, the
// stages forced whole take minutes to compile.
#ifdef LEXMILL_NO_FORCED_INLINE
#define LEXMILL_STAGE_INLINE inline
#define LEXMILL_LAMBDA_STAGE_INLINE
#else
#define LEXMILL_STAGE_INLINE LEXMILL_ALWAYS_INLINE
#define LEXMILL_LAMBDA_STAGE_INLINE LEXMILL_LAMBDA_ALWAYS_INLINE
#endif

namespace lexmill::detail {

// 128 bits, for the carries of 64-bit masks and the high half of products.
__extension__ using UInt128 = unsigned __int128;

// Eight bytes as a number whose low byte is the first, on any processor.
LEXMILL_ALWAYS_INLINE std::uint64_t LoadLittle64(const void* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
LEXMILL_ALWAYS_INLINE void StoreLittle64(void* bytes, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(bytes, &v, sizeof v);
}

// The one ASCII folding of the component: A..Z to a..z, all else kept.
LEXMILL_ALWAYS_INLINE constexpr std::uint8_t LowerAscii(std::uint8_t c) {
  return static_cast<std::uint8_t>(c - 'A') < 26 ? static_cast<std::uint8_t>(c + 32) : c;
}

// The one mixer of the word hashes: two 64-bit pieces into 64 well-spread
// bits.
LEXMILL_ALWAYS_INLINE std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = (a ^ std::rotl(b, 32)) * 0x9E3779B97F4A7C15u;
  h ^= h >> 32;
  h *= 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 29);
}

// A bit for each byte of the 64 at `block` that is beyond ASCII.
LEXMILL_ALWAYS_INLINE std::uint64_t HighBytes(const std::uint8_t* block) {
#if defined(__AVX2__)
  const auto high = [block](int at) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at)))));
  };
  return high(0) | high(32) << 32;
#elif defined(__SSE2__)
  const auto high = [block](int at) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)))));
  };
  return high(0) | high(16) << 16 | high(32) << 32 | high(48) << 48;
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t{block[i] >> 7} << i;
  return mask;
#endif
}

// A bit for each byte of the 64 at `block` that continues a sequence of
// UTF-8: from 0x80 to 0xBF.
LEXMILL_ALWAYS_INLINE std::uint64_t ContinuationBytes(const std::uint8_t* block) {
#if defined(__SSE2__)
  const auto lead = [block](int at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    // Bit 6 of each byte moved to its top, where the mask reads it.
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_add_epi8(bytes, bytes))));
  };
  return HighBytes(block) & ~(lead(0) | lead(16) << 16 | lead(32) << 32 | lead(48) << 48);
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t{(block[i] & 0xC0) == 0x80} << i;
  return mask;
#endif
}

// A bit for each byte of the 64 at `block` that leads a sequence of two
// bytes of UTF-8: from 0xC2 to 0xDF.
LEXMILL_ALWAYS_INLINE std::uint64_t TwoByteLeads(const std::uint8_t* block) {
#if defined(__SSE2__)
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below = _mm_set1_epi8(0xC2 - 0x80 - 1), above = _mm_set1_epi8(0xDF - 0x80 + 1);
  const auto leads = [&](int at) {
    // Bytes flipped to signed order, where 0xC2..0xDF lie between 0x41 and 0x60.
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)), flip);
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above)))));
  };
  return leads(0) | leads(16) << 16 | leads(32) << 32 | leads(48) << 48;
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i)
    mask |= std::uint64_t{block[i] >= 0xC2 && block[i] <= 0xDF} << i;
  return mask;
#endif
}

// For each byte of the 64 at `block`, a bit: in `high` for those beyond
// ASCII, in `continuations` for those from 0x80 to 0xBF, which continue a
// sequence of UTF-8, in `twoByteLeads` for those from 0xC2 to 0xDF, which
// lead one of two bytes.
struct Utf8Bytes {
  std::uint64_t high, continuations, twoByteLeads;
};
LEXMILL_ALWAYS_INLINE Utf8Bytes Utf8BytesOf(const std::uint8_t* block) {
#if defined(__AVX2__)
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i below = _mm256_set1_epi8(0xC2 - 0x80 - 1),
                above = _mm256_set1_epi8(0xDF - 0x80 + 1);
  Utf8Bytes m{0, 0, 0};
  for (std::size_t half = 0; half < 2; ++half) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
    // Bytes flipped to signed order, where 0xC2..0xDF lie between 0x41 and 0x60.
    const __m256i x = _mm256_xor_si256(bytes, flip);
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    // Bit 6 of each byte moved to its top, where the mask reads it.
    const auto bit6 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_add_epi8(bytes, bytes)));
    const auto leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpgt_epi8(x, below), _mm256_cmpgt_epi8(above, x))));
    m.high |= std::uint64_t{high} << (32 * half);
    m.continuations |= std::uint64_t{high & ~bit6} << (32 * half);
    m.twoByteLeads |= std::uint64_t{leads} << (32 * half);
  }
  return m;
#else
  return {HighBytes(block), ContinuationBytes(block), TwoByteLeads(block)};
#endif
}

// Whether any byte of the 64-byte block at `block` from byte `from` on, or
// the byte after the block, is beyond ASCII.
LEXMILL_ALWAYS_INLINE bool BeyondAscii(const std::uint8_t* block, unsigned from) {
  return ((HighBytes(block) >> from) | (block[64] >> 7)) != 0;
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_BYTES_H_
