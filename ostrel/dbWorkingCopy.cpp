#include "dbWorkingCopy.h"

#include "ZdException.h"
#include "ZdIO.h"

namespace {

constexpr const char* kClass = "dbWorkingCopy";

}  // namespace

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
    ZdString working;
    ZdIOInterface::GetTempFileName(working, nullptr, nullptr);
    try {
      ZdIOInterface::Copy(working, databaseName, nullptr);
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
    ZdIOInterface::Copy(databaseName_, workingName_, nullptr);
    saved_ = true;
  });
}

void dbWorkingCopy::SaveAs(const char* databaseName) {
  ZdTraced("SaveAs()", kClass, [&] {
    if (!IsOpen()) ZdGenerateException("No database is open.", kClass);
    ZdIOInterface::Copy(databaseName, workingName_, nullptr);
    databaseName_ = databaseName;
    saved_ = true;
  });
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
