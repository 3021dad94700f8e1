#include "quExampleSession.h"

#include <sys/stat.h>

#include <filesystem>

#include "ZdException.h"
#include "quMainChecks.h"
#include "quRegistry.h"
#include "quSession.h"

namespace {

constexpr const char* kClass = "quExampleSession";

// Anything at the path, a dangling link included, is somebody's file.
bool PathTaken(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string quWriteExampleSession(const char* folder) {
  return ZdTraced("quWriteExampleSession()", kClass, [&] {
    if (!folder || !*folder) ZdGenerateException("No folder was given for the example session.", kClass);
    std::error_code error;
    std::filesystem::path dir = std::filesystem::absolute(folder, error);
    if (error) ZdGenerateException("The folder %s cannot be found.", kClass, folder);
    dir = dir.lexically_normal();
    const std::string shown = dir.string();
    if (!DirectoryExists(shown.c_str())) ZdGenerateException("The folder %s does not exist.", kClass, shown.c_str());

    const std::string data = (dir / "example.dat").string();
    const std::string qdd = (dir / "example.qdd").string();
    const std::string database = (dir / "foods.csv").string();
    const std::string recommendations = (dir / "recommend.ini").string();
    for (const std::string* path : {&data, &qdd, &database, &recommendations})
      if (!FileOK(path->c_str()))
        ZdGenerateException("The example study's file %s is missing.", kClass, path->c_str());
    const std::string sessionPath = (dir / kExampleSessionName).string();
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
    if (!checks.SetSessionVars(quMainChecks::Save, sessionPath.c_str(), entries))
      ZdGenerateException("The example study in %s did not pass the session checks; no session was written.",
                          kClass, shown.c_str());
    session.CreateReportDat(database.c_str(), recommendations.c_str());
    session.Write(nullptr);
    return sessionPath;
  });
}
