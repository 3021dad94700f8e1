#include "ZdBlobFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdStream.h"

namespace {

constexpr int32_t kTableHeaderSize = 12;  // first free, first unused, count
constexpr int32_t kOpenForCreate = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE;

[[noreturn]] void RaiseCorrupt(const char* fileName, const char* detail) {
  ZdGenerateFileException("%s is a corrupt blob file: %s", "ZdBlobFile", fileName, fileName, detail);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdBlobDescriptor

int32_t ZdBlobDescriptor::GetLink() const {
  if (GetIsInUse())
    ZdGenerateException("Attempt to link allocated ZdBlobDescriptor into ZdBlobFile free/unused list.",
                        "ZdBlobDescriptor");
  return linkOrCount_;
}

void ZdBlobDescriptor::SetLink(int32_t id) {
  if (GetIsInUse())
    ZdGenerateException("Attempt to link allocated ZdBlobDescriptor into ZdBlobFile free/unused list.",
                        "ZdBlobDescriptor");
  linkOrCount_ = id;
}

int32_t ZdBlobDescriptor::GetEndOffset() const {
  if (!GetIsOnDisk()) ZdGenerateException("Cannot find offset following memory blob.", "ZdBlobDescriptor");
  return offset_ + allocated_;
}

void ZdBlobDescriptor::SetUnused() {
  memoryBlob_.reset();
  linkOrCount_ = offset_ = length_ = allocated_ = -1;
}

void ZdBlobDescriptor::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", "ZdBlobDescriptor", [&] {
    unsigned char bytes[kStoredSize];
    stream.Read(bytes, kStoredSize, true);
    Decode(bytes);
  });
}

void ZdBlobDescriptor::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", "ZdBlobDescriptor", [&] {
    unsigned char bytes[kStoredSize];
    Encode(bytes);
    stream.Write(bytes, kStoredSize);
  });
}

void ZdBlobDescriptor::Decode(const unsigned char* bytes) {
  memoryBlob_.reset();
  linkOrCount_ = static_cast<int32_t>(ZdLoadLE32(bytes));
  offset_ = static_cast<int32_t>(ZdLoadLE32(bytes + 4));
  length_ = static_cast<int32_t>(ZdLoadLE32(bytes + 8));
  allocated_ = static_cast<int32_t>(ZdLoadLE32(bytes + 12));
}

void ZdBlobDescriptor::Encode(unsigned char* bytes) const {
  ZdStoreLE32(bytes, static_cast<uint32_t>(linkOrCount_));
  ZdStoreLE32(bytes + 4, static_cast<uint32_t>(offset_));
  ZdStoreLE32(bytes + 8, static_cast<uint32_t>(length_));
  ZdStoreLE32(bytes + 12, static_cast<uint32_t>(allocated_));
}

// ---------------------------------------------------------------------------------------------------
// ZdBlobFile: opening and closing

ZdBlobFile::ZdBlobFile(const char* fileName, int32_t flags)
    : link_(std::make_shared<ZdBlobFileLink>(this, fileName ? fileName : "")) {
  ZdTraced("Constructor", "ZdBlobFile", [&] {
    Init();
    Open(fileName, flags);
  });
}

ZdBlobFile::~ZdBlobFile() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; owners that need to know call Close first.
  }
  link_->blobs_ = nullptr;
}

void ZdBlobFile::Init() {
  modified_ = false;
  dataEnd_ = 4;
  firstFree_ = -1;
  firstUnused_ = -1;
}

void ZdBlobFile::ClearDescriptors() noexcept {
  descriptors_.clear();
  releases_.clear();
  firstFree_ = -1;
  firstUnused_ = -1;
}

void ZdBlobFile::Abandon() noexcept {
  GiveUpGivenIds();
  ClearDescriptors();
  Init();
  ForgetStoredTable();
  try {
    stream_.Close();
  } catch (...) {
    // The failure that brought us here is the one the caller hears of.
  }
}

