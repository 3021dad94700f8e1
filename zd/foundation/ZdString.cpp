// ZdString and the C-string helpers.
#include "ZdString.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZdAlloc.h"
#include "ZdStream.h"

namespace {

// Default growth block for every string built by the constructors below, and their starting
// capacity.
constexpr uint32_t kBlock = 32;

uint32_t Length(const char* text) noexcept { return static_cast<uint32_t>(std::strlen(text)); }


// The buffer size that Reallocate chooses for n bytes.
uint32_t BlockCapacity(uint64_t n, uint32_t block) {
  // Rounds n up to the next multiple of block that is strictly above it, leaving room for the NUL.
  // With block 32, n 31 gives 32 and n 32 gives 64. A result beyond INT32_MAX raises a memory
  // exception instead of truncating.
  const uint64_t capacity = (n / block + 1) * block;
  if (capacity > static_cast<uint64_t>(INT32_MAX))
    ZdGenerateMemoryException("Out of memory - tried to allocate %lld bytes.", static_cast<long long>(capacity));
  return static_cast<uint32_t>(capacity);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// C-string helpers

void ZdCopyString(char*& destination, const char* source, uint16_t spare) {
  ZdTraced("ZdCopyString", "ZdAlloc", [&] {
    // Copying a text onto itself does nothing, which avoids freeing the source before it is read.
    if (source && source == destination)
      return;
    // The copy is made before the old text is freed: source may lie inside it.
    const uint32_t length = source ? Length(source) : 0;
    // The new block holds the text, spare extra bytes and the NUL. For example, "abc" with spare
    // 32 allocates 36 bytes.
    const uint64_t size = static_cast<uint64_t>(length) + spare + 1;
    if (size > static_cast<uint64_t>(INT32_MAX))
      ZdGenerateMemoryException("Out of memory - tried to allocate %lld bytes.", static_cast<long long>(size));
    char* copy = static_cast<char*>(ZdAlloc(static_cast<int32_t>(size)));
    // A null source yields an allocated empty text rather than null.
    std::memcpy(copy, source ? source : "", length + 1);
    ZdFree(destination);
    destination = copy;
  });
}

void ZdCopyString(char** destination, const char* source, uint16_t spare) {
  ZdTraced("ZdCopyString", "ZdAlloc", [&] {
    // Raises for a null destination, then forwards to the reference overload.
    if (!destination)
      ZdGenerateException("Invalid destination pointer", "ZdAlloc");
    ZdCopyString(*destination, source, spare);
  });
}

char* ZdDeblank(char* text, bool leading, bool trailing) {
  if (!text)
    ZdGenerateException("Invalid (null) pointer passed to ZdDeblank", "ZdDeblank");
  // Trailing bytes are trimmed first, so an all-blank text is already empty when the leading scan
  // starts and nothing is moved.
  if (trailing) {
    size_t end = std::strlen(text);
    // Bytes are trimmed wherever ZdIsTrimmedByte accepts them.
    while (end > 0 && ZdIsTrimmedByte(text[end - 1]))
      --end;
    text[end] = '\0';
  }
  if (leading) {
    size_t start = 0;
    while (text[start] != '\0' && ZdIsTrimmedByte(text[start]))
      ++start;
    if (start > 0)
      std::memmove(text, text + start, std::strlen(text + start) + 1);
  }
  return text;
}

// The caller must give buffer room for strlen(insert) more bytes, because nothing here checks its
// size. A null buffer or null insert returns buffer unchanged.
char* ZdPrependString(char* buffer, const char* insert) noexcept {
  if (!buffer || !insert)
    return buffer;
  const size_t n = std::strlen(insert);
  // The existing text and its NUL are shifted right first, and only then is the insert copied into
  // the freed front.
  std::memmove(buffer + n, buffer, std::strlen(buffer) + 1);
  std::memcpy(buffer, insert, n);
  return buffer;
}

// Shifts the text right by count bytes and fills the front with fill. For example, "7" with '0'
// and count 2 becomes "007". buffer must hold count more bytes.
char* ZdPadLeft(char* buffer, char fill, uint32_t count) noexcept {
  if (!buffer)
    return buffer;
  std::memmove(buffer + count, buffer, std::strlen(buffer) + 1);
  std::memset(buffer, fill, count);
  return buffer;
}

// ---------------------------------------------------------------------------------------------------------
// Construction and assignment

ZdString::ZdString(const char* text) : text_(nullptr), block_(kBlock), capacity_(0) {
  ZdTraced("Constructor", "ZdString", [&] {
    // Init allocates at least 2 bytes, which the char constructor relies on to store its character
    // and NUL.
    Init(kBlock);
    if (text)
      copy(text);
  });
}

ZdString::ZdString(char c) : text_(nullptr), block_(kBlock), capacity_(0) {
  ZdTraced("Constructor", "ZdString", [&] {
    Init(kBlock);
    // A NUL character produces an empty string.
    text_[0] = c;
    text_[1] = '\0';
  });
}

ZdString::ZdString(const ZdString& other) : text_(nullptr), block_(kBlock), capacity_(0) {
  ZdTraced("Copy constructor", "ZdString", [&] {
    Init(kBlock);
    copy(other.text_);
  });
}

// The two objects swap buffers, so other's destructor frees this object's old text.
ZdString& ZdString::operator=(ZdString&& other) noexcept {
  std::swap(text_, other.text_);
  std::swap(block_, other.block_);
  std::swap(capacity_, other.capacity_);
  return *this;
}

ZdString::~ZdString() { ZdFree(text_); }

ZdString* ZdString::Clone() const {
  return ZdTraced("Clone()", "ZdString", [&] { return new ZdString(*this); });
}

void ZdString::Init(uint32_t block) {
  ZdTraced("Init()", "ZdString", [&] {
    // Allocates the new buffer before freeing the old one, so a failed allocation leaves the
    // current text in place.
    char* text = static_cast<char*>(ZdAlloc(static_cast<int32_t>(std::max<uint32_t>(block, 2))));
    text[0] = '\0';
    ZdFree(text_);
    text_ = text;
    block_ = block;
    capacity_ = block;
  });
}

void ZdString::copy(const char* text) {
  ZdTraced("copy()", "ZdString", [&] {
    // A null text empties the string instead of raising.
    if (!text) {
      Clear();
      return;
    }
    if (text == text_)
      return;
    const uint32_t length = Length(text);
    // A text shorter than the capacity fits in place. Otherwise ZdCopyString allocates length +
    // block_ + 1 bytes; for example, a 40-byte text with block 32 records capacity 72.
    if (length < capacity_) {
      std::memmove(text_, text, length + 1);  // text may lie inside this string
      return;
    }
    ZdCopyString(text_, text, static_cast<uint16_t>(block_));
    capacity_ = length + block_;
  });
}

// keep selects whether the current text is carried over or the string starts empty.
void ZdString::Reallocate(uint32_t n, bool keep) {
  ZdTraced("Reallocate()", "ZdString", [&] {
    const uint32_t capacity = BlockCapacity(n, block_);
    const uint32_t length = GetLength();
    // A new buffer is taken only when the rounded capacity exceeds what the text needs. capacity_
    // is set in either case, and the value recorded never exceeds the real buffer.
    if (capacity > length + 1) {
      char* text = static_cast<char*>(ZdAlloc(static_cast<int32_t>(capacity)));
      if (keep)
        std::memcpy(text, text_, length + 1);
      else
        text[0] = '\0';
      ZdFree(text_);
      text_ = text;
    }
    capacity_ = capacity;
  });
}

ZdString& ZdString::operator=(const ZdString& other) {
  // Self-assignment is skipped before copy runs.
  if (&other != this)
    ZdTraced("Assignment operator", "ZdString", [&] { copy(other.text_); });
  return *this;
}

ZdString& ZdString::operator=(const char* text) {
  ZdTraced("Assignment operator", "ZdString", [&] { copy(text); });
  return *this;
}

ZdString& ZdString::Assign(const char* text, uint32_t length) {
  return ZdTraced("Assign()", "ZdString", [&]() -> ZdString& {
    // Copies exactly length bytes, which need no NUL among them; the caller must make them
    // readable.
    if (!text)
      ZdGenerateException("Invalid string (null) passed to Assign", "ZdString");
    // When growing, the new buffer is filled before the old one is freed, so a source inside this
    // string stays readable.
    if (length >= capacity_) {
      // A text inside this string's own buffer stays readable until it has been copied.
      const uint32_t capacity = BlockCapacity(length, block_);
      char* grown = static_cast<char*>(ZdAlloc(static_cast<int32_t>(capacity)));
      std::memcpy(grown, text, length);
      grown[length] = '\0';
      ZdFree(text_);
      text_ = grown;
      capacity_ = capacity;
    } else {
      // memmove because text may overlap this string's buffer.
      std::memmove(text_, text, length);
      text_[length] = '\0';
    }
    return *this;
  });
}

ZdString& ZdString::operator=(char c) {
  // A NUL character assigns an empty string.
  const char text[2] = {c, '\0'};
  return *this = text;
}

// Each numeric assignment empties the string, then appends the value's decimal or "%f" form.
ZdString& ZdString::operator=(short value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(int value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(long value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(long long value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(unsigned short value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(unsigned int value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(unsigned long value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(unsigned long long value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(float value) { Clear(); return Append(value); }
ZdString& ZdString::operator=(double value) { Clear(); return Append(value); }

// ---------------------------------------------------------------------------------------------------------
// Appending

ZdString& ZdString::Append(const char* text) {
  return ZdTraced("Append(char *)", "ZdString", [&]() -> ZdString& {
    if (!text)
      ZdGenerateException("Invalid string (null) passed to Append", "ZdString");
    const uint32_t n = Length(text);
    // Appending an empty text changes nothing.
    if (n == 0)
      return *this;
    const uint32_t length = GetLength();
    // capacity_ - length - 1 is the free space after the NUL.
    if (capacity_ - length - 1 < n) {
      // Growth is at least the smaller of the current capacity and 1024, or the text plus up to
      // half again. For example, capacity 32 with length 30, appending 10 bytes, grows by max(32,
      // 15) = 32, and BlockCapacity(64, 32) gives 96.
      const uint64_t growth = std::max<uint64_t>(std::min<uint32_t>(capacity_, 1024),
                                                 static_cast<uint64_t>(n) + std::min<uint32_t>(n / 2, 1024));
      const uint32_t capacity = BlockCapacity(capacity_ + growth, block_);
      // text may lie inside the old buffer, so that is freed only after the concatenation.
      char* grown = static_cast<char*>(ZdAlloc(static_cast<int32_t>(capacity)));
      std::memcpy(grown, text_, length);
      std::memcpy(grown + length, text, n + 1);
      ZdFree(text_);
      text_ = grown;
      capacity_ = capacity;
    } else {
      // memmove because text may lie inside the unused part of the buffer.
      std::memmove(text_ + length, text, n + 1);
    }
    return *this;
  });
}

ZdString& ZdString::Append(const ZdString& other) {
  if (&other == this)
    return *this;
  return Append(other.text_);
}

ZdString& ZdString::Append(char c) {
  // A NUL character becomes an empty text, which Append leaves unchanged.
  const char text[2] = {c, '\0'};
  return Append(text);
}

namespace {

// Every numeric Append trims its formatted number before appending it.
ZdString& AppendNumber(ZdString& target, const char* label, char* formatted) {
  // ZdDeblank trims the formatted number in place before it is appended.
  return ZdTraced(label, "ZdString", [&]() -> ZdString& { return target.Append(ZdDeblank(formatted, true, true)); });
}

// Whole numbers in decimal, as printf writes them in any locale.
template <class T>
ZdString& AppendInteger(ZdString& target, const char* label, T value) {
  // 24 bytes hold any 64-bit decimal (at most 20 characters with sign) plus the NUL.
  char text[24];
  // to_chars does not terminate its output, so a NUL is written at the end it reports.
  const auto result = std::to_chars(text, text + sizeof text, value);
  *result.ptr = '\0';
  return AppendNumber(target, label, text);
}

// "%f" of the largest double needs 317 bytes.
using NumberBuffer = char[400];

}  // namespace

ZdString& ZdString::Append(short value) { return AppendInteger(*this, "Append(short)", value); }

ZdString& ZdString::Append(int value) { return AppendInteger(*this, "Append(int)", value); }

ZdString& ZdString::Append(long value) { return AppendInteger(*this, "Append(long)", value); }

ZdString& ZdString::Append(long long value) { return AppendInteger(*this, "Append(long)", value); }

ZdString& ZdString::Append(unsigned short value) { return AppendInteger(*this, "Append(unsigned short)", value); }

ZdString& ZdString::Append(unsigned int value) { return AppendInteger(*this, "Append(unsigned int)", value); }

ZdString& ZdString::Append(unsigned long value) { return AppendInteger(*this, "Append(unsigned long)", value); }

ZdString& ZdString::Append(unsigned long long value) { return AppendInteger(*this, "Append(unsigned long)", value); }

ZdString& ZdString::Append(float value) {
  NumberBuffer buffer;
  // "%f" writes six decimals, so 1.5 appends "1.500000". The '-' flag has no effect without a
  // width.
  std::snprintf(buffer, sizeof buffer, "%-f", static_cast<double>(value));
  return AppendNumber(*this, "Append(float)", buffer);
}

ZdString& ZdString::Append(double value) {
  NumberBuffer buffer;
  std::snprintf(buffer, sizeof buffer, "%-lf", value);
  return AppendNumber(*this, "Append(double)", buffer);
}

ZdString& ZdString::AppendBool(bool value) { return Append(value ? "true" : "false"); }

ZdString& ZdString::AppendFormat(const char* format, ...) {
  // A null format goes to Append, which raises.
  if (!format)
    return Append(format);  // raises the null-string message
  char small[256];
  va_list args;
  va_start(args, format);
  va_list measure;
  // The measuring call consumes its own copy, so args stays usable for the second pass.
  va_copy(measure, args);
  const int needed = std::vsnprintf(small, sizeof small, format, measure);
  va_end(measure);
  // Output that fits the 256-byte buffer is appended directly. An encoding error leaves the string
  // unchanged.
  if (needed < 0 || static_cast<size_t>(needed) < sizeof small) {
    va_end(args);
    return needed < 0 ? *this : Append(small);
  }
  std::string text;
  try {
    // If resize throws, va_end still runs before the exception leaves.
    text.resize(static_cast<size_t>(needed));
  } catch (...) {
    va_end(args);
    throw;
  }
  // The size of text.size() + 1 lets vsnprintf write its NUL onto the terminator that std::string
  // already keeps.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return Append(text.c_str());
}

ZdString& ZdString::operator<<(ZdStringControl control) {
  // ZdNewLine appends CR LF, the same line end WriteLine uses. Any other control value is ignored.
  if (control == ZdClearString)
    Clear();
  else if (control == ZdNewLine)
    Append("\r\n");
  return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Comparison and access

bool ZdString::operator==(const ZdString& other) const noexcept { return std::strcmp(text_, other.text_) == 0; }

// A null text compares as the empty string.
bool ZdString::operator==(const char* text) const noexcept { return std::strcmp(text_, text ? text : "") == 0; }

bool ZdString::operator<(const ZdString& other) const noexcept { return std::strcmp(text_, other.text_) < 0; }

bool ZdString::operator>(const ZdString& other) const noexcept { return std::strcmp(text_, other.text_) > 0; }

// The const form accepts only positions below the length. The non-const form also accepts the
// length itself, which reaches the terminator.
char ZdString::operator[](uint32_t position) const {
  if (position >= GetLength())
    ZdGenerateException("Invalid index to ZdString element", "ZdString");
  return text_[position];
}

char& ZdString::operator[](uint32_t position) {
  if (position > GetLength())
    ZdGenerateException("Invalid index to ZdString element", "ZdString");
  return text_[position];
}

// Measured with strlen on every call, so a NUL stored inside the buffer ends the string.
uint32_t ZdString::GetLength() const noexcept { return Length(text_); }

bool ZdString::BeginsWith(const char* text) const {
  return ZdTraced("BeginsWith()", "ZdString", [&] {
    if (!text)
      ZdGenerateException("Invalid parameter in BeginsWith()", "ZdString");
    // strncmp stops at this string's NUL, so a text longer than this string never matches. An
    // empty text always matches.
    return std::strncmp(text_, text, std::strlen(text)) == 0;
  });
}

bool ZdString::EndsWith(const char* text) const {
  return ZdTraced("EndsWith()", "ZdString", [&] {
    if (!text)
      ZdGenerateException("Invalid parameter in EndsWith()", "ZdString");
    const size_t length = std::strlen(text_);
    const size_t n = std::strlen(text);
    // The n <= length test comes first so the pointer never goes before the buffer. An empty text
    // always matches.
    return n <= length && std::memcmp(text_ + length - n, text, n) == 0;
  });
}

bool ZdString::EndsWith(char c) const noexcept {
  const size_t length = std::strlen(text_);
  // A NUL never matches, because it cannot be the last character before the terminator.
  return c != '\0' && length > 0 && text_[length - 1] == c;
}

// ---------------------------------------------------------------------------------------------------------
// Searching and editing

int32_t ZdString::Find(const char* pattern, uint32_t start, bool last) const {
  return ZdTraced("Find()", "ZdString", [&]() -> int32_t {
    if (!pattern)
      ZdGenerateException("Invalid parameter (null) passed to Find()", "ZdString");
    const uint32_t length = GetLength();
    // start may equal the length, which finds only an empty pattern.
    if (start > length)
      ZdGenerateException("Start position is longer than string", "ZdString");
    const uint32_t n = Length(pattern);
    // An empty pattern matches at start itself.
    if (n == 0)
      return static_cast<int32_t>(start);
    if (!last) {
      const char* hit = std::strstr(text_ + start, pattern);
      return hit ? static_cast<int32_t>(hit - text_) : -1;
    }
    // The last occurrence at or after start, overlapping ones included.
    if (length - start < n)
      return -1;
    // The loop decrements p before testing so that start 0 never wraps. For example, in "abab"
    // with pattern "ab", p begins at 2 and matches there.
    for (uint32_t p = length - n + 1; p-- > start;)
      if (text_[p] == pattern[0] && std::memcmp(text_ + p, pattern, n) == 0)
        return static_cast<int32_t>(p);
    return -1;
  });
}

int32_t ZdString::Find(const ZdString& pattern, uint32_t start, bool last) const {
  return Find(pattern.text_, start, last);
}

int32_t ZdString::Find(char c, uint32_t start, bool last) const {
  const char pattern[2] = {c, '\0'};
  return Find(pattern, start, last);
}

ZdString ZdString::GetSubstring(uint32_t start, int32_t count) const {
  ZdString result;
  ZdTraced("GetSubstring()", "ZdString", [&] {
    const uint32_t length = GetLength();
    // The bounds are summed in 64 bits so start + count cannot wrap. A negative count means up to
    // the end, so "hello" from 1 gives "ello".
    if (start > length || (count >= 0 && static_cast<uint64_t>(start) + static_cast<uint32_t>(count) > length))
      ZdGenerateException("Invalid parameter passed to GetSubstring()", "ZdString");
    const uint32_t n = count < 0 ? length - start : static_cast<uint32_t>(count);
    if (n >= result.capacity_)
      result.Reallocate(n, false);
    std::memcpy(result.text_, text_ + start, n);
    result.text_[n] = '\0';
  });
  return result;
}

ZdString& ZdString::Insert(const char* text, uint32_t position) {
  return ZdTraced("Insert()", "ZdString", [&]() -> ZdString& {
    if (!text)
      ZdGenerateException("Invalid string (null) passed to Insert", "ZdString");
    const uint32_t length = GetLength();
    if (position > length)
      ZdGenerateException("Invalid Insert past end of string", "ZdString");
    const uint32_t n = Length(text);
    if (n == 0)
      return *this;
    // Text taken from this string itself would move under the shift below.
    std::string own;
    // A source inside this string's buffer is copied first, because the shift and any reallocation
    // below would move or free it.
    if (text >= text_ && text < text_ + capacity_) {
      own.assign(text, n);
      text = own.c_str();
    }
    if (capacity_ - length - 1 < n)
      Reallocate(capacity_ + n, true);
    // The tail, including its NUL, moves right by n bytes before the insert fills the gap.
    std::memmove(text_ + position + n, text_ + position, length - position + 1);
    std::memcpy(text_ + position, text, n);
    return *this;
  });
}

ZdString& ZdString::Insert(const ZdString& text, uint32_t position) {
  if (&text == this) {
    // Inserting a string into itself goes through a full copy.
    const ZdString copyOfThis(*this);
    return Insert(copyOfThis.text_, position);
  }
  return Insert(text.text_, position);
}

ZdString& ZdString::Insert(char c, uint32_t position, uint16_t count) {
  return ZdTraced("Insert()", "ZdString", [&]() -> ZdString& {
    const uint32_t length = GetLength();
    if (position > length)
      ZdGenerateException("Invalid Insert past end of string", "ZdString");
    // A NUL or a zero count inserts nothing. Otherwise c is repeated count times, so "ab" with '-'
    // at 1 and count 3 becomes "a---b".
    if (c == '\0' || count == 0)
      return *this;
    if (capacity_ - length - 1 < count)
      Reallocate(capacity_ + count, true);
    std::memmove(text_ + position + count, text_ + position, length - position + 1);
    std::memset(text_ + position, c, count);
    return *this;
  });
}

ZdString& ZdString::Remove(uint32_t position, uint32_t count) {
  return ZdTraced("Remove()", "ZdString", [&]() -> ZdString& {
    const uint32_t length = GetLength();
    // The sum is taken in 64 bits so a huge count cannot wrap past the check.
    if (static_cast<uint64_t>(position) + count > length)
      ZdGenerateException("Invalid parameter passed to Remove()", "ZdString");
    if (count > 0)
      std::memmove(text_ + position, text_ + position + count, length - position - count + 1);
    return *this;
  });
}

ZdString& ZdString::RemoveCharacter(char c) noexcept {
  if (c == '\0')
    return *this;
  // Compacts in place: out trails in and skips each copy of c.
  char* out = text_;
  for (const char* in = text_; *in; ++in)
    if (*in != c)
      *out++ = *in;
  *out = '\0';
  return *this;
}

ZdString& ZdString::Replace(const char* search, const char* replacement, bool all) {
  return ZdTraced("Replace()", "ZdString", [&]() -> ZdString& {
    // An empty search text would match everywhere without ever advancing.
    if (!search || !replacement || *search == '\0')
      ZdGenerateException("Invalid parameter passed to Replace()", "ZdString");
    // With no match, the buffer is left untouched.
    const char* hit = std::strstr(text_, search);
    if (!hit)
      return *this;
    const size_t searchLength = std::strlen(search);
    const size_t replacementLength = std::strlen(replacement);
    std::string result;
    const char* rest = text_;
    // The result is built apart from text_, so a replacement taken from this string stays intact.
    // Matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    while (hit) {
      result.append(rest, static_cast<size_t>(hit - rest));
      result.append(replacement, replacementLength);
      rest = hit + searchLength;
      hit = all ? std::strstr(rest, search) : nullptr;
    }
    result.append(rest);
    if (result.size() > static_cast<size_t>(INT32_MAX))
      ZdGenerateMemoryException("Out of memory - tried to allocate %lld bytes.", static_cast<long long>(result.size()));
    const uint32_t n = static_cast<uint32_t>(result.size());
    // A grown buffer is not filled from the old text, because the new content comes from result.
    if (n >= capacity_) {
      const uint32_t capacity = BlockCapacity(n, block_);
      char* text = static_cast<char*>(ZdAlloc(static_cast<int32_t>(capacity)));
      ZdFree(text_);
      text_ = text;
      capacity_ = capacity;
    }
    std::memcpy(text_, result.c_str(), n + 1);
    return *this;
  });
}

ZdString& ZdString::Truncate(uint32_t position) {
  return ZdTraced("Truncate()", "ZdString", [&]() -> ZdString& {
    // position equal to the length leaves the text unchanged.
    if (position > GetLength())
      ZdGenerateException("Invalid parameter passed to Truncate()", "ZdString");
    text_[position] = '\0';
    return *this;
  });
}

ZdString& ZdString::ToLower() noexcept {
  // Each byte is changed in place through ZdAsciiLower.
  for (char* p = text_; *p; ++p) *p = ZdAsciiLower(*p);
  return *this;
}

ZdString& ZdString::ToUpper() noexcept {
  for (char* p = text_; *p; ++p) *p = ZdAsciiUpper(*p);
  return *this;
}

int ZdCompareNoCase(std::string_view a, std::string_view b) noexcept {
  // Bytes are compared after lowering, as unsigned values. When one text is a prefix of the other,
  // the shorter sorts first, so "abc" against "ABCD" gives -1.
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(ZdAsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(ZdAsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

ZdString& ZdString::Deblank() noexcept {
  // Trims through ZdDeblank; the capacity stays the same.
  ZdDeblank(text_, true, true);
  return *this;
}

ZdString& ZdString::DeblankLeft() noexcept {
  ZdDeblank(text_, true, false);
  return *this;
}

ZdString& ZdString::DeblankRight() noexcept {
  ZdDeblank(text_, false, true);
  return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Streams

void ZdString::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", "ZdString", [&] {
    // Read into a fresh pointer so that a failed read keeps the old text.
    struct Block {
      char* text = nullptr;
      // Block frees whatever pointer it holds on exit: after a successful swap that is the old
      // text, and after a failed read it is the new partial block.
      ~Block() { ZdFree(text); }
    } block;
    stream.ReadCString(block.text);
    std::swap(text_, block.text);
    // The recorded capacity is the text plus its NUL, which is no more than the block ReadCString
    // allocated, so the next Append grows the buffer.
    capacity_ = GetLength() + 1;
  });
}

void ZdString::Write(ZdOutputStreamInterface& stream) const {
  // An empty string is written as length 1 and a single NUL, unlike a null text, which would write
  // length 0.
  ZdTraced("Write()", "ZdString", [&] { stream.WriteCString(text_); });
}
