// The leaf provider of clustered files: raw fixed-length record images in key order, in 8192-byte
// leaves of a memory-mapped data file (".zdf"), with a sorted list of free leaves and a file that
// shrinks as soon as its last leaves fall free (while readers map it, at the first commit after they
// have gone).
//
// Leaf layout (little-endian): the tag "LEAF" (in use) or "FREE" at 0; at 4 the record count c of a
// leaf in use, or the next free leaf (-1 ends the list); record i at 8 + i R. Slots from c on are zero.
// Record images keep each field's bytes at the field's byte offset, as PAD records do: a search reads
// only the leading bytes that hold a text or binary key.
//
// Leaf numbers and file offsets are 32-bit: a data file holds at most 262,143 leaves (2 GiB less one
// leaf), that is at most 262,143 x 2d records; with 100-byte records (d = 40) about 21 million in full
// leaves, about 14 million as random insertions fill them. Growing past that is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "ZdFileMapping.h"
#include "ZdLeafProvider.h"
#include "ZdVector.h"

class ZdFileRecord;
class ZdRecordKey;
class ZdRecordKeyAlpha;
class ZdRecordKeyBinary;
class PADClusteredProvider;

// A view of one leaf of the data file.
class PADLeaf {
public:
  // A view of leaf n (0 by default).
  PADLeaf(PADClusteredProvider& provider, bool readOnly, int32_t n = 0);

  // Moves the view to leaf n (checked against the leaf count).
  void SetLeaf(int32_t n);
  int32_t GetLeafNumber() const { return leaf_; }

  uint32_t GetCount() const;
  void SetCount(uint32_t count);
  bool GetIsInUse() const;
  bool GetIsFree() const;
  void SetTag(const char* tag);
  // Zeros the whole leaf (its count too) and gives it the tag.
  void Clear(const char* tag);
  // The leaf's first byte: the tag, the count, then the slots.
  unsigned char* GetBytes() const;
  unsigned char* GetSlot(uint32_t i) const;

  // Lower bound: the position of the first record whose key is not below the key (c when none); equal
  // says whether that record's key is the key. The scratch record receives the probes. lastFirst tries
  // the last record before the halving (the place of keys that arrive in ascending order).
  uint32_t FindRecord(const ZdBTreeKey& key, ZdFileRecord& scratch, bool& equal, bool lastFirst);
  // The same among the first c records, without reading the count; loaded: LoadSearch(c) ran.
  uint32_t FindRecordAmong(uint32_t c, const ZdBTreeKey& key, ZdFileRecord& scratch, bool& equal, bool lastFirst,
                           bool loaded = false);
  // Asks the memory for the header and the first records a search of about expected records will read.
  void PrefetchSearch(uint32_t expected, bool lastFirst) const;
  // The same for a lookup, by reading the header and those records.
  void LoadSearch(uint32_t expected) const;
  // Whether the key lies past the key of the last record (false for an empty leaf).
  bool IsPastLast(const ZdBTreeKey& key, ZdFileRecord& scratch);
  void ReadRecord(uint32_t i, ZdFileRecord& record) const;
  void InsertRecord(uint32_t i, const ZdFileRecord& record);
  void DeleteRecord(uint32_t i, ZdFileRecord& record);
  // Raw forms for moves between leaves: an image in, an image out.
  void InsertImage(uint32_t i, const unsigned char* image);
  void RemoveImage(uint32_t i);
  // Appends other's records to this leaf and empties other.
  void Merge(PADLeaf& other);
  // Moves the upper half of the records to the empty leaf other.
  void Split(PADLeaf& other);

private:
  static int32_t Offset(const PADClusteredProvider& provider, int32_t n);
  int Compare(uint32_t i, const ZdBTreeKey& key, ZdFileRecord& scratch);
  void Prefetch(uint32_t i) const;
  void PrefetchProbes(uint32_t lo, uint32_t hi, int levels) const;

  PADClusteredProvider& provider_;
  ZdFileView view_;
  uint32_t recordLength_;
  int32_t leaf_ = 0;
};

class PADClusteredProvider : public ZdLeafProvider {
public:
  static constexpr int32_t kVersion = 530;
  static constexpr int32_t kLeafSize = 8192;

  // Opens the data file (with ZDIO_OPEN_CREATE: creates it, one zero leaf long) for the records of which
  // record is a model, keyed on the given fields. A record that does not fit twice into a leaf is refused.
  // Opening an existing file, the leaf degree, size, free head and count come from the index header
  // (ReadDerived).
  PADClusteredProvider(const char* dataFileName, int32_t openFlags, const ZdVector<uint16_t>& keyFields,
                       const ZdFileRecord& record, int32_t leafSize);
  ~PADClusteredProvider() override;

