// The variable commands of the editor's main window without a window: which kinds New offers and which
// dialog New and Edit open for each kind, the scratch copy such a dialog works on, and removing variables
// with the columns they free. Boxes go through the window services.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "opEditorContext.h"

class ZdIniFile;
class ZdIniSection;

// ------------------------------------------------------------------------------------------------- New

// The kinds of the New dialog, one per radio button.
enum class opAddKind { None = -1, Food, Supplements, Sex, Age, BirthDate, Today, Other };

// Which radio buttons of the New dialog are enabled for a dictionary; Food Question, Supplement Question
// and Other Question always are. Sex: unless [Sex] holds an asked variable ("Is Question" not false and a
// "Start Column" above 0). Age: [Age] exists with "Is Question" false. The dates: while their section is
// missing.
struct TAddFieldChoices {
  bool sex = false;
  bool age = false;
  bool birthDate = false;
  bool today = false;
};
TAddFieldChoices opAddFieldChoices(ZdIniFile& qdd);

// --------------------------------------------------------------------------------- the dispatch tables

// The dialogs and wizards that add and edit variables.
enum class opVariableDialog { None, FoodQuest, Supplement, Age, Sex, Date, Respondent, OtherQuest };

// New: the dialog each kind opens on the scratch copy.
struct opNewDispatch {
  opAddKind kind;
  opVariableDialog dialog;
  const char* dateDescription;  // the date dialog's variable: "Birth Date" or "Today's Date"
  bool hidesNewDialog;          // the New dialog hides while it is open (not for supplements)
};
// The row of a kind; "need to add something for this question type" for None.
const opNewDispatch& opGetNewDispatch(opAddKind kind);
const std::vector<opNewDispatch>& opNewDispatchTable();

// Edit: when the edited variable's scratch copy is put in place.
enum class opEditCondition {
  Ok,           // the dialog ended with OK
  OkAndChanged, // OK, and the dialog says it changed something
  OkAndResult,  // OK, and the dialog's own result is true
  OkAndFiled,   // OK, and the scratch copy holds a change: a wizard finished without one files nothing
  Never,        // no dialog (Empty Fields)
};

// Edit: by VariableType, whether the section is deleted from the scratch copy first, the dialog (with the
// food question wizard's mode) and the condition.
struct opEditDispatch {
  int16_t variableType;
  bool deleteFirst;
  opVariableDialog dialog;
  int16_t mode;                 // the food question wizard's mode
  const char* dateDescription;  // the date dialog's variable
  opEditCondition condition;
};
// The row of a VariableType; "Invalid call to EditVariable()" outside 0 .. 13.
const opEditDispatch& opGetEditDispatch(int32_t variableType);
const std::vector<opEditDispatch>& opEditDispatchTable();

// What a variable dialog is given.
struct opDialogCall {
  opVariableDialog dialog = opVariableDialog::None;
  bool isNew = true;
  int16_t mode = 0;
  const char* dateDescription = nullptr;
  ZdIniFile* scratch = nullptr;      // the scratch copy of the dictionary
  ZdIniSection* section = nullptr;   // Edit: the copy of the variable's section; New: null
  int32_t position = -1;             // Edit: where the section stood, when the opener took it out
};
// How it ended.
struct opDialogEnd {
  bool ok = false;       // closed with OK
  bool changed = false;  // its changed flag
  bool result = false;   // its own result (the date dialog)
};
// Opens the dialog of a call; the editor's windows provide it, the dialogs that do not exist yet say so.
using opDialogRunner = std::function<opDialogEnd(const opDialogCall& call)>;

// ------------------------------------------------------------------------------------ the scratch copy

// Whether two dictionaries hold other sections, names, keys or values (in their order; sections without lines,
// which are never written, and comments do not count).
bool opDictionariesDiffer(ZdIniFile& first, ZdIniFile& second);

// A scratch copy of the whole dictionary for a dialog to change; for an existing variable also a copy of
// its section, which is first deleted from the scratch copy when asked (its number freed, its columns free
// in the scratch copy's column map).
class TScratchEdit {
public:
  explicit TScratchEdit(ZdIniFile& dictionary);
  // "Error calling EditVariable:  section not found." when no section has that description.
  TScratchEdit(ZdIniFile& dictionary, const char* description, bool deleteFirst);
  TScratchEdit(const TScratchEdit&) = delete;
  TScratchEdit& operator=(const TScratchEdit&) = delete;

