// ZdFile: the abstract record file that every file type derives from; it holds what they share (fields,
// structure file, selection and navigation, the one transaction, lock counts, index slots, listeners).
//
// Threads. A file object is used by one thread at a time: calls on one object from two threads at once are
// not guarded. It may be handed from one thread to another, between calls, with a transaction open or not:
// what it holds belongs to the object, not to a thread, and is for whichever thread uses it next to let go of
// (from that thread's first call that reads or writes the table, or ends the transaction). Two file objects of
// one table may be used by two threads, which then wait for each other's locks as two processes do.
//
// Waits. An open, a lock or a read that needs a lock another holder has waits for it; the wait ends when the
// holder lets go, or is told (a ZdException naming the table, the holder and why):
// - at once, when the holder is another file object of this program that this same thread used last (a second
//   open of a table whose transaction this thread began): waiting for itself would never end;
// - as soon as every thread that used the holding object has ended: none of them is left to let go of it (a
//   thread it was handed to lets go of it by ending its transaction or closing it);
// - when the wait closes a cycle: threads of this program, or two processes, each waiting for a table the other
//   holds (transactions begun in opposite orders, or a transaction and a read of the other's table): one of
//   them is told, naming the table and its holder ("process 1234 (name)"), and the others go on. A table held
//   by a thread free to act (one that waits for nothing) closes no cycle, whatever the program's other threads
//   wait for;
// - after ZdGetLockWaitLimit() seconds (300 unless ZdSetLockWaitLimit sets another, ZdLock.h), whoever the
//   holder: a cycle of more than two processes (told that the holder waits itself: the waits form a chain), a
//   holder of another account, a thread that opens the table
//   before it uses an object handed to it while the thread that handed it over waits for it.
// A lock that is free is taken at once (one system call); a wait asks again several hundred times a second at
// first, then a hundred, so a holder's commit is seen within some 10 ms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ZdArray.h"
#include "ZdBlobFile.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileListener.h"
#include "ZdFileIdentity.h"
#include "ZdFileName.h"
#include "ZdFileRecord.h"
#include "ZdIndexFile.h"
#include "ZdPlatform.h"
#include "ZdSet.h"
#include "ZdString.h"
#include "ZdVector.h"

class ZdFileType;
class ZdFormatLib;
class ZdIndex;
class ZdIniFile;
class ZdIniSection;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;
class ZdProgressInterface;
class ZdTransaction;

// The key that scrambles the password kept in a structure file. Every program that shares structure files
// must use the same key; it is a setting of the library, with a default of thirteen letters, so a site can
// choose its own before start-up. An empty or null key restores the default.
const char* ZdGetStructurePasswordKey();
void ZdSetStructurePasswordKey(const char* key);

class ZdFile : public ZdFieldOwner {
public:
  // The version in which index files are written unless a caller asks for another.
  static constexpr int16_t kIndexVersion = 510;
  // The ZdHeader type code that every index file starts with.
  static constexpr char kIndexHeaderType = 3;
  // Open flags used for structure files.
  static constexpr int32_t kStructureOpenFlags = 0x301;
  // The byte ranges of a data file's locks. The records' lock (a file type's Lock) covers the bytes from 0
  // up to kRecordsLockLength, more than a file ever holds. The byte after them is held shared by every file
  // object that has the table open for writing, from its open to its close, so that an operation that
  // deletes, moves or replaces the table's files learns of it by taking that byte alone.
  static constexpr uint64_t kRecordsLockLength = uint64_t{1} << 62;
  static constexpr uint64_t kWriterByte = kRecordsLockLength;

  // A table's lock taken for an operation on its files by name (HoldTable), held until the object goes.
  class TableHold {
  public:
    TableHold() = default;
    explicit TableHold(int fd) : fd_(fd) {}
    TableHold(TableHold&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TableHold& operator=(TableHold&& other) noexcept;
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;
    ~TableHold() { Release(); }
    void Release() noexcept;
    bool IsHeld() const { return fd_ != -1; }
    int GetDescriptor() const { return fd_; }
    // Turns a hold of the writer's byte alone into a writer's shared hold, in one step (no other writer
    // gets in between).
    void Share();
    // Whether a hold of this process (through another descriptor) is on the writer's byte of the file that
    // fd is open on.
    static bool WriterOfThisProcessHolds(int fd);

  private:
    int fd_ = -1;  // the descriptor that holds the lock; closing it releases the lock
  };
  // What an operation on a table's files does with them: reads them (a copy), or removes or replaces them.
  enum class TableUse { kReading, kRemoving };

  ZdFile();
  ZdFile(const ZdFile&) = delete;
  ZdFile& operator=(const ZdFile&) = delete;
  // Runs CloseForDestruction when the file type's destructor has not (only ZdFile's own Close is left to
  // run by then).
  ~ZdFile() override;

  // ------------------------------------------------------------------------------------- virtual slots

