#include "orvResults.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ZdArray.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "orvDatabase.h"
#include "orvDataLine.h"
#include "orvDictionary.h"
#include "orvOther.h"
#include "orvUtil.h"

namespace {
constexpr const char* kClass = "TResults";
constexpr int32_t kOutputBufferSize = 32000;
// The detail lines of a run on one thread gather in memory until they fill this much, then go to the file
// in one write, without passing through the stream's buffer (a piece this large skips it), while what they
// were made from is still in the cache.
constexpr size_t kDetailPiece = 256 * 1024;
constexpr int32_t kCreateForWriting = ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE;  // 0x0A

void WriteLine(ZdIO& output, const std::string& line) {
  output.Write(line.data(), static_cast<int32_t>(line.size()));
}

// ZdIO counts in 32 bits: lines made in memory are written in pieces below that.
void WritePieces(ZdIO& output, const char* data, size_t size) {
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t done = 0; done < size; done += kPiece)
    output.Write(data + done, static_cast<int32_t>(std::min(kPiece, size - done)));
}

void WritePieces(ZdIO& output, const orvOutputBuffer& lines) { WritePieces(output, lines.Data(), lines.Size()); }

// The detail file is written in stretches that begin and end on a boundary of this many bytes of the file:
// the bytes before the first boundary of a piece join the previous piece's last ones in the stream's
// buffer (at least twice this size, so they wait there), and the bytes from the last boundary on wait for
// the next piece. The file's pages then go into the cache in large units rather than in the small ones an
// unaligned edge needs, which makes the writing some 5 % quicker; the bytes are the same either way.
constexpr size_t kDetailAlignment = 64 * 1024;
constexpr int32_t kDetailBufferSize = 2 * kDetailAlignment;

void WriteDetailPieces(ZdIO& output, const orvOutputBuffer& lines) {
  const char* data = lines.Data();
  size_t size = lines.Size();
  const size_t misalignment = static_cast<size_t>(output.GetPosition()) % kDetailAlignment;
  const size_t head = std::min(size, misalignment == 0 ? 0 : kDetailAlignment - misalignment);
  if (head > 0) output.Write(data, static_cast<int32_t>(head));
  data += head;
  size -= head;
  const size_t middle = size - size % kDetailAlignment;
  WritePieces(output, data, middle);
  if (size > middle) output.Write(data + middle, static_cast<int32_t>(size - middle));
}

std::unique_ptr<ZdIO> OpenOutput(const char* path, int32_t bufferSize = kOutputBufferSize) {
  auto output = std::make_unique<ZdIO>(path, kCreateForWriting);
  output->SetBufferSize(bufferSize);
  return output;
}

// A function with a wider clone is chosen by a resolver that runs before ThreadSanitizer has started, which
// it cannot survive: a build under ThreadSanitizer keeps the one plain version.
#if defined(__SANITIZE_THREAD__)
#define ORV_WIDER_CLONE
#else
#define ORV_WIDER_CLONE __attribute__((target_clones("avx2", "default")))
#endif

// The innermost loop of a run: each nutrient's estimate grows by the food's value times its daily
// frequency. Every element is rounded exactly as one at a time would be (products and sums are never
// fused), so the wider instructions of the second version give the same numbers.
ORV_WIDER_CLONE void AddFoodToEstimates(double* __restrict estimates, const float* __restrict values,
                                        double frequency, int16_t count) {
  for (int16_t n = 0; n < count; ++n) estimates[n] += static_cast<double>(values[n]) * frequency;
}

// The code of a detail value that WriteCodedEstimate writes: its hundredths (rounded to nearest, ties to
// even), with bit 30 set for a negative value, when the product of its magnitude (below 1e7) and 100 lies
// clearly away from a half (the product is then off by less than 2^-19 from the exact one, so it rounds as
// the exact one does); kExactEstimate for every other value (a tie or near one, 1e7 and above, NaN),
// written from the value itself.
constexpr uint64_t kExactEstimate = uint64_t{1} << 31;
constexpr uint64_t kNegativeEstimate = uint64_t{1} << 30;

inline uint64_t DetailCode(double contribution) {
  const double magnitude = std::fabs(contribution);
  const bool small = magnitude < 1e7;
  const double scaled = (small ? magnitude : 0.0) * 100.0;
  const int32_t truncated = static_cast<int32_t>(scaled);
  const double fraction = scaled - static_cast<double>(truncated);
  const bool clear = small && std::fabs(fraction - 0.5) > 0x1p-12;
  const uint64_t hundredths = static_cast<uint64_t>(truncated) + (fraction > 0.5 ? 1 : 0);
  return clear ? (hundredths | (std::signbit(contribution) ? kNegativeEstimate : 0)) : kExactEstimate;
}

// "00" to "99", for writing numbers two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Text of the outputs

