// What the record file types share: fields of a field array by position, the names of a new table's files,
// fields laid out one after another, structure keys, the halves of opening, closing and unlocking a file over
// one data stream, and the lines of fixed-width text that fixed-width and gzip files both hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "ZdFile.h"
#include "ZdFileIdentity.h"
#include "ZdLock.h"
#include "ZdStream.h"
#include "ZdString.h"

class ZdArray;
class ZdField;
class ZdIO;
class ZdIniSection;

// The field at position i (from 0) of a field array; null for an empty slot.
ZdField* ZdFieldAt(const ZdArray& fields, int32_t i);

// The path of a file name with another extension.
std::string ZdWithExtension(const char* name, const char* extension);

// The structure file (".zds") and data file names of a new table. Refused before anything is written: no
// name, or either file already there.
struct ZdNewTableNames {
  std::string structure;
  std::string data;
};
ZdNewTableNames ZdCheckNewTableNames(const char* name, const char* dataExtension, const char* className);
// Refuses a new table's record length outside 1 to maximum: "Record length of %ld bytes is outside 1 to %d".
void ZdCheckNewRecordLength(int64_t recordLength, int32_t maximum, const char* className);
// The empty data file of a new table whose structure file is written (a journal left under its name goes
// first): when it cannot be made, the structure file is deleted and the failure passed on.
void ZdCreateEmptyDataFile(const ZdNewTableNames& names);

// Byte offsets from 0 in field order. A layout longer than maximum bytes is refused: "Record length of %ld
// bytes is outside <lowest> to <maximum>".
void ZdPackFieldsInOrder(ZdArray& fields, int32_t lowest, int32_t maximum, const char* className);

// Refuses the value of a key of a file's structure: "Invalid value %ld for \"%s\" in the structure of %s".
[[noreturn]] void ZdRaiseInvalidStructureValue(const char* key, long value, const char* className,
                                               const char* fileName);
// The structure's "NumberOfFields" (info is its file information), from 0 to fieldCount, the fields read;
// without the key, fieldCount.
int32_t ZdReadNumberOfFields(const ZdIniSection& info, int32_t fieldCount, const char* className,
                             const char* fileName);
// The structure's "RecordLength" (info is its file information), from 1 to maximum; without the key, fieldEnd
// (the end of the last field).
int32_t ZdReadRecordLength(const ZdIniSection& info, int32_t fieldEnd, int32_t maximum, const char* className,
                           const char* fileName);

// The bits of a record a field occupies: size bits from bit first, counted from the most significant bit of
// the record's first byte (a field of whole bytes: 8 x its offset, 8 x its bytes).
struct ZdFieldBits {
  uint64_t first;
  uint64_t size;
};
// The bytes of a field of a text record: its length from its byte offset.
ZdFieldBits ZdTextFieldBits(const ZdField& field);
inline uint32_t ZdTextFieldBytes(const ZdField& field) { return field.GetLength(); }
// For a structure that gives no byte offsets: the fields that map to no other field are laid out one after
// another from byte 0, each taking bytesOf(field) bytes; a mapped field takes the offset of its field.
void ZdLayOutFieldsInOrder(const ZdArray& fields, const std::function<uint32_t(const ZdField&)>& bytesOf);
// Refuses a structure that describes no fields (an empty file, or one that is no structure file at all),
// which would open as records with no values: "The structure of %s describes no fields".
void ZdRequireFields(const ZdArray& fields, const char* className, const char* fileName);
// Refuses a structure read for a file that no record can hold as it says (file exceptions naming the file and
// the field): no fields at all (ZdRequireFields), a field of no bytes, a field that ends after a record of
// recordLength bytes (not checked when recordLength is negative), or two fields that share bits (a mapped field
// shares its field's, by design).
void ZdCheckFieldLayout(const ZdArray& fields, int64_t recordLength,
                        const std::function<ZdFieldBits(const ZdField&)>& bitsOf, const char* className,
                        const char* fileName);

