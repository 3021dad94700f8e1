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
    try {
      dbReplaceFile(working, databaseName);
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
  });
}

void dbWorkingCopy::Save() {
  ZdTraced("Save()", kClass, [&] {
    if (!IsOpen() || databaseName_.IsEmpty()) ZdGenerateException("No database is open.", kClass);
    CopyOver(databaseName_);
    saved_ = true;
  });
}

void dbWorkingCopy::SaveAs(const char* databaseName) {
  ZdTraced("SaveAs()", kClass, [&] {
    if (!IsOpen()) ZdGenerateException("No database is open.", kClass);
    CopyOver(databaseName);
    databaseName_ = databaseName;
    saved_ = true;
  });
}

void dbWorkingCopy::CopyOver(const char* target) {
  const bool existed = ZdIOInterface::Exists(target);
  try {
    // The target is replaced whole or not at all, and a new one comes into being only when it is complete;
    // what saves that were killed left in its folder goes first.
    dbRemoveLeftovers(target);
    dbReplaceFile(target, workingName_);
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
    if (!working.IsEmpty()) ZdIOInterface::Delete(working);
  });
}