void ZdBlobFile::Open(const char* fileName, int32_t flags) {
  ZdTraced("Open()", "ZdBlobFile", [&] {
    if (!fileName) ZdGenerateException("Null pointer to filename", "ZdBlobFile");
    if (stream_.IsOpen()) Close();
    GiveUpGivenIds();
    ClearDescriptors();
    Init();
    ForgetStoredTable();

    ZdFileName name(fileName);
    name.SetExtension(".zdb");
    const std::string path = name.GetFullPath();
    bufferEmpty_ = false;  // an open fills the buffer
    if (ZdIOInterface::Exists(path.c_str()))
      stream_.Open(path.c_str(), flags);
    else
      stream_.Open(path.c_str(), kOpenForCreate);

    if (stream_.GetLength() > 0) {
      try {
        ReadDescriptors();
      } catch (...) {
        // Nothing of a table that could not be read may be written back over the file.
        Abandon();
        throw;
      }
    }
  });
}

void ZdBlobFile::Close() {
  ZdTraced("Close()", "ZdBlobFile", [&] {
    GiveUpGivenIds();
    if (!stream_.IsOpen()) {
      ClearDescriptors();
      Init();
      ForgetStoredTable();
      return;
    }
    try {
      WriteDescriptors();
    } catch (...) {
      Abandon();
      throw;
    }
    ClearDescriptors();
    Init();
    ForgetStoredTable();
    stream_.Close();
  });
}

void ZdBlobFile::ReadDescriptors() {
  const char* fileName = stream_.GetFileName();
  const int64_t fileLength = stream_.GetLength();
  if (fileLength < 4) RaiseCorrupt(fileName, "it is too short to hold a table offset");

  unsigned char word[4];
  stream_.Seek(0, 0);
  stream_.Read(word, 4, true);
  const int64_t tableOffset = static_cast<int32_t>(ZdLoadLE32(word));
  // Byte 0 is written only once a whole table stands behind it: 0 means the file was never closed, and
  // whatever it holds belongs to no blob.
  if (tableOffset == 0) return;
  if (tableOffset < 4 || tableOffset + kTableHeaderSize > fileLength)
    RaiseCorrupt(fileName, "the table offset lies outside the file");

  unsigned char header[kTableHeaderSize];
  stream_.Seek(tableOffset, 0);
  stream_.Read(header, kTableHeaderSize, true);
  const int32_t firstFree = static_cast<int32_t>(ZdLoadLE32(header));
  const int32_t firstUnused = static_cast<int32_t>(ZdLoadLE32(header + 4));
  const int64_t count = static_cast<int32_t>(ZdLoadLE32(header + 8));
  if (count < 0 || tableOffset + kTableHeaderSize + count * ZdBlobDescriptor::kStoredSize > fileLength)
    RaiseCorrupt(fileName, "the descriptor count does not fit the file");

  // The count is bounded by the file's length, so this allocation is too.
  std::vector<unsigned char> table(static_cast<size_t>(count) * ZdBlobDescriptor::kStoredSize);
  if (!table.empty()) stream_.Read(table.data(), static_cast<int32_t>(table.size()), true);
  descriptors_.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < descriptors_.size(); ++i)
    descriptors_[i].Decode(table.data() + i * ZdBlobDescriptor::kStoredSize);

  dataEnd_ = static_cast<int32_t>(tableOffset);
  firstFree_ = firstFree;
  firstUnused_ = firstUnused;
  CheckTable(fileName);

  // The data ends behind its last block. That is the table offset, except after a process died while
  // moving the table, when the table may stand a little further on: the space between is free again.
  int32_t dataEnd = 4;
  for (const ZdBlobDescriptor& d : descriptors_)
    if (d.GetIsOnDisk()) dataEnd = std::max(dataEnd, d.offset_ + d.allocated_);
  dataEnd_ = dataEnd;
  RememberStoredTable(tableOffset, tableOffset + kTableHeaderSize + count * ZdBlobDescriptor::kStoredSize);
}

void ZdBlobFile::RememberStoredTable(int64_t tableOffset, int64_t tableEnd) {
  storedTableOffset_ = tableOffset;
  storedTableEnd_ = tableEnd;
  storedBlocks_.clear();
  storedIds_.assign(descriptors_.size(), false);
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    const ZdBlobDescriptor& d = descriptors_[i];
    if (!d.GetIsInUse() || !d.GetIsOnDisk()) continue;
    storedBlocks_.emplace_back(d.offset_, d.offset_ + d.allocated_);
    storedIds_[i] = true;
  }
  std::sort(storedBlocks_.begin(), storedBlocks_.end());
}

