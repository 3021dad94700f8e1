/*
 * Builds a column map of a questionnaire dictionary and uses it to check and carry out column
 * edits. TQuestion reads one variable section and answers what a given column is to that variable.
 * TVerify walks the sections, all of them or those a list names, and adds a TCol entry, kept
 * sorted by column, for each column a section names. Further users are merged into an existing
 * entry, which raises map-wide flags for differing purposes, differing formats, shared purposes
 * and missing references. The free functions claim, insert, delete and give back columns: they ask
 * through message boxes or the installed insert prompt, shift every section and the page sets,
 * keep Empty Fields matching unused space, and then reload the map with LoadFromFile(nullptr). A
 * column edit needs a map already bound to a dictionary.
 */
#include "opVerify.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "ZdException.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "opUtil.h"
#include "orvUtil.h"

namespace {

// The unit name labels exceptions and traces of the free functions; the class names label those of
// their classes' methods.
const char kUnit[] = "opVerify";
const char kVerifyClass[] = "TVerify";
const char kColClass[] = "TCol";
const char kQuestionClass[] = "TQuestion";

// A 16-bit value of the section; the default when the key is missing or its value does not fit.
int16_t ReadShort(const ZdIniSection& section, const char* key, int16_t defaultValue) {
  const int32_t value = section.GetInt(key, defaultValue);
  // An out-of-range value falls back to the default rather than being truncated: 40000 read with
  // default 0 gives 0.
  return value < INT16_MIN || value > INT16_MAX ? defaultValue : static_cast<int16_t>(value);
}

// A count for a loop over numbered keys: below 0 none, and no more than 16-bit numbers reach.
int16_t ReadCount(const ZdIniSection& section, const char* key, int32_t defaultValue) {
  const int32_t value = section.GetInt(key, defaultValue);
  // Clamping keeps loops over numbered keys finite and never negative: -1 (a missing key read with
  // default -1) gives 0, and 100000 gives 32767.
  return static_cast<int16_t>(value < 0 ? 0 : value > INT16_MAX ? INT16_MAX : value);
}

// A record column named by a key: 0 when the key is missing, not above 0 or beyond 16-bit columns.
int16_t ReadColumn(const ZdIniSection& section, const char* key) {
  const int32_t value = section.GetInt(key, 0);
  // An out-of-range column reads as 0, which every caller treats as no column.
  return value <= 0 || value > INT16_MAX ? int16_t{0} : static_cast<int16_t>(value);
}

// Last column of a run of length columns from first, kept within 16-bit columns.
int16_t LastOf(int32_t first, int32_t length) {
  // Computed in 64 bits so the sum cannot overflow: start 10 with length 3 gives 12. A length of 0
  // or below gives a value before first, so a loop from first + 1 up to it runs no times.
  const int64_t last = static_cast<int64_t>(first) + length - 1;
  return static_cast<int16_t>(last > INT16_MAX ? INT16_MAX : last);
}

// The first entry whose column is not below the column (entries are ordered by opCompareRecommend).
std::vector<std::unique_ptr<TCol>>::const_iterator LowerBound(const std::vector<std::unique_ptr<TCol>>& columns,
                                                              int16_t column) {
  // The search key is a throwaway entry holding only the column; opCompareRecommend compares
  // columns alone, so its type and its missing question do not matter.
  const TCol key(ctNotUsed, nullptr, column);
  const TCol* wanted = &key;
  return std::lower_bound(columns.begin(), columns.end(), wanted,
                          [](const std::unique_ptr<TCol>& entry, const TCol* keyEntry) {
                            const TCol* pointer = entry.get();
                            // opCompareRecommend takes qsort-style pointers to entry pointers,
                            // hence the addresses of the two raw pointers.
                            return opCompareRecommend(&pointer, &keyEntry) < 0;
                          });
}

}  // namespace

ZdString& GetTypeText(ZdString& text, ColumnType type) {
  return ZdTraced("GetTypeText()", kUnit, [&]() -> ZdString& {
    // Indexed by ColumnType: two neighbouring types share the text "Frequency Column", and one
    // slot is null and has no text.
    static const char* const kTexts[] = {"Not used",          "Start Column",    "Skip Column",
                                         "Frequency Column",  "Frequency Column", "Size Column",
                                         "Duration Column",   "Proportion Column", nullptr,
                                         "Range",             "List Supp Column", "Type Column"};
    // A type past ctType, or the null slot, raises "Invalid column type." instead of returning
    // text.
    if (type > ctType || !kTexts[type])
      ZdGenerateException("Invalid column type.", kUnit);
    text = kTexts[type];
    return text;
  });
}

// ---------------------------------------------------------------------------------------------- TQuestion

TQuestion::TQuestion() { Init(); }

// Same as the two-argument constructor with an empty size format description.
TQuestion::TQuestion(const ZdIniSection* section) : TQuestion(section, ZdString()) {}

TQuestion::TQuestion(const ZdIniSection* section, const ZdString& sizeFormatDescription) {
  // SetQuestion does all the reading, so constructing from a section and calling SetQuestion later
  // give the same state.
  ZdTraced("constructor with ZdIniSection", kQuestionClass, [&] { SetQuestion(section, sizeFormatDescription); });
}

// Every column field reads 0, meaning none. The exceptions are startColumn_, at -1 so that no
// column ever matches it, and sizeFormat_, at 1, the same default SetQuestion reads.
void TQuestion::Init() {
  description_.Clear();
  durationColumn_ = endColumn_ = frequencyColumn_ = frequencyLength_ = 0;
  listOfFoodsColumn_ = listSuppColumn_ = page_ = 0;
  propColumns_.clear();
  sortedPropColumns_.clear();
  sortedSizeColumns_.clear();
  sortedTypeColumns_.clear();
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
    // Init runs first so nothing from an earlier section survives; a null section leaves a blank
    // question holding only the size format description.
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
    for (int32_t i = 1; i <= numPropQuestions_; ++i) {
      const int16_t column = ReadShort(s, NumberedKey("Prop Column", i), 0);
      // When GetPropAlg gives 5, each numbered Prop Column goes to listOfFoodsColumn_ in turn, so
      // only the last one read remains; otherwise they are kept in key order in propColumns_.
      if (propAlgorithm_ == 5)
        listOfFoodsColumn_ = column;
      else
        propColumns_.push_back(column);
    }

    sharedPropColumn_ = ReadShort(s, "Shared Prop Column", 0);
    // Numbered Size Column keys are read until the first missing one; a value that does not fit 16
    // bits also reads as -1 through ReadShort and ends the list there.
    for (int32_t i = 1; i <= INT16_MAX; ++i) {
      const int16_t column = ReadShort(s, NumberedKey("Size Column", i), -1);
      if (column == -1)
        break;
      sizeColumns_.push_back(column);
    }
    // The plain Size Column key is kept apart from the numbered ones; both are searched by
    // GetColumnType.
    sizeColumn_ = ReadShort(s, "Size Column", 0);
    sizeFormat_ = ReadShort(s, "Size Format", 1);
    startColumn_ = ReadShort(s, "Start Column", -1);
    // A field starts at a column above 0; a "Length" alone (the choices of a list) makes no field.
    if (startColumn_ > 0) {
      const int32_t length = s.GetInt("Length", 1);
      // Start 10 with Length 3 gives endColumn_ 12; a missing Length counts as 1, and a Length
      // below 1 makes a one-column field whose end equals its start.
      endColumn_ = length < 1 ? startColumn_ : LastOf(startColumn_, length);
    }
    numTypeQuestions_ = ReadShort(s, "Num Type Questions", 0);
    for (int32_t i = 1; i <= numTypeQuestions_; ++i)
      typeColumns_.push_back(ReadShort(s, NumberedKey("Type Column", i), 0));
    typeColumn_ = ReadShort(s, "Type Column", 0);
    // The skip column is read from the "Yes/No Column" key.
    skipColumn_ = ReadShort(s, "Yes/No Column", 0);
    // The sorted copies serve the binary searches of GetColumnType; the unsorted lists keep key
    // order for the text overload.
    const auto sorted = [](std::vector<int16_t> columns) {
      std::sort(columns.begin(), columns.end());
      return columns;
    };
    sortedPropColumns_ = sorted(propColumns_);
    sortedSizeColumns_ = sorted(sizeColumns_);
    sortedTypeColumns_ = sorted(typeColumns_);
  });
}

