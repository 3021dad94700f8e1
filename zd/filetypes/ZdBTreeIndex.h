// The primary index of clustered files: ZdPrimaryIndex, the interface through which a file inserts,
// deletes and fetches records by key or by sequence number (1-based position in key order), and
// ZdBTreeIndex, a B+-tree whose node pages live in a memory-mapped index file (".zdx") and whose leaves
// belong to a leaf provider.
//
// Index file: 4096-byte pages; page 0 is the header ("MiroTesk", the type name, the version, root,
// height, t, the free page head, then the provider's header); node page p lies at (p + 1) x 4096. A free
// page holds DE AD BE EF repeated, with the next free page at offset 8.
//
// A writer marks the header page as changing (and puts that on the disk) before the first change of a
// transaction, and clears the mark once both files are on the disk at its end: clearing the mark commits
// the transaction. Where the data file's times do not tell the new commit from the one before (a file system
// that keeps them to the second or to a clock tick), the table's commit mark moves before the mark falls (see
// ZdMoveCommitMark), so that whatever a reader keeps of an earlier commit is told apart. Before the
// transaction first changes a leaf, the leaf's bytes go to the undo file beside the index file as the system
// resolves its name (".zdu"), a journal of the leaves as the last commit left them. An open that finds the
// mark set puts those leaves back (the records are then exactly those of the last commit) and rebuilds
// the node pages from the records the leaves hold (open for writing), or refuses (open for reading only,
// while no writer holds the file). Files written before the mark existed hold zeros there and open as
// before. Clearing the mark also stores a check of the header and node pages; an open that finds the
// pages disagreeing with it rebuilds them from the leaves as they stand.
//
// Undo file: entries one after another from its start, each "UNDO", its kind, the number of the change
// (the header's count of changes), a leaf number, the length of the bytes that follow, those bytes, the
// CRC-32 of everything before it in the entry, then "ODNU" (all 32-bit little-endian). The first entry
// (kind 1) begins the change: it gives the data file's leaf count, and its bytes name the table (the
// table's identity from the index header, and the check of the pages as the last commit left them), so
// that an undo file copied beside another table (or beside a copy of this one that committed other
// changes since), or left by an earlier table of the name, is never applied to it. Each
// leaf entry (kind 2) holds a leaf up to the zeros that fill the rest of it; an entry of kind 3 says that
// the change passed its commit point (see CommitPoint): the open then keeps the leaves as they stand. An
// entry cut short by the end of the file was being written when the writer stopped, before its leaf
// changed; the header says how much of the file the writer wrote, and which leaf count it began with, so
// that an undo file that is shorter, or names more leaves, or holds an entry whose check fails, is told
// apart from a stopped writer's and refused; so is an undo file that is missing, or another table's or
// another change's, where the header says how much of it the writer wrote: such a table is never opened
// half changed. A reader that finds the file left half changed gives the advice an open for writing would. Undo files of earlier versions ("ROLL" ... "LLOR", without
// a check) are read beside tables that no writer of this version has opened since.
//
// The header also names the table (a random identity kept from its creation) and the data file as the
// last commit left it (device, inode, size and times): an open for writing that finds the data file
// otherwise (changed by another hand, copied, or a table of an earlier version), or pages without their
// check, checks every leaf against its order and the index once, and rebuilds the node pages from the
// leaves or refuses naming the leaf.
//
// A reader beside a writer answers from the files as the writer's last commit left them, following the
// writer's root and height: a read that began while the files were marked as changing, or that a change
// overtook, is done again once the mark is clear (see AsReader).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZdBTreeNode.h"
#include "ZdFileIdentity.h"
#include "ZdFileMapping.h"
#include "ZdLeafProvider.h"

class ZdException;
class ZdFileRecord;
class ZdOutputStreamInterface;
class ZdString;

class ZdPrimaryIndex {
public:
  virtual ~ZdPrimaryIndex() = default;

  // Bracket a transaction's changes; the commit writes the header and puts both files on the disk.
  virtual void BeginUpdates() = 0;
  virtual void CommitUpdates() = 0;
  // For an owner that keeps more beside the index (a blob file's counts) and stores part of it only after
  // the commit: from CommitPoint on, the changes since the last commit count as committed even when the
  // writer stops before CommitUpdates (the next open keeps them instead of putting back the records of
  // the last commit, and the owner settles what it keeps as after a repair); Settled says that the owner
  // has stored it. A commit that passed a CommitPoint without Settled leaves the file marked as changing,
  // so that the next open settles it.
  virtual void CommitPoint() = 0;
  virtual void Settled() = 0;
  virtual const char* GetIndexType() const = 0;
  virtual int32_t GetIndexVersion() const = 0;
  virtual void ReadDerivedHeader(int32_t version, const unsigned char* p, size_t available) = 0;
  virtual void StoreDerivedHeader(unsigned char* p, size_t available) = 0;

