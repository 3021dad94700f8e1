// Secondary indexes against LMDB, side by side on the same keys: a CSV file of 2,000,000 records whose
// indexed field holds (a) distinct random 32-bit integers or (b) 1,000 distinct values.
//   build:   the ZdIndex constructor over the file (records/s), beside the time to read the file alone,
//            against mdb_put of the same (key, record number) pairs in one write transaction (MDB_DUPSORT
//            for (b));
//   insert:  single upkeep inserts (InsertRecord after the last record) against mdb_put, one transaction each;
//   lookup:  exact searches of random present keys (Search) against mdb_get and reading the key's duplicates;
//   appends: 200,000 upkeep inserts after the last record, then a search;
//   deletes: 3,000 upkeep deletions of random records, then a search (which makes the lists current), against
//            mdb_del in one write transaction.
// LMDB runs with MDB_NOSYNC. QUENDA_INDEX_BENCH_RECORDS sets another record count.
// blob build: a blob index over 200 and 2,000 records of about 1.5 KB of random printable text each (some
//            178,000 and 326,000 distinct 3-character windows), filled record by record (InsertText) and
//            then asked its key count, which makes the index whole (records/s).
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CSVFile.h"
#include "ZdBlob.h"
#include "ZdBlobIndex.h"
#include "ZdIndex.h"
#include "ZdSet.h"

namespace {

using namespace bench;

constexpr int32_t kDefaultRecords = 2000000;
constexpr int kLookups = 200000;
constexpr int kInserts = 20;

int32_t RecordCount() { return bench::RecordCount("QUENDA_INDEX_BENCH_RECORDS", kDefaultRecords); }

// One data set: the keys of records 1..N and the CSV file that holds them (field 1, "key").
struct DataSet {
  std::string path;
  std::vector<int32_t> keys;
  bool duplicates;
};

DataSet Generate(const char* name, bool duplicates) {
  DataSet set;
  set.duplicates = duplicates;
  set.path = Folder().file(std::string(name) + ".csv");
  const int32_t n = RecordCount();
  set.keys.resize(static_cast<size_t>(n));
  std::mt19937 random(duplicates ? 7 : 11);
  // Distinct keys: an odd multiplier is a permutation of the 32-bit numbers.
  const uint32_t offset = random();
  for (int32_t i = 0; i < n; ++i)
    set.keys[static_cast<size_t>(i)] = duplicates ? static_cast<int32_t>(random() % 1000)
                                                  : static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u + offset);
  std::ofstream structure(Folder().file(std::string(name) + ".zds"), std::ios::binary);
  structure << "[FileInfo]\r\nTitle=" << name << "\r\n\r\n"
            << "[Field1]\r\nFieldName=id\r\nType=I\r\nLength=11\r\nByteOffset=0\r\n\r\n"
            << "[Field2]\r\nFieldName=key\r\nType=I\r\nLength=11\r\nByteOffset=11\r\n\r\n";
  std::ofstream out(set.path, std::ios::binary);
  std::string line;
  for (int32_t i = 0; i < n; ++i) {
    line = std::to_string(i + 1);
    line += ',';
    line += std::to_string(set.keys[static_cast<size_t>(i)]);
    line += "\r\n";
    out << line;
  }
  return set;
}

const DataSet& Distinct() {
  static const DataSet set = Generate("distinct", false);
  return set;
}

const DataSet& Thousand() {
  static const DataSet set = Generate("thousand", true);
  return set;
}

const DataSet& Pick(const benchmark::State& state) { return state.range(0) == 0 ? Distinct() : Thousand(); }

// The keys of kLookups random records of the set.
std::vector<int32_t> LookupKeys(const DataSet& set) {
  std::mt19937 random(3);
  std::vector<int32_t> probes(kLookups);
  for (int32_t& probe : probes) probe = set.keys[random() % set.keys.size()];
  return probes;
}

