// The results writer (TResults): a respondent's daily foods turned into daily nutrient intakes, written as
// one line of the results file and one line per daily food of the detail file; and the text helpers
// the run's outputs share (fixed-point numbers, values that must read back through the CSV reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZdString.h"
#include "orvIniReading.h"

class TDataLine;
class TDictionary;
class TORVDatabase;
struct orvDbReading;
class ZdArray;
class ZdIO;
class orvProgressSink;

// Appends ",%4.2f" of value, exactly as printf writes it in the "C" locale, whatever the process locale.
void orvAppendEstimate(std::string& line, double value);
// The same written at out, which has room for kEstimateRoom bytes; returns the end of what was written.
char* orvWriteEstimate(char* out, double value);
// The longest ",%4.2f" text: a comma, a sign, the 309 digits of the largest double, the point and two digits.
constexpr size_t kEstimateRoom = 320;
// Appends plain decimal.
void orvAppendInteger(std::string& line, int64_t value);
// Appends a text taken from a record so that the CSV reader gives it back unchanged: a value holding a
// comma is put in double quotes. A double quote that the reader would not give back (one in a value that
// also holds a comma, an odd number of them, or one that opens the value) is refused with an
// orvQuestException naming the output column; the column of the exception is the record column of that
// quote when the value's first record column (firstColumn, 0 unknown) is known.
void orvAppendRecordText(std::string& line, std::string_view text, const char* columnName, int16_t firstColumn);
// Why the CSV reader would not give a header name back as written (a double quote, a line end, more than
// 254 bytes), or null when it would.
const char* orvHeaderNameFault(std::string_view name);

// The variables of a dictionary whose names become results column names.
enum class orvResultsNameSource {
  SingleSupplement,  // a supplement estimate: "Supp - " + its name
  FoodGroup,         // a food group: its name + "- Freq" and its name + "- Flag"
  OtherQuestion,     // an other question whose "Output" is on: its name
};
// The results column names of a variable whose "Description" is the text, read as the analysis reads that
// kind's description (a supplement's and an other question's without the blanks around them).
std::vector<std::string> orvResultsColumnNames(orvResultsNameSource source, std::string_view description);
// Why the analysis would refuse the name as a results column name: "The results column name \"<name>\"
// holds a double quote: the results file cannot keep it as a column name." (or "holds a line end", "is
// longer than 254 bytes"); empty when the results file keeps it. The run and the dictionary editor both
// refuse by it.
std::string orvResultsColumnNameFault(std::string_view name);
// The first such refusal among a variable's results column names; empty when there is none.
std::string orvResultsColumnNamesFault(orvResultsNameSource source, std::string_view description);
// Writes the header names, each in double quotes, separated by commas, and CR LF.
void orvWriteHeaderLine(ZdIO& output, const std::vector<std::string>& names);

// The bytes of output lines made in memory: grown without being filled first, so that a line is written in
// place at its end. The run keeps each block's lines in such buffers until they are written in file order.
class orvOutputBuffer {
public:
  orvOutputBuffer() = default;
  orvOutputBuffer(const orvOutputBuffer&) = delete;
  orvOutputBuffer& operator=(const orvOutputBuffer&) = delete;

