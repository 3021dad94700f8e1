// Fixed-width text files against a model in memory: seeded random batches of appends, inserts, saves,
// rewrites and deletes (with every typed putter and blobs around the inline limit), emptying, reopening and
// re-scrambling, over LF, CR and CR LF files and a file with a password. After each batch every record,
// every indexed value and every blob reference count is checked through the public interface.
//
// TXD_RANDOM_SEEDS=<n> runs seeds 1 .. n instead of the fixed list; a failure names its seed, file and
// operation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdRandomModel.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

namespace {

using randommodel::Row;
using randommodel::Value;

// The fourth column is nonzero only for Price, whose values the model rounds to two decimals. The
// last column marks the fields whose indexes Check searches.
const randommodel::TextField kLayout[] = {
    {"Name", 'A', 12, 0, true},  {"Count", 'I', 11, 0, true}, {"Small", 'S', 6, 0, false},
    {"Tiny", 'U', 6, 0, false},  {"Big", 'W', 11, 0, true},   {"Price", 'N', 10, 2, true},
    {"Day", 'D', 8, 0, true},    {"Flag", 'L', 1, 0, false},  {"Note", 'B', 20, 0, false},
};
constexpr int kFields = static_cast<int>(std::size(kLayout));
// 12 + 11 + 6 + 6 + 11 + 10 + 8 + 1 + 20 = 85, so the fields fill the line with no gap before the
// line end.
constexpr int kRecordLength = 85;
// A blob field of 20 characters keeps blobs of fewer than 12 bytes in itself.
constexpr int kInlineLimit = 12;

class RandomRun : public randommodel::RandomRun {
public:
  // The password flag only decides whether the run encrypts the file before its first check; the
  // seed goes to the base class.
  RandomRun(uint32_t seed, const std::string& folder, const char* lineEnd, bool password)
      : randommodel::RandomRun(seed), folder_(folder), lineEnd_(lineEnd), startWithPassword_(password) {}

  // Runs every batch; returns the first failure ("" when none), naming the operation.
  std::string Run(int batches) {
    const std::string data = folder_ + "/random.txd";
    // The structure file is written from kLayout before the data file is opened, so the opened
    // file takes its fields from it.
    testsupport::WriteFile(folder_ + "/random.zds", randommodel::StructureText(kLayout, kRecordLength));
    testsupport::WriteFile(data, "");
    // The file starts with two lines of the variant's line end, written as another program would.
    for (int k = 0; k < 2; ++k) {
      Row row(kFields);
      row[0] = Text("seed line");
      // Seed rows have field 0 set to "seed line" and every other field left as a default Value.
      model_.push_back(row);
    }
    std::string lines;
    // "seed line" is 9 characters, so 76 spaces pad it to the 85-character record before the line
    // end.
    for (size_t k = 0; k < model_.size(); ++k) lines += "seed line" + std::string(kRecordLength - 9, ' ') + lineEnd_;
    testsupport::WriteFile(data, lines);
    // password_ is still empty here, so the file opens without a password.
    Reopen();
    if (startWithPassword_) Step("ZdEncrypt", [&] { Encrypt(); });
    // A failed encryption ends the run before the first check.
    if (!failure_.empty()) return failure_;
    failure_ = Check();
    for (int batch = 1; batch <= batches && failure_.empty(); ++batch) {
      // Kind 0 empties the file, 1 reopens it and 2 changes the password; every other kind runs a
      // transaction.
      const int kind = Pick(0, 9);
      if (kind == 0) {
        Step("Empty", [&] {
          file_->Empty();
          model_.clear();
        });
      } else if (kind == 1) {
        Step("Close and reopen", [&] { Reopen(); });
      } else if (kind == 2) {
        Step(password_.empty() ? "ZdEncrypt" : "ZdDecrypt or a new password", [&] {
          // When a password is set, the file is either encrypted again with a new password or
          // decrypted, with equal odds.
          if (password_.empty() || Pick(0, 1) == 0)
            Encrypt();
          else {
            file_->ZdDecrypt(password_.c_str());
            password_.clear();
          }
        });
      } else {
        Transaction(Pick(5, 20));
      }
      if (failure_.empty()) failure_ = Check();
      // The batch number is added once, at the batch where the first failure appeared.
      if (!failure_.empty()) failure_ = "batch " + std::to_string(batch) + ": " + failure_;
    }
    // The file is closed even after a failure, before the temporary folder is removed.
    file_->Close();
    return failure_;
  }

private:

