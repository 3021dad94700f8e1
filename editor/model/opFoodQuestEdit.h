// The food question wizard without a window: what its pages show (one value per control), its state
// (mode, question kind, pages and how far the person went), the navigation between the pages, the page
// loaders that fill the values from the edited section, the writers that put the values back into it, and
// the filing of the finished section into the scratch dictionary. The wizard's window renders these values
// and hands its controls' contents back before each step; boxes go through the window services and food
// searches through the picker it installs.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "opVerify.h"

class opPickListReader;

class TEditListEdit;
class TEditorContext;
class TPropDialogEdit;
enum class opPropDialog;
class ZdException;
class ZdIniFile;
class ZdIniSection;

// -------------------------------------------------------------------------------- what the pages show

struct TFqEdit {
  std::string text;
  bool enabled = true;
  bool visible = true;
};

struct TFqCheck {
  bool checked = false;
  bool enabled = true;
};

struct TFqCombo {
  std::vector<std::string> items;
  int32_t index = -1;
  bool enabled = true;
  // The chosen item's text, empty for none.
  std::string Text() const;
  // Empties the items and the choice.
  void Clear() {
    items.clear();
    index = -1;
  }
};

// A list box: its lines, which are selected, and the line that has the focus (the selected line of a
// single-selection list).
struct TFqList {
  std::vector<std::string> items;
  std::vector<bool> selected;
  int32_t itemIndex = -1;

  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  void Add(const std::string& text);
  void Delete(int32_t index);
  void Clear();
  int32_t SelCount() const;
  bool IsSelected(int32_t index) const;
  // Selects exactly that line (none for an index outside the list) and gives it the focus.
  void SelectOnly(int32_t index);
};

// A row of a list view: its caption (first column) and the further columns, hidden ones included.
struct TFqRow {
  std::string caption;
  std::vector<std::string> subItems;
  std::string SubItem(size_t index) const { return index < subItems.size() ? subItems[index] : std::string(); }
};

struct TFqRows {
  std::vector<TFqRow> rows;
  int32_t selected = -1;
  int32_t focused = -1;

  int32_t Count() const { return static_cast<int32_t>(rows.size()); }
  void Clear() {
    rows.clear();
    selected = -1;
    focused = -1;
  }
};

struct TFqButton {
  bool enabled = true;
};

// The contents of every control of the wizard's pages, under the controls' names.
struct TFoodQuestValues {
  TFoodQuestValues();

  // Page 1: the kind of question.
  int32_t listQuestType = 0;

  // The description page.
  TFqEdit ebName;
  TFqEdit ebPageNum;
  TFqCheck cbSkipQuest;
  std::string cbSkipQuestCaption;
  std::string labSkipQuest1;
  std::string labSkipQuest2;
  TFqEdit ebSkipColumn;
  TFqEdit ebSummaryFreqColumn;
  TFqCombo comboSummaryFreqFormat;
  TFqEdit ebOpenLength;
  TFqEdit ebOpenStartColumn;
  TFqEdit ebOpenFreq;
  TFqCombo cbOpenServingSize;

  // How varieties are selected.
  int32_t rgSelectFoods = 0;

  // Frequency and serving size.
  TFqEdit ebFreqLength;
  TFqEdit ebFreqColumn;
  TFqCombo comboFreqFormat;
  TFqCombo comboSeason;
  TFqCombo comboFoodQuests;
  TFqCheck rbAllBaseFreq;
  TFqCheck rbPropBaseFreq;
  TFqEdit ebAddFoodPropCol;
  TFqCombo comboAddFoodDefaultProp;
  TFqCheck cbSizePart;
  TFqEdit ebSizeColumn;
  TFqCombo comboSizeFormat;

  // One database food.
  std::string lbOneFoodName;

  // The proportion algorithm.
  int32_t lbPropAlg = -1;