ColumnType TQuestion::GetColumnType(int16_t column) const {
  return ZdTraced("GetColumnType()", kQuestionClass, [&]() -> ColumnType {
    // Column 0 or below is never a column, which also keeps unset fields (0) from matching.
    if (column <= 0)
      return ctNotUsed;
    // The checks run in a fixed order and the first match wins: a column that is both the skip and
    // the start column reports ctSkip.
    if (column == skipColumn_)
      return ctSkip;
    if (column == startColumn_)
      return ctStartColumn;
    // Range covers the columns after the start up to and including endColumn_: start 10 and end 12
    // give ctRange for 11 and 12.
    if (startColumn_ < column && column <= endColumn_)
      return ctRange;
    if (column == frequencyColumn_)
      return ctFrequency;
    // Only the last column of a frequency field is ctFrequency2: frequency column 20 with length 3
    // gives ctFrequency2 for 22, while 21 falls through every later check.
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
    // The numbered lists are searched last, so a single-key column with the same number takes
    // precedence.
    auto holds = [column](const std::vector<int16_t>& sorted) {
      return std::binary_search(sorted.begin(), sorted.end(), column);
    };
    if (numPropQuestions_ > 0 && holds(sortedPropColumns_))
      return ctProportion;
    if (holds(sortedSizeColumns_))
      return ctSize;
    if (holds(sortedTypeColumns_))
      return ctType;
    return ctNotUsed;
  });
}