  void Reopen() {
    // The current file is closed before being replaced, so the data file is never open twice at
    // once.
    if (file_) file_->Close();
    file_ = std::make_unique<TXDFile>();
    file_->Open((folder_ + "/random.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE,
                password_.empty() ? nullptr : password_.c_str(), nullptr, nullptr);
  }

  void Encrypt() {
    const std::string next = "pw" + std::to_string(Pick(100, 999));
    // password_ changes only after ZdEncrypt returns. If it raises, later reopens still use the
    // old password.
    file_->ZdEncrypt(next.c_str());
    password_ = next;
  }

  // Models an alpha field read back. Trailing spaces are dropped, because the field pads with
  // spaces anyway: "k1  " becomes "k1", and empty or all-space text counts as blank.
  static Value Text(const std::string& text) {
    Value v;
    v.text = text;
    while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
    v.blank = v.text.empty();
    return v;
  }

  std::string RandomText(int maxLength) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-";
    const int length = Pick(0, maxLength);
    std::string text;
    // sizeof kChars counts the terminating NUL, so the largest index, sizeof - 2, is the last real
    // character.
    for (int i = 0; i < length; ++i) text += kChars[Pick(0, static_cast<int>(sizeof kChars) - 2)];
    // Few distinct values, so that index keys hold several records.
    if (Pick(0, 2) == 0) text = std::string("k") + static_cast<char>('0' + Pick(0, 3)) + (Pick(0, 1) ? "  " : "");
    return text;
  }

  // Puts a random value into field i through its typed putter and returns what the model keeps.
  Value PutRandom(ZdFileRecord& record, int16_t i) {
    // About one put in ten blanks the field, matching the model's default Value.
    if (Pick(0, 9) == 0) {
      record.PutBlank(i);
      return Value();
    }
    Value v;
    v.blank = false;
    switch (kLayout[i].type) {
      case 'A': {
        const std::string text = RandomText(kLayout[i].length);
        record.PutAlpha(i, text.c_str());
        return Text(text);
      }
      case 'I': {
        // Each value fits the 11-character field; INT32_MIN + 1 is a minus sign and ten digits.
        const int32_t values[] = {INT32_MIN + 1, INT32_MAX, -1, 0, 7, static_cast<int32_t>(random_())};
        v.integer = values[Pick(0, 5)];
        record.PutLong(i, static_cast<int32_t>(v.integer));
        return v;
      }
      case 'S':
      case 'U':
      case 'D':
      case 'L':
        return PutRandomTyped(record, i, kLayout[i].type);
      case 'W': {
        // 4294967295 has ten digits, and OR-ing with 1 keeps the random value odd and never zero.
        const uint32_t values[] = {4294967295u, 2147483648u, 1u, 3u, static_cast<uint32_t>(random_()) | 1u};
        v.integer = values[Pick(0, 4)];
        record.PutUnsignedLong(i, static_cast<uint32_t>(v.integer));
        return v;
      }
      case 'N': {
        const double value = std::uniform_real_distribution<double>(-99999.0, 99999.0)(random_);
        // One pick in four is 0.5, 1.5, 2.5 or 3.5, values that two decimals hold exactly.
        const double picked = Pick(0, 3) == 0 ? static_cast<double>(Pick(0, 3)) + 0.5 : value;
        record.PutNumber(i, picked);
        // The model keeps the value as the field's precision rounds it.
        v.number = randommodel::InTwoDecimals(picked);
        return v;
      }
      default: {
        // Blob lengths below, at and above the inline limit, and long ones: text ending in its NUL.
        const int sizes[] = {kInlineLimit - 1, kInlineLimit, kInlineLimit + 1, 2, 100};
        const int size = sizes[Pick(0, 4)];
        std::string bytes;
        // size - 1 letters plus a NUL make the blob exactly size bytes long, and the model keeps
        // the NUL too.
        for (int k = 0; k < size - 1; ++k) bytes += static_cast<char>('a' + Pick(0, 25));
        bytes += '\0';
        record.PutBLOB(i, std::make_unique<ZdBlob>(bytes.data(), static_cast<int32_t>(bytes.size())));
        v.text = bytes;
        return v;
      }
    }
  }

  Row FillRandom(ZdFileRecord& record) {
    Row row(kFields);
    // Every field gets a value, in field order, so the returned row describes the whole record.
    for (int16_t i = 0; i < kFields; ++i) row[static_cast<size_t>(i)] = PutRandom(record, i);
    return row;
  }

  int32_t Count() const { return static_cast<int32_t>(model_.size()); }

