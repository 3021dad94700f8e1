/*
 * Reads supplement definitions from a QDD ini file and turns one respondent record into a daily
 * amount for each single supplement. TSupplements::LoadIni loads, in order, the duration formats,
 * the single supplements, the multivitamins and then the list supplements. Each list choice is
 * bound by supplement ID to a single supplement or multivitamin that must already be loaded.
 * TSingleSupp and TMultiVitamin read answers from a TDataLine by column, and a multivitamin's type
 * answers pick a row of its contents table: the amount per dose of each single supplement.
 * Calculate adds every contribution into sums_ and copies the result into the caller's array.
 */
#include "orvSupplement.h"
#include "orvIniReading.h"

#include <cstdio>
#include <string>

#include "ZdArray.h"
#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "ZdTable.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvOther.h"
#include "orvUtil.h"

namespace {

// Class names passed to the tracing wrappers and carried by the exceptions each class throws.
const char kSingleClass[] = "TSingleSupp";
const char kTypeClass[] = "TTypeInfo";
const char kMultiClass[] = "TMultiVitamin";
const char kSupplementsClass[] = "TSupplements";

// Weekly default frequencies become daily ones.
constexpr double kOneSeventh = 1.0 / 7.0;
// Rows of a multivitamin's contents are numbered in 16 bits, as the type codes combine them.
constexpr int64_t kMaxCombinations = INT16_MAX;

// A number the supplement sections write as text: what strtod reads at its start, 0 for none.
double TextNumber(const ZdIniSection& section, const char* key, const char* defaultText) {
  // Blanks are stripped before parsing, so " 2.5 " reads as 2.5; a key that is absent reads its
  // default text instead.
  ZdString text(section.GetString(key, defaultText));
  text.Deblank();
  return ZdStrictStrtod(text.GetCString(), nullptr);
}

// "Frequency Length" 2 puts the never mark in "Frequency Column" and the code in the column after it.
int16_t FrequencyColumn(const ZdIniSection& section) {
  const int16_t length = GetQddShort(section, "Frequency Length", -1);
  // Held as 32 bits so that column + 1 cannot wrap when the column is 32767.
  const int32_t column = GetQddShort(section, "Frequency Column", -1);
  // With length 2 and column 10 the code is read from 11; with length 1 from 10 itself; any other
  // length, including a missing key, gives -1.
  const int32_t code = length == 2 ? column + 1 : (length == 1 ? column : -1);
  // A code column past the 16-bit range becomes -1 rather than wrapping to a negative column.
  return code > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(code);
}

}  // namespace

// ---------------------------------------------------------------------------------------------- TSingleSupp

void TSingleSupp::LoadSingleSupp(const ZdIniSection* section) {
  // Clears the list binding, since LoadListSupp sets it only after every single supplement is
  // loaded. Only an asked supplement reads sizes and columns; only an unasked one reads "Default
  // Freq".
  orvTraced("LoadSingleSupp", kSingleClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadSingleSupp", kSingleClass);
    description_ = section->GetString("Description", "");
    description_.Deblank();
    section_ = BareSectionName(*section);
    unit_ = section->GetString("Unit", "");
    unit_.Deblank();
    defaultAmount_ = TextNumber(*section, "Default Size", "0");
    supplementID_ = GetQddShort(*section, "Supplement ID", -1);
    asked_ = section->GetBool("Is Question", false);
    inList_ = false;
    listColumn_ = 0;
    amounts_.clear();
    if (asked_) {
      // A missing key gives -1 and throws. Zero is accepted and leaves amounts_ empty, so every
      // size code then fails in GetSize.
      const int16_t numSizes = GetQddShort(*section, "Number of Sizes", -1);
      if (numSizes < 0)
        ThrowQuestException("Error in Number of Sizes", kSingleClass);
      amounts_.reserve(static_cast<size_t>(numSizes));
      for (int16_t i = 0; i < numSizes; ++i) {
        // Size keys are numbered from 0, so size code k reads the key built from k. A missing key
        // parses as 0.
        const double amount = TextNumber(*section, NumberedKey("Size", i).c_str(), "");
        if (amount < 0)
          ThrowQuestException("Invalid Size", kSingleClass);
        amounts_.push_back(amount);
      }
      frequencyFormat_ = GetQddShort(*section, "Frequency Format", -1);
      sizeColumn_ = GetQddShort(*section, "Size Column", -1);
      frequencyColumn_ = FrequencyColumn(*section);
    } else {
      defaultFrequency_ = TextNumber(*section, "Default Freq", "0");
    }
  });
}

