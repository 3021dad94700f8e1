// The three proportion-question dialogs of the food question wizard without a window: what each shows (a
// column, a default proportion and a database food, the split question's two foods, or a food type's
// description), the checks of their OK against the edited food question and the column map, and whether
// anything changed. The dialogs' windows show these values and call the checks.
#pragma once

#include <cstdint>
#include <string>

class TVerify;
class ZdIniSection;

// Which dialog: a standard proportion question (TfrmPropStandard), a question of a split-proportion food
// question (TfrmPropSplit) or a proportion question of a stand-alone Food Type Question (TfrmPropType).
enum class opPropDialog { Standard, Split, Type };

// What a dialog shows.
struct TPropValues {
  std::string column;        // ebColumn
  bool columnEnabled = true;  // only for a new proportion question
  int32_t defaultIndex = -1;  // comboDefault: 0 .. 4, -1 none
  std::string food;          // lbFoodName, lbFood1 (the main food) or ebFoodText
  std::string alternate;     // lbFood2
  bool split = false;        // rbSplit (else rbStdProp)
  bool splitter = false;     // cbSplitter
  bool select1Enabled = true;
  bool splitterEnabled = true;
  bool select2Enabled = true;
};

// What OK does: stays open after a refusal, or closes with OK (something changed) or Cancel (nothing did).
enum class opPropOk { Stay, Ok, Cancel };

class TPropDialogEdit {
public:
  // The row's values (empty texts and -1 for a new question). The section and the map are the wizard's.
  TPropDialogEdit(opPropDialog kind, ZdIniSection* section, TVerify* map, const char* food, const char* alternate,
                  int16_t defaultIndex, const char* column);

  opPropDialog Kind() const { return kind_; }
  TPropValues& Values() { return values_; }
  const TPropValues& Values() const { return values_; }

  // The split dialog's enabling after a click of rbSplit, rbStdProp or cbSplitter: turning rbSplit on
  // empties both foods and unticks cbSplitter, unticking cbSplitter empties the alternate food.
  void EnableFoods();

  // The checks of OK; a refusal has shown its box.
  bool CheckForm();
  bool MadeChanges() const;
  opPropOk OkClick();

  // The results.
  int16_t GetColumn() const;
  int32_t GetDefaultCode() const { return values_.defaultIndex; }
  bool IsSplit() const { return values_.split; }
  std::string GetFood() const;      // trimmed
  std::string GetAltFood() const { return values_.alternate; }
  bool ColumnsInserted() const { return columnsInserted_; }

private:
  bool CheckSplitForm();
  bool CheckControls();
  // The column against the food question's skip, frequency and serving-size columns; true when it is none
  // of them, or when the column edits granted it for an existing food question (claimed set then).
  bool CheckDuplicate(bool& claimed);
  bool CheckStandardForm();
  bool CheckTypeForm();
  // A new column of the record for the question, and not one of the food question's other proportion
  // columns.
  bool CheckNewPropColumn();
  bool CallCheckNewColumn(int16_t column);

  opPropDialog kind_;
  ZdIniSection* section_;
  TVerify* map_;
  bool newSection_ = false;
  int16_t originalColumn_ = 0;
  int32_t originalDefault_ = -1;
  std::string originalFood_;
  std::string originalAlternate_;
  bool columnsInserted_ = false;
  TPropValues values_;
};

// The rename dialog's check: a name of blanks is refused with its box.
bool opCheckChoiceName(const std::string& name);
