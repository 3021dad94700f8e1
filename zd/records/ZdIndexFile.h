// Index files as the record file writes them: the index stream, then a seal that says which state of the
// data file the index describes and carries a 64-bit check sum of every byte before it. An index file is used only
// while its seal is whole and names the data file as it now is; any other is built again from the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZdStream.h"
#include "ZdString.h"

// The state of a data file as the file system tells it: which file (device and inode), its size, and when its
// bytes and its inode last changed, to the nanosecond. known is false when the file could not be looked at.
struct ZdDataFileState {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int32_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int32_t changedNanoseconds = 0;

  bool operator==(const ZdDataFileState& other) const = default;
};

// The state of the file at path (not known when it cannot be looked at).
ZdDataFileState ZdStateOfDataFile(const char* path);

// After a writer changed the file at path and put its bytes on it: gives it a modification time of its own,
// later than the one it has, so that its new state differs from every earlier one even where the file system
// keeps times only to a clock tick and the size did not change. Returns the new state. Where the time cannot
// be set to the nanosecond (a file of another owner) it becomes the time of day as the system keeps it.
ZdDataFileState ZdMarkDataFileChanged(const char* path);

// The seal at the end of an index file, 72 bytes, little-endian: "ZDIXSEAL", the state of the data file
// (device, inode, size, modification seconds, modification nanoseconds (4 bytes), change nanoseconds (4),
// change seconds), a word of flags whose bit 0 says the state is known, a zero word, then the 64-bit check
// sum (four lanes of multiply and rotate, mixed) of every byte of the file before it.
constexpr size_t kZdIndexSealLength = 72;

// Appends the seal of state to the bytes of an index stream.
void ZdSealIndexBytes(std::string& bytes, const ZdDataFileState& state);

enum class ZdIndexFileVerdict {
  kCurrent,   // sealed, whole, and describing the data file as it is now
  kStale,     // sealed and whole, but describing another state of the data file
  kDamaged,   // sealed, but its bytes are not those it was sealed with
  kUnsealed,  // no seal: written before index files carried one, or cut short
};

// What the bytes of an index file are worth against the data file's state now.
ZdIndexFileVerdict ZdJudgeIndexFile(const unsigned char* bytes, size_t size, const ZdDataFileState& now);

// Reads the bytes of a sealed index file (the seal left out), under the file's name.
class ZdIndexBytesStream : public ZdInputStreamInterface {
public:
  ZdIndexBytesStream(const char* name, const unsigned char* bytes, size_t size)
      : name_(name), bytes_(bytes), size_(size) {}

  ZdString& GetName(ZdString& name) const override;
  int32_t Read(void* buffer, int32_t count, bool mustRead) override;
  int64_t GetRemainingBytes() const override { return static_cast<int64_t>(size_ - position_); }

private:
  std::string name_;
  const unsigned char* bytes_;
  size_t size_;
  size_t position_ = 0;
};

// Collects the bytes an index writes, to be sealed and written in one piece.
class ZdIndexBytesSink : public ZdOutputStreamInterface {
public:
  explicit ZdIndexBytesSink(const char* name) : name_(name) {}

  ZdString& GetName(ZdString& name) const override;
  void Write(const void* buffer, int32_t count) override;
  std::string& Bytes() { return bytes_; }

private:
  std::string name_;
  std::string bytes_;
};
