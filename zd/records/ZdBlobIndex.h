// The index of a blob field: every 3-character window of a blob's upper-cased text is a key, and a record is
// listed under each window its blob holds, so a text search narrows the candidates without reading a blob.
#pragma once

#include <cstdint>
#include <memory>

#include "ZdBlobFile.h"
#include "ZdIndex.h"

class ZdBlobIndex : public ZdIndex {
public:
  static constexpr int16_t kWindow = 3;

  // An empty index of 3-character text keys over records records; it owns the blob file SetRecord reads
  // blob ids from. An index filled only through InsertText (as a record file fills its own) needs none.
  ZdBlobIndex(std::unique_ptr<ZdBlobFile> blobFile, int32_t records);
  ~ZdBlobIndex() override;

  // value points to the blob id (32-bit) that record n holds; every window of that blob's text (up to its
  // first zero byte or its end) lists record n. An id of 0 or below adds nothing; an id with no blob file
  // to read it from fails. Returns -1.
  int32_t SetRecord(int32_t n, const void* value) override;
  // Lists record n under every window of a blob value's text, wherever the value is kept (in the blob
  // file or inline in the record, as ZdFileRecord::GetBLOB reads it). An empty value adds nothing. The
  // windows of the records listed one after another are sorted in together when the index is next read, so
  // a build over many records sorts once rather than inserting each new key.
  void InsertText(int32_t n, const ZdBlob& blob);
  // Replaces out with the records whose blobs hold every window of the text that is a key; a text shorter
  // than a window selects every record. Only equality searches: high must be null.
  void Search(const void* low, const void* high, ZdSet& out, bool alternateOrder) override;

  // Null when the index was made without a blob file.
  ZdBlobFile* GetBlobFile() { return blobFile_.get(); }

private:
  std::unique_ptr<ZdBlobFile> blobFile_;
};
