/*
 * The date dialog's form: LoadVarInfo fills the controls from a TDateEdit for the named date and
 * sets the caption, the instructions and which controls are visible. filling_ is set by hand
 * during loading and cleared on both the normal path and the exception path, so OnChange marks
 * only the person's edits. OK writes through the edit only when changed_ is set and the check
 * passes, then resets the edit.
 */
#include "opDate.h"

#include <string>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opVariableCommands.h"
#include "opVariableDialogs.h"
#include "opDialogBoxes.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformOPDate";

}  // namespace

TformOPDate::TformOPDate(QWidget* owner) : TForm(owner, "formOPDate", "Date", 500, 208) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labInstructions = new TLabel("labInstructions", this, QRect(12, 10, 476, 36), "");
  labInstructions->SetWordWrap(true);
  labInstructions->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  labFormat = new TLabel("labFormat", this, QRect(12, 56, 286, 20), "");
  comboFormat = new TComboBox("comboFormat", this, QRect(302, 53, 130, 26));
  // One row per format in index order, so the combo's item index is the format index that Values
  // reads.
  for (int32_t i = 0; i < kDateFormatCount; ++i)
    comboFormat->Add(opDateFormatRow(i).shown);
  labStartColumn = new TLabel("labStartColumn", this, QRect(12, 90, 286, 20), "This date field starts in column:");
  ebStartColumn = new TEdit("ebStartColumn", this, QRect(302, 87, 56, 24));
  ebStartColumn->SetMaxLength(4);
  Label4 = new TLabel("Label4", this, QRect(12, 124, 286, 20), "If the respondent does not enter a date, use:");
  DateTimePicker1 = new TDateTimePicker("DateTimePicker1", this, QRect(302, 121, 130, 26));

  pbOK = new TButton("pbOK", this, QRect(228, 170, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(318, 170, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbhelp = new TButton("pbhelp", this, QRect(408, 170, 80, 27), "Help");
  pbhelp->OnClick = [this] { pbhelpClick(); };

  comboFormat->OnChange = [this] { OnChange(); };
  ebStartColumn->OnChange = [this] { OnChange(); };
  ebStartColumn->OnKeyPress = [this](char& key) { ValidInt(key); };
  DateTimePicker1->OnChange = [this] { OnChange(); };
}

TDateValues TformOPDate::Values() const {
  TDateValues values;
  values.formatIndex = comboFormat->ItemIndex();
  values.startColumn = ebStartColumn->Text().c_str();
  values.defaultDate = {DateTimePicker1->Year(), DateTimePicker1->Month(), DateTimePicker1->Day()};
  return values;
}

void TformOPDate::LoadVarInfo(const char* name, ZdIniFile* qdd) {
  // Set by hand; the catch below clears it before rethrowing, so a failed load does not leave the
  // form ignoring changes.
  filling_ = true;
  try {
    changed_ = 0;
    const TDateValues values = edit_.LoadVarInfo(name, qdd);
    SetCaption(edit_.GetName());
    comboFormat->SetItemIndex(values.formatIndex);
    labInstructions->SetCaption(edit_.Instructions());
    labFormat->SetCaption((std::string(edit_.GetName()) + " Format:").c_str());
    // The default-date picker and its label are shown only for the date the edit reports as
    // today's, and only then is the stored default put into the picker.
    const bool today = edit_.IsToday();
    Label4->setVisible(today);
    DateTimePicker1->setVisible(today);
    if (today)
      DateTimePicker1->SetDate(values.defaultDate.year, values.defaultDate.month, values.defaultDate.day);
    ebStartColumn->SetText(values.startColumn);
    ebStartColumn->setEnabled(edit_.StartColumnEnabled());
    // A new date is written by OK as it stands; an existing one only after a change.
    changed_ = edit_.IsNew() ? 1 : 0;
  } catch (...) {
    filling_ = false;
    throw;
  }
  filling_ = false;
  (ebStartColumn->isEnabled() ? static_cast<QWidget*>(ebStartColumn) : comboFormat)->setFocus();
}

void TformOPDate::OnChange() {
  if (!filling_)
    changed_ = 1;
}

void TformOPDate::pbOKClick() {
  try {
    // Without a file from LoadVarInfo, OK raises and the error box shows instead of closing.
    if (!edit_.GetFile())
      ZdGenerateException("Invalid call to TformOPDate, QDD file not set.", kClass);
    if (changed_) {
      const TDateValues values = Values();
      // A failed check keeps the dialog open with nothing written.
      if (!edit_.CheckForm(values))
        return;
      edit_.Save(values);
    }
    edit_.Reset();
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOKClick()", kClass);
  }
}

void TformOPDate::pbhelpClick() {
  // The topic follows the caption that LoadVarInfo set from the edit's name; any caption other
  // than "Today's Date" gets the birth date topic.
  opShowHelp(this, Caption() == "Today's Date" ? "Today_s_Date_Variable" : "Birth_Date_Variable", "pbhelpClick()",
             kClass);
}

void TformOPDate::ValidInt(char& key) { ValidIntKey(key); }

opDialogEnd opOpenDateDialog(TformOPDate& form, const opDialogCall& call) {
  form.LoadVarInfo(call.dateDescription, call.scratch);
  return opShowChangingDialog(form);
}
