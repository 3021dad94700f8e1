/*
 * Carries out the editor's New, Edit and Remove commands on the dictionary the context holds. Each
 * command copies the whole dictionary into a TScratchEdit, lets a dialog runner or its own steps
 * change that copy, and hands the copy to the context through PutInPlace only when the outcome
 * holds, after the generated exclusion sections are rebuilt. Two tables map an add kind or a
 * variable type number to the dialog, mode and date description passed to the runner, and to the
 * condition under which an edit is kept. Removal first refuses food type and shared frequency
 * questions a kept variable still refers to, then deletes and asks whether the freed columns close
 * up or become Empty Fields.
 */
#include "opVariableCommands.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZdException.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "opAgeEdit.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

// Class name under which the variable commands' exceptions and traces are reported; kAddFieldClass
// serves the same role for New.
const char kClass[] = "TORVMain";
const char kAddFieldClass[] = "TAddField";
// A column list is compacted on the spot once it grows past this.
constexpr size_t kListCompactAt = 32000;

// Shows a message through the window services and returns the button chosen; by default a single
// OK button and no icon.
orvAnswer Box(const ZdString& text, const char* caption, orvButtons buttons = orvButtons::OK,
              orvIcon icon = orvIcon::None) {
  return orvGetWindowServices().MessageBox(text, caption, buttons, icon);
}

// With no [Line Format] the length is 0, so in opRemoveVariables every collected column counts as
// past the record's end and none is offered back.
int32_t RecordLength(ZdIniFile& qdd) {
  const ZdIniSection* lineFormat = FindSection(qdd, "Line Format");
  return lineFormat ? lineFormat->GetInt("Length", 0) : 0;
}

// The count is clamped into 0..INT16_MAX, so loops over numbered sections stay within the int16
// range of section numbers: -3 gives 0, 40000 gives 32767, and a missing [Questionnaire] or key
// gives 0.
int32_t CountOf(ZdIniFile& qdd, const char* key) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  const int32_t count = questionnaire ? questionnaire->GetInt(key, 0) : 0;
  return count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count;
}

// A section that exists but has no lines counts as absent, just as a missing one does.
bool HasLines(ZdIniFile& qdd, const char* name) {
  const ZdIniSection* section = FindSection(qdd, name);
  return section && section->GetNumLines() > 0;
}

// Appends a column to a list joined by ',', compacting the list once it grows too long.
void AppendColumn(ZdString& list, int32_t column) {
  if (!list.IsEmpty())
    list << ',';
  list << column;
  // Long lists are rewritten by Compress, so later appends continue from the compacted form rather
  // than the raw joined one.
  if (static_cast<size_t>(list.GetLength()) > kListCompactAt)
    Compress(list);
}

// Shown by opEditVariable in place of a dialog whenever the dispatch row's condition is Never,
// which only the Empty Field row (type 13) has.
const char kEmptyFieldNotice[] =
    "Empty Fields are used in Quenda to allow you to set aside space that can be used later, when defining a "
    "variable.  You can add or remove Empty Fields but there is no edit feature.\n\n"
    "Use one of the buttons on the main data dictionary screen to accomplish your goal:\n\n"
    "NEW  - To add a new variable that uses this empty space.\n\n"
    "EDIT - To use this empty space by adding a new question to an existing variable (food questions and other "
    "variables are made of many parts)\n\n"
    "REMOVE - To remove this Empty Field from the variable list and adjust the columns in subsequent "
    "variables.\n\n"
    "INSERT COLUMNS - To increase the number of columns used in the Empty Field.  Inserting columns will \"bump "
    "up\" the column positions in subsequent variables.\n\n";

}  // namespace

// ------------------------------------------------------------------------------------------------- New

