// The definition of the printable respondent reports: identifiers, introduction, the rows of the three
// estimate tables and the closing lines, with the database's nutrient names and the recommendations the
// rows are looked up in; stored in and read from the session file, and the writer of the respondent reports
// an analysis run produces from its results file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZdString.h"
#include "orvUtil.h"
#include "quRecommend.h"

class CSVFile;
class ZdFileRecord;
class orvDbFile;
struct orvDbReading;
struct orvIniReading;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;
class orvProgressSink;

// Runs body under the call-path convention of functions that pass titled errors on: an orvException gets
// the bare name ("LoadRecommendations"), any other ZdException the name followed by "()".
template <class F>
auto quTracedTitled(const char* name, const char* className, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (orvException& e) {
    e.AddCallpath(name, className, nullptr);
    throw;
  } catch (ZdException& e) {
    orvAddCallpath(e, name, className);
    throw;
  }
}

class TReportDat {
public:
  // The definition stored in a session: the nutrient names of the database and the recommendations are
  // loaded first, then the stored definition is read. A database that is missing, cannot be opened or is
  // no foods database leaves the names empty (GetNamesError says why), so a session keeps its stored
  // layout.
  TReportDat(ZdInputStreamInterface* pIO, const char* sDBFileName, const char* sRecFileName, int16_t version);
  // The standard layout for a database; a database that cannot be read is an error here.
  TReportDat(const char* sDBFileName, const char* sRecFileName);
  // The standard layout for the version of the database read before (by an earlier step of the same run).
  TReportDat(std::shared_ptr<const orvDbReading> database, const char* sRecFileName);
  // The same with the recommendations of a version of the Recommendations file read before.
  TReportDat(std::shared_ptr<const orvDbReading> database, const std::shared_ptr<const orvIniReading>& recommendations);
  TReportDat(const TReportDat&) = delete;
  TReportDat& operator=(const TReportDat&) = delete;
  virtual ~TReportDat();

  void Init();
  void Free();

  void WriteToSession(ZdOutputStreamInterface& stream) const;
  bool ReadFromSession(ZdInputStreamInterface& stream, int16_t version);

  // The database's nutrient names (its columns from the sixth on). When the file exists but cannot be
  // opened or read, the names stay empty (GetNamesError says why) unless bRaiseOpenFailure is set.
  void LoadNutrientNames(const char* sDBFileName, bool bRaiseOpenFailure = false);
  // The nutrient names of a version of the database read before, the one the run's results are made from.
  void LoadNutrientNames(const std::shared_ptr<const orvDbReading>& database);
  void LoadRecommendations(const char* sRecFileName);
  // The recommendations of a version of the Recommendations file read before.
  void LoadRecommendations(const std::shared_ptr<const orvIniReading>& recommendations);
  // The standard layout. Each table's rows are the nutrients the Recommendations file names for it, in the
  // database's column order: the daily table every nutrient with a section that is not a food group's alone
  // (one with "Pyramid" lines and neither "Daily" lines nor a Type), the percent table the nutrients typed
  // protein, carbohydrate and fat (in that order), the food-group table the columns whose section has
  // "Pyramid" lines. Where the file speaks of no row of a table (no file, or no section of that kind), the
  // table takes the positions of the databases the layout was first drawn up for; bNewest chooses their
  // food-group rows. A table left without a row is switched off.
  void TamberDefaults(bool bNewest);

  // The definition taken again from one reading of the foods database and of the Recommendations file (a
  // run's, or the files as they are now): every row keeps the nutrient it names, found by its exact name
  // (case included) among the database's columns wherever that column now lies, a name the database repeats
  // by its place among the columns of that name; its texts and calories per gram, the default line
  // and the energy nutrient come from the Recommendations reading (without one, from the recommendations
  // held). A row whose nutrient the database lacks, or whose repeated name the database now holds another
  // number of times (so that the row cannot be told apart), is refused (an orvException naming each such row
  // and the columns, and saying what to do), the definition left as it was; given leftOut, such rows are left
  // out instead and described there (those that cannot be told apart in notToldApart instead, when it is
  // given). Following the same two readings again changes nothing.
  void FollowReadings(const std::shared_ptr<const orvDbReading>& database,
                      const std::shared_ptr<const orvIniReading>& recommendations,
                      std::vector<std::string>* leftOut = nullptr, std::vector<std::string>* notToldApart = nullptr);

