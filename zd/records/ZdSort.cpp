// External merge sort: run files, replacement selection, k-way merging, the sort itself, and the wrapper
// through which a record file sorts itself.
#include "ZdSort.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "ZdAlloc.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFieldType.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdProgress.h"
#include "ZdRecordKey.h"
#include "ZdStream.h"
#include "ZdTransaction.h"

namespace {
constexpr char kSortClass[] = "ZdSort";
constexpr char kBuilderClass[] = "ZdSortRunBuilder";
constexpr char kMergerClass[] = "ZdSortRunConsolidator";
constexpr char kIOClass[] = "ZdSortIOWrapper";
constexpr char kFileWrapperClass[] = "ZdSortFileWrapper";
// The prefix given to GetTempFileName for the names of run files.
constexpr char kRunFilePrefix[] = "Ktsrt";
// The smallest heap that both the run builder and the sort accept.
constexpr int32_t kMinimumHeap = 4;
// The cache each run file gets at the least; files_ times this is the smallest cache a sort takes.
constexpr uint32_t kMinimumFileCache = 8192;
constexpr int32_t kProgressInterval = 1000;
// The most characters formatted into a progress action text.
constexpr int32_t kProgressTextLimit = 64;

// The order of two records: by the prefix numbers first when the criterion compares a byte prefix (most
// comparisons end there, without touching the records), else by the criterion itself.
class Order {
public:
  explicit Order(const ZdSortCriterion& criterion)
      : criterion_(criterion), prefixLength_(criterion.GetComparedPrefixLength()) {}

  // The prefix is loaded as a big-endian number, so integer order equals byte order. A prefix
  // length of 3 with bytes 41 42 43 gives 0x4142430000000000, and bytes past the prefix never
  // enter the number.
  uint64_t Prefix(const unsigned char* record) const {
    if (prefixLength_ <= 0) return 0;
    if (prefixLength_ >= 8) return ZdLoadBE64(record);
    unsigned char head[8] = {};
    std::memcpy(head, record, static_cast<size_t>(prefixLength_));
    return ZdLoadBE64(head);
  }

  // Negative, 0 or positive as a orders before, with or after b.
  int Compare(uint64_t pa, const unsigned char* a, uint64_t pb, const unsigned char* b) const {
    // A prefix length of 0 or more means plain byte order. The 8-byte numbers settle most pairs,
    // and only a longer prefix falls back to memcmp of the bytes after the eighth. A negative
    // length leaves the order to the criterion.
    if (prefixLength_ >= 0) {
      if (pa != pb) return pa < pb ? -1 : 1;
      return prefixLength_ > 8 ? std::memcmp(a + 8, b + 8, static_cast<size_t>(prefixLength_) - 8) : 0;
    }
    // At most two calls: IsGreater is asked only when IsLess is false, and neither being true
    // means equal.
    if (criterion_.IsLess(a, b)) return -1;
    return criterion_.IsGreater(a, b) ? 1 : 0;
  }

  template <class E>
  bool Less(const E& a, const E& b) const {
    return Compare(a.prefix, a.record, b.prefix, b.record) < 0;
  }
  template <class E>
  bool Greater(const E& a, const E& b) const {
    return Compare(a.prefix, a.record, b.prefix, b.record) > 0;
  }

private:
  const ZdSortCriterion& criterion_;
  int32_t prefixLength_;
};

template <class E>
void SiftUp(std::vector<E>& heap, int32_t i, const Order& order) {
  while (i > 0) {
    const int32_t parent = (i - 1) / 2;
    if (!order.Greater(heap[static_cast<size_t>(parent)], heap[static_cast<size_t>(i)])) break;
    std::swap(heap[static_cast<size_t>(parent)], heap[static_cast<size_t>(i)]);
    i = parent;
  }
}

// Over the first count entries, from the root.
template <class E>
void SiftDown(std::vector<E>& heap, int32_t count, const Order& order) {
  // Each step swaps the entry with whichever child orders before both it and the other child, and
  // stops when no child does. Entries from count on are never looked at.
  int32_t i = 0;
  for (;;) {
    int32_t smallest = i;
    const int32_t left = 2 * i + 1;
    const int32_t right = left + 1;
    if (left < count && order.Less(heap[static_cast<size_t>(left)], heap[static_cast<size_t>(smallest)])) smallest = left;
    if (right < count && order.Less(heap[static_cast<size_t>(right)], heap[static_cast<size_t>(smallest)])) smallest = right;
    if (smallest == i) return;
    std::swap(heap[static_cast<size_t>(i)], heap[static_cast<size_t>(smallest)]);
    i = smallest;
  }
}

// Counts one record written in a phase and, every 1000th, reports it and asks whether to go on.
template <class Raise>
void ProgressCheck(ZdProgressInterface* progress, int32_t& counter, Raise&& raise) {
  // The limit is checked before the increment, so counter never wraps.
  if (counter == INT32_MAX)
    ZdGenerateException("A sort takes at most %d records", kSortClass, static_cast<int>(INT32_MAX));
  ++counter;
  // When ZdProgressStep returns false the phase stops through raise; without a progress interface
  // only the count moves.
  if (progress && counter % kProgressInterval == 0 && !ZdProgressStep(progress, counter)) raise();
}

// Asks for the lines of a record that a later step reads.
void Prefetch(const unsigned char* record) {
  // A GCC/Clang hint with no effect on results: it fetches the first two 64-byte lines of the
  // record, where the prefix and comparisons begin.
  __builtin_prefetch(record);
  __builtin_prefetch(record + 64);
}

unsigned char* AllocateRecords(int64_t records, uint32_t recordLength, const char* className) {
  const int64_t bytes = records * static_cast<int64_t>(recordLength);
  // All records share one block. The size is computed in 64 bits and must be positive and fit
  // ZdAlloc's int32 size, so 5 records of 1 GiB each are refused.
  if (records <= 0 || bytes <= 0 || bytes > INT32_MAX)
    ZdGenerateException("%lld records of %u bytes do not fit one block of memory", className,
                        static_cast<long long>(records), static_cast<unsigned>(recordLength));
  return static_cast<unsigned char*>(ZdAlloc(static_cast<int32_t>(bytes)));
}
}  // namespace