  virtual uint32_t CalculateNumberOfRecords() = 0;
  // Removes the record with the key record's key, copying it into out (when given); returns the removed
  // record's sequence number.
  virtual int32_t Delete(const ZdFileRecord& keyRecord, ZdFileRecord* out) = 0;
  // Removes the record at the sequence number, copying it into out (when given).
  virtual void Delete(int32_t sequenceNumber, ZdFileRecord* out) = 0;
  virtual void Dump(ZdString& text) = 0;
  virtual void Dump(ZdOutputStreamInterface& stream) = 0;
  virtual void GetRecord(int32_t sequenceNumber, ZdFileRecord& out) = 0;
  // Reads the record with the key record's key; returns its sequence number, or 0 (out unchanged).
  virtual int32_t GetRecord(const ZdFileRecord& keyRecord, ZdFileRecord& out) = 0;
  // Adds the record in key order; returns its sequence number. A key already present raises.
  virtual int32_t Insert(const ZdFileRecord& record) = 0;
  // Writes the header and every change to the disk, raising on failure; the owner calls it before
  // destroying the index, whose destructor can only drop such failures.
  virtual void Close() = 0;
  // For an owner open for reading beside a writer: runs a read made of several reads of the index (an
  // index of a field built from the records, the count and the first record of an open) so that it
  // stands only when all of them read the files as one commit left them; otherwise it runs again, and
  // the owner is told after a while that the file is being changed by another process. An index that no
  // writer shares runs it once.
  virtual void ReadAsOne(const std::function<void()>& read) { read(); }
  // For the same owner: the state of the files now (the writers' count of changes, shifted left by one,
  // with bit 0 set while a change is under way; it only ever grows), and the state at which the last read
  // of a record (by number or key) was answered. An index that no writer shares answers 0 to both.
  virtual uint64_t GetCommitState() const { return 0; }
  virtual uint64_t GetAnsweredState() const { return 0; }
  // For an owner that sets the data file's times once a commit is done: the index takes the data file
  // as it is now as the file the last commit left.
  virtual void StampDataFile() {}

  // The common part of the header page: magic, type name, version; then the derived part.
  void ReadHeader(const unsigned char* page, size_t size);
  void StoreHeader(unsigned char* page, size_t size);
};

class ZdBTreeIndex : public ZdPrimaryIndex, private ZdLeafJournal {
public:
  static constexpr int32_t kVersion = 530;

  // Creates (ZDIO_OPEN_CREATE) or opens the index file over the provider (not owned; it outlives the
  // index). Opened with ZDIO_OPEN_WRITE, the index takes the file's writer lock and refuses a second
  // writer; without it both files are read only, nothing is written and Insert and Delete are refused.
  // A repair at open clears the changing mark when done; with finishRepair false it leaves the mark for
  // FinishRepair, so that whatever the owner derives from the repaired records (a blob file's counts) is
  // stored before the file counts as whole again, and an owner killed before that repairs again.
  ZdBTreeIndex(ZdLeafProvider* provider, const char* fileName, int32_t openFlags, bool finishRepair = true);
  // Writes the header when Close has not run (a failure is dropped), then releases the file.
  ~ZdBTreeIndex() override;

  void BeginUpdates() override {}
  void CommitUpdates() override;
  void CommitPoint() override;
  void Settled() override;
  const char* GetIndexType() const override { return "B(+)-Tree Primary Index"; }
  int32_t GetIndexVersion() const override { return kVersion; }
  void ReadDerivedHeader(int32_t version, const unsigned char* p, size_t available) override;
  void StoreDerivedHeader(unsigned char* p, size_t available) override;

  uint32_t CalculateNumberOfRecords() override;
  int32_t Delete(const ZdFileRecord& keyRecord, ZdFileRecord* out) override;
  void Delete(int32_t sequenceNumber, ZdFileRecord* out) override;
  void Dump(ZdString& text) override;
  void Dump(ZdOutputStreamInterface& stream) override;
  void GetRecord(int32_t sequenceNumber, ZdFileRecord& out) override;
  int32_t GetRecord(const ZdFileRecord& keyRecord, ZdFileRecord& out) override;
  int32_t Insert(const ZdFileRecord& record) override;
  void Close() override;
  void ReadAsOne(const std::function<void()>& read) override;
  uint64_t GetCommitState() const override { return writable_ ? 0 : WriterState(); }
  uint64_t GetAnsweredState() const override { return answered_; }

