// The checks of the food question wizard's Next and Finish, with the record columns they claim, share and
// give back, and the key filters of its fields.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "opEditorContext.h"
#include "opFieldValues.h"
#include "opFqText.h"
#include "opFoodQuestEdit.h"
#include "opPickList.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvFoodGroup.h"
#include "orvResults.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

using opFq::Bounded;
using opFq::ChoiceText;
using opFq::Col;
using opFq::Shown;
using opFq::Text;
using opFq::Trim;
using opFq::kMaxNumbered;

// The class name that every trace and raised exception of these checks carries.
const char kClass[] = "TformFoodQuest";

int16_t Key(const ZdIniSection& section, const char* key) {
  const int32_t value = section.GetInt(key, 0);
  // A missing key gives 0, and a negative or oversized stored value is clamped to 0..32767, so it
  // never wraps to a wrong column in the 16-bit cast.
  return static_cast<int16_t>(value < 0 ? 0 : value > INT16_MAX ? INT16_MAX : value);
}

// A user error: its box, and the check fails.
bool Refuse(const std::string& text, const char* caption) {
  // Always false, so a check can end with return Refuse(...) in one line.
  orvGetWindowServices().MessageBox(text.c_str(), caption, orvButtons::OK, orvIcon::Error);
  return false;
}

orvAnswer Ask(const std::string& text, const char* caption, orvButtons buttons) {
  // The box's answer is returned as it is; callers compare it with the button they treat as
  // consent.
  return orvGetWindowServices().MessageBox(text.c_str(), caption, buttons, orvIcon::Warning);
}

// The runs of a set of columns, ascending, as (first, count).
std::vector<std::pair<int16_t, int16_t>> Runs(std::vector<int16_t> columns) {
  // Sorting and dropping duplicates come before opColumnRuns, so {7, 5, 6, 6, 9} becomes the runs
  // (5,3) and (9,1), whatever order the fields were read in.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  return opColumnRuns(columns);
}

}  // namespace

// --------------------------------------------------------------------------------------------- key filters

void opValidIntKey(char& key) { ValidIntKey(key); }

void opValidFloatKey(char& key, const std::string& text, const std::string& selected) {
  // Digits and backspace always pass. A dot passes when the text has none yet, or when the
  // selection being typed over holds the dot. Anything else is blanked to 0, so a second '.' typed
  // into "1.5" is dropped.
  if ((key >= '0' && key <= '9') || key == '\b')
    return;
  if (key == '.' && (text.find('.') == std::string::npos || selected.find('.') != std::string::npos))
    return;
  key = 0;
}

void opFreqLengthKey(char& key) {
  // Only the one- and two-column lengths that CheckFreqColumns accepts, plus backspace, get
  // through; every other key is blanked.
  if (key != '1' && key != '2' && key != '\b')
    key = 0;
}

// ------------------------------------------------------------------------------------- shared machinery

int TFoodQuestEdit::ReleaseColumns(int16_t start, int16_t count) {
  // With nothing to give back, the answer is No and no prompt is shown, so callers can pass an
  // absent stored column (0) without testing it first.
  if (start <= 0 || count <= 0)
    return opAnswerNo;
  // The prompt's answer is passed on: callers stop only on opAnswerCancel. A Yes also sets
  // highestPage to 0, just as Insert does in InsertOrShare.
  const int answer = CheckRemoveColumns(map_.get(), start, count, section_.get());
  if (answer == opAnswerYes)
    state_.highestPage = 0;
  return answer;
}

void TFoodQuestEdit::NoLongerUsed(int16_t column) {
  if (column <= 0)
    return;
  // The map is loaded again before the type is read and again after the Empty Field is made. Only
  // a column the map shows as ctNotUsed gets its warning and a one-column Empty Field.
  map_->LoadFromFile(nullptr);
  if (map_->GetType(column) != ctNotUsed)
    return;
  Refuse("Column " + Text(column) + " is no longer being used.  This column will be assigned to an Empty Field.",
         "Warning");
  CreateEmpty(column, 1, qdd_);
  map_->LoadFromFile(nullptr);
}

std::string TFoodQuestEdit::ColumnUses(std::initializer_list<int16_t> columns) const {
  return opColumnUses(*map_, columns);
}

bool TFoodQuestEdit::AskShareColumns(const char* text, int16_t count, std::initializer_list<int16_t> columns) {
  // A count under 2 picks the singular wording in both the text and the caption; only a Yes allows
  // the sharing.
  const bool one = count < 2;
  std::string message = std::string("The ") + text + " that you have specified " + (one ? "is " : "are ") +
                        "being used by other variable(s).  Plese verify your entries.\n\n" + ColumnUses(columns) +
                        "Do you want the variables to share column positions?  (If not, specify no and correct the "
                        "error in this new variable or in the existing variables.)\n\n";
  return Ask(message, one ? "Warning:  Column is being used, should it be shared?"
                          : "Warning:  Columns are being used, should they be shared?",
             orvButtons::YesNo) == orvAnswer::Yes;
}

