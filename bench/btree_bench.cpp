// The B+-tree primary index over the clustered leaf provider against LMDB, side by side on the same keys:
// 100-byte records with an 8-character text key (K = 8, t = 127, d = 40).
//   insert:  2,000,000 inserts in random and in ascending key order, one transaction around them all
//            (BeginUpdates/CommitUpdates; LMDB one write transaction with MDB_NOSYNC), the commit included;
//            and a variant that commits every 10,000 inserts with syncing on both sides;
//   lookup:  1,000,000 random lookups by key (GetRecord against mdb_get, the record copied out on both
//            sides) and by sequence number (ours only: LMDB has no positions);
//   delete:  1,000,000 deletes of random present keys in one transaction.
// File sizes are reported beside the figures. QUENDA_BTREE_BENCH_RECORDS sets another record count.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PADClusteredProvider.h"
#include "ZdArray.h"
#include "ZdBTreeIndex.h"
#include "ZdField.h"
#include "ZdFileRecord.h"
#include "ZdIO.h"

namespace {

using namespace bench;

// QUENDA_BTREE_BENCH_RECORDS replaces this count when it holds a whole number above 0 and below
// INT32_MAX.
constexpr int32_t kDefaultRecords = 2000000;
constexpr size_t kRecordLength = 100;
constexpr size_t kKeyLength = 8;
constexpr int kCommitEvery = 10000;

int32_t RecordCount() { return bench::RecordCount("QUENDA_BTREE_BENCH_RECORDS", kDefaultRecords); }
// Half the records, capped at 1,000,000. For example, 2,000,000 records give 1,000,000 operations
// and 300,000 give 150,000, so Victims never asks for more keys than there are.
int32_t OperationCount() { return std::min<int32_t>(1000000, RecordCount() / 2); }

// The benchmark's own record: a text key of 8 characters at 0 and a payload, 100 bytes in all.
class BenchRecord : public ZdFileRecord {
public:
  // The image starts zeroed, so the key's unused bytes are NUL.
  explicit BenchRecord(const ZdArray& fields) : ZdFileRecord(fields, nullptr) { std::memset(image_, 0, sizeof image_); }
  ZdFileRecord* Clone() const override { return new BenchRecord(*this); }
  void Clear() override { std::memset(image_, 0, sizeof image_); }
  // No field of this record is ever blank.
  bool GetIsBlank(int16_t) const override { return false; }
  uint32_t GetRecordLength() const override { return kRecordLength; }
  void ReadFromBuffer(const void* raw) override { std::memcpy(image_, raw, kRecordLength); }
  void WriteToBuffer(void* raw) const override { std::memcpy(raw, image_, kRecordLength); }
  void GetAlpha(int16_t, char* buffer, uint32_t length, bool) const override {
    // At most the 8 key bytes are copied, and at most length - 1 so the terminator fits. With
    // length 5, four characters and a NUL are written.
    const size_t n = std::min<size_t>(kKeyLength, length - 1);
    std::memcpy(buffer, image_, n);
    buffer[n] = '\0';
  }
  // The key as GetAlpha gives it, read where it lies in an image: searches compare it there.
  const char* PeekAlpha(const void* image, int16_t, uint32_t length, size_t& count) const override {
    const char* text = static_cast<const char*>(image);
    // The count stops at the first NUL within the 8 bytes, so a shorter key padded with zeros
    // compares by its text alone.
    count = strnlen(text, std::min<size_t>(kKeyLength, length));
    return text;
  }
  void PutAlpha(int16_t, const char* text) override {
    // The key bytes are zeroed before the copy, so a text under 8 characters leaves NUL padding,
    // which PeekAlpha's strnlen stops at.
    std::memset(image_, 0, kKeyLength);
    std::memcpy(image_, text, strnlen(text, kKeyLength));
  }
  // Exactly 8 key bytes are copied, so key must point at 8 readable characters. The payload's low
  // byte fills bytes 8 to 99, and then its 4 bytes overwrite bytes 8 to 11. Payload 0x102 gives
  // 0x02 throughout, with the number itself at the start.
  void SetImage(const char* key, uint32_t payload) {
    std::memcpy(image_, key, kKeyLength);
    std::memset(image_ + kKeyLength, static_cast<int>(payload & 0xFF), kRecordLength - kKeyLength);
    std::memcpy(image_ + kKeyLength, &payload, sizeof payload);
  }
  const char* GetImage() const { return image_; }

private:
  char image_[kRecordLength];
};

// The KEY field ('A', 8 bytes at offset 0) is field 0, which keyFields_ and PutAlpha(0, ...) name.
// DATA ('Y') covers the 92 bytes after it.
std::unique_ptr<ZdPointerArray> BenchFields() {
  auto fields = std::make_unique<ZdPointerArray>();
  ZdField* key = new ZdField("KEY", 0, 'A', static_cast<int32_t>(kKeyLength), 0, -1);
  key->SetByteOffset(0);
  fields->AddElement(&key, -1);
  ZdField* data = new ZdField("DATA", 1, 'Y', static_cast<int32_t>(kRecordLength - kKeyLength), 0, -1);
  data->SetByteOffset(static_cast<uint16_t>(kKeyLength));
  fields->AddElement(&data, -1);
  return fields;
}

// The keys: distinct 8-character texts in random order, and the same keys sorted.
const TextKeys& TheKeys() {
  // Built on first use, with the record count read once; every benchmark then shares these keys.
  static const TextKeys keys = MakeTextKeys(RecordCount(), kKeyLength);
  return keys;
}

// Positions into the random keys, all below the record count. Ours and LMDB use the same seed for
// key lookups, so both look up the same keys in the same order.
std::vector<uint32_t> Probes(uint32_t seed) { return bench::Probes(seed, OperationCount(), RecordCount()); }

// ------------------------------------------------------------------------------------------------ ours

// One clustered pair of files with its provider and index.
class Clustered {
public:
  // Members are built in declaration order: fields_ before record_, which takes *fields_, and both
  // paths before provider_ and tree_, which open them. With create the two files are made or
  // truncated, so each insert run starts from empty files. Field 0, the key, is the only key
  // field.
  explicit Clustered(const std::string& name, bool create)
      : fields_(BenchFields()), record_(*fields_), data_(Folder().path() + "/" + name + ".zdf"),
        index_(Folder().path() + "/" + name + ".zdx") {
    keyFields_.push_back(0);
    const int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | (create ? ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE : 0);
    provider_ = std::make_unique<PADClusteredProvider>(data_.c_str(), flags, keyFields_, record_, 8192);
    tree_ = std::make_unique<ZdBTreeIndex>(provider_.get(), index_.c_str(), flags);
  }
  // The tree is closed and released before the provider it was opened on.
  ~Clustered() {
    tree_->Close();
    provider_->Close();
    tree_.reset();
    provider_.reset();
  }
  void Report(benchmark::State& state) const {
    state.counters["zdf MB"] = Megabytes(data_);
    state.counters["zdx MB"] = Megabytes(index_);
  }