TAddFieldChoices opAddFieldChoices(ZdIniFile& qdd) {
  // A date kind is offered only when its section is missing or empty.
  TAddFieldChoices choices;
  choices.birthDate = !HasLines(qdd, "Birth Date");
  choices.today = !HasLines(qdd, "Today's Date");
  // A Sex made by Settings > Sex (a default only) is no variable of the record: a Sex can still be added.
  const ZdIniSection* sex = FindSection(qdd, "Sex");
  // "Is Question" defaults to true, so a [Sex] lacking that key counts as asked; it still blocks
  // New only when it also has a positive "Start Column".
  choices.sex = !sex || sex->GetNumLines() == 0 || !sex->GetBool("Is Question", true) ||
                sex->GetInt("Start Column", 0) <= 0;
  const ZdIniSection* age = FindSection(qdd, "Age");
  // Age is offered only when [Age] stands with lines and "Is Question" false, as opRemoveVariables
  // leaves it; with no [Age] at all it is not offered.
  choices.age = age && age->GetNumLines() > 0 && !age->GetBool("Is Question", true);
  return choices;
}

// --------------------------------------------------------------------------------- the dispatch tables

const std::vector<opNewDispatch>& opNewDispatchTable() {
  // Built once on first use. Birth Date and Today's Date share the Date dialog and are told apart
  // only by the description passed to it.
  static const std::vector<opNewDispatch> table = {
      {opAddKind::Food, opVariableDialog::FoodQuest, nullptr, true},
      {opAddKind::Sex, opVariableDialog::Sex, nullptr, true},
      {opAddKind::Age, opVariableDialog::Age, nullptr, true},
      {opAddKind::BirthDate, opVariableDialog::Date, "Birth Date", true},
      {opAddKind::Today, opVariableDialog::Date, "Today's Date", true},
      {opAddKind::Supplements, opVariableDialog::Supplement, nullptr, false},
      {opAddKind::Other, opVariableDialog::OtherQuest, nullptr, true},
  };
  return table;
}

// Linear search over the table; a kind without a row ends in ZdGenerateException instead of
// returning.
const opNewDispatch& opGetNewDispatch(opAddKind kind) {
  for (const opNewDispatch& row : opNewDispatchTable())
    if (row.kind == kind)
      return row;
  ZdGenerateException("need to add something for this question type", kAddFieldClass);
}

const std::vector<opEditDispatch>& opEditDispatchTable() {
  using C = opEditCondition;
  using D = opVariableDialog;
  // opGetEditDispatch indexes this vector directly by variable type, so row i must carry type i
  // and the rows must stay in order 0..13. The second field decides whether the section is deleted
  // from the scratch copy before the dialog, the fourth is the mode handed to it, and the last is
  // the condition under which the edit is kept.
  static const std::vector<opEditDispatch> table = {
      {0, true, D::FoodQuest, 0, nullptr, C::OkAndFiled},    // Food Question
      {1, true, D::FoodQuest, 4, nullptr, C::OkAndFiled},    // Open Food List
      {2, true, D::FoodQuest, 2, nullptr, C::OkAndFiled},    // Food Type Question
      {3, true, D::FoodQuest, 1, nullptr, C::OkAndFiled},    // Food List Question
      {4, true, D::FoodQuest, 3, nullptr, C::OkAndFiled},    // Food Group
      {5, false, D::Supplement, 0, nullptr, C::OkAndFiled},  // Single Supplement
      {6, true, D::Supplement, 0, nullptr, C::OkAndFiled},   // MultiVitamin, List Supplement
      {7, true, D::Age, 0, nullptr, C::OkAndChanged},       // Age
      {8, false, D::Sex, 0, nullptr, C::OkAndChanged},      // Sex
      {9, true, D::Respondent, 0, nullptr, C::OkAndChanged},  // Respondent ID
      {10, false, D::Date, 0, "Today's Date", C::OkAndResult},
      {11, false, D::Date, 0, "Birth Date", C::OkAndResult},
      {12, true, D::OtherQuest, 0, nullptr, C::OkAndChanged},  // Other Question
      {13, false, D::None, 0, nullptr, C::Never},           // Empty Field
  };
  return table;
}

