#include "ZdBlobIndex.h"

#include <cstring>
#include <string>

#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {
constexpr char kClass[] = "ZdBlobIndex";

// The text of a value, upper-cased as windows are (ASCII letters only).
std::string UpperText(const char* text, size_t length) {
  std::string upper(text, length);
  for (char& c : upper) c = ZdAsciiUpper(c);
  return upper;
}
}  // namespace

ZdBlobIndex::ZdBlobIndex(std::unique_ptr<ZdBlobFile> blobFile, int32_t records)
    : ZdIndex('A', kWindow, records), blobFile_(std::move(blobFile)) {
  SetSeveralKeysPerRecord();
}

ZdBlobIndex::~ZdBlobIndex() {
  try {
    if (blobFile_) blobFile_->Close();
  } catch (...) {
    // The blob file was only read.
  }
}

int32_t ZdBlobIndex::SetRecord(int32_t n, const void* value) {
  return ZdTraced("InsertRecord()", kClass, [&] {
    const int32_t id = ZdLoadRaw<int32_t>(value);
    if (id <= 0) return -1;
    if (!blobFile_) ZdGenerateException("This blob index has no blob file to read blob %ld from", kClass, static_cast<long>(id));
    ZdBlob blob;
    blobFile_->GetBlob(id, blob);
    InsertText(n, blob);
    return -1;
  });
}

void ZdBlobIndex::InsertText(int32_t n, const ZdBlob& blob) {
  ZdTraced("InsertRecord()", kClass, [&] {
    // A blob carries no terminator of its own: its text ends at its first zero byte or at its end.
    const char* bytes = blob.GetBuffer();
    const size_t size = blob.GetBufferSize();
    const void* zero = size ? std::memchr(bytes, '\0', size) : nullptr;
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
    // The windows wait in the index's queue: a build of many records sorts them all once.
    char window[kWindow + 1] = {};
    for (size_t start = 0; start + kWindow <= length; ++start) {
      for (size_t i = 0; i < static_cast<size_t>(kWindow); ++i) window[i] = ZdAsciiUpper(bytes[start + i]);
      QueueRecord(n, window);
    }
    SetModified();
  });
}

void ZdBlobIndex::Search(const void* low, const void* high, ZdSet& out, bool) {
  ZdTraced("Search", kClass, [&] {
    if (high) ZdGenerateException("Blob fields may only be searched for equivalence", kClass);
    const char* value = static_cast<const char*>(low);
    const std::string text = UpperText(value ? value : "", value ? std::strlen(value) : 0);
    out.AllRecords();
    ZdSet scratch(out.GetNumRecords());
    char window[kWindow + 1] = {};
    for (size_t start = 0; start + kWindow <= text.size(); ++start) {
      std::memcpy(window, text.data() + start, kWindow);
      const int32_t k = FindKey(window);
      if (k < 0) continue;
      scratch.ClearAllRecords();
      GetIndexKey(k).GetSet(scratch);
      out.AndSet(scratch);
    }
  });
}
