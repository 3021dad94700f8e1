// Relating record sets between the files of a relate tree through their fields' indexes.
#include "ZdRelate.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <limits>

#include "ZdFile.h"
#include "ZdIndex.h"
#include "ZdProgress.h"
#include "ZdRelateTree.h"
#include "ZdSet.h"
#include "ZdStream.h"

namespace {
constexpr char kRelateClass[] = "ZdRelate";
constexpr char kKeyClass[] = "ZdRelateKey";
constexpr int32_t kProgressTextLimit = 64;
constexpr int32_t kProgressInterval = 500;

// Numeric key types by letter ('$' is a Number); 0 for any other type.
char NumericKeyType(char type) {
  switch (type) {
    case 'I':
    case 'W':
    case 'S':
    case 'U':
    case 'N': return type;
    case '$': return 'N';
    default: return 0;
  }
}

// Keys of two numeric types that are not the same type: their raw values are not comparable byte for byte.
bool NumericKeysDiffer(char a, char b) {
  const char x = NumericKeyType(a);
  const char y = NumericKeyType(b);
  return x && y && x != y;
}

template <class T>
bool WriteInteger(double value, unsigned char* out) {
  if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
        value <= static_cast<double>(std::numeric_limits<T>::max())) ||
      std::trunc(value) != value)
    return false;
  const T integer = static_cast<T>(value);
  std::memcpy(out, &integer, sizeof integer);
  return true;
}

