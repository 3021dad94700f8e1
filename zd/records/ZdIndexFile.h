// Index files as the record file writes them: the index stream, then a seal that says which data file, which
// field layout and which content of the records the index describes, and carries a 64-bit check sum of every
// byte before it. An index file is used only while its seal is whole and names the data file, the layout and
// the content as they now are; any other is built again from the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZdFileIdentity.h"
#include "ZdStream.h"
#include "ZdString.h"

// The state of a data file as the file system tells it (its ZdFileStamp, in the form an index seal stores):
// which file (device and inode), its size, and when its bytes and its inode last changed, to the nanosecond,
// with the table's commit mark (ZdCommitMarkOf), which tells apart two commits that the file system left with
// the same size and times. known is false when the file could not be looked at. The file's time of making is
// left out: seals written before it was kept lack it, and a state compares equal only to one taken the same
// way. A seal stores no mark: a seal's state is the data file's only while the table has no mark's file (a
// file system that moves the times at every commit); elsewhere the seal is judged by the content.
struct ZdDataFileState {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int32_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int32_t changedNanoseconds = 0;
  uint64_t mark = 0;

  bool operator==(const ZdDataFileState& other) const = default;
  // Which file it is (its time of making not known, so any file of the device and inode is the same).
  ZdFileIdentity Identity() const { return {device, inode, 0}; }
};

// The state that a stamp of a data file tells.
ZdDataFileState ZdStateOfStamp(const ZdFileStamp& stamp);
// The state of the data file at path, with its table's commit mark (not known when it cannot be looked at).
ZdDataFileState ZdStateOfDataFile(const char* path);

// After a writer changed the file at path and put its bytes on it: gives it a modification time of its own,
// later than the one it has, so that its new state differs from every earlier one even where the file system
// keeps times only to a clock tick and the size did not change. Returns the new state. Where the time cannot
// be set to the nanosecond (a file of another owner) it becomes the time of day as the system keeps it.
ZdDataFileState ZdMarkDataFileChanged(const char* path);

// What an index file's seal says its index describes: the data file's state as the file system tells it, the
// layout of the field whose values are the keys (a fingerprint of its description: name, type, length, place
// and the file type's own keys), and the data file's content (a stamp that every change of the records
// changes: a check sum of the data file's bytes, or a count of changes that the table keeps). Without a
// known content (a change under way) no index is current.
struct ZdIndexSealFacts {
  ZdDataFileState state;
  uint64_t layout = 0;
  bool contentKnown = false;
  uint64_t content = 0;
  // A check sum of the bytes the records are read from, which tells the content whatever the data file's
  // state (the content stamp itself where it is such a sum; a table that counts its changes sums its files).
  bool checkSumKnown = false;
  uint64_t checkSum = 0;

  bool operator==(const ZdIndexSealFacts& other) const = default;
};

// The seal at the end of an index file, 96 bytes, little-endian: "ZDIXSEL2", the state of the data file
// (device, inode, size, modification seconds, modification nanoseconds (4 bytes), change nanoseconds (4),
// change seconds), a word of flags (bit 0: the state is known, bit 1: the content is known, bit 2: the
// content's check sum is known), a zero word, the layout fingerprint, the content stamp, the content's check
// sum (zero when not known; earlier seals hold zero there and lack bit 2), then the 64-bit check sum (four
// lanes of multiply and rotate, mixed) of every byte of the file before it. Index files sealed in the earlier form (72 bytes
// behind "ZDIXSEAL", without layout and content) count as unsealed: they are built again once.
constexpr size_t kZdIndexSealLength = 96;

// Appends the seal of facts to the bytes of an index stream.
void ZdSealIndexBytes(std::string& bytes, const ZdIndexSealFacts& facts);

enum class ZdIndexFileVerdict {
  kCurrent,   // sealed, whole, and describing the data file, layout and content as they are now
  kStale,     // sealed and whole, but describing another data file, layout or content
  kDamaged,   // sealed, but its bytes are not those it was sealed with
  kUnsealed,  // no seal: written before index files carried one, or cut short
};

// Reads the seal of index bytes: kCurrent when it is whole (sealed then holds the facts it names), else
// kDamaged or kUnsealed.
ZdIndexFileVerdict ZdReadIndexSeal(const unsigned char* bytes, size_t size, ZdIndexSealFacts& sealed);

// Whether the last bytes of a file of size bytes (tail: its last min(size, kZdIndexSealLength) bytes) carry
// the mark of an index seal, of this form or the earlier one: the file is one the library wrote as an index,
// whatever else of it is damaged.
bool ZdEndsWithIndexSealMark(const unsigned char* tail, size_t tailSize, uint64_t size);

// The check sum that seals use, over any bytes (for fingerprints).
uint64_t ZdIndexCheckSum(const void* bytes, size_t size);

// The content stamp of a file: the check sum of all its bytes and its length, read in pieces. False when it
// cannot be read.
bool ZdContentStampOfFile(const char* path, uint64_t& stamp);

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