void ZdBlobFile::ForgetStoredTable() {
  storedTableOffset_ = storedTableEnd_ = 4;
  storedBlocks_.clear();
  storedIds_.clear();
}

bool ZdBlobFile::TouchesStoredTable(int64_t offset, int64_t end) const {
  if (offset < storedTableEnd_ && end > storedTableOffset_) return true;
  // Stored blocks do not overlap, so their ends rise with their offsets: the first that ends behind
  // offset is the only one that can meet the range.
  const auto block = std::lower_bound(storedBlocks_.begin(), storedBlocks_.end(), offset,
                                      [](const std::pair<int32_t, int32_t>& b, int64_t o) { return b.second <= o; });
  return block != storedBlocks_.end() && block->first < end;
}

void ZdBlobFile::WriteThrough(int64_t offset, const void* bytes, int32_t count) {
  if (count <= 0) return;
  // A buffer holding file bytes would take in the part of the write it covers: it goes to the file's
  // end, empty, and stays there while nothing is read through it.
  if (!bufferEmpty_) {
    stream_.Seek(0, 2);
    bufferEmpty_ = true;
  }
  stream_.WriteTo(static_cast<uint64_t>(offset), bytes, count);
}

void ZdBlobFile::StoreTable(const std::vector<unsigned char>& table, int32_t offset) {
  WriteThrough(offset, table.data(), static_cast<int32_t>(table.size()));
  stream_.Sync();
  unsigned char word[4];
  ZdStoreLE32(word, static_cast<uint32_t>(offset));
  WriteThrough(0, word, 4);
  stream_.Sync();
  RememberStoredTable(offset, static_cast<int64_t>(offset) + static_cast<int64_t>(table.size()));
}

// Every later operation trusts the table: blocks inside the data, no two blocks sharing bytes, lists
// that name descriptors of the right state in their stored order (which also rules out cycles).
void ZdBlobFile::CheckTable(const char* fileName) const {
  const int32_t count = GetNumDescriptors();
  std::vector<std::pair<int32_t, int32_t>> blocks;  // offset, size
  for (int32_t id = 1; id <= count; ++id) {
    const ZdBlobDescriptor& d = Descriptor(id);
    if (d.offset_ >= 0 && d.length_ >= -1) {
      if (d.offset_ < 4 || d.allocated_ < 1 || static_cast<int64_t>(d.offset_) + d.allocated_ > dataEnd_)
        RaiseCorrupt(fileName, "a block lies outside the blob data");
      if (d.length_ > d.allocated_) RaiseCorrupt(fileName, "a blob is longer than its block");
      blocks.emplace_back(d.offset_, d.allocated_);
    } else if (d.length_ != -1 || d.offset_ != -1) {
      // Blobs still in memory are never stored, so any other combination is damage.
      RaiseCorrupt(fileName, "a descriptor is in no known state");
    }
  }
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 1; i < blocks.size(); ++i)
    if (static_cast<int64_t>(blocks[i - 1].first) + blocks[i - 1].second > blocks[i].first)
      RaiseCorrupt(fileName, "two blocks overlap");

  int32_t previousOffset = -1;
  for (int32_t id = firstFree_; id != -1; id = Descriptor(id).linkOrCount_) {
    if (id < 1 || id > count || !Descriptor(id).GetIsFree() || Descriptor(id).offset_ <= previousOffset)
      RaiseCorrupt(fileName, "the free list is broken");
    previousOffset = Descriptor(id).offset_;
  }
  int32_t previousId = 0;
  for (int32_t id = firstUnused_; id != -1; id = Descriptor(id).linkOrCount_) {
    if (id <= previousId || id > count || Descriptor(id).GetIsInUse() || Descriptor(id).GetIsOnDisk())
      RaiseCorrupt(fileName, "the unused list is broken");
    previousId = id;
  }
}

