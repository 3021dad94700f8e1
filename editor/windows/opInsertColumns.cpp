/*
 * A dialog that inserts empty data columns into the questionnaire record, either at the end or at
 * a given column. Each time it is shown, it reads the dictionary through the host's editor context
 * and resets its controls. On OK it passes both radio states and both numbers to opInsertColumns.
 * When that call succeeds, the host reloads its variable list and the dialog closes. Typing or
 * clicking in the position field selects the insert-at option.
 */
#include "opInsertColumns.h"

#include "ZdException.h"
#include "opColumnCommands.h"
#include "opEditorContext.h"
#include "opEditorHost.h"
#include "orvUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformInsertColumns";

const char kInstructions[] =
    "This feature inserts \"Empty Space\" into the questionnaire record.  The column locations of all the "
    "variables that follow the inserted columns are \"bumped up\".\n\n"
    "The inserted columns are kept in an Empty Field.  They can later be used by a new variable (NEW) or by "
    "new parts of an existing variable (EDIT).";

}  // namespace

TformInsertColumns::TformInsertColumns(QWidget* owner, opEditorHost& host)
    : TForm(owner, "formInsertColumns", "Insert Data Columns", 440, 322), host_(host) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  memoInstructions = new TMemo("memoInstructions", this, QRect(12, 12, 416, 118));
  memoInstructions->Lines().SetText(kInstructions);
  memoInstructions->SetReadOnly(true);
  // Kept out of the tab order so that Tab moves between the input fields.
  memoInstructions->SetTabStop(false);
  memoInstructions->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  GroupBox1 = new TGroupBox("GroupBox1", this, QRect(12, 140, 416, 130),
                            "Insert data columns and shift all subsequent columns:");
  Label4 = new TLabel("Label4", GroupBox1, QRect(16, 30, 170, 20), "Number of new columns:");
  ebNumColumns = new TEdit("ebNumColumns", GroupBox1, QRect(190, 28, 60, 24));
  ebNumColumns->SetMaxLength(4);
  ebNumColumns->OnKeyPress = [this](char& key) { ValidInt(key); };
  // The caption is filled in at each showing from the dictionary, through opAddToEndCaption.
  rbAddToEnd = new TRadioButton("rbAddToEnd", GroupBox1, QRect(16, 64, 392, 22), "");
  rbInsertBefore = new TRadioButton("rbInsertBefore", GroupBox1, QRect(16, 96, 170, 22), "Insert at column:");
  ebInsertPos = new TEdit("ebInsertPos", GroupBox1, QRect(190, 95, 60, 24));
  ebInsertPos->SetMaxLength(4);
  ebInsertPos->OnKeyPress = [this](char& key) { ebInsertPosKeyPress(key); };
  ebInsertPos->OnMouseDown = [this](TMouseButton, int, int) { ebInsertPosMouseDown(); };

  pbOk = new TButton("pbOk", this, QRect(172, 284, 80, 27), "OK");
  pbOk->OnClick = [this] { pbOkClick(); };
  pbOk->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(260, 284, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(348, 284, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  OnShow = [this] { FormShow(); };
}

void TformInsertColumns::ShowError(ZdException& e, const char* handler) {
  e.AddCallpath(handler, kClass, nullptr);
  // Every handler reports its errors through here, with its own name added to the call path.
  orvShowFailure(e);
}

void TformInsertColumns::FormShow() { ResetControls(); }

void TformInsertColumns::ResetControls() {
  try {
    ZdIniFile* qdd = host_.Context().GetDictionary();
    // A missing dictionary is reported below and the controls are left as they were.
    if (!qdd)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    rbAddToEnd->SetCaption(opAddToEndCaption(*qdd));
    // Every showing starts with add-to-end checked and both numbers empty.
    rbAddToEnd->SetChecked(true);
    rbInsertBefore->SetChecked(false);
    ebInsertPos->SetText("");
    ebNumColumns->SetText("");
    ebNumColumns->setFocus();
  } catch (ZdException& e) {
    ShowError(e, "ResetControls()");
  }
}

bool TformInsertColumns::MakeChanges() {
  // Both radio states are passed, and the position is read even when add-to-end is chosen.
  return opInsertColumns(host_.Context(), rbAddToEnd->Checked(), rbInsertBefore->Checked(),
                         opNumberOf(ebInsertPos->Text().c_str()), opNumberOf(ebNumColumns->Text().c_str()));
}

void TformInsertColumns::pbOkClick() {
  try {
    // On false the dialog stays open and the variable list is not reloaded.
    if (!MakeChanges())
      return;
    // Reloaded before closing so that the list shows the shifted column locations.
    host_.LoadVarList();
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    ShowError(e, "pbOkClick()");
  }
}

void TformInsertColumns::ebInsertPosKeyPress(char& key) {
  // Typing in the position field selects insert-at, even when ValidIntKey then rejects the key.
  rbInsertBefore->SetChecked(true);
  ValidIntKey(key);
}

void TformInsertColumns::ebInsertPosMouseDown() { rbInsertBefore->SetChecked(true); }

// The column-count field uses the same integer key filter as the position field.
void TformInsertColumns::ValidInt(char& key) { ValidIntKey(key); }

void TformInsertColumns::pbHelpClick() {
  try {
    Corvane_Help(this, "Insert_Columns");
  } catch (ZdException& e) {
    ShowError(e, "pbHelpClick()");
  }
}
