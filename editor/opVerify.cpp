/*
 * Builds a map from record columns to the dictionary variables that use them, and flags columns
 * that are shared, used for different purposes or given different formats. LoadFromFile or
 * LoadFromVarList first calls Bind to clear earlier results and fix the dictionary, then hands
 * each section to LoadSection. That method reads each column key of the section, and AddNewColumn
 * builds a TQuestion from the section for every column found. The question either starts a new
 * TCol, inserted at its sorted position, or joins the existing entry, whose AddQuestion updates
 * the state that raises TVerify's error and warning flags. columns_ stays ordered by column, so
 * lookups are binary searches. LoadMissingVariables separately records variables whose base food
 * or food type question is gone.
 */
#include "opVerify.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opUtil.h"
#include "orvUtil.h"

namespace {

const char kUnit[] = "opVerify";
const char kVerifyClass[] = "TVerify";
const char kColClass[] = "TCol";
const char kQuestionClass[] = "TQuestion";

// A 16-bit value of the section; the default when the key is missing or its value does not fit.
int16_t ReadShort(const ZdIniSection& section, const char* key, int16_t defaultValue) {
  // A value outside 16 bits, such as 70000, falls back to the default rather than wrapping.
  const int32_t value = section.GetInt(key, defaultValue);
  return value < INT16_MIN || value > INT16_MAX ? defaultValue : static_cast<int16_t>(value);
}

// A count for a loop over numbered keys: below 0 none, and no more than 16-bit numbers reach.
int16_t ReadCount(const ZdIniSection& section, const char* key, int32_t defaultValue) {
  const int32_t value = section.GetInt(key, defaultValue);
  // Counts are clamped: -3 gives 0, so the loop runs no times, and 40000 gives 32767.
  return static_cast<int16_t>(value < 0 ? 0 : value > INT16_MAX ? INT16_MAX : value);
}

// A record column named by a key: 0 when the key is missing, not above 0 or beyond 16-bit columns.
int16_t ReadColumn(const ZdIniSection& section, const char* key) {
  const int32_t value = section.GetInt(key, 0);
  // A zero, negative or oversized value all mean "no column", so callers test only for a result
  // above 0.
  return value <= 0 || value > INT16_MAX ? int16_t{0} : static_cast<int16_t>(value);
}

// Last column of a run of length columns from first, kept within 16-bit columns.
int16_t LastOf(int32_t first, int32_t length) {
  // The sum is taken in 64 bits so it cannot overflow. For example, first 10 with length 3 gives
  // 12, and first 32760 with length 20 is clamped to 32767. A length of 0 or less gives a last
  // column before first, so callers looping from first+1 add nothing.
  const int64_t last = static_cast<int64_t>(first) + length - 1;
  return static_cast<int16_t>(last > INT16_MAX ? INT16_MAX : last);
}

// The first entry whose column is not below the column (entries are ordered by opCompareRecommend).
std::vector<std::unique_ptr<TCol>>::const_iterator LowerBound(const std::vector<std::unique_ptr<TCol>>& columns,
                                                              int16_t column) {
  // The search key is a TCol with no question. The comparator wraps both pointers to fit
  // opCompareRecommend's qsort-style arguments. The result is correct only while columns_ is
  // sorted ascending, which AddNewColumn keeps by inserting at this position.
  const TCol key(ctNotUsed, nullptr, column);
  const TCol* wanted = &key;
  return std::lower_bound(columns.begin(), columns.end(), wanted,
                          [](const std::unique_ptr<TCol>& entry, const TCol* keyEntry) {
                            const TCol* pointer = entry.get();
                            return opCompareRecommend(&pointer, &keyEntry) < 0;
                          });
}

}  // namespace

ZdString& GetTypeText(ZdString& text, ColumnType type) {
  return ZdTraced("GetTypeText()", kUnit, [&]() -> ZdString& {
    // The table is indexed by ColumnType. Two slots share the text "Frequency Column", and the
    // null slot makes its type throw just like a type beyond ctType.
    static const char* const kTexts[] = {"Not used",          "Start Column",    "Skip Column",
                                         "Frequency Column",  "Frequency Column", "Size Column",
                                         "Duration Column",   "Proportion Column", nullptr,
                                         "Range",             "List Supp Column", "Type Column"};
    if (type > ctType || !kTexts[type])
      ZdGenerateException("Invalid column type.", kUnit);
    text = kTexts[type];
    return text;
  });
}

