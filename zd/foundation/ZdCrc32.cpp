#include "ZdCrc32.h"

#include <zlib.h>

#include <atomic>
#include <climits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZD_CRC32_FOLDING 1
#include <immintrin.h>
#endif

namespace {

// Below this, zlib's loop is as quick as setting up the folds.
constexpr size_t kFoldingFrom = 64;

uint32_t Portable(uint32_t crc, const unsigned char* bytes, size_t length) {
  // zlib's crc32 takes an unsigned int of bytes a call.
  constexpr size_t kPiece = size_t{1} << 30;
  while (length > 0) {
    const size_t n = length < kPiece ? length : kPiece;
    crc = static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(n)));
    bytes += n;
    length -= n;
  }
  return crc;
}

#ifdef ZD_CRC32_FOLDING

// Folding (after Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ Instruction",
// Intel, 2009), in the bit-reflected order zlib's CRC-32 uses. Sixteen bytes loaded little-endian hold the
// message's polynomial with bit i the coefficient of x^(127-i): the low quadword holds the high terms H (its
// bit i of x^(127-i)), the high quadword the low terms L. Moving such a block D bits further on multiplies
// it by x^D: H x^(64+D) + L x^D, and mod P each power may be taken as its remainder k, of degree below 32.
// A carry-less product of a 64-bit reflected H and k held reflected in 33 bits (bit j of x^(32-j)) has bit
// i of x^(95-i): it stands 32 places low, so k is taken for x^(64+D-32) and x^(D-32). The sum of both
// products is a block with the same remainder as the one moved, XORed into the block D bits on.
//
// x^n mod P for P = x^32 + 0x04C11DB7 (plain order: bit 31 of x^31), by multiplying by x n times.
constexpr uint32_t PowerModP(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= 0x104C11DB7u;
  }
  return static_cast<uint32_t>(r);
}

// k held reflected in 33 bits: bit j of k's term x^(32-j); bit 0 (x^32) is always 0.
constexpr uint64_t Reflected33(uint32_t k) {
  uint64_t r = 0;
  for (unsigned i = 0; i < 32; ++i)
    if (k & (uint32_t{1} << i)) r |= uint64_t{1} << (32 - i);
  return r;
}

// Multipliers for the low and the high quadword of a block moved D bits on.
constexpr uint64_t LowMultiplier(unsigned d) { return Reflected33(PowerModP(d + 32)); }
constexpr uint64_t HighMultiplier(unsigned d) { return Reflected33(PowerModP(d - 32)); }

constexpr uint64_t kFour[2] = {LowMultiplier(512), HighMultiplier(512)};  // four blocks on
constexpr uint64_t kOne[2] = {LowMultiplier(128), HighMultiplier(128)};   // one block on

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i multipliers, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(block, multipliers, 0x00);
  const __m128i high = _mm_clmulepi64_si128(block, multipliers, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t Folding(uint32_t crc, const unsigned char* bytes, size_t length) {
  if (length < kFoldingFrom) return Portable(crc, bytes, length);
  const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  // zlib's register starts as crc inverted: XORed into the first four bytes, the rest is a plain remainder.
  __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = load(bytes + 16), x2 = load(bytes + 32), x3 = load(bytes + 48);
  bytes += 64;
  length -= 64;
  const __m128i four = _mm_set_epi64x(static_cast<long long>(kFour[1]), static_cast<long long>(kFour[0]));
  for (; length >= 64; bytes += 64, length -= 64) {
    x0 = Fold(x0, four, load(bytes));
    x1 = Fold(x1, four, load(bytes + 16));
    x2 = Fold(x2, four, load(bytes + 32));
    x3 = Fold(x3, four, load(bytes + 48));
  }
  const __m128i one = _mm_set_epi64x(static_cast<long long>(kOne[1]), static_cast<long long>(kOne[0]));
  __m128i x = Fold(Fold(Fold(x0, one, x1), one, x2), one, x3);
  for (; length >= 16; bytes += 16, length -= 16) x = Fold(x, one, load(bytes));
  // The block left has the remainder of everything before it: zlib sums it and the tail as a message whose
  // register starts at 0 (crc ~0) and inverts the end, as the CRC-32 does.
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  crc = static_cast<uint32_t>(::crc32(0xFFFFFFFFu, last, 16));
  return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(length)));
}