// The bound 0..13 matches the fourteen rows; adding a row means raising it as well.
const opEditDispatch& opGetEditDispatch(int32_t variableType) {
  if (variableType < 0 || variableType > 13)
    ZdGenerateException("Invalid call to EditVariable()", kClass);
  return opEditDispatchTable()[static_cast<size_t>(variableType)];
}

// ------------------------------------------------------------------------------------ the scratch copy

bool opDictionariesDiffer(ZdIniFile& first, ZdIniFile& second) {
  // Sections without lines are left out, so an empty section in one file and none in the other is
  // no difference. The comparison follows section order and compares names, keys and values
  // exactly, case included; comments are not compared.
  auto written = [](ZdIniFile& qdd) {
    std::vector<const ZdIniSection*> sections;
    for (int32_t i = 0; i < qdd.GetNumSections(); ++i)
      if (qdd.GetSection(i)->GetNumLines() > 0)
        sections.push_back(qdd.GetSection(i));
    return sections;
  };
  const std::vector<const ZdIniSection*> a = written(first);
  const std::vector<const ZdIniSection*> b = written(second);
  if (a.size() != b.size())
    return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::strcmp(a[i]->GetName(), b[i]->GetName()) != 0 || a[i]->GetNumLines() != b[i]->GetNumLines())
      return true;
    for (int32_t k = 0; k < a[i]->GetNumLines(); ++k)
      if (std::strcmp(a[i]->GetLine(k)->GetKey(), b[i]->GetLine(k)->GetKey()) != 0 ||
          std::strcmp(a[i]->GetLine(k)->GetValue(), b[i]->GetLine(k)->GetValue()) != 0)
        return true;
  }
  return false;
}

// The copy belongs to the edit; the dictionary itself is untouched until PutInPlace, and an edit
// dropped without it leaves no trace.
TScratchEdit::TScratchEdit(ZdIniFile& dictionary) : scratch_(std::make_unique<ZdIniFile>()) {
  CopyIniSections(&dictionary, scratch_.get());
}

// The section is looked up in the scratch copy by its "Description"; a null or empty description
// raises. Its copy is taken before any deletion so the dialog still sees the old content, and with
// deleteFirst position_ receives DeleteSection's index so the dialog can file the section back
// where it stood.
TScratchEdit::TScratchEdit(ZdIniFile& dictionary, const char* description, bool deleteFirst)
    : TScratchEdit(dictionary) {
  const ZdIniSection* section =
      description && *description ? scratch_->FindFirstSection("Description", description) : nullptr;
  if (!section)
    ZdGenerateException("Error calling EditVariable:  section not found.", kClass);
  section_ = std::make_unique<ZdIniSection>(*section);
  if (deleteFirst)
    position_ = DeleteSection(description, scratch_.get(), false);
}

// The exclusion sections are rebuilt first so the generated sections match the edited variables
// when the context takes the copy.
void TScratchEdit::PutInPlace(TEditorContext& context) {
  EditExclusionSections(scratch_.get());
  context.PutInPlace(*scratch_);
}

// ------------------------------------------------------------------------------------------ New, Edit

bool opCreateField(TEditorContext& context, opAddKind kind, const opDialogRunner& run) {
  // ZdTraced runs the lambda and passes its result through.
  return ZdTraced("CreateField()", kAddFieldClass, [&] {
    ZdIniFile* dictionary = context.GetDictionary();
    if (!dictionary || !run)
      ZdGenerateException("Invalid call to CreateField()", kAddFieldClass);
    TScratchEdit edit(*dictionary);
    const opNewDispatch& row = opGetNewDispatch(kind);
    opDialogCall call;
    call.dialog = row.dialog;
    call.isNew = true;
    call.dateDescription = row.dateDescription;
    call.scratch = &edit.Scratch();
    // A dialog that does not end ok drops the scratch copy when edit goes out of scope.
    if (!run(call).ok)
      return false;
    edit.PutInPlace(context);
    return true;
  });
}