namespace {
// The general conversion, for NaN, the infinities and values of 1e15 or more.
__attribute__((noinline, cold)) char* WriteEstimateSlowly(char* out, double value) {
  // to_chars with a precision writes what printf("%.2f") writes in the "C" locale, correctly rounded,
  // without the locale's decimal mark and without a format string to parse per number.
  char text[kEstimateRoom];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  const size_t length = static_cast<size_t>(result.ptr - text);
  *out++ = ',';
  // The width 4 is a minimum: only "nan" and "inf" are shorter.
  for (size_t n = length; n < 4; ++n) *out++ = ' ';
  std::memcpy(out, text, length);
  return out + length;
}

// "0.00" to "9.99": the text of every value below ten, four bytes each.
constexpr std::array<char, 4000> kSmallEstimates = [] {
  std::array<char, 4000> texts{};
  for (int i = 0; i < 1000; ++i) {
    texts[static_cast<size_t>(4 * i)] = static_cast<char>('0' + i / 100);
    texts[static_cast<size_t>(4 * i + 1)] = '.';
    texts[static_cast<size_t>(4 * i + 2)] = static_cast<char>('0' + i / 10 % 10);
    texts[static_cast<size_t>(4 * i + 3)] = static_cast<char>('0' + i % 10);
  }
  return texts;
}();

// The hundredths of |value| (below 1e15) rounded to nearest, ties to even, exactly: a finite double is
// m * 2^e exactly, with m below 2^53, so m * 100 fits in 64 bits and the hundredths are that product
// shifted right by -e, rounded on the exact remainder.
__attribute__((noinline)) uint64_t ExactHundredths(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t mantissa = exponentField == 0 ? fraction : (fraction | (uint64_t{1} << 52));
  // Below 1e15 a normal double has an exponent of -3 or less; subnormals have -1074.
  const int shift = 1075 - (exponentField == 0 ? 1 : exponentField);
  // At a shift above 60 the product (below 2^60) is below one half of the unit and rounds to 0.
  if (shift > 60) return 0;
  // Adding one less than half the unit, and one more when the quotient is odd, rounds to nearest with
  // ties to even in one shift.
  const uint64_t product = mantissa * 100;
  const uint64_t half = uint64_t{1} << (shift - 1);
  return (product + (half - 1) + ((product >> shift) & 1)) >> shift;
}

// orvWriteEstimate, written into the loops that write many numbers: what printf writes for ",%4.2f".
inline __attribute__((always_inline)) char* WriteEstimate(char* out, double value) {
  const double magnitude = std::fabs(value);
  uint64_t hundredths;
  if (magnitude < 1e9) {
    // The product of a value below 1e9 and 100 is off by less than 2^-16 from the exact one, so unless its
    // fraction lies within 2^-12 of one half it rounds as the exact one does; near a half (and at a tie)
    // the exact hundredths decide.
    const double scaled = magnitude * 100.0;
    const int64_t truncated = static_cast<int64_t>(scaled);
    const double fraction = scaled - static_cast<double>(truncated);
    if (std::fabs(fraction - 0.5) > 0x1p-12)
      hundredths = static_cast<uint64_t>(truncated) + (fraction > 0.5 ? 1 : 0);
    else
      hundredths = ExactHundredths(value);
  } else if (magnitude < 1e15) {
    hundredths = ExactHundredths(value);
  } else {
    // NaN, the infinities and the values too large for the shortcut.
    return WriteEstimateSlowly(out, value);
  }
  *out++ = ',';
  // printf keeps the sign of a negative value that rounds to zero ("-0.00").
  if (std::signbit(value)) *out++ = '-';
  // Every finite value writes at least "d.dd", so the width 4 never pads here.
  if (hundredths < 1000) {
    std::memcpy(out, kSmallEstimates.data() + 4 * hundredths, 4);
    return out + 4;
  }
  uint64_t whole = hundredths / 100;
  const size_t cents = static_cast<size_t>(hundredths - whole * 100);
  if (whole < 10000) {
    const size_t high = static_cast<size_t>(whole / 100);
    const size_t low = static_cast<size_t>(whole - high * 100);
    if (high == 0) {
      std::memcpy(out, kDigitPairs.data() + 2 * low, 2);
      out += 2;
    } else {
      if (high < 10) {
        *out++ = static_cast<char>('0' + high);
      } else {
        std::memcpy(out, kDigitPairs.data() + 2 * high, 2);
        out += 2;
      }
      std::memcpy(out, kDigitPairs.data() + 2 * low, 2);
      out += 2;
    }
  } else {
    // Up to 15 digits, two at a time from the right.
    char digits[16];
    char* const end = digits + sizeof digits;
    char* p = end;
    while (whole >= 100) {
      const uint64_t next = whole / 100;
      p -= 2;
      std::memcpy(p, kDigitPairs.data() + 2 * (whole - next * 100), 2);
      whole = next;
    }
    if (whole >= 10) {
      p -= 2;
      std::memcpy(p, kDigitPairs.data() + 2 * whole, 2);
    } else {
      *--p = static_cast<char>('0' + whole);
    }
    std::memcpy(out, p, static_cast<size_t>(end - p));
    out += end - p;
  }
  *out = '.';
  std::memcpy(out + 1, kDigitPairs.data() + 2 * cents, 2);
  return out + 3;
}

// "0" to "999" in four bytes each, the digits first, and their lengths.
constexpr std::array<char, 4000> kWholeTexts = [] {
  std::array<char, 4000> texts{};
  for (size_t i = 0; i < 1000; ++i) {
    char* text = texts.data() + 4 * i;
    if (i >= 100) {
      text[0] = static_cast<char>('0' + i / 100);
      text[1] = static_cast<char>('0' + i / 10 % 10);
      text[2] = static_cast<char>('0' + i % 10);
    } else if (i >= 10) {
      text[0] = static_cast<char>('0' + i / 10);
      text[1] = static_cast<char>('0' + i % 10);
    } else {
      text[0] = static_cast<char>('0' + i);
    }
  }
  return texts;
}();
constexpr std::array<uint8_t, 1000> kWholeLengths = [] {
  std::array<uint8_t, 1000> lengths{};
  for (size_t i = 0; i < 1000; ++i) lengths[i] = i >= 100 ? 3 : (i >= 10 ? 2 : 1);
  return lengths;
}();

// ",0.00" to ",9.99" in eight bytes each (five used), for one store per value.
constexpr std::array<char, 8000> kSmallFields = [] {
  std::array<char, 8000> texts{};
  for (size_t i = 0; i < 1000; ++i) {
    texts[8 * i] = ',';
    for (size_t k = 0; k < 4; ++k) texts[8 * i + 1 + k] = kSmallEstimates[4 * i + k];
  }
  return texts;
}();

// ",0." to ",999." in the low bytes of a word (little-endian order), and in its top byte how many
// they are (3 to 5): with the two digits of the hundredths behind them, the text of a value below 1000
// is one word, stored at once.
constexpr std::array<uint64_t, 1000> kWholeFields = [] {
  std::array<uint64_t, 1000> fields{};
  for (size_t i = 0; i < 1000; ++i) {
    const size_t digits = i >= 100 ? 3 : (i >= 10 ? 2 : 1);
    char text[8] = {','};
    for (size_t k = 0; k < digits; ++k) text[1 + k] = kWholeTexts[4 * i + k];
    text[1 + digits] = '.';
    uint64_t field = static_cast<uint64_t>(digits + 2) << 56;
    for (size_t k = 0; k < digits + 2; ++k) field |= static_cast<uint64_t>(static_cast<uint8_t>(text[k])) << (8 * k);
    fields[i] = field;
  }
  return fields;
}();

// ",%4.2f" of a value whose code (DetailCode) is below 100000, that is a value from 0 to 999.99
// clear of a half: eight bytes stored at out, of which the first five to seven are the text. Returns its end.
inline __attribute__((always_inline)) char* WriteSmallCode(char* out, uint64_t code) {
  const uint32_t hundredths = static_cast<uint32_t>(code);
  const uint32_t whole = hundredths / 100;
  const uint32_t cents = hundredths - whole * 100;
  const uint64_t field = kWholeFields[whole];
  const unsigned used = static_cast<unsigned>(field >> 56);
  uint16_t pair;
  std::memcpy(&pair, kDigitPairs.data() + 2 * cents, 2);
  const uint64_t word = (field & ((uint64_t{1} << 56) - 1)) | (static_cast<uint64_t>(pair) << (8 * used));
  std::memcpy(out, &word, 8);
  return out + used + 2;
}

// ",%4.2f" of a value from its code (DetailCode); out has room for kEstimateRoom bytes.
inline __attribute__((always_inline)) char* WriteCodedEstimate(char* out, uint64_t code, double value) {
  if (code < 1000) {
    std::memcpy(out, kSmallFields.data() + 8 * code, 8);
    return out + 5;
  }
  if (code == kExactEstimate) return WriteEstimate(out, value);
  *out++ = ',';
  if (code & kNegativeEstimate) *out++ = '-';
  const uint32_t hundredths = static_cast<uint32_t>(code & (kNegativeEstimate - 1));
  if (hundredths < 1000) {
    std::memcpy(out, kSmallEstimates.data() + 4 * hundredths, 4);
    return out + 4;
  }
  // Below 1e9 hundredths: up to seven digits before the point; up to three from a table.
  uint32_t whole = hundredths / 100;
  const uint32_t cents = hundredths - whole * 100;
  if (whole < 1000) {
    std::memcpy(out, kWholeTexts.data() + 4 * whole, 4);
    out += kWholeLengths[whole];
    *out = '.';
    std::memcpy(out + 1, kDigitPairs.data() + 2 * cents, 2);
    return out + 3;
  }
  // Written from the middle of the buffer leftwards, then copied eight bytes at once.
  char digits[16];
  char* const end = digits + 8;
  char* p = end;
  while (whole >= 100) {
    const uint32_t next = whole / 100;
    p -= 2;
    std::memcpy(p, kDigitPairs.data() + 2 * (whole - next * 100), 2);
    whole = next;
  }
  if (whole >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs.data() + 2 * whole, 2);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  std::memcpy(out, p, 8);
  out += end - p;
  *out = '.';
  std::memcpy(out + 1, kDigitPairs.data() + 2 * cents, 2);
  return out + 3;
}
}  // namespace

