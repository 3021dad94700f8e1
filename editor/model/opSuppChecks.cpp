// The supplement wizard's checks of Next and Finish, and the record columns they claim, share and give back.
#include <algorithm>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdString.h"
#include "opFreqFormat.h"
#include "opSuppWizard.h"
#include "opUtil.h"
#include "orvResults.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

const char kClass[] = "TformSupplement";
const char kDataColumns[] = "Error in Data Columns";

// Copies the trimmed text, so a field holding only blanks counts as empty.
std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

// Whether some variable of the map uses the column for that purpose.
bool UsedAs(TVerify& map, int16_t column, ColumnType type) {
  // A column <= 0 is never looked up and counts as unused; otherwise each question sharing the
  // column is asked for its role there, and the first match answers true.
  const TCol* entry = column > 0 ? map.GetColumn(column) : nullptr;
  for (int32_t q = 0; entry && q < entry->GetNumQuestions(); ++q)
    if (entry->GetQuestion(q)->GetColumnType(column) == type)
      return true;
  return false;
}

// Any use at all counts, whatever the role.
bool Used(TVerify& map, int16_t column) { return column > 0 && map.GetColumn(column) != nullptr; }

// The message of a column another variable has as its 2nd frequency column.
std::string SecondFrequencyText(int16_t column, const char* what) {
  // what names the field being entered, such as "frequency" or "daily amount".
  return "Column " + std::to_string(column) + " is designated as the 2nd frequency column in another variable." +
         "If you simply specified the wrong column for " + what + ", click OK and correct it.\n\n" +
         "Otherwise, click OK and then cancel to get back to the main screen and make the appropriate changes to "
         "other variables using this column.\n";
}

const char kSecondFrequencyCaption[] = "ERROR:  The column you specified is not available";

}  // namespace

// ---------------------------------------------------------------------------------------- column claims

bool TSupplementWizard::CallCheckNewColumn(int16_t first, ColumnType role, const char* phrase, int16_t count) {
  return ZdTraced("CallCheckNewColumn()", kClass, [&]() -> bool {
    // Starts as ocRefused, so only an explicit ocInserted from NewSectionColumn reloads the page
    // fields; an insertion moves the section's columns and the fields must show the new positions.
    char code = ocRefused;
    const bool granted = NewSectionColumn(map_.get(), &working_, first, role, phrase, count, &code);
    if (code == ocInserted)
      ReloadColumns();
    return granted;
  });
}

bool TSupplementWizard::AskShareColumns(const char* phrase, int16_t count) {
  // count < 2 picks the singular wording, both here and in the caption.
  std::string text = std::string("The ") + phrase + " that you have specified " + (count < 2 ? "is " : "are ") +
                     "being used by other variable(s).  Plese verify your entries.\n\n" +
                     "Do you want the variables to share column positions?  (If not, specify no and correct the "
                     "error in this new variable or in the existing variables.)\n\n";
  const char* caption = count < 2 ? "Warning:  Column is being used, should it be shared?"
                                  : "Warning:  Columns are being used, should they be shared?";
  // Only Yes means share; No, or closing the box, gives false.
  return orvGetWindowServices().MessageBox(text.c_str(), caption, orvButtons::YesNo, orvIcon::Warning) ==
         orvAnswer::Yes;
}

void TSupplementWizard::WarnNoLongerUsed(int16_t column) {
  const std::string text = "Column " + std::to_string(column) + " is no longer being used.  " +
                           "This column will be assigned to an Empty Field.";
  orvGetWindowServices().MessageBox(text.c_str(), "Warning", orvButtons::OK, orvIcon::Warning);
  // After the warning, the column becomes an Empty Field of one column, and the map is rebuilt so
  // later Used and UsedAs checks see it as taken.
  CreateEmpty(column, 1, qdd_);
  map_->LoadFromFile(qdd_);
}

void TSupplementWizard::GiveBackOldSkip(int16_t) {
  // The old skip column, read again: a claim that inserted columns has moved it with the section.
  const int32_t old = working_.GetInt("Yes/No Column", 0);
  // Bounds are checked before the cast; the column is given back only when no variable uses it any
  // longer.
  if (old > 0 && old <= INT16_MAX && !Used(*map_, static_cast<int16_t>(old)))
    WarnNoLongerUsed(static_cast<int16_t>(old));
}

// ------------------------------------------------------------------------------------------- page 1

