#include "orvFreqAnswer.h"

#include <cstdlib>
#include <string>

#include "ZdIniFile.h"
#include "orvFormats.h"
#include "orvIniReading.h"
#include "orvUtil.h"

void TFreqAnswer::ResetFreqAnswer() {
  shared_ = false;
  markedYesNo_ = false;
  frequencyFormat_ = -1;
  seasonFormat_ = 1;
  yesNoColumn_ = -1;
  neverColumn_ = -1;
  frequencyColumn_ = -1;
}

void TFreqAnswer::LoadYesNoRule(ZdIniFile& qdd) {
  // Looked up so that a dictionary without [Questionnaire] is not given one.
  const int32_t index = qdd.GetSectionIndex("Questionnaire");
  markedYesNo_ = index >= 0 && qdd.GetSection(index)->GetBool("Y/N Marked/Unmarked", false);
}

void TFreqAnswer::LoadFrequency(ZdIniFile& qdd, const ZdIniSection& section) {
  yesNoColumn_ = GetQddShort(section, "Yes/No Column", -1);

  const char* sharedText = section.GetString("Shared Freq Question", "");
  shared_ = *sharedText != '\0' && std::strtoll(sharedText, nullptr, 10) > 0;
  const ZdIniSection* frequencySection = &section;
  if (shared_) {
    frequencySection = qdd.FindFirstSection("Food Question ID", sharedText);
    if (!frequencySection || frequencySection->GetNumLines() == 0)
      ThrowINIException("Invalid QDD file, missing shared [Food Question]", className_);
  }

  frequencyFormat_ = GetQddShort(*frequencySection, "Frequency Format", -1);
  seasonFormat_ = GetQddShort(*frequencySection, "Season Format", 1);
  const int16_t length = GetQddShort(*frequencySection, "Frequency Length", -1);
  const int16_t column = GetQddShort(*frequencySection, "Frequency Column", -1);
  neverColumn_ = -1;
  frequencyColumn_ = -1;
  // A frequency with no column (the key missing, empty or below 1) would be refused at every record as an
  // invalid column, with no word of the dictionary: it is refused here, naming the section and the key.
  if ((length == 1 || length == 2) && column < 1) {
    const std::string name = BareSectionName(*frequencySection);
    const std::string message = "Section [" + name + "], key \"Frequency Column\": \"" +
                                frequencySection->GetString("Frequency Column", "") +
                                "\" gives no column of the record for the frequency (columns count from 1).";
    orvQddNumberException e(message.c_str(), className_, nullptr);
    e.SetSectionName(name.c_str());
    throw e;
  }
  if (length == 2) {
    // The never mark comes first, the code in the column after it.
    neverColumn_ = column;
    frequencyColumn_ = column < INT16_MAX ? static_cast<int16_t>(column + 1) : int16_t{-1};
  } else if (length == 1) {
    frequencyColumn_ = column;
  }
}

int16_t TFreqAnswer::CheckedFreqCode(const TDataLine& line) const {
  return orvTraced("GetFreqCode", className_, [&] { return line.GetRespIndex(frequencyColumn_); });
}

int16_t TFreqAnswer::GetNumTimes(const TDataLine& line) const {
  return orvTraced("GetNumTimes", className_,
                   [&] { return static_cast<int16_t>(line.GetLong(frequencyColumn_, 2)); });
}

int16_t TFreqAnswer::GetUnit(const TDataLine& line) const {
  return orvTraced("GetUnit", className_, [&] {
    // Counted wide, so that a column near the top of the range is refused rather than wrapped.
    const int32_t unitColumn = static_cast<int32_t>(frequencyColumn_) + 2;
    return line.GetRespIndex(unitColumn > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(unitColumn));
  });
}

bool TFreqAnswer::CheckedIsNever(const TDataLine& line) const {
  return orvTraced("IsNever", className_, [&] { return line.IsMarked(neverColumn_); });
}

bool TFreqAnswer::CheckedIsNo(const TDataLine& line) const {
  return orvTraced("IsNo", className_, [&] {
    return markedYesNo_ ? line.IsUnMarked(yesNoColumn_) : line.GetRespIndex(yesNoColumn_) == 0;
  });
}
