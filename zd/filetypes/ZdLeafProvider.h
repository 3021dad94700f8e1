// The interface between a B+-tree primary index and the store of its records: the tree's lowest nodes
// point at leaves that a leaf provider owns, and the provider finds, inserts and removes records in
// them, splits full leaves and balances short ones. Its part of the index header page is read and
// written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZdBTreeNode.h"
#include "ZdException.h"

class ZdFileRecord;
class ZdString;

// What the index and its provider find not fitting together in the files they read: a page, a leaf or a
// count that is not what it must be (damage), or a record number past the end. A reader beside a writer
// of the same file meets such things while the writer is in the middle of a change; it looks again
// (ZdBTreeIndex) before it reports them.
class ZdClusteredMismatch : public virtual ZdException {
public:
  ZdClusteredMismatch(const char* message, const char* className) : ZdException("%s", className, ZdErrorLevel, message) {}
};

// What a reader beside a writer is told when the writer's changes kept it from reading the file as one
// commit left it (the message says that the file is being changed by another process).
class ZdClusteredBusy : public virtual ZdException {
public:
  ZdClusteredBusy(const char* message, const char* className) : ZdException("%s", className, ZdErrorLevel, message) {}
};

// Where a provider keeps the leaves a transaction changes, as the transaction found them: before the
// first change of a leaf (in use or free) in a transaction, its bytes are kept, so that the leaves of a
// writer stopped before its commit can be put back as they were committed.
class ZdLeafJournal {
public:
  virtual ~ZdLeafJournal() = default;
  // Keeps leaf n (bytes: its first byte; length: the bytes before the zeros that fill the rest of the
  // leaf) unless the transaction kept it already.
  virtual void KeepLeaf(int32_t leaf, const unsigned char* bytes, uint32_t length) = 0;
};

// What a repair learns of one leaf in use: its number, its record count and the comparable key of its
// first record.
struct ZdLeafSummary {
  int32_t leaf = 0;
  uint32_t count = 0;
  size_t key = 0;  // offset of the first key in the key bytes that come with the summaries
};

class ZdLeafProvider {
public:
  virtual ~ZdLeafProvider() = default;

  // The provider's own header fields, at p (available bytes of the header page from p on).
  virtual void ReadDerived(int32_t version, const unsigned char* p, size_t available) = 0;
  virtual void StoreDerived(unsigned char* p, size_t available) = 0;

  // Removes the record with the selector's key (out: the record it is copied into, or none) and returns
  // its sequence number.
  virtual uint32_t DeleteFromLeaf(ZdFileRecord* out, const ZdLeafEntrySelector& selector) = 0;
  // Removes the record at the 0-based position of the chosen leaf.
  virtual void DeleteFromLeaf(ZdFileRecord* out, uint32_t position, const ZdLeafEntrySelector& selector) = 0;
  // Appends a readable form of the comparable key bytes.
  virtual void DumpKey(const unsigned char* key, ZdString& text) = 0;
  // Writes the comparable key of the record (GetKeyLength bytes).
  virtual void ExtractKey(const ZdFileRecord& record, unsigned char* buffer) = 0;
  // Writes the changes of the leaves to the disk and maps them afresh.
  virtual void Flush() = 0;
  virtual uint32_t GetLeafDegree() const = 0;
  virtual int32_t GetKeyLength() const = 0;
  virtual uint32_t GetNumberOfRecordsInLeaf(const ZdLeafEntrySelector& selector) = 0;
  virtual const char* GetProviderType() const = 0;
  virtual int32_t GetProviderVersion() const = 0;
  // Reads the record with the selector's key into out and returns its sequence number; 0 when absent.
  virtual uint32_t GetRecordFromLeaf(ZdFileRecord& out, const ZdLeafEntrySelector& selector) = 0;
  // Reads the record at the 0-based position of the leaf that is the left child of it.
  virtual void GetRecordFromLeaf(ZdFileRecord& out, uint32_t position, const ZdBTreeNodeEntry& it) = 0;
  // Checks leaf n as the index leads to it: a leaf in use whose records are in strictly ascending key
  // order, none below low nor at or above high (null: no bound); raises naming the leaf otherwise.
  // Returns its record count.
  virtual uint32_t CheckLeaf(int32_t leaf, const unsigned char* low, const unsigned char* high) = 0;
  // Makes the first leaf and stores it as the left child of it (the root's first pair).
  virtual void CreateFirstLeaf(ZdBTreeNodeEntry& it) = 0;
  // Inserts the record in key order and returns its sequence number.
  virtual uint32_t InsertIntoLeaf(const ZdFileRecord& record, const ZdLeafEntrySelector& selector) = 0;

  // True once after the provider's header fields changed since the last call: the index then writes
  // its header page again, so that the page never lags behind the files.
  virtual bool TakeHeaderChange() = 0;
  // Writes every change to the disk and raises when that fails; the provider stays usable.
  virtual void Close() = 0;
  // The data file's name, for messages.
  virtual const char* GetFileName() const = 0;
  virtual int32_t GetLeafSize() const = 0;
  // Where the changes keep the leaves they change (none: they keep nothing).
  virtual void SetJournal(ZdLeafJournal* journal) = 0;
  // The leaves the data file holds, in use and free.
  virtual int32_t GetLeafCount() const = 0;

  // Repair after a stopped writer. RestoreLeafBytes puts kept bytes back into leaf n; RestoreLeaf puts
  // back a leaf kept whole (length bytes, zeros behind them). RestoreLeafCount
  // makes the data file count leaves long at least (the leaves it adds are zeros) and zeros the leaves
  // from count on, which RecoverLeaves then frees. RecoverLeaves takes the leaves that hold records as the truth: it checks that each holds its records in key
  // order and that their key ranges do not overlap (raising when they do), makes every other leaf free
  // (the list, the tags, the file's end) and returns the leaves in use in key order, with their first
  // keys in keys (at least one leaf: an empty file keeps leaf 0).
  // Called before the header is read when a repair follows: the free leaves are not checked then.
  virtual void PrepareForRepair() = 0;
  virtual void RestoreLeafBytes(int32_t leaf, uint32_t offset, const unsigned char* bytes, uint32_t length) = 0;
  virtual void RestoreLeaf(int32_t leaf, const unsigned char* bytes, uint32_t length) = 0;
  virtual void RestoreLeafCount(int32_t count) = 0;
  virtual std::vector<ZdLeafSummary> RecoverLeaves(std::vector<unsigned char>& keys) = 0;

  // For a provider open for reading: maps the data file again when another process made it longer since
  // it was mapped; whether it did. Writers' providers answer false.
  virtual bool FollowGrowth() { return false; }
  // Gives the free leaves at the end of the file back to the system when no reader maps them.
  virtual void TidyEnd() {}

  // The common part of the provider header: the type name with its NUL and the 32-bit version, then the
  // derived fields. Read checks name and version.
  void Read(const unsigned char* p, size_t available);
  void Store(unsigned char* p, size_t available);
};
