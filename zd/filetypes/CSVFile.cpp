// CSV files.
#include "CSVFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdConvert.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdFileType.h"
#include "ZdFileTypeSupport.h"
#include "ZdIniFile.h"
#include "ZdString.h"

namespace {

constexpr const char* kFileClass = "CSVFile";
constexpr const char* kRecordClass = "CSVRecord";
constexpr const char* kFieldClass = "CSVField";
constexpr const char* kDescriptorClass = "CSVFileDescriptor";

constexpr const char* kDefaultDateFormat = "%m/%d/%y";
constexpr const char* kDefaultTimeFormat = "%H:%n:%s";

// The guess of a structure: the first 50 lines decide the types.
constexpr int32_t kGuessLastRow = 50;
constexpr int32_t kNumberLength = 30;
constexpr int32_t kTextLength = 256;
constexpr size_t kHeaderNameLimit = 254;

constexpr int32_t kWindowSize = 128 * 1024;
// Bytes after the window, and after a record's copy of its line, that may be loaded but hold no data: lines
// are read in steps of 64 bytes.
constexpr int32_t kLinePadding = 64;
constexpr int32_t kDataBufferSize = 64 * 1024;
// Reads at an explicit offset reach 4 GB; beyond, the window is filled through the stream's position.
constexpr uint64_t kExplicitOffsetLimit = uint64_t{1} << 32;

// Runs body; a ZdException passing through gets the call-path line and goes on as a plain ZdException
// (a copy), the way the opening functions have always reported.
template <class F>
auto TracedAsPlain(const char* label, const char* className, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (ZdException& e) {
    e.AddCallpath(label, className, nullptr);
    throw ZdException(e);
  }
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* FindByte(const char* from, const char* end, char c) {
  if (from >= end) return nullptr;
  return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
}

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// count bytes from one place to another that does not overlap it. Values are a few bytes long, where a
// call to the C library costs more than the copy: up to 16 bytes are moved as two words that may overlap
// each other, never a byte outside either range.
inline void CopyValue(char* to, const char* from, size_t count) {
  if (count >= 8) {
    if (count > 16) {
      std::memcpy(to, from, count);
      return;
    }
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

// The line ends (LF) outside quotes in bytes[0, length): their number, the offset just past the last of
// them (or -1 when there is none), and the quote state carried from the bytes before and on to the bytes
// after. One pass over the bytes, with the library's block searches between quotes.
struct LineEnds {
  int64_t count = 0;
  int64_t pastLast = -1;
  bool nul = false;  // the bytes hold a NUL
};

LineEnds CountLineEndsPlain(const char* bytes, size_t length, char quote, bool& inQuotes) {
  LineEnds ends;
  ends.nul = length > 0 && std::memchr(bytes, '\0', length) != nullptr;
  const char* const end = bytes + length;
  const char* p = bytes;
  while (p < end) {
    if (inQuotes) {
      const char* close = FindByte(p, end, quote);
      if (!close) break;
      inQuotes = false;
      p = close + 1;
      continue;
    }
    const char* open = quote != '\0' ? FindByte(p, end, quote) : nullptr;
    const char* runEnd = open ? open : end;
    for (const char* lf = p; (lf = FindByte(lf, runEnd, '\n')) != nullptr; ++lf) {
      ++ends.count;
      ends.pastLast = lf - bytes + 1;
    }
    if (!open) break;
    inQuotes = true;
    p = open + 1;
  }
  return ends;
}

#if defined(__x86_64__)
// The same, 64 bytes at a time: the quotes and line ends of each stretch as bit masks, the quote state
// of every byte as the running parity of the quotes before it (a carry-less product with all ones), the
// line ends outside quotes counted from the mask.
__attribute__((target("avx2,pclmul,popcnt"))) LineEnds CountLineEndsWide(const char* bytes, size_t length, char quote,
                                                                         bool& inQuotes) {
  LineEnds ends;
  const __m256i quotes = _mm256_set1_epi8(quote);
  const __m256i lineEnds = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  const __m128i allOnes = _mm_set1_epi8(static_cast<char>(0xFF));
  uint64_t carry = inQuotes ? ~uint64_t{0} : 0;
  __m256i nuls = zero;
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
    nuls = _mm256_or_si256(nuls, _mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero)));
    const uint64_t quoteBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, quotes))) |
                               (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, quotes)))) << 32);
    const uint64_t lineEndBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lineEnds))) |
                                 (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lineEnds)))) << 32);
    uint64_t outside = lineEndBits;
    if (quoteBits != 0 || carry != 0) {
      // Bit k: an odd number of quotes among bytes 0..k (a line end is no quote, so this is its state).
      const uint64_t parity = static_cast<uint64_t>(
          _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(quoteBits)), allOnes, 0)));
      outside &= ~(parity ^ carry);
      carry = (parity ^ carry) >> 63 ? ~uint64_t{0} : 0;
    }
    if (outside != 0) {
      ends.count += _mm_popcnt_u64(outside);
      ends.pastLast = static_cast<int64_t>(i) + 64 - __builtin_clzll(outside);
    }
  }
  inQuotes = carry != 0;
  const LineEnds rest = CountLineEndsPlain(bytes + i, length - i, quote, inQuotes);
  ends.nul = rest.nul || _mm256_movemask_epi8(nuls) != 0;
  ends.count += rest.count;
  if (rest.pastLast >= 0) ends.pastLast = static_cast<int64_t>(i) + rest.pastLast;
  return ends;
}
#endif

// The first line end (CR or LF) outside quotes in bytes[0, length), given the quote state at its start:
// its offset, or -1, with the state at the end of the bytes left in inQuotes.
int64_t FindLineEndPlain(const char* bytes, size_t length, char quote, bool& inQuotes) {
  const char* const end = bytes + length;
  const char* p = bytes;
  while (p < end) {
    if (inQuotes) {
      const char* close = FindByte(p, end, quote);
      if (!close) return -1;
      inQuotes = false;
      p = close + 1;
      continue;
    }
    const char* lf = FindByte(p, end, '\n');
    const char* limit = lf ? lf : end;
    const char* open = quote != '\0' ? FindByte(p, limit, quote) : nullptr;
    const char* cr = FindByte(p, open ? open : limit, '\r');
    if (cr) return cr - bytes;
    if (open) {
      inQuotes = true;
      p = open + 1;
      continue;
    }
    return lf ? lf - bytes : -1;
  }
  return -1;
}

#if defined(__x86_64__)
// Bit k set where byte k of the 64 bytes low, high equals the wanted byte.
__attribute__((target("avx2"))) inline uint64_t ByteBits(__m256i low, __m256i high, __m256i wanted) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)))) |
         (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))) << 32);
}

// The same, 64 bytes at a time, as CountLineEndsWide reads them.
__attribute__((target("avx2,pclmul"))) int64_t FindLineEndWide(const char* bytes, size_t length, char quote,
                                                               bool& inQuotes) {
  const __m256i quotes = _mm256_set1_epi8(quote);
  const __m256i lineFeeds = _mm256_set1_epi8('\n');
  const __m256i returns = _mm256_set1_epi8('\r');
  const __m128i allOnes = _mm_set1_epi8(static_cast<char>(0xFF));
  uint64_t carry = inQuotes ? ~uint64_t{0} : 0;
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
    const uint64_t quoteBits = ByteBits(low, high, quotes);
    uint64_t ends = ByteBits(low, high, lineFeeds) | ByteBits(low, high, returns);
    uint64_t inside = carry;
    if (quoteBits != 0) {
      inside = static_cast<uint64_t>(_mm_cvtsi128_si64(
                   _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(quoteBits)), allOnes, 0))) ^
               carry;
    }
    ends &= ~inside;
    if (ends != 0) return static_cast<int64_t>(i) + __builtin_ctzll(ends);
    carry = inside >> 63 ? ~uint64_t{0} : 0;
  }
  inQuotes = carry != 0;
  const int64_t rest = FindLineEndPlain(bytes + i, length - i, quote, inQuotes);
  return rest < 0 ? -1 : static_cast<int64_t>(i) + rest;
}
#endif

int64_t FindLineEnd(const char* bytes, size_t length, char quote, bool& inQuotes) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
  if (wide && quote != '\0') return FindLineEndWide(bytes, length, quote, inQuotes);
#endif
  return FindLineEndPlain(bytes, length, quote, inQuotes);
}

LineEnds CountLineEnds(const char* bytes, size_t length, char quote, bool& inQuotes) {
#if defined(__x86_64__)
  static const bool wide =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt");
  // A file without a quote character counts the same way: the quote mask is simply empty... unless the
  // quote is NUL, which the wide way would take for a quote; that file goes the plain way.
  if (wide && quote != '\0') return CountLineEndsWide(bytes, length, quote, inQuotes);
#endif
  return CountLineEndsPlain(bytes, length, quote, inQuotes);
}

// An integer of a CSV value: leading white space, a sign, then decimal digits and nothing after them. The
// text is always decimal: zero-padded identifiers ("010", "019") are common in exported files, so neither
// a leading 0 (octal) nor "0x" (hexadecimal) changes the base. The empty text reads as 0. The magnitude
// saturates far beyond 32 bits, so every 32-bit range check sees an overflow.
struct ParsedInteger {
  bool valid;
  bool negative;
  uint64_t magnitude;
};

inline int64_t SignedValue(const ParsedInteger& parsed) {
  return parsed.negative ? -static_cast<int64_t>(parsed.magnitude) : static_cast<int64_t>(parsed.magnitude);
}

ParsedInteger ParseDecimal(const char* text, size_t length) {
  ParsedInteger result{length == 0, false, 0};
  if (length == 0) return result;
  size_t i = 0;
  while (i < length && IsCSpace(text[i])) ++i;
  if (i < length && (text[i] == '+' || text[i] == '-')) result.negative = text[i++] == '-';
  const size_t digits = i;
  constexpr uint64_t cap = uint64_t{1} << 40;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    result.magnitude = std::min(result.magnitude * 10 + static_cast<uint64_t>(text[i] - '0'), cap);
  result.valid = i > digits && i == length;
  return result;
}

// The common decimal form after any leading blanks, read exactly (ZdReadSimpleDecimal); false for anything
// else, which goes to the full parser.
bool ParseSimpleDecimal(const char* text, size_t length, double& value) {
  const char* p = text;
  const char* const end = text + length;
  while (p < end && IsCSpace(*p)) ++p;
  return ZdReadSimpleDecimal(p, end, value);
}

// Bytes readable after any text the typed getters convert: the conversions below load whole words
// from the text's start and mask off what lies past its end.
constexpr size_t kTextPadding = 32;

// Eight decimal digits, the most significant first, as bytes minus '0' in a little-endian word: their value,
// with three multiplications instead of a loop.
inline uint64_t EightDigits(uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  return (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

// The value of the first count (0 to 8) digits at text; the bytes after them are read and ignored.
inline uint64_t LeadingDigits(const char* text, unsigned count) {
  // Moved up so that the digits fill the top of the word: the zero bytes below are leading zeros. A byte
  // after the digits that is below '0' borrows only from the bytes above it, which are shifted out.
  return count == 0 ? 0 : EightDigits((LoadWord(text) - 0x3030303030303030ull) << (64 - 8 * count));
}

constexpr uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000};

// What the common texts of numeric columns are made of, for text of length 1 to 16 with kTextPadding
// readable bytes from text on: the bits of the digits and of the points among the first length bytes.
struct TextBits {
  unsigned digits;
  unsigned points;
  unsigned all;
};

#if defined(__x86_64__)
inline TextBits ClassifyShortText(const char* text, size_t length) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
  const unsigned all = (1u << length) - 1;
  return {static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & all,
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))) & all, all};
}
#else
inline TextBits ClassifyShortText(const char* text, size_t length) {
  TextBits bits{0, 0, (1u << length) - 1};
  for (size_t i = 0; i < length; ++i) {
    bits.digits |= static_cast<unsigned>(static_cast<unsigned>(text[i] - '0') < 10) << i;
    bits.points |= static_cast<unsigned>(text[i] == '.') << i;
  }
  return bits;
}
#endif

