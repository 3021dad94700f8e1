// Tables whose records each hold a blob that names them, for the tests of which blob a record reads: a Name
// A(8) (a clustered table's key) and a Doc B(16) whose blob of 300 bytes, too large to be kept in the record
// itself, names its tag.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "ZdBlob.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace blobdocs {

using tablekinds::Kind;

constexpr int16_t kName = 0, kDoc = 1;
// Each record's name and the tag its blob names.
using Contents = std::vector<std::pair<std::string, std::string>>;

inline std::string BlobOf(const std::string& tag) {
  std::string text;
  while (text.size() < 300) text += "blob of " + tag + "; ";
  text.resize(300);
  return text;
}

inline void PutBlob(ZdFileRecord& record, const std::string& tag) {
  const std::string bytes = BlobOf(tag);
  record.PutBLOB(kDoc, std::make_unique<ZdBlob>(bytes.data(), static_cast<int32_t>(bytes.size())));
}

// The record cleared, named, and given the blob of its name.
inline void PutNameAndBlob(ZdFileRecord& record, const std::string& name) {
  record.Clear();
  record.PutAlpha(kName, name.c_str());
  PutBlob(record, name);
}

// The tag the record's blob names: empty for no blob, "<damaged>" when its bytes are not a blob of that tag.
inline std::string TagOf(const ZdFileRecord& record) {
  ZdBlob blob;
  record.GetBLOB(kDoc, blob);
  const std::string bytes(blob.GetBuffer(), static_cast<size_t>(blob.GetLength()));
  if (bytes.empty()) return "";
  const size_t end = bytes.find(';');
  const std::string tag = bytes.size() > 8 && end != std::string::npos ? bytes.substr(8, end - 8) : "";
  return bytes == BlobOf(tag) ? tag : "<damaged>";
}

// A clustered table has one writer, from its open to its close; the other types that keep blobs are shared.
inline bool IsClustered(const Kind& kind) { return std::string(kind.extension) == ".zdf"; }

// A table of the kind at path whose records alpha and bravo each hold a blob of their own.
inline void MakeDocsTable(const Kind& kind, const std::string& path) {
  {
    auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', 16}});
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, IsClustered(kind) ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, tablekinds::kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const char* name : {"alpha", "bravo"}) {
    PutNameAndBlob(*record, name);
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
}

// Each record's name and its blob's tag in record order, read by a fresh open (which checks the records' blob
// ids against the blob table), or the open's refusal.
inline Contents ContentsIn(const Kind& kind, const std::string& path) {
  Contents contents;
  const ZdRaised raised = RaisedBy([&] {
    std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, ZDIO_OPEN_READ);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
      file->GotoRecord(n, record.get());
      char name[16] = {};
      record->GetAlpha(kName, name, sizeof name, true);
      contents.emplace_back(name, TagOf(*record));
    }
    file->Close();
  });
  if (raised.raised) contents.emplace_back("<refused>", raised.message);
  return contents;
}

}  // namespace blobdocs
