// Clustered PAD files through the record-file interface against LMDB, on the same keys: PAD records of
// 99 bytes (an 8-character text key, a Long, a Number and a 78-character text), 2,000,000 of them.
//   append:       AppendRecord in random and in ascending key order inside one transaction (indexing
//                 off), against mdb_put in one write transaction with MDB_NOSYNC;
//   lookup:       GotoRecordByPrimaryKeys of random keys (against mdb_get, the record copied out), and
//                 GotoRecord of random sequence numbers (ours only);
//   remove:       DataRemove of 1,000,000 random keys in one transaction, against mdb_del;
//   CreateFrom:   a clustered copy of the 2,000,000-record file, against LMDB's bulk load of the sorted
//                 keys with MDB_APPEND;
//   open:         opening and closing a file of a tenth as many records, without and with a Blob field
//                 (each record its own 40-byte blob), whose open counts every record's blob references.
// Set beside the B+-tree benchmark (btree_bench), the figures show what the record layer costs.
// QUENDA_PAD_BENCH_RECORDS sets another record count.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ZdBlob.h"
#include "PADFile.h"
#include "ZdArray.h"
#include "ZdField.h"
#include "ZdSearch.h"
#include "ZdTransaction.h"

namespace {

using namespace bench;

constexpr size_t kKeyLength = 8;

int32_t RecordCount() { return bench::RecordCount("QUENDA_PAD_BENCH_RECORDS", 2000000); }
int32_t OperationCount() { return std::min<int32_t>(1000000, RecordCount() / 2); }

// The keys: distinct 8-character texts in random order, and the same keys sorted (those of btree_bench).
const TextKeys& TheKeys() {
  static const TextKeys keys = MakeTextKeys(RecordCount(), kKeyLength);
  return keys;
}

// ------------------------------------------------------------------------------------------------ ours

struct FieldSpec {
  const char* name;
  char type;
  int32_t length;
};

// A new clustered table of these fields, keyed on the first, in the benchmark folder.
std::string CreateTableOf(const std::string& name, std::initializer_list<FieldSpec> specs) {
  const std::string path = Folder().path() + "/" + name + ".zdf";
  PADFileClustered().DeleteFile(path.c_str(), 0, true, true);
  ZdPointerArray fields;
  int16_t i = 0;
  for (const FieldSpec& spec : specs) {
    ZdField* field = new ZdField(spec.name, i++, spec.type, spec.length, 0, -1);
    fields.AddElement(&field, -1);
  }
  PADFileClustered maker;
  maker.PackFields(fields);
  maker.Create(path.c_str(), fields, 1, false);
  return path;
}

std::string CreateTable(const std::string& name) {
  return CreateTableOf(name, {{"KEY", 'A', 8}, {"N", 'I', 4}, {"AMOUNT", 'N', 8}, {"NOTE", 'A', 78}});
}

void Fill(ZdFileRecord& record, const std::string& key, int32_t n) {
  record.PutAlpha(0, key.c_str());
  record.PutLong(1, n);
  record.PutNumber(2, n * 0.5);
  record.PutAlpha(3, "a note of some length that fills most of the field of this record");
}

void AppendAll(PADFileClustered& file, const std::vector<std::string>& keys) {
  file.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  int32_t n = 0;
  for (const std::string& key : keys) {
    Fill(*record, key, ++n);
    file.AppendRecord(transaction, record.get(), false);
  }
  file.EndTransaction(transaction);
}

void BM_PadAppend(benchmark::State& state) {
  const bool ascending = state.range(0) == 1;
  const std::vector<std::string>& keys = ascending ? TheKeys().ascending : TheKeys().random;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable(ascending ? "ascending" : "random");
    auto file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    state.ResumeTiming();
    AppendAll(*file, keys);
    state.PauseTiming();
    state.counters["zdf MB"] = Megabytes(path);
    file.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations(), "records/s");
  state.SetLabel(ascending ? "ascending, one transaction" : "random, one transaction");
}

