// ZdFile: secondary-index slots, index file names, index upkeep for record changes, and sorting.
//
// Loading, building, searching and sorting through indexes need the secondary index itself (ZdIndex) and
// the external sort, which this library does not have yet. The operations below implement everything
// that does not touch an index object (names, existence, checks, deleting stray index files, the upkeep
// walks) and refuse the rest with a "not available" error; until then no slot ever holds an index.
#include <cstdio>
#include <string>

#include "ZdException.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIO.h"
#include "ZdProgress.h"
#include "ZdStream.h"
#include "ZdTransaction.h"

namespace {
constexpr char kClass[] = "ZdFile";
// Raw values handed to the index upkeep are read into buffers of this size.
constexpr uint32_t kUpkeepBufferSize = 1024;
constexpr int32_t kProgressTextLimit = 1023;

[[noreturn]] void RaiseIndexesUnavailable(const char* operation) {
  ZdGenerateException("%s is not available: this library has no secondary index support", kClass, operation);
}
}  // namespace

// ---------------------------------------------------------------------------------------------- file names

ZdString ZdFile::IndexFileName(const char* dataFileName, int16_t fieldNumber) {
  ZdFileName name(dataFileName);
  char extension[16];
  std::snprintf(extension, sizeof extension, ".%03d", static_cast<int>(fieldNumber));
  name.SetExtension(extension);
  return ZdString(name.GetFullPath());
}

int16_t ZdFile::IndexFieldNumber(int16_t field) const {
  const ZdField& info = FieldAt(field);
  return info.GetIsMapped() ? GetFieldNumber(info.GetMappedTo()) : field;
}

ZdString ZdFile::IndexGetFileName(int16_t field) const {
  return ZdTraced("IndexGetFileName()", kClass, [&] { return IndexFileName(GetFileName(), IndexFieldNumber(field)); });
}

bool ZdFile::GetIsIndexFile(const char* fileName) {
  try {
    ZdIO stream(fileName, ZDIO_OPEN_READ);
    unsigned char header[6];
    const int32_t read = stream.Read(header, sizeof header, false);
    return read == static_cast<int32_t>(sizeof header) && static_cast<int32_t>(ZdLoadLE32(header)) == kIndexHeaderType;
  } catch (ZdException&) {
    return false;
  }
}

void ZdFile::DeleteIndexFile(const char* fileName) {
  // A file that merely carries an index-like name (a user's "archive.001") is never the library's to delete.
  if (ZdIOInterface::Exists(fileName) && GetIsIndexFile(fileName)) ZdIOInterface::Delete(fileName);
}

void ZdFile::CopyIndexes(const char* target, const char* source) {
  ZdTraced("CopyIndexes()", kClass, [&] {
    for (int16_t i = 0; i < GetNumFields(); ++i) {
      const ZdString from = IndexFileName(source, i);
      if (ZdIOInterface::Exists(from) && GetIsIndexFile(from))
        ZdIOInterface::Copy(IndexFileName(target, i), from, nullptr);
    }
  });
}

// ------------------------------------------------------------------------------------------------ slots

ZdIndex* ZdFile::GetIndex(int16_t field, bool) {
  return ZdTraced("GetIndex()", kClass, [&]() -> ZdIndex* {
    const int16_t k = IndexFieldNumber(field);
    if (static_cast<size_t>(k) < indexes_.size() && indexes_[static_cast<size_t>(k)])
      return indexes_[static_cast<size_t>(k)];
    if (FieldAt(k).GetIndexCount() == 0)
      ZdGenerateException("Index for field %hd of file \"%s\" does not exist", kClass, k, GetFileName());
    RaiseIndexesUnavailable("Reading an index");
  });
}

bool ZdFile::GetIndexExists(int16_t field) {
  return ZdTraced("GetIndexExists()", kClass, [&] { return ZdIOInterface::Exists(IndexGetFileName(field)); });
}

ZdIndex* ZdFile::GetNewIndex(char letter, int16_t, int32_t) {
  return ZdTraced("GetNewIndex()", kClass, [&]() -> ZdIndex* {
    if (letter == 'B') {
      ZdFileName blobName(GetFileName());
      blobName.SetExtension(".zdb");
      if (!ZdIOInterface::Exists(blobName.GetFullPath()))
        ZdGenerateException("Cannot create index on blob field without a blob file", kClass);
    }
    RaiseIndexesUnavailable("Making an index");
  });
}

