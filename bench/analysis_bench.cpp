// Speed of a whole analysis run (TQuestionnaire, then ProcessFile) on a generated cohort of realistic shape
// (tests/analysis/GeneratedCohort.h: 100 food questions, 41 nutrients, food groups, a food list, a
// supplement, about 55 daily foods per respondent, half the records with blanks past the last column):
// results and exclusions files, with and without the detail file, on one thread and on every core
// (QUENDA_THREADS). Reports respondents per second and the bytes written; the cohort sizes show whether
// the time grows linearly (the smallest also suits a run under callgrind). The database load is measured
// on its own as well.
//
// bench/compare.sh builds the same benchmarks against the engine of an earlier commit and runs the two
// programs turn about, for side-by-side figures.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "GeneratedCohort.h"
#include "orvDatabase.h"
#include "orvquestionnaire.h"

namespace {

using namespace bench;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The inputs of a cohort, generated once per size.
std::string Inputs(int respondents) {
  const cohort::Options options;
  const std::string data = Folder().file("cohort" + std::to_string(respondents) + ".dat");
  if (!std::filesystem::exists(Folder().file("study.qdd"))) {
    WriteText(Folder().file("study.qdd"), cohort::Qdd(options));
    WriteText(Folder().file("foods.csv"), cohort::Foods(options));
    WriteText(Folder().file("recommend.ini"), cohort::Recommendations());
  }
  if (!std::filesystem::exists(data)) {
    std::ofstream out(data, std::ios::binary);
    // In slices, so that a large cohort never stands in memory whole.
    for (int first = 1; first <= respondents; first += 10000)
      out << cohort::Records(options, first, std::min(10000, respondents - first + 1));
  }
  return data;
}

// Arguments: respondents, detail file (0 or 1), threads (0: every core).
void BM_AnalysisRun(benchmark::State& state) {
  const int respondents = static_cast<int>(state.range(0));
  const bool detail = state.range(1) != 0;
  const int threads =
      state.range(2) > 0 ? static_cast<int>(state.range(2)) : static_cast<int>(std::thread::hardware_concurrency());
  const std::string data = Inputs(respondents);
  const std::string results = Folder().file("study.results.txt");
  const std::string detailPath = detail ? Folder().file("study.detail.txt") : std::string();
  setenv("QUENDA_THREADS", std::to_string(threads).c_str(), 1);
  int read = 0, analysed = 0;
  for (auto _ : state) {
    // The outputs of the previous round are removed outside the timing: a run replaces older outputs
    // first, and unlinking a detail file of a few hundred megabytes costs the file system tens of
    // milliseconds that say nothing of the analysis.
    state.PauseTiming();
    for (const std::string& old : {results, detailPath, Folder().file("study.exclusions.txt")})
      if (!old.empty()) std::filesystem::remove(old);
    state.ResumeTiming();
    try {
      TQuestionnaire run(data.c_str(), Folder().file("study.qdd").c_str(), results.c_str(), detailPath.c_str(),
                         Folder().file("recommend.ini").c_str(), Folder().file("foods.csv").c_str(), true, nullptr);
      run.ProcessFile(read, analysed, nullptr);
    } catch (const ZdException& e) {
      state.SkipWithError(e.GetErrorMessage());
      break;
    }
  }
  unsetenv("QUENDA_THREADS");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(read));
  const int64_t written = FileBytes(results) + FileBytes(Folder().file("study.exclusions.txt")) +
                          (detail ? FileBytes(detailPath) : 0);
  state.SetBytesProcessed(state.iterations() * written);
  state.counters["threads"] = threads;
  state.counters["excluded"] = read - analysed;
  state.counters["MB_written"] = static_cast<double>(written) / 1e6;
}

// Loading the foods database alone (179 foods x 12 rows x 41 nutrients): what every run pays before its
// first respondent. Reports database rows per second.
void BM_DatabaseLoad(benchmark::State& state) {
  Inputs(2000);
  const std::string foods = Folder().file("foods.csv");
  const std::string recommendations = Folder().file("recommend.ini");
  int64_t rows = 0;
  for (auto _ : state) {
    try {
      TORVDatabase database(foods.c_str(), recommendations.c_str(), nullptr);
      rows = static_cast<int64_t>(database.GetNumFoods()) * 12;
      benchmark::DoNotOptimize(database.GetNumNutrients());
    } catch (const ZdException& e) {
      state.SkipWithError(e.GetErrorMessage());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_DatabaseLoad)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AnalysisRun)
    ->ArgNames({"respondents", "detail", "threads"})
    ->Args({2000, 0, 1})
    ->Args({2000, 1, 1})
    ->Args({20000, 0, 1})
    ->Args({20000, 1, 1})
    ->Args({20000, 0, 0})
    ->Args({20000, 1, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
