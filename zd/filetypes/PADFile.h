// PAD files: record files whose records live in key order inside a primary index instead of a sequential
// data file. PADFileBase maps the record operations of ZdFile onto the index and brackets transactions
// with its updates; PADFileClustered keeps the records clustered in the leaves of a B+-tree (".zdf" data
// file, ".zdx" index file, ".zds" structure file and, with blob fields, the blob file).
//
// The key is the file's first PrimaryKeyFields fields; keys are unique. Every data operation changes the
// mapped files at once; the end of a transaction writes the index header and puts both files on the disk.
// A change made outside a transaction or in a reading one this file began (DataAppend, DataInsert, DataModify,
// DataDelete, DataAdd, DataUpdate, DataRemove, and AppendRecord and SaveRecord through them) is a transaction
// of its own, committed so before its call returns: a reader beside the writer reads it at once, and a program that ends without Close keeps it. Each such call costs a commit (the
// files put on the disk); bulk work belongs in a transaction, which commits once. A writer that stops
// inside a transaction or a call leaves it undone: the next open for writing puts back the
// records of the last commit (see ZdBTreeIndex). A file opened for writing holds the index's writer lock, so a second writer (in this
// process or another) is refused; files opened for reading take no writer lock, refuse every change and
// read beside a writer the records of its last commit (a read that meets a transaction's changes waits
// for its end, and is told after a while that the file is being changed by another process). CreateFrom
// and PackData replace a table's files as a whole (see ZdTableReplacement.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PADRecord.h"
#include "ZdBlobFile.h"
#include "ZdFile.h"
#include "ZdIO.h"

class PADClusteredProvider;
class ZdBTreeIndex;
class ZdPrimaryIndex;

// Brackets a transaction's changes of a primary index: BeginUpdates at construction, CommitUpdates at
// Release (which raises) or, when it was not released, at destruction (which drops a failure).
class ZdPIndexLock {
public:
  explicit ZdPIndexLock(ZdPrimaryIndex& index);
  ~ZdPIndexLock();
  ZdPIndexLock(const ZdPIndexLock&) = delete;
  ZdPIndexLock& operator=(const ZdPIndexLock&) = delete;

  void Release();
  // Lets the index go without its commit.
  void Abandon() noexcept;

private:
  ZdPrimaryIndex* index_;
};

class PADFileBase : public ZdFile, private ZdBlobCommitGuard {
public:
  PADFileBase();
  ~PADFileBase() override;

  // In key order through the index; each returns the sequence number where the record now is. The
  // position DataInsert is given does not matter.
  int32_t DataAppend(ZdFileRecord* record) override;
  int32_t DataAdd(ZdFileRecord* record) override;
  int32_t DataInsert(int32_t n, ZdFileRecord* record) override;
  // Removes record n into buffer (the old record when null).
  void DataDelete(int32_t n, ZdFileRecord* buffer) override;
  // Removes the record with key's key into buffer (the own record when null); its former number.
  int32_t DataRemove(ZdFileRecord* key, ZdFileRecord* buffer) override;
  // Removes record n (or the record with the same key) into the old record and inserts record: a changed
  // key moves it. Returns its new number.
  int32_t DataModify(int32_t n, ZdFileRecord* record) override;
  int32_t DataUpdate(ZdFileRecord* record) override;

