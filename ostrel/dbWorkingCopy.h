// The working copy of the database being edited: the user's file is copied to a temporary file when it is
// opened, every merge changes only that copy, and Save puts the copy in place of the user's file. The copy
// holds the user's data, so it is deleted when the database is closed, when another one is opened and
// when the object goes.
#pragma once

#include <string>

#include "ZdException.h"
#include "ZdFileSnapshot.h"
#include "ZdString.h"
#include "orvWriteTarget.h"

// A save of the working copy that failed. The file it was to replace is as it was before (a copy replaces
// its target whole or not at all), and the working copy keeps every change. The message is the reason.
class dbSaveFailure : public virtual ZdException {
public:
  // targetExisted: the target was there before the save; it is as it was. A target that is a folder is
  // named as one, as the library's reason for it ("Permission denied") does not say so.
  dbSaveFailure(const ZdException& cause, const char* target, bool targetExisted, bool targetIsFolder);
  dbSaveFailure(const dbSaveFailure& other) = default;

  // What the person is told: what failed, why, and that the file on disk is unchanged.
  std::string Explanation() const;

private:
  std::string target_;
  bool targetExisted_;
  bool targetIsFolder_;
};

// What a Save As onto a file merged into the database is told after the file's name and role.
inline constexpr const char* dbMergedRefusal =
    "It was merged into the database, and the database cannot be saved over it";

class dbWorkingCopy {
public:
  dbWorkingCopy() = default;
  dbWorkingCopy(const dbWorkingCopy&) = delete;
  dbWorkingCopy& operator=(const dbWorkingCopy&) = delete;
  ~dbWorkingCopy();

  // Closes what is open, then copies the user's file to a new temporary file. A file that cannot be
  // copied raises, and nothing is open afterwards. The copy counts as saved.
  void Open(const char* databaseName);
  // Copies the working copy over the user's file; the file is replaced whole or not at all. A failure is
  // raised as a dbSaveFailure, the copy still open and unsaved. Whether the file may be replaced (it may
  // have changed since this session read it) is the caller's question to ask first: see Snapshot.
  void Save();
  // Copies the working copy over another file, which is the database from then on (the path as given).
  // A failure is raised as a dbSaveFailure, and the database stays the one it was. A file merged into the
  // working copy (Merged) is refused, naming it and its role, and stays as it is.
  void SaveAs(const char* databaseName);
  // A file merged into the working copy since it was opened, with its role to the person ("the nutrient
  // file"). The database is never saved over such a file: it is an input of
  // what the working copy holds.
  void AddMerged(const char* path, const char* role);
  const orvWriteTargets& Merged() const { return merged_; }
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

  // The user's file as this session last read it (at Open) or wrote it (Save, Save As): a Save tells
  // from it whether another session, program or hand has changed the file since.
  const ZdFileSnapshot& Snapshot() const { return snapshot_; }

private:
  // Copies the working copy over target; written gets the snapshot of what target then holds.
  void CopyOver(const char* target, ZdFileSnapshot& written);

  ZdString databaseName_;
  ZdString workingName_;
  bool saved_ = true;
  ZdFileSnapshot snapshot_;
  orvWriteTargets merged_;
};
