#include "orvResults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "ZdArray.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "orvDatabase.h"
#include "orvDataLine.h"
#include "orvDictionary.h"
#include "orvOther.h"
#include "orvUtil.h"

namespace {
constexpr const char* kClass = "TResults";
constexpr int32_t kOutputBufferSize = 32000;
constexpr int32_t kCreateForWriting = ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE;  // 0x0A

void WriteLine(ZdIO& output, const std::string& line) {
  output.Write(line.data(), static_cast<int32_t>(line.size()));
}

std::unique_ptr<ZdIO> OpenOutput(const char* path) {
  auto output = std::make_unique<ZdIO>(path, kCreateForWriting);
  output->SetBufferSize(kOutputBufferSize);
  return output;
}

// The innermost loop of a run: each nutrient's estimate grows by the food's value times its daily
// frequency. Every element is rounded exactly as one at a time would be (products and sums are never
// fused), so the wider instructions of the second version give the same numbers.
__attribute__((target_clones("avx2", "default"))) void AddFoodToEstimates(double* __restrict estimates,
                                                                             const float* __restrict values,
                                                                             double frequency, int16_t count) {
  for (int16_t n = 0; n < count; ++n) estimates[n] += static_cast<double>(values[n]) * frequency;
}

// "00" to "99", for writing numbers two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Text of the outputs

void orvAppendEstimate(std::string& line, double value) {
  // The common case, without a general conversion: a finite double is m * 2^e exactly, with m below 2^53,
  // so m * 100 fits in 64 bits and the hundredths are that product shifted right by -e, rounded to
  // nearest with ties to even on the exact remainder: what printf writes for "%.2f". NaN and the
  // infinities (and values too large for the shortcut) take the general path.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
  if (std::fabs(value) < 1e15) {
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const uint64_t mantissa = exponentField == 0 ? fraction : (fraction | (uint64_t{1} << 52));
    const int exponent = (exponentField == 0 ? 1 : exponentField) - 1075;
    const uint64_t product = mantissa * 100;
    uint64_t hundredths;
    if (exponent >= 0) {
      hundredths = product << exponent;  // below 1e17: the value is below 1e15
    } else if (exponent <= -61) {
      hundredths = 0;  // the product is below 2^60, so the quotient is below one half
    } else {
      const int shift = -exponent;
      hundredths = product >> shift;
      const uint64_t remainder = product & ((uint64_t{1} << shift) - 1);
      const uint64_t half = uint64_t{1} << (shift - 1);
      if (remainder > half || (remainder == half && (hundredths & 1) != 0)) ++hundredths;
    }
    // Two digits at a time from a table of the hundred pairs; the whole field goes into the line at once.
    char text[32];
    char* const end = text + sizeof text;
    char* p = end;
    p -= 2;
    std::memcpy(p, kDigitPairs.data() + 2 * (hundredths % 100), 2);
    hundredths /= 100;
    *--p = '.';
    while (hundredths >= 100) {
      p -= 2;
      std::memcpy(p, kDigitPairs.data() + 2 * (hundredths % 100), 2);
      hundredths /= 100;
    }
    if (hundredths >= 10) {
      p -= 2;
      std::memcpy(p, kDigitPairs.data() + 2 * hundredths, 2);
    } else {
      *--p = static_cast<char>('0' + hundredths);
    }
    // printf keeps the sign of a negative value that rounds to zero ("-0.00").
    if (bits >> 63) *--p = '-';
    while (end - p < 4) *--p = ' ';
    *--p = ',';
    line.append(p, static_cast<size_t>(end - p));
    return;
  }
  // to_chars with a precision writes what printf("%.2f") writes in the "C" locale, correctly rounded,
  // without the locale's decimal mark and without a format string to parse per number.
  // The largest double takes 309 digits before the point.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  size_t length = static_cast<size_t>(result.ptr - text);
  line += ',';
  // The width 4 is a minimum: only "nan" and "inf" are shorter.
  for (; length < 4; ++length) line += ' ';
  line.append(text, result.ptr);
}

void orvAppendInteger(std::string& line, int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  line.append(text, result.ptr);
}

void orvAppendRecordText(std::string& line, std::string_view value, const char* columnName, int16_t firstColumn) {
  const char* text = value.data();
  const size_t length = value.size();
  const bool hasComma = std::memchr(text, ',', length) != nullptr;
  const char* quote = static_cast<const char*>(std::memchr(text, '"', length));
  if (!quote) {
    if (hasComma) {
      line += '"';
      line.append(text, length);
      line += '"';
    } else {
      line.append(text, length);
    }
    return;
  }
  // The reader ends a quoted value at the next quote (so a quoted value cannot hold one), takes a value
  // opening with a quote as quoted, and reads an odd number of quotes as a value running over the line
  // end. Any other quote reads back as it stands.
  size_t quotes = 0;
  for (const char* p = quote; p; p = static_cast<const char*>(std::memchr(p + 1, '"', length - (p + 1 - text))))
    ++quotes;
  size_t first = 0;
  while (first < length && text[first] == ' ') ++first;
  if (!hasComma && quotes % 2 == 0 && text[first] != '"') {
    line.append(text, length);
    return;
  }
  std::string message = "The value of \"";
  message += columnName;
  message += "\" holds a double quote that the output file cannot keep unchanged.";
  orvQuestException failure(message.c_str(), "orvquestionnaire");
  if (firstColumn > 0) {
    const int64_t column = firstColumn + (quote - text);
    failure.SetColumn(static_cast<int16_t>(column <= INT16_MAX ? column : 0));
  }
  throw failure;
}

const char* orvHeaderNameFault(std::string_view name) {
  // The CSV reader takes a double quote as the start or the end of a quoted part, keeps the first 254
  // bytes of a name, and a name holding a line end cannot be kept in the structure it builds.
  if (name.find('"') != std::string_view::npos) return "holds a double quote";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "holds a line end";
  if (name.size() > 254) return "is longer than 254 bytes";
  return nullptr;
}

void orvWriteHeaderLine(ZdIO& output, const std::vector<std::string>& names) {
  std::string line;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += names[i];
    line += '"';
  }
  line += "\r\n";
  WriteLine(output, line);
}

