// Secondary indexes: the distinct values (keys) of one field of a record file, each with the records that
// hold it, searched exactly or by range, in key order or without regard to case; an optional inverse index
// gives the key of every record. Written to and read from index files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdRecordKey.h"
#include "ZdSet.h"

class ZdFile;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;
class ZdProgressInterface;

// A stored index whose content is not a valid index (counts, record numbers, key order, inverse entries).
// Index files are derived data: the record file rebuilds one that raises this.
class ZdIndexDamagedException : public virtual ZdException {
public:
  explicit ZdIndexDamagedException(const ZdException& cause) : ZdException(cause) {}
  ZdIndexDamagedException(const ZdIndexDamagedException& other) = default;
};

// A field that a caller asked for the index of keeps none (its structure gives it no index): a lasting
// condition of the table, not of one moment's records, so a read that meets it has its answer at once.
class ZdIndexMissingException : public virtual ZdException {
public:
  ZdIndexMissingException(const char* fieldName, const char* fileName);
  ZdIndexMissingException(const ZdIndexMissingException& other) = default;
};

// Record numbers of one key in ascending order. Most keys hold one or two records, which live inside the
// object; longer lists take a block of their own.
class ZdRecordList {
public:
  ZdRecordList() = default;
  ZdRecordList(const ZdRecordList& other);
  ZdRecordList(ZdRecordList&& other) noexcept;
  ZdRecordList& operator=(ZdRecordList other) noexcept;
  ~ZdRecordList();

  int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int32_t* data() const { return capacity_ > kInline ? heap_ : inline_; }
  int32_t* data() { return capacity_ > kInline ? heap_ : inline_; }
  int32_t operator[](int32_t i) const { return data()[i]; }
  void clear() { size_ = 0; }
  void push_back(int32_t n);
  void insert(int32_t position, int32_t n);
  void erase(int32_t position);
  void reserve(int32_t count);

private:
  static constexpr int32_t kInline = 2;
  int32_t size_ = 0;
  int32_t capacity_ = kInline;
  union {
    int32_t inline_[kInline];
    int32_t* heap_;
  };
};

// One key of an index: the records that hold its value, as an ascending list of record numbers, or, once
// the list would outgrow a bit set over the file's records, as a set. A set never turns back into a list.
class ZdIndexKey {
public:
  explicit ZdIndexKey(int32_t records = 0) : recordCount_(records) {}
  ZdIndexKey(const ZdIndexKey& other);
  ZdIndexKey(ZdIndexKey&& other) noexcept = default;
  ZdIndexKey& operator=(ZdIndexKey&& other) noexcept = default;
  ZdIndexKey& operator=(const ZdIndexKey& other);
  ~ZdIndexKey() = default;

  // Whether a list of that length should become a set over that many records (4-byte record numbers
  // then take more room than the bits).
  static bool GetShouldConvertToSet(int32_t length, int32_t records) {
    return static_cast<uint32_t>(length) >= static_cast<uint32_t>(records) / 32u + 1u;
  }

  // Adds record n; false when the key held it already.
  bool SetRecord(int32_t n);
  // A record was inserted at position n: later record numbers move up.
  void InsertRecord(int32_t n);
  // Record n was deleted: it leaves the key and later record numbers move down. True when the key holds
  // no record any more.
  bool DeleteRecordIsEmpty(int32_t n);
  // Adds delta to every listed number >= n.
  void UpdateRecordNumbers(int32_t n, int32_t delta);
  bool Empty() const;
  // Adds the key's records (those in mask) to out.
  void GetSet(ZdSet& out) const;
  void GetSet(ZdSet& out, const ZdSet& mask) const;
  // n records, none held.
  void Resize(int32_t n);
  // Appends a block of records behind those the key covers (total 0: the key's own record count decides
  // the list-to-set rule).
  void AppendSet(const ZdSet& block, int32_t total);
  void ConvertArrayToSet();
  void Compress();

  int32_t GetRecordCount() const { return recordCount_; }
  // The records the key covers, for a key whose list was kept while the file grew or shrank.
  void SetRecordCount(int32_t n) { recordCount_ = n; }
  bool GetHasSet() const { return set_ != nullptr; }
  const ZdRecordList& GetList() const { return list_; }
  const ZdSet* GetRecordSet() const { return set_.get(); }
  // Records held, in either form.
  int32_t GetNumHeld() const;