bool TSupplementWizard::CheckSupplementType() {
  return ZdTraced("CheckSupplementType()", kClass, [&]() -> bool {
    const TSuppPages& p = pages_;
    // A negative or out-of-range selection gives an empty name and so the refusal below.
    const std::string name =
        p.supplement >= 0 && static_cast<size_t>(p.supplement) < p.supplements.size()
            ? Trimmed(p.supplements[static_cast<size_t>(p.supplement)])
            : "";
    if (name.empty())
      return Refuse("Please select a supplement variable.", "Error: Single Supplement Not Specified");
    // A section without "Is Question" is an estimate without a frequency question, as the analysis reads it.
    bool isQuestion = false;
    int32_t id = 0;
    // When the selection is the supplement being edited, its flags come from the working section,
    // not the dictionary; otherwise the first section with that description is used, and when
    // there is none, the flags stay false and 0.
    if (name == working_.GetString("Description", "")) {
      isQuestion = working_.GetBool("Is Question", false);
      id = working_.GetInt("Supplement ID", 0);
    } else if (const ZdIniSection* estimate = qdd_->FindFirstSection("Description", name.c_str())) {
      isQuestion = estimate->GetBool("Is Question", false);
      id = estimate->GetInt("Supplement ID", 0);
    }
    if (isQuestion)
      return Refuse("Only one frequency question is allowed for each supplement.  The supplement you selected already "
                    "has a frequency question defined.",
                    "Error: Frequency Question for this Supplement Exists");
    ZdString list;
    // An ID of 0 skips the list check.
    if (id != 0 && IsUsedInList(qdd_, id, list)) {
      const std::string text = "Each supplement can only be used once.  This supplement is being used in a question "
                               "that asks the respondent to choose from a list of supplements.  The supplement you "
                               "selected is being used in the variable:  " +
                               std::string(list.GetCString()) + ".";
      return Refuse(text.c_str(), "Error: Question for this Supplement Exists");
    }
    return true;
  });
}

// ------------------------------------------------------------------------------------------- page 2

bool TSupplementWizard::CheckDescription() {
  return ZdTraced("CheckDescription()", kClass, [&]() -> bool {
    TSuppPages& p = pages_;
    const std::string name = Trimmed(p.description.text);
    if (name.empty())
      return Refuse("Please enter a descriptive name for this supplement question.");
    if (opFindOtherDescription(*qdd_, name.c_str(), nullptr))
      return Refuse("A question of that name already exists.  Please enter a unique name.",
                    "Error:  question name must be unique");
    if (opIsReservedName(name))
      return Refuse(kReservedNameText);
    // Only single supplements have their name checked against the results file's column names.
    if (Kind() == opSuppKind::Single) {
      // The question's name is its estimate's, which heads a column of the results file.
      const std::string fault = orvResultsColumnNamesFault(orvResultsNameSource::SingleSupplement, name);
      if (!fault.empty())
        return Refuse((fault + "\n\nPlease enter another name.").c_str());
    }
    // The caption changes only after the name has passed every check.
    p.caption = "Supplement Question Wizard:  " + p.description.text;
    // A list supplement's skip and list columns are checked and claimed by CheckListColumns, which
    // also saves the description.
    if (Kind() == opSuppKind::List)
      return CheckListColumns();

    // 0 when no skip question is asked.
    const int16_t S = p.skip ? opColumnValue(p.skipColumn.text) : 0;
    const int32_t oldS = working_.GetInt("Yes/No Column", 0);
    if (p.skip) {
      if (S == 0)
        return Refuse("Please specify the column of the skip pattern question.", "Error:  Skip Column Not Specified");
      // An unchanged skip column claims nothing; a new one is claimed first, then the old one is
      // offered back.
      if (S != oldS) {
        if (!CallCheckNewColumn(S, ctSkip, "skip pattern question", 1))
          return false;
        GiveBackOldSkip(static_cast<int16_t>(oldS));
        ReloadColumns();
      }
    } else if (oldS > 0) {
      if (CheckRemoveColumns(map_.get(), static_cast<int16_t>(oldS), 1, &working_) == opAnswerCancel)
        return false;
      ReloadColumns();
    }
    // Once claimed, the skip column can no longer be typed on this page.
    if (p.skip)
      p.skipColumn.enabled = false;
    SaveDescription();
    return true;
  });
}

