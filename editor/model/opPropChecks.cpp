/*
 * Checks the three proportion-question dialogs (standard, split and type) before OK. The
 * constructor keeps the incoming column, default code, food and alternate as originals. OkClick
 * runs CheckForm, which picks the check of the dialog's kind, and then compares against the
 * originals to answer Ok, Cancel or Stay. Each check stops at its first problem, shows it in an
 * error box and returns false. A column already held by the section's skip, frequency or size
 * question is refused in a new section and otherwise put to NewSectionColumn; any other changed
 * column goes to CheckNewColumn against the column map.
 */
#include "opPropChecks.h"

#include <cstring>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldValues.h"
#include "opFqText.h"
#include "opVerify.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

using opFq::Trim;

const char kDuplicate[] = "Error:  Duplicate Definition for this Column";

// Returning false lets a check refuse and stop in one statement.
bool Refuse(const std::string& text, const char* caption) {
  orvGetWindowServices().MessageBox(text.c_str(), caption, orvButtons::OK, orvIcon::Error);
  return false;
}

// Any kind other than Standard or Split names the type dialog in traces and exceptions.
const char* ClassOf(opPropDialog kind) {
  switch (kind) {
    case opPropDialog::Standard: return "TfrmPropStandard";
    case opPropDialog::Split: return "TfrmPropSplit";
    default: return "TfrmPropType";
  }
}

}  // namespace

TPropDialogEdit::TPropDialogEdit(opPropDialog kind, ZdIniSection* section, TVerify* map, const char* food,
                                 const char* alternate, int16_t defaultIndex, const char* column)
    : kind_(kind), section_(section), map_(map) {
  if (!section || !map)
    ZdGenerateException("Unexpected call to default constructor.  Use constructor with arguments.", ClassOf(kind));
  values_.column = column ? column : "";
  originalColumn_ = opFieldColumn(values_.column.c_str());
  // The column can be edited only when the incoming column text gives 0, the value every check
  // refuses as unspecified.
  values_.columnEnabled = originalColumn_ == 0;
  // Codes outside -1..4 become -1, which every check treats as no default chosen.
  values_.defaultIndex = defaultIndex >= -1 && defaultIndex <= 4 ? defaultIndex : -1;
  originalDefault_ = values_.defaultIndex;
  values_.food = Trim(food ? food : "");
  originalFood_ = values_.food;
  if (kind == opPropDialog::Split) {
    values_.alternate = alternate ? alternate : "";
    originalAlternate_ = values_.alternate;
    // A split dialog opens in split mode when no food is given, and with the second food when the
    // alternate is non-blank; EnableFoods then clears what those modes exclude.
    values_.split = values_.food.empty();
    values_.splitter = !Trim(values_.alternate).empty();
    EnableFoods();
  }
  // newSection_ decides whether a clash with the section's other columns is refused outright or
  // put to NewSectionColumn.
  newSection_ = std::strstr(section->GetName(), "New Section") != nullptr;
}

void TPropDialogEdit::EnableFoods() {
  TPropValues& v = values_;
  // Split mode drops both foods and the second food; without the second food the alternate is
  // dropped; its select is enabled only outside split mode.
  if (v.split) {
    v.food.clear();
    v.alternate.clear();
    v.splitter = false;
  }
  if (!v.splitter)
    v.alternate.clear();
  v.select1Enabled = !v.split;
  v.splitterEnabled = !v.split;
  v.select2Enabled = v.splitter && v.splitterEnabled;
}

int16_t TPropDialogEdit::GetColumn() const { return opFieldColumn(values_.column.c_str()); }

std::string TPropDialogEdit::GetFood() const { return Trim(values_.food); }

bool TPropDialogEdit::CallCheckNewColumn(int16_t column) {
  // code starts as ocRefused; only ocInserted is acted on, by recording that columns were
  // inserted.
  char code = ocRefused;
  const bool granted = NewSectionColumn(map_, section_, column, ctProportion, "proportion question", 1, &code);
  if (code == ocInserted)
    columnsInserted_ = true;
  return granted;
}