  // The records part of a key in an index file: a bool (set or list), then the set's stream form or the
  // list in the array stream form.
  void WriteRecords(ZdOutputStreamInterface& stream) const;
  // Reads and checks the records part; every record number must lie in 1..records, ascending.
  void ReadRecords(ZdInputStreamInterface& stream, int32_t records);

  // A record leaves the key; nothing is renumbered.
  void DropRecord(int32_t n);
  // Rebuilding: no record held, over records records, as a set or as a list with room for expected;
  // then each record in ascending order.
  void Prepare(int32_t records, bool asSet, int32_t expected);
  void AddLast(int32_t n) {
    if (set_)
      set_->SelectRecord(n, true);
    else
      list_.push_back(n);
  }
  // Builds: the ascending records of a key at once, as a list or as a set.
  void AssignList(const int32_t* records, int32_t count);
  void AssignSet(const int32_t* records, int32_t count);

private:
  ZdRecordList list_;
  std::unique_ptr<ZdSet> set_;
  int32_t recordCount_;
};

// The key number of each record (entry n for record n; entry 0 holds no record; -1: no key).
class ZdInverseIndex {
public:
  explicit ZdInverseIndex(int32_t records);
  virtual ~ZdInverseIndex() = default;

  int32_t GetKeyNumber(int32_t n) const;
  void SetKey(int32_t n, int32_t k);
  int32_t GetNumRecords() const { return static_cast<int32_t>(keys_.size()) - 1; }

  // Version 510: the array stream form; version 420: the bare entries.
  void Write(ZdOutputStreamInterface& stream) const;
  void WriteV420(ZdOutputStreamInterface& stream) const;
  // Both check that the table has records + 1 entries, each -1 or a key number below keys.
  void Read(ZdInputStreamInterface& stream, int32_t keys);
  void ReadV420(ZdInputStreamInterface& stream, int32_t keys);

private:
  void CheckRecord(int32_t n) const;
  void CheckEntries(int32_t keys) const;

  std::vector<int32_t> keys_;
};

// A table of one 32-bit entry per record in blocks of a few thousand, so that inserting or removing an
// entry in the middle moves one block, not the whole table.
class ZdRecordKeyTable {
public:
  void assign(size_t count, int32_t value);
  void clear();
  size_t size() const { return size_; }
  int32_t& operator[](size_t i);
  void insert(size_t i, int32_t value);
  void erase(size_t i);
  // Calls visit(i, entry) for every entry in order.
  template <class Visit>
  void ForEach(Visit&& visit) {
    size_t i = 0;
    for (std::vector<int32_t>& block : blocks_)
      for (int32_t& entry : block) visit(i++, entry);
  }

private:
  static constexpr size_t kBlock = 4096;
  // The block holding entry i (starts_[b] is the first entry of block b).
  size_t BlockOf(size_t i) const;
  void Restart(size_t from);

  std::vector<std::vector<int32_t>> blocks_;
  std::vector<size_t> starts_;
  size_t size_ = 0;
};

// A secondary index on one field. Keys are held in key order as their comparable keys (fixed length,
// compared byte-wise), so searching is a binary search over one block of memory; the key number of a key
// is its position in that order.
//
// The upkeep of record changes does not visit every key. Beside the keys the index keeps the key of every
// record (one entry a record); a record inserted or deleted changes that table and its own key's count
// only. New keys of such changes wait in a small sorted side table that is merged into the key order now
// and then, keys left without records are dropped at that merge, and the record lists and sets are rebuilt
// from the table of record keys when a search or a write needs them after records moved. A record appended
// at the end only joins a queue of (key, record) pairs: before anything reads or changes the index, the
// queue is sorted once and merged into the key order in one pass, so a writer that appends many records
// pays a sort and a merge, not a search and an insertion for each. What the index answers and writes is
// the same as if every change had been applied to every key at once. An index whose records have several
// keys each (a blob index) keeps no table of record keys: its upkeep visits every key, and it is filled
// through the same queue.
class ZdIndex {
public:
  // Files up to this many records are indexed straight; larger ones in blocks of this many records.
  static constexpr int32_t kBlockSize = 32768;
  // The type code of the header that every index file starts with.
  static constexpr char kHeaderType = 3;

  // Builds the index of a field of an open file from its records.
  ZdIndex(ZdFile& file, uint16_t field, ZdProgressInterface* progress);
  // An empty index (no keys), to read an index file into or for a file without records.
  ZdIndex(char type, int16_t length, int32_t records);
  ZdIndex(const ZdIndex&) = delete;
  ZdIndex& operator=(const ZdIndex&) = delete;
  virtual ~ZdIndex();

