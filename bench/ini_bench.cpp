// Loading an INI file of data-dictionary shape (2,000 sections of 50 keys, about 3.6 MB, CR LF line ends)
// with ZdIniFile (every section and key line held in memory, as a dictionary load opens its file), side
// by side with inih's ini_parse on the same file (a handler that only counts what it is given), when
// libinih-dev is installed. Reports the file's bytes per second.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "ZdIniFile.h"

#if defined(QUENDA_HAVE_INIH)
#include <ini.h>
#endif

namespace {

using namespace bench;

// 2,000 sections of 50 keys: numbers, texts, flags and column numbers, a comment and a blank line here
// and there, as a large data dictionary has them.
const std::string& Dictionary() {
  static const std::string path = [] {
    const std::string file = Folder().file("large.qdd");
    std::ofstream out(file, std::ios::binary);
    char line[160];
    for (int s = 1; s <= 2000; ++s) {
      std::snprintf(line, sizeof line, "[Food Question%d]\r\n", s);
      out << line;
      for (int k = 1; k <= 50; ++k) {
        if (k % 17 == 0) out << "; a comment line\r\n";
        std::snprintf(line, sizeof line, "Key Number %d=Value text %d of section %d\r\n", k, k * 37 % 1000, s);
        out << line;
      }
      out << "\r\n";
    }
    return file;
  }();
  return path;
}

void BM_ZdIniFileLoad(benchmark::State& state) {
  const std::string& path = Dictionary();
  int64_t keys = 0;
  for (auto _ : state) {
    ZdIniFile file(path.c_str(), true, false, 0x301);
    keys = 0;
    for (int32_t i = 0; i < file.GetNumSections(); ++i) keys += file.GetSection(i)->GetNumLines();
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_ZdIniFileLoad)->Unit(benchmark::kMillisecond);

// A walk over the lines of one section that takes each line (GetLine) and reads and sets its value by its
// key in between, as the dictionary editor renumbers the references of a food list question: a section of
// state.range(0) lines. The time per line stays the same whatever the section's size.
void BM_HeldLineWalk(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  ZdIniSection section("[Food List Question1]");
  for (int32_t k = 1; k <= count; ++k)
    section.AddLine(("Food Type Question" + std::to_string(k)).c_str(), std::to_string(k % 50 + 2).c_str());
  int64_t changed = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < section.GetNumLines(); ++k) {
      const std::string key = section.GetLine(k)->GetKey();
      const int32_t reference = section.GetInt(key.c_str(), 0);
      if (reference > 1) {
        section.SetInt(key.c_str(), reference % 2 == 0 ? reference + 1 : reference - 1);
        ++changed;
      }
    }
  }
  benchmark::DoNotOptimize(changed);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_HeldLineWalk)->Arg(256)->Arg(2048)->Arg(16384)->Unit(benchmark::kMicrosecond);

// Half the lines of a section of state.range(0) lines (a comment in front of every seventeenth) taken out in
// one RemoveLines, as the wizards take out the keys of many proportion questions, and the key table made
// again by the next lookup. The section is copied afresh, untimed, for each removal. The work per line stays
// the same whatever the section's size (the time grows a little faster once the section outgrows the caches).
void BM_RemoveManyLines(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  ZdIniSection whole("[Food Question1]");
  std::vector<std::string> keys;
  for (int32_t k = 1; k <= count; ++k) {
    const std::string key = "Prop Default Code" + std::to_string(k);
    whole.AddLine(key.c_str(), std::to_string(k % 5).c_str());
    if (k % 2 == 0) keys.push_back(key);
  }
  int64_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ZdIniSection section(whole);
    state.ResumeTiming();
    removed += section.RemoveLines(keys);
    benchmark::DoNotOptimize(section.FindKey("Prop Default Code1"));
    state.PauseTiming();
    {
      const ZdIniSection gone(std::move(section));
    }
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(removed);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveManyLines)->Arg(4096)->Arg(32768)->Arg(262144)->Unit(benchmark::kMillisecond);

#if defined(QUENDA_HAVE_INIH)
int CountKey(void* user, const char*, const char* name, const char* value) {
  auto* count = static_cast<int64_t*>(user);
  *count += 1 + (name[0] == value[0]);
  return 1;
}

void BM_InihParse(benchmark::State& state) {
  const std::string& path = Dictionary();
  int64_t keys = 0;
  for (auto _ : state) {
    keys = 0;
    if (ini_parse(path.c_str(), CountKey, &keys) != 0) {
      state.SkipWithError("ini_parse failed");
      break;
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_InihParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