std::unique_ptr<CSVFile> OpenFile(const DataSet& set) {
  auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  file->Open(set.path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  return file;
}

void Label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "(a) distinct keys" : "(b) 1000 keys"); }

// ------------------------------------------------------------------------------------------------ ours

void BM_ReadFileAlone(benchmark::State& state) {
  const DataSet& set = Pick(state);
  auto file = OpenFile(set);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  const int32_t n = file->GetNumRecords();
  for (auto _ : state) {
    int64_t sum = 0;
    char raw[16];
    for (int32_t i = 1; i <= n; ++i) {
      file->GotoRecord(i, record.get());
      record->GetField(1, raw, sizeof raw);
      sum += raw[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  Rate(state, n * state.iterations());
  Label(state);
}

void BM_IndexBuild(benchmark::State& state) {
  const DataSet& set = Pick(state);
  auto file = OpenFile(set);
  const int32_t n = file->GetNumRecords();
  for (auto _ : state) {
    ZdIndex index(*file, 1, nullptr);
    benchmark::DoNotOptimize(index.GetNumKeys());
  }
  Rate(state, n * state.iterations());
  Label(state);
}

ZdIndex& BuiltIndex(const benchmark::State& state) {
  static std::unique_ptr<ZdIndex> indexes[2];
  auto& index = indexes[state.range(0)];
  if (!index) {
    auto file = OpenFile(Pick(state));
    index = std::make_unique<ZdIndex>(*file, 1, nullptr);
  }
  return *index;
}

void BM_IndexLookup(benchmark::State& state) {
  const DataSet& set = Pick(state);
  ZdIndex& index = BuiltIndex(state);
  const std::vector<int32_t> probes = LookupKeys(set);
  ZdSet out(index.GetNumRecords());
  int64_t done = 0;
  for (auto _ : state) {
    for (const int32_t& probe : probes) index.Search(&probe, nullptr, out, false);
    done += kLookups;
  }
  benchmark::DoNotOptimize(out.GetNumRecords());
  Rate(state, done, "lookups/s");
  Label(state);
}

void BM_IndexInsert(benchmark::State& state) {
  const DataSet& set = Pick(state);
  ZdIndex& index = BuiltIndex(state);
  std::mt19937 random(5);
  int64_t done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInserts; ++i) {
      const int32_t value = set.keys[random() % set.keys.size()] + (set.duplicates ? 0 : 1);
      index.InsertRecord(index.GetNumRecords() + 1, &value);
    }
    done += kInserts;
  }
  Rate(state, done, "inserts/s");
  Label(state);
}

// Many appends at the end, as a program that adds records with indexing on (the default) keeps its index:
// kAppends InsertRecord calls after the last record, then one search.
constexpr int kAppends = 200000;
// Deletions anywhere: kDeletes DeleteRecord calls of random records, then one search (which makes the
// record lists current again).
constexpr int kDeletes = 3000;

// A fresh index of the set's file takes count changes (change(index, random)), then one search; rate per change.
template <class Change>
void RunUpkeep(benchmark::State& state, uint32_t seed, int count, const char* unit, Change&& change) {
  const DataSet& set = Pick(state);
  std::mt19937 random(seed);
  int64_t done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto file = OpenFile(set);
    auto index = std::make_unique<ZdIndex>(*file, 1, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) change(*index, random);
    ZdSet out(index->GetNumRecords());
    index->Search(&set.keys[0], nullptr, out, false);
    done += count;
  }
  Rate(state, done, unit);
  Label(state);
}

void BM_IndexAppendMany(benchmark::State& state) {
  const bool duplicates = Pick(state).duplicates;
  RunUpkeep(state, 8, kAppends, "appends/s", [&](ZdIndex& index, std::mt19937& random) {
    const int32_t value = duplicates ? static_cast<int32_t>(random() % 1000) : static_cast<int32_t>(random());
    index.InsertRecord(index.GetNumRecords() + 1, &value);
  });
}