bool TSupplementWizard::CheckStart() {
  return ZdTraced("CheckStart()", kClass, [&]() -> bool {
    // Throws when called for anything but a list supplement.
    if (Kind() != opSuppKind::List)
      ZdGenerateException("Error calling CheckStart - only for list supplement questions.", kClass);
    const TSuppPages& p = pages_;
    const int16_t B = opColumnValue(p.listStart.text);
    const int16_t N = opColumnValue(p.listNumChoices.text);
    const int16_t S = p.skip ? opColumnValue(p.skipColumn.text) : 0;
    if (B == 0)
      return Refuse("Please specify the start column for the first item in the list.",
                    "Error: Start Column Not Specified");
    if (N == 0)
      return Refuse("Please specify the number of choices in the list.", "Error: Number of Choices Not Specified");
    // A start field that can no longer be typed holds the stored start, so a match with the skip
    // column is not refused then.
    if (B == S && p.listStart.enabled)
      return Refuse("The list supplement start column uses a column that you specified for the skip pattern question.  "
                    "Please correct the start column or the skip pattern question column or go back to the main "
                    "screen and insert space.",
                    kDataColumns);
    // With no skip question S is 0, so only an explicit skip column after the start is refused.
    if (B < S)
      return Refuse("Start column is less than the skip pattern column specified above.  The skip pattern question "
                    "must appear before the start column on the questionnaire.  Please correct the start column or "
                    "the skip pattern question column.",
                    kDataColumns);
    return true;
  });
}

bool TSupplementWizard::CheckListColumns() {
  return ZdTraced("CheckListColumns()", kClass, [&]() -> bool {
    if (Kind() != opSuppKind::List)
      ZdGenerateException("Error calling CheckListColumns", kClass);
    TSuppPages& p = pages_;
    int16_t B = opColumnValue(p.listStart.text);
    const int16_t N = opColumnValue(p.listNumChoices.text);
    const int16_t S = p.skip ? opColumnValue(p.skipColumn.text) : 0;
    // The stored values are read before CheckStart and any claim, since the claims below can move
    // them.
    int32_t oldB = working_.GetInt("Start Column", 0);
    const int32_t oldS = working_.GetInt("Yes/No Column", 0);
    const int32_t oldN = std::clamp<int32_t>(working_.GetInt("Length", 0), 0, INT16_MAX);
    if (!CheckStart())
      return false;
    // The list starts right after the skip column, for example S = 10 and B = 11.
    const bool adjacent = S != 0 && B == S + 1;
    // A claim or a release may have moved the list; a start that can no longer be typed follows it.
    auto followStart = [&] {
      if (!p.listStart.enabled) {
        oldB = working_.GetInt("Start Column", 0);
        // Clamped before the cast, so a stored start outside int16 cannot wrap.
        B = static_cast<int16_t>(std::clamp<int32_t>(oldB, 0, INT16_MAX));
        p.listStart.text = std::to_string(B);
      }
    };
    if (p.skip) {
      if (S == 0)
        return Refuse("Please specify the column of the skip pattern question.", "Error:  Skip Column Not Specified");
      // When the list is adjacent and its start changed, the skip column is claimed together with
      // the list further down, not on its own here.
      if (!(adjacent && B != oldB) && S != oldS) {
        if (!CallCheckNewColumn(S, ctSkip, "skip pattern question", 1))
          return false;
        GiveBackOldSkip(static_cast<int16_t>(oldS));
        followStart();
      }
    } else if (oldS > 0) {
      if (CheckRemoveColumns(map_.get(), static_cast<int16_t>(oldS), 1, &working_) == opAnswerCancel)
        return false;
      followStart();
    }

    const char kChoicesPhrase[] = "columns showing which choices from list were selected";
    // With the start unchanged, only the list's tail grows or shrinks.
    if (B == oldB) {
      // Growth claims only the new tail: B = 20, oldN = 3, N = 5 claims 23..24 as 2 columns. A
      // list with no stored choices claims nothing here.
      if (oldN < N && oldN != 0 &&
          !CallCheckNewColumn(static_cast<int16_t>(B + oldN), ctListSupp, kChoicesPhrase,
                              static_cast<int16_t>(N - oldN)))
        return false;
      if (N < oldN) {
        // Shrinking offers the old tail for removal: B = 20, oldN = 5, N = 3 offers 23..24, and
        // after that Choice4, Text4, Choice5 and Text5 go from the section.
        if (CheckRemoveColumns(map_.get(), static_cast<int16_t>(B + N), static_cast<int16_t>(oldN - N), &working_) ==
            opAnswerCancel)
          return false;
        std::vector<std::string> gone;
        for (int32_t i = N + 1; i <= oldN; ++i) {
          gone.push_back(NumberedKey("Choice", i).str());
          gone.push_back(NumberedKey("Text", i).str());
        }
        working_.RemoveLines(gone);
        working_.SetInt("Length", N);
        LoadListChoices();
      }
    } else if (adjacent) {
      // Claims the skip column and the whole list as one block of N + 1 columns: S = 10 and N = 4
      // claims 10..14.
      if (!CallCheckNewColumn(S, ctSkip, "list supplement question", static_cast<int16_t>(N + 1)))
        return false;
    } else if (!CallCheckNewColumn(B, ctListSupp, kChoicesPhrase, N)) {
      return false;
    }

    // Each new choice gets "0" and "Unnamed", in the section and in the page's choice list alike.
    if (oldN < N) {
      for (int32_t i = oldN + 1; i <= N; ++i) {
        working_.SetString(NumberedKey("Choice", i), "0");
        working_.SetString(NumberedKey("Text", i), "Unnamed");
        p.choices.push_back("Unnamed");
      }
      working_.SetInt("Length", N);
    }
    if (p.skip)
      p.skipColumn.enabled = false;
    SaveDescription();
    // Start and length are written last, after every claim has succeeded.
    working_.SetInt("Start Column", B);
    working_.SetInt("Length", N);
    return true;
  });
}