char* orvWriteEstimate(char* out, double value) { return WriteEstimate(out, value); }

void orvAppendEstimate(std::string& line, double value) {
  char text[kEstimateRoom];
  line.append(text, static_cast<size_t>(WriteEstimate(text, value) - text));
}

namespace {
// ",%4.2f" of a detail value; out has room for kEstimateRoom bytes.
inline __attribute__((always_inline)) char* WriteContribution(char* out, double contribution) {
  const uint64_t code = DetailCode(contribution);
  if constexpr (std::endian::native == std::endian::little) {
    // Below a thousand, clear of a half and not negative: nearly every value of a detail line.
    if (code < 100000) return WriteSmallCode(out, code);
  }
  return WriteCodedEstimate(out, code, contribution);
}

// The numbers of a detail line, one at a time. Every element is computed alone, exactly as the wider
// version computes it.
char* AppendContributionsPlain(char* out, double* __restrict estimates, const float* __restrict values,
                               double frequency, int count) {
  for (int n = 0; n < count; ++n) {
    const double contribution = static_cast<double>(values[n]) * frequency;
    estimates[n] += contribution;
    out = WriteContribution(out, contribution);
  }
  return out;
}

#if defined(__x86_64__)
// x * 100 and x * 10 in each lane, by shifts and adds (x * 100 below 2^64).
__attribute__((target("avx2"))) inline __m256i TimesHundred(__m256i x) {
  return _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(x, 6), _mm256_slli_epi64(x, 5)), _mm256_slli_epi64(x, 2));
}
__attribute__((target("avx2"))) inline __m256i TimesTen(__m256i x) {
  return _mm256_add_epi64(_mm256_slli_epi64(x, 3), _mm256_slli_epi64(x, 1));
}
// x / d for x below 1000000 in each lane: x times the reciprocal factor (below 2^32, rounded up), shifted;
// exact in that range for the factors used.
__attribute__((target("avx2"))) inline __m256i DivideBy(__m256i x, uint32_t factor, int shift) {
  return _mm256_srl_epi64(_mm256_mul_epu32(x, _mm256_set1_epi64x(factor)), _mm_cvtsi32_si128(shift));
}

// Four numbers at a time: the products and the sums, then the hundredths of each product exactly as
// ExactHundredths finds them (rounded to nearest, ties to even, from the double's own bits). The texts
// of values below 10000 that are not negative (nearly all) are made side by side, one word of eight
// bytes each (",d.dd" to ",dddd.dd"), and stored one after another; any other value is written alone by
// WriteContribution.
__attribute__((target("avx2"))) char* AppendContributionsAvx2(char* out, double* __restrict estimates,
                                                              const float* __restrict values, double frequency,
                                                              int count) {
  const __m256d scale = _mm256_set1_pd(frequency);
  const __m256d magnitudeMask = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  const __m256d limit = _mm256_set1_pd(1e7);
  const __m256i fractionMask = _mm256_set1_epi64x((int64_t{1} << 52) - 1);
  const __m256i implicitBit = _mm256_set1_epi64x(int64_t{1} << 52);
  const __m256i shiftBase = _mm256_set1_epi64x(1075);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i largest = _mm256_set1_epi64x(1000000 - 1);
  const __m256i zeros4 = _mm256_set1_epi64x(0x30303030);  // "0000"
  const __m256i pointZeros = _mm256_set1_epi64x(0x30302E);  // ".00"
  const __m256i comma = _mm256_set1_epi64x(',');
  alignas(32) uint64_t words[4];
  alignas(32) uint64_t lengths[4];
  alignas(32) double contributions[4];
  int n = 0;
  for (; n + 4 <= count; n += 4) {
    const __m256d contribution = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(values + n)), scale);
    _mm256_storeu_pd(estimates + n, _mm256_add_pd(_mm256_loadu_pd(estimates + n), contribution));
    const __m256d magnitude = _mm256_and_pd(contribution, magnitudeMask);
    // Below 1e7 (and not NaN) the exponent puts the shift at 29 or more; the mantissa times 100 stays
    // below 2^61. A shift of 64 or more (values below 2^-11, and zero) gives 0, as it should.
    const __m256i bits = _mm256_castpd_si256(magnitude);
    const __m256i shift = _mm256_sub_epi64(shiftBase, _mm256_srli_epi64(bits, 52));
    const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, fractionMask), implicitBit);
    const __m256i product = TimesHundred(mantissa);
    const __m256i halfLess = _mm256_sub_epi64(_mm256_sllv_epi64(one, _mm256_sub_epi64(shift, one)), one);
    const __m256i odd = _mm256_and_si256(_mm256_srlv_epi64(product, shift), one);
    const __m256i hundredths = _mm256_srlv_epi64(_mm256_add_epi64(_mm256_add_epi64(product, halfLess), odd), shift);
    // The sign bit of each lane tells whether it is left to WriteContribution: 1e7 and above or NaN,
    // negative, or 10000 and above.
    const int unfit = _mm256_movemask_pd(
        _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(magnitude, limit, _CMP_NLT_UQ), contribution),
                     _mm256_castsi256_pd(_mm256_cmpgt_epi64(hundredths, largest))));
    // The six digits of the hundredths, each from its own quotient, so that none waits for another.
    const __m256i q1 = DivideBy(hundredths, 3435973837u, 35);
    const __m256i q2 = DivideBy(hundredths, 2748779070u, 38);
    const __m256i q3 = DivideBy(hundredths, 2199023256u, 41);
    const __m256i q4 = DivideBy(hundredths, 3518437209u, 45);
    const __m256i q5 = DivideBy(hundredths, 2814749768u, 48);
    const __m256i cents0 = _mm256_sub_epi64(hundredths, TimesTen(q1));
    const __m256i cents1 = _mm256_sub_epi64(q1, TimesTen(q2));
    const __m256i whole0 = _mm256_sub_epi64(q2, TimesTen(q3));
    const __m256i whole1 = _mm256_sub_epi64(q3, TimesTen(q4));
    const __m256i whole2 = _mm256_sub_epi64(q4, TimesTen(q5));
    // The four digits of the whole part in text order, then as many of them as it has: fewer is minus
    // the number of digits past the first (each comparison passed gives -1).
    const __m256i allDigits = _mm256_add_epi64(
        zeros4, _mm256_or_si256(_mm256_or_si256(q5, _mm256_slli_epi64(whole2, 8)),
                                _mm256_or_si256(_mm256_slli_epi64(whole1, 16), _mm256_slli_epi64(whole0, 24))));
    const __m256i fewer = _mm256_add_epi64(
        _mm256_add_epi64(_mm256_cmpgt_epi64(hundredths, _mm256_set1_epi64x(999)),
                         _mm256_cmpgt_epi64(hundredths, _mm256_set1_epi64x(9999))),
        _mm256_cmpgt_epi64(hundredths, _mm256_set1_epi64x(99999)));
    const __m256i digits =
        _mm256_srlv_epi64(allDigits, _mm256_slli_epi64(_mm256_add_epi64(_mm256_set1_epi64x(3), fewer), 3));
    const __m256i tail =
        _mm256_add_epi64(pointZeros, _mm256_or_si256(_mm256_slli_epi64(cents1, 8), _mm256_slli_epi64(cents0, 16)));
    // ",", the digits, then ".dd" behind them: at most eight bytes.
    const __m256i word =
        _mm256_or_si256(_mm256_or_si256(comma, _mm256_slli_epi64(digits, 8)),
                        _mm256_sllv_epi64(tail, _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(2), fewer), 3)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), word);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), _mm256_sub_epi64(_mm256_set1_epi64x(5), fewer));
    if (unfit == 0) {
      for (int k = 0; k < 4; ++k) {
        std::memcpy(out, &words[k], 8);
        out += lengths[k];
      }
      continue;
    }
    _mm256_store_pd(contributions, contribution);
    for (int k = 0; k < 4; ++k) {
      if (unfit & (1 << k)) {
        out = WriteContribution(out, contributions[k]);
      } else {
        std::memcpy(out, &words[k], 8);
        out += lengths[k];
      }
    }
  }
  for (; n < count; ++n) {
    const double contribution = static_cast<double>(values[n]) * frequency;
    estimates[n] += contribution;
    out = WriteContribution(out, contribution);
  }
  return out;
}

