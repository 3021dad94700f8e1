// The blobs put into a record and not yet in a commit of its blob file, by field, as the record types that give
// their blobs ids at the store keep them (a copy of the record shares them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdFileRecord.h"

// One blob of a field: waiting for an id (given null), given one in a round not kept yet, or kept by another
// blob file than the record's.
struct ZdWaitingBlob {
  int16_t field;
  std::shared_ptr<const ZdBlob> blob;
  std::shared_ptr<const ZdGivenBlobIds> given;
  int32_t id = 0;

  bool Kept() const { return given && given->GetFate() == ZdGivenBlobIds::Fate::kKept; }
  bool HasId() const { return given && given->GetFate() == ZdGivenBlobIds::Fate::kPending; }
  bool GivenBy(const ZdBlobFile* blobs) const { return given && given->GetGiver() == blobs; }
  // The id in the field was given in a change that was given up.
  bool Void() const { return given && given->GetFate() == ZdGivenBlobIds::Fate::kGivenUp; }
};

// The blob waiting in field n, unless a commit of the record's own blob file kept it (the file holds it then).
inline const ZdBlob* ZdWaitingBlobOf(const std::vector<ZdWaitingBlob>& waiting, int16_t n, const ZdBlobFile* own) {
  for (const ZdWaitingBlob& w : waiting)
    if (w.field == n && !(w.Kept() && w.GivenBy(own))) return w.blob.get();
  return nullptr;
}

// Whether field n holds an id given in a change that was given up.
inline bool ZdWaitingHoldsVoidId(const std::vector<ZdWaitingBlob>& waiting, int16_t n) {
  for (const ZdWaitingBlob& w : waiting)
    if (w.field == n) return w.Void();
  return false;
}

// Every blob the record holds only by an id of its own table is read and held by its bytes, for another file
// object's store (an id names another blob there, or none).
inline void ZdHoldOwnBlobs(const ZdFileRecord& record, std::vector<ZdWaitingBlob>& waiting) {
  for (int16_t n = 0; n < record.GetNumFields(); ++n) {
    if (record.GetFieldType(n) != 'B' || record.GetBLOBIndex(n) <= 0) continue;
    if (std::any_of(waiting.begin(), waiting.end(), [n](const ZdWaitingBlob& w) { return w.field == n; })) continue;
    auto blob = std::make_shared<ZdBlob>();
    record.GetBLOB(n, *blob);
    waiting.push_back({n, std::move(blob), nullptr, 0});
  }
}