void BM_IndexDeleteMany(benchmark::State& state) {
  RunUpkeep(state, 9, kDeletes, "deletes/s", [](ZdIndex& index, std::mt19937& random) {
    index.DeleteRecord(static_cast<int32_t>(random() % static_cast<uint32_t>(index.GetNumRecords())) + 1);
  });
}

// Texts of about 1.5 KB of random printable characters (seeded), one a record.
std::vector<std::string> BlobTexts(int32_t count) {
  std::mt19937 random(13);
  std::vector<std::string> texts(static_cast<size_t>(count));
  for (std::string& text : texts) {
    text.resize(1400 + random() % 200);
    for (char& c : text) c = static_cast<char>(' ' + random() % 95);
  }
  return texts;
}

void BM_BlobIndexBuild(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  const std::vector<std::string> texts = BlobTexts(count);
  std::vector<ZdBlob> blobs;
  blobs.reserve(texts.size());
  for (const std::string& text : texts) blobs.emplace_back(text.data(), static_cast<int32_t>(text.size()));
  int32_t keys = 0;
  for (auto _ : state) {
    ZdBlobIndex index(nullptr, count);
    for (int32_t k = 1; k <= count; ++k) index.InsertText(k, blobs[static_cast<size_t>(k - 1)]);
    keys = index.GetNumKeys();
    benchmark::DoNotOptimize(keys);
  }
  Rate(state, count * state.iterations());
  state.counters["keys"] = keys;
}

// ------------------------------------------------------------------------------------------------ LMDB

#ifdef QUENDA_HAVE_LMDB
// An environment opened without syncing; for keys with duplicates a database of sorted duplicates.
std::unique_ptr<Lmdb> MakeLmdb(const std::string& folder, bool duplicates) {
  return std::make_unique<Lmdb>(folder, MDB_NOSYNC, duplicates ? (MDB_DUPSORT | MDB_INTEGERDUP) : 0);
}

// Keys big-endian with the sign flipped, so LMDB's byte order is the order of the numbers.
void KeyBytes(int32_t value, unsigned char* out) {
  const uint32_t bits = static_cast<uint32_t>(value) ^ 0x80000000u;
  out[0] = static_cast<unsigned char>(bits >> 24);
  out[1] = static_cast<unsigned char>(bits >> 16);
  out[2] = static_cast<unsigned char>(bits >> 8);
  out[3] = static_cast<unsigned char>(bits);
}

void PutAll(Lmdb& db, const DataSet& set) {
  MDB_txn* txn;
  Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
  unsigned char key[4];
  for (size_t i = 0; i < set.keys.size(); ++i) {
    KeyBytes(set.keys[i], key);
    uint32_t record = static_cast<uint32_t>(i + 1);
    MDB_val k{sizeof key, key};
    MDB_val v{sizeof record, &record};
    Check(mdb_put(txn, db.dbi(), &k, &v, 0), "mdb_put");
  }
  Check(mdb_txn_commit(txn), "mdb_txn_commit");
}

void BM_LmdbBuild(benchmark::State& state) {
  const DataSet& set = Pick(state);
  for (auto _ : state) {
    state.PauseTiming();
    auto db = MakeLmdb(Folder().file("lmdb-build"), set.duplicates);
    state.ResumeTiming();
    PutAll(*db, set);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(set.keys.size()) * state.iterations());
  Label(state);
}

Lmdb& FilledLmdb(const benchmark::State& state) {
  static std::unique_ptr<Lmdb> dbs[2];
  auto& db = dbs[state.range(0)];
  if (!db) {
    const DataSet& set = Pick(state);
    db = MakeLmdb(Folder().file("lmdb-" + std::to_string(state.range(0))), set.duplicates);
    PutAll(*db, set);
  }
  return *db;
}

