#include "quHelp.h"

#include <sys/stat.h>

#include "ZdException.h"
#include "ZdString.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

constexpr const char* kProduct = "Quenda";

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

// The pages beside the program; a program run from its build tree before the pages were copied there
// uses the source tree's pages.
std::string FindHelpFolder() {
  ZdString exeFolder;
  std::string folder(GetEXEDirectory(exeFolder).GetCString());
  folder += "help/";
#ifdef QUENDA_HELP_SOURCE
  if (!IsFolder(folder) && IsFolder(QUENDA_HELP_SOURCE)) {
    folder = QUENDA_HELP_SOURCE;
    if (folder.back() != '/') folder += '/';
  }
#endif
  return folder;
}

}  // namespace

void Corvane_LoadHelp(bool unload) {
  LoadedFolder().clear();
  if (!unload) LoadedFolder() = FindHelpFolder();
}

std::string Corvane_HelpFolder() { return LoadedFolder().empty() ? FindHelpFolder() : LoadedFolder(); }

void Corvane_Help(QWidget*, const char* topic) {
  ZdTraced("Corvane_Help(HWND, const char *)", "Corvane_help", [&] {
    const std::string page = std::string(topic ? topic : "") + ".htm";
    const std::string folder = Corvane_HelpFolder();
    orvWindowServices& services = orvGetWindowServices();
    if (services.ShowHelpTopic(folder.c_str(), page.c_str())) return;
    // A page that is there but could not be shown (no browser could be started) is named, so the person
    // can open it some other way.
    const std::string path = folder + page;
    std::string text;
    if (IsFile(path))
      text = std::string("The ") + kProduct + " Help page could not be shown:\n\n    " + path +
             "\n\nNo web browser could be started.  Open the page in a browser to read it.";
    else
      text = std::string("The ") + kProduct + " Help file was not found.";
    services.MessageBox(text.c_str(), "Quenda Help Error", orvButtons::OK, orvIcon::Warning);
  });
}