// Only an asked supplement that no list choice has bound answers this. Calculate throws on -1 and
// skips other negative codes.
int16_t TSingleSupp::GetFreqCode(const TDataLine& record) const {
  return orvTraced("GetFreqCode", kSingleClass, [&] {
    if (!asked_ || inList_)
      ThrowQuestException("Frequency not asked for this Supplement", kSingleClass);
    return record.GetRespIndex(frequencyColumn_);
  });
}

int16_t TSingleSupp::GetFreqFormat() const {
  return orvTraced("GetFreqFormat", kSingleClass, [&] {
    if (!asked_ || inList_)
      ThrowQuestException("Frequency not asked for this Supplement", kSingleClass);
    return frequencyFormat_;
  });
}

// A size column of 0 or less, or a missing or error answer, falls back to "Default Size" rather
// than failing.
double TSingleSupp::GetSize(const TDataLine& record) const {
  return orvTracedColumn("GetSize", kSingleClass, sizeColumn_, [&] {
    if (!asked_ || inList_)
      ThrowQuestException("Size not asked for this Supplement", kSingleClass);
    if (sizeColumn_ <= 0 || record.IsMissingOrError(sizeColumn_))
      return defaultAmount_;
    const int16_t code = record.GetRespIndex(sizeColumn_);
    if (code < 0)
      ThrowQuestException("Invalid Size Code", kSingleClass);
    // With "Number of Sizes" 3 and code 4, the message names codes 0 to 2 as the only valid ones.
    if (static_cast<size_t>(code) >= amounts_.size()) {
      // A code the record may well answer rightly (the questionnaire offers it, and another question that
      // shares the column reads it): the question lacks its amount, and is named.
      const std::string sizes = std::to_string(amounts_.size());
      std::string message = "Invalid Size Code " + std::to_string(code) + " for the supplement question \"" +
                            description_.GetCString() + "\" (section [" + section_ + "] of the data dictionary): ";
      message += amounts_.empty() ? "the question gives no amount (\"Number of Sizes\" is 0)."
                                  : "the question gives amounts for size codes 0 to " +
                                        std::to_string(amounts_.size() - 1) + " only (\"Number of Sizes\" is " +
                                        sizes + ").";
      throw orvQuestionCodeException(message.c_str(), kSingleClass);
    }
    return amounts_[static_cast<size_t>(code)];
  });
}

// Only a supplement bound to a list has a default frequency here; Calculate reads it as weekly.
double TSingleSupp::GetDefaultFreq() const {
  return orvTraced("GetDefaultFreq", kSingleClass, [&] {
    if (!asked_)
      ThrowQuestException("Supplement does not have individual question.", kSingleClass);
    if (!inList_)
      ThrowQuestException("Frequency for Supplement comes from Respondent ", kSingleClass);
    return defaultFrequency_;
  });
}

double TSingleSupp::GetDefaultSize() const {
  return orvTraced("GetDefaultSize", kSingleClass, [&] {
    if (!asked_)
      ThrowQuestException("Supplement does not have individual question", kSingleClass);
    return defaultAmount_;
  });
}