// ------------------------------------------------------------------------------------------- page 3

bool TSupplementWizard::CheckFreq() { return single_ ? CheckFreqSingle() : CheckFreqMulti(); }

// Acts only when the frequency shrinks from two columns to one. When the second field sits at F +
// 1, the freed column goes to it unless another variable uses it as a 2nd frequency. Otherwise
// oldF + 1 is offered for removal, and for a multi question with no content column whose stored
// type column is the unused oldF + 2, two columns go: oldF = 30 and oldT = 32 offers 31..32.
bool TSupplementWizard::ShrinkFrequency(bool multi, int16_t F, int16_t L, int16_t oldF, int16_t oldL, int16_t second,
                                        bool& skipClaim, bool& offeredTwo) {
  // Both outputs are reset first, so every early return leaves them false.
  skipClaim = offeredTwo = false;
  if (L >= oldL)
    return true;
  if (second == F + 1) {
    if (UsedAs(*map_, second, ctFrequency2))
      return Refuse(SecondFrequencyText(second, multi ? "content (type)" : "daily amount").c_str(),
                    kSecondFrequencyCaption);
    // The freed column goes to the second question.
    skipClaim = true;
    return true;
  }
  int16_t count = 1;
  const int32_t oldT = working_.GetInt("Type Column1", 0);
  if (multi && second == 0 && oldT == oldF + 2 && !Used(*map_, static_cast<int16_t>(oldT))) {
    count = 2;
    offeredTwo = true;
  }
  const int answer = CheckRemoveColumns(map_.get(), static_cast<int16_t>(oldF + 1), count, &working_);
  if (answer == opAnswerCancel)
    return false;
  if (answer == opAnswerYes) {
    // Yes removed columns and moved the later ones, so the field that followed them is read back
    // from the section.
    if (!multi)
      pages_.amountColumn.text = working_.GetString("Size Column", "");
    else if (second != 0)
      pages_.typeColumn.text = working_.GetString("Type Column1", "");
    ReloadColumns();
  }
  return true;
}

TSupplementWizard::TFreqEntry TSupplementWizard::FrequencyEntry() {
  const TSuppPages& p = pages_;
  TFreqEntry e{};
  e.F = opColumnValue(p.freqColumn.text);
  const int16_t lengthValue = opColumnValue(p.freqLength.text);
  // Any length but 1 or 2 becomes 0, which CheckFrequencyEntry refuses; F = 40 with L = 2 gives F2
  // = 41.
  e.L = lengthValue == 1 || lengthValue == 2 ? lengthValue : 0;
  e.F2 = e.L == 2 ? static_cast<int16_t>(e.F + 1) : 0;
  e.S = p.skip ? opColumnValue(p.skipColumn.text) : 0;
  e.oldF = static_cast<int16_t>(std::clamp<int32_t>(working_.GetInt("Frequency Column", 0), 0, INT16_MAX));
  // A stored frequency without a stored length counts as length 1; no stored frequency gives
  // length 0.
  e.oldL = e.oldF > 0 ? static_cast<int16_t>(std::clamp<int32_t>(working_.GetInt("Frequency Length", 1), 0, 2)) : 0;
  return e;
}

bool TSupplementWizard::CheckFrequencyEntry(const TFreqEntry& e) {
  if (e.F == 0)
    return Refuse("Please specify the frequency column for this question.", "Error:  Frequency Column Not Specified");
  if (e.L == 0)
    return Refuse("Please specify the length of the frequency field for this question.", "Error:  Field Length");
  // With no skip question S is 0, which no entered column equals.
  if (e.F == e.S || (e.F2 != 0 && e.F2 == e.S))
    return Refuse("The frequency question uses a column that you specified for the skip pattern question on the "
                  "previous screen.  Please correct the frequency column.",
                  kDataColumns);
  if (e.F < e.S)
    return Refuse("Frequency column is less than the skip pattern column specified on the previous screen.  The skip "
                  "pattern question must appear before the frequency question on the questionnaire.  Please correct "
                  "the frequency column.",
                  kDataColumns);
  if (pages_.freqFormat < 0)
    return Refuse("Please select the frequency format.");
  return true;
}