ZdString& TQuestion::GetColumnType(ZdString& sType, int16_t column) const {
  return ZdTraced("GetColumnType(ZdString & sType, short wColumn)", kQuestionClass, [&]() -> ZdString& {
    // Unlike the other overload, this one collects every purpose of the column, each prefixed with
    // ", ", and strips the first prefix at the end: a start column that is also the skip column
    // reads "Start Column, Skip Column".
    sType.Clear();
    if (column <= 0)
      return sType;
    if (column == startColumn_)
      sType << ", Start Column";
    else if (column == endColumn_)
      sType << ", End";
    if (column == skipColumn_)
      sType << ", Skip Column";
    // A frequency column without a length is a field of one column.
    const int32_t frequencyLength = frequencyLength_ < 1 ? 1 : frequencyLength_;
    // With frequency column 20 and length 3, column 20 reads "Freq Column (Never)" and 21 and 22
    // read "Frequency Column"; with no length, 20 alone reads "Frequency Column".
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
    // Range here stops before endColumn_, which is already reported as End above.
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

TCol::TCol(ColumnType type, std::shared_ptr<const TQuestion> question, int16_t column)
    : column_(column), type_(type) {
  // An entry made without a question, as LowerBound's search key is, holds none, and AddQuestion
  // refuses to add to it.
  if (question)
    questions_.push_back(std::move(question));
}

// Sets type and column but appends the question to any already held rather than replacing them.
void TCol::SetColumn(ColumnType type, std::shared_ptr<const TQuestion> question, int16_t column) {
  ZdTraced("SetColumn()", kColClass, [&] {
    type_ = type;
    column_ = column;
    if (question)
      questions_.push_back(std::move(question));
  });
}

void TCol::AddQuestion(ColumnType type, std::shared_ptr<const TQuestion> question) {
  ZdTraced("AddQuestion()", kColClass, [&] {
    // The first question fixes the entry's type, and later ones are only compared against it, so
    // an entry without a question cannot take more.
    if (questions_.empty() || !question)
      ZdGenerateException("Invalid call to AddQuestion.  Must use SetColumn first or use constructor with parameters.",
                          kColClass);
    // samePurpose_ marks a second user with the entry's own type. AddQuestion only ever sets these
    // flags and never clears them.
    if (type == type_)
      samePurpose_ = 1;
    // Two start or range columns at one place are two fields overlapping, whatever their purposes.
    if (type != type_ || type == ctRange || type == ctStartColumn) {
      differentPurposes_ = 1;
      sharingState_ = 1;
    }
    // Formats are compared with the last question added, not the first: proportion users with
    // different algorithms, or size users with different size formats, set sharingState_ to 2.
    const TQuestion& last = *questions_.back();
    if ((type == ctProportion && question->GetPropAlgorithm() != last.GetPropAlgorithm()) ||
        (type == ctSize && question->GetSizeFormat() != last.GetSizeFormat()))
      sharingState_ = 2;
    // One variable naming the column under keys one after another counts once; the copy goes.
    if (question->GetDescription() != last.GetDescription())
      questions_.push_back(std::move(question));
  });
}

const TQuestion* TCol::GetQuestion(int32_t i) const {
  return ZdTraced("GetQuestion()", kColClass, [&]() -> const TQuestion* {
    // Valid indexes are 0 .. GetNumQuestions() - 1; anything else raises rather than returning
    // null.
    if (i < 0 || i >= GetNumQuestions())
      ZdGenerateException("Invalid call to GetQuestion", kColClass);
    return questions_[static_cast<size_t>(i)].get();
  });
}

// A qsort-style comparison of two pointers to TCol pointers that orders by column alone, giving
// -1, 0 or 1; the entries are kept sorted by it and LowerBound searches with it.
int opCompareRecommend(const void* first, const void* second) {
  const TCol* a = *static_cast<const TCol* const*>(first);
  const TCol* b = *static_cast<const TCol* const*>(second);
  return a->GetColumn() > b->GetColumn() ? 1 : a->GetColumn() < b->GetColumn() ? -1 : 0;
}

// ------------------------------------------------------------------------------------------------ TVerify

TVerify::TVerify() = default;

// Free releases the entries and the missing list; the dictionary pointer is left as it is.
TVerify::~TVerify() { Free(); }

void TVerify::Free() {
  // The entries and the missing list hold all loaded state; the flags are cleared by Reset, not
  // here.
  columns_.clear();
  missing_.clear();
}

void TVerify::Reset() {
  ZdTraced("Reset", kVerifyClass, [&] {
    // Each flag is 0 or 1 and is only set by AddNewColumn and LoadMissingVariables, so it says
    // whether that problem was seen since the last Reset.
    differentPurposeErrors_ = formatErrors_ = missingVariables_ = sharingWarnings_ = 0;
    Free();
  });
}

void TVerify::Bind(ZdIniFile* qdd, const char* label) {
  // A null dictionary means reload the one bound before, which column edits use as
  // LoadFromFile(nullptr) after moving columns; with nothing bound yet the call raises, naming the
  // caller through label.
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
    // A full load forgets any variable list that LoadFromVarList set.
    varList_.clear();
    // Sections are visited in dictionary order, so when two variables share a column, the entry's
    // type is that of the first section to name it.
    for (int32_t i = 0; i < dictionary_->GetNumSections(); ++i)
      LoadSection(dictionary_->GetSection(i));
  });
}

void TVerify::LoadFromVarList(ZdIniFile* qdd, const std::vector<ZdString>& descriptions) {
  ZdTraced("LoadFromVarList", kVerifyClass, [&] {
    Bind(qdd, "LoadFromVarList");
    // Only the listed variables are mapped; an empty description is skipped, and a description no
    // section holds gives a null section, which LoadSection ignores.
    varList_ = descriptions;
    for (const ZdString& description : descriptions)
      if (!description.IsEmpty())
        LoadSection(dictionary_->FindFirstSection("Description", description));
  });
}

int32_t TVerify::FindColumn(int16_t column) const {
  // A binary search over the sorted entries that gives the index of that exact column, or -1.
  const auto found = LowerBound(columns_, column);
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
  // A column with no entry reads ctNotUsed.
  return entry ? entry->GetType() : ColumnType{ctNotUsed};
}

TCol* TVerify::GetColumnAt(int32_t index) const {
  return ZdTraced("GetColumnAt", kVerifyClass, [&]() -> TCol* {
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
    // Every column of the section shares one reading of its variable, so that a variable of many columns
    // costs its columns' count, not their square.
    struct Loading {
      TVerify& map;
      // The destructor clears the cache even when a load throws, so QuestionOf never hands out the
      // question of a section that is no longer loading.
      ~Loading() {
        map.loading_ = nullptr;
        map.loadingQuestion_.reset();
      }
    } loading{*this};
    loading_ = section;
    loadingQuestion_.reset();
    // Start Column is entered first, so a field's start becomes ctStartColumn before any other key
    // of the section names that column, and LoadLength then adds its range. A section naming one
    // column under two keys, such as Start Column and Yes/No Column both 10, sets
    // differentPurposeErrors_.
    LoadColumnSection("Start Column", section, ctStartColumn);
    LoadLength(section);
    LoadColumnSection("Yes/No Column", section, ctSkip);
    LoadColumnSection("Size Column", section, ctSize);
    LoadColumnSection("List Supp Column", section, ctListSupp);
    LoadColumnSection("Duration Column", section, ctDuration);
    LoadColumnSection("Type Column", section, ctType);
    LoadColumnSection("Frequency Column", section, ctFrequency);
    LoadColumnSection("Prop Column", section, ctProportion);
    // A shared proportion column is entered as ctProportion, the same type as the numbered Prop
    // Columns.
    LoadColumnSection("Shared Prop Column", section, ctProportion);
    LoadMissingVariables(*section);
  });
}

void TVerify::LoadColumnSection(const ZdString& key, const ZdIniSection* section, ColumnType type) {
  ZdTraced("LoadColumnSection", kVerifyClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadColumnSection", kUnit);
    // The plain key is read first; a missing or non-positive value adds nothing.
    const int16_t column = ReadColumn(*section, key);
    if (column > 0)
      AddNewColumn(section, type, column);
    switch (type) {
      case ctSize:
        // Numbered size columns are read only when the first numbered key exists, and their count
        // comes from "Length".
        if (section->GetInt(NumberedKey(key, 1), -1) != -1)
          LoadMultiColumnSection(key, section, type, ReadCount(*section, "Length", 0));
        break;
      case ctType:
        // A missing count reads -1, which ReadCount turns into 0, so no numbered key is read.
        LoadMultiColumnSection(key, section, type, ReadCount(*section, "Num Type Questions", -1));
        break;
      case ctProportion:
        LoadMultiColumnSection(key, section, type, ReadCount(*section, "Num Prop Questions", -1));
        break;
      case ctFrequency:
        if (column > 0) {
          // The columns after the frequency column, up to Frequency Length, are entered as
          // ctFrequency2: column 20 with length 3 adds 21 and 22, while length 1, or a missing
          // length read as -1, adds none.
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
    // Keys 1 .. count are read; a missing or non-positive one is skipped rather than ending the
    // loop.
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
    // Without both a positive Length and a positive Start Column there is no range.
    if (length <= 0 || start <= 0)
      return;
    const int16_t last = LastOf(start, length);
    // Start 10 with Length 3 enters 11 and 12 as ctRange; the start itself was entered under its
    // own key.
    for (int32_t c = start + 1; c <= last; ++c)
      AddNewColumn(section, ctRange, static_cast<int16_t>(c));
  });
}

std::shared_ptr<const TQuestion> TVerify::QuestionOf(const ZdIniSection* section) {
  // While LoadSection runs, every column of the loading section shares one TQuestion; any other
  // section gets a fresh one, which is not cached.
  if (section == loading_ && loadingQuestion_)
    return loadingQuestion_;
  // The size format is looked up without creating it: a lookup must not add sections to the dictionary.
  ZdString sizeFormat;
  if (dictionary_) {
    // The size format's section name is "Size Format" followed by the variable's value, 1 when
    // missing; that section's Description goes into the question.
    const std::string name = std::string("Size Format") + section->GetString("Size Format", "1");
    if (const ZdIniSection* format = FindSection(*dictionary_, name.c_str()))
      sizeFormat = format->GetString("Description", "");
  }
  auto question = std::make_shared<const TQuestion>(section, sizeFormat);
  if (section == loading_)
    loadingQuestion_ = question;
  return question;
}

void TVerify::AddNewColumn(const ZdIniSection* section, ColumnType type, int16_t column) {
  ZdTraced("AddNewColumn", kVerifyClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to AddNewColumn", kUnit);
    std::shared_ptr<const TQuestion> question = QuestionOf(section);
    const auto at = LowerBound(columns_, column);
    // A column not yet in the map gets a new entry at its sorted place, and no flag is raised.
    if (at == columns_.end() || (*at)->GetColumn() != column) {
      columns_.insert(at, std::make_unique<TCol>(type, std::move(question), column));
      return;
    }
    TCol& entry = **at;
    // A further user is merged into the existing entry, and the entry's state raises the map-wide
    // flags, which stay set until Reset.
    entry.AddQuestion(type, std::move(question));
    if (entry.GetDifferentPurposes())
      differentPurposeErrors_ = 1;
    // A format mismatch counts only when the user being added is itself a proportion or size use.
    if (entry.GetSharingState() == 2 && (type == ctProportion || type == ctSize))
      formatErrors_ = 1;
    if (entry.GetSamePurpose())
      sharingWarnings_ = 1;
  });
}

bool TVerify::FoodTypeExists(int32_t reference) const {
  if (!dictionary_ || reference <= 0)
    return false;
  const ZdIniSection* questionnaire = FindSection(*dictionary_, "Questionnaire");
  // A reference counts only within 1 .. "Number of Food Type Questions" of Questionnaire and when
  // its numbered Food Type Question section has lines; without Questionnaire every reference is
  // missing.
  if (!questionnaire || reference > questionnaire->GetInt("Number of Food Type Questions", 0))
    return false;
  const ZdIniSection* type = FindSection(*dictionary_, NumberedKey("Food Type Question", reference));
  return type && type->GetNumLines() > 0;
}

void TVerify::LoadMissingVariables(const ZdIniSection& section) {
  // Without a bound dictionary nothing is checked, so nothing is reported missing.
  if (!dictionary_)
    return;
  ZdString description(section.GetString("Description", ""));
  description.Deblank();
  // The text collects the description and one code per missing kind: "~1" when no section's Food
  // Question ID matches the Shared Freq Question, "~2" for a missing food type, so both give
  // "<description>~1~2".
  ZdString text;
  // The base food of an Add Food question is found as the analysis finds it: by its ID as written.
  if (section.GetInt("Shared Freq Question", 0) > 0 &&
      !dictionary_->FindFirstSection("Food Question ID", section.GetString("Shared Freq Question", "")))
    text << description << "~1";
  // A food type question is named by its number.
  bool typeMissing = false;
  // The section's own food type reference goes through the same check as FoodTypeExists.
  const int32_t foodType = section.GetInt("Food Type Question", 0);
  if (foodType > 0 && !FoodTypeExists(foodType))
    typeMissing = true;
  // A section whose name begins with "[Food List" also refers to a food type per choice, numbered
  // 1 .. Length; the first missing one is enough, and the loop is skipped when the section's own
  // reference is already missing.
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
    // When only the food type is missing, the description still starts the text, so each entry
    // begins with the description and then its codes.
    if (text.IsEmpty())
      text = description;
    text << "~2";
  }
  if (!text.IsEmpty()) {
    // Each affected variable adds one entry to missing_, and missingVariables_ says that at least
    // one did.
    missing_.push_back(text);
    missingVariables_ = 1;
  }
}