  // Writes an empty index file for every indexed unmapped field, beside name (the file's own when null).
  virtual void BuildEmptyIndexes(const ZdFileName* name);
  // Makes this file, under name, a copy of another file of any type, built under temporary names and put in
  // place of an existing file of that name only once complete; it is open afterwards, indexing off.
  virtual void CreateFrom(const char* name, ZdFile& source, ZdProgressInterface* progress);
  // Whether the records can be read only from the first to the last, one after another (gzip).
  virtual bool GetReadsInSequence() const { return false; }
  // Whether the records stand in the order of their primary key fields (0 .. GetPrimaryKeyFields() - 1), which
  // the file type keeps (a clustered file): a Sort by other fields is refused.
  virtual bool GetKeepsKeyOrder() const { return false; }
  // Whether a writer of the type changes the table's files outside the records' lock while it has the table
  // open (it writes the file whole at its close, or keeps the files to itself meanwhile): a copy then cannot
  // wait for a commit, and is refused while a writer has the table open.
  virtual bool GetWriterHoldsTable() const { return false; }
  // Takes the lock of the table whose data file is dataPath for an operation on its files (operation names
  // it: "copy", "delete", ...), before any of its bytes is read or removed; it is held over all of the
  // table's files until the hold goes. Reading waits for a commit under way (or, for a type whose writer
  // holds the table, refuses a table that a writer has open); removing refuses a table that another file
  // object has open for writing, naming it. Without a data file, nothing is held.
  TableHold HoldTable(const char* dataPath, TableUse use, const char* operation) const;
  // The number of the record whose primary key equals key's, 0 when none.
  virtual int32_t GetRecordNumberByKey(ZdFileRecord& key);
  // Replaces the blob file held by one opened on name.
  virtual void OpenBlobFile(const char* name, int32_t flags);
  // Storage: append, delete (later records move down), insert (ZdFile: appends), rewrite. An insert gives
  // the records after it other numbers: it keeps the loaded indexes itself (a caller's SecondaryIndexAdd of
  // the same record right after changes nothing); the other slots leave the indexes to their callers.
  // Called directly, a slot leaves the current record where the file type's stream stands after it
  // (SaveRecord and AppendRecord put it back): after DataModify(n) a CSV file's current record is n + 1 (the
  // line after the one written), so a walk that rewrites each record it visits with DataModify and then calls
  // NextRecord skips every other record (the fixed-width and compressed binary types leave it at the record
  // it was); after DataAppend the current record is the record appended (a CSV file's: the place after it),
  // which is no member of the selection, so the walk's next NextRecord ends it. A walk that changes the records
  // it visits saves them with SaveRecord, or goes to the number it wants next with GotoRecord.
  virtual int32_t DataAppend(ZdFileRecord* record) = 0;
  virtual void DataDelete(int32_t n, ZdFileRecord* buffer) = 0;
  virtual int32_t DataInsert(int32_t n, ZdFileRecord* record);
  virtual int32_t DataModify(int32_t n, ZdFileRecord* record) = 0;
  // Storage by primary key; they touch neither the sets, the indexes nor the listeners.
  virtual int32_t DataAdd(ZdFileRecord* record);
  virtual int32_t DataRemove(ZdFileRecord* key, ZdFileRecord* buffer);
  virtual int32_t DataUpdate(ZdFileRecord* record);
  virtual void AddIndex(int16_t field, int16_t reserved1, int16_t reserved2, char* status, int16_t version,
                        ZdProgressInterface* progress);
  virtual ZdTransaction* BeginTransaction(bool write);
  // In a process forked from the one that opened the file object, only forgets it (ForgetIfInherited).
  virtual void Close();
  // Copies the structure file and/or the data file and its blob and index files from source to target, each
  // put in place whole. The source's lock is taken before any byte is read and held over all of its files
  // (HoldTable), so the copy is of one commit; a target that another process has open for writing is not
  // replaced.
  virtual void Copy(const char* target, const char* source, int16_t reserved, bool structure, bool data);
  virtual void Create(const char* name, ZdArray& fields, int16_t reserved, bool flag);
  // Rewrite the records scrambled with a new password, or plain (a file type that scrambles its records);
  // ZdFile refuses both, naming the table: its records are never scrambled.
  virtual void ZdDecrypt(const char* password);
  // With data: the data, blob and index files of the table go; with structure: its .zds. Refused, naming the
  // table, while another process has it open for writing.
  virtual void DeleteFile(const char* name, int16_t reserved, bool structure, bool data);
  virtual void Empty();
  virtual void ZdEncrypt(const char* password);
  virtual void EndTransaction(ZdTransaction* transaction);
  // A new checkpoint of the selection, owned by the caller.
  virtual ZdFileCheckPoint* GetCheckPoint();
  virtual const char* GetDefaultExtension() const;
  virtual const char* GetDescription() const;
  virtual double GetFractionUsed() const { return 1.0; }
  virtual ZdIndex* GetIndex(int16_t field, bool ignoreRecordCount);
  virtual bool GetIndexExists(int16_t field);
  // A new field of the file type's field class.
  virtual ZdField* GetNewField();
  // The data file's name without folder and extension.
  virtual const char* GetTableName() const;
  virtual int32_t GotoRecordByPrimaryKeys(ZdFileRecord& key, ZdFileRecord* target);
  // Counts a lock the file type has taken and announces FLLock.
  virtual void Lock(int32_t flags);
  virtual void PackData(ZdProgressInterface* progress);
  // The whole file from a stream (types that cannot raise a not-implemented error).
  virtual void Read(ZdInputStreamInterface& stream) = 0;
  // Reads the common keys of the structure (the data file's .zds when none is given); file types read
  // their own keys after it.
  virtual void ReadStructure(ZdIniFile* structure);
  // The selection and the system set follow the records the file holds now (all of them when their number
  // changed, and then no record is current) and the first selected record is read into the own record. A lock
  // that reads the table afresh after another holder's commit does the same but reads no record: taking a lock
  // never changes a record or a blob the caller holds (see GetCurrentRecord).
  virtual void Refresh();
  // Joins a transaction that another file created.
  virtual void RegisterTransaction(ZdTransaction* transaction);
  virtual void RemoveIndex(const char* fieldName);
  virtual void RemoveIndex(uint16_t field);
  // Moves the data, structure and blob files of a table; refuses a new name that any of them already has,
  // and a table that another process has open for writing. The index files of both names are deleted (they
  // are rebuilt when needed).
  virtual void Rename(const char* newName, const char* oldName, const char* password);
  virtual void RestoreCheckPoint(ZdFileCheckPoint& checkpoint);
  virtual void Sort(ZdVector<uint16_t>& keyFields, ZdProgressInterface* progress, const char* workFolder,
                    int32_t heapRecords, int32_t cacheBytes, bool rebuildIndexes);
  // Uncounts a lock; true when the count of its kind reached 0.
  virtual bool Unlock(int32_t flags);
  virtual void Write(ZdOutputStreamInterface& stream) = 0;
  // Writes the common keys and all fields (to the data file's .zds, replaced safely, when no structure is
  // given); file types add their own keys.
  virtual void WriteStructure(ZdIniFile* structure);
  virtual void Flush() = 0;
  virtual ZdFileRecord* GetNewRecord() = 0;
  virtual int32_t GetNumRecords() = 0;
  // Loads record n (1 .. GetNumRecords) into record (the own record when null), making it current.
  virtual void GotoRecord(int32_t n, ZdFileRecord* record) = 0;
  virtual void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
                    ZdIniFile* structure) = 0;
  // Assigns the byte offsets (and lengths where the type fixes them) of a field array.
  virtual void PackFields(ZdArray& fields) = 0;
  virtual bool TryLock(int32_t flags) = 0;
  virtual ZdFileType* GetFileType() const = 0;
  // For the file types' Lock: while one lives, the file type holds its data file under the lock it is
  // taking and reads afresh what it kept of the data (before the lock is counted), so that the records are
  // read as they are: loaded indexes checked meanwhile need no lock of their own.
  class ReadingAfresh {
  public:
    explicit ReadingAfresh(ZdFile& file) : file_(file) { ++file_.readingAfresh_; }
    ~ReadingAfresh() { --file_.readingAfresh_; }
    ReadingAfresh(const ReadingAfresh&) = delete;
    ReadingAfresh& operator=(const ReadingAfresh&) = delete;

  private:
    ZdFile& file_;
  };
  // Whether, while it is open, no other file object can change the data file (a clustered file opened for
  // writing holds it alone): its loaded indexes then need no check against changes by others.
  virtual bool GetIsSoleWriter() const { return false; }
  // Runs a read made of several reads of the file (counts, records, indexes) so that all of them see the
  // data as one commit left them. A file read beside a writer of another process without the library's
  // locks (a clustered file open for reading) runs it again when a commit overtook it, and after a while
  // says that the file is being changed by another process; every other file runs it once, under its locks.
  virtual void ReadAsOneCommit(const std::function<void()>& read) { read(); }
  // For a file whose every read answers from the commit it meets, without a lock that keeps commits out (a
  // clustered file open for reading): a walk of the selection (GotoFirstRecord, then NextRecord or
  // PreviousRecord) calls WalkBegins before it reads its first record, and WalkStepRead after each record it
  // reads, so that the file reads the table afresh before a walk begins, and tells a walk that a commit
  // overtook to read again. Other files read one commit under their locks, or are told at their reads.
  virtual void WalkBegins() {}
  virtual void WalkStepRead() {}
  // Whether ReadAsOneCommit may run the read more than once: what the read builds must then start afresh
  // each time.
  virtual bool GetReadsBesideWriter() const { return false; }
  // What a caller keeps across locks (a selection it chose, a record and its blob) is checked against the
  // commit of the table it came from. GetTableCommit is a stamp of the commit this file reads now, which
  // changes whenever the file sees that another holder committed (or that the table's files were replaced
  // by an open of its own); ZdFile: the number of such changes seen at this file's locks.
  virtual uint64_t GetTableCommit() const { return tableChanges_; }
  // For the file types' locks, once the lock is granted (the file held no lock before) and before anything
  // is read afresh. stillNamed: whether the data file's name still names the file this object has open.
  // When it does not, the table's files were replaced since the open (copied over, packed, rescrambled, or
  // deleted and made anew): the caller is told that the table changed and must be opened again, at this
  // and every later lock. Otherwise a data file in another state than this file last saw or left it holds
  // another holder's commit: GetTableCommit changes.
  void NoteTableAtLock(bool stillNamed);
  // The same for a file read through one data stream: its file is compared with the one the name names.
  // Returns the stamp of the data file this look took, while the lock keeps writers out (not known when no
  // file is open): the reading afresh that follows takes the file's length from it.
  ZdFileStamp NoteTableAtLock(const ZdIO& data);
  // For the file types' unlocks, at the end of a writer's last write lock while it is still held: the data
  // file's state as this file's own commit left it, which is no other holder's commit (the file the name
  // names).
  void NoteTableLeft();
  // The same, with the stamp of the data file open as the commit left it, taken through the open file (a
  // file whose name names another by now is told so at the next lock).
  void NoteTableLeft(const ZdFileStamp& left);
  // For a file read without a lock (a walk of a selection, a blob of a kept record): a data file in another
  // state than this file last saw or left it holds another holder's commit. One look at the file; the
  // commit is seen, not read: the next lock that reads the table afresh counts what it reads as a commit of
  // its own, so that nothing stamped in between (from the records read before) passes for it.
  void NoteTableUnlocked();
  [[noreturn]] void RaiseTableReplaced() const;
  // Who changed the table, when not this file object, as a message names them: "another open of it in this
  // program" while a file object of this program has it open for writing; "another process" when no file
  // object of this program had it open for writing since this one opened it; else either of them.
  const char* GetOtherChangerText() const;
  // Refuses to read what was kept from commit of the table (a record's blob) when the file reads another
  // commit now.
  void CheckKeptCommit(const std::optional<uint64_t>& commit) const;
  // The refusal of CheckKeptCommit, of the class named, naming who changed the table.
  [[noreturn]] void RaiseReadBeforeOtherCommit(const char* className) const;
  // A stamp of the content of the records of the table whose data file is dataPath, for the seals of index
  // files: one that every change of the records changes. ZdFile: the check sum of the data file's bytes; a
  // file type that counts its changes may give that count. False when the content cannot be told (the file
  // cannot be read, or a change is under way): no index is then sealed as describing it.
  virtual bool GetContentStamp(const char* dataPath, uint64_t& stamp);
  // A check sum of the bytes the records of that table are read from: a seal that holds it still describes a
  // data file that was touched, copied with its times or restored, as long as the sum is the same. ZdFile:
  // the content stamp (ContentStampIsCheckSum), which is one; a file type whose stamp is a count gives a sum
  // of its own. False when it cannot be told.
  virtual bool GetContentCheckSum(const char* dataPath, uint64_t& sum) { return GetContentStamp(dataPath, sum); }
  virtual bool ContentStampIsCheckSum() const { return true; }