// Tells whether the record marked this supplement's choice in its list supplement. The column
// comes from LoadListSupp.
bool TSingleSupp::IsMarked(const TDataLine& record) const {
  return orvTraced("IsMarked", kSingleClass, [&] {
    if (!asked_ || !inList_ || listColumn_ <= 0)
      ThrowQuestException("Not Open List Supplement or List Column Missing", kSingleClass);
    return record.IsMarked(listColumn_);
  });
}

// ------------------------------------------------------------------------------------------------ TTypeInfo

void TTypeInfo::LoadType(const ZdIniSection* section, int16_t i) {
  // The index i is the 1-based number the caller puts into each "Type …" key.
  orvTraced("LoadType", kTypeClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadType", kTypeClass);
    text_ = section->GetString(NumberedKey("Type Question", i).c_str(), "");
    text_.Deblank();
    column_ = GetQddShort(*section, NumberedKey("Type Column", i).c_str(), -1);
    levels_ = GetQddShort(*section, NumberedKey("Type Levels", i).c_str(), -1);
    defaultCode_ = GetQddShort(*section, NumberedKey("Type Default", i).c_str(), -1);
    // The default stands for a skipped answer: a response code, 0 .. levels - 1. Any other value would pick
    // another definition's contents, or none, only when a respondent skips the question.
    if (defaultCode_ < 0 || defaultCode_ >= levels_) {
      // The message names the same 1-based index the keys used.
      char message[160];
      std::snprintf(message, sizeof message,
                    "Invalid Type Default%d in QDD file: the default must be a response code from 0 to "
                    "Type Levels%d - 1.",
                    static_cast<int>(i), static_cast<int>(i));
      orvINIException e(message, kTypeClass, nullptr);
      // The section name is added so that the error points at the multivitamin's section.
      e.SetSectionName(BareSectionName(*section).c_str());
      throw e;
    }
  });
}

// -------------------------------------------------------------------------------------------- TMultiVitamin

TMultiVitamin::TMultiVitamin() = default;
TMultiVitamin::~TMultiVitamin() = default;

// Reads the type questions of an asked multivitamin, or the default frequency of an unasked one.
// It then fills a table with one row per combination of type answers and one column per single
// supplement, for numSingles columns.
void TMultiVitamin::LoadMultiVitamin(const ZdIniSection* section, int16_t numSingles) {
  orvTraced("LoadMultiVitamin", kMultiClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadMultiVitamin", kMultiClass);
    description_ = section->GetString("Description", "");
    description_.Deblank();
    supplementID_ = GetQddShort(*section, "Supplement ID", -1);
    // "Is Question" is stored negated: notAsked_ is true when the key is false or missing.
    notAsked_ = !section->GetBool("Is Question", false);
    listColumn_ = 0;
    typeQuestions_.clear();
    if (notAsked_) {
      defaultFrequency_ = TextNumber(*section, "Default Freq", "");
    } else {
      frequencyFormat_ = GetQddShort(*section, "Frequency Format", -1);
      // A missing key gives -1, so the loop reads no type question.
      numTypeQuestions_ = GetQddShort(*section, "Num Type Questions", -1);
      frequencyColumn_ = FrequencyColumn(*section);
      for (int32_t i = 1; i <= numTypeQuestions_; ++i) {
        typeQuestions_.emplace_back();
        typeQuestions_.back().LoadType(section, i);
      }
    }

    // One row per combination of type answers. A type question without levels leaves no row, so every
    // record that asks for the contents fails on the table's index, as a code beyond the levels does.
    int64_t combinations = 1;
    for (const TTypeInfo& type : typeQuestions_) {
      // Levels 2 and 3 give 6 rows. An unasked multivitamin has no type questions and keeps a
      // single row, row 0. Once any level is below 1 the count stays 0.
      combinations = type.GetLevels() < 1 ? 0 : combinations * type.GetLevels();
      // Checked after each multiplication, so the 64-bit product cannot overflow before the limit
      // stops it.
      if (combinations > kMaxCombinations) {
        char message[160];
        std::snprintf(message, sizeof message, "Too many type combinations in MultiVitamin (more than %d)",
                      static_cast<int>(kMaxCombinations));
        ThrowQuestException(message, kMultiClass);
      }
    }
    const int32_t rows = static_cast<int32_t>(combinations);
    const int32_t columns = numSingles > 0 ? numSingles : 0;
    contents_ = std::make_unique<ZdTable>(static_cast<int16_t>(sizeof(double)), rows, columns);
    char key[64];
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t j = 0; j < columns; ++j) {
        // Rows and columns are numbered from 1 in the keys: row 0, single 2 reads "Set1 Single
        // Supp3".
        std::snprintf(key, sizeof key, "Set%d Single Supp%d", static_cast<int>(r + 1), static_cast<int>(j + 1));
        const double amount = TextNumber(*section, key, "");
        if (amount < 0)
          ThrowQuestException("Invalid Supplement Amount", kMultiClass);
        if (amount != 0)
          contents_->SetElement(&amount, r, j);
      }
    }
  });
}