  ZdTransaction* BeginTransaction(bool write) override;
  void RegisterTransaction(ZdTransaction* transaction) override;
  // Ends a transaction (committing it, or giving it up as EndTransaction does), releases the storage, then
  // the common close.
  void Close() override;
  // A writer keeps the table (its index above all) to itself while it has it open: a copy of the table by
  // name is refused meanwhile.
  bool GetWriterHoldsTable() const override { return true; }
  bool GetKeepsKeyOrder() const override { return true; }
  // Writes the structure file and the empty data and index files of a new table; the file stays closed.
  // An existing structure, data or index file is refused before anything is written.
  void Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) override;
  // The record with key's key (0 and the current record 0 when none); it becomes current.
  int32_t GotoRecordByPrimaryKeys(ZdFileRecord& key, ZdFileRecord* target) override;
  // Through the primary index.
  int32_t GetRecordNumberByKey(ZdFileRecord& key) override;
  // PAD files take no locks: Lock and TryLock only tell a reader whose table's files were replaced since
  // it opened them (copied over, packed, deleted and made anew) that the table changed; TryLock and Unlock
  // report success. A reader's walk made under its Lock(READ) is told of a commit that overtakes it as one
  // without a lock is (see WalkStepRead).
  void Lock(int32_t flags) override;
  bool TryLock(int32_t flags) override;
  bool Unlock(int32_t flags) override;
  ZdFileRecord* GetNewRecord() override;
  void GotoRecord(int32_t n, ZdFileRecord* record) override;
  void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
            ZdIniFile* structure) override;
  // Lengths by type (N, $ and D 8; @ 17; B at least 5; I and W 4; L 1; S and U 2; T 9; A and Y as
  // defined) and byte offsets one after another.
  void PackFields(ZdArray& fields) override;
  void DescribeCopiedField(int16_t n, ZdField& copy) const override;
  // Open for reading beside a writer, an index of a field is built or read from the records as one commit
  // left them (see ZdPrimaryIndex::ReadAsOne); one that counts other records than GetNumRecords last
  // answered (the count the caller's sets have) is refused as a change by another process.
  ZdIndex* GetIndex(int16_t field, bool ignoreRecordCount) override;
  // The count, the first record and the loaded indexes as one commit left them.
  void Refresh() override;
  // Open for reading beside a writer, every read answers from the commit it meets: a walk begun after
  // another commit counts the records afresh first, and a record of the walk answered at another commit than
  // the one the records were counted at reads the table afresh and tells the caller that what the walk read
  // before is of the earlier commit and to read again (a selection chosen at it, to search it again). So a
  // walk overtaken by a commit is told, never given the records of two commits.
  void WalkBegins() override;
  void WalkStepRead() override;

  virtual void DerivedClose() = 0;
  // Releases the storage without committing anything, as a writer that stopped now would leave it.
  virtual void DerivedAbandon() noexcept = 0;
  virtual void DerivedCreateEmpty(int16_t primaryKeyFields, const char* name, ZdArray& fields) = 0;
  virtual void DerivedOpen(int16_t primaryKeyFields, const char* name, int32_t openFlags) = 0;
  virtual ZdPrimaryIndex* GetPrimaryIndex() = 0;
  // The flags the file was opened with; 0 when closed.
  virtual int32_t GetOpenFlags() const = 0;
  // Opened for writing, the file holds the index's writer lock: nobody else changes it.
  bool GetIsSoleWriter() const override { return (GetOpenFlags() & ZDIO_OPEN_WRITE) != 0; }
  // Open for reading, through the primary index's ReadAsOne; otherwise once.
  void ReadAsOneCommit(const std::function<void()>& read) override;
  bool GetReadsBesideWriter() const override {
    const int32_t flags = GetOpenFlags();
    return flags != 0 && (flags & ZDIO_OPEN_WRITE) == 0;
  }
  // Read beside a writer, the state of the files the writer last committed (see
  // ZdPrimaryIndex::GetCommitState), which every change of another process changes; otherwise ZdFile's.
  uint64_t GetTableCommit() const override;
  // Whether the names of the table's files still name the files this object has open.
  virtual bool GetFilesStillNamed() const { return true; }
  // Whether the open found the file left half changed by a writer that stopped, and rebuilt it.
  virtual bool GetWasRepaired() const { return false; }
  // Ends such a rebuild once the open has stored what it derives from the records (the blob counts).
  virtual void FinishRepair() {}

  uint32_t GetRecordLength() const { return recordLength_; }
  // What the last open dropped in rebuilding the file after a writer stopped (one line for each record
  // whose blob field it made blank, because the blob that field held never reached the blob file's
  // table), and a line for a journal of a replacement of the table's files that the open set aside, as it
  // was not written for the files as they stand; empty when it dropped nothing.
  const std::string& GetRepairReport() const { return repairReport_; }

protected:
  // In a forked child: the index updates are not committed (the index lock is dropped unreleased).
  void AbandonInherited() noexcept override;
  // A replacement of the table's files that a stopped CreateFrom or PackData left with its journal is
  // finished, and new files that one left without it are removed; the first step of every open and
  // operation of a table by name. A journal set aside is named in report (when given).
  static void FinishReplacementOf(const char* dataPath, std::string* report = nullptr);
  // A replacement left half done is finished; the undo file of a transaction that a writer stopped in is
  // applied by an open of the table for writing, as the next one would, so that the table is exactly as its
  // last commit left it.
  void SettleJournals(const char* dataPath) override;
  // The undo file of the table's index, and the table's commit mark (moved by a commit that the data file's
  // times do not tell from the one before, see ZdBTreeIndex), which holds no change.
  std::vector<std::string> GetJournalNames(const char* dataPath) const override;
  bool JournalHoldsChange(const std::string& journal, const char* dataPath) const override;
  // The ".zdx" is copied, moves and goes with the data file.
  std::vector<const char*> GetCompanionExtensions() const override { return {".zdx"}; }
  void DeleteTableFiles(const char* name, bool structure, bool data) override;
  // The record to use (fallback when null), refused unless it is a PAD record of this file's length and
  // structure (ZdFile::CheckRecordStructure).
  PADRecord& PadRecordOf(ZdFileRecord* record, ZdFileRecord* fallback) const;
  // Refuses a change of a file that is closed or open for reading only.
  void CheckWritable() const;
  ZdPrimaryIndex& Index();
  // The count of records GetNumRecords answered last (-1: none yet).
  void NoteCounted(int32_t count) { counted_ = count; }

