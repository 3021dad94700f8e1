// How often a food was eaten, as food questions and food lists ask it: the frequency format and columns
// of the answer (a code or a number and unit, a never mark, a yes/no answer) and the reads of a record.
#pragma once

#include <cstdint>

#include "orvDataLine.h"

class ZdIniFile;
class ZdIniSection;

class TFreqAnswer {
public:
  // Response index of the frequency column: -2 missing, -3 error code.
  int16_t GetFreqCode(const TDataLine& line) const {
    int16_t code;
    return line.TryRespIndex(frequencyColumn_, code) ? code : CheckedFreqCode(line);
  }
  // Number-and-unit frequencies: the number in the two columns from the frequency column, and the unit's
  // response index two columns after it.
  int16_t GetNumTimes(const TDataLine& line) const;
  int16_t GetUnit(const TDataLine& line) const;
  bool IsNever(const TDataLine& line) const { return neverColumn_ > 0 && CheckedIsNever(line); }
  bool IsNo(const TDataLine& line) const { return yesNoColumn_ > 0 && CheckedIsNo(line); }
  bool IsNeverOrNo(const TDataLine& line) const { return IsNever(line) || IsNo(line); }

  // Whether the frequency is asked once, in the food question that "Shared Freq Question" names.
  bool IsShared() const { return shared_; }
  int16_t GetFreqFormat() const { return frequencyFormat_; }
  int16_t GetSeasonFormat() const { return seasonFormat_; }
  int16_t GetYesNoColumn() const { return yesNoColumn_; }
  int16_t GetNeverColumn() const { return neverColumn_; }
  int16_t GetFreqColumn() const { return frequencyColumn_; }

protected:
  // className names the owner in the call path of a failed read and in the errors of loading.
  explicit TFreqAnswer(const char* className) noexcept : className_(className) {}
  TFreqAnswer(const TFreqAnswer&) = delete;
  TFreqAnswer& operator=(const TFreqAnswer&) = delete;
  ~TFreqAnswer() = default;

  // Back to no frequency, no never mark and no yes/no column.
  void ResetFreqAnswer();
  // [Questionnaire] "Y/N Marked/Unmarked": a no is then an unmarked yes/no column rather than code 0.
  void LoadYesNoRule(ZdIniFile& qdd);
  // The section's "Yes/No Column" and "Shared Freq Question", then the frequency keys, which a shared
  // frequency reads from the section whose "Food Question ID" it names.
  void LoadFrequency(ZdIniFile& qdd, const ZdIniSection& section);

private:
  // The full forms of the inline reads above, which name the owner's read in an error.
  int16_t CheckedFreqCode(const TDataLine& line) const;
  bool CheckedIsNever(const TDataLine& line) const;
  bool CheckedIsNo(const TDataLine& line) const;

  const char* className_;
  bool shared_ = false;
  bool markedYesNo_ = false;
  int16_t frequencyFormat_ = -1;
  int16_t seasonFormat_ = 1;
  int16_t yesNoColumn_ = -1;
  int16_t neverColumn_ = -1;
  int16_t frequencyColumn_ = -1;
};
