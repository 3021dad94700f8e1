// ZdFile: navigation over the selection, the one transaction, lock counts, writing records with set upkeep,
// primary-key access, the listener list and checkpoints.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "ZdException.h"
#include "ZdFile.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdTransaction.h"

namespace {
constexpr char kClass[] = "ZdFile";

// Whether the descriptor's file is the one that path names now.
bool NamesFile(const char* path, int fd) {
  struct stat named {}, held {};
  return ::stat(path, &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// A change asked for while this file object holds the records under a shared lock: refused, naming the table
// and what lets the change go ahead.
[[noreturn]] void RaiseUnderSharedLock(const char* fileName) {
  ZdGenerateFileException("File \"%s\" is under a shared lock; no writes are allowed. Release the shared lock "
                          "(Unlock) before changing it",
                          kClass, fileName, fileName);
}

}  // namespace

// ----------------------------------------------------------------------------------------------- navigation

int32_t ZdFile::FirstSelected(ZdFileRecord* record) {
  positionInSelection_ = 0;
  const int32_t first = selection_.GetNextInSet(0);
  if (first) {
    GotoRecord(first, record);
    positionInSelection_ = 1;
    selectedCount_ = selection_.GetNumSelected();
  }
  return first;
}

void ZdFile::CheckSelectionCurrent() {
  if (GetSelectionIsCurrent()) return;
  RaiseSelectionNotCurrent(selectionCommit_);
}

void ZdFile::CheckChosenAt(const std::optional<uint64_t>& commit) {
  if (!commit) return;
  if (writeLockCount_ == 0 && sharedLockCount_ == 0) NoteTableUnlocked();
  if (*commit != GetTableCommit()) RaiseSelectionNotCurrent(commit);
}

void ZdFile::NoteRecordsRenumbered() {
  ++tableChanges_;
  sortedAt_ = GetTableCommit();
}

void ZdFile::RaiseSelectionNotCurrent(const std::optional<uint64_t>& chosen) const {
  if (chosen && sortedAt_ && *chosen < *sortedAt_)
    ZdGenerateFileException("The selection of \"%s\" was chosen from its records before this file object sorted "
                            "them: its record numbers name other records now; search it again",
                            kClass, GetFileName(), GetFileName());
  ZdGenerateFileException("The selection of \"%s\" was chosen from its records before %s changed the table: its "
                          "record numbers may name other records now; search it again",
                          kClass, GetFileName(), GetFileName(), GetOtherChangerText());
}

int32_t ZdFile::GotoFirstRecord(ZdFileRecord* record) {
  return ZdTraced("GotoFirstRecord()", kClass, [&] {
    // A walk of a chosen selection without a lock looks once whether another holder committed since.
    if (selectionCommit_ && writeLockCount_ == 0 && sharedLockCount_ == 0) NoteTableUnlocked();
    CheckSelectionCurrent();
    WalkBegins();
    const int32_t first = FirstSelected(record);
    if (first) WalkStepRead();
    // Looked at again once the record is read: a file read beside a writer without locks reads the record
    // as the files stand, and a commit that came between the look and the read gave one of another commit.
    // The commit stamp only grows, so the same stamp after the read says the record is of the selection's.
    CheckSelectionCurrent();
    return first;
  });
}

int32_t ZdFile::NextRecord(ZdFileRecord* record) {
  return ZdTraced("NextRecord()", kClass, [&] {
    CheckSelectionCurrent();
    try {
      GetSelectedRecordNumber();
      const int32_t next = selection_.GetNextInSet(currentRecord_);
      if (next) {
        GotoRecord(next, record);
        WalkStepRead();
        ++positionInSelection_;
        CheckSelectionCurrent();  // as in GotoFirstRecord
      } else {
        positionInSelection_ = 0;
      }
      return next;
    } catch (...) {
      positionInSelection_ = 0;
      throw;
    }
  });
}

int32_t ZdFile::PreviousRecord(ZdFileRecord* record) {
  return ZdTraced("PreviousRecord()", kClass, [&] {
    CheckSelectionCurrent();
    const int32_t position = positionInSelection_;
    try {
      GetSelectedRecordNumber();
      const int32_t previous = selection_.GetPreviousInSet(currentRecord_);
      if (previous) {
        GotoRecord(previous, record);
        WalkStepRead();
        --positionInSelection_;
        CheckSelectionCurrent();  // as in GotoFirstRecord
      } else {
        positionInSelection_ = 0;
      }
      return previous;
    } catch (...) {
      positionInSelection_ = position;
      throw;
    }
  });
}

int32_t ZdFile::GetSelectedRecordNumber() {
  return ZdTraced("GetSelectedRecordNumber()", kClass, [&] {
    if (positionInSelection_ != 0) return positionInSelection_;
    selectedCount_ = selection_.GetNumSelected();
    if (currentRecord_ != 0 && currentRecord_ <= selection_.GetNumRecords()) {
      int32_t position = 0;
      positionInSelection_ = selection_.GetIsInSet(currentRecord_, &position, 0, 0) ? position : 0;
    }
    return positionInSelection_;
  });
}

void ZdFile::AllRecords() {
  ZdTraced("AllRecords()", kClass, [&] {
    selection_ = systemSet_;
    selectedCount_ = selection_.GetNumRecords();
    positionInSelection_ = 0;
    selectionCommit_.reset();
  });
}

ZdSet& ZdFile::GetSelectionSet() {
  positionInSelection_ = 0;
  // The caller may change it: from here on it holds record numbers of the commit read now.
  if (!selectionCommit_) selectionCommit_ = GetTableCommit();
  return selection_;
}

void ZdFile::CheckSystemSet() {
  ZdTraced("CheckSystemSet()", kClass, [&] {
    selectedCount_ = selection_.GetNumSelected();
    positionInSelection_ = 0;
    listeners_.FLCheckSystemSet(*this);
  });
}

void ZdFile::Refresh() {
  ZdTraced("Refresh()", kClass, [&] {
    const int32_t n = GetNumRecords();
    if (n != selection_.GetNumRecords()) {
      selection_.Reset(n, true);
      systemSet_.Reset(n, true);
      positionInSelection_ = 0;
      // Another holder's commit added or removed records: the current record's number may name another
      // record now, so there is no current record until one is read again.
      currentRecord_ = 0;
      selectedCount_ = n;
      // All the records now, following the table: asked by the caller, whatever the selection was; found by
      // a lock that reads afresh, only a selection of the commit read now (one chosen at an earlier commit
      // stays refused: its caller chose records that are no longer all there).
      if (readingAfresh_ == 0 || GetSelectionIsCurrent()) selectionCommit_.reset();
    }
    const int32_t selected = selection_.GetNumSelected();
    if (selected != selectedCount_) {
      selectedCount_ = selected;
      positionInSelection_ = 0;
    }
    // Asked by the caller, Refresh reads the first record into the file's own record. A lock that reads the
    // table afresh reads no record: the own record is the caller's, who may have filled it for the change
    // the lock is taken for.
    if (n > 0 && readingAfresh_ == 0) FirstSelected(nullptr);
    // Loaded indexes that describe another state of the data file are read again.
    RefreshLoadedIndexes();
    listeners_.FLRefresh(*this);
  });
}

// ---------------------------------------------------------------------------------- transactions and locks

ZdTransaction* ZdFile::BeginTransaction(bool write) {
  return ZdTraced("BeginTransaction()", kClass, [&] {
    RefuseIfInherited();
    if (transaction_)
      ZdGenerateException("Transaction already in process.  Only one transaction allowed at a time.", kClass);
    // A change or a transaction whose give-up did not hold was said given up: it is given up again first,
    // and the transaction begins on the last commit.
    GiveUpAgainIfPending();
    if (write && sharedLockCount_ > 0) RaiseUnderSharedLock(GetFileName());
    writingTransaction_ = write;
    if (write) Lock(ZdIOLock::WRITE);
    transaction_ = new ZdTransaction(this);
    transactionEndedBy_.clear();
    try {
      // Changes made before, outside any transaction, are settled first; loaded indexes that another
      // holder's changes left behind are read again (by the lock, when the file type counts it).
      SettleDataChanges();
      if (!write || writeLockCount_ == 0) RefreshLoadedIndexes();
      // With indexing off nothing keeps indexes in step: loading (and building) them would only leave
      // index files behind that no longer match the records.
      if (indexingEnabled_) LoadIndexes();
      // What the file type's changes in it are committed under.
      BeginTransactionChanges();
      listeners_.FLTransactionBegun(*this);
    } catch (...) {
      // The caller never received the transaction and could not end it: undo it here.
      delete transaction_;
      transaction_ = nullptr;
      writingTransaction_ = false;
      if (write) {
        try {
          Unlock(ZdIOLock::WRITE);
        } catch (...) {
          // The failure that ended the transaction is the one to report.
        }
      }
      throw;
    }
    return transaction_;
  });
}

void ZdFile::EndTransaction(ZdTransaction* transaction) {
  ZdTraced("EndTransaction()", kClass, [&] {
    RefuseIfInherited();
    if (!transaction_ && !transactionEndedBy_.empty())
      ZdGenerateException("No transaction in process: the last one of \"%s\" ended without its commit, its changes "
                          "undone, when a write failed: %s",
                          kClass, GetFileName(), transactionEndedBy_.c_str());
    if (!transaction_ || transaction != transaction_) ZdGenerateException("No transaction in process.", kClass);
    // The pointer is cleared before anything can fail, so the file never keeps a deleted transaction.
    transaction_ = nullptr;
    if (transaction->GetFile() == this) delete transaction;
    const bool writing = writingTransaction_;
    writingTransaction_ = false;
    // The changes reach the data file and give it a new state while the write lock still keeps other
    // writers out; the loaded indexes describe that state. Their files, deleted by the first change, are
    // written when the indexes are released (Close, indexing turned off), so a commit costs the same
    // however large the table: a writer that dies before leaves no index file, and the next use builds it.
    settledAtCommit_ = ownChangesPending_;
    // A transaction in which a write failed is not committed: it is undone whole, and the caller told why. So
    // is any transaction while no write lock is left to give the changes up at its unlock (a give-up that did
    // not hold, of a file type that counts no locks of its own).
    if (!changesFailed_.empty() && (writing || writeLockCount_ == 0)) {
      const std::string reason = GiveUpFailedChanges();
      settledAtCommit_ = false;
      try {
        RaiseChangesGivenUp(reason);
      } catch (const ZdException& e) {
        NoteTransactionGivenUp(e.GetErrorMessage());
        throw;
      }
    }
    // A commit that fails ends the transaction there, for that reason (an EndTransaction after it names it),
    // and the one give-up leaves the table as its last commit: a writing transaction's changes are given up
    // through the unlock of its write lock rather than written again (a write that failed once may work the
    // next time), and any transaction's while no write lock is left (a file type that counts no locks of its
    // own undoes them itself). A reading transaction under a write lock of the caller's leaves them to that
    // lock.
    auto ended = [&] {
      try {
        throw;
      } catch (const ZdException& e) {
        NoteTransactionGivenUp(e.GetErrorMessage());
      } catch (...) {
        NoteTransactionGivenUp("its commit failed");
      }
    };
    auto givenUp = [&] {
      ended();
      if (writing || writeLockCount_ == 0) {
        NoteChangesFailed(transactionEndedBy_);
        GiveUpFailedChanges();
      } else {
        // The loaded indexes hold changes that the data file may not: they are built again when needed.
        DropLoadedIndexes();
      }
    };
    try {
      SettleDataChanges();
    } catch (...) {
      givenUp();
      throw;
    }
    if (writing) {
      try {
        Unlock(ZdIOLock::WRITE);
      } catch (...) {
        // The unlock that failed gave the commit up itself (the file type undid it); the transaction ended
        // there.
        ended();
        DropLoadedIndexes();
        throw;
      }
    }
    // The file type's own commit of the transaction, once the data are settled and the write lock let go.
    try {
      CommitTransactionWrites();
    } catch (...) {
      givenUp();
      throw;
    }
    FinishTransactionCommit();
    listeners_.FLTransactionEnded(*this);
  });
}

bool ZdFile::BeginChange() {
  RefuseIfInherited();
  const bool own = changing_ == 0 && IsOwnChange();
  // A change of its own begins on the last commit, after a give-up that did not hold is made again; inside
  // what holds the changes, a write that failed has them given up by its end.
  if (own) GiveUpAgainIfPending();
  if (!changesFailed_.empty())
    ZdGenerateException("Cannot change \"%s\": a write failed since the last commit (%s); the changes since are "
                        "given up %s",
                        kClass, GetFileName(), changesFailed_.c_str(), WhenChangesGivenUp());
  if (own) BeginOwnChange();
  return own;
}

bool ZdFile::IsOwnChange() const { return writeLockCount_ == 0 && openForWriting_ && !baseOnly_; }

void ZdFile::BeginOwnChange() {
  if (sharedLockCount_ > 0) RaiseUnderSharedLock(GetFileName());
  Lock(ZdIOLock::WRITE);
}

void ZdFile::FailedChange(bool own, ZdException* e) {
  const bool refusedWrite = e && e->GetIsSystemFailure();
  if (!own) {
    // Only a write the system refused leaves the change's own bytes in doubt; a change refused before it
    // wrote (a value too long, a record out of range) leaves the transaction whole.
    if (refusedWrite && HoldsChangesForCommit()) NoteChangesFailed(e->GetErrorMessage());
    return;
  }
  // A change of its own refused otherwise may be committed as it put itself back (CommitRefusedChange).
  if (!refusedWrite && CommitRefusedChange()) return;
  // Else it is never committed once it raised: whatever it wrote is undone with it. A write the system
  // refused inside it (noted by a part of the change, as an index rebuild notes one) is said.
  const bool refusedInside = !changesFailed_.empty();
  NoteChangesFailed(e ? e->GetErrorMessage() : "the change failed");
  const std::string reason = GiveUpFailedChanges();
  if (e && (refusedWrite || refusedInside)) SayOwnChangeGivenUp(*e, reason);
}

void ZdFile::SayOwnChangeGivenUp(ZdException& e, const std::string&) const {
  const std::string text = "The change to \"" + std::string(GetFileName()) + "\" was given up, because a write failed: ";
  e.AddToErrorMessage(text.c_str(), true);
}

void ZdFile::RaiseOwnChangeGivenUp(const std::string& reason) const {
  ZdGenerateException("The change to \"%s\" was given up, because a write failed: %s", kClass, GetFileName(),
                      reason.c_str());
}

void ZdFile::CommitOwnChange() {
  ZdTraced("CommitOwnChange()", kClass, [&] {
    if (baseOnly_) return;
    if (changesFailed_.empty()) {
      try {
        CommitOwnChangeWrites();
      } catch (const ZdException& e) {
        NoteChangesFailed(e.GetErrorMessage());
      } catch (...) {
        NoteChangesFailed("a write failed");
      }
    }
    // A commit that failed is given up: the table is its last commit, and the call says so. A give-up that
    // did not hold is made again by the next change, transaction or the close.
    if (!changesFailed_.empty()) RaiseOwnChangeGivenUp(GiveUpFailedChanges());
    FinishOwnChange();
  });
}

void ZdFile::CommitOwnChangeWrites() { SettleDataChanges(); }

void ZdFile::FinishOwnChange() {
  try {
    Unlock(ZdIOLock::WRITE);
  } catch (ZdException& e) {
    // A commit that failed was undone by the file type.
    DropLoadedIndexes();
    ZdFile::SayOwnChangeGivenUp(e, {});
    throw;
  } catch (...) {
    DropLoadedIndexes();
    throw;
  }
}

void ZdFile::NoteChangesFailed(const std::string& reason) {
  if (!changesFailed_.empty()) return;
  std::string text = reason;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  changesFailed_ = text.empty() ? "a write failed" : text;
}

void ZdFile::RaiseChangesGivenUp(const std::string& reason) const {
  ZdGenerateException("The changes to \"%s\" since its last commit were given up, because a write failed: %s",
                      kClass, GetFileName(), reason.c_str());
}

std::string ZdFile::GiveUpFailedChanges() {
  const std::string reason = changesFailed_;
  // The loaded indexes hold changes the data file will not keep: they are built again when needed.
  DropLoadedIndexes();
  try {
    UndoChanges();
  } catch (...) {
    // The failed write is the one to report; the give-up is made again later.
    changesFailed_ = reason;
    return reason;
  }
  if (writeLockCount_ == 0) changesFailed_.clear();
  return reason;
}

void ZdFile::GiveUpAgainIfPending() {
  if (changesFailed_.empty() || writeLockCount_ > 0) return;
  const std::string reason = changesFailed_;
  try {
    UndoChanges();
  } catch (...) {
    changesFailed_ = reason;
    throw;
  }
  changesFailed_.clear();
}

void ZdFile::GiveUpAgainAtClose() {
  if (changesFailed_.empty() || writeLockCount_ > 0) return;
  RaiseChangesGivenUp(GiveUpFailedChanges());
}

void ZdFile::UndoChanges() {
  // The file type's unlock gives up the commit while the reason is set: the data file is put back as the
  // last commit left it.
  if (writeLockCount_ == 0) return;
  try {
    Unlock(ZdIOLock::WRITE);
  } catch (...) {
    // The failed write is the one to report.
  }
}

void ZdFile::NoteTransactionGivenUp(const std::string& reason) {
  transactionEndedBy_ = reason;
  while (!transactionEndedBy_.empty() && (transactionEndedBy_.back() == '\n' || transactionEndedBy_.back() == '\r'))
    transactionEndedBy_.pop_back();
}

void ZdFile::RegisterTransaction(ZdTransaction* transaction) {
  ZdTraced("RegisterTransaction()", kClass, [&] {
    if (transaction_) return;
    if (!transaction) ZdGenerateException("Invalid transaction pointer", kClass);
    if (sharedLockCount_ > 0) RaiseUnderSharedLock(GetFileName());
    writingTransaction_ = false;
    transaction_ = transaction;
    listeners_.FLTransactionBegun(*this);
  });
}

void ZdFile::Lock(int32_t flags) {
  ZdTraced("Lock()", kClass, [&] {
    RefuseIfInherited();
    const bool first = writeLockCount_ == 0 && sharedLockCount_ == 0;
    int16_t& count = (flags & ZdIOLock::WRITE) ? writeLockCount_ : sharedLockCount_;
    ++count;
    // A new lock sees what other holders wrote before it was granted: loaded indexes of another state
    // of the data file are read again, under the lock now counted (the file type has read the data afresh).
    if (first) {
      try {
        RefreshLoadedIndexes();
      } catch (...) {
        --count;
        throw;
      }
    }
    listeners_.FLLock(*this, flags);
  });
}

bool ZdFile::Unlock(int32_t flags) {
  return ZdTraced("Unlock()", kClass, [&] {
    if ((flags & ZdIOLock::WRITE) && writeLockCount_ > 0) {
      --writeLockCount_;
      const bool last = writeLockCount_ == 0;
      if (last) {
        // The commit that ends the changes has given them up by now, if a write of them failed, and said so:
        // the next change starts afresh.
        changesFailed_.clear();
        listeners_.SetInactive(false);
        listeners_.FLRefresh(*this);
      }
      listeners_.FLUnlock(*this, flags);
      return last;
    }
    if (sharedLockCount_ > 0) {
      --sharedLockCount_;
      listeners_.FLUnlock(*this, flags);
      return sharedLockCount_ == 0;
    }
    return true;
  });
}

// ------------------------------------------------------------------------------------------------ writing

int32_t ZdFile::AppendRecord(ZdTransaction* transaction, ZdFileRecord* record, bool updateSets) {
  return ZdTraced("AppendRecord()", kClass, [&] {
    if (!transaction || transaction != transaction_) ZdGenerateException("Invalid transaction pointer", kClass);
    ZdFileRecord* source = record ? record : ownRecord_.get();
    // Writing never moves the caller's place in the file: a walk that appends goes on where it was.
    const CurrentPlace place = GetCurrentPlace();
    InvalidateIndexFiles();
    const int32_t n = DataAppend(source);
    PutCurrentPlace(place);
    if (updateSets) {
      positionInSelection_ = 0;
      const int32_t count = GetNumRecords();
      if (static_cast<int64_t>(count) == static_cast<int64_t>(selection_.GetNumRecords()) + 1) {
        selection_.AddToSet(n, false);
        selection_.SelectRecord(n, true);
        systemSet_.AddToSet(n, true);
        listeners_.FLRecordAdded(*this, n, source);
      } else {
        selection_.Reset(count, false);
        systemSet_.Reset(count, true);
        listeners_.FLRefresh(*this);
      }
    }
    SecondaryIndexAdd(n, source);
    return n;
  });
}

int32_t ZdFile::SaveRecord(ZdTransaction* transaction, ZdFileRecord* record) {
  return ZdTraced("SaveRecord", kClass, [&] {
    if (!transaction || transaction != transaction_) ZdGenerateException("Invalid transaction pointer", kClass);
    ZdFileRecord* source = record ? record : ownRecord_.get();
    // The record saved is the one read last; one read before another holder's commit (which the lock taken
    // for the change has read) may stand at another number now, and is not written over whatever record holds
    // its old one.
    if (currentReadAt_ != tableChanges_) RaiseRecordNotCurrent();
    const CurrentPlace place = GetCurrentPlace();
    const int32_t current = place.record;
    GotoRecord(current, oldRecord_.get());
    InvalidateIndexFiles();
    const int32_t m = DataModify(current, source);
    // The storage slot may leave the file type's own position elsewhere (a text file stands after the line
    // it wrote); the current record stays the one saved, so a walk that saves each record visits them all.
    PutCurrentPlace(place);
    if (m == current) {
      SecondaryIndexModify(current, oldRecord_.get(), source);
    } else {
      SecondaryIndexDelete(current);
      SecondaryIndexAdd(m, source);
    }
    listeners_.FLRecordChanged(*this, current, oldRecord_.get(), m, source);
    return m;
  });
}

void ZdFile::RaiseRecordNotCurrent() const {
  ZdGenerateFileException("The record to save was read from \"%s\" before %s changed the table: its number may "
                          "name another record now; read the record again",
                          kClass, GetFileName(), GetFileName(), GetOtherChangerText());
}

void ZdFile::CheckOwnRecordCurrent(int32_t n, const ZdFileRecord* record) const {
  if (record && record != ownRecord_.get()) return;
  if (n != currentReadAs_ || currentReadAt_ == tableChanges_ || n == updatingByKey_) return;
  RaiseRecordNotCurrent();
}

// ------------------------------------------------------------------------------------------- primary keys

int32_t ZdFile::GetRecordNumberByKey(ZdFileRecord& key) {
  return ZdTraced("GetRecordNumberByKey()", kClass, [&] {
    if (primaryKeyFields_ == 0) ZdGenerateException("No primary key defined for this file", kClass);
    // Sized by the records the file holds: the selection's size is that of the last time the sets were kept,
    // and a record stored since by DataAdd (which keeps no sets) lies past it.
    const int32_t records = GetNumRecords();
    ZdSet result(records);
    result.AllRecords();
    ZdSet work(records);
    for (int16_t i = 0; i < primaryKeyFields_; ++i) {
      const char* value = FieldValue(key, i);
      work.ClearAllRecords();
      Search(i, value, nullptr, work, 0, false);
      result.AndSet(work);
    }
    return result.GetNextInSet(0);
  });
}

int32_t ZdFile::GotoRecordByPrimaryKeys(ZdFileRecord& key, ZdFileRecord* target) {
  return ZdTraced("GotoRecordByPrimaryKeys()", kClass, [&] {
    const int32_t k = GetRecordNumberByKey(key);
    if (k) GotoRecord(k, target);
    return k;
  });
}

int32_t ZdFile::DataAdd(ZdFileRecord* record) {
  return Changing("DataAdd()", kClass, [&] {
    ZdFileRecord* source = record ? record : ownRecord_.get();
    const int32_t k = GetRecordNumberByKey(*source);
    if (k)
      ZdGenerateException("Attempting to add new record, but the primary keys match those of record %d", kClass,
                          static_cast<int>(k));
    const CurrentPlace place = GetCurrentPlace();
    // Stored by key, the record still reaches the indexes: an index file must never miss it.
    InvalidateIndexFiles();
    const int32_t n = DataAppend(source);
    PutCurrentPlace(place);
    KeepIndexesForAdd(n, source);
    return n;
  });
}

int32_t ZdFile::DataRemove(ZdFileRecord* key, ZdFileRecord* buffer) {
  return Changing("DataRemove()", kClass, [&] {
    const int32_t k = GetRecordNumberByKey(key ? *key : *ownRecord_);
    if (!k) ZdGenerateException("Keys not found in file", kClass);
    InvalidateIndexFiles();
    DataDelete(k, buffer);
    KeepIndexesForRemove(k);
    return k;
  });
}

int32_t ZdFile::DataUpdate(ZdFileRecord* record) {
  return Changing("DataUpdate()", kClass, [&] {
    ZdFileRecord* source = record ? record : ownRecord_.get();
    const int32_t k = GetRecordNumberByKey(*source);
    if (!k) ZdGenerateException("Keys not found in file", kClass);
    const CurrentPlace place = GetCurrentPlace();
    InvalidateIndexFiles();
    struct Updating {
      int32_t& number;
      const int32_t was;
      ~Updating() { number = was; }
    } updating{updatingByKey_, updatingByKey_};
    updatingByKey_ = k;
    const int32_t m = DataModify(k, source);
    KeepIndexesForUpdate(k, m, source);
    PutCurrentPlace(place);
    return k;
  });
}

// ------------------------------------------------------------------------------- listeners and checkpoints

void ZdFile::AddActionListener(ZdFileListener* listener) {
  ZdTraced("AddActionListener", kClass, [&] { listeners_.Add(listener); });
}

void ZdFile::RemoveActionListener(ZdFileListener* listener) {
  ZdTraced("RemoveActionListener", kClass, [&] { listeners_.Remove(listener); });
}

void ZdFile::ActivateListeners(bool announce) {
  ZdTraced("ActivateListeners()", kClass, [&] {
    if (!listeners_.GetIsInactive()) return;
    listeners_.SetInactive(false);
    if (announce) listeners_.FLActivate(*this);
  });
}

void ZdFile::DeactivateListeners(bool announce) {
  ZdTraced("DeactivateListeners()", kClass, [&] {
    if (listeners_.GetIsInactive()) return;
    if (announce) listeners_.FLDeactivate(*this);
    listeners_.SetInactive(true);
  });
}

ZdFileCheckPoint* ZdFile::GetCheckPoint() {
  return ZdTraced("GetCheckPoint()", kClass, [&]() -> ZdFileCheckPoint* {
    // Saving a copy of the selection leaves it as it was: following the table, or chosen at its commit.
    const std::optional<uint64_t> commit = selectionCommit_;
    ZdFileCheckPoint* checkpoint = new ZdPlainFCheckPoint(*this);
    selectionCommit_ = commit;
    return checkpoint;
  });
}

void ZdFile::RestoreCheckPoint(ZdFileCheckPoint& checkpoint) {
  ZdTraced("RestoreCheckPoint()", kClass, [&] {
    if (checkpoint.GetIsModified())
      ZdGenerateFileException("Cannot restore the state of \"%s\" from an expired checkpoint: the file was "
                              "changed after the checkpoint was taken; take a new checkpoint after the change",
                              kClass, GetFileName(), GetFileName());
    // A selection chosen at a commit another process has changed since names other records now: refused
    // before anything changes, as a walk of it would be.
    CheckChosenAt(checkpoint.GetSelectionCommit());
    checkpoint.RestoreSet(selection_);
    selectionCommit_ = checkpoint.GetSelectionCommit();
    // The cached rank belongs to the selection that was replaced.
    positionInSelection_ = 0;
    const int32_t n = GetNumRecords();
    const int32_t saved = selection_.GetNumRecords();
    if (n == saved) return;
    selection_.Reset(n, false);
    ZdGenerateException("Checkpoint had %ld records in set, but file contains %ld records", kClass,
                        static_cast<long>(saved), static_cast<long>(n));
  });
}

// ------------------------------------------------------------------------ what is kept across commits

void ZdFile::NoteTableAtLock(bool stillNamed) {
  if (!stillNamed) RaiseTableReplaced();
  settledState_ = ZdDataFileState{};
  // This lock reads nothing afresh: a commit seen here is seen, not read.
  NoteTableUnlocked();
}

ZdFileStamp ZdFile::NoteTableAtLock(const ZdIO& data) {
  // The data file and the table's commit mark, under the lock: the mark tells a commit whose times the file
  // system did not move from the one before it.
  const ZdFileStamp stamp = ZdTableStampOf(GetFileName());
  const ZdDataFileState state = ZdStateOfStamp(stamp);
  uint64_t device = 0, inode = 0;
  // A stream that cannot tell its file (none open) has nothing to compare.
  const bool open = data.GetIdentity(device, inode);
  if (open && (!state.known || state.device != device || state.inode != inode)) RaiseTableReplaced();
  // The file reads the table afresh now. A commit seen earlier without a lock was not read then: what was
  // stamped with it since (a selection searched, a record read) came from the records read before it, so
  // the records read now are another commit, even though the data file is in the state seen then.
  if (!(state == seenState_) || seenUnread_) {
    seenState_ = state;
    seenUnread_ = false;
    ++tableChanges_;
  }
  // Nothing is settled under this lock yet.
  settledState_ = ZdDataFileState{};
  return open ? stamp : ZdFileStamp();
}

void ZdFile::NoteTableUnlocked() {
  // A file read beside a writer without locks tells its commit itself (GetTableCommit).
  if (GetReadsBesideWriter()) return;
  const ZdDataFileState state = ZdStateOfDataFile(GetFileName());
  if (state == seenState_) return;
  seenState_ = state;
  seenUnread_ = true;
  ++tableChanges_;
}

void ZdFile::NoteTableLeft() { NoteTableLeft(ZdTableStampOf(GetFileName())); }

void ZdFile::NoteTableLeft(const ZdFileStamp& left) {
  const ZdDataFileState state = ZdStateOfStamp(left);
  // A commit whose times the file system left where this writer's lock found them (to the second, or within
  // its tick) moved the table's commit mark after the changes settled: the loaded indexes that this writer's
  // settle gave the data file's state then (kept in step with its changes), with the mark the lock found,
  // describe the state the commit left. Only the mark differs, and only this writer moves it while its lock
  // keeps others out. An index given that state by no settle of this lock (loaded before a change that kept
  // no index, as a storage slot's) describes the commit before, whatever the times say: it keeps the state
  // it had, so that it is never written as this commit's.
  if (state.known && seenState_.known && settledState_.known && state.mark != seenState_.mark &&
      !ownChangesPending_) {
    for (size_t k = 0; k < indexes_.size() && k < indexStates_.size(); ++k) {
      ZdDataFileState settled = indexStates_[k];
      if (!indexes_[k] || !(settled == settledState_) || settled.mark != seenState_.mark) continue;
      settled.mark = state.mark;
      if (settled == state) indexStates_[k] = state;
    }
  }
  settledState_ = ZdDataFileState{};
  seenState_ = state;
  seenUnread_ = false;
}

void ZdFile::RaiseTableReplaced() const {
  ZdGenerateFileException("The table \"%s\" changed: its files were replaced since it was opened here (copied "
                          "over, packed, rescrambled, moved, or deleted and made anew); open it again to read it",
                          kClass, GetFileName(), GetFileName());
}

void ZdFile::CheckKeptCommit(const std::optional<uint64_t>& commit) const {
  if (!commit || *commit == GetTableCommit()) return;
  // This file object's own sort moved the records: no other process is to blame.
  if (sortedAt_ && *commit < *sortedAt_)
    ZdGenerateFileException("The record was read from \"%s\" before this file object sorted its records, so its "
                            "BLOB can no longer be read; read the record again",
                            kClass, GetFileName(), GetFileName());
  RaiseReadBeforeOtherCommit(kClass);
}

void ZdFile::RaiseReadBeforeOtherCommit(const char* className) const {
  ZdGenerateFileException("The record was read from \"%s\" before %s changed the table, so its BLOB can no "
                          "longer be read; read the record again",
                          className, GetFileName(), GetFileName(), GetOtherChangerText());
}

// ----------------------------------------------------------------------------------- the table's lock

// The lock layer marks waits for a table's records and writer's byte for other processes to see.
static_assert(ZdFile::kRecordsLockLength == ZdPlatform::kTableRecordsLength &&
                  ZdFile::kWriterByte == ZdPlatform::kTableWriterByte,
              "a table's locks lie where the lock layer looks for them");

ZdFile::TableHold& ZdFile::TableHold::operator=(TableHold&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void ZdFile::TableHold::Release() noexcept {
  if (fd_ != -1) ZdPlatform::CloseFile(fd_);
  fd_ = -1;
}

void ZdFile::TableHold::Share() {
  // A lock of the same open file description changes its kind in place: granted at once, since no other
  // description holds the byte.
  if (fd_ != -1 && ZdPlatform::LockRange(fd_, false, kWriterByte, 1, true) == ZdPlatform::LockResult::Failed)
    ZdGenerateOSException("Could not lock the table's writer byte -- ", false, kClass);
}

bool ZdFile::TableHold::WriterOfThisProcessHolds(int fd) {
  // The lock layer knows every range this process holds: a hold of the writer's byte through another
  // descriptor of the file is a file object of this program that has the table open for writing (or holds
  // it alone to replace, move or delete it).
  return ZdPlatform::HolderInThisProcess(fd, true, kWriterByte, 1) != ZdPlatform::LockHolder::None;
}

ZdFile::TableHold ZdFile::HoldTable(const char* dataPath, TableUse use, const char* operation) const {
  return ZdTraced("HoldTable()", kClass, [&] {
    if (!dataPath) ZdGenerateException("Null pointer to filename", kClass);
    const bool waitsForCommit = use == TableUse::kReading && !GetWriterHoldsTable();
    if (waitsForCommit) {
      // A writer changes the records only under the records' lock: a shared lock of them waits for a
      // commit under way and keeps the next one out while it is held.
      const int fd = ZdPlatform::OpenFile(dataPath, O_RDONLY | O_CLOEXEC, 0);
      if (fd == -1) return TableHold();
      TableHold hold(fd);
      if (ZdPlatform::LockRange(fd, false, 0, kRecordsLockLength, true) == ZdPlatform::LockResult::Failed)
        ZdGenerateOSException("Could not lock \"%s\" -- ", false, kClass, dataPath);
      return hold;
    }
    // The writer's byte alone, exclusively: granted only while no file object has the table open for
    // writing, and until the hold goes no open for writing gets past it. A data file this process may not
    // write cannot be open for writing by anyone (the hold is then empty).
    const int fd = ZdPlatform::OpenFile(dataPath, O_RDWR | O_CLOEXEC, 0);
    if (fd == -1) return TableHold();
    TableHold hold(fd);
    switch (ZdPlatform::LockRange(fd, true, kWriterByte, 1, false)) {
      case ZdPlatform::LockResult::Granted: break;
      case ZdPlatform::LockResult::Busy:
        // The holder may be a file object of this program, which knows its own writers.
        ZdGenerateFileException("Cannot %s \"%s\": the table is open for writing by %s", kClass, dataPath, operation,
                                dataPath,
                                TableHold::WriterOfThisProcessHolds(fd) ? "another open of it in this program"
                                                                        : "another process");
      case ZdPlatform::LockResult::Failed:
        ZdGenerateOSException("Could not lock \"%s\" -- ", false, kClass, dataPath);
    }
    return hold;
  });
}

ZdFile::TableHold ZdFile::HoldTableToEmpty(const char* dataPath) const {
  return ZdTraced("HoldTableToEmpty()", kClass, [&] {
    const int fd = ZdPlatform::OpenFile(dataPath, O_RDWR | O_CLOEXEC, 0);
    if (fd == -1) return TableHold();
    TableHold hold(fd);
    // First the writer's byte shared, as a writer takes it: this waits while a copy, a deletion or a move of
    // the table holds it alone. Then the same lock alone, which only other writers keep out. A file system
    // that takes no locks leaves the open as it was before (the writer's hold taken as usual).
    if (ZdPlatform::LockRange(fd, false, kWriterByte, 1, true) != ZdPlatform::LockResult::Granted) return TableHold();
    switch (ZdPlatform::LockRange(fd, true, kWriterByte, 1, false)) {
      case ZdPlatform::LockResult::Granted: break;
      case ZdPlatform::LockResult::Busy:
        ZdGenerateFileException("Cannot empty \"%s\": the table is open for writing by %s", kClass, dataPath, dataPath,
                                TableHold::WriterOfThisProcessHolds(fd) ? "another open of it in this program"
                                                                        : "another process");
      case ZdPlatform::LockResult::Failed: return TableHold();
    }
    if (!NamesFile(dataPath, fd))
      ZdGenerateFileException("\"%s\" was deleted or moved by another process while it was being opened", kClass,
                              dataPath, dataPath);
    return hold;
  });
}

void ZdFile::TakeWriterHold() {
  ZdTraced("TakeWriterHold()", kClass, [&] {
    if (!openForWriting_ || writerHold_.IsHeld()) return;
    const char* path = GetFileName();
    const int fd = ZdPlatform::OpenFile(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd == -1) return;  // made by the file type's open: taken once it is there
    TableHold hold(fd);
    // Waits while a deletion, a move or a copy of the table holds the byte; a file system that takes no
    // locks leaves the writer as it was before writers held it.
    if (ZdPlatform::LockRange(fd, false, kWriterByte, 1, true) == ZdPlatform::LockResult::Granted &&
        !NamesFile(path, fd))
      ZdGenerateFileException("\"%s\" was deleted or moved by another process while it was being opened", kClass,
                              path, path);
    writerHold_ = std::move(hold);
  });
}

void ZdFile::RefuseOtherLinksForWriting() {
  ZdTraced("RefuseOtherLinksForWriting()", kClass, [&] {
    struct stat status {};
    if (!writerHold_.IsHeld() || ::fstat(writerHold_.GetDescriptor(), &status) != 0 || status.st_nlink <= 1) return;
    // The journals that undo a change stopped midway lie beside the file as the system resolves the name it
    // was made through; another hard link is another name of the file that resolves elsewhere, where an open
    // would not find them.
    writerHold_.Release();
    ZdGenerateFileException("\"%s\" has %llu names (hard links to one file): a change stopped midway is undone "
                            "through the name it was made by, which opens by the other names would not see, so the "
                            "table is not opened for writing; remove the other names (or copy the file) first",
                            kClass, GetFileName(), GetFileName(), static_cast<unsigned long long>(status.st_nlink));
  });
}

void ZdFile::RenewWriterHold() {
  ZdTraced("RenewWriterHold()", kClass, [&] {
    writerHold_.Release();
    TakeWriterHold();
  });
}
