#include "dbWorkingCopy.h"

#include "ZdException.h"
#include "ZdIO.h"
#include "dbFiles.h"
#include "quRegistry.h"

namespace {

constexpr const char* kClass = "dbWorkingCopy";

}  // namespace

dbSaveFailure::dbSaveFailure(const ZdException& cause, const char* target, bool targetExisted, bool targetIsFolder)
    : ZdException(cause),
      target_(target ? target : ""),
      targetExisted_(targetExisted),
      targetIsFolder_(targetIsFolder) {}

std::string dbSaveFailure::Explanation() const {
  std::string reason =
      targetIsFolder_ ? "That name belongs to a folder; a database is saved as a file." : GetErrorMessage();
  while (!reason.empty() && static_cast<unsigned char>(reason.back()) <= ' ') reason.pop_back();
  return "The database could not be saved to\n" + target_ + "\n\n" + reason + "\n\n" +
         (targetExisted_ ? "The file on disk is unchanged." : "No file was written.") +
         "  Your changes are still open here: try Save again, or save them to another folder with Save As.";
}

dbWorkingCopy::~dbWorkingCopy() {
  try {
    Close();
  } catch (...) {
    // A destructor never throws; a leftover temporary file is all that remains.
  }
}

void dbWorkingCopy::Open(const char* databaseName) {
  ZdTraced("Open()", kClass, [&] {
    Close();
    // What a save of this database that was killed left beside it goes now.
    dbRemoveLeftovers(databaseName);
    ZdString working;
    ZdIOInterface::GetTempFileName(working, nullptr, nullptr);
    ZdFileSnapshot read;
    try {
      // The bytes copied are the ones this session read: a later change of the file is told from them.
      dbReplaceFile(working, databaseName, &read);
    } catch (...) {
      try {
        ZdIOInterface::Delete(working);
      } catch (...) {
        // The copy's failure is the one worth reporting.
      }
      throw;
    }
    databaseName_ = databaseName;
    workingName_ = working;
    saved_ = true;
    snapshot_ = read;
  });
}

void dbWorkingCopy::Save() {
  ZdTraced("Save()", kClass, [&] {
    if (!IsOpen() || databaseName_.IsEmpty()) ZdGenerateException("No database is open.", kClass);
    CopyOver(databaseName_, snapshot_);
    saved_ = true;
  });
}

void dbWorkingCopy::SaveAs(const char* databaseName) {
  ZdTraced("SaveAs()", kClass, [&] {
    if (!IsOpen()) ZdGenerateException("No database is open.", kClass);
    // Checked again here, where the save holds the file's lock: the check and the replacement are one step.
    const std::string refused = merged_.Refuse({databaseName}, dbMergedRefusal);
    if (!refused.empty()) ZdGenerateException("%s", kClass, refused.c_str());
    ZdFileSnapshot written;
    CopyOver(databaseName, written);
    databaseName_ = databaseName;
    saved_ = true;
    snapshot_ = written;
  });
}

void dbWorkingCopy::AddMerged(const char* path, const char* role) {
  merged_.Add(path ? path : "", role ? role : "");
}

void dbWorkingCopy::CopyOver(const char* target, ZdFileSnapshot& written) {
  const bool existed = ZdIOInterface::Exists(target);
  try {
    // The target is replaced whole or not at all, and a new one comes into being only when it is complete;
    // what saves that were killed left in its folder goes first.
    dbRemoveLeftovers(target);
    ZdFileSnapshot snapshot;
    dbReplaceFile(target, workingName_, &snapshot);
    written = snapshot;
  } catch (ZdException& e) {
    throw dbSaveFailure(e, target, existed, DirectoryExists(target));
  }
}

void dbWorkingCopy::Close() {
  ZdTraced("Close()", kClass, [&] {
    const ZdString working = workingName_;
    workingName_.Clear();
    databaseName_.Clear();
    saved_ = true;
    snapshot_ = ZdFileSnapshot();
    merged_ = orvWriteTargets();
    if (!working.IsEmpty()) ZdIOInterface::Delete(working);
  });
}
