/*
 * The default-sex dialog's form: the constructor computes its state once from the dictionary and
 * the foods database's sex groups and first sex value, then sets the instructions, which radios
 * are enabled and which one is checked. OK writes the choice straight into the dictionary and
 * closes. An error during writing shows the error box and leaves the dialog open.
 */
#include "opDefSex.h"

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformDefSex";

}  // namespace

TformDefSex::TformDefSex(QWidget* owner, ZdIniFile* qdd, int16_t sexGroups, int16_t firstSex)
    : TForm(owner, "formDefSex", "Default Value for Sex-specific Databases", 580, 292),
      qdd_(qdd),
      sexGroups_(sexGroups),
      firstSex_(firstSex) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labInstructions = new TLabel("labInstructions", this, QRect(12, 10, 556, 72), "");
  labInstructions->SetWordWrap(true);
  labInstructions->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  gbDefault = new TGroupBox("gbDefault", this, QRect(12, 90, 556, 150),
                            "Database set to use if respondent skips the question or the question is not asked:");
  rbMaleDefault = new TRadioButton("rbMaleDefault", gbDefault, QRect(16, 30, 520, 24), "Male");
  rbFemaleDefault = new TRadioButton("rbFemaleDefault", gbDefault, QRect(16, 70, 520, 24), "Female");
  rbBothSexesDefault = new TRadioButton("rbBothSexesDefault", gbDefault, QRect(16, 110, 520, 24),
                                        "Both Sexes (if nutrient data are available)");
  pbOK = new TButton("pbOK", this, QRect(308, 252, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(398, 252, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(488, 252, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // The state is set up inside ZdTraced, with the constructor's name and kClass.
  ZdTraced("TformDefSex()", kClass, [&] {
    const TDefSexState state = opDefSexState(qdd_, sexGroups_, firstSex_);
    labInstructions->SetCaption(opDefSexInstructions(state.sexSpecific));
    rbMaleDefault->setEnabled(state.maleEnabled);
    rbFemaleDefault->setEnabled(state.femaleEnabled);
    rbBothSexesDefault->setEnabled(state.bothEnabled);
    // Only the radio matching state.selected is checked; a selected value matching none of the
    // three leaves all unchecked.
    rbMaleDefault->SetChecked(state.selected == opSexMale);
    rbFemaleDefault->SetChecked(state.selected == opSexFemale);
    rbBothSexesDefault->SetChecked(state.selected == opSexBoth);
    // A database of one sex value offers no choice: the group takes no input, the value it has stays drawn
    // as it is and the others are greyed.
    SetInputEnabled(gbDefault, state.groupEnabled);
  });
}

void TformDefSex::pbOKClick() {
  try {
    // The value is built from the male and female checks alone. SetModalResult is not reached when
    // the write raises.
    opWriteDefaultSex(*qdd_, opDefSexValue(rbMaleDefault->Checked(), rbFemaleDefault->Checked()));
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}

void TformDefSex::pbHelpClick() {
  opShowHelp(this, "Default_Value_for_Sex-specific_Databases", "pbHelpClick()", kClass);
}