#define ORV_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,avx512vbmi2")))

// Eight numbers at a time, the last ones of a line under a mask. A value that is negative, 10000 or
// above, or NaN is written alone by WriteContribution. The digits of the hundredths are split side by side: four and four
// in 32-bit halves, two and two in 16-bit quarters, one and one in bytes; the eight words are then
// packed into one run of text (the bytes of each word's length kept, in order) and stored at once.
ORV_AVX512 char* AppendContributionsAvx512(
    char* out, double* __restrict estimates, const float* __restrict values, double frequency, int count) {
  const __m512d scale = _mm512_set1_pd(frequency);
  const __m512d magnitudeMask = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MAX));
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i largest = _mm512_set1_epi64(1000000 - 1);
  const __m512i comma = _mm512_set1_epi64(',');
  const __m512i point = _mm512_set1_epi64('.');
  const __m512i zeros = _mm512_set1_epi8('0');
  alignas(64) uint64_t words[8];
  alignas(64) uint64_t lengths[8];
  alignas(64) double contributions[8];
  // The last one to three numbers of a line are written one at a time: a pass for eight costs more.
  const int wide = count % 8 < 4 ? count - count % 8 : count;
  for (int n = 0; n < wide; n += 8) {
    const int remaining = count - n;
    const __mmask8 lanes = remaining >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << remaining) - 1);
    __m512d contribution;
    if (remaining >= 8) {
      contribution = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(values + n)), scale);
      _mm512_storeu_pd(estimates + n, _mm512_add_pd(_mm512_loadu_pd(estimates + n), contribution));
    } else {
      contribution = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, values + n)), scale);
      _mm512_mask_storeu_pd(estimates + n, lanes,
                            _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, estimates + n), contribution));
    }
    const __m512d magnitude = _mm512_and_pd(contribution, magnitudeMask);
    // The exact product's hundredths from the double's own bits, rounded to nearest, ties to even (as
    // AppendContributionsAvx2 finds them): below 1e7 (and not NaN) the shift is 29 or more and the
    // mantissa times 100 stays below 2^61; a shift of 64 or more (values below 2^-11, and zero) gives 0.
    const __m512i bits = _mm512_castpd_si512(magnitude);
    const __m512i shift = _mm512_sub_epi64(_mm512_set1_epi64(1075), _mm512_srli_epi64(bits, 52));
    const __m512i mantissa = _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi64((int64_t{1} << 52) - 1)),
                                             _mm512_set1_epi64(int64_t{1} << 52));
    const __m512i product = _mm512_add_epi64(
        _mm512_add_epi64(_mm512_slli_epi64(mantissa, 6), _mm512_slli_epi64(mantissa, 5)), _mm512_slli_epi64(mantissa, 2));
    const __m512i halfLess = _mm512_sub_epi64(_mm512_sllv_epi64(one, _mm512_sub_epi64(shift, one)), one);
    const __m512i odd = _mm512_and_si512(_mm512_srlv_epi64(product, shift), one);
    const __m512i hundredths = _mm512_srlv_epi64(_mm512_add_epi64(_mm512_add_epi64(product, halfLess), odd), shift);
    const __mmask8 unfit =
        lanes & (_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(1e7), _CMP_NLT_UQ) |
                 _mm512_movepi64_mask(_mm512_castpd_si512(contribution)) | _mm512_cmpgt_epu64_mask(hundredths, largest));
    // The eight decimal digits of the hundredths, the first in the lowest byte: above 10000 and below in
    // the two halves, then each half's hundreds and rest, then each of those in tens and ones.
    const __m512i high4 = _mm512_srli_epi64(_mm512_mul_epu32(hundredths, _mm512_set1_epi64(3518437209u)), 45);
    const __m512i low4 = _mm512_sub_epi64(hundredths, _mm512_mul_epu32(high4, _mm512_set1_epi64(10000)));
    const __m512i fours = _mm512_or_si512(high4, _mm512_slli_epi64(low4, 32));
    const __m512i high2 = _mm512_srli_epi16(_mm512_mulhi_epu16(fours, _mm512_set1_epi32(5243)), 3);
    const __m512i low2 = _mm512_sub_epi16(fours, _mm512_mullo_epi16(high2, _mm512_set1_epi32(100)));
    const __m512i twos = _mm512_or_si512(high2, _mm512_slli_epi32(low2, 16));
    const __m512i tens = _mm512_mulhi_epu16(twos, _mm512_set1_epi16(6554));
    const __m512i ones = _mm512_sub_epi16(twos, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
    const __m512i digits = _mm512_or_si512(_mm512_or_si512(tens, _mm512_slli_epi16(ones, 8)), zeros);
    // The digits of the whole part past the first: one for each of 1000, 10000 and 100000 hundredths passed.
    __m512i more = _mm512_setzero_si512();
    more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(hundredths, _mm512_set1_epi64(999)), more, one);
    more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(hundredths, _mm512_set1_epi64(9999)), more, one);
    more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(hundredths, _mm512_set1_epi64(99999)), more, one);
    // The whole part's digits (bytes 0 to 5) without the leading zeros, behind a comma; the point and the
    // two digits of the hundredths (bytes 6 and 7) behind them.
    const __m512i whole = _mm512_srlv_epi64(_mm512_and_si512(digits, _mm512_set1_epi64((int64_t{1} << 48) - 1)),
                                            _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(5), more), 3));
    const __m512i tail = _mm512_or_si512(point, _mm512_slli_epi64(_mm512_srli_epi64(digits, 48), 8));
    const __m512i word =
        _mm512_or_si512(_mm512_or_si512(comma, _mm512_slli_epi64(whole, 8)),
                        _mm512_sllv_epi64(tail, _mm512_slli_epi64(_mm512_add_epi64(_mm512_set1_epi64(2), more), 3)));
    // Each word's length: the comma, the digits, the point and two digits.
    const __m512i length = _mm512_add_epi64(more, _mm512_set1_epi64(5));
    if (unfit == 0) {
      // One bit per byte of text: the low length bits of each word's byte of the mask, none for lanes
      // past the line's end.
      const __m512i byteBits = _mm512_maskz_sub_epi64(lanes, _mm512_sllv_epi64(one, length), one);
      const uint64_t keep = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_cvtepi64_epi8(byteBits)));
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), word));
      out += __builtin_popcountll(keep);
      continue;
    }
    _mm512_store_si512(words, word);
    _mm512_store_si512(lengths, length);
    _mm512_store_pd(contributions, contribution);
    for (int k = 0; k < 8 && k < remaining; ++k) {
      if (unfit & (1u << k)) {
        out = WriteContribution(out, contributions[k]);
      } else {
        std::memcpy(out, &words[k], 8);
        out += lengths[k];
      }
    }
  }
  for (int n = wide; n < count; ++n) {
    const double contribution = static_cast<double>(values[n]) * frequency;
    estimates[n] += contribution;
    out = WriteContribution(out, contribution);
  }
  return out;
}
#endif
}  // namespace

