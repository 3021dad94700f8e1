// ZdString, the library's byte string (NUL-terminated, grown in 32-byte blocks), and the C-string helpers
// ZdCopyString, ZdDeblank, ZdPrependString and ZdPadLeft.
#pragma once

#include <cstdint>
#include <string_view>

#include "ZdException.h"

class ZdInputStreamInterface;
class ZdOutputStreamInterface;

// Values for ZdString::operator<<: clear the string, or append CR LF.
enum ZdStringControl : int {
  ZdClearString = 0,
  ZdNewLine = 1,
};

class ZdString {
public:
  ZdString(const char* text = nullptr);
  explicit ZdString(char c);
  ZdString(const ZdString& other);
  // Swaps buffers: both strings always hold a text.
  ZdString& operator=(ZdString&& other) noexcept;
  virtual ~ZdString();

  // A new heap copy, owned by the caller.
  virtual ZdString* Clone() const;

  ZdString& operator=(const ZdString& other);
  ZdString& operator=(const char* text);
  ZdString& operator=(char c);
  // Numbers replace the text with their Append form.
  ZdString& operator=(short value);
  ZdString& operator=(int value);
  ZdString& operator=(long value);
  ZdString& operator=(long long value);
  ZdString& operator=(unsigned short value);
  ZdString& operator=(unsigned int value);
  ZdString& operator=(unsigned long value);
  ZdString& operator=(unsigned long long value);
  ZdString& operator=(float value);
  ZdString& operator=(double value);

  // Replaces the text by length bytes of text (which hold no NUL).
  ZdString& Assign(const char* text, uint32_t length);
  // Empties the text, keeping the buffer.
  void Clear() noexcept { text_[0] = '\0'; }

  // Appending. A null C string raises "Invalid string (null) passed to Append".
  ZdString& Append(const char* text);
  ZdString& Append(const ZdString& other);
  ZdString& Append(char c);
  // Numbers, trimmed. The overloads follow the built-in types so that every integer type finds one.
  ZdString& Append(short value);               // "%-d"
  ZdString& Append(int value);                 // "%-d"
  ZdString& Append(long value);                // "%-ld"
  ZdString& Append(long long value);           // "%-lld"
  ZdString& Append(unsigned short value);      // "%-hu"
  ZdString& Append(unsigned int value);        // "%-u"
  ZdString& Append(unsigned long value);       // "%-lu"
  ZdString& Append(unsigned long long value);  // "%-llu"
  ZdString& Append(float value);               // "%-f"
  ZdString& Append(double value);              // "%-lf"
  ZdString& AppendBool(bool value);         // "true" / "false"
  // Appends printf-style text; data text goes in as an argument of "%s".
  ZdString& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ZdString& operator+=(const char* text) { return Append(text); }
  ZdString& operator+=(const ZdString& other) { return Append(other); }
  ZdString& operator+=(char c) { return Append(c); }
  ZdString& operator+=(short value) { return Append(value); }
  ZdString& operator+=(int value) { return Append(value); }
  ZdString& operator+=(long value) { return Append(value); }

  ZdString& operator<<(const char* text) { return Append(text); }
  ZdString& operator<<(const ZdString& other) { return Append(other); }
  ZdString& operator<<(char c) { return Append(c); }
  ZdString& operator<<(bool value) { return AppendBool(value); }
  ZdString& operator<<(short value) { return Append(value); }
  ZdString& operator<<(int value) { return Append(value); }
  ZdString& operator<<(long value) { return Append(value); }
  ZdString& operator<<(long long value) { return Append(value); }
  ZdString& operator<<(unsigned short value) { return Append(value); }
  ZdString& operator<<(unsigned int value) { return Append(value); }
  ZdString& operator<<(unsigned long value) { return Append(value); }
  ZdString& operator<<(unsigned long long value) { return Append(value); }
  ZdString& operator<<(float value) { return Append(value); }
  ZdString& operator<<(double value) { return Append(value); }
  // 0 empties the string, 1 appends CR LF, anything else does nothing.
  ZdString& operator<<(ZdStringControl control);

  bool operator==(const ZdString& other) const noexcept;
  bool operator==(const char* text) const noexcept;
  bool operator!=(const ZdString& other) const noexcept { return !(*this == other); }
  bool operator!=(const char* text) const noexcept { return !(*this == text); }
  bool operator<(const ZdString& other) const noexcept;
  bool operator>(const ZdString& other) const noexcept;

  // The byte at a position below the length; else raises "Invalid index to ZdString element".
  char operator[](uint32_t position) const;
  // A reference to the byte at a position up to the length (the terminator included).
  char& operator[](uint32_t position);