// =========================================================================================================
// ZdSortCKey

ZdSortCKey::ZdSortCKey(int32_t comparedLength) : length_(comparedLength < 0 ? 0 : comparedLength) {}

bool ZdSortCKey::IsEqual(const void* a, const void* b) const {
  // Compares the first length_ bytes. A negative length given to the constructor became 0, which
  // makes every pair equal.
  return std::memcmp(a, b, static_cast<size_t>(length_)) == 0;
}
bool ZdSortCKey::IsLess(const void* a, const void* b) const {
  return std::memcmp(a, b, static_cast<size_t>(length_)) < 0;
}
bool ZdSortCKey::IsGreater(const void* a, const void* b) const {
  return std::memcmp(a, b, static_cast<size_t>(length_)) > 0;
}

// =========================================================================================================
// ZdSortIOWrapper

ZdSortIOWrapper::ZdSortIOWrapper(const char* fileName, uint32_t recordLength, uint32_t cacheBytes, bool create,
                                 bool truncate)
    : recordLength_(recordLength) {
  ZdTraced("ZdSortIOWrapper()", kIOClass, [&] {
    if (recordLength == 0) ZdGenerateException("Records need to have a length; length of zero is illegal", kIOClass);
    if (recordLength > INT32_MAX) ZdGenerateException("Records of %u bytes are too long", kIOClass, recordLength);
    // The file is always opened for both reading and writing, because a run file is written in one
    // pass and read back in the next.
    int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
    if (create) flags |= ZDIO_OPEN_CREATE;
    if (truncate) flags |= ZDIO_OPEN_TRUNCATE;
    stream_.Open(fileName, flags);
    // The buffer size is clamped to INT32_MAX to fit the stream's int32 parameter.
    stream_.SetBufferSize(static_cast<int32_t>(std::min<uint32_t>(cacheBytes, INT32_MAX)));
    // recordsWritten_ starts from the whole records the file already holds.
    recordsWritten_ = GetRecordCount();
  });
}

int32_t ZdSortIOWrapper::GetRecordCount() {
  return ZdTraced("GetRecordCount()", kIOClass, [&] {
    // Integer division drops a trailing partial record.
    const int64_t count = stream_.GetLength() / recordLength_;
    if (count > INT32_MAX)
      ZdGenerateException("\"%s\" holds more than %d records", kIOClass, stream_.GetFileName(), static_cast<int>(INT32_MAX));
    return static_cast<int32_t>(count);
  });
}

void ZdSortIOWrapper::GetNextRecord(void* buffer) {
  ZdTraced("GetNextRecord()", kIOClass, [&] {
    stream_.Read(buffer, static_cast<int32_t>(recordLength_), true);
    ++recordsRead_;
  });
}

void ZdSortIOWrapper::Rewind() {
  ZdTraced("Rewind()", kIOClass, [&] {
    recordsRead_ = 0;
    // Rewinding restarts the read count along with the file position.
    stream_.Seek(0, 0);
  });
}

