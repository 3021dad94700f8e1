/*
 * Loads a data dictionary's exclusion criteria and judges each record against them. LoadIni reads
 * the switches and limits, then the missing-data ranges, the mark-box columns that shape the
 * all-missing pattern, and the page pairs, and ends by resetting the counters. For each record the
 * caller resets the counters, feeds every coded answer through the counting methods, and then
 * calls IsExcluded, which compares the record's text with the pattern and the counts with the
 * limits. The anonymous helpers parse column numbers and attach the class name and column to any
 * exception that passes through.
 */
#include "orvExclusions.h"
#include "orvIniReading.h"


#include <cstring>

#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "ZdString.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

constexpr const char* kClass = "TExclusions";
constexpr const char* kInvalidFreqCode = "Invalid code for a food frequency.";

// The counting operations name themselves without parentheses whatever passes through; a record error
// also gets the column it was about (the run fills in the record number).
template <class F>
auto TracedColumn(const char* name, int16_t column, F&& body) -> decltype(body()) {
  try {
    // Returning body() also works when the body returns void, so the same wrapper serves
    // CountUnansweredFreq and the methods that return bool or char.
    return body();
  } catch (orvQuestException& e) {
    e.SetRecordNumber(0);
    e.SetColumn(column);
    e.AddCallpath(name, kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    e.AddCallpath(name, kClass, nullptr);
    throw;
  }
}

// A column number at the start of a text: leading blanks and a sign, then digits up to the first other
// character; no digits give 0. Values too large for any column are held at a bound that no check passes.
int32_t LeadingNumber(const char* text) noexcept {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  // The sign is consumed here, so "-3" gives -3, which the range checks later reject because it is
  // below 1.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int32_t value = 0;
  for (; ZdIsDigit(*text); ++text) {
    // Once value reaches 1000000, further digits are read but ignored, so "12345678" stops at
    // 1234567 and stays inside int32_t.
    if (value < 1000000) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

// "On" only when the text, without surrounding blanks, is exactly ON.
bool IsOn(const ZdIniSection& section, const char* key) {
  // A missing key reads as OFF, so a check that is not mentioned stays off.
  ZdString text(section.GetString(key, "OFF"));
  text.Deblank();
  return text == "ON";
}

// The highest number n of the section's "Page Set<n>" keys, 0 when it has none.
int32_t HighestPageSet(const ZdIniSection& section) {
  static constexpr char kPrefix[] = "page set";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  int32_t highest = 0;
  for (int32_t i = 0; i < section.GetNumLines(); ++i) {
    const char* key = section.GetLine(i)->GetKey();
    // A bare "Page Set" key with no number is skipped, and the prefix is matched regardless of
    // case.
    if (std::strlen(key) <= kPrefixLength || !ZdStartsWithNoCase(key, kPrefix)) continue;
    const char* digits = key + kPrefixLength;
    int32_t number = 0;
    bool valid = true;
    for (const char* c = digits; *c; ++c) {
      // Testing the bound before multiplying keeps number inside int32_t. A key with a blank or
      // letter after the prefix, such as "Page Set 3", counts as no set.
      if (!ZdIsDigit(*c) || number > 100000) {
        valid = false;
        break;
      }
      number = number * 10 + (*c - '0');
    }
    if (valid && number > highest) highest = number;
  }
  return highest;
}

}  // namespace

void TExclusions::LoadIni(ZdIniFile* qdd, int16_t recordLength, char missingCode, char unmarkedCode) {
  ZdTraced("LoadIni()", kClass, [&] {
    if (!qdd) ZdGenerateException("Invalid call to LoadIni", kClass);
    // Everything from an earlier load is dropped, so a second LoadIni starts fresh.
    ranges_.clear();
    pagePairs_.clear();
    allMissing_.clear();
    checkedCols_.clear();

    recordLength_ = recordLength;
    std::string pattern;
    if (recordLength_ > 0) {
      // The pattern starts as the missing code in every column; mark-box columns are overwritten
      // later. With no positive record length, both strings stay empty and any range or marked
      // column read later fails its bounds check.
      pattern.assign(static_cast<size_t>(recordLength_), missingCode);
      checkedCols_.assign(static_cast<size_t>(recordLength_), '0');
    }

    orvInQddSection("Exclusion Criteria", [&] {
      const ZdIniSection* criteria = qdd->GetSection("Exclusion Criteria");
      // A minimum of 0 never excludes a record. A maximum of -1 turns the scan-error test off (see
      // IsExcluded).
      minFoodFreqs_ = GetQddShort(*criteria, "Min Food Freqs", 0);
      maxScanErrors_ = GetQddShort(*criteria, "Max Scan Errors", -1);
      checkAllMissing_ = IsOn(*criteria, "Check All Missing");
      checkFacingPages_ = IsOn(*criteria, "Check Facing Pages");
    });

    if (checkAllMissing_) orvInQddSection("COLUMNS TO CHECK FOR MISSING DATA", [&] { LoadRanges(qdd); });
    if (checkAllMissing_ || checkFacingPages_) {
      // Both checks compare the record against the pattern, so the mark-box columns are read when
      // either check is on.
      orvInQddSection("MARKED/UNMARKED COLUMNS", [&] { LoadMarkedColumns(qdd, pattern, unmarkedCode); });
      // When both checks are off, allMissing_ stays empty, but ranges_ and pagePairs_ are empty
      // too, so it is never compared.
      allMissing_ = std::move(pattern);
    }
    if (checkFacingPages_) orvInQddSection("Starting Columns - Page Pairs", [&] { LoadPagePairs(qdd); });
    // Resetting the counters also rebuilds checkedCols_ as one '0' per column.
    ResetCounters();
  });
}

void TExclusions::LoadRanges(ZdIniFile* qdd) {
  const ZdIniSection* section = qdd->GetSection("COLUMNS TO CHECK FOR MISSING DATA");
  const int32_t count = GetQddShort(*section, "Number of Ranges", 0);
  for (int32_t i = 1; i <= count; ++i) {
    ZdString text(section->GetString(NumberedKey("Range", i).c_str(), ""));
    text.Deblank();
    // The hyphen joining the columns comes after the first character (which may be a sign).
    const char* value = text.GetCString();
    // An empty text has no hyphen and is rejected. For "-3-10" the search skips the sign and finds
    // the second hyphen.
    const char* dash = value[0] ? std::strchr(value + 1, '-') : nullptr;
    if (!dash)
      ThrowQuestException(("Range to check is invalid format, not x-y: key \"" + NumberedKey("Range", i).str() +
                           "\" is \"" + value + "\".")
                              .c_str(),
                          kClass);
    const int32_t start = LeadingNumber(value);
    // "5-12" gives 5 and 12. "5-" gives an end of 0 and "5--3" an end of -3, and both fail the
    // start > end test.
    const int32_t end = LeadingNumber(dash + 1);
    // Columns count from 1, and a range runs forward within the record.
    if (start < 1 || end > recordLength_ || start > end) {
      ThrowQuestException(("Invalid values for range of missing in QDD file: key \"" + NumberedKey("Range", i).str() +
                           "\" is \"" + value + "\", and a range runs from column 1 at the least to the record's " +
                           "length, " + std::to_string(recordLength_) + ", at the most.")
                              .c_str(),
                          kClass);
    }
    // The casts cannot truncate, because 1 <= start <= end <= recordLength_.
    ranges_.push_back(ColumnRange{static_cast<int16_t>(start), static_cast<int16_t>(end)});
  }
}

void TExclusions::LoadMarkedColumns(ZdIniFile* qdd, std::string& pattern, char unmarkedCode) {
  const ZdIniSection* section = qdd->GetSection("MARKED/UNMARKED COLUMNS");
  // The keys are read as Marked Column1, Marked Column2 and so on until the first missing or 0
  // value, so a gap ends the list.
  for (int32_t i = 1;; ++i) {
    const int32_t column = GetQddShort(*section, NumberedKey("Marked Column", i).c_str(), 0);
    if (column == 0) break;
    if (column < 0 || column > recordLength_)
      ThrowQuestException(("Invalid value for Marked Col in QDD file: key \"" + NumberedKey("Marked Column", i).str() +
                           "\" is " + std::to_string(column) + ", beyond the record's length, " +
                           std::to_string(recordLength_) + ".")
                              .c_str(),
                          kClass);
    // Indexing is safe because column lies in 1..recordLength_ and pattern holds recordLength_
    // characters. A repeated column is simply written again.
    pattern[static_cast<size_t>(column - 1)] = unmarkedCode;
  }
}

void TExclusions::LoadPagePairs(ZdIniFile* qdd) {
  ZdIniSection* section = qdd->GetSection("Starting Columns - Page Pairs");
  if (section->FindKey("Facing Pages1") >= 0) AddFirstPageLines(qdd);

  // Each page set but the last starts a pair that ends before the next set. Sets of 0 are skipped; the
  // walk ends at the highest set present, so a section without sets gives no pair.
  const int32_t highest = HighestPageSet(*section);
  // Example: sets 10, 50 and 90 give the pairs 10-49 and 50-89. For set 3, "Page Set4" is missing,
  // its end is 0 - 1 = -1, and the loop breaks.
  for (int32_t i = 0; i + 1 <= highest;) {
    const int32_t start = GetQddShort(*section, NumberedKey("Page Set", i + 1).c_str(), 0);
    if (start == 0) {
      ++i;
      continue;
    }
    const int32_t end = GetQddShort(*section, NumberedKey("Page Set", i + 2).c_str(), 0) - 1;
    // A missing or zero next set ends the walk, and so does a next set of 1. So with sets 10 and
    // 90 but no set 2, no pair is made at all.
    if (end <= 0) break;
    // Sets that go backward, such as 50 then 30, give 50-29 and are rejected.
    if (start < 0 || end > recordLength_ || start > end) {
      ThrowQuestException(("Invalid values for Missing Pages in QDD file: keys \"" + NumberedKey("Page Set", i + 1).str() +
                           "\" (" + std::to_string(start) + ") and \"" + NumberedKey("Page Set", i + 2).str() + "\" (" +
                           std::to_string(end + 1) + ") give columns " + std::to_string(start) + " to " +
                           std::to_string(end) + ", and a page runs forward within the record's length, " +
                           std::to_string(recordLength_) + ".")
                              .c_str(),
                          kClass);
    }
    pagePairs_.push_back(ColumnRange{static_cast<int16_t>(start), static_cast<int16_t>(end)});
    ++i;
  }
}

void TExclusions::ResetCounters() {
  numInvalidCodes_ = 0;
  numAnsweredFreqs_ = 0;
  numNeverOrNo_ = 0;
  numMissingFreqs_ = 0;
  numMissingSizes_ = 0;
  numFreqScanErrs_ = 0;
  numSizeScanErrs_ = 0;
  if (recordLength_ > 0) {
    // With no record length, checkedCols_ is empty, so every WasColumnChecked call falls through
    // to CheckedWasColumnChecked and throws.
    checkedCols_.assign(static_cast<size_t>(recordLength_), '0');
  } else {
    checkedCols_.clear();
  }
}

bool TExclusions::CheckedWasColumnChecked(int16_t column) {
  // Reached when the inline fast path fails: either the column lies outside the record or its
  // entry is neither '0' nor '1'.
  return TracedColumn("WasColumnChecked", column, [&] {
    // A column outside the record has no entry at all.
    if (column < 1 || static_cast<size_t>(column) > checkedCols_.size()) {
      ZdGenerateException("gsCheckedCols has bad entry.", kClass);
    }
    char& entry = checkedCols_[static_cast<size_t>(column - 1)];
    if (entry == '1') return true;
    if (entry != '0') ZdGenerateException("gsCheckedCols has bad entry.", kClass);
    entry = '1';
    return false;
  });
}

void TExclusions::CountUnansweredFreq(int16_t freqIndex, int16_t column, int16_t highestIndex, bool neverOrNo) {
  TracedColumn("CountMissAndErrs", column, [&] {
    // The answered case is repeated here, so a direct call still counts it correctly.
    if (freqIndex >= 0 && freqIndex <= highestIndex) {
      ++numAnsweredFreqs_;
      if (neverOrNo) ++numNeverOrNo_;
    } else if (freqIndex == -3) {
      if (!neverOrNo) ++numFreqScanErrs_;
    } else if (freqIndex == -2) {
      if (!neverOrNo) ++numMissingFreqs_;
    } else {
      // The count is raised before the throw, so GetNumInvalidCodes includes the refused answer.
      ++numInvalidCodes_;
      ThrowQuestException(kInvalidFreqCode, kClass);
    }
  });
}

char TExclusions::CheckedFreqStatus(int16_t freqIndex, int16_t column, int16_t highestIndex, bool neverOrNo) const {
  return TracedColumn("CountMissAndErrs", column, [&]() -> char {
    if (freqIndex >= 0 && freqIndex <= highestIndex) return 0;
    if (freqIndex == -2) return neverOrNo ? 0 : 1;
    if (freqIndex == -3) return neverOrNo ? 0 : 2;
    ThrowQuestException(kInvalidFreqCode, kClass);
  });
}

bool TExclusions::IsMissingNNU(int32_t number, int16_t unitIndex, int16_t column, int16_t highestUnit,
                               bool neverOrNo) {
  return TracedColumn("IsMissingNNU", column, [&] {
    // A missing number or a missing unit makes the whole frequency missing.
    if (number == -2 || unitIndex == -2) {
      if (!neverOrNo) ++numMissingFreqs_;
      return false;
    }
    // A scanning error (-3) in either part is negative, so it is refused here like any other bad
    // code. With neverOrNo set, an out-of-range pair is accepted and returns true.
    if ((number < 0 || number > 99 || unitIndex < 0 || unitIndex > highestUnit) && !neverOrNo) {
      ++numInvalidCodes_;
      ThrowQuestException("Invalid code for unit of time in a food frequency.", kClass);
    }
    return true;
  });
}

bool TExclusions::IsExcluded(const TDataLine* record) {
  return ZdTraced("IsExcluded()", kClass, [&] {
    if (!record) ZdGenerateException("Invalid call to IsExcluded", kClass);
    // excluded_ is cleared first, so a check that throws leaves it false.
    excluded_ = false;
    // The && skips IsMissingAll when the check is off. IsMissingFacingPages always runs, but
    // pagePairs_ is empty unless facing pages are checked.
    missingQuestionnaire_ = checkAllMissing_ && IsMissingAll(*record);
    missingFacingPages_ = IsMissingFacingPages(*record);
    // With a minimum of 10, nine answered frequencies exclude the record. Every flag is set
    // separately, so the getters report each reason that applies.
    tooFewFoodFreqs_ = numAnsweredFreqs_ < minFoodFreqs_;
    // Only scanning errors in frequencies count against the record.
    tooManyScanErrs_ = maxScanErrors_ >= 0 && numFreqScanErrs_ > maxScanErrors_;
    excluded_ = missingQuestionnaire_ || missingFacingPages_ || tooFewFoodFreqs_ || tooManyScanErrs_;
    return excluded_;
  });
}

bool TExclusions::RangeIsMissing(const TDataLine& record, const ColumnRange& range, const char* beyondMessage) const {
  const ZdString& line = record.GetLine();
  const auto end = static_cast<uint32_t>(range.end);
  // Start is at least 1 from loading, so checking end against both lengths keeps memcmp in bounds.
  if (end > line.GetLength() || end > allMissing_.size()) ThrowQuestException(beyondMessage, kClass);
  const size_t offset = static_cast<size_t>(range.start - 1);
  // Range 5-12 compares the 8 characters at offset 4 of the record and of the pattern.
  return std::memcmp(line.GetCString() + offset, allMissing_.data() + offset,
                     static_cast<size_t>(range.end - range.start + 1)) == 0;
}

bool TExclusions::IsMissingAll(const TDataLine& record) const {
  return ZdTraced("IsMissingAll", kClass, [&] {
    // Without ranges, a questionnaire never counts as empty.
    if (ranges_.empty()) return false;
    for (const ColumnRange& range : ranges_) {
      // Every range must match the pattern; the first range that does not match ends the test.
      if (!RangeIsMissing(record, range, "Range to check for missing excedes line length.")) return false;
    }
    return true;
  });
}

bool TExclusions::IsMissingFacingPages(const TDataLine& record) const {
  return ZdTraced("IsMissingFacingPages", kClass, [&] {
    for (const ColumnRange& pair : pagePairs_) {
      // One blank page pair is enough to exclude the record.
      if (RangeIsMissing(record, pair, "Range to check for missing page exceeds line length.")) return true;
    }
    return false;
  });
}