// The same folds four blocks to a 64-byte register (VPCLMULQDQ on 512 bits), four registers at a time: a
// quarter of the instructions a run, where the processor has them. Shorter runs, and what is left of a run
// once its 64-byte pieces are folded, go through Folding.
constexpr size_t kWideFrom = 256;
constexpr uint64_t kSixteen[2] = {LowMultiplier(2048), HighMultiplier(2048)};  // sixteen blocks on
constexpr uint64_t kThree[2] = {LowMultiplier(384), HighMultiplier(384)};      // three blocks on
constexpr uint64_t kTwo[2] = {LowMultiplier(256), HighMultiplier(256)};        // two blocks on

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i WideFold(__m512i blocks, __m512i multipliers,
                                                                      __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(blocks, multipliers, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(blocks, multipliers, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

__attribute__((target("avx512f"))) inline __m512i Load64(const unsigned char* at) { return _mm512_loadu_si512(at); }
// The multipliers of a fold, for every block of a register.
__attribute__((target("avx512f"))) inline __m512i Every(const uint64_t (&k)[2]) {
  const auto low = static_cast<long long>(k[0]), high = static_cast<long long>(k[1]);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}
inline __m128i Multipliers(const uint64_t (&k)[2]) {
  return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) uint32_t WideFolding(uint32_t crc,
                                                                               const unsigned char* bytes,
                                                                               size_t length) {
  if (length < kWideFrom) return Folding(crc, bytes, length);
  __m512i z0 = _mm512_xor_si512(Load64(bytes), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m512i z1 = Load64(bytes + 64), z2 = Load64(bytes + 128), z3 = Load64(bytes + 192);
  bytes += 256;
  length -= 256;
  const __m512i sixteen = Every(kSixteen);
  for (; length >= 256; bytes += 256, length -= 256) {
    z0 = WideFold(z0, sixteen, Load64(bytes));
    z1 = WideFold(z1, sixteen, Load64(bytes + 64));
    z2 = WideFold(z2, sixteen, Load64(bytes + 128));
    z3 = WideFold(z3, sixteen, Load64(bytes + 192));
  }
  const __m512i four = Every(kFour);
  __m512i z = WideFold(WideFold(WideFold(z0, four, z1), four, z2), four, z3);
  for (; length >= 64; bytes += 64, length -= 64) z = WideFold(z, four, Load64(bytes));
  // The register's four blocks moved on to its last one, and summed there.
  alignas(64) unsigned char blocks[64];
  _mm512_store_si512(blocks, z);
  const auto block = [&blocks](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k)); };
  __m128i x = block(3);
  x = Fold(block(2), Multipliers(kOne), x);
  x = Fold(block(1), Multipliers(kTwo), x);
  x = Fold(block(0), Multipliers(kThree), x);
  for (; length >= 16; bytes += 16, length -= 16)
    x = Fold(x, Multipliers(kOne), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  crc = static_cast<uint32_t>(::crc32(0xFFFFFFFFu, last, 16));
  return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(length)));
}

#endif

using Summer = uint32_t (*)(uint32_t, const unsigned char*, size_t);

Summer Chosen(zd_crc32::Path path) {
#ifdef ZD_CRC32_FOLDING
  if (path == zd_crc32::Path::kWideFolding && zd_crc32::WideFoldingAvailable()) return WideFolding;
  if (path != zd_crc32::Path::kPortable && zd_crc32::FoldingAvailable()) return Folding;
#endif
  (void)path;
  return Portable;
}

std::atomic<Summer>& Current() {
  static std::atomic<Summer> current{Chosen(zd_crc32::Path::kWideFolding)};
  return current;
}

}  // namespace

uint32_t ZdCrc32(uint32_t crc, const void* bytes, size_t length) {
  // A null buffer asks for the initial value, as with zlib. The short runs of most calls (a journal's heads
  // and entries, a record) go to zlib's loop straight away.
  if (!bytes) return 0;
  if (length < kFoldingFrom)
    return static_cast<uint32_t>(::crc32(crc, static_cast<const unsigned char*>(bytes), static_cast<uInt>(length)));
  return Current().load(std::memory_order_relaxed)(crc, static_cast<const unsigned char*>(bytes), length);
}

namespace zd_crc32 {

bool FoldingAvailable() {
#ifdef ZD_CRC32_FOLDING
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return available;
#else
  return false;
#endif
}

bool WideFoldingAvailable() {
#ifdef ZD_CRC32_FOLDING
  static const bool available =
      FoldingAvailable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return available;
#else
  return false;
#endif
}

Path SetPath(Path path) {
  const Summer before = Current().exchange(Chosen(path));
#ifdef ZD_CRC32_FOLDING
  if (before == WideFolding) return Path::kWideFolding;
  if (before == Folding) return Path::kFolding;
#endif
  return Path::kPortable;
}

}  // namespace zd_crc32