// ------------------------------------------------------------------------------------------- column edits

namespace {

// The section whose Page Set keys hold starting columns, moved together with the record's columns.
const char kPageSection[] = "Starting Columns - Page Pairs";

// Without an installed prompt nobody can answer: the claim is given up.
class CancellingPrompt : public opInsertPrompt {
public:
  // Every question is answered Cancel, so a claim that needs a sharing decision ends with
  // ocCancelled.
  opInsertChoice AskInsertOrShare(int16_t, const char*) override { return opInsertChoice::Cancel; }
};

opInsertPrompt*& InstalledPrompt() {
  // The installed prompt is only stored, never owned, so it must stay alive while installed.
  static opInsertPrompt* prompt = nullptr;
  return prompt;
}

orvAnswer Ask(const ZdString& text, const char* caption, orvButtons buttons, orvIcon icon) {
  // Every box of this file goes through the window services' MessageBox.
  return orvGetWindowServices().MessageBox(text, caption, buttons, icon);
}

int32_t RecordLength(ZdIniFile& qdd) {
  // The record length is "Length" of Line Format; without that section the record counts as 0
  // columns long.
  const ZdIniSection* lineFormat = FindSection(qdd, "Line Format");
  return lineFormat ? lineFormat->GetInt("Length", 0) : 0;
}

// The dictionary a column edit works on: the map's, which must be bound.
ZdIniFile& BoundDictionary(TVerify* map, const char* message) {
  // Refuses a null map and a map never bound, so a column edit always has a dictionary to change.
  if (!map || !map->GetDictionary())
    ZdGenerateException("%s", kUnit, message);
  return *map->GetDictionary();
}

// The first and last column of Empty Field i; false when the dictionary has no such section. A field
// without a start column or a length is broken.
bool EmptyFieldAt(ZdIniFile& qdd, int32_t i, ZdIniSection*& field, int32_t& first, int32_t& last) {
  field = FindSection(qdd, NumberedKey("Empty Field", i));
  if (!field)
    return false;
  first = field->GetInt("Start Column", 0);
  const int32_t length = field->GetInt("Length", 0);
  // A field with no start or no length stops the whole edit with an exception, since its columns
  // cannot be known.
  if (first <= 0 || length <= 0)
    ZdGenerateException("Error in QDD File - Empty Section", kUnit);
  // Start 10 with Length 3 gives a last column of 12.
  last = first + length - 1;
  return true;
}

int32_t EmptyFieldCount(ZdIniFile& qdd) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  const int32_t count = questionnaire ? questionnaire->GetInt("Number of Empty Fields", 0) : 0;
  // Clamped like the other counts, so loops over Empty Field 1 .. count stay finite.
  return count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count;
}

bool InEmptyField(ZdIniFile& qdd, int32_t column) {
  const int32_t fields = EmptyFieldCount(qdd);
  // Every field is scanned, so each call costs as many steps as there are Empty Fields.
  for (int32_t i = 1; i <= fields; ++i) {
    ZdIniSection* field = nullptr;
    int32_t first = 0;
    int32_t last = 0;
    if (EmptyFieldAt(qdd, i, field, first, last) && first <= column && column <= last)
      return true;
  }
  return false;
}

// Columns of the record (1 .. "Length") that no variable uses and no Empty Field holds already: the ones
// that can be given back.
std::vector<int16_t> GivenBack(TVerify& map, ZdIniFile& qdd, const std::vector<int16_t>& candidates) {
  const int32_t length = RecordLength(qdd);
  std::vector<int16_t> free;
  // A column counts only if it lies within the record, no map entry names it and no Empty Field
  // already covers it; the map must be loaded from the current dictionary for this to hold.
  for (int16_t column : candidates)
    if (column >= 1 && column <= length && !map.GetColumn(column) && !InEmptyField(qdd, column))
      free.push_back(column);
  return free;
}

// Deletes the columns (ascending) from the record: each run from the edited section and every section, the
// later runs first so that the earlier positions still hold.
void DeleteColumns(const std::vector<int16_t>& columns, ZdIniSection* section, ZdIniFile& qdd) {
  // Runs are deleted from the last to the first: with 5, 6 and 10, column 10 goes first and then
  // 5-6, so removing 5-6 cannot move 10 before its own deletion.
  const auto runs = opColumnRuns(columns);
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // The edited section moves with the dictionary, so its columns stay in step with the record.
    if (section)
      AdjustSection(section, run->first, 0, static_cast<int16_t>(-run->second));
    AdjustAllSections(run->first, static_cast<int16_t>(-run->second), &qdd);
  }
}

// Yes deletes the columns, No keeps them in Empty Fields; the map is reloaded after either.
int AnswerGivenBack(TVerify& map, ZdIniFile& qdd, const std::vector<int16_t>& columns, ZdIniSection* section,
                    const ZdString& text) {
  // The answer is returned as opAnswerYes, opAnswerNo or opAnswerCancel, and the caller acts on
  // that code.
  const int answer = opAnswerCode(Ask(text, "Adjust column positions?", orvButtons::YesNoCancel, orvIcon::Question));
  if (answer == opAnswerYes) {
    DeleteColumns(columns, section, qdd);
  } else if (answer == opAnswerNo) {
    // Each run of adjacent columns becomes one piece of empty space, merged into a neighbouring
    // Empty Field where CreateEmpty finds one.
    for (const auto& run : opColumnRuns(columns))
      CreateEmpty(run.first, run.second, &qdd);
  }
  // Cancel leaves the dictionary as it was, so the map is not reloaded.
  if (answer != opAnswerCancel)
    map.LoadFromFile(nullptr);
  return answer;
}