double TMultiVitamin::GetDefaultFreq() const {
  return orvTraced("GetDefaultFreq", kMultiClass, [&] {
    if (!notAsked_)
      ThrowQuestException("Frequency for Supplement comes from Respondent ", kMultiClass);
    return defaultFrequency_;
  });
}

// A multivitamin bound to a list column returns -1 without reading its frequency column.
int16_t TMultiVitamin::GetFreqCode(const TDataLine& record) const {
  return orvTraced("GetFreqCode", kMultiClass, [&]() -> int16_t {
    if (notAsked_)
      ThrowQuestException("Frequency not asked for this Supplement", kMultiClass);
    if (listColumn_ > 0)
      return -1;
    return record.GetRespIndex(frequencyColumn_);
  });
}

int16_t TMultiVitamin::GetFreqFormat() const {
  return orvTraced("GetFreqFormat", kMultiClass, [&] {
    if (notAsked_)
      ThrowQuestException("Frequency not asked for this Supplement", kMultiClass);
    return frequencyFormat_;
  });
}

// Here i is the 0-based position in typeQuestions_, one less than the number LoadType put into the
// keys.
void TMultiVitamin::CheckTypeQuestion(int16_t i) const {
  if (notAsked_ || i < 0 || static_cast<size_t>(i) >= typeQuestions_.size())
    ThrowQuestException("No Type Questions for this Supplement", kMultiClass);
}

int16_t TMultiVitamin::GetTypeCode(const TDataLine& record, int16_t i) const {
  return orvTraced("GetTypeCode", kMultiClass, [&] {
    CheckTypeQuestion(i);
    const TTypeInfo& type = typeQuestions_[static_cast<size_t>(i)];
    const int16_t code = record.GetRespIndex(type.GetColumn());
    // Only codes -2 and -3 are replaced by the question's default. Every other code, including
    // other negatives, is returned as read.
    return code == -2 || code == -3 ? type.GetDefaultCode() : code;
  });
}

int16_t TMultiVitamin::GetTypeLevels(int16_t i) const {
  return orvTraced("GetTypeLevels", kMultiClass, [&] {
    CheckTypeQuestion(i);
    return typeQuestions_[static_cast<size_t>(i)].GetLevels();
  });
}

