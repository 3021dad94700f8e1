// The record of PAD files: one fixed-length binary image of R bytes, each field at its byte offset, then a
// bit per field telling whether it holds a value.
//
// Image: field data in bytes 0 .. D - 1 (D = the largest byte offset + length over the fields); field i's
// present bit is 0x80 >> (i mod 8) of byte D + i / 8; R = D + 2 x (n / 8) + 1, the n / 8 bytes after the
// present bits always zero. Integers and doubles little-endian; text NUL-padded; dates, times and
// timestamps their 8, 9 and 17 digits; a blob field holds k (1 to 255) and k bytes inline, or 0 and the
// 4-byte id of the blob in the file's blob file (0 for none). An all-zero image is all blank.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZdBlobFile.h"
#include "ZdFileRecord.h"
#include "ZdWaitingBlobs.h"

class PADRecord : public ZdFileRecord {
public:
  // The image length a field array needs: D + 2 x (n / 8) + 1.
  static uint32_t CalculateImageLength(const ZdArray& fields);

  // An image of recordLength zero bytes over the fields (every field must lie in the field data, with at
  // least the length its type stores, and recordLength must hold the present bits).
  PADRecord(const ZdArray& fields, ZdBlobFile* blobFile, uint32_t recordLength);
  PADRecord(const PADRecord& other);

  ZdFileRecord* Clone() const override { return new PADRecord(*this); }
  // Every field blank: the image all zero.
  void Clear() override;

  // At most min(length - 1, field length) characters, up to a NUL, terminated; with trim without blanks
  // at either end. A length of 0 is refused.
  void GetAlpha(int16_t n, char* buffer, uint32_t length, bool trim) const override;
  // The stored bytes, unless a blank at either end would be trimmed.
  const char* PeekAlpha(const void* image, int16_t n, uint32_t length, size_t& count) const override;
  void GetBinary(int16_t n, void* buffer) const override;
  bool GetBoolean(int16_t n) const override;
  // The stored digits (a field that never held a date gives 00000000).
  void GetDate(int16_t n, ZdDate& out) const override;
  bool GetIsBlank(int16_t n) const override;
  int32_t GetLong(int16_t n) const override;
  // Inline bytes, or the blob file's blob of the stored id; no blob gives an empty one.
  void GetBLOB(int16_t n, ZdBlob& out) const override;
  // The stored id when the blob is not inline, else 0.
  int32_t GetBLOBIndex(int16_t n) const override;
  double GetNumber(int16_t n) const override;
  uint32_t GetRecordLength() const override { return static_cast<uint32_t>(image_.size()); }
  int16_t GetShort(int16_t n) const override;
  void GetTime(int16_t n, ZdTime& out) const override;
  void GetTimestamp(int16_t n, ZdTimestamp& out) const override;
  uint32_t GetUnsignedLong(int16_t n) const override;
  uint16_t GetUnsignedShort(int16_t n) const override;

