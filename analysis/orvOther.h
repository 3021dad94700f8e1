// Other questions (TOtherQuestion): record columns that the analysis copies, unchanged, into the results
// file; and the analysis options (TOptions): a fixed serving size for every food.
#pragma once

#include <cstdint>

#include "ZdString.h"

class ZdIniSection;
class TDataLine;

// How a question marks an unanswered response ("Missing Format").
enum : uint8_t {
  orvMissingChar = 0,  // "MISSINGCHAR"
  orvMissingZeroes = 1,  // "ZEROES"
  orvMissingNone = 2,  // anything else
};

class TOtherQuestion {
public:
  TOtherQuestion() = default;
  virtual ~TOtherQuestion() = default;

  // Reads an [Other Question<n>] or [List Supplement<n>] section.
  void LoadIni(const ZdIniSection* section);
  // The record's text in the question's columns, as it stands.
  void GetOtherResponses(ZdString& response, const TDataLine& line) const;

  const ZdString& GetDescription() const { return description_; }
  bool IsOutput() const { return output_; }
  uint8_t GetMissingFormat() const { return missingFormat_; }
  int16_t GetStartColumn() const { return startColumn_; }
  int16_t GetLength() const { return length_; }
  // The name of the section it was read from, without its brackets ("Other Question2", "List Supplement1").
  const ZdString& GetSectionName() const { return sectionName_; }

private:
  ZdString description_;
  ZdString sectionName_;
  bool output_ = false;
  uint8_t missingFormat_ = orvMissingNone;
  int16_t startColumn_ = 0;
  int16_t length_ = 0;
};

class TOptions {
public:
  TOptions() = default;
  virtual ~TOptions() = default;

  // The fixed serving-size code; raises when the option is off (every food then keeps its own size).
  int16_t GetSize() const;
  bool IsFixedSize() const { return fixedSize_; }
  void SetFixedSize(bool on, int16_t sizeCode) {
    fixedSize_ = on;
    fixedSizeCode_ = sizeCode;
  }

private:
  bool fixedSize_ = false;
  int16_t fixedSizeCode_ = -1;
};
