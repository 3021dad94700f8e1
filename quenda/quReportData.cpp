#include "quReportData.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "CSVFile.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdStream.h"
#include "ZdString.h"
#include "orvDatabase.h"
#include "orvDbFile.h"
#include "orvIniReading.h"
#include "orvProgress.h"
#include "orvResults.h"

namespace {

constexpr const char* kReportClass = "TReportDat";
// The nutrient names are loaded for the report options window, whose name their failures carry.
constexpr const char* kNamesClass = "TfrmReportOptions";
// The foods database's descriptive columns come before the nutrients.
constexpr int16_t kFirstNutrientField = 5;
// A stored row holds at least its index, its calories per gram and its line count.
constexpr int64_t kMinimumCellBytes = 6;

constexpr const char* kIntroduction[] = {
    "At the time you completed your ORV Questionnaire, we asked you to",
    "report usual frequencies and portion sizes over the past year.  Below you will",
    "see your results.  We have calculated your usual daily intake of nutrients and",
    "food groups, and provide you with the current recommended daily intakes for",
    "your age and gender.",
    "",
    "These nutrient and food group intakes are only as good as the accuracy of the",
    "information provided by you and the ability of the instrument to evaluate your",
    "diet.  Long dietary questionnaires ask individuals about many foods and portion",
    "sizes and cannot be done with complete accuracy.  Filling out the questionnaire",
    "requires a fair amount of averaging and remembering which can be difficult.",
    "Furthermore, it is possible that the questionnaire may not have asked you",
    "enough about your diet to reflect your true intake.  This is especially true if",
    "many of the foods that you eat were not listed on the questionnaire or if you",
    "prepare foods in special ways that we did not ask about.  In particular, the",
    "measurement of the number of calories you consume may not be accurate. However,",
    "in most cases, the information below provides a reasonable indication of your",
    "overall diet.",
};
constexpr int16_t kDailyRows[] = {0, 1, 7, 8, 2, 3, 4, 5, 6, 11, 13, 14, 15, 16, 17, 19, 18, 20, 21, 24, 23, 22, 25, 28, 27};
constexpr int16_t kPercentRows[] = {1, 7, 2};
constexpr int16_t kNewestPyramidRows[] = {52, 53, 55, 63, 66, 70, 80};
constexpr int16_t kOlderPyramidRows[] = {33, 36, 44, 47, 51, 60, 61};

// The databases whose food-group columns lie where the newest standard layout expects them.
bool IsNewestDatabase(const char* path) {
  std::string_view name(path ? path : "");
  // Paths kept by older sessions may still use the backslash.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return ZdEqualNoCase(name, "orv1_122403.csv") || ZdEqualNoCase(name, "orv1_081704.csv");
}

bool IsFolder(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

void CloseQuietly(CSVFile& file) noexcept {
  try {
    file.Close();
  } catch (...) {
    // The failure that led here is the one worth reporting.
  }
}

const char* LineAt(const std::vector<ZdString>& lines, int32_t i, ZdString& out) {
  if (i < 0 || static_cast<size_t>(i) >= lines.size())
    ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
  out = lines[static_cast<size_t>(i)];
  return out.GetCString();
}

int16_t IndexAt(const std::vector<TIncludedCell>& cells, int16_t i) {
  if (i < 0 || static_cast<size_t>(i) >= cells.size())
    ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(i));
  return cells[static_cast<size_t>(i)].GetIndex();
}

// The nutrient names of a database header line, read by the rule of every reader of the database; empty
// when the line is no header of a foods database.
std::vector<ZdString> NamesOfHeader(const ZdString& header) {
  std::vector<ZdString> names;
  if (header.IsEmpty()) return names;
  try {
    auto reading = std::make_shared<orvDbReading>();
    reading->bytes.assign(header.GetCString(), header.GetLength());
    reading->bytes += '\n';
    const orvDbFile file(std::move(reading));
    const int16_t fields = file.GetNumberOfFields();
    for (int16_t i = kFirstNutrientField; i < fields; ++i) names.emplace_back(file.GetFieldName(i).c_str());
  } catch (ZdException&) {
    names.clear();
  }
  return names;
}

// Where the nutrient at position index of madeWith lies among now: it is the k-th column of its exact name
// (case included), and so is the column it follows. When the name is repeated on either side and the two
// have not as many columns of it, no column can be told to be that nutrient's.
struct NutrientMatch {
  int32_t at = -1;          // its position among now; -1 when there is none
  int32_t madeCount = 0;    // columns of its name in madeWith
  int32_t rank = 0;         // which of them it is, from 0
  std::vector<int32_t> now;  // positions of the columns of its name in now
};

NutrientMatch FindNutrient(const std::vector<ZdString>& madeWith, int32_t index, const std::vector<ZdString>& now) {
  NutrientMatch match;
  const ZdString& wanted = madeWith[static_cast<size_t>(index)];
  int32_t k = 0;
  for (size_t i = 0; i < madeWith.size(); ++i) {
    if (madeWith[i] != wanted) continue;
    if (static_cast<int32_t>(i) < index) ++k;
    ++match.madeCount;
  }
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] == wanted) match.now.push_back(static_cast<int32_t>(i));
  match.rank = k;
  if (static_cast<int32_t>(match.now.size()) == match.madeCount) match.at = match.now[static_cast<size_t>(k)];
  return match;
}

// The foods database's column number (counted from 1) of a nutrient position.
int32_t DatabaseColumn(int32_t index) { return index + kFirstNutrientField + 1; }

// "columns 9 and 11", "column 9", "columns 9, 11 and 14".
std::string ColumnList(const std::vector<int32_t>& positions) {
  std::string text = positions.size() == 1 ? "column " : "columns ";
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) text += i + 1 == positions.size() ? " and " : ", ";
    text += std::to_string(DatabaseColumn(positions[i]));
  }
  return text;
}

// "1st", "2nd", "3rd", "4th", ... "11th", "21st".
std::string Ordinal(int32_t n) {
  const int32_t tens = n % 100;
  const char* end = tens >= 11 && tens <= 13 ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  return std::to_string(n) + end;
}