// ---------------------------------------------------------------------------------------------- TQuestion

TQuestion::TQuestion() { Init(); }

// Delegates with an empty size format description.
TQuestion::TQuestion(const ZdIniSection* section) : TQuestion(section, ZdString()) {}

TQuestion::TQuestion(const ZdIniSection* section, const ZdString& sizeFormatDescription) {
  ZdTraced("constructor with ZdIniSection", kQuestionClass, [&] { SetQuestion(section, sizeFormatDescription); });
}

// startColumn_ of -1 means there is no start column. sizeFormat_ 1 matches the default SetQuestion
// reads.
void TQuestion::Init() {
  description_.Clear();
  durationColumn_ = endColumn_ = frequencyColumn_ = frequencyLength_ = 0;
  listOfFoodsColumn_ = listSuppColumn_ = page_ = 0;
  propColumns_.clear();
  numPropQuestions_ = 0;
  propAlgorithm_ = 0;
  sharedPropColumn_ = 0;
  sizeColumns_.clear();
  sizeColumn_ = 0;
  sizeFormat_ = 1;
  sizeFormatDescription_.Clear();
  startColumn_ = -1;
  typeColumns_.clear();
  typeColumn_ = numTypeQuestions_ = skipColumn_ = 0;
}

void TQuestion::SetQuestion(const ZdIniSection* section, const ZdString& sizeFormatDescription) {
  ZdTraced("SetQuestion()", kQuestionClass, [&] {
    // Init runs first so a reused question keeps nothing from an earlier section. A null section
    // leaves the defaults with only the size format description set.
    Init();
    sizeFormatDescription_ = sizeFormatDescription;
    if (!section)
      return;
    const ZdIniSection& s = *section;
    description_ = s.GetString("Description", "");
    description_.Deblank();
    durationColumn_ = ReadShort(s, "Duration Column", 0);
    frequencyColumn_ = ReadShort(s, "Frequency Column", 0);
    frequencyLength_ = ReadShort(s, "Frequency Length", 0);
    listSuppColumn_ = ReadShort(s, "List Supp Column", 0);
    page_ = ReadShort(s, "Page", 0);
    numPropQuestions_ = ReadShort(s, "Num Prop Questions", 0);
    propAlgorithm_ = static_cast<uint8_t>(GetPropAlg(ZdString(s.GetString("Prop Algorithm", ""))));
    // Under algorithm 5, each prop column overwrites listOfFoodsColumn_, so only the last one read
    // is kept.
    for (int32_t i = 1; i <= numPropQuestions_; ++i) {
      const int16_t column = ReadShort(s, NumberedKey("Prop Column", i), 0);
      if (propAlgorithm_ == 5)
        listOfFoodsColumn_ = column;
      else
        propColumns_.push_back(column);
    }
    sharedPropColumn_ = ReadShort(s, "Shared Prop Column", 0);
    // Numbered size columns are read until the first key that is missing, holds -1 or does not fit
    // in 16 bits.
    for (int32_t i = 1; i <= INT16_MAX; ++i) {
      const int16_t column = ReadShort(s, NumberedKey("Size Column", i), -1);
      if (column == -1)
        break;
      sizeColumns_.push_back(column);
    }
    sizeColumn_ = ReadShort(s, "Size Column", 0);
    sizeFormat_ = ReadShort(s, "Size Format", 1);
    startColumn_ = ReadShort(s, "Start Column", -1);
    // A field starts at a column above 0; a "Length" alone (the choices of a list) makes no field.
    if (startColumn_ > 0) {
      // The end is start plus length minus 1. For example, start 12 with length 4 gives end 15,
      // while a missing, zero or negative length makes end equal start.
      const int32_t length = s.GetInt("Length", 1);
      endColumn_ = length < 1 ? startColumn_ : LastOf(startColumn_, length);
    }
    numTypeQuestions_ = ReadShort(s, "Num Type Questions", 0);
    for (int32_t i = 1; i <= numTypeQuestions_; ++i)
      typeColumns_.push_back(ReadShort(s, NumberedKey("Type Column", i), 0));
    typeColumn_ = ReadShort(s, "Type Column", 0);
    skipColumn_ = ReadShort(s, "Yes/No Column", 0);
  });
}

