#include "PADFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "PADClusteredProvider.h"
#include "ZdBTreeIndex.h"
#include "ZdBlobFile.h"
#include "ZdBlobReferences.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileName.h"
#include "ZdFileType.h"
#include "ZdFileTypeSupport.h"
#include "ZdIndex.h"
#include "ZdIniFile.h"
#include "ZdPlatform.h"
#include "ZdProgress.h"
#include "ZdTableReplacement.h"
#include "ZdTransaction.h"

namespace {

// The blob table is made durable before the index commits records that point at it.
void CommitBlobTable(ZdFile& file) {
  if (ZdBlobFile* blobs = file.GetBlobFile()) blobs->Commit();
}

constexpr const char* kBaseClass = "PADFileBase";
constexpr const char* kClusteredClass = "PADFileClustered";
constexpr const char* kFileInfo = "[FileInfo]";
constexpr int32_t kCreateFlags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE;
constexpr int32_t kProgressTextLimit = 64;
constexpr int32_t kProgressInterval = 500;

std::string WithExtension(const char* name, const char* extension) {
  ZdFileName file(name);
  file.SetExtension(extension);
  return file.GetFullPath();
}

ZdField* FieldOf(const ZdArray& fields, int32_t i) {
  ZdField* field = nullptr;
  fields.GetElement(&field, i);
  return field;
}

// Runs each step even when an earlier one fails; the first failure is passed on at the end.
class Steps {
public:
  template <class F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
  }
  void Finish() {
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  std::exception_ptr failure_;
};

// Gives a file the permission bits of the file it will replace (a mapped file is created new).
void KeepPermissions(const std::string& from, const std::string& to) {
  std::error_code ec;
  const auto status = std::filesystem::status(from, ec);
  if (!ec && std::filesystem::exists(status)) std::filesystem::permissions(to, status.permissions(), ec);
}

void SyncFile(const std::string& name) {
  if (!ZdIOInterface::Exists(name.c_str())) return;
  ZdIO file(name.c_str(), ZDIO_OPEN_READ);
  file.Sync();
  file.Close();
}

// Odd positions first, then even: into a clustered file the odd pass inserts ascending keys, which
// leaves every leaf half full, and the even pass fills each without a split. With one pass (a source read
// only in sequence), every position in order.
template <class F>
void OddThenEven(int32_t count, int passes, F&& copy) {
  if (passes == 1) {
    for (int32_t i = 1; i <= count; ++i) copy(i, 1);
    return;
  }
  for (int pass = 1; pass <= 2; ++pass)
    for (int32_t i = pass; i <= count; i += 2) copy(i, pass);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdPIndexLock

ZdPIndexLock::ZdPIndexLock(ZdPrimaryIndex& index) : index_(&index) { index_->BeginUpdates(); }

ZdPIndexLock::~ZdPIndexLock() {
  if (!index_) return;
  try {
    index_->CommitUpdates();
  } catch (...) {
    // Destructors do not throw; Release is the way to learn of a failed commit.
  }
}

void ZdPIndexLock::Abandon() noexcept { index_ = nullptr; }

void ZdPIndexLock::Release() {
  ZdPrimaryIndex* index = index_;
  index_ = nullptr;
  if (index) index->CommitUpdates();
}

// ---------------------------------------------------------------------------------------------------
// PADFileBase

PADFileBase::PADFileBase() = default;

PADFileBase::~PADFileBase() = default;

ZdPrimaryIndex& PADFileBase::Index() {
  ZdPrimaryIndex* index = GetPrimaryIndex();
  if (!index) ZdGenerateException("The PAD file is not open", kBaseClass);
  return *index;
}

PADRecord& PADFileBase::PadRecordOf(ZdFileRecord* record, ZdFileRecord* fallback) const {
  ZdFileRecord* chosen = record ? record : fallback;
  auto* pad = ZdRecordAs<PADRecord>(chosen);
  if (!pad) ZdGenerateException("The record is not a record of the clustered file \"%s\"", kBaseClass, GetFileName());
  // The index copies whole images: a record of another layout would be read past its end.
  if (pad->GetRecordLength() != recordLength_)
    ZdGenerateException("Passed-in PAD record is %u bytes long, but the records of \"%s\" are %u", kBaseClass,
                        static_cast<unsigned>(pad->GetRecordLength()), GetFileName(),
                        static_cast<unsigned>(recordLength_));
  CheckRecordStructure(*pad, kBaseClass);
  return *pad;
}

// The change path (ZdFile::Changing) fed with this type's commit and undo. Outside a writing transaction a
// change is a transaction of its own (a database's autocommit): it is committed before the call returns, so
// that a reader beside the writer reads it at once and a program that ends without Close keeps it, as on every
// other type; a reading transaction this file began holds no change of its own. A change made inside another
// change, or inside a transaction another file began and this file joined, is part of that one.
bool PADFileBase::IsOwnChange() const {
  ZdTransaction* transaction = GetTransaction();
  return !transaction || (!GetIsWritingTransaction() && transaction->GetFile() == this);
}

// The writer holds its files alone while it has them open: a change of its own takes no lock.
void PADFileBase::BeginOwnChange() {}

// Inside a transaction, its end (or the close) gives the changes up and says so.
bool PADFileBase::HoldsChangesForCommit() const { return true; }

bool PADFileBase::CommitRefusedChange() {
  // A change refused otherwise than by a refused write (a key already there, a record out of range) put back
  // what it had changed of the records before it raised; a change of its own still commits the files it
  // marked as changing, which hold the records of the last commit again. A file that cannot change has
  // nothing to commit.
  if (!(GetOpenFlags() & ZDIO_OPEN_WRITE) || !GetPrimaryIndex()) return true;
  try {
    CommitOwnChange();
  } catch (...) {
    // The refusal is the one to report; a commit that failed was given up (the table is its last commit).
  }
  return true;
}

void PADFileBase::CommitOwnChangeWrites() {
  // As EndTransaction commits: the blob table first, then the index's commit, which puts both files on the
  // disk (the data file before its mark falls) and is the last write that can fail; the blob ids given for
  // the change are then its blobs' for good.
  SettleBlobs();
  Index().CommitUpdates();
  KeepGivenBlobIds();
}

void PADFileBase::FinishOwnChange() {
  // The loaded indexes describe the data file as the commit left it, which the commit flushed: a flush
  // refused now would say given up what stands.
  SettleFlushedDataChanges();
  Index().StampDataFile();
}

void PADFileBase::RaiseOwnChangeGivenUp(const std::string& reason) const { RaiseChangesGivenUp(reason); }

void PADFileBase::SayOwnChangeGivenUp(ZdException&, const std::string& reason) const { RaiseChangesGivenUp(reason); }

template <class F>
auto PADFileBase::GivingBlobs(PADRecord& source, F&& store) -> decltype(store()) {
  if (!source.GetHasBlobsFor(GetBlobFile())) return store();
  ZdBlobFile* blobs = GetBlobFile();
  if (!blobs)
    ZdGenerateException("The record holds a BLOB for a blob file, but \"%s\" has no blob file", kBaseClass,
                        GetFileName());
  std::vector<int32_t> given;
  try {
    source.GiveBlobsTo(*blobs, given);
    return store();
  } catch (...) {
    // The failure that stopped the store is the one to report.
    try {
      for (int32_t id : given) blobs->FreeIfUnreferenced(id);
    } catch (...) {
    }
    source.TakeBlobsBack(given);
    throw;
  }
}

void PADFileBase::KeepGivenBlobIds() noexcept {
  if (ZdBlobFile* blobs = GetBlobFile()) blobs->KeepGivenIds();
}

void PADFileBase::UndoChanges() { GiveUpChanges(); }

void PADFileBase::GiveUpChanges() {
  ZdTraced("GiveUpChanges()", kBaseClass, [&] {
    droppedBlobs_.clear();
    if (indexLock_) indexLock_->Abandon();
    indexLock_.reset();
    const std::string name = GetFileName();
    const int32_t flags = GetOpenFlags();
    // The loaded secondary indexes follow the changes given up: they go, and are built again when needed.
    try {
      ClearIndexes(true);
    } catch (...) {
      // An index file left behind was made stale by the first change, which deleted it.
    }
    // The files as a writer stopped now would leave them: the index and its leaves without their commit,
    // the blob file with the table last stored. Opened again, they are put back as the last commit left
    // them, as the next open would put them back.
    DerivedAbandon();
    ZdBlobFile* blobs = GetBlobFile();
    // The blob table is read again once the storage holds the writer's lock (OpenStorage).
    if (blobs) blobs->Abandon();
    OpenStorage(name.c_str(), flags, blobs != nullptr);
    // The count and the loaded indexes follow the last commit, read as a lock reads the table afresh: no
    // record is read into the own record, which the caller may have filled for the change, and will try
    // again through (a record read before may stand at another number now: saving it is refused).
    ReadAfresh();
  });
}

void PADFileBase::OpenStorage(const char* name, int32_t flags, bool blobs) {
  repairReport_.clear();
  DerivedOpen(GetPrimaryKeyFields(), name, flags);
  if (blobs && (flags & ZDIO_OPEN_WRITE) == 0) {
    OpenBlobsOfOneCommit(flags);
    return;
  }
  // A writer reads the blob table only once it holds the index's writer lock: read before it, the table
  // could be one that another writer replaced by later commits before it closed.
  if (blobs) {
    if (GetBlobFile())
      GetBlobFile()->Open(GetFileName(), flags);
    else
      OpenBlobFile(GetFileName(), flags);
  }
  if (GetBlobFile()) GetBlobFile()->SetCommitGuard(nullptr);
  // A file rebuilt from its leaves may hold the records of a transaction the blob table missed: blobs that
  // never reached the table are dropped from their records, and the counts of the others set to the
  // records that hold them; the rebuild counts as done once all that is stored.
  const bool cleared = blobs && GetWasRepaired() && ClearUnstoredBlobs();
  if (blobs) ZdCheckBlobReferences(*this, GetWasRepaired());
  FinishRepair();
  if (cleared) Index().CommitUpdates();
}

void PADFileBase::OpenBlobsOfOneCommit(int32_t flags) {
  ZdTraced("OpenBlobsOfOneCommit()", kBaseClass, [&] {
    blobTableCommit_.reset();
    // Beside a writer, a table read while the writer stores its next one, or records counted against it
    // from another commit, would look damaged: both are read again until they come from one commit.
    Index().ReadAsOne([&] {
      const uint64_t commit = Index().GetCommitState();
      blobTableCommit_.reset();
      if (GetBlobFile())
        GetBlobFile()->ReloadTable();
      else
        OpenBlobFile(GetFileName(), flags);
      ZdCheckBlobReferences(*this, false);
      blobTableCommit_ = commit;
    });
    GetBlobFile()->SetCommitGuard(this);
  });
}

void PADFileBase::NoteCommitOf(PADRecord& record) {
  if (GetReadsBesideWriter() && GetPrimaryIndex()) record.SetCommit(Index().GetAnsweredState());
}

void PADFileBase::RaiseReadBeforeCommit() const {
  // A lasting condition, told as every file type tells it (ZdFile::CheckKeptCommit).
  RaiseReadBeforeOtherCommit(kBaseClass);
}

void PADFileBase::ReadBlobOfCommit(ZdBlobFile& blobs, int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit) {
  ZdTraced("ReadBlobOfCommit()", kBaseClass, [&] {
    if (!GetPrimaryIndex() || !GetReadsBesideWriter()) {
      blobs.GetBlob(id, into);
      return;
    }
    // A record of an earlier commit fails at once (inside a read of several steps, which reads them all
    // again, as well as alone).
    if (commit && Index().GetCommitState() != *commit) RaiseReadBeforeCommit();
    Index().ReadAsOne([&] {
      const uint64_t now = Index().GetCommitState();
      if (commit && now != *commit) RaiseReadBeforeCommit();
      if (blobTableCommit_ != now) {
        blobTableCommit_.reset();
        blobs.ReloadTable();
        blobTableCommit_ = now;
      }
      blobs.GetBlob(id, into);
    });
  });
}

void PADFileBase::CheckWritable() const {
  if (!(GetOpenFlags() & ZDIO_OPEN_WRITE))
    ZdGenerateException("Cannot change \"%s\"; it is not open for writing", kBaseClass, GetFileName());
}

ZdFileRecord* PADFileBase::GetNewRecord() {
  return ZdTraced("GetNewRecord()", kBaseClass,
                  [&]() -> ZdFileRecord* { return new PADRecord(GetFieldArray(), GetBlobFile(), recordLength_); });
}

int32_t PADFileBase::DataAppend(ZdFileRecord* record) {
  return ZdTraced("DataAppend()", kBaseClass, [&] {
    return ChangeRecords([&] {
      ForgetAppliedChange();
      return StoreByKey(record);
    });
  });
}

int32_t PADFileBase::DataInsert(int32_t, ZdFileRecord* record) {
  return ZdTraced("DataInsert()", kBaseClass, [&] {
    // Stored at its key's place: the records after it get other numbers, which the loaded indexes follow.
    return ChangeRecords([&] {
      InvalidateIndexFiles();
      const int32_t n = StoreByKey(record);
      KeepIndexesForAdd(n, record);
      return n;
    });
  });
}

std::vector<int32_t> PADFileBase::BlobIds(const ZdFileRecord& record) const {
  std::vector<int32_t> ids;
  if (!GetBlobFile()) return ids;
  // By this file's fields, which the record's image is stored as: a record the caller keeps may outlive the
  // file object that made it, and that object's fields.
  const ZdArray& fields = GetFieldArray();
  for (int16_t n = 0; n < GetNumFields(); ++n) {
    if (FieldOf(fields, n)->GetType() != 'B' || record.GetIsBlank(n)) continue;
    const int32_t id = record.GetBLOBIndex(n);
    if (id > 0) ids.push_back(id);
  }
  return ids;
}

void PADFileBase::CheckBlobIds(const std::vector<int32_t>& ids) const {
  ZdBlobFile& blobs = *GetBlobFile();
  for (int32_t id : ids)
    if (id > blobs.GetNumDescriptors() || !blobs.GetDescriptor(id).GetIsInUse())
      ZdGenerateException("Cannot reference an unused BLOB.", "ZdBlobFile");
}

void PADFileBase::AddReferences(const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  CheckBlobIds(ids);
  size_t done = 0;
  try {
    for (; done < ids.size(); ++done) GetBlobFile()->IncrementReferenceCount(ids[done]);
  } catch (...) {
    while (done > 0) GetBlobFile()->DecrementReferenceCount(ids[--done]);
    throw;
  }
}

void PADFileBase::DropReferences(const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  // Every id is checked before any count falls: a count that reaches 0 frees its blob for good. A count
  // that would reach 0 falls at the commit (SettleBlobs): until then the blob table keeps every blob the
  // records of the last commit hold, which a writer stopped inside the transaction leaves in place.
  CheckBlobIds(ids);
  ZdBlobFile& blobs = *GetBlobFile();
  for (int32_t id : ids) {
    if (blobs.GetDescriptor(id).GetReferenceCount() > 1)
      blobs.DecrementReferenceCount(id);
    else
      droppedBlobs_.push_back(id);
  }
}

void PADFileBase::SettleBlobs() {
  // The table stored first holds the blobs of the records before the transaction and after it: a writer
  // stopped before the commit point leaves the earlier records, one stopped after it the later ones,
  // and the open counts the references again either way. The blobs the transaction let go are then
  // freed and the table stored again.
  CommitBlobTable(*this);
  if (droppedBlobs_.empty()) return;
  Index().CommitPoint();
  const std::vector<int32_t> dropped = std::move(droppedBlobs_);
  droppedBlobs_.clear();
  try {
    for (int32_t id : dropped) GetBlobFile()->DecrementReferenceCount(id);
    CommitBlobTable(*this);
    Index().Settled();
  } catch (...) {
    // The transaction is committed: the table on the disk keeps the blobs it let go, and the file stays
    // marked as changing until the next open counts the references again and frees them.
  }
}

// DataAdd, DataRemove and DataUpdate keep the loaded secondary indexes, as they do for every file type (a
// caller's SecondaryIndexAdd or SecondaryIndexDelete of the same change right after changes nothing); the
// index files on disk no longer describe the records once they change: they are invalidated before the
// first change of a transaction, so a writer that dies leaves none stale. DataInsert keeps them too (it gives
// the records after it other numbers); the other storage slots (DataAppend, DataDelete, DataModify) keep no
// index: their callers do.
int32_t PADFileBase::DataAdd(ZdFileRecord* record) {
  return ZdTraced("DataAdd()", kBaseClass, [&] {
    return ChangeRecords([&] {
      InvalidateIndexFiles();
      const int32_t n = StoreByKey(record);
      KeepIndexesForAdd(n, record);
      return n;
    });
  });
}

int32_t PADFileBase::StoreByKey(ZdFileRecord* record) {
  return ZdTraced("StoreByKey()", kBaseClass, [&] {
    PADRecord& source = PadRecordOf(record, GetCurrentRecord());
    CheckWritable();
    return GivingBlobs(source, [&] {
      const int32_t n = Index().Insert(source);
      try {
        AddReferences(BlobIds(source));
      } catch (...) {
        try {
          Index().Delete(source, nullptr);
        } catch (...) {
          // The failure of the counts is the one to report.
        }
        throw;
      }
      return n;
    });
  });
}

void PADFileBase::DropReferencesOfRemoved(const PADRecord& removed) {
  try {
    DropReferences(BlobIds(removed));
  } catch (...) {
    // The record goes back into the index: a removal is all or nothing.
    try {
      Index().Insert(removed);
    } catch (...) {
    }
    throw;
  }
}

void PADFileBase::DataDelete(int32_t n, ZdFileRecord* buffer) {
  ZdTraced("DataDelete()", kBaseClass, [&] {
    return ChangeRecords([&] {
      ForgetAppliedChange();
      PADRecord& target = PadRecordOf(buffer, GetOldRecord());
      CheckWritable();
      Index().Delete(n, &target);
      DropReferencesOfRemoved(target);
    });
  });
}

int32_t PADFileBase::DataRemove(ZdFileRecord* key, ZdFileRecord* buffer) {
  return ZdTraced("DataRemove()", kBaseClass, [&] {
    return ChangeRecords([&] {
      PADRecord& target = PadRecordOf(buffer, GetCurrentRecord());
      CheckWritable();
      ZdFileRecord& keyRecord = key ? *key : *GetCurrentRecord();
      InvalidateIndexFiles();
      const int32_t n = Index().Delete(keyRecord, &target);
      DropReferencesOfRemoved(target);
      KeepIndexesForRemove(n);
      return n;
    });
  });
}

int32_t PADFileBase::Replace(PADRecord& old, PADRecord& source) {
  int32_t m;
  try {
    m = Index().Insert(source);
  } catch (...) {
    try {
      Index().Insert(old);
    } catch (...) {
    }
    throw;
  }
  // The new record's blobs are counted first and the old one's dropped afterwards, so a blob both hold
  // never reaches 0 on the way.
  const std::vector<int32_t> added = BlobIds(source);
  try {
    AddReferences(added);
    try {
      DropReferences(BlobIds(old));
    } catch (...) {
      for (int32_t id : added) GetBlobFile()->DecrementReferenceCount(id);
      throw;
    }
  } catch (...) {
    try {
      Index().Delete(source, nullptr);
      Index().Insert(old);
    } catch (...) {
    }
    throw;
  }
  return m;
}

int32_t PADFileBase::DataModify(int32_t n, ZdFileRecord* record) {
  return ZdTraced("DataModify()", kBaseClass, [&] {
    return ChangeRecords([&] {
      ForgetAppliedChange();
      PADRecord& source = PadRecordOf(record, GetCurrentRecord());
      PADRecord& old = PadRecordOf(GetOldRecord(), nullptr);
      CheckWritable();
      CheckOwnRecordCurrent(n, record);
      return GivingBlobs(source, [&] {
        Index().Delete(n, &old);
        return Replace(old, source);
      });
    });
  });
}

int32_t PADFileBase::DataUpdate(ZdFileRecord* record) {
  return ZdTraced("DataUpdate()", kBaseClass, [&] {
    return ChangeRecords([&] {
      PADRecord& source = PadRecordOf(record, GetCurrentRecord());
      PADRecord& old = PadRecordOf(GetOldRecord(), nullptr);
      CheckWritable();
      InvalidateIndexFiles();
      int32_t k = 0;
      const int32_t m = GivingBlobs(source, [&] {
        k = Index().Delete(source, &old);
        return Replace(old, source);
      });
      KeepIndexesForUpdate(k, m, record);
      return m;
    });
  });
}

void PADFileBase::GotoRecord(int32_t n, ZdFileRecord* record) {
  ZdTraced("GotoRecord()", kBaseClass, [&] {
    PADRecord& target = PadRecordOf(record, GetCurrentRecord());
    try {
      Index().GetRecord(n, target);
    } catch (ZdClusteredMismatch& e) {
      // A record this file counted, gone: another writer committed fewer records since they were counted.
      if (!GetReadsBesideWriter() || n < 1 || n > GetSystemSet().GetNumRecords() ||
          std::string_view(e.GetErrorMessage()).find(" is outside 1 to ") == std::string_view::npos)
        throw;
      const std::string message = std::string(e.GetErrorMessage()) +
                                  ": the table changed since its records were counted here (" +
                                  GetOtherChangerText() + " committed); count them again (Refresh)";
      throw ZdClusteredMismatch(message.c_str(), kBaseClass);
    }
    NoteCommitOf(target);
    SetCurrentRecord(n);
  });
}

int32_t PADFileBase::GotoRecordByPrimaryKeys(ZdFileRecord& key, ZdFileRecord* target) {
  return ZdTraced("GotoRecordByKeys()", kBaseClass, [&] {
    PADRecord& out = PadRecordOf(target, GetCurrentRecord());
    const int32_t n = Index().GetRecord(key, out);
    if (n != 0) NoteCommitOf(out);
    SetCurrentRecord(n);
    return n;
  });
}

ZdIndex* PADFileBase::GetIndex(int16_t field, bool ignoreRecordCount) {
  return ZdTraced("GetIndex()", kBaseClass, [&]() -> ZdIndex* {
    if (!GetPrimaryIndex() || GetIsSoleWriter()) return ZdFile::GetIndex(field, ignoreRecordCount);
    const int32_t counted = counted_;
    ZdIndex* index = nullptr;
    Index().ReadAsOne([&] { index = ZdFile::GetIndex(field, ignoreRecordCount); });
    if (!ignoreRecordCount && counted >= 0 && index->GetNumRecords() != counted) {
      char message[1400];
      std::snprintf(message, sizeof message,
                    "Clustered file \"%s\" is being changed by %s: it holds %d records now, not the %d counted "
                    "before",
                    GetFileName(), GetOtherChangerText(), static_cast<int>(index->GetNumRecords()),
                    static_cast<int>(counted));
      throw ZdClusteredBusy(message, kBaseClass);
    }
    return index;
  });
}

void PADFileBase::ReadAsOneCommit(const std::function<void()>& read) {
  if (GetReadsBesideWriter() && GetPrimaryIndex()) {
    // A search reads the table's files as they are: not those of a table put in their place.
    if (!GetFilesStillNamed()) RaiseTableReplaced();
    Index().ReadAsOne(read);
    return;
  }
  read();
}

void PADFileBase::Refresh() {
  ZdTraced("Refresh()", kBaseClass, [&] {
    if (!GetPrimaryIndex()) {
      ZdFile::Refresh();
      return;
    }
    CountAsOneCommit([&] { ZdFile::Refresh(); });
  });
}

void PADFileBase::CountAsOneCommit(const std::function<void()>& count) {
  if (!GetReadsBesideWriter() || !GetPrimaryIndex()) {
    count();
    return;
  }
  // Every state the index answers at is even (ZdPrimaryIndex::GetCommitState): one that fails to count
  // leaves a state no read matches, so that the next read counts afresh.
  constexpr uint64_t kNoCount = ~uint64_t{0};
  countedAt_ = kNoCount;
  Index().ReadAsOne([&] {
    // None while counting: the records read meanwhile (the first) are of the state ReadAsOne holds to.
    countedAt_.reset();
    const uint64_t at = Index().GetCommitState();
    try {
      count();
    } catch (...) {
      countedAt_ = kNoCount;
      throw;
    }
    countedAt_ = at;
  });
}

bool PADFileBase::CountedAtAnotherCommit() {
  return GetReadsBesideWriter() && GetPrimaryIndex() && countedAt_ && Index().GetCommitState() != *countedAt_;
}

void PADFileBase::ReadAfresh() {
  const ReadingAfresh reading(*this);
  Refresh();
}

void PADFileBase::WalkBegins() {
  ZdTraced("WalkBegins()", kBaseClass, [&] {
    if (CountedAtAnotherCommit()) ReadAfresh();
  });
}

void PADFileBase::WalkStepRead() {
  ZdTraced("WalkStepRead()", kBaseClass, [&] {
    if (!GetReadsBesideWriter() || !GetPrimaryIndex() || !countedAt_) return;
    if (Index().GetAnsweredState() == *countedAt_) return;
    ReadAfresh();
    // A selection chosen at the earlier commit is refused as such.
    CheckSelectionCurrent();
    ZdGenerateFileException("The records of \"%s\" were being walked when %s changed the table (a clustered "
                            "table's readers hold no lock of its records, with a Lock of their own or without): "
                            "those walked before are of its earlier state; read them again",
                            kBaseClass, GetFileName(), GetFileName(), GetOtherChangerText());
  });
}

int32_t PADFileBase::GetRecordNumberByKey(ZdFileRecord& key) {
  return ZdTraced("GetRecordNumberByKey()", kBaseClass, [&] {
    if (!lookup_) lookup_.reset(GetNewRecord());
    return Index().GetRecord(key, *lookup_);
  });
}

void PADFileBase::Lock(int32_t) {
  ZdTraced("Lock()", kBaseClass, [&] {
    if (GetReadsBesideWriter() && !GetFilesStillNamed()) RaiseTableReplaced();
  });
}

bool PADFileBase::TryLock(int32_t flags) {
  Lock(flags);
  return true;
}

uint64_t PADFileBase::GetTableCommit() const {
  auto* index = const_cast<PADFileBase*>(this)->GetPrimaryIndex();
  if (!index || !GetReadsBesideWriter()) return ZdFile::GetTableCommit();
  // Each open counts too: a state of the files read by an earlier open is no state of this one's.
  return index->GetCommitState() + (ZdFile::GetTableCommit() << 48);
}

bool PADFileBase::Unlock(int32_t) { return true; }

ZdTransaction* PADFileBase::BeginTransaction(bool write) {
  return ZdTraced("BeginTransaction()", kBaseClass, [&] {
    RefuseIfInherited();
    // A write into a file mapped for reading would end the process: refused here, clearly.
    if (write) CheckWritable();
    return ZdFile::BeginTransaction(write);
  });
}

void PADFileBase::BeginTransactionChanges() {
  try {
    RenewIndexLock();
  } catch (...) {
    indexLock_.reset();
    throw;
  }
}

void PADFileBase::RegisterTransaction(ZdTransaction* transaction) {
  ZdTraced("RegisterTransaction()", kBaseClass, [&] {
    ZdFile::RegisterTransaction(transaction);
    RenewIndexLock();
  });
}

void PADFileBase::RenewIndexLock() {
  if (indexLock_) {
    SettleBlobs();
    indexLock_->Release();
    KeepGivenBlobIds();
  }
  indexLock_.reset();
  indexLock_ = std::make_unique<ZdPIndexLock>(Index());
}

void PADFileBase::CommitTransactionWrites() {
  SettleBlobs();
  std::unique_ptr<ZdPIndexLock> lock = std::move(indexLock_);
  // The index's commit flushes the data file before its mark falls: once it is made, the transaction is
  // committed and nothing is left to flush (a flush that failed then would say given up what stands).
  if (lock)
    lock->Release();
  else
    Flush();
  // The records are committed: the blob ids given for them are their blobs' for good.
  KeepGivenBlobIds();
}

void PADFileBase::FinishTransactionCommit() {
  // The commit wrote the files after the common end settled the changes: the state the loaded indexes
  // describe is the one the data file has now, and so is the state the index names as the data file of the
  // last commit.
  RestampSettledChanges();
  if (GetPrimaryIndex()) Index().StampDataFile();
}

void PADFileBase::AbandonInherited() noexcept {
  // Its release would commit the parent's index updates.
  if (indexLock_) indexLock_->Abandon();
  indexLock_.reset();
}

void PADFileBase::Close() {
  ZdTraced("Close()", kBaseClass, [&] {
    if (ForgetIfInherited()) return;
    Steps steps;
    steps.Run([&] {
      if (GetTransaction()) EndTransaction(GetTransaction());
    });
    // Changes made outside a transaction were committed by their calls; one whose give-up failed (its files
    // left as a stopped writer leaves them) is given up again here, as in EndTransaction.
    steps.Run([&] {
      if (!GetPrimaryIndex()) {
        CommitBlobTable(*this);
        return;
      }
      GiveUpAgainAtClose();
      try {
        SettleBlobs();
      } catch (...) {
        try {
          GiveUpChanges();
        } catch (...) {
        }
        throw;
      }
    });
    droppedBlobs_.clear();
    steps.Run([&] {
      std::unique_ptr<ZdPIndexLock> lock = std::move(indexLock_);
      if (lock) lock->Release();
    });
    lookup_.reset();
    countedAt_.reset();
    // The storage closed whole commits what it holds: the blob ids given since the last commit are their
    // blobs' for good (the blob file closes after it; a close that failed gives them up).
    steps.Run([&] {
      DerivedClose();
      KeepGivenBlobIds();
    });
    steps.Run([&] { ZdFile::Close(); });
    recordLength_ = 0;
    steps.Finish();
  });
}

void PADFileBase::Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
                       ZdIniFile* structure) {
  ZdTraced("Open()", kBaseClass, [&] {
    try {
      SetPasswordGiven(password);
      std::string replaced;
      if (name) FinishReplacementOf(name, &replaced);
      OpenSetup(name, openFlags, alternateStructure, structure);
      const ZdArray& fields = GetFieldArray();
      bool blobs = false;
      for (int32_t i = 0; i < fields.GetNumElements() && !blobs; ++i) blobs = FieldOf(fields, i)->GetType() == 'B';
      // The blob file is opened with the storage: for reading as one commit left it, for writing under the
      // writer's lock.
      recordLength_ = PADRecord::CalculateImageLength(fields);
      // An open that empties an existing table opens it as it is and then removes its records in one commit
      // of the writer: the files keep their length (a reader's mapping of them is never cut short), and a
      // reader beside the open sees the last commit or the empty table, each whole.
      const bool empty = (openFlags & ZDIO_OPEN_WRITE) && (openFlags & ZDIO_OPEN_TRUNCATE) &&
                         !(openFlags & ZDIO_OPEN_CREATE);
      OpenStorage(name, empty ? openFlags & ~ZDIO_OPEN_TRUNCATE : openFlags, blobs);
      if (empty) EmptyStorage();
      repairReport_.insert(0, replaced);
      // Beside a writer, the count and the first record of one commit.
      countedAt_.reset();
      CountAsOneCommit([&] { OpenFinish(); });
    } catch (...) {
      try {
        Close();
      } catch (...) {
        // The failure of the open is the one to report.
      }
      throw;
    }
  });
}

void PADFileBase::EmptyStorage() {
  ZdTraced("EmptyStorage()", kBaseClass, [&] {
    if (Index().CalculateNumberOfRecords() == 0) return;
    ZdPIndexLock lock(Index());
    std::unique_ptr<ZdFileRecord> removed(GetNewRecord());
    PADRecord& target = PadRecordOf(removed.get(), nullptr);
    try {
      // From the last record back: each removal leaves the others where they are.
      for (auto n = static_cast<int32_t>(Index().CalculateNumberOfRecords()); n > 0; --n) {
        Index().Delete(n, &target);
        if (GetBlobFile()) DropReferences(BlobIds(target));
      }
      SettleBlobs();
    } catch (...) {
      // Nothing of the emptying is committed: the files are put back as the last commit left them, and the
      // open fails.
      lock.Abandon();
      try {
        GiveUpChanges();
      } catch (...) {
        // The failure of the emptying is the one to report; the next open puts the files back.
      }
      throw;
    }
    lock.Release();
    Flush();
    Index().StampDataFile();
  });
}

bool PADFileBase::ClearUnstoredBlobs() {
  return ZdTraced("ClearUnstoredBlobs()", kBaseClass, [&] {
    const ZdBlobFile& blobs = *GetBlobFile();
    std::unique_ptr<ZdFileRecord> record(GetNewRecord()), old(GetNewRecord());
    bool changed = false;
    const int32_t count = GetNumRecords();
    for (int32_t n = 1; n <= count; ++n) {
      GotoRecord(n, record.get());
      bool blanked = false;
      for (int16_t f = 0; f < record->GetNumFields(); ++f) {
        if (record->GetFieldType(f) != 'B' || record->GetIsBlank(f)) continue;
        const int32_t id = record->GetBLOBIndex(f);
        if (id <= 0 || (id <= blobs.GetNumDescriptors() && blobs.GetDescriptor(id).GetIsInUse())) continue;
        std::string key;
        for (int16_t k = 0; k < GetPrimaryKeyFields() && k < record->GetNumFields(); ++k) {
          char text[1024];
          record->ZdFieldGet(k, text, sizeof text, false);
          if (k > 0) key += ", ";
          key += text;
        }
        char line[1400];
        std::snprintf(line, sizeof line,
                      "Record %ld (key \"%s\") held BLOB %ld in field \"%s\", which never reached the blob file; "
                      "the field is now blank\n",
                      static_cast<long>(n), key.c_str(), static_cast<long>(id), record->GetField(f));
        repairReport_ += line;
        record->PutBlank(f);
        blanked = true;
      }
      if (!blanked) continue;
      // The same key: the record goes back where it was, under the changing mark of the repair.
      Index().Delete(n, old.get());
      Index().Insert(*record);
      changed = true;
    }
    return changed;
  });
}

void PADFileBase::PackFields(ZdArray& fields) {
  ZdTraced("PackFields()", kBaseClass, [&] {
    uint32_t offset = 0;
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = FieldOf(fields, i);
      if (!field) continue;
      int32_t length;
      switch (field->GetType()) {
        case 'N': case '$': case 'D': length = 8; break;
        case '@': length = 17; break;
        case 'A': case 'Y': length = field->GetLength(); break;
        case 'B': length = std::max<int32_t>(field->GetLength(), 5); break;
        case 'I': case 'W': length = 4; break;
        case 'L': length = 1; break;
        case 'S': case 'U': length = 2; break;
        case 'T': length = 9; break;
        default: ZdGenerateException("Unknown field type '%c'", kBaseClass, field->GetType());
      }
      if (offset + static_cast<uint32_t>(length) > UINT16_MAX)
        ZdGenerateException("The fields take more than %u bytes", kBaseClass, static_cast<unsigned>(UINT16_MAX));
      field->SetLength(length);
      field->SetByteOffset(static_cast<uint16_t>(offset));
      offset += static_cast<uint32_t>(length);
    }
  });
}

