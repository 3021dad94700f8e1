// The interface between a B+-tree primary index and the store of its records: the tree's lowest nodes
// point at leaves that a leaf provider owns, and the provider finds, inserts and removes records in
// them, splits full leaves and balances short ones. Its part of the index header page is read and
// written here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZdBTreeNode.h"

class ZdFileRecord;
class ZdString;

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
  // Makes the first leaf and stores it as the left child of it (the root's first pair).
  virtual void CreateFirstLeaf(ZdBTreeNodeEntry& it) = 0;
  // Inserts the record in key order and returns its sequence number.
  virtual uint32_t InsertIntoLeaf(const ZdFileRecord& record, const ZdLeafEntrySelector& selector) = 0;

  // True once after the provider's header fields changed since the last call: the index then writes
  // its header page again, so that the page never lags behind the files.
  virtual bool TakeHeaderChange() = 0;
  // Writes every change to the disk and raises when that fails; the provider stays usable.
  virtual void Close() = 0;

  // The common part of the provider header: the type name with its NUL and the 32-bit version, then the
  // derived fields. Read checks name and version.
  void Read(const unsigned char* p, size_t available);
  void Store(unsigned char* p, size_t available);
};