PADFileClustered& Built() {
  static std::unique_ptr<PADFileClustered> file = [] {
    const std::string path = CreateTable("lookup");
    auto f = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    AppendAll(*f, TheKeys().random);
    return f;
  }();
  return *file;
}

// GotoRecordByPrimaryKeys of keys[p] for every probe p, each record copied out.
void LookUpByKey(benchmark::State& state, PADFileClustered& file, const std::vector<std::string>& keys,
                 const std::vector<uint32_t>& probes) {
  std::unique_ptr<ZdFileRecord> key(file.GetNewRecord()), out(file.GetNewRecord());
  int64_t done = 0, found = 0;
  for (auto _ : state) {
    for (uint32_t p : probes) {
      key->PutAlpha(0, keys[p].c_str());
      found += file.GotoRecordByPrimaryKeys(*key, out.get()) != 0;
    }
    done += static_cast<int64_t>(probes.size());
  }
  if (found != done) state.SkipWithError("a key was not found");
  Rate(state, done, "lookups/s");
}

void BM_PadGotoByKey(benchmark::State& state) {
  LookUpByKey(state, Built(), TheKeys().random, Probes(3, OperationCount(), RecordCount()));
}

void BM_PadGotoRecord(benchmark::State& state) {
  PADFileClustered& file = Built();
  std::mt19937 random(4);
  std::vector<int32_t> probes(static_cast<size_t>(OperationCount()));
  for (int32_t& p : probes) p = static_cast<int32_t>(random() % static_cast<uint32_t>(RecordCount())) + 1;
  std::unique_ptr<ZdFileRecord> out(file.GetNewRecord());
  int64_t done = 0;
  for (auto _ : state) {
    for (int32_t p : probes) file.GotoRecord(p, out.get());
    done += static_cast<int64_t>(probes.size());
  }
  Rate(state, done, "lookups/s");
}

void BM_PadRemove(benchmark::State& state) {
  PADFileClustered& file = Built();
  const std::vector<std::string> victims = Victims(TheKeys().random, OperationCount(), 6);
  std::unique_ptr<ZdFileRecord> key(file.GetNewRecord()), out(file.GetNewRecord());
  int64_t done = 0;
  for (auto _ : state) {
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (const std::string& victim : victims) {
      key->PutAlpha(0, victim.c_str());
      file.DataRemove(key.get(), out.get());
    }
    file.EndTransaction(transaction);
    done += static_cast<int64_t>(victims.size());
  }
  Rate(state, done, "removes/s");
}

void BM_PadCreateFrom(benchmark::State& state) {
  // The source: the full file of ascending appends.
  static std::unique_ptr<PADFileClustered> source = [] {
    const std::string path = CreateTable("source");
    auto f = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    AppendAll(*f, TheKeys().ascending);
    return f;
  }();
  const std::string target = Folder().path() + "/copy.zdf";
  for (auto _ : state) {
    PADFileClustered copy;
    copy.CreateFrom(target.c_str(), *source, nullptr);
    state.PauseTiming();
    state.counters["zdf MB"] = Megabytes(target);
    copy.Close();
    PADFileClustered().DeleteFile(target.c_str(), 0, true, true);
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(RecordCount()) * state.iterations(), "records/s");
}

// ------------------------------------------------------------------------------------------------ LMDB

#ifdef QUENDA_HAVE_LMDB
void PutAll(Lmdb& db, const std::vector<std::string>& keys, unsigned flags) {
  char value[100];
  std::memset(value, 'v', sizeof value);
  MDB_txn* txn;
  Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
  int32_t n = 0;
  for (const std::string& key : keys) {
    std::memcpy(value + kKeyLength, &++n, sizeof n);
    MDB_val k{kKeyLength, const_cast<char*>(key.data())};
    MDB_val v{sizeof value, value};
    Check(mdb_put(txn, db.dbi(), &k, &v, flags), "mdb_put");
  }
  Check(mdb_txn_commit(txn), "mdb_txn_commit");
}