// The row depends on the order of the type questions: the first one varies slowest.
int32_t TMultiVitamin::GetIndex(const TDataLine& record) const {
  return orvTraced("GetIndex", kMultiClass, [&] {
    if (notAsked_)
      ThrowQuestException("No Type Questions for this Supplement", kMultiClass);
    // row = sum of code_i x (levels of the questions after i): Horner's form of the same sum. A row that
    // leaves the 32-bit range is beyond the table all the same.
    int64_t row = 0;
    const int16_t n = static_cast<int16_t>(typeQuestions_.size());
    for (int16_t i = 0; i < n; ++i) {
      // With levels 2 and 3 and codes 1 and 2: 0×2+1 = 1, then 1×3+2 = 5, the last of 6 rows.
      row = row * typeQuestions_[static_cast<size_t>(i)].GetLevels() + GetTypeCode(record, i);
      if (row > INT32_MAX || row < INT32_MIN) {
        // Out-of-range rows are pinned to INT32_MAX so that the narrowing below cannot wrap back
        // into the table.
        row = INT32_MAX;
        break;
      }
    }
    return static_cast<int32_t>(row);
  });
}

// Row comes from GetIndex, or is 0 for an unasked multivitamin. Column j is the 0-based single
// supplement whose amount per dose is wanted.
double TMultiVitamin::GetSuppAmount(int32_t row, int32_t j) const {
  return ZdTraced("GetSuppAmount()", kMultiClass, [&] {
    double amount = 0;
    contents_->GetElement(&amount, row, j);
    return amount;
  });
}

bool TMultiVitamin::IsMarked(const TDataLine& record) const {
  return orvTraced("IsMarked", kMultiClass, [&] {
    // Only an unasked multivitamin bound to a list column can be marked.
    if (!notAsked_ || listColumn_ <= 0)
      ThrowQuestException("Not Open List Supplement or List Column Missing", kMultiClass);
    return record.IsMarked(listColumn_);
  });
}

// Gives 0 before LoadMultiVitamin has built the table.
int32_t TMultiVitamin::GetNumRows() const { return contents_ ? contents_->GetNumRows() : 0; }

// --------------------------------------------------------------------------------------------- TSupplements

TSupplements::TSupplements() = default;
TSupplements::~TSupplements() = default;

// Drops everything a load built. LoadIni calls it before loading and again when loading fails.
void TSupplements::Free() {
  durations_.reset();
  multiVitamins_.clear();
  singles_.clear();
  sums_.clear();
}

