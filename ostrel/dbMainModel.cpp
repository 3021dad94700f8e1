#include "dbMainModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "ZdException.h"
#include "ZdFileSnapshot.h"
#include "ZdIO.h"
#include "dbUtil.h"
#include "orvDbFile.h"
#include "orvProgress.h"
#include "quRegistry.h"

namespace {

constexpr const char* kClass = "TformMain";
// The longest food name the list shows.
constexpr size_t kLongestName = 255;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Recently used databases

void dbMRUList::Load(const char* key) {
  ZdTraced("SetupRegistry()", kClass, [&] {
    std::vector<std::string> files = GetRecentFiles(key);
    std::move(files.begin(), files.end(), entries_.begin());
  });
}

void dbMRUList::Save(const char* key) const {
  ZdTraced("WriteRegistry()", kClass, [&] { SaveRecentFiles(key, entries_); });
}

void dbMRUList::Remove(const char* path) {
  for (int i = 0; i < kSize; ++i) {
    if (entries_[i] == path) {
      for (int j = i; j + 1 < kSize; ++j) entries_[j] = std::move(entries_[j + 1]);
      entries_[kSize - 1].clear();
      return;
    }
  }
}

void dbMRUList::Add(const char* path) {
  Remove(path);
  for (int j = kSize - 1; j > 0; --j) entries_[j] = std::move(entries_[j - 1]);
  entries_[0] = path;
}

std::vector<std::string> dbMRUList::MenuCaptions() const {
  std::vector<std::string> captions;
  for (int i = 0; i < kSize && !entries_[i].empty(); ++i) {
    captions.push_back("&" + std::to_string(i + 1) + " " + entries_[i]);
  }
  return captions;
}

// ---------------------------------------------------------------------------------------------------

std::string dbCaption(const char* databaseName) {
  std::string caption = kOstrelCaption;
  const std::string_view name = ZdTrimmed(databaseName ? databaseName : "");
  if (!name.empty()) caption.append(" [").append(name).append("]");
  return caption;
}

std::string dbNotAFoodsDatabase(const dbCSVColumns& columns) {
  // The one rule of every reader of the database.
  std::vector<std::string> names;
  for (int16_t i = 0; i < columns.GetNumberOfFields(); ++i) names.push_back(columns.GetFieldName(i));
  return orvDbLayoutProblem(names);
}

namespace {

// Fills the lists from the working file (dbLoadLists without the naming of its failures).
bool ReadLists(const char* workingName, const char* databaseName, dbDatabaseLists& lists, orvProgressSink* progress);

// A failure of reading the working copy told of the user's file, which holds the same bytes: the person
// never saw the working copy's name.
void NameTheUsersFile(ZdException& e, const char* workingName, const char* databaseName) {
  const std::string working = workingName ? workingName : "";
  if (working.empty() || !databaseName || !*databaseName) return;
  const auto named = [&](std::string text) {
    for (size_t at = 0; (at = text.find(working, at)) != std::string::npos; at += std::strlen(databaseName))
      text.replace(at, working.size(), databaseName);
    return text;
  };
  e.SetErrorMessage("%s", named(e.GetErrorMessage()).c_str());
  e.SetCallpath(named(e.GetCallpath()).c_str());
}

}  // namespace

bool dbLoadLists(const char* workingName, const char* databaseName, dbDatabaseLists& lists,
                 orvProgressSink* progress) {
  try {
    return ReadLists(workingName, databaseName, lists, progress);
  } catch (ZdException& e) {
    NameTheUsersFile(e, workingName, databaseName);
    throw;
  }
}

namespace {

bool ReadLists(const char* workingName, const char* databaseName, dbDatabaseLists& lists,
               orvProgressSink* progress) {
  return ZdTraced("LoadControls()", kClass, [&] {
    lists.foods.clear();
    lists.nutrients.clear();
    // The database is read as the analysis reads it (its rows, names and Food IDs), from one open.
    dbCSVColumns columns(workingName, kDbDatabaseKind);
    orvDbFile& file = *columns.GetFile();
    if (progress) {
      progress->SetRange(0, file.CountRows());
      progress->SetPosition(0);
    }
    const int16_t idField = columns.GetFieldNumber("Food ID");
    const int16_t nameField = columns.GetFieldNumber("Name");
    const std::string reason = dbNotAFoodsDatabase(columns);
    if (!reason.empty()) {
      columns.Close();
      // The path has a line of its own, so that a box never breaks it.
      const std::string text = std::string("File is not a valid Quenda Food Database:\n    ") +
                               (databaseName ? databaseName : "") + "\n\n" + reason;
      orvGetWindowServices().MessageBox(text.c_str(), "Error: Invalid File", orvButtons::OK, orvIcon::Error);
      return false;
    }
    for (int16_t i = 5; i < columns.GetNumberOfFields(); ++i) {
      lists.nutrients.push_back({std::to_string(i - 4), columns.GetFieldName(i)});
    }
    // Every row's codes are read as every reader reads them: a Size of "0.0" or none, a Sex of "2O", is refused
    // here as by the analysis, naming the line and the column.
    const int16_t codeFields[] = {columns.GetFieldNumber("Age Group"), columns.GetFieldNumber("Sex"),
                                  columns.GetFieldNumber("Size")};
    int32_t previous = -1;
    char id[16];
    while (file.NextRow()) {
      if (progress) progress->Step();
      const int16_t foodID = file.GetShort(idField);
      for (const int16_t field : codeFields) file.GetShort(field);
      if (foodID == previous) continue;
      previous = foodID;
      std::snprintf(id, sizeof id, "%03d", static_cast<int>(foodID));
      // A name is listed as every reader reads it (without the blanks and quotes around it), at most 255
      // characters of it.
      lists.foods.push_back({id, std::string(ZdTrimmed(file.GetValue(nameField).substr(0, kLongestName)))});
    }
    columns.Close();
    return true;
  });
}

}  // namespace

std::string dbDefaultFolder(const char* programFolder) {
  return ZdTraced("GetDefaultDirectories()", kClass, [&] {
    ZdString folder;
    if (GetDefaultDir(kOstrelRegKey, folder, 3)) return std::string(folder.GetCString());
    return std::string(programFolder ? programFolder : "");
  });
}

orvFileDialog dbOpenDialog(const char* initialFolder) {
  orvFileDialog dialog;
  dialog.title = "Select Quenda Database File";
  dialog.initialFolder = initialFolder ? initialFolder : "";
  dialog.defaultExtension = "csv";
  dialog.filters = {"Quenda Database Files (*.csv)|*.csv"};
  // A typed name is taken as it is: a file that is not there is reported when it is copied.
  dialog.mustExist = false;
  return dialog;
}

orvFileDialog dbSaveDialog(const char* databaseName) {
  orvFileDialog dialog;
  dialog.title = "Save Database As";
  dialog.fileName = databaseName ? databaseName : "";
  dialog.defaultExtension = "csv";
  dialog.filters = {"Quenda Food Database (*.csv)|*.csv"};
  return dialog;
}

// ---------------------------------------------------------------------------------------------------
// Commands

bool dbOpenDatabase(dbWorkingCopy& copy, dbMRUList& mru, const char* path, dbDatabaseLists& lists,
                    orvProgressSink* progress) {
  lists.foods.clear();
  lists.nutrients.clear();
  copy.Open(path);
  bool loaded = false;
  try {
    loaded = dbLoadLists(copy.GetWorkingName(), path, lists, progress);
  } catch (...) {
    copy.Close();
    throw;
  }
  if (!loaded) {
    copy.Close();
    return false;
  }
  mru.Add(path);
  return true;
}

namespace {

// What stands under a chosen name that is no file to read, said for the person: a folder, or a link that leads
// to nothing. Empty for a file, and for a name under which nothing stands (the open says so).
std::string NoFileThere(const std::string& path) {
  struct stat named {};
  if (path.empty() || ::lstat(path.c_str(), &named) != 0) return std::string();
  struct stat led {};
  if (::stat(path.c_str(), &led) != 0) {
    if (!S_ISLNK(named.st_mode)) return std::string();
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return "This is a link to " + target +
           ", which is not there.  Choose the foods database itself, or a link to a file that is there.";
  }
  if (S_ISDIR(led.st_mode)) return "This is a folder, not a file.  Choose a foods database file (*.csv).";
  return std::string();
}

}  // namespace

bool dbOpenTellingRefusals(const std::string& path, const std::function<bool()>& open) {
  // A folder or a link to nothing is told as what it is, never as a failure of the copy it cannot make.
  if (const std::string why = NoFileThere(path); !why.empty()) {
    const std::string text = "This file can not be read as a Quenda foods database:\n    " + path + "\n\n" + why;
    orvGetWindowServices().MessageBox(text.c_str(), "Error: Invalid File", orvButtons::OK, orvIcon::Error);
    return false;
  }
  try {
    return open();
  } catch (ZdException& e) {
    // The readers' refusals end with the file they refuse; shown as a failure, their words would stand only in
    // the box's title bar, cut, over a list of function names.
    const std::string message = e.GetErrorMessage();
    const std::string file = "\nFile:  " + path;
    if (path.empty() || message.size() < file.size() || message.compare(message.size() - file.size(), file.size(), file) != 0)
      throw;
    const std::string text = "This file can not be read as a Quenda foods database:\n    " + path + "\n\n" +
                             message.substr(0, message.size() - file.size());
    orvGetWindowServices().MessageBox(text.c_str(), "Error: Invalid File", orvButtons::OK, orvIcon::Error);
    return false;
  }
}

bool dbOpenRecent(dbWorkingCopy& copy, dbMRUList& mru, int index, dbDatabaseLists& lists,
                  orvProgressSink* progress) {
  const std::string path = mru.Get(index);
  if (path.empty()) return false;
  if (!ZdIOInterface::Exists(path.c_str())) {
    const std::string text =
        path + "\n\nCannot find this file.  Please verify that the correct path and file name are given.";
    orvGetWindowServices().MessageBox(text.c_str(), "Error", orvButtons::OK, orvIcon::Error);
    return false;
  }
  return dbOpenDatabase(copy, mru, path.c_str(), lists, progress);
}

bool MySaveAs(dbWorkingCopy& copy, dbMRUList& mru) {
  return ZdTraced("MySaveAs", kClass, [&] {
    orvWindowServices& services = orvGetWindowServices();
    for (;;) {
      std::string chosen;
      if (!services.PickSaveFile(dbSaveDialog(copy.GetDatabaseName()), chosen) || chosen.empty()) return false;
      // A file merged into this database is an input of it, never its new file: refused naming it and its
      // role, as the analysis and the dictionary editor refuse their inputs.
      if (const std::optional<orvSessionFile> merged = copy.Merged().At(chosen)) {
        const std::string text =
            orvWriteTargets::Refusal(chosen, *merged, dbMergedRefusal);
        services.MessageBox(text.c_str(), "Save Database As", orvButtons::OK, orvIcon::Warning);
        continue;
      }
      // The file chosen goes by Save's rule too: a read-only one is told and another name asked for. The
      // database's own file, under whatever name or link it is chosen, is judged by what this session read
      // of it (also when it is gone); any other file was agreed to in the picker as it is now.
      const bool ownFile = chosen == copy.GetDatabaseName().GetCString() ||
                           orvSameFile(chosen, copy.GetDatabaseName().GetCString());
      const ZdFileSnapshot now = ownFile ? copy.Snapshot() : ZdFileSnapshot::Take(chosen.c_str());
      switch (orvCheckSaveTarget(services, chosen.c_str(), now, [&] { copy.SaveAs(chosen.c_str()); })) {
        case orvSaveTarget::Replace:
          mru.Add(chosen.c_str());
          return true;
        case orvSaveTarget::SaveAs:
          continue;
        case orvSaveTarget::Cancel:
          return false;
      }
    }
  });
}

bool dbSave(dbWorkingCopy& copy, dbMRUList& mru) {
  if (ZdTrimmed(copy.GetDatabaseName().GetCString()).empty()) return MySaveAs(copy, mru);
  // The file may not be what this session read or last wrote: another session's save, a hand's edit, a
  // file made read-only or removed since.
  switch (orvCheckSaveTarget(orvGetWindowServices(), copy.GetDatabaseName(), copy.Snapshot(), [&] { copy.Save(); })) {
    case orvSaveTarget::Replace:
      return true;
    case orvSaveTarget::SaveAs:
      return MySaveAs(copy, mru);
    case orvSaveTarget::Cancel:
      break;
  }
  return false;
}

bool CheckToSave(dbWorkingCopy& copy, dbMRUList& mru) {
  return ZdTraced("CheckToSave", kClass, [&] {
    if (copy.IsSaved()) return true;
    switch (orvGetWindowServices().MessageBox("Changes were made to this database, do you want to save changes?",
                                              "Confirm", orvButtons::YesNoCancel, orvIcon::Question)) {
      case orvAnswer::Yes:
        // The database has its name: it is saved there (Save As only for one without a name).
        return dbSave(copy, mru);
      case orvAnswer::No:
        return true;
      default:
        return false;
    }
  });
}
