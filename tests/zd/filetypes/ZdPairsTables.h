// Tables of pairs for the record tests over every kind: a table whose records hold a pair (first field, second
// field), made of given fields and keyed on the first, and the pairs a fresh open reads back in record order.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdTableKinds.h"

namespace pairstables {

using tablekinds::Kind;
using tablekinds::kReadWrite;
using tablekinds::Open;

using Specs = std::vector<ZdTestFieldSpec>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline const Specs kOwn = {{"Key", 'A', 8}, {"Value", 'A', 8}};

// A table of the kind with fields specs, keyed on its first field, holding a record of pairs for each pair (first
// field, second field).
inline std::string MakeTableOf(const Kind& kind, const std::string& dir, const std::string& base, const Specs& specs,
                               const Pairs& pairs) {
  const std::string table = dir + "/" + base + "_" + std::string(kind.extension + 1);
  const std::string path = table + kind.extension;
  if (std::string(kind.extension) == ".csv") {
    std::string structure = "[FileInfo]\r\nTitle=" + base + "\r\nPrimaryKeyFields=1\r\n\r\n";
    int offset = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
      structure += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + specs[i].name + "\r\nType=" +
                   specs[i].type + "\r\nLength=" + std::to_string(specs[i].length) +
                   "\r\nByteOffset=" + std::to_string(offset) + "\r\n\r\n";
      offset += specs[i].length;
    }
    testsupport::WriteFile(table + ".zds", structure);
    std::string data;
    for (const auto& [first, second] : pairs) data += first + "," + second + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields(specs);
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, 1, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const auto& [first, second] : pairs) {
    record->Clear();
    record->PutAlpha(0, first.c_str());
    record->PutAlpha(1, second.c_str());
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

// The first two fields of a record (the second empty when it has one field).
inline std::pair<std::string, std::string> PairOf(const ZdFileRecord& record) {
  char first[24] = {}, second[24] = {};
  record.GetAlpha(0, first, sizeof first, true);
  if (record.GetNumFields() > 1) record.GetAlpha(1, second, sizeof second, true);
  return {first, second};
}

inline Pairs PairsIn(const Kind& kind, const std::string& path) {
  std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  Pairs pairs;
  for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
    file->GotoRecord(n, record.get());
    pairs.push_back(PairOf(*record));
  }
  return pairs;
}

}  // namespace pairstables
