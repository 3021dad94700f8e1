// The column map of a data dictionary: for every record column, which variables use it and for what
// purpose (TVerify, one TCol per used column, one TQuestion per use). The map reads a dictionary and never
// changes it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZdString.h"
#include "orvWindowServices.h"

class ZdIniFile;
class ZdIniSection;
class ZdOutputStreamInterface;

// The purpose of one use of a record column.
using ColumnType = uint8_t;
enum : ColumnType {
  ctNotUsed = 0,
  ctStartColumn = 1,
  ctSkip = 2,           // "Yes/No Column"
  ctFrequency = 3,      // "Frequency Column"
  ctFrequency2 = 4,     // each further column of a frequency field
  ctSize = 5,           // "Size Column" and its numbered forms
  ctDuration = 6,       // "Duration Column"
  ctProportion = 7,     // "Prop Column<i>", "Shared Prop Column"
  ctListOfFoods = 8,    // the proportion column of a "List" variable, never mapped
  ctRange = 9,          // the 2nd to last column of a "Start Column" + "Length" field
  ctListSupp = 10,      // "List Supp Column"
  ctType = 11,          // "Type Column" and its numbered forms
};

// The report text of a purpose ("Not used", "Start Column", ...); 8 and codes above 11 raise
// "Invalid column type.".
ZdString& GetTypeText(ZdString& text, ColumnType type);

// One variable as the map sees it, read from its dictionary section.
class TQuestion {
public:
  TQuestion();
  explicit TQuestion(const ZdIniSection* section);
  TQuestion(const ZdIniSection* section, const ZdString& sizeFormatDescription);
  TQuestion(const TQuestion&) = delete;
  TQuestion& operator=(const TQuestion&) = delete;
  virtual ~TQuestion() = default;

  // Fills every field from the section (a null section leaves the question empty).
  void SetQuestion(const ZdIniSection* section, const ZdString& sizeFormatDescription);

  // The purpose of the column within this variable, 0 when it does not use it (first match wins).
  ColumnType GetColumnType(int16_t column) const;
  // Every use of the column within this variable as text ("Skip Column, Frequency Column"); returns sType.
  ZdString& GetColumnType(ZdString& sType, int16_t column) const;

  const ZdString& GetDescription() const { return description_; }
  const ZdString& GetSizeFormatDescription() const { return sizeFormatDescription_; }
  int16_t GetStartColumn() const { return startColumn_; }
  int16_t GetEndColumn() const { return endColumn_; }
  int16_t GetSkipColumn() const { return skipColumn_; }
  int16_t GetFrequencyColumn() const { return frequencyColumn_; }
  int16_t GetFrequencyLength() const { return frequencyLength_; }
  int16_t GetSizeColumn() const { return sizeColumn_; }
  int16_t GetSizeFormat() const { return sizeFormat_; }
  int16_t GetDurationColumn() const { return durationColumn_; }
  int16_t GetSharedPropColumn() const { return sharedPropColumn_; }
  int16_t GetListSuppColumn() const { return listSuppColumn_; }
  int16_t GetListOfFoodsColumn() const { return listOfFoodsColumn_; }
  int16_t GetTypeColumn() const { return typeColumn_; }
  int16_t GetPage() const { return page_; }
  int16_t GetNumPropQuestions() const { return numPropQuestions_; }
  int16_t GetNumTypeQuestions() const { return numTypeQuestions_; }
  uint8_t GetPropAlgorithm() const { return propAlgorithm_; }
  const std::vector<int16_t>& GetPropColumns() const { return propColumns_; }
  const std::vector<int16_t>& GetSizeColumns() const { return sizeColumns_; }
  const std::vector<int16_t>& GetTypeColumns() const { return typeColumns_; }

  // The variable's block of the report's variable table: a line of one blank, the description line and
  // one line per column key; nothing when the description is empty.
  void Write(ZdOutputStreamInterface& stream) const;
  // "%-7s     %-55s%-s" of the field's columns, the description and the page (the description dotted to
  // 55 characters when there is a page).
  void WriteDescriptionStartLength(ZdOutputStreamInterface& stream) const;
  // The frequency field's line ("   Frequency"), when there is one.
  void WriteFrequency(ZdOutputStreamInterface& stream) const;
  // "%-7s     %-40s                     " of one column and its label, when the column is not 0.
  void WriteColumn(ZdOutputStreamInterface& stream, int16_t column, const char* label) const;
  // The same for numbered columns: the label followed by 1, 2 ...; columns not above 0 write no line.
  void WriteColumn(ZdOutputStreamInterface& stream, const std::vector<int16_t>& columns, const char* label) const;
  // The report's label of the proportion algorithm ("      Standard: ", ...); empty for an unknown one.
  ZdString& GetPropString(ZdString& text) const;

private:
  void Init();