void BM_LmdbPut(benchmark::State& state) {
  const bool ascending = state.range(0) == 1;
  const std::vector<std::string>& keys = ascending ? TheKeys().ascending : TheKeys().random;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Lmdb>(Folder().file(ascending ? "lmdb-ascending" : "lmdb-random"), MDB_NOSYNC);
    state.ResumeTiming();
    PutAll(*db, keys, 0);
    state.PauseTiming();
    state.counters["mdb MB"] = db->Megabytes();
    db.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations(), "records/s");
  state.SetLabel(ascending ? "ascending, one transaction, MDB_NOSYNC" : "random, one transaction, MDB_NOSYNC");
}

Lmdb& LmdbBuilt() {
  static std::unique_ptr<Lmdb> db = [] {
    auto d = std::make_unique<Lmdb>(Folder().file("lmdb-lookup"), MDB_NOSYNC);
    PutAll(*d, TheKeys().random, 0);
    return d;
  }();
  return *db;
}

void BM_LmdbGet(benchmark::State& state) {
  Lmdb& db = LmdbBuilt();
  const std::vector<uint32_t> probes = Probes(3, OperationCount(), RecordCount());
  char out[100];
  int64_t done = 0, found = 0;
  for (auto _ : state) {
    MDB_txn* txn;
    Check(mdb_txn_begin(db.env(), nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    for (uint32_t p : probes) {
      MDB_val k{kKeyLength, const_cast<char*>(TheKeys().random[p].data())};
      MDB_val v;
      if (mdb_get(txn, db.dbi(), &k, &v) == MDB_SUCCESS) {
        std::memcpy(out, v.mv_data, sizeof out);
        ++found;
      }
    }
    mdb_txn_abort(txn);
    done += static_cast<int64_t>(probes.size());
  }
  benchmark::DoNotOptimize(out[0]);
  if (found != done) state.SkipWithError("a key was not found");
  Rate(state, done, "lookups/s");
}

void BM_LmdbDel(benchmark::State& state) {
  Lmdb& db = LmdbBuilt();
  const std::vector<std::string> victims = Victims(TheKeys().random, OperationCount(), 6);
  char out[100];
  int64_t done = 0;
  for (auto _ : state) {
    MDB_txn* txn;
    Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
    for (const std::string& victim : victims) {
      MDB_val k{kKeyLength, const_cast<char*>(victim.data())};
      MDB_val v;
      Check(mdb_get(txn, db.dbi(), &k, &v), "mdb_get");
      std::memcpy(out, v.mv_data, sizeof out);
      Check(mdb_del(txn, db.dbi(), &k, nullptr), "mdb_del");
    }
    Check(mdb_txn_commit(txn), "mdb_txn_commit");
    done += static_cast<int64_t>(victims.size());
  }
  benchmark::DoNotOptimize(out[0]);
  Rate(state, done, "removes/s");
}

void BM_LmdbBulkLoad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Lmdb>(Folder().file("lmdb-bulk"), MDB_NOSYNC);
    state.ResumeTiming();
    PutAll(*db, TheKeys().ascending, MDB_APPEND);
    state.PauseTiming();
    state.counters["mdb MB"] = db->Megabytes();
    db.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(RecordCount()) * state.iterations(), "records/s");
  state.SetLabel("sorted keys, MDB_APPEND");
}
#endif

