// Putting a new set of files in place of a table's as one step: CreateFrom and Copy onto a table, PackData,
// the scrambling of a fixed-width table, Rename (a table's files moved to another name), and DeleteFile (a
// table's files removed, none put in their place).
//
// The new files are built beside the old ones under fixed names made from the data file's name (for
// "t.zdf": ".t.zdf-new.zdf", ".t.zdf-new.zds", ...), holding the lock file ".t.zdf-new" meanwhile (taken by
// the library's rule for lock files, ZdLockFile: another replacement at work on the table is waited for a
// moment, then refused). Once they are complete and on the disk, a journal ".t.zdf-replace" lists the
// removals and renames that put them in place; the journal itself arrives by a rename, and from then on the
// replacement is finished by whoever
// comes first: the operation, or the next open or operation of the table, which carries out a journal it
// finds before anything else. A writer stopped at any point thus leaves the old table or the new one, never a
// mixture; and new files that never got as far as a journal are removed by the next open or operation,
// unless the lock file shows their operation still at work (only plain files of those names, which no one
// else makes, are removed: ZdLeftovers).
//
// Each step of the journal names what it expects of the files it touches (length and CRC-32, "-" for no
// file): a removal, the file it removes; a rename, the new file and the file it replaces. A removal of a file
// that is only removed (DeleteFile's) names the file's identity instead (device, inode, length, times of
// change), which costs no reading of its bytes and changes with any write. The journal is
// carried out only over those files (each step not yet done finds the file it expects, each step done finds
// the new file in place): after another hand wrote the table's files anew, they keep what it wrote, and the
// journal is set aside and named in the repair report. Journals of the earliest version ("ZdTableReplacement
// 1") name no checks and are carried out as before.
//
// A rename moves the files of one table to another name, which may be in another folder: the same journal is
// written beside both names, each naming the other, so that an open or operation under either name finishes
// the move, and the moved files are named by their full paths. The journal beside the old name is put in
// place first and awaits the other: alone, it is removed and the table stays where it was.
#pragma once

#include <string>
#include <vector>

// Removes the library's index files of a data file (they describe records the replacement may change).
using ZdRemoveIndexFiles = void (*)(const char* dataPath);

// What the next open or operation of the table of dataPath does first: a replacement with a journal is
// finished (or its journal set aside, a line added to report when given), and the new files of one that
// stopped before its journal are removed (the files of one still at work are left alone).
void ZdSettleReplacement(const std::string& dataPath, ZdRemoveIndexFiles removeIndexFiles,
                         std::string* report = nullptr);

// One replacement under way: it holds the lock file from construction to destruction, which removes what
// is left of the new files (all of them when the replacement failed before its journal).
class ZdTableReplacement {
public:
  ZdTableReplacement(const std::string& dataPath, ZdRemoveIndexFiles removeIndexFiles);
  ZdTableReplacement(const ZdTableReplacement&) = delete;
  ZdTableReplacement& operator=(const ZdTableReplacement&) = delete;
  ~ZdTableReplacement();

  // The full name of the new file of the given extension (".tmp" stands for a data file of none).
  std::string New(const char* extension) const;
  // The name, in the table's folder, of the table's own file with another extension; the data file's name.
  std::string Own(const char* extension) const;
  std::string Base() const;
  bool GetIsJournaled() const { return journaled_; }

  // The steps of the journal, in the order they are carried out. Own names are names in the table's folder.
  void RemoveIndexFiles();
  void Remove(const std::string& own);
  // A removal checked by the file's identity rather than its bytes (for a file that is removed, not replaced).
  void Discard(const std::string& own);
  void Rename(const char* newExtension, const std::string& own);
  // For a rename of the table: moves a file of the table (full path) to a name of the table of otherData
  // (full path), whose journal is the twin of this one. Every Move names the same other table.
  void Move(const std::string& from, const std::string& to, const std::string& otherData);

  // Puts the journal in place (beside both names, for a rename): from here on the new files replace the old
  // ones, whatever happens.
  void WriteJournal();
  void CarryOut();

private:
  std::string data_;
  ZdRemoveIndexFiles removeIndexFiles_;
  int lock_ = -1;
  std::string steps_;
  std::string twinData_;
  bool journaled_ = false;
  bool carriedOut_ = false;
};
