// Indexed tables of the four file types that keep secondary indexes beside their records (fixed-width,
// CSV, compressed binary and clustered), for the tests of what an index file is worth against the records:
// a table made from the lines of a fixed-width table, opened by kind, and every search through an index
// compared with a scan of the records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CBFFile.h"
#include "CSVFile.h"
#include "GZipFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFile.h"
#include "ZdIndexFile.h"
#include "ZdRecordValues.h"
#include "ZdSet.h"

namespace indexedtables {

// A file type: its data file's extension and how its writers hold the file.
struct Kind {
  const char* name;
  const char* extension;
  bool writable;  // records can be changed in place
  bool locks;     // writers take the data file's lock (clustered files: one writer holds the file)
};

inline const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"fixed-width", ".txd", true, true},
      {"CSV", ".csv", true, true},
      {"compressed binary", ".cbf", true, true},
      {"clustered", ".zdf", true, false},
  };
  return kinds;
}

inline bool Is(const Kind& kind, const char* extension) { return std::strcmp(kind.extension, extension) == 0; }

// Runs a case; a failure of the library fails the test with its message and call path, and the next case runs.
inline void Case(const std::function<void()>& body) {
  try {
    body();
  } catch (const ZdException& e) {
    ADD_FAILURE() << e.GetErrorMessage() << "\n" << e.GetCallpath();
  }
}

inline std::unique_ptr<ZdFile> OpenTable(const Kind& kind, const std::string& path, int32_t flags) {
  if (Is(kind, ".txd")) return std::make_unique<TXDFile>(path.c_str(), flags);
  if (Is(kind, ".cbf")) return std::make_unique<CBFFile>(path.c_str(), flags);
  if (Is(kind, ".zdf")) return std::make_unique<PADFileClustered>(path.c_str(), flags);
  if (Is(kind, ".gz")) return std::make_unique<GZipFile>(path.c_str(), flags);
  auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  file->Open(path.c_str(), flags, nullptr, nullptr, nullptr);
  return file;
}

// The table folder/name of that kind holding the records of a fixed-width table with that structure and
// lines (the fixed-width kind: that table itself, else a copy made by the kind's CreateFrom); returns the
// data file's path. No index file is written yet.
inline std::string MakeTableFrom(const Kind& kind, const std::string& folder, const std::string& name,
                                 const std::string& structure, const std::string& lines) {
  const std::string source = folder + "/" + (Is(kind, ".txd") ? name : "source-" + name);
  testsupport::WriteFile(source + ".zds", structure);
  testsupport::WriteFile(source + ".txd", lines);
  const std::string path = folder + "/" + name + kind.extension;
  if (Is(kind, ".txd")) return path;
  // The table of that name in another type, done with, keeps no structure file the copy could take for its
  // own (a copy never writes over another table's).
  std::filesystem::remove(folder + "/" + name + ".zds");
  TXDFile from((source + ".txd").c_str(), ZDIO_OPEN_READ);
  std::unique_ptr<ZdFile> maker;
  if (Is(kind, ".csv")) maker = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  if (Is(kind, ".cbf")) maker = std::make_unique<CBFFile>();
  if (Is(kind, ".zdf")) maker = std::make_unique<PADFileClustered>();
  if (Is(kind, ".gz")) maker = std::make_unique<GZipFile>();
  maker->CreateFrom(path.c_str(), from, nullptr);
  maker->Close();
  return path;
}

inline std::string IndexFile(const std::string& path, int16_t field) {
  return ZdFile::IndexFileName(path.c_str(), field).GetCString();
}

// What the index file of a field is worth against the table at path as it is now (the table opened for
// reading by the kind its extension names).
inline ZdIndexFileVerdict IndexFileVerdict(const std::string& path, int16_t field) {
  for (const Kind& kind : Kinds()) {
    const size_t length = std::strlen(kind.extension);
    if (path.size() > length && path.compare(path.size() - length, length, kind.extension) == 0)
      return OpenTable(kind, path, ZDIO_OPEN_READ)->JudgeIndexFile(field);
  }
  ADD_FAILURE() << "no table kind for " << path;
  return ZdIndexFileVerdict::kUnsealed;
}

// Every value each of the fields holds, searched through its index, gives exactly the records a scan finds
// holding it.
inline void ExpectSearchesEqualScan(ZdFile& file, std::initializer_list<int16_t> fields) {
  const int32_t count = file.GetNumRecords();
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int16_t field : fields) {
    std::map<std::string, std::vector<int32_t>> scan;
    for (int32_t r = 1; r <= count; ++r) {
      file.GotoRecord(r, record.get());
      scan[zdtest::RawValue(*record, field)].push_back(r);
    }
    for (const auto& [value, records] : scan) {
      ZdSet out(count);
      file.Search(field, value.data(), nullptr, out, 0, false);
      EXPECT_EQ(zdtest::Members(out), records) << "field " << field << ", value of record " << records.front();
    }
  }
}

}  // namespace indexedtables