void Register() {
  for (int64_t ascending : {0, 1}) {
    benchmark::RegisterBenchmark("BM_PadAppend", BM_PadAppend)->Arg(ascending)->Unit(benchmark::kMillisecond)->Iterations(1);
    LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbPut", BM_LmdbPut)->Arg(ascending)->Unit(benchmark::kMillisecond)->Iterations(1));
  }
  benchmark::RegisterBenchmark("BM_PadGotoByKey", BM_PadGotoByKey)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbGet", BM_LmdbGet)->Unit(benchmark::kMillisecond)->Iterations(1));
  benchmark::RegisterBenchmark("BM_PadGotoRecord", BM_PadGotoRecord)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_PadRemove", BM_PadRemove)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbDel", BM_LmdbDel)->Unit(benchmark::kMillisecond)->Iterations(1));
  benchmark::RegisterBenchmark("BM_PadCreateFrom", BM_PadCreateFrom)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbBulkLoad", BM_LmdbBulkLoad)->Unit(benchmark::kMillisecond)->Iterations(1));
}

const bool kRegistered = (Register(), true);

}  // namespace

// ------------------------------------------------------------------------- with indexing on (the default)
// 200,000 random keys appended to a new clustered file in one transaction, as a program that leaves the
// settings alone does it: indexing on, so the key field's secondary index is kept and its index file
// written at the end of the transaction; beside the same with indexing off and beside LMDB. Then exact
// searches of the key field's secondary index (ZdFile::Search) on that file, beside primary-key lookups.
// QUENDA_PAD_INDEXED_RECORDS sets another record count.
namespace {

int32_t IndexedCount() { return bench::RecordCount("QUENDA_PAD_INDEXED_RECORDS", 200000); }

const TextKeys& IndexedKeys() {
  static const TextKeys keys = MakeTextKeys(IndexedCount(), kKeyLength);
  return keys;
}

void AppendWithIndexing(PADFileClustered& file, const std::vector<std::string>& keys, bool indexing) {
  file.SetIndexingState(indexing);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  int32_t n = 0;
  for (const std::string& key : keys) {
    Fill(*record, key, ++n);
    file.AppendRecord(transaction, record.get(), true);
  }
  file.EndTransaction(transaction);
}

void BM_PadAppendIndexing(benchmark::State& state) {
  const bool indexing = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable(indexing ? "indexed" : "unindexed");
    auto file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    state.ResumeTiming();
    AppendWithIndexing(*file, IndexedKeys().random, indexing);
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(IndexedKeys().random.size()) * state.iterations(), "records/s");
  state.SetLabel(indexing ? "random keys, one transaction, indexing on (default)" : "random keys, one transaction, indexing off");
}

PADFileClustered& IndexedBuilt() {
  static std::unique_ptr<PADFileClustered> file = [] {
    const std::string path = CreateTable("indexed-lookup");
    auto f = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    AppendWithIndexing(*f, IndexedKeys().random, true);
    return f;
  }();
  return *file;
}

void BM_PadIndexSearch(benchmark::State& state) {
  PADFileClustered& file = IndexedBuilt();
  const std::vector<uint32_t> probes = Probes(3, IndexedCount(), IndexedCount());
  ZdSet out(file.GetNumRecords());
  int64_t done = 0;
  for (auto _ : state) {
    for (uint32_t p : probes) {
      out.ClearAllRecords();
      file.Search(0, IndexedKeys().random[p].c_str(), nullptr, out, 0, false);
    }
    done += static_cast<int64_t>(probes.size());
  }
  if (out.GetNumSelected() != 1) state.SkipWithError("a key was not found");
  Rate(state, done, "lookups/s");
  state.SetLabel("secondary index of the key field");
}

void BM_PadGotoByKeyIndexed(benchmark::State& state) {
  LookUpByKey(state, IndexedBuilt(), IndexedKeys().random, Probes(3, IndexedCount(), IndexedCount()));
  state.SetLabel("primary key, record copied out");
}

