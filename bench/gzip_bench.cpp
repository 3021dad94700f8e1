// Reading speed of gzip text files: Open alone (which decompresses the data once to count the records and
// checks the first two), and Open followed by a walk over every record reading every field; beside them,
// zlib reading the same file into a buffer, what decompressing costs by itself. A generated file of
// 500,000 lines of 60 characters and CR LF (31 MB uncompressed; GZIP_BENCH_LINES changes the count).
// Reports the uncompressed bytes per second.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "GZipFile.h"

namespace {

using namespace bench;

constexpr int kRecordLength = 60;

int64_t Lines() { return Setting("GZIP_BENCH_LINES", 500000); }

// foods.gz and foods.zds: a name of 30 characters, an identifier of 8 digits and two numbers of 11.
std::string Generate() {
  const std::string path = Folder().file("foods.gz");
  if (std::filesystem::exists(path)) return path;
  std::FILE* structure = std::fopen(Folder().file("foods.zds").c_str(), "wb");
  std::fputs("[FileInfo]\r\nNumberOfFields=4\r\nRecordLength=60\r\n\r\n"
             "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=30\r\nByteOffset=0\r\n\r\n"
             "[Field2]\r\nFieldName=Id\r\nType=I\r\nLength=8\r\nByteOffset=30\r\n\r\n"
             "[Field3]\r\nFieldName=Energy\r\nType=N\r\nLength=11\r\nByteOffset=38\r\nPrecision=2\r\n\r\n"
             "[Field4]\r\nFieldName=Protein\r\nType=N\r\nLength=11\r\nByteOffset=49\r\nPrecision=3\r\n",
             structure);
  std::fclose(structure);
  gzFile out = gzopen(path.c_str(), "wb");
  std::mt19937 random(58);
  std::uniform_int_distribution<int> value(0, 9999999);
  char line[kRecordLength + 3];
  for (int64_t n = 1; n <= Lines(); ++n) {
    std::snprintf(line, sizeof line, "%-30.30s%-8d%-11.2f%-11.3f\r\n",
                  ("Food " + std::to_string(value(random) % 30000)).c_str(), static_cast<int>(n % 100000000),
                  value(random) / 100.0, value(random) / 1000.0);
    gzwrite(out, line, kRecordLength + 2);
  }
  gzclose(out);
  return path;
}

int64_t UncompressedBytes() { return Lines() * (kRecordLength + 2); }

void BM_GzipOpen(benchmark::State& state) {
  const std::string path = Generate();
  for (auto _ : state) {
    GZipFile file(path.c_str());
    benchmark::DoNotOptimize(file.GetNumRecords());
  }
  state.SetBytesProcessed(UncompressedBytes() * state.iterations());
}

void BM_GzipOpenAndWalk(benchmark::State& state) {
  const std::string path = Generate();
  int64_t records = 0;
  for (auto _ : state) {
    GZipFile file(path.c_str());
    char name[32];
    double sum = 0;
    for (int32_t r = file.GotoFirstRecord(nullptr); r != 0; r = file.NextRecord(nullptr)) {
      const ZdFileRecord& record = *file.GetCurrentRecord();
      record.GetAlpha(0, name, sizeof name, true);
      benchmark::DoNotOptimize(name);
      sum += record.GetLong(1) + record.GetNumber(2) + record.GetNumber(3);
      ++records;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(UncompressedBytes() * state.iterations());
  Rate(state, records);
}

// zlib alone: the whole file decompressed into a buffer once.
void BM_ZlibRead(benchmark::State& state) {
  const std::string path = Generate();
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    gzFile in = gzopen(path.c_str(), "rb");
    gzbuffer(in, 131072);
    int64_t total = 0;
    for (int got; (got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;) total += got;
    gzclose(in);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(UncompressedBytes() * state.iterations());
}

}  // namespace

BENCHMARK(BM_ZlibRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipOpenAndWalk)->Unit(benchmark::kMillisecond);