// The most common numeric text, [-]digits[.digits] of at most 16 bytes with at most 8 digits on each side
// of the point, read without a branch per digit: the digits as one integer m (below 2^53) and k digits
// after the point give m / 10^k, one correctly rounded division of two exact doubles. False for anything
// else (blanks, '+', an exponent, more digits, garbage), which the general readers take.
inline bool ParseShortDecimal(const char* text, size_t length, double& value) {
  if (std::endian::native != std::endian::little || length - 1 > 15) return false;
  const TextBits bits = ClassifyShortText(text, length);
  const unsigned negative = text[0] == '-';
  // Every byte a digit, but for one point at most and a leading '-', and at least one digit.
  if ((bits.digits | bits.points | negative) != bits.all || (bits.points & (bits.points - 1)) != 0 ||
      bits.digits == 0)
    return false;
  const unsigned point =
      bits.points != 0 ? static_cast<unsigned>(__builtin_ctz(bits.points)) : static_cast<unsigned>(length);
  const unsigned fraction = bits.points != 0 ? static_cast<unsigned>(length) - point - 1 : 0;
  uint64_t mantissa;
  if (length <= 8) {
    // One word: the sign and the point become zero digits, the digits before the point move up one byte
    // over it (a zero digit comes in front), and the word is read as the digits of one integer.
    const uint64_t zeros = (bits.points != 0 ? uint64_t{0xFF} << (8 * point) : 0) | (negative ? uint64_t{0xFF} : 0);
    uint64_t digits = ((LoadWord(text) & ~zeros) | (zeros & 0x3030303030303030ull)) - 0x3030303030303030ull;
    if (bits.points != 0)
      digits = ((digits & ((uint64_t{1} << (8 * point)) - 1)) << 8) | (digits & ~((uint64_t{2} << (8 * point + 7)) - 1));
    mantissa = EightDigits(digits << (64 - 8 * length));
  } else {
    const unsigned whole = point - negative;
    if (whole > 8 || fraction > 8) return false;
    // At most 15 digits fit in 16 bytes beside the point: the mantissa is below 10^15.
    mantissa = LeadingDigits(text + negative, whole) * kPowersOfTen[fraction] + LeadingDigits(text + point + 1, fraction);
  }
  // Below 2^53 either way, so the conversion is exact.
  const double result = static_cast<double>(static_cast<int64_t>(mantissa)) / kZdExactPowersOfTen[fraction];
  value = negative ? -result : result;
  return true;
}

// [-]digits, 1 to 8 digits, the same way.
inline bool ParseShortInteger(const char* text, size_t length, ParsedInteger& parsed) {
  if (std::endian::native != std::endian::little || length == 0 || length > 9) return false;
  const TextBits bits = ClassifyShortText(text, length);
  const unsigned negative = text[0] == '-';
  const unsigned count = static_cast<unsigned>(length) - negative;
  if ((bits.digits | negative) != bits.all || count == 0 || count > 8) return false;
  parsed = {true, negative != 0, LeadingDigits(text + negative, count)};
  return true;
}

// Lines are read whole into memory and their positions kept in 31 bits.
constexpr size_t kMaxLineLength = (size_t{1} << 31) - 64;
// The mark of a token in quotes, in the end offset of its span.
constexpr uint32_t kQuotedSpan = uint32_t{1} << 31;

// The first set bit at or after from, or SIZE_MAX when there is none.
inline size_t NextSetBit(const uint64_t* words, size_t count, size_t from) {
  size_t w = from >> 6;
  if (w >= count) return SIZE_MAX;
  uint64_t bits = words[w] & (~uint64_t{0} << (from & 63));
  while (bits == 0) {
    if (++w == count) return SIZE_MAX;
    bits = words[w];
  }
  return (w << 6) + static_cast<size_t>(__builtin_ctzll(bits));
}

// Copies line[0, length) to copy and sets the bits of its delimiters and quotes, 64 bytes a word (bits past
// the end clear); returns whether the line holds a NUL. The copy has room for whole 64-byte steps; with
// padded, so has the line (bytes past its end may be read, and are copied but not marked).
bool CopyAndMarkLinePlain(char* copy, const char* line, size_t length, char delimiter, char quote,
                          uint64_t* delimiters, uint64_t* quotes) {
  if (length > 0) std::memcpy(copy, line, length);
  const size_t words = (length + 63) / 64;
  bool nul = false;
  for (size_t w = 0; w < words; ++w) {
    const char* const stretch = copy + 64 * w;
    const size_t count = std::min<size_t>(64, length - 64 * w);
    uint64_t d = 0, q = 0;
    for (size_t k = 0; k < count; ++k) {
      const char c = stretch[k];
      d |= static_cast<uint64_t>(c == delimiter) << k;
      q |= static_cast<uint64_t>(c == quote) << k;
      nul |= c == '\0';
    }
    delimiters[w] = d;
    quotes[w] = q;
  }
  return nul;
}

#if defined(__x86_64__)
// The same with each 64-byte step loaded once, stored in the copy and marked from the loaded bytes.
__attribute__((target("avx2"))) bool CopyAndMarkLineWide(char* copy, const char* line, size_t length, bool padded,
                                                         char delimiter, char quote, uint64_t* delimiters,
                                                         uint64_t* quotes) {
  const size_t words = (length + 63) / 64;
  // Without padding the last step is copied first and loaded from the copy.
  const size_t direct = padded ? words : length / 64;
  if (direct < words) std::memcpy(copy + 64 * direct, line + 64 * direct, length - 64 * direct);
  const __m256i wantDelimiter = _mm256_set1_epi8(delimiter);
  const __m256i wantQuote = _mm256_set1_epi8(quote);
  const __m256i zero = _mm256_setzero_si256();
  uint64_t nuls = 0;
  for (size_t w = 0; w < words; ++w) {
    const char* const from = w < direct ? line : copy;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 64 * w));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 64 * w + 32));
    if (w < direct) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + 64 * w), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + 64 * w + 32), high);
    }
    uint64_t d = ByteBits(low, high, wantDelimiter);
    uint64_t q = ByteBits(low, high, wantQuote);
    uint64_t z = ByteBits(low, high, zero);
    if (w == words - 1 && length % 64 != 0) {
      const uint64_t inside = (uint64_t{1} << (length % 64)) - 1;
      d &= inside;
      q &= inside;
      z &= inside;
    }
    delimiters[w] = d;
    quotes[w] = q;
    nuls |= z;
  }
  return nuls != 0;
}
#endif

bool CopyAndMarkLine(char* copy, const char* line, size_t length, bool padded, char delimiter, char quote,
                     uint64_t* delimiters, uint64_t* quotes) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return CopyAndMarkLineWide(copy, line, length, padded, delimiter, quote, delimiters, quotes);
#endif
  return CopyAndMarkLinePlain(copy, line, length, delimiter, quote, delimiters, quotes);
}

// Up to size bytes of the stream from offset on, read without moving the stream where the offset allows
// (bytes still in the stream's buffer included); the number of bytes read.
int32_t ReadStretch(ZdIO& stream, int64_t offset, char* into, int32_t size) {
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) < kExplicitOffsetLimit)
    return stream.ReadFrom(static_cast<uint64_t>(offset), into, size, false);
  stream.Seek(offset, 0);
  return stream.Read(into, size, false);
}

// Files from this size on have their line ends counted by two readers at once.
constexpr int64_t kParallelCountMinimum = 8 * 1024 * 1024;

// The line ends of a stretch of a file from an offset to its end, for each quote state the stretch may
// begin in (0 outside quotes, 1 inside): their number, the offset just past the last of them (-1 when
// there is none), and the quote state at the end.
struct StretchCount {
  LineEnds ends[2];
  bool endsInQuotes[2] = {false, true};
  int64_t end = 0;
  bool nul = false;
};

StretchCount CountStretch(const char* fileName, int64_t from, char quote) {
  ZdIO stream(fileName, ZDIO_OPEN_READ);
  std::vector<char> block(static_cast<size_t>(kWindowSize));
  StretchCount result;
  int64_t position = from;
  for (;;) {
    const int32_t got = ReadStretch(stream, position, block.data(), kWindowSize);
    if (got <= 0) break;
    for (int state = 0; state < 2; ++state) {
      const LineEnds ends = CountLineEnds(block.data(), static_cast<size_t>(got), quote, result.endsInQuotes[state]);
      result.nul = result.nul || ends.nul;
      result.ends[state].count += ends.count;
      if (ends.pastLast >= 0) result.ends[state].pastLast = position + ends.pastLast;
    }
    position += got;
  }
  result.end = position;
  return result;
}

// Bytes of a file read one at a time through a block buffer, for guessing a structure. A required read at
// the end of the file raises the stream's own required-read failure.
class GuessReader {
public:
  explicit GuessReader(ZdIO& stream) : stream_(stream) {}

  int64_t GetPosition() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }
  bool AtEnd() { return !Available(); }

  // The next byte, or -1 at the end of the file.
  int Next() {
    if (!Available()) return -1;
    return static_cast<unsigned char>(block_[position_++ - blockStart_]);
  }

  unsigned char Required() {
    if (!Available()) {
      // The stream itself raises its required-read failure at this offset.
      stream_.Seek(position_, 0);
      char byte;
      stream_.Read(&byte, 1, true);
      blockLength_ = 0;
      ++position_;
      return static_cast<unsigned char>(byte);
    }
    return static_cast<unsigned char>(block_[position_++ - blockStart_]);
  }

private:
  bool Available() {
    if (position_ >= blockStart_ && position_ < blockStart_ + blockLength_) return true;
    stream_.Seek(position_, 0);
    blockStart_ = position_;
    blockLength_ = stream_.Read(block_, static_cast<int32_t>(sizeof block_), false);
    return blockLength_ > 0;
  }

  ZdIO& stream_;
  char block_[8192];
  int64_t blockStart_ = 0;
  int32_t blockLength_ = 0;
  int64_t position_ = 0;
};

// How a cell of the guessed rows ended: at a delimiter (another cell follows), at the line end, at the end
// of the file, or at a CR that no LF follows (a line end no record is read with).
enum class CellEnd { kDelimiter, kLineEnd, kEndOfFile, kLoneReturn };

// Walks one cell of the guessed rows and hands each of its bytes to take: quotes toggle and are dropped;
// outside quotes the delimiter ends the cell (consumed), LF or CR LF end it (the LF not consumed), and so
// does the end of the file; a CR that no LF follows (the end of the file included) is no line end, as for
// every reader of the records.
template <class Take>
CellEnd ScanCell(GuessReader& reader, char delimiter, char quote, Take&& take) {
  bool inQuotes = false;
  for (;;) {
    const int byte = reader.Next();
    if (byte < 0) return CellEnd::kEndOfFile;
    const char c = static_cast<char>(byte);
    if (quote != '\0' && c == quote) {
      inQuotes = !inQuotes;
      continue;
    }
    if (!inQuotes) {
      if (c == delimiter) return CellEnd::kDelimiter;
      if (c == '\r') {
        const int next = reader.Next();
        if (next != '\n') return CellEnd::kLoneReturn;
        reader.SetPosition(reader.GetPosition() - 1);
        return CellEnd::kLineEnd;
      }
      if (c == '\n') {
        reader.SetPosition(reader.GetPosition() - 1);
        return CellEnd::kLineEnd;
      }
    }
    take(c);
  }
}

// Refuses row (from 1) of a file being guessed, ended by a CR that no LF follows: no record could be read
// from it.
[[noreturn]] void RefuseLoneReturn(int32_t row, const char* fileName) {
  ZdGenerateException("Row %d of file '%s' ends in a CR that no LF follows; only LF and CR LF end a line", kFileClass,
                      static_cast<int>(row), fileName);
}

