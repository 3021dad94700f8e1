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
//   commits: a table whose 8-character key field is indexed, as fixed-width text (BM_Text...), CSV and
//            compressed binary, as programs keep it (indexing on, the default) and with indexing off:
//            200,000 appends in transactions of 100 and of 10,000,
//            and transactions of one append each to a table of 400,000 records, against LMDB puts of the
//            same shapes with synced commits (QUENDA_INDEX_COMMIT_RECORDS, QUENDA_INDEX_TABLE_RECORDS); the
//            close after the appends, which writes the index file (indexing on), is timed apart ("close ms");
//   open:    opening the fixed-width table of 400,000 records and reading its index file (the first
//            search), the check of that index file alone (seal, check sum, state of the data file), and
//            reading the table's records alone.
// LMDB runs with MDB_NOSYNC but where said. QUENDA_INDEX_BENCH_RECORDS sets another record count.
// blob build: a blob index over 200 and 2,000 records of about 1.5 KB of random printable text each (some
//            178,000 and 326,000 distinct 3-character windows), filled record by record (InsertText) and
//            then asked its key count, which makes the index whole (records/s).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CBFFile.h"
#include "CSVFile.h"
#include "TXDFile.h"
#include "ZdBlob.h"
#include "ZdBlobIndex.h"
#include "ZdIndex.h"
#include "ZdIndexFile.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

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

// ------------------------------------------------------------------------------------ commits by size
namespace {

using namespace bench;

constexpr size_t kTextKeyLength = 8;
constexpr int kOneRecordCommits = 20;

int32_t CommitCount() { return bench::RecordCount("QUENDA_INDEX_COMMIT_RECORDS", 200000); }
int32_t TableCount() { return bench::RecordCount("QUENDA_INDEX_TABLE_RECORDS", 400000); }

const TextKeys& CommitKeys() {
  static const TextKeys keys = MakeTextKeys(CommitCount(), kTextKeyLength);
  return keys;
}

const TextKeys& TableKeys() {
  static const TextKeys keys = MakeTextKeys(TableCount() + 1000 * kOneRecordCommits, kTextKeyLength);
  return keys;
}

// A new, empty fixed-width table: Key A(8), indexed, and N I(10).
std::string CreateTextTable(const std::string& name) {
  const std::string data = Folder().file(name + ".txd");
  std::filesystem::remove(data);
  std::filesystem::remove(Folder().file(name + ".000"));
  std::ofstream(Folder().file(name + ".zds"), std::ios::binary)
      << "[FileInfo]\r\nTitle=" << name << "\r\nNumberOfFields=2\r\nRecordLength=18\r\nUse CR=Y\r\nUse LF=Y\r\n\r\n"
      << "[Field1]\r\nFieldName=Key\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
      << "[Field2]\r\nFieldName=N\r\nType=I\r\nLength=10\r\nByteOffset=8\r\n\r\n";
  std::ofstream(data, std::ios::binary);
  return data;
}

// Appends keys[from, to) in transactions of size records each.
void AppendInTransactions(ZdFile& file, const std::vector<std::string>& keys, size_t from, size_t to, size_t size) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (size_t start = from; start < to; start += size) {
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (size_t i = start; i < std::min(to, start + size); ++i) {
      record->PutAlpha(0, keys[i].c_str());
      record->PutLong(1, static_cast<int32_t>(i + 1));
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
  }
}

std::string IndexingLabel(const std::string& shape, bool indexing) {
  return shape + (indexing ? ", indexing on (default)" : ", indexing off");
}

// The non-clustered types whose commits are measured: the same table as fixed-width text, CSV and compressed
// binary (made from the fixed-width one).
enum TableType { kFixedWidth, kCSV, kCompressedBinary };

const char* TypeName(TableType type) {
  return type == kFixedWidth ? "fixed-width" : type == kCSV ? "CSV" : "compressed binary";
}

// A new, empty table of the type named name; the path of its data file.
std::string CreateTable(TableType type, const std::string& name) {
  if (type == kFixedWidth) return CreateTextTable(name);
  const std::string source = CreateTextTable(name + "-source");
  // A name of its own for each type: tables of one name would share one structure file.
  const std::string table = name + (type == kCSV ? "-csv" : "-cbf");
  const std::string path = Folder().file(table + (type == kCSV ? ".csv" : ".cbf"));
  std::filesystem::remove(path);
  std::filesystem::remove(Folder().file(table + ".000"));
  TXDFile from(source.c_str(), ZDIO_OPEN_READ);
  std::unique_ptr<ZdFile> maker;
  if (type == kCSV)
    maker = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  else
    maker = std::make_unique<CBFFile>();
  maker->CreateFrom(path.c_str(), from, nullptr);
  maker->Close();
  return path;
}

std::unique_ptr<ZdFile> OpenTable(TableType type, const std::string& path) {
  constexpr int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
  if (type == kFixedWidth) return std::make_unique<TXDFile>(path.c_str(), flags);
  if (type == kCompressedBinary) return std::make_unique<CBFFile>(path.c_str(), flags);
  auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  file->Open(path.c_str(), flags, nullptr, nullptr, nullptr);
  return file;
}

// 200,000 appends to a new table in transactions of range(0) records, indexing on (range(1) 1) or off, on the
// type range(2). The close is timed apart ("close ms"): with indexing on it writes the index file of every
// record added (the upkeep the commits left to it).
void BM_Commits(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const bool indexing = state.range(1) == 1;
  const auto type = static_cast<TableType>(state.range(2));
  const std::vector<std::string>& keys = CommitKeys().random;
  double closing = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable(type, "commits");
    std::unique_ptr<ZdFile> file = OpenTable(type, path);
    file->SetIndexingState(indexing);
    state.ResumeTiming();
    AppendInTransactions(*file, keys, 0, keys.size(), size);
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    file.reset();
    closing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations(), "records/s");
  state.counters["close ms"] = closing / static_cast<double>(state.iterations());
  state.SetLabel(std::string(TypeName(type)) + ", " + IndexingLabel("transactions of " + std::to_string(size), indexing));
}

