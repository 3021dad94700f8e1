// Shared fixture of the query engine's tests: fixed-width and CSV text files written into a temporary folder,
// the food tables several tests relate, the value lists a simple search hands to a leaf, and record sets as
// lists of record numbers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdRecordValues.h"
#include "ZdRelateTree.h"
#include "ZdSearch.h"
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

using zdtest::Members;

// A set of size records holding these.
inline ZdSet SetOf(int32_t size, const Records& records) {
  ZdSet set(size);
  for (int32_t n : records) set.SelectRecord(n, true);
  return set;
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

// A search statement and the records it selects.
struct SearchCase {
  const char* statement;
  Records expected;
};

// Searches each file with each statement: the selection must be the case's records (a ZdException fails the
// case).
template <size_t N>
void ExpectSelections(const std::vector<std::unique_ptr<ZdFile>>& files, const SearchCase (&cases)[N]) {
  for (const auto& file : files) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(std::string(c.statement) + " in " + file->GetTitle());
      Checked([&] {
        ZdSearchFile(file.get(), c.statement, 0, nullptr);
        EXPECT_EQ(Members(file->GetSelectionSet()), c.expected);
      });
    }
  }
}

// A statement the search refuses, and the message it refuses it with.
struct RefusedCase {
  const char* statement;
  const char* message;
};

// The search of file by each statement is refused with the case's message and leaves no listener on the file.
template <size_t N>
void ExpectRefusals(ZdFile& file, const RefusedCase (&cases)[N]) {
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(ErrorOf([&] { ZdSearchFile(&file, c.statement, 0, nullptr); }), c.message);
    EXPECT_EQ(file.GetListeners().GetNumListeners(), 0);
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

  // The field sections of a structure file, the fields one after another from offset 0; length receives the
  // layout's length.
  static std::string FieldSections(const std::vector<Field>& fields, int& length) {
    length = 0;
    std::string sections;
    for (size_t i = 0; i < fields.size(); ++i) {
      sections += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + fields[i].name + "\r\nType=" +
                  fields[i].type + "\r\nLength=" + std::to_string(fields[i].length) +
                  "\r\nByteOffset=" + std::to_string(length) + "\r\n" + (fields[i].index ? "Index=1\r\n" : "") +
                  "\r\n";
      length += fields[i].length;
    }
    return sections;
  }

  // name.txd (CR LF lines) with name.zds, one line per row of values (one value per field, padded), opened
  // for reading and writing.
  std::unique_ptr<TXDFile> Open(const std::string& name, const std::vector<Field>& fields,
                                const std::vector<std::vector<std::string>>& rows) {
    int length = 0;
    const std::string sections = FieldSections(fields, length);
    const std::string structure = "[FileInfo]\r\nTitle=" + name + "\r\nNumberOfFields=" +
                                  std::to_string(fields.size()) + "\r\nRecordLength=" + std::to_string(length) +
                                  "\r\n\r\n" + sections;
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

  // name.csv (LF lines, values separated by commas, a missing value empty) with name.zds, opened for reading
  // and writing; dates are read in dateFormat (null: the default).
  std::unique_ptr<CSVFile> OpenCSV(const std::string& name, const std::vector<Field>& fields,
                                   const std::vector<std::vector<std::string>>& rows, const char* dateFormat) {
    int length = 0;
    const std::string structure = "[FileInfo]\r\nTitle=" + name + "\r\n\r\n" + FieldSections(fields, length);
    std::string content;
    for (const auto& row : rows) {
      for (size_t i = 0; i < fields.size(); ++i) content += (i ? "," : "") + (i < row.size() ? row[i] : "");
      content += "\n";
    }
    testsupport::WriteFile(Path(name + ".zds"), structure);
    testsupport::WriteFile(Path(name + ".csv"), content);
    auto file = std::make_unique<CSVFile>(',', '"', dateFormat, nullptr);
    file->Open(Path(name + ".csv").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    return file;
  }

  // The food tables: Foods (Code, Group, Name) and Portions (FoodCode, Group, Grams), each indexed on its
  // first two fields; portion 6 is of a food that Foods lacks.
  std::unique_ptr<TXDFile> OpenFoods() {
    return Open("Foods", {{"Code", 'A', 4, true}, {"Group", 'A', 2, true}, {"Name", 'A', 10}},
                {{"F1", "G1", "apple"}, {"F2", "G1", "pear"}, {"F3", "G2", "plum"}, {"F4", "G2", "fig"}});
  }
  std::unique_ptr<TXDFile> OpenPortions() {
    return Open("Portions", {{"FoodCode", 'A', 4, true}, {"Group", 'A', 2, true}, {"Grams", 'A', 4}},
                {{"F1", "G1", "100"}, {"F1", "G2", "150"}, {"F2", "G1", "50"}, {"F3", "G2", "30"},
                 {"F3", "G1", "60"}, {"F9", "G1", "10"}});
  }

  // Foods(Portions by FoodCode = Code).
  static std::unique_ptr<ZdRelateTree> FoodTree(ZdFile& foods, ZdFile& portions) {
    auto tree = std::make_unique<ZdRelateTree>(&foods);
    ZdRelateNode portion(&portions);
    portion.AddRelation("FoodCode", "Code");
    tree->AddNode("Foods", portion);
    return tree;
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