void ZdSortIOWrapper::PutNextRecord(uint32_t length, const void* buffer) {
  ZdTraced("PutNextRecord()", kIOClass, [&] {
    // Writing stops at INT32_MAX records, so recordsWritten_ never wraps.
    if (recordsWritten_ == INT32_MAX)
      ZdGenerateException("\"%s\" cannot hold more than %d records", kIOClass, stream_.GetFileName(),
                          static_cast<int>(INT32_MAX));
    stream_.Write(buffer, static_cast<int32_t>(length));
    ++recordsWritten_;
  });
}

void ZdSortIOWrapper::Finish() {
  ZdTraced("Finish()", kIOClass, [&] {
    recordsRead_ = 0;
    // Flushing before the seek puts buffered records into the file, so reading from the start sees
    // all of them; this is how a run file switches from being written to being read.
    stream_.Flush();
    stream_.Seek(0, 0);
  });
}

void ZdSortIOWrapper::Clear() {
  ZdTraced("Clear()", kIOClass, [&] {
    // The file and both counters are emptied, ready for the runs of the next pass.
    stream_.Truncate(0);
    stream_.Seek(0, 0);
    recordsWritten_ = 0;
    recordsRead_ = 0;
  });
}

// =========================================================================================================
// ZdSortFileWrapper

ZdSortFileWrapper::ZdSortFileWrapper(ZdFile& file, const ZdVector<uint16_t>& fields) : file_(file), fields_(fields) {
  ZdTraced("ZdSortFileWrapper()", kFileWrapperClass, [&] {
    // The file's current record supplies the field information and the key layout.
    if (!file.GetCurrentRecord()) ZdGenerateException("The file to sort is not open", kFileWrapperClass);
    key_.reset(ZdRecordKey::Extract(*file.GetCurrentRecord(), fields_));
    // Each record handed to the sort is keyLength_ key bytes followed by the record's own buffer.
    keyLength_ = key_->GetComparableKeyLength();
    FindBlankNumbers(*file.GetCurrentRecord());
    record_.reset(file.GetNewRecord());
    // Indexing and listeners are switched off before the indexes are cleared and the transaction
    // begins; Commit and the destructor switch them back on.
    file.SetIndexingState(false);
    file.DeactivateListeners(true);
    try {
      file.ClearIndexes(true);
      transaction_ = file.BeginTransaction(true);
    } catch (...) {
      try {
        file.ActivateListeners(true);
        file.SetIndexingState(true);
      } catch (...) {
        // The failure that stopped the sort is the one to report.
      }
      throw;
    }
  });
}

namespace {
// The key of a blank value of a number type; null for the other types.
std::unique_ptr<ZdRecordKey> BlankNumberKey(char type) {
  // Each number type code gets its key class holding that type's blank constant; any other code
  // yields null and gets no replacement.
  switch (type) {
    case 'N': return std::make_unique<ZdRecordKeyDouble>(ZdBlankNumber);
    case 'I': return std::make_unique<ZdRecordKeyLong>(ZdBlankLong);
    case 'S': return std::make_unique<ZdRecordKeyShort>(ZdBlankShort);
    case 'U': return std::make_unique<ZdRecordKeyUnsignedShort>(ZdBlankUnsignedShort);
    case 'W': return std::make_unique<ZdRecordKeyUnsignedLong>(ZdBlankUnsignedLong);
    case 'L': return std::make_unique<ZdRecordKeyBool>(ZdBlankBoolean);
    default: return nullptr;
  }
}
}  // namespace

void ZdSortFileWrapper::FindBlankNumbers(const ZdFileRecord& record) {
  // A key of several fields holds each field's comparable key in turn (only a key of text or binary fields
  // alone is laid out otherwise, and it has no number in it).
  uint32_t offset = 0;
  // offset tracks where each field's comparable key starts: fields with keys of 8, 4 and 2 bytes
  // start at 0, 8 and 12. Only number fields get an entry, but every field moves the offset.
  for (const uint16_t field : fields_) {
    const int16_t n = static_cast<int16_t>(field);
    const ZdField& info = record.GetFieldInfo(n);
    const std::unique_ptr<ZdRecordKey> part(
        ZdRecordKey::Instantiate(info.GetType(), static_cast<uint16_t>(info.GetLength())));
    if (const std::unique_ptr<ZdRecordKey> blank = BlankNumberKey(info.GetType())) {
      // The blank constant's comparable key is built once here and copied into every record whose
      // field is blank.
      BlankNumber number{n, offset, std::vector<unsigned char>(blank->GetComparableKeyLength())};
      blank->GetComparableKey(number.key.data());
      blankNumbers_.push_back(std::move(number));
    }
    offset += part->GetComparableKeyLength();
  }
  // A layout other than the one assumed: the key is left as the record gives it.
  if (offset != keyLength_) blankNumbers_.clear();
}

