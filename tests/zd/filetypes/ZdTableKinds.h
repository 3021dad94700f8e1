// One small table of every record file type, for the tests of the rules all types keep alike (a commit
// reaches the file, a new lock reads what another holder wrote, a change that moves the rest of the file
// survives a killed writer): a table of one text field, Name A(8), made and read through the library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "CBFFile.h"
#include "CSVFile.h"
#include "GZipFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdFile.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"

namespace tablekinds {

using Names = std::vector<std::string>;
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

struct Kind {
  const char* name;
  const char* extension;  // of the data file
  // Records are changed and deleted where they stand (all but gzip, which only appends).
  bool changesInPlace;
  // An insert or a deletion moves the rest of the data file (CSV, fixed-width, compressed binary).
  bool shifts;
  // An existing table opened for writing is added to; a gzip writer starts a new file instead.
  bool addsToOld;
  // A new, unopened file object of the type.
  std::function<ZdFile*()> make;
};

inline const std::vector<Kind>& AllKinds() {
  static const std::vector<Kind> kinds = {
      {"CSV", ".csv", true, true, true, [] { return new CSVFile(',', '"', nullptr, nullptr); }},
      {"fixed-width text", ".txd", true, true, true, [] { return new TXDFile(); }},
      {"compressed binary", ".cbf", true, true, true, [] { return new CBFFile(); }},
      {"gzip text", ".gz", false, false, false, [] { return new GZipFile(); }},
      {"clustered", ".zdf", true, false, true, [] { return new PADFileClustered(); }},
  };
  return kinds;
}

// The kinds for which pred holds.
inline std::vector<Kind> KindsWhere(const std::function<bool(const Kind&)>& pred) {
  std::vector<Kind> chosen;
  for (const Kind& kind : AllKinds())
    if (pred(kind)) chosen.push_back(kind);
  return chosen;
}

inline std::unique_ptr<ZdFile> Open(const Kind& kind, const std::string& path, int32_t flags) {
  std::unique_ptr<ZdFile> file(kind.make());
  file->Open(path.c_str(), flags, nullptr, nullptr, nullptr);
  return file;
}

inline void PutName(ZdFileRecord& record, const std::string& name) {
  record.Clear();
  record.PutAlpha(0, name.c_str());
}

inline void AppendNames(ZdFile& file, ZdTransaction* transaction, const Names& names) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (const std::string& name : names) {
    PutName(*record, name);
    file.AppendRecord(transaction, record.get(), true);
  }
}

// The names of the records in record order.
inline Names ReadNames(ZdFile& file) {
  Names names;
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, record.get());
    char text[16] = {};
    record->GetAlpha(0, text, sizeof text, true);
    names.emplace_back(text);
  }
  return names;
}

// The repair report of a file of the kinds (what its last open did with journals it could not trust, and
// what a clustered file's repair dropped).
inline std::string RepairReportOf(ZdFile& file) {
  if (auto* csv = dynamic_cast<CSVFile*>(&file)) return csv->GetRepairReport();
  if (auto* txd = dynamic_cast<TXDFile*>(&file)) return txd->GetRepairReport();
  if (auto* cbf = dynamic_cast<CBFFile*>(&file)) return cbf->GetRepairReport();
  if (auto* clustered = dynamic_cast<PADFileClustered*>(&file)) return clustered->GetRepairReport();
  ADD_FAILURE() << "no repair report for this kind";
  return "";
}

// The fixture of the tests over the kinds: the library started, a fresh folder for the tables.
class TableTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  std::string Dir() const { return dir_.path().string(); }
  testsupport::TempDir dir_;
};

// The folder name in parent, made empty: what a case before left there goes.
inline std::string FreshFolder(const std::filesystem::path& parent, const std::string& name) {
  const std::string folder = (parent / name).string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// stem1, stem2, ... stem<count>.
inline Names Numbered(const std::string& stem, int count) {
  Names names;
  for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

inline Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// What a table of names keys and indexes beside its name field (a clustered table is always keyed by it).
struct TableShape {
  bool keyed = false;    // the name is the primary key
  bool indexed = false;  // the name field has an index
};

// A table of the kind holding names (in that order; a clustered table keeps them in key order), made
// through the library in dir, named base followed by the type's extension without its dot (one table of
// each type can share a base); returns the data file's path. Unless shape says otherwise, no field is
// indexed but the clustered file's key.
inline std::string MakeTable(const Kind& kind, const std::string& dir, const std::string& base, const Names& names,
                             TableShape shape = {}) {
  const std::string table = dir + "/" + base + "_" + std::string(kind.extension + 1);
  const std::string path = table + kind.extension;
  const std::string structure = table + ".zds";
  if (std::string(kind.extension) == ".csv") {
    testsupport::WriteFile(structure, std::string("[FileInfo]\r\nTitle=Names\r\n") +
                                          (shape.keyed ? "PrimaryKeyFields=1\r\n" : "") +
                                          "\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n" +
                                          (shape.indexed ? "Index=1\r\n" : "") + "\r\n");
    std::string data;
    for (const std::string& name : names) data += name + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields({{"Name", 'A', 8}});
  if (shape.indexed) TestField(*fields, 0).SetIndexCount(1);
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, shape.keyed || std::string(kind.extension) == ".zdf" ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  AppendNames(*file, transaction, names);
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

// A record of file holding name.
inline std::unique_ptr<ZdFileRecord> RecordOf(ZdFile& file, const std::string& name) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  PutName(*record, name);
  return record;
}

// The name of a case of a test run once for each part of a sweep (a kind, a change), from the part's words:
// "fixed-width text" -> FixedWidthText.
inline std::string CaseName(const std::string& words) {
  std::string name;
  bool capital = true;
  for (const char c : words) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      capital = true;
      continue;
    }
    name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    capital = false;
  }
  return name;
}

// One case of a sweep over the kinds and a list of the sweep's parts (changes, operations): the kind's
// index in AllKinds() and the part's index in the list.
struct KindAndPart {
  size_t kind;
  size_t part;
};

inline void PrintTo(const KindAndPart& c, std::ostream* os) { *os << AllKinds()[c.kind].name << ", part " << c.part; }

// Every kind and part for which applies holds, kinds first.
inline std::vector<KindAndPart> KindsAndParts(size_t parts,
                                              const std::function<bool(const Kind&, size_t part)>& applies) {
  std::vector<KindAndPart> chosen;
  for (size_t k = 0; k < AllKinds().size(); ++k)
    for (size_t p = 0; p < parts; ++p)
      if (applies(AllKinds()[k], p)) chosen.push_back({k, p});
  return chosen;
}

}  // namespace tablekinds
