// The age settings dialog (caption "Age "): how the questionnaire gives the respondent's age (not asked, a
// number of years, or a code chosen from a list of age ranges) and where, written into [Age] of a scratch
// copy of the dictionary. Made once and reused: each opening starts with SetFile or LoadAge.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opAgeEdit.h"

class TEditorContext;
class TformFormattedAge;
struct opDialogCall;
struct opDialogEnd;
class ZdIniFile;
class ZdIniSection;

class TformOPAge : public TForm {
public:
  explicit TformOPAge(QWidget* owner);

  TGroupBox* gbAsked;
  TRadioButton* rbNotAsked;
  TRadioButton* rbYears;
  TEdit* ebYearsColumn;
  TRadioButton* rbFormat;
  TGroupBox* gbFormat;
  TLabel* labFormatColumn;
  TEdit* ebFormatColumn;
  TLabel* labFormats;
  TListView* lvFormats;
  TButton* pbAdd;
  TButton* pbDelete;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;
  // The dialog of one range, shown by Add.
  TformFormattedAge* formFormattedAge;

  // A new age in the scratch dictionary.
  void SetFile(ZdIniFile* qdd);
  // The age of the section, which the opener takes out of the scratch dictionary.
  void LoadAge(const ZdIniSection* section, ZdIniFile* qdd);
  // The foods database's number of age groups, set by the opener before each showing.
  void SetAgeGroups(int16_t ageGroups) { ageGroups_ = ageGroups; }
  int16_t GetAgeGroups() const { return ageGroups_; }
  // Whether the person changed anything; read by the opener after OK.
  bool Changed() const { return changed_ != 0; }
  // What the dialog shows.
  TAgeValues Values() const;

  void ClearForm();
  void SetConditionalEnables();
  void MadeAChange();
  void lvFormatsChange();
  void pbAddClick();
  void pbDeleteClick();
  void pbOkClick();
  void pbHelpClick();
  void ValidInt(char& key);

private:
  void Show(const TAgeValues& values);
  void ShowRanges(const std::vector<TAgeRange>& ranges);
  opAgeWay Way() const;

  TAgeEdit edit_;
  int16_t ageGroups_ = 0;
  uint8_t changed_ = 0;
  // Set while the program fills the controls: what it shows is no change of the person's.
  bool filling_ = false;
};

// New (a new age) and Edit (the Age row) on the call's scratch copy, with the number of age groups of the
// foods database the context holds; the opener's condition reads the changed flag.
opDialogEnd opOpenAgeDialog(TformOPAge& form, const TEditorContext& context, const opDialogCall& call);