const std::vector<orvContributionWriter>& orvContributionWriters() {
  static const std::vector<orvContributionWriter> writers = [] {
    std::vector<orvContributionWriter> found;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi2"))
      found.push_back({"avx512", AppendContributionsAvx512});
    if (__builtin_cpu_supports("avx2")) found.push_back({"avx2", AppendContributionsAvx2});
#endif
    found.push_back({"plain", AppendContributionsPlain});
    return found;
  }();
  return writers;
}

void orvAppendContributions(orvOutputBuffer& out, double* estimates, const float* values, double frequency,
                            int count) {
  if (count <= 0) return;
  static const orvContributionWriter::Function write = orvContributionWriters().front().write;
  // Room for every number at its longest (and for the widest version's stores past the end).
  char* p = out.Room(static_cast<size_t>(count) * kEstimateRoom + 64);
  out.Extend(write(p, estimates, values, frequency, count));
}

void orvOutputBuffer::Grow(size_t count) {
  size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
  while (capacity - size_ < count) capacity *= 2;
  std::unique_ptr<char[]> bytes(new char[capacity]);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void orvAppendInteger(std::string& line, int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  line.append(text, static_cast<size_t>(result.ptr - text));
}

void orvAppendRecordText(std::string& line, std::string_view value, const char* columnName, int16_t firstColumn) {
  const char* text = value.data();
  const size_t length = value.size();
  const bool hasComma = std::memchr(text, ',', length) != nullptr;
  const char* quote = static_cast<const char*>(std::memchr(text, '"', length));
  if (!quote) {
    if (hasComma) {
      line += '"';
      line.append(text, length);
      line += '"';
    } else {
      line.append(text, length);
    }
    return;
  }
  // The reader ends a quoted value at the next quote (so a quoted value cannot hold one), takes a value
  // opening with a quote as quoted, and reads an odd number of quotes as a value running over the line
  // end. Any other quote reads back as it stands.
  size_t quotes = 0;
  for (const char* p = quote; p; p = static_cast<const char*>(std::memchr(p + 1, '"', length - (p + 1 - text))))
    ++quotes;
  size_t first = 0;
  while (first < length && text[first] == ' ') ++first;
  if (!hasComma && quotes % 2 == 0 && text[first] != '"') {
    line.append(text, length);
    return;
  }
  std::string message = "The value of \"";
  message += columnName;
  message += "\" holds a double quote that the output file cannot keep unchanged.";
  orvQuestException failure(message.c_str(), "orvquestionnaire");
  if (firstColumn > 0) {
    const int64_t column = firstColumn + (quote - text);
    failure.SetColumn(static_cast<int16_t>(column <= INT16_MAX ? column : 0));
  }
  throw failure;
}

const char* orvHeaderNameFault(std::string_view name) {
  // The CSV reader takes a double quote as the start or the end of a quoted part, keeps the first 254
  // bytes of a name, and a name holding a line end cannot be kept in the structure it builds.
  if (name.find('"') != std::string_view::npos) return "holds a double quote";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "holds a line end";
  if (name.size() > 254) return "is longer than 254 bytes";
  return nullptr;
}

std::vector<std::string> orvResultsColumnNames(orvResultsNameSource source, std::string_view description) {
  std::string name(description);
  if (source != orvResultsNameSource::FoodGroup) {
    // Deblanked, as the estimate and the other question keep their descriptions.
    ZdString deblanked(name.c_str());
    deblanked.Deblank();
    name = deblanked.GetCString();
  }
  switch (source) {
    case orvResultsNameSource::SingleSupplement:
      return {"Supp - " + name};
    case orvResultsNameSource::FoodGroup:
      return {name + "- Freq", name + "- Flag"};
    case orvResultsNameSource::OtherQuestion:
      break;
  }
  return {name};
}

std::string orvResultsColumnNameFault(std::string_view name) {
  const char* fault = orvHeaderNameFault(name);
  if (!fault) return "";
  return "The results column name \"" + std::string(name) + "\" " + fault +
         ": the results file cannot keep it as a column name.";
}

std::string orvResultsColumnNamesFault(orvResultsNameSource source, std::string_view description) {
  for (const std::string& name : orvResultsColumnNames(source, description)) {
    std::string fault = orvResultsColumnNameFault(name);
    if (!fault.empty()) return fault;
  }
  return "";
}

void orvWriteHeaderLine(ZdIO& output, const std::vector<std::string>& names) {
  std::string line;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += names[i];
    line += '"';
  }
  line += "\r\n";
  WriteLine(output, line);
}

void orvRespondentColumns::Load(TDictionary& dictionary) {
  ZdTraced("Load()", "orvRespondentColumns", [&] {
    sexAsked = dictionary.IsAsked("Sex");
    birthDateAsked = dictionary.IsAsked("Birth Date");
    todayAsked = dictionary.IsAsked("Today's Date");
    idStart = dictionary.GetIDFirstColumn();
    // The same columns as the dictionary's GetVarText reads.
    auto columnsOf = [&](const char* description, bool asked) {
      Columns columns;
      if (asked) dictionary.GetVarColumns(description, columns.start, columns.end);
      return columns;
    };
    birthDate = columnsOf("Birth Date", birthDateAsked);
    today = columnsOf("Today's Date", todayAsked);
    LoadOtherStarts(dictionary);
  });
}