void ZdSortFileWrapper::Commit() {
  ZdTraced("Commit()", kFileWrapperClass, [&] {
    // Listeners hear that they are active again before the transaction's end refreshes them.
    file_.ActivateListeners(true);
    // transaction_ is cleared before the transaction ends, so the destructor never ends it a
    // second time, even when EndTransaction throws.
    ZdTransaction* transaction = transaction_;
    transaction_ = nullptr;
    if (transaction) file_.EndTransaction(transaction);
  });
}

// Each restore step has its own try, so one failing step still lets the others run and no
// exception leaves the destructor. A transaction that Commit did not end is ended here.
ZdSortFileWrapper::~ZdSortFileWrapper() {
  // Listeners hear that they are active again before the transaction's end refreshes them.
  try {
    file_.ActivateListeners(true);
  } catch (...) {
  }
  try {
    if (transaction_) file_.EndTransaction(transaction_);
  } catch (...) {
  }
  try {
    file_.SetIndexingState(true);
  } catch (...) {
  }
}

// counter_ is the 1-based number of the last record visited, so reaching N means every record has
// been read.
bool ZdSortFileWrapper::AtEnd() { return counter_ >= file_.GetNumRecords(); }

int32_t ZdSortFileWrapper::GetRecordCount() { return file_.GetNumRecords(); }

uint32_t ZdSortFileWrapper::GetRecordLength() { return record_->GetRecordLength() + keyLength_; }

void ZdSortFileWrapper::GetNextRecord(void* buffer) {
  ZdTraced("GetNextRecord()", kFileWrapperClass, [&] {
    ++counter_;
    file_.GotoRecord(counter_, record_.get());
    key_->SetValue(*record_, fields_);
    // Builds the sort record: the comparable key comes first, with any blank number field's bytes
    // replaced by the blank constant's key, and the record buffer follows the key.
    auto* out = static_cast<unsigned char*>(buffer);
    key_->GetComparableKey(out);
    for (const BlankNumber& number : blankNumbers_)
      if (record_->GetIsBlank(number.field)) std::memcpy(out + number.offset, number.key.data(), number.key.size());
    record_->WriteToBuffer(out + keyLength_);
  });
}

// The length argument is ignored. Only the bytes after the key are read back into the record, and
// the key is dropped.
void ZdSortFileWrapper::PutNextRecord(uint32_t, const void* buffer) {
  ZdTraced("PutNextRecord()", kFileWrapperClass, [&] {
    // counter_ is shared with reading, so each written record goes to the position after the last
    // one visited; writing from record 1 needs counter_ back at 0.
    ++counter_;
    file_.GotoRecord(counter_, record_.get());
    record_->ReadFromBuffer(static_cast<const unsigned char*>(buffer) + keyLength_);
    file_.SaveRecord(transaction_, record_.get());
  });
}

// =========================================================================================================
// ZdSortRunBuilder

ZdSortRunBuilder::ZdSortRunBuilder(int32_t heapRecords, uint32_t recordLength)
    : recordLength_(recordLength), capacity_(heapRecords) {
  ZdTraced("ZdSortRunBuilder()", kBuilderClass, [&] {
    // The run builder needs a heap of at least four records.
    if (heapRecords < kMinimumHeap)
      ZdGenerateException("Asked for a heap size of %d, but must have at least %d elements in the heap", kBuilderClass,
                          static_cast<int>(heapRecords), static_cast<int>(kMinimumHeap));
    VerifyRecordLength(recordLength);
  });
}

ZdSortRunBuilder::~ZdSortRunBuilder() { ZdFree(block_); }

void ZdSortRunBuilder::VerifyRecordLength(uint32_t recordLength) {
  ZdTraced("VerifyRecordLenght()", kBuilderClass, [&] {
    // When the length is unchanged and a block exists, the heap is kept as it is.
    if (block_ && recordLength == recordLength_) return;
    if (recordLength == 0) ZdGenerateException("Record length must be nonzero", kBuilderClass);
    // The block holds capacity_ + 1 records, one for each heap slot plus the spare. The new block
    // is allocated before the old one is freed, so a failed allocation leaves the builder as it
    // was.
    unsigned char* block = AllocateRecords(static_cast<int64_t>(capacity_) + 1, recordLength, kBuilderClass);
    ZdFree(block_);
    block_ = block;
    recordLength_ = recordLength;
    // Slots point into the block at record-length strides; swapping slots swaps these pointers and
    // never record bytes.
    ZdTracedStd("AllocateArray()", kBuilderClass, [&] { heap_.assign(static_cast<size_t>(capacity_), Slot{}); });
    for (int32_t i = 0; i < capacity_; ++i)
      heap_[static_cast<size_t>(i)].record = block_ + static_cast<size_t>(i) * recordLength_;
    spare_ = Slot{0, block_ + static_cast<size_t>(capacity_) * recordLength_};
    held_ = 0;
  });
}