  // A single food chosen from a list.
  TFqList listFoods;
  TFqEdit ebListColumn;
  TFqButton pbDeleteList;
  TFqButton pbSetDefault;
  TFqButton pbUpList;
  TFqButton pbDownList;

  // The columns of a Food List Question.
  TFqEdit ebFoodListLength;
  TFqEdit ebFoodListColumn;
  TFqCheck rbListSetSize;
  TFqCheck rbListAskSize;
  TFqCombo comboListSetSize;
  TFqCombo comboListSizeFormat;

  // Standard proportions.
  TFqRows lvStdProps;
  TFqCheck rbAdjustTo1;
  TFqCheck rbAddToOther;
  std::string lbOtherFood;
  TFqButton pbSelectOtherFood;
  TFqButton pbEditStdProp;
  TFqButton pbDeleteStdProp;

  // A Food Type Question's proportions.
  TFqCombo comboFoodTypes;

  // Soda proportions: three rows of column, default, what is asked and its opposite.
  TFqEdit ebSodaCol[3];
  TFqCombo comboSodaDefault[3];
  TFqEdit ebSodaText[3];
  TFqEdit ebSodaAlt[3];

  // Split proportions.
  TFqRows lvSplitProps;
  TFqButton pbEditSplitProp;
  TFqButton pbDeleteSplitProp;

  // The choices of a Food List Question.
  TFqList listChoices;
  std::string groupboxChoiceProperties;
  std::string labChoiceSizeCol;
  TFqEdit ebChoiceSizeCol;
  TFqEdit ebChoiceFoodType;
  TFqCheck cbDefaultChoice;
  TFqList listChoiceFoods;

  // The foods of the food types (soda combinations or a Food Type Question's types).
  TFqRows lvTypeFoods;

  // A stand-alone Food Type Question.
  TFqRows lvFoodTypeProps;
  TFqCheck rbTypeAdjustTo1;
  TFqCheck rbTypeAddToOther;
  TFqEdit ebTypeOtherFoodText;
  TFqButton pbEditFoodTypeProp;
  TFqButton pbDeleteFoodTypeProp;

  // A food group.
  TFqCheck cbAdjustGroup;
  TFqCheck rbGroupIncreaseAll;
  TFqCheck rbGroupAddOther;
  std::string lbGroupOther;
  TFqButton pbSelectGroupOther;
  TFqButton pbDeleteSummaryFood;
  TFqList listSummaryFoods;

  // An open food list.
  std::string labOpenStart;
  std::string labNumOpenChoices;
  TFqRows lvOpenFoods;
};

// ------------------------------------------------------------------------------------- pages and state

// The pages: group boxes of the window, one shown at a time.
enum class opFoodFrame : uint8_t {
  None,
  TypeQuest,
  Description,
  SelectFoods,
  FreqSize,
  OneFoodName,
  Prop,
  ListFoods,
  ListColumns,
  StdProp,
  GetFoodType,
  SodaPropQuests,
  SplitProp,
  ListProperties,
  TypeFoods,
  FoodTypeProps,
  SummaryFoods,
  OpenFoods,
};
// The group box's name ("frameTypeQuest", ...), empty for None.
const char* opFoodFrameName(opFoodFrame frame);

// The question kinds of page 1, in the order of listQuestType.
enum : uint8_t { fkFrequency = 0, fkFoodType = 1, fkAddFood = 2, fkSummary = 3, fkOpenList = 4 };
// The section types the wizard edits, as the modes of EditSection; 5 while the section is new.
enum : uint8_t { fmFoodQuestion = 0, fmFoodList = 1, fmFoodType = 2, fmFoodGroup = 3, fmOpenFood = 4, fmNew = 5 };

// The section type of a mode ("Food Question", ...; empty for none).
const char* opFoodSectionType(uint8_t mode);

