// The supplement wizard without a window: what its pages hold, the three kinds of supplement question and
// the order of their pages, the loaders and savers between a supplement section and the pages, the checks
// of Next and Finish with the record columns they claim and give back, and its two grids. The wizard works
// on a scratch copy of the dictionary; its boxes and prompts go through the window services and the
// installed Insert/Share prompt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZdIniFile.h"
#include "opVerify.h"

// The kinds of the kind list, in its order.
enum class opSuppKind : int { Multi = 0, Single = 1, List = 2 };

// The items of the kind list.
inline constexpr const char* kSuppKindItems[] = {"Multivitamin", "Single Supplement", "Supplement List"};

// An edit field: its text and whether the person may change it.
struct TSuppEdit {
  std::string text;
  bool enabled = true;
};

// Which page group is shown.
enum class opSuppFrame : int {
  Type = 1,          // page 1
  Description,       // page 2
  Frequency,         // page 3 of a multivitamin or single supplement
  Choices,           // page 3 of a list
  Content,           // page 4 of a multivitamin
  Amounts,           // page 4 of a single supplement
  Duration,          // page 5 of a multivitamin
};

// What the controls of the wizard hold. The window shows these values and writes the person's changes back;
// the wizard's handlers read and change them as the handlers of the controls would.
struct TSuppPages {
  std::string caption;

  // page 1
  int kind = 0;                          // the kind list's item (opSuppKind)
  int helpPanel = 0;                     // 0 multivitamin, 1 single supplement, 2 list
  std::vector<std::string> supplements;  // the estimates' names, sorted
  int supplement = -1;                   // the selected estimate, -1 for none

  // page 2
  TSuppEdit description;
  TSuppEdit page;
  bool skip = false;
  TSuppEdit skipColumn;
  bool listColumnGroup = false;  // shown for lists only
  TSuppEdit listNumChoices;
  TSuppEdit listStart;

  // page 3, frequency
  TSuppEdit freqLength;
  TSuppEdit freqColumn;
  std::vector<std::string> freqFormats;
  int freqFormat = -1;
  bool amountGroup = false;  // single supplement
  TSuppEdit amountColumn;
  TSuppEdit numAmount;
  bool typeGroup = true;  // multivitamin
  bool type = false;
  TSuppEdit typeQuestion;
  TSuppEdit typeColumn;
  TSuppEdit numTypeAnswers;

  // page 3, choices of a list
  std::vector<std::string> choices;
  int choice = -1;

  // page 4, content of a multivitamin: row j + 1 of the grid is estimate j + 1 (contentNames[j]); column
  // i + 1 is a definition (contentHeaders[i]) whose cell for estimate j is content[i][j].
  std::vector<std::string> contentNames;
  std::vector<std::string> contentHeaders;
  std::vector<std::vector<std::string>> content;
  std::string contentText;
  // The definition (1 .. d) used when the content question is skipped; the section holds its response code,
  // "Type Default1" = definition - 1.
  int typeDefault = 1;
  int typeDefaultMax = 1;
  bool typeDefaultEnabled = true;

  // page 4, daily amounts of a single supplement: one row per response code
  std::string amountHeader;  // "Amount (" + unit + ")"
  std::vector<std::string> codes;
  std::vector<std::string> amounts;
  std::string defaultSizeText;

  // the time-period questions (page 4 of a single supplement, page 5 of a multivitamin); both format lists
  // hold the duration formats
  std::vector<std::string> durationFormats;
  bool durationSingle = false;
  TSuppEdit singleDurationCol;
  int singleDurationFormat = -1;
  bool singleDurationFormatEnabled = false;
  bool durationMulti = false;
  TSuppEdit multiDurationCol;
  int multiDurationFormat = -1;
  bool multiDurationFormatEnabled = false;

  // the choices page's list of a multivitamin's amounts: one row per estimate, in section order
  std::vector<std::string> multiAmountNames;
  std::vector<std::string> multiAmounts;
  bool multiAmountsVisible = false;
  // the properties of the selected choice
  std::string choiceName;
  std::string choiceType;
  std::string choiceFreq;
  std::string choiceUnit;
  std::string choiceAmount;
  bool choiceUnitShown = true;

  // navigation
  int pageNumber = 1;
  opSuppFrame frame = opSuppFrame::Type;
  bool back = false;
  bool next = true;
  bool finish = false;
};

