// Plain record fields without a window: the respondent ID, whose length its dialog changes, and the other
// questions, numbered sections of any further answer kept in the record, with the checks of their dialogs'
// OK, the columns they claim or give back and the sections they write into the scratch dictionary.
#pragma once

#include <cstdint>
#include <memory>

#include "ZdString.h"

class TVerify;
class ZdIniFile;
class ZdIniSection;

// The longest respondent ID.
inline constexpr int32_t kMaxRespondentLength = 255;

// What the respondent ID dialog shows.
struct TRespondentValues {
  ZdString column;
  ZdString length;
};

// The respondent ID of one scratch dictionary, from which the opener has taken its section out.
class TRespondentEdit {
public:
  TRespondentEdit();
  ~TRespondentEdit();
  TRespondentEdit(const TRespondentEdit&) = delete;
  TRespondentEdit& operator=(const TRespondentEdit&) = delete;

  // A copy of the section to edit. The start column and length are shown where they are set.
  TRespondentValues EditSection(const ZdIniSection* section, ZdIniFile* qdd);
  // The start column takes input only for a section that has none.
  bool ColumnEnabled() const { return oldStart_ <= 0; }
  // Whether the last Makechanges found a new length (or a field to place).
  bool Changed() const { return changed_; }
  const ZdIniSection& GetSection() const { return *section_; }

  // The checks of OK; when the length changed, the columns are settled (a longer field claims the columns
  // after its end, a shorter one offers those it no longer uses; a field without a stored length is claimed
  // whole from its start) and the section is filed back into the scratch dictionary. False, after a box has
  // said why, when OK may not close the dialog.
  bool Makechanges(const TRespondentValues& values);

private:
  ZdIniFile* qdd_ = nullptr;
  int32_t oldStart_ = 0;
  bool changed_ = false;
  std::unique_ptr<ZdIniSection> section_;
  std::unique_ptr<TVerify> map_;
};

// When an other question counts as missing: filled with the missing character, zero-filled, blank-filled,
// or never.
enum : int32_t { opMissingChar = 0, opMissingZeroes = 1, opMissingBlank = 2, opMissingNone = 3 };
// The choice a stored "Missing Format" stands for (as written: "Missing Char", then "Zeroes" or
// "Unmarked", then "Blank"; anything else is the last choice).
int32_t opMissingFormatChoice(const char* stored);
// The "Missing Format" written for a choice.
const char* opMissingFormatText(int32_t choice);

// What the other-question dialog shows.
struct TOtherQuestValues {
  ZdString name;
  ZdString column;
  ZdString length;
  ZdString page;
  int32_t missing = opMissingChar;
  bool output = false;
};

// One other question of a scratch dictionary being added or edited; an edited one has been taken out of
// it by the opener (its number freed, the later ones renumbered).
class TOtherQuestEdit {
public:
  TOtherQuestEdit();
  ~TOtherQuestEdit();
  TOtherQuestEdit(const TOtherQuestEdit&) = delete;
  TOtherQuestEdit& operator=(const TOtherQuestEdit&) = delete;

  // A new question, to be filed as the last other question.
  TOtherQuestValues AddSection(ZdIniFile* qdd);
  // A copy of the question's section; an empty one raises "Error calling EditSection.  Memory not
  // allocated.".
  TOtherQuestValues EditSection(const ZdIniSection* section, ZdIniFile* qdd);
  // The start column takes input for a new question, and for an edited one that has none.
  bool ColumnEnabled() const { return !edited_ || oldStart_ <= 0; }
  bool IsNew() const { return !edited_; }
  const ZdIniSection& GetSection() const { return *section_; }

  // The checks of OK: a name that is neither empty, reserved nor another section's description, a column
  // and a length, then the columns settled (a new field claimed whole, a longer one the columns after its
  // end, a shorter one offering those it no longer uses). False, after a box has said why, when OK may not
  // close the dialog.
  bool CheckFields(const TOtherQuestValues& values);
  // Writes the section from the values and files it into the scratch dictionary under its number.
  void SaveChanges(const TOtherQuestValues& values);

private:
  ZdIniFile* qdd_ = nullptr;
  bool edited_ = false;
  bool claimWhole_ = true;
  int32_t oldStart_ = 0;
  std::unique_ptr<ZdIniSection> section_;
  std::unique_ptr<TVerify> map_;
};
