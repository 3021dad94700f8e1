// Changes of fixed-width, CSV and compressed binary tables made where the records stand: an insert and a
// deletion in the middle of the table (each moves the rest of the data file, and each is made safe against
// a writer that stops midway), a record rewritten at its own length, and one-record commits (an append or a
// record rewritten, and the end of the transaction) of a table already large, and a transaction rewriting every
// record. A generated table of 20,000 records of 60 bytes
// (TEXT_CHANGE_BENCH_RECORDS changes the count); the arguments name the type: 0 fixed-width, 1 CSV,
// 2 compressed binary.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "CBFFile.h"
#include "CSVFile.h"
#include "TXDFile.h"
#include "ZdFileRecord.h"
#include "ZdTransaction.h"

namespace {

using namespace bench;

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
constexpr int kRecordLength = 60;

int64_t Records() { return Setting("TEXT_CHANGE_BENCH_RECORDS", 20000); }

const char* const kNames[] = {"fixed-width", "CSV", "compressed binary"};
const char* const kExtensions[] = {".txd", ".csv", ".cbf"};

std::string Line(int64_t n) {
  // Room for any number: a record number past eight digits would make the line longer than a record.
  char line[kRecordLength + 24];
  const int length =
      std::snprintf(line, sizeof line, "%-52.52s%08lld", ("Food " + std::to_string(n)).c_str(), static_cast<long long>(n));
  if (length != kRecordLength) throw std::length_error("record number too long for a 60-byte line");
  return std::string(line, kRecordLength);
}

// A fresh copy of the table of the type, written directly (the same bytes the library writes).
std::string Generate(int type) {
  const std::string table = Folder().file(std::string("change") + std::to_string(type));
  const std::string path = table + kExtensions[type];
  std::FILE* structure = std::fopen((table + ".zds").c_str(), "wb");
  std::fputs("[FileInfo]\r\nNumberOfFields=1\r\nRecordLength=60\r\n\r\n"
             "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=60\r\nByteOffset=0\r\n",
             structure);
  std::fclose(structure);
  std::FILE* data = std::fopen(path.c_str(), "wb");
  for (int64_t n = 1; n <= Records(); ++n) {
    const std::string line = Line(n);
    if (type == 2)
      std::fwrite(line.data(), 1, line.size(), data);
    else
      std::fprintf(data, "%s\r\n", line.c_str());
  }
  std::fclose(data);
  return path;
}

std::unique_ptr<ZdFile> Open(int type, const std::string& path) {
  std::unique_ptr<ZdFile> file;
  if (type == 0) file = std::make_unique<TXDFile>();
  if (type == 1) file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  if (type == 2) file = std::make_unique<CBFFile>();
  file->Open(path.c_str(), kReadWrite, nullptr, nullptr, nullptr);
  return file;
}

// A benchmark's table, freshly generated for the type its argument names, and a record of it.
struct BenchTable {
  std::unique_ptr<ZdFile> file;
  std::unique_ptr<ZdFileRecord> record;
};

BenchTable OpenFor(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  state.SetLabel(kNames[type]);
  BenchTable table{Open(type, Generate(type)), nullptr};
  table.record.reset(table.file->GetNewRecord());
  return table;
}

// A table whose record is the one appended.
BenchTable OpenForAppends(benchmark::State& state) {
  BenchTable table = OpenFor(state);
  table.record->Clear();
  table.record->PutAlpha(0, "Appended");
  return table;
}

// An insert in the middle and the deletion of the same record, which leaves the table as it was.
void BM_InsertAndDeleteInTheMiddle(benchmark::State& state) {
  auto [file, record] = OpenFor(state);
  const int32_t middle = static_cast<int32_t>(Records() / 2);
  ZdTransaction* transaction = file->BeginTransaction(true);
  for (auto _ : state) {
    record->Clear();
    record->PutAlpha(0, "Inserted");
    file->DataInsert(middle, record.get());
    file->DataDelete(middle, record.get());
  }
  file->EndTransaction(transaction);
  state.SetItemsProcessed(2 * state.iterations());
}

// A record of the middle rewritten at its own length.
void BM_ModifyInTheMiddle(benchmark::State& state) {
  auto [file, record] = OpenFor(state);
  const int32_t middle = static_cast<int32_t>(Records() / 2);
  ZdTransaction* transaction = file->BeginTransaction(true);
  for (auto _ : state) {
    file->GotoRecord(middle, record.get());
    file->DataModify(middle, record.get());
  }
  file->EndTransaction(transaction);
  state.SetItemsProcessed(state.iterations());
}

// A record of the middle, read once, rewritten at its own length outside a transaction again and again: each
// call is a commit of its own (the write lock taken, the record written through to the file, the journal cut
// back, the lock let go), so this measures a one-record commit made by the call alone (BM_CommitOneModify
// makes the same commit with a transaction around it).
void BM_ModifyOutsideATransaction(benchmark::State& state) {
  auto [file, record] = OpenFor(state);
  const int32_t middle = static_cast<int32_t>(Records() / 2);
  file->GotoRecord(middle, record.get());
  for (auto _ : state) file->DataModify(middle, record.get());
  state.SetItemsProcessed(state.iterations());
}

// Records appended outside a transaction, 1,000 at a time. Each append is a commit of its own: this measures
// one commit per record, the price of a bulk load made without a transaction (see the same load in one
// transaction below).
void BM_BulkAppendOutsideATransaction(benchmark::State& state) {
  auto [file, record] = OpenForAppends(state);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) file->DataAppend(record.get());
  }
  state.SetItemsProcessed(1000 * state.iterations());
}