  // high null: the records of the key equal to low; else of every key from low to high inclusive. Only
  // records in mask are added to out. alternateOrder searches without regard to case (text fields); an
  // exact search there gathers every key that equals low without regard to case.
  virtual void MaskedSearch(const void* low, const void* high, ZdSet& out, const ZdSet& mask, bool alternateOrder);
  virtual void Search(const void* low, const void* high, ZdSet& out, bool alternateOrder);
  // Adds record n under the key of value (a new key when there is none); returns the key number.
  virtual int32_t SetRecord(int32_t n, const void* value);

  // The upkeep of record changes: a record inserted at n holding value, record n deleted, record n now
  // holding value (which needs the inverse index).
  void InsertRecord(int32_t n, const void* value);
  void DeleteRecord(int32_t n);
  void UpdateRecord(int32_t n, const void* value);

  void MaskRecordsForKey(int32_t k, ZdSet& out, const ZdSet& mask) const;
  // The value of record n's key (through the inverse index), and that key's records when records is given.
  void GetKey(int32_t n, void* value, ZdSet* records) const;
  void GetKeyByNumber(int32_t k, void* value) const;
  int32_t GetNumKeys() const;
  bool GetIsModified() const { return modified_; }
  // The record file has written the index to its file.
  void ClearModified() { modified_ = false; }

  void BuildInverseIndex(ZdProgressInterface* progress);
  void BuildAlternateOrderArray();
  void DestroyKeyArray();

  void Read(ZdInputStreamInterface& stream, bool ignoreRecordCount);
  // Empties the index and makes it cover records records: what an index file of the data file as it now is
  // must be read into when the loaded index described another state of it.
  void Reset(int32_t records);
  // At least the bytes Write writes (any version), so that a writer can take its room at once.
  size_t GetWrittenSizeBound() const;
  // Writes version 400, 420, or 510 (asked for 510 or any other version above 420; a version below 420
  // writes 400). From 420 on the inverse index is written too, built first when missing.
  void Write(ZdOutputStreamInterface& stream, int16_t version);

