// Random-access streams: the interface every file-like stream implements (with its byte-range lock
// table and the whole-file operations), and ZdIO, the buffered disk file behind every data file.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZdFileIdentity.h"
#include "ZdLock.h"
#include "ZdPlatform.h"
#include "ZdStream.h"
#include "ZdString.h"

class ZdProgressInterface;

// Open flags, shared by streams, INI files, mapped files and record files.
enum : int32_t {
  ZDIO_OPEN_READ = 0x01,
  ZDIO_OPEN_WRITE = 0x02,      // read-and-write access
  ZDIO_OPEN_TEXT = 0x04,       // no translation happens: every file is binary
  ZDIO_OPEN_CREATE = 0x08,     // with write: create a missing file
  ZDIO_OPEN_TRUNCATE = 0x10,   // with write: empty the file at open
  ZDIO_OPEN_APPEND = 0x20,     // with write: the stream starts at the end of the file
  ZDIO_SHARE_READ = 0x100,     // mapped files only
  ZDIO_SHARE_WRITE = 0x200,    // mapped files only
};

// The process-wide capability word that chooses the locking path; set once at library start-up.
class ZdIOSystem {
public:
  static constexpr uint32_t EXTENDED_LOCKING = 0x02;

  static void SetOSCapabilities();
  // 0 until SetOSCapabilities has run, 7 afterwards.
  static uint32_t GetOSCapabilities() noexcept;
};

class ZdIOInterface : public ZdStreamInterface {
public:
  ZdIOInterface();
  ZdIOInterface(const ZdIOInterface&) = delete;
  ZdIOInterface& operator=(const ZdIOInterface&) = delete;
  // Deletes the base lock and every lock of the table, releasing those still held.
  ~ZdIOInterface() override;

  // The stream's file name (GetFileName).
  ZdString& GetName(ZdString& name) const override;

  // A new lock of the kind that suits the stream, not held.
  virtual ZdIOLock* CreateLock(int32_t type, uint64_t offset, uint64_t length) = 0;
  // A new stream of the same kind: a copy of this one, or opened on another file.
  virtual ZdIOInterface* Clone() const = 0;
  virtual ZdIOInterface* CreateNew(const char* fileName, int32_t flags) = 0;
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual const char* GetFileName() const = 0;
  virtual int64_t GetLength() const = 0;
  virtual bool IsEOF() const = 0;
  virtual bool IsOpen() const = 0;
  virtual int32_t GetOpenFlags() const = 0;
  virtual void Open(const char* fileName, int32_t flags) = 0;
  // whence 0: from the start, 1: from the position, 2: from the end. Returns the new position.
  virtual int64_t Seek(int64_t offset, int whence) = 0;
  virtual int64_t GetPosition() const = 0;
  // 0 empties the stream; otherwise removes its last bytes. Returns the new position.
  virtual int64_t Truncate(int64_t bytes) = 0;

  // Byte-range locks, counted per range: nested calls on one range need as many UnLock calls; one range
  // cannot be held as READ and WRITE at once. A length of 0 reaches to the end of the file.
  void Lock(int32_t type, uint64_t offset, uint64_t length);
  // False, at once, when the range is held elsewhere.
  bool TryLock(int32_t type, uint64_t offset, uint64_t length);
  // True when no count of the range remains (also when it was never locked).
  bool UnLock(int32_t type, uint64_t offset, uint64_t length);
  // Ranges currently in the lock table (each held at least once).
  size_t GetLockCount() const;

  // Bytes of a line end; the library always writes CR LF.
  int16_t GetEndOfLineLength() const { return endOfLineType_ == 1 || endOfLineType_ == 2 ? 1 : 2; }