// Query-language searches of that file (ZdSearchFile, replacing the selection): an exact value of the
// indexed key field, answered from its index, and a range of the unindexed N, which reads every record.
// Through the writer's own file object, and through a second object open for reading, which reads the file
// as one commit of its writer.
void BM_PadQuerySearch(benchmark::State& state) {
  const bool reader = state.range(0) == 1;
  const bool scan = state.range(1) == 1;
  PADFileClustered& writer = IndexedBuilt();
  std::unique_ptr<PADFileClustered> second;
  if (reader) second = std::make_unique<PADFileClustered>(writer.GetFileName(), ZDIO_OPEN_READ);
  PADFileClustered& file = reader ? *second : writer;
  const std::vector<uint32_t> probes = Probes(5, scan ? 20 : 2000, IndexedCount());
  int64_t done = 0;
  for (auto _ : state) {
    for (uint32_t p : probes) {
      const std::string statement =
          scan ? "{N} < " + std::to_string(p % 1000) : "{KEY} = \"" + IndexedKeys().random[p] + "\"";
      try {
        ZdSearchFile(&file, statement.c_str(), 0, nullptr);
      } catch (const ZdException& e) {
        state.SkipWithError(e.GetErrorMessage());
        return;
      }
    }
    done += static_cast<int64_t>(probes.size());
  }
  // Text compares without regard to case: a key may find others that differ from it only in case.
  if (!scan && file.GetRecordsInSelection() < 1) state.SkipWithError("a key was not found");
  Rate(state, done, "searches/s");
  state.SetLabel(std::string(scan ? "{N} < n, every record read" : "{KEY} = key, from its index") +
                 (reader ? ", a reader beside the writer" : ", the writer's object"));
}

#ifdef QUENDA_HAVE_LMDB
void BM_LmdbPutIndexedCount(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Lmdb>(Folder().file("lmdb-indexed"), MDB_NOSYNC);
    state.ResumeTiming();
    PutAll(*db, IndexedKeys().random, 0);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(IndexedKeys().random.size()) * state.iterations(), "records/s");
  state.SetLabel("random keys, one transaction, MDB_NOSYNC");
}
#endif

// ------------------------------------------------------------------------------------------- open