bool opEditVariable(TEditorContext& context, const char* description, int32_t variableType,
                    const opDialogRunner& run) {
  return ZdTraced("EditVariable", kClass, [&] {
    // No selection is answered by a notice and false rather than an exception.
    if (!description) {
      Box("Please select an item to edit.", "Notice", orvButtons::OK, orvIcon::Information);
      return false;
    }
    ZdIniFile* dictionary = context.GetDictionary();
    if (!dictionary || !run)
      ZdGenerateException("Invalid call to EditVariable()", kClass);
    const opEditDispatch& row = opGetEditDispatch(variableType);
    if (row.condition == opEditCondition::Never) {
      Box(kEmptyFieldNotice, "Notice:  Empty Fields can not be edited", orvButtons::OK, orvIcon::Information);
      return false;
    }
    // Rows marked to delete first remove the section from the scratch copy before the dialog runs,
    // using position_ to put it back.
    TScratchEdit edit(*dictionary, description, row.deleteFirst);
    opDialogCall call;
    call.dialog = row.dialog;
    call.isNew = false;
    call.mode = row.mode;
    call.dateDescription = row.dateDescription;
    call.scratch = &edit.Scratch();
    call.section = edit.Section();
    call.position = edit.Position();
    const opDialogEnd end = run(call);
    bool holds = end.ok;
    // For example a Food Question (type 0, OkAndFiled) confirmed without any real change leaves
    // the scratch equal to the dictionary, so nothing is put in place, the variable list is not
    // reloaded and false is returned.
    if (row.condition == opEditCondition::OkAndChanged)
      holds = holds && end.changed;
    else if (row.condition == opEditCondition::OkAndResult)
      holds = holds && end.result;
    else if (row.condition == opEditCondition::OkAndFiled)
      holds = holds && opDictionariesDiffer(*dictionary, edit.Scratch());
    if (!holds)
      return false;
    edit.PutInPlace(context);
    context.LoadVarList();
    return true;
  });
}

// -------------------------------------------------------------------------------------------- Remove

std::vector<int16_t> opColumnsOf(const char* columns) {
  // Expands a column list into single columns: a range 3..5 gives 3, 4, 5, a single column gives
  // itself, a low below 1 starts at 1, and a range whose high is below its low gives nothing. Null
  // or empty input gives an empty list.
  std::vector<int16_t> list;
  if (!columns || !*columns)
    return list;
  ZdFormatLine line(columns, nullptr, 'S');
  line.CompressLine('S');
  for (int32_t r = 0; r < line.GetNumRanges(); ++r) {
    const ZdFormatRange* range = line.GetRange(r);
    int16_t low = 0;
    int16_t high = 0;
    range->GetLow(&low, 'S');
    high = low;
    if (range->GetKind() != 0)
      range->GetHigh(&high, 'S');
    for (int32_t column = low < 1 ? 1 : low; column <= high; ++column)
      list.push_back(static_cast<int16_t>(column));
  }
  return list;
}

// Works in place and returns the same string so it can sit inside an expression, as in the removal
// loop.
ZdString& Compress(ZdString& columns) {
  if (columns.IsEmpty())
    return columns;
  ZdFormatLine line(columns, nullptr, 'S');
  line.CompressLine('S');
  columns = line.GetValueString();
  return columns;
}

