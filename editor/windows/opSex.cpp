/*
 * Edits the sex question's settings through the edit_ member. AddSection or EditSection clears the
 * controls, asks edit_ for the values held in the scratch dictionary, and shows them. TSexValues
 * carries the state both ways: Show writes it into the controls and Values reads it back. While
 * filling_ is set, control events do not count as user changes; otherwise any text edit or radio
 * click sets changed_. On OK, edit_.Check validates the values, and edit_.SaveChanges runs only if
 * something changed.
 */
#include "opSex.h"

#include "ZdException.h"
#include "opVariableCommands.h"
#include "opVariableDialogs.h"
#include "opDialogBoxes.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformSex";

}  // namespace

TformSex::TformSex(QWidget* owner) : TForm(owner, "formSex", "ORV Question - Are you male or female? ", 600, 352) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  rbNotAsked = new TRadioButton(
      "rbNotAsked", this, QRect(12, 10, 576, 22),
      "Sex is not asked, analyze all records using the same set of nutrient values in the database.");
  rbAsked = new TRadioButton("rbAsked", this, QRect(12, 38, 576, 22), "Sex is asked using the following format:");
  labPageNum = new TLabel("labPageNum", this, QRect(40, 70, 130, 20), "Questionnaire Page:");
  ebPageNum = new TEdit("ebPageNum", this, QRect(176, 67, 56, 24));
  labColumn = new TLabel("labColumn", this, QRect(40, 102, 130, 20), "Column Location:");
  ebColumn = new TEdit("ebColumn", this, QRect(176, 99, 56, 24));
  labCodes = new TLabel("labCodes", this, QRect(270, 70, 250, 20), "Characters used to code this field:");
  labMale = new TLabel("labMale", this, QRect(290, 102, 60, 20), "Male:");
  ebMaleCode = new TEdit("ebMaleCode", this, QRect(350, 99, 36, 24));
  labFemale = new TLabel("labFemale", this, QRect(410, 102, 60, 20), "Female:");
  ebFemaleCode = new TEdit("ebFemaleCode", this, QRect(474, 99, 36, 24));
  gbDefault = new TGroupBox("gbDefault", this, QRect(12, 138, 576, 156),
                            "Value to use if respondent skips the question or the question is not asked:");
  rbMaleDefault = new TRadioButton("rbMaleDefault", gbDefault, QRect(16, 30, 540, 24), "Male");
  rbFemaleDefault = new TRadioButton("rbFemaleDefault", gbDefault, QRect(16, 70, 540, 24), "Female");
  rbBothSexesDefault = new TRadioButton("rbBothSexesDefault", gbDefault, QRect(16, 110, 540, 24),
                                        "Both Sexes (if nutrient data are available)");

  pbOK = new TButton("pbOK", this, QRect(328, 312, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(418, 312, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(508, 312, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  for (TEdit* edit : {ebPageNum, ebColumn}) {
    edit->SetMaxLength(4);
    // Page and column accept only keys that ValidIntKey allows, up to four characters; each sex
    // code takes one character.
    edit->OnKeyPress = [this](char& key) { ValidInt(key); };
  }
  for (TEdit* edit : {ebMaleCode, ebFemaleCode})
    edit->SetMaxLength(1);
  for (TEdit* edit : {ebPageNum, ebColumn, ebMaleCode, ebFemaleCode})
    edit->OnChange = [this] { OnChange(); };
  for (TRadioButton* button : {rbMaleDefault, rbFemaleDefault, rbBothSexesDefault})
    button->OnClick = [this] { OnChange(); };
  rbAsked->OnClick = [this] { rbAskedClick(); };
  rbNotAsked->OnClick = [this] { rbNotAskedClick(); };
  ClearControls();
}

void TformSex::ClearControls() {
  // filling_ is held around Show so the change handlers it fires do not mark the form changed.
  filling_ = true;
  Show(TSexValues());
  filling_ = false;
  changed_ = 0;
}

void TformSex::Show(const TSexValues& values) {
  // The earlier filling_ is saved and restored rather than cleared, so Show can run inside a
  // caller's own filling block without ending it early.
  const bool filling = filling_;
  filling_ = true;
  ebPageNum->SetText(values.page);
  ebColumn->SetText(values.column);
  ebMaleCode->SetText(values.maleCode);
  ebFemaleCode->SetText(values.femaleCode);
  (values.asked ? rbAsked : rbNotAsked)->SetChecked(true);
  rbMaleDefault->SetChecked(values.defaultSex == opSexMale);
  rbFemaleDefault->SetChecked(values.defaultSex == opSexFemale);
  rbBothSexesDefault->SetChecked(values.defaultSex == opSexBoth);
  filling_ = filling;
  SetEnables();
}

TSexValues TformSex::Values() const {
  TSexValues values;
  values.asked = rbAsked->Checked();
  values.page = ebPageNum->Text().c_str();
  values.column = ebColumn->Text().c_str();
  values.maleCode = ebMaleCode->Text().c_str();
  values.femaleCode = ebFemaleCode->Text().c_str();
  // If none of the three default buttons is checked, the value is opSexNone.
  values.defaultSex = rbMaleDefault->Checked()     ? opSexMale
                      : rbFemaleDefault->Checked() ? opSexFemale
                      : rbBothSexesDefault->Checked() ? opSexBoth
                                                   : opSexNone;
  return values;
}

void TformSex::AddSection(ZdIniFile* qdd) {
  ClearControls();
  const TSexValues values = edit_.AddSection(qdd);
  // Loading the stored values is guarded and changed_ is reset afterwards, so opening the dialog
  // never counts as a change.
  filling_ = true;
  Show(values);
  filling_ = false;
  changed_ = 0;
}

void TformSex::EditSection(ZdIniFile* qdd) {
  ClearControls();
  const TSexValues values = edit_.EditSection(qdd);
  filling_ = true;
  Show(values);
  filling_ = false;
  changed_ = 0;
}

void TformSex::SetEnables() {
  const bool asked = rbAsked->Checked();
  // The page and code controls follow the Asked button alone; the column box also depends on
  // edit_.ColumnEnabled, so it can stay disabled while the question is asked.
  for (QWidget* control : {static_cast<QWidget*>(ebPageNum), static_cast<QWidget*>(labPageNum),
                           static_cast<QWidget*>(ebMaleCode), static_cast<QWidget*>(ebFemaleCode),
                           static_cast<QWidget*>(labCodes), static_cast<QWidget*>(labMale),
                           static_cast<QWidget*>(labFemale)})
    control->setEnabled(asked);
  ebColumn->setEnabled(edit_.ColumnEnabled(asked));
  labColumn->setEnabled(asked);
}

void TformSex::rbAskedClick() {
  SetEnables();
  // While filling, only the enables are updated.
  if (filling_)
    return;
  changed_ = 1;
  // The listed variable's column stays where it is: asked again, it shows again.
  if (edit_.GetEditMode() && ebColumn->Text().empty()) {
    filling_ = true;
    // The refill happens under filling_, so it does not also set changed_ through OnChange.
    ebColumn->SetText(edit_.StoredColumn());
    filling_ = false;
  }
}

void TformSex::rbNotAskedClick() {
  SetEnables();
  if (filling_)
    return;
  changed_ = 1;
  filling_ = true;
  // Switching to not asked blanks the page, column and codes under filling_; the default-sex
  // choice is kept.
  for (TEdit* edit : {ebPageNum, ebColumn, ebMaleCode, ebFemaleCode})
    edit->SetText("");
  filling_ = false;
}

void TformSex::OnChange() {
  if (!filling_)
    changed_ = 1;
}

void TformSex::pbOKClick() {
  try {
    const TSexValues values = Values();
    // When Check returns false, the dialog stays open.
    if (!edit_.Check(values))
      return;
    // Values that pass Check but were never changed are not saved, yet the dialog still closes
    // with OK.
    if (changed_)
      edit_.SaveChanges(values);
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}

void TformSex::pbHelpClick() { opShowHelp(this, "Sex_Variable", "pbHelpClick()", kClass); }

void TformSex::ValidInt(char& key) { ValidIntKey(key); }

opDialogEnd opOpenSexDialog(TformSex& form, const opDialogCall& call) {
  // isNew picks AddSection over EditSection; both work on the call's scratch dictionary.
  if (call.isNew)
    form.AddSection(call.scratch);
  else
    form.EditSection(call.scratch);
  return opShowChangingDialog(form);
}
