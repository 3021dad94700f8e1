// The working copy of the database being edited: the user's file is copied to a temporary file when it is
// opened, every merge changes only that copy, and Save puts the copy in place of the user's file. The copy
// holds the user's data, so it is deleted when the database is closed, when another one is opened and
// when the object goes.
#pragma once

#include "ZdString.h"

class dbWorkingCopy {
public:
  dbWorkingCopy() = default;
  dbWorkingCopy(const dbWorkingCopy&) = delete;
  dbWorkingCopy& operator=(const dbWorkingCopy&) = delete;
  ~dbWorkingCopy();

  // Closes what is open, then copies the user's file to a new temporary file. A file that cannot be
  // copied raises, and nothing is open afterwards. The copy counts as saved.
  void Open(const char* databaseName);
  // Copies the working copy over the user's file; the file is replaced whole or not at all.
  void Save();
  // Copies the working copy over another file, which is the database from then on (the path as given).
  void SaveAs(const char* databaseName);
  // Deletes the working copy and forgets both names.
  void Close();

  bool IsOpen() const { return !workingName_.IsEmpty(); }
  // The user's file, as chosen; empty when none is open.
  const ZdString& GetDatabaseName() const { return databaseName_; }
  // The temporary file the merges change; empty when none is open.
  const ZdString& GetWorkingName() const { return workingName_; }

  // Whether the user's file holds every change of the working copy.
  bool IsSaved() const { return saved_; }
  void SetSaved(bool saved) { saved_ = saved; }

private:
  ZdString databaseName_;
  ZdString workingName_;
  bool saved_ = true;
};
