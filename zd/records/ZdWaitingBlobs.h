// The blobs put into a record and not yet in a commit of its blob file, by field, as the record types that give
// their blobs ids at the store keep them (a copy of the record shares them), and the rule by which a store gives
// them ids.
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
  // A round whose blob file is gone was given by none (blobs null: the record's own is gone too).
  bool GivenBy(const ZdBlobFile* blobs) const { return blobs && given && given->GetGiver() == blobs; }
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

// Whether one of the blob fields (the record's own list of them: a record the caller keeps may outlive its file
// object, and with it the field array) holds an id of the record's own blob file.
inline bool ZdHoldsBlobIds(const ZdFileRecord& record, const std::vector<int16_t>& blobFields) {
  return std::any_of(blobFields.begin(), blobFields.end(), [&](int16_t n) { return record.GetBLOBIndex(n) > 0; });
}

// Every blob the record holds only by an id of its own table is read and held by its bytes, for another file
// object's store (an id names another blob there, or none). Refused, naming the table, when the record's file
// object closed its blob file since (read the record again).
inline void ZdHoldOwnBlobs(const ZdFileRecord& record, const std::vector<int16_t>& blobFields,
                           std::vector<ZdWaitingBlob>& waiting) {
  for (const int16_t n : blobFields) {
    if (record.GetBLOBIndex(n) <= 0) continue;
    if (std::any_of(waiting.begin(), waiting.end(), [n](const ZdWaitingBlob& w) { return w.field == n; })) continue;
    auto blob = std::make_shared<ZdBlob>();
    record.GetBLOB(n, *blob);
    waiting.push_back({n, std::move(blob), nullptr, 0});
  }
}

// For a record file's store, under its writer's lock: gives every blob waiting in the record to blobs, each at
// count 0, and puts its id into its field (storeId(field, id); id 0: none); the ids given are added to given as
// they are given. ownIdsHold: blobs is the record's own blob file, and an id a commit of it kept still names the
// record's blob there (such a blob is the blob file's now, and waits no longer); otherwise every blob the record
// holds by an id of its own is read first and given a fresh id with its bytes. A blob whose id blobs gave in its
// round under way keeps it (the record is stored again in that change); any other takes a fresh id: one whose
// change was given up, and one whose id another blob file gave or kept, which names another blob here, or none.
template <class StoreId>
void ZdGiveWaitingBlobs(const ZdFileRecord& record, const std::vector<int16_t>& blobFields,
                        std::vector<ZdWaitingBlob>& waiting, ZdBlobFile& blobs, bool ownIdsHold,
                        std::vector<int32_t>& given, StoreId&& storeId) {
  if (ownIdsHold)
    std::erase_if(waiting, [&](const ZdWaitingBlob& w) { return w.Kept() && w.GivenBy(&blobs); });
  else
    ZdHoldOwnBlobs(record, blobFields, waiting);
  const std::shared_ptr<const ZdGivenBlobIds> underWay = blobs.GetGivenIds();
  for (ZdWaitingBlob& w : waiting) {
    if (w.given && w.given == underWay) continue;
    w.given.reset();
    w.id = 0;
    storeId(w.field, 0);
    const int32_t id = blobs.AddBlob(w.blob);
    given.push_back(id);
    storeId(w.field, id);
    w.id = id;
    w.given = blobs.GetGivenIds();
  }
}

// The store that ZdGiveWaitingBlobs gave ids for failed: the blobs given them (ids in given) wait again, their
// fields without an id (storeId(field, 0)). The caller frees the ids.
template <class StoreId>
void ZdTakeWaitingBlobsBack(std::vector<ZdWaitingBlob>& waiting, const std::vector<int32_t>& given,
                            StoreId&& storeId) noexcept {
  for (ZdWaitingBlob& w : waiting) {
    if (w.id <= 0 || std::find(given.begin(), given.end(), w.id) == given.end()) continue;
    storeId(w.field, 0);
    w.given.reset();
    w.id = 0;
  }
}