// The first matching role wins, so a column that is both skip and size column returns ctSkip.
ColumnType TQuestion::GetColumnType(int16_t column) const {
  return ZdTraced("GetColumnType()", kQuestionClass, [&]() -> ColumnType {
    if (column <= 0)
      return ctNotUsed;
    if (column == skipColumn_)
      return ctSkip;
    if (column == startColumn_)
      return ctStartColumn;
    // Covers the columns after the start up to and including the end. With no start (-1) and end
    // 0, no positive column matches.
    if (startColumn_ < column && column <= endColumn_)
      return ctRange;
    if (column == frequencyColumn_)
      return ctFrequency;
    // Only the last column of a frequency field of several columns returns ctFrequency2.
    if (frequencyLength_ > 1 && frequencyColumn_ != 0 && column == frequencyColumn_ + frequencyLength_ - 1)
      return ctFrequency2;
    if (column == sizeColumn_)
      return ctSize;
    if (column == durationColumn_)
      return ctDuration;
    if (column == sharedPropColumn_)
      return ctProportion;
    if (column == listSuppColumn_)
      return ctListSupp;
    if (column == typeColumn_)
      return ctType;
    if (column == listOfFoodsColumn_)
      return ctListOfFoods;
    auto holds = [column](const std::vector<int16_t>& columns) {
      return std::find(columns.begin(), columns.end(), column) != columns.end();
    };
    // Prop columns count only while numPropQuestions_ is above 0.
    if (numPropQuestions_ > 0 && holds(propColumns_))
      return ctProportion;
    if (holds(sizeColumns_))
      return ctSize;
    if (holds(typeColumns_))
      return ctType;
    return ctNotUsed;
  });
}

// Unlike the overload above, this collects every role of the column joined by ", ". For example, a
// column that is a field's end and the skip column gives ", End, Skip Column", and the leading ",
// " is removed at the end.
ZdString& TQuestion::GetColumnType(ZdString& sType, int16_t column) const {
  return ZdTraced("GetColumnType(ZdString & sType, short wColumn)", kQuestionClass, [&]() -> ZdString& {
    sType.Clear();
    if (column <= 0)
      return sType;
    // When start and end are the same column, it reads as Start Column, never End.
    if (column == startColumn_)
      sType << ", Start Column";
    else if (column == endColumn_)
      sType << ", End";
    if (column == skipColumn_)
      sType << ", Skip Column";
    // A frequency column without a length is a field of one column.
    const int32_t frequencyLength = frequencyLength_ < 1 ? 1 : frequencyLength_;
    // For frequency column 30 with length 3, column 30 reads "Freq Column (Never)" and columns 31
    // and 32 read "Frequency Column". With length 0, only column 30 matches, as "Frequency
    // Column".
    if (frequencyColumn_ > 0 && frequencyColumn_ <= column && column < frequencyColumn_ + frequencyLength)
      sType << (column == frequencyColumn_ && frequencyLength > 1 ? ", Freq Column (Never)" : ", Frequency Column");
    if (column == sizeColumn_)
      sType << ", Size Column";
    if (column == durationColumn_)
      sType << ", Duration";
    if (column == typeColumn_)
      sType << ", Type";
    if (column == sharedPropColumn_)
      sType << ", Shared Prop";
    if (column == listSuppColumn_)
      sType << ", List Supp";
    if (column == listOfFoodsColumn_)
      sType << ", List of Foods";
    // The end column is excluded here because it was already written as End. An inner column reads
    // just "Range", which TCol::Write reports as a multi-column field.
    if (startColumn_ < column && column < endColumn_)
      sType << ", Range";
    if (numPropQuestions_ > 0)
      for (int16_t c : propColumns_)
        if (c == column)
          sType << ", Prop";
    for (int16_t c : sizeColumns_)
      if (c == column)
        sType << ", Size";
    for (int16_t c : typeColumns_)
      if (c == column)
        sType << ", Type";
    if (!sType.IsEmpty())
      sType.Remove(0, 2);
    return sType;
  });
}

// --------------------------------------------------------------------------------------------------- TCol

TCol::TCol(ColumnType type, std::unique_ptr<TQuestion> question, int16_t column) : column_(column), type_(type) {
  // A null question leaves the entry without questions. The search key in LowerBound relies on
  // this.
  if (question)
    questions_.push_back(std::move(question));
}

