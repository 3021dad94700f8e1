/*
 * Runs the supplement question wizard. Seven group boxes share one page rectangle, and ShowValues
 * shows the one that wizard_'s Pages() names. All state lives in wizard_: each handler copies its
 * control's value into Pages(), calls the matching wizard_ handler, and redraws every control
 * through ShowValues. ShowValues fires the controls' change events as it sets them, so handlers
 * check Showing() first and ignore those events. AddSection or EditSection must run before
 * ShowModal, as opOpenSupplement does.
 */
#include "opSupplement.h"

#include <string>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opAddListSupp.h"
#include "opDialogBoxes.h"
#include "opModelStep.h"
#include "opSuppAmount.h"
#include "opSuppVars.h"
#include "opWizardKeys.h"
#include "opUtil.h"
#include "opVariableCommands.h"
#include "orvUtil.h"

namespace {

const char kClass[] = "TformSupplement";

// Every page's group box takes this same rectangle, and ShowValues makes at most one of them
// visible.
constexpr QRect kPage(8, 8, 584, 372);

TLabel* Label(const char* name, QWidget* parent, QRect bounds, const char* text) {
  return new TLabel(name, parent, bounds, text);
}

// A word-wrapped label anchored at the top left, for the longer explanations.
TLabel* Wrapped(const char* name, QWidget* parent, QRect bounds, const char* text) {
  TLabel* label = new TLabel(name, parent, bounds, text);
  label->SetWordWrap(true);
  label->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// Column and page fields take digits and backspace only.
void ColumnField(TEdit* edit) {
  // Five characters by default; fields that need fewer call SetMaxLength again after this.
  edit->SetMaxLength(5);
  edit->OnKeyPress = [](char& key) { ValidIntKey(key); };
}

}  // namespace

TformSupplement::TformSupplement(QWidget* owner) : TForm(owner, "formSupplement", "Supplement Question Wizard", 600, 430) {
  // No close box: the wizard closes through Cancel or Finish only.
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::OwnerCenter);