// The items of listQuestType, rgSelectFoods and lbPropAlg.
const std::vector<std::string>& opQuestTypeItems();
const std::vector<std::string>& opSelectFoodsItems();
const std::vector<std::string>& opPropAlgItems();
// The default proportion texts of the drop-downs ("0.0" ... "1.0").
const std::vector<std::string>& opDefaultPropItems();

struct TFoodWizardState {
  int16_t currentPage = 1;
  int16_t lastPage = 7;
  int16_t currentChoice = -1;
  uint8_t mode = fmNew;
  int16_t highestPage = 0;
  uint8_t questionKind = fkFrequency;
  // The kind shown before the last change on page 1, and the variable type its columns were recorded under.
  int16_t previousKind = -1;
  uint8_t recordedType = 0;
  int16_t ageGroups = 0;
  int16_t sexGroups = 0;
  int16_t servingSizes = 0;
  int16_t firstSexCode = -1;

  // What the window shows.
  opFoodFrame frame = opFoodFrame::None;
  bool frameFrequency = true;
  bool groupboxAddFreq = false;
  bool frameSkip = true;
  bool frameSize = true;
  bool groupboxSummaryFreq = false;
  bool frameOpenColumn = false;
  bool frameOpenFreq = false;
  // The description panel of page 1 (the question kind shown) and the example panel of the proportion
  // algorithms (-1: none).
  int32_t descriptionPanel = 0;
  int32_t algorithmPanel = -1;
  std::string caption = "Food Question Wizard";
  // The control that gets the input focus when the page is shown, empty for none.
  std::string focus;
  bool pbBack = false;
  bool pbNext = true;
  bool pbFinish = false;
  // A refused change of kind: Next stays disabled until the wizard is cancelled.
  bool nextRefused = false;
};

// -------------------------------------------------------------------------------- rules without state

// The last page of a path: kinds 1, 3 and 4: 3; kinds 0 and 2: 5, with variety method 1 6 (7 for the Food
// Type and soda algorithms), with variety method 3 6; any other kind 1.
int16_t opFoodPageCount(uint8_t kind, int32_t variety, int32_t algorithm);
// The page group box shown as page `page` of a path; None where the path has no such page.
opFoodFrame opFoodPageFrame(uint8_t kind, int32_t variety, int32_t algorithm, int16_t page);

// The Food ID of a food text: a leading '*' dropped, blanks trimmed, cut at the first blank; what is left
// must be digits (a Food ID of 16 bits), else "Error calling GetFoodID".
int16_t GetFoodID(const char* text);

// Moves the selected lines one place up (or down) as one block in their order, keeping them selected; a
// selected first (last) line stays where it is.
void MoveListFoods(TFqList& list, bool up);
// Which of the single-choice list's buttons apply: Delete with a selection, Set Default with exactly one
// selected line, Up (Down) when a selected line has an unselected line above (below) it.
void EnableListButtons(TFoodQuestValues& values);

// The captions of the soda food rows: row r combines, for each question j in order, its opposite when bit
// (n - 1 - j) of r is set, else what it asks, joined with "; ".
std::vector<std::string> opSodaCaptions(const std::vector<std::string>& asked, const std::vector<std::string>& opposites);

// The key filters of the wizard's fields: a key set to 0 is dropped. Column and number fields take digits
// and backspace; the weekly frequency also one decimal point (a second one only over a selection that holds
// the first); the frequency length only 1 and 2 (and backspace).
void opValidIntKey(char& key);
void opValidFloatKey(char& key, const std::string& text, const std::string& selected);
void opFreqLengthKey(char& key);

// Whether a food group's "Up Adjust Option" means the difference goes to the other food, as the analysis
// reads it.
bool opGroupAddsOther(const char* option);