// Questions from list supplements are appended to otherQuestions, which the caller owns. On any
// failure only the questions this call appended are removed, together with the supplement state.
void TSupplements::LoadIni(ZdIniFile* qdd, std::vector<std::unique_ptr<TOtherQuestion>>& otherQuestions) {
  orvTraced("LoadIni", kSupplementsClass, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to LoadIni", kSupplementsClass);
    Free();
    const size_t othersBefore = otherQuestions.size();
    try {
      const ZdIniSection* questionnaire = qdd->GetSection("Questionnaire");
      supplementOption_ = questionnaire->GetBool("Supplement Option On", false);
      // Every count defaults to 0 when its key is missing, which skips that kind of section.
      numDurationFormats_ = GetQddShort(*questionnaire, "Number of Duration Formats", 0);
      numMultiVitamins_ = GetQddShort(*questionnaire, "Number of MultiVitamins", 0);
      numSingles_ = GetQddShort(*questionnaire, "Number of Single Supplements", 0);
      const int16_t numLists = GetQddShort(*questionnaire, "Number of List Supplements", 0);

      durations_ = std::make_unique<TDurationFormats>();
      // Sections are numbered from 1, "Duration Format1" upward. A missing or empty section stops
      // the load.
      for (int32_t n = 1; n <= numDurationFormats_; ++n) {
        orvInQddSection(NumberedKey("Duration Format", n), [&] {
          ZdIniSection* section = qdd->GetSection(NumberedKey("Duration Format", n).c_str());
          if (!section || section->GetNumLines() == 0)
            ThrowINIException("Invalid QDD file, missing Duration Format", kSupplementsClass);
          if (!durations_->LoadSection(section))
            ThrowINIException("Too few duration formats in QDD File.", kSupplementsClass);
        });
      }
      for (int32_t n = 1; n <= numSingles_; ++n) {
        orvInQddSection(NumberedKey("Single Supplement", n), [&] {
          const ZdIniSection* section = qdd->GetSection(NumberedKey("Single Supplement", n).c_str());
          if (!section || section->GetNumLines() == 0)
            ThrowINIException("Invalid QDD file, missing Single Supplement", kSupplementsClass);
          // The object is pushed before it loads, so a load that throws leaves it in singles_
          // until Free runs in the handler.
          singles_.push_back(std::make_unique<TSingleSupp>());
          singles_.back()->LoadSingleSupp(section);
        });
      }
      for (int32_t n = 1; n <= numMultiVitamins_; ++n) {
        orvInQddSection(NumberedKey("MultiVitamin", n), [&] {
          const ZdIniSection* section = qdd->GetSection(NumberedKey("MultiVitamin", n).c_str());
          if (!section || section->GetNumLines() == 0)
            ThrowINIException("Invalid QDD file, missing MultiVitamin", kSupplementsClass);
          multiVitamins_.push_back(std::make_unique<TMultiVitamin>());
          // numSingles_ gives the number of columns in the multivitamin's contents table, matching
          // the sums_ built below.
          multiVitamins_.back()->LoadMultiVitamin(section, numSingles_);
        });
      }
      for (int32_t n = 1; n <= numLists; ++n) {
        orvInQddSection(NumberedKey("List Supplement", n), [&] {
          const ZdIniSection* section = qdd->GetSection(NumberedKey("List Supplement", n).c_str());
          if (!section || section->GetNumLines() == 0)
            ThrowINIException("Invalid QDD file, missing List Supplement Question", kSupplementsClass);
          auto question = std::make_unique<TOtherQuestion>();
          question->LoadIni(section);
          otherQuestions.push_back(std::move(question));
          // The question is read from the list that already owns it. Binding here works only
          // because the singles and multivitamins were loaded above.
          LoadListSupp(section, *otherQuestions.back());
        });
      }
      // One running sum per single supplement, in singles_ order, which is also the order of the
      // estimates and labels.
      sums_.assign(singles_.size(), 0.0);
    } catch (...) {
      Free();
      // Entries that were present before this call stay in place.
      otherQuestions.erase(otherQuestions.begin() + static_cast<std::ptrdiff_t>(othersBefore), otherQuestions.end());
      throw;
    }
  });
}

// Choice i of the question maps to record column start + i - 1: start 40 puts "Choice3" in column
// 42.
void TSupplements::LoadListSupp(const ZdIniSection* section, const TOtherQuestion& question) {
  orvTraced("LoadListSupp", kSupplementsClass, [&] {
    const int32_t start = question.GetStartColumn();
    const int16_t length = question.GetLength();
    for (int32_t i = 1; i <= length; ++i) {
      // A missing choice reads as 0 and is skipped, as is an explicit 0.
      const int16_t id = GetQddShort(*section, NumberedKey("Choice", i).c_str(), 0);
      const int32_t column = start + i - 1;
      // No record reaches past column 32767.
      if (id == 0 || column > INT16_MAX)
        continue;
      bool bound = false;
      // Single supplements are searched first, and only the first one with a matching ID is bound.
      // A multivitamin with the same ID is then left unbound for this choice, and an ID that
      // matches nothing is ignored.
      for (const auto& single : singles_) {
        if (single->GetSupplementID() == id) {
          single->SetListColumn(static_cast<int16_t>(column));
          bound = true;
          break;
        }
      }
      if (bound)
        continue;
      for (const auto& multiVitamin : multiVitamins_) {
        if (multiVitamin->GetSupplementID() == id) {
          multiVitamin->SetListColumn(static_cast<int16_t>(column));
          break;
        }
      }
    }
  });
}