// The same bulk load, 1,000 records in each transaction: the way bulk work is meant to be done, one commit
// for the thousand.
void BM_BulkAppendInATransaction(benchmark::State& state) {
  auto [file, record] = OpenForAppends(state);
  for (auto _ : state) {
    ZdTransaction* transaction = file->BeginTransaction(true);
    for (int i = 0; i < 1000; ++i) file->DataAppend(record.get());
    file->EndTransaction(transaction);
  }
  state.SetItemsProcessed(1000 * state.iterations());
}

// One record appended and committed.
void BM_CommitOneAppend(benchmark::State& state) {
  auto [file, record] = OpenForAppends(state);
  for (auto _ : state) {
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->AppendRecord(transaction, record.get(), true);
    file->EndTransaction(transaction);
  }
  state.SetItemsProcessed(state.iterations());
}

// One record of the middle rewritten at its own length and committed.
void BM_CommitOneModify(benchmark::State& state) {
  auto [file, record] = OpenFor(state);
  const int32_t middle = static_cast<int32_t>(Records() / 2);
  for (auto _ : state) {
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->GotoRecord(middle, record.get());
    file->DataModify(middle, record.get());
    file->EndTransaction(transaction);
  }
  state.SetItemsProcessed(state.iterations());
}

// Every record rewritten at its own length in one transaction, front to back, and committed: the
// transaction saves each record's committed bytes once.
void BM_CommitEveryRecordRewritten(benchmark::State& state) {
  auto [file, record] = OpenFor(state);
  const auto count = static_cast<int32_t>(Records());
  for (auto _ : state) {
    ZdTransaction* transaction = file->BeginTransaction(true);
    for (int32_t n = 1; n <= count; ++n) {
      file->GotoRecord(n, record.get());
      file->DataModify(n, record.get());
    }
    file->EndTransaction(transaction);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Every benchmark over the three types. TEXT_CHANGE_BENCH_ITERATIONS fixes the count of iterations (by
// default Google Benchmark chooses it by time), so that two builds run the same work: to count instructions
// under valgrind --tool=callgrind, for one, where the time a loaded machine gives is no measure.
const bool registered = [] {
  const struct {
    const char* name;
    void (*function)(benchmark::State&);
    benchmark::TimeUnit unit;
  } benchmarks[] = {
      {"BM_InsertAndDeleteInTheMiddle", BM_InsertAndDeleteInTheMiddle, benchmark::kMicrosecond},
      {"BM_ModifyInTheMiddle", BM_ModifyInTheMiddle, benchmark::kMicrosecond},
      {"BM_ModifyOutsideATransaction", BM_ModifyOutsideATransaction, benchmark::kMicrosecond},
      {"BM_BulkAppendOutsideATransaction", BM_BulkAppendOutsideATransaction, benchmark::kMicrosecond},
      {"BM_BulkAppendInATransaction", BM_BulkAppendInATransaction, benchmark::kMicrosecond},
      {"BM_CommitOneAppend", BM_CommitOneAppend, benchmark::kMicrosecond},
      {"BM_CommitOneModify", BM_CommitOneModify, benchmark::kMicrosecond},
      {"BM_CommitEveryRecordRewritten", BM_CommitEveryRecordRewritten, benchmark::kMillisecond},
  };
  const int64_t iterations = Setting("TEXT_CHANGE_BENCH_ITERATIONS", 0);
  for (const auto& b : benchmarks) {
    auto* registration = benchmark::RegisterBenchmark(b.name, b.function)->DenseRange(0, 2)->Unit(b.unit);
    if (iterations > 0) registration->Iterations(iterations);
  }
  return true;
}();

}  // namespace
