// ZdTransaction: the one transaction a record file allows at a time; it knows the file that created it and
// carries the hooks through which a change of a record reaches the file's secondary indexes.
#pragma once

#include <cstdint>

class ZdFile;
class ZdFileRecord;
class ZdIndex;

class ZdTransaction {
public:
  // A null file raises "ZdTransaction must know who created it.".
  explicit ZdTransaction(ZdFile* file);
  ZdTransaction(const ZdTransaction&) = delete;
  ZdTransaction& operator=(const ZdTransaction&) = delete;
  virtual ~ZdTransaction() = default;

  ZdFile* GetFile() const { return file_; }

  // From position + 1, the next field with an index count above 0: position becomes its number and its
  // index is returned; past the last field position becomes the field count and the answer is null.
  virtual ZdIndex* GetNextIndex(ZdFile& file, int16_t& position);
  // With apply, every indexed field's index takes the action: 1 (append) or 3 (insert) inserts the
  // record's value as record n, 2 deletes record n, 4 updates record n with the record's value. A text
  // value is taken whole, whatever the field's length.
  virtual void AddAction(ZdFile& file, char code, int32_t n, ZdFileRecord* record, bool apply);
  // Called by the file before each index upkeep: 3 record added, 2 record deleted, 4 record modified.
  virtual void RecordAction(ZdFile& file, char code, int32_t n);

private:
  ZdFile* file_;
};