void PADFileBase::DescribeCopiedField(int16_t n, ZdField& copy) const {
  ZdTraced("DescribeCopiedField()", kBaseClass, [&] {
    ZdFile::DescribeCopiedField(n, copy);
    // Numbers are kept in binary, in as many bytes as PackFields gives them: a copy into a text type needs
    // the width of the longest text of each ("-2.2250738585072014e-308", "-2147483648", "4294967295", ...).
    switch (FieldGetInfo(n)->GetType()) {
      case 'N': case '$': copy.SetLength(24); break;
      case 'I': copy.SetLength(11); break;
      case 'W': copy.SetLength(10); break;
      case 'S': copy.SetLength(6); break;
      case 'U': copy.SetLength(5); break;
      default: break;
    }
  });
}

void PADFileBase::Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) {
  ZdTraced("Create()", kBaseClass, [&] {
    if (!name || !*name) ZdGenerateException("No file name given to create", kBaseClass);
    FinishReplacementOf(name);
    const std::string structurePath = WithExtension(name, ".zds");
    if (ZdIOInterface::Exists(structurePath.c_str()))
      ZdGenerateFileException("Header file \"%s\" already exists", kBaseClass, structurePath.c_str(),
                              structurePath.c_str());
    // Making the new table's files would destroy an existing table's records.
    const std::string dataPath = ZdFileName(name).GetFullPath();
    for (const std::string& path : {dataPath, WithExtension(name, ".zdx")})
      if (ZdIOInterface::Exists(path.c_str()))
        ZdGenerateFileException("Data file \"%s\" already exists", kBaseClass, path.c_str(), path.c_str());
    ZdIniFile structure;
    DeleteLeftoverIndexFiles(dataPath.c_str());
    WithStructureOf(dataPath.c_str(), fields, primaryKeyFields, [&] {
      if (buildIndexes) BuildEmptyIndexes(nullptr);
      WriteStructure(&structure);
      SaveStructureFile(structure);
      DerivedCreateEmpty(primaryKeyFields, dataPath.c_str(), fields);
    });
  });
}

