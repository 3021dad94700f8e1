// Gzip text files against a model in memory: in each round a file is written with a random number of
// random records (by AppendRecord in a transaction or by DataAppend), closed, checked for its trailer's
// size, now and then written again as several gzip members with bytes after them, reopened for reading and
// read in sequence (walking, reading the same record again, into other records), with backward moves that
// must be refused and leave the walk where it was. Files made by Create
// (CR LF) and files another program wrote with LF or CR lines, started anew with the truncate flag.
//
// GZIP_RANDOM_SEEDS=<n> runs seeds 1 .. n instead of the fixed list; a failure names its seed, variant,
// round and operation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GZipFile.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdLibrary.h"
#include "ZdRandomModel.h"
#include "ZdTransaction.h"

namespace {

using randommodel::Row;
using randommodel::Value;

const randommodel::TextField kLayout[] = {
    {"Name", 'A', 12, 0, false}, {"Count", 'I', 11, 0, false}, {"Small", 'S', 6, 0, false},
    {"Tiny", 'U', 5, 0, false},  {"Big", 'W', 11, 0, false},   {"Price", 'N', 10, 2, false},
    {"Day", 'D', 8, 0, false},   {"Flag", 'L', 1, 0, false},
};
constexpr int kFields = static_cast<int>(std::size(kLayout));
constexpr int kRecordLength = 12 + 11 + 6 + 5 + 11 + 10 + 8 + 1;

class RandomRun : public randommodel::RandomRun {
public:
  // lineEnd empty: files made by Create; else files another program wrote with that line end.
  RandomRun(uint32_t seed, const std::string& folder, const std::string& lineEnd)
      : randommodel::RandomRun(seed), folder_(folder), lineEnd_(lineEnd) {}

  std::string Run(int rounds) {
    for (int round = 1; round <= rounds && failure_.empty(); ++round) {
      Round();
      if (!failure_.empty()) failure_ = "round " + std::to_string(round) + ": " + failure_;
    }
    return failure_;
  }

private:
  std::string DataName() const { return folder_ + "/random.gz"; }
  int LineLength() const { return kRecordLength + (lineEnd_.empty() ? 2 : static_cast<int>(lineEnd_.size())); }