bool TSupplementWizard::CheckFreqSingle() {
  return ZdTraced("CheckFreqSingle()", kClass, [&]() -> bool {
    TSuppPages& p = pages_;
    const TFreqEntry entry = FrequencyEntry();
    if (!CheckFrequencyEntry(entry))
      return false;
    // The bindings follow TFreqEntry's member order.
    const auto [F, L, F2, S, oldF, oldL] = entry;
    const int16_t A = opColumnValue(p.amountColumn.text);
    if (A == 0)
      return Refuse("Please specify the daily amount column for this question.",
                    "Error:  Daily Amount Column Not Specified");
    // A collision with the frequency columns is refused here only for a frequency that is being
    // added.
    if (A == F && oldF == 0)
      return Refuse("The daily amount column cannot be the same as the frequency column.");
    if (F2 != 0 && A == F2 && oldF == 0)
      return Refuse("The daily amount column cannot be the same as the 2nd frequency column.");
    if (A == S)
      return Refuse("The daily amount column that you specified is the same as the skip pattern question on the "
                    "previous screen.  Please correct the daily amount column.",
                    kDataColumns);
    if (A < S)
      return Refuse("The daily amount column is less than the skip pattern column specified on the previous screen.  "
                    "The skip pattern question must appear before the daily amount question on the questionnaire.  "
                    "Please correct the daily amount column.",
                    kDataColumns);
    // The frequency column cannot be one that another variable holds as its 2nd frequency column.
    if (UsedAs(*map_, F, ctFrequency2))
      return Refuse(SecondFrequencyText(F, "frequency").c_str(), kSecondFrequencyCaption);

    bool skipClaim = false;
    bool offeredTwo = false;
    if (!ShrinkFrequency(false, F, L, oldF, oldL, A, skipClaim, offeredTwo))
      return false;
    // When ShrinkFrequency gave the freed column to the daily amount, no further claim is made.
    if (!skipClaim) {
      if (!CheckAddFSColsSingle())
        return false;
      const int32_t oldA = working_.GetInt("Size Column", 0);
      // A replaced daily amount column that nothing uses after the claim is announced and made an
      // Empty Field.
      if (oldA != A && oldA > 0 && oldA <= INT16_MAX && !Used(*map_, static_cast<int16_t>(oldA)) &&
          opColumnValue(p.amountColumn.text) != oldA)
        WarnNoLongerUsed(static_cast<int16_t>(oldA));
    }
    const int32_t duration = working_.GetInt("Duration Column", 0);
    // A stored time-period column is shown on the next page.
    if (duration > 0)
      p.singleDurationCol.text = std::to_string(duration);
    // The claimed columns are kept in the section, so that later insertions move them with it.
    SaveFreq();
    working_.SetString("Size Column", Trimmed(p.amountColumn.text).c_str());
    SetSingle();
    ChangeAmount();
    return true;
  });
}

