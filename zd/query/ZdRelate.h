// ZdRelate carries a record set of one file of a relate tree to another file of it: step by step along the
// tree path, each source record's key value is read from its field's index and the records of the next file
// that hold the same value are found through theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdArray.h"
#include "ZdException.h"
#include "ZdFileListener.h"

class ZdFile;
class ZdIndex;
class ZdProgressInterface;
class ZdRelateNode;
class ZdRelateTree;
class ZdSet;

// A relate that the user cancelled (level 3).
class ZdRelateCanceledException : public ZdCanceledException {
public:
  ZdRelateCanceledException(va_list args, const char* format, const char* className);
  ZdRelateCanceledException(const ZdRelateCanceledException& other) = default;
};

[[noreturn]] void ZdGenerateRelateCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));

// One side of one step of a relate: the key fields of a node's file on the step, the key value of the record
// read last, and the records of the file taking part (the relate set).
class ZdRelateKey : public ZdFileListener {
public:
  explicit ZdRelateKey(ZdRelateNode* node);
  ZdRelateKey(const ZdRelateKey&) = delete;
  ZdRelateKey& operator=(const ZdRelateKey&) = delete;
  ~ZdRelateKey() override;

  void FLDestroy(ZdFile& file) override;
  void FLOpen(ZdFile& file) override;
  void FLRefresh(ZdFile& file) override;
  void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                       ZdFileRecord* newRecord) override;

  // The node's file, an empty relate set over its records (the node's set must cover them), no key fields.
  void Init(ZdRelateNode* node);
  // The key fields of node's file on the step between node and other: the parent fields of other's relation
  // when node is other's parent, else node's own relate fields. Their indexes get their inverse index.
  void SetupFields(ZdRelateNode* node, ZdRelateNode* other);
  // Reads record n's key value; the records sharing it leave the relate set (they need no lookup of their
  // own), unless the key has one field and record n alone holds the value.
  void GetUniqueKey(int32_t n);
  // Adds the records whose key equals the source key's value to the relate set.
  void SelectMatchingRecords(const ZdRelateKey& source);
  ZdSet* GetSelectionSet();
  const char* GetTableName() const;
  int32_t GetNumKeyFields() const { return static_cast<int32_t>(indexes_.size()); }

private:
  void Listen(ZdFile* file);
  void StopListening() noexcept;
  void ResetSets(int32_t records, bool relateToo);
  // The key value of field i as read by GetUniqueKey, and its size in bytes.
  const unsigned char* KeyValue(int32_t i) const { return keyBuffer_.data() + offsets_[static_cast<size_t>(i)]; }
  uint32_t KeySize(int32_t i) const { return sizes_[static_cast<size_t>(i)]; }

  ZdIndex* singleIndex_ = nullptr;
  ZdFile* file_ = nullptr;
  ZdArray keyFields_{static_cast<int16_t>(sizeof(uint16_t))};
  std::vector<ZdIndex*> indexes_;
  // One place per key field, each as long as that field's raw key value.
  std::vector<unsigned char> keyBuffer_;
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> sizes_;
  // A source's value copied to this key's own length for a lookup, zero-filled behind it.
  std::vector<unsigned char> probe_;
  std::unique_ptr<ZdSet> relateSet_;
  std::unique_ptr<ZdSet> scratchSet_;
  std::unique_ptr<ZdSet> matchesSet_;
};

class ZdRelate {
public:
  explicit ZdRelate(ZdRelateTree* tree) : tree_(tree) {}
  virtual ~ZdRelate() = default;

  // The records of target related to the source records (sourceSet, or source's selection when null; only
  // record number when it is not 0) are added to targetSet (target's selection when null, which is then
  // recounted), or with andFlag intersected with it. A file related to itself gets a copy of the source set.
  void Relate(ZdFile* source, ZdFile* target, ZdSet* sourceSet, ZdSet* targetSet, uint32_t recordNumber,
              bool andFlag, ZdProgressInterface* progress);
  // One step: every record of the source key's relate set (or recordNumber alone) to the target key.
  void RelateOneFile(ZdRelateKey* sourceKey, ZdRelateKey* targetKey, uint32_t recordNumber,
                     ZdProgressInterface* progress);

private:
  ZdRelateTree* tree_;
};