void orvRespondentColumns::Load(TDictionary& dictionary, const char* qddPath) {
  ZdTraced("Load()", "orvRespondentColumns", [&] {
    sexAsked = dictionary.IsAsked("Sex");
    birthDateAsked = dictionary.IsAsked("Birth Date");
    todayAsked = dictionary.IsAsked("Today's Date");
    idStart = dictionary.GetIDFirstColumn();
    ZdIniFile qdd(qddPath, true, false, ZDIO_OPEN_READ);
    // The same columns as the dictionary's GetVarText reads.
    auto columnsOf = [&](const char* description, bool asked) {
      Columns columns;
      const ZdIniSection* section = asked ? qdd.FindFirstSection("Description", description) : nullptr;
      if (!section) return columns;
      const int32_t start = section->GetInt("Start Column", -1);
      const int32_t length = section->GetInt("Length", 1);
      if (start > 0 && length > 0 && start + length - 1 <= INT16_MAX) {
        columns.start = static_cast<int16_t>(start);
        columns.end = static_cast<int16_t>(start + length - 1);
      }
      return columns;
    };
    birthDate = columnsOf("Birth Date", birthDateAsked);
    today = columnsOf("Today's Date", todayAsked);
    LoadOtherStarts(dictionary);
  });
}

void orvRespondentColumns::LoadOtherStarts(const TDictionary& dictionary) {
  // The dictionary's other questions begin with its list supplements: each question knows its own columns.
  otherStarts.assign(static_cast<size_t>(dictionary.GetNumOtherQuests()), 0);
  for (size_t i = 0; i < otherStarts.size(); ++i) {
    const int16_t start = dictionary.GetOtherQuestion(static_cast<int16_t>(i)).GetStartColumn();
    otherStarts[i] = start > 0 ? start : int16_t{0};
  }
}