  std::unique_ptr<ZdPointerArray> fields_;
  BenchRecord record_;
  ZdVector<uint16_t> keyFields_;
  std::string data_;
  std::string index_;
  std::unique_ptr<PADClusteredProvider> provider_;
  std::unique_ptr<ZdBTreeIndex> tree_;
};

// Inserts every key; commitEvery 0: one transaction around all.
void InsertAll(Clustered& file, const std::vector<std::string>& keys, int commitEvery) {
  // Payloads number the records 0, 1, 2 in the order the keys come. With commitEvery 10000 and
  // 2,000,000 keys, the loop commits 200 times, and the final commit then closes the last, here
  // empty, transaction.
  file.tree_->BeginUpdates();
  uint32_t payload = 0;
  int pending = 0;
  for (const std::string& key : keys) {
    file.record_.SetImage(key.data(), payload++);
    file.tree_->Insert(file.record_);
    if (commitEvery && ++pending == commitEvery) {
      file.tree_->CommitUpdates();
      file.tree_->BeginUpdates();
      pending = 0;
    }
  }
  file.tree_->CommitUpdates();
}

// range(0) 1 picks the ascending keys, and range(1) is the commit interval. Each variant writes
// its own files, named after its order and whether it syncs.
void BM_OursInsert(benchmark::State& state) {
  const bool ascending = state.range(0) == 1;
  const int commitEvery = static_cast<int>(state.range(1));
  const std::vector<std::string>& keys = ascending ? TheKeys().ascending : TheKeys().random;
  const std::string name = std::string(ascending ? "ascending" : "random") + (commitEvery ? "-synced" : "");
  for (auto _ : state) {
    state.PauseTiming();
    // Creating the files and, below, reporting their sizes and closing them are kept out of the
    // timing; the final commit stays inside it.
    auto file = std::make_unique<Clustered>(name, true);
    state.ResumeTiming();
    InsertAll(*file, keys, commitEvery);
    state.PauseTiming();
    file->Report(state);
    file.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations());
  state.SetLabel(std::string(ascending ? "ascending" : "random") + (commitEvery ? ", commit and sync every 10000" : ", one transaction"));
}

// The file the lookups and deletes use: built once by random inserts.
Clustered& Built() {
  // Built once for the program and shared by the key and sequence lookups and the deletes. Because
  // the deletes are registered after the lookups, and each benchmark runs one iteration, the
  // lookups see every key.
  static std::unique_ptr<Clustered> file = [] {
    auto f = std::make_unique<Clustered>("lookup", true);
    InsertAll(*f, TheKeys().random, 0);
    return f;
  }();
  return *file;
}

void BM_OursLookupByKey(benchmark::State& state) {
  Clustered& file = Built();
  const std::vector<uint32_t> probes = Probes(3);
  const auto& keys = TheKeys().random;
  BenchRecord key(*file.fields_), out(*file.fields_);
  int64_t done = 0, found = 0;
  for (auto _ : state) {
    for (uint32_t p : probes) {
      key.PutAlpha(0, keys[p].c_str());
      // GetRecord's nonzero result counts a hit; any miss turns the run into an error below.
      found += file.tree_->GetRecord(key, out) != 0;
    }
    done += static_cast<int64_t>(probes.size());
  }
  if (found != done) state.SkipWithError("a key was not found");
  Rate(state, done, "lookups/s");
}

void BM_OursLookupBySequence(benchmark::State& state) {
  Clustered& file = Built();
  const std::vector<uint32_t> probes = Probes(4);
  BenchRecord out(*file.fields_);
  int64_t done = 0;
  for (auto _ : state) {
    // Sequence numbers start at 1, so the probes 0 to count-1 become 1 to count.
    for (uint32_t p : probes) file.tree_->GetRecord(static_cast<int32_t>(p) + 1, out);
    done += static_cast<int64_t>(probes.size());
  }
  // Reading the last record copied keeps the lookups from being optimised away.
  benchmark::DoNotOptimize(out.GetImage()[0]);
  Rate(state, done, "lookups/s");
}

void BM_OursDelete(benchmark::State& state) {
  Clustered& file = Built();
  // Seed 6 on both sides, so ours and LMDB delete the same keys in the same order. A second
  // iteration would look for keys already gone.
  const std::vector<std::string> victims = Victims(TheKeys().random, OperationCount(), 6);
  BenchRecord key(*file.fields_), out(*file.fields_);
  int64_t done = 0;
  for (auto _ : state) {
    file.tree_->BeginUpdates();
    for (const std::string& victim : victims) {
      key.PutAlpha(0, victim.c_str());
      // The deleted record is handed back into out, as the LMDB side reproduces with its mdb_get.
      file.tree_->Delete(key, &out);
    }
    file.tree_->CommitUpdates();
    done += static_cast<int64_t>(victims.size());
  }
  file.Report(state);
  Rate(state, done, "deletes/s");
}


// ------------------------------------------------------------------------------------------------ LMDB

#ifdef QUENDA_HAVE_LMDB
void LmdbInsertAll(Lmdb& db, const std::vector<std::string>& keys, int commitEvery) {
  // The same record images as ours, so LMDB stores identical 100-byte values under identical
  // 8-byte keys.
  auto fields = BenchFields();
  BenchRecord record(*fields);
  MDB_txn* txn;
  Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
  uint32_t payload = 0;
  int pending = 0;
  for (const std::string& key : keys) {
    record.SetImage(key.data(), payload++);
    MDB_val k{kKeyLength, const_cast<char*>(key.data())};
    MDB_val v{kRecordLength, const_cast<char*>(record.GetImage())};
    Check(mdb_put(txn, db.dbi(), &k, &v, 0), "mdb_put");
    if (commitEvery && ++pending == commitEvery) {
      Check(mdb_txn_commit(txn), "mdb_txn_commit");
      Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
      pending = 0;
    }
  }
  Check(mdb_txn_commit(txn), "mdb_txn_commit");
}

void BM_LmdbInsert(benchmark::State& state) {
  const bool ascending = state.range(0) == 1;
  const int commitEvery = static_cast<int>(state.range(1));
  const std::vector<std::string>& keys = ascending ? TheKeys().ascending : TheKeys().random;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Lmdb>(Folder().file(std::string("lmdb-insert") + (ascending ? "-ascending" : "-random")),
                                     commitEvery ? 0 : MDB_NOSYNC);
    state.ResumeTiming();
    LmdbInsertAll(*db, keys, commitEvery);
    state.PauseTiming();
    state.counters["mdb MB"] = db->Megabytes();
    db.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations());
  state.SetLabel(std::string(ascending ? "ascending" : "random") + (commitEvery ? ", commit and sync every 10000" : ", one transaction, MDB_NOSYNC"));
}

