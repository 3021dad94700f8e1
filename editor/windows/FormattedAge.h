// The dialog of one coded age range (caption "Format for an Age Range Coded as '<code>'"): the range's
// questionnaire text and the foods database's age group it stands for.
#pragma once

#include <cstdint>
#include <string>

#include "TControls.h"
#include "TForm.h"

class TformFormattedAge : public TForm {
public:
  explicit TformFormattedAge(QWidget* owner);

  TLabel* labHeading;
  TLabel* labText;
  TEdit* ebText;
  TLabel* labGroup;
  TEdit* ebGroup;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  // The range coded code, with its text and group.
  void SetUp(char code, const char* text, const char* group);
  // The foods database's number of age groups, which the group must stay below.
  void SetAgeGroups(int16_t ageGroups) { ageGroups_ = ageGroups; }
  std::string GetText() const { return ebText->Text(); }
  std::string GetGroup() const { return ebGroup->Text(); }

  void pbOkClick();
  void FormActivate();
  void ebGroupKeyPress(char& key);

private:
  int16_t ageGroups_ = 0;
};
