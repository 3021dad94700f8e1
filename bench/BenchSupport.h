// What the benchmark programs share: the temporary folder of a run, settings from the environment, file
// sizes and rate counters, the text keys of the record-file benchmarks and LMDB, their yardstick.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "ZdLibrary.h"

#ifdef QUENDA_HAVE_LMDB
#include <lmdb.h>
#endif

namespace bench {

// A temporary folder, named after the program, holding the generated files for the whole run; the library
// is started with it and the folder removed at the end.
class BenchFolder {
public:
  BenchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + program_invocation_short_name + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
    ZdLibraryStartup();
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// A whole number from the environment variable name: the fallback unless it is above 0 and below limit.
inline int64_t Setting(const char* name, int64_t fallback, int64_t limit = INT64_MAX) {
  const char* text = std::getenv(name);
  const long long value = text ? std::strtoll(text, nullptr, 10) : 0;
  return value > 0 && value < limit ? value : fallback;
}

// A record count from the environment variable name, or the fallback.
inline int32_t RecordCount(const char* name, int32_t fallback) {
  return static_cast<int32_t>(Setting(name, fallback, INT32_MAX));
}

// A file's size in bytes; 0 when it cannot be read.
inline int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

inline double Megabytes(const std::string& path) { return static_cast<double>(FileBytes(path)) / 1e6; }

// The counter what: done per second of the benchmark's time.
inline void Rate(benchmark::State& state, int64_t done, const char* what = "records/s") {
  state.counters[what] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}

// count distinct texts of length characters (an odd multiplier permutes the 48-bit numbers, 6 bits a
// character; length 8 at the most), in random order, and the same texts sorted.
struct TextKeys {
  std::vector<std::string> random;
  std::vector<std::string> ascending;
};

inline TextKeys MakeTextKeys(int32_t count, size_t length) {
  static const char kAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  TextKeys keys;
  keys.random.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint64_t x = (static_cast<uint64_t>(i) * 0x9E3779B97F4Bull + 0x1234567ull) & ((uint64_t{1} << 48) - 1);
    std::string text(length, ' ');
    for (size_t c = 0; c < length; ++c, x >>= 6) text[length - 1 - c] = kAlphabet[x & 63];
    keys.random.push_back(text);
  }
  keys.ascending = keys.random;
  std::sort(keys.ascending.begin(), keys.ascending.end());
  return keys;
}

// count random numbers below range, drawn with the seed.
inline std::vector<uint32_t> Probes(uint32_t seed, int32_t count, int32_t range) {
  std::mt19937 random(seed);
  std::vector<uint32_t> probes(static_cast<size_t>(count));
  for (uint32_t& p : probes) p = random() % static_cast<uint32_t>(range);
  return probes;
}

// count of the keys, shuffled with the seed: what a benchmark of deletes takes away.
inline std::vector<std::string> Victims(const std::vector<std::string>& keys, int32_t count, uint32_t seed) {
  std::vector<std::string> victims = keys;
  std::shuffle(victims.begin(), victims.end(), std::mt19937(seed));
  victims.resize(static_cast<size_t>(count));
  return victims;
}

#ifdef QUENDA_HAVE_LMDB
inline void Check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) {
    std::fprintf(stderr, "%s: %s\n", what, mdb_strerror(rc));
    std::abort();
  }
}

// An LMDB environment of 4 GB in a folder of its own (made afresh, removed at the end) and its one database.
class Lmdb {
public:
  Lmdb(const std::string& folder, unsigned envFlags, unsigned dbiFlags = 0) : folder_(folder) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    Check(mdb_env_create(&env_), "mdb_env_create");
    Check(mdb_env_set_mapsize(env_, size_t{4} << 30), "mdb_env_set_mapsize");
    Check(mdb_env_open(env_, folder_.c_str(), envFlags, 0644), "mdb_env_open");
    MDB_txn* txn;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin");
    Check(mdb_dbi_open(txn, nullptr, dbiFlags, &dbi_), "mdb_dbi_open");
    Check(mdb_txn_commit(txn), "mdb_txn_commit");
  }
  ~Lmdb() {
    mdb_env_close(env_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Lmdb(const Lmdb&) = delete;
  Lmdb& operator=(const Lmdb&) = delete;
  MDB_env* env() { return env_; }
  MDB_dbi dbi() const { return dbi_; }
  double Megabytes() const { return bench::Megabytes(folder_ + "/data.mdb"); }

private:
  std::string folder_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
};

// The commit benchmarks' load on LMDB, their yardstick: keys of keyLength bytes, each put with a value of
// valueBytes bytes (its record number when 0), every commit synced as ours are.
struct LmdbCommitLoad {
  size_t keyLength;
  size_t valueBytes;

  // keys[from, to) put in transactions of size records each.
  void Put(Lmdb& db, const std::vector<std::string>& keys, size_t from, size_t to, size_t size) const {
    std::vector<char> value(valueBytes, 'v');
    for (size_t start = from; start < to; start += size) {
      MDB_txn* txn;
      Check(mdb_txn_begin(db.env(), nullptr, 0, &txn), "mdb_txn_begin");
      for (size_t i = start; i < std::min(to, start + size); ++i) {
        uint32_t record = static_cast<uint32_t>(i + 1);
        MDB_val k{keyLength, const_cast<char*>(keys[i].data())};
        MDB_val v = valueBytes > 0 ? MDB_val{value.size(), value.data()} : MDB_val{sizeof record, &record};
        Check(mdb_put(txn, db.dbi(), &k, &v, 0), "mdb_put");
      }
      Check(mdb_txn_commit(txn), "mdb_txn_commit");
    }
  }

  // Every key put into a new database in transactions of state.range(0) records.
  void Commits(benchmark::State& state, const std::vector<std::string>& keys) const {
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
      state.PauseTiming();
      auto db = std::make_unique<Lmdb>(Folder().file("lmdb-commits"), 0);
      state.ResumeTiming();
      Put(*db, keys, 0, keys.size(), size);
      state.PauseTiming();
      db.reset();
      state.ResumeTiming();
    }
    Rate(state, static_cast<int64_t>(keys.size()) * state.iterations(), "records/s");
    state.SetLabel("transactions of " + std::to_string(size) + ", synced commits");
  }

  // Transactions of one record each, commits of them an iteration, into a database of the first tableCount
  // keys (one database for the program, built unsynced the first time).
  void OneRecordCommits(benchmark::State& state, const std::vector<std::string>& keys, size_t tableCount,
                        int commits) const {
    static std::unique_ptr<Lmdb> db = [&] {
      auto d = std::make_unique<Lmdb>(Folder().file("lmdb-table"), MDB_NOSYNC);
      Put(*d, keys, 0, tableCount, tableCount);
      mdb_env_set_flags(d->env(), MDB_NOSYNC, 0);
      return d;
    }();
    static size_t at = tableCount;
    int64_t done = 0;
    for (auto _ : state) {
      for (int i = 0; i < commits && at < keys.size(); ++i, ++at, ++done) Put(*db, keys, at, at + 1, 1);
    }
    Rate(state, done, "commits/s");
    state.SetLabel("one record a transaction, synced commits");
  }
};
#endif

}  // namespace bench

// A registration that runs only where LMDB is built in: each of ours beside its LMDB counterpart, so that
// both meet the same load of the machine.
#ifdef QUENDA_HAVE_LMDB
#define LMDB_BESIDE(registration) registration
#else
#define LMDB_BESIDE(registration)
#endif
