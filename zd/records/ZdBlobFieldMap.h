// ZdBlobFieldMap: the Blob fields of a record file and the blob ids one record holds in them, which the
// blob file walks to raise or lower reference counts as records are appended, deleted and changed.
#pragma once

#include <cstdint>

#include "ZdVector.h"

class ZdArray;
class ZdFileRecord;

class ZdBlobFieldMap {
public:
  ZdBlobFieldMap() = default;

  // One entry, blob id 0, for each field of type 'B' in the array (ZdField* elements), in field order.
  void RebindMap(const ZdArray& fields);
  // Loads the blob id that the record holds in each mapped field.
  void SetBlobIDs(const ZdFileRecord& record);

  int32_t GetNumBlobFields() const { return static_cast<int32_t>(fieldNumbers_.size()); }
  // Field number and blob id of entry i (0-based); an index outside the entries raises.
  uint16_t GetFieldNumber(int32_t i) const { return fieldNumbers_[i]; }
  int32_t GetBlobID(int32_t i) const { return blobIds_[i]; }

private:
  ZdVector<uint16_t> fieldNumbers_;
  ZdVector<int32_t> blobIds_;  // same length as fieldNumbers_
};
