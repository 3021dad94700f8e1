// ZdSet: a set of record numbers 1..N of one record file, held as a bit string (record 1 is bit 0x80 of
// byte 0) with a cached member count; run-length compressed for storage and always so on a stream.
#pragma once

#include <cstdint>

#include "ZdAlloc.h"

class ZdInputStreamInterface;
class ZdOutputStreamInterface;

class ZdSet {
public:
  // A set of n records, none of them a member.
  explicit ZdSet(int32_t n = 0);
  ZdSet(const ZdSet& other);
  ZdSet& operator=(const ZdSet& other);
  virtual ~ZdSet() = default;

  virtual ZdSet* Clone() const;

  // Takes over the other set's size, bits, compressed state and count.
  void Copy(const ZdSet& other);
  // n records, none a member, not compressed.
  void Init(int32_t n);
  // n records; with all every one of them is a member, else none. The storage never shrinks here.
  void Reset(int32_t n, bool all);
  void AllRecords();
  void ClearAllRecords();

  void SelectRecord(int32_t n, bool on);
  bool GetIsInSet(int32_t n) const;
  // As above; position (when given) receives GetPositionInSet(n, fromRecord, fromPosition) for a
  // member, else 0.
  bool GetIsInSet(int32_t n, int32_t* position, int32_t fromRecord, int32_t fromPosition) const;
  // 1-based ordinal of n among the members, walking from fromRecord (a member whose ordinal is
  // fromPosition; 0 starts at the first member); 0 when n is not reached.
  int32_t GetPositionInSet(int32_t n, int32_t fromRecord = 0, int32_t fromPosition = 0) const;

  // Smallest member greater than n (0 starts from the beginning); 0 when none.
  int32_t GetNextInSet(int32_t n) const;
  // Largest member not greater than min(n - 1, N); 0 when none.
  int32_t GetPreviousInSet(int32_t n) const;
  // Largest record number not greater than min(n - 1, N) that is not a member; 0 when none.
  int32_t GetPreviousNotInSet(int32_t n) const;

  bool GetAllRecordsClear() const;
  int32_t GetNumSelected() const;
  int32_t GetNumRecords() const { return records_; }
  int32_t GetNumBytes() const { return bytes_; }

  // Two-set operations; the other set must cover as many records as this one.
  void AndSet(const ZdSet& other);
  void OrSet(const ZdSet& other);
  void XorSet(const ZdSet& other);
  // this AND NOT other.
  void RemoveSet(const ZdSet& other);
  // this OR (a AND b).
  void MaskedOrSet(const ZdSet& a, const ZdSet& b);
  void NotSet();

  // Inserts a new record position n (1..N + 1); later members move up by one.
  void AddToSet(int32_t n, bool select = false);
  // Removes position n; later members move down by one.
  void DeleteFromSet(int32_t n);
  // For k = first..last: record k - by takes the membership of record k.
  void LeftShiftBlock(int32_t first, int32_t last, int32_t by);
  // For k = last..first: record k + by takes the membership of record k.
  void RightShiftBlock(int32_t first, int32_t last, int32_t by);
  // Keeps records 1..n only (nothing when n >= N).
  void Truncate(int32_t n);
  // Appends other's records behind this set's N records; N must be a multiple of 8.
  void ByteAppend(const ZdSet& other);

  void Compress();
  void Expand() const;
  bool GetIsCompressed() const { return compressed_; }

  // Stream form: ZdHeader (type 11, version 400), N, byte count, selected count (all int32), then the
  // compressed elements. Write leaves the set compressed; Read leaves it compressed too.
  void Write(ZdOutputStreamInterface& stream);
  void Read(ZdInputStreamInterface& stream);

  // Bytes of bit data for n records.
  static int32_t BytesFor(int32_t n) { return n <= 0 ? 0 : (n - 1) / 8 + 1; }

private:
  void CheckRecord(int32_t n) const;
  void CheckSameSize(const ZdSet& other) const;
  void PrivateCompress() const;
  void PrivateExpand() const;
  // Makes room for bytes_ + 8 bytes and zeroes everything from bytes_ on.
  void SizeStorage(uint32_t minimum) const;
  void ClearTail();
  unsigned char* Data() const { return bits_.GetData(); }
  bool TestBit(int32_t n) const;
  void PutBit(int32_t n, bool on);
  template <class Op> void Combine(const ZdSet& other, Op op);

  // Expanded form: at least bytes_ + 8 bytes, every byte from bytes_ on zero, bits past N zero.
  // Compressed form: exactly the element bytes. Expanding and counting change only the
  // representation and the cache, so they are allowed on a const set.
  mutable int32_t selected_ = 0;
  int32_t bytes_ = 0;
  int32_t records_ = 0;
  mutable ZdResizableChunk bits_;
  mutable bool compressed_ = false;
};