bool TSupplementWizard::CheckFreqMulti() {
  return ZdTraced("CheckFreqMulti()", kClass, [&]() -> bool {
    TSuppPages& p = pages_;
    const TFreqEntry entry = FrequencyEntry();
    if (!CheckFrequencyEntry(entry))
      return false;
    const auto [F, L, F2, S, oldF, oldL] = entry;
    const int16_t T = p.type ? opColumnValue(p.typeColumn.text) : 0;
    if (p.type) {
      if (Trimmed(p.typeQuestion.text).empty())
        return Refuse("Please specify the content description for this question.");
      // A content question needs at least one possible answer: the analysis makes one definition per answer.
      if (opColumnValue(p.numTypeAnswers.text) <= 0)
        return Refuse("Please specify the number of possible content answers for this question.");
      if (T == 0)
        return Refuse("Please specify the content column for this question.", "Error:  Content Column Not Specified");
      if (T == F && oldF == 0)
        return Refuse("The content column cannot be the same as the frequency column.");
      if (F2 != 0 && T == F2 && oldF == 0)
        return Refuse("The content column cannot be the same as the 2nd frequency column.");
      if (T == S)
        return Refuse("The content column that you specified is the same as the skip pattern question on the previous "
                      "screen.  Please correct the daily amount column.",
                      kDataColumns);
      if (T < S)
        return Refuse("The content column is less than the skip pattern column specified on the previous screen.  The "
                      "skip pattern question must appear before the content question on the questionnaire.  Please "
                      "correct the content column.",
                      kDataColumns);
    }

    bool skipClaim = false;
    bool offeredTwo = false;
    if (!ShrinkFrequency(true, F, L, oldF, oldL, T, skipClaim, offeredTwo))
      return false;
    // As in the single case, no claim is made when the freed column went to the content question.
    if (!skipClaim && !CheckAddFTColsMulti())
      return false;
    if (!skipClaim && !offeredTwo) {
      const int32_t oldT = working_.GetInt("Type Column1", 0);
      const int16_t shown = p.type ? opColumnValue(p.typeColumn.text) : 0;
      // The stored content column differs from the page: a first content column is written to the
      // section, and a replaced one is given back if unused. Turning content off offers the old
      // column for removal, unless it is the second frequency column (L = 2 and oldT = F + 1).
      if (shown != oldT) {
        if (shown != 0) {
          if (oldT == 0)
            working_.SetInt("Type Column1", shown);
          else if (oldT <= INT16_MAX && !Used(*map_, static_cast<int16_t>(oldT)))
            WarnNoLongerUsed(static_cast<int16_t>(oldT));
        } else if (oldT > 0 && oldT <= INT16_MAX && !(L == 2 && oldT == F + 1)) {
          const int answer = CheckRemoveColumns(map_.get(), static_cast<int16_t>(oldT), 1, &working_);
          if (answer == opAnswerCancel)
            return false;
          // Yes moved the columns, so the frequency field is read back from the section.
          if (answer == opAnswerYes)
            p.freqColumn.text = working_.GetString("Frequency Column", "");
        }
      }
    }
    const int32_t duration = working_.GetInt("Duration Column", 0);
    if (duration > 0)
      p.multiDurationCol.text = std::to_string(duration);
    SaveFreq();
    SaveMultiType();
    return true;
  });
}

bool TSupplementWizard::CheckAddFSColsSingle() {
  return ZdTraced("CheckAddFSColsSingle()", kClass, [&] { return CheckAddColumns(false); });
}

bool TSupplementWizard::CheckAddFTColsMulti() {
  return ZdTraced("CheckAddFTColsMulti()", kClass, [&] { return CheckAddColumns(true); });
}