// Acts only for Birth Date or Today's Date and only while Age is calculated from dates. It runs
// before the date's own section is deleted, on the same scratch copy.
void CheckDeleteDate(const char* description, ZdIniFile& qdd) {
  ZdTraced("CheckDeleteDate()", kClass, [&] {
    if (!description || (std::strcmp(description, "Birth Date") != 0 && std::strcmp(description, "Today's Date") != 0))
      return;
    ZdIniSection* age = qdd.FindFirstSection("Description", "Age");
    if (!age || std::strcmp(age->GetString("Definition", "None"), "Calculate from Dates") != 0)
      return;
    age->SetString("Definition", "None");
    // Neither asked nor calculated, the age is no variable of the record (the list could not show it).
    age->SetBool("Is Question", false);
    Box("Age is only required in the analysis if you are using an age-specific foods database.",
        "Notice:  Age will not be calculated or used in the analysis.", orvButtons::OK, orvIcon::Information);
  });
}

// Food questions count when their "Food Type Question" equals n; a food list question counts when
// any of its "Food Type Question" + digits keys equals n, and is named once however many keys
// match. Numbered sections that are missing are skipped.
std::vector<ZdString> opFoodTypeUsers(ZdIniFile& qdd, int32_t n) {
  std::vector<ZdString> users;
  const int32_t foods = CountOf(qdd, "Number of Food Questions");
  for (int32_t i = 1; i <= foods; ++i) {
    const ZdIniSection* section = FindSection(qdd, NumberedKey("Food Question", i));
    if (section && section->GetInt("Food Type Question", 0) == n)
      users.emplace_back(section->GetString("Description", ""));
  }
  const int32_t lists = CountOf(qdd, "Number of Food List Questions");
  for (int32_t i = 1; i <= lists; ++i) {
    const ZdIniSection* section = FindSection(qdd, NumberedKey("Food List Question", i));
    if (!section)
      continue;
    for (int32_t k = 0; k < section->GetNumLines(); ++k) {
      const ZdIniLine* line = section->GetLine(k);
      const char* key = line->GetKey();
      // 18 is the length of "Food Type Question"; the key must continue with digits, so a bare
      // "Food Type Question" on a list question is not counted.
      if (ZdStartsWithNoCase(key, "Food Type Question") && std::strlen(key) > 18 && IsAllDigits(key + 18, false) &&
          std::atoi(line->GetValue()) == n) {
        users.emplace_back(section->GetString("Description", ""));
        break;
      }
    }
  }
  return users;
}

// After food type question n goes, the ones above it move down by one, so references above n drop
// by one: with n = 2 a reference 3 becomes 2, while 2 and 1 stay as they are.
void opRenumberFoodTypeReferences(ZdIniFile& qdd, int32_t n) {
  auto follow = [n](ZdIniSection& section, const char* key) {
    const int32_t reference = section.GetInt(key, 0);
    if (reference > n)
      section.SetInt(key, reference - 1);
  };
  const int32_t foods = CountOf(qdd, "Number of Food Questions");
  for (int32_t i = 1; i <= foods; ++i)
    if (ZdIniSection* section = FindSection(qdd, NumberedKey("Food Question", i)))
      follow(*section, "Food Type Question");
  const int32_t lists = CountOf(qdd, "Number of Food List Questions");
  for (int32_t i = 1; i <= lists; ++i) {
    ZdIniSection* section = FindSection(qdd, NumberedKey("Food List Question", i));
    if (!section)
      continue;
    for (int32_t k = 0; k < section->GetNumLines(); ++k) {
      const std::string key = section->GetLine(k)->GetKey();
      if (ZdStartsWithNoCase(key, "Food Type Question") && key.size() > 18 && IsAllDigits(key.c_str() + 18, false))
        follow(*section, key.c_str());
    }
  }
}

// Collects sections whose "Shared Freq Question" names base's "Food Question ID". A base without
// that ID has no users; values that do not parse as a positive number are skipped. When no section
// holds the shared ID, a case-insensitive textual match with base's ID still counts.
std::vector<ZdString> opSharedFrequencyUsers(ZdIniFile& qdd, const ZdIniSection& base) {
  std::vector<ZdString> users;
  const char* id = base.GetString("Food Question ID", "");
  if (!*id)
    return users;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    const char* shared = section->GetString("Shared Freq Question", "");
    if (section == &base || !*shared || std::strtoll(shared, nullptr, 10) <= 0)
      continue;
    const ZdIniSection* found = qdd.FindFirstSection("Food Question ID", shared);
    if (found == &base || (!found && ZdEqualNoCase(shared, id)))
      users.emplace_back(section->GetString("Description", ""));
  }
  return users;
}

