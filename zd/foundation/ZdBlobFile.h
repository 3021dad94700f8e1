// Blob files (.zdb): the values of a record file's Blob fields, shared by reference count, with freed
// space reused first-fit, merged with its neighbours and given back at the end of the data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZdBlob.h"
#include "ZdIO.h"

class ZdBlobFieldMap;
class ZdBlobFile;

// For a blob file read beside a writer process of its record file: the record file reads each blob from
// the commit that the record holding it was read at (see ZdBlobFile::SetCommitGuard).
class ZdBlobCommitGuard {
public:
  virtual ~ZdBlobCommitGuard() = default;
  // Reads blob id into into as the commit left the blob file (as the current commit left it when commit is
  // empty), re-reading the blob table (ZdBlobFile::ReloadTable) when it is not that commit's, or raises that
  // the file is being changed by another process.
  virtual void ReadBlobOfCommit(ZdBlobFile& blobs, int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit) = 0;
};

// Whether a blob file object is still there, for what outlives it: a record of its table that the caller keeps
// after the record file closed, a round of ids it gave. The object while it lives, null once it is gone (an
// address that a later blob file may take is never compared after that). With the name of the record file it
// was opened beside, for a message about a blob that was held there.
class ZdBlobFileLink {
public:
  explicit ZdBlobFileLink(ZdBlobFile* blobs, const char* tableName) : blobs_(blobs), tableName_(tableName) {}
  ZdBlobFile* Get() const { return blobs_; }
  const std::string& GetTableName() const { return tableName_; }

private:
  friend class ZdBlobFile;
  ZdBlobFile* blobs_;
  std::string tableName_;
};

// What became of the blob ids a blob file gave (AddBlob) between two ends of its record file's changes: pending
// while the change under way may still be committed or given up, kept once the record file committed it, given
// up when it was not (the table went back to the last one stored, where another blob may take the same id). A
// record that took an id keeps the round's fate beside it, so that an id whose change was given up is never
// taken for its blob again. An id is good only in the blob file that gave it: a record stored by another file
// object (of another table, or another of the same table) takes an id of that object's blob file.
class ZdGivenBlobIds {
public:
  enum class Fate : uint8_t { kPending, kKept, kGivenUp };
  Fate GetFate() const { return fate_; }
  // The blob file object that gave the ids (compared, never used); null once it is gone.
  const ZdBlobFile* GetGiver() const { return giver_ ? giver_->Get() : nullptr; }

private:
  friend class ZdBlobFile;
  Fate fate_ = Fate::kPending;
  std::shared_ptr<const ZdBlobFileLink> giver_;
};

// One entry of a blob file's table; blob id i is descriptor i. Its four stored integers mean:
//   blob on disk:      reference count | block offset (>= 0) | blob length (>= 0) | block size
//   blob in memory:    reference count | -1                  | blob length        | (the blob, held)
//   free block:        next free id    | block offset (>= 0) | -1                 | block size
//   unused:            next unused id  | -1                  | -1                 | -1
class ZdBlobDescriptor {
public:
  static constexpr int32_t kStoredSize = 16;

  ZdBlobDescriptor() = default;
  ZdBlobDescriptor(ZdBlobDescriptor&&) noexcept = default;
  ZdBlobDescriptor& operator=(ZdBlobDescriptor&&) noexcept = default;

  bool GetIsInUse() const { return length_ >= 0; }
  bool GetIsOnDisk() const { return offset_ >= 0; }
  bool GetIsFree() const { return length_ < 0 && offset_ >= 0; }

  // Meaningful for a blob in use.
  int32_t GetReferenceCount() const { return linkOrCount_; }
  int32_t GetOffset() const { return offset_; }
  int32_t GetLength() const { return length_; }
  // Block size of a block on disk; 0 for a blob still in memory.
  int32_t GetAllocated() const { return allocated_; }