  void Transaction(int operations) {
    ZdTransaction* transaction = nullptr;
    Step("BeginTransaction", [&] { transaction = file_->BeginTransaction(true); });
    for (int k = 0; k < operations && failure_.empty(); ++k) {
      // An empty file allows only appends and inserts. Otherwise: 0 appends, 1 inserts, 2 and 3
      // save the current record, 4 modifies and 5 deletes.
      const int what = Count() == 0 ? Pick(0, 1) : Pick(0, 5);
      if (what == 0) {
        Step("AppendRecord", [&] {
          std::unique_ptr<ZdFileRecord> record(file_->GetNewRecord());
          Row row = FillRandom(*record);
          file_->AppendRecord(transaction, record.get(), true);
          model_.push_back(row);
        });
      } else if (what == 1) {
        // n runs up to Count() + 1, so an insert can also land after the last record.
        const int32_t n = Pick(1, Count() + 1);
        Step("DataInsert at " + std::to_string(n), [&] {
          std::unique_ptr<ZdFileRecord> record(file_->GetNewRecord());
          Row row = FillRandom(*record);
          file_->DataInsert(n, record.get());
          // Record numbers start at 1 and model rows at 0.
          model_.insert(model_.begin() + (n - 1), row);
          // The storage operation keeps neither the indexes nor the sets in step.
          file_->SecondaryIndexAdd(n, record.get());
          file_->Refresh();
        });
      } else if (what <= 3) {
        const int32_t n = Pick(1, Count());
        Step("SaveRecord of " + std::to_string(n), [&] {
          // GotoRecord loads record n as the current record. The random changes go into it and
          // SaveRecord writes it back.
          file_->GotoRecord(n, nullptr);
          ZdFileRecord& record = *file_->GetCurrentRecord();
          for (int changes = Pick(1, 3); changes > 0; --changes) {
            const int16_t i = static_cast<int16_t>(Pick(0, kFields - 1));
            // If the same field is picked twice, the model keeps the later value, as the record
            // does.
            model_[static_cast<size_t>(n - 1)][static_cast<size_t>(i)] = PutRandom(record, i);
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
          // DataModify writes only the data, so the indexes are brought up to date separately
          // here.
          file_->SecondaryIndexModify(n, nullptr, record.get());
        });
      } else {
        const int32_t n = Pick(1, Count());
        Step("DataDelete of " + std::to_string(n), [&] {
          file_->DataDelete(n, nullptr);
          model_.erase(model_.begin() + (n - 1));
          file_->SecondaryIndexDelete(n);
          // After DataDelete and the index update, the model's later rows shift down by one, just
          // as the record numbers do.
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
      // Flush is needed before reading the size from disk, so that buffered lines are counted.
      file_->Flush();
      const auto length = std::filesystem::file_size(folder_ + "/random.txd");
      // Each record is one line of GetLineLength bytes; an extra line or a partial line would show
      // here.
      if (length != static_cast<uintmax_t>(Count()) * static_cast<uintmax_t>(file_->GetLineLength())) {
        out << "file length " << length << " for " << Count() << " lines of " << file_->GetLineLength();
        return out.str();
      }
      std::map<int32_t, int32_t> holders;
      // One list per field, holding each record's raw key in record order; only indexed fields
      // fill theirs.
      std::vector<std::vector<std::string>> raws(static_cast<size_t>(kFields));
      for (int32_t n = 1; n <= Count(); ++n) {
        file_->GotoRecord(n, nullptr);
        const ZdFileRecord& record = *file_->GetCurrentRecord();
        for (int16_t i = 0; i < kFields; ++i) {
          const Value& v = model_[static_cast<size_t>(n - 1)][static_cast<size_t>(i)];
          const std::string problem = randommodel::CompareField(record, i, kLayout[i].type, v);
          if (!problem.empty()) {
            out << "record " << n << ", field " << kLayout[i].name << ": " << problem;
            return out.str();
          }
          if (kLayout[i].indexed) {
            std::string raw(1024, '\0');
            record.GetField(i, raw.data(), 1024);
            raws[static_cast<size_t>(i)].push_back(RawKey(i, raw));
          }
        }
        // Field 8 is Note. Inline blobs have index 0 and are not counted; each positive id counts
        // its holders.
        if (const int32_t id = record.GetBLOBIndex(8); id > 0) ++holders[id];
      }

      // Every distinct value of an indexed field finds exactly the records that hold it.
      for (int16_t i = 0; i < kFields; ++i) {
        if (!kLayout[i].indexed) continue;
        const std::vector<std::string>& keys = raws[static_cast<size_t>(i)];
        std::map<std::string, std::vector<int32_t>> expected;
        // Record numbers go in ascending order, the order in which GetNextInSet walks a set.
        for (size_t r = 0; r < keys.size(); ++r) expected[keys[r]].push_back(static_cast<int32_t>(r + 1));
        for (const auto& [key, records] : expected) {
          ZdSet found(Count());
          file_->Search(i, key.data(), nullptr, found, 0, false);
          std::vector<int32_t> got;
          // GetNextInSet(0) gives the first member, and 0 marks the end.
          for (int32_t r = found.GetNextInSet(0); r != 0; r = found.GetNextInSet(r)) got.push_back(r);
          if (got != records) {
            out << "index of " << kLayout[i].name << " finds " << got.size() << " records for a value "
                << records.size() << " records hold (first expected " << records.front() << ")";
            return out.str();
          }
        }
      }

      // Each blob's reference count is the number of records that hold it.
      const ZdBlobFile* blobs = file_->GetBlobFile();
      for (int32_t id = 1; id <= blobs->GetNumDescriptors(); ++id) {
        const ZdBlobDescriptor& descriptor = blobs->GetDescriptor(id);
        // count() is checked first so that looking up an id adds no entry to holders.
        const int32_t held = holders.count(id) ? holders[id] : 0;
        // A blob in use must be counted once per holding record; a blob not in use must have no
        // holder. For an unused blob the message shows -1.
        if (descriptor.GetIsInUse() ? descriptor.GetReferenceCount() != held : held != 0) {
          out << "blob " << id << " counted " << (descriptor.GetIsInUse() ? descriptor.GetReferenceCount() : -1)
              << ", held by " << held << " records";
          return out.str();
        }
      }
      // This catches ids that records hold but that the blob file has no descriptor for.
      for (const auto& [id, held] : holders)
        if (id > blobs->GetNumDescriptors()) {
          out << "blob " << id << " held by " << held << " records is not in the blob file";
          return out.str();
        }
    } catch (const ZdException& e) {
      // Any exception during the check becomes the failure text instead of ending the test.
      return "check raised: " + std::string(e.GetErrorMessage());
    }
    return "";
  }

  // The raw value as the index compares it: text up to its NUL, numbers by their bytes (-0 as 0).
  static std::string RawKey(int16_t i, const std::string& raw) {
    switch (kLayout[i].type) {
      case 'A':
      case 'D':
        // c_str() stops at the first NUL, so the field's trailing zero bytes are not part of the
        // key.
        return std::string(raw.c_str());
      case 'N': {
        double value = 0;
        std::memcpy(&value, raw.data(), sizeof value);
        // -0.0 compares equal to 0, so this assignment turns it into +0.0, and both give the same
        // key bytes.
        if (value == 0) value = 0;
        std::string bytes(sizeof value, '\0');
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
      }
      default:
        // Every other indexed type here is keyed by its first 4 bytes.
        return raw.substr(0, 4);
    }
  }

  std::string folder_;
  std::string lineEnd_;
  bool startWithPassword_;
  // This is the file's current password, empty when it has none; Reopen and ZdDecrypt use it.
  std::string password_;
  std::unique_ptr<TXDFile> file_;
  // The model holds one Row per record, in record-number order.
  std::vector<Row> model_;
};

TEST(TXDFileRandomTest, TheFileAgreesWithAModelAfterEveryBatch) {
  // The library is started before any file is opened.
  ZdLibraryStartup();
  // TXD_RANDOM_SEEDS replaces the fixed seeds 1 to 4.
  const std::vector<uint32_t> seeds = randommodel::Seeds("TXD_RANDOM_SEEDS", {1, 2, 3, 4});
  struct Variant {
    const char* name;
    const char* lineEnd;
    bool password;
  } variants[] = {{"LF", "\n", false}, {"CR", "\r", false}, {"CR LF", "\r\n", false}, {"password", "\r\n", true}};
  for (uint32_t seed : seeds) {
    for (const Variant& variant : variants) {
      // Each seed and variant gets its own empty folder, so no run sees another run's files.
      testsupport::TempDir dir;
      RandomRun run(seed, dir.path().string(), variant.lineEnd, variant.password);
      const std::string failure = run.Run(12);
      EXPECT_EQ(failure, "") << "seed " << seed << ", " << variant.name << " file";
      // The test stops at the first failing run, so that run's message is the one reported.
      if (!failure.empty()) return;
    }
  }
}

}  // namespace