// Reads one header name. A name keeps its first 254 bytes; the rest of its cell is skipped, so later names
// stay in their columns. end: how the cell ended.
std::string ReadFieldName(GuessReader& reader, char delimiter, char quote, const char* fileName, CellEnd& end) {
  return TracedAsPlain("ReadFieldName()", kFileClass, [&] {
    std::string name;
    end = ScanCell(reader, delimiter, quote, [&](char c) {
      if (name.size() < kHeaderNameLimit) name.push_back(c);
    });
    if (end == CellEnd::kLoneReturn) RefuseLoneReturn(1, fileName);
    return name;
  });
}

// Reads one value of a column and tests its bytes: digits and '.' keep the field's type, '-' keeps it as
// the first byte tested, anything else makes the field text ('A', 256). A number field takes as many
// decimals as the value has digits after its '.' when that is more than it has (a copy into a file type
// that stores numbers at their decimals keeps every value read).
CellEnd GuessField(GuessReader& reader, ZdField& field, char delimiter, char quote) {
  return TracedAsPlain("GuessField()", kFileClass, [&] {
    int tested = 0;
    int decimals = -1;  // digits after the '.', once there is one
    const CellEnd end = ScanCell(reader, delimiter, quote, [&](char c) {
      const bool keeps = (c >= '0' && c <= '9') || c == '.' || (c == '-' && tested == 0);
      if (!keeps && field.GetType() != 'A') {
        field.SetType('A');
        field.SetLength(kTextLength);
        field.SetInfo(field.GetNumber(), 'A', 0, 0, field.GetCategory());
      }
      if (c == '.')
        decimals = decimals < 0 ? 0 : decimals;
      else if (c >= '0' && c <= '9' && decimals >= 0)
        ++decimals;
      ++tested;
    });
    if (field.GetType() == 'N' && decimals > field.GetPrecision())
      field.SetInfo(field.GetNumber(), 'N', 0, static_cast<int16_t>(std::min(decimals, kNumberLength - 2)),
                    field.GetCategory());
    return end;
  });
}

// Checks the rows after the first up to lastRow and guesses their columns. The end of the file ends a
// row like LF, so a last line without a line end is examined too; a file that ends with its first row (a
// header and no records) has none to check.
void VerifyFields(int32_t lastRow, GuessReader& reader, ZdArray& fields, int16_t fieldCount, const char* fileName,
                  char delimiter, char quote) {
  TracedAsPlain("VerifyFields()", kFileClass, [&] {
    int32_t row = 2;
    if (reader.AtEnd()) return;
    for (;;) {
      // A line end met where the last value begins ends the row with that value empty, whatever the line
      // end ("2,Bread,\n" as well as "2,Bread,\r\n"); only a row that ends before its last value is short.
      bool afterDelimiter = true;
      for (int16_t i = 0; i < fieldCount; ++i) {
        const int64_t mark = reader.GetPosition();
        const int byte = i == 0 ? reader.Required() : reader.Next();
        reader.SetPosition(mark);
        if (byte < 0 || byte == '\n') {
          if (i == fieldCount - 1 && afterDelimiter) break;
          ZdGenerateException("Row %d does not have enough fields in file '%s'", kFileClass, static_cast<int>(row),
                              fileName);
        }
        ZdField* field = nullptr;
        fields.GetElement(&field, fields.GetFirstIndex() + i);
        const CellEnd end = GuessField(reader, *field, delimiter, quote);
        if (end == CellEnd::kLoneReturn) RefuseLoneReturn(row, fileName);
        afterDelimiter = end == CellEnd::kDelimiter;
      }
      if (reader.AtEnd()) break;
      // A delimiter after the last value leaves an empty cell, which holds no value, whatever the line end.
      int end = reader.Required();
      if (end == '\r' && afterDelimiter) {
        end = reader.Next();
        if (end < 0) RefuseLoneReturn(row, fileName);
      }
      if (end != '\n')
        ZdGenerateException("Row %d has too many fields in file '%s'", kFileClass, static_cast<int>(row), fileName);
      if (++row > lastRow || reader.AtEnd()) break;
    }
  });
}

void DeleteGuessedFields(ZdArray& fields) noexcept {
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    ZdField* field = nullptr;
    fields.GetElement(&field, fields.GetFirstIndex() + i);
    delete field;
  }
  fields.RemoveAllElements();
}

// A date or time is written as its format shows it; a format that leaves something out (milliseconds,
// seconds, the century) would store another value than the one given, which a copy would then report as
// copied. Such a value is refused, naming what it is and what would be read back.
[[noreturn]] void RefuseChangedValue(const char* what, const std::string& value, const char* format,
                                     const char* shown, const std::string& readBack) {
  ZdGenerateException("The %s %s cannot be kept by the format \"%s\": it would be written \"%s\" and read back %s",
                      kRecordClass, what, value.c_str(), format, shown, readBack.c_str());
}

// HHMMSSmmm as 23:59:59.999.
std::string TimeText(const char* digits) {
  const std::string d(digits);
  if (d.size() != 9) return d;
  return d.substr(0, 2) + ":" + d.substr(2, 2) + ":" + d.substr(4, 2) + "." + d.substr(6, 3);
}

// YYYYMMDD as 2005-12-31.
std::string DateText(const char* digits) {
  const std::string d(digits);
  if (d.size() != 8) return d;
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

}  // namespace

// ===========================================================================================================
// CSVField

CSVField::CSVField(const char* name, int16_t number, char type, int32_t length, int16_t precision, int16_t category)
    : ZdField(name, number, type, length, precision, category), whichToken_(static_cast<uint16_t>(number)) {}

void CSVField::Read(int16_t number, const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) {
  ZdTraced("Read()", kFieldClass, [&] {
    ZdField::Read(number, section, fileFlagTypes);
    const int32_t column = section.GetInt("WhichToken", number);
    if (column < 0 || column > UINT16_MAX)
      ZdGenerateException("Invalid value %ld for \"%s\" of field %d; it must lie between %ld and %ld.", kFieldClass,
                          static_cast<long>(column), "WhichToken", static_cast<int>(number), 0L,
                          static_cast<long>(UINT16_MAX));
    whichToken_ = static_cast<uint16_t>(column);
  });
}

void CSVField::DescribeCopy(ZdField& copy) const {
  ZdTraced("DescribeCopy()", kFieldClass, [&] {
    ZdField::DescribeCopy(copy);
    if (GetType() == 'D')
      copy.SetLength(8);
    else if (GetType() == 'T')
      copy.SetLength(9);
  });
}

void CSVField::Write(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const {
  ZdTraced("Write()", kFieldClass, [&] {
    ZdField::Write(section, fileFlagTypes);
    if (GetNumber() < 0 || whichToken_ != static_cast<uint16_t>(GetNumber())) section.SetInt("WhichToken", whichToken_);
  });
}

// ===========================================================================================================
// CSVFileDescriptor

CSVFileDescriptor::CSVFileDescriptor(char delimiter, char quote, const char* dateFormat, const char* timeFormat)
    : tokenizer_("", std::string(1, delimiter).c_str(), quote != '\0' ? std::string(1, quote).c_str() : nullptr),
      dateFilter_(dateFormat ? dateFormat : kDefaultDateFormat),
      timeFilter_(timeFormat ? timeFormat : kDefaultTimeFormat),
      delimiter_(delimiter),
      quote_(quote) {}

void CSVFileDescriptor::SetupSwapVectors(const ZdArray& fields) {
  ZdTraced("SetupSwapVectors()", kDescriptorClass, [&] {
    const int32_t count = fields.GetNumElements();
    std::vector<uint16_t> fieldToToken(static_cast<size_t>(count));
    std::vector<uint16_t> tokenToField(static_cast<size_t>(count));
    std::vector<bool> taken(static_cast<size_t>(count), false);
    for (int32_t i = 0; i < count; ++i) {
      ZdField* field = nullptr;
      fields.GetElement(&field, fields.GetFirstIndex() + i);
      const auto* csvField = dynamic_cast<const CSVField*>(field);
      if (!csvField) ZdGenerateException("CSV files require CSV fields", kDescriptorClass);
      // The columns come from a structure file: they must form a permutation of the field numbers, or a
      // column would be written to a field the maps do not have.
      const uint16_t column = csvField->GetWhichToken();
      if (column >= count)
        ZdGenerateException("WhichToken %u of field %d is not below the number of fields (%d)", kDescriptorClass,
                            static_cast<unsigned>(column), static_cast<int>(i), static_cast<int>(count));
      if (taken[column])
        ZdGenerateException("Fields %d and %d both have WhichToken %u", kDescriptorClass,
                            static_cast<int>(tokenToField[column]), static_cast<int>(i), static_cast<unsigned>(column));
      taken[column] = true;
      fieldToToken[static_cast<size_t>(i)] = column;
      tokenToField[column] = static_cast<uint16_t>(i);
    }
    fieldToToken_ = std::move(fieldToToken);
    tokenToField_ = std::move(tokenToField);
  });
}

// ===========================================================================================================
// CSVRecord

CSVRecord::CSVRecord(CSVFileDescriptor& descriptor, const ZdArray& fields, ZdBlobFile* blobFile)
    : ZdFileRecord(fields, blobFile), descriptor_(&descriptor) {
  ZdTraced("Constructor", kRecordClass, [&] {
    recordLength_ = CalculateRecordLength(fields, 0);
    slots_.reserve(static_cast<size_t>(fields.GetNumElements()));
    // The longest line the record can write: every value whole and quoted, a delimiter after each but the
    // last, and the NUL in the last delimiter's place.
    uint64_t lineLength = 1;
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = nullptr;
      fields.GetElement(&field, fields.GetFirstIndex() + i);
      const uint32_t offset = field ? field->GetByteOffset() : 0;
      slots_.push_back(Slot{offset, field ? static_cast<uint32_t>(field->GetLength()) : 0u, offset, 0, 0, false});
      lineLength += (field ? field->GetLength() : 0) + 3u;
    }
    if (lineLength > UINT32_MAX / 2)
      ZdGenerateException("Records of %llu bytes are too long", kRecordClass, static_cast<unsigned long long>(lineLength));
    lineLength_ = static_cast<uint32_t>(lineLength);
    // One byte more than the record, so that even an empty layout has storage to point at.
    // The padding after the last field lets the number readers load whole words from any text.
    buffer_.assign(static_cast<size_t>(recordLength_) + 1 + kTextPadding, '\0');
  });
}

const CSVRecord::Slot& CSVRecord::SlotAt(int16_t n) const {
  if (n < 0 || static_cast<size_t>(n) >= slots_.size()) {
    GetFieldInfo(n);  // raises the field array's own error for a number it does not hold
    ZdGenerateException("Field %d is not defined", kRecordClass, static_cast<int>(n));
  }
  return slots_[static_cast<size_t>(n)];
}

const char* CSVRecord::Text(int16_t n, size_t& length) const {
  const Slot& slot = SlotAt(n);
  length = slot.used;
  return TextOf(slot);
}

void CSVRecord::StoreText(Slot& slot, const char* text, size_t length) {
  char* target = buffer_.data() + slot.offset;
  const size_t count = std::min<size_t>(length, slot.length);
  CopyValue(target, text, count);
  if (count < slot.length) target[count] = '\0';
  slot.at = slot.offset;
  slot.used = static_cast<uint32_t>(count);
  slot.inLine = 0;
  slot.cut = false;
}

void CSVRecord::StoreWhole(int16_t n, const char* text, size_t length, const char* what) {
  Slot& slot = SlotAt(n);
  // A value that does not fit is refused before anything is stored: the field keeps its old value.
  if (length > slot.length)
    ZdGenerateException("Unable to fit %s into field of size %hd", kRecordClass, what, static_cast<short>(slot.length));
  StoreText(slot, text, length);
}

void CSVRecord::PutInteger(int16_t n, int64_t value, const char* what) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  StoreWhole(n, digits, static_cast<size_t>(result.ptr - digits), what);
}

void CSVRecord::Clear() {
  ZdTraced("Clear()", kRecordClass, [&] {
    std::fill(buffer_.begin(), buffer_.end(), '\0');
    for (Slot& slot : slots_) {
      slot.at = slot.offset;
      slot.used = 0;
      slot.inLine = 0;
      slot.cut = false;
    }
  });
}