  // The next id of the free or unused list; raises for a descriptor in use.
  int32_t GetLink() const;
  void SetLink(int32_t id);
  // First byte behind the block; raises for a blob in memory.
  int32_t GetEndOffset() const;

  // The four integers, little-endian, in table order.
  void Read(ZdInputStreamInterface& stream);
  void Write(ZdOutputStreamInterface& stream) const;
  void Decode(const unsigned char* bytes);
  void Encode(unsigned char* bytes) const;

private:
  friend class ZdBlobFile;

  void SetUnused();

  int32_t linkOrCount_ = 0;
  int32_t offset_ = 0;
  int32_t length_ = 0;
  int32_t allocated_ = 0;
  std::shared_ptr<const ZdBlob> memoryBlob_;  // a blob added but not yet referenced
};

// The companion blob file of a record file. The table is read at open and kept in memory; Close writes
// it back (the destructor only as a fallback that cannot report a failure), so owners call Close.
//
// File layout, 32-bit little-endian: byte 0 holds T, the table offset (= end of the blob data, 4 when
// there is none); blob blocks lie in [4, T); at T: first free id, first unused id, descriptor count C,
// then C descriptors of 16 bytes. A file of 0 bytes is an empty blob file, and so is one whose T is 0
// (its first table was never written).
//
// Crash safety: the table on disk stays valid at every moment. Until a new table is written, nothing is
// written over the stored table or over a block that it still counts as in use (a blob freed since
// keeps its bytes until then), and a new table is written whole and flushed before byte 0 points at it.
// A process that dies at any point leaves a file that opens with every blob of the last written table.
// Nor is an id that the stored table holds in use given to a new blob before the next table is written,
// so a record that a crash leaves pointing at the stored table's blob never finds another blob under
// its id.
//
// Commits: the record file calls Commit before it commits its records, so that the table on disk holds
// every blob, and every count, that the committed records rely on. A count that a change lowers may fall
// only once the records that no longer hold the blob are in their file: the record file releases such a
// reference with ReleaseLater and, once its records are written, lowers the counts with SettleReleases.
// A writer stopped in between leaves counts above the references (a blob kept that nobody reads), never
// below them.
class ZdBlobFile {
public:
  static constexpr int32_t kMinimumBlock = 64;

  // Opens (or creates) the blob file beside fileName: its extension becomes ".zdb".
  ZdBlobFile(const char* fileName, int32_t flags);
  ZdBlobFile(const ZdBlobFile&) = delete;
  ZdBlobFile& operator=(const ZdBlobFile&) = delete;
  // Close, with failures dropped; the link (GetLink) names no blob file from then on.
  ~ZdBlobFile();

  // An existing file is opened with flags and its table read (a table that does not fit the file is
  // refused as a corrupt blob file); a missing one is created (read, write, create). A file already open
  // is closed first, its table written.
  void Open(const char* fileName, int32_t flags);
  // Writes the table when it changed, then closes the file; the object stays closed even when this raises.
  void Close();
  // Closes the file without writing anything: the file keeps the table last stored, as a writer that
  // stopped now would leave it (for an owner giving up changes that a failed write left half done).
  void Abandon() noexcept;
  bool IsOpen() const { return stream_.IsOpen(); }
  // This object for as long as it lives (see ZdBlobFileLink), shared with what may outlive it.
  std::shared_ptr<const ZdBlobFileLink> GetLink() const { return link_; }
  const char* GetFileName() const { return stream_.GetFileName(); }