namespace {

// The Insert/Share prompt for two adjacent fields that other variables use in the same roles, naming the
// variables and what they use the columns for: Insert makes room at the lower column (the edited section's
// own later columns move too), Share keeps them shared.
bool InsertOrShare(TVerify& map, ZdIniSection& section, ZdIniFile& qdd, const char* text, int16_t at, int16_t count,
                   int16_t& highestPage) {
  int16_t variables = 0;
  // The middle column is added only for a run of three or more; otherwise 0 goes in its place.
  // variables counts the variables named, and the prompt is given at least 1.
  const std::string uses = opColumnUses(map, {at, static_cast<int16_t>(at + count - 1),
                                              static_cast<int16_t>(count > 2 ? at + 1 : 0)},
                                        &variables);
  const std::string message = std::string(text) +
                              "serving size columns are being used by 1 or more variables.  The variable you are "
                              "currently defining may share that space or you may insert columns.\n\n" + uses;
  const opInsertChoice choice =
      opGetInsertPrompt().AskInsertOrShare(variables > 1 ? variables : int16_t{1}, message.c_str());
  // Cancel fails the check. Share returns true with nothing changed. Insert makes room across the
  // dictionary, shifts the edited section's own columns by the same count, loads the map again and
  // resets highestPage.
  if (choice == opInsertChoice::Cancel)
    return false;
  if (choice == opInsertChoice::Insert) {
    AdjustAllSections(at, count, &qdd);
    AdjustSection(&section, at, 0, count);
    map.LoadFromFile(nullptr);
    highestPage = 0;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------------------------------------ Next checks

// The question's name, trimmed in its field: present, not reserved and not another variable's.
bool TFoodQuestEdit::CheckName() {
  // The trimmed name is written back into the field before any test, so "  Milk " is checked, and
  // then shown, as "Milk".
  values_.ebName.text = Trim(values_.ebName.text);
  const std::string& name = values_.ebName.text;
  if (name.empty())
    return Refuse(kFoodNameMissingText, kFoodNameMissingCaption);
  if (opIsReservedName(name))
    return Refuse(kReservedNameText, "Error");
  // A match against the Description of any section in the scratch dictionary refuses the name.
  if (qdd_->FindFirstSection("Description", name.c_str()))
    return Refuse("A question of that name already exists.  Please enter a unique name.",
                  "Error:  question name must be unique");
  // Only a summary question's name is also checked as a results-file column heading; other kinds
  // skip this test.
  if (state_.questionKind == fkSummary) {
    // A food group's name heads two columns of the results file.
    const std::string fault = orvResultsColumnNamesFault(orvResultsNameSource::FoodGroup, name);
    if (!fault.empty())
      return Refuse(fault + "\n\nPlease enter another name.", "Error");
  }
  return true;
}

bool TFoodQuestEdit::CheckDescription() {
  // Each check runs inside ZdTraced with its own name and kClass, and the lambda's bool is the
  // result of Next.
  return ZdTraced("CheckDescription", kClass, [&] {
    if (!CheckName())
      return false;
    // An unchecked box makes skip 0, which every later comparison treats as no skip question.
    const int16_t skip = values_.cbSkipQuest.checked ? Col(values_.ebSkipColumn.text) : 0;
    const int16_t storedFrequency = Key(*section_, "Frequency Column");
    int16_t old = Key(*section_, "Yes/No Column");
    // Unchecking the box gives back the stored Yes/No column; only a Cancel in that prompt stops
    // Next.
    if (!values_.cbSkipQuest.checked && old != 0) {
      if (ReleaseColumns(old, 1) == opAnswerCancel)
        return false;
      state_.highestPage = 0;
    }
    if (values_.cbSkipQuest.checked) {
      if (skip == 0)
        return Refuse("Please specify the column of the skip pattern question.", "Error:  Skip Column Not Specified");
      // A stored frequency column of 0 (none yet) passes this test. Otherwise a skip column past
      // it is refused: stored frequency 20 with skip 25 is refused.
      if (storedFrequency > 0 && storedFrequency < skip)
        return Refuse("The column for the skip pattern question is greater than the frequency column for this "
                      "question.  The skip pattern question must appear before the frequency question on the "
                      "questionnaire.",
                      "Error in Data Columns");
      // A skip column left as it was needs no claim. After a new one is granted, an old column
      // that differs from it goes to NoLongerUsed, which fills it with an Empty Field only when
      // the map shows it unused.
      if (skip != old) {
        if (!CallCheckNewColumn(skip, ctSkip, "skip pattern question", 1, nullptr))
          return false;
        // An insertion before the old column has moved it with the section.
        old = Key(*section_, "Yes/No Column");
        if (old != 0 && old != skip)
          NoLongerUsed(old);
      }
    }
    SetDescription();
    return true;
  });
}

bool TFoodQuestEdit::CheckSummaryFrequency() {
  return ZdTraced("CheckSummaryFrequency", kClass, [&] {
    const int16_t column = Col(values_.ebSummaryFreqColumn.text);
    if (column == 0)
      return Refuse("Please specify the frequency column for this question.", "Error:  Frequency Column Not Specified");
    if (values_.comboSummaryFreqFormat.Text().empty())
      return Refuse("Please select the frequency format.", "Error");
    int16_t stored = Key(*section_, "Start Column");
    // A stored start column wins over the typed one. With stored 0 and typed 12, column 12 is
    // claimed and stored; with stored 15 and typed 12, 15 stays and is shown back in the field.
    if (stored == 0) {
      if (!CallCheckNewColumn(column, ctFrequency, "food group frequency", 1, nullptr))
        return false;
      stored = column;
    }
    section_->SetInt("Start Column", stored);
    // The combo's 0-based index is stored 1-based, so the first format is stored as 1.
    section_->SetInt("Frequency Format", values_.comboSummaryFreqFormat.index + 1);
    // The column is the section's now: it moves with the record, not by typing.
    values_.ebSummaryFreqColumn.text = Text(stored);
    values_.ebSummaryFreqColumn.enabled = false;
    return true;
  });
}

bool TFoodQuestEdit::CheckOpenDescription() {
  return ZdTraced("CheckOpenDescription", kClass, [&] {
    if (!CheckName())
      return false;
    const int16_t start = Col(values_.ebOpenStartColumn.text);
    const int16_t length = Col(values_.ebOpenLength.text);
    int16_t storedStart = Key(*section_, "Start Column");
    const int16_t storedLength = Key(*section_, "Length");
    if (start == 0)
      return Refuse("Please specify the start column for this question.", "Error:  Start Column Not Specified");
    if (length == 0)
      return Refuse("Please specify the number of choices for this question.",
                    "Error:  Number of Choices Not Specified");
    if (values_.cbOpenServingSize.index < 0)
      return Refuse("Please select the serving size data.", "Error:  Serving size not selected");
    // The analysis takes a weekly frequency that is a whole number, not below 0.
    const std::string& frequency = values_.ebOpenFreq.text;
    double weekly = 0;
    // A blank text, one that quStrToD cannot read as a number, or a value below 0 is refused.
    if (Trim(frequency).empty() || !quStrToD(frequency.c_str(), &weekly) || weekly < 0)
      return Refuse("Please set the weekly frequency to be used when analyzing this question.",
                    "Error:  frequency is not set");
    // When the start is kept, only the tail changes. With start 20, stored length 5 and new length
    // 8, columns 25-27 are claimed. With new length 3, columns 23-24 are offered back.
    if (start == storedStart) {
      if (length > storedLength) {
        if (!CallCheckNewColumn(static_cast<int16_t>(start + storedLength), ctStartColumn,
                                "columns showing which choices from list were selected",
                                static_cast<int16_t>(length - storedLength), nullptr))
          return false;
      } else if (length < storedLength) {
        if (ReleaseColumns(static_cast<int16_t>(start + length), static_cast<int16_t>(storedLength - length)) ==
            opAnswerCancel)
          return false;
      }
    } else {
      // A moved start claims the whole new run first. Any column of the old run that lies outside
      // the new run and that the map shows unused is then gathered.
      if (!CallCheckNewColumn(start, ctStartColumn, "start column", length, nullptr))
        return false;
      if (storedStart != 0) {
        // An insertion before the old run has moved it with the section.
        storedStart = Key(*section_, "Start Column");
        std::vector<int16_t> unused;
        map_->LoadFromFile(nullptr);
        for (int32_t c = storedStart; c < storedStart + storedLength; ++c)
          if ((c < start || c >= start + length) && map_->GetType(static_cast<int16_t>(c)) == ctNotUsed)
            unused.push_back(static_cast<int16_t>(c));
        // Gathered columns are grouped into runs, so each run gets one warning and one Empty
        // Field. An old run 20-24 and a new run 22-26 leave 20-21 as one run.
        for (const auto& run : Runs(unused)) {
          const int16_t last = static_cast<int16_t>(run.first + run.second - 1);
          Refuse("Columns " + Text(run.first) + "-" + Text(last) +
                     " are no longer being used.  These columns will be assigned to an Empty Field.",
                 "Warning");
          CreateEmpty(run.first, run.second, qdd_);
        }
        // Loaded again so that later checks see the Empty Fields just made.
        map_->LoadFromFile(nullptr);
      }
    }
    SetDescription();
    return true;
  });
}

bool TFoodQuestEdit::CheckSelectFoods() {
  return ZdTraced("CheckSelectFoods", kClass, [&] {
    int32_t stored = 0;
    // The stored way is read from the section on the rgSelectFoods scale: 3 for a list of choices,
    // 2 for proportion algorithm 5, 1 for any other algorithm or a stored food type question, and
    // 0 otherwise.
    if (IsListOfChoices()) {
      stored = 3;
    } else {
      const int16_t algorithm = GetPropAlg(ZdString(section_->GetString("Prop Algorithm", "")));
      if (algorithm == 5)
        stored = 2;
      else if (algorithm != 0 || section_->GetInt("Food Type Question", 0) > 0)
        stored = 1;
    }
    const int32_t chosen = values_.rgSelectFoods;
    // An unchanged choice gives nothing back and changes no key.
    if (chosen == stored)
      return true;
    // When the list of choices is left or entered, its size columns are given back with the run;
    // between the other ways only the run goes.
    const bool list = stored == 3 || chosen == 3;
    // The columns of the old way.
    std::vector<int16_t> run;
    std::vector<int16_t> sizes;
    // A list's run is read from its start column over its length, and its numbered size columns up
    // to the first missing one. The other ways read their proportion columns and a single Size
    // Column.
    if (stored == 3) {
      const int16_t start = Key(*section_, "Start Column");
      const int32_t length = Bounded(section_->GetInt("Length", 0));
      for (int32_t i = 0; start > 0 && i < length; ++i)
        run.push_back(static_cast<int16_t>(start + i));
      for (int32_t j = 1; j <= kMaxNumbered; ++j) {
        const int16_t column = Key(*section_, NumberedKey("Size Column", j));
        if (column <= 0)
          break;
        sizes.push_back(column);
      }
    } else {
      const int32_t count = Bounded(section_->GetInt("Num Prop Questions", 0));
      for (int32_t i = 1; i <= count; ++i) {
        const int16_t column = Key(*section_, NumberedKey("Prop Column", i));
        if (column > 0)
          run.push_back(column);
      }
      const int16_t size = Key(*section_, "Size Column");
      if (size > 0)
        sizes.push_back(size);
    }
    // Stored proportion columns in more than one run raise an exception before anything is offered
    // back.
    if (Runs(run).size() > 1)
      ZdGenerateException("Food question with non-contiguous proportion columns", kClass);
    std::vector<int16_t> given = run;
    if (list)
      given.insert(given.end(), sizes.begin(), sizes.end());
    bool cancelled = false;
    const std::vector<std::pair<int16_t, int16_t>> runs = Runs(given);
    // Runs are offered from the highest column down. A Cancel on one run is remembered while the
    // rest are still offered, and Next then fails.
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
      if (ReleaseColumns(r->first, r->second) == opAnswerCancel) {
        cancelled = true;
        continue;
      }
      // LoadDescription runs again after a run that began below the typed skip column has been
      // given back.
      if (r->first < Col(values_.ebSkipColumn.text))
        LoadDescription();
    }
    if (cancelled)
      return false;
    // Entering or leaving the list switches the question type; moving off a proportion way (1 or
    // 2) drops its keys, as the comment below says.
    if (list) {
      SwitchQuestType();
    } else if (stored == 1 || stored == 2) {
      // Keys of the old way would point at columns given back.
      RemovePropLines();
      RemoveFoodLines();
    }
    return true;
  });
}

bool TFoodQuestEdit::CheckFreqColumns(int16_t frequency, int16_t length, int16_t frequency2, int16_t skip) {
  return ZdTraced("CheckFreqColumns", kClass, [&] {
    if (frequency == 0)
      return Refuse("Please specify the frequency column for this question.", "Error:  Frequency Column Not Specified");
    // The analysis counts a frequency of 1 or 2 columns only; the key filter can be passed by a paste.
    if (length != 1 && length != 2)
      return Refuse("Please specify the length of the frequency field for this question.", "Error:  Field Length");
    // frequency2 is -1 for a one-column field, so it never matches, and a skip of 0 never matches
    // either; frequency 30 with length 2 and skip 31 is refused.
    if (skip > 0 && (frequency == skip || frequency2 == skip))
      return Refuse("The frequency question uses a column that you specified for the skip pattern question on the "
                    "previous screen.  Please correct the frequency column or use the BACK button to correct the "
                    "previous screen. ",
                    "Error in Data Columns");
    // With no skip question, skip is 0 and every frequency column passes.
    if (frequency < skip)
      return Refuse("Frequency column is less than the skip pattern column specified on the previous screen.  The "
                    "skip pattern question must appear before the frequency question on the questionnaire.\n\n"
                    "Please correct the frequency column or use the BACK button to correct the previous screen.\n\n"
                    "If this variable uses the frequency question that appears in a different part of the "
                    "questionnaire, you may need to define this as an \"Add Food (Topping, Sauce, Condiment)\" "
                    "question.",
                    "Error in Data Columns");
    if (values_.comboFreqFormat.Text().empty())
      return Refuse("Please select the frequency format.", "Error");
    // A stored season format 0 (the year round, as the analysis reads it) is kept as it is.
    const bool yearRound = section_->FindKey("Season Format") >= 0 && section_->GetInt("Season Format", 1) == 0;
    if (values_.comboSeason.Text().empty() && !yearRound)
      return Refuse("Please select the season.", "Error");
    return true;
  });
}

bool TFoodQuestEdit::CheckSizeCol(int16_t frequency, int16_t length, int16_t frequency2, int16_t skip) {
  return ZdTraced("CheckSizeCol", kClass, [&] {
    // An unchecked size box makes size 0, and the checks below then treat it as removal of any
    // stored size column.
    int16_t size = values_.cbSizePart.checked ? Col(values_.ebSizeColumn.text) : 0;
    const int16_t storedFrequency = Key(*section_, "Frequency Column");
    const int16_t storedLength = Key(*section_, "Frequency Length");
    if (values_.cbSizePart.checked) {
      if (size <= 0)
        return Refuse("Please specify the serving size column or un-check the box indicating that a serving size "
                      "question is included with this variable.",
                      "Error:  Size Column Not Specified");
      // Each clash is refused only while the matching stored key is 0, so these tests apply to a
      // question whose frequency columns are not yet stored.
      if (size == frequency && storedFrequency == 0)
        return Refuse("The serving size column cannot be the same as the frequency column.", "Error");
      if (size == frequency2 && storedLength == 0)
        return Refuse("The size column cannot be the same as the 2nd frequency column.", "Error");
      if (skip > 0 && size == skip)
        return Refuse("The size column that you specified is the same as the skip pattern question on the previous "
                      "screen.  Please correct the size column or use the BACK button to correct the previous "
                      "screen. ",
                      "Error in Data Columns");
    }
    int answer = opAnswerNo;
    bool sizeHandled = false;
    // Going from length 2 to 1 frees the column after the stored frequency: with stored frequency
    // 30, column 31 is freed.
    if (length < storedLength) {
      const int16_t freed = static_cast<int16_t>(storedFrequency + 1);
      // Nothing is released, and no claim below runs, when the size is typed into the freed
      // column; the only refusal is another question's claim on it as its 2nd frequency column.
      if (size == frequency + 1) {
        // The serving size takes over the freed 2nd frequency column.
        if (map_->GetType(size) == ctFrequency2)
          return Refuse("Column " + Text(size) +
                            " is designated as the 2nd frequency column in another Food Question variable.\n\nIf you "
                            "simply specified the wrong column for serving size, click OK and correct it.\n\n"
                            "Otherwise, click OK and then cancel to get back to the main screen and make the "
                            "appropriate changes to other variables using this column.\n",
                        "ERROR:  The column you specified is not available");
        return true;
      }
      const int16_t storedSize = Key(*section_, "Size Column");
      // With the size unchecked and a stored size right after the freed column that the map shows
      // ctNotUsed, both go back as one run. Frequency 30 with size 32 releases 31-32, and
      // sizeHandled stops 32 being released again below.
      const bool withSize = size == 0 && storedSize == freed + 1 && map_->GetType(storedSize) == ctNotUsed;
      answer = ReleaseColumns(freed, withSize ? 2 : 1);
      sizeHandled = withSize;
      // After a Yes, the size is read back from the section and shown, so later comparisons use
      // the value as stored now.
      if (answer == opAnswerYes && size != 0 && section_->GetInt("Size Column", 0) > 0) {
        size = Key(*section_, "Size Column");
        values_.ebSizeColumn.text = Text(size);
      }
      if (answer == opAnswerCancel)
        return false;
    }
    // The stored serving-size column, read before the claim may store the new one.
    const int16_t storedSize = Key(*section_, "Size Column");
    if (!CheckAddFSCols())
      return false;
    // A size now unchecked gives back the stored column and drops its Size Format key. A moved
    // size offers its old column to NoLongerUsed.
    if (!sizeHandled && size != storedSize) {
      if (size == 0) {
        if (storedSize > 0) {
          answer = ReleaseColumns(storedSize, 1);
          // After a Yes, the frequency field shows the stored frequency column again, since the
          // release may have moved it.
          if (answer == opAnswerYes && section_->GetInt("Frequency Column", 0) != 0)
            values_.ebFreqColumn.text = Text(Key(*section_, "Frequency Column"));
        }
        section_->RemoveLine("Size Format");
      } else if (storedSize != 0 && storedSize != Col(values_.ebSizeColumn.text)) {
        NoLongerUsed(storedSize);
      }
    }
    // answer stays opAnswerNo unless a release prompt ran, so only a Cancel fails the check.
    return answer != opAnswerCancel;
  });
}

bool TFoodQuestEdit::CheckAddFSCols() {
  return ZdTraced("CheckAddFSCols", kClass, [&] {
    int16_t f = Col(values_.ebFreqColumn.text);
    int16_t l = Col(values_.ebFreqLength.text);
    ColumnType t = ctFrequency;
    const int16_t s = values_.cbSizePart.checked ? Col(values_.ebSizeColumn.text) : 0;
    const int16_t storedFrequency = Key(*section_, "Frequency Column");
    const int16_t storedLength = Key(*section_, "Frequency Length");
    // Only the new part of the frequency is claimed. The same column with a length no longer than
    // stored needs nothing (f = 0). The same column with a longer length needs just the second
    // column: stored 30 length 1, typed 30 length 2, claims column 31 as ctFrequency2.
    if (f == storedFrequency && l <= storedLength) {
      f = 0;
    } else if (f == storedFrequency && l > storedLength) {
      f = static_cast<int16_t>(f + 1);
      l = 1;
      t = ctFrequency2;
    }
    const bool newSize = s > 0 && s != Key(*section_, "Size Column");
    if (f == 0 && !newSize)
      return true;
    // Only the frequency needs a claim. Size Column is stored from the typed size first and read
    // back afterwards, so the size field shows where the claim left it.
    if (!newSize) {
      section_->SetInt("Size Column", s);
      const bool granted = CallCheckNewColumn(f, t, "frequency column", l, nullptr);
      if (section_->GetInt("Size Column", 0) != 0)
        values_.ebSizeColumn.text = Text(Key(*section_, "Size Column"));
      return granted;
    }
    // Only the size needs a claim; the frequency field is then shown from the section, since the
    // claim may have moved it.
    if (f == 0) {
      const bool granted = CallCheckNewColumn(s, ctSize, "size column", 1, nullptr);
      if (section_->GetInt("Frequency Column", 0) != 0)
        values_.ebFreqColumn.text = Text(Key(*section_, "Frequency Column"));
      return granted;
    }
    // Adjacent means the size sits just before the frequency or right after its last column:
    // frequency 30 with length 2 is adjacent to size 29 or 32.
    const bool adjacent = s == f - 1 || f + l == s;
    const bool frequencyUsed = map_->GetType(f) != ctNotUsed || (l == 2 && map_->GetType(f + 1) != ctNotUsed);
    const bool sizeUsed = map_->GetType(s) != ctNotUsed;
    const bool frequencyShared = map_->GetType(f) == t && (l != 2 || map_->GetType(f + 1) == ctFrequency2);
    // When another variable already uses both in the same roles, adjacent fields go to the
    // Insert/Share prompt as one run of l + 1 from the lower column; apart, they are only asked to
    // share.
    if (map_->GetType(s) == ctSize && frequencyShared) {
      if (adjacent)
        return InsertOrShare(*map_, *section_, *qdd_, "The frequency and ", std::min(s, f), static_cast<int16_t>(l + 1),
                             state_.highestPage);
      return AskShareColumns("frequency and serving size columns", static_cast<int16_t>(l + 1),
                             {f, static_cast<int16_t>(l == 2 ? f + 1 : 0), s});
    }
    // When both are free, or both are taken, adjacent fields are claimed as one run of l + 1 from
    // the lower column, so a single prompt covers them.
    if (adjacent && frequencyUsed == sizeUsed) {
      if (f < s)
        return CallCheckNewColumn(f, t, "frequency and serving size questions", static_cast<int16_t>(l + 1), nullptr);
      return CallCheckNewColumn(s, ctSize, "serving size and frequency questions", static_cast<int16_t>(l + 1), nullptr);
    }
    // A refusal names the variables that hold the columns, so that the person knows where to make room.
    const int16_t f2 = static_cast<int16_t>(l == 2 ? f + 1 : 0);
    // Frequency and size in the same column is refused when the frequency columns are taken, and
    // the box names their users.
    if (f == s && frequencyUsed)
      return Refuse("You must create space for these new fields.\n\n" + ColumnUses({f, f2}) +
                        "Cancel from the Food Question Wizard and use INSERT COLUMNS on the main dictionary screen",
                    "Columns are not available");
    // A frequency before the size, in columns already taken: the check goes on only if they are
    // used as frequency columns, the person agrees to share, and the size column is then granted.
    if (f < s && frequencyUsed) {
      if (!frequencyShared)
        return Refuse("You must create space for the new fields used for frequency.\n\n" + ColumnUses({f, f2}) +
                          "Cancel from the Food Question Wizard and use INSERT COLUMNS on the main dictionary screen",
                      "Columns are not available");
      return AskShareColumns("frequency column", 1, {f, static_cast<int16_t>(l == 2 ? f + 1 : 0)}) &&
             CallCheckNewColumn(s, ctSize, "size column", 1, nullptr);
    }
    // The mirror case: a taken size before the frequency must already be a size column, shared by
    // consent, before the frequency is claimed.
    if (s < f && sizeUsed) {
      if (map_->GetType(s) != ctSize)
        return Refuse("You must create space for the new field used for serving size.\n\n" + ColumnUses({s}) +
                          "Cancel from the Food Question Wizard and use INSERT COLUMNS on the main dictionary screen",
                      "Column is not available");
      return AskShareColumns("size column", 1, {s}) && CallCheckNewColumn(f, t, "frequency column", l, nullptr);
    }
    // Claimed one after the other; && skips the size claim once the frequency is refused.
    return CallCheckNewColumn(f, t, "frequency column", l, nullptr) &&
           CallCheckNewColumn(s, ctSize, "size column", 1, nullptr);
  });
}

bool TFoodQuestEdit::CheckAddPropSizeCols() {
  return ZdTraced("CheckAddPropSizeCols", kClass, [&] {
    // The proportion counts only when a proportion of the base frequency is chosen, and the size
    // only when the size frame is shown and checked; either is otherwise 0 and treated as
    // unchanged.
    const int16_t p = values_.rbPropBaseFreq.checked ? Col(values_.ebAddFoodPropCol.text) : 0;
    const int16_t s = state_.frameSize && values_.cbSizePart.checked ? Col(values_.ebSizeColumn.text) : 0;
    const bool newP = p > 0 && p != Key(*section_, "Shared Prop Column");
    const bool newS = s > 0 && s != Key(*section_, "Size Column");
    if (!newP && !newS)
      return true;
    const bool adjacent = p == s + 1 || s == p + 1;
    const bool sizeUsed = newS && map_->GetType(s) != ctNotUsed;
    const bool propUsed = newP && map_->GetType(p) != ctNotUsed;
    // Both new and both already typed as size and proportion by other variables: adjacent ones go
    // to the Insert/Share prompt as a run of two, and apart they are asked whether to share.
    if (newP && newS && map_->GetType(s) == ctSize && map_->GetType(p) == ctProportion) {
      if (adjacent)
        return InsertOrShare(*map_, *section_, *qdd_, "The proportion and ", std::min(s, p), 2, state_.highestPage);
      return Ask("The proportion and serving size columns that you have specified are being used by other "
                 "variable(s).  Please verify your entries.\n\n" + ColumnUses({p, s}) +
                 "Do you want the variables to share these column positions?  (If not, specify no and correct the "
                 "error in this new variable or in the existing variables.)\n\n",
                 "Warning:  Columns are being used, should they be shared?", orvButtons::YesNo) == orvAnswer::Yes;
    }
    // One new field alone is claimed by itself; the other field is then refilled from the section,
    // since the claim may have moved it.
    if (newP && !newS) {
      const bool granted = CallCheckNewColumn(p, ctProportion, "proportion column", 1, nullptr);
      if (section_->GetInt("Size Column", 0) != 0)
        values_.ebSizeColumn.text = Text(Key(*section_, "Size Column"));
      return granted;
    }
    if (newS && !newP) {
      const bool granted = CallCheckNewColumn(s, ctSize, "size column", 1, nullptr);
      if (section_->GetInt("Shared Prop Column", 0) != 0)
        values_.ebAddFoodPropCol.text = Text(Key(*section_, "Shared Prop Column"));
      return granted;
    }
    // When one of the two is free, the free one is claimed first and the taken one after. When
    // both are taken, adjacent ones are claimed as one run of two from the lower column, and apart
    // they are refused.
    if (!sizeUsed)
      return CallCheckNewColumn(s, ctSize, "size column", 1, nullptr) &&
             CallCheckNewColumn(p, ctProportion, "proportion column", 1, nullptr);
    if (!propUsed)
      return CallCheckNewColumn(p, ctProportion, "proportion column", 1, nullptr) &&
             CallCheckNewColumn(s, ctSize, "size column", 1, nullptr);
    if (adjacent) {
      if (p < s)
        return CallCheckNewColumn(p, ctProportion, "proportion and serving size questions", 2, nullptr);
      return CallCheckNewColumn(s, ctSize, "serving size and proportion questions", 2, nullptr);
    }
    return Refuse("You must create space for these new fields.\n\n" + ColumnUses({p, s}) +
                      "Cancel from the Food Question Wizard and use INSERT COLUMNS on the main dictionary screen",
                  "Columns are not available");
  });
}

bool TFoodQuestEdit::CheckAddFreq() {
  return ZdTraced("CheckAddFreq", kClass, [&] {
    int16_t size = values_.cbSizePart.checked ? Col(values_.ebSizeColumn.text) : 0;
    const int16_t proportion = Col(values_.ebAddFoodPropCol.text);
    const int16_t storedProportion = Key(*section_, "Shared Prop Column");
    if (values_.comboFoodQuests.index < 0)
      return Refuse("Please specify the base food.", "Error");
    if (!values_.rbPropBaseFreq.checked && !values_.rbAllBaseFreq.checked)
      return Refuse("Please specify the proportion of the base food frequency to be used.", "Error");
    if (state_.frameSize && values_.cbSizePart.checked && size == 0)
      return Refuse("Please specify the column for serving size.", "Error");
    int answer = opAnswerNo;
    if (values_.rbPropBaseFreq.checked) {
      if (proportion == 0)
        return Refuse("Please specify the proportion column.", "Error");
      if (values_.comboAddFoodDefaultProp.index < 0)
        return Refuse("Please select the default proportion.", "Error");
      // The clash counts only while the size field takes input; a disabled size field is not
      // compared.
      if (proportion == size && values_.ebSizeColumn.enabled)
        return Refuse("The serving size column cannot be the same as the proportion column.", "Error");
    } else if (storedProportion > 0) {
      answer = ReleaseColumns(storedProportion, 1);
      if (answer == opAnswerCancel)
        return false;
      if (size != 0) {
        size = Key(*section_, "Size Column");
        values_.ebSizeColumn.text = Shown(size);
      }
    }
    const int16_t storedSize = Key(*section_, "Size Column");
    if (!CheckAddPropSizeCols())
      return false;
    // Size changes count only with the size frame shown: an unchecked size gives back its stored
    // column, and a moved one offers the old column to NoLongerUsed.
    if (state_.frameSize && size != storedSize) {
      if (size == 0) {
        answer = ReleaseColumns(storedSize, 1);
        if (answer == opAnswerYes && section_->GetInt("Shared Prop Column", 0) != 0)
          values_.ebAddFoodPropCol.text = Text(Key(*section_, "Shared Prop Column"));
      } else if (storedSize != 0) {
        NoLongerUsed(storedSize);
      }
    }
    // answer is opAnswerNo unless a release prompt ran, so only a Cancel fails the check.
    return answer != opAnswerCancel;
  });
}

bool TFoodQuestEdit::CheckFreqChange() {
  return ZdTraced("CheckFreqChange", kClass, [&] {
    const int16_t frequency = Col(values_.ebFreqColumn.text);
    const int16_t length = Col(values_.ebFreqLength.text);
    const int16_t storedLength = Key(*section_, "Frequency Length");
    const int16_t storedFrequency = Key(*section_, "Frequency Column");
    // A new question has no frequency columns to shorten (its section holds the default length and no
    // column): its whole run is claimed, whatever its length.
    if (storedFrequency == 0)
      return CallCheckNewColumn(frequency, ctFrequency, "frequency column", length, nullptr);
    // A shorter field gives back the second column: stored 40 with length 2, shortened to 1,
    // offers 41. A longer one claims the column after the typed frequency as ctFrequency2.
    if (length < storedLength)
      return ReleaseColumns(static_cast<int16_t>(storedFrequency + 1), 1) != opAnswerCancel;
    if (length > storedLength)
      return CallCheckNewColumn(static_cast<int16_t>(frequency + 1), ctFrequency2, "frequency column", 1, nullptr);
    return true;
  });
}

bool TFoodQuestEdit::CheckFreqSize() {
  return ZdTraced("CheckFreqSize", kClass, [&] {
    const int16_t frequency = Col(values_.ebFreqColumn.text);
    const int16_t length = Col(values_.ebFreqLength.text);
    // -1 marks a one-column field, so it can match no real column in the checks.
    const int16_t frequency2 = length == 2 ? static_cast<int16_t>(frequency + 1) : int16_t{-1};
    const int16_t skip = values_.cbSkipQuest.checked ? Col(values_.ebSkipColumn.text) : 0;
    // Only a frequency question runs the column and format tests first; the other kinds go
    // straight to their own claims.
    if (state_.questionKind == fkFrequency && !CheckFreqColumns(frequency, length, frequency2, skip))
      return false;
    bool passed = false;
    // An add-food question, a list of choices (3), and every other way each settle their columns
    // by their own check.
    if (state_.questionKind == fkAddFood)
      passed = CheckAddFreq();
    else if (values_.rgSelectFoods == 3)
      passed = CheckFreqChange();
    else
      passed = CheckSizeCol(frequency, length, frequency2, skip);
    if (!passed)
      return false;
    // LoadDescription and SetFreqSize run only after the claims have passed.
    LoadDescription();
    SetFreqSize();
    // Stored columns are the section's now: they move with the record, not by typing.
    if (state_.questionKind != fkAddFood && section_->GetInt("Frequency Column", 0) > 0) {
      values_.ebFreqColumn.text = Text(Key(*section_, "Frequency Column"));
      values_.ebFreqColumn.enabled = false;
    }
    return true;
  });
}

bool TFoodQuestEdit::CheckPropAlg() {
  return ZdTraced("CheckPropAlg", kClass, [&] {
    const int32_t stored = GetPropAlgIndex();
    // A way left unchanged, or a stored index of -1, gives nothing back.
    if (values_.lbPropAlg == stored || stored == -1)
      return true;
    std::vector<int16_t> columns;
    const int32_t count = Bounded(section_->GetInt("Num Prop Questions", 0));
    for (int32_t i = 1; i <= count; ++i) {
      const int16_t column = Key(*section_, NumberedKey("Prop Column", i));
      if (column > 0)
        columns.push_back(column);
    }
    // The stored proportion columns must form one run, which is given back in a single prompt;
    // their keys and proportions are then cleared.
    const auto runs = Runs(columns);
    if (runs.size() > 1)
      ZdGenerateException("Food question with non-contiguous proportion columns", kClass);
    if (!runs.empty()) {
      if (ReleaseColumns(runs[0].first, runs[0].second) == opAnswerCancel)
        return false;
      if (runs[0].first < Col(values_.ebSkipColumn.text))
        LoadDescription();
    }
    RemovePropLines();
    RemoveFoodLines();
    ClearProp();
    return true;
  });
}

bool TFoodQuestEdit::CheckListColumns() {
  return ZdTraced("CheckListColumns", kClass, [&] {
    const int16_t length = Col(values_.ebFoodListLength.text);
    const int16_t first = Col(values_.ebFoodListColumn.text);
    // last is worked out in 32 bits, so a long list near the record's end does not wrap. Start 10
    // with length 5 ends at 14.
    const int32_t last = first + length - 1;
    const int16_t storedLength = Key(*section_, "Length");
    const int16_t skip = values_.cbSkipQuest.checked ? Col(values_.ebSkipColumn.text) : 0;
    const int16_t frequency = Col(values_.ebFreqColumn.text);
    const int16_t frequency2 = Col(values_.ebFreqLength.text) == 2 ? static_cast<int16_t>(frequency + 1) : int16_t{0};
    const char* sizeCaption = "Error:  Serving Size Information Not Specified";
    if (first <= 0)
      return Refuse("Please specify the list column.", "Error:  List Column Not Specified");
    if (length <= 0)
      return Refuse("Please enter the number of choices in the list.", "Error:  Number of Choices Not Specified");
    if (!values_.rbListAskSize.checked && !values_.rbListSetSize.checked)
      return Refuse("Please select the method for assigning portion size.", sizeCaption);
    if (values_.rbListSetSize.checked && values_.comboListSetSize.index < 0)
      return Refuse("Please select a database portion size set.", sizeCaption);
    if (values_.rbListAskSize.checked && values_.comboListSizeFormat.index < 0)
      return Refuse("Please select a portion size format.", sizeCaption);
    if (first < skip)
      return Refuse("List column is less than the skip pattern column specified on the previous screen.  The skip "
                    "pattern question must appear before the list of foods on the questionnaire.  Please correct the "
                    "list column or use the BACK button to correct the previous screen.  If this question uses the "
                    "frequency column of another question - go to beginning of Food Question Wizard to correct the "
                    "Skip Pattern column.",
                    "Error in Data Columns");
    // Overlap with the skip and frequency columns is tested only for a new section: a list at
    // 10-14 with skip 12 is refused, and the box names both.
    if (IsNewSection()) {
      const std::string columns =
          "The food selections are coded in columns " + Text(first) + "-" + Text(last) + "\n";
      // column > 0 keeps an absent skip or second frequency (0) from ever matching.
      auto within = [&](int32_t column) { return column > 0 && column >= first && column <= last; };
      if (within(skip))
        return Refuse(columns + "This range includes the column specified for the skip pattern question (column " +
                          Text(skip) + ")\nPlease correct the settings for the columns used for the food list.",
                      "Error in Data Columns");
      if (within(frequency) || within(frequency2))
        return Refuse(columns + "This range includes a column specified for frequency (" +
                          (frequency2 > 0 ? "columns " + Text(frequency) + "-" + Text(frequency2)
                                          : "column " + Text(frequency)) +
                          ")\nPlease correct the settings for the columns used for the food list.",
                      "Error in Data Columns");
    }
    // Compared with the stored length, a new section (stored 0) claims its whole run from first:
    // first 10 with length 5 claims 10-14. A shorter list offers back its tail.
    if (length > storedLength) {
      if (!CallCheckNewColumn(static_cast<int16_t>(first + storedLength), ctStartColumn,
                              "columns showing which choices from list were selected",
                              static_cast<int16_t>(length - storedLength), nullptr))
        return false;
    } else if (length < storedLength) {
      if (ReleaseColumns(static_cast<int16_t>(first + length), static_cast<int16_t>(storedLength - length)) ==
          opAnswerCancel)
        return false;
    }
    // The first column is the section's now: it moves with the record, not by typing.
    const int16_t start = Key(*section_, "Start Column");
    values_.ebFoodListColumn.text = Text(start > 0 ? start : first);
    values_.ebFoodListColumn.enabled = false;
    return true;
  });
}

bool TFoodQuestEdit::CheckSodaPropCols() {
  return ZdTraced("CheckSodaPropCols", kClass, [&] {
    const int16_t c1 = Col(values_.ebSodaCol[0].text);
    const int16_t c2 = Col(values_.ebSodaCol[1].text);
    const int16_t c3 = Col(values_.ebSodaCol[2].text);
    // A third question counts only when its column is given.
    const int32_t questions = c3 != 0 ? 3 : 2;
    const int32_t stored = section_->GetInt("Num Prop Questions", 0);
    const char* caption = "Error: Default Proportions Not Selected";
    const std::string n = Text(questions);
    if (c1 == 0 || c2 == 0)
      return Refuse("You must set the column locations for at least two proportion questions.  If this Food Question "
                    "does not use the \"Soda Proportion Algorithm\" use the BACK button and choose the correct type "
                    "of proportions.",
                    "Error:  Columns not defined for 2 proportion questions.");
    // The columns must follow one another: 21, 22, 23 passes, and 21, 23 is refused.
    if (c2 != c1 + 1 || (questions == 3 && c3 != c2 + 1))
      return Refuse("The three proportion columns must be in consecutive order.", "Error");
    // Defaults, texts and opposites are all required for each counted question, checked in that
    // order.
    for (int32_t i = 0; i < questions; ++i)
      if (values_.comboSodaDefault[i].index < 0)
        return Refuse("Please select a default proportion for the " + n + " proportion questions.", caption);
    for (int32_t i = 0; i < questions; ++i)
      if (values_.ebSodaText[i].text.empty())
        return Refuse("Please enter text describing what is asked for the " + n +
                          " proportion questions.  This text goes under the \"How often was it\" heading.",
                      caption);
    for (int32_t i = 0; i < questions; ++i)
      if (values_.ebSodaAlt[i].text.empty())
        return Refuse("Please enter text describing the opposite of what is asked in the proportion questions.  This "
                      "is required for every proportion question for which you specified a column.",
                      caption);
    // Going from three questions to two gives back the stored third column; on Cancel its field is
    // refilled with that column, so the dialog shows three again.
    if (questions == 2 && stored == 3) {
      const int16_t third = Key(*section_, "Prop Column3");
      if (ReleaseColumns(third, 1) == opAnswerCancel) {
        values_.ebSodaCol[2].text = Shown(third);
        return false;
      }
    }
    std::vector<int16_t> columns{c1, c2};
    if (questions == 3)
      columns.push_back(c3);
    if (!CheckPropColumns(columns))
      return false;
    // Old proportion keys are removed before the new ones are written, so no key of a former third
    // question is left. The default code is stored as the combo's 0-based index.
    RemovePropLines();
    section_->SetString("Prop Algorithm", "Soda Prop Alg");
    section_->SetInt("Num Prop Questions", questions);
    for (int32_t i = 1; i <= questions; ++i) {
      section_->SetInt(NumberedKey("Prop Column", i), columns[i - 1]);
      section_->SetInt(NumberedKey("Prop Default Code", i), values_.comboSodaDefault[i - 1].index);
      section_->SetString(NumberedKey("Prop Text", i), values_.ebSodaText[i - 1].text.c_str());
      section_->SetString(NumberedKey("Prop Opposite", i), values_.ebSodaAlt[i - 1].text.c_str());
    }
    return true;
  });
}

bool TFoodQuestEdit::CheckPropColumns(const std::vector<int16_t>& columns) {
  return ZdTraced("CheckPropColumns", kClass, [&] {
    std::vector<int16_t> stored;
    const int32_t count = Bounded(section_->GetInt("Num Prop Questions", 0));
    for (int32_t i = 1; i <= count; ++i)
      stored.push_back(Key(*section_, NumberedKey("Prop Column", i)));
    // Two questions of one column: the distinct columns are fewer than the questions.
    const auto runs = Runs(columns);
    // Counting the columns the runs cover finds duplicates: {21, 21, 22} covers 2 columns for 3
    // questions and is refused.
    size_t distinct = 0;
    for (const auto& run : runs)
      distinct += static_cast<size_t>(run.second);
    if (distinct < columns.size())
      return Refuse("Each proportion question must be defined in a separate column.",
                    "Error:  Column used for more than 1 proportion question");
    if (runs.size() > 1)
      return Refuse("These proportion questions MUST use contiguous column positions.\n\nPlease add questions for the "
                    "missing columns or remove the questions that are in non-sequential columnn positions.",
                    "Error:  Specified columns are not contiguous");
    if (runs.empty())
      return true;
    const int32_t low = runs[0].first;
    const int32_t high = low + runs[0].second - 1;
    // from moves past stored columns that begin the new run in the same order, so only the tail is
    // claimed: stored 21, 22 with new 21, 22, 23 claims just 23. Stored columns starting elsewhere
    // claim the whole run.
    int32_t from = low;
    for (size_t i = 0; i < stored.size() && from <= high && stored[i] == from; ++i)
      ++from;
    if (from > high)
      return true;
    return CallCheckNewColumn(static_cast<int16_t>(from), ctProportion, "proportion question",
                              static_cast<int16_t>(high - from + 1), nullptr);
  });
}

// ----------------------------------------------------------------------------------------- Finish checks

bool TFoodQuestEdit::CheckFoods() {
  return ZdTraced("CheckFoods", kClass, [&] {
    // The way of selecting foods picks the Finish check: 0 stores the one chosen food, 1 goes by
    // the proportion algorithm, 2 checks the food type list, and 3 checks the list of choices.
    switch (values_.rgSelectFoods) {
      case 0:
        // Proportion and food keys are removed first, then exactly one database food is written,
        // taken from the name selected.
        RemovePropLines();
        RemoveFoodLines();
        if (Trim(values_.lbOneFoodName).empty())
          return Refuse("Please select a database food item.", "No Database Food Selected");
        section_->SetInt("Number dBase Foods", 1);
        section_->SetInt("dBase Food1", GetFoodID(values_.lbOneFoodName.c_str()));
        return true;
      case 1:
        // The list index selects the proportion check; an index outside 0-3 raises an exception.
        switch (values_.lbPropAlg) {
          case 0: return CheckStdFoods();
          case 1: return CheckTypeFoods(false);
          case 2: return CheckTypeFoods(true);
          case 3: return CheckSplitProps();
          default: ZdGenerateException("Invalid index for lbPropAlg.", kClass);
        }
      case 2:
        RemoveFoodLines();
        return CheckListFoods();
      case 3:
        RemoveFoodLines();
        return CheckFoodListQuest();
      default:
        return false;
    }
  });
}

bool TFoodQuestEdit::CheckStdFoods() {
  return ZdTraced("CheckStdFoods", kClass, [&] {
    const TFqRows& rows = values_.lvStdProps;
    if (rows.Count() == 0)
      return Refuse("Please define the proportion questions.", "Error");
    // One proportion question with "adjust to 1" is refused; the remainder must then go to another
    // food.
    if (rows.Count() == 1 && values_.rbAdjustTo1.checked)
      return Refuse("\"Assign remainder to another food\" option is required when there is only one proportion "
                    "question.",
                    "Error");
    if (!values_.rbAdjustTo1.checked && !values_.rbAddToOther.checked)
      return Refuse("Select method of adjusting when the sum of the proportions < 1.0", "Error");
    if (values_.rbAddToOther.checked && Trim(values_.lbOtherFood).empty())
      return Refuse("Please select food for \"assign remainder to food\" adjustment option.", "Error");
    std::vector<int16_t> columns;
    // Each row's caption holds its column, and CheckPropColumns claims those columns before the
    // section is updated.
    for (const TFqRow& row : rows.rows)
      columns.push_back(Col(row.caption));
    if (!CheckPropColumns(columns))
      return false;
    UpdateStd();
    return true;
  });
}

bool TFoodQuestEdit::CheckSplitProps() {
  return ZdTraced("CheckSplitProps", kClass, [&] {
    const TFqRows& rows = values_.lvSplitProps;
    if (rows.Count() == 0)
      return Refuse("Please define the proportion questions.", "Error");
    int32_t splits = 0;
    // Only rows whose first sub-item contains "SP" count. A second one, or one without a valid
    // column, raises an exception, and none at all is refused.
    for (const TFqRow& row : rows.rows) {
      if (row.SubItem(0).find("SP") == std::string::npos)
        continue;
      ++splits;
      if (splits > 1 || Col(row.caption) <= 0)
        ZdGenerateException("Allowed 2 definitions for SP or allowed an invalid column.", kClass);
    }
    if (splits == 0)
      return Refuse("Please define a Split Proportion for this question.", "Error");
    for (const TFqRow& row : rows.rows)
      if (Trim(row.SubItem(1)).empty())
        return Refuse("Please specify a default for each proportion question.", "Error");
    std::vector<int16_t> columns;
    for (const TFqRow& row : rows.rows)
      columns.push_back(Col(row.caption));
    if (!CheckPropColumns(columns))
      return false;
    UpdateSplitProp();
    return true;
  });
}

bool TFoodQuestEdit::CheckTypeFoods(bool soda) {
  return ZdTraced("CheckTypeFoods", kClass, [&] {
    const TFqRows& rows = values_.lvTypeFoods;
    // The check fails when there are no rows, or when any row's first sub-item is blank.
    bool missing = rows.Count() == 0;
    for (const TFqRow& row : rows.rows)
      missing = missing || Trim(row.SubItem(0)).empty();
    if (missing)
      return Refuse("Please specify the database food items for this question.", "Error");
    if (soda)
      UpdateSodaFoods();
    else
      UpdateTypeFoods();
    return true;
  });
}

bool TFoodQuestEdit::CheckListFoods() {
  return ZdTraced("CheckListFoods", kClass, [&] {
    const int16_t column = Col(values_.ebListColumn.text);
    if (column == 0)
      return Refuse("Please specify the column for the food type question.", "Error:  Food Type Column Not Specified");
    const TFqList& foods = values_.listFoods;
    if (foods.Count() == 0)
      return Refuse("Please select the items from the food database for this food question.",
                    "Error: No Food Name Specified");
    // A default food is marked by a leading '*' on its line; at least one must be marked.
    bool marked = false;
    for (const std::string& line : foods.items)
      marked = marked || (!line.empty() && line[0] == '*');
    if (!marked)
      return Refuse("Please use \"Set Default\" to designate the food to be used if the respondent skips the question.",
                    "Error: Default Food Not Specified");
    // The column is claimed only when it differs from the stored Prop Column1.
    if (column != Key(*section_, "Prop Column1")) {
      if (!CallCheckNewColumn(column, ctListOfFoods, "code identifying the respondent's choice", 1, nullptr))
        return false;
    }
    UpdateListProp();
    return true;
  });
}

bool TFoodQuestEdit::CheckListProperties(int32_t choice) {
  return ZdTraced("CheckListProperties", kClass, [&] {
    TFqList& choices = values_.listChoices;
    // An index outside the list, such as -1 when no choice is selected, passes with nothing
    // checked.
    if (choice < 0 || choice >= choices.Count())
      return true;
    const std::string text = choices.items[choice];
    const bool noSize = values_.rbListAskSize.checked && Col(values_.ebChoiceSizeCol.text) == 0;
    const bool noFoods = values_.listChoiceFoods.Count() == 0;
    // Each refusal first selects the faulty choice, so the list shows which one must be fixed.
    auto refuse = [&](const std::string& message, const char* caption) {
      choices.SelectOnly(choice);
      return Refuse(message, caption);
    };
    const char* undefined = "Error:  Current Selection is Not Defined";
    // A choice the list came with needs no text (the analysis reads none); one added since is named.
    if (text.find("Unnamed Choice") != std::string::npos && !IsStoredChoice(choice)) {
      if (noFoods || noSize)
        return refuse("You must define the properties of item" + Text(choice + 1) +
                          " before another item can be selected.",
                      undefined);
      return refuse("Please use the Rename button to provide descriptive text for this selection.", undefined);
    }
    if (noSize)
      return refuse("Please specify the serving size column.", "Error:  Size Column Not Specified");
    if (noFoods)
      return refuse("Please specify the foods associated with the current selection.", "Error!");
    return true;
  });
}

bool TFoodQuestEdit::CheckFoodListQuest() {
  return ZdTraced("CheckFoodListQuest", kClass, [&] {
    // The properties frame is shown before the current choice is checked and saved; it is hidden
    // again only on the paths that succeed.
    ShowFrame(opFoodFrame::ListProperties);
    const int32_t current = state_.currentChoice;
    // The current choice must pass its checks, and its properties must be stored under its 1-based
    // number, before the whole list is checked.
    if (current >= 0 && (!CheckListProperties(current) || !UpdateChoiceProperties(current + 1)))
      return false;
    const TFqList& choices = values_.listChoices;
    for (int32_t i = 0; i < choices.Count(); ++i) {
      if (choices.items[i].find("Unnamed Choice") != std::string::npos && !IsStoredChoice(i))
        return Refuse("Define all choices in list.", "Error");
      // When sizes are asked, each choice needs its own List Size key, numbered from 1.
      if (values_.rbListAskSize.checked && section_->FindKey(NumberedKey("List Size", i + 1)) < 0)
        return Refuse("Serving size column for choice " + Text(i + 1) + " is not specified.", "Error");
    }
    std::string defaults;
    std::vector<bool> marked;
    for (int32_t i = 0; i < choices.Count(); ++i) {
      marked.push_back(section_->GetBool(NumberedKey("Is Default", i + 1), false));
      if (marked.back())
        defaults += "  " + ChoiceText(choices.items[i]) + "\n";
    }
    // The defaults are asked about when the list is new or they changed: a list that came without a default
    // (the analysis needs none) may keep it so.
    const bool fresh = IsNewSection() || !opened_;
    std::vector<bool> markedBefore;
    if (!fresh)
      for (int32_t i = 1; i <= Bounded(opened_->GetInt("Length", 0)); ++i)
        markedBefore.push_back(opened_->GetBool(NumberedKey("Is Default", i), false));
    const bool hadDefault = std::find(markedBefore.begin(), markedBefore.end(), true) != markedBefore.end();
    // No default at all is refused for a fresh list or one that had a default, but kept for a list
    // that came without any.
    if (defaults.empty()) {
      if (fresh || hadDefault)
        return Refuse("At least one choice must be marked as a Default.", "Error");
      ShowFrame(opFoodFrame::None);
      return true;
    }
    // Defaults unchanged from the opened section need no confirmation.
    if (!fresh && marked == markedBefore) {
      ShowFrame(opFoodFrame::None);
      return true;
    }
    // Only OK confirms the defaults; Cancel leaves the frame shown and fails Finish.
    if (orvGetWindowServices().MessageBox(
            ("If the respondent does not select any choices in the list, the choices used by default are:\n\n" +
             defaults)
                .c_str(),
            "Confirm:", orvButtons::OKCancel, orvIcon::Question) != orvAnswer::OK)
      return false;
    ShowFrame(opFoodFrame::None);
    return true;
  });
}

bool TFoodQuestEdit::CheckFoodTypeProps() {
  return ZdTraced("CheckFoodTypeProps", kClass, [&] {
    const TFqRows& rows = values_.lvFoodTypeProps;
    const char* incompatible = "Error:  incompatible adjustment method";
    if (rows.Count() == 0)
      return Refuse("Please define the proportion questions.", "Error:  No proportion questions defined");
    if (!values_.rbTypeAdjustTo1.checked && !values_.rbTypeAddToOther.checked)
      return Refuse("Select the method to be used if the sum of proportions < 1.0.",
                    "Error:  adjustment method not selected");
    if (values_.rbTypeAdjustTo1.checked && rows.Count() == 1)
      return Refuse("When 1 proportion question is used, Quenda must assign the remainder (1 - sum of the "
                    "proportions) to another food",
                    incompatible);
    if (values_.rbTypeAddToOther.checked && Trim(values_.ebTypeOtherFoodText.text).empty())
      return Refuse("When the \"assign remainder to other food\" option is selected, a description of the other "
                    "type of food must be given.  Please enter a description for the food to receive the remainder "
                    "of (1 - Sum of Proportions).",
                    incompatible);
    UpdateTypeSection();
    return true;
  });
}

bool TFoodQuestEdit::CheckSummaryFoods() {
  return ZdTraced("CheckSummaryFoods", kClass, [&] {
    const std::string other = Trim(values_.lbGroupOther);
    TFqList& foods = values_.listSummaryFoods;
    if (foods.Count() == 0)
      return Refuse("You must specify at least one food in the food group for this summary question.", "Error");
    // An "add other" adjustment needs its food named and also listed in the group; line and name
    // are compared trimmed.
    if (values_.cbAdjustGroup.checked && values_.rbGroupAddOther.checked) {
      if (other.empty())
        return Refuse("\"Assign the difference to this food\" is selected as the upward adjustment.  Please specify "
                      "the food to be used.",
                      "Error");
      bool listed = false;
      for (const std::string& line : foods.items)
        listed = listed || Trim(line) == other;
      if (!listed) {
        // Added on OK; Finish is then pressed again with the group in view.
        if (orvGetWindowServices().MessageBox(("Food:  " + other +
                                               "\nThis food is used for the adjustment and must be included in the "
                                               "food group.  Add this food to the group?")
                                                  .c_str(),
                                              "Warning", orvButtons::OKCancel, orvIcon::Warning) == orvAnswer::OK)
          foods.Add(other);
        return false;
      }
    }
    std::vector<int16_t> members;
    for (const std::string& food : foods.items)
      members.push_back(GetFoodID(food.c_str()));
    // The adjustment is checked against the other food groups only when this group adjusts.
    if (values_.cbAdjustGroup.checked && !CheckAdjustGroups(members))
      return false;

    // Keys that stay are rewritten in place, so that a group finished without a change is filed as it was.
    const int32_t lists = Bounded(section_->GetInt("Number of Lists", 0));
    std::vector<std::string> gone;
    for (int32_t i = 2; i <= lists; ++i) {
      gone.push_back(NumberedKey("List", i).str());
      gone.push_back(NumberedKey("Prop", i).str());
    }
    section_->RemoveLines(gone);
    section_->SetBool("Adjust", values_.cbAdjustGroup.checked);
    if (values_.rbGroupAddOther.checked) {
      section_->SetString("Up Adjust Option", "Add Other");
      section_->SetInt("Other Food Id", other.empty() ? 0 : GetFoodID(other.c_str()));
    } else {
      section_->SetString("Up Adjust Option", "Increase All");
      section_->RemoveLine("Other Food Id");
    }
    section_->SetInt("Number of Lists", 1);
    // Food ids are joined by commas in list order (12, 15, 40 gives "12,15,40"), then passed
    // through ZdFormatLine before being stored as List1.
    std::string ids;
    for (const int16_t id : members) {
      if (!ids.empty())
        ids += ',';
      ids += Text(id);
    }
    ZdFormatLine line(ids.c_str(), nullptr, 'S');
    line.CompressLine('S');
    section_->SetString("List1", line.GetValueString());
    // The analysis does not read the list's proportion; a group that came without one is filed without one.
    if (IsNewSection() || section_->FindKey("Prop1") >= 0)
      section_->SetString("Prop1", "1.0");
    return true;
  });
}

bool TFoodQuestEdit::CheckAdjustGroups(const std::vector<int16_t>& members) {
  return ZdTraced("CheckAdjustGroups", kClass, [&] {
    // The other groups as the analysis reads them: a food that two adjusting groups share makes it refuse
    // the dictionary, so such a group is not filed.
    const ZdIniSection* questionnaire = FindSection(*qdd_, "Questionnaire");
    // Without a Questionnaire section there are no groups to compare, and the check passes.
    const int32_t groups = questionnaire ? Bounded(questionnaire->GetInt("Number of Food Groups", 0)) : 0;
    std::vector<int16_t> own = members;
    // Sorting puts repeated foods side by side, so the loop below names each shared food only
    // once.
    std::sort(own.begin(), own.end());
    for (int32_t n = 1; n <= groups; ++n) {
      const ZdIniSection* section = FindSection(*qdd_, NumberedKey("Food Group", n));
      // A missing or empty group section is skipped.
      if (!section || section->GetNumLines() == 0)
        continue;
      TFoodGroup group(0, 0, 0);
      int16_t otherGroups = 0;
      try {
        group.LoadIni(section, static_cast<int16_t>(n), otherGroups);
      } catch (ZdException&) {
        continue;  // a group the analysis cannot read at all is not this group's concern
      }
      // Only groups that adjust too are compared; one shared food in any of them refuses Finish,
      // naming that group.
      if (!group.IsAdjust())
        continue;
      std::string shared;
      opPickListReader names(context_.GetPickListName());
      for (size_t i = 0; i < own.size(); ++i)
        if ((i == 0 || own[i] != own[i - 1]) && group.IsMember(own[i]))
          shared += "  " + FoodText(own[i], &names) + "\n";
      if (shared.empty())
        continue;
      return Refuse("The frequencies of this food group are adjusted, and these of its foods are also in the food "
                    "group \"" + std::string(section->GetString("Description", "")) +
                        "\", whose frequencies are adjusted too:\n\n" + shared +
                        "\nA food can be adjusted by one food group only.  Remove these foods from one of the two "
                        "groups, or do not adjust one of them.",
                    "Error:  Foods in two adjusted food groups");
    }
    return true;
  });
}

bool TFoodQuestEdit::CheckOpenFoods() {
  return ZdTraced("CheckOpenFoods", kClass, [&] {
    // Fewer foods than the typed number of choices is refused; more are let through.
    if (values_.lvOpenFoods.Count() < Col(values_.ebOpenLength.text))
      return Refuse("You have fewer foods in this list than was specified on the previous screen.  Please add more "
                    "foods or go back and change the number of foods in the list.",
                    "Error - Not enough foods");
    return true;
  });
}