// ------------------------------------------------------------------------------------------------ getters

void CSVRecord::GetAlpha(int16_t n, char* buffer, uint32_t size, bool deblank) const {
  ZdTraced("GetAlpha()", kRecordClass, [&] {
    size_t length;
    const char* text = Text(n, length);
    if (size == 0) return;
    // The copy is terminated right after its last byte, whatever the buffer's size.
    const size_t count = std::min<size_t>(length, size - 1);
    CopyValue(buffer, text, count);
    buffer[count] = '\0';
    buffer[size - 1] = '\0';
    // Only a text read without quotes is trimmed: one in quotes, or one put here (which is written in quotes
    // when its ends hold blanks), is read as it stands, as the file gives it back.
    if (deblank && IsLoose(SlotAt(n))) ZdDeblank(buffer);
  });
}

void CSVRecord::GetBinary(int16_t n, void* buffer) const {
  ZdTraced("GetBinary()", kRecordClass, [&] {
    size_t length;
    const char* text = Text(n, length);
    const uint32_t fieldLength = SlotAt(n).length;
    auto* out = static_cast<unsigned char*>(buffer);
    if (length == 0) {
      std::memset(out, 0, fieldLength);
      return;
    }
    if (length < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
      ZdGenerateException("\"%.*s\" is not valid BINARY data; does not begin with \"0x\"", kRecordClass,
                          static_cast<int>(length), text);
    const size_t count = fieldLength >= 2 ? (fieldLength - 2) / 2 : 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t at = 2 + 2 * i;
      if (at >= length) {
        std::memset(out + i, 0, count - i);
        break;
      }
      const int high = DigitValue(text[at]);
      if (high < 0)
        ZdGenerateException("Illegal hex digit '%c' in \"%.*s\"", kRecordClass, text[at], static_cast<int>(length), text);
      if (at + 1 >= length)
        ZdGenerateException("\"%.*s\" has an odd number of digits", kRecordClass, static_cast<int>(length), text);
      const int low = DigitValue(text[at + 1]);
      if (low < 0)
        ZdGenerateException("Illegal hex digit '%c' in \"%.*s\"", kRecordClass, text[at + 1], static_cast<int>(length),
                            text);
      out[i] = static_cast<unsigned char>(high * 16 + low);
    }
  });
}

bool CSVRecord::GetBoolean(int16_t n) const {
  return ZdTraced("GetBoolean()", kRecordClass, [&] {
    size_t length;
    const char* text = Text(n, length);
    return length > 0 && std::strchr("YyTt1", text[0]) != nullptr;
  });
}

void CSVRecord::GetDate(int16_t n, ZdDate& out) const {
  ZdTraced("GetDate()", kRecordClass, [&] {
    RequireWhole(n, "date");
    size_t length;
    const char* text = Text(n, length);
    // A blank field holds the blank date, which indexes, sorts and searches read like any other.
    if (length == 0) {
      out.Clear();
      return;
    }
    const std::string value(text, length);
    ZdLock guard(descriptor_->GetLock());
    out.SetDate(value.c_str(), &descriptor_->GetDateFilter());
  });
}

bool CSVRecord::GetIsBlank(int16_t n) const {
  return ZdTraced("GetIsBlank()", kRecordClass, [&] {
    size_t length;
    Text(n, length);
    return length == 0;
  });
}

// The typed getters read the common texts straight away and leave everything else, errors included, to
// their checked ways, which read the other forms.

int32_t CSVRecord::GetLong(int16_t n) const {
  ParsedInteger parsed;
  if (static_cast<uint16_t>(n) < slots_.size() && !slots_[n].cut &&
      ParseShortInteger(TextOf(slots_[n]), slots_[n].used, parsed))
    return static_cast<int32_t>(SignedValue(parsed));
  return GetLongChecked(n);
}

int32_t CSVRecord::GetLongChecked(int16_t n) const {
  return ZdTraced("GetLong()", kRecordClass, [&] {
    RequireWholeNumber(n);
    size_t length;
    const char* text = Text(n, length);
    const ParsedInteger parsed = ParseDecimal(text, length);
    const int64_t value = SignedValue(parsed);
    if (!parsed.valid || value < INT32_MIN || value > INT32_MAX) RaiseInvalid(n, text, length, "LONG");
    return static_cast<int32_t>(value);
  });
}

void CSVRecord::RaiseCutValue(int16_t n, const char* what) const {
  const Slot& slot = SlotAt(n);
  const ZdField& info = GetFieldInfo(n);
  const auto* field = dynamic_cast<const CSVField*>(&info);
  const int column = (field ? field->GetWhichToken() : n) + 1;
  const std::string where = row_ > 0 ? "Row " + std::to_string(row_) + ", column " : "Column ";
  ZdGenerateException("%s%d (\"%s\"): the %s \"%.*s...\" is longer than the %u characters a %s is read from",
                      kRecordClass, where.c_str(), column, info.GetName(), what, static_cast<int>(slot.used),
                      TextOf(slot), static_cast<unsigned>(slot.length), what);
}

void CSVRecord::RaiseInvalid(int16_t n, const char* text, size_t length, const char* kind) const {
  // A value read from a row of its file (one met past the rows that decided its field's type) is named
  // where it stands; one put by a caller has no place in the file yet.
  std::string where;
  if (row_ > 0 && SlotAt(n).inLine) {
    const ZdField& info = GetFieldInfo(n);
    const auto* field = dynamic_cast<const CSVField*>(&info);
    where = "Row " + std::to_string(row_) + ", column " + std::to_string((field ? field->GetWhichToken() : n) + 1) +
            " (\"" + info.GetName() + "\")";
    if (!descriptor_->GetTableName().empty()) where += " of \"" + descriptor_->GetTableName() + '"';
    where += ": ";
  }
  ZdGenerateException("%s\"%.*s\" is not a valid %s", kRecordClass, where.c_str(), static_cast<int>(length), text,
                      kind);
}

void CSVRecord::RefuseBlob(int16_t n) const {
  ZdGenerateException("Field \"%s\" of \"%s\" cannot hold a BLOB: CSV files keep no BLOBs", kRecordClass,
                      GetFieldInfo(n).GetName(), descriptor_->GetTableName().c_str());
}

void CSVRecord::GetBLOB(int16_t n, ZdBlob& out) const {
  ZdTraced("GetBLOB()", kRecordClass, [&] {
    if (!GetBlobFile()) RefuseBlob(n);
    GetBlobFile()->GetBlob(GetLong(n), out);
  });
}

int32_t CSVRecord::GetBLOBIndex(int16_t n) const {
  return ZdTraced("GetBLOBIndex()", kRecordClass, [&] { return GetLong(n); });
}

double CSVRecord::GetNumber(int16_t n) const {
  double value;
  if (static_cast<uint16_t>(n) < slots_.size() && !slots_[n].cut &&
      ParseShortDecimal(TextOf(slots_[n]), slots_[n].used, value))
    return value;
  return GetNumberChecked(n);
}

double CSVRecord::GetNumberChecked(int16_t n) const {
  return ZdTraced("GetNumber()", kRecordClass, [&] {
    RequireWholeNumber(n);
    size_t length;
    const char* text = Text(n, length);
    if (length == 0) return 0.0;
    double value;
    if (ParseSimpleDecimal(text, length, value)) return value;
    const std::string copy(text, length);
    const char* end = nullptr;
    value = ZdStrictStrtod(copy.c_str(), &end);
    if (end == copy.c_str() || *end != '\0') RaiseInvalid(n, text, length, "DOUBLE");
    return value;
  });
}

int16_t CSVRecord::GetShort(int16_t n) const {
  ParsedInteger parsed;
  if (static_cast<uint16_t>(n) < slots_.size() && !slots_[n].cut &&
      ParseShortInteger(TextOf(slots_[n]), slots_[n].used, parsed)) {
    const int64_t value = SignedValue(parsed);
    if (value >= INT16_MIN && value <= INT16_MAX) return static_cast<int16_t>(value);
  }
  return GetShortChecked(n);
}

int16_t CSVRecord::GetShortChecked(int16_t n) const {
  return ZdTraced("GetShort()", kRecordClass, [&] {
    const int32_t value = GetLong(n);
    if (value < INT16_MIN || value > INT16_MAX)
      ZdGenerateException("%d does not fit in a SHORT", kRecordClass, static_cast<int>(value));
    return static_cast<int16_t>(value);
  });
}

void CSVRecord::GetTime(int16_t n, ZdTime& out) const {
  ZdTraced("GetTime()", kRecordClass, [&] {
    RequireWhole(n, "time");
    size_t length;
    const char* text = Text(n, length);
    const std::string value(text, length);
    ZdLock guard(descriptor_->GetLock());
    descriptor_->GetTimeFilter().UnfilterValue(out, value.c_str());
  });
}

uint32_t CSVRecord::GetUnsignedLong(int16_t n) const {
  return ZdTraced("GetUnsignedLong()", kRecordClass, [&] {
    RequireWholeNumber(n);
    size_t length;
    const char* text = Text(n, length);
    ParsedInteger parsed;
    if (!ParseShortInteger(text, length, parsed)) parsed = ParseDecimal(text, length);
    // A '-' in front of an unsigned value is malformed, not a wrapped-around value.
    if (!parsed.valid || parsed.negative || parsed.magnitude > UINT32_MAX) RaiseInvalid(n, text, length, "UNSIGNED LONG");
    return static_cast<uint32_t>(parsed.magnitude);
  });
}

uint16_t CSVRecord::GetUnsignedShort(int16_t n) const {
  return ZdTraced("GetUnsignedShort()", kRecordClass, [&] {
    const uint32_t value = GetUnsignedLong(n);
    if (value > UINT16_MAX) ZdGenerateException("%u does not fit in a SHORT", kRecordClass, static_cast<unsigned>(value));
    return static_cast<uint16_t>(value);
  });
}

// ------------------------------------------------------------------------------------------------ putters

void CSVRecord::PutAlpha(int16_t n, const char* text) {
  ZdTraced("PutAlpha()", kRecordClass, [&] {
    Slot& slot = SlotAt(n);
    StoreText(slot, text ? text : "", text ? strnlen(text, slot.length) : 0);
  });
}

void CSVRecord::PutBinary(int16_t n, const void* bytes) {
  ZdTraced("PutBinary()", kRecordClass, [&] {
    static const char kHex[] = "0123456789ABCDEF";
    Slot& slot = SlotAt(n);
    const size_t count = slot.length >= 2 ? (slot.length - 2) / 2 : 0;
    std::string text = "0x";
    const auto* in = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
      text.push_back(kHex[in[i] >> 4]);
      text.push_back(kHex[in[i] & 0x0F]);
    }
    StoreText(slot, text.data(), text.size());
  });
}

void CSVRecord::PutBlank(int16_t n) {
  ZdTraced("PutBlank()", kRecordClass, [&] { StoreText(SlotAt(n), "", 0); });
}

void CSVRecord::PutBoolean(int16_t n, bool value) {
  ZdTraced("PutBoolean()", kRecordClass, [&] { StoreText(SlotAt(n), value ? "1" : "0", 1); });
}

void CSVRecord::PutDate(int16_t n, const char* yyyymmdd) {
  ZdTraced("PutDate()", kRecordClass, [&] {
    char shown[256];
    {
      ZdLock guard(descriptor_->GetLock());
      const ZdDateFilter& filter = descriptor_->GetDateFilter();
      filter.FilterValue(shown, sizeof shown, yyyymmdd ? yyyymmdd : "");
      if (yyyymmdd && std::strlen(yyyymmdd) == 8) {
        ZdDate back;
        bool same = false;
        try {
          back.SetDate(shown, &filter);
          same = std::strcmp(back.GetString(), yyyymmdd) == 0;
        } catch (ZdException&) {
          back.Clear();
        }
        if (!same)
          RefuseChangedValue("date", DateText(yyyymmdd), filter.GetFormat(), shown,
                             DateText(back.GetString()));
      }
    }
    StoreWhole(n, shown, std::strlen(shown), "date");
  });
}