void TCol::SetColumn(ColumnType type, std::unique_ptr<TQuestion> question, int16_t column) {
  // Earlier questions are kept; only the type and column are replaced.
  ZdTraced("SetColumn()", kColClass, [&] {
    type_ = type;
    column_ = column;
    if (question)
      questions_.push_back(std::move(question));
  });
}

void TCol::AddQuestion(ColumnType type, std::unique_ptr<TQuestion> question) {
  ZdTraced("AddQuestion()", kColClass, [&] {
    // The entry must already hold a question, because the new one is compared with the last
    // question added.
    if (questions_.empty() || !question)
      ZdGenerateException("Invalid call to AddQuestion.  Must use SetColumn first or use constructor with parameters.",
                          kColClass);
    // samePurpose_ and differentPurposes_ can both end up set, for example when two fields' start
    // columns meet.
    if (type == type_)
      samePurpose_ = 1;
    // Two start or range columns at one place are two fields overlapping, whatever their purposes.
    if (type != type_ || type == ctRange || type == ctStartColumn) {
      differentPurposes_ = 1;
      sharingState_ = 1;
    }
    // Formats are compared only with the last question added, not with every earlier one.
    const TQuestion& last = *questions_.back();
    if ((type == ctProportion && question->GetPropAlgorithm() != last.GetPropAlgorithm()) ||
        (type == ctSize && question->GetSizeFormat() != last.GetSizeFormat()))
      sharingState_ = 2;
    // One variable naming the column under keys one after another counts once; the copy goes.
    if (question->GetDescription() != last.GetDescription())
      questions_.push_back(std::move(question));
  });
}

TQuestion* TCol::GetQuestion(int32_t i) const {
  return ZdTraced("GetQuestion()", kColClass, [&]() -> TQuestion* {
    // Valid indexes run from 0 to GetNumQuestions() - 1.
    if (i < 0 || i >= GetNumQuestions())
      ZdGenerateException("Invalid call to GetQuestion", kColClass);
    return questions_[static_cast<size_t>(i)].get();
  });
}

int opCompareRecommend(const void* first, const void* second) {
  // Each argument points to a TCol pointer, in the qsort style. Entries are ordered by ascending
  // column.
  const TCol* a = *static_cast<const TCol* const*>(first);
  const TCol* b = *static_cast<const TCol* const*>(second);
  return a->GetColumn() > b->GetColumn() ? 1 : a->GetColumn() < b->GetColumn() ? -1 : 0;
}

// ------------------------------------------------------------------------------------------------ TVerify

TVerify::TVerify() = default;

TVerify::~TVerify() { Free(); }

void TVerify::Free() {
  columns_.clear();
  missing_.clear();
}

void TVerify::Reset() {
  ZdTraced("Reset", kVerifyClass, [&] {
    // Reset also frees the column and missing lists but keeps dictionary_.
    differentPurposeErrors_ = formatErrors_ = missingVariables_ = sharingWarnings_ = 0;
    Free();
  });
}

void TVerify::Bind(ZdIniFile* qdd, const char* label) {
  // Without a new dictionary, the one bound earlier is reused; with neither, the call throws,
  // naming the caller through label.
  if (!qdd && !dictionary_)
    ZdGenerateException("Invalid call to %s", kUnit, label);
  Free();
  Reset();
  if (qdd)
    dictionary_ = qdd;
}

void TVerify::LoadFromFile(ZdIniFile* qdd) {
  ZdTraced("LoadFromFile", kVerifyClass, [&] {
    Bind(qdd, "LoadFromFile");
    // Every section of the dictionary is loaded, including ones LoadSection then skips.
    for (int32_t i = 0; i < dictionary_->GetNumSections(); ++i)
      LoadSection(dictionary_->GetSection(i));
  });
}

void TVerify::LoadFromVarList(ZdIniFile* qdd, const std::vector<ZdString>& descriptions) {
  ZdTraced("LoadFromVarList", kVerifyClass, [&] {
    Bind(qdd, "LoadFromVarList");
    for (const ZdString& description : descriptions)
      if (!description.IsEmpty())
        LoadSection(dictionary_->FindFirstSection("Description", description));
  });
}

int32_t TVerify::FindColumn(int16_t column) const {
  const auto found = LowerBound(columns_, column);
  // A result of -1 means no variable uses the column. Otherwise it is the entry's index in
  // columns_.
  if (found == columns_.end() || (*found)->GetColumn() != column)
    return -1;
  return static_cast<int32_t>(found - columns_.begin());
}