  // ------------------------------------------------------------------------------------------ page 1
  frameType = new TGroupBox("frameType", this, kPage, "Select Type of Supplement Question:");
  listType = new TListBox("listType", frameType, QRect(12, 30, 170, 78));
  // listTypeClick writes the list index into p.kind, so the items' order is the order of the
  // kinds.
  for (const char* item : kSuppKindItems)
    listType->Add(item);
  listType->OnClick = [this] { listTypeClick(); };
  // The three explanation panels share one rectangle; ShowValues shows the one p.helpPanel picks
  // (0 multi, 1 single, 2 list).
  panMulti = new TPanel("panMulti", frameType, QRect(196, 24, 376, 336));
  panMulti->SetBevel(false);
  labMulti = Wrapped("labMulti", panMulti, QRect(8, 6, 360, 140),
                     "A multivitamin question asks how often the respondent took a multivitamin and, if you wish, "
                     "what the multivitamin contains and for how long it was taken.\n\n"
                     "You then say how much of each single supplement one multivitamin provides.");
  panSingle = new TPanel("panSingle", frameType, QRect(196, 24, 376, 336));
  panSingle->SetBevel(false);
  labSingle = Wrapped("labSingle", panSingle, QRect(8, 6, 360, 120),
                      "A single supplement question asks how often the respondent took one supplement and how much "
                      "of it each day.\n\nChoose the supplement estimate the question is for; use Supplements... to "
                      "define a new one.");
  labSupplement = Label("labSupplement", panSingle, QRect(8, 134, 200, 20), "Supplement:");
  comboSupplement = new TComboBox("comboSupplement", panSingle, QRect(8, 156, 240, 26));
  comboSupplement->SetSorted(true);
  // Index changes made by ShowValues are ignored; only the person's choice is written to Pages().
  comboSupplement->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().supplement = comboSupplement->ItemIndex();
  };
  pbSupplements = new TButton("pbSupplements", panSingle, QRect(256, 156, 112, 27), "Supplements...");
  pbSupplements->OnClick = [this] { pbSupplementsClick(); };
  panList = new TPanel("panList", frameType, QRect(196, 24, 376, 336));
  panList->SetBevel(false);
  labList = Wrapped("labList", panList, QRect(8, 6, 360, 140),
                    "A supplement list is a list on the questionnaire from which the respondent marks any number "
                    "of supplements.\n\nEach choice is coded in a column of its own: 1 when it is marked, 0 when "
                    "not.  For each choice you say how it counts in the analysis.");

  // ------------------------------------------------------------------------------------------ page 2
  frameDescription = new TGroupBox("frameDescription", this, kPage, "Name the question:");
  labDescription = Label("labDescription", frameDescription, QRect(12, 32, 240, 20), "Question Name:");
  ebDescription = new TEdit("ebDescription", frameDescription, QRect(260, 28, 300, 26));
  // Typing writes the text into Pages() without calling the wizard or redrawing.
  ebDescription->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().description.text = ebDescription->Text();
  };
  labPage = Label("labPage", frameDescription, QRect(12, 66, 240, 20), "This question starts on page:");
  ebPage = new TEdit("ebPage", frameDescription, QRect(260, 62, 60, 26));
  ColumnField(ebPage);
  ebPage->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().page.text = ebPage->Text();
  };
  GroupBoxSkip = new TGroupBox("GroupBoxSkip", frameDescription, QRect(12, 102, 560, 100), "Skip pattern question");
  cbSkipQuest = new TCheckBox("cbSkipQuest", GroupBoxSkip, QRect(12, 26, 536, 22),
                              "Asked first: \"Over the past 12 months, did you take any supplements?\"");
  // The box goes through cbSkipQuestClick, which lets the wizard act before the redraw.
  cbSkipQuest->OnClick = [this] { cbSkipQuestClick(); };
  labSkipColumn = Label("labSkipColumn", GroupBoxSkip, QRect(32, 62, 212, 20), "The answer is coded in column:");
  ebSkipColumn = new TEdit("ebSkipColumn", GroupBoxSkip, QRect(248, 58, 60, 26));
  ColumnField(ebSkipColumn);
  ebSkipColumn->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().skipColumn.text = ebSkipColumn->Text();
  };
  GroupBoxListColumn = new TGroupBox("GroupBoxListColumn", frameDescription, QRect(12, 212, 560, 100), "List columns");
  labListNumChoices = Label("labListNumChoices", GroupBoxListColumn, QRect(12, 30, 228, 20),
                              "Number of choices in list:");
  ebListNumChoices = new TEdit("ebListNumChoices", GroupBoxListColumn, QRect(248, 26, 60, 26));
  ColumnField(ebListNumChoices);
  // Overrides ColumnField's five: the number of choices takes at most three digits.
  ebListNumChoices->SetMaxLength(3);
  ebListNumChoices->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().listNumChoices.text = ebListNumChoices->Text();
  };
  labListStart = Label("labListStart", GroupBoxListColumn, QRect(12, 64, 232, 20),
                         "The first choice is coded in column:");
  ebListStart = new TEdit("ebListStart", GroupBoxListColumn, QRect(248, 60, 60, 26));
  ColumnField(ebListStart);
  ebListStart->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().listStart.text = ebListStart->Text();
  };

  // ------------------------------------------------------------------------------------------ page 3
  frameSeparate = new TGroupBox("frameSeparate", this, kPage, "Frequency and columns:");
  GroupBoxFreq = new TGroupBox("GroupBoxFreq", frameSeparate, QRect(12, 24, 560, 128), "Frequency");
  labFreqLength = Label("labFreqLength", GroupBoxFreq, QRect(12, 30, 316, 20),
                          "Are 1 or 2 columns used to code frequency?");
  ebFreqLength = new TEdit("ebFreqLength", GroupBoxFreq, QRect(340, 26, 40, 26));
  ebFreqLength->SetMaxLength(1);
  // Only keys that opFreqLengthKey accepts reach this one-character field.
  ebFreqLength->OnKeyPress = [](char& key) {
    if (!opFreqLengthKey(key))
      key = 0;
  };
  ebFreqLength->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().freqLength.text = ebFreqLength->Text();
  };
  labFreqColumn = Label("labFreqColumn", GroupBoxFreq, QRect(12, 62, 316, 20), "Frequency Start Column:");
  ebFreqColumn = new TEdit("ebFreqColumn", GroupBoxFreq, QRect(340, 58, 60, 26));
  ColumnField(ebFreqColumn);
  ebFreqColumn->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().freqColumn.text = ebFreqColumn->Text();
  };
  labFreqFormat = Label("labFreqFormat", GroupBoxFreq, QRect(12, 94, 316, 20), "Frequency Format:");
  comboFreqFormat = new TComboBox("comboFreqFormat", GroupBoxFreq, QRect(340, 90, 208, 26));
  // The format is kept as the combo's index into p.freqFormats.
  comboFreqFormat->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().freqFormat = comboFreqFormat->ItemIndex();
  };

  GroupBoxAmount = new TGroupBox("GroupBoxAmount", frameSeparate, QRect(12, 160, 560, 96), "Daily amount");
  labAmountColumn = Label("labAmountColumn", GroupBoxAmount, QRect(12, 30, 316, 20),
                            "Response to this question is coded in column:");
  ebAmountColumn = new TEdit("ebAmountColumn", GroupBoxAmount, QRect(340, 26, 60, 26));
  ColumnField(ebAmountColumn);
  ebAmountColumn->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().amountColumn.text = ebAmountColumn->Text();
  };
  labNumAmount = Label("labNumAmount", GroupBoxAmount, QRect(12, 62, 316, 20),
                         "Number of possible responses to this question:");
  ebNumAmount = new TEdit("ebNumAmount", GroupBoxAmount, QRect(340, 58, 40, 26));
  ColumnField(ebNumAmount);
  // The number of responses takes one digit, overriding ColumnField's five.
  ebNumAmount->SetMaxLength(1);
  ebNumAmount->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().numAmount.text = ebNumAmount->Text();
  };

  // Shares the area under Frequency with GroupBoxAmount; ShowValues shows each according to
  // p.typeGroup and p.amountGroup.
  GroupBoxType = new TGroupBox("GroupBoxType", frameSeparate, QRect(12, 160, 560, 164), "Content");
  cbType = new TCheckBox("cbType", GroupBoxType, QRect(12, 26, 536, 22),
                         "Question about the content of this multi-vitamin is asked.");
  cbType->OnClick = [this] { cbTypeClick(); };
  labTypeQuestion = Label("labTypeQuestion", GroupBoxType, QRect(32, 62, 296, 20), "This question asks about:");
  ebTypeQuestion = new TEdit("ebTypeQuestion", GroupBoxType, QRect(340, 58, 208, 26));
  ebTypeQuestion->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().typeQuestion.text = ebTypeQuestion->Text();
  };
  labTypeColumn = Label("labTypeColumn", GroupBoxType, QRect(32, 96, 296, 20), "Response is coded in column:");
  ebTypeColumn = new TEdit("ebTypeColumn", GroupBoxType, QRect(340, 92, 60, 26));
  ColumnField(ebTypeColumn);
  ebTypeColumn->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().typeColumn.text = ebTypeColumn->Text();
  };
  labNumTypeAnswers = Label("labNumTypeAnswers", GroupBoxType, QRect(32, 130, 296, 20), "Number of possible answers:");
  ebNumTypeAnswers = new TEdit("ebNumTypeAnswers", GroupBoxType, QRect(340, 126, 40, 26));
  ColumnField(ebNumTypeAnswers);
  ebNumTypeAnswers->SetMaxLength(1);
  // Unlike the plain fields, this one goes through a handler that calls the wizard and redraws.
  ebNumTypeAnswers->OnChange = [this] { ebNumTypeAnswersChange(); };

  // ------------------------------------------------------------------------------- page 3 of a list
  frameList = new TGroupBox("frameList", this, kPage, "Define the properties of each choice in the list:");
  listChoices = new TListBox("listChoices", frameList, QRect(12, 30, 196, 290));
  listChoices->OnClick = [this] { listChoicesClick(); };
  pbUpChoice = new TButton("pbUpChoice", frameList, QRect(216, 30, 80, 27), "Up");
  pbUpChoice->OnClick = [this] { pbUpChoiceClick(); };
  pbDownChoice = new TButton("pbDownChoice", frameList, QRect(216, 64, 80, 27), "DN");
  pbDownChoice->OnClick = [this] { pbDownChoiceClick(); };
  GroupBoxProperties =
      new TGroupBox("GroupBoxProperties", frameList, QRect(302, 24, 270, 300), "Properties used to analyze this choice:");
  labChoiceNameCaption = Label("labChoiceNameCaption", GroupBoxProperties, QRect(8, 26, 120, 20), "Name:");
  labChoiceName = Label("labChoiceName", GroupBoxProperties, QRect(130, 26, 134, 20), "");
  labChoiceTypeCaption = Label("labChoiceTypeCaption", GroupBoxProperties, QRect(8, 48, 120, 20), "Type:");
  labChoiceType = Wrapped("labChoiceType", GroupBoxProperties, QRect(130, 48, 134, 36), "");
  labChoiceFreqCaption =
      Label("labChoiceFreqCaption", GroupBoxProperties, QRect(8, 86, 120, 20), "Weekly frequency:");
  labChoiceFreq = Label("labChoiceFreq", GroupBoxProperties, QRect(130, 86, 134, 20), "");
  labChoiceUnit = Label("labChoiceUnit", GroupBoxProperties, QRect(8, 108, 120, 20), "Unit of measure:");
  labChoiceUnit2 = Label("labChoiceUnit2", GroupBoxProperties, QRect(130, 108, 134, 20), "");
  labChoiceAmount = Label("labChoiceAmount", GroupBoxProperties, QRect(8, 130, 120, 20), "Default amount:");
  labChoiceAmount2 = Label("labChoiceAmount2", GroupBoxProperties, QRect(130, 130, 134, 20), "");
  // Lies over the unit and amount labels; ShowValues shows either this list or those labels, never
  // both.
  lvMultiAmounts = new TListView("lvMultiAmounts", GroupBoxProperties, QRect(8, 108, 254, 184));
  lvMultiAmounts->AddColumn("Supplement", 110);
  lvMultiAmounts->AddColumn("Amount in Multivitamin", 140);
  lvMultiAmounts->SetReadOnly(true);
  pbSetProperties = new TButton("pbSetProperties", frameList, QRect(12, 330, 130, 27), "Set Properties...");
  pbSetProperties->OnClick = [this] { pbSetPropertiesClick(); };

  // ------------------------------------------------------------------------------ page 4, content
  frameMultiple = new TGroupBox("frameMultiple", this, kPage, "Multivitamin Content");
  labMultiContent = Wrapped("labMultiContent", frameMultiple, QRect(12, 24, 560, 40), "");
  sgMultivitamin = new TStringGrid("sgMultivitamin", frameMultiple, QRect(12, 68, 560, 220));
  sgMultivitamin->SetEditing(true);
  sgMultivitamin->SetColWidth(0, 150);
  // Keys typed into the grid are filtered by opValidFloatGridKey.
  sgMultivitamin->OnKeyPress = [](char& key) {
    if (!opValidFloatGridKey(key))
      key = 0;
  };
  // Row 0 holds headers and column 0 holds names, so cell (col, row) maps to
  // content[col-1][row-1]. For example, row 2 of column 1 writes content[0][1]. Cells outside the
  // content are ignored.
  QObject::connect(sgMultivitamin, &QTableWidget::cellChanged, this, [this](int row, int col) {
    TSuppPages& p = wizard_.Pages();
    if (Showing() || col < 1 || row < 1 || static_cast<size_t>(col) > p.content.size() ||
        static_cast<size_t>(row) > p.content[static_cast<size_t>(col - 1)].size())
      return;
    p.content[static_cast<size_t>(col - 1)][static_cast<size_t>(row - 1)] = sgMultivitamin->Cell(col, row);
  });
  labTypeDefault = Label("labTypeDefault", frameMultiple, QRect(12, 302, 130, 20), "Default Definition:");
  spinTypeDefault = new TCSpinEdit("spinTypeDefault", frameMultiple, QRect(146, 298, 60, 26));
  // Definitions are counted from 1; ShowValues sets the maximum.
  spinTypeDefault->SetMinValue(1);
  QObject::connect(spinTypeDefault, &QSpinBox::valueChanged, this, [this](int value) {
    if (!Showing())
      wizard_.Pages().typeDefault = value;
  });
  labTypeDefaultNote = Label("labTypeDefaultNote", frameMultiple, QRect(214, 302, 240, 20),
                               "(used if content question is skipped)");
  pbAddSuppToMulti = new TButton("pbAddSuppToMulti", frameMultiple, QRect(460, 298, 112, 27), "Supplements...");
  // Opens the same supplements dialog as the single-supplement panel.
  pbAddSuppToMulti->OnClick = [this] { pbSupplementsClick(); };

  // ------------------------------------------------------------------------------ page 4, amounts
  frameSingle = new TGroupBox("frameSingle", this, kPage, "Daily amount and time period:");
  labAmountGrid = Label("labAmountGrid", frameSingle, QRect(12, 26, 300, 20), "Assign an amount for each response code:");
  sgAmount = new TStringGrid("sgAmount", frameSingle, QRect(12, 48, 260, 132));
  sgAmount->SetEditing(true);
  sgAmount->SetColCount(2);
  sgAmount->SetColWidth(0, 60);
  sgAmount->SetColWidth(1, 170);
  sgAmount->OnKeyPress = [](char& key) {
    if (!opValidFloatGridKey(key))
      key = 0;
  };
  // Only the amount column is written back: cell (1, r) becomes amounts[r-1]. The code column
  // never reaches Pages().
  QObject::connect(sgAmount, &QTableWidget::cellChanged, this, [this](int row, int col) {
    TSuppPages& p = wizard_.Pages();
    if (Showing() || col != 1 || row < 1 || static_cast<size_t>(row) > p.amounts.size())
      return;
    p.amounts[static_cast<size_t>(row - 1)] = sgAmount->Cell(col, row);
  });
  labDefaultSize = Wrapped("labDefaultSize", frameSingle, QRect(12, 186, 430, 60), "");
  pbDefaultAmount = new TButton("pbDefaultAmount", frameSingle, QRect(452, 186, 120, 27), "Change default...");
  pbDefaultAmount->OnClick = [this] { pbDefaultAmountClick(); };
  GroupBoxSingleDuration =
      new TGroupBox("GroupBoxSingleDuration", frameSingle, QRect(12, 252, 560, 108), "Time period");
  cbDurationSingle = new TCheckBox("cbDurationSingle", GroupBoxSingleDuration, QRect(12, 24, 536, 22),
                                   "Time period question is asked.");
  cbDurationSingle->OnClick = [this] { cbDurationSingleClick(); };
  labSingleDurationCol = Label("labSingleDurationCol", GroupBoxSingleDuration, QRect(32, 54, 296, 20),
                                 "Time period is coded in column:");
  ebSingleDurationCol = new TEdit("ebSingleDurationCol", GroupBoxSingleDuration, QRect(340, 50, 60, 26));
  ColumnField(ebSingleDurationCol);
  // Written into Pages() only while the person is typing, not during a redraw.
  ebSingleDurationCol->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().singleDurationCol.text = ebSingleDurationCol->Text();
  };
  labSingleDurationFormat = Label("labSingleDurationFormat", GroupBoxSingleDuration, QRect(32, 80, 296, 20),
                                    "Time period format:");
  comboSingleDurationFormat =
      new TComboBox("comboSingleDurationFormat", GroupBoxSingleDuration, QRect(340, 76, 208, 26));
  comboSingleDurationFormat->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().singleDurationFormat = comboSingleDurationFormat->ItemIndex();
  };

  // ------------------------------------------------------------------------------- page 5, time period
  frameMultiDuration = new TGroupBox("frameMultiDuration", this, kPage, "Time period:");
  cbDurationMulti = new TCheckBox("cbDurationMulti", frameMultiDuration, QRect(12, 30, 556, 22),
                                  "Time period question is asked.");
  cbDurationMulti->OnClick = [this] { cbDurationMultiClick(); };
  labMultiDurationCol = Label("labMultiDurationCol", frameMultiDuration, QRect(32, 66, 296, 20),
                                "Time period is coded in column:");
  ebMultiDurationCol = new TEdit("ebMultiDurationCol", frameMultiDuration, QRect(340, 62, 60, 26));
  ColumnField(ebMultiDurationCol);
  ebMultiDurationCol->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().multiDurationCol.text = ebMultiDurationCol->Text();
  };
  labMultiDurationFormat = Label("labMultiDurationFormat", frameMultiDuration, QRect(32, 98, 296, 20),
                                   "Time period format:");
  comboMultiDurationFormat = new TComboBox("comboMultiDurationFormat", frameMultiDuration, QRect(340, 94, 208, 26));
  comboMultiDurationFormat->OnChange = [this] {
    if (!Showing())
      wizard_.Pages().multiDurationFormat = comboMultiDurationFormat->ItemIndex();
  };

  // ------------------------------------------------------------------------------------ navigation
  pbBack = new TButton("pbBack", this, QRect(242, 392, 80, 27), "< Back");
  pbBack->OnClick = [this] { pbBackClick(); };
  pbNext = new TButton("pbNext", this, QRect(328, 392, 80, 27), "Next >");
  pbNext->OnClick = [this] { pbNextClick(); };
  pbFinish = new TButton("pbFinish", this, QRect(420, 392, 80, 27), "Finish");
  pbFinish->OnClick = [this] { pbFinishClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(512, 392, 80, 27), "Cancel");
  pbCancel->OnClick = [this] { pbCancelClick(); };
  // Escape and the window manager's close ask as Cancel does.
  SetCancelButton(pbCancel);

  // Draws the controls from the wizard's pages as they stand, before any AddSection or
  // EditSection.
  ShowValues();
}