  // --------------------------------------------------------------------------------------------- model

  const char* GetFileName() const { return fileName_.GetFullPath(); }
  const ZdFileName& GetFileNameObject() const { return fileName_; }
  const char* GetTitle() const { return title_.GetCString(); }
  void SetTitle(const char* title);
  const char* GetInformation() const { return information_.GetCString(); }
  const char* GetInputLayout() const { return inputLayout_.GetCString(); }
  int16_t GetInputLayoutNumber() const { return inputLayoutNumber_; }
  int16_t GetPrimaryKeyFields() const { return primaryKeyFields_; }
  // old must equal the current password. The password an open is given (on a closed file), or the one the
  // table's structure records at its next WriteStructure. A file type whose records are stored scrambled with
  // the password (GetScramblesRecords) refuses a new one while the table is open: its records would be
  // written with one key and read with another; ZdEncrypt and ZdDecrypt change it with the records.
  void SetPassword(const char* oldPassword, const char* newPassword);
  // Whether the records of the open table are stored scrambled with the file's password (ZdFile: never).
  virtual bool GetScramblesRecords() const { return false; }

  int16_t GetNumFields() const { return static_cast<int16_t>(fields_.GetNumElements()); }
  // The number of fields of the file, for any file type (the query engine asks it of every file).
  virtual int16_t GetNumberOfFields() const { return GetNumFields(); }
  // Takes an int so that FieldGetInfo(0) names a field number, not a null name.
  ZdField* FieldGetInfo(int32_t n) const;
  ZdField* FieldGetInfo(const char* name) const;
  // The number of the first field whose name matches (ASCII case-insensitive); ZdFieldNotFoundException
  // when none does.
  int16_t GetFieldNumber(const char* name) const;
  const ZdArray& GetFieldArray() const { return fields_; }
  // The file's own record, which the navigation and a null record argument stand for. It is the caller's: no
  // lock, transaction begin, index build or fresh read of the table changes it; only a read into it
  // (GotoRecord and the navigation, an explicit Refresh, an open) or a change the caller makes through it. A
  // change through it stores what the caller filled. A blob put into a record takes its id in the blob file
  // under the writer's lock: a fixed-width record keeps it until the file stores the record, and a clustered
  // table's one writer holds the table from its open; so no other holder's blob ever has the same id.
  ZdFileRecord* GetCurrentRecord() const { return ownRecord_.get(); }
  ZdBlobFile* GetBlobFile() const { return blobFile_.get(); }

  void AddCategory(const char* text);
  const char* GetCategory(int16_t k) const;
  int16_t GetNumCategories() const { return static_cast<int16_t>(categories_.size()); }
  // Fields above k move down one category; fields in k take category 0 (when categories remain).
  void RemoveCategory(int16_t k);

  const ZdFileFlagTypes& GetUserFlagTypes() const { return userFlagTypes_; }
  int16_t GetNumRelateFields() const { return static_cast<int16_t>(relateFields_.size()); }
  const char* GetRelateField(int16_t k) const { return relateFields_.at(static_cast<size_t>(k)).c_str(); }

  // The owner's format library when an owner is set, else the current one.
  ZdFormatLib* GetFormatLib() override;
  void SetOwner(ZdFieldOwner* owner) { owner_ = owner; }
  ZdFieldOwner* GetOwner() const { return owner_; }

  // Equal when the full file names are equal, byte for byte.
  bool operator==(const ZdFile& other) const { return fileName_ == other.fileName_; }
  bool operator!=(const ZdFile& other) const { return !(*this == other); }

  // The two halves of Open that every file type calls around opening its data file. read: the data file's
  // stamp as the open read the records (taken before it first read them, under the lock it read them under);
  // not known: the file as it stands now. A commit another holder makes after it is another commit than the
  // one the open read: the first lock counts it (GetTableCommit), even when the open ends after it.
  void OpenSetup(const char* name, int32_t openFlags, const char* alternateStructure, ZdIniFile* structure);
  void OpenFinish(const ZdFileStamp& read = ZdFileStamp());

  // The structure file of a data file (its .zds, else "default.zds" in the same folder), owned by the caller.
  static std::unique_ptr<ZdIniFile> GetIniFile(const char* dataFileName);
  // The section "Field%d" whose "FieldName" equals name exactly (and its field number), or null.
  static ZdIniSection* FindFieldByName(ZdIniFile& structure, const char* name, int16_t* number);
  // Reads the [FieldN] sections into a field array of this file type's fields.
  void ReadFieldArray(ZdIniFile& structure, ZdArray& fields, const ZdFileFlagTypes* userFlagTypes);
  void WriteFieldArray(const ZdArray& fields, ZdIniFile& structure, const ZdFileFlagTypes* userFlagTypes);
  void ReadUserFlags(const ZdIniSection& section, bool clear);
  void WriteUserFlags(ZdIniSection& section);
  // Builds in structure the structure of this file type for the contents of source.
  void CreateZDSFrom(ZdIniFile& structure, ZdFile& source);

  // ----------------------------------------------------------------------------------------- navigation