TCol* TVerify::GetColumn(int16_t column) const {
  const int32_t index = FindColumn(column);
  return index < 0 ? nullptr : columns_[static_cast<size_t>(index)].get();
}

ColumnType TVerify::GetType(int16_t column) const {
  const TCol* entry = GetColumn(column);
  // A column no variable uses reports ctNotUsed.
  return entry ? entry->GetType() : ColumnType{ctNotUsed};
}

TCol* TVerify::GetColumnAt(int32_t index) const {
  return ZdTraced("GetColumnAt", kVerifyClass, [&]() -> TCol* {
    // Valid indexes run from 0 to GetNumColumns() - 1.
    if (index < 0 || index >= GetNumColumns())
      ZdGenerateException("Invalid call to GetColumnAt", kUnit);
    return columns_[static_cast<size_t>(index)].get();
  });
}

void TVerify::LoadSection(const ZdIniSection* section) {
  ZdTraced("LoadSection", kVerifyClass, [&] {
    // Empty Fields hold space no variable uses: their columns stay free.
    if (!section || section->GetNumLines() == 0 || std::strstr(section->GetName(), "Empty"))
      return;
    // The first key loaded for a column fixes its TCol's type, which later additions are compared
    // against. The order of these calls therefore decides which purpose counts as the column's
    // own.
    LoadColumnSection("Start Column", section, ctStartColumn);
    LoadLength(section);
    LoadColumnSection("Yes/No Column", section, ctSkip);
    LoadColumnSection("Size Column", section, ctSize);
    LoadColumnSection("List Supp Column", section, ctListSupp);
    LoadColumnSection("Duration Column", section, ctDuration);
    LoadColumnSection("Type Column", section, ctType);
    LoadColumnSection("Frequency Column", section, ctFrequency);
    LoadColumnSection("Prop Column", section, ctProportion);
    // A shared prop column loads with the same type as prop columns, so sharing between them
    // counts as the same purpose.
    LoadColumnSection("Shared Prop Column", section, ctProportion);
    LoadMissingVariables(*section);
  });
}

void TVerify::LoadColumnSection(const ZdString& key, const ZdIniSection* section, ColumnType type) {
  ZdTraced("LoadColumnSection", kVerifyClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadColumnSection", kUnit);
    const int16_t column = ReadColumn(*section, key);
    if (column > 0)
      AddNewColumn(section, type, column);
    switch (type) {
      case ctSize:
        // Numbered size columns are read only when the first one exists, and their count comes
        // from Length.
        if (section->GetInt(NumberedKey(key, 1), -1) != -1)
          LoadMultiColumnSection(key, section, type, ReadCount(*section, "Length", 0));
        break;
      case ctType:
        // A missing count reads as -1, which ReadCount turns into 0, so no numbered keys are read.
        LoadMultiColumnSection(key, section, type, ReadCount(*section, "Num Type Questions", -1));
        break;
      case ctProportion:
        LoadMultiColumnSection(key, section, type, ReadCount(*section, "Num Prop Questions", -1));
        break;
      case ctFrequency:
        if (column > 0) {
          // The columns after the first, up to first + length - 1, are added as ctFrequency2. For
          // example, column 30 with length 3 adds 31 and 32, while a missing length adds none.
          const int16_t last = LastOf(column, section->GetInt("Frequency Length", -1));
          for (int32_t c = column + 1; c <= last; ++c)
            AddNewColumn(section, ctFrequency2, static_cast<int16_t>(c));
        }
        break;
      default:
        break;
    }
  });
}

void TVerify::LoadMultiColumnSection(const ZdString& key, const ZdIniSection* section, ColumnType type,
                                     int16_t count) {
  ZdTraced("LoadMultiColumnSection", kVerifyClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadMultiColumnSection", kUnit);
    // Numbered keys run from 1 to count. A key that is missing or holds no valid column is skipped
    // without ending the loop.
    for (int32_t i = 1; i <= count; ++i) {
      const int16_t column = ReadColumn(*section, NumberedKey(key, i));
      if (column > 0)
        AddNewColumn(section, type, column);
    }
  });
}

