/*
 * Builds the dialog that asks which kind of variable to add, then runs that kind's own dialog
 * through the host. The seven radio buttons are laid out from one table, and a second table maps
 * each button back to its opAddKind. On each showing, ResetControls checks Food and enables Birth
 * Date, Today, Sex and Age as the dictionary's add-field choices allow. OK passes the checked kind
 * to opCreateField with a callback that finds and opens the kind's dialog. On success it reloads
 * the host's variable list and closes with OK.
 */
#include "opAddField.h"

#include "ZdException.h"
#include "opEditorContext.h"
#include "opEditorHost.h"
#include "opVariableDialogs.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TAddField";

}  // namespace

TformAddField::TformAddField(QWidget* owner, opEditorHost& host)
    : TForm(owner, "formAddField", "Select Type of Variable to Add", 344, 246), host_(host) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  // Each entry names the member it fills, so the buttons are made in table order; top starts at 14
  // and steps by 26, which puts the seventh button at 170, above the row of push buttons at 204.
  const struct {
    TRadioButton** button;
    const char* name;
    const char* caption;
  } buttons[] = {{&rbFood, "rbFood", "Food Question"},
                 {&rbSupplements, "rbSupplements", "Supplement Question"},
                 {&rbSex, "rbSex", "Sex"},
                 {&rbAge, "rbAge", "Age"},
                 {&rbBirthDate, "rbBirthDate", "Birth Date"},
                 {&rbToday, "rbToday", "Today's Date"},
                 {&rbOther, "rbOther", "Other Question (not analyzed by Quenda)"}};
  int top = 14;
  for (const auto& b : buttons) {
    *b.button = new TRadioButton(b.name, this, QRect(24, top, 300, 22), b.caption);
    top += 26;
  }

  pbOk = new TButton("pbOk", this, QRect(78, 204, 80, 27), "OK");
  pbOk->OnClick = [this] { pbOkClick(); };
  pbOk->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(166, 204, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(254, 204, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  OnShow = [this] { FormShow(); };
}

opAddKind TformAddField::CheckedKind() const {
  const struct {
    const TRadioButton* button;
    opAddKind kind;
  } kinds[] = {{rbFood, opAddKind::Food},           {rbSupplements, opAddKind::Supplements},
               {rbSex, opAddKind::Sex},             {rbAge, opAddKind::Age},
               {rbBirthDate, opAddKind::BirthDate}, {rbToday, opAddKind::Today},
               {rbOther, opAddKind::Other}};
  // The buttons are checked in the order they were made, and the first checked one gives the kind.
  for (const auto& k : kinds)
    if (k.button->Checked())
      return k.kind;
  return opAddKind::None;
}

void TformAddField::FormShow() { ResetControls(); }

void TformAddField::ResetControls() {
  // Food is checked again on each showing, so the kind chosen last time does not carry over.
  rbFood->SetChecked(true);
  ZdIniFile* qdd = host_.Context().GetDictionary();
  // Without a dictionary, a default TAddFieldChoices decides the four dependent buttons.
  const TAddFieldChoices choices = qdd ? opAddFieldChoices(*qdd) : TAddFieldChoices();
  rbBirthDate->setEnabled(choices.birthDate);
  rbToday->setEnabled(choices.today);
  rbSex->setEnabled(choices.sex);
  rbAge->setEnabled(choices.age);
  rbSupplements->setEnabled(true);
  rbOther->setEnabled(true);
}

bool TformAddField::CreateField() {
  const opAddKind kind = CheckedKind();
  // The callback runs for each dialog call opCreateField makes; a dialog with no opener is
  // reported as not available through the host and answers with an empty opDialogEnd.
  return opCreateField(host_.Context(), kind, [this, kind](const opDialogCall& call) {
    const opDialogOpener open = opFindDialogOpener(call.dialog);
    if (!open) {
      host_.NotAvailable();
      return opDialogEnd();
    }
    // The New dialog steps aside while the kind's dialog is open (it stays for supplements), and comes
    // back however that dialog ends.
    const bool hide = opGetNewDispatch(kind).hidesNewDialog && isVisible();
    // The guard's destructor shows a hidden New dialog again whether open returns or throws.
    struct ShowAgain {
      TformAddField* form;
      bool hidden;
      ~ShowAgain() {
        if (hidden)
          form->Show();
      }
    } showAgain{this, hide};
    if (hide)
      Hide();
    return open(host_.DialogForms(), call);
  });
}

void TformAddField::pbOkClick() {
  try {
    // The list is reloaded only when the kind's dialog ended with OK; otherwise the New dialog
    // stays open so another kind can be chosen.
    if (CreateField()) {
      host_.LoadVarList();
      SetModalResult(mrOk);
    }
  } catch (ZdException& e) {
    // The handler's call path is added before the failure is shown, and the dialog stays open.
    e.AddCallpath("pbOkClick()", kClass, nullptr);
    orvShowFailure(e);
  }
}

void TformAddField::pbHelpClick() { Corvane_Help(this, "Select_Type_of_Variable_to_Add"); }