  void ReadDerived(int32_t version, const unsigned char* p, size_t available) override;
  void StoreDerived(unsigned char* p, size_t available) override;
  uint32_t DeleteFromLeaf(ZdFileRecord* out, const ZdLeafEntrySelector& selector) override;
  void DeleteFromLeaf(ZdFileRecord* out, uint32_t position, const ZdLeafEntrySelector& selector) override;
  void DumpKey(const unsigned char* key, ZdString& text) override;
  void ExtractKey(const ZdFileRecord& record, unsigned char* buffer) override;
  void Flush() override;
  uint32_t GetLeafDegree() const override { return degree_; }
  int32_t GetKeyLength() const override { return keyLength_; }
  uint32_t GetNumberOfRecordsInLeaf(const ZdLeafEntrySelector& selector) override;
  const char* GetProviderType() const override { return "PAD Clustered Leaf Provider"; }
  int32_t GetProviderVersion() const override { return kVersion; }
  uint32_t GetRecordFromLeaf(ZdFileRecord& out, const ZdLeafEntrySelector& selector) override;
  void GetRecordFromLeaf(ZdFileRecord& out, uint32_t position, const ZdBTreeNodeEntry& it) override;
  uint32_t CheckLeaf(int32_t leaf, const unsigned char* low, const unsigned char* high) override;
  void CreateFirstLeaf(ZdBTreeNodeEntry& it) override;
  uint32_t InsertIntoLeaf(const ZdFileRecord& record, const ZdLeafEntrySelector& selector) override;
  bool TakeHeaderChange() override;
  void Close() override;
  const char* GetFileName() const override { return mapping_->GetFileName(); }
  int32_t GetLeafSize() const override { return leafSize_; }
  void SetJournal(ZdLeafJournal* journal) override { journal_ = journal; }
  void PrepareForRepair() override { repairing_ = true; }
  void RestoreLeafBytes(int32_t leaf, uint32_t offset, const unsigned char* bytes, uint32_t length) override;
  void RestoreLeaf(int32_t leaf, const unsigned char* bytes, uint32_t length) override;
  void RestoreLeafCount(int32_t count) override;
  std::vector<ZdLeafSummary> RecoverLeaves(std::vector<unsigned char>& keys) override;
  bool FollowGrowth() override;
  void TidyEnd() override;

  int32_t GetLeafCount() const override { return leafCount_; }
  int32_t GetFreeLeafHead() const { return freeLeafHead_; }
  uint32_t GetRecordLength() const { return recordLength_; }
  const ZdVector<uint16_t>& GetKeyFields() const { return keyFields_; }
  ZdFileMapping& GetMapping() { return *mapping_; }
  bool GetIsReadOnly() const { return mapping_->GetIsReadOnly(); }
  bool GetMappingStillNamed() const { return mapping_ && mapping_->GetIsStillNamed(); }
  // The data file's length in bytes.
  int64_t GetFileLength() const { return mapping_->GetFileLength(); }

  // Leaf upkeep, public for the tests of the free list: a fresh leaf (the lowest free one, or a new one
  // at the end of the file) viewed in leaf, count 0; freeing a leaf links it into the free list or cuts
  // the file short.
  int32_t AllocateLeaf(PADLeaf& leaf);
  void FreeLeaf(int32_t n);
  // Cuts the free leaves at the end of the file off and ends the free list below the new leaf count; while
  // readers map the file, lists the last leaf among the free ones instead.
  void ConsolidateFile();

private:
  friend class PADLeaf;

  // Shows leaf n in view, checking that it is a leaf in use with at most 2d records. For a search, the
  // record count the node's offsets give lets the memory fetch the first probes before the check.
  void ViewLeaf(PADLeaf& leaf, int32_t n) const;
  void ViewLeafForSearch(PADLeaf& leaf, const ZdBTreeNodeEntry& it, const ZdBTreeNode& node, bool lastFirst) const;
  ZdBTreeNodeEntry SplitLeafIfFull(const ZdLeafEntrySelector& selector);
  ZdBTreeNodeEntry BalanceForDeletion(const ZdLeafEntrySelector& selector, uint32_t& shift);
  void InsertIntoFreeList(int32_t n);
  void TrimFreeList();
  // Compares the key of a record with key bytes (memcmp order).
  int CompareRecordKey(const ZdFileRecord& record, const unsigned char* key);
  void SetKeyFrom(const ZdFileRecord& record);
  void CheckFreeList();
  PADLeaf& Reader();
  void SetKeySpan();
  // Before a leaf changes: the journal keeps it as the transaction found it.
  void Keep(const PADLeaf& leaf);
  [[noreturn]] void RaiseDamaged(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  std::unique_ptr<ZdFileMapping> mapping_;
  std::unique_ptr<PADLeaf> reader_;
  uint32_t degree_ = 0;
  int32_t keyLength_ = 0;
  int32_t leafCount_ = 0;
  int32_t leafSize_ = 0;
  int32_t freeLeafHead_ = -1;
  std::set<int32_t> freeLeaves_;  // the free-leaf list of the file, in memory
  std::unique_ptr<ZdRecordKey> key_;
  ZdRecordKeyAlpha* alphaKey_ = nullptr;  // key_, when it is a text key
  ZdRecordKeyBinary* binaryKey_ = nullptr;  // key_, when it is a binary key
  bool plainText_ = false;                  // the key is the text of one field
  bool textInPlace_ = false;                // plainText_ of a text field that scratch_ can peek at
  int16_t textField_ = 0;
  // textInPlace_ for a PAD record's text key of at most 8 bytes: the search compares it as one word.
  bool shortText_ = false;
  uint32_t textOffset_ = 0;  // where the text lies in an image
  uint32_t textLimit_ = 0;   // how many of its bytes count
  std::unique_ptr<ZdFileRecord> scratch_;
  ZdVector<uint16_t> keyFields_;
  uint32_t recordLength_ = 0;
  // The leading bytes of an image that its key depends on (R when that cannot be told), and the image
  // a search probe reads them into.
  uint32_t keySpan_ = 0;
  uint32_t probeCopy_ = 0;
  std::vector<unsigned char> probe_;
  bool headerChanged_ = false;
  ZdLeafJournal* journal_ = nullptr;
  bool repairing_ = false;  // the free leaves are rebuilt, not read
};
