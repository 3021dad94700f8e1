// Reading speed of CSV files on the analysis engine's road: GuessOpen, then a walk over every record
// reading every value (the identifier with GetShort, the quoted name with GetAlpha, the nutrient columns
// with GetNumber). Generated files: foods-database-sized (2,000 foods x 12 rows x 60 numeric columns), one
// of about 100 MB of the same shape, and one of 2 million rows x 8 columns (about 140 MB), which is also
// read by fast-cpp-csv-parser (the same values into the same types) when libfccp-dev is installed, side
// by side. Reports the file's bytes per second.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "CSVFile.h"

#if defined(QUENDA_HAVE_FCCP)
#include <libfccp/csv.h>
#endif

namespace {

using namespace bench;

constexpr int kNumericColumns = 60;

// Header "FoodId,Name,N1..N60"; rows of a food id, a quoted name with a comma and 60 decimal values.
std::string Generate(const char* name, int64_t rows) {
  const std::string path = Folder().file(name);
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  out << "FoodId,Name";
  for (int c = 1; c <= kNumericColumns; ++c) out << ",N" << c;
  out << "\r\n";
  std::mt19937 random(42);
  std::uniform_int_distribution<int> whole(0, 999);
  std::uniform_int_distribution<int> fraction(0, 999);
  char value[32];
  for (int64_t r = 0; r < rows; ++r) {
    const int food = static_cast<int>(r / 12) % 30000 + 1;
    out << food << ",\"Food " << food << ", portion " << r % 12 << "\"";
    for (int c = 0; c < kNumericColumns; ++c) {
      std::snprintf(value, sizeof value, "%d.%03d", whole(random), fraction(random));
      out << ',' << value;
    }
    out << "\r\n";
  }
  return path;
}

void WalkFile(benchmark::State& state, const std::string& path, const char* idColumn = "FoodId") {
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  int64_t records = 0;
  for (auto _ : state) {
    CSVFile file(',', '"', nullptr, nullptr);
    file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true);
    const int16_t fields = file.GetNumberOfFields();
    const int16_t id = file.GetFieldNumber(idColumn);
    const int16_t name = file.GetFieldNumber("Name");
    char text[257];
    double sum = 0;
    for (int32_t r = file.GotoFirstRecord(nullptr); r != 0; r = file.NextRecord(nullptr)) {
      const ZdFileRecord& record = *file.GetCurrentRecord();
      sum += record.GetShort(id);
      record.GetAlpha(name, text, sizeof text, false);
      benchmark::DoNotOptimize(text);
      for (int16_t f = 2; f < fields; ++f) sum += record.GetNumber(f);
      ++records;
    }
    benchmark::DoNotOptimize(sum);
    file.Close();
  }
  state.SetBytesProcessed(bytes * state.iterations());
  Rate(state, records, "records");
}

void BM_CsvFoodsDatabase(benchmark::State& state) { WalkFile(state, Generate("foods.csv", 2000 * 12)); }

// About 100 MB: rows of the same shape (some 440 bytes each).
void BM_CsvLargeFile(benchmark::State& state) { WalkFile(state, Generate("large.csv", 230000)); }

// 2 million rows of an identifier, a quoted name and six numbers with two or three decimals.
std::string NarrowFile() {
  const std::string path = Folder().file("narrow.csv");
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  out << "Id,Name,Energy,Protein,Fat,Carbohydrate,Fibre,Water\r\n";
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(0, 99999);
  char line[160];
  for (int r = 1; r <= 2000000; ++r) {
    std::snprintf(line, sizeof line, "%d,\"Food %d\",%d.%02d,%d.%03d,%d.%02d,%d.%02d,%d.%01d,%d.%02d\r\n", r % 30000, r,
                  value(random) / 100, value(random) % 100, value(random) / 1000, value(random) % 1000,
                  value(random) / 1000, value(random) % 100, value(random) / 500, value(random) % 100,
                  value(random) / 5000, value(random) % 10, value(random) / 1000, value(random) % 100);
    out << line;
  }
  return path;
}

void BM_CsvNarrowFile(benchmark::State& state) {
  const std::string path = NarrowFile();
  WalkFile(state, path, "Id");
}

#if defined(QUENDA_HAVE_FCCP)
// The same walk with fast-cpp-csv-parser: every value of every row into the same types.
void BM_FccpNarrowFile(benchmark::State& state) {
  const std::string path = NarrowFile();
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  int64_t records = 0;
  for (auto _ : state) {
    io::CSVReader<8, io::trim_chars<' '>, io::double_quote_escape<',', '"'>> in(path);
    in.read_header(io::ignore_extra_column, "Id", "Name", "Energy", "Protein", "Fat", "Carbohydrate", "Fibre",
                   "Water");
    short id;
    char* name;
    double energy, protein, fat, carbohydrate, fibre, water;
    double sum = 0;
    while (in.read_row(id, name, energy, protein, fat, carbohydrate, fibre, water)) {
      sum += id + energy + protein + fat + carbohydrate + fibre + water;
      benchmark::DoNotOptimize(name);
      ++records;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(bytes * state.iterations());
  Rate(state, records, "records");
}
#endif

}  // namespace

BENCHMARK(BM_CsvNarrowFile)->Unit(benchmark::kMillisecond)->Iterations(3);
#if defined(QUENDA_HAVE_FCCP)
BENCHMARK(BM_FccpNarrowFile)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
BENCHMARK(BM_CsvFoodsDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3);