// Estimate j: single supplement j asked on its own (amount x daily frequency), or through its list
// supplement (weekly default / 7 x default amount, with the supplement option on), plus what every
// multivitamin taken contributes to j (daily frequency x amount per dose of its combination).
void TSupplements::Calculate(const TDataLine& record, const TFoodFreqFormats* frequencyFormats,
                             ZdArray* estimates) const {
  // The caller's array must hold doubles. sums_ is cleared on each call, so nothing carries over
  // from the previous record.
  orvTraced("Calculate", kSupplementsClass, [&] {
    if (!estimates || estimates->GetElementSize() != static_cast<int16_t>(sizeof(double)))
      ZdGenerateException("Memory allocation error.", kSupplementsClass);
    if (!frequencyFormats)
      ZdGenerateException("Invalid call to Calculate", kSupplementsClass);
    const size_t numSingles = singles_.size();
    sums_.assign(numSingles, 0.0);

    for (size_t j = 0; j < numSingles; ++j) {
      const TSingleSupp& single = *singles_[j];
      if (single.IsInList()) {
        // A weekly default of 14 and a default size of 2 give 14 / 7 × 2 = 4 per day.
        if (supplementOption_ && single.IsMarked(record))
          sums_[j] = single.GetDefaultFreq() * kOneSeventh * single.GetDefaultSize();
      } else if (single.IsAsked()) {
        const int16_t code = single.GetFreqCode(record);
        // A negative code other than -1 leaves the sum at 0 for this record.
        if (code >= 0)
          sums_[j] = single.GetSize(record) * frequencyFormats->GetDailyFreq(single.GetFreqFormat(), code);
        else if (code == -1)
          ThrowQuestException("Invalid Frequency Code", kSupplementsClass);
      }
    }

    for (const auto& multiVitamin : multiVitamins_) {
      double frequency = 0;
      int32_t row = 0;
      // An asked multivitamin takes its row from the record's type answers. Otherwise row stays 0,
      // the only row an unasked multivitamin has.
      if (multiVitamin->IsAsked()) {
        const int16_t code = multiVitamin->GetFreqCode(record);
        if (code == -1)
          ThrowQuestException("Invalid Frequency Code", kSupplementsClass);
        // Negative codes other than -1 mean this multivitamin adds nothing for the record.
        if (code < 0)
          continue;
        frequency = frequencyFormats->GetDailyFreq(multiVitamin->GetFreqFormat(), code);
        row = multiVitamin->GetIndex(record);
      } else {
        // Only a list supplement can say that it was taken, and list supplements count only with the
        // supplement option on, as for single supplements.
        if (!supplementOption_ || !multiVitamin->IsMarked(record))
          continue;
        frequency = multiVitamin->GetDefaultFreq() * kOneSeventh;
      }
      // A daily frequency of 0.5 and 100 per dose in this row add 50 to single supplement j.
      for (size_t j = 0; j < numSingles; ++j)
        sums_[j] += frequency * multiVitamin->GetSuppAmount(row, static_cast<int32_t>(j));
    }

    // The caller's array is reused from record to record: rewritten in place when its size fits.
    if (estimates->GetNumElements() != static_cast<int32_t>(numSingles)) {
      // A size mismatch refills the array by appending every sum after the Truncate call.
      estimates->Truncate(estimates->GetNumElements());
      for (size_t j = 0; j < numSingles; ++j)
        estimates->AddElement(&sums_[j], -1);
    } else {
      for (size_t j = 0; j < numSingles; ++j)
        estimates->PutElement(&sums_[j], static_cast<int32_t>(j) + estimates->GetFirstIndex());
    }
  });
}

// j is the 0-based position used in Calculate's estimates; a value outside singles_ throws.
void TSupplements::GetSingleLabel(int32_t j, ZdString& label) const {
  ZdTraced("GetSingleLabel()", kSupplementsClass, [&] {
    if (j < 0 || static_cast<size_t>(j) >= singles_.size())
      ZdGenerateException("Invalid call to GetSingleLabel", "orvSupplement");
    label = singles_[static_cast<size_t>(j)]->GetDescription();
  });
}