  // Room for at least count more bytes at the end; returns where it starts. Extend takes what was written.
  char* Room(size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return bytes_.get() + size_;
  }
  // The bytes up to end, inside the room last given, now belong to the buffer.
  void Extend(const char* end) { size_ = static_cast<size_t>(end - bytes_.get()); }
  void Append(std::string_view text) {
    if (capacity_ - size_ < text.size()) Grow(text.size());
    if (!text.empty()) std::memcpy(bytes_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }
  // Drops the bytes from size on (size not above Size()).
  void Truncate(size_t size) { size_ = size; }
  void Clear() { size_ = 0; }
  // Empties the buffer and gives its memory back.
  void Release() noexcept {
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
  }
  const char* Data() const { return bytes_.get(); }
  size_t Size() const { return size_; }

private:
  void Grow(size_t count);

  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The numbers of a detail line: for every n below count, the contribution values[n] x frequency (rounded
// to a double) is added to estimates[n] and ",%4.2f" of it appended to out, exactly as printf writes it.
void orvAppendContributions(orvOutputBuffer& out, double* estimates, const float* values, double frequency,
                            int count);
// The versions of orvAppendContributions this processor can run, the widest first (the one it uses):
// each writes the numbers at out, which has room for count x kEstimateRoom + 64 bytes, and returns their
// end. Every version writes the same bytes and sums; the tests run them all.
struct orvContributionWriter {
  using Function = char* (*)(char* out, double* estimates, const float* values, double frequency, int count);
  const char* name;
  Function write;
};
const std::vector<orvContributionWriter>& orvContributionWriters();

// The text columns that open every results and exclusions line: what the dictionary asks, and where the
// record holds the dates and the other questions, taken once so that no line looks anything up by name.
struct orvRespondentColumns {
  // A date question's record columns; a start of 0 means columns that cannot be read ("Unknown").
  struct Columns {
    int16_t start = 0;
    int16_t end = 0;
  };

  bool sexAsked = false;
  bool birthDateAsked = false;
  bool todayAsked = false;
  Columns birthDate;
  Columns today;
  int16_t idStart = 0;
  // The first record column of each other question, by its index (0 when unknown).
  std::vector<int16_t> otherStarts;

  // Takes what the dictionary asks, the columns of the dates from its QDD sections and those of the other
  // questions from the dictionary.
  void Load(TDictionary& dictionary);
  void LoadOtherStarts(const TDictionary& dictionary);
  // Appends "Respondent ID","Record Number"[,"Sex"],"Age"[,"Birth Date"][,"Questionnaire Date"].
  void AppendHeader(std::vector<std::string>& names) const;
  // Appends a comma and the text of each date that is asked, as the dictionary gives it.
  void AppendDates(std::string& line, const TDataLine& record) const;
};

// The counts of missing and unreadable answers that follow the respondent's columns on every results line.
inline constexpr const char* kResultsCountColumns[] = {"Num Missing Frequencies", "Num Frequency Scanning Errors",
                                                        "Num Missing Sizes", "Num Size Scanning Errors"};
// How many columns open a results file with the given header names before its first nutrient, by the layout
// the analysis writes (AppendHeader for what the dictionary asks, then kResultsCountColumns), names compared
// exactly; -1 when the names open with no such layout. The nutrients are found by this count, never by their
// names: a nutrient may be named like one of these columns.
int32_t orvResultsIdentifierCount(const std::vector<std::string_view>& names);

class TResults {
public:
  // Loads the foods database and opens the results output and, when detailPath is not blank, the detail
  // output (both created or emptied; the caller has deleted older files of these names). Given a reading of
  // the database, the run loads that version and does not read the file again.
  TResults(const char* databasePath, const char* resultsPath, const char* detailPath,
           const char* recommendationsPath, orvProgressSink* progress, const orvRunReadings& readings = {});
  TResults(const TResults&) = delete;
  TResults& operator=(const TResults&) = delete;
  // A writer of lines for one worker of a run: it shares run's foods database and what run took from the
  // dictionary for its header (which run has checked or written), and keeps every line it makes in the
  // buffers given to SetLineBuffers instead of writing it to a file.
  struct LinesInMemory {};
  TResults(const TResults& run, LinesInMemory);
  // Closes the outputs; a failure to write them back is dropped (Close reports it).
  virtual ~TResults();

  // Where a line writer puts its results and detail lines from now on.
  void SetLineBuffers(orvOutputBuffer* results, orvOutputBuffer* detail) {
    resultsLines_ = results;
    detailLines_ = detail;
  }
  bool WritesDetail() const { return writesDetail_; }
  // Writes what a line writer of this run made to the results and detail files.
  void WriteLines(const orvOutputBuffer& results, const orvOutputBuffer& detail);

  // What the lines need of the dictionary, taken by the caller from the dictionary and its QDD file;
  // without it, WriteResultsHeader takes it from the dictionary alone and the dates are looked up by
  // their question for every line.
  void SetRespondentColumns(const orvRespondentColumns& columns);
  // Writes the results header line, then the detail header line when the detail output is open. A name
  // from the dictionary or the database that the CSV reader could not give back is refused before either
  // line is written: an orvINIException naming the dictionary section, or an error naming the database
  // column.
  void WriteResultsHeader(TDictionary* dictionary);
  // The same refusals, writing nothing: the run calls it before any output is written.
  void CheckHeaderNames(TDictionary* dictionary);
  // The current respondent's estimates from its daily foods (ZdArray of TDailyFood*); writes its detail
  // lines.
  void Calculate(const ZdArray* dailyFoods, int16_t ageGroup, int16_t sex, const ZdString& respondentID,
                 bool checkFrequencyMissing);
  // The current respondent's results line. respondentID, ageText are the record's, as for Calculate.
  void WriteResults(int32_t recordNumber, TDictionary* dictionary, const ZdArray* supplementEstimates,
                    const TDataLine* record);
  // Writes what the outputs hold back to their files, reporting a failure (a full disk, say).
  void Flush();
  // Writes both outputs back and closes them, reporting a failure.
  void Close();

  const TORVDatabase* GetDatabase() const { return database_.get(); }
  TORVDatabase* GetDatabase() { return database_.get(); }
  const std::vector<double>& GetNutrientEstimates() const { return nutrientEstimates_; }
  const std::vector<double>& GetPercentEstimates() const { return percentEstimates_; }
  const orvRespondentColumns& GetRespondentColumns() const { return columns_; }

private:
  void Setup(const char* databasePath, const char* resultsPath, const char* detailPath,
             const char* recommendationsPath, orvProgressSink* progress, const orvRunReadings& readings);
  // The results and detail header names, each checked.
  void HeaderNames(TDictionary* dictionary, std::vector<std::string>& names, std::vector<std::string>& detail);
  void Set(int16_t ageGroup, int16_t sex, const ZdString& respondentID);
  void ZeroEstimateArray();
  // A daily food's contributions, its detail line appended to out.
  void CalcDailyEstimates(orvOutputBuffer& out, const float* values, int16_t count, const class TDailyFood& food,
                          bool checkFrequencyMissing);
  void CalcPercentEstimates();
  // Writes the detail lines gathered in memory by the writer of a run on one thread.
  void WritePendingDetail();
  // Releases everything; outputs are closed without reporting (the failure that led here goes on).
  void Free() noexcept;
  // Runs an operation; when it fails the writer is released before the failure goes on.
  template <class F>
  auto Releasing(const char* label, F&& body) -> decltype(body());

  std::vector<double> nutrientEstimates_;
  std::vector<double> percentEstimates_;
  // Shared with the line writers of the run's workers.
  std::shared_ptr<TORVDatabase> database_;
  int16_t ageGroup_ = -1;
  int16_t sex_ = -1;
  ZdString respondentID_;
  std::unique_ptr<ZdIO> resultsOutput_;
  std::unique_ptr<ZdIO> detailOutput_;
  bool writesDetail_ = false;
  // A line writer's buffers (null for the writer of the run, which writes its files).
  orvOutputBuffer* resultsLines_ = nullptr;
  orvOutputBuffer* detailLines_ = nullptr;

  // Taken from the dictionary with the header, so that no line looks anything up by name.
  orvRespondentColumns columns_;
  bool columnsGiven_ = false;
  std::vector<int16_t> outputOthers_;
  std::vector<std::string> otherNames_;
  int16_t idFirstColumn_ = 0;
  // The values of a daily food without a database food: all zero.
  std::vector<float> zeroRow_;
  // The current respondent's detail lines begin with this text (its ID and sex code, then a comma), made
  // at its first detail line.
  std::string detailStart_;
  bool detailStartMade_ = false;
  // Reused from line to line.
  std::string line_;
  // The detail lines of the writer of a run, not yet written (at most about kDetailPiece bytes).
  orvOutputBuffer detailPending_;
  ZdString text_;
};