void orvRespondentColumns::AppendDates(std::string& line, const TDataLine& record) const {
  const int16_t recordLength = record.GetRecordLength();
  auto append = [&](const Columns& columns, const char* columnName) {
    line += ',';
    if (columns.start == 0) {
      line += "Unknown";
      return;
    }
    // Within the record length the columns are read in place; beyond it GetSubStr reports the fault.
    if (columns.end <= recordLength) {
      orvAppendRecordText(line,
                          std::string_view(record.GetLine().GetCString() + columns.start - 1,
                                           static_cast<size_t>(columns.end - columns.start + 1)),
                          columnName, columns.start);
    } else {
      const ZdString text = record.GetSubStr(columns.start, columns.end);
      orvAppendRecordText(line, text.GetCString(), columnName, columns.start);
    }
  };
  if (birthDateAsked) append(birthDate, "Birth Date");
  if (todayAsked) append(today, "Questionnaire Date");
}

void orvRespondentColumns::AppendHeader(std::vector<std::string>& names) const {
  names.emplace_back("Respondent ID");
  names.emplace_back("Record Number");
  if (sexAsked) names.emplace_back("Sex");
  names.emplace_back("Age");
  if (birthDateAsked) names.emplace_back("Birth Date");
  if (todayAsked) names.emplace_back("Questionnaire Date");
}

// ---------------------------------------------------------------------------------------------------
// TResults