void ZdBlobFile::WriteDescriptors() {
  ZdTraced("WriteDescriptors()", "ZdBlobFile", [&] { WriteTable(true); });
}

void ZdBlobFile::Commit() {
  ZdTraced("Commit()", "ZdBlobFile", [&] {
    if (!stream_.IsOpen()) return;
    for (int32_t id = 1; id <= GetNumDescriptors(); ++id)
      if (Descriptor(id).GetIsInUse() && !Descriptor(id).GetIsOnDisk()) AllocateDiskSpace(id);
    WriteTable(false);
  });
}

void ZdBlobFile::WriteTable(bool freeAbandoned) {
  if (!modified_) return;
  if (freeAbandoned) FreeAbandonedBlobs();
  for (const ZdBlobDescriptor& d : descriptors_)
    if (d.GetIsInUse() && !d.GetIsOnDisk())
      ZdGenerateException("Memory blobs must be allocated disk space before they can be saved", "ZdBlobFile");

  const size_t count = descriptors_.size();
  std::vector<unsigned char> table(kTableHeaderSize + count * ZdBlobDescriptor::kStoredSize);
  ZdStoreLE32(table.data(), static_cast<uint32_t>(firstFree_));
  ZdStoreLE32(table.data() + 4, static_cast<uint32_t>(firstUnused_));
  ZdStoreLE32(table.data() + 8, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i)
    descriptors_[i].Encode(table.data() + kTableHeaderSize + i * ZdBlobDescriptor::kStoredSize);

  // The new table goes behind the data. Where that would overwrite the stored table, or blocks it still
  // counts as in use, the new table is first stored further on, past both; once byte 0 points there,
  // nothing of the old table is needed, and the table moves to its place at the data end.
  const int64_t tableSize = static_cast<int64_t>(table.size());
  if (TouchesStoredTable(dataEnd_, dataEnd_ + tableSize)) {
    const int64_t aside = std::max(storedTableEnd_, dataEnd_ + tableSize);
    if (aside > INT32_MAX)
      ZdGenerateException("Blob file \"%s\" cannot grow past 2147483647 bytes", "ZdBlobFile", stream_.GetFileName());
    StoreTable(table, static_cast<int32_t>(aside));
  }
  StoreTable(table, dataEnd_);

  const int64_t end = static_cast<int64_t>(dataEnd_) + static_cast<int64_t>(table.size());
  const int64_t length = stream_.GetLength();
  if (length > end) {
    bufferEmpty_ = false;  // a truncation fills the buffer at the file's start
    stream_.Truncate(length - end);
  }
  modified_ = false;
}

void ZdBlobFile::Empty() {
  ZdTraced("Empty()", "ZdBlobFile", [&] {
    GiveUpGivenIds();
    ClearDescriptors();
    Init();
    ForgetStoredTable();
    bufferEmpty_ = false;
    if (stream_.IsOpen()) stream_.Truncate(0);
  });
}

// ---------------------------------------------------------------------------------------------------
// Blobs and their reference counts

bool ZdBlobFile::GetIsIdInUse(int32_t id) const {
  return id >= 1 && id <= GetNumDescriptors() && Descriptor(id).GetIsInUse();
}

const ZdBlobDescriptor& ZdBlobFile::GetDescriptor(int32_t id) const {
  if (id < 1 || id > GetNumDescriptors())
    ZdGenerateException("BLOB %ld is not in the table of %ld descriptors.", "ZdBlobFile", static_cast<long>(id),
                        static_cast<long>(GetNumDescriptors()));
  return Descriptor(id);
}

int32_t ZdBlobFile::AddBlob(std::shared_ptr<const ZdBlob> blob) {
  return ZdTraced("AddBlob()", "ZdBlobFile", [&] {
    if (!blob) ZdGenerateException("Null pointer passed to AddBlob", "ZdBlobFile");
    const uint32_t length = blob->GetBufferSize();
    if (length > static_cast<uint32_t>(INT32_MAX - kMinimumBlock))
      ZdGenerateException("BLOB of %lu bytes is too large for a blob file", "ZdBlobFile",
                          static_cast<unsigned long>(length));
    if (!given_) {
      given_ = std::make_shared<ZdGivenBlobIds>();
      given_->giver_ = link_;
    }
    const int32_t id = GetUnusedDescriptor();
    ZdBlobDescriptor& d = Descriptor(id);
    d.linkOrCount_ = 0;
    d.offset_ = -1;
    d.length_ = static_cast<int32_t>(length);
    d.allocated_ = 0;
    d.memoryBlob_ = std::move(blob);
    modified_ = true;
    return id;
  });
}