  ZdString description_;
  int16_t durationColumn_ = 0;
  int16_t endColumn_ = 0;
  int16_t frequencyColumn_ = 0;
  int16_t frequencyLength_ = 0;
  int16_t listOfFoodsColumn_ = 0;
  int16_t listSuppColumn_ = 0;
  int16_t page_ = 0;
  std::vector<int16_t> propColumns_;
  // The numbered columns in ascending order, to tell a column's use at once however many there are.
  std::vector<int16_t> sortedPropColumns_;
  std::vector<int16_t> sortedSizeColumns_;
  std::vector<int16_t> sortedTypeColumns_;
  int16_t numPropQuestions_ = 0;
  uint8_t propAlgorithm_ = 0;
  int16_t sharedPropColumn_ = 0;
  std::vector<int16_t> sizeColumns_;
  int16_t sizeColumn_ = 0;
  int16_t sizeFormat_ = 1;
  ZdString sizeFormatDescription_;
  int16_t startColumn_ = -1;
  std::vector<int16_t> typeColumns_;
  int16_t typeColumn_ = 0;
  int16_t numTypeQuestions_ = 0;
  int16_t skipColumn_ = 0;
};

// One column that at least one variable uses, with its uses in the order they were added.
class TCol {
public:
  // An entry whose first use is question (shared by every column of its variable); without a question it
  // serves only as a search key.
  TCol(ColumnType type = ctNotUsed, std::shared_ptr<const TQuestion> question = nullptr, int16_t column = 0);
  TCol(const TCol&) = delete;
  TCol& operator=(const TCol&) = delete;
  virtual ~TCol() = default;

  // A further use: sets the flags; the question is kept unless the last use is the same variable.
  // "Invalid call to AddQuestion.  Must use SetColumn first or use constructor with parameters." when
  // the entry has no use yet.
  void AddQuestion(ColumnType type, std::shared_ptr<const TQuestion> question);
  // Sets type and column, and adds the question when there is one.
  void SetColumn(ColumnType type, std::shared_ptr<const TQuestion> question, int16_t column);

  int32_t GetNumQuestions() const { return static_cast<int32_t>(questions_.size()); }
  // The use at 0 .. count - 1; else "Invalid call to GetQuestion".
  const TQuestion* GetQuestion(int32_t i) const;

  int16_t GetColumn() const { return column_; }
  ColumnType GetType() const { return type_; }
  // Used for two purposes, or twice as a start or range column.
  bool GetDifferentPurposes() const { return differentPurposes_ != 0; }
  // 0 no conflict, 1 different purposes, 2 shared by variables whose formats differ.
  uint8_t GetSharingState() const { return sharingState_; }
  // A later use has the purpose of the first.
  bool GetSamePurpose() const { return samePurpose_ != 0; }

  // The entry's heading in the report's warnings: "Column: " + column + "      Type: " + the purpose's text.
  ZdString& GetReportLine(ZdString& line) const;
  // One report line per variable of the entry: with formats, a proportion or size entry names the
  // variable's algorithm or size format; otherwise the variable's uses of the column (with uses) or only
  // its description.
  void Write(ZdOutputStreamInterface& stream, bool withUses, bool withFormats) const;

private:
  int16_t column_ = 0;
  uint8_t differentPurposes_ = 0;
  uint8_t sharingState_ = 0;
  std::vector<std::shared_ptr<const TQuestion>> questions_;
  ColumnType type_ = ctNotUsed;
  uint8_t samePurpose_ = 0;
};

// Orders two entries (pointers to TCol pointers) by column: 1, -1 or 0.
int opCompareRecommend(const void* first, const void* second);

// The map of one dictionary.
class TVerify {
public:
  // An empty map bound to no dictionary.
  TVerify();
  TVerify(const TVerify&) = delete;
  TVerify& operator=(const TVerify&) = delete;
  virtual ~TVerify();

  // Rebuilds the map from every section of the dictionary (null: the one bound before) and binds it.
  void LoadFromFile(ZdIniFile* qdd);
  // Rebuilds the map from the sections whose "Description" is one of the variable list's rows, in the
  // list's order (a row without a section adds nothing).
  void LoadFromVarList(ZdIniFile* qdd, const std::vector<ZdString>& descriptions);

  // Index of the column's entry, negative when no variable uses it.
  int32_t FindColumn(int16_t column) const;
  // The column's entry, null when unused.
  TCol* GetColumn(int16_t column) const;
  // The purpose of the column's first use, 0 when unused.
  ColumnType GetType(int16_t column) const;