void ZdFile::AddIndex(int16_t field, int16_t, int16_t, char* status, int16_t, ZdProgressInterface*) {
  ZdTraced("AddIndex()", kClass, [&] {
    if (status) *status = '\0';
    if (GetIndexExists(field)) ZdGenerateException("Index already exists", kClass);
    if (FieldAt(field).GetIsMapped()) ZdGenerateException("Cannot create an index on a mapped field", kClass);
    RaiseIndexesUnavailable("Building an index");
  });
}

void ZdFile::ReleaseIndex(int16_t, bool) { RaiseIndexesUnavailable("Releasing an index"); }

void ZdFile::LoadIndexes() {
  ZdTraced("LoadIndexes()", kClass, [&] {
    VerifyIndex(false, nullptr, kIndexVersion);
    for (int16_t k = 0; k < GetNumFields(); ++k)
      if (FieldAt(k).GetIndexCount() > 0) GetIndex(k, false);
  });
}

void ZdFile::ClearIndexes(bool discard) {
  ZdTraced("ClearIndexes()", kClass, [&] {
    for (size_t k = 0; k < indexes_.size(); ++k)
      if (indexes_[k]) ReleaseIndex(static_cast<int16_t>(k), !discard);
    if (discard) DeleteIndexes();
  });
}

void ZdFile::DeleteIndexes() {
  ZdTraced("DeleteIndexes()", kClass, [&] {
    for (size_t k = 0; k < indexes_.size(); ++k) {
      if (indexes_[k]) ReleaseIndex(static_cast<int16_t>(k), false);
      DeleteIndexFile(IndexGetFileName(static_cast<int16_t>(k)));
    }
  });
}

void ZdFile::SetIndexingState(bool enable) {
  ZdTraced("SetIndexingState()", kClass, [&] {
    if (indexingEnabled_ && !enable) ClearIndexes(false);
    indexingEnabled_ = enable;
  });
}

void ZdFile::BuildEmptyIndexes(const ZdFileName*) {
  ZdTraced("BuildEmptyIndexes()", kClass, [&] {
    for (int16_t k = 0; k < GetNumFields(); ++k) {
      const ZdField& field = FieldAt(k);
      if (field.GetIndexCount() > 0 && !field.GetIsMapped())
        GetNewIndex(field.GetType(), static_cast<int16_t>(field.GetLength()), 0);
    }
  });
}

void ZdFile::VerifyIndex(bool rebuild, ZdProgressInterface* progress, int16_t version) {
  ZdTraced("VerifyIndex()", kClass, [&] {
    const int16_t count = GetNumFields();
    int16_t wantedTotal = 0;
    for (int16_t j = 0; j < count; ++j)
      if (FieldAt(j).GetIndexCount() != 0) ++wantedTotal;

    bool goOn = true;
    if (progress) {
      progress->SetMinimum(0);
      progress->SetMaximum(wantedTotal);
      ZdProgressActionPrintf(progress, kProgressTextLimit, "Ensuring the existence of secondary indexes for \"%s\"...",
                             GetTableName());
      ZdProgressDetailPrintf(progress, kProgressTextLimit, "0 out of %hd", wantedTotal);
      progress->SetPosition(0);
      goOn = progress->ShouldContinue();
    }

    std::string collected;
    int16_t wantedSeen = 0;
    for (int16_t j = 0; wantedTotal > 0 && j < count && goOn; ++j) {
      ZdField& field = FieldAt(j);
      const bool wanted = field.GetIndexCount() != 0;
      try {
        bool exists = GetIndexExists(j);
        if (exists && rebuild) {
          const ZdString name = IndexGetFileName(j);
          DeleteIndexFile(name);
          exists = ZdIOInterface::Exists(name);
        }
        if (wanted && !exists && !field.GetIsMapped()) {
          ZdProgressInterface* child = progress ? progress->CreateChild() : nullptr;
          try {
            AddIndex(j, 0, 0, nullptr, version, child);
          } catch (ZdException& e) {
            collected.append("Error in building index for ").append(field.GetName()).append(", error = ");
            collected.append(e.GetErrorMessage()).append("\r\n");
          }
          if (child) progress->ReleaseChild(child);
        }
        if (exists && !wanted && !field.GetIsMapped()) DeleteIndexFile(IndexGetFileName(j));
      } catch (ZdFieldNotFoundException&) {
        collected.append("Field").append(std::to_string(j)).append(" is mapped to a non-existent field.\r\n");
      }
      if (wanted) ++wantedSeen;
      if (progress) {
        progress->SetPosition(wantedSeen);
        goOn = progress->ShouldContinue();
        ZdProgressDetailPrintf(progress, kProgressTextLimit, "%hd out of %hd", wantedSeen, wantedTotal);
      }
    }
    // The collected text holds names and messages from data: it is passed as an argument, never as a format.
    if (!collected.empty()) ZdGenerateException("%s", kClass, collected.c_str());
  });
}