private:
  // Blob reference counts of the ids a record holds: all counted or none, and no count falls before
  // every id is known to be in use.
  std::vector<int32_t> BlobIds(const ZdFileRecord& record) const;
  void CheckBlobIds(const std::vector<int32_t>& ids) const;
  void AddReferences(const std::vector<int32_t>& ids);
  // Checks the ids and notes them; their counts fall at the commit.
  void DropReferences(const std::vector<int32_t>& ids);
  // The commit's part of the blob file: the table stored, and the counts of the references the
  // transaction dropped lowered after the index's commit point and stored again.
  void SettleBlobs();
  // Drops the blob references of a record just taken out of the index; a failure puts it back first.
  void DropReferencesOfRemoved(const PADRecord& removed);
  // Stores a record by its key and counts its blobs; no secondary index is kept here.
  int32_t StoreByKey(ZdFileRecord* record);
  // Inserts source in place of old, which has left the index; undoes everything when a step fails.
  int32_t Replace(PADRecord& old, PADRecord& source);
  // Takes the index lock of a transaction; the lock of the one before is released, after its blob table
  // went to the disk.
  void RenewIndexLock();
  // What this type feeds the change path with (ZdFile::Changing): a change outside a writing transaction is
  // one of its own, committed as EndTransaction commits (the blob table, then the index's commit), and a
  // commit that fails is given up (the table is its last commit) and raised, saying so. A write of a change
  // that the system refused gives up the changes since the last commit: inside a transaction at its end (or
  // at Close), which says so, and until then further changes are refused; outside one at once, the call
  // saying so. A change of its own refused otherwise (a key already there) put the records back before it
  // raised, and the files it marked as changing are committed so.
  bool IsOwnChange() const override;
  void BeginOwnChange() override;
  void CommitOwnChangeWrites() override;
  void FinishOwnChange() override;
  [[noreturn]] void RaiseOwnChangeGivenUp(const std::string& reason) const override;
  void SayOwnChangeGivenUp(ZdException& e, const std::string& reason) const override;
  bool HoldsChangesForCommit() const override;
  bool CommitRefusedChange() override;
  const char* WhenChangesGivenUp() const override { return "when the transaction ends or the file closes"; }
  // A transaction (BeginTransaction, EndTransaction: the common begin and end) is fed the same way: its
  // changes are committed under the index lock it takes as it begins (the one of the transaction before
  // released first). At its end, once the common end settled the data, the blob table is stored, then the
  // index's commit (or, without the lock, Flush) puts both files on the disk; the blob ids given in it are
  // then its blobs' for good, and the state the data file has now is noted. A transaction in which a write
  // failed (the system refused it: a full disk), or whose commit fails, is not committed: the common give-up
  // puts the files back as the last commit left them (UndoChanges: as the next open would after a writer
  // stopped in it), and the failure is raised.
  void BeginTransactionChanges() override;
  void CommitTransactionWrites() override;
  void FinishTransactionCommit() override;
  // Runs store, a store of source, with the blobs waiting in source given ids first (see
  // PADRecord::GiveBlobsTo); when the store fails they wait again and the ids given are freed.
  template <class F>
  auto GivingBlobs(PADRecord& source, F&& store) -> decltype(store());
  // The records are committed: the blob ids given since the last commit are kept (see ZdGivenBlobIds).
  void KeepGivenBlobIds() noexcept;
  // The changes since the last commit given up: the storage released without its commit and opened again,
  // which puts back the records and blob counts of the last commit (see OpenStorage).
  void GiveUpChanges();
  // The undo of the common give-up (ZdFile::GiveUpFailedChanges): GiveUpChanges.
  void UndoChanges() override;
  // The second half of opening: the index and its leaves (repaired when a writer stopped in a change),
  // then the blob references checked against the records.
  void OpenStorage(const char* name, int32_t flags, bool blobs);
  // For an open that rebuilt the file: blanks every blob field whose blob the blob file's table does not
  // hold (a record of the transaction a writer was killed in), noting each in the repair report. Returns
  // whether any changed.
  bool ClearUnstoredBlobs();
  // For an open that empties the table: every record removed, and the blobs they held freed, in one commit.
  void EmptyStorage();
  // Open for reading: the blob table, and the records' references to it checked, as one commit left them.
  void OpenBlobsOfOneCommit(int32_t flags);
  // Open for reading beside a writer, a record read from the index carries the commit it was read at.
  void NoteCommitOf(PADRecord& record);
  // A record's blob from the commit the record was read at: the blob table read again when the writer
  // committed since it was read, the blob's bytes read while no commit overtakes them; a record read
  // before the last commit is told that the file is being changed by another process (a later commit
  // may have given its blob's id or bytes to another blob).
  void ReadBlobOfCommit(ZdBlobFile& blobs, int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit) override;
  [[noreturn]] void RaiseReadBeforeCommit() const;
  // Open for reading beside a writer: the records are counted (and the first read) as one commit left them,
  // the state of the files at that commit noted as the one this file reads (see ZdPrimaryIndex::ReadAsOne).
  void CountAsOneCommit(const std::function<void()>& count);
  // Open for reading beside a writer: whether a writer committed since the records were counted, and the
  // table read afresh (counted, and the loaded indexes checked), as a lock of another type reads it.
  bool CountedAtAnotherCommit();
  void ReadAfresh();

  std::unique_ptr<ZdPIndexLock> indexLock_;
  std::unique_ptr<ZdFileRecord> lookup_;  // receives the records GetRecordNumberByKey looks at
  uint32_t recordLength_ = 0;
  std::string repairReport_;
  std::vector<int32_t> droppedBlobs_;  // blob references dropped since the last commit
  int32_t counted_ = -1;
  // Open for reading beside a writer: the state of the files (ZdPrimaryIndex::GetCommitState) at which the
  // records were last counted; empty while none was noted, or while they are being counted.
  std::optional<uint64_t> countedAt_;
  // Open for reading: the commit whose blob table the blob file holds (empty: none known).
  std::optional<uint64_t> blobTableCommit_;
};

