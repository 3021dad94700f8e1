// The supplement wizard's window ("Supplement Question Wizard"): one page at a time for a multivitamin, a
// single supplement or a supplement list question, with its grids and spin field. The pages' values and all
// the logic are the wizard's (TSupplementWizard); the window shows them and hands the person's changes back.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "TGrids.h"
#include "TLists.h"
#include "TPickers.h"
#include "opSuppWizard.h"

class ZdException;

class ZdIniFile;
class ZdIniSection;
struct opDialogCall;
struct opDialogEnd;

class TformSupplement : public TForm {
public:
  explicit TformSupplement(QWidget* owner);

  // page 1
  TGroupBox* frameType;
  TListBox* listType;
  TPanel* panMulti;
  TPanel* panSingle;
  TPanel* panList;
  TLabel* labMulti;
  TLabel* labSingle;
  TLabel* labList;
  TLabel* labSupplement;
  TComboBox* comboSupplement;
  TButton* pbSupplements;

  // page 2
  TGroupBox* frameDescription;
  TLabel* labDescription;
  TEdit* ebDescription;
  TLabel* labPage;
  TEdit* ebPage;
  TGroupBox* GroupBoxSkip;
  TCheckBox* cbSkipQuest;
  TLabel* labSkipColumn;
  TEdit* ebSkipColumn;
  TGroupBox* GroupBoxListColumn;
  TLabel* labListNumChoices;
  TEdit* ebListNumChoices;
  TLabel* labListStart;
  TEdit* ebListStart;

  // page 3, frequency
  TGroupBox* frameSeparate;
  TGroupBox* GroupBoxFreq;
  TLabel* labFreqLength;
  TEdit* ebFreqLength;
  TLabel* labFreqColumn;
  TEdit* ebFreqColumn;
  TLabel* labFreqFormat;
  TComboBox* comboFreqFormat;
  TGroupBox* GroupBoxAmount;
  TLabel* labAmountColumn;
  TEdit* ebAmountColumn;
  TLabel* labNumAmount;
  TEdit* ebNumAmount;
  TGroupBox* GroupBoxType;
  TCheckBox* cbType;
  TLabel* labTypeQuestion;
  TEdit* ebTypeQuestion;
  TLabel* labTypeColumn;
  TEdit* ebTypeColumn;
  TLabel* labNumTypeAnswers;
  TEdit* ebNumTypeAnswers;

  // page 3, choices of a list
  TGroupBox* frameList;
  TListBox* listChoices;
  TButton* pbUpChoice;
  TButton* pbDownChoice;
  TGroupBox* GroupBoxProperties;
  TLabel* labChoiceNameCaption;
  TLabel* labChoiceName;
  TLabel* labChoiceTypeCaption;
  TLabel* labChoiceType;
  TLabel* labChoiceFreqCaption;
  TLabel* labChoiceFreq;
  TLabel* labChoiceUnit;
  TLabel* labChoiceUnit2;
  TLabel* labChoiceAmount;
  TLabel* labChoiceAmount2;
  TListView* lvMultiAmounts;
  TButton* pbSetProperties;

  // page 4, content of a multivitamin
  TGroupBox* frameMultiple;
  TLabel* labMultiContent;
  TStringGrid* sgMultivitamin;
  TLabel* labTypeDefault;
  TCSpinEdit* spinTypeDefault;
  TLabel* labTypeDefaultNote;
  TButton* pbAddSuppToMulti;

  // page 4, daily amounts of a single supplement
  TGroupBox* frameSingle;
  TLabel* labAmountGrid;
  TStringGrid* sgAmount;
  TLabel* labDefaultSize;
  TButton* pbDefaultAmount;
  TGroupBox* GroupBoxSingleDuration;
  TCheckBox* cbDurationSingle;
  TLabel* labSingleDurationCol;
  TEdit* ebSingleDurationCol;
  TLabel* labSingleDurationFormat;
  TComboBox* comboSingleDurationFormat;

  // page 5, time period of a multivitamin
  TGroupBox* frameMultiDuration;
  TCheckBox* cbDurationMulti;
  TLabel* labMultiDurationCol;
  TEdit* ebMultiDurationCol;
  TLabel* labMultiDurationFormat;
  TComboBox* comboMultiDurationFormat;

  TButton* pbCancel;
  TButton* pbBack;
  TButton* pbNext;
  TButton* pbFinish;

  // The two entries: the wizard stands on page 1 (new) or 2 (edit); the caller then shows it modally.
  void AddSection(ZdIniFile* scratch);
  void EditSection(ZdIniSection* section, ZdIniFile* scratch, int32_t position = -1);

  TSupplementWizard& Wizard() { return wizard_; }

  void listTypeClick();
  void cbSkipQuestClick();
  void cbTypeClick();
  void ebNumTypeAnswersChange();
  void cbDurationSingleClick();
  void cbDurationMultiClick();
  void pbNextClick();
  void pbBackClick();
  void pbFinishClick();
  void pbCancelClick();
  // The estimates dialog (pages 1 and 4), the default amount (amounts page) and the choices page.
  void pbSupplementsClick();
  void pbDefaultAmountClick();
  void listChoicesClick();
  void pbUpChoiceClick();
  void pbDownChoiceClick();
  void pbSetPropertiesClick();

  // Shows the wizard's values in the controls.
  void ShowValues();

private:
  void ShowEdit(TEdit* edit, const TSuppEdit& value);
  void ShowList(TComboBox* combo, const std::vector<std::string>& items, int index);
  void ShowGrids();
  // A change of a control by the person, handed to the wizard; changes made while showing are not.
  bool Showing() const { return showing_; }

  // The convention's error box for a handler: its call path line, the call path as text, the message as
  // caption.
  void ShowError(ZdException& e, const char* handler);

  // The group box of a page.
  TGroupBox* Page(opSuppFrame frame) const;

  TSupplementWizard wizard_;
  bool showing_ = false;
  // The page shown last: one newly shown takes the focus on its first control.
  int shownFrame_ = 0;
};

// New and Edit of a supplement variable: the editor's wizard on the call's scratch copy, shown modally.
opDialogEnd opOpenSupplement(TformSupplement& form, const opDialogCall& call);