namespace {

// The box that refuses a change to a variable others refer to, under its caption.
void VariableInUse(const char* caption, const char* description, const char* refused,
                   const std::vector<ZdString>& users, const char* advice) {
  // The text names the variable, lists each user indented on its own line, and adds the advice
  // after a blank line when given.
  ZdString text(description);
  text << " is used by these variables and can not be " << refused << ":\n\n";
  for (size_t i = 0; i < users.size(); ++i)
    text << (i ? "\n" : "") << "   " << users[i];
  if (advice && *advice)
    text << "\n\n" << advice;
  Box(text, caption, orvButtons::OK, orvIcon::Error);
}

}  // namespace

void opFoodQuestionInUse(const char* description, const char* refused, const std::vector<ZdString>& users,
                         const char* advice) {
  VariableInUse("Error:  Food Question is in use", description, refused, users, advice);
}

namespace {

// A food type question, or a food question whose frequency others share, that a variable kept refers to is
// not removed: one box per such question, naming the variables that refer to it. True when there was none.
bool ReferencedVariablesFree(ZdIniFile& qdd, const std::vector<TVarRow>& rows) {
  bool free = true;
  for (const TVarRow& row : rows) {
    const bool foodType = std::strcmp(row.typeText, "Food Type Question") == 0;
    const bool food = std::strcmp(row.typeText, "Food Question") == 0;
    if (!foodType && !food)
      continue;
    const ZdIniSection* section = qdd.FindFirstSection("Description", row.caption);
    if (!section)
      continue;
    std::vector<ZdString> users;
    // A user that is itself among the rows being removed is left out (captions compared
    // case-insensitively), so a question can go together with every variable that refers to it.
    for (const ZdString& user : foodType ? opFoodTypeUsers(qdd, GetSectionNumber(section))
                                         : opSharedFrequencyUsers(qdd, *section)) {
      bool removedToo = false;
      for (const TVarRow& other : rows)
        removedToo = removedToo || ZdEqualNoCase(other.caption.GetCString(), user.GetCString());
      if (!removedToo)
        users.push_back(user);
    }
    if (users.empty())
      continue;
    if (foodType)
      VariableInUse("Error:  Food Type Question is in use", row.caption, "removed", users, nullptr);
    else
      opFoodQuestionInUse(row.caption, "removed", users);
    free = false;
  }
  return free;
}

}  // namespace