// The report options page a table's rows are chosen on.
const char* TablePage(RptSection table) {
  switch (table) {
    case rsDaily:
      return "Nutrient Intake";
    case rsPercent:
      return "Percent of Energy";
    case rsPyramid:
      return "Food Pyramid Servings";
  }
  return "";
}

void InsertLine(std::vector<ZdString>& lines, int16_t index, const char* text) {
  // A position past the end appends, so lines can be set in any order without a gap.
  const size_t at = index < 0 ? lines.size() : std::min(static_cast<size_t>(index), lines.size());
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), ZdString(text));
}

}  // namespace

TReportDat::TReportDat(ZdInputStreamInterface* pIO, const char* sDBFileName, const char* sRecFileName,
                       int16_t version) {
  ZdTraced("TReportDat(ZdIO *pIO, sDBFileName, sRecFileName)", kReportClass, [&] {
    if (!pIO) ZdGenerateException("Invalid stream passed to TReportDat.", kReportClass);
    Init();
    // A database that has moved, cannot be opened or is no foods database leaves the names empty and
    // says why: the stored layout is read all the same, and saved back as it was.
    try {
      LoadNutrientNames(sDBFileName, true);
    } catch (ZdException& e) {
      gpNutrientNames.clear();
      sNamesError = e.GetErrorMessage();
    }
    // The Recommendations file is the preferences', not the session's: one that cannot be read now (or does
    // not go with the database) leaves the stored rows and texts as they are, and is refused, naming it, where
    // it is used (Execute, Report Options).
    try {
      LoadRecommendations(sRecFileName);
    } catch (ZdException&) {
      gpRecommends.clear();
      sDefaultLine.Clear();
    }
    ReadFromSession(*pIO, version);
    // The rows count their nutrients in the database the definition was made with, whose header the session
    // keeps: those names go with them, whatever the database file holds now. A run follows them by name.
    if (std::vector<ZdString> madeWith = NamesOfHeader(sDBHeader); !madeWith.empty())
      gpNutrientNames = std::move(madeWith);
  });
}

TReportDat::TReportDat(const char* sDBFileName, const char* sRecFileName) {
  quTracedTitled("TReportDat", kReportClass, [&] {
    Init();
    LoadNutrientNames(sDBFileName, true);
    if (sRecFileName) LoadRecommendations(sRecFileName);
    TamberDefaults(IsNewestDatabase(sDBFileName));
  });
}

TReportDat::TReportDat(std::shared_ptr<const orvDbReading> database, const char* sRecFileName) {
  quTracedTitled("TReportDat", kReportClass, [&] {
    Init();
    LoadNutrientNames(database);
    if (sRecFileName) LoadRecommendations(sRecFileName);
    TamberDefaults(IsNewestDatabase(database->path.c_str()));
  });
}

TReportDat::TReportDat(std::shared_ptr<const orvDbReading> database,
                       const std::shared_ptr<const orvIniReading>& recommendations) {
  quTracedTitled("TReportDat", kReportClass, [&] {
    Init();
    LoadNutrientNames(database);
    LoadRecommendations(recommendations);
    TamberDefaults(IsNewestDatabase(database->path.c_str()));
  });
}

TReportDat::~TReportDat() { Free(); }

void TReportDat::Init() {
  bAge = bBirthDate = bQuestDate = bSex = false;
  bIntro = bDaily = bPercent = bPyramid = bInfo = false;
  sDBHeader.Clear();
  sDailyCaption.Clear();
  sDefaultLine.Clear();
  sPercentCaption.Clear();
  sPyramidCaption.Clear();
  sInfoCaption.Clear();
  sNamesError.Clear();
  wEnergyIndex = -1;
  wFirstNutrientColumn = -1;
  gpIntroText.clear();
  gpDailyIncluded.clear();
  gpNutrientNames.clear();
  gpPercentsIncluded.clear();
  gpPyramidsIncluded.clear();
  gpInfo.clear();
  gpRecommends.clear();
  followedDatabase_.reset();
  followedRecommendations_.reset();
}

void TReportDat::Free() {
  ResetSelections();
  gpNutrientNames.clear();
  gpRecommends.clear();
}

void TReportDat::WriteToSession(ZdOutputStreamInterface& stream) const {
  ZdTraced("WriteToSession()", kReportClass, [&] {
    sDBHeader.Write(stream);
    stream.WriteBool(bIntro);
    quWriteLines(gpIntroText, stream);
    stream.WriteBool(bDaily);
    sDailyCaption.Write(stream);
    WriteCells(gpDailyIncluded, stream);
    stream.WriteBool(bPercent);
    sPercentCaption.Write(stream);
    stream.WriteShort(wEnergyIndex);
    WriteCells(gpPercentsIncluded, stream);
    stream.WriteBool(bPyramid);
    sPyramidCaption.Write(stream);
    WriteCells(gpPyramidsIncluded, stream);
    stream.WriteBool(bInfo);
    sInfoCaption.Write(stream);
    quWriteLines(gpInfo, stream);
    stream.WriteBool(bAge);
    stream.WriteBool(bBirthDate);
    stream.WriteBool(bQuestDate);
    stream.WriteBool(bSex);
  });
}

bool TReportDat::ReadFromSession(ZdInputStreamInterface& stream, int16_t version) {
  return ZdTraced("ReadFromSession()", kReportClass, [&] {
    sDBHeader.Read(stream);
    bIntro = stream.ReadBool();
    quReadLines(gpIntroText, stream);
    bDaily = stream.ReadBool();
    sDailyCaption.Read(stream);
    ReadCells(gpDailyIncluded, stream);
    bPercent = stream.ReadBool();
    sPercentCaption.Read(stream);
    wEnergyIndex = stream.ReadShort();
    ReadCells(gpPercentsIncluded, stream);
    bPyramid = stream.ReadBool();
    sPyramidCaption.Read(stream);
    ReadCells(gpPyramidsIncluded, stream);
    bInfo = stream.ReadBool();
    sInfoCaption.Read(stream);
    quReadLines(gpInfo, stream);
    // The identifier switches came with version 2 of the session file.
    if (version > 1) {
      bAge = stream.ReadBool();
      bBirthDate = stream.ReadBool();
      bQuestDate = stream.ReadBool();
      bSex = stream.ReadBool();
    }
    return true;
  });
}