// A column field's number: its digits (leading and trailing blanks ignored), 0 when empty or not a number.
int16_t opColumnValue(const std::string& text);
// The grids' key filter: digits, backspace and the decimal point.
bool opValidFloatGridKey(char key);
// The frequency length's key filter: only 1 and 2 (backspace too is dropped).
bool opFreqLengthKey(char key);
// An amount the analysis reads: wholly a decimal number and not below 0; an empty cell counts as 0.
bool opValidAmount(const std::string& text);
// The codes of r response rows: the start code's text for the first row, and for each further row the same
// text with its first character raised by one.
std::vector<std::string> opResponseCodes(const char* startCode, int32_t rows);

class TSupplementWizard {
public:
  TSupplementWizard();
  TSupplementWizard(const TSupplementWizard&) = delete;
  TSupplementWizard& operator=(const TSupplementWizard&) = delete;
  virtual ~TSupplementWizard();

  // ------------------------------------------------------------------------------------------- entries
  // A new supplement variable on the scratch copy; the wizard stands on page 1.
  void AddSection(ZdIniFile* scratch);
  // An existing one: section is a copy of its section. A multivitamin or list was already taken out of the
  // scratch copy by the caller (from position, -1 when not known); a single supplement is taken out here
  // (forced). Finish files it back where it stood.
  void EditSection(const ZdIniSection* section, ZdIniFile* scratch, int32_t position = -1);
  // Everything back to the start of a use.
  void ClearAll();

  // ------------------------------------------------------------------------------------------ state
  TSuppPages& Pages() { return pages_; }
  const TSuppPages& Pages() const { return pages_; }
  ZdIniSection& Working() { return working_; }
  ZdIniFile* Dictionary() const { return qdd_; }
  TVerify& Map() { return *map_; }
  bool Editing() const { return editing_; }
  bool Single() const { return single_; }
  opSuppKind Kind() const { return static_cast<opSuppKind>(pages_.kind); }

  // --------------------------------------------------------------------------------------- handlers
  // Each one changes the page values as the control's handler does. The buttons' handlers show an error
  // in the editor's error box and keep the wizard where it was.
  void listTypeClick();
  void cbSkipQuestClick();
  void cbTypeClick();
  void ebNumTypeAnswersChange();
  void cbDurationSingleClick();
  void cbDurationMultiClick();
  // Next: true when the wizard moved on.
  bool pbNextClick();
  void pbBackClick();
  // Finish: true when the wizard closes with OK, the section filed into the scratch copy.
  bool pbFinishClick();
  // Cancel: asks; true when the person confirmed (the wizard closes with Cancel).
  bool pbCancelClick();

  // ------------------------------------------------------------------------------------- the pages
  void SetFrame(int16_t page);
  void SetMulti();
  void SetSingle();
  void SetList();
  void SelectHelpPanel();
  void EnableTypeControls();
  // The daily-amount grid sized to the number of responses.
  void ChangeAmount();
  void SetLabDefaultSize();
  // The column fields show the columns the working section holds (after columns were inserted or deleted).
  void ReloadColumns();

  // ---------------------------------------------------------------------------- loaders and savers
  void LoadComboSupplements();
  void LoadComboDurationFormat();
  void LoadSingle();
  void LoadMulti();
  void LoadSetSupplements();
  void LoadList();
  void LoadListChoices();
  void SaveDescription();
  void SaveFreq();
  void SaveMultiType();
  void ClearTypeInfo();
  void SaveSingle();
  void SaveMultiple();
  void SaveList();

  // ------------------------------------------------------------------------------------------ checks
  // Page 1 for a single supplement: an estimate chosen that has no frequency question and is no list's.
  bool CheckSupplementType();
  bool CheckDescription();
  bool CheckListColumns();
  bool CheckStart();
  bool CheckFreq();
  bool CheckFreqSingle();
  bool CheckFreqMulti();
  bool CheckAddFSColsSingle();
  bool CheckAddFTColsMulti();
  bool CheckDuration();
  // The content page's Next and the amounts page's Finish: every amount a decimal number not below 0.
  bool CheckContentAmounts();
  bool CheckDailyAmounts();