  void LoadSection(const ZdIniSection* section);
  void LoadColumnSection(const ZdString& key, const ZdIniSection* section, ColumnType type);
  void LoadMultiColumnSection(const ZdString& key, const ZdIniSection* section, ColumnType type, int16_t count);
  void LoadLength(const ZdIniSection* section);
  void AddNewColumn(const ZdIniSection* section, ColumnType type, int16_t column);

  // Clears the flags and empties the entries and missing-variable texts.
  void Reset();
  // Deletes every entry and every missing-variable text.
  void Free();

  // The entries in column order.
  int32_t GetNumColumns() const { return static_cast<int32_t>(columns_.size()); }
  TCol* GetColumnAt(int32_t index) const;
  // One text per variable that refers to a deleted variable: its description, then "~1" (its base
  // frequency variable is gone) and/or "~2" (a food type question it names is gone).
  const std::vector<ZdString>& GetMissingVariables() const { return missing_; }

  bool GetDifferentPurposeErrors() const { return differentPurposeErrors_ != 0; }
  bool GetFormatErrors() const { return formatErrors_ != 0; }
  bool GetMissingVariablesFlag() const { return missingVariables_ != 0; }
  bool GetSharingWarnings() const { return sharingWarnings_ != 0; }

  ZdIniFile* GetDictionary() const { return dictionary_; }

  // The report's options: 0 clears all four report flags, 1 only the sharing warnings, others nothing.
  void ExcludeMessages(char option);
  // The report's body: the conflict blocks whose flags are set, then the variable table of the rows given
  // to LoadFromVarList, in their order. A row without a section raises "Missing QDD section - Write".
  void Write(ZdOutputStreamInterface& stream);
  void WriteError(ZdOutputStreamInterface& stream);
  void WritePropErrors(ZdOutputStreamInterface& stream);
  void WriteMissingErrors(ZdOutputStreamInterface& stream);
  void WriteWarnings(ZdOutputStreamInterface& stream);
  void WriteQuestions(ZdOutputStreamInterface& stream);

private:
  // Whether the dictionary has [Food Type Question<k>] with lines for a reference k that its count reaches.
  bool FoodTypeExists(int32_t reference) const;
  void LoadMissingVariables(const ZdIniSection& section);
  void Bind(ZdIniFile* qdd, const char* label);
  // The variable of a column of section: while the section is being loaded, one for all its columns.
  std::shared_ptr<const TQuestion> QuestionOf(const ZdIniSection* section);

  std::vector<std::unique_ptr<TCol>> columns_;
  std::vector<ZdString> missing_;
  // The variable list the map was loaded from (LoadFromVarList), in its order; empty after LoadFromFile.
  std::vector<ZdString> varList_;
  uint8_t differentPurposeErrors_ = 0;
  uint8_t formatErrors_ = 0;
  uint8_t missingVariables_ = 0;
  uint8_t sharingWarnings_ = 0;
  ZdIniFile* dictionary_ = nullptr;
  // The section LoadSection is loading and its variable, made at its first column.
  const ZdIniSection* loading_ = nullptr;
  std::shared_ptr<const TQuestion> loadingQuestion_;
};

// The verify report's header: the title, the dictionary's full path and the foods database's name.
void WriteVerifyReportHeader(ZdOutputStreamInterface& stream, const char* qddPath, const char* databaseName);

// ------------------------------------------------------------------------------------------------------
// Column edits: claiming, sharing, inserting and giving back record columns of the dictionary a map is
// bound to. They ask the person through the installed window services (orvGetWindowServices) and, for
// Insert/Share/Cancel, through the installed insert prompt; they keep [Line Format] "Length" equal to the
// record length and the unused space of the record in [Empty Field<n>] sections.

// The outcome of a claim (CheckNewColumn's out code).
enum : char {
  ocRefused = 0,    // beyond the record end, inside a multi-column field, or Cancel in the OK/Cancel box
  ocInserted = 1,   // columns were inserted and every later column shifted
  ocShared = 2,     // Share: an occupied column is shared
  ocAllFree = 3,    // every column of the run was free
  ocCancelled = 4,  // Cancel in the Insert/Share/Cancel prompt
};

// The answers CheckRemoveColumns and CheckRemoveMultiRanges return (No also when nothing was asked).
enum : int { opAnswerCancel = 2, opAnswerYes = 6, opAnswerNo = 7 };
// The answer of a Yes/No/Cancel box as such a code.
int opAnswerCode(orvAnswer answer);

// What the person chose when a claimed column is used by other variables for the same purpose.
enum class opInsertChoice { Insert, Share, Cancel };