  // Whole-file operations.
  static bool Exists(const char* fileName);
  // The file's size, 0 when it cannot be read.
  static int64_t GetFileSize(const char* fileName);
  // Whether the file opens with these flags (a missing file is created by the test when the flags hold
  // create and write).
  static bool CanOpen(const char* fileName, int32_t flags);
  // The file exists and is empty afterwards.
  static void Create(const char* fileName);
  // A missing file is no error.
  static void Delete(const char* fileName);
  // Moves the file; where the system cannot rename, copies and deletes.
  static void Rename(const char* newName, const char* oldName);
  // Replaces the target with a copy of the source. The copy is written to a temporary file beside the
  // target and renamed over it, so a cancelled or failed copy leaves the target as it was. Streams
  // already open on the target go on reading the replaced file and must be reopened.
  static void Copy(const char* targetName, const char* sourceName, ZdProgressInterface* progress);
  // Copies length bytes from the source at sourceOffset to the target at targetOffset, in pieces of
  // 8192 bytes; a source that ends early raises the required-read failure.
  static void CopyBlockToFile(ZdIOInterface& source, ZdIOInterface& target, int64_t targetOffset,
                              int64_t sourceOffset, int64_t length, ZdProgressInterface* progress);
  // A new, empty, uniquely named file in the folder (null or empty: the temporary folder) with the
  // prefix; its full name goes into result, whose text is returned. The file stays: callers delete it.
  static const char* GetTempFileName(ZdString& result, const char* directory, const char* prefix);

  // Safe replacement of a file: CreateReplacement makes an empty temporary file in the target's own
  // folder (with the target's permissions) and puts its name in result; the caller writes it through a
  // stream, syncs and closes it; ReplaceFile then renames it over the target (a symbolic link target is
  // followed, so the link stays). On failure ReplaceFile removes the temporary file and leaves the
  // target as it was. Open streams on the target still see the replaced file: reopen them.
  static const char* CreateReplacement(ZdString& result, const char* targetName);
  static void ReplaceFile(const char* temporaryName, const char* targetName);

  // Moves length bytes inside the stream from sourceOffset to destinationOffset; overlapping ranges
  // are copied correctly.
  void CopyBlock(int64_t destinationOffset, int64_t sourceOffset, int64_t length);

protected:
  // Installs the lock that serves as search key and prototype of the lock table (made on open).
  void SetBaseLock(ZdIOLock* lock);
  // Deletes the base lock and every lock of the table, releasing those still held; never throws.
  void DropLocks() noexcept;

private:
  size_t FindOrInsertLock(int32_t type, uint64_t offset, uint64_t length);
  void EraseIfUnused(size_t index) noexcept;
  [[noreturn]] void RaiseWithFileName(ZdException& e) const;

  int16_t endOfLineType_ = 0;
  std::vector<std::unique_ptr<ZdIOLock>> locks_;  // ordered by offset, then length
  std::unique_ptr<ZdIOLock> baseLock_;
  mutable ZdMutex mutex_;
};

// The buffered disk file: one read-and-write-behind buffer over a descriptor. Positions and lengths are
// 64-bit; the explicit-offset operations (ReadFrom, WriteTo, PositionedRead) accept offsets below 2^32.
class ZdIO : public ZdIOInterface {
public:
  static constexpr int32_t DEFAULT_BUFFER_SIZE = 8000;
  static constexpr int32_t MIN_BUFFER_SIZE = 8000;
  static constexpr int32_t MAX_BUFFER_SIZE = 1024000;

  ZdIO();
  ZdIO(const char* fileName, int32_t flags);
  // Opens the other's file again at the other's position; a create or truncate flag is not applied
  // again, so the copy never empties the file. Unwritten bytes of the other are not seen.
  ZdIO(const ZdIO& other);
  ZdIO& operator=(const ZdIO&) = delete;
  // Closes the stream; a failure to write the buffer back is dropped (call Close to see it).
  ~ZdIO() override;

  int32_t Read(void* buffer, int32_t count, bool mustRead) override;
  // A piece at least as large as the buffer is written to the file at once, after the buffer's unwritten
  // bytes; smaller ones are gathered in the buffer.
  void Write(const void* buffer, int32_t count) override;
  int64_t GetRemainingBytes() const override;