  // The text, NUL-padded to the field's length; what does not fit is cut.
  void PutAlpha(int16_t n, const char* text) override;
  void PutBinary(int16_t n, const void* bytes) override;
  void PutBlank(int16_t n) override;
  void PutBoolean(int16_t n, bool value) override;
  void PutDate(int16_t n, const char* yyyymmdd) override;
  void PutLong(int16_t n, int32_t value) override;
  // Below 256 bytes and shorter than the field: inline; otherwise to the blob file, the field keeping
  // the id. An empty blob blanks the field. A blob for the blob file waits in the record until the file
  // stores the record (see GiveBlobsTo): only then does it take its id, so that an id given up with a change
  // (a failed write) is never stored for it. Until then the field holds the id 0 (GetBLOBIndex gives 0), is
  // not blank, and GetBLOB gives the blob as it waits.
  void PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) override;
  void PutNumber(int16_t n, double value) override;
  void PutShort(int16_t n, int16_t value) override;
  void PutTime(int16_t n, const ZdTime& value) override;
  void PutTimestamp(int16_t n, const ZdTimestamp& value) override;
  void PutUnsignedLong(int16_t n, uint32_t value) override;
  void PutUnsignedShort(int16_t n, uint16_t value) override;

  void ReadFromBuffer(const void* raw) override;
  void WriteToBuffer(void* raw) const override;
  void ReadRecord(ZdInputStreamInterface& input) override;
  void WriteRecord(ZdOutputStreamInterface& output) const override;

  // The commit of its file that the record was read at, for a file read beside a writer process: its blob
  // is read from that commit or not at all (see ZdBlobCommitGuard). Empty for a record not read from
  // such a file; Clear and a new image make it empty again.
  void SetCommit(uint64_t commit) { commit_ = commit; }
  const std::optional<uint64_t>& GetCommit() const { return commit_; }

  // For the file's storage slots, while it holds the table for writing: gives every blob waiting in the
  // record (see PutBLOB) to blobs, each at count 0, and puts its id into its field; the ids given are added to
  // given as they are given. A blob stays with the record, beside the round its id was given in
  // (ZdGivenBlobIds), until that round is kept: while the round is the blob file's pending one, the field's id
  // stands (the record stored again before the commit shares the blob); once the change was given up (or the
  // id was given by another blob file) the blob takes a fresh id at the next store, and until then the field
  // names none (GetBLOBIndex gives 0, WriteToBuffer writes 0). When the store fails, TakeBlobsBack makes the
  // blobs given wait again, the fields without an id (the caller frees the ids given).
  //
  // An id is good only in the blob file that gave it. Stored by another file object than its own (blobs is not
  // the record's blob file: another table's, or another object's of the same table), the record gives each of
  // its blobs a fresh id of blobs, whatever id its field holds (pending in its own file's round, kept by a
  // commit there, or read from its own table, whose bytes are read first, from the commit the record was read
  // at); it keeps the bytes of a blob whose id another blob file gave, and reads them, not that id.
  // A record whose file object closed its blob file since (the record is the caller's, and may outlive it) is
  // stored by a file object (another, or its own opened again): a blob whose bytes it holds takes a fresh id
  // with them, and one it holds only by an id of the closed table is refused, naming that table (read the
  // record again).
  // Whether a store by the file of blobs has blobs to give: blobs wait in the record, or blobs is not the
  // record's blob file and a field holds an id of the record's own.
  bool GetHasBlobsFor(const ZdBlobFile* blobs) const;
  void GiveBlobsTo(ZdBlobFile& blobs, std::vector<int32_t>& given);
  void TakeBlobsBack(const std::vector<int32_t>& given) noexcept;

  // The record's own image (an id whose round was given up still in it; WriteToBuffer writes 0 in its place).
  const unsigned char* GetImage() const { return image_.data(); }
  // D, the length of the field data.
  uint32_t GetDataLength() const { return dataLength_; }

private:
  struct Slot {
    uint32_t offset;
    uint32_t length;
  };

  const Slot& SlotAt(int16_t n) const;
  unsigned char* At(int16_t n) { return image_.data() + SlotAt(n).offset; }
  const unsigned char* At(int16_t n) const { return image_.data() + SlotAt(n).offset; }
  void Mark(int16_t n);
  // Reads digits digits of a field into text (NUL-terminated); a field of zero bytes gives zeros.
  void Digits(int16_t n, char* text, uint32_t digits) const;
  // A value put into field n replaces the blob that waited there.
  void DropWaiting(int16_t n) {
    if (!waiting_.empty()) DropWaitingOf(n);
  }
  void DropWaitingOf(int16_t n);
  // The blob waiting for field n (or whose id's round is not yet kept, or whose id another blob file than the
  // record's gave), or null.
  const ZdBlob* WaitingBlob(int16_t n) const { return ZdWaitingBlobOf(waiting_, n, GetBlobFile()); }
  // Whether field n holds an id whose round was given up (its blob waits again).
  bool HoldsVoidId(int16_t n) const { return ZdWaitingHoldsVoidId(waiting_, n); }
  // The field's blob id (the inline size byte 0, then the id; 0 for none).
  void StoreBlobId(unsigned char* image, int16_t n, int32_t id) const;
  // Writes 0 over the ids, in a copy of the image, whose round was given up.
  void BlankVoidIds(unsigned char* image) const;

  std::vector<unsigned char> image_;
  std::vector<Slot> slots_;
  std::vector<int16_t> blobFields_;  // the fields of type B, known without the file's field array
  uint32_t dataLength_ = 0;
  std::optional<uint64_t> commit_;
  // Blobs put into the record and not yet in a commit of its blob file, by field.
  using Waiting = ZdWaitingBlob;
  std::vector<Waiting> waiting_;
};