// ------------------------------------------------------------------------------------------- entries

void TformSupplement::AddSection(ZdIniFile* scratch) {
  // ShowValues moves the focus only when p.frame differs from shownFrame_; resetting it starts
  // that record over for this opening.
  shownFrame_ = 0;
  // The wizard fills its pages from the scratch copy before anything is drawn.
  ZdTraced("AddSection()", kClass, [&] { wizard_.AddSection(scratch); });
  ShowValues();
}

void TformSupplement::EditSection(ZdIniSection* section, ZdIniFile* scratch, int32_t position) {
  shownFrame_ = 0;
  // The section, the scratch copy and the position are all handed to the wizard, which fills the
  // pages from them.
  ZdTraced("EditSection()", kClass, [&] { wizard_.EditSection(section, scratch, position); });
  ShowValues();
}

// ------------------------------------------------------------------------------------------ handlers

void TformSupplement::listTypeClick() {
  // SetItemIndex in ShowValues can fire this click; the guard keeps that from reaching the wizard.
  if (Showing())
    return;
  wizard_.Pages().kind = listType->ItemIndex();
  wizard_.listTypeClick();
  ShowValues();
}

void TformSupplement::cbSkipQuestClick() {
  if (Showing())
    return;
  // The box's state goes into Pages() before the wizard's handler reads it.
  wizard_.Pages().skip = cbSkipQuest->Checked();
  wizard_.cbSkipQuestClick();
  ShowValues();
}