bool TSupplementWizard::CheckAddColumns(bool multi) {
  TSuppPages& p = pages_;
  int16_t F = opColumnValue(p.freqColumn.text);
  const int16_t lengthValue = opColumnValue(p.freqLength.text);
  int16_t L = lengthValue == 1 || lengthValue == 2 ? lengthValue : 0;
  ColumnType r = ctFrequency;
  // The second field is the content column for multi questions (0 when content is off) and the
  // daily amount column for single ones.
  const int16_t A = multi ? (p.type ? opColumnValue(p.typeColumn.text) : 0) : opColumnValue(p.amountColumn.text);
  const char* secondKey = multi ? "Type Column1" : "Size Column";
  const ColumnType secondRole = multi ? ctType : ctSize;
  const char* secondPhrase = multi ? "type column" : "daily amount column";
  TSuppEdit& secondEdit = multi ? p.typeColumn : p.amountColumn;
  const int32_t oldF = working_.GetInt("Frequency Column", 0);
  // A stored length is read only when a frequency is stored; a missing length counts as 1.
  const int32_t oldL = oldF > 0 ? working_.GetInt("Frequency Length", 1) : 0;
  const int32_t oldA = working_.GetInt(secondKey, 0);

  // 1. An unchanged frequency claims nothing; one that grows to two columns claims the second only.
  if (F == oldF && oldL >= L) {
    F = 0;
  } else if (F == oldF && oldL == 1 && L == 2) {
    // F = oldF = 12 with oldL = 1 and L = 2 claims only column 13, in the 2nd frequency role.
    F = static_cast<int16_t>(F + 1);
    L = 1;
    r = ctFrequency2;
  }
  // 2.
  const bool secondNew = multi ? p.typeColumn.enabled && A > 0 && A != oldA : A > 0 && A != oldA;
  if (F == 0 && !secondNew)
    return true;
  // 3.
  const bool adjacent = F > 0 && secondNew && (F == A + 1 || F + L == A);
  // Shared means other variables already hold both positions in the same roles, so the new
  // variable could overlay them.
  const bool shared = secondNew && F > 0 && map_->GetType(A) == secondRole && map_->GetType(F) == r &&
                      (L != 2 || map_->GetType(static_cast<int16_t>(F + 1)) == ctFrequency2);
  const bool fUsed = F > 0 && (Used(*map_, F) || (L == 2 && Used(*map_, static_cast<int16_t>(F + 1))));
  const bool aUsed = Used(*map_, A);
  // Number of columns the frequency and the second field take together.
  const int16_t both = static_cast<int16_t>(L + 1);
  // 4.
  if (shared && adjacent) {
    // The prompt names the variables that use the columns, and what for.
    int16_t variables = 0;
    // Column 0 stands in for the missing second frequency column; variables receives how many
    // variables use these columns.
    const std::string uses =
        opColumnUses(*map_, {F, static_cast<int16_t>(L == 2 ? F + 1 : 0), A}, &variables);
    const std::string message =
        std::string(multi ? "The frequency and content (type) columns are being used by 1 or more variables.  "
                          : "The frequency and daily amount columns are being used by 1 or more variables.  ") +
        "The variable you are currently defining may share that space or you may insert columns.\n\n" + uses;
    const opInsertChoice choice =
        opGetInsertPrompt().AskInsertOrShare(variables > 1 ? variables : int16_t{1}, message.c_str());
    if (choice == opInsertChoice::Cancel)
      return false;
    if (choice == opInsertChoice::Insert) {
      // The insertion starts at the lower of the two fields: A = 14, F = 12 and L = 2 inserts 3
      // columns at 12.
      const int16_t low = std::min(A, F);
      // Never inside another variable's field of several columns (a frequency that grows to two columns
      // would insert after the first column of the field it shares).
      if (!CheckInsertColumn(map_.get(), low, both, false))
        return false;
      AdjustAllSections(low, both, qdd_);
      // The question being defined moves with the record too.
      AdjustSection(&working_, low, 0, both);
      // The map is rebuilt after the sections move, so later checks see the new positions before
      // the page fields are reloaded.
      map_->LoadFromFile(qdd_);
      ReloadColumns();
    }
    return true;
  }
  // Shared but not adjacent: the user can only choose to share.
  if (shared)
    return AskShareColumns(multi ? "frequency and content columns" : "frequency and daily amount columns", both);
  if (!secondNew) {
    // The second column is stored before the claim so that an insertion moves it with the section,
    // and it is then read back into its field.
    if (A > 0)
      working_.SetInt(secondKey, A);
    const bool granted = CallCheckNewColumn(F, r, "frequency column", L);
    if (A > 0)
      secondEdit.text = working_.GetString(secondKey, "");
    return granted;
  }
  // Only the second field is new; an insertion may have moved the stored frequency, so that field
  // is read back too.
  if (F == 0) {
    const bool granted = CallCheckNewColumn(A, secondRole, secondPhrase, 1);
    if (working_.GetInt("Frequency Column", 0) > 0)
      p.freqColumn.text = working_.GetString("Frequency Column", "");
    return granted;
  }
  // Adjacent and both used or both free: one claim of both columns, starting from the lower one.
  if (adjacent && fUsed == aUsed) {
    if (F < A)
      return CallCheckNewColumn(F, r, multi ? "frequency and content (type) questions" : "frequency and daily amount questions",
                                both);
    return CallCheckNewColumn(A, secondRole,
                              multi ? "content (type) and frequency questions" : "daily amount and frequency questions",
                              both);
  }
  // A used frequency before the second field can be shared only when it holds the same role at
  // each of its columns.
  if (fUsed && F < A) {
    if (map_->GetType(F) == r && (L != 2 || map_->GetType(static_cast<int16_t>(F + 1)) == ctFrequency2))
      return AskShareColumns("frequency column", 1) && CallCheckNewColumn(A, secondRole, secondPhrase, 1);
    return Refuse("The columns specified are not contiguous.  You must create space for the new fields used for this "
                  "supplement.  Cancel from the Supplement Question Wizard and use INSERT COLUMNS on the main "
                  "dictionary screen",
                  "Columns are not available");
  }
  if (aUsed && A < F) {
    if (map_->GetType(A) == secondRole)
      return AskShareColumns(secondPhrase, 1) && CallCheckNewColumn(F, r, "frequency column", L);
    return Refuse(multi ? "You must create space for the new field used for content (type).  Cancel from the Supplement "
                          "Question Wizard and use INSERT COLUMNS on the main dictionary screen"
                        : "You must create space for the new field used for daily amount.  Cancel from the Supplement "
                          "Question Wizard and use INSERT COLUMNS on the main dictionary screen",
                  "Column is not available");
  }
  // The remaining layouts claim the two fields separately; && stops at the first refused claim.
  if ((!fUsed && F < A) || (!aUsed && A < F) || (!fUsed && !aUsed))
    return CallCheckNewColumn(F, r, "frequency column", L) && CallCheckNewColumn(A, secondRole, secondPhrase, 1);
  return Refuse("You must create space for these new fields.  Cancel from the Supplement Question Wizard and use "
                "INSERT COLUMNS on the main dictionary screen",
                "Columns are not available");
}