Lmdb& LmdbBuilt() {
  static std::unique_ptr<Lmdb> db = [] {
    auto d = std::make_unique<Lmdb>(Folder().file("lmdb-lookup"), MDB_NOSYNC);
    LmdbInsertAll(*d, TheKeys().random, 0);
    return d;
  }();
  return *db;
}

void BM_LmdbLookupByKey(benchmark::State& state) {
  Lmdb& db = LmdbBuilt();
  const std::vector<uint32_t> probes = Probes(3);
  const auto& keys = TheKeys().random;
  auto fields = BenchFields();
  BenchRecord out(*fields);
  int64_t done = 0, found = 0;
  for (auto _ : state) {
    MDB_txn* txn;
    // One read-only transaction covers a whole pass of probes and is aborted at the end, since
    // nothing was written.
    Check(mdb_txn_begin(db.env(), nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    for (uint32_t p : probes) {
      MDB_val k{kKeyLength, const_cast<char*>(keys[p].data())};
      MDB_val v;
      if (mdb_get(txn, db.dbi(), &k, &v) == MDB_SUCCESS) {
        out.ReadFromBuffer(v.mv_data);
        ++found;
      }
    }
    mdb_txn_abort(txn);
    done += static_cast<int64_t>(probes.size());
  }
  if (found != done) state.SkipWithError("a key was not found");
  Rate(state, done, "lookups/s");
}

void BM_LmdbDelete(benchmark::State& state) {
  Lmdb& db = LmdbBuilt();
  const std::vector<std::string> victims = Victims(TheKeys().random, OperationCount(), 6);
  auto fields = BenchFields();
  BenchRecord out(*fields);
  int64_t done = 0;
  for (auto _ : state) {
    MDB_txn* txn;
    Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
    for (const std::string& victim : victims) {
      MDB_val k{kKeyLength, const_cast<char*>(victim.data())};
      MDB_val v;
      // The deleted record is read out first, as the index hands it back.
      Check(mdb_get(txn, db.dbi(), &k, &v), "mdb_get");
      out.ReadFromBuffer(v.mv_data);
      Check(mdb_del(txn, db.dbi(), &k, nullptr), "mdb_del");
    }
    Check(mdb_txn_commit(txn), "mdb_txn_commit");
    done += static_cast<int64_t>(victims.size());
  }
  state.counters["mdb MB"] = db.Megabytes();
  Rate(state, done, "deletes/s");
}

#endif

void Register() {
  // The three variants: random keys in one transaction, ascending keys in one transaction, and
  // random keys committed every 10,000.
  for (const auto& args : {std::vector<int64_t>{0, 0}, std::vector<int64_t>{1, 0}, std::vector<int64_t>{0, kCommitEvery}}) {
    // One iteration each: a pass already holds millions of operations, and the built files shared
    // by the lookups and deletes must see each pass once.
    benchmark::RegisterBenchmark("BM_OursInsert", BM_OursInsert)->Args(args)->Unit(benchmark::kMillisecond)->Iterations(1);
    LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbInsert", BM_LmdbInsert)->Args(args)->Unit(benchmark::kMillisecond)->Iterations(1));
  }
  benchmark::RegisterBenchmark("BM_OursLookupByKey", BM_OursLookupByKey)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbLookupByKey", BM_LmdbLookupByKey)->Unit(benchmark::kMillisecond)->Iterations(1));
  benchmark::RegisterBenchmark("BM_OursLookupBySequence", BM_OursLookupBySequence)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_OursDelete", BM_OursDelete)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbDelete", BM_LmdbDelete)->Unit(benchmark::kMillisecond)->Iterations(1));
}

// Runs Register during static initialisation, before the benchmark main starts.
const bool kRegistered = (Register(), true);

}  // namespace