void TformSupplement::cbTypeClick() {
  if (Showing())
    return;
  wizard_.Pages().type = cbType->Checked();
  wizard_.cbTypeClick();
  ShowValues();
}

void TformSupplement::ebNumTypeAnswersChange() {
  if (Showing())
    return;
  // The new count is written first, so the wizard's handler acts on the text as typed.
  wizard_.Pages().numTypeAnswers.text = ebNumTypeAnswers->Text();
  wizard_.ebNumTypeAnswersChange();
  ShowValues();
}

void TformSupplement::cbDurationSingleClick() {
  if (Showing())
    return;
  wizard_.Pages().durationSingle = cbDurationSingle->Checked();
  wizard_.cbDurationSingleClick();
  ShowValues();
}

void TformSupplement::cbDurationMultiClick() {
  if (Showing())
    return;
  wizard_.Pages().durationMulti = cbDurationMulti->Checked();
  wizard_.cbDurationMultiClick();
  ShowValues();
}

void TformSupplement::pbNextClick() {
  // Moving between pages is left to the wizard; the redraw shows whichever page it chose.
  wizard_.pbNextClick();
  ShowValues();
}

void TformSupplement::pbBackClick() {
  wizard_.pbBackClick();
  ShowValues();
}

void TformSupplement::pbFinishClick() {
  // Redrawn before closing, so if Finish does not end the wizard its state is on screen.
  const bool done = wizard_.pbFinishClick();
  ShowValues();
  if (done)
    SetModalResult(mrOk);
}