  ZdIniFile& Scratch() { return *scratch_; }
  ZdIniSection* Section() { return section_.get(); }
  // The index the section stood at in the scratch copy when it was deleted first, else -1.
  int32_t Position() const { return position_; }

  // Rebuilds the scratch copy's generated sections and puts it in the dictionary's place.
  void PutInPlace(TEditorContext& context);

private:
  std::unique_ptr<ZdIniFile> scratch_;
  std::unique_ptr<ZdIniSection> section_;
  int32_t position_ = -1;
};

// ------------------------------------------------------------------------------------------ New, Edit

// New's OK: runs the kind's dialog on a scratch copy; when it ends with OK the copy is put in place with
// its generated sections rebuilt and the result is true (the caller reloads the list). Otherwise the
// dictionary is untouched.
bool opCreateField(TEditorContext& context, opAddKind kind, const opDialogRunner& run);

// Edit of a row (description null: none selected, which a notice says). variableType is the row's code,
// -1 when it has none. When the row's condition holds the scratch copy is put in place, the generated
// sections rebuilt and the list reloaded, and the result is true. Errors carry "EditVariable" of TORVMain.
bool opEditVariable(TEditorContext& context, const char* description, int32_t variableType,
                    const opDialogRunner& run);

// -------------------------------------------------------------------------------------------- Remove

// How a removal ended.
struct opRemoveOutcome {
  int32_t removed = 0;          // variables removed
  bool respondentAsked = false; // Respondent ID was among the rows (never removed)
  bool refused = false;         // a food type question, or a food question whose frequency others share,
                                // in use: nothing removed
  bool canceled = false;        // the column question was answered Cancel: nothing removed
};

// Removes the rows' variables (in the order given) from the dictionary: dates turn a calculated age off,
// the columns no other variable uses are closed (Yes) or kept in Empty Fields (No), or nothing is removed
// (Cancel); Empty Fields are renumbered, the list reloaded and the generated sections rebuilt. The work is
// done on a scratch copy that replaces the dictionary at the end, so a failure or a Cancel leaves the
// dictionary as it was. A food type question that a variable not removed with it refers to is not
// removed, nor a food question whose frequency a variable not removed with it shares ("Shared Freq
// Question"), and then nothing is. Respondent ID is never removed; a notice says so at the end. The age stays
// as "not asked" ([Age] is required by the analysis), as a single supplement and the sex do.
opRemoveOutcome opRemoveVariables(TEditorContext& context, const std::vector<TVarRow>& rows);

// The variables, in dictionary order, that take their frequency from the food question `base`: their "Shared
// Freq Question" names its "Food Question ID" as the analysis finds it (the first section holding that text
// under "Food Question ID"). base may be a copy taken out of qdd (a question being edited): then the
// variables naming its ID that no section of qdd answers.
std::vector<ZdString> opSharedFrequencyUsers(ZdIniFile& qdd, const ZdIniSection& base);
// The box that refuses a change to a food question whose frequency others share: "<description> is used by
// these variables and can not be <refused>:" and the variables, then the advice when there is one.
void opFoodQuestionInUse(const char* description, const char* refused, const std::vector<ZdString>& users,
                         const char* advice = nullptr);

// The food questions and food list questions (their descriptions) that refer to Food Type Question n.
std::vector<ZdString> opFoodTypeUsers(ZdIniFile& qdd, int32_t n);
// After Food Type Question n was deleted: references to later ones follow their new numbers.
void opRenumberFoodTypeReferences(ZdIniFile& qdd, int32_t n);

// A removed Birth Date or Today's Date: an age calculated from the dates is no longer calculated
// ("Definition" becomes "None", "Is Question" false), and a notice says so.
void CheckDeleteDate(const char* description, ZdIniFile& qdd);

// A column list in compact form: sorted, distinct, runs as first-last, joined by ','.
ZdString& Compress(ZdString& columns);

// The columns of a compact column list, ascending.
std::vector<int16_t> opColumnsOf(const char* columns);