// The text that asks about several columns no longer used: "5,6,10".
ZdString SeveralColumnsText(const std::vector<int16_t>& columns) {
  ZdString text("You are no longer using columns ");
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0)
      text << ',';
    // The columns are listed one by one, not as ranges.
    text << columns[i];
  }
  text << ".\n\n"
       << "Should the columns be deleted from the record and all subsequent variable locations adjusted?\n\n"
       << "YES:   delete columns (adjust columns specified in other variables)\n"
       << "NO:    keep columns in record, designated in \"Empty Field(s)\"";
  return text;
}

// The message of a column that is not available to the variable, with the reason after the column.
ZdString NotAvailableText(int16_t column, const char* reason, const char* name) {
  ZdString text("Column ");
  // The reason is spliced right after the column number, so it starts with a space and ends with
  // its own line breaks; a null name leaves the variable's name out.
  text << column << reason << "If you simply specified the wrong column for " << (name ? name : "")
       << ", click OK and correct it.\n\n"
       << "Otherwise, click OK and then cancel to get back to the main screen.  Insert columns to adjust variable "
          "locations and then re-define this variable.\n";
  return text;
}

// The OK/Cancel box that offers to insert n columns at column k.
bool OfferInsert(int32_t n, int16_t k, const ZdString& message) {
  // Caption and text agree in number: "column" for one, "columns" for n above 1.
  const char* word = n > 1 ? "columns" : "column";
  ZdString caption("Insert ");
  caption << static_cast<int>(n) << ' ' << word << " and adjust all variable locations?";
  ZdString text(message);
  text << "Click OK to insert " << static_cast<int>(n) << ' ' << word
       << " at this position.  Shift locations of data currently in columns " << k << " and beyond.";
  // Only OK consents; closing the box any other way refuses.
  return Ask(text, caption, orvButtons::OKCancel, orvIcon::Warning) == orvAnswer::OK;
}

// The page sets of [Starting Columns - Page Pairs] follow the record's columns: a start at or after an
// insertion moves with it; a deletion moves the later starts down and a start inside the deleted run to
// its first column. Returns whether two sets now share a start that did not before.
bool ShiftPageSets(ZdIniSection& pages, int16_t from, int16_t delta) {
  return opMovePageSets(pages, [from, delta](int32_t start) {
    // Deleting 3 columns from 10 (delta -3) moves a start of 15 to 12, starts 10 through 13 to 10,
    // and leaves 9 alone; inserting 2 at 10 moves a start of 10 to 12.
    if (delta > 0 && start >= from)
      return start + delta;
    if (delta < 0 && start >= from)
      return start >= from - delta ? start + delta : static_cast<int32_t>(from);
    return start;
  });
}

// The walk of a claim: k and n tell where columns were inserted (n 0 when none were).
bool ClaimColumns(TVerify* map, int16_t start, ColumnType purpose, const char* name, int16_t count, char& code,
                  int16_t& insertedAt, int16_t& inserted) {
  // The outcome starts as refused, so every early return reports a refusal.
  code = ocRefused;
  insertedAt = inserted = 0;
  // Invalid arguments are a caller error and raise; the run may not reach past column 32767.
  if (!map || !map->GetDictionary() || purpose > ctType || start < 1 || count < 1 ||
      static_cast<int32_t>(start) + count - 1 > INT16_MAX)
    ZdGenerateException("Invalid call to CheckNewColumn", kUnit);
  ZdIniFile& qdd = *map->GetDictionary();
  // Only the start is checked against the record, and it may be one past the end; the rest of the
  // run may reach further, which lengthens the record below.
  if (!CheckColumnInRecord(&qdd, start))
    return false;

  // Start, range and second frequency columns belong to a single field and are never shared; other
  // purposes may be shared when every current user has the same one.
  const bool purposeShares = purpose != ctStartColumn && purpose != ctRange && purpose != ctFrequency2;
  const int16_t last = static_cast<int16_t>(start + count - 1);
  std::vector<int16_t> taken;
  for (int32_t k = start; k <= last; ++k) {
    const int16_t column = static_cast<int16_t>(k);
    const TCol* entry = map->GetColumn(column);
    ZdString lines;
    int16_t uses = 0;
    bool sharable = purposeShares;
    // Each user of the column says what the column is to it; a user the map lists but whose
    // question places no purpose there, such as a middle frequency column, is skipped.
    for (int32_t q = 0; entry && q < entry->GetNumQuestions(); ++q) {
      const TQuestion* question = entry->GetQuestion(q);
      const ColumnType type = question->GetColumnType(column);
      // A column inside another field cannot be taken at all: the error box ends the claim as
      // refused.
      if (type == ctRange || type == ctFrequency2) {
        ZdString reason(" is one column of a multi-column field in:  ");
        reason << question->GetDescription() << "\n\n";
        Ask(NotAvailableText(column, reason, name), "ERROR:  The column you specified is not available",
            orvButtons::OK, orvIcon::Error);
        code = ocRefused;
        return false;
      }
      if (type == ctNotUsed)
        continue;
      ZdString usesText;
      lines << "   " << question->GetColumnType(usesText, column) << "  (" << question->GetDescription() << ")\n";
      ++uses;
      // One user of another purpose makes the column unsharable, which leaves only the insert
      // offer.
      if (type != purpose)
        sharable = false;
    }
    // A column no variable uses is taken, and the walk moves to the next one.
    if (uses == 0) {
      taken.push_back(column);
      continue;
    }

    ZdString message("Column ");
    message << column
            << (uses == 1 ? " is being used by another variable.\n\n" : " is being used by other variables.\n\n")
            << "It is being used as:\n\n"
            << lines << "\n";
    // Inserting at k makes room for the rest of the run.
    const int16_t n = static_cast<int16_t>(last - column + 1);
    if (sharable) {
      // The prompt offers to share, insert or cancel; with no prompt installed the answer is
      // Cancel.
      const opInsertChoice choice = opGetInsertPrompt().AskInsertOrShare(uses, message);
      if (choice == opInsertChoice::Cancel) {
        code = ocCancelled;
        return false;
      }
      if (choice == opInsertChoice::Share) {
        // The column is shared; the rest of the run is looked at by the same rules.
        code = ocShared;
        continue;
      }
    } else if (!OfferInsert(n, column, message)) {
      code = ocRefused;
      return false;
    }
    // Inserting n columns here moves this column and the rest of the run out of the way, so the
    // whole remainder is free; the map is reloaded and the walk stops. Start 10, count 4 with 12
    // in use inserts 2 columns at 12.
    AdjustAllSections(column, n, &qdd);
    map->LoadFromFile(nullptr);
    code = ocInserted;
    insertedAt = column;
    inserted = n;
    break;
  }

  // ocAllFree only when every column was free from the start; an earlier Share or an insertion
  // keeps its own code.
  if (static_cast<int16_t>(taken.size()) == count)
    code = ocAllFree;
  // The free columns taken leave the Empty Fields; a run past the record end lengthens the record.
  for (const auto& run : opColumnRuns(taken))
    UseNewSpace(run.first, run.second, &qdd);
  // Start 11 with count 3 on a record 10 long sets Length to 13.
  if (last > RecordLength(qdd))
    qdd.GetSection("Line Format")->SetInt("Length", last);
  // True means the run may be used, whether its columns were free, shared or freed by insertion.
  return true;
}

}  // namespace