// The database food picker: shown with single or multiple selection and a caption (null: its default);
// true when the person chose, with the chosen pick-list line (or lines joined with '~') in selection.
using opFoodPicker = std::function<bool(bool multiple, const char* caption, std::string& selection)>;
// The dialogs the pages open, shown modally by the wizard's window (answered by tests): a proportion dialog
// (true: closed with OK), the list-choice dialog of a choice (its text given) and the rename dialog (the
// text changed in place on OK).
using opPropDialogRunner = std::function<bool(TPropDialogEdit& dialog)>;
using opEditListRunner = std::function<bool(TEditListEdit& dialog, const std::string& choiceText)>;
using opRenameRunner = std::function<bool(const std::string& caption, std::string& text)>;

// ------------------------------------------------------------------------------------------ the wizard

class TFoodQuestEdit {
public:
  // The context gives the food names (the pick list), the database's dimensions are handed over by
  // SetDBCounts, and GetColumns tells whether the edited section already holds columns.
  explicit TFoodQuestEdit(TEditorContext& context);
  ~TFoodQuestEdit();
  TFoodQuestEdit(const TFoodQuestEdit&) = delete;
  TFoodQuestEdit& operator=(const TFoodQuestEdit&) = delete;

  // ----------------------------------------------------------------------------------- opening
  void SetDBCounts(int16_t ageGroups, int16_t sexGroups, int16_t servingSizes, int16_t firstSexCode);
  void SetFoodPicker(opFoodPicker picker) { picker_ = std::move(picker); }
  void SetPropDialog(opPropDialogRunner runner) { propDialog_ = std::move(runner); }
  void SetEditListDialog(opEditListRunner runner) { editList_ = std::move(runner); }
  void SetRenameDialog(opRenameRunner runner) { rename_ = std::move(runner); }
  // A new food variable in the scratch dictionary: page 1 shown.
  void AddSection(ZdIniFile* qdd);
  // An existing one, taken out of the scratch dictionary by the opener (from position, -1 when not
  // known), where Finish files it back; mode as its section type. A section without lines raises
  // "Error calling Edit Section".
  void EditSection(uint8_t mode, const ZdIniSection* section, ZdIniFile* qdd, int32_t position = -1);

  TFoodQuestValues& Values() { return values_; }
  const TFoodQuestValues& Values() const { return values_; }
  TFoodWizardState& State() { return state_; }
  const TFoodWizardState& State() const { return state_; }
  ZdIniSection& Section() { return *section_; }
  ZdIniFile* Dictionary() const { return qdd_; }
  TVerify& ColumnMap() { return *map_; }
  const std::vector<int32_t>& BaseFoodQuestionIDs() const { return baseIds_; }
  // Whether the edited section is still new ("New Section").
  bool IsNewSection() const;

  // ---------------------------------------------------------------------------------- handlers
  // Each catches the failures of the library, adds its own call-path line and shows them in a box (call
  // path as text, message as caption); the wizard keeps its page.
  void pbNextClick();
  void pbBackClick();
  // True when the final check passed and the section is filed: the window closes with OK.
  bool pbFinishClick();
  void listQuestTypeClick();
  void rgSelectFoodsClick();
  void lbPropAlgClick();
  void cbSkipQuestClick();
  void cbSizePartClick();
  void rbPropBaseFreqClick();
  void rbAllBaseFreqClick();
  void pbSelectOneFoodClick() { SelectOneFood(false); }
  void pbSelectGroupOtherClick() { SelectOneFood(true); }
  void cbAdjustGroupClick();
  void rbListSetSizeClick();
  void EnableListSize();
  void comboListSetSizeChange();
  // "Is Default" of the selected choice, written at once.
  void cbDefaultChoiceClick();
  void pbUpListClick();
  void pbDownListClick();
  void listFoodsClick() { EnableListButtons(values_); }
  // The open food list's rows.
  void AddVar();
  void DeleteVar();
  void pbMoveUpClick() { MoveOpenFoodChoice(true); }
  void pbMoveDownClick() { MoveOpenFoodChoice(false); }
  void MoveOpenFoodChoice(bool up);