// ------------------------------------------------------------------------------------------- Finish

bool TSupplementWizard::CheckDuration() {
  return ZdTraced("CheckDuration()", kClass, [&]() -> bool {
    TSuppPages& p = pages_;
    // single_ picks which page's checkbox and fields apply.
    const bool asked = single_ ? p.durationSingle : p.durationMulti;
    const int32_t stored = working_.GetInt("Duration Column", 0);
    if (!asked) {
      // The time-period column is given back; Cancel keeps the wizard where it is.
      if (stored > 0 && stored <= INT16_MAX) {
        const int answer = CheckRemoveColumns(map_.get(), static_cast<int16_t>(stored), 1, &working_);
        if (answer == opAnswerCancel)
          return false;
        ReloadColumns();
      }
      return true;
    }
    const int16_t D = opColumnValue(single_ ? p.singleDurationCol.text : p.multiDurationCol.text);
    const int16_t S = p.skip ? opColumnValue(p.skipColumn.text) : 0;
    const int16_t F = opColumnValue(p.freqColumn.text);
    const int16_t F2 = opColumnValue(p.freqLength.text) == 2 ? static_cast<int16_t>(F + 1) : 0;
    const int16_t T = !single_ && p.type ? opColumnValue(p.typeColumn.text) : 0;
    const int16_t A = single_ ? opColumnValue(p.amountColumn.text) : 0;
    if (D == 0)
      return Refuse("Please specify the time period column for this question.", "Error:  Time Period Not Specified");
    // The analysis reads a time period through its format: without one the answers would be ignored.
    if (p.durationFormats.empty())
      return Refuse("The time period column cannot be read without a time period format, and this data dictionary "
                    "defines none (no [Duration Format1] section).\n\nThis editor cannot define time period formats.  "
                    "To go on without the time period question, uncheck \"Time period question is asked.\"  To ask "
                    "it, add the [Duration Format] sections to the .qdd file in a text editor (the help page \"Data "
                    "Dictionary Editor\" shows them, with an example), then open the dictionary again and edit this "
                    "supplement.",
                    "Error:  Time Period Format Not Defined");
    const int32_t format = single_ ? p.singleDurationFormat : p.multiDurationFormat;
    // The selection must index an existing time-period format.
    if (format < 0 || static_cast<size_t>(format) >= p.durationFormats.size())
      return Refuse("Please select the time period format for this question.", "Error:  Time Period Format Not Specified");
    if (D == S)
      return Refuse("The time period question uses a column that you specified for the skip pattern question.  Please "
                    "correct the time period column or correct the skip column.",
                    kDataColumns);
    if (D < S)
      return Refuse("Time period column is less than the skip pattern column specified above.  The skip pattern "
                    "question must appear before the time period question on the questionnaire.  Please correct the "
                    "time period column.",
                    kDataColumns);
    // F2 is nonzero only for a two-column frequency, so a one-column frequency checks F alone.
    if (D == F || (F2 != 0 && D == F2))
      return Refuse("The time period question uses a column that you specified for the frequency question on the "
                    "previous screen.  Please correct the time period column.",
                    kDataColumns);
    if (T != 0 && D == T)
      return Refuse("The time period question uses a column that you specified for the content question.  Please "
                    "correct the time period column or correct the content column.",
                    kDataColumns);
    if (A != 0 && D == A)
      return Refuse("The time period question uses a column that you specified for the daily amount question.  Please "
                    "correct the time period column or correct the daily amount column.",
                    kDataColumns);
    // An unchanged time-period column claims nothing; a new one is claimed as one column.
    if (D != stored)
      return CallCheckNewColumn(D, ctDuration, "duration question", 1);
    return true;
  });
}

bool TSupplementWizard::CheckContentAmounts() {
  // Every cell of every content column is checked, and the first invalid one refuses.
  for (const auto& column : pages_.content)
    for (const std::string& cell : column)
      if (!opValidAmount(cell))
        return Refuse("Please enter valid values for the amount of each single supplements.");
  return true;
}

bool TSupplementWizard::CheckDailyAmounts() {
  // Every daily amount cell is checked, and the first invalid one refuses.
  for (const std::string& cell : pages_.amounts)
    if (!opValidAmount(cell))
      return Refuse("Please enter valid values for the amount of each single supplements.");
  return true;
}