void ZdBlobFile::FreeIfUnreferenced(int32_t id) {
  ZdTraced("FreeIfUnreferenced()", "ZdBlobFile", [&] {
    if (!GetIsIdInUse(id) || Descriptor(id).linkOrCount_ > 0) return;
    modified_ = true;
    FreeDescriptor(id);
  });
}

void ZdBlobFile::GetBlob(int32_t id, ZdBlob& into) {
  ZdTraced("GetBlob()", "ZdBlobFile", [&] {
    if (!GetIsIdInUse(id))
      ZdGenerateFileException("BLOB %ld is not in use in \"%s\".", "ZdBlobFile", GetFileName(), static_cast<long>(id),
                              GetFileName());
    const ZdBlobDescriptor& d = Descriptor(id);
    if (d.GetIsOnDisk()) {
      // A writer of the file may have written there since the buffer was filled.
      if ((stream_.GetOpenFlags() & ZDIO_OPEN_WRITE) == 0) stream_.DropBuffer(false);
      bufferEmpty_ = false;
      stream_.Seek(d.offset_, 0);
      into.Read(stream_, d.length_);
    } else {
      into.SetBlob(d.memoryBlob_->GetBuffer(), d.length_);
    }
  });
}

void ZdBlobFile::GetBlob(int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit) {
  // A blob added in this session is read as it is held, whatever another process commits.
  if (!guard_ || (GetIsIdInUse(id) && !Descriptor(id).GetIsOnDisk())) {
    GetBlob(id, into);
    return;
  }
  guard_->ReadBlobOfCommit(*this, id, into, commit);
}

void ZdBlobFile::ReloadTable() {
  ZdTraced("ReloadTable()", "ZdBlobFile", [&] {
    GiveUpGivenIds();
    ClearDescriptors();
    Init();
    ForgetStoredTable();
    if (!stream_.IsOpen()) return;
    stream_.DropBuffer(false);
    bufferEmpty_ = false;
    if (stream_.GetLength() == 0) return;
    try {
      ReadDescriptors();
    } catch (...) {
      ClearDescriptors();
      Init();
      ForgetStoredTable();
      throw;
    }
  });
}

void ZdBlobFile::IncrementReferenceCount(int32_t id) {
  ZdTraced("IncrementReferenceCount()", "ZdBlobFile", [&] {
    if (id <= 0) return;
    if (!GetIsIdInUse(id)) ZdGenerateException("Cannot reference an unused BLOB.", "ZdBlobFile");
    if (!Descriptor(id).GetIsOnDisk()) AllocateDiskSpace(id);
    if (Descriptor(id).linkOrCount_ == INT32_MAX)
      ZdGenerateException("BLOB %ld cannot take more references.", "ZdBlobFile", static_cast<long>(id));
    ++Descriptor(id).linkOrCount_;
    // The stored count must follow every change, or a later decrement frees a blob still referenced.
    modified_ = true;
  });
}

void ZdBlobFile::DecrementReferenceCount(int32_t id) {
  ZdTraced("DecrementReferenceCounts()", "ZdBlobFile", [&] {
    if (id <= 0) return;
    if (!GetIsIdInUse(id)) ZdGenerateException("Cannot reference an unused BLOB.", "ZdBlobFile");
    ZdBlobDescriptor& d = Descriptor(id);
    if (d.linkOrCount_ > INT32_MIN) --d.linkOrCount_;
    modified_ = true;
    if (d.linkOrCount_ <= 0) FreeDescriptor(id);
  });
}

void ZdBlobFile::ReleaseLater(int32_t id) {
  ZdTraced("ReleaseLater()", "ZdBlobFile", [&] {
    if (id <= 0) return;
    if (!GetIsIdInUse(id)) ZdGenerateException("Cannot reference an unused BLOB.", "ZdBlobFile");
    releases_.push_back(id);
  });
}

