/*
 * Checks a record file's blob references against its blob file's descriptor table. A
 * ZdBlobFieldMap is bound to the file's fields, then each record is loaded into one reused record
 * object and the blob ids it holds are tallied per id. Ids the table does not hold are refused. A
 * second pass compares each in-use descriptor's count with its tally and raises on a difference
 * or, when recounting, stores the tally; the table is committed once at the end.
 */
#include "ZdBlobReferences.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdBlobFieldMap.h"
#include "ZdBlobFile.h"
#include "ZdException.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"

bool ZdCheckBlobReferences(ZdFile& file, bool recount) {
  return ZdTraced("ZdCheckBlobReferences()", "ZdFile", [&] {
    ZdBlobFile* blobs = file.GetBlobFile();
    if (!blobs) return false;
    ZdBlobFieldMap map;
    map.RebindMap(file.GetFieldArray());
    if (map.GetNumBlobFields() == 0) return false;

    const int32_t table = blobs->GetNumDescriptors();
    // Indexed directly by id, so slot 0 stays unused; 64-bit so a tally past INT32_MAX does not
    // wrap.
    std::vector<int64_t> references(static_cast<size_t>(table) + 1, 0);
    const std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    const int32_t count = file.GetNumRecords();
    for (int32_t n = 1; n <= count; ++n) {
      file.GotoRecord(n, record.get());
      map.SetBlobIDs(*record);
      for (int32_t i = 0; i < map.GetNumBlobFields(); ++i) {
        const int32_t id = map.GetBlobID(i);
        if (id <= 0) continue;
        // The table bound is tested first, so GetDescriptor is never asked for an id beyond it.
        if (id > table || !blobs->GetDescriptor(id).GetIsInUse())
          ZdGenerateFileException("%s is damaged: record %ld holds BLOB %ld, which its blob file does not hold",
                                  "ZdFile", file.GetFileName(), file.GetFileName(), static_cast<long>(n),
                                  static_cast<long>(id));
        ++references[static_cast<size_t>(id)];
      }
    }
    bool recounted = false;
    // A count set to 0 frees its blob, which may shorten the table: its length is read again each time.
    for (int32_t id = 1; id <= table && id <= blobs->GetNumDescriptors(); ++id) {
      const ZdBlobDescriptor& d = blobs->GetDescriptor(id);
      const int64_t held = references[static_cast<size_t>(id)];
      if (!d.GetIsInUse() || d.GetReferenceCount() == held) continue;
      // A tally too large for a 32-bit count is refused as damage even when recounting.
      if (recount && held <= INT32_MAX) {
        blobs->SetReferenceCount(id, static_cast<int32_t>(held));
        recounted = true;
        continue;
      }
      ZdGenerateFileException("%s is damaged: BLOB %ld counts %ld references, but %lld records hold it", "ZdFile",
                              file.GetFileName(), file.GetFileName(), static_cast<long>(id),
                              static_cast<long>(d.GetReferenceCount()), static_cast<long long>(held));
    }
    if (recounted) blobs->Commit();
    return recounted;
  });
}