void TReportDat::ReadCells(std::vector<TIncludedCell>& cells, ZdInputStreamInterface& stream) {
  ZdTraced("ReadCells()", kReportClass, [&] {
    const int16_t count = stream.ReadShort();
    const int64_t remaining = stream.GetRemainingBytes();
    if (count < 0 || (remaining >= 0 && count * kMinimumCellBytes > remaining))
      ZdGenerateException("Invalid number of report rows (%d) in the stream", kReportClass, static_cast<int>(count));
    cells.reserve(cells.size() + static_cast<size_t>(count));
    for (int16_t i = 0; i < count; ++i) {
      TIncludedCell cell;
      cell.ReadIncludedCell(stream);
      cells.push_back(std::move(cell));
    }
  });
}

void TReportDat::WriteCells(const std::vector<TIncludedCell>& cells, ZdOutputStreamInterface& stream) {
  ZdTraced("WriteCells()", kReportClass, [&] {
    if (cells.size() > static_cast<size_t>(INT16_MAX))
      ZdGenerateException("Cannot write %d report rows; at most %d fit in a session file", kReportClass,
                          static_cast<int>(cells.size()), static_cast<int>(INT16_MAX));
    stream.WriteShort(static_cast<int16_t>(cells.size()));
    for (const TIncludedCell& cell : cells) cell.WriteIncludedCell(stream);
  });
}

void TReportDat::LoadNutrientNames(const char* sDBFileName, bool bRaiseOpenFailure) {
  ZdTraced("LoadNutrientNames()", kNamesClass, [&] {
    const char* path = sDBFileName ? sDBFileName : "";
    followedDatabase_.reset();
    gpNutrientNames.clear();
    sNamesError.Clear();
    if (!ZdIOInterface::Exists(path))
      ZdGenerateException("Database file does not exist.\nFile:  %s", kNamesClass, path);

    // The names are read as the analysis reads them (blanks, tabs and quotes around them left out), so that
    // they meet the results' columns and the Recommendations file's sections; the file is read once.
    std::unique_ptr<orvDbFile> file;
    try {
      file = std::make_unique<orvDbFile>(path);
    } catch (ZdException& e) {
      if (bRaiseOpenFailure) throw;
      sNamesError = e.GetErrorMessage();
      return;
    }
    TakeNutrientNames(*file);
  });
}

void TReportDat::LoadNutrientNames(const std::shared_ptr<const orvDbReading>& database) {
  ZdTraced("LoadNutrientNames()", kNamesClass, [&] {
    if (!database) ZdGenerateException("No reading of the foods database was given", kNamesClass);
    followedDatabase_.reset();
    gpNutrientNames.clear();
    sNamesError.Clear();
    TakeNutrientNames(orvDbFile(database));
  });
}

void TReportDat::TakeNutrientNames(const orvDbFile& file) {
  followedDatabase_.reset();
  sDBPath = file.GetPath();
  sDBHeader = std::string(file.GetHeaderLine()).c_str();
  const int16_t fields = file.GetNumberOfFields();
  if (fields <= kFirstNutrientField)
    ZdGenerateException("File is not a valid Quenda Food Database.\nFile:  %s", kNamesClass, file.GetPath().c_str());
  gpNutrientNames.reserve(static_cast<size_t>(fields - kFirstNutrientField));
  for (int16_t i = kFirstNutrientField; i < fields; ++i) gpNutrientNames.emplace_back(file.GetFieldName(i).c_str());
}

void TReportDat::LoadRecommendations(const char* sRecFileName) {
  quTracedTitled("LoadRecommendations", kReportClass, [&] {
    // A folder of that name is no file either (the check of the preferences' file says so).
    if (!sRecFileName || !ZdIOInterface::Exists(sRecFileName) || IsFolder(sRecFileName)) return;
    LoadRecommendations(orvIniReading::Read(sRecFileName));
  });
}

void TReportDat::LoadRecommendations(const std::shared_ptr<const orvIniReading>& recommendations) {
  quTracedTitled("LoadRecommendations", kReportClass, [&] {
    if (!recommendations) ZdGenerateException("No reading of the Recommendations file was given", kReportClass);
    followedRecommendations_.reset();
    const ZdIniFile& ini = *recommendations->sections;
    const int32_t sections = ini.GetNumSections();
    if (sections == 0) return;

    const int32_t defaultIndex = ini.GetSectionIndex("Default Recommendation");
    sDefaultLine = defaultIndex < 0 ? "" : ini.GetSection(defaultIndex)->GetString("Default Line", "");

    // Upper-cased once, as sections are matched against every name.
    std::vector<ZdString> upperNames(gpNutrientNames);
    for (ZdString& name : upperNames) name.ToUpper();

    bool matched = false;
    for (int32_t i = 0; i < sections; ++i) {
      const ZdIniSection* section = ini.GetSection(i);
      std::string_view name(section->GetName());
      if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
      if (ZdEqualNoCase(name, "Default Recommendation") || section->GetNumLines() == 0) continue;

      auto recommend = std::make_unique<TRecommend>();
      recommend->LoadRecommend(section);
      const TRecommend* key = recommend.get();
      // Before every recommendation of the same name, so the one loaded last is the one found.
      auto at = std::lower_bound(gpRecommends.begin(), gpRecommends.end(), key,
                                 [](const std::unique_ptr<TRecommend>& element, const TRecommend* wanted) {
                                   const TRecommend* held = element.get();
                                   return quCompareRecommend(&held, &wanted) < 0;
                                 });
      gpRecommends.insert(at, std::move(recommend));
      if (!matched)
        matched = std::find(upperNames.begin(), upperNames.end(), key->GetName()) != upperNames.end();
    }
    // Without nutrient names (a database that could not be read) there is nothing to match against; the
    // stored layout of a session is kept then.
    if (!matched && !gpNutrientNames.empty()) {
      const std::string text =
          "Food and Nutrient Database file does not match Recommendations INI file.\n\nFoods database:\n    " +
          sDBPath + "\nRecommendations file:\n    " + recommendations->path +
          "\n\nNo section of the Recommendations file is named like a nutrient of the foods database (one of its "
          "columns from the sixth on; case aside).\nPlease change one of these files before executing an analysis "
          "or changing report options: the Recommendations file is chosen in File > Preferences..., the foods "
          "database in the main window.";
      ThrowOrvException(text.c_str(), kReportClass, "Error in Recommendations");
    }
    // The energy nutrient by the rule the analysis reads it by; a file that gives two readings of it names
    // none here (a run refuses it, saying why).
    if (!gpNutrientNames.empty())
      wEnergyIndex = orvNutrientTypes::Read(gpNutrientNames, recommendations.get(), sDBPath.c_str(), false).energyIndex;
  });
}