  char GetFieldType() const { return type_; }
  int32_t GetNumRecords() const { return records_; }
  // The raw value length of the keys (a text field: its length + 1).
  uint16_t GetKeyLength() const { return keyLength_; }
  const ZdIndexKey& GetIndexKey(int32_t k) const;
  bool GetHasInverseIndex() const { return inverse_ != nullptr || inverseWanted_; }
  bool GetHasAlternateOrder() const { return type_ == 'A'; }

protected:
  void SetModified() { modified_ = true; }
  // Lists record n (1..records) under the key of value later, with the other records queued so: the queue
  // is sorted once and merged into the keys before anything reads or changes them, which gives the keys,
  // lists and sets that SetRecord one call at a time gives.
  void QueueRecord(int32_t n, const void* value);
  // The records of this index may each be listed under several keys (a blob index's windows): the upkeep
  // of record changes then always visits every key.
  void SetSeveralKeysPerRecord() { severalKeysPerRecord_ = true; }
  // The key number of the key equal to value, or -1.
  int32_t FindKey(const void* value);
  ZdIndexKey& KeyAt(int32_t k);

private:
  void Setup(char type, int16_t length, int32_t records);
  // The comparable key of the probe in scratch_, the form keys are ordered by (-0.0 taken as 0.0).
  const unsigned char* ProbeOrderKey(const void* value);
  const unsigned char* ProbeOrderKey();
  const unsigned char* KeyBytes(int32_t k) const { return keyBytes_.data() + static_cast<size_t>(k) * orderLength_; }
  int Compare(const unsigned char* a, const unsigned char* b) const;
  int CompareNoCase(const unsigned char* a, const unsigned char* b) const;
  int32_t LowerBound(const unsigned char* key) const;
  int32_t UpperBound(const unsigned char* key) const;
  int32_t AlternateLowerBound(const unsigned char* key) const;
  int32_t AlternateUpperBound(const unsigned char* key) const;
  void CheckKeyNumber(int32_t k) const;
  // Inserts a new key with the probe's order key at position k.
  void InsertKey(int32_t k, const unsigned char* key, ZdIndexKey&& indexKey);
  void RemoveKey(int32_t k);
  template <class Take>
  void Gather(const void* low, const void* high, bool alternateOrder, Take&& take);
  // Keys compare as unsigned big-endian numbers of their first 8 bytes, then by the rest.
  uint64_t PrefixOf(const unsigned char* key) const;
  void RebuildSample() const;
  // Whether a key of count records of a file of records records is kept as a set by a build.
  static bool BuildsSet(int32_t count, int32_t records);
  void Build(ZdFile& file, uint16_t field, ZdProgressInterface* progress);
  void WriteKeyValue(ZdOutputStreamInterface& stream, int32_t k, std::string& scratch);
  void ReadKeyValue(ZdInputStreamInterface& stream, unsigned char* key);
  void ReadBody(ZdInputStreamInterface& stream, int32_t keys, int32_t records, int16_t version);
  // The lazy parts: the queued records listed, the record lists and sets made current, the side table
  // merged and empty keys dropped.
  void Normalize() const;
  void TakeQueued() const;
  // A queued pair as the merge sorts it: the key's first 8 bytes as PrefixOf gives them, the record, and
  // the pair's place in the queue (where the rest of a key longer than 8 bytes is read).
  struct QueuedRecord {
    uint64_t prefix;
    int32_t record;
    uint32_t entry;
  };
  // Copies an order key (a move for the common lengths).
  void CopyOrderKey(unsigned char* out, const unsigned char* key) const {
    switch (orderLength_) {
      case 4: std::memcpy(out, key, 4); break;
      case 8: std::memcpy(out, key, 8); break;
      default: std::memcpy(out, key, orderLength_); break;
    }
  }
  // Adds (key, n) to the queue.
  void Enqueue(int32_t n, const unsigned char* key) {
    if (queueCursor_ == queueBlockEnd_) StartQueueBlock();
    CopyOrderKey(queueCursor_, key);
    queueCursor_ += orderLength_;
    if (severalKeysPerRecord_) {
      if (queuedCount_ > 0 && n < lastQueued_) queuedInOrder_ = false;
      lastQueued_ = n;
      std::memcpy(queueCursor_, &n, 4);
      queueCursor_ += 4;
    }
    ++queuedCount_;
  }
  // Adds the key of value for the record appended at the end (records_ + 1) to the queue.
  void EnqueueAppended(const void* value);
  // A new block for the queue, the queue merged first when it has reached its limit.
  void StartQueueBlock();
  void ClearQueue() const;
  // The key bytes of queued pair i, and its record.
  const unsigned char* QueuedKey(size_t i) const;
  int32_t QueuedRecordNumber(size_t i) const;
  // The pairs as the merge sorts them: keys of up to 4 bytes and their records packed in 64 bits (the key's
  // bytes above, the record below, so that the numbers order as the pairs do), longer ones as QueuedRecord.
  static uint64_t PrefixOfPair(uint64_t pair) { return pair & ~uint64_t{0xFFFFFFFF}; }
  static int32_t RecordOfPair(uint64_t pair) { return static_cast<int32_t>(static_cast<uint32_t>(pair)); }
  static uint64_t PrefixOfPair(const QueuedRecord& pair) { return pair.prefix; }
  static int32_t RecordOfPair(const QueuedRecord& pair) { return pair.record; }
  // The bytes of a pair's key past its first 8 (keys longer than 8 bytes only).
  const unsigned char* TailOfPair(const QueuedRecord& pair) const { return QueuedKey(pair.entry) + 8; }
  // Orders the queue's pairs by key, then record, and drops repeated pairs.
  void SortQueued(std::vector<uint64_t>& queued) const;
  void SortQueued(std::vector<QueuedRecord>& queued) const;
  // Merges the sorted pairs into the key order (the side table already merged).
  template <class Pair>
  void MergeQueued(const std::vector<Pair>& queued) const;
  void EnsurePostings() const;
  void MergeKeys() const;
  // The key of every record made (false when some record has several keys, as a blob index's do).
  bool EnsureRecordKeys() const;
  // The key holding value: a key number (>= 0) or a side-table entry (-2 - slot); a key not there yet is
  // made in the side table, holding no record.
  int32_t LocateKey(const unsigned char* key);
  ZdIndexKey& KeyOf(int32_t handle) const { return handle >= 0 ? keys_[static_cast<size_t>(handle)] : pendingKeys_[static_cast<size_t>(-2 - handle)]; }
  int32_t& CountOf(int32_t handle) const { return handle >= 0 ? counts_[static_cast<size_t>(handle)] : pendingCounts_[static_cast<size_t>(-2 - handle)]; }
  // A record entered its key (handle) or left it; an emptied key is dropped at the next merge.
  void EnterKey(int32_t handle);
  void LeaveKey(int32_t handle);
  void KeepSideTableSmall();
  // The spec's upkeep, applied to every key: for indexes whose records may have several keys.
  void InsertRecordEveryKey(int32_t n, const void* value);
  void DeleteRecordEveryKey(int32_t n);