  void AddCell(int16_t index, RptSection table);
  // The recommendation of that name (upper-cased and trimmed), the one loaded last among equal names.
  const TRecommend* GetRecommend(const char* name) const;
  bool IsPercent(const ZdString& name) const;
  void ResetSelections();
  // Each part of the selections alone: the introduction lines, one table's rows, the information lines.
  void ClearIntroLines() { gpIntroText.clear(); }
  void ClearRows(RptSection table) { Table(table).clear(); }
  void ClearInfoLines() { gpInfo.clear(); }

  void SetIntroLine(int16_t index, const char* text);
  void SetInfoLine(int16_t index, const char* text);
  int16_t GetIntroNumLines() const { return static_cast<int16_t>(gpIntroText.size()); }
  const char* GetIntroLine(ZdString& out, int16_t i) const;
  int16_t GetInfoNumLines() const { return static_cast<int16_t>(gpInfo.size()); }
  const char* GetInfoLine(ZdString& out, int16_t i) const;
  int16_t GetNumNutrients() const { return static_cast<int16_t>(gpNutrientNames.size()); }
  // Why the nutrient names could not be loaded; empty when they were.
  const char* GetNamesError() const { return sNamesError.GetCString(); }
  const char* GetNutrientName(ZdString& out, int32_t i) const;

  int16_t GetDailyNumIncluded() const { return static_cast<int16_t>(gpDailyIncluded.size()); }
  int16_t GetPercentNumIncluded() const { return static_cast<int16_t>(gpPercentsIncluded.size()); }
  int16_t GetPyramidNumIncluded() const { return static_cast<int16_t>(gpPyramidsIncluded.size()); }
  int16_t GetDailyIndex(int16_t i) const;
  int16_t GetPercentIndex(int16_t i) const;
  int16_t GetPyramidIndex(int16_t i) const;
  // The rows themselves, for report writing and the options dialog.
  const std::vector<TIncludedCell>& GetDailyCells() const { return gpDailyIncluded; }
  const std::vector<TIncludedCell>& GetPercentCells() const { return gpPercentsIncluded; }
  const std::vector<TIncludedCell>& GetPyramidCells() const { return gpPyramidsIncluded; }

  const char* GetDailyCaption() const { return sDailyCaption.GetCString(); }
  const char* GetPercentCaption() const { return sPercentCaption.GetCString(); }
  const char* GetPyramidCaption() const { return sPyramidCaption.GetCString(); }
  const char* GetInfoCaption() const { return sInfoCaption.GetCString(); }
  void SetDailyCaption(const char* text) { sDailyCaption = text; }
  void SetPercentCaption(const char* text) { sPercentCaption = text; }
  void SetPyramidCaption(const char* text) { sPyramidCaption = text; }
  void SetInfoCaption(const char* text) { sInfoCaption = text; }

  const char* GetDBHeader() const { return sDBHeader.GetCString(); }
  const char* GetDefaultLine() const { return sDefaultLine.GetCString(); }
  int16_t GetEnergyIndex() const { return wEnergyIndex; }
  int16_t GetFirstNutrientColumn() const { return wFirstNutrientColumn; }
  int32_t GetNumRecommends() const { return static_cast<int32_t>(gpRecommends.size()); }