void TformSupplement::pbCancelClick() {
  // The wizard decides whether Cancel ends it; the dialog closes only then.
  if (wizard_.pbCancelClick())
    SetModalResult(mrCancel);
}

// Each side dialog's failure is shown under this class name, together with the handler's name.
void TformSupplement::ShowError(ZdException& e, const char* handler) { opShowErrorBox(e, handler, kClass); }

void TformSupplement::pbSupplementsClick() {
  try {
    // The backup is taken before the supplements dialog changes the dictionary. SupplementsClosed
    // later gets it together with the dialog's result and selected row.
    std::unique_ptr<ZdIniFile> backup = wizard_.BackUpForSupplements();
    ShowValues();
    bool ok = false;
    int16_t selected = -1;
    {
      TformSuppVars dialog(this, wizard_.Dictionary());
      ok = dialog.ShowModal() == mrOk;
      // Read before the dialog is destroyed at the end of the scope; -1 when nothing is selected.
      selected = dialog.GetSelectedIndex();
    }
    wizard_.SupplementsClosed(ok, *backup, selected);
  } catch (ZdException& e) {
    ShowError(e, "pbSupplementsClick()");
  }
  // Runs after an error as well, so the controls match the wizard either way.
  ShowValues();
  // The supplements defined, Return goes on: the focus leaves the button for the supplement chosen.
  if (pbSupplements->isVisible())
    opFocusAfterChoice(pbSupplements, comboSupplement, pbNext->isEnabled() ? pbNext : pbFinish);
  else
    opFocusAfterChoice(pbAddSuppToMulti, sgMultivitamin, pbNext->isEnabled() ? pbNext : pbFinish);
}