  // Claims count columns from first for the working section; false when refused or cancelled.
  bool CallCheckNewColumn(int16_t first, ColumnType role, const char* phrase, int16_t count);
  // The Yes/No question whether columns used by other variables are shared.
  bool AskShareColumns(const char* phrase, int16_t count);

  // ------------------------------------------------------------------------------ the choices of a list
  // The properties of choice index (from 0) on the choices page.
  void LoadChoiceProperties(int32_t index);
  void listChoicesClick();
  // Moves the selected choice one place up or down, its keys with it; the properties stay as shown.
  void MoveChoice(bool up);
  void pbUpChoiceClick() { MoveChoice(true); }
  void pbDownChoiceClick() { MoveChoice(false); }
  // Set Properties...: whether a choice is selected (a box says so when not).
  bool CheckChoiceSelected();
  // After the choice dialog's OK: its copy of the dictionary becomes the scratch copy's contents, the
  // choices are reloaded and the choice at index is selected and shown again.
  void ChoicePropertiesSaved(ZdIniFile& copy, int32_t index);

  // --------------------------------------------------------------------- the estimates and the amount
  // Before the estimates dialog: on page 1 an estimate the question had loaded goes back first; returns a
  // backup of the scratch copy.
  std::unique_ptr<ZdIniFile> BackUpForSupplements();
  // After it: OK reloads the estimates' lists and selects the estimate chosen in the dialog (its position in
  // the list sorted by name, -1 for none); anything else puts the backup back.
  void SupplementsClosed(bool ok, ZdIniFile& backup, int32_t selected);

  // --------------------------------------------------------------------------- the loaded estimate
  // Adding a single supplement question takes its estimate out of the scratch copy. When the person goes
  // back and chooses another kind or estimate, the estimate goes back under its own name, the columns the
  // question had claimed become Empty Field space again and the later pages start afresh.
  bool HasLoadedEstimate() const { return loadedEstimate_ != nullptr; }
  void ReleaseLoadedEstimate();

private:
  // The frequency page's entries as both kinds check them: the frequency column F, its length L (1 or 2, else
  // 0) and its 2nd column F2 (0 for one column), the skip column S (0 without a skip question), and the
  // frequency the section stored before (oldF, and oldL 0 when there was none).
  struct TFreqEntry {
    int16_t F, L, F2, S, oldF, oldL;
  };
  TFreqEntry FrequencyEntry();
  // The checks of the frequency both kinds share, up to its format; false when one refused.
  bool CheckFrequencyEntry(const TFreqEntry& entry);
  // The frequency or content claim shared by both kinds (second = daily amount or content column).
  bool CheckAddColumns(bool multi);
  // Shrinking the frequency from two columns to one; false when the check fails. skipClaim tells that the
  // freed column went to the second question; offeredTwo that two columns were offered.
  bool ShrinkFrequency(bool multi, int16_t F, int16_t L, int16_t oldF, int16_t oldL, int16_t second,
                       bool& skipClaim, bool& offeredTwo);
  // The old skip column given up after a claim moved the skip question.
  void GiveBackOldSkip(int16_t oldSkip);
  // A column no variable uses any more becomes an Empty Field, with a warning.
  void WarnNoLongerUsed(int16_t column);
  void ShowError(ZdException& e, const char* handler);
  bool Refuse(const char* text, const char* caption = "Error");
  // The working section's keys "Set<i> Single Supp<j>" for i = from .. to removed.
  void RemoveSetKeys(int32_t from, int32_t to);
  int32_t EstimateCount() const;
  std::string StartCode() const;
  // The content grid resized to d definition columns, keeping what stays.
  void ResizeContent(int32_t d);
  void ClearLaterPages();

  TSuppPages pages_;
  ZdIniSection working_;
  ZdIniFile* qdd_ = nullptr;
  std::unique_ptr<TVerify> map_;
  bool editing_ = false;
  bool single_ = false;
  // The kind the later pages were filled for (-1: none yet).
  int filledKind_ = -1;
  // The estimate taken out of the scratch copy while adding, as it was.
  std::unique_ptr<ZdIniSection> loadedEstimate_;
  // The section the question was opened on (an edited question, or the estimate a new single supplement
  // question is added to), as it was: Finish files its lines that stay at their places, with their comments.
  std::unique_ptr<ZdIniSection> opened_;
  // Where that section stood in the scratch copy (-1 for a new question or when not known).
  int32_t openedAt_ = -1;
};
