// The data dictionary's exclusion criteria (an empty questionnaire, blank facing pages, too few food
// frequencies, too many scanning errors) with the per-record counts of missing and unreadable answers that
// decide whether a respondent is excluded from the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDataLine;
class ZdIniFile;

class TExclusions {
public:
  // Columns first..last of the record, both counted from 1.
  struct ColumnRange {
    int16_t start;
    int16_t end;
  };

  TExclusions() = default;
  TExclusions(const TExclusions&) = default;
  TExclusions& operator=(const TExclusions&) = default;
  virtual ~TExclusions() = default;

  // Reads [Exclusion Criteria] and, for the checks that are on, the ranges, the mark-box columns and the
  // page sets. A failure is an orvQuestException naming what is wrong.
  void LoadIni(ZdIniFile* qdd, int16_t recordLength, char missingCode, char unmarkedCode);

  // Starts a new record: every counter 0, no column counted yet.
  void ResetCounters();
  // Whether the column was already counted in this record; the first call marks it.
  bool WasColumnChecked(int16_t column) {
    if (column >= 1 && static_cast<size_t>(column) <= checkedCols_.size()) {
      char& entry = checkedCols_[static_cast<size_t>(column - 1)];
      if (entry == '1') return true;
      if (entry == '0') {
        entry = '1';
        return false;
      }
    }
    return CheckedWasColumnChecked(column);
  }
  // Counts one coded frequency: an answer 0..highestIndex, missing (-2) or a scanning error (-3); missing
  // and unreadable answers of a food answered never or no do not count. Any other index is refused.
  void CountMissAndErrs(int16_t freqIndex, int16_t column, int16_t highestIndex, bool neverOrNo) {
    if (freqIndex >= 0 && freqIndex <= highestIndex) {
      ++numAnsweredFreqs_;
      if (neverOrNo) ++numNeverOrNo_;
      return;
    }
    CountUnansweredFreq(freqIndex, column, highestIndex, neverOrNo);
  }
  // The frequency status of the same answer: 0 valid, 1 missing, 2 scanning error (0 when never or no).
  char GetFreqStatus(int16_t freqIndex, int16_t column, int16_t highestIndex, bool neverOrNo) const {
    if (freqIndex >= 0 && freqIndex <= highestIndex) return 0;
    return CheckedFreqStatus(freqIndex, column, highestIndex, neverOrNo);
  }
  // For a frequency written as a number per unit of time: false (and counted) when missing, true otherwise;
  // a number outside 0..99 or a unit outside 0..highestUnit is refused unless never or no.
  bool IsMissingNNU(int32_t number, int16_t unitIndex, int16_t column, int16_t highestUnit, bool neverOrNo);
  void CountMissAndErrsSize(int16_t sizeIndex, bool neverOrNo) noexcept {
    if (neverOrNo) return;
    if (sizeIndex == -2) {
      ++numMissingSizes_;
    } else if (sizeIndex == -3) {
      ++numSizeScanErrs_;
    }
  }

  // Applies the criteria to the record, after its frequencies and sizes were counted.
  bool IsExcluded(const TDataLine* record);

  int16_t GetNumMissingFreqs() const noexcept { return numMissingFreqs_; }
  int16_t GetNumScanningErrs() const noexcept { return numFreqScanErrs_; }
  int16_t GetNumMissingSizes() const noexcept { return numMissingSizes_; }
  int16_t GetNumScanningErrsSizes() const noexcept { return numSizeScanErrs_; }
  int16_t GetNumAnsweredFreqs() const noexcept { return numAnsweredFreqs_; }
  int16_t GetNumNeverOrNo() const noexcept { return numNeverOrNo_; }
  int16_t GetNumInvalidCodes() const noexcept { return numInvalidCodes_; }

  bool GetExcluded() const noexcept { return excluded_; }
  bool GetMissingQuestionnaire() const noexcept { return missingQuestionnaire_; }
  bool GetMissingFacingPages() const noexcept { return missingFacingPages_; }
  bool GetTooFewFoodFreqs() const noexcept { return tooFewFoodFreqs_; }
  bool GetTooManyScanErrs() const noexcept { return tooManyScanErrs_; }

  bool GetCheckAllMissing() const noexcept { return checkAllMissing_; }
  bool GetCheckFacingPages() const noexcept { return checkFacingPages_; }
  int32_t GetMaxScanErrors() const noexcept { return maxScanErrors_; }
  int32_t GetMinFoodFreqs() const noexcept { return minFoodFreqs_; }
  int16_t GetRecordLength() const noexcept { return recordLength_; }
  const std::vector<ColumnRange>& GetRanges() const noexcept { return ranges_; }
  const std::vector<ColumnRange>& GetPagePairs() const noexcept { return pagePairs_; }
  // One character per record column: the missing code, or the unmarked code in a mark-box column.
  const std::string& GetAllMissingPattern() const noexcept { return allMissing_; }

private:
  // The full forms of the inline counters above: the rarer answers and the errors.
  bool CheckedWasColumnChecked(int16_t column);
  void CountUnansweredFreq(int16_t freqIndex, int16_t column, int16_t highestIndex, bool neverOrNo);
  char CheckedFreqStatus(int16_t freqIndex, int16_t column, int16_t highestIndex, bool neverOrNo) const;
  void LoadRanges(ZdIniFile* qdd);
  void LoadMarkedColumns(ZdIniFile* qdd, std::string& pattern, char unmarkedCode);
  void LoadPagePairs(ZdIniFile* qdd);
  bool IsMissingAll(const TDataLine& record) const;
  bool IsMissingFacingPages(const TDataLine& record) const;
  // Whether the record's columns of the range equal the all-missing pattern's.
  bool RangeIsMissing(const TDataLine& record, const ColumnRange& range, const char* beyondMessage) const;

  std::vector<ColumnRange> ranges_;
  std::vector<ColumnRange> pagePairs_;
  std::string allMissing_;
  std::string checkedCols_;
  bool excluded_ = false;
  bool missingQuestionnaire_ = false;
  bool missingFacingPages_ = false;
  bool tooFewFoodFreqs_ = false;
  bool tooManyScanErrs_ = false;
  bool checkAllMissing_ = false;
  bool checkFacingPages_ = false;
  int16_t recordLength_ = 0;
  // Kept in 32 bits so that a limit written too large is not wrapped into a small or negative one.
  int32_t maxScanErrors_ = 0;
  int32_t minFoodFreqs_ = 0;
  int16_t numInvalidCodes_ = 0;
  int16_t numAnsweredFreqs_ = 0;
  int16_t numNeverOrNo_ = 0;
  int16_t numMissingFreqs_ = 0;
  int16_t numMissingSizes_ = 0;
  int16_t numFreqScanErrs_ = 0;
  int16_t numSizeScanErrs_ = 0;
};
