// What the record file types share: fields of a field array by position, the names of a new table's files,
// fields laid out one after another, structure keys, the halves of opening, closing and unlocking a file over
// one data stream, and the lines of fixed-width text that fixed-width and gzip files both hold.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "ZdFile.h"
#include "ZdLock.h"

class ZdArray;
class ZdField;
class ZdIO;
class ZdIniSection;

// The field at position i (from 0) of a field array; null for an empty slot.
ZdField* ZdFieldAt(const ZdArray& fields, int32_t i);

// The path of a file name with another extension.
std::string ZdWithExtension(const char* name, const char* extension);

// The structure file (".zds") and data file names of a new table. Refused before anything is written: no
// name, or either file already there.
struct ZdNewTableNames {
  std::string structure;
  std::string data;
};
ZdNewTableNames ZdCheckNewTableNames(const char* name, const char* dataExtension, const char* className);
// Refuses a new table's record length outside 1 to maximum: "Record length of %ld bytes is outside 1 to %d".
void ZdCheckNewRecordLength(int64_t recordLength, int32_t maximum, const char* className);
// The empty data file of a new table whose structure file is written: when it cannot be made, the structure
// file is deleted and the failure passed on.
void ZdCreateEmptyDataFile(const ZdNewTableNames& names);

// Byte offsets from 0 in field order. A layout longer than maximum bytes is refused: "Record length of %ld
// bytes is outside <lowest> to <maximum>".
void ZdPackFieldsInOrder(ZdArray& fields, int32_t lowest, int32_t maximum, const char* className);

// Refuses the value of a key of a file's structure: "Invalid value %ld for \"%s\" in the structure of %s".
[[noreturn]] void ZdRaiseInvalidStructureValue(const char* key, long value, const char* className,
                                               const char* fileName);
// The structure's "NumberOfFields" (info is its file information), from 0 to fieldCount, the fields read;
// without the key, fieldCount.
int32_t ZdReadNumberOfFields(const ZdIniSection& info, int32_t fieldCount, const char* className,
                             const char* fileName);
// The structure's "RecordLength" (info is its file information), from 1 to maximum; without the key, fieldEnd
// (the end of the last field).
int32_t ZdReadRecordLength(const ZdIniSection& info, int32_t fieldEnd, int32_t maximum, const char* className,
                           const char* fileName);

// The bits of a record a field occupies: size bits from bit first, counted from the most significant bit of
// the record's first byte (a field of whole bytes: 8 x its offset, 8 x its bytes).
struct ZdFieldBits {
  uint64_t first;
  uint64_t size;
};
// The bytes of a field of a text record: its length from its byte offset.
ZdFieldBits ZdTextFieldBits(const ZdField& field);
// For a structure that gives no byte offsets: the fields that map to no other field are laid out one after
// another from byte 0, each taking bytesOf(field) bytes; a mapped field takes the offset of its field.
void ZdLayOutFieldsInOrder(const ZdArray& fields, const std::function<uint32_t(const ZdField&)>& bytesOf);
// Refuses a structure that describes no fields (an empty file, or one that is no structure file at all),
// which would open as records with no values: "The structure of %s describes no fields".
void ZdRequireFields(const ZdArray& fields, const char* className, const char* fileName);
// Refuses a structure read for a file that no record can hold as it says (file exceptions naming the file and
// the field): no fields at all (ZdRequireFields), a field of no bytes, a field that ends after a record of
// recordLength bytes (not checked when recordLength is negative), or two fields that share bits (a mapped field
// shares its field's, by design).
void ZdCheckFieldLayout(const ZdArray& fields, int64_t recordLength,
                        const std::function<ZdFieldBits(const ZdField&)>& bitsOf, const char* className,
                        const char* fileName);

