/*
 * Looks up, for each kind of variable dialog, the function that opens it, using a constant table
 * scanned in order. Each opener picks its own window out of the forms set, so callers need only
 * the kind.
 */
#include "opVariableDialogs.h"

#include "opAge.h"
#include "opDate.h"
#include "opFoodQuestion.h"
#include "opOtherQuest.h"
#include "opRespondent.h"
#include "opSex.h"
#include "opSupplement.h"

namespace {

// Captureless lambdas convert to plain function pointers, which is what lets this table be
// constexpr.
struct DialogRow {
  opVariableDialog dialog;
  opDialogOpener open;
};

using Forms = const opDialogForms&;
using Call = const opDialogCall&;

// One row per dialog that adds or edits variables, each opener handed its own window.
constexpr DialogRow kDialogs[] = {
    {opVariableDialog::None, nullptr},
    {opVariableDialog::Age, [](Forms f, Call call) { return opOpenAgeDialog(*f.age, *f.context, call); }},
    {opVariableDialog::Sex, [](Forms f, Call call) { return opOpenSexDialog(*f.sex, call); }},
    {opVariableDialog::Date, [](Forms f, Call call) { return opOpenDateDialog(*f.date, call); }},
    {opVariableDialog::Respondent, [](Forms f, Call call) { return opOpenRespondentDialog(*f.respondent, call); }},
    {opVariableDialog::OtherQuest, [](Forms f, Call call) { return opOpenOtherQuestDialog(*f.otherQuest, call); }},
    {opVariableDialog::Supplement, [](Forms f, Call call) { return opOpenSupplement(*f.supplement, call); }},
    {opVariableDialog::FoodQuest, [](Forms f, Call call) { return opOpenFoodQuest(*f.foodQuest, call); }},
};

}  // namespace

// The first row whose kind matches wins, so a duplicated kind would shadow later rows.
opDialogOpener opFindDialogOpener(opVariableDialog dialog) {
  for (const DialogRow& row : kDialogs)
    if (row.dialog == dialog && dialog != opVariableDialog::None)
      return row.open;
  // Reached for None and for any kind with no row.
  return nullptr;
}