void ZdFile::RemoveIndex(const char* fieldName) {
  ZdTraced("RemoveIndex(char *)", kClass, [&] { RemoveIndex(static_cast<uint16_t>(GetFieldNumber(fieldName))); });
}

void ZdFile::RemoveIndex(uint16_t field) {
  ZdTraced("RemoveIndex(unsigned short)", kClass, [&] {
    DeleteIndexFile(IndexGetFileName(static_cast<int16_t>(field)));
  });
}

// ------------------------------------------------------------------------------------------------- upkeep

void ZdFile::IndexInsertRecord(int16_t field, int32_t, const void*) {
  GetIndex(field, true);
  RaiseIndexesUnavailable("Inserting into an index");
}

void ZdFile::IndexDeleteRecord(int16_t field, int32_t) {
  GetIndex(field, true);
  RaiseIndexesUnavailable("Deleting from an index");
}

void ZdFile::IndexUpdateRecord(int16_t field, int32_t, const void*) {
  GetIndex(field, true);
  RaiseIndexesUnavailable("Updating an index");
}

void ZdFile::SecondaryIndexAdd(int32_t n, ZdFileRecord* record) {
  ZdTraced("SecondaryIndexAdd()", kClass, [&] {
    if (transaction_) transaction_->RecordAction(*this, 3, n);
    if (!indexingEnabled_) return;
    ZdFileRecord* source = record ? record : ownRecord_.get();
    for (int16_t k = 0; k < GetNumFields(); ++k) {
      const ZdField& field = FieldAt(k);
      if (field.GetIndexCount() <= 0) continue;
      if (field.GetType() == 'B') {
        RemoveIndex(static_cast<uint16_t>(k));
      } else {
        char value[kUpkeepBufferSize];
        source->GetField(k, value, kUpkeepBufferSize);
        IndexInsertRecord(k, n, value);
      }
    }
  });
}

void ZdFile::SecondaryIndexDelete(int32_t n) {
  ZdTraced("SecondaryIndexDelete()", kClass, [&] {
    if (transaction_) transaction_->RecordAction(*this, 2, n);
    if (!indexingEnabled_) return;
    for (int16_t k = 0; k < GetNumFields(); ++k)
      if (FieldAt(k).GetIndexCount() > 0) IndexDeleteRecord(k, n);
  });
}

void ZdFile::SecondaryIndexModify(int32_t n, ZdFileRecord*, ZdFileRecord* newRecord) {
  ZdTraced("SecondaryIndexModify()", kClass, [&] {
    if (transaction_) transaction_->RecordAction(*this, 4, n);
    if (!indexingEnabled_) return;
    ZdFileRecord* source = newRecord ? newRecord : ownRecord_.get();
    for (int16_t k = 0; k < GetNumFields(); ++k) {
      if (FieldAt(k).GetIndexCount() <= 0) continue;
      char value[kUpkeepBufferSize];
      source->GetField(k, value, kUpkeepBufferSize);
      IndexUpdateRecord(k, n, value);
    }
  });
}

// -------------------------------------------------------------------------------------- search and sort

void ZdFile::Search(int16_t field, const void*, const void*, ZdSet&, int16_t, bool) {
  ZdTraced("Search(single)", kClass, [&] {
    if (!indexingEnabled_) ZdGenerateException("Indexing must be enabled to perform a search.", kClass);
    GetIndex(field, false);
    RaiseIndexesUnavailable("Searching an index");
  });
}

void ZdFile::Sort(ZdVector<uint16_t>&, ZdProgressInterface*, const char*, int32_t, int32_t, bool) {
  ZdTraced("Sort()", kClass, [&] {
    ZdGenerateException("Sorting a file is not available: this library has no external sort", kClass);
  });
}