// A file of a tenth of the records: KEY A(8), N I(4), and with blobs DOC B(8), each record a blob of its own.
const std::string& OpenTable(bool blobs) {
  static std::string paths[2];
  std::string& path = paths[blobs ? 1 : 0];
  if (!path.empty()) return path;
  path = blobs ? CreateTableOf("open-blobs", {{"KEY", 'A', 8}, {"N", 'I', 4}, {"DOC", 'B', 8}})
               : CreateTableOf("open-plain", {{"KEY", 'A', 8}, {"N", 'I', 4}});
  PADFileClustered file(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  file.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* transaction = file.BeginTransaction(true);
  const std::vector<std::string>& keys = TheKeys().random;
  const size_t count = keys.size() / 10;
  for (size_t n = 0; n < count; ++n) {
    record->PutAlpha(0, keys[n].c_str());
    record->PutLong(1, static_cast<int32_t>(n));
    if (blobs) {
      const std::string text = "the blob of record " + std::to_string(n) + " and some words more";
      record->PutBLOB(2, std::make_unique<ZdBlob>(text.data(), static_cast<uint32_t>(text.size())));
    }
    file.AppendRecord(transaction, record.get(), false);
  }
  file.EndTransaction(transaction);
  file.Close();
  return path;
}

void BM_PadOpen(benchmark::State& state) {
  const bool blobs = state.range(0) == 1;
  const std::string& path = OpenTable(blobs);
  for (auto _ : state) {
    PADFileClustered file(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    file.Close();
  }
  state.counters["records"] = static_cast<double>(TheKeys().random.size() / 10);
  state.SetLabel(blobs ? "with a Blob field" : "without blobs");
}

void RegisterIndexed() {
  for (int64_t blobs : {0, 1})
    benchmark::RegisterBenchmark("BM_PadOpen", BM_PadOpen)->Arg(blobs)->Unit(benchmark::kMillisecond)->Iterations(3);
  for (int64_t indexing : {0, 1})
    benchmark::RegisterBenchmark("BM_PadAppendIndexing", BM_PadAppendIndexing)->Arg(indexing)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbPutIndexedCount", BM_LmdbPutIndexedCount)->Unit(benchmark::kMillisecond)->Iterations(1));
  benchmark::RegisterBenchmark("BM_PadIndexSearch", BM_PadIndexSearch)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_PadGotoByKeyIndexed", BM_PadGotoByKeyIndexed)->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int64_t reader : {0, 1})
    for (int64_t scan : {0, 1})
      benchmark::RegisterBenchmark("BM_PadQuerySearch", BM_PadQuerySearch)->Args({reader, scan})->Unit(benchmark::kMillisecond)->Iterations(1);
}

const bool kIndexedRegistered = (RegisterIndexed(), true);

}  // namespace

// ------------------------------------------------------------------------------------ commits by size
// What a commit costs as the table grows, with indexing on (the default: the key field's secondary index
// kept) and off:
//   commits:    200,000 random keys appended to a new file in transactions of 100 and of 10,000 records,
//               against LMDB with the same transactions (synced commits, as ours are);
//   one record: a transaction that appends one record to a table of 400,000 records, again and again,
//               against an LMDB put of one record into a database of 400,000;
//   appends outside a transaction: 2,000 random keys appended to a new file, each call a commit of its own,
//               and the same appends in one transaction.
// QUENDA_PAD_COMMIT_RECORDS and QUENDA_PAD_TABLE_RECORDS set other counts.
namespace {

int32_t CommitCount() { return bench::RecordCount("QUENDA_PAD_COMMIT_RECORDS", 200000); }
int32_t TableCount() { return bench::RecordCount("QUENDA_PAD_TABLE_RECORDS", 400000); }
constexpr int kOneRecordCommits = 20;

const TextKeys& CommitKeys() {
  static const TextKeys keys = MakeTextKeys(CommitCount(), kKeyLength);
  return keys;
}

const TextKeys& TableKeys() {
  // One key more than the table holds for each commit of the one-record benchmark.
  static const TextKeys keys = MakeTextKeys(TableCount() + 1000 * kOneRecordCommits, kKeyLength);
  return keys;
}

// Appends keys[from, to) in transactions of size records each; indexing as set on the file.
void AppendInTransactions(PADFileClustered& file, const std::vector<std::string>& keys, size_t from, size_t to,
                          size_t size) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (size_t start = from; start < to; start += size) {
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (size_t i = start; i < std::min(to, start + size); ++i) {
      Fill(*record, keys[i], static_cast<int32_t>(i + 1));
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
  }
}

void BM_PadCommits(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const bool indexing = state.range(1) == 1;
  const std::vector<std::string>& keys = CommitKeys().random;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable("commits");
    auto file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    file->SetIndexingState(indexing);
    if (indexing) file->LoadIndexes();
    state.ResumeTiming();
    AppendInTransactions(*file, keys, 0, keys.size(), size);
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations(), "records/s");
  state.SetLabel(std::string("transactions of ") + std::to_string(size) + (indexing ? ", indexing on (default)" : ", indexing off"));
}

// The table of TableCount() records, built once for each indexing state and left open with its indexes
// loaded, as an interactive writer has it.
PADFileClustered& CommitTable(bool indexing) {
  static std::unique_ptr<PADFileClustered> files[2];
  auto& file = files[indexing ? 1 : 0];
  if (!file) {
    const std::string path = CreateTable(indexing ? "table-indexed" : "table-plain");
    file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    file->SetIndexingState(indexing);
    AppendInTransactions(*file, TableKeys().random, 0, static_cast<size_t>(TableCount()), 100000);
    if (indexing) file->LoadIndexes();
  }
  return *file;
}

void BM_PadOneRecordCommit(benchmark::State& state) {
  const bool indexing = state.range(0) == 1;
  PADFileClustered& file = CommitTable(indexing);
  static size_t next[2] = {static_cast<size_t>(TableCount()), static_cast<size_t>(TableCount())};
  size_t& at = next[indexing ? 1 : 0];
  int64_t done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kOneRecordCommits && at < TableKeys().random.size(); ++i, ++at, ++done)
      AppendInTransactions(file, TableKeys().random, at, at + 1, 1);
  }
  Rate(state, done, "commits/s");
  state.counters["records"] = static_cast<double>(file.GetNumRecords());
  state.SetLabel(indexing ? "one record a transaction, indexing on (default)" : "one record a transaction, indexing off");
}