void ZdSortRunBuilder::SetDataSource(ZdSortInput& input, const ZdSortCriterion& criterion) {
  ZdTraced("SetDataSource()", kBuilderClass, [&] {
    VerifyRecordLength(input.GetRecordLength());
    input_ = &input;
    criterion_ = &criterion;
    prefixLength_ = criterion.GetComparedPrefixLength();
    // held_ restarts at 0, so FillHeap overwrites any records left from an earlier source.
    held_ = 0;
    FillHeap();
  });
}

void ZdSortRunBuilder::FillHeap() {
  ZdTraced("FillHeapA()", kBuilderClass, [&] {
    const Order order(*criterion_);
    // Reads until the heap holds capacity_ records or the input ends. Each entry's prefix is
    // computed once and then the entry rises into place.
    while (held_ < capacity_ && !input_->AtEnd()) {
      Slot& slot = heap_[static_cast<size_t>(held_)];
      input_->GetNextRecord(slot.record);
      slot.prefix = order.Prefix(slot.record);
      SiftUp(heap_, held_, order);
      ++held_;
    }
  });
}

void ZdSortRunBuilder::OutputSingleRun(ZdSortOutput& output, ZdProgressInterface* progress, int32_t& counter) {
  ZdTraced("OutputSingleRun()", kBuilderClass, [&] {
    int32_t n = held_;
    // A run needs at least one held record.
    if (n < 1) ZdGenerateException("Cannot output a run with no data", kBuilderClass);
    const Order order(*criterion_);
    auto check = [&] {
      ProgressCheck(progress, counter, [] {
        ZdGenerateSortCanceledException("Build phase of sort halted by user", kBuilderClass);
      });
    };
    // Each record written is replaced by the next one read; one below it waits for the next run, at the
    // end of the heap.
    // The record to write lies anywhere in the heap's block: it is fetched from memory while the next
    // record is read and placed (prefix comparisons seldom touch the records), and written after that.
    while (n > 0 && !input_->AtEnd()) {
      // Each record written counts once toward progress.
      check();
      std::swap(spare_, heap_[0]);
      Slot& root = heap_[0];
      input_->GetNextRecord(root.record);
      root.prefix = order.Prefix(root.record);
      // Example with heap 5, 7, 9: 5 moves to the spare and 3 is read into its slot. 3 orders
      // before 5, so it moves to slot n - 1, outside this run, and the run shrinks before 5 is
      // written. An equal record stays in the run.
      if (order.Greater(spare_, root)) {
        --n;
        std::swap(heap_[0], heap_[static_cast<size_t>(n)]);
      }
      SiftDown(heap_, n, order);
      output.PutNextRecord(recordLength_, spare_.record);
      Prefetch(heap_[0].record);
    }
    // The input has ended: the rest of the run, keeping the records set aside right after it.
    while (n >= 1) {
      check();
      // After the root is written, the run's last entry takes the root's place and the last
      // set-aside entry fills the run's freed end slot. The written slot moves past held_, so the
      // set-aside entries stay contiguous after the run and every buffer stays owned by a slot.
      output.PutNextRecord(recordLength_, heap_[0].record);
      --n;
      const Slot written = heap_[0];
      heap_[0] = heap_[static_cast<size_t>(n)];
      heap_[static_cast<size_t>(n)] = heap_[static_cast<size_t>(held_ - 1)];
      heap_[static_cast<size_t>(held_ - 1)] = written;
      --held_;
      SiftDown(heap_, n, order);
      Prefetch(heap_[0].record);
    }
    // The records set aside are the next run.
    for (int32_t i = 1; i < held_; ++i) SiftUp(heap_, i, order);
  });
}

// =========================================================================================================
// ZdSortRunConsolidator

ZdSortRunConsolidator::ZdSortRunConsolidator(int32_t inputs, uint32_t recordLength)
    : recordLength_(recordLength), capacity_(inputs) {
  ZdTraced("ZdSortRunConsolidator()", kMergerClass, [&] {
    // A merge takes at least two inputs and a nonzero record length.
    if (inputs < 2) ZdGenerateException("Need at least two files to consolidate", kMergerClass);
    if (recordLength == 0) ZdGenerateException("Record length must be nonzero", kMergerClass);
    ZdTraced("AllocateArrays()", kMergerClass, [&] {
      // Same layout as the run builder: one block with a record per input plus the spare.
      block_ = AllocateRecords(static_cast<int64_t>(inputs) + 1, recordLength, kMergerClass);
      ZdTracedStd("AllocateArrays()", kMergerClass, [&] { entries_.assign(static_cast<size_t>(inputs), Entry{}); });
      for (int32_t i = 0; i < inputs; ++i)
        entries_[static_cast<size_t>(i)].record = block_ + static_cast<size_t>(i) * recordLength_;
      spare_ = block_ + static_cast<size_t>(inputs) * recordLength_;
    });
  });
}