  // Writes one printable report per line of the results file into the report file (replaced), nothing at
  // all when no record was analysed. A cleared run flag of the progress sink stops the pass after the
  // current report with the orvQuestException "Analysis Canceled by User".
  void GenerateAllReports(const char* sReportFile, const char* sResultsFile, int iRecordsAnalysed,
                          orvProgressSink* pProgress);
  // Finds the results file's first nutrient column: the one after the columns an analysis writes before the
  // nutrients (counted by its layout, whatever the nutrients are named); -1 when the file is not laid out so.
  void LoadResNut1Index(CSVFile* pResultsFile);
  // One report (ended by its form feed) for the current record of the results file.
  void GenerateReport(ZdOutputStreamInterface& stream, const ZdFileRecord& record, const CSVFile& file);
  // A row line: the label cut to 26 characters and padded to 27, the value padded to 18, then the text.
  const std::string& SetReportLine(std::string_view label, std::string_view value, std::string_view text);

  // Switches the report options dialog reads and sets directly.
  bool bAge = false;
  bool bBirthDate = false;
  bool bQuestDate = false;
  bool bSex = false;
  bool bIntro = false;
  bool bDaily = false;
  bool bPercent = false;
  bool bPyramid = false;
  bool bInfo = false;

private:
  // An empty definition, to be filled (FollowReadings builds one apart).
  TReportDat() { Init(); }
  // Takes the header line and the nutrient names of the database read.
  void TakeNutrientNames(const orvDbFile& file);
  // Columns of the results file the identifier lines read (-1 when absent), found once per pass.
  struct ResultsColumns {
    int16_t sex = -1;
    int16_t age = -1;
    int16_t birthDate = -1;
    int16_t questDate = -1;
    int16_t count = 0;
    // The columns before the nutrients, by the layout an analysis writes; -1 when not laid out so.
    int16_t identifiers = -1;
  };

  void WriteIdentifiers(std::string& out, const ZdFileRecord& record) const;
  void WriteIntro(std::string& out) const;
  void WriteEstimates(std::string& out, const ZdFileRecord& record, const std::vector<TIncludedCell>& rows,
                      RptSection table);
  void WriteTitles(std::string& out, RptSection table);
  void WriteInfo(std::string& out) const;
  // Refuses a results file whose columns for the nutrients the reports show are not those nutrients' own.
  void CheckNutrientColumns(const CSVFile& results, const char* path) const;
  // An identifier column of the results by its name (any case), among the columns before the nutrients.
  int16_t IdentifierColumn(CSVFile& file, const char* name) const;
  // The results column of nutrient index, refused when it lies outside the results line.
  int16_t NutrientColumn(int32_t index) const;

  std::vector<TIncludedCell>& Table(RptSection table);
  static void ReadCells(std::vector<TIncludedCell>& cells, ZdInputStreamInterface& stream);
  static void WriteCells(const std::vector<TIncludedCell>& cells, ZdOutputStreamInterface& stream);

  // The header line of the database whose nutrient names (gpNutrientNames) the rows' indices count in; kept
  // in the session file, it gives a session read back the names its rows were chosen by.
  ZdString sDBHeader;
  // The foods database the nutrient names were read from (not kept in the session): messages name it.
  std::string sDBPath;
  std::vector<ZdString> gpIntroText;
  ZdString sDailyCaption;
  std::vector<TIncludedCell> gpDailyIncluded;
  ZdString sDefaultLine;
  std::vector<ZdString> gpNutrientNames;
  ZdString sNamesError;
  ZdString sPercentCaption;
  int16_t wEnergyIndex = -1;
  int16_t wFirstNutrientColumn = -1;
  std::vector<TIncludedCell> gpPercentsIncluded;
  ZdString sPyramidCaption;
  std::vector<TIncludedCell> gpPyramidsIncluded;
  ZdString sInfoCaption;
  std::vector<ZdString> gpInfo;
  // Sorted by name (quCompareRecommend); among equal names the one loaded last comes first.
  std::vector<std::unique_ptr<TRecommend>> gpRecommends;
  // The readings the definition last followed (FollowReadings), so that following them again is free.
  std::shared_ptr<const orvDbReading> followedDatabase_;
  std::shared_ptr<const orvIniReading> followedRecommendations_;

  // Report generation's working state: kept between reports so that writing one allocates nothing.
  ResultsColumns resultsColumns_;
  std::string sReportLine;
  std::string reportText_;
  std::string valueText_;
  std::string labelText_;
  ZdString textLine_;
};
