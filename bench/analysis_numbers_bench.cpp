// Speed of the numbers of detail lines alone (the bulk of a detail file): 41 products of a database value
// and a daily frequency per line written as ",%4.2f", through each version of the writer this processor
// can run (0 is the one a run uses). Kept apart from analysis_bench, which bench/compare.sh also builds
// against engines that predate these versions. Reports numbers per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "orvResults.h"

namespace {

void BM_DetailNumbers(benchmark::State& state) {
  const auto& writers = orvContributionWriters();
  const auto version = static_cast<size_t>(state.range(0));
  if (version >= writers.size()) {
    state.SkipWithError("no such version on this processor");
    return;
  }
  state.SetLabel(writers[version].name);
  constexpr int kNutrients = 41;
  constexpr int kLines = 1000;
  std::mt19937 random(5);
  std::uniform_int_distribution<int> cents(0, 99999), divisor(1, 200);
  std::vector<float> values(kNutrients * kLines);
  for (float& value : values) value = static_cast<float>(cents(random)) / 100 / static_cast<float>(divisor(random));
  const double frequencies[] = {1.0 / 7, 0.5, 1, 2 / 30.4375, 0.25, 3.0 / 7};
  std::vector<double> estimates(kNutrients);
  std::vector<char> text(static_cast<size_t>(kNutrients) * kEstimateRoom + 64);
  for (auto _ : state) {
    for (int line = 0; line < kLines; ++line) {
      char* end = writers[version].write(text.data(), estimates.data(), values.data() + line * kNutrients,
                                         frequencies[line % 6], kNutrients);
      benchmark::DoNotOptimize(end);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNutrients * kLines);
}
BENCHMARK(BM_DetailNumbers)->DenseRange(0, 2);

}  // namespace
