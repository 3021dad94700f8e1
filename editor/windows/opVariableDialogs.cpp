#include "opVariableDialogs.h"

#include "opAge.h"
#include "opDate.h"
#include "opFoodQuestion.h"
#include "opOtherQuest.h"
#include "opRespondent.h"
#include "opSex.h"
#include "opSupplement.h"

namespace {

struct DialogRow {
  opVariableDialog dialog;
  opDialogOpener open;
};

// One row per dialog that adds or edits variables.
constexpr DialogRow kDialogs[] = {
    {opVariableDialog::None, nullptr},
    {opVariableDialog::Age, opOpenAgeDialog},
    {opVariableDialog::Sex, opOpenSexDialog},
    {opVariableDialog::Date, opOpenDateDialog},
    {opVariableDialog::Respondent, opOpenRespondentDialog},
    {opVariableDialog::OtherQuest, opOpenOtherQuestDialog},
    {opVariableDialog::Supplement, opOpenSupplement},
    {opVariableDialog::FoodQuest, &opOpenFoodQuest},
};

}  // namespace

opDialogOpener opFindDialogOpener(opVariableDialog dialog) {
  for (const DialogRow& row : kDialogs)
    if (row.dialog == dialog && dialog != opVariableDialog::None)
      return row.open;
  return nullptr;
}