void orvRespondentColumns::LoadOtherStarts(const TDictionary& dictionary) {
  // The dictionary's other questions begin with its list supplements: each question knows its own columns.
  otherStarts.assign(static_cast<size_t>(dictionary.GetNumOtherQuests()), 0);
  for (size_t i = 0; i < otherStarts.size(); ++i) {
    const int16_t start = dictionary.GetOtherQuestion(static_cast<int16_t>(i)).GetStartColumn();
    otherStarts[i] = start > 0 ? start : int16_t{0};
  }
}

void orvRespondentColumns::AppendDates(std::string& line, const TDataLine& record) const {
  const int16_t recordLength = record.GetRecordLength();
  auto append = [&](const Columns& columns, const char* columnName) {
    line += ',';
    if (columns.start == 0) {
      line += "Unknown";
      return;
    }
    // Within the record length the columns are read in place; beyond it GetSubStr reports the fault.
    if (columns.end <= recordLength) {
      orvAppendRecordText(line,
                          std::string_view(record.GetLine().GetCString() + columns.start - 1,
                                           static_cast<size_t>(columns.end - columns.start + 1)),
                          columnName, columns.start);
    } else {
      const ZdString text = record.GetSubStr(columns.start, columns.end);
      orvAppendRecordText(line, text.GetCString(), columnName, columns.start);
    }
  };
  if (birthDateAsked) append(birthDate, "Birth Date");
  if (todayAsked) append(today, "Questionnaire Date");
}

void orvRespondentColumns::AppendHeader(std::vector<std::string>& names) const {
  names.emplace_back("Respondent ID");
  names.emplace_back("Record Number");
  if (sexAsked) names.emplace_back("Sex");
  names.emplace_back("Age");
  if (birthDateAsked) names.emplace_back("Birth Date");
  if (todayAsked) names.emplace_back("Questionnaire Date");
}

