// The food question wizard's window (TformFoodQuest): the pages of a food, food list, food type, food group
// or open food list question as group boxes shown one at a time, with Back, Next, Finish and Cancel. The
// window shows what its model (TFoodQuestEdit) holds and hands the controls' contents back to it before
// each step; the food searches it opens are the database food search dialog.
#pragma once

#include <functional>
#include <string>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opFoodQuestEdit.h"
#include "opVariableCommands.h"

class TEditorContext;

class TformFoodQuest : public TForm {
  Q_OBJECT
public:
  TformFoodQuest(QWidget* owner, TEditorContext& context);

  // Opening (the model's operations, then the window shows their result).
  void AddSection(ZdIniFile* qdd);
  void EditSection(uint8_t mode, const ZdIniSection* section, ZdIniFile* qdd, int32_t position = -1);
  void SetDBCounts(int16_t ageGroups, int16_t sexGroups, int16_t servingSizes, int16_t firstSexCode);

  TFoodQuestEdit& Model() { return model_; }
  // The group box of a page.
  TGroupBox* Frame(opFoodFrame frame) const;

  // Navigation.
  TButton* pbCancel;
  TButton* pbBack;
  TButton* pbNext;
  TButton* pbFinish;

  // Page 1.
  TGroupBox* frameTypeQuest;
  TListBox* listQuestType;
  TPanel* panFreq;
  TPanel* panType;
  TPanel* panAdd;
  TPanel* panSummary;
  TPanel* panOpen;

  // The description page.
  TGroupBox* frameDescription;
  TEdit* ebName;
  TEdit* ebPageNum;
  TGroupBox* frameSkip;
  TLabel* labSkipQuest1;
  TLabel* labSkipQuest2;
  TCheckBox* cbSkipQuest;
  TEdit* ebSkipColumn;
  TGroupBox* groupboxSummaryFreq;
  TEdit* ebSummaryFreqColumn;
  TComboBox* comboSummaryFreqFormat;
  TGroupBox* frameOpenColumn;
  TEdit* ebOpenLength;
  TEdit* ebOpenStartColumn;
  TGroupBox* frameOpenFreq;
  TEdit* ebOpenFreq;
  TComboBox* cbOpenServingSize;

  // How varieties are selected.
  TGroupBox* frameSelectFoods;
  TRadioGroup* rgSelectFoods;

  // Frequency and serving size.
  TGroupBox* frameFreqSize;
  TGroupBox* frameFrequency;
  TEdit* ebFreqLength;
  TEdit* ebFreqColumn;
  TComboBox* comboFreqFormat;
  TComboBox* comboSeason;
  TGroupBox* groupboxAddFreq;
  TComboBox* comboFoodQuests;
  TRadioButton* rbAllBaseFreq;
  TRadioButton* rbPropBaseFreq;
  TEdit* ebAddFoodPropCol;
  TComboBox* comboAddFoodDefaultProp;
  TGroupBox* frameSize;
  TCheckBox* cbSizePart;
  TEdit* ebSizeColumn;
  TComboBox* comboSizeFormat;

  // One database food.
  TGroupBox* frameOneFoodName;
  TListBox* lbOneFoodName;
  TButton* pbSelectOneFood;

  // The proportion algorithm.
  TGroupBox* frameProp;
  TListBox* lbPropAlg;
  TGroupBox* frameAlg_Standard;
  TGroupBox* frameAlg_Type;
  TGroupBox* frameAlg_Combos;
  TGroupBox* frameAlg_Split;

  // A single food chosen from a list.
  TGroupBox* frameListFoods;
  TEdit* ebListColumn;
  TListBox* listFoods;
  TButton* pbAddList;
  TButton* pbDeleteList;
  TButton* pbUpList;
  TButton* pbDownList;
  TButton* pbSetDefault;

  // The columns of a Food List Question.
  TGroupBox* frameListColumns;
  TEdit* ebFoodListLength;
  TEdit* ebFoodListColumn;
  TRadioButton* rbListSetSize;
  TComboBox* comboListSetSize;
  TRadioButton* rbListAskSize;
  TComboBox* comboListSizeFormat;

