// Compressed binary files against a model in memory: seeded random batches of appends, inserts, saves,
// rewrites and deletes at random positions inside a transaction, with bit fields that share their words,
// numbers through divisors 0, 10 and 100 and texts at, below and above their field's length (values out of
// range included, which must change nothing), emptying and reopening; with and without a header before the
// records. After each batch the file's length and every field of every record are checked through the
// public interface.
//
// CBF_RANDOM_SEEDS=<n> runs seeds 1 .. n instead of the fixed list; a failure names its seed, variant, batch
// and operation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CBFFile.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdRandomModel.h"
#include "ZdTransaction.h"

namespace {

// The layout, packed by the file type: three numbers, five bit fields sharing two words (12 + 3 + 1 and
// 11 + 5 bits), an unsigned long and two texts.
struct Layout {
  const char* name;
  char type;
  int length;
  int bits;
  int divisor;
};
const Layout kLayout[] = {
    {"Name", 'A', 10, 0, 0},   {"Whole", 'N', 4, 32, 0}, {"Tenths", 'N', 4, 32, 10}, {"Cents", 'N', 4, 32, 100},
    {"Twelve", 'S', 2, 12, 0}, {"Three", 'U', 2, 3, 0},  {"One", 'S', 2, 1, 0},      {"Eleven", 'U', 2, 11, 0},
    {"Five", 'S', 2, 5, 0},    {"Code", 'W', 4, 32, 0},  {"Note", 'A', 3, 0, 0},
};
constexpr int kFields = static_cast<int>(std::size(kLayout));
// 3 numbers, 2 words, the unsigned long, 10 + 3 text bytes.
constexpr int kRecordLength = 12 + 4 + 4 + 13;

// One field's value in the model: the text, the number the field holds, or the integer.
struct Value {
  std::string text;
  double number = 0;
  int64_t integer = 0;
};
using Row = std::vector<Value>;

class RandomRun : public randommodel::RandomRun {
public:
  RandomRun(uint32_t seed, const std::string& folder, const std::string& header)
      : randommodel::RandomRun(seed), folder_(folder), header_(header) {}

  // Runs every batch; returns the first failure ("" when none), naming the batch and operation.
  std::string Run(int batches) {
    Step("Create", [&] { Create(); });
    Step("Open", [&] { Reopen(); });
    if (failure_.empty()) failure_ = Check();
    for (int batch = 1; batch <= batches && failure_.empty(); ++batch) {
      const int kind = Pick(0, 9);
      if (kind == 0)
        Step("Empty", [&] {
          file_->Empty();
          model_.clear();
        });
      else if (kind == 1)
        Step("Close and reopen", [&] { Reopen(); });
      else
        Transaction(Pick(5, 25));
      if (failure_.empty()) failure_ = Check();
      if (!failure_.empty()) failure_ = "batch " + std::to_string(batch) + ": " + failure_;
    }
    if (file_) file_->Close();
    return failure_;
  }

private:
  std::string DataName() const { return folder_ + "/random.cbf"; }

  void Create() {
    ZdArray fields(static_cast<int16_t>(sizeof(ZdField*)));
    std::vector<std::unique_ptr<CBFField>> owned;
    for (const Layout& l : kLayout) {
      owned.push_back(std::make_unique<CBFField>());
      CBFField& field = *owned.back();
      field.SetName(l.name);
      field.SetInfo(0, l.type, l.length, 0, -1);
      field.SetNumberOfBits(static_cast<uint16_t>(l.bits));
      field.SetDivisor(l.divisor);
      fields.AppendValue(static_cast<ZdField*>(&field));
    }
    CBFFile maker;
    maker.PackFields(fields);
    maker.Create((folder_ + "/random").c_str(), fields, 0, false);
    testsupport::WriteFile(DataName(), header_);
  }

