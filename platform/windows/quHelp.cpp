#include "quHelp.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "ZdException.h"
#include "ZdString.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

struct ProgramInfo {
  std::string product = "Quenda";
  std::string program = "quenda";
  std::string sourceHelp = "help";
};

ProgramInfo& Program() {
  static ProgramInfo info;
  return info;
}

std::string& LoadedFolder() {
  static std::string folder;
  return folder;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExeFolder() {
  ZdString folder;
  return GetEXEDirectory(folder).GetCString();
}

// Where an installed program's shipped files are: <prefix>/share/<program>/ for <prefix>/bin/<program>.
std::string ShareFolder(const std::string& programFolder) {
  return programFolder + "../share/" + Program().program + "/";
}

// An existing path as the system reads it, shown so: /usr/local/share/quenda/help, not
// /usr/local/bin/../share/quenda/help/.
std::string AsTheSystemReadsIt(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The source tree's folder of a relative path, or empty in a build that does not know its source tree.
std::string SourceFolder([[maybe_unused]] const std::string& relative) {
#ifdef QUENDA_SOURCE_FILES
  std::string folder(QUENDA_SOURCE_FILES);
  if (folder.back() != '/') folder += '/';
  folder += relative;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
#else
  return std::string();
#endif
}

}  // namespace

std::string Corvane_FindHelpFolder(const std::string& programFolder) {
  const std::string beside = programFolder + "help/";
  if (IsFolder(beside)) return beside;
  const std::string installed = ShareFolder(programFolder) + "help/";
  if (IsFolder(installed)) return AsTheSystemReadsIt(installed) + "/";
  // A program run from its build tree before the pages were copied there uses the source tree's pages.
  const std::string source = SourceFolder(Program().sourceHelp);
  if (!source.empty() && IsFolder(source)) return source;
  return beside;
}

void Corvane_SetProgram(const char* product, const char* program, const char* sourceHelpFolder) {
  ProgramInfo& info = Program();
  info.product = product ? product : "";
  info.program = program ? program : "";
  info.sourceHelp = sourceHelpFolder ? sourceHelpFolder : "";
  LoadedFolder().clear();
}

const std::string& Corvane_Product() { return Program().product; }

void Corvane_LoadHelp(bool unload) {
  LoadedFolder().clear();
  if (!unload) LoadedFolder() = Corvane_FindHelpFolder(ExeFolder());
}

std::string Corvane_HelpFolder() {
  return LoadedFolder().empty() ? Corvane_FindHelpFolder(ExeFolder()) : LoadedFolder();
}

void Corvane_Help(QWidget*, const char* topic) {
  ZdTraced("Corvane_Help(HWND, const char *)", "Corvane_help", [&] {
    const std::string page = std::string(topic ? topic : "") + ".htm";
    const std::string folder = Corvane_HelpFolder();
    orvWindowServices& services = orvGetWindowServices();
    if (services.ShowHelpTopic(folder.c_str(), page.c_str())) return;
    // A page that is there but could not be shown (no browser could be started) is named, so the person
    // can open it some other way.
    const std::string& product = Program().product;
    const std::string path = folder + page;
    std::string text;
    if (IsFile(path))
      text = "The " + product + " Help page could not be shown:\n\n    " + path +
             "\n\nNo web browser could be started.  Open the page in a browser to read it.";
    else
      text = "The " + product + " Help file was not found.";
    services.MessageBox(text.c_str(), "Quenda Help Error", orvButtons::OK, orvIcon::Warning);
  });
}

std::string quProgramFile(const char* name) { return quFindProgramFile(ExeFolder(), name); }

std::string quFindProgramFile(const std::string& programFolder, const char* name) {
  const std::string file(name ? name : "");
  const std::string beside = programFolder + file;
  if (IsFile(beside)) return beside;
  const std::string installed = ShareFolder(programFolder) + file;
  if (IsFile(installed)) return AsTheSystemReadsIt(installed);
  const std::string source = SourceFolder(Program().program);
  if (!source.empty() && IsFile(source + file)) return source + file;
  return beside;
}