  // Standard proportions.
  TGroupBox* frameStdProp;
  TListView* lvStdProps;
  TButton* pbAddStdProp;
  TButton* pbEditStdProp;
  TButton* pbDeleteStdProp;
  TRadioButton* rbAdjustTo1;
  TRadioButton* rbAddToOther;
  TListBox* lbOtherFood;
  TButton* pbSelectOtherFood;

  // The Food Type Question of a food question.
  TGroupBox* frameGetFoodType;
  TComboBox* comboFoodTypes;

  // Soda proportions.
  TGroupBox* frameSodaPropQuests;
  TEdit* ebSodaCol[3];
  TComboBox* comboSodaDefault[3];
  TEdit* ebSodaText[3];
  TEdit* ebSodaAlt[3];

  // Split proportions.
  TGroupBox* frameSplitProp;
  TListView* lvSplitProps;
  TButton* pbAddSplitProp;
  TButton* pbEditSplitProp;
  TButton* pbDeleteSplitProp;

  // The choices of a Food List Question.
  TGroupBox* frameListProperties;
  TListBox* listChoices;
  TButton* pbRenameChoice;
  TButton* pbUpChoice;
  TButton* pbDownChoice;
  TGroupBox* groupboxChoiceProperties;
  TCheckBox* cbDefaultChoice;
  TLabel* labChoiceSizeCol;
  TEdit* ebChoiceSizeCol;
  TEdit* ebChoiceFoodType;
  TListBox* listChoiceFoods;
  TButton* pbSelectChoiceFoods;

  // The foods of the food types.
  TGroupBox* frameTypeFoods;
  TListView* lvTypeFoods;
  TButton* pbSelectTypeFood;

  // A stand-alone Food Type Question.
  TGroupBox* frameFoodTypeProps;
  TListView* lvFoodTypeProps;
  TButton* pbAddFoodTypeProp;
  TButton* pbEditFoodTypeProp;
  TButton* pbDeleteFoodTypeProp;
  TRadioButton* rbTypeAdjustTo1;
  TRadioButton* rbTypeAddToOther;
  TEdit* ebTypeOtherFoodText;

  // A food group.
  TGroupBox* frameSummaryFoods;
  TCheckBox* cbAdjustGroup;
  TRadioButton* rbGroupIncreaseAll;
  TRadioButton* rbGroupAddOther;
  TListBox* lbGroupOther;
  TButton* pbSelectGroupOther;
  TListBox* listSummaryFoods;
  TButton* pbAddSummaryFood;
  TButton* pbDeleteSummaryFood;

  // An open food list.
  TGroupBox* frameOpenFoods;
  TLabel* labOpenStart;
  TLabel* labNumOpenChoices;
  TListView* lvOpenFoods;
  TButton* Button1;
  TButton* Button2;
  TButton* pbMoveUp;
  TButton* pbMoveDown;

  // The handlers, each between the controls read into the model and the model shown again.
  void pbNextClick();
  void pbBackClick();
  void pbFinishClick();

  // Reads the controls into the model's values; shows the model's values and state in the controls.
  void ReadControls();
  void ShowModel();

private:
  // Runs a step of the model between reading the controls and showing the result; nothing while the
  // window itself is filling its controls.
  void Step(const std::function<void()>& body);
  void BuildPages();
  // Reads (toControls false) or shows (true) every control's value.
  void Exchange(bool toControls);

  // Notes every change the person makes in the pages (typing, choosing, ticking, the pages' buttons), so
  // that Cancel, Escape and the close box ask before they drop it.
  void WatchForChanges();
  void MarkChanged() {
    if (!showing_)
      changed_ = true;
  }
  // The question before the wizard closes without filing: true when it may close.
  bool CancelQuery();
  // The question as opened: nothing changed yet.
  void ForgetChanges();

  TEditorContext& context_;
  TFoodQuestEdit model_;
  bool showing_ = false;
  opFoodFrame shownFrame_ = opFoodFrame::None;
  bool changed_ = false;
  bool listsTouched_ = false;
  int32_t openedKind_ = 0;
  int32_t openedAlgorithm_ = -1;
};

// New and Edit of a food variable: the wizard on the call's scratch copy, shown modally.
opDialogEnd opOpenFoodQuest(TformFoodQuest& wizard, const opDialogCall& call);
