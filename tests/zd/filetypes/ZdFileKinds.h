// The record file types that keep their records in a data file described by a structure file (CSV,
// fixed-width, gzip and compressed binary), side by side, for the tests of a rule that every one of them keeps:
// each kind's extension, how its data file is written from the bytes a test gives, and a new file object.
// The clustered kind (PAD), whose data file is not written from bytes, is named and made here too, for the
// tests that copy between every type; AllKinds leaves it out.
#pragma once

#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CBFFile.h"
#include "CSVFile.h"
#include "GZipFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"

namespace filekinds {

enum class Kind { CSV, TXD, GZip, CBF, PAD };

inline const std::vector<Kind>& AllKinds() {
  static const std::vector<Kind> kinds = {Kind::CSV, Kind::TXD, Kind::GZip, Kind::CBF};
  return kinds;
}

inline const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::CSV: return "CSV";
    case Kind::TXD: return "fixed-width";
    case Kind::GZip: return "gzip";
    case Kind::CBF: return "compressed binary";
    case Kind::PAD: return "clustered";
  }
  return "";
}

inline const char* ExtensionOf(Kind kind) {
  switch (kind) {
    case Kind::CSV: return ".csv";
    case Kind::TXD: return ".txd";
    case Kind::GZip: return ".gz";
    case Kind::CBF: return ".cbf";
    case Kind::PAD: return ".zdf";
  }
  return "";
}

// A gzip file at path whose uncompressed content is bytes as they stand, as another program writes it.
inline void WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  if (!bytes.empty()) gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  if (gzclose(file) != Z_OK) throw std::runtime_error("cannot close " + path);
}

// Writes the data file of a kind at path: the bytes as they stand, gzip-compressed for a gzip file.
inline void WriteData(Kind kind, const std::string& path, const std::string& bytes) {
  if (kind == Kind::GZip)
    WriteGzip(path, bytes);
  else
    testsupport::WriteFile(path, bytes);
}

// A closed file object of the kind (a CSV file with ',' and '"').
inline std::unique_ptr<ZdFile> NewFile(Kind kind) {
  switch (kind) {
    case Kind::CSV: return std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    case Kind::TXD: return std::make_unique<TXDFile>();
    case Kind::GZip: return std::make_unique<GZipFile>();
    case Kind::CBF: return std::make_unique<CBFFile>();
    case Kind::PAD: return std::make_unique<PADFileClustered>();
  }
  return nullptr;
}

}  // namespace filekinds
