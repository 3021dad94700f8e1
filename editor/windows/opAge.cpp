/*
 * The age dialog's form: it builds the controls and passes TAgeValues between them and a TAgeEdit
 * that holds the age being edited. SetFile and LoadAge both clear the form, then show what the
 * edit returns. Show fills the controls with filling_ set, so the change events it fires do not
 * count as the person's changes, then resets changed_. MadeAChange, Add and Delete set changed_.
 * OK checks the values through the edit and saves them only when changed_ is set. Every button
 * handler catches ZdException and shows the error box with its own name and kClass.
 */
#include "opAge.h"

#include "FormattedAge.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opVariableCommands.h"
#include "opVariableDialogs.h"
#include "opDialogBoxes.h"
#include "opEditorContext.h"
#include "opModelStep.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

// Class name passed with each handler's name to the error box and the help call.
const char kClass[] = "TformOPAge";

}  // namespace

TformOPAge::TformOPAge(QWidget* owner) : TForm(owner, "formOPAge", "Age ", 690, 470) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  gbAsked = new TGroupBox("gbAsked", this, QRect(8, 8, 674, 178), "How is age asked on your questionnaire?");
  // The long captions are broken where a person would break them.
  rbNotAsked = new TRadioButton("rbNotAsked", gbAsked, QRect(12, 22, 654, 40),
                                "Age is not specifically asked.\n(Select this if age-specific nutrient values are not "
                                "used or if Quenda calculates age from date fields).");
  rbYears = new TRadioButton("rbYears", gbAsked, QRect(12, 68, 654, 44),
                             "Age is asked as number of years (2 digit field required).\nIt is coded starting in "
                             "column:  ");
  ebYearsColumn = new TEdit("ebYearsColumn", gbAsked, QRect(236, 90, 56, 24));
  rbFormat = new TRadioButton("rbFormat", gbAsked, QRect(12, 126, 654, 40),
                              "Respondent selects from a list of age ranges (0-29, 30-39, for example).\nOne character "
                              "code is stored in the data file, specify the format below.");

  gbFormat = new TGroupBox("gbFormat", this, QRect(8, 194, 674, 226), "Specify the location and format of the age code:");
  labFormatColumn = new TLabel("labFormatColumn", gbFormat, QRect(12, 28, 160, 20), "Age is coded in column:");
  ebFormatColumn = new TEdit("ebFormatColumn", gbFormat, QRect(176, 26, 56, 24));
  labFormats = new TLabel("labFormats", gbFormat, QRect(12, 60, 320, 18), "Format used to interpret the age code:");
  lvFormats = new TListView("lvFormats", gbFormat, QRect(12, 80, 540, 134));
  lvFormats->AddColumn("Code", 60);
  lvFormats->AddColumn("Text", 360);
  lvFormats->AddColumn("Age Group", 100);
  lvFormats->SetReadOnly(true);
  lvFormats->SetRowSelect(true);
  lvFormats->SetMultiSelect(true);
  pbAdd = new TButton("pbAdd", gbFormat, QRect(564, 80, 96, 27), "Add");
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbDelete = new TButton("pbDelete", gbFormat, QRect(564, 114, 96, 27), "Delete");
  pbDelete->OnClick = [this] { pbDeleteClick(); };

  pbOk = new TButton("pbOk", this, QRect(422, 432, 80, 27), "OK");
  pbOk->SetDefault(true);
  pbOk->OnClick = [this] { pbOkClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(512, 432, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(602, 432, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // The radio buttons and both column edits report through MadeAChange; typed keys pass through
  // ValidIntKey, and the columns take at most 4 characters.
  for (TRadioButton* button : {rbNotAsked, rbYears, rbFormat})
    button->OnClick = [this] { MadeAChange(); };
  for (TEdit* edit : {ebYearsColumn, ebFormatColumn}) {
    edit->SetMaxLength(4);
    edit->OnChange = [this] { MadeAChange(); };
    edit->OnKeyPress = [this](char& key) { ValidInt(key); };
  }
  lvFormats->OnChange = [this](TListItem*) { lvFormatsChange(); };

  // The range dialog is made once with this form as owner, and ClearForm puts the default values
  // in place before the first opening.
  formFormattedAge = new TformFormattedAge(this);
  ClearForm();
}

// Years is tested before Formatted; with no radio checked the way is NotAsked.
opAgeWay TformOPAge::Way() const {
  if (rbYears->Checked())
    return opAgeWay::Years;
  if (rbFormat->Checked())
    return opAgeWay::Formatted;
  return opAgeWay::NotAsked;
}

// Each list row gives one range, in the order shown: caption as code, first sub item as text,
// second as group.
TAgeValues TformOPAge::Values() const {
  TAgeValues values;
  values.way = Way();
  values.yearsColumn = ebYearsColumn->Text().c_str();
  values.formatColumn = ebFormatColumn->Text().c_str();
  for (int i = 0; i < lvFormats->Count(); ++i) {
    const TListItem* item = lvFormats->Item(i);
    values.ranges.push_back({item->Caption().c_str(), item->SubItem(0).c_str(), item->SubItem(1).c_str()});
  }
  return values;
}

void TformOPAge::ShowRanges(const std::vector<TAgeRange>& ranges) {
  // With filling_ held, rebuilding the list does not make lvFormatsChange mark a change.
  const opShowing filling(filling_);
  lvFormats->Clear();
  for (const TAgeRange& range : ranges) {
    TListItem* item = lvFormats->AddItem();
    item->SetCaption(range.code);
    item->AddSubItem(range.text);
    item->AddSubItem(range.group);
  }
}

void TformOPAge::Show(const TAgeValues& values) {
  const opShowing filling(filling_);
  rbNotAsked->SetChecked(values.way == opAgeWay::NotAsked);
  rbYears->SetChecked(values.way == opAgeWay::Years);
  rbFormat->SetChecked(values.way == opAgeWay::Formatted);
  ebYearsColumn->SetText(values.yearsColumn);
  ebFormatColumn->SetText(values.formatColumn);
  ShowRanges(values.ranges);
  // Reset after the controls are filled, so showing loaded or default values never counts as a
  // change.
  changed_ = 0;
  SetConditionalEnables();
  (values.way == opAgeWay::Years ? rbYears : values.way == opAgeWay::Formatted ? rbFormat : rbNotAsked)->setFocus();
}

void TformOPAge::ClearForm() {
  // The edit is cleared before the defaults are shown, so nothing of the previous opening remains.
  edit_.Clear();
  Show(TAgeValues());
}

void TformOPAge::SetFile(ZdIniFile* qdd) {
  // Clearing first means SetFile only shows what the edit gives for the new file.
  ClearForm();
  Show(edit_.SetFile(qdd));
}

void TformOPAge::LoadAge(const ZdIniSection* section, ZdIniFile* qdd) {
  ClearForm();
  Show(edit_.LoadAge(section, qdd));
}

void TformOPAge::SetConditionalEnables() {
  const opAgeWay way = Way();
  ebYearsColumn->setEnabled(edit_.YearsColumnEnabled(way));
  ebFormatColumn->setEnabled(edit_.FormatColumnEnabled(way));
  pbAdd->setEnabled(way == opAgeWay::Formatted);
  pbDelete->setEnabled(way == opAgeWay::Formatted);
}

void TformOPAge::MadeAChange() {
  if (filling_)
    return;
  changed_ = 1;
  // Only when the edit reports a loaded start above zero may FollowWay rewrite the column texts
  // for the chosen way.
  if (edit_.GetLoadedStart() > 0) {
    TAgeValues values = Values();
    edit_.FollowWay(values);
    // Without filling_, the SetText calls below would fire OnChange and re-enter MadeAChange.
    const opShowing filling(filling_);
    ebYearsColumn->SetText(values.yearsColumn);
    ebFormatColumn->SetText(values.formatColumn);
  }
  SetConditionalEnables();
}

void TformOPAge::lvFormatsChange() {
  if (!filling_)
    changed_ = 1;
}

void TformOPAge::pbAddClick() {
  try {
    // The lambda lets early returns leave the body inside the try.
    [&] {
      char code = 0;
      opRefusal refusal;
      // The code for the new row comes from the current row count.
      const bool allowed = edit_.NextRangeCode(static_cast<size_t>(lvFormats->Count()), code, refusal);
      // Set before the check, so a refused or cancelled Add still counts as a change.
      changed_ = 1;
      if (!allowed) {
        opShowRefusal(refusal);
        return;
      }
      // The range dialog starts with the new code, an empty text and an empty group.
      formFormattedAge->SetUp(code, "", "");
      formFormattedAge->SetAgeGroups(ageGroups_);
      if (formFormattedAge->ShowModal() != mrOk)
        return;
      const opShowing filling(filling_);
      TListItem* item = lvFormats->AddItem();
      item->SetCaption(std::string(1, code).c_str());
      item->AddSubItem(formFormattedAge->GetText().c_str());
      item->AddSubItem(formFormattedAge->GetGroup().c_str());
    }();
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbAddClick()", kClass);
  }
}

void TformOPAge::pbDeleteClick() {
  try {
    [&] {
      if (lvFormats->SelCount() == 0) {
        opShowRefusal("Please select the format to delete.");
        return;
      }
      changed_ = 1;
      TAgeValues values = Values();
      // Index i of the list matches index i of values.ranges, because Values reads the rows in
      // list order.
      std::vector<TAgeRange> kept;
      for (int i = 0; i < lvFormats->Count(); ++i)
        if (!lvFormats->Item(i)->Selected())
          kept.push_back(values.ranges[static_cast<size_t>(i)]);
      // The later ranges move down a code, as the analysis will read them.
      edit_.Recode(kept);
      // The list is rebuilt from the recoded ranges.
      ShowRanges(kept);
    }();
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbDeleteClick()", kClass);
  }
}

void TformOPAge::pbOkClick() {
  try {
    [&] {
      const TAgeValues values = Values();
      // A failed check leaves the dialog open with nothing saved.
      if (!edit_.CheckForm(values))
        return;
      if (changed_)
        edit_.SaveChanges(values);
      // The edit is cleared on every OK, whether or not anything was saved.
      edit_.Clear();
      SetModalResult(mrOk);
    }();
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbOkClick()", kClass);
  }
}

void TformOPAge::pbHelpClick() { opShowHelp(this, "Age_Setting", "pbHelpClick()", kClass); }

void TformOPAge::ValidInt(char& key) { ValidIntKey(key); }

opDialogEnd opOpenAgeDialog(TformOPAge& form, const TEditorContext& context, const opDialogCall& call) {
  // A new age starts from the file; an existing one loads from its section. In both cases the age
  // groups are set after loading and before the dialog is shown.
  if (call.isNew)
    form.SetFile(call.scratch);
  else
    form.LoadAge(call.section, call.scratch);
  form.SetAgeGroups(context.GetDatabaseCounts().ageGroups);
  return opShowChangingDialog(form);
}