  operator const char*() const noexcept { return text_; }
  const char* GetCString() const noexcept { return text_; }
  uint32_t GetLength() const noexcept;
  bool IsEmpty() const noexcept { return text_[0] == '\0'; }
  uint32_t GetCapacity() const noexcept { return capacity_; }
  // Bytes that can still be appended without growing.
  uint32_t GetAvailableSpace() const noexcept { return capacity_ - GetLength() - 1; }

  bool BeginsWith(const char* text) const;
  bool EndsWith(const char* text) const;
  bool EndsWith(char c) const noexcept;

  // Offset of the first (or with last, the last) occurrence at or after start; -1 when absent.
  // Occurrences may overlap. An empty pattern is found at start.
  int32_t Find(const char* pattern, uint32_t start = 0, bool last = false) const;
  int32_t Find(const ZdString& pattern, uint32_t start = 0, bool last = false) const;
  int32_t Find(char c, uint32_t start = 0, bool last = false) const;

  // count bytes from start; a negative count means to the end.
  ZdString GetSubstring(uint32_t start, int32_t count = -1) const;
  // Inserts before position; position = length appends.
  ZdString& Insert(const char* text, uint32_t position);
  ZdString& Insert(const ZdString& text, uint32_t position);
  ZdString& Insert(char c, uint32_t position, uint16_t count = 1);
  ZdString& Remove(uint32_t position, uint32_t count);
  ZdString& RemoveCharacter(char c) noexcept;
  // Replaces the first occurrence of search (every one with all); replaced text is never searched again.
  ZdString& Replace(const char* search, const char* replacement, bool all = false);
  ZdString& Truncate(uint32_t position);
  // ASCII case mapping, whatever the locale.
  ZdString& ToLower() noexcept;
  ZdString& ToUpper() noexcept;
  // Removes bytes 0 to 32 at both ends, at the start, at the end.
  ZdString& Deblank() noexcept;
  ZdString& DeblankLeft() noexcept;
  ZdString& DeblankRight() noexcept;

  // Counted-string form on a stream (ReadCString / WriteCString).
  void Read(ZdInputStreamInterface& stream);
  void Write(ZdOutputStreamInterface& stream) const;

protected:
  void Init(uint32_t block);
  void copy(const char* text);
  // New capacity (n / block + 1) * block; a new buffer when the text does not fit, its text kept on request.
  void Reallocate(uint32_t n, bool keep);

private:
  char* text_;
  uint32_t block_;
  uint32_t capacity_;
};

// Gives destination a fresh ZdAlloc copy of source with spare bytes of room (an empty text for a null source),
// freeing the old text; nothing when source is the destination's own text.
void ZdCopyString(char*& destination, const char* source, uint16_t spare = 0);
// Overload kept for callers that hold a pointer to the destination pointer; null raises "Invalid destination pointer".
void ZdCopyString(char** destination, const char* source, uint16_t spare = 0);
// In place: removes leading and/or trailing bytes 0 to 32; returns text.
char* ZdDeblank(char* text, bool leading = true, bool trailing = true);

// The library's one trimming rule: bytes 0 to 32 are blanks; bytes 128 to 255 are letters ("Crème", UTF-8)
// and stay.
inline bool ZdIsTrimmedByte(char c) noexcept { return static_cast<unsigned char>(c) <= 32; }
// The text without its blanks at both ends.
// The UTF-8 byte-order mark a text editor may put in front of a text file: no part of its first line.
inline constexpr std::string_view kZdByteOrderMark = "\xEF\xBB\xBF";
inline bool ZdStartsWithByteOrderMark(std::string_view text) noexcept { return text.starts_with(kZdByteOrderMark); }

inline std::string_view ZdTrimmed(std::string_view text) noexcept {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && ZdIsTrimmedByte(text[first])) ++first;
  while (last > first && ZdIsTrimmedByte(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The library's comparisons without regard to case: ASCII letters only, whatever the process's locale,
// so names, keys and sections match the same way on every machine.
inline char ZdAsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ZdAsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Negative, 0 or positive as a sorts before, with or after b (bytes compared unsigned, as strcasecmp does).
int ZdCompareNoCase(std::string_view a, std::string_view b) noexcept;
inline bool ZdEqualNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && ZdCompareNoCase(a, b) == 0;
}
inline bool ZdStartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && ZdCompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
// Puts insert in front of the buffer's text; the caller provides the room.
char* ZdPrependString(char* buffer, const char* insert) noexcept;
// Moves the buffer's text right by count and fills the gap with fill; the caller provides the room.
char* ZdPadLeft(char* buffer, char fill, uint32_t count) noexcept;