int32_t orvResultsIdentifierCount(const std::vector<std::string_view>& names) {
  // The dictionary's three questions give eight layouts; no two open alike, so at most one matches.
  std::vector<std::string> layout;
  for (int asked = 0; asked < 8; ++asked) {
    orvRespondentColumns columns;
    columns.sexAsked = (asked & 1) != 0;
    columns.birthDateAsked = (asked & 2) != 0;
    columns.todayAsked = (asked & 4) != 0;
    layout.clear();
    columns.AppendHeader(layout);
    layout.insert(layout.end(), std::begin(kResultsCountColumns), std::end(kResultsCountColumns));
    if (names.size() >= layout.size() && std::equal(layout.begin(), layout.end(), names.begin()))
      return static_cast<int32_t>(layout.size());
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------------
// TResults

template <class F>
auto TResults::Releasing(const char* label, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (orvQuestException& e) {
    // A record error names the operation without "()", as every record operation does.
    Free();
    std::string bare(label);
    if (bare.size() > 2 && bare.compare(bare.size() - 2, 2, "()") == 0) bare.resize(bare.size() - 2);
    e.AddCallpath(bare.c_str(), kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    Free();
    e.AddCallpath(label, kClass, nullptr);
    throw;
  }
}

TResults::TResults(const char* databasePath, const char* resultsPath, const char* detailPath,
                   const char* recommendationsPath, orvProgressSink* progress, const orvRunReadings& readings) {
  ZdTraced("TResults(const char *, ZdFileName, ZdFileName)", kClass, [&] {
    Setup(databasePath, resultsPath, detailPath, recommendationsPath, progress, readings);
  });
}

TResults::~TResults() { Free(); }

void TResults::Setup(const char* databasePath, const char* resultsPath, const char* detailPath,
                     const char* recommendationsPath, orvProgressSink* progress, const orvRunReadings& readings) {
  Releasing("TResults(const char *, ZdFileName, ZdFileName, ZdArray)", [&] {
    database_ = readings.database ? std::make_shared<TORVDatabase>(readings.database, recommendationsPath, progress,
                                                                   readings.recommendations)
                                  : std::make_shared<TORVDatabase>(databasePath, recommendationsPath, progress,
                                                                   readings.recommendations);
    // Opening already refuses a database of fewer than six columns; this guards a database built otherwise.
    if (database_->GetNumNutrients() <= 0)
      ZdGenerateException("%s", kClass, "Error creating nutrient database");
    nutrientEstimates_.assign(static_cast<size_t>(database_->GetNumNutrients()), 0.0);
    percentEstimates_.assign(static_cast<size_t>(database_->GetNumPercents()), 0.0);
    zeroRow_.assign(nutrientEstimates_.size(), 0.0f);
    resultsOutput_ = OpenOutput(resultsPath);
    ZdString detail(detailPath);
    detail.Deblank();
    // A detail file runs to hundreds of megabytes: its lines reach it in pieces of kDetailPiece bytes (a
    // run on one thread) or a block's lines at a time (several threads), each written straight from where
    // the lines were made but for its edges (see WriteDetailPieces); the stream's own buffer serves those
    // and the header. Disk space is reserved ahead of the pieces, 16 MiB at a time.
    if (!detail.IsEmpty()) {
      detailOutput_ = OpenOutput(detail.GetCString(), kDetailBufferSize);
      detailOutput_->SetGrowthReserve(int64_t{16} << 20);
    }
    writesDetail_ = detailOutput_ != nullptr;
    line_.reserve(4096);
  });
}

TResults::TResults(const TResults& run, LinesInMemory)
    : nutrientEstimates_(run.nutrientEstimates_.size(), 0.0),
      percentEstimates_(run.percentEstimates_.size(), 0.0),
      database_(run.database_),
      writesDetail_(run.writesDetail_),
      columns_(run.columns_),
      columnsGiven_(run.columnsGiven_),
      outputOthers_(run.outputOthers_),
      otherNames_(run.otherNames_),
      idFirstColumn_(run.idFirstColumn_),
      zeroRow_(run.zeroRow_) {
  line_.reserve(4096);
}

void TResults::WritePendingDetail() {
  if (detailOutput_ && detailPending_.Size() > 0) {
    WriteDetailPieces(*detailOutput_, detailPending_);
    detailPending_.Clear();
  }
}

void TResults::Free() noexcept {
  // Destructors of the outputs write their buffers back; a failure there is reported only by Close. The
  // detail lines still in memory go first, so that a run stopped by a failure keeps every line made
  // before it, as the stream's buffer would.
  try {
    WritePendingDetail();
  } catch (...) {
  }
  detailPending_.Clear();
  resultsOutput_.reset();
  detailOutput_.reset();
  writesDetail_ = false;
  resultsLines_ = nullptr;
  detailLines_ = nullptr;
  nutrientEstimates_.clear();
  percentEstimates_.clear();
  database_.reset();
}

void TResults::Flush() {
  Releasing("Flush()", [&] {
    WritePendingDetail();
    if (resultsOutput_) resultsOutput_->Flush();
    if (detailOutput_) detailOutput_->Flush();
  });
}

void TResults::WriteLines(const orvOutputBuffer& results, const orvOutputBuffer& detail) {
  Releasing("WriteLines()", [&] {
    if (!resultsOutput_)
      ZdGenerateException("%s", kClass, "Daily Estimate arrays not allocated");
    WritePieces(*resultsOutput_, results);
    if (detailOutput_) WriteDetailPieces(*detailOutput_, detail);
  });
}

void TResults::Close() {
  Releasing("Close()", [&] {
    WritePendingDetail();
    if (resultsOutput_) resultsOutput_->Close();
    if (detailOutput_) detailOutput_->Close();
    Free();
  });
}

void TResults::HeaderNames(TDictionary* dictionary, std::vector<std::string>& names,
                           std::vector<std::string>& detail) {
  if (!database_)
    ZdGenerateException("%s", kClass, "Database not allocated.");
  if (!dictionary || (!resultsOutput_ && !resultsLines_))
    ZdGenerateException("%s", kClass, "Dictionary or supplement estimates not allocated.");
  if (!columnsGiven_) {
    columns_.sexAsked = dictionary->IsAsked("Sex");
    columns_.birthDateAsked = dictionary->IsAsked("Birth Date");
    columns_.todayAsked = dictionary->IsAsked("Today's Date");
    columns_.idStart = dictionary->GetIDFirstColumn();
    columns_.LoadOtherStarts(*dictionary);
  }
  idFirstColumn_ = columns_.idStart;

  // Every name taken from the dictionary or the database must read back through the CSV reader as it
  // was written; one that cannot stops the run, naming the section or the database column it comes from.
  auto fromDictionary = [&](orvResultsNameSource source, const char* description, const std::string& section) {
    for (std::string& name : orvResultsColumnNames(source, description)) {
      const std::string message = orvResultsColumnNameFault(name);
      if (!message.empty()) {
        orvINIException failure(message.c_str(), kClass, nullptr);
        failure.SetSectionName(section.c_str());
        throw failure;
      }
      names.push_back(std::move(name));
    }
  };
  auto fromDatabase = [&](std::string name, const char* column) {
    if (const char* fault = orvHeaderNameFault(name)) {
      const std::string message = "The results column name \"" + name + "\" " + fault +
                                  ": the results file cannot keep it as a column name. It comes from the foods "
                                  "database column \"" + column + "\".";
      ZdGenerateException("%s", kClass, message.c_str());
    }
    names.push_back(std::move(name));
  };

  names.clear();
  columns_.AppendHeader(names);
  for (const char* name : kResultsCountColumns) names.emplace_back(name);
  ZdString text;
  ZdString column;
  const size_t firstNutrient = names.size();
  for (int16_t n = 0; n < database_->GetNumNutrients(); ++n) {
    database_->GetNutrientName(n, text);
    fromDatabase(text.GetCString(), text.GetCString());
  }
  for (int16_t i = 0; i < database_->GetNumPercents(); ++i) {
    database_->GetPercentLabel(i, text);
    database_->GetNutrientName(database_->GetPercentIndex(i), column);
    fromDatabase(text.GetCString(), column.GetCString());
  }
  for (int16_t i = 0; i < dictionary->GetNumSuppEstimates(); ++i) {
    dictionary->GetSingleSuppName(i, text);
    fromDictionary(orvResultsNameSource::SingleSupplement, text.GetCString(), NumberedKey("Single Supplement", i + 1));
  }
  for (int16_t i = 0; i < dictionary->GetNumFoodGroups(); ++i) {
    dictionary->GetGroupName(i, text);
    fromDictionary(orvResultsNameSource::FoodGroup, text.GetCString(), NumberedKey("Food Group", i + 1));
  }
  outputOthers_.clear();
  otherNames_.clear();
  for (int16_t i = 0; i < dictionary->GetNumOtherQuests(); ++i) {
    if (!dictionary->IsOtherOutput(i)) continue;
    dictionary->GetOtherDescription(text, i);
    fromDictionary(orvResultsNameSource::OtherQuestion, text.GetCString(),
                   dictionary->GetOtherQuestion(i).GetSectionName().GetCString());
    outputOthers_.push_back(i);
    otherNames_.emplace_back(text.GetCString());
  }

  detail = {"Respondent ID", "Sex", "Variable ID", "Food ID", "Size", "Daily Freq"};
  if (dictionary->GetCheckFreqMissing()) {
    detail.emplace_back("Freq Code");
    detail.emplace_back("Prop Code");
  }
  detail.insert(detail.end(), names.begin() + static_cast<std::ptrdiff_t>(firstNutrient),
                names.begin() + static_cast<std::ptrdiff_t>(firstNutrient + database_->GetNumNutrients()));
}

void TResults::CheckHeaderNames(TDictionary* dictionary) {
  Releasing("CheckHeaderNames()", [&] {
    std::vector<std::string> names;
    std::vector<std::string> detail;
    HeaderNames(dictionary, names, detail);
  });
}

void TResults::WriteResultsHeader(TDictionary* dictionary) {
  Releasing("WriteResultsHeader()", [&] {
    std::vector<std::string> names;
    std::vector<std::string> detail;
    HeaderNames(dictionary, names, detail);
    orvWriteHeaderLine(*resultsOutput_, names);
    if (detailOutput_) orvWriteHeaderLine(*detailOutput_, detail);
  });
}

void TResults::SetRespondentColumns(const orvRespondentColumns& columns) {
  columns_ = columns;
  columnsGiven_ = true;
}

void TResults::Set(int16_t ageGroup, int16_t sex, const ZdString& respondentID) {
  ageGroup_ = ageGroup;
  sex_ = sex;
  respondentID_ = respondentID;
  detailStartMade_ = false;
}

void TResults::ZeroEstimateArray() {
  if (!database_)
    ZdGenerateException("%s", kClass, "Database not allocated.");
  std::fill(nutrientEstimates_.begin(), nutrientEstimates_.end(), 0.0);
  std::fill(percentEstimates_.begin(), percentEstimates_.end(), 0.0);
}

void TResults::Calculate(const ZdArray* dailyFoods, int16_t ageGroup, int16_t sex, const ZdString& respondentID,
                         bool checkFrequencyMissing) {
  Releasing("Calculate()", [&] {
    if (!dailyFoods)
      ZdGenerateException("%s", kClass, "TDailyFood array not allocated.");
    // Raised as record errors, so that the run names the respondent whose age or sex is unusable.
    if (ageGroup == -1)
      ThrowQuestException("Invalid age group.", kClass);
    if (sex == -1)
      ThrowQuestException("Invalid value for sex.", kClass);
    Set(ageGroup, sex, respondentID);
    ZeroEstimateArray();
    const int16_t count = database_->GetNumNutrients();
    const int32_t foods = dailyFoods->GetNumElements();
    if (foods > 0 && nutrientEstimates_.size() < static_cast<size_t>(count))
      ZdGenerateException("%s", kClass, "Arrays not allocated.");
    // The respondent's rows are found once; each food's row is then one multiply away.
    const TNutrientRows rows = database_->GetNutrientRows(ageGroup_, sex_);
    for (int32_t i = 0; i < foods; ++i) {
      const TDailyFood* food = dailyFoods->GetValue<TDailyFood*>(i);
      const int16_t foodID = food->GetFoodID();
      const float* values = rows.Find(foodID, food->GetSizeCode());
      // No database food contributes nothing, whatever the respondent's codes.
      if (!values)
        values = foodID != 0 ? database_->GetNutrientRow(foodID, ageGroup_, sex_, food->GetSizeCode())
                             : zeroRow_.data();
      if (writesDetail_) {
        if (detailLines_) {
          CalcDailyEstimates(*detailLines_, values, count, *food, checkFrequencyMissing);
        } else {
          CalcDailyEstimates(detailPending_, values, count, *food, checkFrequencyMissing);
        }
        continue;
      }
      // Without a detail line a food is one multiply-add per nutrient, done here for every food.
      AddFoodToEstimates(nutrientEstimates_.data(), values, food->GetDailyFreq(), count);
    }
    if (detailPending_.Size() >= kDetailPiece) WritePendingDetail();
    CalcPercentEstimates();
  });
}

void TResults::CalcDailyEstimates(orvOutputBuffer& out, const float* values, int16_t count, const TDailyFood& food,
                                  bool checkFrequencyMissing) {
  if (!values || nutrientEstimates_.size() < static_cast<size_t>(count))
    ZdGenerateException("%s", kClass, "Arrays not allocated.");
  if (!detailStartMade_) {
    // The respondent's ID is checked once, at its first detail line, where a value the reader could not
    // give back stops the run.
    detailStart_.clear();
    orvAppendRecordText(detailStart_, respondentID_.GetCString(), "Respondent ID", idFirstColumn_);
    detailStart_ += ',';
    orvAppendInteger(detailStart_, sex_);
    detailStart_ += ',';
    detailStartMade_ = true;
  }
  const double frequency = food.GetDailyFreq();
  // The line is written in place: its start, four integers and two codes, then the numbers.
  char* p = out.Room(detailStart_.size() + 6 * 24 + kEstimateRoom);
  std::memcpy(p, detailStart_.data(), detailStart_.size());
  p += detailStart_.size();
  p = std::to_chars(p, p + 24, food.GetVariableID()).ptr;
  *p++ = ',';
  p = std::to_chars(p, p + 24, food.GetFoodID()).ptr;
  *p++ = ',';
  p = std::to_chars(p, p + 24, food.GetSizeCode()).ptr;
  p = WriteEstimate(p, frequency);
  if (checkFrequencyMissing) {
    *p++ = ',';
    p = std::to_chars(p, p + 24, static_cast<int>(food.GetFreqStatus())).ptr;
    std::memcpy(p, food.GetPropFlag() ? ",1" : ",0", 2);
    p += 2;
  }
  out.Extend(p);
  orvAppendContributions(out, nutrientEstimates_.data(), values, frequency, count);
  p = out.Room(2);
  std::memcpy(p, "\r\n", 2);
  out.Extend(p + 2);
}

void TResults::CalcPercentEstimates() {
  if (!database_ || percentEstimates_.size() != static_cast<size_t>(database_->GetNumPercents()))
    ZdGenerateException("%s", kClass, "Arrays not allocated.");
  // Without an energy nutrient a percent of energy has no base: no figure (its column is left blank).
  if (!database_->HasEnergy()) {
    std::fill(percentEstimates_.begin(), percentEstimates_.end(), std::numeric_limits<double>::quiet_NaN());
    return;
  }
  const double energy = nutrientEstimates_[static_cast<size_t>(database_->GetEnergyIndex())];
  for (int16_t i = 0; i < database_->GetNumPercents(); ++i) {
    double percent = 0;
    if (energy > 0)
      percent = database_->GetCalsPerGram(i) *
                nutrientEstimates_[static_cast<size_t>(database_->GetPercentIndex(i))] / energy * 100;
    percentEstimates_[static_cast<size_t>(i)] = percent;
  }
}

void TResults::WriteResults(int32_t recordNumber, TDictionary* dictionary, const ZdArray* supplementEstimates,
                            const TDataLine* record) {
  Releasing("WriteResults()", [&] {
    if (!dictionary || !supplementEstimates || !record || supplementEstimates->GetElementSize() != 8)
      ZdGenerateException("%s", kClass, "Dictionary or supplement estimates not allocated.");
    if (!resultsOutput_ && !resultsLines_)
      ZdGenerateException("%s", kClass, "Daily Estimate arrays not allocated");
    line_.clear();
    orvAppendRecordText(line_, respondentID_.GetCString(), "Respondent ID", idFirstColumn_);
    line_ += ',';
    orvAppendInteger(line_, recordNumber);
    if (columns_.sexAsked) {
      line_ += ',';
      orvAppendInteger(line_, sex_);
    }
    line_ += ',';
    dictionary->GetAgeText(text_, *record);
    orvAppendRecordText(line_, text_.GetCString(), "Age", 0);
    if (columnsGiven_) {
      columns_.AppendDates(line_, *record);
    } else {
      if (columns_.birthDateAsked) {
        line_ += ',';
        dictionary->GetVarText(text_, *record, "Birth Date");
        orvAppendRecordText(line_, text_.GetCString(), "Birth Date", 0);
      }
      if (columns_.todayAsked) {
        line_ += ',';
        dictionary->GetVarText(text_, *record, "Today's Date");
        orvAppendRecordText(line_, text_.GetCString(), "Questionnaire Date", 0);
      }
    }
    for (const int16_t count : {dictionary->GetNumMissingFreqs(), dictionary->GetNumScanningErrs(),
                                dictionary->GetNumMissingSizes(), dictionary->GetNumScanningErrsSizes()}) {
      line_ += ',';
      orvAppendInteger(line_, count);
    }
    for (const double estimate : nutrientEstimates_) orvAppendEstimate(line_, estimate);
    if (database_->HasEnergy()) {
      for (const double estimate : percentEstimates_) orvAppendEstimate(line_, estimate);
    } else {
      line_.append(percentEstimates_.size(), ',');
    }
    for (int32_t i = 0; i < supplementEstimates->GetNumElements(); ++i) {
      double estimate = 0;
      supplementEstimates->GetElement(&estimate, i);
      orvAppendEstimate(line_, estimate);
    }
    for (int16_t i = 0; i < dictionary->GetNumFoodGroups(); ++i) {
      orvAppendEstimate(line_, dictionary->GetGroupFreq(i));
      line_ += ',';
      orvAppendInteger(line_, dictionary->GetGroupFlag(i));
    }
    for (size_t k = 0; k < outputOthers_.size(); ++k) {
      line_ += ',';
      dictionary->GetOtherResponse(text_, outputOthers_[k], *record);
      const size_t index = static_cast<size_t>(outputOthers_[k]);
      orvAppendRecordText(line_, text_.GetCString(), otherNames_[k].c_str(),
                          index < columns_.otherStarts.size() ? columns_.otherStarts[index] : int16_t{0});
    }
    line_ += "\r\n";
    if (resultsLines_)
      resultsLines_->Append(line_);
    else
      WriteLine(*resultsOutput_, line_);
  });
}