void TReportDat::TamberDefaults(bool bNewest) {
  ZdTraced("TamberDefaults()", kReportClass, [&] {
    bIntro = true;
    gpIntroText.clear();
    for (const char* line : kIntroduction) gpIntroText.emplace_back(line);

    // What the Recommendations file says of each nutrient: its section (the one the rows take their texts
    // from), and so its kind and the tables it has lines for.
    std::vector<const TRecommend*> sections(gpNutrientNames.size(), nullptr);
    for (size_t i = 0; i < sections.size(); ++i) sections[i] = GetRecommend(gpNutrientNames[i].GetCString());
    // A section with "Pyramid" lines and neither "Daily" lines nor a Type is a food group's.
    const auto foodGroup = [](const TRecommend& section) {
      return section.GetNumPyramidLines() > 0 && section.GetNumDailyLines() == 0 && section.GetType() == rtOther;
    };
    // Whether the file speaks of the table at all: then its rows are the ones it names, none if it names none
    // of this database's columns; otherwise the table keeps the positions.
    bool anyPyramid = false;
    for (const auto& section : gpRecommends)
      if (section->GetNumPyramidLines() > 0) anyPyramid = true;
    const auto chosen = [&](auto&& wanted) {
      std::vector<int16_t> rows;
      for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i] && wanted(*sections[i])) rows.push_back(static_cast<int16_t>(i));
      return rows;
    };

    bDaily = true;
    sDailyCaption = "Your intake of nutrients";
    std::vector<int16_t> dailyRows = chosen([&](const TRecommend& section) { return !foodGroup(section); });
    if (dailyRows.empty()) dailyRows.assign(std::begin(kDailyRows), std::end(kDailyRows));
    for (int16_t row : dailyRows) AddCell(row, rsDaily);
    bDaily = !gpDailyIncluded.empty();

    bPercent = true;
    sPercentCaption = "Your percentage of energy (calories) from protein, carbohydrate, and fat";
    // The nutrients the Recommendations file gives these types, in the caption's order.
    std::vector<int16_t> percentRows;
    for (RecommendType type : {rtProtein, rtCarbohydrate, rtFat})
      for (int16_t row : chosen([&](const TRecommend& section) { return section.GetType() == type; }))
        percentRows.push_back(row);
    if (percentRows.empty()) percentRows.assign(std::begin(kPercentRows), std::end(kPercentRows));
    for (int16_t row : percentRows) AddCell(row, rsPercent);
    bPercent = !gpPercentsIncluded.empty();

    bPyramid = true;
    sPyramidCaption = "Your servings of food groups (based on the food guide pyramid serving sizes)";
    if (anyPyramid) {
      for (int16_t row : chosen([](const TRecommend& section) { return section.GetNumPyramidLines() > 0; }))
        AddCell(row, rsPyramid);
    } else {
      for (int16_t row : bNewest ? kNewestPyramidRows : kOlderPyramidRows) AddCell(row, rsPyramid);
    }
    bPyramid = !gpPyramidsIncluded.empty();

    bInfo = false;
  });
}

