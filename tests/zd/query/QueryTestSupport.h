// Shared fixture of the query engine's tests: fixed-width text files written into a temporary folder, the
// value lists a simple search hands to a leaf, and record sets as lists of record numbers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdSearchNode.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

namespace querytest {

using Records = std::vector<int32_t>;

// One field of a fixed-width layout: its name, type letter and length; indexed when index is set.
struct Field {
  std::string name;
  char type;
  int length;
  bool index = false;
};

// The records of a set, ascending.
inline Records Members(const ZdSet& set) {
  Records found;
  for (int32_t n = set.GetNextInSet(0); n != 0; n = set.GetNextInSet(n)) found.push_back(n);
  return found;
}

// Records 1..count not in records.
inline Records Complement(const Records& records, int32_t count) {
  Records rest;
  for (int32_t n = 1; n <= count; ++n)
    if (std::find(records.begin(), records.end(), n) == records.end()) rest.push_back(n);
  return rest;
}

// Runs body; a ZdException it raises fails the test with its message and call path (gtest would only say
// "unknown exception").
template <class F>
void Checked(F&& body) {
  try {
    body();
  } catch (const ZdException& e) {
    ADD_FAILURE() << "ZdException: " << e.GetErrorMessage() << "\n" << e.GetCallpath();
  }
}

// The value lists of one simple search; the texts live as long as the object.
class Values {
public:
  Values() = default;
  Values(std::initializer_list<std::string> singles, std::initializer_list<std::string> ranges = {},
         std::initializer_list<uint16_t> fields = {}) {
    for (const std::string& text : singles) singles_.Insert(Keep(text));
    for (const std::string& text : ranges) ranges_.push_back(Keep(text));
    for (uint16_t field : fields) fields_.Insert(field);
  }
  Values(const Values& other) : Values() {
    for (const char* text : other.singles_) singles_.Insert(Keep(text));
    for (const char* text : other.ranges_) ranges_.push_back(Keep(text));
    for (uint16_t field : other.fields_) fields_.Insert(field);
  }

  const ZdSearchSingleValues& singles() const { return singles_; }
  const ZdSearchRangeValues& ranges() const { return ranges_; }
  const ZdSearchFieldValues& fields() const { return fields_; }

private:
  const char* Keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

  std::deque<std::string> texts_;
  ZdSearchSingleValues singles_;
  ZdSearchRangeValues ranges_;
  ZdSearchFieldValues fields_;
};

class QueryTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir.file(name); }

  // name.txd (CR LF lines) with name.zds, one line per row of values (one value per field, padded), opened
  // for reading and writing.
  std::unique_ptr<TXDFile> Open(const std::string& name, const std::vector<Field>& fields,
                                const std::vector<std::vector<std::string>>& rows) {
    int length = 0;
    std::string structure = "[FileInfo]\r\nTitle=" + name + "\r\nNumberOfFields=" + std::to_string(fields.size());
    std::string sections;
    for (size_t i = 0; i < fields.size(); ++i) {
      sections += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + fields[i].name + "\r\nType=" +
                  fields[i].type + "\r\nLength=" + std::to_string(fields[i].length) +
                  "\r\nByteOffset=" + std::to_string(length) + "\r\n" + (fields[i].index ? "Index=1\r\n" : "") +
                  "\r\n";
      length += fields[i].length;
    }
    structure += "\r\nRecordLength=" + std::to_string(length) + "\r\n\r\n" + sections;
    std::string data;
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string value = i < row.size() ? row[i] : "";
        value.resize(static_cast<size_t>(fields[i].length), ' ');
        line += value;
      }
      data += line + "\r\n";
    }
    testsupport::WriteFile(Path(name + ".zds"), structure);
    testsupport::WriteFile(Path(name + ".txd"), data);
    auto file = std::make_unique<TXDFile>();
    file->Open(Path(name + ".txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    return file;
  }

  // Appends a record with these field values within a writing transaction (the listeners hear of it as
  // an added record; ending the transaction then refreshes them all).
  static int32_t Append(ZdFile& file, ZdTransaction* transaction, const std::vector<std::string>& values) {
    ZdFileRecord& record = *file.GetCurrentRecord();
    record.Clear();
    for (size_t i = 0; i < values.size(); ++i)
      if (!values[i].empty()) record.FieldPut(static_cast<int16_t>(i), values[i].c_str(), ZdFileRecord::kPutPlain);
    return file.AppendRecord(transaction, nullptr, true);
  }

  // Rewrites record n's field with value within a writing transaction.
  static void Change(ZdFile& file, ZdTransaction* transaction, int32_t n, int16_t field, const std::string& value) {
    file.GotoRecord(n, nullptr);
    file.GetCurrentRecord()->FieldPut(field, value.c_str(), ZdFileRecord::kPutPlain);
    file.SaveRecord(transaction, nullptr);
  }

  testsupport::TempDir dir;
};

}  // namespace querytest