class PADFileClustered : public PADFileBase {
public:
  static constexpr int32_t kLeafSize = 8192;

  // With a name, the file is opened at once.
  explicit PADFileClustered(const char* fileName = nullptr, int32_t openFlags = ZDIO_OPEN_READ);
  ~PADFileClustered() override;

  void DerivedClose() override;
  void DerivedAbandon() noexcept override;
  // In a forked child: the index and the data file are kept untouched (their destruction would write the
  // index's header, remove its undo file and let go of the parent's hold).
  void AbandonInherited() noexcept override;
  void DerivedCreateEmpty(int16_t primaryKeyFields, const char* name, ZdArray& fields) override;
  void DerivedOpen(int16_t primaryKeyFields, const char* name, int32_t openFlags) override;
  ZdPrimaryIndex* GetPrimaryIndex() override;
  int32_t GetOpenFlags() const override { return openFlags_; }
  // The data and index files.
  bool GetFilesStillNamed() const override;

  // Writes every change of the leaves to the disk.
  void Flush() override;
  int32_t GetNumRecords() override;
  ZdFileType* GetFileType() const override;
  // The share of the data file that full leaves would take.
  double GetFractionUsed() const override;
  // Makes this file, under name, a clustered copy of source (records inserted odd positions first, then
  // even, so the leaves come out full), built under temporary names and put in place of an existing file
  // of that name only once complete; open afterwards, indexing off.
  void CreateFrom(const char* name, ZdFile& source, ZdProgressInterface* progress) override;
  // Rewrites the data and index files with full leaves, replacing them only once the new pair is
  // complete; the storage is open again with the file's flags afterwards, and the file's fields, blob
  // file and records stay valid.
  void PackData(ZdProgressInterface* progress) override;
  // The content stamp of the index seals: the count of changes that writers began, which the header of the
  // primary index file keeps; none while that header marks a change under way.
  bool GetContentStamp(const char* dataPath, uint64_t& stamp) override;
  // The check sum of the seals: the bytes of the data file and of the primary index file.
  bool GetContentCheckSum(const char* dataPath, uint64_t& sum) override;
  bool ContentStampIsCheckSum() const override { return false; }
  // Refused: clustered files are not streamable.
  void Read(ZdInputStreamInterface& stream) override;
  void Write(ZdOutputStreamInterface& stream) override;

  ZdBTreeIndex* GetBTreeIndex() const { return index_.get(); }
  // Whether the open found the file left half changed by a writer that stopped and rebuilt its index
  // from the records of its leaves (and the counts of its blobs from those records).
  bool GetWasRepaired() const override;
  void FinishRepair() override;
  PADClusteredProvider* GetProvider() const { return provider_.get(); }

private:
  ZdVector<uint16_t> KeyFields(int16_t primaryKeyFields, const char* table) const;

  // The provider is built before the index and goes after it.
  std::unique_ptr<PADClusteredProvider> provider_;
  std::unique_ptr<ZdBTreeIndex> index_;
  int32_t openFlags_ = 0;
};