  int32_t GotoFirstRecord(ZdFileRecord* record);
  int32_t NextRecord(ZdFileRecord* record);
  int32_t PreviousRecord(ZdFileRecord* record);
  // The current record's 1-based rank in the selection, 0 when it is not selected.
  int32_t GetSelectedRecordNumber();
  int32_t GetRecordsInSelection() const { return selection_.GetNumSelected(); }
  int32_t GetCurrentRecordNumber() const { return currentRecord_; }
  void AllRecords();
  // The selection, for the caller to change (tell the file with CheckSystemSet). A selection of all the
  // records follows the table; one the caller changes holds the numbers of the records of the commit it
  // was taken from: once another commit is seen, walking it (GotoFirstRecord, NextRecord, PreviousRecord)
  // is refused, saying the table changed, until it is chosen again (NoteSelectionChosen) or AllRecords.
  ZdSet& GetSelectionSet();
  // The selection as it is now was chosen from the records of the commit this file reads now (the search
  // driver says so once its answer is in place).
  void NoteSelectionChosen() { selectionCommit_ = GetTableCommit(); }
  // The selection to read, which leaves it following the table when it does; and the commit it was chosen
  // at (empty: it follows the table), for a caller that puts back a selection it kept.
  const ZdSet& GetSelection() const { return selection_; }
  const std::optional<uint64_t>& GetSelectionCommit() const { return selectionCommit_; }
  void SetSelectionCommit(const std::optional<uint64_t>& commit) { selectionCommit_ = commit; }
  // Whether the selection may be walked: it follows the table, or was chosen at the commit read now.
  bool GetSelectionIsCurrent() const { return !selectionCommit_ || *selectionCommit_ == GetTableCommit(); }
  // Refuses, saying the table changed, a selection chosen at an earlier commit than the one read now.
  void CheckSelectionCurrent();
  // The same for a selection chosen at commit (empty: one that follows the table), which a caller kept
  // (a narrowing search, a checkpoint). A file read without a lock looks at the table first.
  void CheckChosenAt(const std::optional<uint64_t>& commit);
  const ZdSet& GetSystemSet() const { return systemSet_; }
  void CheckSystemSet();

  // ------------------------------------------------------------------------------ writing and keys

  int32_t AppendRecord(ZdTransaction* transaction, ZdFileRecord* record, bool updateSets);
  // Rewrites the current record; returns the number it now has. A current record read before another holder's
  // commit added or removed records (seen at a lock since) is refused, naming the table and saying to read the
  // record again: its number may name another record by then. The record given is left as it is.
  int32_t SaveRecord(ZdTransaction* transaction, ZdFileRecord* record);
  void Search(int16_t field, const void* low, const void* high, ZdSet& out, int16_t reserved, bool alternateOrder);

  ZdTransaction* GetTransaction() const { return transaction_; }
  bool GetIsWritingTransaction() const { return writingTransaction_; }
  int16_t GetWriteLockCount() const { return writeLockCount_; }
  int16_t GetSharedLockCount() const { return sharedLockCount_; }
  // A change made outside a transaction (a storage slot, DataAdd, DataUpdate, DataRemove or Empty called while the
  // file holds no write lock) is a transaction of its own, as a database's autocommit: the call takes the write
  // lock (waiting for another holder's commit, or refused at once, naming the table, when another file object of
  // this thread holds it), keeps what it changes in the undo journal, commits and lets go before it returns (a
  // clustered file, whose writer holds its files alone while it has them open, commits each such call the same
  // way); a reading transaction (BeginTransaction(false)) holds no change, so a change made in one is such a
  // call too. No lock outlives the call: once it returned, a reader of this program or of another that opens
  // the table or takes a lock (Lock, BeginTransaction) reads the change, and a program that
  // ends without Close (exit) loses nothing a call returned. A reader without a lock of its own that was
  // opened before the change reads its records from its buffer, which holds one whole commit: while the
  // buffer holds the records it reads, it goes on reading the earlier commit with no word; its next fill of
  // the buffer (a record outside it) finds the new commit and tells it to read again, and a lock it takes
  // reads the table afresh. Each such call costs a
  // commit (the write lock taken, the data written through to the file, the journal cut back): bulk work belongs
  // in a transaction (BeginTransaction, then AppendRecord or the storage slots, EndTransaction), which commits
  // once. A change refused anywhere on the way (its key lookup, its writes, the index rebuild of Empty, its
  // commit) is given up whole, the table left as its last commit, and the call raises.
  //
  // Why the changes since the last commit are to be given up (a write of them failed inside a transaction or
  // a Lock(WRITE) of the caller's), empty while none failed: further changes are refused until the commit
  // that ends them (EndTransaction, or the Unlock of the last write lock) undoes them and says so; the next
  // change after it starts afresh.
  const std::string& GetChangesFailedBy() const { return changesFailed_; }
  // Raises the refusal of a commit given up for reason: "The changes to \"%s\" since its last commit were
  // given up, because a write failed: %s".
  [[noreturn]] void RaiseChangesGivenUp(const std::string& reason) const;

  // -------------------------------------------------------------------------------- secondary indexes

  // The index file of a field: the data file's name with the field number (mapped: the number of the
  // field it maps to) as its extension, at least three digits.
  ZdString IndexGetFileName(int16_t field) const;
  static ZdString IndexFileName(const char* dataFileName, int16_t fieldNumber);
  // What the index file of a field is worth against the table as it is now: its data file, the field's
  // layout and the records' content (kUnsealed when there is none).
  ZdIndexFileVerdict JudgeIndexFile(int16_t field);
  // Finishes what a stopped replacement, move or deletion of the table of dataPath left (see
  // ZdTableReplacement.h), as the next open of it would: a new table's Create does so before it looks at
  // the names, so it never meets a file of a table deleted or replaced under it.
  static void SettleReplacementOf(const char* dataPath);
  // Whether a file is an index file of the library: it starts with a ZdHeader of the index type, or ends
  // with the seal of an index file. Nothing else named like an index (an empty file included) is ever
  // deleted.
  static bool GetIsIndexFile(const char* fileName);
  ZdIndex* GetNewIndex(char letter, int16_t length, int32_t records);
  void LoadIndexes();
  void ClearIndexes(bool discard);
  void DeleteIndexes();
  void VerifyIndex(bool rebuild, ZdProgressInterface* progress, int16_t version);
  void SetIndexingState(bool enable);
  bool GetIndexingState() const { return indexingEnabled_; }
  void SecondaryIndexAdd(int32_t n, ZdFileRecord* record);
  void SecondaryIndexDelete(int32_t n);
  void SecondaryIndexModify(int32_t n, ZdFileRecord* oldRecord, ZdFileRecord* newRecord);
  // Called before the records change: the loaded indexes are first checked against the data file (another
  // holder may have changed it), then the library's index files of the indexed fields, which no longer
  // describe the records from here on, are deleted (once until the changes are settled at the end of the
  // transaction) and written again from the loaded indexes when they are released (Close, indexing turned
  // off); a writer that dies before then leaves no index file, and the next use rebuilds it.
  void InvalidateIndexFiles();

  // --------------------------------------------------------------------------------------- listeners

  void AddActionListener(ZdFileListener* listener);
  void RemoveActionListener(ZdFileListener* listener);
  void ActivateListeners(bool announce);
  void DeactivateListeners(bool announce);
  const ZdMultiFileListener& GetListeners() const { return listeners_; }