  bool modified_ = false;
  char type_ = 'S';
  int32_t records_ = 0;
  uint16_t keyLength_ = 0;
  uint16_t orderLength_ = 0;
  std::unique_ptr<ZdRecordKey> probe_;
  std::vector<unsigned char> scratch_;
  std::vector<unsigned char> lowKey_;
  mutable std::vector<unsigned char> keyBytes_;
  mutable std::vector<ZdIndexKey> keys_;
  // Every kSampleStep-th key's prefix, so that a search reads a small table first and then one short run
  // of keys; rebuilt when the keys have changed since.
  static constexpr int32_t kSampleStep = 64;
  mutable std::vector<uint64_t> sample_;
  mutable bool sampleValid_ = false;
  // The key numbers without regard to case (text keys), made by the first search in that order after the
  // keys changed.
  mutable std::unique_ptr<std::vector<int32_t>> alternate_;
  mutable std::unique_ptr<ZdInverseIndex> inverse_;
  // Read or built once: the inverse index is part of this index and is made again whenever it is needed.
  bool inverseWanted_ = false;
  bool severalKeysPerRecord_ = false;
  // Records waiting to be listed: a blob index's windows (QueueRecord), each with its record number, or the
  // records appended at the end (InsertRecord), which are the last queuedCount_ records and need none.
  // Entries (the key's comparable bytes, then the record number if any) are kept in blocks that never
  // move, so that a growing queue writes its memory once. The queue is merged when its entries, or the
  // pairs the merge sorts them as, would pass kQueueBytes: it stays within some 32 MB (and the merge's
  // sort within twice that) however many records come between two reads.
  mutable std::vector<std::unique_ptr<unsigned char[]>> queueBlocks_;
  mutable unsigned char* queueCursor_ = nullptr;    // where the next entry goes in the last block
  mutable unsigned char* queueBlockEnd_ = nullptr;  // the end of the last block's whole entries
  mutable size_t queuedCount_ = 0;
  mutable bool queuedInOrder_ = true;  // the records came in ascending order (appends always do)
  mutable int32_t lastQueued_ = 0;
  static constexpr size_t kQueueBlock = size_t{64} << 10;
  static constexpr size_t kQueueBytes = size_t{32} << 20;
  // The entries the queue takes before it is merged.
  size_t QueueLimit() const {
    const size_t pair = orderLength_ <= 4 ? sizeof(uint64_t) : sizeof(QueuedRecord);
    return kQueueBytes / std::max(pair, QueueEntryLength());
  }
  size_t QueueEntryLength() const { return orderLength_ + (severalKeysPerRecord_ ? 4u : 0u); }
  size_t QueueEntriesPerBlock() const { return std::max<size_t>(1, kQueueBlock / QueueEntryLength()); }
  // The side table of new keys: by slot (in arrival order), and the slots in key order.
  mutable std::vector<ZdIndexKey> pendingKeys_;
  mutable std::vector<unsigned char> pendingBytes_;
  mutable std::vector<int32_t> pendingOrder_;
  mutable std::vector<int32_t> pendingCounts_;
  // Records held by each key of the key order.
  mutable std::vector<int32_t> counts_;
  // What MergeKeys builds the new key order in, kept from one merge to the next.
  struct MergeTables {
    std::vector<int32_t> mainNumber;
    std::vector<int32_t> pendingNumber;
    std::vector<unsigned char> bytes;
    std::vector<ZdIndexKey> keys;
    std::vector<int32_t> counts;
  };
  mutable MergeTables merge_;
  mutable int32_t emptyKeys_ = 0;
  // Entry n: the key of record n (a handle as LocateKey gives, -1 none); kept while recordKeysState_ is
  // kBuilt.
  enum RecordKeysState { kNotBuilt, kBuilt, kSeveral };
  mutable ZdRecordKeyTable recordKeys_;
  mutable RecordKeysState recordKeysState_ = kNotBuilt;
  // The lists and sets of the keys describe the records as they now are.
  mutable bool postingsValid_ = true;
  mutable bool hasSets_ = false;
  mutable int32_t postingsRecords_ = 0;  // the record count the lists were last made to cover
  // Every key's form is the one a build gives (else a write makes the lists and sets again first).
  mutable bool canonical_ = true;
};