void ZdBlobFile::SettleReleases() {
  ZdTraced("SettleReleases()", "ZdBlobFile", [&] {
    const std::vector<int32_t> releases = std::move(releases_);
    releases_.clear();
    for (int32_t id : releases) DecrementReferenceCount(id);
    Commit();
  });
}

void ZdBlobFile::SetReferenceCount(int32_t id, int32_t count) {
  ZdTraced("SetReferenceCount()", "ZdBlobFile", [&] {
    if (!GetIsIdInUse(id)) ZdGenerateException("Cannot reference an unused BLOB.", "ZdBlobFile");
    if (count > 0 && !Descriptor(id).GetIsOnDisk()) AllocateDiskSpace(id);
    Descriptor(id).linkOrCount_ = std::max(count, 0);
    modified_ = true;
    if (count <= 0) FreeDescriptor(id);
  });
}

// ---------------------------------------------------------------------------------------------------
// The unused list: descriptors without a blob, linked in id order

int32_t ZdBlobFile::GetUnusedDescriptor() {
  return ZdTraced("GetUnusedDescriptor()", "ZdBlobFile", [&] {
    // The first unused id that the stored table does not hold in use (see the class comment).
    int32_t previous = -1;
    for (int32_t id = firstUnused_; id != -1; previous = id, id = Descriptor(id).GetLink()) {
      if (GetIsStoredId(id)) continue;
      if (previous == -1)
        firstUnused_ = Descriptor(id).GetLink();
      else
        Descriptor(previous).SetLink(Descriptor(id).GetLink());
      return id;
    }
    // A new id; ids that were trimmed from the end of the table but are still stored in use are put
    // back as unused first (they lie below the new id, so the table's last descriptor stays in use).
    std::vector<int32_t> skipped;
    for (;;) {
      if (descriptors_.size() >= static_cast<size_t>(INT32_MAX))
        ZdGenerateException("The blob file holds the largest number of BLOBs it can.", "ZdBlobFile");
      descriptors_.emplace_back();
      descriptors_.back().SetUnused();
      if (!GetIsStoredId(GetNumDescriptors())) break;
      skipped.push_back(GetNumDescriptors());
    }
    const int32_t id = GetNumDescriptors();
    for (int32_t s : skipped) AddUnusedDescriptor(s);
    return id;
  });
}

int32_t ZdBlobFile::FindUnusedDescriptorInsertionPoint(int32_t id) const {
  return ZdTraced("FindUnusedDescriptorInsertionPoint()", "ZdBlobFile", [&] {
    int32_t previous = -1;
    for (int32_t current = firstUnused_; current != -1 && current < id; current = Descriptor(current).GetLink())
      previous = current;
    return previous;
  });
}

void ZdBlobFile::AddUnusedDescriptor(int32_t id) {
  ZdTraced("AddUnusedDescriptor()", "ZdBlobFile", [&] {
    Descriptor(id).SetUnused();
    if (id == GetNumDescriptors()) {
      TrimUnusedDescriptors();
      return;
    }
    const int32_t previous = FindUnusedDescriptorInsertionPoint(id);
    if (previous == -1) {
      Descriptor(id).SetLink(firstUnused_);
      firstUnused_ = id;
    } else {
      Descriptor(id).SetLink(Descriptor(previous).GetLink());
      Descriptor(previous).SetLink(id);
    }
  });
}