void TReportDat::FollowReadings(const std::shared_ptr<const orvDbReading>& database,
                                const std::shared_ptr<const orvIniReading>& recommendations,
                                std::vector<std::string>* leftOut, std::vector<std::string>* notToldApart) {
  quTracedTitled("FollowReadings", kReportClass, [&] {
    if (!database) ZdGenerateException("No reading of the foods database was given", kReportClass);
    if (database == followedDatabase_ && recommendations && recommendations == followedRecommendations_) return;

    // The definition as the readings give it is made apart: a refusal leaves this one as it was.
    TReportDat fresh;
    fresh.TakeNutrientNames(orvDbFile(database));
    if (recommendations) {
      fresh.LoadRecommendations(recommendations);
      // Energy and the nutrients' kinds by the one rule the analysis's results follow too; a file that gives
      // two readings of them is refused, as the run refuses it.
      fresh.wEnergyIndex =
          orvNutrientTypes::Read(fresh.gpNutrientNames, recommendations.get(), database->path.c_str()).energyIndex;
    }

    // Each row's nutrient, by name, among the database's columns now: a repeated name by its place among
    // the columns of that name.
    struct Row {
      RptSection table;
      int32_t index;
    };
    std::vector<Row> rows;
    std::vector<std::string> missing;
    std::vector<std::string> untold;
    // A definition that knows no names of its own (stored without a database header, its database unread)
    // can only count its rows in the database read now.
    const std::vector<ZdString>& madeWith = gpNutrientNames.empty() ? fresh.gpNutrientNames : gpNutrientNames;
    for (RptSection table : {rsDaily, rsPercent, rsPyramid}) {
      const std::vector<TIncludedCell>& cells = Table(table);
      for (size_t r = 0; r < cells.size(); ++r) {
        const int16_t index = cells[r].GetIndex();
        const bool named = index >= 0 && static_cast<size_t>(index) < madeWith.size();
        const NutrientMatch match = named ? FindNutrient(madeWith, index, fresh.gpNutrientNames) : NutrientMatch();
        if (match.at >= 0) {
          rows.push_back({table, match.at});
          continue;
        }
        std::string what = named ? std::string(madeWith[static_cast<size_t>(index)].GetCString())
                                 : "row " + std::to_string(r + 1) + " (it names no nutrient)";
        what.append(" (").append(TablePage(table)).append(")");
        if (match.now.empty()) {
          missing.push_back(std::move(what));
          continue;
        }
        // The name is repeated, and the database now holds another number of columns of it: the row was the
        // k-th of its name, which this database cannot say.
        const size_t nowCount = match.now.size();
        what.append(": chosen as column ")
            .append(std::to_string(DatabaseColumn(index)))
            .append(match.madeCount > 1 ? ", the " + Ordinal(match.rank + 1) + " of " +
                                              std::to_string(match.madeCount) + " columns named so"
                                        : ", the only column named so")
            .append("; this database has ")
            .append(static_cast<int32_t>(nowCount) < match.madeCount ? "only " : "")
            .append(std::to_string(nowCount))
            .append(nowCount == 1 ? " column named so (" : " columns named so (")
            .append(ColumnList(match.now))
            .append(")");
        untold.push_back(std::move(what));
      }
    }
    if ((!missing.empty() || !untold.empty()) && !leftOut) {
      std::string text = "The respondent reports of this session show nutrients that the foods database\n\n    ";
      text.append(database->path).append("\n\n");
      if (!missing.empty()) {
        text.append("has no column for:\n");
        for (const std::string& what : missing) text.append("\n    ").append(what);
        text.append("\n\n");
      }
      if (!untold.empty()) {
        text.append(missing.empty() ? "" : "and ")
            .append("holds another number of columns of one name, so that these rows cannot be told apart:\n");
        for (const std::string& what : untold) text.append("\n    ").append(what);
        text.append("\n\n");
      }
      text.append(
          "Choose the rows of the reports for this database with Options > Report Options..., or select the "
          "foods database the session was made with.");
      ThrowOrvException(text.c_str(), kReportClass,
                        missing.empty() ? "Report Rows Not Told Apart" : "Report Rows Not In The Foods Database");
    }
    if (leftOut) {
      leftOut->insert(leftOut->end(), missing.begin(), missing.end());
      std::vector<std::string>& untoldOut = notToldApart ? *notToldApart : *leftOut;
      untoldOut.insert(untoldOut.end(), untold.begin(), untold.end());
    }

    if (!recommendations) {
      // The recommendations held stay; the energy nutrient is found again by its name.
      fresh.gpRecommends = std::move(gpRecommends);
      fresh.sDefaultLine = sDefaultLine;
      if (wEnergyIndex >= 0 && static_cast<size_t>(wEnergyIndex) < madeWith.size())
        fresh.wEnergyIndex = static_cast<int16_t>(FindNutrient(madeWith, wEnergyIndex, fresh.gpNutrientNames).at);
    }
    // The rows in their order, each with the texts and calories per gram the recommendations give it now.
    for (const Row& row : rows) fresh.AddCell(static_cast<int16_t>(row.index), row.table);

    sDBHeader = fresh.sDBHeader;
    gpNutrientNames = std::move(fresh.gpNutrientNames);
    sNamesError.Clear();
    gpRecommends = std::move(fresh.gpRecommends);
    sDefaultLine = fresh.sDefaultLine;
    wEnergyIndex = fresh.wEnergyIndex;
    gpDailyIncluded = std::move(fresh.gpDailyIncluded);
    gpPercentsIncluded = std::move(fresh.gpPercentsIncluded);
    gpPyramidsIncluded = std::move(fresh.gpPyramidsIncluded);
    followedDatabase_ = database;
    followedRecommendations_ = recommendations;
  });
}

std::vector<TIncludedCell>& TReportDat::Table(RptSection table) {
  switch (table) {
    case rsDaily:
      return gpDailyIncluded;
    case rsPercent:
      return gpPercentsIncluded;
    case rsPyramid:
      return gpPyramidsIncluded;
  }
  ZdGenerateException("Invalid report table %d.", kReportClass, static_cast<int>(table));
}

void TReportDat::AddCell(int16_t index, RptSection table) {
  ZdTraced("AddCell()", kReportClass, [&] {
    if (index < 0 || static_cast<size_t>(index) >= gpNutrientNames.size()) return;
    std::vector<TIncludedCell>& cells = Table(table);
    TIncludedCell cell;
    const TRecommend* recommend = GetRecommend(gpNutrientNames[static_cast<size_t>(index)].GetCString());
    if (recommend) {
      cell.SetCell(index, recommend, table, sDefaultLine.GetCString());
    } else {
      cell.SetCell(index, table, sDefaultLine.GetCString());
    }
    cells.push_back(std::move(cell));
  });
}

namespace {

// The first recommendation (the one loaded last) of exactly that name, or none.
const TRecommend* FindRecommend(const std::vector<std::unique_ptr<TRecommend>>& recommends, const char* name) {
  auto at = std::lower_bound(recommends.begin(), recommends.end(), name,
                             [](const std::unique_ptr<TRecommend>& element, const char* wanted) {
                               return std::strcmp(element->GetName().GetCString(), wanted) < 0;
                             });
  if (at == recommends.end() || std::strcmp((*at)->GetName().GetCString(), name) != 0) return nullptr;
  return at->get();
}

}  // namespace

const TRecommend* TReportDat::GetRecommend(const char* name) const {
  ZdString key(name ? name : "");
  key.ToUpper();
  key.Deblank();
  return FindRecommend(gpRecommends, key.GetCString());
}

bool TReportDat::IsPercent(const ZdString& name) const {
  ZdString key(name);
  key.ToUpper();
  const TRecommend* recommend = FindRecommend(gpRecommends, key.GetCString());
  if (!recommend) return false;
  const RecommendType type = recommend->GetType();
  return type == rtProtein || type == rtFat || type == rtCarbohydrate || type == rtAlcohol;
}