void CSVRecord::PutLong(int16_t n, int32_t value) {
  ZdTraced("PutLong()", kRecordClass, [&] { PutInteger(n, value, "long"); });
}

void CSVRecord::PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) {
  ZdTraced("PutBLOB()", kRecordClass, [&] {
    if (!GetBlobFile()) RefuseBlob(n);
    SlotAt(n);
    if (blob && blob->GetBufferSize() > 0) {
      const int32_t id = GetBlobFile()->AddBlob(std::move(blob));
      PutLong(n, id);
    } else {
      PutBlank(n);
    }
  });
}

void CSVRecord::PutNumber(int16_t n, double value) {
  ZdTraced("PutNumber()", kRecordClass, [&] {
    Slot& slot = SlotAt(n);
    // length - 1 significant digits in the %g style; when the sign, point or exponent make that text longer
    // than the field, fewer digits rather than writing past the field. A text that then reads back as another
    // value gives way to the shortest text that reads back as the value exactly, when that fits (99999 in
    // five places stays 99999, where four digits would make it 1e+05).
    char text[400];
    for (int digits = std::max<int>(static_cast<int>(slot.length) - 1, 1);; --digits) {
      const int written = std::snprintf(text, sizeof text, "%.*g", std::min(digits, 340), value);
      if (written >= 0 && static_cast<uint32_t>(written) <= slot.length) {
        double back = 0;
        const auto read = std::from_chars(text, text + written, back);
        char exact[32];
        const auto shortest = std::to_chars(exact, exact + sizeof exact, value);
        if ((read.ec != std::errc() || read.ptr != text + written || back != value) && shortest.ec == std::errc() &&
            static_cast<uint32_t>(shortest.ptr - exact) <= slot.length) {
          StoreText(slot, exact, static_cast<size_t>(shortest.ptr - exact));
          return;
        }
        StoreText(slot, text, static_cast<size_t>(written));
        return;
      }
      if (digits == 1)
        ZdGenerateException("Unable to fit number into field of size %hd", kRecordClass, static_cast<short>(slot.length));
    }
  });
}

void CSVRecord::PutShort(int16_t n, int16_t value) {
  ZdTraced("PutShort()", kRecordClass, [&] { PutInteger(n, value, "short"); });
}

void CSVRecord::PutTime(int16_t n, const ZdTime& value) {
  ZdTraced("PutTime()", kRecordClass, [&] {
    char shown[256];
    {
      ZdLock guard(descriptor_->GetLock());
      const ZdTimeFilter& filter = descriptor_->GetTimeFilter();
      filter.FilterValue(shown, sizeof shown, value);
      ZdTime back;
      bool same = false;
      try {
        filter.UnfilterValue(back, shown);
        same = std::strcmp(back.GetString(), value.GetString()) == 0;
      } catch (ZdException&) {
        back = ZdTime();
      }
      if (!same)
        RefuseChangedValue("time", TimeText(value.GetString()), filter.GetFormatString(), shown,
                           TimeText(back.GetString()));
    }
    StoreWhole(n, shown, std::strlen(shown), "time");
  });
}

void CSVRecord::PutUnsignedLong(int16_t n, uint32_t value) {
  ZdTraced("PutUnsignedLong()", kRecordClass, [&] { PutInteger(n, value, "unsigned long"); });
}

void CSVRecord::PutUnsignedShort(int16_t n, uint16_t value) {
  ZdTraced("PutUnsignedShort()", kRecordClass, [&] { PutInteger(n, value, "unsigned short"); });
}

// ----------------------------------------------------------------------------------------- reading lines

void CSVRecord::RaiseUnclosedGroup(const char* line, size_t length) {
  const std::string text(line, length);
  {
    // The shared tokenizer reports the unclosed quote in its own words.
    ZdLock guard(descriptor_->GetLock());
    descriptor_->GetTokenizer().SetString(text.c_str());
  }
  ZdGenerateException("A quoted value in \"%s\" has no closing quote", kRecordClass, text.c_str());
}

void CSVRecord::RaiseNulByte(size_t at, const std::pair<uint32_t, uint32_t>* spans, size_t count) const {
  // The token that holds the byte is the last one that starts at or before it: a NUL is neither a blank
  // nor a quote, which are all a token's start may skip.
  size_t token = 0;
  while (token + 1 < count && spans[token + 1].first <= at) ++token;
  const std::vector<uint16_t>& tokenToField = descriptor_->GetTokenToField();
  const int column = static_cast<int>(token + 1);
  if (token < tokenToField.size() && tokenToField[token] < slots_.size())
    ZdGenerateException("Column %d (\"%s\") holds a NUL byte", kRecordClass, column,
                        GetFieldInfo(static_cast<int16_t>(tokenToField[token])).GetName());
  ZdGenerateException("Column %d holds a NUL byte", kRecordClass, column);
}

void CSVRecord::ReadFromLine(const char* line, size_t length) { ReadLine(line, length, false); }

void CSVRecord::ReadFromPaddedLine(const char* line, size_t length) { ReadLine(line, length, true); }

void CSVRecord::ReadLine(const char* line, size_t length, bool padded) {
  ZdTraced("ReadFromBuffer()", kRecordClass, [&] {
    // The tokenizer's rules on the line: blanks before a value are skipped; a value that begins with the
    // quote character runs to the next quote character, and what follows it up to the next delimiter is
    // dropped; any other value runs to the next delimiter. Tokens are found before anything is stored, so
    // a line that is refused leaves the record as it was.
    const std::vector<uint16_t>& tokenToField = descriptor_->GetTokenToField();
    const char delimiter = descriptor_->GetDelimiter();
    const char quote = descriptor_->GetQuote();
    if (length > kMaxLineLength)
      ZdGenerateException("A line of %llu bytes is too long to read", kRecordClass,
                          static_cast<unsigned long long>(length));
    // The line is copied once; the values are read from the copy, where whole words can be loaded.
    const size_t words = (length + 63) / 64;
    if (nextLine_.size() < words * 64 + kLinePadding) nextLine_.resize(words * 64 + kLinePadding);
    if (masks_.size() < 2 * words) masks_.resize(2 * words);
    uint64_t* const delimiters = masks_.data();
    uint64_t* const quotes = delimiters + words;
    const bool holdsNul =
        CopyAndMarkLine(nextLine_.data(), line, length, padded, delimiter, quote, delimiters, quotes);
    // The byte after the line lies in the padding: a value that begins at the line's end may take the
    // careful way below, which ends it there all the same.
    const char* const copy = nextLine_.data();

    // The delimiters are taken in order from their bits; a value that begins with a blank or a quote
    // finds its end by the rules above and the walk over the bits goes on after it.
    std::pair<uint32_t, uint32_t>* spans = spans_.data();
    size_t capacity = spans_.size();
    size_t count = 0;
    size_t w = 0;
    uint64_t bits = words > 0 ? delimiters[0] : 0;
    size_t p = 0;
    for (;;) {
      size_t tokenStart = p;
      size_t tokenEnd;
      size_t next;
      bool quotedToken = false;
      const char first = copy[p];
      if (first == ' ' || (quote != '\0' && first == quote)) {
        while (p < length && copy[p] == ' ') ++p;
        tokenStart = p;
        if (quote != '\0' && p < length && copy[p] == quote) {
          const size_t close = NextSetBit(quotes, words, p + 1);
          if (close >= length) RaiseUnclosedGroup(line, length);
          tokenStart = p + 1;
          tokenEnd = close;
          quotedToken = true;
          next = NextSetBit(delimiters, words, close + 1);
        } else {
          next = NextSetBit(delimiters, words, p);
          tokenEnd = std::min(next, length);
        }
        if (next < length) {
          w = next >> 6;
          bits = delimiters[w] & (~uint64_t{0} << (next & 63));
        }
      } else {
        while (bits == 0 && ++w < words) bits = delimiters[w];
        next = bits != 0 ? (w << 6) + static_cast<size_t>(__builtin_ctzll(bits)) : SIZE_MAX;
        tokenEnd = std::min(next, length);
      }
      bits &= bits - 1;
      if (count == capacity) {
        spans_.resize(std::max<size_t>(64, capacity * 2));
        spans = spans_.data();
        capacity = spans_.size();
      }
      // A line is shorter than 2^31 bytes: the top bit of the end marks a token that stood in quotes.
      spans[count++] = {static_cast<uint32_t>(tokenStart),
                        static_cast<uint32_t>(tokenEnd) | (quotedToken ? kQuotedSpan : 0u)};
      if (next >= length) break;
      p = next + 1;
    }
    // A NUL would end the value for every reader that takes it as a C string: the line is refused.
    if (holdsNul) {
      const char* nul = static_cast<const char*>(std::memchr(copy, '\0', length));
      RaiseNulByte(static_cast<size_t>(nul - copy), spans, count);
    }
    const size_t fieldCount = tokenToField.size();
    if (count < fieldCount) {
      const std::string text(line, length);
      ZdGenerateException("\"%s\" has only %d fields, but we need %d", kRecordClass, text.c_str(),
                          static_cast<int>(count), static_cast<int>(fieldCount));
    }
    // Tokens beyond the last column belong to no field: an empty one (a delimiter at the end of the line) is
    // nothing, a value there is refused rather than dropped. Each value stays in the copy of the line, cut
    // to its field's length.
    for (size_t i = fieldCount; i < count; ++i) {
      if ((spans[i].second & ~kQuotedSpan) == spans[i].first) continue;
      const std::string text(line, length);
      ZdGenerateException("\"%s\" has a value in column %d, but the file has %d columns", kRecordClass, text.c_str(),
                          static_cast<int>(i + 1), static_cast<int>(fieldCount));
    }
    for (size_t i = 0; i < fieldCount; ++i) {
      const uint16_t field = tokenToField[i];
      if (field >= slots_.size()) continue;
      Slot& slot = slots_[field];
      const size_t textLength = (spans[i].second & ~kQuotedSpan) - spans[i].first;
      slot.at = spans[i].first;
      slot.used = static_cast<uint32_t>(std::min<size_t>(textLength, slot.length));
      slot.inLine = 1;
      slot.quoted = (spans[i].second & kQuotedSpan) != 0;
      slot.cut = textLength > slot.length;
    }
    row_ = 0;
    line_.swap(nextLine_);
  });
}

void CSVRecord::ReadFromBuffer(const void* raw) {
  const char* line = static_cast<const char*>(raw);
  ReadFromLine(line, line ? std::strlen(line) : 0);
}

void CSVRecord::ReadRecord(ZdInputStreamInterface& input) {
  ZdTraced("ReadRecord()", kRecordClass, [&] {
    const char quote = descriptor_->GetQuote();
    lineScratch_.clear();
    bool inQuotes = false;
    char c;
    while (input.Read(&c, 1, false) == 1) {
      if (quote != '\0' && c == quote) {
        inQuotes = !inQuotes;
      } else if (!inQuotes) {
        if (c == '\n') break;
        if (c == '\r') {
          char next;
          if (input.Read(&next, 1, false) != 1 || next != '\n')
            ZdGenerateException("Return character not followed by newline; unknown end of line type", kRecordClass);
          break;
        }
      }
      lineScratch_.push_back(c);
    }
    ReadFromLine(lineScratch_.data(), lineScratch_.size());
  });
}

// ----------------------------------------------------------------------------------------- writing lines