  // The proportion, list, choice and group pages; each shows its own failures.
  void lvStdPropsClick();
  void rbAdjustTo1Click();
  void rbAddToOtherClick();
  void pbSelectOtherFoodClick();
  void pbAddStdPropClick();
  void pbEditStdPropClick();
  void pbDeleteStdPropClick();
  void lvSplitPropsClick();
  void pbAddSplitPropClick();
  void pbEditSplitPropClick();
  void pbDeleteSplitPropClick();
  void lvFoodTypePropsSelectItem();
  void pbAddFoodTypePropClick();
  void pbEditFoodTypePropClick();
  void pbDeleteFoodTypePropClick();
  void pbSelectTypeFoodClick();
  void pbAddListClick();
  void pbDeleteListClick();
  void pbSetDefaultClick();
  void listChoicesClick();
  void pbSelectChoiceFoodsClick();
  void pbRenameChoiceClick();
  void pbUpChoiceClick() { MoveChoice(true); }
  void pbDownChoiceClick() { MoveChoice(false); }
  // Swaps the selected choice with the one above (below); its keys follow at the next change of choice.
  void MoveChoice(bool up);
  // The keys of choice `from` given to choice `to` (its own removed first).
  void ChangeChoiceKey(int32_t from, int32_t to);
  void listSummaryFoodsClick();
  void pbAddSummaryFoodClick();
  void pbDeleteSummaryFoodClick();

  // ------------------------------------------------------------------- navigation (no box of its own)
  void ResetWizard();
  void ClearAll();
  void SetQuestTypeFromMode();
  // Shows the description panel of the kind chosen in listQuestType and sets the question kind.
  void SelectPanel();
  void SetPageCount();
  bool IsNewPage() const { return state_.highestPage < state_.currentPage; }
  void SetFrame(bool forward);
  // The section type Finish files the variable as (a mode of EditSection), from the kind and the variety
  // method chosen.
  uint8_t FinishedMode() const;
  // A food question that others take their frequency from ("Shared Freq Question") may only end as a food
  // question with a frequency of its own; anything else is refused with a box naming them. True when it may.
  bool CheckSharedFrequency();
  void SetSectionInQDD();
  void OpenFoodProcess();
  void LoadComboFoodQuests();
  void LoadComboFoodTypes(int32_t selected);
  void LoadComboFreqFormats();
  void LoadComboSizeFormat();
  void LoadComboSeasonFormats();
  void EnableBaseFreqProp();
  void SelectOneFood(bool groupOther);
  // The picker's result: the chosen line(s), or text after Cancel or a failure (which is shown).
  std::string GetFoodList(const std::string& text, bool multiple, const char* caption);

  // --------------------------------------------------------------------------------- loaders
  void LoadDescription();
  void LoadSkip();
  void LoadOpenColumns();
  void LoadOpenFoods();
  void LoadFreqSize(bool firstTime);
  void LoadSize();
  void LoadFoodNames();
  void LoadAllProps();
  void SetListPropIndex(int16_t algorithm, int32_t foodType);
  void Load_S_Props(int16_t algorithm);
  void LoadSodaProps();
  void LoadFoodTypeProps();
  void LoadListColumns();
  void LoadListProperties();
  void LoadChoiceProperties(int32_t choice);
  void LoadSummaryFoods();
  // Whether the edited section is a list of choices (a Food List Question, or a section switched to one
  // whose list columns are stored).
  bool IsListOfChoices() const;
  int32_t GetSelectFoodIndex() const;
  int32_t GetPropAlgIndex() const;