ZdSortRunConsolidator::~ZdSortRunConsolidator() { ZdFree(block_); }

void ZdSortRunConsolidator::AddInput(ZdSortIOWrapper& input) {
  ZdTraced("AddInput()", kMergerClass, [&] {
    if (input.GetRecordLength() != recordLength_)
      ZdGenerateException("Input has a record length of \"%d\", but ZdSortRunConsolidator is set for a record length of \"%d\"",
                          kMergerClass, static_cast<int>(input.GetRecordLength()), static_cast<int>(recordLength_));
    if (held_ >= capacity_)
      ZdGenerateException("Consolidator only set up to handle at most %d inputs", kMergerClass, static_cast<int>(capacity_));
    // Entries follow the order in which AddInput was called.
    entries_[static_cast<size_t>(held_++)].input = &input;
  });
}

void ZdSortRunConsolidator::StartMerge(const ZdSortCriterion& criterion) {
  criterion_ = &criterion;
  prefixLength_ = criterion.GetComparedPrefixLength();
  LoadHeap();
  if (held_ > 0) std::memcpy(spare_, entries_[0].record, recordLength_);
}

void ZdSortRunConsolidator::LoadHeap() {
  ZdTraced("LoadHeap()", kMergerClass, [&] {
    const Order order(*criterion_);
    int32_t i = 0;
    while (i < held_) {
      Entry& entry = entries_[static_cast<size_t>(i)];
      // An empty input is swapped behind held_ without advancing i, so the entry swapped into slot
      // i is read next.
      if (entry.input->AtEnd()) {
        // An input without records leaves the heap (its entry and slot go past the end).
        std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(held_ - 1)]);
        --held_;
        continue;
      }
      entry.input->GetNextRecord(entry.record);
      entry.prefix = order.Prefix(entry.record);
      SiftUp(entries_, i, order);
      ++i;
    }
  });
}

bool ZdSortRunConsolidator::LoadNextRecordForRoot(int32_t last) {
  return ZdTraced("LoadNextRecordForRoot()", nullptr, [&] {
    const Order order(*criterion_);
    Entry& root = entries_[0];
    // An exhausted input leaves for good: it moves to slot last and then behind held_. The entry
    // that stood at held_ - 1, waiting for the next run, takes slot last, which the caller's
    // decrement places outside the current run.
    if (root.input->AtEnd()) {
      std::swap(entries_[0], entries_[static_cast<size_t>(last)]);
      std::swap(entries_[static_cast<size_t>(last)], entries_[static_cast<size_t>(held_ - 1)]);
      --held_;
      SiftDown(entries_, last, order);
      return false;
    }
    root.input->GetNextRecord(root.record);
    root.prefix = order.Prefix(root.record);
    // Below the record written last: this input's run has ended; it waits for the next run.
    if (order.Compare(root.prefix, root.record, order.Prefix(spare_), spare_) < 0) {
      std::swap(entries_[0], entries_[static_cast<size_t>(last)]);
      SiftDown(entries_, last, order);
      return false;
    }
    // The record is still in the run, so the heap spans 0..last.
    SiftDown(entries_, last + 1, order);
    return true;
  });
}

void ZdSortRunConsolidator::OutputSingleRun(ZdSortOutput& output, ZdProgressInterface* progress, int32_t& counter) {
  ZdTraced("OutputSingleRun()", kMergerClass, [&] {
    const Order order(*criterion_);
    int32_t last = held_ - 1;
    // last is the final slot of the current run's heap, and the slots after it up to held_ - 1
    // wait for the next run. The run ends when every remaining input has either crossed into its
    // next run or ended.
    while (last >= 0) {
      ProgressCheck(progress, counter, [] {
        ZdGenerateSortCanceledException("Merge phase of sort halted by user", kMergerClass);
      });
      output.PutNextRecord(recordLength_, entries_[0].record);
      // The record written becomes the spare, the one later records of this run are checked against.
      std::swap(entries_[0].record, spare_);
      if (!LoadNextRecordForRoot(last)) --last;
    }
    // The waiting entries form the next run's heap.
    for (int32_t i = 1; i < held_; ++i) SiftUp(entries_, i, order);
  });
}

// =========================================================================================================
// ZdSort