  // Forked children. A file object open in the process a child was forked from is that process's: its
  // transaction, its locks and what it wrote belong to the parent, which goes on with them. In the child it
  // (GetIsInherited) reads, writes and locks nothing: every use is refused, naming the table, and its close (a
  // global's at exit included) only forgets it (ForgetIfInherited), leaving every file and lock as they are.
  // The child may open the table afresh with another file object, as any other process may.
  bool GetIsInherited() const {
    return forkGenerationAtOpen_ != 0 && forkGenerationAtOpen_ != ZdPlatform::ForkGeneration() + 1;
  }
  // Refuses any use of a file object in a child forked from the process that opened it, naming the table.
  void RefuseIfInherited() const {
    if (GetIsInherited()) RaiseInherited();
  }
  // For every file type's Close: true in a child forked from the process that opened the file object, having
  // forgotten it (the file type drops what it holds without acting on it, AbandonInherited); false elsewhere.
  bool ForgetIfInherited() noexcept;

protected:
  // For ForgetIfInherited: the file type lets go of what its close or destruction would act on (write,
  // commit, remove or let go of for the parent), without acting on it; the parts of it that would are kept
  // untouched for the rest of the process (KeepUntouched). Descriptors may be closed: the child's copy
  // alone goes (see ZdPlatform::IsInherited).
  virtual void AbandonInherited() noexcept {}
  // Keeps what object owns for the rest of the process, never destroyed (its destruction would act on the
  // parent's files).
  template <class T>
  static void KeepUntouched(std::unique_ptr<T>& object) noexcept {
    if (object) KeepUntouchedObject(object.release());
  }
  static void KeepUntouchedObject(const void* object) noexcept;

  // Every file type's destructor calls this first: it announces FLDestroy and closes through the file
  // type's own Close while the object is still whole, so listeners told of the destruction see a complete
  // file. Runs once; failures are dropped.
  void CloseForDestruction() noexcept;
  // For the file types: the storage slots make a record current, and read the password given to Open.
  void SetCurrentRecord(int32_t n) {
    currentRecord_ = n;
    currentReadAs_ = n;
    currentReadAt_ = tableChanges_;
  }
  // For the file types' DataModify, under the change's lock (the table read afresh): refuses the own record
  // (given, or a null record) as record n when it was read as record n before a commit of another holder
  // that this file has read since, as SaveRecord refuses it; the record is left as the caller filled it.
  // A number DataUpdate found by the record's keys under that lock names the record now.
  void CheckOwnRecordCurrent(int32_t n, const ZdFileRecord* record) const;
  void SetPasswordGiven(const char* password) { password_ = password ? password : ""; }
  const char* GetPassword() const { return password_.GetCString(); }
  // Whether the structure last read gave the byte offsets of its fields: one written by hand for a
  // delimited file may leave them out, and the file type then lays the fields out one after another.
  bool GetFieldOffsetsGiven() const { return fieldOffsetsGiven_; }
  ZdFileRecord* GetOldRecord() const { return oldRecord_.get(); }
  // For the file types' storage slots: refuses a record that is not of this file's structure, naming the table
  // (className for the message). A record another file object made is taken when that object's fields are this
  // file's (names, ASCII case aside, types, lengths and byte offsets alike), as another open of the table or
  // another table of its structure makes them; otherwise its bytes would be stored into other fields, or read
  // into them. The file's own records are told by their field array alone; another's by the layout it was made
  // for (ZdFileRecord::GetLayout), as the file object that made it may be closed or gone.
  void CheckRecordStructure(const ZdFileRecord& record, const char* className) const {
    RefuseIfInherited();
    if (&record.GetFieldArray() != &fields_) CheckOtherRecordStructure(record, className);
  }
  ZdArray& GetFields() { return fields_; }
  ZdMultiFileListener& GetListenerList() { return listeners_; }
  // Runs body with a data-file name, a field array (ZdField* elements, not owned by the file) and a
  // primary-key count standing in for the file's own, so that what body writes (WriteStructure,
  // BuildEmptyIndexes, SaveStructureFile) describes another table; the file's own name, fields and count
  // are back afterwards, whatever body does.
  void WithStructureOf(const char* name, const ZdArray& fields, int16_t primaryKeyFields,
                       const std::function<void()>& body);
  // For the file types' Create: index files left beside dataPath by an earlier table of that name describe
  // records the new table does not have; they are deleted (only the library's own index files).
  static void DeleteLeftoverIndexFiles(const char* dataPath);
  // A table is the set of its files: besides its data, structure, blob and index files, the journals a file
  // type keeps beside the data file while a change is under way. SettleJournals finishes or undoes, as the
  // next open for writing would, what a writer that stopped left in the journals of the table of dataPath,
  // so that its files can be copied or moved as a clean table (a journal never travels to another name);
  // GetJournalNames names them, for a table deleted or whose data file another replaces. ZdFile keeps none.
  virtual void SettleJournals(const char* dataPath);
  virtual std::vector<std::string> GetJournalNames(const char* dataPath) const;
  // Whether journal, one GetJournalNames names for the table of dataPath, holds something to settle. ZdFile:
  // whether it holds any byte.
  virtual bool JournalHoldsChange(const std::string& journal, const char* dataPath) const;
  // The work of Copy, Rename and DeleteFile on the table's files, run while the tables' locks are held: a
  // file type with files of its own adds them.
  virtual void CopyTableFiles(const char* target, const char* source, bool structure, bool data);
  virtual void RenameTableFiles(const char* newName, const char* oldName);
  virtual void DeleteTableFiles(const char* name, bool structure, bool data);
  // The extensions of the files besides the data, structure and blob files that belong to a table of the
  // type and that Copy and Rename take along (none for ZdFile).
  virtual std::vector<const char*> GetCompanionExtensions() const { return {}; }
  // What the last open did with the journal of a replacement of the table's files that it set aside (a line
  // for the file type's repair report); empty when nothing.
  const std::string& GetReplacementReport() const { return replacementReport_; }
  // Runs read, which reads the records of source (count and records), under a shared lock of source taken for
  // it (unless source holds a lock already), so that it reads them as one commit left them.
  static void ReadUnderLock(ZdFile& source, const std::function<void()>& read);
  // For CreateFrom: runs read, which copies the records of source, under ReadUnderLock and as one commit of
  // source (ReadAsOneCommit): a source read beside a writer without locks is read again from the start when
  // a commit overtook the copy, restart first making the copy empty again. A cancel ends it at once.
  static void ReadCopySource(ZdFile& source, const std::function<void()>& restart, const std::function<void()>& read);
  // For CreateFrom: copies the records of source, read by ReadCopySource (restart as there). Progress is told
  // the count (texts of at most textLimit bytes); order(count, step) calls step(i, position) for each record
  // number of source in the copy's order, and step goes to that record of source, has copy(i) load and
  // append it, and at a position other than 0 asks progress whether to go on (a cancel, raised by
  // className, names source and name) and shows the position.
  using CopyStep = std::function<void(int32_t i, int32_t position)>;
  static void CopySourceRecords(ZdFile& source, const char* name, ZdProgressInterface* progress,
                                const char* className, int32_t textLimit, const std::function<void()>& restart,
                                const std::function<void(int32_t count, const CopyStep& step)>& order,
                                const std::function<void(int32_t i)>& copy);
  // Takes the writer's byte of the table again (its data file was replaced by a new one while it was open).
  void RenewWriterHold();
  // Deletes the journals of the table of dataPath.
  void DeleteJournals(const char* dataPath);
  // Whether a journal of the table of dataPath is there.
  bool HasJournal(const char* dataPath) const;
  // For CreateFrom: refuses a copy into targetData whose structure file is that of another table (the
  // source's, as when a.txd is copied into a.cbf beside it, or the data file its "FileName" names), which the
  // copy's structure would replace.
  void RefuseSharedStructure(const std::string& targetData, const ZdFile& source) const;
  // A copy never changes a value: each value of the source's record that is not blank reads back from the
  // copy's record as the same value (a number to the 15 significant digits a double keeps of a decimal
  // text, a text without the blanks that pad it), or is refused naming the field and saying what the copy
  // would keep. The file types round a number to their field's decimals or width, or cut a text to their
  // field, on an ordinary write of a record; a copy refuses such a value instead. A blank number stays
  // blank, or is refused by a type that holds none (it would read as 0). A blob is not compared.
  // Made once for a copy, from a record of the copy and one of its source.
  class CopiedValues {
  public:
    CopiedValues(const ZdFileRecord& copy, const ZdFileRecord& source);
    void Check(const ZdFileRecord& copy, const ZdFileRecord& source);