// Any answer other than Yes or No, including OK or a closed box, counts as Cancel.
int opAnswerCode(orvAnswer answer) {
  switch (answer) {
    case orvAnswer::Yes: return opAnswerYes;
    case orvAnswer::No: return opAnswerNo;
    default: return opAnswerCancel;
  }
}

// Each distinct use line is listed once across all the given columns, and *variables, when asked,
// gets the number of distinct descriptions; columns of 0 or below are skipped, and no use at all
// gives an empty string without the heading.
std::string opColumnUses(const TVerify& map, std::initializer_list<int16_t> columns, int16_t* variables) {
  std::vector<std::string> lines;
  // Variables by their descriptions, unique in a dictionary (each column has entries of its own).
  std::vector<std::string> users;
  for (const int16_t column : columns) {
    const TCol* entry = column > 0 ? map.GetColumn(column) : nullptr;
    for (int32_t q = 0; entry && q < entry->GetNumQuestions(); ++q) {
      const TQuestion* question = entry->GetQuestion(q);
      // A user whose question places no purpose at the column, such as a middle frequency column,
      // adds nothing.
      if (question->GetColumnType(column) == ctNotUsed)
        continue;
      const std::string user = question->GetDescription().GetCString();
      if (std::find(users.begin(), users.end(), user) == users.end())
        users.push_back(user);
      ZdString use;
      question->GetColumnType(use, column);
      std::string line = std::string("   ") + use.GetCString() + "  (" + question->GetDescription().GetCString() + ")\n";
      if (std::find(lines.begin(), lines.end(), line) == lines.end())
        lines.push_back(std::move(line));
    }
  }
  if (variables)
    *variables = static_cast<int16_t>(users.size());
  std::string text;
  for (const std::string& line : lines)
    text += line;
  return text.empty() ? text : "It is being used as:\n\n" + text + "\n";
}

opInsertPrompt& opGetInsertPrompt() {
  // When nothing is installed the cancelling prompt answers, so callers always get a prompt.
  static CancellingPrompt cancelling;
  opInsertPrompt* installed = InstalledPrompt();
  return installed ? *installed : cancelling;
}

opInsertPrompt* opSetInsertPrompt(opInsertPrompt* prompt) {
  // Returns the prompt installed before, so a caller can put it back afterwards; null uninstalls.
  opInsertPrompt* previous = InstalledPrompt();
  InstalledPrompt() = prompt;
  return previous;
}

bool CheckColumnInRecord(ZdIniFile* qdd, int16_t column) {
  return ZdTraced("CheckInsertColumn", kUnit, [&]() -> bool {
    if (!qdd)
      ZdGenerateException("Invalid call to CheckColumnInRecord", kUnit);
    const int32_t length = RecordLength(*qdd);
    // A column up to one past the last may be named: on a record 80 long, 81 is accepted and 82 is
    // refused with a box.
    if (column <= length + 1)
      return true;
    ZdString text("The current record length is defined as ");
    text << static_cast<int>(length) << " characters.\n"
         << "You can not define a new location beyond character " << static_cast<int>(length + 1)
         << ". (Space can automatically be inserted at that point.)\n"
         << "If you need to increase the record length, use the Insert Columns feature.";
    Ask(text, "ERROR:  Column is beyond the end of record", orvButtons::OK, orvIcon::Error);
    return false;
  });
}

bool CheckNewColumn(TVerify* map, int16_t start, ColumnType purpose, const char* name, int16_t count, char* code) {
  return ZdTraced("CheckNewColumn", kUnit, [&]() -> bool {
    char outcome = ocRefused;
    int16_t insertedAt = 0;
    int16_t inserted = 0;
    // The position and count of an insertion stay inside ClaimColumns; only the outcome code comes
    // back, written when code is not null.
    const bool granted = ClaimColumns(map, start, purpose, name, count, outcome, insertedAt, inserted);
    if (code)
      *code = outcome;
    return granted;
  });
}

bool NewSectionColumn(TVerify* map, ZdIniSection* section, int16_t start, ColumnType purpose, const char* name,
                      int16_t count, char* code) {
  return ZdTraced("NewSectionColumn()", kUnit, [&]() -> bool {
    if (!section)
      ZdGenerateException("Invalid call to NewSectionColumn", kUnit);
    char outcome = ocRefused;
    int16_t insertedAt = 0;
    int16_t inserted = 0;
    bool granted = ClaimColumns(map, start, purpose, name, count, outcome, insertedAt, inserted);
    // The edited section is shifted on its own as well, since the claim's insertion moved only the
    // dictionary's sections.
    if (outcome == ocInserted) {
      // The edited section moves as the dictionary moved.
      AdjustSection(section, insertedAt, 0, inserted);
    } else if (outcome == ocAllFree) {
      // When the map showed every column free, the section's own use of the same run is checked
      // next, and its result replaces the claim's.
      bool insertedHere = false;
      granted = CheckAdjustSection(map, section, start, count, name, insertedHere);
      // A refused claim reports itself refused, whatever the free columns.
      outcome = insertedHere ? ocInserted : granted ? ocAllFree : ocRefused;
    }
    if (code)
      *code = outcome;
    return granted;
  });
}

bool CheckAdjustSection(TVerify* map, ZdIniSection* section, int16_t start, int16_t count, const char* name,
                        bool& inserted) {
  return ZdTraced("CheckAdjustSection", kUnit, [&]() -> bool {
    inserted = false;
    ZdIniFile& qdd = BoundDictionary(map, "Invalid call to CheckAdjustSection");
    if (!section || start < 1 || count < 1)
      ZdGenerateException("Invalid call to CheckAdjustSection", kUnit);
    // The section is read on its own, without a size format description, and each column of the
    // run is asked what it is to this variable.
    const TQuestion question(section);
    // The run is cut off at column 32767.
    const int32_t last = std::min<int32_t>(static_cast<int32_t>(start) + count - 1, INT16_MAX);
    for (int32_t k = start; k <= last; ++k) {
      const int16_t column = static_cast<int16_t>(k);
      const ColumnType type = question.GetColumnType(column);
      if (type == ctNotUsed)
        continue;
      if (type == ctFrequency2 || type == ctRange) {
        const char* reason = type == ctFrequency2
                                 ? " is currently specified as the 2nd column used to code frequency.  "
                                   "You can not use this column.  "
                                 : " is already being used by this variable.  You can not use this column.  ";
        Ask(NotAvailableText(column, reason, name), "ERROR:  The column you specified is not available",
            orvButtons::OK, orvIcon::Error);
        return false;
      }
      ZdString usesText;
      ZdString message("Column ");
      message << column << " is already being used in this question.\n\n"
              << "It is being used as:\n\n"
              << "   " << question.GetColumnType(usesText, column) << "  (" << question.GetDescription() << ")\n"
              << "\n";
      // Only the first column the section uses is handled: inserting n columns there moves it and
      // the rest of the run on, so with start 10, count 4 and the section using 12, 2 columns go
      // in at 12.
      const int16_t n = static_cast<int16_t>(last - k + 1);
      if (!OfferInsert(n, column, message))
        return false;
      inserted = true;
      // The section and the dictionary are shifted alike, then the map is reloaded from the
      // dictionary.
      AdjustSection(section, column, 0, n);
      AdjustAllSections(column, n, &qdd);
      map->LoadFromFile(nullptr);
      return true;
    }
    return true;
  });
}