template <class F>
auto TResults::Releasing(const char* label, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (orvQuestException& e) {
    // A record error names the operation without "()", as every record operation does.
    Free();
    std::string bare(label);
    if (bare.size() > 2 && bare.compare(bare.size() - 2, 2, "()") == 0) bare.resize(bare.size() - 2);
    e.AddCallpath(bare.c_str(), kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    Free();
    e.AddCallpath(label, kClass, nullptr);
    throw;
  }
}

TResults::TResults(const char* databasePath, const char* resultsPath, const char* detailPath,
                   const char* recommendationsPath, orvProgressSink* progress) {
  ZdTraced("TResults(const char *, ZdFileName, ZdFileName)", kClass,
           [&] { Setup(databasePath, resultsPath, detailPath, recommendationsPath, progress); });
}

TResults::~TResults() { Free(); }

void TResults::Setup(const char* databasePath, const char* resultsPath, const char* detailPath,
                     const char* recommendationsPath, orvProgressSink* progress) {
  Releasing("TResults(const char *, ZdFileName, ZdFileName, ZdArray)", [&] {
    database_ = std::make_unique<TORVDatabase>(databasePath, recommendationsPath, progress);
    // Opening already refuses a database of fewer than six columns; this guards a database built otherwise.
    if (database_->GetNumNutrients() <= 0)
      ZdGenerateException("%s", kClass, "Error creating nutrient database");
    nutrientEstimates_.assign(static_cast<size_t>(database_->GetNumNutrients()), 0.0);
    percentEstimates_.assign(static_cast<size_t>(database_->GetNumPercents()), 0.0);
    zeroRow_.assign(nutrientEstimates_.size(), 0.0f);
    resultsOutput_ = OpenOutput(resultsPath);
    ZdString detail(detailPath);
    detail.Deblank();
    if (!detail.IsEmpty())
      detailOutput_ = OpenOutput(detail.GetCString());
    line_.reserve(4096);
  });
}

void TResults::Free() noexcept {
  // Destructors of the outputs write their buffers back; a failure there is reported only by Close.
  resultsOutput_.reset();
  detailOutput_.reset();
  nutrientEstimates_.clear();
  percentEstimates_.clear();
  database_.reset();
}

void TResults::Flush() {
  Releasing("Flush()", [&] {
    if (resultsOutput_) resultsOutput_->Flush();
    if (detailOutput_) detailOutput_->Flush();
  });
}

void TResults::Close() {
  Releasing("Close()", [&] {
    if (resultsOutput_) resultsOutput_->Close();
    if (detailOutput_) detailOutput_->Close();
    Free();
  });
}

void TResults::HeaderNames(TDictionary* dictionary, std::vector<std::string>& names,
                           std::vector<std::string>& detail) {
  if (!database_)
    ZdGenerateException("%s", kClass, "Database not allocated.");
  if (!dictionary || !resultsOutput_)
    ZdGenerateException("%s", kClass, "Dictionary or supplement estimates not allocated.");
  if (!columnsGiven_) {
    columns_.sexAsked = dictionary->IsAsked("Sex");
    columns_.birthDateAsked = dictionary->IsAsked("Birth Date");
    columns_.todayAsked = dictionary->IsAsked("Today's Date");
    columns_.idStart = dictionary->GetIDFirstColumn();
    columns_.LoadOtherStarts(*dictionary);
  }
  idFirstColumn_ = columns_.idStart;

  // Every name taken from the dictionary or the database must read back through the CSV reader as it
  // was written; one that cannot stops the run, naming the section or the database column it comes from.
  auto fromDictionary = [&](std::string name, const std::string& section) {
    if (const char* fault = orvHeaderNameFault(name)) {
      const std::string message =
          "The results column name \"" + name + "\" " + fault + ": the results file cannot keep it as a column name.";
      orvINIException failure(message.c_str(), kClass, nullptr);
      failure.SetSectionName(section.c_str());
      throw failure;
    }
    names.push_back(std::move(name));
  };
  auto fromDatabase = [&](std::string name, const char* column) {
    if (const char* fault = orvHeaderNameFault(name)) {
      const std::string message = "The results column name \"" + name + "\" " + fault +
                                  ": the results file cannot keep it as a column name. It comes from the foods "
                                  "database column \"" + column + "\".";
      ZdGenerateException("%s", kClass, message.c_str());
    }
    names.push_back(std::move(name));
  };

  names.clear();
  columns_.AppendHeader(names);
  for (const char* name : {"Num Missing Frequencies", "Num Frequency Scanning Errors", "Num Missing Sizes",
                           "Num Size Scanning Errors"})
    names.emplace_back(name);
  ZdString text;
  ZdString column;
  const size_t firstNutrient = names.size();
  for (int16_t n = 0; n < database_->GetNumNutrients(); ++n) {
    database_->GetNutrientName(n, text);
    fromDatabase(text.GetCString(), text.GetCString());
  }
  for (int16_t i = 0; i < database_->GetNumPercents(); ++i) {
    database_->GetPercentLabel(i, text);
    database_->GetNutrientName(database_->GetPercentIndex(i), column);
    fromDatabase(text.GetCString(), column.GetCString());
  }
  for (int16_t i = 0; i < dictionary->GetNumSuppEstimates(); ++i) {
    dictionary->GetSingleSuppName(i, text);
    fromDictionary(std::string("Supp - ").append(text.GetCString()), NumberedKey("Single Supplement", i + 1));
  }
  for (int16_t i = 0; i < dictionary->GetNumFoodGroups(); ++i) {
    dictionary->GetGroupName(i, text);
    const NumberedKey section("Food Group", i + 1);
    fromDictionary(std::string(text.GetCString()).append("- Freq"), section);
    fromDictionary(std::string(text.GetCString()).append("- Flag"), section);
  }
  outputOthers_.clear();
  otherNames_.clear();
  for (int16_t i = 0; i < dictionary->GetNumOtherQuests(); ++i) {
    if (!dictionary->IsOtherOutput(i)) continue;
    dictionary->GetOtherDescription(text, i);
    fromDictionary(text.GetCString(), dictionary->GetOtherQuestion(i).GetSectionName().GetCString());
    outputOthers_.push_back(i);
    otherNames_.emplace_back(text.GetCString());
  }

  detail = {"Respondent ID", "Sex", "Variable ID", "Food ID", "Size", "Daily Freq"};
  if (dictionary->GetCheckFreqMissing()) {
    detail.emplace_back("Freq Code");
    detail.emplace_back("Prop Code");
  }
  detail.insert(detail.end(), names.begin() + static_cast<std::ptrdiff_t>(firstNutrient),
                names.begin() + static_cast<std::ptrdiff_t>(firstNutrient + database_->GetNumNutrients()));
}

void TResults::CheckHeaderNames(TDictionary* dictionary) {
  Releasing("CheckHeaderNames()", [&] {
    std::vector<std::string> names;
    std::vector<std::string> detail;
    HeaderNames(dictionary, names, detail);
  });
}

void TResults::WriteResultsHeader(TDictionary* dictionary) {
  Releasing("WriteResultsHeader()", [&] {
    std::vector<std::string> names;
    std::vector<std::string> detail;
    HeaderNames(dictionary, names, detail);
    orvWriteHeaderLine(*resultsOutput_, names);
    if (detailOutput_) orvWriteHeaderLine(*detailOutput_, detail);
  });
}

void TResults::SetRespondentColumns(const orvRespondentColumns& columns) {
  columns_ = columns;
  columnsGiven_ = true;
}

void TResults::Set(int16_t ageGroup, int16_t sex, const ZdString& respondentID) {
  ageGroup_ = ageGroup;
  sex_ = sex;
  respondentID_ = respondentID;
}

void TResults::ZeroEstimateArray() {
  if (!database_)
    ZdGenerateException("%s", kClass, "Database not allocated.");
  std::fill(nutrientEstimates_.begin(), nutrientEstimates_.end(), 0.0);
  std::fill(percentEstimates_.begin(), percentEstimates_.end(), 0.0);
}

void TResults::Calculate(const ZdArray* dailyFoods, int16_t ageGroup, int16_t sex, const ZdString& respondentID,
                         bool checkFrequencyMissing) {
  Releasing("Calculate()", [&] {
    if (!dailyFoods)
      ZdGenerateException("%s", kClass, "TDailyFood array not allocated.");
    // Raised as record errors, so that the run names the respondent whose age or sex is unusable.
    if (ageGroup == -1)
      ThrowQuestException("Invalid age group.", kClass);
    if (sex == -1)
      ThrowQuestException("Invalid value for sex.", kClass);
    Set(ageGroup, sex, respondentID);
    ZeroEstimateArray();
    const int16_t count = database_->GetNumNutrients();
    const int32_t foods = dailyFoods->GetNumElements();
    if (foods > 0 && nutrientEstimates_.size() < static_cast<size_t>(count))
      ZdGenerateException("%s", kClass, "Arrays not allocated.");
    // The respondent's rows are found once; each food's row is then one multiply away.
    const TNutrientRows rows = database_->GetNutrientRows(ageGroup_, sex_);
    for (int32_t i = 0; i < foods; ++i) {
      const TDailyFood* food = dailyFoods->GetValue<TDailyFood*>(i);
      const int16_t foodID = food->GetFoodID();
      const float* values = rows.Find(foodID, food->GetSizeCode());
      // No database food contributes nothing, whatever the respondent's codes.
      if (!values)
        values = foodID != 0 ? database_->GetNutrientRow(foodID, ageGroup_, sex_, food->GetSizeCode())
                             : zeroRow_.data();
      if (detailOutput_) {
        CalcDailyEstimates(values, count, *food, checkFrequencyMissing);
        continue;
      }
      // Without a detail line a food is one multiply-add per nutrient, done here for every food.
      AddFoodToEstimates(nutrientEstimates_.data(), values, food->GetDailyFreq(), count);
    }
    CalcPercentEstimates();
  });
}

void TResults::CalcDailyEstimates(const float* values, int16_t count, const TDailyFood& food,
                                  bool checkFrequencyMissing) {
  if (!values || nutrientEstimates_.size() < static_cast<size_t>(count))
    ZdGenerateException("%s", kClass, "Arrays not allocated.");
  const double frequency = food.GetDailyFreq();
  double* __restrict estimates = nutrientEstimates_.data();
  line_.clear();
  orvAppendRecordText(line_, respondentID_.GetCString(), "Respondent ID", idFirstColumn_);
  line_ += ',';
  orvAppendInteger(line_, sex_);
  line_ += ',';
  orvAppendInteger(line_, food.GetVariableID());
  line_ += ',';
  orvAppendInteger(line_, food.GetFoodID());
  line_ += ',';
  orvAppendInteger(line_, food.GetSizeCode());
  orvAppendEstimate(line_, frequency);
  if (checkFrequencyMissing) {
    line_ += ',';
    orvAppendInteger(line_, food.GetFreqStatus());
    line_ += food.GetPropFlag() ? ",1" : ",0";
  }
  for (int16_t n = 0; n < count; ++n) {
    const double contribution = static_cast<double>(values[n]) * frequency;
    orvAppendEstimate(line_, contribution);
    estimates[n] += contribution;
  }
  line_ += "\r\n";
  WriteLine(*detailOutput_, line_);
}

void TResults::CalcPercentEstimates() {
  if (!database_ || percentEstimates_.size() != static_cast<size_t>(database_->GetNumPercents()))
    ZdGenerateException("%s", kClass, "Arrays not allocated.");
  const double energy = nutrientEstimates_[static_cast<size_t>(database_->GetEnergyIndex())];
  for (int16_t i = 0; i < database_->GetNumPercents(); ++i) {
    double percent = 0;
    if (energy > 0)
      percent = database_->GetCalsPerGram(i) *
                nutrientEstimates_[static_cast<size_t>(database_->GetPercentIndex(i))] / energy * 100;
    percentEstimates_[static_cast<size_t>(i)] = percent;
  }
}

void TResults::WriteResults(int32_t recordNumber, TDictionary* dictionary, const ZdArray* supplementEstimates,
                            const TDataLine* record) {
  Releasing("WriteResults()", [&] {
    if (!dictionary || !supplementEstimates || !record || supplementEstimates->GetElementSize() != 8)
      ZdGenerateException("%s", kClass, "Dictionary or supplement estimates not allocated.");
    if (!resultsOutput_)
      ZdGenerateException("%s", kClass, "Daily Estimate arrays not allocated");
    line_.clear();
    orvAppendRecordText(line_, respondentID_.GetCString(), "Respondent ID", idFirstColumn_);
    line_ += ',';
    orvAppendInteger(line_, recordNumber);
    if (columns_.sexAsked) {
      line_ += ',';
      orvAppendInteger(line_, sex_);
    }
    line_ += ',';
    dictionary->GetAgeText(text_, *record);
    orvAppendRecordText(line_, text_.GetCString(), "Age", 0);
    if (columnsGiven_) {
      columns_.AppendDates(line_, *record);
    } else {
      if (columns_.birthDateAsked) {
        line_ += ',';
        dictionary->GetVarText(text_, *record, "Birth Date");
        orvAppendRecordText(line_, text_.GetCString(), "Birth Date", 0);
      }
      if (columns_.todayAsked) {
        line_ += ',';
        dictionary->GetVarText(text_, *record, "Today's Date");
        orvAppendRecordText(line_, text_.GetCString(), "Questionnaire Date", 0);
      }
    }
    for (const int16_t count : {dictionary->GetNumMissingFreqs(), dictionary->GetNumScanningErrs(),
                                dictionary->GetNumMissingSizes(), dictionary->GetNumScanningErrsSizes()}) {
      line_ += ',';
      orvAppendInteger(line_, count);
    }
    for (const double estimate : nutrientEstimates_) orvAppendEstimate(line_, estimate);
    for (const double estimate : percentEstimates_) orvAppendEstimate(line_, estimate);
    for (int32_t i = 0; i < supplementEstimates->GetNumElements(); ++i) {
      double estimate = 0;
      supplementEstimates->GetElement(&estimate, i);
      orvAppendEstimate(line_, estimate);
    }
    for (int16_t i = 0; i < dictionary->GetNumFoodGroups(); ++i) {
      orvAppendEstimate(line_, dictionary->GetGroupFreq(i));
      line_ += ',';
      orvAppendInteger(line_, dictionary->GetGroupFlag(i));
    }
    for (size_t k = 0; k < outputOthers_.size(); ++k) {
      line_ += ',';
      dictionary->GetOtherResponse(text_, outputOthers_[k], *record);
      const size_t index = static_cast<size_t>(outputOthers_[k]);
      orvAppendRecordText(line_, text_.GetCString(), otherNames_[k].c_str(),
                          index < columns_.otherStarts.size() ? columns_.otherStarts[index] : int16_t{0});
    }
    line_ += "\r\n";
    WriteLine(*resultsOutput_, line_);
  });
}