ZdSort::ZdSort(const ZdSortCriterion& criterion, const char* temporaryFolder, int32_t files, int32_t heapRecords,
               uint32_t cacheBytes)
    : criterion_(criterion), folder_(temporaryFolder ? temporaryFolder : ""), files_(files / 2 * 2),
      heapRecords_(heapRecords), cacheBytes_(cacheBytes) {
  ZdTracedStd("ZdSort()", kSortClass, [&] {
    // files_ is files rounded down to an even number: 7 gives 6, so three files are read and three
    // written in each pass, and 1 gives 0, which is refused.
    if (files_ < 2) ZdGenerateException("A sort needs at least two run files; %d is too few", kSortClass, static_cast<int>(files));
    if (heapRecords < kMinimumHeap)
      ZdGenerateException("ZdSort needs to keep more then %u nodes in memory", kSortClass,
                          static_cast<unsigned>(kMinimumHeap - 1));
    // Each run file gets at least 8192 bytes of cache, so 6 files need 49152. A cache of 0 takes
    // that minimum, and a smaller nonzero cache is an error.
    const uint64_t least = static_cast<uint64_t>(files_) * kMinimumFileCache;
    if (least > UINT32_MAX)
      ZdGenerateException("%d run files need more cache than a sort can hold", kSortClass, static_cast<int>(files_));
    if (cacheBytes != 0 && cacheBytes < least)
      ZdGenerateException("Cache must have at least 8KB per file; size of %u for %u files is too small", kSortClass,
                          static_cast<unsigned>(cacheBytes), static_cast<unsigned>(files_));
    if (cacheBytes_ < least) cacheBytes_ = static_cast<uint32_t>(least);
  });
}

ZdSort::~ZdSort() { DeleteRunFiles(); }

std::unique_ptr<ZdSortIOWrapper> ZdSort::NewRunFile() {
  ZdString name;
  try {
    // An empty folder passes null, which asks GetTempFileName for its default folder.
    ZdIOInterface::GetTempFileName(name, folder_.GetLength() ? folder_.GetCString() : nullptr, kRunFilePrefix);
  } catch (ZdException& e) {
    // Said as the sort's: its work folder (given, or the system's) holds its run files.
    const std::string message = e.GetErrorMessage();
    e.SetErrorMessage("The sort could not make a run file in its work folder: %s", message.c_str());
    throw;
  }
  // The name is recorded before the file is opened, so DeleteRunFiles removes it even when opening
  // fails.
  runFileNames_.push_back(name);
  // Each run file gets an equal share of the cache.
  return std::make_unique<ZdSortIOWrapper>(name.GetCString(), recordLength_, cacheBytes_ / static_cast<uint32_t>(files_),
                                           true, true);
}

void ZdSort::DeleteRunFiles() noexcept {
  // Every file is closed before any is deleted, and each step swallows its own failure, so the
  // cleanup reaches every name.
  for (auto& file : runFiles_) {
    try {
      if (file) file->Close();
    } catch (...) {
    }
  }
  runFiles_.clear();
  for (const ZdString& name : runFileNames_) {
    try {
      if (ZdIOInterface::Exists(name.GetCString())) ZdIOInterface::Delete(name.GetCString());
    } catch (...) {
      // A run file that cannot be deleted is not worth a second failure.
    }
  }
  runFileNames_.clear();
}

void ZdSort::Sort(ZdSortInput& input, ZdSortOutput& output, ZdProgressInterface* progress) {
  ZdTraced("Sort()", kSortClass, [&] {
    initialRuns_ = 0;
    mergePasses_ = 0;
    try {
      // An input that is already at its end produces nothing: no run files and no call on the
      // output.
      if (input.AtEnd()) return;
      const int32_t count = input.GetRecordCount();
      // Progress is reported only against a known positive record count; otherwise it is dropped
      // for the whole sort.
      if (progress && count > 0) {
        progress->SetMaximum(count);
        progress->SetMinimum(0);
      } else {
        progress = nullptr;
      }
      recordLength_ = input.GetRecordLength();
      if (recordLength_ == 0) ZdGenerateException("Records need to have a length; length of zero is illegal", kSortClass);
      // The heap holds heapRecords_ + 1 records because of the spare, and it must fit one
      // allocation.
      const int64_t heapBytes = (static_cast<int64_t>(heapRecords_) + 1) * recordLength_;
      if (heapBytes > INT32_MAX)
        ZdGenerateException("A heap of %d records of %u bytes is more than a sort can hold", kSortClass,
                            static_cast<int>(heapRecords_), static_cast<unsigned>(recordLength_));
      ZdTracedStd("Sort()", kSortClass, [&] { runFiles_.reserve(static_cast<size_t>(files_)); });
      // All files_ run files exist before the first record is read.
      for (int32_t i = 0; i < files_; ++i) runFiles_.push_back(NewRunFile());
      initialRuns_ = CreateInitialRuns(input, progress);
      MergeRuns(output, initialRuns_, progress);
      DeleteRunFiles();
      recordLength_ = 0;
    } catch (...) {
      // Run files are removed and recordLength_ reset on success and failure alike.
      DeleteRunFiles();
      recordLength_ = 0;
      throw;
    }
  });
}

