// The portability macros and small byte helpers that every stage of the
// scan shares, defined once.
#ifndef LEXMILL_SRC_BYTES_H_
#define LEXMILL_SRC_BYTES_H_

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define LEXMILL_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LEXMILL_ALWAYS_INLINE inline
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

// Whether any byte of the 64-byte block at `block` from byte `from` on, or
// the byte after the block, is beyond ASCII.
LEXMILL_ALWAYS_INLINE bool BeyondAscii(const std::uint8_t* block, unsigned from) {
#if defined(__SSE2__)
  const auto high = [block](int at) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)))));
  };
  const std::uint64_t mask = high(0) | high(16) << 16 | high(32) << 32 | high(48) << 48;
  return ((mask >> from) | (block[64] >> 7)) != 0;
#else
  std::uint8_t any = block[64];
  for (unsigned i = from; i < 64; ++i) any |= block[i];
  return (any & 0x80) != 0;
#endif
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_BYTES_H_
