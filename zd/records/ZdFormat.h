// ZdFormat: a value format, a named and ordered list of format lines that maps stored values to labels
// and labels back to values; formats are read from "[Format=name]" sections of format dictionaries.
#pragma once

#include <cstdint>

#include "ZdFormatRange.h"
#include "ZdString.h"
#include "ZdVector.h"

class ZdIniSection;

class ZdFormat {
public:
  // No name, no lines, type 'I', case sensitive.
  ZdFormat();
  // Loads the format of that name and type from a dictionary file (LoadFormat).
  ZdFormat(const char* formatName, const char* dictionaryFileName, char type);
  ZdFormat(const ZdFormat& other);
  ZdFormat& operator=(const ZdFormat& other);
  virtual ~ZdFormat() = default;

  virtual ZdFormat* Clone() const { return new ZdFormat(*this); }
  // Takes name, type letter and case sensitivity (not the lines).
  void Copy(const ZdFormat& other);

  // Stores the name, dropping one trailing ']'.
  void SetName(const char* name);
  const char* GetName() const { return name_.GetCString(); }
  char GetType() const { return type_; }
  void SetType(char type) { type_ = type; }
  bool GetCaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }
  // "Format=" and the name: the format's section name in a dictionary, without brackets.
  ZdString CreateFormatHeader() const;

  // A new line of the format's type, inserted before position, or appended for -1.
  void AddLine(const char* value, const char* label, int32_t position = -1);
  int32_t GetNumLines() const { return static_cast<int32_t>(lines_.size()); }
  ZdFormatLine* GetLine(int32_t index) const;
  const char* GetLineLabel(int32_t index) const;
  const char* GetLineValueString(int32_t index) const;
  void DeleteAllLines();

  // Index of the first line that covers the value in buffer (text when isText is set, else a value of
  // the format's type), or -1. When a line covers it, its label replaces the value in the buffer, cut
  // to size - 1 bytes and always terminated.
  int32_t Format(char* buffer, uint32_t size, bool isText, bool allowLeadingBlanks) const;
  // Index of the first line whose label equals the text (ignoring ASCII case unless case sensitive), or -1.
  int32_t GetIndexFromLabel(const char* label) const;
  // When a line has that label, writes the low bound of its first range into value as the format's
  // type (for 'A' at most ZdFormatRange::kMaxText + 1 bytes) and answers true.
  bool UnFormat(const char* label, void* value) const;

  // Replaces the lines with those of section "[Format=name]" of a dictionary file, which is only read.
  // A missing file or section gives no lines.
  void LoadFormat(const char* dictionaryFileName, const char* formatName, char type);
  // Replaces name and lines from a format section; the case sensitivity comes from caseSection (the
  // "FormatCaseSensitivity" section; null or no key: case sensitive).
  void Read(const ZdIniSection& section, char type, const ZdIniSection* caseSection);

  // Order and equality of names, byte-wise: a dictionary keeps its formats sorted by them.
  bool GetNameIsLess(const ZdFormat* other) const;
  bool GetNameIsEqual(const ZdFormat* other) const;

private:
  ZdString name_;
  ZdPointerVector<ZdFormatLine> lines_;
  char type_ = 'I';
  bool caseSensitive_ = true;
};