// The Insert/Share/Cancel prompt: the editor shows its prompt window, tests answer from a script.
class opInsertPrompt {
public:
  virtual ~opInsertPrompt() = default;
  // Shows the message about a column that uses other variables (how many) and returns the choice; closing
  // the prompt is Cancel.
  virtual opInsertChoice AskInsertOrShare(int16_t uses, const char* message) = 0;
};

// What the map's variables use the columns for, for a message: "It is being used as:", then a line per use
// ("   Frequency Column  (Milk)"), each once, and an empty line; empty when no variable uses them. variables
// (when given) receives how many variables use them.
std::string opColumnUses(const TVerify& map, std::initializer_list<int16_t> columns, int16_t* variables = nullptr);

// The prompt installed for the process; without one installed, every question is answered Cancel.
opInsertPrompt& opGetInsertPrompt();
// Installs a prompt (null puts the default back) and returns the one installed before; the caller keeps
// it alive while installed.
opInsertPrompt* opSetInsertPrompt(opInsertPrompt* prompt);

// Installs a prompt for the life of a scope.
class opInsertPromptScope {
public:
  explicit opInsertPromptScope(opInsertPrompt& prompt) : previous_(opSetInsertPrompt(&prompt)) {}
  ~opInsertPromptScope() { opSetInsertPrompt(previous_); }
  opInsertPromptScope(const opInsertPromptScope&) = delete;
  opInsertPromptScope& operator=(const opInsertPromptScope&) = delete;

private:
  opInsertPrompt* previous_;
};

// Claims count columns from start for a purpose; name is the variable as the messages call it. Free
// columns are taken out of the Empty Fields, occupied ones shared or made room for as the person chooses.
// Returns whether the claim is granted; code (when given) receives the outcome.
bool CheckNewColumn(TVerify* map, int16_t start, ColumnType purpose, const char* name, int16_t count, char* code);
// The same for a section being edited, which is not in the map's dictionary: it moves with an insertion,
// and its own columns are checked against the run.
bool NewSectionColumn(TVerify* map, ZdIniSection* section, int16_t start, ColumnType purpose, const char* name,
                      int16_t count, char* code);
// Checks a run against the edited variable's own columns; offers to insert where it uses one.
bool CheckAdjustSection(TVerify* map, ZdIniSection* section, int16_t start, int16_t count, const char* name,
                        bool& inserted);
// Whether a new location may start at the column: at most one past the record end (else a box says so).
bool CheckColumnInRecord(ZdIniFile* qdd, int16_t column);
// Whether count columns may be inserted at the column (not inside a multi-column field); with insert set,
// inserts them.
bool CheckInsertColumn(TVerify* map, int16_t column, int count, bool insert);
// Gives back count columns from start: the free ones are, as the person answers, deleted from the record
// (Yes) or kept in Empty Fields (No). Returns the answer, opAnswerNo when nothing was asked.
int CheckRemoveColumns(TVerify* map, int16_t start, int16_t count, ZdIniSection* section);
// The same for a value list of columns such as "12-14,20".
int CheckRemoveMultiRanges(TVerify* map, const ZdString& ranges, ZdIniSection* section);
// Whether some variable uses the column.
bool IsColumnThisType(TVerify* map, int16_t column);

// "Length" += delta and every column key at or after from, in every section with a "Description", += delta;
// the page sets of [Starting Columns - Page Pairs] follow. A negative delta deletes the columns
// from .. from - delta - 1.
void AdjustAllSections(int16_t from, int16_t delta, ZdIniFile* qdd);
// Shifts the section's column keys from .. to (to 0: no bound) by delta; a section without "Description" is
// left alone.
void AdjustSection(ZdIniSection* section, int16_t from, int16_t to, int16_t delta);
// Shifts one key; returns whether it holds a column (not 0).
bool AdjustCol(ZdIniSection* section, const char* key, int16_t from, int16_t to, int16_t delta);
// Gives a run of columns to the Empty Fields: it joins a field it touches or starts inside, else it gets one
// of its own.
void CreateEmpty(int16_t start, int16_t count, ZdIniFile* qdd);
// Appends [Empty Field<n + 1>] over the run.
void AddEmptySection(int16_t start, int16_t count, ZdIniFile* qdd);
// Takes a run out of every Empty Field it overlaps (shrinking, splitting or deleting them).
void UseNewSpace(int16_t start, int16_t count, ZdIniFile* qdd);

// The maximal runs of consecutive columns of an ascending list, as (first, count).
std::vector<std::pair<int16_t, int16_t>> opColumnRuns(const std::vector<int16_t>& columns);
// Gives each page set of a [Starting Columns - Page Pairs] section the start column move returns for its
// own; "N/A" and other non-numbers stay. Returns whether two sets now share a start that did not before.
bool opMovePageSets(ZdIniSection& pages, const std::function<int32_t(int32_t)>& move);