  ZdIOLock* CreateLock(int32_t type, uint64_t offset, uint64_t length) override;
  ZdIOInterface* Clone() const override;
  ZdIOInterface* CreateNew(const char* fileName, int32_t flags) override;
  void Close() override;
  // Writes unwritten bytes back; the position does not change.
  void Flush() override;
  const char* GetFileName() const override { return name_.c_str(); }
  // The size on disk: bytes still waiting in the buffer beyond the old end are not counted.
  int64_t GetLength() const override;
  bool IsEOF() const override;
  bool IsOpen() const override { return fd_ != -1; }
  int32_t GetOpenFlags() const override { return flags_; }
  void Open(const char* fileName, int32_t flags) override;
  int64_t Seek(int64_t offset, int whence) override;
  int64_t GetPosition() const override { return bufferOffset_ + bufferPosition_; }
  int64_t Truncate(int64_t bytes) override;
  // Cuts the file to length bytes, which it holds at least (the system is not asked its length first); the
  // stream then stands at the start, as after Truncate.
  void CutTo(int64_t length);

  // Reads at an absolute offset without moving the stream, seeing unwritten buffer bytes.
  virtual int32_t ReadFrom(uint64_t offset, void* buffer, int32_t count, bool mustRead);
  // Writes at an absolute offset without moving the stream, keeping the buffer consistent.
  virtual void WriteTo(uint64_t offset, const void* buffer, int32_t count);
  // ReadFrom and WriteTo at any offset (a table's own journals reach past 4 GiB); ReadFromAnyOffset returns
  // the bytes there were, fewer where the file ends.
  int32_t ReadFromAnyOffset(int64_t offset, void* buffer, int32_t count);
  void WriteToAnyOffset(int64_t offset, const void* buffer, int32_t count);
  // Reads straight from the file (not the buffer) at an absolute offset without moving the stream.
  int32_t PositionedRead(uint64_t offset, void* buffer, int32_t count, bool mustRead);

  // Clamped to 8000..1024000 bytes; a buffer holding data is written back and refilled at the position.
  void SetBufferSize(int32_t size);
  int32_t GetBufferSize() const { return bufferSize_; }
  // Flush, then force the file's bytes to the disk (before a replacing rename).
  void Sync();
  // The device and inode of the file open (false when none is, or the system cannot tell): what tells a
  // file replaced under its name from the one this stream holds.
  bool GetIdentity(uint64_t& device, uint64_t& inode) const;
  // The identity of the file open, with its time of making (not known when none is open, or the system
  // cannot tell): compares with ZdIdentityOf of a name, to tell whether the name still names this file.
  // Looked up once per open: an open file keeps its identity.
  ZdFileIdentity GetFileIdentity() const;
  // The stamp of the file open, as the system tells it now (not known when none is open).
  ZdFileStamp GetStamp() const;
  // Whether the buffer holds bytes not yet written to the file.
  bool HoldsUnwritten() const { return !clean_; }
  // Forgets the bytes the buffer holds, so that the next read takes them from the file: for a file that
  // another process may have changed meanwhile. With writeBack the unwritten bytes are written first (a
  // failure raises and the buffer stays); without, they are dropped. The position does not change.
  void DropBuffer(bool writeBack);
  // For a file that grows by large pieces (see Write) and that no other stream writes meanwhile: disk
  // space is reserved ahead of the file's end in steps of about step bytes, which spares the file system
  // finding room page by page. The file's length and bytes are never changed by it; what was reserved and
  // not written is given back when the stream closes or truncates. 0 (the default) reserves nothing; on a
  // file system that cannot reserve, or cannot be relied on to give a reserve back (any but ext4), the
  // file simply grows as usual.
  void SetGrowthReserve(int64_t step);
  // Runs hook before the buffer's unwritten bytes go to the file, whatever makes them go (a seek away from
  // them, a full buffer, Flush, Close): for an owner whose buffered bytes rely on another file's being
  // written first. A hook that raises fails the write, and the bytes stay in the buffer. Not copied.
  void SetBeforeWriteBack(std::function<void()> hook) { beforeWriteBack_ = std::move(hook); }
  // The one door of every change of the file's bytes through this stream: runs hook before bytes of the file
  // change, with the range they are in (end -1: from offset to the end of the file, for a cut), whatever
  // changes them: the buffer's changed bytes written back, a piece written at once, a write at an offset,
  // Truncate. The file holds its old bytes there while the hook runs (read them with ReadFileAt; the buffer
  // may hold the new ones). A hook that raises fails the change, which does not happen. Not copied.
  void SetBeforeChange(std::function<void(int64_t offset, int64_t end)> hook) {
    if (hook)
      beforeChange_ = [hook = std::move(hook)](int64_t offset, int64_t end, const char*) { hook(offset, end); };
    else
      beforeChange_ = nullptr;
  }
  // The same door, told the bytes about to be written as well (end - offset of them; null for a cut).
  void SetBeforeChange(std::function<void(int64_t offset, int64_t end, const char* bytes)> hook) {
    beforeChange_ = std::move(hook);
  }
  void SetBeforeChange(std::nullptr_t) { beforeChange_ = nullptr; }
  // Reads straight from the file at any offset, without moving the stream or looking at the buffer; returns
  // the bytes there were, fewer where the file ends.
  int32_t ReadFileAt(int64_t offset, void* buffer, int32_t count);
  // The same, for a stream whose lock keeps every other writer out since it was taken (the lock lets go of
  // the buffer when taken, and every write of the file passes this stream): the bytes the buffer read from
  // the file and holds unchanged are copied from it, the rest read from the file.
  int32_t ReadFileUnderLockAt(int64_t offset, void* buffer, int32_t count);
  // Copies count bytes from offset when the buffer holds all of them as read from or written to the file
  // (none changed and not written yet); false, copying nothing, otherwise. Asks the system nothing.
  bool CopyHeldAt(int64_t offset, void* buffer, int32_t count) const;
  // Whether a read of count bytes from offset (a seek there and a read) is served by the buffer as it stands,
  // without reading the file. Asks the system nothing.
  bool HoldsAt(int64_t offset, int64_t count) const {
    return offset >= bufferOffset_ && count >= 0 && offset + count <= bufferOffset_ + validBytes_;
  }

private:
  struct BufferDeleter {
    void operator()(char* block) const noexcept;
  };