void TReportDat::ResetSelections() {
  gpIntroText.clear();
  gpDailyIncluded.clear();
  gpPercentsIncluded.clear();
  gpPyramidsIncluded.clear();
  gpInfo.clear();
}

void TReportDat::SetIntroLine(int16_t index, const char* text) {
  ZdTraced("SetIntroLine()", kReportClass, [&] { InsertLine(gpIntroText, index, text); });
}

void TReportDat::SetInfoLine(int16_t index, const char* text) {
  ZdTraced("SetInfoLine()", kReportClass, [&] { InsertLine(gpInfo, index, text); });
}

const char* TReportDat::GetIntroLine(ZdString& out, int16_t i) const {
  return ZdTraced("GetIntroLine()", kReportClass, [&] { return LineAt(gpIntroText, i, out); });
}

const char* TReportDat::GetInfoLine(ZdString& out, int16_t i) const {
  return ZdTraced("GetInfoLine()", kReportClass, [&] { return LineAt(gpInfo, i, out); });
}

const char* TReportDat::GetNutrientName(ZdString& out, int32_t i) const {
  return ZdTraced("GetNutrientName()", kReportClass, [&] {
    if (i < 0 || static_cast<size_t>(i) >= gpNutrientNames.size())
      ZdGenerateException("Index out of bounds or array uninitialized.", kReportClass);
    out = gpNutrientNames[static_cast<size_t>(i)];
    return out.GetCString();
  });
}

int16_t TReportDat::GetDailyIndex(int16_t i) const {
  return ZdTraced("GetDailyIndex()", kReportClass, [&] { return IndexAt(gpDailyIncluded, i); });
}

int16_t TReportDat::GetPercentIndex(int16_t i) const {
  return ZdTraced("GetPercentIndex()", kReportClass, [&] { return IndexAt(gpPercentsIncluded, i); });
}

int16_t TReportDat::GetPyramidIndex(int16_t i) const {
  return ZdTraced("GetPyramidIndex()", kReportClass, [&] { return IndexAt(gpPyramidsIncluded, i); });
}

// ---------------------------------------------------------------------------------------------------
// Respondent reports

namespace {

// The unit name that "Invalid position for nutrient" carries in place of a class.
constexpr const char* kReportUnit = "quReportData";
constexpr const char* kCanceled = "Analysis Canceled by User";
constexpr size_t kLabelWidth = 26;
constexpr size_t kLabelColumn = 27;
constexpr size_t kValueColumn = 18;
constexpr size_t kIdLineWidth = 70;
// Identifier texts are read as the record layer's alpha values: at most 253 characters.
constexpr uint32_t kIdentifierBuffer = 254;

constexpr const char* kCrLf = "\r\n";

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append(kCrLf);
}

// A value as the report prints it: six decimals, cut (not rounded) after the first decimal, and without
// that decimal once the text is longer than 4 characters ("123.9" -> "123").
void FormatValue(std::string& out, float value) {
  char buffer[128];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string_view text(buffer, result.ec == std::errc() ? static_cast<size_t>(result.ptr - buffer) : 0);
  const size_t point = text.find('.');
  if (point == std::string_view::npos) {
    out.assign(text);
    return;
  }
  text = text.substr(0, std::min(text.size(), point + 2));
  if (text.size() > 4) text = text.substr(0, point);
  out.assign(text);
}

// The first letters of a label, at most width of them: the bytes they take and how many letters they are. A
// label that is valid UTF-8 counts its letters (code points); any other text counts bytes.
struct LabelCut {
  size_t bytes = 0;
  size_t letters = 0;
};

LabelCut CutLabel(std::string_view label, size_t width) {
  // The length of the UTF-8 sequence starting at i, or 0 when the bytes there are none.
  const auto sequence = [&](size_t i) -> size_t {
    const auto lead = static_cast<unsigned char>(label[i]);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > label.size() || (length == 2 && lead < 0xC2)) return 0;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(label[i + k]) & 0xC0) != 0x80) return 0;
    return length;
  };
  bool utf8 = true;
  for (size_t i = 0; i < label.size() && utf8;) {
    const size_t length = sequence(i);
    utf8 = length > 0;
    i += length;
  }
  LabelCut cut;
  if (!utf8) {
    cut.bytes = cut.letters = std::min(label.size(), width);
    return cut;
  }
  while (cut.bytes < label.size() && cut.letters < width) {
    cut.bytes += sequence(cut.bytes);
    ++cut.letters;
  }
  return cut;
}

bool IsSodium(std::string_view name) {
  constexpr std::string_view kSodium = "SODIUM";
  return name.size() >= kSodium.size() && ZdEqualNoCase(name.substr(0, kSodium.size()), kSodium);
}


}  // namespace

const std::string& TReportDat::SetReportLine(std::string_view label, std::string_view value, std::string_view text) {
  sReportLine.clear();
  // A label in UTF-8 is cut and padded by its letters, never inside one; other text by its bytes.
  const LabelCut cut = CutLabel(label, kLabelWidth);
  sReportLine.append(label.substr(0, cut.bytes));
  sReportLine.append(kLabelColumn - cut.letters, ' ');
  sReportLine.append(value);
  // A value wider than its column pushes the text along rather than being cut.
  if (value.size() < kValueColumn) sReportLine.append(kValueColumn - value.size(), ' ');
  sReportLine.append(text);
  return sReportLine;
}

void TReportDat::LoadResNut1Index(CSVFile* pResultsFile) {
  ZdTraced("LoadResNut1Index()", kNamesClass, [&] {
    if (!pResultsFile) ZdGenerateException("Error Calling LoadResNut1Index", kNamesClass);
    const int16_t fields = pResultsFile->GetNumFields();
    if (fields <= 0) ZdGenerateException("Error calling LoadResNut1Index", kNamesClass);
    // The nutrients follow the columns the analysis writes before them, counted by its layout: a nutrient may
    // be named like one of those columns.
    std::vector<std::string_view> names;
    names.reserve(static_cast<size_t>(fields));
    for (int16_t i = 0; i < fields; ++i) names.emplace_back(pResultsFile->FieldGetInfo(i)->GetName());
    const int32_t identifiers = orvResultsIdentifierCount(names);
    wFirstNutrientColumn = identifiers >= 0 && identifiers < fields ? static_cast<int16_t>(identifiers) : int16_t{-1};
    resultsColumns_.identifiers = static_cast<int16_t>(identifiers);
  });
}