uint32_t CSVRecord::WriteLineToBuffer(char* output, int32_t recordNumber) const {
  return ZdTraced("WriteToBuffer()", kRecordClass, [&] {
    // A value the line cannot hold is refused naming its record (when known), field and file.
    auto refuse = [&](uint16_t field, const char* why) {
      std::string where = recordNumber > 0 ? "Record " + std::to_string(recordNumber) + ", field \"" : "Field \"";
      where += GetFieldInfo(static_cast<int16_t>(field)).GetName();
      where += '"';
      if (!descriptor_->GetTableName().empty()) where += " of \"" + descriptor_->GetTableName() + '"';
      ZdGenerateException("%s: %s", kRecordClass, where.c_str(), why);
    };
    const char delimiter = descriptor_->GetDelimiter();
    const char quote = descriptor_->GetQuote();
    uint32_t used = 0;
    // The record length allows for the longest line; the check guards the buffer all the same.
    auto put = [&](char c) {
      if (used >= lineLength_) ZdGenerateException("Overflow; CSVRecord wrote past the end of the buffer", kRecordClass);
      output[used++] = c;
    };
    for (const uint16_t field : descriptor_->GetTokenToField()) {
      size_t length;
      const char* text = Text(static_cast<int16_t>(field), length);
      bool quoted = false;
      for (size_t k = 0; k < length; ++k) {
        const char c = text[k];
        if (quote != '\0' && c == quote) {
          const std::string why = std::string("the value holds the quote character '") + quote +
                                  "', which this file cannot hold in a value";
          refuse(field, why.c_str());
        }
        // A line end in a value is quoted too, so that the line reads back as one record.
        if (c == delimiter || c == '\n' || c == '\r') quoted = true;
      }
      if (quoted && quote == '\0')
        refuse(field, "the value holds the delimiter or a line end, and the file has no quote character");
      // The reader skips blanks in front of a value and trims a value without quotes: one with blanks (bytes
      // 0 to 32) at its ends keeps them only in quotes. A text that was read without quotes was trimmed
      // when read; it is written as it stood, so that it reads back the same.
      const Slot& slot = SlotAt(static_cast<int16_t>(field));
      if (length > 0 && !(slot.inLine && !slot.quoted) &&
          (ZdIsTrimmedByte(text[0]) || ZdIsTrimmedByte(text[length - 1]))) {
        if (quote == '\0' && text[0] == ' ')
          refuse(field, "the value begins with a blank, and the file has no quote character");
        if (quote != '\0') quoted = true;
      }
      if (quoted) put(quote);
      for (size_t k = 0; k < length; ++k) put(text[k]);
      if (quoted) put(quote);
      put(delimiter);
    }
    if (used == 0) {
      output[0] = '\0';
      return 1u;
    }
    output[used - 1] = '\0';
    return used;
  });
}

void CSVRecord::WriteToBuffer(void* raw) const { WriteLineToBuffer(static_cast<char*>(raw)); }

void CSVRecord::WriteRecord(ZdOutputStreamInterface& output) const {
  ZdTraced("WriteRecord()", kRecordClass, [&] {
    lineScratch_.resize(lineLength_);
    WriteLineToBuffer(lineScratch_.data());
    output.WriteLine(lineScratch_.data());
  });
}

// ===========================================================================================================
// CSVFile

CSVFile::CSVFile(char delimiter, char quote, const char* dateFormat, const char* timeFormat)
    : descriptor_(delimiter, quote, dateFormat, timeFormat) {}

CSVFile::~CSVFile() {
  CloseForDestruction();
  ZdTransactionUndo::Unguard(data_);
}

ZdFileType* CSVFile::GetFileType() const { return &CSVFileType::Instance(); }

CSVNulPlace CSVFindNulByte(const char* fileName, char delimiter, char quote) {
  return ZdTraced("CSVFindNulByte()", kFileClass, [&] {
    CSVNulPlace place;
    ZdIO stream(fileName, ZDIO_OPEN_READ);
    std::vector<char> block(static_cast<size_t>(kWindowSize));
    int64_t line = 1;
    int32_t column = 1;
    bool inQuotes = false;
    for (int64_t position = 0;;) {
      const int32_t got = ReadStretch(stream, position, block.data(), kWindowSize);
      if (got <= 0) break;
      for (int32_t i = 0; i < got; ++i) {
        const char c = block[static_cast<size_t>(i)];
        if (c == '\0') {
          place.line = line;
          place.column = column;
          return place;
        }
        if (quote != '\0' && c == quote) {
          inQuotes = !inQuotes;
        } else if (c == '\n') {
          ++line;
          if (!inQuotes) column = 1;
        } else if (c == delimiter && !inQuotes && column < INT32_MAX) {
          ++column;
        }
      }
      position += got;
    }
    stream.Close();
    return place;
  });
}

ZdFile* CSVFileTypeNewFile() { return new CSVFile(',', '"', nullptr, nullptr); }

void CSVFile::Read(ZdInputStreamInterface&) {
  ZdTraced("Read()", kFileClass, [&] { ZdGenerateNotImplementedError("CSVFile is not streamable", kFileClass); });
}

void CSVFile::Write(ZdOutputStreamInterface&) {
  ZdTraced("Write()", kFileClass, [&] { ZdGenerateNotImplementedError("CSVFile is not streamable", kFileClass); });
}

void CSVFile::Flush() {
  ZdTraced("Flush()", kFileClass, [&] {
    data_.Flush();
  });
}

ZdFileRecord* CSVFile::GetNewRecord() {
  return ZdTraced("GetNewRecord()", kFileClass,
                  [&]() -> ZdFileRecord* { return new CSVRecord(descriptor_, GetFieldArray(), GetBlobFile()); });
}

void CSVFile::PackFields(ZdArray& fields) {
  ZdTraced("PackFields()", kFileClass, [&] {
    // The default date format writes 12/31/2005: a date field of eight characters, as other file types
    // have, could not hold it.
    const int dateLength = descriptor_.GetDateFilter().GetDisplayLength();
    const int timeLength = descriptor_.GetTimeFilter().GetDisplayLength();
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = ZdFieldAt(fields, i);
      if (!field) continue;
      const int needed = field->GetType() == 'D' ? dateLength : field->GetType() == 'T' ? timeLength : 0;
      if (static_cast<int64_t>(field->GetLength()) < needed) field->SetLength(needed);
    }
    // Offsets are stored in 16 bits: a layout past 65535 bytes would wrap and size records too small.
    ZdPackFieldsInOrder(fields, 0, UINT16_MAX, kFileClass);
  });
}

// ------------------------------------------------------------------------------------------- opening

void CSVFile::GuessOpen(const char* fileName, int32_t openFlags, bool header) {
  TracedAsPlain("GuessOpen()", kFileClass, [&] {
    if (!fileName || !*fileName) ZdGenerateException("No file name given to open", kFileClass);
    // The guessed fields go into this file's own field array, which must start empty.
    Close();
    // The guess reads one commit, the last: under the records' lock, as every read of the table is (a writer
    // committing meanwhile would otherwise give it rows of half a transaction), a change that moved the rest
    // of the file and stopped midway and a transaction a writer stopped in are undone first (an open without
    // write access refuses the table until then), then the fields are guessed from the rows the table holds.
    // An open for writing takes the writer's lock, under which alone a repair is written.
    std::string report;
    std::unique_ptr<ZdIniFile> structure;
    {
      ZdIO data(fileName, (openFlags & ZDIO_OPEN_WRITE) | ZDIO_OPEN_READ);
      const int32_t type = (openFlags & ZDIO_OPEN_WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
      ZdUnderRecordsLock(data, type, [&] {
        ZdRestoreFromJournal(data, kFileClass, &report);
        structure = GuessZDS(data, header);
      });
      data.Close();
    }
    Open(fileName, openFlags, nullptr, nullptr, structure.get());
    repairReport_.insert(0, report);
  });
}

std::unique_ptr<ZdIniFile> CSVFile::GuessZDS(ZdIO& stream, bool header) {
  return TracedAsPlain("GuessZDS()", kFileClass, [&] {
    auto structure = std::make_unique<ZdIniFile>();
    ZdArray& fields = GetFields();
    const char* fileName = stream.GetFileName();
    try {
      GuessReader reader(stream);
      const char delimiter = descriptor_.GetDelimiter();
      const char quote = descriptor_.GetQuote();
      // The byte-order mark that spreadsheets put in front of a "CSV UTF-8" file is no part of the first name.
      if (header && !(reader.Next() == 0xEF && reader.Next() == 0xBB && reader.Next() == 0xBF)) reader.SetPosition(0);
      int16_t count = 0;
      // The first row has as many columns as cells, whatever its line end: a delimiter right before the line
      // end (or the end of the file) leaves one more cell, empty, as it does before CR LF.
      bool afterDelimiter = false;
      for (;;) {
        const int64_t mark = reader.GetPosition();
        // The first byte of the file is a required read; after it the end of the file ends the row.
        const int byte = count == 0 ? reader.Required() : reader.Next();
        if ((byte < 0 || byte == '\n') && !afterDelimiter) break;
        reader.SetPosition(mark);
        if (count == INT16_MAX) ZdGenerateException("File '%s' has more than %d columns", kFileClass, fileName, INT16_MAX);
        std::string name;
        CellEnd end = CellEnd::kLineEnd;
        if (header) {
          name = ReadFieldName(reader, delimiter, quote, fileName, end);
        } else {
          char generated[32];
          std::snprintf(generated, sizeof generated, "Field %d", static_cast<int>(count + 1));
          name = generated;
        }
        auto field = std::make_unique<CSVField>(name.c_str(), count, 'N', kNumberLength, 0, 0);
        field->SetWhichToken(static_cast<uint16_t>(count));
        ++count;
        if (!header) {
          end = GuessField(reader, *field, delimiter, quote);
          if (end == CellEnd::kLoneReturn) RefuseLoneReturn(1, fileName);
        }
        ZdField* raw = field.get();
        fields.AddElement(&raw, fields.GetFirstIndex() - 1);
        field.release();
        afterDelimiter = end == CellEnd::kDelimiter;
        if (!afterDelimiter) {
          if (end == CellEnd::kLineEnd) reader.Next();  // the LF
          break;
        }
      }
      VerifyFields(kGuessLastRow, reader, fields, count, fileName, delimiter, quote);
      PackFields(fields);
      WriteStructure(structure.get());
    } catch (...) {
      DeleteGuessedFields(fields);
      throw;
    }
    // Open reads the fields again from the structure.
    DeleteGuessedFields(fields);
    header_ = header;
    return structure;
  });
}

void CSVFile::Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
                   ZdIniFile* structure) {
  TracedAsPlain("Open()", kFileClass, [&] {
    // A structure that keeps a password opens only with it; the records themselves are never scrambled.
    SetPasswordGiven(password);
    OpenSetup(name, openFlags, alternateStructure, structure);
    // A structure written by hand for a delimited file may give no byte offsets: the values of a record then
    // lie one after another in its buffer. One that describes no fields, or fields that share bytes, would
    // read blank values and write one field's text over another's.
    const ZdArray& fields = GetFieldArray();
    if (!GetFieldOffsetsGiven()) ZdLayOutFieldsInOrder(fields, ZdTextFieldBytes);
    ZdCheckFieldLayout(fields, -1, ZdTextFieldBits, kFileClass, GetFileName());
    data_.SetBufferSize(kDataBufferSize);
    // Every change of a transaction reaches the data file through the undo journal.
    undo_.Guard(data_, [this] { return GetWriteLockCount() > 0; });
    // The file type reads its data file whatever the caller asked for.
    // An open that empties the table cuts its lines under the writer's lock of the records, after what a
    // stopped writer left is settled: a reader under its lock reads the old lines or none.
    data_.Open(GetFileName(), (openFlags | ZDIO_OPEN_READ) & ~ZDIO_OPEN_TRUNCATE);
    // A change that moved the rest of the file and stopped midway is undone first.
    repairReport_ = GetReplacementReport();
    lineEnd_.clear();
    ZdRestoreFromJournalAtOpen(data_, kFileClass, &repairReport_);
    if ((openFlags & ZDIO_OPEN_WRITE) && (openFlags & ZDIO_OPEN_TRUNCATE))
      ZdUnderRecordsLock(data_, ZdIOLock::WRITE, [&] { data_.Truncate(0); });
    if (WindowCapacity() < kWindowSize) window_.resize(kWindowSize + kLinePadding);
    InvalidateWindow();
    // Counted under a shared lock of the records, as a writer changes the lines only under its own: the
    // count and the stamp are of one commit. (A count taken beside a change under way would not show at the
    // first lock: a change that keeps the file's length within the system's time granularity leaves its
    // stamp as it was.)
    ZdUnderRecordsLock(data_, ZdIOLock::READ, [&] {
      stamp_ = ZdTableStampOf(GetFileName());
      recordCount_ = CalculateNumberOfRecords(descriptor_.GetQuote());
      // The first lines, which the open reads once it has let go of the lock.
      FillWindow(0);
    });
    descriptor_.SetupSwapVectors(GetFieldArray());
    descriptor_.SetTableName(GetFileName());
    if (countedNul_) RefuseNulByte();
    wholeLength_ = data_.GetLength();
    SetStreamRecord(header_ ? 0 : 1, 0, -1);
    // The window holds the lines as they were counted: a commit after the count is one the open did not read.
    OpenFinish(stamp_);
  });
}