  private:
    // Of each field: the type letters of the copy and of the source, and whether it is compared as a
    // number.
    struct Field {
      char letter;
      char sourceLetter;
      bool number;
    };
    std::vector<Field> fields_;
    // Room for the widest text or binary value of either record.
    std::vector<char> first_;
    std::vector<char> second_;
  };
  // For CreateFrom: loads into own the values of the source's record n (its current record); a value own
  // cannot hold, or would hold otherwise than the source gives it (values), is refused naming record n of
  // the source's data file and the field.
  static void LoadCopiedRecord(ZdFileRecord& own, ZdFile& source, int32_t n, CopiedValues& values);
  // For CreateFrom of another file from this one: describes this file's field n to its copy (the field's
  // DescribeCopy); a file type that stores values in binary gives the width of their longest text.
  virtual void DescribeCopiedField(int16_t n, ZdField& copy) const { FieldAt(n).DescribeCopy(copy); }
  // DataAdd, DataRemove and DataUpdate of every file type keep the loaded indexes through these, after the
  // record is stored (at n), removed (from n) or rewritten (found at k, now at m); a caller's SecondaryIndex*
  // call that repeats the change right after changes nothing.
  void KeepIndexesForAdd(int32_t n, ZdFileRecord* record);
  void KeepIndexesForRemove(int32_t n);
  void KeepIndexesForUpdate(int32_t k, int32_t m, ZdFileRecord* record);
  // For the storage slots of the file types: what DataAdd, DataRemove or DataUpdate applied last is
  // forgotten, so that the caller's upkeep of a slot's change is applied.
  void ForgetAppliedChange() { applied_ = AppliedChange{}; }
  // At the end of a transaction (and before indexes are released or written): when this file has changed
  // the data since, the data are flushed and the data file given a state of its own, which the loaded
  // indexes describe from then on.
  void SettleDataChanges();
  // The same for a file type whose own commit has just flushed the data: no second flush.
  void SettleFlushedDataChanges();
  // For file types whose commit writes the data file after the common end of a transaction (their
  // CommitTransactionWrites): takes that state again once the commit is done (their FinishTransactionCommit).
  void RestampSettledChanges();
  // The one change path of every file type. For the file types' storage slots and Empty, and ZdFile's changes
  // by key: runs change (traced with label and className) as a change of the table's records. Refused while
  // the changes since the last commit are given up (GetChangesFailedBy), after a give-up that did not hold is
  // made again (GiveUpAgainIfPending). Outside what holds the changes for a commit (IsOwnChange: no write lock
  // held; for a clustered file, no writing transaction) the change is a commit of its own (see
  // GetChangesFailedBy's note above): what the commit needs is taken first (BeginOwnChange: the write lock)
  // and the change committed once it is made (CommitOwnChange); when it fails, it is given up (the table is
  // its last commit) and the failure passed on, saying so when the system refused a write. Inside a
  // transaction a write the system refuses, anywhere in the change (a lookup or an index rebuild included),
  // marks the changes since the last commit as given up. Changes made inside another change (DataAdd's
  // append) are part of it.
  template <class F>
  auto Changing(const char* label, const char* className, F&& change) -> decltype(change()) {
    return ZdTraced(label, className, [&]() -> decltype(change()) { return ChangeRecords(change); });
  }
  // Changing, untraced.
  template <class F>
  auto ChangeRecords(F&& change) -> decltype(change()) {
    const bool own = BeginChange();
    auto run = [&]() -> decltype(change()) {
      const ChangeDepth depth(*this);
      try {
        return change();
      } catch (ZdException& e) {
        FailedChange(own, &e);
        throw;
      } catch (...) {
        FailedChange(own, nullptr);
        throw;
      }
    };
    if constexpr (std::is_void_v<decltype(change())>) {
      run();
      if (own) CommitOwnChange();
    } else {
      auto result = run();
      if (own) CommitOwnChange();
      return result;
    }
  }
  // What a file type feeds the change path with, its own writes and its own undo (the defaults are those of
  // the types that commit at the unlock of the last write lock, ZdCommitAndUnlock; UndoChanges above):
  // Whether a change now, outside any other change, is a commit of its own: no write lock is held.
  virtual bool IsOwnChange() const;
  // Takes what a change of its own commits under: the write lock (refused under a shared lock of the caller's).
  virtual void BeginOwnChange();
  // The writes of a change of its own's commit that, refused, leave it to be given up: the data settled.
  virtual void CommitOwnChangeWrites();
  // The end of a change of its own once its commit writes are made: the unlock, which commits (a commit that
  // fails there is undone by the file type, and raises saying the change was given up).
  virtual void FinishOwnChange();
  // Raises the refusal of a change of its own given up for reason.
  [[noreturn]] virtual void RaiseOwnChangeGivenUp(const std::string& reason) const;
  // Says of e, the failure of a change of its own given up for reason because the system refused a write,
  // that it was given up: by default the failure passed on with that said in front.
  virtual void SayOwnChangeGivenUp(ZdException& e, const std::string& reason) const;
  // Whether a write the system refused inside a change that is not a commit of its own is noted for the
  // give-up of what holds the changes: while a write lock is held, whose last unlock gives them up.
  virtual bool HoldsChangesForCommit() const { return writeLockCount_ > 0; }
  // For a change of its own refused otherwise than by a refused write: true when the file type commits it
  // (the change put back what it changed before it raised), false when it is given up as a failed write is.
  virtual bool CommitRefusedChange() { return false; }
  // The same for a transaction, whose end (EndTransaction) settles the data and lets go of the write lock of a
  // writing transaction (which commits, for the types that commit at the unlock) before these:
  // Takes what the transaction's changes are committed under, as BeginTransaction ends; a failure ends the
  // transaction before the caller receives it. Nothing by default.
  virtual void BeginTransactionChanges() {}
  // The file type's own writes of the transaction's commit; refused, the transaction is given up (the table
  // is its last commit) by the one give-up (GiveUpFailedChanges, the file type's UndoChanges) and the
  // failure passed on, which a later EndTransaction names. Nothing by default.
  virtual void CommitTransactionWrites() {}
  // The end of a transaction once its commit writes are made (a failure here leaves it committed). Nothing by
  // default.
  virtual void FinishTransactionCommit() {}
  // When the changes since the last commit are given up, for the refusal of a change meanwhile.
  virtual const char* WhenChangesGivenUp() const { return "when the transaction ends or its write lock is let go"; }
  // For a change that fails midway through several slots (a sort's write-back): the changes since the last
  // commit are given up at the next commit, for reason.
  void NoteChangesFailed(const std::string& reason);
  // For Changing: commits a change of its own (CommitOwnChangeWrites, FinishOwnChange); a commit that fails is
  // given up (the table is its last commit) and raises.
  void CommitOwnChange();
  // The one give-up of every file type: the loaded indexes dropped and the changes since the last commit
  // undone by the file type (UndoChanges); returns the reason noted (GetChangesFailedBy). The note is
  // forgotten once the undo held and no write lock is left (a write lock of the caller's still held keeps it,
  // so that its own unlock gives the changes up too); an undo that did not hold keeps it, and the next
  // change, transaction or the close gives the changes up again (GiveUpAgainIfPending).
  std::string GiveUpFailedChanges();
  // Before a change of its own or a transaction begins, while no write lock is held: a give-up that did not
  // hold is made again, so that it begins on the last commit; one that fails again raises, keeping the note.
  void GiveUpAgainIfPending();
  // For a file type's Close, before it lets the files go: a give-up that did not hold (no write lock held) is
  // made again, and the close raises saying the changes were given up.
  void GiveUpAgainAtClose();
  // The file type's undo of the changes since the last commit, for GiveUpFailedChanges: the files put back
  // as the last commit left them. Raises when it did not hold (the files are then as a writer stopped now
  // would leave them, which the next open puts back). By default the unlock of a write lock held, which gives
  // the commit up while GetChangesFailedBy is set (ZdCommitAndUnlock), and which never fails to let go: what
  // it could not undo, the undo journal undoes at the next lock.
  virtual void UndoChanges();
  // Drops every loaded index unsaved: one that missed part of a change, or that holds changes the data file
  // does not (a commit that failed), is built again when needed.
  void DropLoadedIndexes();
  // Writes the structure sections to the data file's .zds through a temporary file that replaces it.
  void SaveStructureFile(ZdIniFile& structure);
  // For the file types' ReadStructure: the structure given, or the table's own .zds read for the call, is read
  // by ZdFile::ReadStructure, then by typeKeys with the structure and its file information.
  void ReadStructureWith(ZdIniFile* structure,
                         const std::function<void(ZdIniFile& structure, const ZdIniSection& info)>& typeKeys);
  // For the file types' WriteStructure: ZdFile::WriteStructure into the structure given (kept in memory when
  // none is), then typeKeys adds the type's own keys; a new structure then replaces the table's .zds safely,
  // and a given one that names a file is written to it.
  void WriteStructureWith(ZdIniFile* structure,
                          const std::function<void(ZdIniFile& structure, ZdIniSection& info)>& typeKeys);
  // For the file types' Create: the structure file of a new table over dataPath with these fields (the table's
  // empty indexes first when buildIndexes): the common keys and fields, "NumberOfFields", "RecordLength" and
  // the keys typeKeys adds, put in place safely.
  void SaveNewStructure(const char* dataPath, const ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes,
                        int32_t recordLength, const std::function<void(ZdIniSection& info)>& typeKeys);

private:
  friend class ZdTransaction;