void ZdBlobFile::TrimUnusedDescriptors() {
  ZdTraced("TrimUnusedDescriptors()", "ZdBlobFile", [&] {
    while (!descriptors_.empty() && !descriptors_.back().GetIsInUse() && !descriptors_.back().GetIsOnDisk())
      descriptors_.pop_back();
    const int32_t count = GetNumDescriptors();
    // The list is in id order: cut it before the first id that was dropped.
    if (firstUnused_ > count) {
      firstUnused_ = -1;
      return;
    }
    for (int32_t current = firstUnused_; current != -1;) {
      const int32_t next = Descriptor(current).GetLink();
      if (next > count) {
        Descriptor(current).SetLink(-1);
        break;
      }
      current = next;
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// Disk space: the free list holds the free blocks in offset order

void ZdBlobFile::AllocateDiskSpace(int32_t id) {
  ZdTraced("AllocateDiskSpace()", "ZdBlobFile", [&] {
    const int32_t length = Descriptor(id).length_;
    // A free block whose bytes the stored table still counts as a blob's is not taken before the next
    // table is written: a crash in between must find that blob whole.
    int32_t previous = -1;
    int32_t fit = firstFree_;
    while (fit != -1 && (Descriptor(fit).allocated_ < length ||
                         TouchesStoredTable(Descriptor(fit).offset_, Descriptor(fit).GetEndOffset()))) {
      previous = fit;
      fit = Descriptor(fit).GetLink();
    }
    const int32_t blockSize = std::max(length, kMinimumBlock);
    // At the end, a block that would meet the stored table (or a stored block given back to the end)
    // starts behind it; the space skipped becomes a free block, usable once the next table is written.
    int64_t start = dataEnd_;
    if (fit == -1 && TouchesStoredTable(start, start + blockSize))
      start = std::max<int64_t>(storedTableEnd_, static_cast<int64_t>(dataEnd_) + kMinimumBlock);
    if (fit == -1 && start + blockSize > INT32_MAX)
      ZdGenerateException("Blob file \"%s\" cannot grow past 2147483647 bytes", "ZdBlobFile", stream_.GetFileName());
    const int32_t skipped = fit == -1 && start > dataEnd_ ? GetUnusedDescriptor() : -1;

    // The bytes go to disk before the table changes, so a failed write leaves the table as it was.
    try {
      const int64_t at = fit == -1 ? start : Descriptor(fit).offset_;
      const void* bytes = Descriptor(id).memoryBlob_->GetBuffer();
      if (fit == -1 && blockSize > length) {
        // A new block at the end is written whole, so the file never depends on unwritten gaps.
        unsigned char block[kMinimumBlock] = {};
        if (length > 0) std::memcpy(block, bytes, static_cast<size_t>(length));
        WriteThrough(at, block, blockSize);
      } else {
        WriteThrough(at, bytes, length);
      }
    } catch (...) {
      if (skipped != -1) AddUnusedDescriptor(skipped);
      throw;
    }

    Descriptor(id).memoryBlob_.reset();
    if (fit == -1) {
      if (skipped != -1) {
        // Behind every other free block, and touching none (no free block ends at the data end).
        ZdBlobDescriptor& gap = Descriptor(skipped);
        gap.linkOrCount_ = -1;
        gap.offset_ = dataEnd_;
        gap.length_ = -1;
        gap.allocated_ = static_cast<int32_t>(start - dataEnd_);
        int32_t last = -1;
        for (int32_t current = firstFree_; current != -1; current = Descriptor(current).GetLink()) last = current;
        if (last == -1)
          firstFree_ = skipped;
        else
          Descriptor(last).SetLink(skipped);
      }
      Descriptor(id).offset_ = static_cast<int32_t>(start);
      Descriptor(id).allocated_ = blockSize;
      dataEnd_ = static_cast<int32_t>(start) + blockSize;
    } else {
      AllocateSpaceFromDescriptor(id, fit, previous);
    }
    modified_ = true;
  });
}

void ZdBlobFile::AllocateSpaceFromDescriptor(int32_t id, int32_t freeId, int32_t previousFreeId) {
  ZdTraced("AllocateSpaceFromDescriptor()", "ZdBlobFile", [&] {
    ZdBlobDescriptor& block = Descriptor(freeId);
    const int32_t blockSize = std::max(Descriptor(id).length_, kMinimumBlock);
    Descriptor(id).offset_ = block.offset_;
    if (block.allocated_ - blockSize >= kMinimumBlock) {
      Descriptor(id).allocated_ = blockSize;
      block.offset_ += blockSize;
      block.allocated_ -= blockSize;
      return;
    }
    Descriptor(id).allocated_ = block.allocated_;
    const int32_t next = block.GetLink();
    if (previousFreeId == -1)
      firstFree_ = next;
    else
      Descriptor(previousFreeId).SetLink(next);
    AddUnusedDescriptor(freeId);
  });
}

int32_t ZdBlobFile::FindFreeDescriptorInsertionPoint(int32_t offset) const {
  return ZdTraced("FindFreeDescriptorInsertionPoint()", "ZdBlobFile", [&] {
    int32_t previous = -1;
    for (int32_t current = firstFree_; current != -1 && Descriptor(current).offset_ < offset;
         current = Descriptor(current).GetLink())
      previous = current;
    return previous;
  });
}

void ZdBlobFile::FreeDescriptor(int32_t id) {
  ZdTraced("FreeDescriptor()", "ZdBlobFile", [&] {
    ZdBlobDescriptor& d = Descriptor(id);
    if (d.GetIsInUse() && !d.GetIsOnDisk()) {
      AddUnusedDescriptor(id);
      modified_ = true;
      return;
    }
    if (!d.GetIsInUse() || !d.GetIsOnDisk()) ZdGenerateException("Cannot free blob which is not on disk", "ZdBlobFile");
    d.length_ = -1;
    const int32_t previous = FindFreeDescriptorInsertionPoint(d.offset_);
    d.SetLink(previous == -1 ? firstFree_ : Descriptor(previous).GetLink());
    ConsolidateWithNext(id);
    InsertFreeDescriptor(id, previous);
  });
}

void ZdBlobFile::ConsolidateWithNext(int32_t id) {
  ZdTraced("ConsolidateWithNext()", "ZdBlobFile", [&] {
    const int32_t next = Descriptor(id).GetLink();
    if (next == -1 || Descriptor(next).offset_ != Descriptor(id).GetEndOffset()) return;
    Descriptor(id).allocated_ += Descriptor(next).allocated_;
    Descriptor(id).SetLink(Descriptor(next).GetLink());
    AddUnusedDescriptor(next);
  });
}

void ZdBlobFile::InsertFreeDescriptor(int32_t id, int32_t previousFreeId) {
  ZdTraced("InsertFreeDescriptor()", "ZdBlobFile", [&] {
    if (Descriptor(id).GetEndOffset() == dataEnd_) {
      // Space at the end of the data is given back rather than kept free.
      dataEnd_ = Descriptor(id).offset_;
      AddUnusedDescriptor(id);
      if (previousFreeId != -1)
        AdjustLastFreeSpaceDescriptor(previousFreeId);
      else
        firstFree_ = -1;
    } else {
      if (previousFreeId == -1)
        firstFree_ = id;
      else
        Descriptor(previousFreeId).SetLink(id);
      if (previousFreeId != -1 && Descriptor(previousFreeId).GetEndOffset() == Descriptor(id).offset_) {
        Descriptor(previousFreeId).allocated_ += Descriptor(id).allocated_;
        Descriptor(previousFreeId).SetLink(Descriptor(id).GetLink());
        AddUnusedDescriptor(id);
      }
    }
    modified_ = true;
  });
}

void ZdBlobFile::AdjustLastFreeSpaceDescriptor(int32_t id) {
  ZdTraced("AdjustLastFreeSpaceDescriptor()", "ZdBlobFile", [&] {
    if (Descriptor(id).GetEndOffset() != dataEnd_) {
      Descriptor(id).SetLink(-1);
      return;
    }
    dataEnd_ = Descriptor(id).offset_;
    const int32_t previous = FindFreeDescriptorInsertionPoint(Descriptor(id).offset_);
    if (previous == -1)
      firstFree_ = -1;
    else
      Descriptor(previous).SetLink(-1);
    AddUnusedDescriptor(id);
  });
}

void ZdBlobFile::FreeAbandonedBlobs() {
  ZdTraced("FreeAbandonedBlobs()", "ZdBlobFile", [&] {
    // Freeing may drop trailing descriptors, so the bound is read again on every step.
    for (int32_t id = 1; id <= GetNumDescriptors(); ++id)
      if (Descriptor(id).GetIsInUse() && Descriptor(id).linkOrCount_ <= 0) FreeDescriptor(id);
  });
}