void PADFileBase::DeleteTableFiles(const char* name, bool structure, bool data) {
  ZdTraced("DeleteTableFiles()", kBaseClass, [&] {
    if (data) FinishReplacementOf(name);
    // The data, blob and index files and the undo file a writer that stopped left behind, then the index.
    ZdFile::DeleteTableFiles(name, structure, data);
    if (data) ZdIOInterface::Delete(WithExtension(name, ".zdx").c_str());
  });
}

void PADFileBase::SettleJournals(const char* dataPath) {
  ZdTraced("SettleJournals()", kBaseClass, [&] {
    FinishReplacementOf(dataPath);
    for (const std::string& undo : GetJournalNames(dataPath)) {
      // The commit mark holds no change.
      if (!ZdIOInterface::Exists(undo.c_str()) || undo == ZdCommitMarkName(dataPath)) continue;
      // An undo file without its data file is of no table there is.
      if (!ZdIOInterface::Exists(dataPath)) {
        ZdIOInterface::Delete(undo.c_str());
        continue;
      }
      std::unique_ptr<ZdFile> settling(GetFileType()->NewFile());
      settling->Open(dataPath, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
      settling->Close();
    }
  });
}

std::vector<std::string> PADFileBase::GetJournalNames(const char* dataPath) const {
  return {ZdBTreeIndex::UndoFileNameOf(WithExtension(dataPath, ".zdx").c_str()), ZdCommitMarkName(dataPath)};
}

bool PADFileBase::JournalHoldsChange(const std::string& journal, const char* dataPath) const {
  return ZdJournalHoldsChange(journal, dataPath);
}

void PADFileBase::FinishReplacementOf(const char* dataPath, std::string* report) {
  ZdTraced("FinishReplacementOf()", kBaseClass, [&] {
    ZdSettleReplacement(ZdFileName(dataPath).GetFullPath(), &PADFileBase::DeleteLeftoverIndexFiles, report);
  });
}

// ---------------------------------------------------------------------------------------------------
// PADFileClustered

PADFileClustered::PADFileClustered(const char* fileName, int32_t openFlags) {
  if (fileName && *fileName) Open(fileName, openFlags, nullptr, nullptr, nullptr);
}

PADFileClustered::~PADFileClustered() { CloseForDestruction(); }

ZdFileType* PADFileClustered::GetFileType() const { return &PADFileClusteredType::Instance(); }

ZdPrimaryIndex* PADFileClustered::GetPrimaryIndex() { return index_.get(); }

bool PADFileClustered::GetFilesStillNamed() const {
  return (!provider_ || provider_->GetMappingStillNamed()) && (!index_ || index_->GetIsStillNamed());
}

bool PADFileClustered::GetWasRepaired() const { return index_ && index_->GetWasRepaired(); }

void PADFileClustered::FinishRepair() {
  if (index_) index_->FinishRepair();
}

ZdVector<uint16_t> PADFileClustered::KeyFields(int16_t primaryKeyFields, const char* table) const {
  if (primaryKeyFields <= 0)
    ZdGenerateFileException("PAD Files currently require primary indexes: \"%s\" has no primary key fields",
                            kClusteredClass, table, table);
  ZdVector<uint16_t> keys;
  for (int16_t i = 0; i < primaryKeyFields; ++i) keys.push_back(static_cast<uint16_t>(i));
  return keys;
}

void PADFileClustered::DerivedOpen(int16_t primaryKeyFields, const char* name, int32_t openFlags) {
  ZdTraced("DerivedOpen()", kClusteredClass, [&] {
    if (primaryKeyFields > GetNumFields())
      ZdGenerateException("The structure names %d key fields, but the file has %d fields", kClusteredClass,
                          static_cast<int>(primaryKeyFields), static_cast<int>(GetNumFields()));
    const ZdVector<uint16_t> keys = KeyFields(primaryKeyFields, name);
    std::unique_ptr<ZdFileRecord> model(GetNewRecord());
    auto provider = std::make_unique<PADClusteredProvider>(name, openFlags, keys, *model, kLeafSize);
    // The open ends a repair itself, after the blob counts (PADFileBase::Open).
    auto index = std::make_unique<ZdBTreeIndex>(provider.get(), WithExtension(name, ".zdx").c_str(), openFlags, false);
    provider_ = std::move(provider);
    index_ = std::move(index);
    openFlags_ = openFlags;
  });
}

void PADFileClustered::DerivedCreateEmpty(int16_t primaryKeyFields, const char* name, ZdArray& fields) {
  ZdTraced("DerivedCreateEmpty()", kClusteredClass, [&] {
    const ZdVector<uint16_t> keys = KeyFields(primaryKeyFields, name);
    PADRecord record(fields, nullptr, PADRecord::CalculateImageLength(fields));
    PADClusteredProvider provider(name, kCreateFlags, keys, record, kLeafSize);
    ZdBTreeIndex index(&provider, WithExtension(name, ".zdx").c_str(), kCreateFlags);
    index.Close();
    provider.Close();
  });
}

void PADFileClustered::DerivedClose() {
  ZdTraced("DerivedClose()", kClusteredClass, [&] {
    Steps steps;
    if (index_) steps.Run([&] { index_->Close(); });
    if (provider_) steps.Run([&] { provider_->Close(); });
    index_.reset();
    provider_.reset();
    openFlags_ = 0;
    steps.Finish();
  });
}

void PADFileClustered::AbandonInherited() noexcept {
  PADFileBase::AbandonInherited();
  KeepUntouched(index_);
  KeepUntouched(provider_);
  openFlags_ = 0;
}

void PADFileClustered::DerivedAbandon() noexcept {
  // Without Close, the index writes nothing that commits: a change under way keeps the changing mark and
  // its undo file for the next open (see ZdBTreeIndex).
  index_.reset();
  provider_.reset();
}

void PADFileClustered::Flush() {
  ZdTraced("Flush()", kClusteredClass, [&] {
    if (provider_) provider_->Flush();
  });
}

int32_t PADFileClustered::GetNumRecords() {
  const int32_t count = index_ ? static_cast<int32_t>(index_->CalculateNumberOfRecords()) : 0;
  NoteCounted(count);
  return count;
}

double PADFileClustered::GetFractionUsed() const {
  return ZdTraced("GetFractionUsed()", kClusteredClass, [&] {
    if (!index_) ZdGenerateException("Cannot retrieve fraction used without a file", kClusteredClass);
    const int64_t records = index_->CalculateNumberOfRecords();
    const int64_t fullLeaves = records / (2 * static_cast<int64_t>(provider_->GetLeafDegree())) + 1;
    return static_cast<double>(fullLeaves * kLeafSize) / static_cast<double>(provider_->GetFileLength());
  });
}

void PADFileClustered::Read(ZdInputStreamInterface&) {
  ZdTraced("Read()", kClusteredClass,
           [&] { ZdGenerateNotImplementedError("PADFileClustered is not streamable", kClusteredClass); });
}

void PADFileClustered::Write(ZdOutputStreamInterface&) {
  ZdTraced("Write()", kClusteredClass,
           [&] { ZdGenerateNotImplementedError("PADFileClustered is not streamable", kClusteredClass); });
}

void PADFileClustered::CreateFrom(const char* name, ZdFile& source, ZdProgressInterface* progress) {
  ZdTraced("CreateFrom()", kClusteredClass, [&] {
    if (!name || !*name) ZdGenerateException("No file name given to CreateFrom", kClusteredClass);
    // The copy is built under the names of new files beside the target and put in place only once complete
    // (see ZdTableReplacement.h): a copy that fails, is cancelled or is killed leaves an existing target as it
    // was or the whole copy, and no partial table behind.
    const ZdFileName target(name);
    const std::string targetData = target.GetFullPath();
    RefuseSharedStructure(targetData, source);
    // The copy has the source's key fields; a source without any (a CSV file opened by guessing) is
    // refused before anything is made.
    if (source.GetPrimaryKeyFields() <= 0)
      ZdGenerateFileException("PAD Files currently require primary indexes: \"%s\" would have no primary key fields "
                              "(\"%s\" has none)",
                              kClusteredClass, targetData.c_str(), targetData.c_str(), source.GetFileName());

    // The copy goes by record number: a clustered source's numbers must agree with its leaves.
    if (auto* clustered = dynamic_cast<PADFileClustered*>(&source); clustered && clustered->GetBTreeIndex())
      clustered->GetBTreeIndex()->CheckConsistency();
    // The target's files are replaced: a table another process has open for writing keeps them. (This
    // file lets go of what it has open first, as its open of the copy would.)
    Close();
    TableHold replacing = HoldTable(targetData.c_str(), TableUse::kRemoving, "replace");
    {
      ZdTableReplacement replacement(targetData, &PADFileBase::DeleteLeftoverIndexFiles);
      const std::string temporaryData = replacement.New(".zdf");
      try {
        ZdIniFile structure;
        CreateZDSFrom(structure, source);
        Open(temporaryData.c_str(), kCreateFlags, nullptr, nullptr, &structure);

        SetIndexingState(false);
        ZdTransaction* transaction = BeginTransaction(true);
        // A source read beside its writer without locks is read again from the start when a commit
        // overtook the copy: the copy starts again as an empty table.
        auto restart = [&] {
          Close();
          for (const char* extension : {".zdf", ".zdx", ".zdb", ".zdu", ".zdj"})
            ZdPlatform::RemoveFile(replacement.New(extension));
          PADFileBase::DeleteLeftoverIndexFiles(temporaryData.c_str());
          Open(temporaryData.c_str(), kCreateFlags, nullptr, nullptr, &structure);
          SetIndexingState(false);
          transaction = BeginTransaction(true);
        };
        // The field types alike in every restart's reopened copy.
        CopiedValues values(*GetCurrentRecord(), *source.GetCurrentRecord());
        CopySourceRecords(
            source, name, progress, kClusteredClass, kProgressTextLimit, restart,
            [&](int32_t count, const CopyStep& step) {
              if (progress) progress->SetPosition(1);
              // A source read only in sequence gives its records in order, in one pass.
              const int passes = source.GetReadsInSequence() ? 1 : 2;
              OddThenEven(count, passes, [&](int32_t i, int pass) {
                const int32_t position =
                    passes == 1 ? i : pass == 1 ? (i + 1) / 2 : i / 2 + (count + 1) / 2;
                step(i, (i / 2) % kProgressInterval == 0 ? position : 0);
              });
            },
            [&](int32_t i) {
              ZdFileRecord* own = GetCurrentRecord();
              LoadCopiedRecord(*own, source, i, values);
              // The listeners hear of each record; the sets are not kept in step record by record (a record
              // inserted between others would shift both sets every time): the copy is opened anew at the end.
              const int32_t n = AppendRecord(transaction, own, false);
              GetListenerList().FLRecordAdded(*this, n, own);
            });
        EndTransaction(transaction);

        structure.Clear();
        WriteStructure(&structure);
        structure.GetSection(kFileInfo)->SetString("FileName", target.GetNameAndExtension());
        Close();  // the index and leaves are synced and closed
        {
          ZdIO output(replacement.New(".zds").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
          for (int32_t i = 0; i < structure.GetNumSections(); ++i) structure.GetSection(i)->Write(output);
          output.Sync();
          output.Close();
        }
        const std::string builtBlob = replacement.New(".zdb");
        SyncFile(builtBlob);
        for (const char* extension : {".zdx", ".zdb"})
          KeepPermissions(WithExtension(targetData.c_str(), extension), replacement.New(extension));
        KeepPermissions(targetData, temporaryData);

        // The old table's index files do not index the copy, nor does its undo file belong to it; the
        // data and index files go first, the structure last; an old blob file the copy has no use for goes.
        replacement.RemoveIndexFiles();
        replacement.Remove(replacement.Own(".zdu"));
        replacement.Rename(".zdf", replacement.Base());
        replacement.Rename(".zdx", replacement.Own(".zdx"));
        if (ZdIOInterface::Exists(builtBlob.c_str()))
          replacement.Rename(".zdb", replacement.Own(".zdb"));
        else
          replacement.Remove(replacement.Own(".zdb"));
        replacement.Rename(".zds", replacement.Own(".zds"));
        replacement.WriteJournal();
      } catch (...) {
        try {
          Close();
        } catch (...) {
          // The failure that stopped the copy is the one to report.
        }
        throw;
      }
      replacement.CarryOut();
    }
    replacing.Release();  // this file's open of the copy holds it as any writer does
    Open(targetData.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    // The old table's index files do not index the copy; they are built again when needed.
    DeleteIndexes();
    SetIndexingState(false);
  });
}

bool PADFileClustered::GetContentStamp(const char* dataPath, uint64_t& stamp) {
  return ZdTraced("GetContentStamp()", kClusteredClass, [&] {
    // Every change a writer makes begins by marking the header page and counting the change there, and the
    // mark falls at its commit: the count of a header without the mark names the records the leaves hold.
    ZdFileName indexName(dataPath);
    indexName.SetExtension(".zdx");
    const int fd = ZdPlatform::OpenFile(indexName.GetFullPath(), O_RDONLY, 0);
    if (fd == -1) return false;
    unsigned char mark[4];
    unsigned char changes[4];
    const bool read = ZdPlatform::ReadAt(fd, mark, sizeof mark, ZdBTreeIndex::kStateOffset) == 4 &&
                      ZdPlatform::ReadAt(fd, changes, sizeof changes, ZdBTreeIndex::kChangesOffset) == 4;
    ZdPlatform::CloseFile(fd);
    if (!read || ZdLoadLE32(mark) != 0) return false;
    stamp = ZdLoadLE32(changes);
    return true;
  });
}

bool PADFileClustered::GetContentCheckSum(const char* dataPath, uint64_t& sum) {
  return ZdTraced("GetContentCheckSum()", kClusteredClass, [&] {
    // The count alone does not tell two tables apart that were copied from one and changed as often since:
    // the sum covers the leaves and the nodes. The primary index file's record of the data file's state (its
    // identity) is left out, as the state itself is; so is every byte while a change is under way.
    // Nor is it taken beside another process's writer: its commits would overtake the reading, which would
    // only hold up a reader that has to read its records as one commit.
    const std::string indexPath = WithExtension(dataPath, ".zdx");
    if (!GetIsSoleWriter()) {
      const int held = ZdPlatform::OpenFile(indexPath.c_str(), O_RDONLY, 0);
      if (held == -1) return false;
      const bool writer = ZdPlatform::LockRange(held, false, 0, 0, false) == ZdPlatform::LockResult::Busy;
      ZdPlatform::CloseFile(held);
      if (writer) return false;
    }
    uint64_t before = 0;
    uint64_t after = 0;
    uint64_t leaves = 0;
    if (!GetContentStamp(dataPath, before) || !ZdContentStampOfFile(dataPath, leaves)) return false;
    std::string nodes;
    const int fd = ZdPlatform::OpenFile(indexPath.c_str(), O_RDONLY, 0);
    if (fd == -1) return false;
    const int64_t size = ZdPlatform::FileSize(fd);
    if (size > 0) nodes.resize(static_cast<size_t>(size));
    const bool read = size >= 0 && (size == 0 || ZdPlatform::ReadAt(fd, nodes.data(), nodes.size(), 0) == size);
    ZdPlatform::CloseFile(fd);
    if (!read) return false;
    if (!GetContentStamp(dataPath, after) || after != before) return false;
    if (nodes.size() >= ZdBTreeIndex::kIdentityOffset + ZdBTreeIndex::kIdentityLength)
      nodes.replace(ZdBTreeIndex::kIdentityOffset, ZdBTreeIndex::kIdentityLength, ZdBTreeIndex::kIdentityLength, '\0');
    unsigned char both[16];
    ZdStoreLE64(both, leaves);
    ZdStoreLE64(both + 8, ZdIndexCheckSum(nodes.data(), nodes.size()));
    sum = ZdIndexCheckSum(both, sizeof both);
    return true;
  });
}

void PADFileClustered::PackData(ZdProgressInterface* progress) {
  ZdTraced("PackData()", kClusteredClass, [&] {
    if (!index_) ZdGenerateException("PackData() can only be called on an open file", kClusteredClass);
    CheckWritable();
    if (GetTransaction()) ZdGenerateException("PackData() cannot run inside a transaction", kClusteredClass);
    // The copy goes by record number: numbers that disagree with the leaves would leave records out.
    index_->CheckConsistency();
    const std::string dataPath = GetFileName();
    const std::string indexPath = WithExtension(dataPath.c_str(), ".zdx");
    const int32_t flags = openFlags_;
    const ZdVector<uint16_t> keys = KeyFields(GetPrimaryKeyFields(), GetFileName());

    // New data and index files beside the old ones, complete and on the disk before they replace the old
    // pair together (see ZdTableReplacement.h); a failure before the journal leaves the old pair as it was.
    ZdTableReplacement replacement(dataPath, &PADFileBase::DeleteLeftoverIndexFiles);
    const std::string temporaryData = replacement.New(".zdf");
    const std::string temporaryIndex = replacement.New(".zdx");
    bool closed = false;
    try {
      {
        PADClusteredProvider provider(temporaryData.c_str(), kCreateFlags, keys, *GetOldRecord(), kLeafSize);
        ZdBTreeIndex index(&provider, temporaryIndex.c_str(), kCreateFlags);
        if (progress) {
          progress->SetActionText("Packing data...");
          progress->SetDetailText(GetTableName());
        }
        const int32_t count = GetNumRecords();
        if (progress) {
          progress->SetMinimum(1);
          progress->SetMaximum(count);
        }
        Lock(ZdIOLock::READ);
        ZdFileRecord* own = GetCurrentRecord();
        index.BeginUpdates();
        OddThenEven(count, 2, [&](int32_t i, int pass) {
          // The image as it stands: the same blob file keeps serving the same blob ids.
          GotoRecord(i, own);
          index.Insert(*own);
          if (progress && (i / 2) % kProgressInterval == 0) {
            if (!progress->ShouldContinue())
              ZdGenerateFileCanceledException("File packing cancelled by user.", kClusteredClass);
            progress->SetPosition(pass == 1 ? (i + 1) / 2 : i / 2 + (count + 1) / 2);
          }
        });
        Unlock(ZdIOLock::READ);
        index.Close();
        provider.Close();
      }
      KeepPermissions(dataPath, temporaryData);
      KeepPermissions(indexPath, temporaryIndex);
      // The old pair is closed first, so that every file the journal names is as it will stay (the index
      // and undo files are written while the storage closes). This file still holds the table as its writer
      // meanwhile: an open finds the old pair or, once the journal is in place, finishes the replacement
      // before it reads anything.
      closed = true;
      DerivedClose();
      replacement.Rename(".zdf", replacement.Base());
      replacement.Rename(".zdx", replacement.Own(".zdx"));
      replacement.Remove(replacement.Own(".zdu"));
      replacement.WriteJournal();
      replacement.CarryOut();
    } catch (...) {
      if (closed) {
        try {
          // A replacement whose journal is in place is finished before the file opens again.
          if (replacement.GetIsJournaled()) replacement.CarryOut();
          DerivedOpen(GetPrimaryKeyFields(), dataPath.c_str(), flags);
        } catch (...) {
          // The failure that stopped the pack is the one to report.
        }
      }
      throw;
    }
    // Only the storage is opened again: the fields, the blob file and the records made for this file
    // stay as they are (the records keep their numbers: the same records in the same order).
    DerivedOpen(GetPrimaryKeyFields(), dataPath.c_str(), flags);
    // The new data file is the table's now: this writer holds it as it held the old one.
    RenewWriterHold();
    Refresh();
  });
}