  // What ended a transaction given up at its end (a write or its commit failed), which an EndTransaction
  // after it names.
  void NoteTransactionGivenUp(const std::string& reason);

  ZdField& FieldAt(int16_t n) const;
  // CheckRecordStructure's look at a record of another field array, by the layout it was made for.
  void CheckOtherRecordStructure(const ZdFileRecord& record, const char* className) const;
  // Deletes every field of an array and empties it.
  static void DeleteFields(ZdArray& fields) noexcept;
  void ClearStructure() noexcept;
  // Deletes the file's index file of a slot when it is one of the library's index files.
  void DeleteIndexFile(const char* fileName);
  // Number of the field whose index serves field (itself, or the field it maps to).
  int16_t IndexFieldNumber(int16_t field) const;
  void CopyIndexes(const char* target, const char* source);
  // Removes the temporary index files (the library's temporary names of "<table>.<field number>") that
  // writers stopped before they put them in place left beside the data file: only those that begin as index
  // files and that no living writer holds. Nothing for a table without indexes.
  void RemoveIndexLeftovers();
  // The fingerprint of what the keys of field k are made from (its description, the file type's keys
  // included); the facts of a seal of field k's index for the data file in state (its content read, or
  // taken from the last reading of that state).
  uint64_t IndexLayoutOf(int16_t k) const;
  ZdIndexSealFacts IndexSealFacts(int16_t k, const ZdDataFileState& state);
  bool ContentStampOfData(const ZdDataFileState& state, uint64_t& stamp);
  bool ContentCheckSumOfData(const ZdDataFileState& state, uint64_t& sum);
  // Fills facts.checkSum for the table of dataPath whose content stamp facts holds; whether it is known.
  bool GetContentCheckSumOf(const char* dataPath, ZdIndexSealFacts& facts);
  // What index file bytes are worth for field k against the data file in state.
  ZdIndexFileVerdict JudgeIndexBytes(const std::string& bytes, int16_t k, const ZdDataFileState& state);
  // Runs body with the data read as they are: under a lock this file holds, or a shared lock taken for it
  // (the file type reads afresh what it kept of the data); body learns whether they were (false when another
  // holder kept the data file locked and body reads what this file had read).
  void WithDataReadAfresh(const std::function<void(bool fresh)>& body);
  // Whether this file reads the records as they are for it without another lock.
  bool ReadsDataAsItIs() const;
  // Releases a loaded index; with save, first writes it to its file when it describes the data file as it
  // is and the file does not hold it already.
  void ReleaseIndex(int16_t slot, bool save);
  // Writes a loaded index to its file, sealed with state (deleting the file when that fails); it counts as
  // unchanged after.
  void SaveIndex(int16_t slot, const ZdDataFileState& state);
  // Whether the index file of a slot is whole and sealed with state.
  bool IndexFileIsCurrent(int16_t slot, const ZdDataFileState& state);
  // The index of a field built from the records.
  std::unique_ptr<ZdIndex> BuildIndex(int16_t field, int16_t version, ZdProgressInterface* progress);
  // Fills index (empty, or loaded and out of date) from the index file of field k when that describes the
  // data file in state, else from the records, writing the file when it may (fresh: the records are read
  // as the data file holds them). Returns whether the index may be sealed: it describes the data file.
  bool LoadIndexInto(ZdIndex& index, int16_t k, const ZdDataFileState& state, bool ignoreRecordCount, bool fresh);
  // Reads a loaded index again in place when it describes another state of the data file than state (or,
  // with fresh, was built from what this file had read).
  void RefreshIndex(int16_t k, const ZdDataFileState& state, bool ignoreRecordCount, bool fresh);
  // Every loaded index checked against the data file (a new lock, Refresh, the first change).
  void RefreshLoadedIndexes();
  // Every loaded index taken to describe the data file in state (its own changes settled in it).
  void StampLoadedIndexes(const ZdDataFileState& state);
  // Whether another holder may have changed the data file since the loaded indexes were checked.
  bool IndexesMayBeStale() const;
  // Whether a SecondaryIndex* call of code (3 added, 2 deleted, 4 modified) for record n repeats the
  // change that DataAdd, DataRemove or DataUpdate has just applied.
  bool AppliedAlready(char code, int32_t n);
  // The index upkeep of one field for a record change.
  void IndexInsertRecord(int16_t field, int32_t n, const void* value);
  void IndexDeleteRecord(int16_t field, int32_t n);
  void IndexUpdateRecord(int16_t field, int32_t n, const void* value);
  ZdIndex* LoadedIndex(int16_t field) const;
  // Runs the upkeep of one change; when it fails, the loaded indexes are dropped unsaved. (A template: the
  // upkeep of every appended record passes through it.)
  template <class Upkeep>
  void WithIndexUpkeep(Upkeep&& upkeep) {
    try {
      upkeep();
    } catch (...) {
      DropLoadedIndexes();
      throw;
    }
  }
  // Forgets a blob field's index (loaded or on disk) when a record's blob changes.
  void DropBlobIndex(int16_t field);
  // The upkeep of the loaded indexes for a record stored (n), deleted (n) or rewritten in place (n).
  void UpkeepAdd(int32_t n, ZdFileRecord* record);
  void UpkeepDelete(int32_t n);
  void UpkeepModify(int32_t n, ZdFileRecord* newRecord);
  // Field k's raw value in source (as ZdFileRecord::GetField gives it), read into a buffer of the file's
  // that holds a value of that field whole; valid until the next call.
  const char* FieldValue(const ZdFileRecord& source, int16_t k);
  const char* FieldValue(const ZdFileRecord& source, int16_t k, const ZdField& field);

  // The first record of the selection, unchecked (Refresh and the open read it whatever the selection).
  int32_t FirstSelected(ZdFileRecord* record);
  // Refuses a selection chosen at an earlier commit (chosen): its numbers may name other records now.
  [[noreturn]] void RaiseSelectionNotCurrent(const std::optional<uint64_t>& chosen) const;
  // A Sort of this file gives the records other numbers: what was chosen or kept by number before it (a
  // selection, a checkpoint, a narrowing search) is refused from then on, saying so.
  void NoteRecordsRenumbered();
  // For Sort of a file that keeps its records in key order: refuses a sort by other fields than the key's.
  void RefuseSortAgainstKeyOrder(const ZdVector<uint16_t>& keyFields) const;