// The stream lock (ZdIOLock::WRITE or READ) that a file lock of these flags takes.
inline int32_t ZdStreamLockType(int32_t flags) {
  return (flags & ZdIOLock::WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
}

// The open of a constructor given a file name: when open fails, the file is closed and the open's failure
// passed on (a failure to close is dropped: the open's is the one to report).
template <class F>
void ZdOpenOrClose(ZdFile& file, F&& open) {
  try {
    open();
  } catch (...) {
    try {
      file.Close();
    } catch (...) {
      // The failure of the open is the one to report.
    }
    throw;
  }
}

// Closes the ZdFile part of file first (ending an open transaction releases the file's stream lock, which
// needs the stream still open), then runs closeData, the data stream's close, even when the first failed.
// Returns the first failure, null when none.
template <class F>
std::exception_ptr ZdCloseFileAndData(ZdFile& file, F&& closeData) {
  std::exception_ptr failure;
  try {
    file.ZdFile::Close();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    closeData();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  return failure;
}

// Releases a lock of these flags on the data stream and on the ZdFile part of file; the two must agree
// ("ZdIO and ZdFile lock counts do not match"). Returns whether the file's lock was released.
bool ZdUnlockFileAndData(ZdFile& file, ZdIO& data, int32_t flags, const char* className);

// ----------------------------------------------------------------------------- lines of fixed-width text

// The bytes of a line end of type TXD_LINE_END_CR, TXD_LINE_END_LF or TXD_LINE_END_CRLF.
int16_t ZdLineEndLength(int16_t type);
// Whether the bytes in front of end are a line end of the type.
bool ZdEndsWithLineEnd(const char* end, int16_t type);
// Refuses record n of a file of lines whose line does not end in the line end (ownEnd false), or that
// does not start right after one (endBefore false: the line of record n - 1 ends elsewhere), as when a line
// before it lost or gained a byte: "CR or LF not found at the end of record %d of \"%s\"", or "... at the
// end of record %d, before record %d of \"%s\"".
void ZdCheckRecordLineEnds(int32_t n, bool ownEnd, bool endBefore, const char* className, const char* fileName);
// Refuses record n whose bytes (length of them, the line end left out) hold CR or LF, as two short lines
// whose lengths add up to one line do: "CR or LF found embedded in record %d of \"%s\"".
void ZdCheckNoLineEndInside(int32_t n, const char* bytes, size_t length, const char* className,
                            const char* fileName);
// Refuses the bytes after the last of count whole lines of lineLength bytes, rest of them, unless they are only
// line-end bytes (an empty line holds no record): "Record %d of \"%s\" is cut short: %d of its %d bytes are
// there", naming record count + 1.
void ZdCheckLastLine(const char* rest, size_t restLength, int32_t count, int32_t lineLength, const char* className,
                     const char* fileName);
// Reads up to count bytes of a file's data from where its reading stands into buffer; fewer only where the
// data end.
using ZdReadNext = std::function<size_t(char* buffer, size_t count)>;
// For data of size bytes whose lines of lineLength bytes (line end of type) do not come out whole: reads the data
// from the start and refuses, naming it, the first record whose line does not end in the line end (the line
// end changed, or a line before it lost or gained a byte) or, when recordsPlain, holds CR or LF; else the last
// record, cut short or without its line end. Returns only when the data hold whole lines after all.
void ZdRefuseBrokenLines(const ZdReadNext& read, int64_t size, int32_t lineLength, int16_t type, bool recordsPlain,
                         const char* className, const char* fileName);
// The number of lines of lineLength bytes that size bytes hold. A last line that lacks its line end is
// refused ("The end-of-line indicator is missing from the last record."), as is a count past INT32_MAX.
int32_t ZdCountLines(int64_t size, int32_t lineLength, const char* className, const char* fileName);
// Moves every field's byte offset back by the structure's "StartingCol" (info is its file information), the
// line's first column; a field that would then start before the line is refused.
void ZdApplyStartingColumn(const ZdIniSection& info, const ZdArray& fields, const char* className,
                           const char* fileName);