  // Takes the blob over (the bytes are never changed: a record that hands its blob over may share them) and
  // returns its new id; the blob stays in memory, at count 0, until its first reference. An unreferenced blob
  // is dropped when the table is written. The id is one the table as this object holds it has free: a record
  // file gives ids only while it holds its writer's lock, its table read afresh.
  int32_t AddBlob(std::shared_ptr<const ZdBlob> blob);
  // Frees blob id when it is in use at count 0 (added and never referenced, or its references taken back):
  // for a change that failed before its record reached the file. Any other id is left as it is.
  void FreeIfUnreferenced(int32_t id);
  // into receives a copy of the blob's bytes, at position 0. A blob file opened without write access reads
  // them from the file itself, never from bytes its buffer kept.
  void GetBlob(int32_t id, ZdBlob& into);
  // The same for a record read at commit (see ZdBlobCommitGuard; empty: not known): with a guard, the guard
  // reads it; without, GetBlob.
  void GetBlob(int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit);
  // The guard that a reader beside a writer process reads blobs through (not owned; null: none).
  void SetCommitGuard(ZdBlobCommitGuard* guard) { guard_ = guard; }
  // For a blob file that only reads, beside a writer of the file: forgets the table and reads the stored
  // one again (blobs added since and not stored are forgotten too). A table that cannot be read raises, and
  // the file is left open with no blob until the next reload.
  void ReloadTable();
  // Ids of 0 or below are no blob and are ignored. The first reference writes a blob in memory to disk;
  // the count falling to 0 frees the blob.
  void IncrementReferenceCount(int32_t id);
  void DecrementReferenceCount(int32_t id);
  // The same for every blob id that the map holds (defined with the map, in the record layer).
  void IncrementReferenceCounts(const ZdBlobFieldMap& map);
  void DecrementReferenceCounts(const ZdBlobFieldMap& map);
  // Notes a reference to blob id (in use; ids of 0 or below are ignored) that a change let go, for
  // SettleReleases to lower its count; the map form for every id the map holds.
  void ReleaseLater(int32_t id);
  void ReleaseReferenceCountsLater(const ZdBlobFieldMap& map);
  bool GetHasReleases() const { return !releases_.empty(); }
  // Lowers the counts of the references released since the last settlement (a blob whose count reaches
  // 0 is freed) and commits the table. Called once the records that let the references go are written.
  void SettleReleases();
  // Forgets the released references: their records were not written after all.
  void DropReleases() noexcept { releases_.clear(); }
  // Sets the count of blob id (in use) to count, freeing it at 0: for the repair of a table whose counts
  // are found to disagree with the records that hold the blobs.
  void SetReferenceCount(int32_t id, int32_t count);
  // Forgets every blob and empties the file.
  void Empty();
  // Writes the table when it changed since it was read or last written.
  void WriteDescriptors();
  // Makes the table durable for a commit of the record file: blobs still in memory (held by a record
  // buffer not yet stored) go to disk at count 0 and stay in use, then the table is written and synced
  // when it changed. Unlike WriteDescriptors, nothing at count 0 is freed.
  void Commit();

  int32_t GetNumDescriptors() const { return static_cast<int32_t>(descriptors_.size()); }
  // Descriptor of an id of the table (1 .. GetNumDescriptors); raises for other ids.
  const ZdBlobDescriptor& GetDescriptor(int32_t id) const;
  // Whether the table last stored in the file holds blob id in use: a line naming it survives a writer
  // that stops now.
  bool GetIsStored(int32_t id) const { return GetIsStoredId(id); }
  int32_t GetDataEnd() const { return dataEnd_; }
  int32_t GetFirstFree() const { return firstFree_; }
  int32_t GetFirstUnused() const { return firstUnused_; }
  bool GetIsModified() const { return modified_; }

  // The round of the ids AddBlob gave since the record file's changes last ended; null when it gave none.
  std::shared_ptr<const ZdGivenBlobIds> GetGivenIds() const { return given_; }
  // The record file committed its changes: the ids given since are kept. The next AddBlob starts a round.
  void KeepGivenIds() noexcept { EndGivenIds(ZdGivenBlobIds::Fate::kKept); }
  // The ids given since are given up: Abandon, Open, ReloadTable, Empty and Close, which forget the table as this
  // object holds it, call it too (a table stored meanwhile keeps such a blob longer, counted, never under
  // another blob's id).
  void GiveUpGivenIds() noexcept { EndGivenIds(ZdGivenBlobIds::Fate::kGivenUp); }

private:
  void EndGivenIds(ZdGivenBlobIds::Fate fate) noexcept {
    if (given_) given_->fate_ = fate;
    given_.reset();
  }