void CSVFile::RefuseNulByte() {
  const CSVNulPlace place = CSVFindNulByte(GetFileName(), descriptor_.GetDelimiter(), descriptor_.GetQuote());
  // Gone since it was counted: the file is read as it is now, and a line read later refuses a new one.
  if (place.line == 0) return;
  const long long line = static_cast<long long>(place.line);
  const std::vector<uint16_t>& tokenToField = descriptor_.GetTokenToField();
  const size_t token = static_cast<size_t>(place.column > 0 ? place.column - 1 : 0);
  // A header's names are read before this check: a name with a NUL in it is not the column's whole name.
  if (token < tokenToField.size() && !(header_ && place.line == 1))
    ZdGenerateException("Line %lld of \"%s\": Column %d (\"%s\") holds a NUL byte", kFileClass, line, GetFileName(),
                        static_cast<int>(place.column), FieldGetInfo(tokenToField[token])->GetName());
  ZdGenerateException("Line %lld of \"%s\": Column %d holds a NUL byte", kFileClass, line, GetFileName(),
                      static_cast<int>(place.column));
}

int32_t CSVFile::CalculateNumberOfRecords(char quote) {
  return ZdTraced("CalculateNumberOfRecords()", kFileClass, [&] {
    // Lines end at LF outside quotes. A last line without a line end is a record too, so a file saved
    // without a final line end keeps its last record.
    int64_t count = 0;
    int64_t lineStart = 0;
    int64_t position = 0;
    bool inQuotes = false;
    countedNul_ = false;
    // The line ends in [position, limit), through the window.
    auto countUpTo = [&](int64_t limit) {
      while (position < limit) {
        const int32_t available = static_cast<int32_t>(std::min<int64_t>(Load(position), limit - position));
        if (available == 0) break;
        const LineEnds ends = CountLineEnds(WindowAt(position), static_cast<size_t>(available), quote, inQuotes);
        countedNul_ = countedNul_ || ends.nul;
        count += ends.count;
        if (ends.pastLast >= 0) lineStart = position + ends.pastLast;
        position += available;
      }
    };
    // Reading a large file costs more than counting its line ends: a second reader counts the second half
    // at the same time, for both quote states it may begin in. When it cannot, the half is counted here.
    const int64_t length = data_.GetLength();
    std::optional<StretchCount> second;
    if (length >= kParallelCountMinimum) {
      const int64_t half = length / 2;
      std::thread helper;
      try {
        helper = std::thread([&, name = std::string(GetFileName())] {
          try {
            second = CountStretch(name.c_str(), half, quote);
          } catch (...) {
            // Nothing counted: the half is counted here.
          }
        });
      } catch (const std::system_error&) {
        // No thread: the whole file is counted here.
      }
      struct Joiner {
        std::thread& thread;
        ~Joiner() {
          if (thread.joinable()) thread.join();
        }
      } joiner{helper};
      countUpTo(half);
      if (helper.joinable()) helper.join();
      if (second && position == half) {
        const StretchCount& rest = *second;
        countedNul_ = countedNul_ || rest.nul;
        const int state = inQuotes ? 1 : 0;
        count += rest.ends[state].count;
        if (rest.ends[state].pastLast >= 0) lineStart = rest.ends[state].pastLast;
        position = rest.end;
        inQuotes = rest.endsInQuotes[state];
      }
    }
    countUpTo(INT64_MAX);
    if (position > lineStart) ++count;
    if (header_ && count > 0) --count;
    if (count > INT32_MAX)
      ZdGenerateException("File \"%s\" has more than %ld records", kFileClass, GetFileName(), static_cast<long>(INT32_MAX));
    return static_cast<int32_t>(count);
  });
}

void CSVFile::Close() {
  ZdTraced("Close()", kFileClass, [&] {
    const std::exception_ptr failure = ZdCloseFileAndData(*this, [&] {
      undo_.Close(data_);
      data_.Close();
    });
    recordCount_ = 0;
    InvalidateWindow();
    streamRecord_ = 0;
    position_ = 0;
    if (failure) std::rethrow_exception(failure);
  });
}

// ------------------------------------------------------------------------------------------- the window

void CSVFile::FillWindow(int64_t offset) {
  if (WindowCapacity() < kWindowSize) window_.resize(kWindowSize + kLinePadding);
  windowValid_ = false;
  const int32_t size = WindowCapacity();
  // Straight from the file into the window, as a commit left it (a walk that another holder's commit
  // overtook is told so, and left as the file read afresh: see GotoRecord).
  int32_t got = 0;
  ZdReadCommitted(
      *this, data_, kFileClass,
      [&](const ZdFileStamp& seen) {
        overtaken_ = true;
        ReadAfresh(seen);
        overtaken_ = true;  // reading afresh starts the stream at the first line
      },
      [&] { got = ReadStretch(data_, offset, window_.data(), size); });
  windowStart_ = offset;
  windowLength_ = got;
  windowAtEnd_ = got < size;
  windowValid_ = true;
}

int32_t CSVFile::WindowCapacity() const {
  return window_.empty() ? 0 : static_cast<int32_t>(window_.size()) - kLinePadding;
}

int32_t CSVFile::Load(int64_t offset) {
  if (windowValid_ && offset >= windowStart_) {
    const int64_t end = windowStart_ + windowLength_;
    if (offset < end) return static_cast<int32_t>(end - offset);
    if (windowAtEnd_) return 0;
  }
  FillWindow(offset);
  return windowLength_;
}

int32_t CSVFile::LoadBefore(int64_t offset) {
  if (offset <= 0) return 0;
  if (!windowValid_ || offset <= windowStart_ || offset > windowStart_ + windowLength_)
    FillWindow(std::max<int64_t>(0, offset - static_cast<int64_t>(WindowCapacity())));
  return static_cast<int32_t>(std::min<int64_t>(offset, windowStart_ + windowLength_) - windowStart_);
}

const char* CSVFile::Span(int64_t start, int64_t length) {
  if (windowValid_ && start >= windowStart_ && start + length <= windowStart_ + windowLength_) return WindowAt(start);
  if (length >= static_cast<int64_t>(WindowCapacity())) {
    if (length >= INT32_MAX)
      ZdGenerateException("A line of %lld bytes in \"%s\" is too long to read", kFileClass, static_cast<long long>(length),
                          GetFileName());
    window_.resize(static_cast<size_t>(std::min<int64_t>(length * 2, INT32_MAX - 1 - kLinePadding)) + kLinePadding);
  }
  FillWindow(start);
  if (windowLength_ < length)
    ZdGenerateException("Unable to read %lld bytes at offset %lld of \"%s\"", kFileClass, static_cast<long long>(length),
                        static_cast<long long>(start), GetFileName());
  return WindowAt(start);
}

bool CSVFile::PeekByte(int64_t offset, char& byte) {
  if (Load(offset) == 0) return false;
  byte = *WindowAt(offset);
  return true;
}

// ------------------------------------------------------------------------------------------- navigation

void CSVFile::SetStreamRecord(int32_t n, int64_t position, int64_t nextLineStart) {
  PutStreamAt(n, position, nextLineStart);
  SetCurrentRecord(n);
}

void CSVFile::PutStreamAt(int32_t n, int64_t position, int64_t nextLineStart) {
  streamRecord_ = n;
  position_ = position;
  nextLineStart_ = nextLineStart;
}

int64_t CSVFile::PositionFilePointerToRecord(int32_t n) {
  return ZdTraced("PositionFilePointerToRecord()", kFileClass, [&]() -> int64_t {
    const int32_t current = streamRecord_;
    if (n == current) return position_;
    if (n > current) {
      const int64_t k = static_cast<int64_t>(n) - current;
      if (nextLineStart_ >= 0) return k == 1 ? nextLineStart_ : MovePointerForeward(nextLineStart_, k - 1);
      return MovePointerForeward(position_, k);
    }
    // Backwards; a record nearer to the start of the file than to the stream record is reached from the
    // start, where the first line begins at offset 0.
    const int32_t first = header_ ? 0 : 1;
    if (n >= first && static_cast<int64_t>(n) - first < static_cast<int64_t>(current) - n)
      return MovePointerForeward(0, static_cast<int64_t>(n) - first);
    return MovePointerBackward(position_, static_cast<int64_t>(current) - n);
  });
}

int64_t CSVFile::MovePointerForeward(int64_t from, int64_t k) {
  return ZdTraced("MovePointerForeward()", kFileClass, [&] {
    // A line end outside quotes ends a record; nothing else does, so a short or long line never shifts the
    // records after it. The count of records, this scan, the backward scan and the reading of a line all
    // keep to that one rule.
    const char quote = descriptor_.GetQuote();
    int64_t position = from;
    for (int64_t r = 0; r < k; ++r) {
      const int64_t lineStart = position;
      bool inQuotes = false;
      for (bool found = false; !found;) {
        const int32_t available = Load(position);
        if (available == 0) {
          // An unterminated last line ends at the end of the file.
          if (position > lineStart) break;
          ZdGenerateException("Could not find '%c'; hit the end of the file", kFileClass,
                              GetNumFields() > 1 ? descriptor_.GetDelimiter() : '\n');
        }
        const char* const block = WindowAt(position);
        const char* const end = block + available;
        const char* p = block;
        while (p < end) {
          if (inQuotes) {
            const char* close = FindByte(p, end, quote);
            if (!close) {
              p = end;
              break;
            }
            inQuotes = false;
            p = close + 1;
            continue;
          }
          const char* lf = FindByte(p, end, '\n');
          const char* limit = lf ? lf : end;
          const char* open = quote != '\0' ? FindByte(p, limit, quote) : nullptr;
          if (open) {
            inQuotes = true;
            p = open + 1;
            continue;
          }
          if (lf) {
            p = lf + 1;
            found = true;
            break;
          }
          p = end;
        }
        position += p - block;
      }
    }
    return position;
  });
}

int64_t CSVFile::MovePointerBackward(int64_t from, int64_t k) {
  return ZdTraced("MovePointerBackward()", kFileClass, [&] {
    // from is a line start, where no quote is open; every record's quotes pair up, so reading backwards
    // with the same toggling tells the line ends outside quotes. The first one passed ends the line
    // before from; the target line starts after the (k + 1)th, or at offset 0.
    const char quote = descriptor_.GetQuote();
    bool inQuotes = false;
    int64_t passed = 0;
    int64_t position = from;
    while (position > 0) {
      const int32_t available = LoadBefore(position);
      const char* block = WindowAt(position);
      for (int32_t i = 1; i <= available; ++i) {
        const char c = block[-i];
        if (quote != '\0' && c == quote) {
          inQuotes = !inQuotes;
          continue;
        }
        if (!inQuotes && c == '\n') {
          if (passed == k) return position - i + 1;
          ++passed;
        }
      }
      position -= available;
    }
    if (passed == k) return int64_t{0};
    ZdGenerateException("Could not find '%c' before beginning of file", kFileClass, '\n');
  });
}

