#include "quMainChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"
#include "quRunOutputs.h"
#include "quSession.h"

namespace {

// Why a file cannot be written, from the error of its open: a folder that is not there (removed since it
// was chosen) is told as such, a folder in the file's place too; read-only only where it is.
std::string WhyNotWritable(const char* path, int error) {
  if (error == ENOENT || error == ENOTDIR) {
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return "Its folder " + folder + " does not exist.";
  }
  if (error == EISDIR) return "A folder of that name is there.";
  if (error == EACCES || error == EPERM) {
    // Another account's file, or folder, is told as its: that account may let this one write, or the results
    // go under a name of this account's own.
    const std::string anotherName = "save the results under another name with Save Results As..., then execute the "
                                    "session again.";
    struct stat info {};
    if (::stat(path, &info) == 0 && info.st_uid != ::geteuid())
      return "The file belongs to " + quOwnerOf(path) + ", and this account may not write it.  Ask its owner to "
             "let this account write it, or " + anotherName;
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (::stat(path, &info) != 0 && ::stat(folder.c_str(), &info) == 0 && info.st_uid != ::geteuid())
      return "Its folder " + folder + " belongs to " + quOwnerOf(folder) + ", and this account may not make files "
             "in it.  Ask its owner to let this account write there, or " + anotherName;
  }
  if (error == EACCES || error == EPERM || error == EROFS) return "This file or its directory are read only.";
  return ZdPlatform::ErrorText(error) + ".";
}

constexpr const char* kClass = "TfrmMain";
constexpr const char* kResultsSuffix = "results.txt";

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void ShowError(const std::string& text, const char* caption) {
  orvGetWindowServices().MessageBox(text.c_str(), caption, orvButtons::OK, orvIcon::Error);
}

// The explanation a missing entry gets when Report Options asks for it.
const char* ModeNote(int mode) {
  return mode == quMainChecks::ReportOptions ? "This file is required in order to set Report Options." : "";
}

}  // namespace

std::string quOutputName(const char* resultsText, const char* kind) {
  return ZdTraced("GetOutputName()", kClass, [&] {
    std::string name(ZdTrimmed(resultsText ? resultsText : ""));
    if (name.empty()) return name;
    const size_t at = Lowered(name).rfind(kResultsSuffix);
    if (at != std::string::npos)
      name.resize(at);
    else
      name += '.';
    name += kind;
    name += ".txt";
    ZdFileName full(name.c_str());
    return std::string(full.GetFullPath());
  });
}

bool quResultsFileName(const char* chosen, std::string& name) {
  name.assign(ZdTrimmed(chosen ? chosen : ""));
  // "Study.results" typed into a picker that adds the filter's suffix gives "Study.results.results.txt".
  std::string lower = Lowered(name);
  static constexpr std::string_view kDouble = "results.results";
  for (size_t at = lower.find(kDouble); at != std::string::npos; at = lower.find(kDouble, at + 7)) {
    name.replace(at, kDouble.size(), "results");
    lower.replace(at, kDouble.size(), "results");
  }
  const size_t suffix = std::char_traits<char>::length(kResultsSuffix);
  if (lower.size() < suffix || lower.compare(lower.size() - suffix, suffix, kResultsSuffix) != 0) return false;
  name.replace(name.size() - suffix, suffix, kResultsSuffix);
  return true;
}

bool quMainChecks::IsSpecified(std::string& text, const char* name, bool show, int mode) const {
  return ZdTraced("IsSpecified", kClass, [&] {
    // Blanks alone are no name; a name is kept as typed, since blanks around it are part of the file's name.
    if (!ZdTrimmed(text).empty()) return true;
    text.clear();
    if (show)
      ShowError(std::string(name) + " must be specified.\n\n" + ModeNote(mode),
                (std::string(name) + " Not Specified").c_str());
    return false;
  });
}