// The table of TableCount() records, built once for each type and indexing state and left open, its index
// loaded (indexing on), as an interactive writer has it.
ZdFile& CommitTable(TableType type, bool indexing) {
  static std::unique_ptr<ZdFile> files[3][2];
  auto& file = files[type][indexing ? 1 : 0];
  if (!file) {
    const std::string path = CreateTable(type, std::string(indexing ? "table-indexed-" : "table-plain-") +
                                                   std::to_string(static_cast<int>(type)));
    file = OpenTable(type, path);
    file->SetIndexingState(indexing);
    AppendInTransactions(*file, TableKeys().random, 0, static_cast<size_t>(TableCount()), 100000);
  }
  return *file;
}

// Transactions of one append each to the table of TableCount() records: indexing on (range(0) 1) or off, on
// the type range(1).
void BM_OneRecordCommit(benchmark::State& state) {
  const bool indexing = state.range(0) == 1;
  const auto type = static_cast<TableType>(state.range(1));
  ZdFile& file = CommitTable(type, indexing);
  static size_t next[3][2] = {};
  size_t& at = next[type][indexing ? 1 : 0];
  if (at == 0) at = static_cast<size_t>(TableCount());
  int64_t done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kOneRecordCommits && at < TableKeys().random.size(); ++i, ++at, ++done)
      AppendInTransactions(file, TableKeys().random, at, at + 1, 1);
  }
  Rate(state, done, "commits/s");
  state.counters["records"] = static_cast<double>(file.GetNumRecords());
  state.SetLabel(std::string(TypeName(type)) + ", " + IndexingLabel("one record a transaction", indexing));
}