void TVerify::LoadLength(const ZdIniSection* section) {
  ZdTraced("LoadLength", kVerifyClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadLength", kUnit);
    const int32_t length = section->GetInt("Length", 0);
    const int16_t start = ReadColumn(*section, "Start Column");
    // Only a field with both a start and a positive length spans columns. For example, start 12
    // with length 4 adds range columns 13 to 15, while the start itself comes from
    // LoadColumnSection.
    if (length <= 0 || start <= 0)
      return;
    const int16_t last = LastOf(start, length);
    for (int32_t c = start + 1; c <= last; ++c)
      AddNewColumn(section, ctRange, static_cast<int16_t>(c));
  });
}

void TVerify::AddNewColumn(const ZdIniSection* section, ColumnType type, int16_t column) {
  ZdTraced("AddNewColumn", kVerifyClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to AddNewColumn", kUnit);
    // The size format is looked up without creating it: a lookup must not add sections to the dictionary.
    ZdString sizeFormat;
    if (dictionary_) {
      // The format section's name is "Size Format" followed by the variable's format number as
      // written, which defaults to "1".
      const std::string name = std::string("Size Format") + section->GetString("Size Format", "1");
      if (const ZdIniSection* format = FindSection(*dictionary_, name.c_str()))
        sizeFormat = format->GetString("Description", "");
    }
    // Each column gets its own TQuestion built from the section, so one variable appears once per
    // column it uses.
    auto question = std::make_unique<TQuestion>(section, sizeFormat);
    const auto at = LowerBound(columns_, column);
    // A column seen for the first time gets a new entry at its sorted place and raises no flag.
    if (at == columns_.end() || (*at)->GetColumn() != column) {
      columns_.insert(at, std::make_unique<TCol>(type, std::move(question), column));
      return;
    }
    TCol& entry = **at;
    entry.AddQuestion(type, std::move(question));
    // The flags are only ever raised here. They read the entry's accumulated state, so they also
    // reflect conflicts from earlier additions.
    if (entry.GetDifferentPurposes())
      differentPurposeErrors_ = 1;
    if (entry.GetSharingState() == 2 && (type == ctProportion || type == ctSize))
      formatErrors_ = 1;
    if (entry.GetSamePurpose())
      sharingWarnings_ = 1;
  });
}

bool TVerify::FoodTypeExists(int32_t reference) const {
  // A reference must lie between 1 and the count in the Questionnaire section, and its numbered
  // section must exist with at least one line.
  if (!dictionary_ || reference <= 0)
    return false;
  const ZdIniSection* questionnaire = FindSection(*dictionary_, "Questionnaire");
  if (!questionnaire || reference > questionnaire->GetInt("Number of Food Type Questions", 0))
    return false;
  const ZdIniSection* type = FindSection(*dictionary_, NumberedKey("Food Type Question", reference));
  return type && type->GetNumLines() > 0;
}

void TVerify::LoadMissingVariables(const ZdIniSection& section) {
  if (!dictionary_)
    return;
  ZdString description(section.GetString("Description", ""));
  description.Deblank();
  ZdString text;
  // The base food of an Add Food question is found as the analysis finds it: by its ID as written.
  if (section.GetInt("Shared Freq Question", 0) > 0 &&
      !dictionary_->FindFirstSection("Food Question ID", section.GetString("Shared Freq Question", "")))
    text << description << "~1";
  // A food type question is named by its number.
  bool typeMissing = false;
  const int32_t foodType = section.GetInt("Food Type Question", 0);
  if (foodType > 0 && !FoodTypeExists(foodType))
    typeMissing = true;
  // The choices of a food list are checked only when the variable's own food type reference has
  // not already failed. The check stops at the first missing one.
  if (!typeMissing && std::strncmp(section.GetName(), "[Food List", 10) == 0) {
    const int16_t choices = ReadCount(section, "Length", 0);
    for (int32_t i = 1; i <= choices; ++i) {
      const int32_t reference = section.GetInt(NumberedKey("Food Type Question", i), 0);
      if (reference > 0 && !FoodTypeExists(reference)) {
        typeMissing = true;
        break;
      }
    }
  }
  if (typeMissing) {
    // When only a food type is missing, the entry starts from the description, so both failures
    // give "description~1~2".
    if (text.IsEmpty())
      text = description;
    text << "~2";
  }
  if (!text.IsEmpty()) {
    missing_.push_back(text);
    missingVariables_ = 1;
  }
}