bool TPropDialogEdit::CheckControls() {
  return ZdTraced("CheckControls", ClassOf(kind_), [&] {
    const TPropValues& v = values_;
    // The order sets which message comes first: column, default code, then the foods.
    if (GetColumn() == 0)
      return Refuse("Please specify the column location for this proportion question.", "Error");
    if (v.defaultIndex < 0)
      return Refuse("Please specify the default code to be used if this proportion question is skipped.", "Error");
    if (!v.split) {
      if (Trim(v.food).empty())
        return Refuse("Please specify the main database food item.", "Error");
      if (v.splitter && Trim(v.alternate).empty())
        return Refuse("You have indicated that a 2nd food is assigned a proportion of the frequency based on the "
                      "Split Proportion.  Please specify that alternate food item.",
                      "Error");
    } else if (section_->GetInt("Split Prop", 0) != 0 && GetColumn() != originalColumn_) {
      // A nonzero "Split Prop" means the section already has a split proportion; keeping the
      // original column still passes, so that one can be edited.
      return Refuse("A split proportion question is already defined for this question.  You must delete the existing "
                    "split proportion question before you can add a new definition for SP.",
                    "Error:  Only one Split Proportion (SP) is allowed");
    }
    return true;
  });
}

bool TPropDialogEdit::CheckDuplicate(bool& claimed) {
  return ZdTraced("CheckDuplicate", ClassOf(kind_), [&] {
    claimed = false;
    const int16_t column = GetColumn();
    const int32_t frequency = section_->GetInt("Frequency Column", 0);
    // A two-column frequency also takes the next column (frequency 12 of length 2 takes 12 and
    // 13); otherwise -1, which no column matches.
    const int32_t frequency2 = section_->GetInt("Frequency Length", 0) == 2 ? frequency + 1 : -1;
    const struct {
      int32_t column;
      const char* first;
      const char* second;
    } others[] = {{section_->GetInt("Yes/No Column", 0), "skip pattern question", "skip pattern question"},
                  {frequency, "frequency question", "frequency question"},
                  {frequency2, "2nd column for frequency", "frequency question"},
                  {section_->GetInt("Size Column", 0), "serving size", "serving size column"}};
    for (const auto& other : others) {
      // Unset columns (0 or less) are skipped, and only the first clash is acted on.
      if (other.column <= 0 || other.column != column)
        continue;
      if (newSection_)
        return Refuse(std::string("This column is the same as the column specified for the ") + other.first +
                          " on a previous screen.  Either enter a new column for this proportion, or go BACK to the "
                          "previous screens in the Food Question Wizard to correct the " + other.second,
                      kDuplicate);
      // claimed tells CheckSplitForm that NewSectionColumn has ruled on the column, so
      // CheckNewPropColumn is skipped.
      claimed = true;
      return CallCheckNewColumn(column);
    }
    return true;
  });
}

bool TPropDialogEdit::CheckNewPropColumn() {
  const int16_t column = GetColumn();
  // An unchanged column passes without asking the map.
  if (column == originalColumn_)
    return true;
  char code = ocRefused;
  if (!CheckNewColumn(map_, column, ctProportion, "proportion column", 1, &code))
    return false;
  if (code == ocInserted) {
    // After an insertion the section's stored columns are adjusted at this column and the
    // insertion is recorded.
    AdjustSection(section_, column, 0, 1);
    columnsInserted_ = true;
  } else if (code == ocAllFree) {
    // A column the map reports free may still be one of this section's "Prop Column<i>"; the loop
    // stops at INT16_MAX however large the count.
    const int32_t count = section_->GetInt("Num Prop Questions", 0);
    for (int32_t i = 1; i <= count && i <= INT16_MAX; ++i)
      if (section_->GetInt(NumberedKey("Prop Column", i), 0) == column)
        return Refuse("This column is the same as a column already specified for one of the proportion questions. ",
                      kDuplicate);
  }
  return true;
}

bool TPropDialogEdit::CheckSplitForm() {
  return ZdTraced("CheckSplitForm", ClassOf(kind_), [&] {
    if (!CheckControls())
      return false;
    bool claimed = false;
    if (!CheckDuplicate(claimed))
      return false;
    // CheckDuplicate runs only once the controls pass.
    return claimed || CheckNewPropColumn();
  });
}

