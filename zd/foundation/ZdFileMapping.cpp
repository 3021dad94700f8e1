/*
 * Maps a file once into a shared region larger than the file and hands out views that are plain
 * pointers into that region, each checked against the length last taken (fileLength_). Every
 * change of the length or of the mapping follows one order: unmap every view, change the file or
 * the region (which may move), then map every view again quietly, so a view now past the end stays
 * unmapped; on failure the views are mapped again over the old length before the exception goes
 * on. Views add and remove themselves from the mapping's views_ list, and a mapping destroyed
 * first detaches the ones left. Shrinking and reading meet at one locked byte far past the file's
 * end.
 */
#include "ZdFileMapping.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"

namespace {

constexpr const char* kMappingClass = "ZdFileMapping";
constexpr const char* kViewClass = "ZdFileView";

// Every offset a view can name.
constexpr size_t kLargestRegion = static_cast<size_t>(ZdFileMapping::kMaxFileLength) + 1;

// The byte that readers lock shared and a writer that shortens the file exclusively: past any file's end.
constexpr uint64_t kReaderByte = uint64_t{1} << 40;

// The address space mapped for a file of the given length: room to grow to twice its length (at least
// 8 MB), in whole 2 MB steps. A file that outgrows it is mapped again, larger, with its page tables.
size_t RegionFor(int64_t length) {
  constexpr size_t kStep = size_t{2} << 20;
  // For a length of 5000000: twice is 10000000, above the 8388608 floor; rounded up to whole
  // 2097152-byte steps that is 5 steps, 10485760 bytes.
  size_t want = std::max<size_t>(static_cast<size_t>(length) * 2, size_t{8} << 20);
  want = (want + kStep - 1) / kStep * kStep;
  // The cap is INT32_MAX + 1, so no region exceeds 2^31 bytes however long the length.
  return std::min(want, kLargestRegion);
}

// 0 means not yet taken from the system; GetAllocationGranularity fills it on first use.
int32_t& Granularity() {
  static int32_t granularity = 0;
  return granularity;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdFileMapping

int32_t ZdFileMapping::GetAllocationGranularity() {
  int32_t& granularity = Granularity();
  if (granularity == 0) granularity = static_cast<int32_t>(ZdPlatform::PageSize());
  return granularity;
}

void ZdFileMapping::SetAllocationGranularity(int32_t granularity) {
  // A zero or negative value stores 0, so the next GetAllocationGranularity reads the page size
  // again.
  Granularity() = granularity > 0 ? granularity : 0;
}

ZdFileMapping::ZdFileMapping(const char* fileName, int32_t openFlags, int32_t extraBytes) {
  ZdTraced("ZdFileMapping()", kMappingClass, [&] {
    if (fileName == nullptr || *fileName == '\0') ZdGenerateException("Null pointer to filename", kMappingClass);
    fileName_ = fileName;
    GetAllocationGranularity();
    // Open may leave fd_ open and MapFile may fail after it; Release closes and unmaps what was
    // made before the exception goes on.
    try {
      Open(openFlags, extraBytes);
      MapFile();
    } catch (...) {
      Release();
      throw;
    }
  });
}

void ZdFileMapping::Open(int32_t openFlags, int32_t extraBytes) {
  const bool write = (openFlags & ZDIO_OPEN_WRITE) != 0;
  // The create path leaves readOnly_ at its default false, which the write requirement below makes
  // consistent.
  if (openFlags & ZDIO_OPEN_CREATE) {
    if (!write) ZdGenerateException("Constructor needs to be able to write the file for a create", kMappingClass);
    if (extraBytes < 0)
      ZdGenerateException(
          "Could not adjust file pointer to %d bytes past EOF of file \"%s\" -- a new file cannot be shorter than empty",
          kMappingClass, static_cast<int>(extraBytes), fileName_.c_str());
    // A new file, never the old one cut short: whoever still has the old file mapped keeps its pages.
    ZdIOInterface::Delete(fileName_.c_str());
    fd_ = ZdPlatform::OpenFile(fileName_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd_ == -1) ZdGenerateOSException("Could not open file \"%s\" -- ", false, kMappingClass, fileName_.c_str());
    // Sets the new, empty file's length to extraBytes.
    if (ZdPlatform::TruncateFile(fd_, extraBytes) != 0)
      ZdGenerateOSException("Could not set end of file pointer of file \"%s\" -- ", false, kMappingClass,
                            fileName_.c_str());
  } else {
    readOnly_ = !write;
    fd_ = ZdPlatform::OpenFile(fileName_.c_str(), write ? O_RDWR : O_RDONLY, 0);
    if (fd_ == -1) ZdGenerateOSException("Could not open file \"%s\" -- ", false, kMappingClass, fileName_.c_str());
    // A directory can be opened for reading, so it is refused here with EISDIR, which the OS
    // exception then reports.
    if (ZdPlatform::IsDirectory(fd_)) {
      errno = EISDIR;
      ZdGenerateOSException("Could not open file \"%s\" -- ", false, kMappingClass, fileName_.c_str());
    }
    if (write && (openFlags & ZDIO_OPEN_TRUNCATE) && ZdPlatform::TruncateFile(fd_, 0) != 0)
      ZdGenerateOSException("Could not set end of file pointer of file \"%s\" -- ", false, kMappingClass,
                            fileName_.c_str());
  }
  // Taken after any create or truncate; a longer file cannot be mapped because view offsets and
  // lengths are signed 32-bit.
  fileLength_ = GetFileLength();
  if (fileLength_ > kMaxFileLength)
    ZdGenerateException("File \"%s\" is %lld bytes long; a mapped file holds at most %lld bytes", kMappingClass,
                        fileName_.c_str(), static_cast<long long>(fileLength_), static_cast<long long>(kMaxFileLength));
}

void ZdFileMapping::MapFile() {
  const size_t length = RegionFor(fileLength_);
  // Mapped writable only when not read-only, over RegionFor's length, which reaches past the
  // file's end.
  void* address = ZdPlatform::MapFileShared(fd_, length, !readOnly_);
  if (address == nullptr)
    ZdGenerateOSException("Could not create mapping \"%s\" -- ", false, kMappingClass, fileName_.c_str());
  region_ = static_cast<char*>(address);
  regionLength_ = length;
}

void ZdFileMapping::MakeRoomFor(int64_t length) {
  // Already large enough: no remap, and region_ stays where it is.
  if (static_cast<size_t>(length) <= regionLength_) return;
  const size_t wanted = RegionFor(length);
  // The region may move; views take their base from region_ again in MapAllViews.
  void* address = ZdPlatform::RemapFileShared(region_, regionLength_, wanted);
  if (address == nullptr)
    ZdGenerateOSException("Could not create mapping \"%s\" -- ", false, kMappingClass, fileName_.c_str());
  region_ = static_cast<char*>(address);
  regionLength_ = wanted;
}

ZdFileMapping::~ZdFileMapping() {
  // Views still alive are unmapped and detached (mapping_ null), so their destructors later
  // neither unlock through nor erase from this object.
  for (ZdFileView* view : views_) {
    view->Unmap();
    view->mapping_ = nullptr;
  }
  views_.clear();
  Release();
}

void ZdFileMapping::Release() noexcept {
  // region_ is null when Open failed before MapFile.
  if (region_ != nullptr) ZdPlatform::UnmapMemory(region_, regionLength_);
  region_ = nullptr;
  ZdPlatform::CloseFile(fd_);
  fd_ = -1;
}

int64_t ZdFileMapping::GetFileLength() const {
  return ZdTraced("GetFileLength()", kMappingClass, [&] {
    // A negative size is the system's failure and raises.
    const int64_t length = ZdPlatform::FileSize(fd_);
    if (length < 0) ZdGenerateOSException("Could not retrieve file length of file \"%s\" -- ", false, kMappingClass,
                                          fileName_.c_str());
    return length;
  });
}

void ZdFileMapping::UnmapAllViews() {
  // A view that an earlier change left unmapped has nothing to unmap.
  for (ZdFileView* view : views_) view->Unmap();
}

void ZdFileMapping::MapAllViews() {
  // Quiet: a view that no longer fits the file stays unmapped instead of raising.
  for (ZdFileView* view : views_) view->Map(true);
}

void ZdFileMapping::AdjustFileLength(int32_t bytes) {
  ZdTraced("AdjustFileLength()", kMappingClass, [&] {
    // Returns before the views are unmapped, so their addresses stay valid.
    if (bytes == 0) return;
    // With fileLength_ 100: bytes -150 gives -50 and raises; bytes 40 gives 140.
    const int64_t newLength = fileLength_ + bytes;
    if (newLength < 0)
      ZdGenerateException(
          "Could not adjust file pointer to %d bytes past EOF of file \"%s\" -- the file is only %lld bytes long",
          kMappingClass, static_cast<int>(bytes), fileName_.c_str(), static_cast<long long>(fileLength_));
    if (newLength > kMaxFileLength)
      ZdGenerateException("Cannot grow \"%s\" to %lld bytes; a mapped file holds at most %lld bytes", kMappingClass,
                          fileName_.c_str(), static_cast<long long>(newLength),
                          static_cast<long long>(kMaxFileLength));
    // Views are unmapped before the region can move or the file shrink; every path below maps them
    // again.
    UnmapAllViews();
    try {
      if (bytes > 0) {
        // The region grows first, so the prefault below touches mapped memory.
        MakeRoomFor(newLength);
        // Zeros written through the page cache: the new pages need no reading from the disk later.
        if (ZdPlatform::AppendZeros(fd_, fileLength_, bytes) != 0) {
          // errno is kept across the cut back to the old length, so the exception reports the
          // append's failure, not the cut's.
          const int error = errno;
          ZdPlatform::TruncateFile(fd_, fileLength_);
          errno = error;
          ZdGenerateOSException("Could not adjust file pointer to %d bytes past EOF of file \"%s\" -- ", false,
                                kMappingClass, static_cast<int>(bytes), fileName_.c_str());
        }
      } else if (ZdPlatform::TruncateFile(fd_, newLength) != 0) {
        ZdGenerateOSException("Could not set end of file pointer of file \"%s\" -- ", false, kMappingClass,
                            fileName_.c_str());
      }
    } catch (...) {
      // fileLength_ is still the old length here, so the views come back as they were.
      MapAllViews();
      throw;
    }
    // region_ + fileLength_ is the first appended byte because fileLength_ still holds the old
    // length; a read-only mapping is not touched for writing.
    if (bytes > 0 && !readOnly_) ZdPlatform::PrefaultForWriting(region_ + fileLength_, static_cast<size_t>(bytes));
    // Set only after the file changed, so MapAllViews checks views against the new length and a
    // shrink leaves views past the new end unmapped.
    fileLength_ = newLength;
    MapAllViews();
  });
}

void ZdFileMapping::Sync() {
  ZdTraced("Sync()", kMappingClass, [&] {
    if (readOnly_ || fileLength_ == 0) return;
    // Only the file's length is synced, not the part of the region past the end.
    if (ZdPlatform::SyncMappedRange(region_, static_cast<size_t>(fileLength_)) != 0)
      ZdGenerateOSException("Could not flush mapping of \"%s\" -- ", false, kMappingClass, fileName_.c_str());
  });
}

void ZdFileMapping::Invalidate() {
  ZdTraced("Invalidate()", kMappingClass, [&] {
    // The region is grown to the new length but never shrunk; a shorter file only shortens
    // fileLength_.
    UnmapAllViews();
    try {
      Sync();
      const int64_t length = GetFileLength();
      // Another process may have grown the file past what the views can address.
      if (length > kMaxFileLength)
        ZdGenerateException("File \"%s\" is %lld bytes long; a mapped file holds at most %lld bytes", kMappingClass,
                            fileName_.c_str(), static_cast<long long>(length), static_cast<long long>(kMaxFileLength));
      MakeRoomFor(length);
      fileLength_ = length;
    } catch (...) {
      MapAllViews();
      throw;
    }
    MapAllViews();
  });
}

bool ZdFileMapping::TryLockForWriting() {
  return ZdTraced("TryLockForWriting()", kMappingClass, [&] {
    // Busy gives false; Failed leaves the switch and raises below.
    switch (ZdPlatform::LockRange(fd_, true, 0, 0, false)) {
      case ZdPlatform::LockResult::Granted: return true;
      case ZdPlatform::LockResult::Busy: return false;
      case ZdPlatform::LockResult::Failed: break;
    }
    ZdGenerateOSException("Could not lock \"%s\" for writing -- ", false, kMappingClass, fileName_.c_str());
  });
}

void ZdFileMapping::HoldReaderLock() {
  ZdTraced("HoldReaderLock()", kMappingClass, [&] {
    // A file system that takes no locks leaves the reader as it was before readers locked: it reads on.
    ZdPlatform::LockRange(fd_, false, kReaderByte, 1, true);
    // What the file holds now: it may have been shortened before the lock was granted.
    Invalidate();
  });
}

bool ZdFileMapping::TryLockForShrinking() {
  // Any result but Granted, a failure included, gives false, so a writer does not shorten where
  // the lock cannot be had.
  return ZdPlatform::LockRange(fd_, true, kReaderByte, 1, false) == ZdPlatform::LockResult::Granted;
}

void ZdFileMapping::UnlockForShrinking() noexcept { ZdPlatform::UnlockRange(fd_, kReaderByte, 1); }

bool ZdFileMapping::FollowGrowth() {
  return ZdTraced("FollowGrowth()", kMappingClass, [&] {
    // Only growth remaps; a shorter file returns false and leaves the mapping over the old length.
    if (GetFileLength() <= fileLength_) return false;
    Invalidate();
    return true;
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdFileView

ZdFileView::ZdFileView(ZdFileMapping& mapping, int32_t offset, int32_t length, bool readOnly)
    : offset_(offset), length_(length), readOnly_(readOnly), mapping_(&mapping) {
  // Map raises before the push, so a view that could not be mapped never enters the mapping's
  // list.
  ZdTraced("ZdFileView()", kViewClass, [&] {
    Map(false);
    mapping.views_.push_back(this);
  });
}

ZdFileView::~ZdFileView() {
  Unmap();
  if (mapping_ != nullptr) {
    auto& views = mapping_->views_;
    // mapping_ is null when the mapping was destroyed first and has already dropped its list.
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
  }
}

void ZdFileView::Map(bool quiet) {
  // Cleared first, so every early return leaves the view unmapped.
  base_ = nullptr;
  mappedLength_ = 0;
  if (mapping_ == nullptr || mapping_->region_ == nullptr) {
    if (quiet) return;
    ZdGenerateException("Unable to map %d bytes starting at %d -- the file is closed", kViewClass,
                        static_cast<int>(length_), static_cast<int>(offset_));
  }
  const int64_t fileLength = mapping_->fileLength_;
  // Length 0 with offset 4096 in a 10000-byte file gives 5904 bytes.
  const int64_t length = length_ == 0 ? fileLength - offset_ : length_;
  // A range past the end of the file would map pages whose first touch kills the process.
  if (offset_ < 0 || length_ < 0 || length <= 0 || offset_ + length > fileLength) {
    if (quiet) return;
    ZdGenerateException("Unable to map %d bytes starting at %d -- the file is only %lld bytes long", kViewClass,
                        static_cast<int>(length_), static_cast<int>(offset_), static_cast<long long>(fileLength));
  }
  // With granularity 4096 and offset 10000: delta 1808, base at region_ + 8192, and GetData at
  // region_ + 10000.
  delta_ = offset_ % ZdFileMapping::GetAllocationGranularity();
  // Counts bytes from GetData, not from base_.
  mappedLength_ = length;
  base_ = mapping_->region_ + (offset_ - delta_);
}

void ZdFileView::Unmap() noexcept {
  base_ = nullptr;
  mappedLength_ = 0;
  // Released with the readOnly_ and offset_ the lock was taken with, so SetOffset's Unmap frees
  // the old range before they change.
  if (locked_) {
    if (mapping_ != nullptr)
      mapping_->UnlockRange(readOnly_ ? 0x100 : 0x200, static_cast<uint64_t>(offset_), static_cast<uint64_t>(length_));
    locked_ = false;
  }
}

void ZdFileView::SetOffset(int32_t offset, bool readOnly) {
  ZdTraced("SetOffset()", kViewClass, [&] {
    // The view comes back unlocked: Unmap released the old range's lock.
    Unmap();
    offset_ = offset;
    readOnly_ = readOnly;
    Map(false);
  });
}

void ZdFileView::Flush() {
  ZdTraced("Flush()", kViewClass, [&] {
    // The bytes are named by their place in the file, which the caller knows, and not by an address.
    const char* fileName = mapping_ != nullptr ? mapping_->fileName_.c_str() : "";
    const long long first = offset_;
    const long long last = static_cast<long long>(offset_) + length_;
    // An unmapped view raises with EFAULT, which the OS exception then reports.
    if (base_ == nullptr) {
      errno = EFAULT;
      ZdGenerateOSException("Could not flush bytes %lld to %lld of \"%s\", which are not mapped -- ", false,
                            kViewClass, first, last, fileName);
    }
    // Only the mapping's read-only flag counts here, not the view's.
    if (mapping_->readOnly_) return;
    // Syncs from the aligned base: with delta 1808 and 5904 bytes mapped, 7712 bytes from the page
    // boundary.
    if (ZdPlatform::SyncMappedRange(base_, static_cast<size_t>(delta_ + mappedLength_)) != 0)
      ZdGenerateOSException("Could not flush bytes %lld to %lld of \"%s\" to the disk -- ", false, kViewClass, first,
                            last, fileName);
  });
}

void ZdFileView::Lock() {
  // Repeated calls lock once; locked_ is set even without a mapping.
  if (locked_) return;
  if (mapping_ != nullptr)
    mapping_->LockRange(readOnly_ ? 0x100 : 0x200, static_cast<uint64_t>(offset_), static_cast<uint64_t>(length_));
  locked_ = true;
}

void ZdFileView::Unlock() {
  if (!locked_) return;
  if (mapping_ != nullptr)
    mapping_->UnlockRange(readOnly_ ? 0x100 : 0x200, static_cast<uint64_t>(offset_), static_cast<uint64_t>(length_));
  locked_ = false;
}

// False after Release (fd_ -1) without asking the system.
bool ZdFileMapping::GetIsStillNamed() const { return fd_ != -1 && ZdPlatform::IsSameFile(fd_, fileName_); }
