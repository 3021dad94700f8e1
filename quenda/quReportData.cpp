#include "quReportData.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "CSVFile.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdStream.h"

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
    LoadNutrientNames(sDBFileName);
    LoadRecommendations(sRecFileName);
    ReadFromSession(*pIO, version);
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
  wEnergyIndex = -1;
  wFirstNutrientColumn = -1;
  gpIntroText.clear();
  gpDailyIncluded.clear();
  gpNutrientNames.clear();
  gpPercentsIncluded.clear();
  gpPyramidsIncluded.clear();
  gpInfo.clear();
  gpRecommends.clear();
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
    gpNutrientNames.clear();
    if (!ZdIOInterface::Exists(path))
      ZdGenerateException("Database file does not exist.\nFile:  %s", kNamesClass, path);

    CSVFile file(',', '"', nullptr, nullptr);
    try {
      file.GuessOpen(path, ZDIO_OPEN_READ, true);
      ZdIO raw(path, ZDIO_OPEN_READ);
      ZdString header;
      raw.ReadLine(header);
      raw.Close();
      sDBHeader = std::move(header);
    } catch (ZdException&) {
      CloseQuietly(file);
      if (bRaiseOpenFailure) throw;
      return;
    }
    const int16_t fields = file.GetNumFields();
    if (fields <= kFirstNutrientField) {
      CloseQuietly(file);
      ZdGenerateException("File is not a valid Quenda Food Database.\nFile:  %s", kNamesClass, path);
    }
    gpNutrientNames.reserve(static_cast<size_t>(fields - kFirstNutrientField));
    for (int16_t i = kFirstNutrientField; i < fields; ++i) gpNutrientNames.emplace_back(file.FieldGetInfo(i)->GetName());
    file.Close();
  });
}

void TReportDat::LoadRecommendations(const char* sRecFileName) {
  quTracedTitled("LoadRecommendations", kReportClass, [&] {
    if (!sRecFileName || !ZdIOInterface::Exists(sRecFileName)) return;
    ZdIniFile ini(sRecFileName, true, false, ZDIO_OPEN_READ);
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

      for (size_t k = 0; k < upperNames.size(); ++k) {
        if (upperNames[k] == key->GetName()) {
          if (key->GetType() == rtEnergy) wEnergyIndex = static_cast<int16_t>(k);
          matched = true;
          break;
        }
      }
    }
    // Without nutrient names (a database that could not be read) there is nothing to match against; the
    // stored layout of a session is kept then.
    if (!matched && !gpNutrientNames.empty())
      ThrowOrvException(
          "Food and Nutrient Database file does not match Recommendations INI file.\n"
          "Please change one of these files before executing an analysis or changing report options.",
          kReportClass, "Error in Recommendations");
  });
}

void TReportDat::TamberDefaults(bool bNewest) {
  ZdTraced("TamberDefaults()", kReportClass, [&] {
    bIntro = true;
    gpIntroText.clear();
    for (const char* line : kIntroduction) gpIntroText.emplace_back(line);

    bDaily = true;
    sDailyCaption = "Your intake of nutrients";
    for (int16_t row : kDailyRows) AddCell(row, rsDaily);

    bPercent = true;
    sPercentCaption = "Your percentage of energy (calories) from protein, carbohydrate, and fat";
    for (int16_t row : kPercentRows) AddCell(row, rsPercent);

    bPyramid = true;
    sPyramidCaption = "Your servings of food groups (based on the food guide pyramid serving sizes)";
    for (int16_t row : bNewest ? kNewestPyramidRows : kOlderPyramidRows) AddCell(row, rsPyramid);

    bInfo = false;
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