bool CheckInsertColumn(TVerify* map, int16_t column, int count, bool insert) {
  return ZdTraced("CheckInsertColumn", kUnit, [&]() -> bool {
    ZdIniFile& qdd = BoundDictionary(map, "Invalid call to CheckInsertColumn");
    // The count must fit a 16-bit shift, and the column must lie within the record.
    if (count <= 0 || count > INT16_MAX)
      ZdGenerateException("Invalid call to CheckInsertColumn", kUnit);
    if (column < 1 || column > RecordLength(qdd))
      ZdGenerateException("Invalid column", kUnit);
    const TCol* entry = map->GetColumn(column);
    for (int32_t q = 0; entry && q < entry->GetNumQuestions(); ++q) {
      const TQuestion* question = entry->GetQuestion(q);
      const ColumnType type = question->GetColumnType(column);
      // Inserting at a column inside a field would split it, so only a field's range or second
      // frequency column refuses.
      if (type != ctRange && type != ctFrequency2)
        continue;
      const char* description = question->GetDescription();
      ZdString text("Column ");
      text << column << " is a column within a multi-column field in:  " << description << "\n\n"
           << "You can not insert new columns at this location.  If you simply specified the wrong location for "
              "the new colums, click OK and correct it.\n\n"
           << "If " << description
           << " is not correctly defined, click OK and then cancel to get back to the main screen.  You may then "
              "edit that field.\n";
      Ask(text, "ERROR:  New columns can not be inserted in the middle of a field", orvButtons::OK, orvIcon::Error);
      return false;
    }
    // With insert false the call only checks, and true then says the columns may go in.
    if (insert) {
      AdjustAllSections(column, static_cast<int16_t>(count), &qdd);
      map->LoadFromFile(nullptr);
    }
    return true;
  });
}

int CheckRemoveColumns(TVerify* map, int16_t start, int16_t count, ZdIniSection* section) {
  return ZdTraced("CheckRemoveColumns", kUnit, [&]() -> int {
    ZdIniFile& qdd = BoundDictionary(map, "Invalid call to CheckRemoveColumns");
    if (count <= 0)
      ZdGenerateException("Invalid call to CheckRemoveColumns", kUnit);
    // The map is reloaded first so it reflects the dictionary as it now stands before unused
    // columns are looked for.
    map->LoadFromFile(nullptr);
    // Without a start column there is nothing to give back, reported as No.
    if (start <= 0)
      return opAnswerNo;
    // Every column of the run is looked at: only those no variable uses are given back.
    std::vector<int16_t> run;
    const int32_t last = std::min<int32_t>(static_cast<int32_t>(start) + count - 1, INT16_MAX);
    for (int32_t column = start; column <= last; ++column)
      run.push_back(static_cast<int16_t>(column));
    const std::vector<int16_t> free = GivenBack(*map, qdd, run);
    // When every column is still used or already inside an Empty Field, nothing is asked and No is
    // returned.
    if (free.empty())
      return opAnswerNo;
    ZdString text;
    // A wholly free run is named as one range, such as "columns 10-12"; otherwise the free columns
    // are listed one by one.
    if (free.size() == run.size()) {
      if (count == 1)
        text << "You are no longer using column " << start << ".\n\nShould the column ";
      else
        text << "You are no longer using columns " << start << '-' << static_cast<int>(last)
             << ".\n\nShould the columns ";
      text << "be deleted from the record and all subsequent variable locations adjusted?\n\n"
           << "YES:  delete column (adjust columns specified in other variables)\n"
           << "NO:    keep column in record, designated in an \"Empty Field\"";
    } else {
      text = SeveralColumnsText(free);
    }
    return AnswerGivenBack(*map, qdd, free, section, text);
  });
}

int CheckRemoveMultiRanges(TVerify* map, const ZdString& ranges, ZdIniSection* section) {
  return ZdTraced("CheckRemoveMultiRanges", kUnit, [&]() -> int {
    ZdIniFile& qdd = BoundDictionary(map, "Invalid call to CheckRemoveMultiRanges");
    map->LoadFromFile(nullptr);
    // The list is parsed by ZdFormatLine and compacted before its members are taken.
    ZdFormatLine line(ranges, nullptr, 'S');
    line.CompressLine('S');
    std::vector<int16_t> listed = line.GetShortMembers();
    // Members below column 1 are dropped.
    std::erase_if(listed, [](int16_t column) { return column < 1; });
    const std::vector<int16_t> free = GivenBack(*map, qdd, listed);
    if (free.empty())
      return opAnswerNo;
    return AnswerGivenBack(*map, qdd, free, section, SeveralColumnsText(free));
  });
}

bool IsColumnThisType(TVerify* map, int16_t column) {
  return ZdTraced("IsColumnThisType", kUnit, [&]() -> bool {
    if (!map)
      ZdGenerateException("Invalid call to IsColumnThisType", kUnit);
    // True when any variable uses the column, whatever its purpose.
    return map->GetColumn(column) != nullptr;
  });
}

bool AdjustCol(ZdIniSection* section, const char* key, int16_t from, int16_t to, int16_t delta) {
  return ZdTraced("AdjustCol", kUnit, [&]() -> bool {
    if (!section || !key)
      ZdGenerateException("Error calling AdjustCol", kUnit);
    const int32_t value = section->GetInt(key, 0);
    // A value of 0, as for a missing key, is left alone, and to 0 means no upper bound: from 10
    // with delta 2, 10 becomes 12 and 9 stays.
    if (value != 0 && value >= from && (to == 0 || value <= to))
      section->SetInt(key, value + delta);
    // The result tells whether the key held a column, which ends the numbered-key loops of
    // AdjustSection.
    return value != 0;
  });
}

void AdjustSection(ZdIniSection* section, int16_t from, int16_t to, int16_t delta) {
  ZdTraced("AdjustSection", kUnit, [&] {
    if (!section)
      ZdGenerateException("Error calling AdjustCol", kUnit);
    // A section without a Description is not a variable and has no columns to move.
    if (section->FindKey("Description") < 0)
      return;
    // Only positions move; lengths such as Length and Frequency Length stay as they are.
    for (const char* key : {"Start Column", "Yes/No Column", "Frequency Column", "Shared Prop Column", "Size Column"})
      AdjustCol(section, key, from, to, delta);
    // Numbered Size Column and Type Column keys are moved until the first missing or zero one, and
    // Prop Columns up to their count.
    for (int32_t i = 1; i <= INT16_MAX && AdjustCol(section, NumberedKey("Size Column", i), from, to, delta); ++i) {
    }
    const int16_t props = ReadCount(*section, "Num Prop Questions", 0);
    for (int32_t i = 1; i <= props; ++i)
      AdjustCol(section, NumberedKey("Prop Column", i), from, to, delta);
    for (const char* key : {"Duration Column", "List Supp Column", "Type Column"})
      AdjustCol(section, key, from, to, delta);
    for (int32_t i = 1; i <= INT16_MAX && AdjustCol(section, NumberedKey("Type Column", i), from, to, delta); ++i) {
    }
  });
}