void TReportDat::CheckNutrientColumns(const CSVFile& results, const char* path) const {
  ZdTraced("CheckNutrientColumns()", kReportClass, [&] {
    // The nutrients the tables switched on show, and the energy their percents are worked out from.
    std::vector<bool> shown(gpNutrientNames.size(), false);
    bool any = false;
    auto show = [&](int32_t index) {
      if (index < 0 || static_cast<size_t>(index) >= shown.size()) return;
      shown[static_cast<size_t>(index)] = true;
      any = true;
    };
    if (bDaily)
      for (const TIncludedCell& row : gpDailyIncluded) show(row.GetIndex());
    if (bPercent && !gpPercentsIncluded.empty()) {
      for (const TIncludedCell& row : gpPercentsIncluded) show(row.GetIndex());
      show(wEnergyIndex);
    }
    if (bPyramid)
      for (const TIncludedCell& row : gpPyramidsIncluded) show(row.GetIndex());
    if (!any) return;
    if (resultsColumns_.identifiers < 0)
      ZdGenerateException(
          "The results file\n\n    %s\n\ndoes not begin with the columns an analysis writes before the nutrients "
          "(\"Respondent ID\", \"Record Number\", ..., \"Num Size Scanning Errors\"): the reports cannot tell "
          "which of its columns holds which nutrient.",
          kReportClass, path ? path : "");
    // Each nutrient shown has its own column in the results, of its own name: a results file not written from
    // the foods database the rows were chosen in is refused rather than read by position.
    const int16_t fields = results.GetNumFields();
    for (size_t k = 0; k < shown.size(); ++k) {
      if (!shown[k]) continue;
      const int32_t column = resultsColumns_.identifiers + static_cast<int32_t>(k);
      // A column past the line's end is refused where the row is written ("Invalid position for nutrient").
      if (column >= fields) continue;
      const char* expected = gpNutrientNames[k].GetCString();
      const char* found = results.FieldGetInfo(column)->GetName();
      if (std::strcmp(found, expected) == 0) continue;
      std::string text = "The respondent reports show the nutrient \"";
      text.append(expected).append("\" (column ").append(std::to_string(DatabaseColumn(static_cast<int32_t>(k))));
      text.append(" of the foods database), but column ").append(std::to_string(column + 1));
      text.append(" of the results file\n\n    ").append(path ? path : "").append("\n\n");
      text.append("is \"").append(found).append("\"");
      text.append(": the results were not written from the foods database the report rows follow.");
      ZdGenerateException("%s", kReportClass, text.c_str());
    }
  });
}

int16_t TReportDat::IdentifierColumn(CSVFile& file, const char* name) const {
  // Among the columns before the nutrients where the results are laid out as an analysis writes them: a
  // nutrient named "Sex" is no sex.
  if (resultsColumns_.identifiers < 0) return GetFieldNumber(&file, name);
  for (int16_t i = 0; i < resultsColumns_.identifiers; ++i)
    if (ZdEqualNoCase(file.FieldGetInfo(i)->GetName(), name)) return i;
  return -1;
}

int16_t TReportDat::NutrientColumn(int32_t index) const {
  const int32_t column = static_cast<int32_t>(wFirstNutrientColumn) + index;
  if (wFirstNutrientColumn < 0 || index < 0 || column >= resultsColumns_.count)
    ZdGenerateException("Invalid position for nutrient", kReportUnit);
  return static_cast<int16_t>(column);
}

void TReportDat::GenerateAllReports(const char* sReportFile, const char* sResultsFile, int iRecordsAnalysed,
                                    orvProgressSink* pProgress) {
  try {
    orvTraced("GenerateAllReports", kReportClass, [&] {
      if (iRecordsAnalysed <= 0) return;
      if (pProgress) {
        pProgress->SetRange(0, iRecordsAnalysed);
        pProgress->SetPosition(0);
        pProgress->SetStatusText("Generating respondent reports, please wait...");
      }

      CSVFile results(',', '"', nullptr, nullptr);
      ZdIO report;
      try {
        results.GuessOpen(sResultsFile ? sResultsFile : "", ZDIO_OPEN_READ, true);
        LoadResNut1Index(&results);
        resultsColumns_.count = results.GetNumFields();
        resultsColumns_.sex = IdentifierColumn(results, "Sex");
        resultsColumns_.age = IdentifierColumn(results, "Age");
        resultsColumns_.birthDate = IdentifierColumn(results, "Birth Date");
        resultsColumns_.questDate = IdentifierColumn(results, "Questionnaire Date");
        CheckNutrientColumns(results, sResultsFile);

        const char* reportPath = sReportFile ? sReportFile : "";
        if (ZdIOInterface::Exists(reportPath)) ZdIOInterface::Delete(reportPath);
        report.Open(reportPath, ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);

        for (int32_t line = results.GotoFirstRecord(nullptr); line && !orvIsCancelled(pProgress);
             line = results.NextRecord(nullptr)) {
          if (pProgress) pProgress->Step();
          GenerateReport(report, *results.GetCurrentRecord(), results);
        }
        report.Close();
        results.Close();
      } catch (...) {
        CloseQuietly(results);
        // The report file's own destructor closes it without raising.
        throw;
      }
      if (orvIsCancelled(pProgress)) ThrowQuestException(kCanceled, kReportClass);
    });
  } catch (orvQuestException& e) {
    e.SetRecordNumber(iRecordsAnalysed);
    throw;
  }
}