  ZdBlobDescriptor& Descriptor(int32_t id) { return descriptors_[static_cast<size_t>(id) - 1]; }
  const ZdBlobDescriptor& Descriptor(int32_t id) const { return descriptors_[static_cast<size_t>(id) - 1]; }
  bool GetIsIdInUse(int32_t id) const;

  void Init();
  void ClearDescriptors() noexcept;
  void ReadDescriptors();
  void CheckTable(const char* fileName) const;
  // The table just read or written is the one on disk: remembers its place and the blocks it holds.
  void RememberStoredTable(int64_t tableOffset, int64_t tableEnd);
  void ForgetStoredTable();
  // Whether [offset, end) meets the stored table or a block that the stored table counts as in use.
  bool TouchesStoredTable(int64_t offset, int64_t end) const;
  // Writes bytes at offset straight to the file, past the stream's buffer: a write the system refuses (a
  // full disk) fails here, with the system's reason, rather than in a later flush of the buffer that can
  // only count the bytes it could not write.
  void WriteThrough(int64_t offset, const void* bytes, int32_t count);
  // Writes the table at offset, flushed to disk, then points byte 0 at it, flushed again.
  void StoreTable(const std::vector<unsigned char>& table, int32_t offset);
  // Writes the table when it changed (WriteDescriptors, Commit); blobs at count 0 are freed first when
  // freeAbandoned.
  void WriteTable(bool freeAbandoned);
  // Whether the stored table holds id in use, so that no new blob may take it yet.
  bool GetIsStoredId(int32_t id) const {
    return id >= 1 && static_cast<size_t>(id) <= storedIds_.size() && storedIds_[static_cast<size_t>(id) - 1];
  }

  int32_t GetUnusedDescriptor();
  void AddUnusedDescriptor(int32_t id);
  void TrimUnusedDescriptors();
  int32_t FindUnusedDescriptorInsertionPoint(int32_t id) const;
  void AllocateDiskSpace(int32_t id);
  void AllocateSpaceFromDescriptor(int32_t id, int32_t freeId, int32_t previousFreeId);
  void FreeDescriptor(int32_t id);
  int32_t FindFreeDescriptorInsertionPoint(int32_t offset) const;
  void ConsolidateWithNext(int32_t id);
  void InsertFreeDescriptor(int32_t id, int32_t previousFreeId);
  void AdjustLastFreeSpaceDescriptor(int32_t id);
  void FreeAbandonedBlobs();

  bool modified_ = false;
  int32_t dataEnd_ = 4;
  int32_t firstFree_ = -1;
  int32_t firstUnused_ = -1;
  std::vector<ZdBlobDescriptor> descriptors_;  // descriptor of id i at i - 1
  // The table on disk: where it lies, and the blocks of its blobs in use as sorted [offset, end) pairs.
  int64_t storedTableOffset_ = 4;
  int64_t storedTableEnd_ = 4;
  std::vector<std::pair<int32_t, int32_t>> storedBlocks_;
  std::vector<bool> storedIds_;  // at i - 1: whether the stored table holds id i in use
  std::vector<int32_t> releases_;  // references released since the last SettleReleases
  ZdIO stream_;
  bool bufferEmpty_ = false;  // the stream's buffer holds no bytes of the file (see WriteThrough)
  ZdBlobCommitGuard* guard_ = nullptr;
  std::shared_ptr<ZdBlobFileLink> link_;
  std::shared_ptr<ZdGivenBlobIds> given_;  // the round of the ids given since the last end; null: none given
};