  // A new empty table: by Create, or an old file of the variant's line end that is started anew.
  void Start(GZipFile& file) {
    std::remove(DataName().c_str());
    std::remove((folder_ + "/random.zds").c_str());
    if (lineEnd_.empty()) {
      std::vector<std::unique_ptr<ZdField>> owned;
      ZdArray fields(static_cast<int16_t>(sizeof(ZdField*)));
      for (int i = 0; i < kFields; ++i) {
        owned.push_back(std::make_unique<ZdField>(kLayout[i].name, static_cast<int16_t>(i), kLayout[i].type,
                                                  kLayout[i].length, static_cast<int16_t>(kLayout[i].precision), 0));
        fields.AppendValue(owned.back().get());
      }
      GZipFile layout;
      layout.PackFields(fields);
      layout.Create((folder_ + "/random").c_str(), fields, 0, false);
      file.Open(DataName().c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    } else {
      testsupport::WriteFile(folder_ + "/random.zds", randommodel::StructureText(kLayout, kRecordLength));
      std::string old;
      for (int k = Pick(1, 3); k > 0; --k) old += std::string(static_cast<size_t>(kRecordLength), 'o') + lineEnd_;
      gzFile stream = gzopen(DataName().c_str(), "wb");
      gzwrite(stream, old.data(), static_cast<unsigned>(old.size()));
      gzclose(stream);
      file.Open(DataName().c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE, nullptr, nullptr, nullptr);
    }
  }

  void Round() {
    model_.clear();
    auto file = std::make_unique<GZipFile>();
    Step("start a file", [&] { Start(*file); });
    const int count = Pick(0, 3) == 0 ? Pick(0, 2) : Pick(3, 80);
    const bool transaction = Pick(0, 1) == 0;
    ZdTransaction* t = nullptr;
    if (transaction) Step("BeginTransaction", [&] { t = file->BeginTransaction(true); });
    for (int k = 0; k < count && failure_.empty(); ++k) {
      Step(transaction ? "AppendRecord" : "DataAppend", [&] {
        ZdFileRecord& record = *file->GetCurrentRecord();
        record.Clear();
        Row row(kFields);
        for (int16_t i = 0; i < kFields; ++i) row[static_cast<size_t>(i)] = PutRandom(record, i);
        const int32_t n = transaction ? file->AppendRecord(t, nullptr, true) : file->DataAppend(&record);
        model_.push_back(row);
        if (n != static_cast<int32_t>(model_.size())) failure_ = "append answered " + std::to_string(n);
      });
    }
    if (transaction) Step("EndTransaction", [&] { file->EndTransaction(t); });
    Step("Close after writing", [&] { file->Close(); });
    Step("trailer", [&] {
      // The trailer is the last member's: a transaction commits its records as one member, and each append
      // outside a transaction is a commit, and a member, of its own.
      const size_t lines = transaction ? model_.size() : std::min<size_t>(model_.size(), 1);
      const uint32_t size = GZipFile::ReadTrailerSize(DataName().c_str());
      if (size != lines * static_cast<size_t>(LineLength()))
        failure_ = "trailer size " + std::to_string(size) + " for " + std::to_string(model_.size()) + " lines of " +
                   std::to_string(LineLength());
    });
    // Now and then the data as another program might leave them: written again as several gzip members
    // one after another, split at random bytes, with bytes after the last member.
    if (Pick(0, 2) == 0) Step("write again as members", [&] { WriteAsMembers(); });
    Step("Open for reading", [&] { file->Open(DataName().c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); });
    if (!failure_.empty()) return;
    Step("read in sequence", [&] { failure_ = ReadAll(*file); });
    Step("Close after reading", [&] { file->Close(); });
  }

  void WriteAsMembers() {
    std::string data;
    gzFile input = gzopen(DataName().c_str(), "rb");
    char buffer[4096];
    for (int got; (got = gzread(input, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(got));
    gzclose(input);
    std::remove(DataName().c_str());
    for (size_t at = 0, members = static_cast<size_t>(Pick(1, 4)); members > 0; --members) {
      const size_t size = members == 1 ? data.size() - at : static_cast<size_t>(Pick(0, static_cast<int>(data.size() - at)));
      gzFile member = gzopen(DataName().c_str(), "ab");
      if (size > 0) gzwrite(member, data.data() + at, static_cast<unsigned>(size));
      gzclose(member);
      at += size;
    }
    if (Pick(0, 1) == 0) {
      FILE* out = std::fopen(DataName().c_str(), "ab");
      std::fwrite("\0\0\0\0\0", 1, static_cast<size_t>(Pick(1, 5)), out);
      std::fclose(out);
    }
  }

  // Reads every record in order, now and then again or into another record, and tries moves backward.
  std::string ReadAll(GZipFile& file) {
    const int32_t count = static_cast<int32_t>(model_.size());
    if (file.GetNumRecords() != count)
      return "record count " + std::to_string(file.GetNumRecords()) + ", model " + std::to_string(count);
    // Without data the line is the library's own, CR LF.
    const int expected = count > 0 ? LineLength() : kRecordLength + 2;
    if (file.GetLineLength() != expected) return "line length " + std::to_string(file.GetLineLength());
    std::unique_ptr<ZdFileRecord> other(file.GetNewRecord());
    const bool walk = Pick(0, 1) == 0;
    int32_t n = walk ? file.GotoFirstRecord(nullptr) : 1;
    for (; count > 0 && n <= count && n != 0;) {
      if (!walk) file.GotoRecord(n, nullptr);
      std::string problem = Compare(*file.GetCurrentRecord(), n);
      if (!problem.empty()) return problem;
      const int what = Pick(0, 9);
      if (what == 0) {
        // The same record again, into another record.
        file.GotoRecord(n, other.get());
        problem = Compare(*other, n);
        if (!problem.empty()) return "again: " + problem;
      } else if (what == 1 && n > 1) {
        const int32_t back = Pick(1, n - 1);
        std::string message;
        try {
          file.GotoRecord(back, nullptr);
        } catch (const ZdException& e) {
          message = e.GetErrorMessage();
        }
        if (message != "Non-sequential access attempted in gZip file")
          return "going back from " + std::to_string(n) + " to " + std::to_string(back) + " gave \"" + message + "\"";
        if (file.GetCurrentRecordNumber() != n) return "a refused move changed the current record";
      }
      n = walk ? file.NextRecord(nullptr) : n + 1;
    }
    if (walk && count > 0 && file.GetCurrentRecordNumber() != count) return "the walk ended before the last record";
    return "";
  }

  Value PutRandom(ZdFileRecord& record, int16_t i) {
    if (Pick(0, 9) == 0) {
      record.PutBlank(i);
      return Value();
    }
    Value v;
    v.blank = false;
    switch (kLayout[i].type) {
      case 'A': {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,-\xC3\xA9";
        const int length = Pick(1, kLayout[i].length);
        for (int k = 0; k < length; ++k) v.text += kChars[Pick(0, static_cast<int>(sizeof kChars) - 2)];
        record.PutAlpha(i, v.text.c_str());
        while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
        v.blank = v.text.empty();
        return v;
      }
      case 'I':
        v.integer = static_cast<int32_t>(random_());
        if (v.integer == INT32_MIN) ++v.integer;
        record.PutLong(i, static_cast<int32_t>(v.integer));
        return v;
      case 'W':
        v.integer = static_cast<uint32_t>(random_()) | 1u;
        record.PutUnsignedLong(i, static_cast<uint32_t>(v.integer));
        return v;
      case 'N': {
        const double value = std::uniform_real_distribution<double>(-99999.0, 99999.0)(random_);
        record.PutNumber(i, value);
        v.number = randommodel::InTwoDecimals(value);
        return v;
      }
      default:
        // S, U, D and L.
        return PutRandomTyped(record, i, kLayout[i].type);
    }
  }

  std::string Compare(const ZdFileRecord& record, int32_t n) const {
    const Row& row = model_[static_cast<size_t>(n - 1)];
    for (int16_t i = 0; i < kFields; ++i) {
      const std::string problem = randommodel::CompareField(record, i, kLayout[i].type, row[static_cast<size_t>(i)]);
      if (!problem.empty()) return "record " + std::to_string(n) + ", field " + kLayout[i].name + ": " + problem;
    }
    return "";
  }

  std::string folder_;
  std::string lineEnd_;
  std::vector<Row> model_;
};

TEST(GZipFileRandomTest, WrittenFilesReadBackInSequenceAsTheModelHoldsThem) {
  ZdLibraryStartup();
  const std::vector<uint32_t> seeds = randommodel::Seeds("GZIP_RANDOM_SEEDS", {1, 2, 3, 4});
  const struct {
    const char* name;
    const char* lineEnd;
  } variants[] = {{"made by Create", ""}, {"LF lines", "\n"}, {"CR lines", "\r"}};
  for (uint32_t seed : seeds) {
    for (const auto& variant : variants) {
      testsupport::TempDir dir;
      RandomRun run(seed, dir.path().string(), variant.lineEnd);
      const std::string failure = run.Run(6);
      EXPECT_EQ(failure, "") << "seed " << seed << ", " << variant.name;
      if (!failure.empty()) return;
    }
  }
}

}  // namespace
