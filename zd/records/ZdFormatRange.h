// Value ranges (ZdFormatRange) and format lines (ZdFormatLine): a value list such as 1-5,7 parsed into
// ranges of one value type, with the label a value format shows for the values the line covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZdVector.h"

// Value types are field-type letters: 'A' text, 'I' long, 'N' number (double), 'S' short, 'U' unsigned
// short, 'W' unsigned long. Kinds: 0 the single value low, 1 low <= v <= high, 2 low <= v < high,
// 3 low < v <= high, 4 low < v < high; any other kind covers nothing.
class ZdFormatRange {
public:
  // Longest text bound.
  static constexpr int kMaxText = 32;

  // Text bounds (type 'A'); each must be given and hold at most kMaxText characters.
  ZdFormatRange(const char* low, const char* high, char kind);
  ZdFormatRange(double low, double high, char kind);      // 'N'
  ZdFormatRange(int32_t low, int32_t high, char kind);    // 'I'
  ZdFormatRange(uint32_t low, uint32_t high, char kind);  // 'W'
  ZdFormatRange(int16_t low, int16_t high, char kind);    // 'S'
  ZdFormatRange(uint16_t low, uint16_t high, char kind);  // 'U'
  ZdFormatRange(const ZdFormatRange& other) = default;
  ZdFormatRange& operator=(const ZdFormatRange& other) = default;
  virtual ~ZdFormatRange() = default;

  virtual ZdFormatRange* Clone() const { return new ZdFormatRange(*this); }

  // Copy a bound into buffer as the given type: 'A' the text and its NUL (at most kMaxText + 1 bytes),
  // 'I' and 'W' 4 bytes, 'N' 8 bytes, 'S' and 'U' 2 bytes. The bytes are not converted: name the
  // range's own type.
  void GetLow(void* buffer, char type) const;
  void GetHigh(void* buffer, char type) const;

  // Text compared byte-wise (caseSensitive) or ignoring ASCII case.
  bool GetIsInRange(const char* text, bool caseSensitive) const;
  bool GetIsInRange(double value) const;
  bool GetIsInRange(int32_t value) const;
  bool GetIsInRange(uint32_t value) const;
  bool GetIsInRange(int16_t value) const;
  bool GetIsInRange(uint16_t value) const;

  char GetKind() const { return kind_; }
  char GetType() const { return type_; }

private:
  template <class T>
  ZdFormatRange(T low, T high, char kind, char type);
  template <class T>
  bool Covers(T value) const;
  void CopyBound(const unsigned char* bound, void* buffer, char type, const char* label) const;

  // Each bound holds a text of at most kMaxText characters and its NUL, or a number of the range's
  // type; both areas start zeroed.
  unsigned char low_[40] = {};
  unsigned char high_[40] = {};
  char kind_;
  char type_;
};

class ZdFormatLine {
public:
  // With a value list or a label, the list is parsed (a null list counts as empty: the blank value);
  // with neither, the line has no ranges.
  explicit ZdFormatLine(const char* value = nullptr, const char* label = nullptr, char type = 'I');
  ZdFormatLine(const ZdFormatLine& other);
  ZdFormatLine& operator=(const ZdFormatLine& other);
  virtual ~ZdFormatLine() = default;

  virtual ZdFormatLine* Clone() const { return new ZdFormatLine(*this); }
  void Copy(const ZdFormatLine& other);

  // Replaces every range by those of the value list, read as the given type. When an item fails, the
  // ranges before it stay and the value list is the new one.
  void SetValue(const char* value, char type);
  // Stores the value list without parsing it.
  void SetValueString(const char* value);
  void SetLabel(const char* label);
  const char* GetValueString() const { return value_.c_str(); }
  const char* GetLabel() const { return label_.c_str(); }
  char GetType() const { return type_; }

  int32_t GetNumRanges() const { return static_cast<int32_t>(ranges_.size()); }
  ZdFormatRange* GetRange(int32_t index) const;
  void DeleteRange(int32_t index);
  void DeleteAllRanges();

  // Whether a range covers the value. value is text when isText is set (converted to the type, leading
  // blanks allowed as asked), else it points at a value of the type (for 'A' a text either way).
  bool GetIsInFormatLine(const void* value, char type, bool isText, bool allowLeadingBlanks,
                         bool caseSensitive) const;
  // Writes the largest high bound as the type (for 'A' the largest text, at most kMaxText + 1 bytes)
  // and returns the number of ranges; with none it writes nothing and returns 0.
  int32_t GetMaxValue(void* buffer, char type) const;
  // Rewrites the value list of an integer line in its shortest form: runs as first-last, in ascending
  // order, separated by ','.
  void CompressLine(char type);
  // The whole numbers an integer line's ranges take in, range by range and each range from its low end to
  // its high end; an end written open ("10-<13") is left out, as the value-list syntax means it.
  std::vector<int16_t> GetShortMembers() const;

private:
  void SetAllRanges();
  ZdFormatRange* CreateBlankRange() const;
  ZdFormatRange* CreateRange(const std::string& item) const;
  ZdFormatRange* CreateRange(const std::string& low, const std::string& high, char kind) const;

  std::string value_;
  std::string label_;
  ZdPointerVector<ZdFormatRange> ranges_;
  char type_;
};