opRemoveOutcome opRemoveVariables(TEditorContext& context, const std::vector<TVarRow>& rows) {
  return ZdTraced("RemoveVariables", kClass, [&] {
    opRemoveOutcome outcome;
    ZdIniFile* dictionary = context.GetDictionary();
    if (!dictionary)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    // References are checked against the real dictionary before any scratch copy exists; a refusal
    // changes nothing.
    if (!ReferencedVariablesFree(*dictionary, rows)) {
      outcome.refused = true;
      return outcome;
    }
    TScratchEdit edit(*dictionary);
    ZdIniFile& scratch = edit.Scratch();
    bool emptyFieldRemoved = false;
    ZdString collected;
    for (const TVarRow& row : rows) {
      // Respondent ID is never removed: it is only flagged here and reported in one box at the
      // end.
      if (std::strcmp(row.typeText, "Respondent ID") == 0) {
        outcome.respondentAsked = true;
        continue;
      }
      // The prefix check is case-sensitive; only then are the Empty Fields renumbered afterwards.
      if (std::strncmp(row.caption, "Empty Field", 11) == 0)
        emptyFieldRemoved = true;
      CheckDeleteDate(row.caption, scratch);
      const ZdIniSection* section = scratch.FindFirstSection("Description", row.caption);
      const bool foodType = section && std::strcmp(row.typeText, "Food Type Question") == 0;
      // The number is read before DeleteSection removes the section, since the references are
      // renumbered from it afterwards.
      const int32_t number = foodType ? GetSectionNumber(section) : 0;
      if (std::strcmp(row.typeText, "Age") == 0) {
        // The analysis requires [Age]: a removed age stays as the age dialog writes "not asked" (from the
        // dates when both are there), and New offers Age again.
        TAgeEdit age;
        age.SetFile(&scratch);
        age.SaveChanges(TAgeValues());
      } else {
        DeleteSection(row.caption, &scratch, false);
      }
      if (foodType && number > 0)
        opRenumberFoodTypeReferences(scratch, number);
      // The columns of every removed row, Age's included, are gathered for the single question
      // after the loop.
      if (!row.columns.IsEmpty()) {
        if (!collected.IsEmpty())
          collected << ',';
        collected << row.columns;
      }
      ++outcome.removed;
    }
    if (outcome.removed > 0) {
      // The map is built from the scratch copy after all deletions, so a column still held by a
      // remaining variable counts as in use rather than free.
      TVerify map;
      map.LoadFromFile(&scratch);
      // Columns past the record's end are not the record's to give back.
      const int32_t length = RecordLength(scratch);
      ZdString inUse;
      ZdString free;
      for (int16_t column : opColumnsOf(Compress(collected))) {
        if (column > length)
          break;
        AppendColumn(IsColumnThisType(&map, column) ? inUse : free, column);
      }
      Compress(inUse);
      Compress(free);
      if (!free.IsEmpty()) {
        ZdString text;
        if (!inUse.IsEmpty())
          text << "Columns in use by other variables that will not be deleted: " << inUse << "\n\n";
        text << "Columns not being used by other variables:  " << free << "\n\n"
             << "Do you want to adjust the positions of subsequent variables?\n"
             << "            Yes - adjust column positions for subsequent variables\n"
             << "             No - assign the unused columns to an empty field.\n"
             << "         Cancel - remove nothing.";
        const orvAnswer answer = Box(text, "Adjust column positions?", orvButtons::YesNoCancel, orvIcon::Question);
        // Any answer but Yes or No counts as Cancel; returning here also skips the Respondent ID
        // box.
        if (answer != orvAnswer::Yes && answer != orvAnswer::No) {
          // Cancel (Esc, the close box): the scratch copy goes, and the dictionary keeps every variable.
          outcome.removed = 0;
          outcome.canceled = true;
          return outcome;
        }
        const bool close = answer == orvAnswer::Yes;
        // Each run is used as its first column and its count of columns; free columns 5, 6, 7 and
        // 12 would be handled as (12, 1) and then (5, 3), so closing the gap at 5 does not move 12
        // before it is done.
        const auto runs = opColumnRuns(opColumnsOf(free));
        // From the last run to the first, so that the earlier runs keep their places.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
          if (close)
            AdjustAllSections(run->first, static_cast<int16_t>(-run->second), &scratch);
          else
            CreateEmpty(run->first, run->second, &scratch);
        }
      }
      // Run once after all removals and any new Empty Fields, so the Empty Field descriptions run
      // on without gaps.
      if (emptyFieldRemoved)
        RenumberEmptyFields(&scratch);
      // Reached only when something was removed; a selection of Respondent ID alone puts nothing
      // in place.
      edit.PutInPlace(context);
      context.LoadVarList();
    }
    if (outcome.respondentAsked)
      Box("Respondent ID is a required field and can not be deleted.  You may edit the field to change its field "
          "length.  You may use 'Move Variables...' to change its location.  Refer to the online help system for "
          "more information.",
          "Error:  Respondent ID can not be removed.", orvButtons::OK, orvIcon::Error);
    return outcome;
  });
}