// A closed fixed-width table of TableCount() records with its index file written.
const std::string& ClosedTextTable() {
  static const std::string path = [] {
    const std::string p = CreateTextTable("closed");
    TXDFile file(p.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    AppendInTransactions(file, TableKeys().random, 0, static_cast<size_t>(TableCount()), static_cast<size_t>(TableCount()));
    file.Close();
    return p;
  }();
  return path;
}

// Open, one search through the index (which reads the index file), close.
void BM_TextOpenAndSearch(benchmark::State& state) {
  const std::string& path = ClosedTextTable();
  const std::string& probe = TableKeys().random[7];
  int64_t found = 0;
  for (auto _ : state) {
    TXDFile file(path.c_str(), ZDIO_OPEN_READ);
    ZdSet out(file.GetNumRecords());
    file.Search(0, probe.c_str(), nullptr, out, 0, false);
    found += out.GetNumSelected();
    file.Close();
  }
  if (found != state.iterations()) state.SkipWithError("the key was not found");
  state.counters["records"] = TableCount();
  state.SetLabel("open, read the index file, search once");
}

// The check of an index file read at open: the file read, its seal and check sum over its bytes, and the
// data file it is compared with (its state, the field's layout and the content of its records).
void BM_TextIndexFileCheck(benchmark::State& state) {
  const std::string& path = ClosedTextTable();
  const std::string index = Folder().file("closed.000");
  std::ifstream in(index, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int64_t current = 0;
  for (auto _ : state) {
    // A new session each time: the content of the records is read once a session.
    TXDFile file(path.c_str(), ZDIO_OPEN_READ);
    current += file.JudgeIndexFile(0) == ZdIndexFileVerdict::kCurrent;
  }
  if (current != state.iterations()) state.SkipWithError("the index file is not current");
  state.counters["index MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel("open, the index file read and its seal checked against the data file");
}

// Open, read every record, close: what the index file spares.
void BM_TextOpenAndRead(benchmark::State& state) {
  const std::string& path = ClosedTextTable();
  for (auto _ : state) {
    TXDFile file(path.c_str(), ZDIO_OPEN_READ);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    int64_t sum = 0;
    char text[16];
    for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
      file.GotoRecord(r, record.get());
      record->GetAlpha(0, text, sizeof text, false);
      sum += text[0];
    }
    benchmark::DoNotOptimize(sum);
    file.Close();
  }
  state.counters["records"] = TableCount();
  state.SetLabel("open, read every record");
}

#ifdef QUENDA_HAVE_LMDB
constexpr bench::LmdbCommitLoad kLmdbLoad{kTextKeyLength, 0};

void BM_LmdbCommits(benchmark::State& state) { kLmdbLoad.Commits(state, CommitKeys().random); }

void BM_LmdbOneRecordCommit(benchmark::State& state) {
  kLmdbLoad.OneRecordCommits(state, TableKeys().random, static_cast<size_t>(TableCount()), kOneRecordCommits);
}
#endif

void RegisterCommits() {
  const char* const commits[] = {"BM_TextCommits", "BM_CSVCommits", "BM_CBFCommits"};
  const char* const oneRecord[] = {"BM_TextOneRecordCommit", "BM_CSVOneRecordCommit", "BM_CBFOneRecordCommit"};
  for (int64_t size : {100, 10000}) {
    for (int64_t type : {kFixedWidth, kCSV, kCompressedBinary})
      for (int64_t indexing : {0, 1})
        benchmark::RegisterBenchmark(commits[type], BM_Commits)->Args({size, indexing, type})->Unit(benchmark::kMillisecond)->Iterations(1);
    LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbCommits", BM_LmdbCommits)->Arg(size)->Unit(benchmark::kMillisecond)->Iterations(1));
  }
  for (int64_t type : {kFixedWidth, kCSV, kCompressedBinary})
    for (int64_t indexing : {0, 1})
      benchmark::RegisterBenchmark(oneRecord[type], BM_OneRecordCommit)->Args({indexing, type})->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbOneRecordCommit", BM_LmdbOneRecordCommit)->Unit(benchmark::kMillisecond)->Iterations(1));
  benchmark::RegisterBenchmark("BM_TextOpenAndSearch", BM_TextOpenAndSearch)->Unit(benchmark::kMillisecond)->Iterations(10);
  benchmark::RegisterBenchmark("BM_TextIndexFileCheck", BM_TextIndexFileCheck)->Unit(benchmark::kMillisecond)->Iterations(10);
  benchmark::RegisterBenchmark("BM_TextOpenAndRead", BM_TextOpenAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);
}

const bool kCommitsRegistered = (RegisterCommits(), true);

}  // namespace