CSVFile::LineExtent CSVFile::FindLine(int64_t start) {
  return ZdTraced("FindLine()", kFileClass, [&] {
    // The line as ReadRecord reads it: up to LF or CR LF outside quotes, or the end of the file.
    const char quote = descriptor_.GetQuote();
    bool inQuotes = false;
    int64_t position = start;
    for (;;) {
      const int32_t available = Load(position);
      if (available == 0) return LineExtent{position, position};
      const char* const block = WindowAt(position);
      const int64_t found = FindLineEnd(block, static_cast<size_t>(available), quote, inQuotes);
      if (found >= 0) {
        const int64_t at = position + found;
        if (block[found] == '\r') {
          char next;
          if (!PeekByte(at + 1, next) || next != '\n')
            ZdGenerateException("Return character not followed by newline; unknown end of line type", kRecordClass);
          return LineExtent{at, at + 2};
        }
        return LineExtent{at, at + 1};
      }
      position += available;
    }
  });
}

int64_t CSVFile::ReadLineInto(int64_t start, CSVRecord& record) {
  return ZdTraced("ReadRecord()", kRecordClass, [&] {
    const LineExtent line = FindLine(start);
    const int64_t length = line.contentEnd - start;
    // The window has kLinePadding bytes after its end, so the line may be read in whole 64-byte steps.
    record.ReadFromPaddedLine(Span(start, length), static_cast<size_t>(length));
    return line.next > start ? line.next : int64_t{-1};
  });
}

void CSVFile::GotoRecord(int32_t n, ZdFileRecord* record) {
  ZdTraced("GotoRecord()", kFileClass, [&] {
    CSVRecord& target = RecordToRead(record);
    // Nothing of the navigation state changes before the record is read, so a failure leaves the stream at
    // the line of the current record and the next navigation starts from the right place.
    overtaken_ = false;
    const int64_t start = PositionFilePointerToRecord(n);
    int64_t next = -1;
    try {
      next = ReadLineInto(start, target);
    } catch (ZdException& e) {
      // A read that another holder's commit overtook is told as it stands: the lines are of another commit now.
      if (overtaken_) throw;
      // A line that cannot be read is named by its place, as a text editor shows it: the file and the
      // line number (every line end counted, also one inside quotes).
      int64_t line = 1;
      try {
        for (int64_t position = 0; position < start;) {
          const int32_t available = static_cast<int32_t>(std::min<int64_t>(Load(position), start - position));
          if (available == 0) break;
          const char* block = WindowAt(position);
          line += std::count(block, block + available, '\n');
          position += available;
        }
      } catch (...) {
        line = 0;  // the failure to read the line is the one to report, as it stands
      }
      if (line > 0) {
        const std::string message = e.GetErrorMessage();
        e.SetErrorMessage("Line %lld of \"%s\": %s", static_cast<long long>(line), GetFileName(), message.c_str());
      }
      throw;
    }
    target.SetRow(header_ ? n + 1 : n);
    SetStreamRecord(n, start, next);
  });
}

CSVRecord& CSVFile::RecordToRead(ZdFileRecord* record) {
  ZdFileRecord* chosen = record ? record : GetCurrentRecord();
  auto* csv = ZdRecordAs<CSVRecord>(chosen);
  if (!csv) ZdGenerateException("The record is not a record of the CSV file \"%s\"", kFileClass, GetFileName());
  CheckRecordStructure(*csv, kFileClass);
  return *csv;
}

const CSVRecord& CSVFile::RecordToWrite(ZdFileRecord* record) { return RecordToRead(record); }

const char* CSVFile::LineOf(const CSVRecord& record, int32_t recordNumber, uint32_t* size) {
  lineBuffer_.resize(record.GetRecordLength());
  const uint32_t written = record.WriteLineToBuffer(lineBuffer_.data(), recordNumber);
  if (size) *size = written;
  return lineBuffer_.data();
}

void CSVFile::CheckRecordNumber(int32_t n) {
  if (n < 1 || n > recordCount_)
    ZdGenerateException("Record %d does not exist; \"%s\" has %d records", kFileClass, static_cast<int>(n), GetFileName(),
                        static_cast<int>(recordCount_));
}

int64_t CSVFile::FlushedLength() {
  data_.Flush();
  return data_.GetLength();
}

// ------------------------------------------------------------------------------------------- writing

const std::string& CSVFile::LineEnd() {
  if (lineEnd_.empty()) {
    const LineExtent first = FindLine(0);
    lineEnd_ = first.next - first.contentEnd == 1 ? "\n" : "\r\n";
  }
  return lineEnd_;
}

int32_t CSVFile::DataAppend(ZdFileRecord* record) {
  return Changing("DataAppend()", kFileClass, [&] {
    const char* line = LineOf(RecordToWrite(record), recordCount_ + 1);
    const std::string& lineEnd = LineEnd();
    InvalidateWindow();
    const int64_t end = FlushedLength();
    // A line end added to a last line that lacks one changes the file's last byte's place.
    if (GetWriteLockCount() > 0) undo_.Cover(data_, end, -1);
    if (end > 0) {
      // A file saved without a final line end gets one first, or the new line would join the last one.
      char last = '\0';
      data_.Seek(end - 1, 0);
      data_.Read(&last, 1, true);
      if (last != '\n') data_.Write(lineEnd.data(), static_cast<int32_t>(lineEnd.size()));
    }
    data_.Seek(0, 2);
    data_.WriteString(line, false);
    data_.Write(lineEnd.data(), static_cast<int32_t>(lineEnd.size()));
    ++recordCount_;
    SetStreamRecord(recordCount_ + 1, data_.GetPosition(), -1);
    return recordCount_;
  });
}

int32_t CSVFile::DataInsert(int32_t n, ZdFileRecord* record) {
  return Changing("DataInsert()", kFileClass, [&] {
    // The records after n get other numbers: the loaded indexes follow (KeepIndexesForAdd), the index files
    // no longer describe the records.
    InvalidateIndexFiles();
    if (n > recordCount_) {
      const int32_t appended = DataAppend(record);
      KeepIndexesForAdd(appended, record);
      return appended;
    }
    CheckRecordNumber(n);
    const std::string written = std::string(LineOf(RecordToWrite(record), n)) + LineEnd();
    const auto lineLength = static_cast<int64_t>(written.size());
    const int64_t start = PositionFilePointerToRecord(n);
    InvalidateWindow();
    FlushedLength();
    if (GetWriteLockCount() > 0) undo_.Cover(data_, start, -1);
    // The lines that move are kept in a journal until the insert is in the file, with the line written.
    ZdRunJournalled(data_, start, lineLength, written);
    wholeLength_ = data_.GetLength();
    ++recordCount_;
    SetStreamRecord(n + 1, start + lineLength, -1);
    KeepIndexesForAdd(n, record);
    return n;
  });
}

int32_t CSVFile::DataModify(int32_t n, ZdFileRecord* record) {
  return Changing("DataModify()", kFileClass, [&] {
    CheckRecordNumber(n);
    CheckOwnRecordCurrent(n, record);
    const std::string written = std::string(LineOf(RecordToWrite(record), n)) + LineEnd();
    const auto lineLength = static_cast<int64_t>(written.size());
    const int64_t start = PositionFilePointerToRecord(n);
    // The old line as ReadRecord reads it; a last line without a line end ends at the end of the file.
    const int64_t oldEnd = FindLine(start).next;
    const int64_t oldLength = oldEnd - start;
    InvalidateWindow();
    FlushedLength();
    if (GetWriteLockCount() > 0) undo_.Cover(data_, start, lineLength != oldLength ? -1 : oldEnd);
    if (lineLength != oldLength) {
      // A line of another length moves the rest, or, as the last line, is cut or grows: the old line and the
      // rest are kept in a journal until the change is in the file.
      ZdRunJournalled(data_, start, lineLength - oldLength, written);
      wholeLength_ = data_.GetLength();
    } else {
      data_.Seek(start, 0);
      data_.Write(written.data(), static_cast<int32_t>(lineLength));
    }
    SetStreamRecord(n + 1, start + lineLength, -1);
    return n;
  });
}

void CSVFile::DataDelete(int32_t n, ZdFileRecord* buffer) {
  Changing("DataDelete()", kFileClass, [&] {
    CheckRecordNumber(n);
    CSVRecord& target = RecordToRead(buffer);
    const int64_t start = PositionFilePointerToRecord(n);
    // The record receives the values of the line it deletes.
    const int64_t lineEnd = FindLine(start).next;
    ReadLineInto(start, target);
    InvalidateWindow();
    const int64_t end = FlushedLength();
    if (GetWriteLockCount() > 0) undo_.Cover(data_, start, -1);
    if (end > lineEnd) {
      // The lines that move are kept in a journal until the deletion is in the file.
      ZdRunJournalled(data_, start, start - lineEnd, {});
      wholeLength_ = data_.GetLength();
    } else if (lineEnd > start) {
      data_.Truncate(lineEnd - start);
    }
    data_.Seek(start, 0);
    --recordCount_;
    SetStreamRecord(n, start, -1);
  });
}

// ------------------------------------------------------------------------------------------- locks

void CSVFile::Lock(int32_t flags) {
  ZdTraced("Lock()", kFileClass, [&] {
    ZdLockAndReadAfresh(*this, data_, flags, [&](const ZdFileStamp& seen) { ReadAfresh(seen); });
  });
}

bool CSVFile::TryLock(int32_t flags) {
  return ZdTraced("TryLock()", kFileClass,
                  [&] {
                    return ZdTryLockAndReadAfresh(*this, data_, flags,
                                                  [&](const ZdFileStamp& seen) { ReadAfresh(seen); });
                  });
}

void CSVFile::ReadAfresh(const ZdFileStamp& seen) {
  // Another process may have written since this file last held a lock: the stream's bytes and the window
  // are read again (its own unwritten bytes written first) and a change another writer left midway is
  // undone. When the file changed since this file last wrote or looked, the records are counted again and
  // navigation starts again from the first line, since the lines may have moved.
  InvalidateWindow();
  const ZdFileStamp stamp = undo_.SettleAtLock(data_, kFileClass, &repairReport_, seen);
  const int64_t length = std::max<int64_t>(stamp.size, 0);
  if (!(stamp == stamp_) || stamp.size < 0) {
    lineEnd_.clear();
    const int32_t count = CalculateNumberOfRecords(descriptor_.GetQuote());
    // Only the stream's place starts again: the current record stays the one the caller read, which
    // SaveRecord refuses now that another holder's commit may have put another record at its number.
    PutStreamAt(header_ ? 0 : 1, 0, -1);
    stamp_ = stamp;
    if (count != recordCount_) {
      recordCount_ = count;
      ZdFile::Refresh();
    }
  }
  wholeLength_ = length;
}

bool CSVFile::Unlock(int32_t flags) {
  return ZdTraced("Unlock()", kFileClass, [&] {
    // A commit returns once its lines are in the file; a failed write fails it. The file as this file
    // leaves it, taken while the lock still keeps others out: a later lock that finds it so need not count
    // the records again.
    const bool last = (flags & ZdIOLock::WRITE) && GetWriteLockCount() == 1;
    return ZdCommitAndUnlock(
        *this, data_, flags, wholeLength_, kFileClass,
        [&] {
          // The transaction is undone whole: the file is its last commit.
          if (last) undo_.Undo(data_, kFileClass);
          InvalidateWindow();
          recordCount_ = CalculateNumberOfRecords(descriptor_.GetQuote());
          SetStreamRecord(header_ ? 0 : 1, 0, -1);
          stamp_ = ZdFileStamp();
        },
        [] {},
        [&](ZdFileStamp& left) {
          if (last) undo_.Commit(data_, left);
          // Any other unlock changed nothing this file has not seen.
          if (left.IsKnown()) stamp_ = left;
        });
  });
}

// ------------------------------------------------------------------------------------------- journals

void CSVFile::SettleJournals(const char* dataPath) {
  ZdTraced("SettleJournals()", kFileClass, [&] { ZdSettleShiftJournal(dataPath, kFileClass, &repairReport_); });
}

std::vector<std::string> CSVFile::GetJournalNames(const char* dataPath) const {
  return {ZdShiftJournalName(dataPath), ZdUndoJournalName(dataPath), ZdCommitMarkName(dataPath)};
}