  // Changes of the table another holder committed that this file has seen (and opens), for GetTableCommit;
  // the data file's state as this file last saw or left it, and whether it was seen without being read (a
  // look without a lock: the records this file reads are still those of the commit before); the commit the
  // selection was chosen at (empty: it follows the table).
  uint64_t tableChanges_ = 0;
  ZdDataFileState seenState_;
  bool seenUnread_ = false;
  // The data file's state as this writer's own changes, settled under its present write lock, left it: the
  // loaded indexes kept in step with those changes describe it (StampLoadedIndexes). Not known before a
  // settle, and forgotten at every new lock and when the lock's commit is done.
  ZdDataFileState settledState_;
  std::optional<uint64_t> selectionCommit_;
  // The commit this file's last Sort left (GetTableCommit), when it sorted.
  std::optional<uint64_t> sortedAt_;
  int32_t currentRecord_ = 0;
  // The number the current record was last read or stored as, and the commit of the table this file read
  // then (tableChanges_): a commit of another holder seen since may have given its record another number,
  // or put another record at its number, whether or not it changed the number of records. SaveRecord, and
  // DataModify given the own record at that number, refuse a record read before such a commit (the lock a
  // change takes reads the table afresh first). A fresh read that forgets the current record (its count
  // changed) keeps what it was read as.
  int32_t currentReadAs_ = 0;
  uint64_t currentReadAt_ = 0;
  // The record number DataUpdate found by keys and is changing now (0: none).
  int32_t updatingByKey_ = 0;
  // The refusal of a record read before another holder's commit that this file has read since.
  [[noreturn]] void RaiseRecordNotCurrent() const;
  // The current record and when it was read, which a call that visits other records puts back.
  struct CurrentPlace {
    int32_t record;
    int32_t readAs;
    uint64_t readAt;
  };
  CurrentPlace GetCurrentPlace() const { return {currentRecord_, currentReadAs_, currentReadAt_}; }
  void PutCurrentPlace(const CurrentPlace& place) {
    currentRecord_ = place.record;
    currentReadAs_ = place.readAs;
    currentReadAt_ = place.readAt;
  }
  int32_t positionInSelection_ = 0;
  int32_t selectedCount_ = 0;
  int16_t writeLockCount_ = 0;
  int16_t sharedLockCount_ = 0;
  int16_t inputLayoutNumber_ = 0;
  int16_t relateFieldCount_ = 0;
  int16_t primaryKeyFields_ = 0;
  bool indexingEnabled_ = true;
  bool writingTransaction_ = false;
  bool destroying_ = false;
  bool fieldOffsetsGiven_ = true;       // a field section of the structure read has "ByteOffset"
  bool baseOnly_ = false;  // the file type's part is destroyed
  // The fork generation (ZdPlatform::ForkGeneration) of the process that opened the file, plus one; 0 while
  // closed. In a forked child it is the parent's.
  uint32_t forkGenerationAtOpen_ = 0;
  bool forgotten_ = false;  // forgotten in a forked child (ForgetIfInherited)
  [[noreturn]] void RaiseInherited() const;
  // This file has changed the data since it last settled its changes; its index files are deleted then.
  bool ownChangesPending_ = false;
  // The last EndTransaction settled changes (for RestampSettledChanges).
  bool settledAtCommit_ = false;
  // The change DataAdd, DataRemove or DataUpdate applied last: the record removed, the record added (0:
  // none), whether it was an update, and the record count after it.
  struct AppliedChange {
    int32_t removed = 0;
    int32_t added = 0;
    bool modified = false;
    int32_t records = -1;
  };
  AppliedChange applied_;
  ZdFileName fileName_;
  std::vector<char> fieldValue_;  // FieldValue's buffer
  ZdSet selection_;
  ZdSet systemSet_;
  ZdString inputLayout_;
  ZdString title_;
  ZdString information_;
  ZdString password_;
  ZdPointerVector<ZdFlagType> userFlagTypes_;
  std::vector<std::string> categories_;
  ZdArray fields_{static_cast<int16_t>(sizeof(ZdField*))};  // ZdField* elements, owned
  std::vector<ZdIndex*> indexes_;    // one slot per field: the loaded index, owned, or null
  std::vector<ZdDataFileState> indexStates_;  // the state of the data file each loaded index describes
  std::vector<bool> indexSealable_;  // ... and whether it was read or built from the records read afresh
  // The content stamp last read of the data file, and the state it was read in.
  struct ContentStampCache {
    bool taken = false;
    ZdDataFileState state;
    bool known = false;
    uint64_t stamp = 0;
  };
  ContentStampCache contentStamp_;
  ContentStampCache contentCheckSum_;  // the same for the check sum, where it is not the stamp
  int readingAfresh_ = 0;  // ReadingAfresh scopes alive, and WithDataReadAfresh taking its lock
  std::vector<std::string> relateFields_;
  ZdMultiFileListener listeners_;
  std::unique_ptr<ZdFileRecord> ownRecord_;
  std::unique_ptr<ZdFileRecord> oldRecord_;
  ZdTransaction* transaction_ = nullptr;
  // Why the last transaction ended without its commit (a write that failed), until another begins: a later
  // EndTransaction says so.
  std::string transactionEndedBy_;
  // Why the changes since the last commit are given up (see GetChangesFailedBy).
  std::string changesFailed_;
  // Changing calls under way (a change inside another counts as part of it).
  int changing_ = 0;
  struct ChangeDepth {
    explicit ChangeDepth(ZdFile& file) : file_(file) { ++file_.changing_; }
    ~ChangeDepth() { --file_.changing_; }
    ChangeDepth(const ChangeDepth&) = delete;
    ChangeDepth& operator=(const ChangeDepth&) = delete;
    ZdFile& file_;
  };
  // For Changing: refuses a change while the changes since the last commit are given up; outside what holds
  // the changes takes what a commit of its own needs, returning true: the change is then a commit of its own.
  bool BeginChange();
  // For Changing, when change failed (e: its exception, when a ZdException). A change of its own (own) is
  // given up whole, and a refused write's message says so; inside a transaction a write the system refused
  // marks the changes since the last commit as given up.
  void FailedChange(bool own, ZdException* e);
  std::unique_ptr<ZdBlobFile> blobFile_;
  ZdFieldOwner* owner_ = nullptr;
  // Open for writing: the writer's byte of the data file is held shared (see kWriterByte) through this.
  bool openForWriting_ = false;
  std::string replacementReport_;
  TableHold writerHold_;
  // The data file this file object took for writing, as this process's writers note it (not known: none), and
  // the count of their events when this file object opened the table (see GetOtherChangerText).
  ZdFileIdentity writerNoted_;
  uint64_t writerEventsAtOpen_ = 0;
  // The open empties the table (ZDIO_OPEN_TRUNCATE): writerHold_ holds the writer's byte alone until
  // OpenFinish.
  bool holdsTableAlone_ = false;
  // The writer's byte of the data file alone, for an open that empties the table: waits while an operation on
  // the table's files holds it, and refuses, naming the table, while another file object has it open for
  // writing. Without a data file, nothing is held.
  TableHold HoldTableToEmpty(const char* dataPath) const;
  // Takes the writer's byte of the data file when the file is open for writing and the data file is there,
  // waiting while an operation that deletes or moves the table holds it; refuses the open when the name no
  // longer names the file then (the table was deleted or moved meanwhile).
  void TakeWriterHold();
  // A table open for writing whose data file has other hard links is refused: no name finds all of them.
  void RefuseOtherLinksForWriting();
};
