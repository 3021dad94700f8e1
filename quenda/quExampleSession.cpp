/*
 * Sets up the example study for a person. quSetUpFirstStart copies the bundled study into a
 * per-user data folder and has quWriteExampleSession write a session for it there. It then stores
 * the study's paths and that session in the settings. The session is filled through quMainChecks
 * as the main window would fill it. quExampleReportLayout then rebuilds the report's rows by
 * nutrient name. Files already in place are never replaced, and PathTaken counts even a dangling
 * link as present.
 */
#include "quExampleSession.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "SettingsStore.h"
#include "ZdException.h"
#include "quMainChecks.h"
#include "quRegistry.h"
#include "quReportData.h"
#include "quSession.h"

namespace {

constexpr const char* kClass = "quExampleSession";

// The example's rows, by the names of its foods database's columns.
constexpr const char* kDailyRows[] = {"Energy",  "Protein",     "Fat",       "Carbohydrate", "Alcohol", "Saturated Fat",
                                      "Sugars",  "Fibre",       "Calcium",   "Iron",         "Sodium",  "Potassium",
                                      "Vitamin A", "Vitamin C", "Folate",    "Vitamin B12",  "Zinc",    "Cholesterol"};
constexpr const char* kPercentRows[] = {"Protein", "Carbohydrate", "Fat", "Alcohol"};
// At most 80 characters, what the report options dialog holds and stores back.
constexpr const char* kPercentCaption =
    "Your percentage of energy (calories) from protein, carbohydrate, fat and alcohol";

// Anything at the path, a dangling link included, is somebody's file.
bool PathTaken(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a link whose target is gone still returns 0 here, where stat
  // would fail and let the path look free.
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string quWriteExampleSession(const char* folder) {
  return ZdTraced("quWriteExampleSession()", kClass, [&] {
    if (!folder || !*folder) ZdGenerateException("No folder was given for the example session.", kClass);
    std::error_code error;
    // A relative folder is resolved against the current directory, and lexically_normal then drops
    // "." and ".." parts: "a/./b/../c" becomes "<cwd>/a/c", the form used in messages and in every
    // stored path.
    std::filesystem::path dir = std::filesystem::absolute(folder, error);
    if (error) ZdGenerateException("The folder %s cannot be found.", kClass, folder);
    dir = dir.lexically_normal();
    const std::string shown = dir.string();
    if (!DirectoryExists(shown.c_str())) ZdGenerateException("The folder %s does not exist.", kClass, shown.c_str());

    const std::string data = (dir / "example.dat").string();
    const std::string qdd = (dir / "example.qdd").string();
    const std::string database = (dir / "foods.csv").string();
    const std::string recommendations = (dir / "recommend.ini").string();
    // All four study files are checked before anything is built; the first missing one ends the
    // call with its name.
    for (const std::string* path : {&data, &qdd, &database, &recommendations})
      if (!FileOK(path->c_str()))
        ZdGenerateException("The example study's file %s is missing.", kClass, path->c_str());
    const std::string sessionPath = (dir / kExampleSessionName).string();
    // Checked before any work, so an existing session file, or a link at that name, is never
    // written over.
    if (PathTaken(sessionPath))
      ZdGenerateException("The example session %s already exists; it is left as it is.", kClass,
                          sessionPath.c_str());

    // The window's own rules fill the slots, so the session holds exactly what saving the filled window
    // would store, output names included.
    TorvSession session;
    quMainChecks checks(session);
    quMainEntries entries;
    entries.questFile = data;
    entries.qddFile = qdd;
    entries.dbFile = database;
    entries.resultsFile = (dir / "example.results.txt").string();
    entries.report = true;
    entries.detail = true;
    entries.exclusions = true;
    // A false return throws, so nothing reaches session.Write and no partial session file appears.
    if (!checks.SetSessionVars(quMainChecks::Save, sessionPath.c_str(), entries))
      ZdGenerateException("The example study in %s did not pass the session checks; no session was written.",
                          kClass, shown.c_str());
    // The report data is made first because quExampleReportLayout looks rows up by the nutrient
    // names this loads.
    session.CreateReportDat(database.c_str(), recommendations.c_str());
    quExampleReportLayout(*session.GetReportDat());
    session.Write(nullptr);
    return sessionPath;
  });
}

void quExampleReportLayout(TReportDat& report) {
  ZdTraced("quExampleReportLayout()", kClass, [&] {
    // Clearing the rows clears the introduction and closing lines too: they are put back as they were.
    ZdString line;
    std::vector<std::string> intro, info;
    // Each line is copied into a std::string because the one ZdString buffer is refilled by every
    // Get call.
    for (int16_t i = 0; i < report.GetIntroNumLines(); ++i) intro.emplace_back(report.GetIntroLine(line, i));
    for (int16_t i = 0; i < report.GetInfoNumLines(); ++i) info.emplace_back(report.GetInfoLine(line, i));
    report.ResetSelections();
    for (const std::string& text : intro) report.SetIntroLine(-1, text.c_str());
    for (const std::string& text : info) report.SetInfoLine(-1, text.c_str());

    // Case-insensitive linear search: "energy" matches a column "Energy", only the first match
    // adds a cell, and a name not found adds nothing.
    auto add = [&](const char* name, RptSection table) {
      for (int16_t i = 0; i < report.GetNumNutrients(); ++i)
        if (ZdEqualNoCase(report.GetNutrientName(line, i), name)) {
          report.AddCell(i, table);
          return;
        }
    };
    report.bDaily = true;
    for (const char* name : kDailyRows) add(name, rsDaily);
    report.bPercent = true;
    report.SetPercentCaption(kPercentCaption);
    for (const char* name : kPercentRows) add(name, rsPercent);
    report.bPyramid = false;
  });
}

std::string quExampleStudyFolder() {
  // XDG_DATA_HOME counts only when absolute; otherwise HOME must be absolute, or the result is
  // empty and quSetUpFirstStart does nothing.
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (data && *data == '/') {
    folder = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::string();
    folder = std::string(home) + "/.local/share";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/Quenda/examples";
}

std::string quSetUpFirstStart(const char* examplesFolder) {
  return ZdTraced("quSetUpFirstStart()", kClass, [&]() -> std::string {
    // Any stored settings mean this is not a first start, so nothing is copied or written.
    if (SettingsStore::KeyExists(kQuendaRegKey)) return std::string();
    namespace fs = std::filesystem;
    const fs::path examples(examplesFolder ? examplesFolder : "");
    const char* const kStudy[] = {"example.qdd", "foods.csv", "example.dat", "recommend.ini", "README.md"};
    // All five files must be present in examplesFolder; otherwise it returns empty without making
    // the folder.
    for (const char* name : kStudy)
      if (!FileOK((examples / name).string().c_str())) return std::string();
    const std::string folder = quExampleStudyFolder();
    if (folder.empty()) return std::string();

    std::error_code error;
    // create_directories reports no error when the folder already exists.
    fs::create_directories(folder, error);
    if (error)
      ZdGenerateException("The folder %s for the example study could not be made.\n%s", kClass, folder.c_str(),
                          error.message().c_str());
    // A file the person already has there (perhaps changed) is kept.
    for (const char* name : kStudy) {
      const fs::path target = fs::path(folder) / name;
      if (PathTaken(target.string())) continue;
      fs::copy_file(examples / name, target, error);
      if (error)
        ZdGenerateException("The example study's file %s could not be copied to %s.\n%s", kClass, name,
                            folder.c_str(), error.message().c_str());
    }
    // The session names its files by absolute path, so it is written for this folder; one there is kept.
    const std::string session = (fs::path(folder) / kExampleSessionName).string();
    // A session already at this path is kept as it is and is still offered as the recent session
    // below.
    if (!PathTaken(session)) quWriteExampleSession(folder.c_str());
    // MRU0 names the session only when FileOK accepts it; otherwise the recent list starts empty.
    const std::string recent = FileOK(session.c_str()) ? session : std::string();

    SettingsStore settings;
    settings.OpenKey(kQuendaRegKey, true);
    // File values get a trailing slash before their names, while the folder values are stored
    // without one.
    const std::string study = folder + "/";
    const struct {
      const char* name;
      std::string value;
    } values[] = {{"QDD File", study + "example.qdd"},
                  {"Database File", study + "foods.csv"},
                  {"Recommendations File", study + "recommend.ini"},
                  {"QuestDir", folder},
                  {"OutputDir", folder},
                  {"SessionDir", folder},
                  {"DatabaseDir", folder},
                  {"MRU0", recent},
                  {"MRU1", ""},
                  {"MRU2", ""},
                  {"MRU3", ""},
                  {"MRU4", ""}};
    for (const auto& value : values) settings.WriteString(value.name, value.value.c_str());
    settings.CloseKey();
    return folder;
  });
}