// The stream lock (ZdIOLock::WRITE or READ) that a file lock of these flags takes.
inline int32_t ZdStreamLockType(int32_t flags) {
  return (flags & ZdIOLock::WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
}

// The open of a constructor given a file name: when open fails, the file is closed and the open's failure
// passed on (a failure to close is dropped: the open's is the one to report).
template <class F>
void ZdOpenOrClose(ZdFile& file, F&& open) {
  try {
    open();
  } catch (...) {
    try {
      file.Close();
    } catch (...) {
      // The failure of the open is the one to report.
    }
    throw;
  }
}

// Closes the ZdFile part of file first (ending an open transaction releases the file's stream lock, which
// needs the stream still open), then runs closeData, the data stream's close, even when the first failed.
// Returns the first failure, null when none.
template <class F>
std::exception_ptr ZdCloseFileAndData(ZdFile& file, F&& closeData) {
  // In a forked child the file object is its parent's: forgotten, nothing of it is closed.
  if (file.ForgetIfInherited()) return nullptr;
  std::exception_ptr failure;
  try {
    file.ZdFile::Close();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    closeData();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  return failure;
}

// Releases a lock of these flags on the data stream and on the ZdFile part of file; the two must agree
// ("ZdIO and ZdFile lock counts do not match"). Returns whether the file's lock was released.
bool ZdUnlockFileAndData(ZdFile& file, ZdIO& data, int32_t flags, const char* className);

// The Lock of a file over one data stream: takes the stream's lock of the records (bytes 0 up to
// ZdFile::kRecordsLockLength, all but the writers' byte), waiting for it (or, when wait is false, returning
// false at once when it is held), then, when the file held no lock before, readAfresh(seen)
// reads what another holder of the lock wrote meanwhile (the file type drops what it kept of the data and
// counts the records again; seen is the data file's stamp as the lock's look at its name took it, see
// ZdFile::NoteTableAtLock); then the ZdFile part counts the lock. When reading afresh or the ZdFile part
// fails, the stream's lock is released again and the failure passed on.
// The refusal of a READ lock asked of a file that holds its table for writing already (its own write transaction
// or WRITE lock): it reads the table as it is meanwhile.
[[noreturn]] void ZdRaiseReadLockUnderOwnWrite(ZdFile& file);
template <class F>
bool ZdTakeLockAndReadAfresh(ZdFile& file, ZdIO& data, int32_t flags, bool wait, F&& readAfresh) {
  file.RefuseIfInherited();
  const bool first = file.GetWriteLockCount() == 0 && file.GetSharedLockCount() == 0;
  const int32_t type = ZdStreamLockType(flags);
  if (type == ZdIOLock::READ && file.GetWriteLockCount() > 0) ZdRaiseReadLockUnderOwnWrite(file);
  if (wait)
    data.Lock(type, 0, ZdFile::kRecordsLockLength);
  else if (!data.TryLock(type, 0, ZdFile::kRecordsLockLength))
    return false;
  try {
    if (first) {
      // The table's files replaced since the open are refused; another holder's commit is noted.
      const ZdFileStamp seen = file.NoteTableAtLock(data);
      const ZdFile::ReadingAfresh reading(file);
      readAfresh(seen);
    }
    file.ZdFile::Lock(flags);
  } catch (...) {
    try {
      data.UnLock(type, 0, ZdFile::kRecordsLockLength);
    } catch (...) {
      // The failure to read is the one to report.
    }
    throw;
  }
  return true;
}
// Runs read under a lock of the table's records of type (ZdIOLock::READ or ZdIOLock::WRITE) taken on data, let
// go afterwards whatever read does (a failure of read is the one passed on).
template <class F>
void ZdUnderRecordsLock(ZdIO& data, int32_t type, F&& read) {
  data.Lock(type, 0, ZdFile::kRecordsLockLength);
  try {
    read();
  } catch (...) {
    try {
      data.UnLock(type, 0, ZdFile::kRecordsLockLength);
    } catch (...) {
      // The failure to read is the one to report.
    }
    throw;
  }
  data.UnLock(type, 0, ZdFile::kRecordsLockLength);
}
// Whether a writer that stopped left a change of the data file dataName that no commit finished (a journal that
// holds one): asked under a lock of the records, which keeps every live writer out.
bool ZdStoppedWriterLeftChange(const char* dataName);
// The refusal of a read without a lock that another holder's commit overtook (see ZdReadCommitted), of the class
// named: a selection chosen at the earlier commit is refused as such, anything else told to read again.
[[noreturn]] void ZdRaiseReadOvertaken(ZdFile& file, const char* className);
// A read of a file's data file that a file type makes where what it keeps of the bytes does not hold them (a
// buffer filled from the file): a file whose stream holds a lock of the records reads at once. One without reads
// under a shared lock of the records taken for the read, and let go after it, so that it reads committed bytes
// only: a transaction under way is waited for. When the table is no longer the commit the file read its records
// of (another holder committed since, or a writer that stopped left a change), nothing is read: the file type
// reads the table afresh as a lock does (readAfresh(seen), see ZdTakeLockAndReadAfresh; a change a writer left
// is undone there, or refused), and the caller is told that the table changed and to read again, since what it
// read before is of the earlier commit. So a reader without a lock reads one commit, or is told.
template <class F, class G>
void ZdReadCommitted(ZdFile& file, ZdIO& data, const char* className, F&& readAfresh, G&& read) {
  if (data.GetLockCount() > 0) {
    read();
    return;
  }
  data.Lock(ZdIOLock::READ, 0, ZdFile::kRecordsLockLength);
  bool overtaken = false;
  try {
    const uint64_t commit = file.GetTableCommit();
    const ZdFileStamp seen = file.NoteTableAtLock(data);
    overtaken = file.GetTableCommit() != commit || ZdStoppedWriterLeftChange(data.GetFileName());
    if (overtaken) {
      const ZdFile::ReadingAfresh reading(file);
      readAfresh(seen);
    } else {
      read();
    }
  } catch (...) {
    try {
      data.UnLock(ZdIOLock::READ, 0, ZdFile::kRecordsLockLength);
    } catch (...) {
      // The failure to read is the one to report.
    }
    throw;
  }
  data.UnLock(ZdIOLock::READ, 0, ZdFile::kRecordsLockLength);
  if (overtaken) ZdRaiseReadOvertaken(file, className);
}
// Makes data's buffer hold the count bytes from offset (as far as the file has them), read now: for an open that
// reads its first record after it lets go of the lock it read the table under.
void ZdHoldBytesAt(ZdIO& data, int64_t offset, int64_t count);
template <class F>
void ZdLockAndReadAfresh(ZdFile& file, ZdIO& data, int32_t flags, F&& readAfresh) {
  ZdTakeLockAndReadAfresh(file, data, flags, true, std::forward<F>(readAfresh));
}
template <class F>
bool ZdTryLockAndReadAfresh(ZdFile& file, ZdIO& data, int32_t flags, F&& readAfresh) {
  return ZdTakeLockAndReadAfresh(file, data, flags, false, std::forward<F>(readAfresh));
}

// The Unlock of a file over one data stream, which ends (commits) a transaction: what the stream holds
// unwritten reaches the data file first, so that a commit returns only once its records are in the file and
// the next holder of the lock reads them; then the lock is released (ZdUnlockFileAndData). When that write
// fails, the commit fails: the unwritten bytes are dropped, the data file is cut back to wholeLength (its
// length when all its bytes were last known written) when it grew past it, so that no record of the failed
// commit stays cut short at its end, reread() brings the file's state in line with its data, the lock is
// released all the same, and the write's failure, with the system's reason, is passed on. After a write that
// succeeds, wholeLength becomes the file's length. storeFirst runs before the data are written (a file with
// a blob file stores its blob table there, so that the table never names fewer blobs than the records do);
// its failure fails the commit in the same way; so does a write of the changes that failed before
// (ZdFile::GetChangesFailedBy), before anything is written. written(left) runs once the data are written, before the
// lock is released; it changes no byte of the data file, and gives left the table's commit mark as the commit
// leaves it (ZdTransactionUndo::Commit). left: the stamp of the data file open as a writer's last write lock
// leaves it (ZdFile::NoteTableLeft, once written has run), not known at any other unlock.
template <class F, class G = void (*)(), class H = void (*)(ZdFileStamp&)>
bool ZdCommitAndUnlock(ZdFile& file, ZdIO& data, int32_t flags, int64_t& wholeLength, const char* className,
                       F&& reread, G&& storeFirst = [] {}, H&& written = [](ZdFileStamp&) {}) {
  try {
    // A write of the changes since the last commit failed: they are given up, as a commit that fails is.
    if ((flags & ZdIOLock::WRITE) && file.GetWriteLockCount() == 1 && !file.GetChangesFailedBy().empty())
      file.RaiseChangesGivenUp(file.GetChangesFailedBy());
    storeFirst();
    data.Flush();
    ZdFileStamp left;
    const bool leaves = (flags & ZdIOLock::WRITE) && file.GetWriteLockCount() == 1;
    // The data file as this writer's commit leaves it, while the lock still keeps others out; the same look
    // tells its length.
    if (leaves) left = data.GetStamp();
    wholeLength = left.IsKnown() ? left.size : data.GetLength();
    written(left);
    if (leaves) file.NoteTableLeft(left);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      data.DropBuffer(false);
      const int64_t length = data.GetLength();
      if (length > wholeLength) data.Truncate(length - wholeLength);
      reread();
    } catch (...) {
      // The failed write is the one to report.
    }
    try {
      ZdUnlockFileAndData(file, data, flags, className);
    } catch (...) {
      // Likewise.
    }
    std::rethrow_exception(failure);
  }
  return ZdUnlockFileAndData(file, data, flags, className);
}


// ------------------------------------------------------------------------- changes that move the rest
//
// A change that moves the rest of a data file (an insert, a deletion, a line whose length changes) would,
// stopped midway, leave records twice or a record merged into a torn line. It keeps the bytes it moves in
// a journal beside the data file until it is done: the data file's name followed by ".zdj", holding the
// file's length, the change's offset and growth, the bytes from the offset to the end, and the bytes the
// change writes at the offset itself (the new record's line; none for a deletion). The journal is written
// whole before the data file is touched, and removed once the changed data are written; one that is not
// whole (its writer stopped while writing it) was never acted on. A journal that is whole means a change
// stopped midway: putting its bytes back makes the data file what it was before the change. The data file
// keeps its place, so the locks and open descriptors of other processes stay valid. What is guarded
// against is the writer's death (the system keeps what it was given in order); nothing is forced to the
// disk, which would cost each change several disk flushes, so a power failure midway is not covered.
//
// A journal is applied only to exactly the bytes its writer left: the data file of the name it names, whose
// bytes in front of the offset have the check sum the journal keeps of them, and whose bytes from the offset
// on are one of the few states the writer's fixed steps can leave (ZdRunJournalled). Every journal of a
// data file keeps the identity (ZdFileIdentity) of the data file and of itself, and follows one rule: a
// journal of another name (it came with a file renamed or copied under another name), or one beside a data
// file of another identity while the journal is the one its writer wrote (another file saved over the name,
// or removed and written anew), is set aside, renamed (ZdSetAsideJournalName), a line of the file's repair
// report names it, and the file opens as it stands; a copy of the whole folder (both files of other
// identities) is judged by its bytes as the original is. A journal of this file that the file does not fit
// (written since in place by another hand, a backup restored over it, damaged) is refused, naming it, as a
// damaged journal is, and left in place: the file may be a torn change that looks whole (a record lost and
// one doubled), and only the user can tell. Neither is ever applied. A journal that holds a part of its head
// is damaged (its writer's first write to it holds the whole head); an empty one was never written to.
// What a journal that puts new files in place of a table's expects of a file: "-" when there is none, else
// its length and the CRC-32 of its bytes, so that the journal is carried out only over the files it was
// written for.
std::string ZdFileCheck(const char* path);

// What every journal of a data file is named after: the data file as the system resolves its name (links
// followed, the folder made absolute), so that every name of a table, a symbolic link or a folder reached
// through one, finds the same journals; for a name that names no file yet, the name in its folder so
// resolved.
std::string ZdJournalStem(const char* dataName);
// The journal of a data file.
std::string ZdShiftJournalName(const char* dataName);
// The name a journal that does not fit its data file is set aside under: the journal's name followed by
// ".aside", or by ".aside-2", ".aside-3" ... when that is taken.
std::string ZdSetAsideJournalName(const std::string& journalName);
// The bytes written to it, kept in memory: what a record writes, for the journal of a change that writes it.
class ZdBytesWritten : public ZdOutputStreamInterface {
public:
  ZdString& GetName(ZdString& name) const override;
  void Write(const void* buffer, int32_t count) override;
  const std::string& GetBytes() const { return bytes_; }

private:
  std::string bytes_;
};
// Changes data from offset on under a journal: the bytes written go at offset, the rest of the file from
// there moves by growth (negative for a file that gets shorter; growth lies between the bytes written less
// the rest and the bytes written), so that the file's length changes by growth. The journal is written
// whole first, then the file's bytes from offset on are written front to back as they stand after the
// change, then a file that gets shorter is cut: the few states a writer stopped on the way can leave are
// the ones the journal is put back over. When the change fails, the bytes are put back at once, as far as
// the system lets, and the failure passed on.
void ZdRunJournalled(ZdIO& data, int64_t offset, int64_t growth, const std::string& written);
// For a file whose data stream holds a lock that keeps other writers out: when the data file has a whole
// journal written for it as it stands, puts its bytes back and removes it, and returns true; a journal cut
// short is removed, and one of another file is set aside, a line naming it added to report (when given). A
// stream opened without write access cannot restore: "%s was left half changed by a writer that stopped;
// open it for writing once to restore it". A damaged journal, or one of this file that does not fit it, is
// refused, naming it and every journal there, by both; the shift journal and the transaction's are judged
// before either is applied, so that a refusal changes nothing.
bool ZdRestoreFromJournal(ZdIO& data, const char* className, std::string* report = nullptr);
// The same at the open of a data file, without any lock of the file's own yet: when a journal is there, the
// stream takes a whole-file lock (waiting while a live writer holds one; a writer that stopped holds none)
// for the time of the restore.
bool ZdRestoreFromJournalAtOpen(ZdIO& data, const char* className, std::string* report = nullptr);
// Settles the journal of the data file dataPath as the next open for writing would (a journal without its
// data file goes), so that the table's files can be copied or moved as a clean table.
void ZdSettleShiftJournal(const char* dataPath, const char* className, std::string* report = nullptr);

// ------------------------------------------------------------------------------ transactions undone whole
//
// A transaction's changes reach the data file as they are made (a full buffer, a change that moves the
// rest), so a writer stopped inside a transaction of several changes would leave its earlier ones in the
// file. Before a transaction (changes under the file's write lock) first touches the file, it keeps the file's length in a journal beside it (the
// data file's name followed by ".zdu"), and before any change touches bytes the file held at the last commit,
// it adds those bytes, as they were at the last commit, to the journal (each byte once; an insert or a
// deletion adds the rest of the file from its offset). The journal is written to the system before the
// change's bytes; the commit removes it once its data are in the file. A journal found beside the data file
// means a transaction stopped before its commit: a writer's open puts the saved bytes back and cuts the file
// to its length, which makes it the last commit again; a reader refuses the file until then. It is applied
// only to a file of the name it names whose bytes in front of each saved run (up to 4096 of them), as the
// last commit held them, are those it keeps a check sum of, and, for the file its writer wrote (not a copy
// of the folder), whose time of change is not earlier than the last commit left it (a backup put back in
// place with its own older time is not the stopped writer's file; times only ever add a refusal: a time
// within the file system's tick of the commit's is taken as the writer's); a journal of another file (the rule above) is set
// aside and named in the repair report, and one that does not fit is refused naming it, as a damaged one is.
// The journal also keeps a check sum of what its writer wrote (enough of its writes that the one kept last
// that reached the file is there whole, whenever the writer stopped), so that the table's files moved whole,
// journals and all, are undone as the table itself would be: its disk mounted again (through another device,
// or with inode numbers given afresh), or its folder moved to another file system. A data file of another
// identity beside a journal of another identity is undone only when it holds bytes of the stopped writer's
// that differ from the last commit's (so it was taken from the writer's file after they were written, as
// every file of the table was), or when undoing changes nothing; any other copy (one that may be an older
// copy of the table, which undoing would tear) is refused.

// The journal of the transaction under way in a data file.
std::string ZdUndoJournalName(const char* dataName);
// Whether an undo journal of size bytes may hold a transaction: one shorter than its mark holds none (a
// writer keeps its journal so between transactions, and a transaction's journal is written whole, its head
// first, before the change it keeps reaches the data file).
bool ZdUndoJournalHoldsTransaction(int64_t size);
// For the file types' JournalHoldsChange: whether journal, one of the journals of the data file dataPath,
// holds a change to settle (the undo journal: a transaction; any other: any byte).
bool ZdJournalHoldsChange(const std::string& journal, const char* dataPath);
// The journal of one data file's transaction, as its writer keeps it. Every change of a table's committed
// bytes passes through it: Cover before bytes are written, Cut for bytes cut off the end. Between
// transactions the journal file is kept, holding no transaction (cut to its first byte), and written again
// from its start by the next transaction (a file made and removed at every commit would cost more than a
// small commit itself); the writer's close removes it.
class ZdTransactionUndo {
public:
  ZdTransactionUndo() = default;
  ZdTransactionUndo(const ZdTransactionUndo&) = delete;
  ZdTransactionUndo& operator=(const ZdTransactionUndo&) = delete;
  ~ZdTransactionUndo();

  // Before a change writes bytes offset to end of data (end at most the file's length for a change in place;
  // to the end of the file, -1, for one that moves the rest; offset the file's length for an append): the
  // journal is begun when there is none, and whatever of those bytes the file held at the last commit and
  // the journal lacks is added to it. The data file's own bytes are read, never data's buffer. data's door
  // (Guard) calls it before any bytes of data reach the file; a file type calls it too as each change is
  // made, so that a change that moves the rest of the file (end -1) saves the rest in one run. What it adds
  // reaches the journal file with the data file's next change through the door, in the same write as the
  // entry of what that change writes (until then the data file holds those bytes as the last commit left
  // them), so that a one-record commit writes its journal once.
  void Cover(ZdIO& data, int64_t offset, int64_t end) {
    // Bytes from past the committed end on, in a transaction begun (records appended one after another): the
    // last commit held none of them, so there is nothing to save.
    if (active_ && offset >= length_) return;
    CoverCommitted(data, offset, end);
  }
  // Makes this the door of data's changes (ZdIO::SetBeforeChange): while inTransaction() says so, every
  // change of data's bytes is covered before it reaches the file. Until data is closed or Unguard is called.
  void Guard(ZdIO& data, std::function<bool()> inTransaction);
  static void Unguard(ZdIO& data) { data.SetBeforeChange(nullptr); }
  // Cuts data to length bytes; inside a transaction, what is cut is covered first.
  void Cut(ZdIO& data, int64_t length, bool inTransaction);
  // The commit: data's bytes are in the file (written before), the journal is emptied. Refused while a
  // change of the transaction that failed midway left the data file half changed (its journal is there):
  // the transaction is then undone. left: the data file's stamp as the commit leaves it, under the lock;
  // it takes the table's commit mark as the commit leaves it: moved (before the journal is emptied, so that
  // a writer stopped in between leaves a table whose next look tells it from the last commit) when the
  // transaction changed the file and left its times no later than the lock found them (ZdFileIdentity.h).
  void Commit(const ZdIO& data, ZdFileStamp& left);
  // A commit that failed: the data file is put back as the journal keeps it (as far as the system lets) and
  // the journal is emptied.
  void Undo(ZdIO& data, const char* className);
  // The data file's close, before data closes: a journal that holds no transaction goes (see above).
  void Close(ZdIO& data) noexcept;
  // At the first take of a lock of the table, in place of ZdRestoreFromJournal: writes what data holds
  // unwritten, settles what a stopped writer left, and returns the data file's stamp as it then is: seen
  // (the lock's own look at the file, ZdFile::NoteTableAtLock) when nothing changed it since. What it saw
  // (the file's length, and this object's kept journal still the empty file of its name) spares the
  // transaction's first change a second look at either while the lock is held.
  ZdFileStamp SettleAtLock(ZdIO& data, const char* className, std::string* report, ZdFileStamp seen);
  bool IsActive() const { return active_; }

private:
  // Cover, where bytes the last commit held may be among those changed.
  void CoverCommitted(ZdIO& data, int64_t offset, int64_t end);
  void CoverUnguarded(ZdIO& data, int64_t offset, int64_t end);
  // data's door (Guard): Cover, then the bytes waiting for the journal written, with an entry of what is
  // written (bytes, end - offset of them; null for a cut to offset) where it is kept (see the journal's
  // description).
  void BeforeWrite(ZdIO& data, int64_t offset, int64_t end, const char* bytes);
  // For a write to from..to (to INT64_MAX: a cut to from) that tells nothing, over the write kept last that
  // told: whether the file, as the write leaves it, still differs from the last commit outside it; the first
  // short run of bytes that does (or, for a file left shorter than committed, its length: count -1) goes to
  // witness_. Looked for where the write kept last and the last write not kept wrote, past the committed end,
  // and only then through every run the journal saved.
  bool FindTellingBytes(ZdIO& data, int64_t from, int64_t to);
  // Writes the bytes waiting in out_ at the journal's end.
  void WritePending();
  // Whether a write of bytes to offset..end tells the file it reaches from the last commit (see keptTells_):
  // judged against the committed bytes kept of the write kept before or waiting in out_ (saved by this
  // change); taken to tell where only the journal file holds them, or where they lie past the committed end.
  bool WriteTellsTheFile(int64_t offset, int64_t end, const char* bytes);
  // A change that fails: the journal back to its first goodEnd bytes (those written and those waiting), the
  // runs past them dropped; the transaction, when not begun before (begun false), dropped whole.
  void GiveUpJournalPast(int64_t goodEnd, bool begun) noexcept;
  // Opens the journal file, or keeps the one open; returns whether it was opened anew.
  bool OpenJournal(ZdIO& data);
  // Whether there (of the journal's name) is the journal kept open here, holding no transaction.
  bool IsKeptEmptyJournal(const ZdFileStamp& there) const;
  // At the commit, before the journal is emptied: the data file's last bytes as left (see endBytes_).
  void KeepEndBytes(const ZdIO& data, const ZdFileStamp& left);
  void DropJournal() noexcept;
  void EmptyJournal();

  std::unique_ptr<ZdIO> journal_;  // kept open between transactions
  ZdFileIdentity journalIdentity_;  // of the journal file journal_ has open
  ZdFileIdentity dataIdentity_;     // of the data file, looked up when the journal was opened
  int64_t journalEnd_ = 0;          // the end of what the transaction wrote to the journal
  // Seen by SettleAtLock under the lock held now, for the transaction's first change (-1 and false: not seen).
  int64_t lengthAtLock_ = -1;
  // The data file's stamp, with the table's commit mark, as the lock held now found it once settled (not
  // known: no lock seen): what the commit's stamp is told apart from.
  ZdFileStamp atLock_;
  int64_t committedModified_ = 0;  // the data file's time of change at the last commit, for the head
  bool keptAtLock_ = false;
  bool active_ = false;             // a transaction's head is in the journal
  bool mayShift_ = false;           // the transaction made a change that may move the rest of the file
  std::string name_, dataName_, shiftName_;  // the journal's, the data file's and its shift journal's
  std::string baseName_;                      // the data file's, as the journal's head names it
  int64_t length_ = 0;  // the data file's length at the last commit
  int64_t saved_ = 0;   // the committed bytes the runs keep
  // What changes add to the journal, gathered for one write: the journal's bytes from journalEnd_ on, written
  // before the data file's next change (BeforeWrite).
  std::vector<char> out_;
  // The write of the transaction the journal keeps last (a cut: to INT64_MAX), and whether there is one.
  int64_t keptFrom_ = 0, keptTo_ = 0;
  bool keptWrite_ = false;
  // Whether the write kept last tells the writer's file from the last commit: bytes other than those the
  // last commit held there, or a cut to another length. One that put back what the last commit held tells
  // nothing, so the next write is kept too.
  bool keptTells_ = false;
  // The bytes the last commit held where the write kept last wrote, from keptCommittedAt_ (-1: not known),
  // for the next write that touches it (see WriteTellsTheFile); and room to gather them in.
  std::vector<char> keptCommitted_, tellScratch_;
  int64_t keptCommittedAt_ = -1;
  // Where the last write not kept wrote (from -1: none in this transaction): where bytes that tell the file
  // are looked for first when the write kept last is covered by one that tells nothing (FindTellingBytes).
  int64_t unkeptFrom_ = -1, unkeptTo_ = -1;
  // What FindTellingBytes found: offset and count of the file's bytes that tell it (count -1: its length),
  // those bytes and the committed bytes they differ from (up to the committed end).
  struct TellingRun {
    int64_t offset = 0, count = 0;
    std::vector<char> bytes, committed;
  };
  TellingRun witness_;
  bool undoing_ = false;  // Undo puts the runs back: nothing it writes is kept
  // The data file's last bytes (up to the anchor's length) as this writer's last commit left them, and
  // their CRC-32 once known: a transaction's head takes its anchor from them instead of reading the file
  // again. They hold while the file is as that commit left it (its stamp, taken under the lock, is what
  // the next lock's look sees), and are carried over a commit that changed none of them.
  std::vector<char> endBytes_;
  int64_t endBytesAt_ = -1;  // the file's length they end at (-1: none held)
  uint32_t endBytesCrc_ = 0;
  bool endBytesCrcKnown_ = false;
  ZdFileStamp endBytesLeft_;
  bool endBytesHeld_ = false;  // the file found as endBytesLeft_ by the lock held now (SettleAtLock)
  // The operator that moves a CRC-32 past length bytes (see KeepEndBytes), kept for the length last asked:
  // appends of one size ask for the same two lengths at every commit.
  struct CrcShift {
    int64_t length = -1;
    uint64_t op = 0;
  };
  CrcShift keptShift_, addedShift_;
public:
  // A run of bytes the journal keeps: count bytes of the data file from offset, as the last commit held
  // them, standing at at in the journal.
  struct Run {
    int64_t offset;
    int64_t count;
    int64_t at;
  };

private:
  std::vector<Run> runs_;  // in offset order, none overlapping another
};
// For a data stream that holds a lock keeping other writers out: undoes a transaction a writer stopped in
// (see above) and returns true; a journal of another file is set aside (a line naming it added to report),
// one that holds no transaction (see ZdUndoJournalHoldsTransaction) removed. A stream opened without write access cannot undo: "%s was left half
// changed by a writer that stopped inside a transaction; open it for writing once to undo the transaction".
// A damaged journal, or one that does not fit the file, is refused, naming it, by both.
bool ZdUndoStoppedTransaction(ZdIO& data, const char* className, std::string* report = nullptr);

// ----------------------------------------------------------------------------- lines of fixed-width text

// The bytes of a line end of type TXD_LINE_END_CR, TXD_LINE_END_LF or TXD_LINE_END_CRLF.
int16_t ZdLineEndLength(int16_t type);
// Whether the bytes in front of end are a line end of the type.
bool ZdEndsWithLineEnd(const char* end, int16_t type);
// Refuses record n of a file of lines whose line does not end in the line end (ownEnd false), or that
// does not start right after one (endBefore false: the line of record n - 1 ends elsewhere), as when a line
// before it lost or gained a byte: "CR or LF not found at the end of record %d of \"%s\"", or "... at the
// end of record %d, before record %d of \"%s\"".
void ZdCheckRecordLineEnds(int32_t n, bool ownEnd, bool endBefore, const char* className, const char* fileName);
// Refuses record n whose bytes (length of them, the line end left out) hold CR or LF, as two short lines
// whose lengths add up to one line do: "CR or LF found embedded in record %d of \"%s\"".
void ZdCheckNoLineEndInside(int32_t n, const char* bytes, size_t length, const char* className,
                            const char* fileName);
// The same for a record read from file: its name (built anew at every GetFileName) is asked only for a
// refusal, not for every record read.
inline void ZdCheckRecordLineEnds(int32_t n, bool ownEnd, bool endBefore, const char* className, const ZdFile& file) {
  if (!ownEnd || !endBefore) ZdCheckRecordLineEnds(n, ownEnd, endBefore, className, file.GetFileName());
}
inline void ZdCheckNoLineEndInside(int32_t n, const char* bytes, size_t length, const char* className,
                                   const ZdFile& file) {
  if (std::memchr(bytes, '\r', length) || std::memchr(bytes, '\n', length))
    ZdCheckNoLineEndInside(n, bytes, length, className, file.GetFileName());
}
// Refuses the bytes after the last of count whole lines of lineLength bytes, rest of them, unless they are only
// line-end bytes (an empty line holds no record): "Record %d of \"%s\" is cut short: %d of its %d bytes are
// there", naming record count + 1.
void ZdCheckLastLine(const char* rest, size_t restLength, int32_t count, int32_t lineLength, const char* className,
                     const char* fileName);
// Reads up to count bytes of a file's data from where its reading stands into buffer; fewer only where the
// data end.
using ZdReadNext = std::function<size_t(char* buffer, size_t count)>;
// For data of size bytes whose lines of lineLength bytes (line end of type) do not come out whole: reads the data
// from the start and refuses, naming it, the first record whose line does not end in the line end (the line
// end changed, or a line before it lost or gained a byte) or, when recordsPlain, holds CR or LF; else the last
// record, cut short or without its line end. Returns only when the data hold whole lines after all.
void ZdRefuseBrokenLines(const ZdReadNext& read, int64_t size, int32_t lineLength, int16_t type, bool recordsPlain,
                         const char* className, const char* fileName);
// The number of lines of lineLength bytes that size bytes hold. A last line that lacks its line end is
// refused ("The end-of-line indicator is missing from the last record."), as is a count past INT32_MAX.
int32_t ZdCountLines(int64_t size, int32_t lineLength, const char* className, const char* fileName);
// Moves every field's byte offset back by the structure's "StartingCol" (info is its file information), the
// line's first column; a field that would then start before the line is refused.
void ZdApplyStartingColumn(const ZdIniSection& info, const ZdArray& fields, const char* className,
                           const char* fileName);