// Appends made outside a transaction: each is a commit of its own (the files put on the disk before the call
// returns), so this measures one commit per record, the price of a bulk load made without a transaction;
// BM_PadAppendsInATransaction makes the same appends in one transaction, the way bulk work is meant to be
// done. Both into a new table, indexing off, the close included. QUENDA_PAD_OUTSIDE_RECORDS sets the count.
int32_t OutsideCount() { return bench::RecordCount("QUENDA_PAD_OUTSIDE_RECORDS", 2000); }

void AppendsInto(benchmark::State& state, bool inATransaction) {
  const std::vector<std::string>& all = CommitKeys().random;
  const std::vector<std::string> keys(all.begin(), all.begin() + std::min<size_t>(OutsideCount(), all.size()));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable("outside");
    auto file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    file->SetIndexingState(false);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    state.ResumeTiming();
    ZdTransaction* transaction = inATransaction ? file->BeginTransaction(true) : nullptr;
    int32_t n = 0;
    for (const std::string& key : keys) {
      Fill(*record, key, ++n);
      file->DataAppend(record.get());
    }
    if (transaction) file->EndTransaction(transaction);
    file->Close();
    state.PauseTiming();
    record.reset();
    file.reset();
    state.ResumeTiming();
  }
  Rate(state, static_cast<int64_t>(keys.size()) * state.iterations(), "records/s");
  state.SetLabel(inATransaction ? "one transaction" : "outside a transaction, a commit each");
}

void BM_PadAppendsOutsideATransaction(benchmark::State& state) { AppendsInto(state, false); }
void BM_PadAppendsInATransaction(benchmark::State& state) { AppendsInto(state, true); }

#ifdef QUENDA_HAVE_LMDB
constexpr bench::LmdbCommitLoad kLmdbLoad{kKeyLength, 100};

void BM_LmdbCommits(benchmark::State& state) { kLmdbLoad.Commits(state, CommitKeys().random); }

void BM_LmdbOneRecordCommit(benchmark::State& state) {
  kLmdbLoad.OneRecordCommits(state, TableKeys().random, static_cast<size_t>(TableCount()), kOneRecordCommits);
}
#endif

void RegisterCommits() {
  for (int64_t size : {100, 10000}) {
    for (int64_t indexing : {0, 1})
      benchmark::RegisterBenchmark("BM_PadCommits", BM_PadCommits)->Args({size, indexing})->Unit(benchmark::kMillisecond)->Iterations(1);
    LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbCommits", BM_LmdbCommits)->Arg(size)->Unit(benchmark::kMillisecond)->Iterations(1));
  }
  for (int64_t indexing : {0, 1})
    benchmark::RegisterBenchmark("BM_PadOneRecordCommit", BM_PadOneRecordCommit)->Arg(indexing)->Unit(benchmark::kMillisecond)->Iterations(1);
  LMDB_BESIDE(benchmark::RegisterBenchmark("BM_LmdbOneRecordCommit", BM_LmdbOneRecordCommit)->Unit(benchmark::kMillisecond)->Iterations(1));
  benchmark::RegisterBenchmark("BM_PadAppendsOutsideATransaction", BM_PadAppendsOutsideATransaction)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("BM_PadAppendsInATransaction", BM_PadAppendsInATransaction)->Unit(benchmark::kMillisecond)->Iterations(3);
}

const bool kCommitsRegistered = (RegisterCommits(), true);

}  // namespace