void AdjustAllSections(int16_t from, int16_t delta, ZdIniFile* qdd) {
  ZdTraced("AdjustAllSections", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Error calling AdjustAllSections", kUnit);
    // Everything is checked before the first change.
    const int32_t length = RecordLength(*qdd);
    // A deletion may not leave the record below 0 columns, nor an insertion above 32767: deleting
    // 5 columns from a record 3 long raises.
    if (length + delta < 0 || length + delta > INT16_MAX)
      ZdGenerateException("Error calling AdjustAllSections", kUnit);
    ZdIniSection* pages = FindSection(*qdd, kPageSection);
    // A page section with no lines counts as none.
    if (pages && pages->GetNumLines() == 0)
      pages = nullptr;
    // An old page layout is brought to page sets first, against the record length it was written for.
    if (pages && pages->FindKey("Facing Pages1") >= 0 && pages->FindKey("First Page") < 0)
      AddFirstPageLines(qdd);

    // The record length follows the shift first; then every section moves with to 0, which shifts
    // every position at or after from.
    qdd->GetSection("Line Format")->SetInt("Length", length + delta);
    for (int32_t i = 0; i < qdd->GetNumSections(); ++i)
      AdjustSection(qdd->GetSection(i), from, 0, delta);
    // The notice appears only for a deletion that made two page sets start at the same column.
    if (pages && ShiftPageSets(*pages, from, delta) && delta < 0)
      Ask(ZdString("The page layout now gives two page sets the same start column.  Please check Settings > "
                   "Page Layout."),
          "Notice", orvButtons::OK, orvIcon::Information);
  });
}

void AddEmptySection(int16_t start, int16_t count, ZdIniFile* qdd) {
  ZdTraced("AddEmptySection()", kUnit, [&] {
    if (!qdd || count <= 0 || start <= 0)
      ZdGenerateException("Invalid call to CheckEmptySpace", kUnit);
    // The new field takes the number after the current count, and the count in Questionnaire is
    // raised to it.
    const int32_t n = EmptyFieldCount(*qdd) + 1;
    const NumberedKey name("Empty Field", n);
    ZdIniSection* field = qdd->GetSection(name);
    // Cleared first, so lines left in a section of that name do not survive.
    field->ClearSection();
    field->SetString("Description", name);
    field->SetInt("Start Column", start);
    field->SetInt("Length", count);
    qdd->GetSection("Questionnaire")->SetInt("Number of Empty Fields", n);
  });
}

void CreateEmpty(int16_t start, int16_t count, ZdIniFile* qdd) {
  ZdTraced("CreateEmpty", kUnit, [&] {
    if (!qdd || count <= 0 || start <= 0)
      ZdGenerateException("Invalid call to CreateEmpty", kUnit);
    const int32_t fields = EmptyFieldCount(*qdd);
    for (int32_t i = 1; i <= fields; ++i) {
      ZdIniSection* field = nullptr;
      int32_t first = 0;
      int32_t last = 0;
      if (!EmptyFieldAt(*qdd, i, field, first, last))
        continue;
      // A run touching a field on either side, or starting inside it, extends that field instead
      // of adding one: field 10-12 with run 7-9 becomes 7-12, and with run 13-14 becomes 10-14.
      const bool before = start + count == first;
      const bool after = start == last + 1;
      const bool inside = first <= start && start <= last;
      if (!before && !after && !inside)
        continue;
      if (start < first)
        field->SetInt("Start Column", start);
      field->SetInt("Length", last - first + 1 + count);
      // Only the first such field changes; a run touching none becomes a new Empty Field.
      return;
    }
    AddEmptySection(start, count, qdd);
  });
}

void UseNewSpace(int16_t start, int16_t count, ZdIniFile* qdd) {
  ZdTraced("UseNewSpace", kUnit, [&] {
    if (!qdd || count <= 0 || start <= 0)
      ZdGenerateException("Invalid call to UseNewSpace", kUnit);
    const int32_t last = static_cast<int32_t>(start) + count - 1;
    // Fields are deleted by their description, which must name them.
    RenumberEmptyFields(qdd);
    // Every field the run overlaps gives up what the run covers (fields can stand side by side).
    for (int32_t i = 1; i <= EmptyFieldCount(*qdd);) {
      ZdIniSection* field = nullptr;
      int32_t first = 0;
      int32_t end = 0;
      // Fields the run does not reach are passed over.
      if (!EmptyFieldAt(*qdd, i, field, first, end) || end < start || first > last) {
        ++i;
        continue;
      }
      // A field the run covers wholly is deleted by its description, and i is not advanced after
      // it.
      if (start <= first && last >= end) {
        const std::string description = field->GetString("Description", "");
        DeleteSection(description.c_str(), qdd, true);
        continue;
      }
      // The run cuts off the front of the field: field 10-15 with run 8-12 leaves 13-15.
      if (start <= first) {
        field->SetInt("Start Column", last + 1);
        field->SetInt("Length", end - last);
      } else {
        // The run starts inside the field, which keeps its front, and the tail past the run
        // becomes Empty Field space again: field 10-20 with run 14-16 leaves 10-13 and 17-20.
        field->SetInt("Length", start - first);
        if (last < end)
          CreateEmpty(static_cast<int16_t>(last + 1), static_cast<int16_t>(end - last), qdd);
      }
      ++i;
    }
    // The fields are renumbered once more after the deletions and splits.
    RenumberEmptyFields(qdd);
  });
}

std::vector<std::pair<int16_t, int16_t>> opColumnRuns(const std::vector<int16_t>& columns) {
  std::vector<std::pair<int16_t, int16_t>> runs;
  for (int16_t column : columns) {
    // Expects ascending columns: 5, 6, 7 and 10 give runs (5, 3) and (10, 1); a repeated or
    // out-of-order column starts a new run.
    if (!runs.empty() && runs.back().first + runs.back().second == column)
      ++runs.back().second;
    else
      runs.emplace_back(column, int16_t{1});
  }
  return runs;
}

bool opMovePageSets(ZdIniSection& pages, const std::function<int32_t(int32_t)>& move) {
  std::vector<int32_t> before;
  std::vector<int32_t> after;
  for (int32_t i = 0; i < pages.GetNumLines(); ++i) {
    ZdIniLine* line = pages.GetLine(i);
    const std::string key = line->GetKey();
    // Only keys made of "Page Set", in any case, followed by digits are page sets; "Page Set"
    // alone is skipped.
    if (key.size() <= 8 || !ZdStartsWithNoCase(key, "Page Set") || !IsAllDigits(key.c_str() + 8, false))
      continue;
    ZdString value(line->GetValue());
    value.Deblank();
    // A value that is empty, not all digits or longer than 5 digits is left untouched and plays no
    // part in the duplicate check.
    if (value.IsEmpty() || !IsAllDigits(value, false) || value.GetLength() > 5)
      continue;
    const int32_t start = std::atoi(value);
    const int32_t moved = move(start);
    before.push_back(start);
    after.push_back(moved);
    // Only a value that moved is written back.
    if (moved != start) {
      ZdString text;
      text << moved;
      line->SetValue(text);
    }
  }
  auto hasDuplicates = [](std::vector<int32_t> values) {
    std::sort(values.begin(), values.end());
    return std::adjacent_find(values.begin(), values.end()) != values.end();
  };
  // True only when the move created a repeat; a repeat that was already there before the move
  // gives false.
  return hasDuplicates(after) && !hasDuplicates(before);
}