void TformSupplement::pbDefaultAmountClick() {
  try {
    // The amount dialog changes the wizard's working section directly. Its constructor throws when
    // the dictionary or section is missing, and that lands in the catch below.
    TformSuppAmount dialog(this, wizard_.Dictionary(), &wizard_.Working());
    if (dialog.ShowModal() == mrOk)
      wizard_.SetLabDefaultSize();
  } catch (ZdException& e) {
    ShowError(e, "pbDefaultAmountClick()");
  }
  ShowValues();
}

void TformSupplement::listChoicesClick() {
  if (Showing())
    return;
  wizard_.Pages().choice = listChoices->ItemIndex();
  wizard_.listChoicesClick();
  ShowValues();
}

void TformSupplement::pbUpChoiceClick() {
  // Moving a choice is done by the wizard; the redraw rebuilds the list and its selection from the
  // pages.
  wizard_.pbUpChoiceClick();
  ShowValues();
}

void TformSupplement::pbDownChoiceClick() {
  wizard_.pbDownChoiceClick();
  ShowValues();
}

void TformSupplement::pbSetPropertiesClick() {
  // Nothing opens unless the wizard finds a choice selected.
  if (!wizard_.CheckChoiceSelected())
    return;
  try {
    const int32_t index = wizard_.Pages().choice;
    ZdIniFile copy;
    // The choice dialog works on a copy of the dictionary. Only an OK hands the copy to the
    // wizard, so Cancel leaves the dictionary as it was.
    CopyIniSections(wizard_.Dictionary(), &copy);
    bool ok = false;
    {
      // The dialog numbers choices from 1: list index 0 is choice 1.
      TformAddListSupp dialog(this, &wizard_.Working(), &copy, static_cast<int16_t>(index + 1));
      ok = dialog.ShowModal() == mrOk;
    }
    if (ok)
      wizard_.ChoicePropertiesSaved(copy, index);
  } catch (ZdException& e) {
    ShowError(e, "pbSetPropertiesClick()");
  }
  ShowValues();
}

// ---------------------------------------------------------------------------------- showing the values

void TformSupplement::ShowEdit(TEdit* edit, const TSuppEdit& value) {
  // Text is set only when it differs, so a redraw leaves the cursor and selection of a field being
  // typed in alone.
  if (edit->Text() != value.text)
    edit->SetText(value.text.c_str());
  edit->setEnabled(value.enabled);
}

void TformSupplement::ShowList(TComboBox* combo, const std::vector<std::string>& items, int index) {
  // The items are replaced only when the count or any item differs; otherwise only the index is
  // adjusted.
  bool same = combo->Count() == static_cast<int>(items.size());
  for (int i = 0; same && i < combo->Count(); ++i)
    same = combo->Item(i) == items[static_cast<size_t>(i)];
  if (!same)
    combo->SetItems(items);
  if (combo->ItemIndex() != index)
    combo->SetItemIndex(index);
}