int32_t ZdSort::CreateInitialRuns(ZdSortInput& input, ZdProgressInterface* progress) {
  return ZdTraced("CreateInitialRuns()", kSortClass, [&] {
    // The first half of the run files receive the initial runs, and the second half receive each
    // merge pass's output.
    const int32_t half = files_ / 2;
    ZdSortRunBuilder builder(heapRecords_, recordLength_);
    builder.SetDataSource(input, criterion_);
    int32_t runs = 0;
    int32_t counter = 0;
    while (builder.HasData()) {
      if (progress) ZdProgressActionPrintf(progress, kProgressTextLimit, "Creating run %d...", static_cast<int>(runs + 1));
      // Runs go round-robin: with half 3, runs 1..4 go to files 0, 1, 2 and 0.
      builder.OutputSingleRun(*runFiles_[static_cast<size_t>(runs % half)], progress, counter);
      ++runs;
    }
    // The input is rewound once all of it has been read into runs, before anything is written to
    // the output.
    input.Rewind();
    // Finish switches each filled file from writing to reading.
    for (int32_t k = 0; k < half; ++k) runFiles_[static_cast<size_t>(k)]->Finish();
    return runs;
  });
}

void ZdSort::MergeRuns(ZdSortOutput& output, int32_t initialRuns, ZdProgressInterface* progress) {
  ZdTraced("MergeRuns()", kSortClass, [&] {
    const int32_t half = files_ / 2;
    ZdSortRunConsolidator merger(half, recordLength_);
    for (int32_t k = 0; k < half; ++k) merger.AddInput(*runFiles_[static_cast<size_t>(k)]);
    int32_t runs = initialRuns;
    int32_t counter = 0;
    // Example: half 3 and 10 initial runs leave the files holding 4, 3 and 3. One pass merges the
    // i-th run of every file into one, giving at most 4 runs; a second pass gives at most 2, and a
    // single merge then leaves one run.
    while (runs > half) {
      ++mergePasses_;
      if (progress) {
        ZdProgressActionPrintf(progress, kProgressTextLimit, "Merging; pass %d...", static_cast<int>(mergePasses_));
        progress->SetPercent(0);
      }
      // counter restarts for each pass, so progress measures the records of this pass.
      counter = 0;
      merger.StartMerge(criterion_);
      runs = 0;
      // j cycles over the output files half..files_ - 1, and each call writes one merged run.
      for (int32_t j = 0; merger.HasData(); j = (j + 1) % half) {
        merger.OutputSingleRun(*runFiles_[static_cast<size_t>(half + j)], progress, counter);
        ++runs;
      }
      if (progress) progress->SetPercent(100);
      // The inputs are detached, the files just read are emptied, and the halves are swapped, so
      // this pass's outputs become the next pass's inputs and the emptied files become its
      // outputs.
      merger.ClearInputs();
      for (int32_t k = 0; k < half; ++k) {
        runFiles_[static_cast<size_t>(k)]->Clear();
        std::swap(runFiles_[static_cast<size_t>(k)], runFiles_[static_cast<size_t>(half + k)]);
        runFiles_[static_cast<size_t>(k)]->Finish();
        merger.AddInput(*runFiles_[static_cast<size_t>(k)]);
      }
    }
    if (progress) progress->SetStatus("Outputting sorted file...", 0);
    counter = 0;
    merger.StartMerge(criterion_);
    // At most half runs remain, one per file, so one merge gives the sorted whole; anything still
    // left in the merger afterwards raises an exception.
    if (!output.GetWritesOverInput()) {
      merger.OutputSingleRun(output, progress, counter);
      if (merger.HasData())
        ZdGenerateException("Failed to end with single run for %u initial runs", kSortClass,
                            static_cast<unsigned>(initialRuns));
      output.Finish();
      return;
    }
    // The output is the input itself: the last merge goes to a run file of its own, and only a complete
    // sort is written back, without asking whether to stop, so the input is either whole or sorted.
    runFiles_.push_back(NewRunFile());
    ZdSortIOWrapper& sorted = *runFiles_.back();
    merger.OutputSingleRun(sorted, progress, counter);
    if (merger.HasData())
      ZdGenerateException("Failed to end with single run for %u initial runs", kSortClass, static_cast<unsigned>(initialRuns));
    sorted.Finish();
    // The sorted records are copied back one at a time through a buffer one record long.
    std::vector<unsigned char> record(recordLength_);
    while (!sorted.AtEnd()) {
      sorted.GetNextRecord(record.data());
      output.PutNextRecord(recordLength_, record.data());
    }
    output.Finish();
  });
}