  // ------------------------------------------------------------------------ writers and removals
  void RemoveFoodLines();
  void RemovePropLines();
  void RemoveChoiceLines(int32_t choice);
  // Appends the keys of the choice's lines (its foods, food type, list size, text and default).
  void ChoiceKeys(int32_t choice, std::vector<std::string>& keys) const;
  void RemoveListSizeLines();
  // "Prop Default Code" + i of a proportion question; a default of 0 is not added to an edited section that
  // had none for it.
  void SetPropDefault(int32_t i, int32_t code);
  void UpdateStd();
  void UpdateSplitProp();
  void UpdateSodaFoods();
  void UpdateTypeFoods();
  void UpdateListProp();
  void UpdateTypeSection();
  bool UpdateChoiceProperties(int32_t choice);
  void ChangeOpenChoiceKey(int32_t a, int32_t b);
  // The description keys ("Description", "Page", and "Yes/No Column", or an open list's "Start Column" and
  // "Length") and the frequency, Add Food and serving-size keys of the frequency page.
  void SetDescription();
  void SetFreqSize();

  // ---------------------------------------------------------------------------- row operations
  // The list rows of a proportion question: standard, split, food type.
  TFqRow StdPropRow(int16_t column, int32_t defaultIndex, const std::string& food) const;
  TFqRow SplitPropRow(int16_t column, int32_t defaultIndex, const std::string& mainFood, const std::string& alternate,
                      bool isSplit) const;
  TFqRow FoodTypePropRow(int16_t column, int32_t defaultIndex, const std::string& description) const;
  void AddStdProp(int16_t column, int32_t defaultIndex, const std::string& food);
  void AddSplitProp(int16_t column, int32_t defaultIndex, const std::string& mainFood, const std::string& alternate,
                    bool isSplit);
  void AddFoodTypeProp(int16_t column, int32_t defaultIndex, const std::string& description);
  void AddSodaQuest(int16_t column, int32_t defaultIndex, const std::string& text, const std::string& opposite,
                    int32_t row);
  void AddSodaFood(const std::string& food);
  // The rows of the food types: the soda combinations, or the types of the chosen Food Type Question.
  void AdjustSodaFoods();
  void AdjustFoodTypeFoods();
  // The choices of a Food List Question fitted to its number of choices, its size keys rewritten.
  void AdjustFoodListFoods();
  // Empties the edited section and files it as new, with the description and frequency written again.
  void SwitchQuestType();

  // ---------------------------------------------------------------------------------- columns
  // Claims count columns from first for the edited section (NewSectionColumn); an insertion makes every
  // page reload. outcome (when given) receives the claim's outcome code.
  bool CallCheckNewColumn(int16_t first, ColumnType purpose, const char* description, int16_t count, char* outcome);
  // After a choice left the size column `column`, held as "Size Column" + list: when no choice uses that
  // number any more, the column goes to the Empty Fields (when no other variable uses it) and the later
  // size-column numbers move down.
  void FreeUnusedSizeCol(int32_t list, int32_t column);
  // Gives back count columns from start that the edited section no longer uses, after the column edits'
  // Yes/No/Cancel question; a Yes makes every page reload. Returns the answer.
  int ReleaseColumns(int16_t start, int16_t count);
  // A column the section moved away from, which no other variable uses, goes to the Empty Fields after a
  // warning.
  void NoLongerUsed(int16_t column);
  // Before the selected proportion row is deleted: its column, when no other variable (nor, with
  // sameColumnKeeps, another row) uses it, is offered back; a Yes lowers the later rows' columns.
  int ReleasePropRow(TFqRows& rows, bool sameColumnKeeps);
  // The selected row of the standard or food type proportions edited through the proportion dialog.
  void EditPropRow(TFqRows& rows, opPropDialog kind);
  // The selected proportion row released (see ReleasePropRow) and deleted; the release's answer, or
  // opAnswerCancel when no row is selected or the release is cancelled and the row stays.
  int DeletePropRow(TFqRows& rows, bool sameColumnKeeps);