  void Reopen() {
    if (file_) file_->Close();
    file_ = std::make_unique<CBFFile>(nullptr, ZDIO_OPEN_READ, nullptr, nullptr, static_cast<uint32_t>(header_.size()));
    file_->Open(DataName().c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    if (file_->GetRecordLength() != kRecordLength)
      failure_ = "record length " + std::to_string(file_->GetRecordLength());
  }

  // Puts a random value into field i and returns what the model keeps; a value the field cannot hold must
  // be refused and change nothing.
  Value PutRandom(ZdFileRecord& record, int16_t i, const Value& old) {
    const Layout& l = kLayout[i];
    Value v;
    if (l.type == 'A') {
      // At, below and above the field's length.
      const int length = Pick(0, 2) == 0 ? l.length : Pick(0, l.length + 3);
      for (int k = 0; k < length; ++k) v.text += static_cast<char>('a' + Pick(0, 25));
      record.PutAlpha(i, v.text.c_str());
      v.text.resize(std::min<size_t>(v.text.size(), static_cast<size_t>(l.length)));
      return v;
    }
    if (l.type == 'W') {
      v.integer = static_cast<uint32_t>(random_());
      record.PutUnsignedLong(i, static_cast<uint32_t>(v.integer));
      return v;
    }
    if (l.type == 'N') {
      const double limit = 2147483647.0 / (l.divisor ? l.divisor : 1);
      const int pick = Pick(0, 9);
      if (pick == 0) {
        // Out of range: the product passes 2^31.
        const double value = (Pick(0, 1) ? 1 : -1) * limit * std::uniform_real_distribution<double>(1.01, 3.0)(random_);
        Refused(record, i, [&] { record.PutNumber(i, value); });
        return old;
      }
      // A whole number of steps of 1/D (the field's integer), which reads back exactly; now and then put
      // with less than half a step more or less, which the field rounds to the same integer.
      const int32_t divisor = l.divisor ? l.divisor : 1;
      const int64_t largest = static_cast<int64_t>(limit * 0.99) * divisor;
      const int64_t steps = pick == 1   ? Pick(-3, 3)
                            : pick == 2 ? Pick(-2 * divisor, 2 * divisor)
                                        : std::uniform_int_distribution<int64_t>(-largest, largest)(random_);
      v.number = static_cast<double>(steps) / divisor;
      const double off = pick == 3 ? std::uniform_real_distribution<double>(-0.45, 0.45)(random_) : 0.0;
      record.PutNumber(i, (static_cast<double>(steps) + off) / divisor);
      return v;
    }
    // Bit fields: values from 0 to the largest, and a few outside.
    const int64_t maximum = (int64_t{1} << l.bits) - 1;
    const int pick = Pick(0, 9);
    if (pick == 0) {
      const int64_t value = Pick(0, 1) ? maximum + 1 + Pick(0, 5) : -1 - Pick(0, 5);
      Refused(record, i, [&] {
        if (l.type == 'S' || value < 0)
          record.PutShort(i, static_cast<int16_t>(value));
        else
          record.PutUnsignedShort(i, static_cast<uint16_t>(value));
      });
      return old;
    }
    v.integer = pick == 1 ? maximum : Pick(0, static_cast<int>(maximum));
    if (l.type == 'S')
      record.PutShort(i, static_cast<int16_t>(v.integer));
    else
      record.PutUnsignedShort(i, static_cast<uint16_t>(v.integer));
    return v;
  }

  template <class F>
  void Refused(ZdFileRecord& record, int16_t i, F&& put) {
    std::string before(record.GetRecordLength(), '\0');
    record.WriteToBuffer(before.data());
    std::string message;
    try {
      put();
    } catch (const ZdException& e) {
      message = e.GetErrorMessage();
    }
    std::string after(record.GetRecordLength(), '\0');
    record.WriteToBuffer(after.data());
    if (message != "Number out of range")
      failure_ = std::string("field ") + kLayout[i].name + ": out of range value gave \"" + message + "\"";
    else if (after != before)
      failure_ = std::string("field ") + kLayout[i].name + ": refused value changed the record";
  }

  Row FillRandom(ZdFileRecord& record) {
    record.Clear();
    Row row(kFields);
    for (int16_t i = 0; i < kFields; ++i) row[static_cast<size_t>(i)] = PutRandom(record, i, Value());
    return row;
  }

  int32_t Count() const { return static_cast<int32_t>(model_.size()); }

  void Transaction(int operations) {
    ZdTransaction* transaction = nullptr;
    Step("BeginTransaction", [&] { transaction = file_->BeginTransaction(true); });
    for (int k = 0; k < operations && failure_.empty(); ++k) {
      const int what = Count() == 0 ? Pick(0, 1) : Pick(0, 5);
      if (what == 0) {
        Step("AppendRecord", [&] {
          std::unique_ptr<ZdFileRecord> record(file_->GetNewRecord());
          Row row = FillRandom(*record);
          file_->AppendRecord(transaction, record.get(), true);
          model_.push_back(row);
        });
      } else if (what == 1) {
        const int32_t n = Pick(1, Count() + 1);
        Step("DataInsert at " + std::to_string(n), [&] {
          std::unique_ptr<ZdFileRecord> record(file_->GetNewRecord());
          Row row = FillRandom(*record);
          if (file_->DataInsert(n, record.get()) != n) failure_ = "DataInsert answered another number";
          model_.insert(model_.begin() + (n - 1), row);
          // The inserted record is the current one.
          if (failure_.empty()) failure_ = CompareRecord(*file_->GetCurrentRecord(), n);
          file_->Refresh();
        });
      } else if (what <= 3) {
        const int32_t n = Pick(1, Count());
        Step("SaveRecord of " + std::to_string(n), [&] {
          file_->GotoRecord(n, nullptr);
          ZdFileRecord& record = *file_->GetCurrentRecord();
          Row& row = model_[static_cast<size_t>(n - 1)];
          for (int changes = Pick(1, 4); changes > 0; --changes) {
            const int16_t i = static_cast<int16_t>(Pick(0, kFields - 1));
            row[static_cast<size_t>(i)] = PutRandom(record, i, row[static_cast<size_t>(i)]);
          }
          file_->SaveRecord(transaction, nullptr);
        });
      } else if (what == 4) {
        const int32_t n = Pick(1, Count());
        Step("DataModify of " + std::to_string(n), [&] {
          std::unique_ptr<ZdFileRecord> record(file_->GetNewRecord());
          Row row = FillRandom(*record);
          file_->DataModify(n, record.get());
          model_[static_cast<size_t>(n - 1)] = row;
        });
      } else {
        const int32_t n = Pick(1, Count());
        Step("DataDelete of " + std::to_string(n), [&] {
          std::unique_ptr<ZdFileRecord> removed(Pick(0, 1) ? file_->GetNewRecord() : nullptr);
          file_->DataDelete(n, removed.get());
          // The record given receives the bytes of the record removed.
          if (removed) failure_ = CompareRecord(*removed, n);
          model_.erase(model_.begin() + (n - 1));
          file_->Refresh();
        });
      }
    }
    Step("EndTransaction", [&] { file_->EndTransaction(transaction); });
  }

  // Compares the file with the model; "" when they agree.
  std::string Check() {
    std::ostringstream out;
    try {
      if (file_->GetNumRecords() != Count()) {
        out << "record count " << file_->GetNumRecords() << ", model " << Count();
        return out.str();
      }
      file_->Flush();
      const std::string bytes = testsupport::ReadFile(DataName());
      const size_t expected = header_.size() + static_cast<size_t>(Count()) * kRecordLength;
      if (bytes.size() != expected) {
        out << "file length " << bytes.size() << " for " << Count() << " records of " << kRecordLength << " after "
            << header_.size() << " header bytes";
        return out.str();
      }
      if (bytes.compare(0, header_.size(), header_) != 0) return "the header changed";
      for (int32_t n = 1; n <= Count(); ++n) {
        file_->GotoRecord(n, nullptr);
        const std::string problem = CompareRecord(*file_->GetCurrentRecord(), n);
        if (!problem.empty()) return problem;
      }
    } catch (const ZdException& e) {
      return "check raised: " + std::string(e.GetErrorMessage());
    }
    return "";
  }

  // Compares a record with model record n; "" when they agree.
  std::string CompareRecord(const ZdFileRecord& record, int32_t n) const {
    const Row& row = model_[static_cast<size_t>(n - 1)];
    for (int16_t i = 0; i < kFields; ++i) {
      const Layout& l = kLayout[i];
      const Value& v = row[static_cast<size_t>(i)];
      std::ostringstream out;
      if (l.type == 'A') {
        char text[32];
        record.GetAlpha(i, text, sizeof text, false);
        if (v.text != text) out << "\"" << text << "\" for \"" << v.text << "\"";
      } else if (l.type == 'W') {
        if (record.GetUnsignedLong(i) != v.integer) out << record.GetUnsignedLong(i) << " for " << v.integer;
      } else if (l.type == 'N') {
        const double read = record.GetNumber(i);
        if (read != v.number) out << std::setprecision(17) << read << " for " << v.number;
      } else {
        const int64_t read = l.type == 'S' ? record.GetShort(i) : record.GetUnsignedShort(i);
        if (read != v.integer) out << read << " for " << v.integer;
      }
      if (!out.str().empty()) return "record " + std::to_string(n) + ", field " + l.name + ": " + out.str();
    }
    return "";
  }

  std::string folder_;
  std::string header_;
  std::unique_ptr<CBFFile> file_;
  std::vector<Row> model_;
};

TEST(CBFFileRandomTest, TheFileAgreesWithAModelAfterEveryBatch) {
  ZdLibraryStartup();
  const std::vector<uint32_t> seeds = randommodel::Seeds("CBF_RANDOM_SEEDS", {1, 2, 3, 4, 5});
  const struct {
    const char* name;
    const char* header;
  } variants[] = {{"no header", ""}, {"header of 7 bytes", "HEADER!"}};
  for (uint32_t seed : seeds) {
    for (const auto& variant : variants) {
      testsupport::TempDir dir;
      RandomRun run(seed, dir.path().string(), variant.header);
      const std::string failure = run.Run(15);
      EXPECT_EQ(failure, "") << "seed " << seed << ", " << variant.name;
      if (!failure.empty()) return;
    }
  }
}

}  // namespace