void BM_LmdbLookup(benchmark::State& state) {
  const DataSet& set = Pick(state);
  Lmdb& db = FilledLmdb(state);
  const std::vector<int32_t> probes = LookupKeys(set);
  MDB_txn* txn;
  Check(mdb_txn_begin(db.env(), nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
  MDB_cursor* cursor;
  Check(mdb_cursor_open(txn, db.dbi(), &cursor), "mdb_cursor_open");
  int64_t done = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    for (const int32_t& probe : probes) {
      unsigned char key[4];
      KeyBytes(probe, key);
      MDB_val k{sizeof key, key};
      MDB_val v;
      if (!set.duplicates) {
        Check(mdb_get(txn, db.dbi(), &k, &v), "mdb_get");
        sum += *static_cast<const unsigned char*>(v.mv_data);
        continue;
      }
      // The key's records: every duplicate.
      Check(mdb_cursor_get(cursor, &k, &v, MDB_SET_KEY), "mdb_cursor_get");
      do {
        sum += *static_cast<const unsigned char*>(v.mv_data);
      } while (mdb_cursor_get(cursor, &k, &v, MDB_NEXT_DUP) == MDB_SUCCESS);
    }
    done += kLookups;
  }
  benchmark::DoNotOptimize(sum);
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  Rate(state, done, "lookups/s");
  Label(state);
}

void BM_LmdbDeleteMany(benchmark::State& state) {
  const DataSet& set = Pick(state);
  std::mt19937 random(9);
  int64_t done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = MakeLmdb(Folder().file("lmdb-delete"), set.duplicates);
    PutAll(*db, set);
    state.ResumeTiming();
    MDB_txn* txn;
    Check(mdb_txn_begin(db->env(), nullptr, 0, &txn), "mdb_txn_begin");
    for (int i = 0; i < kDeletes; ++i) {
      const size_t victim = random() % set.keys.size();
      unsigned char key[4];
      KeyBytes(set.keys[victim], key);
      uint32_t record = static_cast<uint32_t>(victim + 1);
      MDB_val k{sizeof key, key};
      MDB_val v{sizeof record, &record};
      // Already deleted by an earlier draw: not found, which is fine.
      mdb_del(txn, db->dbi(), &k, set.duplicates ? &v : nullptr);
    }
    Check(mdb_txn_commit(txn), "mdb_txn_commit");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
    done += kDeletes;
  }
  Rate(state, done, "deletes/s");
  Label(state);
}

void BM_LmdbInsert(benchmark::State& state) {
  const DataSet& set = Pick(state);
  Lmdb& db = FilledLmdb(state);
  std::mt19937 random(5);
  uint32_t next = static_cast<uint32_t>(set.keys.size()) + 1;
  int64_t done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInserts; ++i) {
      const int32_t value = set.keys[random() % set.keys.size()] + (set.duplicates ? 0 : 1);
      unsigned char key[4];
      KeyBytes(value, key);
      MDB_txn* txn;
      Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
      MDB_val k{sizeof key, key};
      MDB_val v{sizeof next, &next};
      Check(mdb_put(txn, db.dbi(), &k, &v, 0), "mdb_put");
      Check(mdb_txn_commit(txn), "mdb_txn_commit");
      ++next;
    }
    done += kInserts;
  }
  Rate(state, done, "inserts/s");
  Label(state);
}
#endif

}  // namespace

BENCHMARK(BM_ReadFileAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IndexBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
#ifdef QUENDA_HAVE_LMDB
BENCHMARK(BM_LmdbBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
BENCHMARK(BM_IndexLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef QUENDA_HAVE_LMDB
BENCHMARK(BM_LmdbLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
BENCHMARK(BM_IndexInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IndexAppendMany)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IndexDeleteMany)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BlobIndexBuild)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
#ifdef QUENDA_HAVE_LMDB
BENCHMARK(BM_LmdbInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LmdbDeleteMany)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