// The raw key value of type from as a raw value of type to (both numeric): false when no value of type to
// equals it. Every value of the 16- and 32-bit types is exact as a double, so the comparison is by value.
bool ConvertNumericKey(char from, const unsigned char* raw, char to, unsigned char* out) {
  double value = 0;
  switch (NumericKeyType(from)) {
    case 'I': value = ZdLoadRaw<int32_t>(raw); break;
    case 'W': value = ZdLoadRaw<uint32_t>(raw); break;
    case 'S': value = ZdLoadRaw<int16_t>(raw); break;
    case 'U': value = ZdLoadRaw<uint16_t>(raw); break;
    default: value = ZdLoadRaw<double>(raw); break;
  }
  switch (NumericKeyType(to)) {
    case 'I': return WriteInteger<int32_t>(value, out);
    case 'W': return WriteInteger<uint32_t>(value, out);
    case 'S': return WriteInteger<int16_t>(value, out);
    case 'U': return WriteInteger<uint16_t>(value, out);
    default: std::memcpy(out, &value, sizeof value); return true;
  }
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
ZdRelateCanceledException::ZdRelateCanceledException(va_list args, const char* format, const char* className)
    : ZdCanceledException(args, format, className) {}
#pragma GCC diagnostic pop

void ZdGenerateRelateCanceledException(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  // The arguments are consumed while the exception is built, so va_end comes after construction
  // and before the throw, which leaves the function.
  ZdRelateCanceledException e(args, format, className);
  va_end(args);
  throw e;
}

// ======================================================================================================
// ZdRelateKey

ZdRelateKey::ZdRelateKey(ZdRelateNode* node) {
  // Init registers this key as a listener only at its end, but a constructor that throws runs no
  // destructor, so any listening it started is stopped here before the exception goes on.
  try {
    Init(node);
  } catch (ZdException& e) {
    StopListening();
    e.AddCallpath("ZdRelateKey()", kKeyClass, nullptr);
    throw;
  }
}

ZdRelateKey::~ZdRelateKey() { StopListening(); }

// Stopping first keeps a key listening to at most one file; file_ is set only after
// AddActionListener returns, so a failed registration leaves no file to detach from.
void ZdRelateKey::Listen(ZdFile* file) {
  StopListening();
  file->AddActionListener(this);
  file_ = file;
}

// Called from the destructor, so it must not throw; a key with no file does nothing.
void ZdRelateKey::StopListening() noexcept {
  if (!file_) return;
  ZdStopListeningTo(*file_, *this);
  file_ = nullptr;
}

// relateToo clear keeps the relate set, for callers that have already adjusted it and only need
// the other two sets sized to its record count.
void ZdRelateKey::ResetSets(int32_t records, bool relateToo) {
  if (relateToo) relateSet_->Reset(records, false);
  scratchSet_->Reset(records, false);
  matchesSet_->Reset(records, false);
}

void ZdRelateKey::Init(ZdRelateNode* node) {
  ZdTraced("Init()", kKeyClass, [&] {
    ZdFile* file = node->GetFile();
    const int32_t records = file->GetNumRecords();
    // The node's set and the file must cover the same number of records, or the sets built below
    // would not line up with the node's.
    if (node->GetSet()->GetNumRecords() != records) ZdGenerateException("Invalid relate set", kKeyClass);
    // The key starts with no record: only what a step relates to it takes part in the next step, never what
    // an earlier search left in the node's set.
    relateSet_ = std::make_unique<ZdSet>(records);
    scratchSet_ = std::make_unique<ZdSet>(records);
    matchesSet_ = std::make_unique<ZdSet>(records);
    keyFields_.RemoveAllElements();
    indexes_.clear();
    singleIndex_ = nullptr;
    Listen(file);
  });
}

void ZdRelateKey::SetupFields(ZdRelateNode* node, ZdRelateNode* other) {
  ZdTraced("SetupFields()", kKeyClass, [&] {
    ZdFile* file = node->GetFile();
    if (file != file_) Listen(file);
    // When node is other's parent, the relation belongs to other and node's side of it is other's
    // parent fields; otherwise node is the child and uses its own relate fields.
    const bool parentSide = other->GetParent() == node;
    const ZdRelateNode* owner = parentSide ? other : node;
    keyFields_.RemoveAllElements();
    indexes_.clear();
    offsets_.clear();
    sizes_.clear();
    singleIndex_ = nullptr;
    uint32_t offset = 0;
    uint32_t largest = 0;
    // Each field's raw value gets its own place in keyBuffer_: with key lengths 4 and 8 the
    // offsets are 0 and 4, keyBuffer_ is 12 bytes and probe_ is 9.
    for (int16_t i = 0; i < static_cast<int16_t>(owner->GetNumRelations()); ++i) {
      const char* name = parentSide ? owner->GetParentField(i) : owner->GetRelateField(i);
      const uint16_t field = static_cast<uint16_t>(file->GetFieldNumber(name));
      keyFields_.AddElement(&field, -1);
      ZdIndex* index = file->GetIndex(static_cast<int16_t>(field), false);
      index->BuildInverseIndex(nullptr);
      indexes_.push_back(index);
      offsets_.push_back(offset);
      sizes_.push_back(index->GetKeyLength());
      offset += index->GetKeyLength();
      largest = std::max<uint32_t>(largest, index->GetKeyLength());
    }
    keyBuffer_.assign(offset, 0);
    // One byte longer than the longest key, so a value copied at a key's length is always followed
    // by at least one zero byte.
    probe_.assign(static_cast<size_t>(largest) + 1, 0);
    // With one field no intersection is needed, and GetUniqueKey and SelectMatchingRecords take
    // the shorter path.
    if (indexes_.size() == 1) singleIndex_ = indexes_[0];
  });
}

void ZdRelateKey::GetUniqueKey(int32_t n) {
  ZdTraced("GetUniqueKey()", kKeyClass, [&] {
    if (singleIndex_) {
      matchesSet_->ClearAllRecords();
      singleIndex_->GetKey(n, keyBuffer_.data(), matchesSet_.get());
    } else {
      matchesSet_->AllRecords();
      for (int32_t i = 0; i < GetNumKeyFields(); ++i) {
        scratchSet_->ClearAllRecords();
        indexes_[static_cast<size_t>(i)]->GetKey(n, keyBuffer_.data() + offsets_[static_cast<size_t>(i)],
                                                 scratchSet_.get());
        matchesSet_->AndSet(*scratchSet_);
      }
    }
    // Records 3, 7 and 9 sharing a value: reading record 3 removes all three from the relate set,
    // which is the set RelateOneFile walks, so its next step skips 7 and 9. A single-field value
    // held by record n alone leaves the set unchanged.
    if (!singleIndex_ || matchesSet_->GetNumSelected() > 1) relateSet_->RemoveSet(*matchesSet_);
  });
}

void ZdRelateKey::SelectMatchingRecords(const ZdRelateKey& source) {
  ZdTraced("SelectMatchingRecords()", kKeyClass, [&] {
    if (source.GetNumKeyFields() != GetNumKeyFields())
      ZdGenerateException("Keys of %d and %d fields cannot be related", kKeyClass,
                          static_cast<int>(source.GetNumKeyFields()), static_cast<int>(GetNumKeyFields()));
    // Each value is looked up at this key's own length: the source's field may be shorter or longer.
    // Numbers of different types are compared by value; a value the target's type cannot hold matches nothing.
    auto lookup = [&](int32_t i, ZdSet& out) {
      ZdIndex& index = *indexes_[static_cast<size_t>(i)];
      const uint32_t own = index.GetKeyLength();
      // The probe is zeroed for each field, so bytes left over from a longer earlier value cannot
      // end up in this lookup.
      std::fill(probe_.begin(), probe_.end(), 0);
      const char from = source.indexes_[static_cast<size_t>(i)]->GetFieldType();
      if (NumericKeysDiffer(from, index.GetFieldType())) {
        // A failed conversion returns with out empty, so in the multi-field case the intersection
        // becomes empty as well.
        if (!ConvertNumericKey(from, source.KeyValue(i), index.GetFieldType(), probe_.data())) return;
      } else {
        // A 10-byte source value against a 6-byte key gives its first 6 bytes; a 4-byte value
        // gives those 4 followed by zeros.
        std::memcpy(probe_.data(), source.KeyValue(i), std::min(own, source.KeySize(i)));
      }
      index.Search(probe_.data(), nullptr, out, false);
    };
    if (singleIndex_) {
      matchesSet_->ClearAllRecords();
      lookup(0, *matchesSet_);
    } else {
      matchesSet_->AllRecords();
      for (int32_t i = 0; i < GetNumKeyFields(); ++i) {
        scratchSet_->ClearAllRecords();
        lookup(i, *scratchSet_);
        matchesSet_->AndSet(*scratchSet_);
      }
    }
    // OR-ing accumulates the matches of every source record walked in the step.
    relateSet_->OrSet(*matchesSet_);
  });
}

ZdSet* ZdRelateKey::GetSelectionSet() {
  return ZdTraced("GetSelectionSet()", kKeyClass, [&] {
    if (!relateSet_) ZdGenerateException("Selection set is null.", kKeyClass);
    return relateSet_.get();
  });
}

const char* ZdRelateKey::GetTableName() const {
  return ZdTraced("GetTableName()", kKeyClass, [&] {
    if (!file_) ZdGenerateException("Relate key has no file", kKeyClass);
    return file_->GetTableName();
  });
}

// Only the destruction of this key's own file ends the listening.
void ZdRelateKey::FLDestroy(ZdFile& file) {
  ZdTraced("FLDestroy()", kKeyClass, [&] {
    if (&file == file_) StopListening();
  });
}

// Opening or refreshing rebuilds all three sets at the file's current record count, which leaves
// the relate set empty.
void ZdRelateKey::FLOpen(ZdFile& file) {
  ZdTraced("FLOpen()", kKeyClass, [&] { ResetSets(file.GetNumRecords(), true); });
}

void ZdRelateKey::FLRefresh(ZdFile& file) {
  ZdTraced("FLRefresh()", kKeyClass, [&] { ResetSets(file.GetNumRecords(), true); });
}

void ZdRelateKey::FLRecordRemoved(ZdFile&, int32_t n, ZdFileRecord*) {
  ZdTraced("FLRecordRemoved()", kKeyClass, [&] {
    // The relate set is updated first, because its new record count then sizes the other two sets.
    relateSet_->DeleteFromSet(n);
    ResetSets(relateSet_->GetNumRecords(), false);
  });
}

void ZdRelateKey::FLRecordAdded(ZdFile&, int32_t n, ZdFileRecord*) {
  ZdTraced("FLRecordAdded()", kKeyClass, [&] {
    relateSet_->AddToSet(n, false);
    ResetSets(relateSet_->GetNumRecords(), false);
  });
}

void ZdRelateKey::FLRecordChanged(ZdFile&, int32_t oldN, ZdFileRecord*, int32_t newN, ZdFileRecord*) {
  ZdTraced("FLRecordChanged()", kKeyClass, [&] {
    relateSet_->SelectRecord(oldN, false);
    relateSet_->SelectRecord(newN, false);
  });
}

// ======================================================================================================
// ZdRelate

void ZdRelate::RelateOneFile(ZdRelateKey* sourceKey, ZdRelateKey* targetKey, uint32_t recordNumber,
                             ZdProgressInterface* progress) {
  ZdTraced("RelateOneFile(ZdRelateKey *)", kRelateClass, [&] {
    ZdSet& walk = *sourceKey->GetSelectionSet();
    // Record number 0 ends the walk, so a nonzero recordNumber handles that record alone: next is
    // 0 after one pass.
    int32_t record = recordNumber ? static_cast<int32_t>(recordNumber) : walk.GetNextInSet(0);
    const int32_t total = walk.GetNumRecords();
    if (progress) {
      progress->SetActionText("Relating files...");
      ZdProgressDetailPrintf(progress, kProgressTextLimit, "\"%s\" -> \"%s\"", sourceKey->GetTableName(),
                             targetKey->GetTableName());
      progress->SetMinimum(1);
      progress->SetMaximum(total);
      progress->SetPosition(1);
    }
    // Progress is stepped only once the walk reaches a mark: starting at record 1 the mark is 501,
    // and reaching 503 steps the progress and moves the mark to 1003.
    int32_t mark = record + kProgressInterval;
    while (record != 0) {
      sourceKey->GetUniqueKey(record);
      targetKey->SelectMatchingRecords(*sourceKey);
      const int32_t next = recordNumber ? 0 : walk.GetNextInSet(record);
      if (progress && next != 0 && next >= mark) {
        mark = next + kProgressInterval;
        // A false return from the progress step means the user cancelled, and the step stops with
        // the relate-cancelled exception.
        if (!ZdProgressStep(progress, next)) ZdGenerateRelateCanceledException("Relate cancelled by user", kRelateClass);
      }
      record = next;
    }
    if (progress) progress->SetPosition(total);
  });
}

void ZdRelate::Relate(ZdFile* source, ZdFile* target, ZdSet* sourceSet, ZdSet* targetSet, uint32_t recordNumber,
                      bool andFlag, ZdProgressInterface* progress) {
  ZdTraced("Relate()", kRelateClass, [&] {
    if (!source || !target) ZdGenerateException("Invalid (null) parameter", kRelateClass);
    ZdSet& from = sourceSet ? *sourceSet : source->GetSelectionSet();
    ZdSet& to = targetSet ? *targetSet : target->GetSelectionSet();
    // A file related to itself takes no path: the source set is copied into the target set unless
    // both are the same set object.
    if (!(*source != *target)) {
      if (&from != &to) to = from;
      if (!targetSet) target->CheckSystemSet();
      return;
    }
    // The first node on the path is the source's, so the first key's relate set is overwritten
    // with a copy of the source set.
    std::unique_ptr<ZdArray> path(tree_->GetPath(source->GetFileName(), target->GetFileName()));
    ZdRelateNode* node = path->GetValue<ZdRelateNode*>(0);
    auto previous = std::make_unique<ZdRelateKey>(node);
    *previous->GetSelectionSet() = from;
    uint32_t step = recordNumber;
    for (int32_t i = 1; i < path->GetNumElements(); ++i) {
      ZdRelateNode* next = path->GetValue<ZdRelateNode*>(i);
      auto key = std::make_unique<ZdRelateKey>(next);
      // Each key is set up against the other node of the step, so both sides line up field by
      // field for SelectMatchingRecords.
      previous->SetupFields(node, next);
      key->SetupFields(next, node);
      RelateOneFile(previous.get(), key.get(), step, progress);
      ZdSet& related = *key->GetSelectionSet();
      // Single-record mode carries on only while a step relates exactly one record: record 5
      // relating to record 12 makes 12 the next step's record, while two related records set step
      // to 0 and the whole set is walked.
      step = (step != 0 && related.GetNumSelected() == 1) ? static_cast<uint32_t>(related.GetNextInSet(0)) : 0;
      previous = std::move(key);
      node = next;
    }
    ZdSet& related = *previous->GetSelectionSet();
    if (andFlag)
      to.AndSet(related);
    else
      to.OrSet(related);
    // The target's own selection is rechecked only when it was the set changed, not when the
    // caller passed targetSet.
    if (!targetSet) target->CheckSystemSet();
  });
}