  void Copy(const ZdIO& other);
  void CloseDescriptorNoThrow() noexcept;
  void WriteBack();
  // Notes bytes from to to (of the buffer) changed.
  void MarkModified(int32_t from, int32_t to);
  // Write and Seek beyond their quick cases (a piece copied into the buffer where it stands, a place inside
  // it), kept out of line so that those stay short.
  [[gnu::noinline]] void WriteThroughBuffer(const void* buffer, int32_t count);
  [[gnu::noinline]] int64_t SeekAnywhere(int64_t offset, int whence);
  void Fill(int64_t offset);
  // Lets the buffer (written back already) start empty at offset, reading nothing: the next read fills it.
  void EmptyBufferAt(int64_t offset);
  void ReserveFor(int64_t start, int64_t end) noexcept;
  void GiveBackReserve() noexcept;
  int32_t ReadAtOffset(uint64_t offset, void* buffer, int32_t count);
  void SplitAgainstBuffer(uint64_t offset, int32_t count, int32_t& before, int32_t& inside, int32_t& after) const;
  // The file object this stream belongs to is used by the thread running: whatever it holds locked is that
  // thread's to let go of (ZdPlatform::ClaimLocksFor; a load of thread storage unless the thread changed).
  void NoteUse() {
    if (fd_ != -1) ZdPlatform::ClaimLocksFor(fd_, user_);
  }

  int fd_ = -1;
  uint64_t user_ = 0;  // the thread that used the stream last (ZdPlatform::ClaimLocksFor)
  int32_t flags_ = 0;
  std::string name_;
  std::unique_ptr<char, BufferDeleter> buffer_;
  int32_t bufferPosition_ = 0;
  int32_t validBytes_ = 0;
  int32_t bufferSize_ = DEFAULT_BUFFER_SIZE;
  int64_t bufferOffset_ = 0;
  bool clean_ = true;
  int32_t dirtyFrom_ = 0, dirtyTo_ = 0;  // the changed bytes of the buffer, while it is not clean
  int64_t growthStep_ = 0;
  // The end of the space reserved past the file's end (0: none reserved).
  int64_t reservedEnd_ = 0;
  std::function<void()> beforeWriteBack_;
  std::function<void(int64_t, int64_t, const char*)> beforeChange_;
  mutable ZdFileIdentity identity_;  // of the file open, once looked up (see GetFileIdentity)
};
