// External sort against coreutils sort, side by side on the same file: records of 100 bytes (99 random
// printable bytes and a LF), sorted by ZdSort with a ZdSortCKey over ZdSortIOWrapper files and by
// "LC_ALL=C sort -S <budget> --parallel=1 -T <folder>", with the same memory budget and the same work folder.
// Reports MB/s and whether the two outputs are identical byte for byte.
//   QUENDA_SORT_BENCH_RECORDS  records to sort (default 2,000,000 = 200 MB; 10,000,000 makes 1 GB)
//   QUENDA_SORT_BENCH_BUDGET   memory budget in MB (default 64)
// ZdSort's budget: its heap (records and the slot of each) plus the run files' cache.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ZdSort.h"

namespace {

using namespace bench;

constexpr uint32_t kRecordLength = 100;
constexpr int64_t kDefaultRecords = 2000000;
constexpr int64_t kDefaultBudgetMB = 64;
// Each heap record also takes one slot of the heap's pointer array.
constexpr int64_t kHeapSlotBytes = 16;

const std::string& Input() {
  static const std::string path = [] {
    const std::string name = Folder().file("input.txt");
    const int64_t records = Setting("QUENDA_SORT_BENCH_RECORDS", kDefaultRecords);
    std::ofstream out(name, std::ios::binary);
    std::mt19937_64 random(1234);
    std::string block;
    block.reserve(1 << 20);
    char line[kRecordLength];
    for (int64_t r = 0; r < records; ++r) {
      for (uint32_t i = 0; i + 1 < kRecordLength; ++i) line[i] = static_cast<char>(' ' + random() % 95);
      line[kRecordLength - 1] = '\n';
      block.append(line, kRecordLength);
      if (block.size() >= (1u << 20)) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
      }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return name;
  }();
  return path;
}

int64_t BudgetBytes() { return Setting("QUENDA_SORT_BENCH_BUDGET", kDefaultBudgetMB) * 1024 * 1024; }

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  for (;;) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (!std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
  }
}

void Report(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["budget MB"] = static_cast<double>(BudgetBytes()) / (1024.0 * 1024.0);
}

void BM_ZdSort(benchmark::State& state) {
  const std::string& input = Input();
  const std::string output = Folder().file("zdsort.txt");
  const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(input));
  // The run files' cache: 1 MB each; the rest of the budget is the heap.
  const uint32_t cache = 8u << 20;
  const int64_t heap = (BudgetBytes() - cache) / (kRecordLength + kHeapSlotBytes);
  const ZdSortCKey byLine(kRecordLength - 1);
  for (auto _ : state) {
    ZdSort sort(byLine, Folder().path().c_str(), 8, static_cast<int32_t>(heap), cache);
    ZdSortIOWrapper in(input.c_str(), kRecordLength, 1u << 20, false, false);
    ZdSortIOWrapper out(output.c_str(), kRecordLength, 1u << 20, true, true);
    sort.Sort(in, out, nullptr);
    out.Close();
    state.counters["runs"] = sort.GetInitialRuns();
    state.counters["passes"] = sort.GetMergePasses();
  }
  Report(state, bytes);
}

void BM_CoreutilsSort(benchmark::State& state) {
  const std::string& input = Input();
  const std::string output = Folder().file("coreutils.txt");
  const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(input));
  const std::string command = "LC_ALL=C sort -S " + std::to_string(BudgetBytes() / 1024) + "K --parallel=1 -T '" +
                              Folder().path() + "' -o '" + output + "' '" + input + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("coreutils sort failed");
      return;
    }
  }
  Report(state, bytes);
  const std::string ours = Folder().file("zdsort.txt");
  if (std::filesystem::exists(ours)) state.counters["identical"] = SameBytes(ours, output) ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_ZdSort)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CoreutilsSort)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