void TformSupplement::ShowGrids() {
  const TSuppPages& p = wizard_.Pages();
  // The content grid: a column of names and one column per definition.
  const int rows = static_cast<int>(p.contentNames.size()) + 1;
  const int cols = static_cast<int>(p.content.size()) + 1;
  if (sgMultivitamin->RowCount() != rows)
    sgMultivitamin->SetRowCount(rows);
  if (sgMultivitamin->ColCount() != cols)
    sgMultivitamin->SetColCount(cols);
  // A cell is written only when its text differs from what it already shows.
  auto set = [](TStringGrid* grid, int col, int row, const std::string& text) {
    if (grid->Cell(col, row) != text)
      grid->SetCell(col, row, text.c_str());
  };
  set(sgMultivitamin, 0, 0, "Supplement");
  // Each content column must hold one value per name, since rows run over contentNames.
  for (int j = 1; j < rows; ++j)
    set(sgMultivitamin, 0, j, p.contentNames[static_cast<size_t>(j - 1)]);
  for (int i = 1; i < cols; ++i) {
    const size_t column = static_cast<size_t>(i - 1);
    set(sgMultivitamin, i, 0, column < p.contentHeaders.size() ? p.contentHeaders[column] : "");
    if (sgMultivitamin->ColWidth(i) < 100)
      sgMultivitamin->SetColWidth(i, 100);
    for (int j = 1; j < rows; ++j)
      set(sgMultivitamin, i, j, p.content[column][static_cast<size_t>(j - 1)]);
  }

  // The daily-amount grid: a code and an amount per response.
  const int amountRows = static_cast<int>(p.amounts.size()) + 1;
  if (sgAmount->RowCount() != amountRows)
    sgAmount->SetRowCount(amountRows);
  set(sgAmount, 0, 0, "Code");
  set(sgAmount, 1, 0, p.amountHeader);
  for (int r = 1; r < amountRows; ++r) {
    const size_t row = static_cast<size_t>(r - 1);
    set(sgAmount, 0, r, row < p.codes.size() ? p.codes[row] : "");
    set(sgAmount, 1, r, p.amounts[row]);
  }
}