  // ----------------------------------------------------------------------------------- checks
  // The checks of Next and Finish: each writes its page's keys into the edited section when it passes.
  bool CheckName();
  bool CheckDescription();
  bool CheckSummaryFrequency();
  bool CheckOpenDescription();
  bool CheckSelectFoods();
  bool CheckFreqSize();
  bool CheckPropAlg();
  bool CheckListColumns();
  bool CheckSodaPropCols();
  bool CheckFoods();
  bool CheckFoodTypeProps();
  bool CheckSummaryFoods();
  // An adjusting group's foods (members) against every other adjusting group of the scratch dictionary, read
  // as the analysis reads them: a food in two of them is refused with the other group's name and the foods.
  bool CheckAdjustGroups(const std::vector<int16_t>& members);
  bool CheckOpenFoods();
  bool CheckListProperties(int32_t choice);
  bool CheckFoodListQuest();
  // The frequency page's columns: the frequency field's input checks, the serving-size column, the joint
  // claim of frequency and serving size, an Add Food question's proportion and serving-size columns, and
  // the frequency of a question with a list of choices. f2 is the 2nd frequency column (-1: none), skip the
  // skip column (0: none).
  bool CheckFreqColumns(int16_t frequency, int16_t length, int16_t frequency2, int16_t skip);
  bool CheckSizeCol(int16_t frequency, int16_t length, int16_t frequency2, int16_t skip);
  bool CheckAddFSCols();
  bool CheckAddPropSizeCols();
  bool CheckAddFreq();
  bool CheckFreqChange();
  // The Yes/No question about sharing columns other variables use; true for Yes.
  // The question names the variables that use the columns (0 for none).
  bool AskShareColumns(const char* text, int16_t count, std::initializer_list<int16_t> columns);
  // "It is being used as:" and a line per use of the columns by other variables; empty when none.
  std::string ColumnUses(std::initializer_list<int16_t> columns) const;
  // Checks proportion columns (distinct, one run) and claims those the section does not hold already.
  bool CheckPropColumns(const std::vector<int16_t>& columns);
  bool CheckStdFoods();
  bool CheckSplitProps();
  bool CheckTypeFoods(bool soda);
  bool CheckListFoods();

  // The text shown for a default proportion code: "Prop" + code of [Prop Format], else the drop-down's
  // text of the code.
  std::string DefaultText(int32_t code) const;
  // The pick-list line of a Food ID; a loader naming many foods hands in the list it holds open.
  std::string FoodText(int32_t foodId, opPickListReader* names = nullptr) const;

private:
  // The page routines.
  void SetFreqFrame(bool forward);
  void SetTypeFrame(bool forward);
  void SetSummaryFrame(bool forward);
  void SetOpenFrame(bool forward);
  // Shows a page's group box; hides the others.
  void ShowFrame(opFoodFrame frame, const char* focus = nullptr);
  // After a failed check on the way forward: back on the page that was left.
  void StayOnPage();
  void ClearProp();
  void ClearFoodTypeProps();
  // A handler's failure: its call-path line, then the box.
  void ShowFailure(ZdException& e, const char* handler);

  TEditorContext& context_;
  ZdIniFile* qdd_ = nullptr;
  std::unique_ptr<ZdIniSection> section_;
  std::unique_ptr<TVerify> map_;
  std::vector<int32_t> baseIds_;
  // An edited section as it was opened (null for a new one): Finish files its lines that stay at their
  // places, with their comments.
  std::unique_ptr<ZdIniSection> opened_;
  // By position in the list of choices of a Food List Question: whether the choice was in the list as it was
  // opened (true) or was added since. A choice that came without a text needs none; a choice added does.
  std::vector<bool> storedChoices_;
  // Whether the choice at the index (from 0) came with the list as it was opened.
  bool IsStoredChoice(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < storedChoices_.size() && storedChoices_[static_cast<size_t>(index)];
  }
  // Where the edited section stood in the dictionary (-1 for a new one or when not known).
  int32_t openedAt_ = -1;
  TFoodQuestValues values_;
  TFoodWizardState state_;
  opFoodPicker picker_;
  opPropDialogRunner propDialog_;
  opEditListRunner editList_;
  opRenameRunner rename_;
};
