// Memory-mapped files: ZdFileMapping owns an open file mapped into memory, ZdFileView is a window onto
// one byte range of it. Clustered files keep their index pages and record leaves in such files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZdFileView;

// The file is mapped once, shared (every mapping of the file sees every write at once), with room to
// grow: the mapping reaches past the end of the file, and a file that outgrows it is mapped again,
// larger (it may then move). View offsets and lengths are signed 32-bit, so a mapped file holds at most
// kMaxFileLength bytes. The views are mapped again after every change of the length; their users take
// a view's address afresh after AdjustFileLength, Invalidate and SetOffset, as the interface demands.
// No byte past the end of the file is ever touched: every view is checked against the file's length
// when it is mapped, and a view that reaches past the end stays unmapped.
class ZdFileMapping {
public:
  static constexpr int64_t kMaxFileLength = INT32_MAX;

  // Opens (with ZDIO_OPEN_CREATE: deletes and creates, extraBytes long) the file and maps it. Flags:
  // ZDIO_OPEN_WRITE maps it for writing, else for reading only; ZDIO_OPEN_TRUNCATE empties an opened file.
  ZdFileMapping(const char* fileName, int32_t openFlags, int32_t extraBytes);
  // Unmaps the file and closes it (which also releases the writer lock). Its views must be gone first;
  // any left over are detached and stay unmapped.
  ~ZdFileMapping();
  ZdFileMapping(const ZdFileMapping&) = delete;
  ZdFileMapping& operator=(const ZdFileMapping&) = delete;

  // Changes the file's length by bytes (positive grows, negative shrinks) and maps every view again;
  // a view that then lies past the end stays unmapped. 0 does nothing.
  void AdjustFileLength(int32_t bytes);
  // The file's size as the system reports it.
  int64_t GetFileLength() const;
  // The length the views are mapped over: the file's length when it was last mapped (by this object,
  // HoldReaderLock, FollowGrowth or Invalidate), which another process may have changed since.
  int64_t GetMappedFileLength() const { return fileLength_; }
  // Writes every change to the disk (msync) and maps every view again over the file's current length.
  void Invalidate();
  // Writes every change of the mapped file to the disk; raises when the system cannot.
  void Sync();

  // Range locks of the views and of the index's updates. They take no system lock: the writer lock
  // below keeps a second writer out instead.
  void LockRange(int32_t /*type*/, uint64_t /*offset*/, uint64_t /*length*/) {}
  void UnlockRange(int32_t /*type*/, uint64_t /*offset*/, uint64_t /*length*/) {}

  // Takes an exclusive lock over the whole file, held until the mapping is destroyed. False when another
  // open of the file (in this process or another) holds a lock on it; raises on other failures.
  bool TryLockForWriting();

  // Readers and the shortening of a file: touching a mapped page that the file no longer reaches ends the
  // process (SIGBUS). A reader therefore holds a shared lock on one byte far past any file's end for as
  // long as it maps the file (HoldReaderLock, which then maps the file over its length as it is now), and
  // a writer shortens the file only while it holds that byte exclusively (TryLockForShrinking, released
  // by UnlockForShrinking): while readers map the file it only grows. (Where the file system takes no
  // locks, a reader reads without one and the writer never shortens the file.)
  void HoldReaderLock();
  bool TryLockForShrinking();
  void UnlockForShrinking() noexcept;
  // For a reader: maps the file again over its length when another process made it longer; whether it did.
  bool FollowGrowth();

  bool GetIsReadOnly() const { return readOnly_; }
  const char* GetFileName() const { return fileName_.c_str(); }
  // Whether the file's name still names the file mapped (not one put in its place since).
  bool GetIsStillNamed() const;

  // Views start at multiples of the granularity (the system's page size); a view's delta is its offset
  // modulo it. The setter serves tests of that arithmetic; 0 restores the page size.
  static int32_t GetAllocationGranularity();
  static void SetAllocationGranularity(int32_t granularity);

private:
  friend class ZdFileView;

  void Open(int32_t openFlags, int32_t extraBytes);
  void MapFile();
  // Makes the mapping reach at least length bytes.
  void MakeRoomFor(int64_t length);
  void UnmapAllViews();
  void MapAllViews();
  void Release() noexcept;

  std::string fileName_;
  int fd_ = -1;
  bool readOnly_ = false;
  char* region_ = nullptr;  // where the file is mapped, regionLength_ bytes (past its end)
  size_t regionLength_ = 0;
  int64_t fileLength_ = 0;  // the length the views are checked against
  std::vector<ZdFileView*> views_;
};

class ZdFileView {
public:
  // Maps length bytes of the mapping from offset (length 0: to the end of the file, recomputed at each
  // mapping); a range past the end of the file raises.
  ZdFileView(ZdFileMapping& mapping, int32_t offset, int32_t length, bool readOnly);
  ~ZdFileView();
  ZdFileView(const ZdFileView&) = delete;
  ZdFileView& operator=(const ZdFileView&) = delete;

  // Unmaps, takes the new offset and flag (the length stays) and maps again; raises when the new range
  // lies past the end of the file, leaving the view unmapped.
  void SetOffset(int32_t offset, bool readOnly);

  // The address of the byte at the view's offset, and of the byte position bytes behind it. Only valid
  // while the view is mapped, until the next SetOffset, AdjustFileLength or Invalidate.
  char* GetData() const { return base_ + delta_; }
  char* GetPointer(size_t position) const { return base_ + delta_ + position; }
  // Writes the view's changes to the disk; raises for a view that is not mapped.
  void Flush();

  // Marks the view's range locked (after asking the mapping to lock it) or unlocked.
  void Lock();
  void Unlock();
  bool GetIsLocked() const { return locked_; }

  bool GetIsMapped() const { return base_ != nullptr; }
  bool GetIsReadOnly() const { return readOnly_; }
  int32_t GetOffset() const { return offset_; }
  int32_t GetLength() const { return length_; }
  int32_t GetDelta() const { return delta_; }
  // The bytes mapped from GetData(): the length, or for a view of length 0 what the file held from the
  // offset at the last mapping. 0 when unmapped.
  int64_t GetMappedLength() const { return base_ ? mappedLength_ : 0; }
  // Where the view's mapping begins: delta bytes before its data; null when unmapped.
  char* GetBase() const { return base_; }

private:
  friend class ZdFileMapping;

  // quiet: a range past the end leaves the view unmapped instead of raising (remapping after a change).
  void Map(bool quiet);
  void Unmap() noexcept;

  char* base_ = nullptr;
  int32_t offset_;
  int32_t length_;
  int32_t delta_ = 0;
  int64_t mappedLength_ = 0;
  bool readOnly_;
  bool locked_ = false;
  ZdFileMapping* mapping_;
};