void TformSupplement::ShowValues() {
  const TSuppPages& p = wizard_.Pages();
  // Held for the whole redraw; the handlers' Showing() checks stop the change events fired by the
  // sets below from writing back into Pages().
  const opShowing showing(showing_);
  SetCaption(p.caption.c_str());

  // At most one page is visible: the one p.frame names.
  frameType->setVisible(p.frame == opSuppFrame::Type);
  frameDescription->setVisible(p.frame == opSuppFrame::Description);
  frameSeparate->setVisible(p.frame == opSuppFrame::Frequency);
  frameList->setVisible(p.frame == opSuppFrame::Choices);
  frameMultiple->setVisible(p.frame == opSuppFrame::Content);
  frameSingle->setVisible(p.frame == opSuppFrame::Amounts);
  frameMultiDuration->setVisible(p.frame == opSuppFrame::Duration);
  // The navigation buttons are enabled only as the wizard's flags say.
  pbBack->setEnabled(p.back);
  pbNext->setEnabled(p.next);
  pbFinish->setEnabled(p.finish);

  // page 1
  if (listType->ItemIndex() != p.kind)
    listType->SetItemIndex(p.kind);
  // p.helpPanel picks the explanation beside the type list; any other value hides all three
  // panels.
  panMulti->setVisible(p.helpPanel == 0);
  panSingle->setVisible(p.helpPanel == 1);
  panList->setVisible(p.helpPanel == 2);
  // The supplement combo keeps its items unless p.supplements differs from them.
  ShowList(comboSupplement, p.supplements, p.supplement);

  // page 2
  ShowEdit(ebDescription, p.description);
  ShowEdit(ebPage, p.page);
  if (cbSkipQuest->Checked() != p.skip)
    cbSkipQuest->SetChecked(p.skip);
  ShowEdit(ebSkipColumn, p.skipColumn);
  GroupBoxListColumn->setVisible(p.listColumnGroup);
  ShowEdit(ebListNumChoices, p.listNumChoices);
  ShowEdit(ebListStart, p.listStart);

  // page 3
  ShowEdit(ebFreqLength, p.freqLength);
  ShowEdit(ebFreqColumn, p.freqColumn);
  // Formats come from the wizard as a list and an index; ShowList keeps the combo's items when
  // they are unchanged.
  ShowList(comboFreqFormat, p.freqFormats, p.freqFormat);
  GroupBoxAmount->setVisible(p.amountGroup);
  ShowEdit(ebAmountColumn, p.amountColumn);
  ShowEdit(ebNumAmount, p.numAmount);
  GroupBoxType->setVisible(p.typeGroup);
  if (cbType->Checked() != p.type)
    cbType->SetChecked(p.type);
  ShowEdit(ebTypeQuestion, p.typeQuestion);
  ShowEdit(ebTypeColumn, p.typeColumn);
  ShowEdit(ebNumTypeAnswers, p.numTypeAnswers);

  // the choices
  bool sameChoices = listChoices->Count() == static_cast<int>(p.choices.size());
  for (int i = 0; sameChoices && i < listChoices->Count(); ++i)
    sameChoices = listChoices->Item(i) == p.choices[static_cast<size_t>(i)];
  if (!sameChoices) {
    listChoices->Clear();
    for (const std::string& choice : p.choices)
      listChoices->Add(choice.c_str());
  }
  if (listChoices->ItemIndex() != p.choice)
    listChoices->SetItemIndex(p.choice);
  labChoiceName->SetCaption(p.choiceName.c_str());
  labChoiceType->SetCaption(p.choiceType.c_str());
  labChoiceFreq->SetCaption(p.choiceFreq.c_str());
  labChoiceUnit2->SetCaption(p.choiceUnit.c_str());
  labChoiceAmount2->SetCaption(p.choiceAmount.c_str());
  lvMultiAmounts->setVisible(p.multiAmountsVisible);
  // The unit and amount labels show only when the choice has a unit and the multivitamin list is
  // hidden.
  for (TLabel* label : {labChoiceUnit, labChoiceUnit2, labChoiceAmount, labChoiceAmount2})
    label->setVisible(p.choiceUnitShown && !p.multiAmountsVisible);
  // Rebuilt when any name or amount differs; an amount missing from p.multiAmounts is shown as 0.
  bool sameAmounts = lvMultiAmounts->Count() == static_cast<int>(p.multiAmountNames.size());
  for (int i = 0; sameAmounts && i < lvMultiAmounts->Count(); ++i)
    sameAmounts = lvMultiAmounts->Item(i)->Caption() == p.multiAmountNames[static_cast<size_t>(i)] &&
                  i < static_cast<int>(p.multiAmounts.size()) &&
                  lvMultiAmounts->Item(i)->SubItem(0) == p.multiAmounts[static_cast<size_t>(i)];
  if (!sameAmounts) {
    lvMultiAmounts->Clear();
    for (size_t i = 0; i < p.multiAmountNames.size(); ++i) {
      TListItem* item = lvMultiAmounts->AddItem();
      item->SetCaption(p.multiAmountNames[i].c_str());
      item->AddSubItem(i < p.multiAmounts.size() ? p.multiAmounts[i].c_str() : "0");
    }
  }

  // page 4
  labMultiContent->SetCaption(p.contentText.c_str());
  // The maximum is kept at 1 or more to match the minimum. It is set before the value, so the
  // value is not clamped by an old maximum.
  spinTypeDefault->SetMaxValue(std::max(1, p.typeDefaultMax));
  spinTypeDefault->SetValue(p.typeDefault);
  spinTypeDefault->SetEnabled(p.typeDefaultEnabled);
  labDefaultSize->SetCaption(p.defaultSizeText.c_str());
  // The grids are refreshed on every redraw, whichever page is visible.
  ShowGrids();
  if (cbDurationSingle->Checked() != p.durationSingle)
    cbDurationSingle->SetChecked(p.durationSingle);
  ShowEdit(ebSingleDurationCol, p.singleDurationCol);
  ShowList(comboSingleDurationFormat, p.durationFormats, p.singleDurationFormat);
  // The format combo has its own enabled flag, separate from the column field's.
  comboSingleDurationFormat->setEnabled(p.singleDurationFormatEnabled);

  // page 5
  if (cbDurationMulti->Checked() != p.durationMulti)
    cbDurationMulti->SetChecked(p.durationMulti);
  ShowEdit(ebMultiDurationCol, p.multiDurationCol);
  ShowList(comboMultiDurationFormat, p.durationFormats, p.multiDurationFormat);
  comboMultiDurationFormat->setEnabled(p.multiDurationFormatEnabled);

  // Return goes on as the person would: Next while there is a page after this one, else Finish; a page
  // newly shown gives the focus to its first control, one that leaves Return to the wizard.
  TButton* goesOn = opWizardGoesOn(pbNext, pbFinish);
  // The focus moves only when the page changes, so redraws within a page leave it where the person
  // put it.
  if (static_cast<int>(p.frame) != shownFrame_) {
    shownFrame_ = static_cast<int>(p.frame);
    // Page returns nullptr for a frame it does not know, and then the focus is left where it is.
    if (TGroupBox* page = Page(p.frame))
      opFocusPage(page, nullptr, goesOn);
  }
}

TGroupBox* TformSupplement::Page(opSuppFrame frame) const {
  switch (frame) {
    case opSuppFrame::Type: return frameType;
    case opSuppFrame::Description: return frameDescription;
    case opSuppFrame::Frequency: return frameSeparate;
    case opSuppFrame::Choices: return frameList;
    case opSuppFrame::Content: return frameMultiple;
    case opSuppFrame::Amounts: return frameSingle;
    case opSuppFrame::Duration: return frameMultiDuration;
  }
  // Reached only for a value outside the listed frames.
  return nullptr;
}

// ------------------------------------------------------------------------------------ New and Edit

opDialogEnd opOpenSupplement(TformSupplement& form, const opDialogCall& call) {
  // A new question starts from AddSection on the scratch copy; otherwise the given section is
  // edited at its position.
  if (call.isNew)
    form.AddSection(call.scratch);
  else
    form.EditSection(call.section, call.scratch, call.position);
  opDialogEnd end;
  // ok is true only when pbFinishClick closed the wizard, since it is the only place that sets
  // mrOk.
  end.ok = form.ShowModal() == mrOk;
  return end;
}