void TReportDat::GenerateReport(ZdOutputStreamInterface& stream, const ZdFileRecord& record, const CSVFile&) {
  orvTraced("GenerateReport", kReportClass, [&] {
    reportText_.clear();
    WriteIdentifiers(reportText_, record);
    if (bIntro) WriteIntro(reportText_);
    // A table without a row to show is not printed: a caption over an empty table says nothing.
    if (bDaily && !gpDailyIncluded.empty()) WriteEstimates(reportText_, record, gpDailyIncluded, rsDaily);
    if (bPercent && !gpPercentsIncluded.empty()) WriteEstimates(reportText_, record, gpPercentsIncluded, rsPercent);
    if (bPyramid && !gpPyramidsIncluded.empty()) WriteEstimates(reportText_, record, gpPyramidsIncluded, rsPyramid);
    if (bInfo) WriteInfo(reportText_);
    reportText_.push_back('\f');
    stream.Write(reportText_.data(), static_cast<int32_t>(reportText_.size()));
  });
}

void TReportDat::WriteIdentifiers(std::string& out, const ZdFileRecord& record) const {
  orvTraced("WriteIdentifiers", kReportClass, [&] {
    char text[kIdentifierBuffer];
    record.GetAlpha(0, text, sizeof text, true);
    // Values are shown without the blanks around them, also where they stand in quotes with them.
    ZdDeblank(text);
    const size_t start = out.size();
    out.append("Respondent ID: ");
    out.append(text);
    if (out.size() - start > kIdLineWidth) out.resize(start + kIdLineWidth);
    out.append(kCrLf);

    if (bSex && resultsColumns_.sex >= 0) {
      const int16_t sex = record.GetShort(resultsColumns_.sex);
      out.append("Sex: ");
      AppendLine(out, sex == 0 ? "Male" : sex == 1 ? "Female" : "Unknown");
    }
    auto textLine = [&](bool wanted, int16_t column, const char* caption) {
      if (!wanted || column < 0) return;
      record.GetAlpha(column, text, sizeof text, true);
      ZdDeblank(text);
      out.append(caption);
      AppendLine(out, text);
    };
    textLine(bAge, resultsColumns_.age, "Age: ");
    textLine(bBirthDate, resultsColumns_.birthDate, "Birth Date: ");
    textLine(bQuestDate, resultsColumns_.questDate, "Questionnaire Date: ");
    out.append(kCrLf);
  });
}

void TReportDat::WriteIntro(std::string& out) const {
  for (const ZdString& line : gpIntroText) AppendLine(out, line.GetCString());
  out.append(kCrLf);
  out.append(kCrLf);
}

void TReportDat::WriteInfo(std::string& out) const {
  for (const ZdString& line : gpInfo) AppendLine(out, line.GetCString());
}

void TReportDat::WriteTitles(std::string& out, RptSection table) {
  const char* caption = table == rsDaily     ? sDailyCaption.GetCString()
                        : table == rsPercent ? sPercentCaption.GetCString()
                                             : sPyramidCaption.GetCString();
  AppendLine(out, caption);
  out.append(kCrLf);
  AppendLine(out, SetReportLine(table == rsPyramid ? "Food Group" : "Nutrient", "Your Daily Intake",
                                "Recommended Intake"));
  out.append(81, '_');
  out.append(kCrLf);
}

void TReportDat::WriteEstimates(std::string& out, const ZdFileRecord& record, const std::vector<TIncludedCell>& rows,
                                RptSection table) {
  orvTraced("WriteEstimates", kReportClass, [&] {
    WriteTitles(out, table);

    // Without an energy nutrient in the definition no share of energy can be worked out: every
    // percent row then reads "NA".
    float energy = 0.0f;
    if (table == rsPercent && wEnergyIndex >= 0)
      energy = static_cast<float>(record.GetNumber(NutrientColumn(wEnergyIndex)));

    bool sodiumSeen = false;
    std::string& label = labelText_;
    ZdString& line = textLine_;
    for (const TIncludedCell& row : rows) {
      const int16_t index = row.GetIndex();
      if (index < 0 || static_cast<size_t>(index) >= gpNutrientNames.size())
        ZdGenerateException("Report row %d names no nutrient of the database (it has %d nutrients).", kReportClass,
                            static_cast<int>(index), static_cast<int>(gpNutrientNames.size()));
      const std::string_view name(gpNutrientNames[static_cast<size_t>(index)].GetCString());
      const bool sodium = table == rsDaily && IsSodium(name);
      const float value = static_cast<float>(record.GetNumber(NutrientColumn(index)));

      if (table == rsPercent) {
        if (energy > 0.0f && row.GetCalsPerGram() >= 0) {
          const float percent = static_cast<float>(row.GetCalsPerGram()) * value / energy * 100.0f;
          FormatValue(valueText_, percent);
        } else {
          valueText_.assign("NA");
        }
        label.assign("%Energy from ");
        label.append(name);
      } else {
        FormatValue(valueText_, value);
        label.assign(name);
      }
      if (sodium) {
        valueText_.push_back('*');
        sodiumSeen = true;
      }

      const int32_t lines = row.GetNumTextLines();
      if (lines > 0) row.GetTextLine(line, 0);
      AppendLine(out, SetReportLine(label, valueText_, lines > 0 ? line.GetCString() : ""));
      for (int32_t i = 1; i < lines; ++i) {
        row.GetTextLine(line, i);
        AppendLine(out, SetReportLine("", "", line.GetCString()));
      }
    }
    if (sodiumSeen) {
      AppendLine(out, " *Because the questionnaire does not ask about the addition of");
      AppendLine(out, "  table salt to your foods, this value may be inaccurate.");
    }
    // Without an energy nutrient every percent reads NA: the reader is told why, beside the rows.
    if (table == rsPercent && wEnergyIndex < 0 && !rows.empty()) {
      AppendLine(out, " NA: the Recommendations file gives no nutrient of the foods database");
      AppendLine(out, "  Type=energy, so no share of energy can be worked out.");
    }
    out.append(kCrLf);
    out.append(kCrLf);
  });
}