bool quMainChecks::FileExists(std::string& text, const char* name, bool show, int mode) const {
  return ZdTraced("FileExists()", kClass, [&] {
    // The name is read as the system reads it: a blank at its end is part of it, and "f.dat/." is no file.
    struct stat info {};
    int error = ::stat(text.c_str(), &info) == 0 ? (S_ISDIR(info.st_mode) ? EISDIR : 0) : errno;
    // A link that leads to nothing is there, but no file is: told with the name it leads to.
    struct stat link {};
    const bool dangling = error == ENOENT && ::lstat(text.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    // The run opens the name made absolute; where that is another file (or none), as for a name with a blank
    // at its end, the file checked would not be the file read.
    bool another = false;
    bool none = false;
    bool unreadable = false;
    if (error == 0) {
      struct stat opened {};
      const std::string full = ZdFileName(text.c_str()).GetFullPath();
      none = ::stat(full.c_str(), &opened) != 0;
      another = !none && (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino);
      // A file this account may not read is refused, as what it is, where it is to be read (not by Save, which
      // only keeps its name): here rather than when the run opens it.
      if (!none && !another) {
        if (mode == Save || ::access(text.c_str(), R_OK) == 0) return true;
        error = errno;
        unreadable = error == EACCES || error == EPERM;
      }
    }
    if (!show) return false;
    std::string message = std::string(name) + (error == ENOENT ? " does not exist:" : " can not be read:");
    message += "\n\n    \"" + text + "\"\n\n";
    if (another)
      message += "The analysis reads names without blanks around them, and would read another file: rename the file "
                 "or correct the name.";
    else if (none)
      message += "The analysis reads names without blanks around them, and finds no file of the name without them: "
                 "rename the file so that its name neither begins nor ends with a blank, or correct the name.";
    else if (error == EISDIR)
      message += "This is a folder, not a file.  Choose the file itself, or correct the name.";
    else if (dangling)
      message += "This is a link to " + ZdPlatform::ReplacementTarget(text) +
                 ", which is not there.  Choose the file itself, or a link to a file that is there.";
    else if (error == ENOENT)
      message += "No file of this name is there.";
    else if (unreadable)
      message += "This account may not read the file.  Ask the file's owner to let this account read it, or "
                 "choose a copy this account may read.";
    else
      message += ZdPlatform::ErrorText(error) + ".";
    if (!another && !none && text != ZdTrimmed(text)) message += "  The name begins or ends with a blank.";
    message += "\n";
    message += ModeNote(mode);
    ShowError(message, (std::string(name) + (error == ENOENT ? " Not Found" : " Can Not Be Read")).c_str());
    return false;
  });
}

bool quMainChecks::CanWriteFile(const char* path, const char* name, bool show) const {
  return ZdTraced("CanWriteFile", kClass, [&] {
    // The file a run replaces: a link's file (a link to a file not there yet leads to the file the run
    // makes), never the link itself. No name is made or removed: another run may be putting its file there.
    const std::string replaced = ZdPlatform::ReplacementTarget(path);
    const int error = quRunOutputs::CheckWritable(path);
    const bool ok = error == 0;
    if (!ok && show)
      ShowError(std::string("Can not write to file: ") + path +
                    (replaced != path ? "\n(a link to " + replaced + ")" : std::string()) + "\n\n" +
                    WhyNotWritable(replaced.c_str(), error),
                (std::string("Can not write ") + name).c_str());
    return ok;
  });
}

bool quMainChecks::CheckControls(int mode, bool show, quMainEntries& entries) {
  return ZdTraced("CheckControls", kClass, [&] {
    if (mode == Execute || mode == Save) {
      if (!IsSpecified(entries.questFile, "Questionnaire Data File", show, mode)) return false;
      if (!IsSpecified(entries.qddFile, "Data Dictionary", show, mode)) return false;
      if (!IsSpecified(entries.resultsFile, "Analysis Results File", show, mode)) return false;
      if (!FileExists(entries.questFile, "Questionnaire Data File", show, mode)) return false;
      if (!FileExists(entries.qddFile, "Data Dictionary", show, mode)) return false;
    }
    if (!IsSpecified(entries.dbFile, "Food Database", show, mode)) return false;
    if (!FileExists(entries.dbFile, "Food Database", show, mode)) return false;
    if (mode == Execute) {
      const char* results = entries.resultsFile.c_str();
      if (!CanWriteFile(results, "Analysis Results File", show)) return false;
      if (entries.report && !CanWriteFile(quOutputName(results, "report").c_str(), "Respondent Report File", show))
        return false;
      if (entries.detail && !CanWriteFile(quOutputName(results, "detail").c_str(), "Dump File", show)) return false;
      if (entries.exclusions &&
          !CanWriteFile(quOutputName(results, "exclusions").c_str(), "Excluded Records File", show))
        return false;
    }
    if (mode == Execute || mode == ReportOptions) session_.SetFileName(DATABASE_FILE, entries.dbFile.c_str(), true);
    // The options list the database's nutrients: a database the analysis refuses is refused here as Execute
    // refuses it, in a box that says why and names it.
    if (mode == ReportOptions && !DatabaseValid(show)) return false;
    if (mode == Execute) {
      session_.SetFileName(QDD_FILE, entries.qddFile.c_str(), true);
      ZdString message;
      if (!session_.IsValid(QDD_FILE, message)) {
        if (show) ShowError(message.GetCString(), "Data Dictionary Not Valid");
        return false;
      }
      if (!DatabaseValid(show)) return false;
    }
    return true;
  });
}

bool quMainChecks::DatabaseValid(bool show) const {
  ZdString message;
  if (session_.IsValid(DATABASE_FILE, message)) return true;
  if (show) ShowError(message.GetCString(), "Food Database Not Valid");
  return false;
}

bool quMainChecks::CheckPickedDatabase(std::string name) {
  return ZdTraced("CheckPickedDatabase", kClass, [&] {
    session_.SetFileName(DATABASE_FILE, name.c_str(), true);
    return FileExists(name, "Food Database", true, Execute) && DatabaseValid(true);
  });
}

bool quMainChecks::SetSessionVars(int mode, const char* sessionFileName, quMainEntries& entries) {
  try {
    return SessionVars(mode, sessionFileName, entries);
  } catch (orvException& e) {
    e.AddCallpath("SetSessionVars", kClass, nullptr);
    throw;
  } catch (ZdException& e) {
    e.AddCallpath("SetSessionVars()", kClass, nullptr);
    throw;
  }
}

bool quMainChecks::SessionVars(int mode, const char* sessionFileName, quMainEntries& entries) {
  ZdString exeDir;
  session_.SetExeDir(GetEXEDirectory(exeDir));
  bool ok = CheckControls(mode, true, entries);
  if (ok) {
    session_.SetFileName(QUESTIONNAIRE_FILE, entries.questFile.c_str(), true);
    session_.SetFileName(QDD_FILE, entries.qddFile.c_str(), true);
    session_.SetFileName(DATABASE_FILE, entries.dbFile.c_str(), true);
    session_.SetFileName(RESULTS_FILE, entries.resultsFile.c_str(), true);
    for (FileType type : {REPORT_FILE, DETAIL_FILE, SUMMARY_FILE, EXCLUSIONS_FILE})
      session_.SetFileName(type, "", false);
    const char* results = entries.resultsFile.c_str();
    if (entries.detail) session_.SetFileName(DETAIL_FILE, quOutputName(results, "detail").c_str(), true);
    if (entries.exclusions)
      session_.SetFileName(EXCLUSIONS_FILE, quOutputName(results, "exclusions").c_str(), true);
    if (sessionFileName) session_.SetSessFileName(sessionFileName);
    if (entries.report) session_.SetFileName(REPORT_FILE, quOutputName(results, "report").c_str(), true);
  }
  if (ok && ((mode == Execute && entries.report) || mode == ReportOptions))
    ok = CheckRecommendations(true, mode == ReportOptions);
  return ok;
}

bool quMainChecks::CheckRecommendations(bool followDatabase, bool forReportOptions) {
  return ZdTraced("CheckRecommendations", kClass, [&] {
    ZdString value;
    if (!GetRegFileName(value, 3)) {
      // Asked once: a person who leaves Preferences without naming one is not asked again and again.
      ShowError("You must specify a Recommendations INI File in Preferences", "Error in Preferences");
      if (!OfferPreferences || !OfferPreferences() || !GetRegFileName(value, 3)) return false;
    }
    bool changed = false;
    if (value != sRecommendFile) {
      sRecommendFile = value;
      changed = true;
    }
    const bool withoutFolder = sRecommendFile.Find('/') < 0;
    if (withoutFolder) {
      ZdString full;
      GetEXEDirectory(full);
      full << sRecommendFile;
      sRecommendFile = full;
    }
    // A folder of that name is no Recommendations file either.
    const bool folder = DirectoryExists(sRecommendFile.GetCString());
    const bool exists = !folder && ZdIOInterface::Exists(sRecommendFile.GetCString());
    if (!exists) {
      // Which file, and where it was looked for: a name without a folder is the program's folder's.
      std::string text("A required system file is not available:\r\n");
      text += sRecommendFile.GetCString();
      if (folder) {
        text += "\r\nThe Recommendations file named in Preferences is a folder, not a file.";
        text += "\r\nPlease choose the Recommendations file in Preferences.";
      } else if (withoutFolder) {
        text += "\r\nThe Recommendations file named in Preferences, \"";
        text += value.GetCString();
        text += "\", has no folder, and was looked for in the program's folder.";
        text += "\r\nPlease re-install Quenda, or choose the file in Preferences with its folder.";
      } else {
        text += "\r\nThis is the Recommendations file named in Preferences.";
        text += "\r\nPlease re-install Quenda, or choose the file in Preferences.";
      }
      ShowError(text, "Error loading recommendations");
    }
    TReportDat* report = session_.GetReportDat();
    if (forReportOptions) {
      // The dialog works on a copy of the definition, which follows the database named now
      // (quReportOptionsCopy): the session's definition changes only when OK is pressed.
    } else if (!report) {
      session_.CreateReportDat(session_.GetFileName(DATABASE_FILE), sRecommendFile.GetCString());
    } else if (!exists) {
      // Without the file there are no texts to follow: the rows keep theirs, and the check fails.
    } else if (followDatabase) {
      // A run's reports follow the run's one reading of the database and of the Recommendations file: each
      // row by its nutrient's name, with the texts and energy rows of the file as it is now. A row whose
      // nutrient the database lacks stops the run before it writes anything, naming it.
      report->FollowReadings(session_.ReadDatabase(session_.GetFileName(DATABASE_FILE)),
                             session_.ReadRecommendations(sRecommendFile.GetCString()));
    } else if (changed) {
      report->LoadRecommendations(sRecommendFile.GetCString());
    }
    return exists;
  });
}
