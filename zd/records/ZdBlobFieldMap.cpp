#include "ZdBlobFieldMap.h"

#include "ZdArray.h"
#include "ZdBlobFile.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileRecord.h"

void ZdBlobFieldMap::RebindMap(const ZdArray& fields) {
  ZdTraced("RebindMap()", "ZdBlobFieldMap", [&] {
    fieldNumbers_.clear();
    blobIds_.clear();
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = nullptr;
      fields.GetElement(&field, fields.GetFirstIndex() + i);
      if (field && field->GetType() == 'B') {
        fieldNumbers_.push_back(static_cast<uint16_t>(i));
        blobIds_.push_back(0);
      }
    }
  });
}

void ZdBlobFieldMap::SetBlobIDs(const ZdFileRecord& record) {
  ZdTraced("SetBlobIDs()", "ZdBlobFieldMap", [&] {
    for (size_t i = 0; i < fieldNumbers_.size(); ++i)
      blobIds_[static_cast<int32_t>(i)] = record.GetBLOBIndex(static_cast<int16_t>(fieldNumbers_[static_cast<int32_t>(i)]));
  });
}

// The blob file's walks over a map live here, with the map, so that the blob file itself (a foundation
// unit) does not depend on the record layer.
void ZdBlobFile::IncrementReferenceCounts(const ZdBlobFieldMap& map) {
  ZdTraced("IncrementReferenceCounts()", "ZdBlobFile", [&] {
    for (int32_t i = 0; i < map.GetNumBlobFields(); ++i)
      if (map.GetBlobID(i) > 0) IncrementReferenceCount(map.GetBlobID(i));
  });
}

void ZdBlobFile::DecrementReferenceCounts(const ZdBlobFieldMap& map) {
  ZdTraced("DecrementReferenceCounts()", "ZdBlobFile", [&] {
    for (int32_t i = 0; i < map.GetNumBlobFields(); ++i)
      if (map.GetBlobID(i) > 0) DecrementReferenceCount(map.GetBlobID(i));
  });
}

void ZdBlobFile::ReleaseReferenceCountsLater(const ZdBlobFieldMap& map) {
  ZdTraced("ReleaseReferenceCountsLater()", "ZdBlobFile", [&] {
    // Every id is checked before any is noted, so a refused release notes nothing.
    for (int32_t i = 0; i < map.GetNumBlobFields(); ++i) {
      const int32_t id = map.GetBlobID(i);
      if (id > 0 && (id > GetNumDescriptors() || !GetDescriptor(id).GetIsInUse()))
        ZdGenerateException("Cannot reference an unused BLOB.", "ZdBlobFile");
    }
    for (int32_t i = 0; i < map.GetNumBlobFields(); ++i) ReleaseLater(map.GetBlobID(i));
  });
}
