// Shared fixture of the record-file tests: a temporary folder with a small .tbn data file and its .zds,
// and a listener that records what it hears.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdFieldType.h"
#include "ZdFileListener.h"
#include "ZdFormatLibrary.h"
#include "ZdRecordValues.h"
#include "ZdSet.h"
#include "ZdStream.h"
#include "ZdTestBinFile.h"

namespace zdfiletest {

// Two fields: Name (Alpha 8 at 0) and Count (Long at 8).
inline const char kTwoFieldStructure[] =
    "[FileInfo]\r\nTitle=Foods\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
    "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=8\r\n\r\n";

// The raw form of a record of the two-field layout.
inline std::string RawRecord(const std::string& name, int32_t count) {
  std::string raw(14, '\0');
  raw.replace(0, name.size(), name);
  ZdStoreLE32(reinterpret_cast<unsigned char*>(raw.data() + 8), static_cast<uint32_t>(count));
  raw[12] = 1;
  raw[13] = 1;
  return raw;
}

// Records "rec1".."recN" with counts 10, 20, ...
inline std::string RawRecords(int32_t n) {
  std::string raw;
  for (int32_t i = 1; i <= n; ++i) raw += RawRecord("rec" + std::to_string(i), i * 10);
  return raw;
}

// A ZdHeader of the index type followed by a few bytes, as index files start.
inline std::string IndexFileBytes() {
  std::string bytes(6, '\0');
  ZdStoreLE32(reinterpret_cast<unsigned char*>(bytes.data()), 3);
  ZdStoreLE16(reinterpret_cast<unsigned char*>(bytes.data() + 4), 510);
  return bytes + "index";
}

using zdtest::Members;

// The records that the file's search for value in field finds.
inline std::vector<int32_t> SearchFile(ZdFile& file, int16_t field, const void* value) {
  ZdSet out(file.GetNumRecords());
  file.Search(field, value, nullptr, out, 0, false);
  return Members(out);
}

inline std::string FieldName(const ZdFileRecord& record, int16_t n) {
  char text[64];
  record.GetAlpha(n, text, sizeof text, true);
  return text;
}

// Writes down every event it hears, in order, as short texts ("Open", "Added 11", "Unlock 512" ...).
class RecordingListener : public ZdFileListener {
public:
  explicit RecordingListener(std::string name = "", std::vector<std::string>* log = nullptr)
      : name_(std::move(name)), log_(log ? log : &ownLog_) {}
  ~RecordingListener() override = default;

  const std::vector<std::string>& Events() const { return *log_; }
  void Clear() { log_->clear(); }

  void FLActivate(ZdFile&) override { Note("Activate"); }
  void FLCheckSystemSet(ZdFile&) override { Note("CheckSystemSet"); }
  void FLClose(ZdFile&) override { Note("Close"); }
  void FLDeactivate(ZdFile&) override { Note("Deactivate"); }
  void FLDestroy(ZdFile&) override { Note("Destroy"); }
  void FLLock(ZdFile&, int32_t flags) override { Note("Lock " + std::to_string(flags)); }
  void FLOpen(ZdFile&) override { Note("Open"); }
  void FLRefresh(ZdFile&) override { Note("Refresh"); }
  void FLUnlock(ZdFile&, int32_t flags) override { Note("Unlock " + std::to_string(flags)); }
  void FLTransactionBegun(ZdFile&) override { Note("Begun"); }
  void FLTransactionEnded(ZdFile&) override { Note("Ended"); }
  void FLRecordAdded(ZdFile&, int32_t n, ZdFileRecord*) override { Note("Added " + std::to_string(n)); }
  void FLRecordChanged(ZdFile&, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN, ZdFileRecord* newRecord) override {
    Note("Changed " + std::to_string(oldN) + " " + FieldName(*oldRecord, 0) + " -> " + std::to_string(newN) + " " +
         FieldName(*newRecord, 0));
  }

private:
  void Note(const std::string& event) { log_->push_back(name_.empty() ? event : name_ + ":" + event); }

  std::string name_;
  std::vector<std::string> ownLog_;
  std::vector<std::string>* log_;
};

// A temporary folder with "foods.tbn" (n records) and its structure; start-up's process-wide lists in place.
class ZdFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ZdInstallFlagTypeList();
    ZdInstallFormatLibrary();
  }
  void TearDown() override {
    ZdClearFormatLibrary();
    ZdClearFlagTypeList();
  }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // foods.tbn with n records and the two-field structure (or the one given).
  std::string MakeFile(int32_t n, const std::string& structure = kTwoFieldStructure,
                       const std::string& name = "foods") {
    testsupport::WriteFile(Path(name + ".zds"), structure);
    testsupport::WriteFile(Path(name + ".tbn"), RawRecords(n));
    return Path(name + ".tbn");
  }

  // Opens foods.tbn with n records.
  void OpenFile(TestBinFile& file, int32_t n) {
    file.Open(MakeFile(n).c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  }

  testsupport::TempDir dir_;
};

}  // namespace zdfiletest