  // Whether the index file's name still names the file mapped.
  bool GetIsStillNamed() const { return mapping_ && mapping_->GetIsStillNamed(); }
  int32_t GetHeight() const { return height_; }
  int32_t GetRoot() const { return root_; }
  int32_t GetMinimumDegree() const { return t_; }
  int32_t GetKeyLength() const { return keyLength_; }
  int32_t GetFreePageHead() const { return freePageHead_; }
  bool GetIsReadOnly() const { return !writable_; }
  // Node pages in the file, used and free.
  int32_t GetNumberOfPages() const;
  // Whether the open found the files left half changed by a stopped writer and rebuilt the node pages
  // from the leaves.
  bool GetWasRepaired() const { return repaired_; }
  // Clears the changing mark a repair left (see the constructor) and deletes the undo file; nothing otherwise.
  void FinishRepair();
  // Raises unless every local offset agrees with the records the leaves under it hold, and every leaf
  // holds its records in key order within the bounds the separators above it give.
  void CheckConsistency();
  void StampDataFile() override;

  // Where the header page keeps the changing mark (after the header fields; zero in a file that no
  // writer is changing and in files written before the mark existed): the mark, then (written by earlier
  // writers, which kept only the step under way in the undo file, and still read) the number of armed
  // entries and the entries (leaf, offset, length, place in the undo file).
  static constexpr size_t kStateOffset = 3840;
  static constexpr uint32_t kJournalEntries = 4;
  static constexpr size_t kStateLength = 8 + 16 * kJournalEntries;
  // The undo file of an index file: its name as the system resolves it (links followed, see
  // ZdResolvedFileName) with the extension ".zdu" instead of its own; with resolved false, the name as given
  // (where writers of the version before kept it).
  static std::string UndoFileNameOf(const char* indexFileName, bool resolved = true);
  // Behind the changing mark, a file no writer is changing keeps a check of its header and node pages:
  // the tag "CRC " and the CRC-32 of the header page's bytes before the mark followed by every node page.
  // It is written whenever the mark is cleared; an open that finds it disagreeing with the pages rebuilds
  // them from the leaves (open for writing) or refuses. Files written before it existed hold zeros there.
  static constexpr size_t kCheckOffset = kStateOffset + kStateLength;
  // Behind the check, the number of changes writers began (each sets the mark), for readers beside a
  // writer to tell whether the file changed while they read it.
  static constexpr size_t kChangesOffset = kCheckOffset + 8;
  // Behind the count, the table's identity: "TBID", a random number given at creation, the data file as
  // the last commit left it (device, inode, size, modification and change times in nanoseconds, 64-bit
  // each), and the CRC-32 of those bytes. Zero in files written before it existed.
  static constexpr size_t kIdentityOffset = kChangesOffset + 4;
  static constexpr size_t kIdentityLength = 56;
  // Behind it, for the change whose undo file is being written: the bytes written (64-bit), the data
  // file's leaf count when the change began, and the number of the change.
  static constexpr size_t kUndoStateOffset = kIdentityOffset + kIdentityLength;
  static constexpr size_t kUndoStateLength = 16;
  // Behind it, set by an open for writing that refused the file because its records cannot be put in order
  // again (32-bit; 1), for readers to give the same advice; cleared with the changing mark.
  static constexpr size_t kRefusedOffset = kUndoStateOffset + kUndoStateLength;

private:
  unsigned char* PageAddress(int32_t page) const;
  // Points node at page, checking the page number and its key count.
  void ViewNode(ZdBTreeNode& node, int32_t page) const;
  int32_t AllocatePage();
  void FreePage(int32_t page);
  int32_t SplitRoot(ZdBTreeNode& oldRoot, int32_t oldRootPage);
  int32_t SplitChildIfFull(ZdBTreeNode& parent, int32_t parentPage, ZdBTreeNodeEntry& it, const ZdBTreeKey& key,
                           ZdBTreeNode& child, int32_t childPage);
  void FixUnderflow(ZdBTreeNode& node, ZdBTreeNodeEntry& it, ZdBTreeNode& child, int32_t& childPage);
  void ShrinkRoot();
  // Repairs of a failed operation: the same path again with the opposite count.
  void FixFailedInsertion(const ZdBTreeKey& key);
  void FixFailedDeletion(const ZdBTreeKey& key);
  void FixFailedSequenceDeletion(int32_t sequenceNumber);
  void RecursiveDump(ZdString& text, int32_t page, int32_t levels, uint32_t globalOffset);
  void CheckWritable(const char* operation) const;
  // Writes the header fields into the header page, in front of the changing mark.
  void StoreHeaderPage();
  // Writes the header page when anything in it changed.
  void StoreHeaderIfChanged();
  // The header fields; with tree, also the root and the free-page list.
  void CheckOpenedFile(bool tree);
  unsigned char* State() const;
  void SyncHeaderPage();
  // Marks the files as changing before the first change (the undo file begun first); clears the mark
  // once they are on the disk, unless the change awaits its owner's Settled.
  void BeginChange();
  void EndChange();
  // Sets the mark, counts change as the change under way, and puts both on the disk.
  void SetMark(uint32_t change);
  // Clears the mark and puts that on the disk.
  void ClearMark();
  // Moves the table's commit mark (ZdMoveCommitMark) unless the data file's times tell the state the mark's
  // fall makes from the one the change began at.
  void MoveCommitMarkUnlessTimesTell();
  std::string UndoFileName() const { return undoName_; }
  // Names the undo file of the index file fileName (see UndoFileNameOf).
  void NameUndoFile(const char* fileName);
  // The undo file a stopped writer left: this version's, or, where there is none, one that a writer of the
  // version before left beside the name the index file was given.
  std::string StoppedUndoFileName();
  // Appends an entry to the undo file; raises when it cannot be written whole.
  void WriteEntry(uint32_t kind, int32_t leaf, const unsigned char* bytes, uint32_t length);
  // Closes the undo file, and deletes it unless the file is left marked as changing.
  void DropUndoFile() noexcept;
  // Closes and deletes the undo file; a failure is dropped.
  void DeleteUndoFile() noexcept;
  // For the repair: puts back the leaves the undo file holds of the change the writer stopped in, unless
  // that change passed its commit point. False when the undo file holds no such change (none, one of an
  // earlier change, or one of another table, beside a header that says no undo file was written). An undo
  // file of this change that is damaged, and one missing or another's where the header says how much of it
  // the writer wrote, is refused (UndoFileDamaged). With apply false, only judges: nothing is put back.
  // undone (when given) is set when the leaves were put back as the last commit left them.
  bool RollBack(bool apply = true, bool* undone = nullptr);
  // What a reader is told of a file whose changing mark no writer holds it under: what an open for writing
  // would refuse it for (an undo file that cannot be used, records that an earlier open for writing found
  // cannot be put in order), or else that an open for writing puts it right.
  [[noreturn]] void RaiseLeftHalfChanged();
  // The message of an open refused for an undo file that cannot be used (detail: what is wrong with it).
  [[noreturn]] void RaiseUnusableUndoFile(const char* detail) const;
  // The table's identity and the data file as the header names them; false when the header names none
  // (or its bytes fail their check).
  // The header keeps the data file's stamp without its time of making (birth 0: any file of the device and
  // inode is the same).
  struct Identity {
    uint64_t table = 0;
    ZdFileStamp data{.size = 0};  // all 0 where the header names no data file
  };
  bool ReadIdentity(Identity& identity) const;
  // The data file as it is now, under the table's identity (identity.table kept); false, changing nothing,
  // when it cannot be looked at.
  bool StatDataFile(Identity& identity) const;
  // Stores the identity (a new random one when the header has none) with the data file as it is now.
  void StoreIdentity();
  // Whether the data file is not as the last commit left it, or the pages carry no check: then the open
  // for writing checks every leaf.
  bool NeedsLeafCheck() const;
  // The undo file of a writer of an earlier version: the step under way, named in the header page.
  void UndoStep(uint32_t armed);
  // The check of the header and node pages as they are now, and its place in the header page.
  uint32_t ComputeCheck() const;
  void StoreCheck();
  // Whether the pages agree with their check (a file without one agrees). A reader that finds them
  // disagreeing while a writer holds the file looks again, as the writer may be changing them; when
  // they still disagree and no writer is at work, it refuses.
  bool CheckHolds(const char* fileName);
  // The open's answer to a set mark, or (damaged) to pages that disagree with their check.
  void Repair(bool damaged = false);
  // The opens of an existing file: a writer's repairs what it must; a reader's looks again while a writer
  // is at work (see AsReader).
  void OpenForWriting(const char* fileName);
  void OpenForReading(const char* fileName);
  // A reader runs each read through AsReader, which answers only from the files as a commit left them:
  // the read begins while the changing mark is clear (the root and height taken from the header as the
  // writer last stored them), and its answer stands only when the count of changes and the mark are
  // still what they were when it began (a writer sets the mark before it counts a change and changes
  // pages only after both; it clears the mark once the change is on the disk). Otherwise, and after a
  // read that met what looks like damage while the files changed, the reader looks again, the files
  // mapped afresh when they grew, pausing kReaderPause while the mark is set (a writer's commit leaves
  // the mark clear while it puts the header on the disk and until its next change begins: the reader
  // reads then). After kReaderWait the reader is told that the file is being changed by another process
  // (or, when no writer holds the file any more, that a writer stopped in the middle of a change).
  // LookAgain says whether to look again.
  static constexpr std::chrono::milliseconds kReaderWait{200};
  static constexpr std::chrono::microseconds kReaderPause{100};
  // A reader's looks at one read: since when it looks again, and whether it saw a writer hold the file
  // while the mark was set.
  struct ReaderLooks {
    bool started = false;
    std::chrono::steady_clock::time_point since;
    bool writerSeen = false;
  };
  template <class F>
  auto AsReader(F&& read) -> decltype(read());
  // met: what the read met; none when the files changed under a read that met nothing (or it waited
  // for the mark to clear).
  bool LookAgain(ReaderLooks& looks, const ZdException* met, uint64_t before);
  // Tells the reader that the file is being changed by another process (with what its last read met).
  [[noreturn]] void RaiseBusy(const ZdException* met) const;
  // The writers' count of changes and (lowest bit) the changing mark, as the header holds them now: the
  // count read first, then the mark.
  uint64_t WriterState() const;
  // Whether the state is still the one a read began at (checked after the read).
  bool Unchanged(uint64_t before) const;
  void FollowWriter();
  int32_t FindByKey(const ZdFileRecord& keyRecord, ZdFileRecord& out);
  void FindByNumber(int32_t sequenceNumber, ZdFileRecord& out);
  uint32_t CountRecords();
  void RebuildNodes(const std::vector<ZdLeafSummary>& leaves, const std::vector<unsigned char>& keys);
  // Checks the whole tree and every leaf (see CheckConsistency); raises ZdClusteredMismatch.
  void CheckSubtreeFromRoot();
  // The records under page; low and high bound their keys (null: none).
  uint32_t CheckSubtree(int32_t page, int32_t levels, const unsigned char* low, const unsigned char* high,
                        std::vector<unsigned char>& seen);
  // The records the leaf that it leads to holds.
  uint32_t RecordsInLeaf(ZdBTreeNode& node, ZdBTreeNodeEntry& it) const;
  [[noreturn]] void RaiseOutside(int32_t sequenceNumber, uint32_t count) const;
  void KeepLeaf(int32_t leaf, const unsigned char* bytes, uint32_t length) override;
  [[noreturn]] void RaiseDamaged(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  ZdLeafProvider* provider_;
  int32_t height_ = 0;
  int32_t keyLength_ = 0;
  int32_t root_ = 0;
  int32_t t_ = 0;
  int32_t freePageHead_ = -1;
  std::unique_ptr<ZdFileMapping> mapping_;
  std::unique_ptr<ZdFileView> view_;
  bool writable_ = false;
  bool headerChanged_ = false;
  bool closed_ = false;
  bool changing_ = false;
  bool repaired_ = false;
  bool finishRepair_ = true;
  bool repairUnfinished_ = false;  // the mark of a repaired file is still set, for FinishRepair
  bool repairKeptCommit_ = false;  // ... and its leaves are those of the last commit, put back whole
  bool committed_ = false;         // the change passed its CommitPoint
  bool unsettled_ = false;         // ... and its owner has not called Settled yet
  uint64_t answered_ = 0;          // a reader's: the state its last read through AsReader was answered at
  // The undo file: it exists from the first change of a transaction to its commit, and after a writer
  // that stopped.
  int undo_ = -1;
  int64_t undoEnd_ = 0;       // where its next entry goes
  uint32_t change_ = 0;       // the number of the change its entries belong to
  int32_t keptLeaves_ = 0;    // the leaf count the change began with: leaves from here on are new
  std::vector<unsigned char> kept_;  // by leaf number: whether the change kept the leaf
  std::vector<int32_t> keptList_;    // the leaves it kept
  std::vector<unsigned char> entry_;  // an entry being written
  ZdFileStamp changeStart_;           // the data file as the change under way found it (not known: none)
  std::string undoName_;              // the undo file, by the index file's resolved name
  std::string givenUndoName_;         // by the name given, where it differs (the version before's place)
  std::string stoppedUndoName_;       // the one a repair reads (empty: not looked for yet)
};