bool TPropDialogEdit::CheckStandardForm() {
  const TPropValues& v = values_;
  // The standard dialog checks food, default code and column in that order, unlike the split
  // dialog.
  if (Trim(v.food).empty())
    return Refuse("Please specify the database food item.", "Error");
  if (v.defaultIndex < 0)
    return Refuse("Please specify the default code to be used if this proportion question is skipped.", "Error");
  const int16_t column = GetColumn();
  if (column == 0)
    return Refuse("Please specify the column location for this proportion question.", "Error");
  const int32_t frequency = section_->GetInt("Frequency Column", 0);
  const int32_t frequency2 = section_->GetInt("Frequency Length", 0) == 2 ? frequency + 1 : -1;
  const int32_t skip = section_->GetInt("Yes/No Column", 0);
  const int32_t size = section_->GetInt("Size Column", 0);
  const char* message = nullptr;
  // The first clash picks the message: skip pattern, then either frequency column, then serving
  // size; a new section refuses it, an existing one asks NewSectionColumn.
  if (skip > 0 && column == skip)
    message = "This column is the same as the column specified for the skip pattern question on a previous screen.  "
              "Either enter a new column for this proportion, or go BACK to the previous screens in the Food "
              "Question Wizard to correct the skip pattern question. ";
  else if (frequency > 0 && (column == frequency || column == frequency2))
    message = "This column is the same as a column specified for this question's frequency on a previous screen.  "
              "Either enter a new column for this proportion, or go BACK to  the previous screens in the Food "
              "Question Wizard to correct the Frequency Column.";
  else if (size > 0 && column == size)
    message = "This column is the same as the column specified for serving size on a previous screen.  Either enter "
              "a new column for this proportion, or go BACK to the previous screens in the Food Question Wizard to "
              "correct the Serving Size Column.";
  if (message)
    return newSection_ ? Refuse(message, kDuplicate) : CallCheckNewColumn(column);
  return CheckNewPropColumn();
}

bool TPropDialogEdit::CheckTypeForm() {
  const TPropValues& v = values_;
  if (Trim(v.food).empty())
    return Refuse("Please enter a description of the food associated with this proportion question.", "Error");
  const int16_t column = GetColumn();
  if (column == 0)
    return Refuse("Please specify the column location for this proportion question.", "Error");
  if (v.defaultIndex < 0)
    return Refuse("Please specify the default code to be used if this proportion question is skipped.", "Error");
  // The type dialog compares only against the skip pattern column.
  const int32_t skip = section_->GetInt("Yes/No Column", 0);
  if (skip > 0 && column == skip) {
    if (newSection_)
      return Refuse("This column is the same as the column specified for the skip pattern question on a previous "
                    "screen.  Either enter a new column for this proportion, or go BACK to the previous screens in "
                    "the Food Question Wizard to correct the skip pattern question. ",
                    kDuplicate);
    return CallCheckNewColumn(column);
  }
  return CheckNewPropColumn();
}

bool TPropDialogEdit::CheckForm() {
  // The split dialog traces under its own name.
  return ZdTraced(kind_ == opPropDialog::Split ? "CheckSplitForm" : "CheckForm", ClassOf(kind_), [&] {
    switch (kind_) {
      case opPropDialog::Split: return CheckSplitForm();
      case opPropDialog::Standard: return CheckStandardForm();
      default: return CheckTypeForm();
    }
  });
}

bool TPropDialogEdit::MadeChanges() const {
  // Foods compare trimmed, so added blanks alone are no change; columns compare by parsed value;
  // the alternate counts only in the split dialog.
  return GetColumn() != originalColumn_ || values_.defaultIndex != originalDefault_ ||
         Trim(values_.food) != Trim(originalFood_) ||
         (kind_ == opPropDialog::Split && Trim(values_.alternate) != Trim(originalAlternate_));
}

opPropOk TPropDialogEdit::OkClick() {
  return ZdTraced(kind_ == opPropDialog::Split ? "pbOKClick" : "pbOkClick", ClassOf(kind_), [&] {
    if (!CheckForm())
      return opPropOk::Stay;
    // A valid form with nothing changed answers Cancel rather than Ok.
    return MadeChanges() ? opPropOk::Ok : opPropOk::Cancel;
  });
}

bool opCheckChoiceName(const std::string& name) {
  // A name of blanks alone is refused like an empty one.
  if (!Trim(name).empty())
    return true;
  return Refuse("Please enter a descriptive name for this list choice.", "Error");
}
