// What the record file types share.
#include "ZdFileTypeSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TXDFile.h"
#include "ZdArray.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileName.h"
#include "ZdIO.h"
#include "ZdIniFile.h"

namespace {
constexpr char kCR = '\r';
constexpr char kLF = '\n';
}  // namespace

ZdField* ZdFieldAt(const ZdArray& fields, int32_t i) {
  ZdField* field = nullptr;
  fields.GetElement(&field, fields.GetFirstIndex() + i);
  return field;
}

std::string ZdWithExtension(const char* name, const char* extension) {
  ZdFileName fileName(name);
  fileName.SetExtension(extension);
  return fileName.GetFullPath();
}

ZdNewTableNames ZdCheckNewTableNames(const char* name, const char* dataExtension, const char* className) {
  if (!name || !*name) ZdGenerateException("No file name given to create", className);
  ZdNewTableNames names{ZdWithExtension(name, ".zds"), ZdWithExtension(name, dataExtension)};
  if (ZdIOInterface::Exists(names.structure.c_str()))
    ZdGenerateFileException("Header file \"%s\" already exists", className, names.structure.c_str(),
                            names.structure.c_str());
  if (ZdIOInterface::Exists(names.data.c_str()))
    ZdGenerateFileException("Data file \"%s\" already exists", className, names.data.c_str(), names.data.c_str());
  return names;
}

void ZdCheckNewRecordLength(int64_t recordLength, int32_t maximum, const char* className) {
  if (recordLength < 1 || recordLength > maximum)
    ZdGenerateException("Record length of %ld bytes is outside 1 to %d", className, static_cast<long>(recordLength),
                        static_cast<int>(maximum));
}

void ZdCreateEmptyDataFile(const ZdNewTableNames& names) {
  try {
    ZdIO data(names.data.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    data.Close();
  } catch (...) {
    try {
      ZdIOInterface::Delete(names.structure.c_str());
    } catch (...) {
      // The failure to create the data file is the one to report.
    }
    throw;
  }
}

void ZdPackFieldsInOrder(ZdArray& fields, int32_t lowest, int32_t maximum, const char* className) {
  int64_t total = 0;
  for (int32_t i = 0; i < fields.GetNumElements(); ++i)
    if (const ZdField* field = ZdFieldAt(fields, i)) total += field->GetLength();
  if (total > maximum)
    ZdGenerateException("Record length of %ld bytes is outside %d to %d", className, static_cast<long>(total),
                        static_cast<int>(lowest), static_cast<int>(maximum));
  uint16_t offset = 0;
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    ZdField* field = ZdFieldAt(fields, i);
    if (!field) continue;
    field->SetByteOffset(offset);
    offset = static_cast<uint16_t>(offset + field->GetLength());
  }
}

ZdFieldBits ZdTextFieldBits(const ZdField& field) {
  return {8u * static_cast<uint64_t>(field.GetByteOffset()), 8u * static_cast<uint64_t>(field.GetLength())};
}

void ZdLayOutFieldsInOrder(const ZdArray& fields, const std::function<uint32_t(const ZdField&)>& bytesOf) {
  uint64_t offset = 0;
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    ZdField* field = ZdFieldAt(fields, i);
    if (!field || field->GetIsMapped()) continue;
    // Offsets are 16 bits; a layout that passes them is refused as too long by the file type's checks.
    field->SetByteOffset(static_cast<uint16_t>(std::min<uint64_t>(offset, UINT16_MAX)));
    offset += bytesOf(*field);
  }
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    ZdField* field = ZdFieldAt(fields, i);
    if (!field || !field->GetIsMapped()) continue;
    for (int32_t k = 0; k < fields.GetNumElements(); ++k) {
      const ZdField* target = ZdFieldAt(fields, k);
      if (target && !target->GetIsMapped() && std::strcmp(target->GetName(), field->GetMappedTo()) == 0) {
        field->SetByteOffset(target->GetByteOffset());
        break;
      }
    }
  }
}

void ZdRequireFields(const ZdArray& fields, const char* className, const char* fileName) {
  if (fields.GetNumElements() == 0)
    ZdGenerateFileException("The structure of %s describes no fields", className, fileName, fileName);
}

void ZdCheckFieldLayout(const ZdArray& fields, int64_t recordLength,
                        const std::function<ZdFieldBits(const ZdField&)>& bitsOf, const char* className,
                        const char* fileName) {
  ZdRequireFields(fields, className, fileName);
  struct Placed {
    ZdFieldBits bits;
    const ZdField* field;
  };
  std::vector<Placed> placed;
  placed.reserve(static_cast<size_t>(fields.GetNumElements()));
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    const ZdField* field = ZdFieldAt(fields, i);
    if (!field) continue;
    const ZdFieldBits bits = bitsOf(*field);
    if (bits.size == 0)
      ZdGenerateFileException("Field \"%s\" has length 0 in the structure of %s", className, fileName,
                              field->GetName(), fileName);
    const uint64_t end = (bits.first + bits.size + 7) / 8;
    if (recordLength >= 0 && end > static_cast<uint64_t>(recordLength))
      ZdGenerateFileException("Field \"%s\" ends on byte %llu, past the record length %ld, in the structure of %s",
                              className, fileName, field->GetName(), static_cast<unsigned long long>(end),
                              static_cast<long>(recordLength), fileName);
    // A mapped field is another name for its field's bits.
    if (!field->GetIsMapped()) placed.push_back({bits, field});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.bits.first < b.bits.first; });
  const Placed* reaching = nullptr;  // of the fields so far, the one that ends last
  for (const Placed& next : placed) {
    if (reaching && next.bits.first < reaching->bits.first + reaching->bits.size)
      ZdGenerateFileException("Fields \"%s\" and \"%s\" overlap in the structure of %s", className, fileName,
                              reaching->field->GetName(), next.field->GetName(), fileName);
    if (!reaching || next.bits.first + next.bits.size > reaching->bits.first + reaching->bits.size)
      reaching = &next;
  }
}

void ZdRaiseInvalidStructureValue(const char* key, long value, const char* className, const char* fileName) {
  ZdGenerateFileException("Invalid value %ld for \"%s\" in the structure of %s", className, fileName, value, key,
                          fileName);
}

int32_t ZdReadNumberOfFields(const ZdIniSection& info, int32_t fieldCount, const char* className,
                             const char* fileName) {
  const int32_t count = info.FindKey("NumberOfFields") >= 0 ? info.GetInt("NumberOfFields", 0) : fieldCount;
  if (count < 0 || count > fieldCount) ZdRaiseInvalidStructureValue("NumberOfFields", count, className, fileName);
  return count;
}

int32_t ZdReadRecordLength(const ZdIniSection& info, int32_t fieldEnd, int32_t maximum, const char* className,
                           const char* fileName) {
  const int32_t length = info.FindKey("RecordLength") >= 0 ? info.GetInt("RecordLength", 0) : fieldEnd;
  if (length < 1 || length > maximum) ZdRaiseInvalidStructureValue("RecordLength", length, className, fileName);
  return length;
}

bool ZdUnlockFileAndData(ZdFile& file, ZdIO& data, int32_t flags, const char* className) {
  const bool streamReleased = data.UnLock(ZdStreamLockType(flags), 0, 0);
  const bool fileReleased = file.ZdFile::Unlock(flags);
  if (streamReleased != fileReleased) ZdGenerateException("ZdIO and ZdFile lock counts do not match", className);
  return fileReleased;
}

// ----------------------------------------------------------------------------- lines of fixed-width text

int16_t ZdLineEndLength(int16_t type) { return type == TXD_LINE_END_CRLF ? 2 : 1; }

bool ZdEndsWithLineEnd(const char* end, int16_t type) {
  if (type == TXD_LINE_END_CR) return end[-1] == kCR;
  if (type == TXD_LINE_END_LF) return end[-1] == kLF;
  return end[-2] == kCR && end[-1] == kLF;
}

void ZdCheckRecordLineEnds(int32_t n, bool ownEnd, bool endBefore, const char* className, const char* fileName) {
  if (!ownEnd)
    ZdGenerateFileException("CR or LF not found at the end of record %d of \"%s\"", className, fileName,
                            static_cast<int>(n), fileName);
  if (!endBefore)
    ZdGenerateFileException("CR or LF not found at the end of record %d, before record %d of \"%s\"", className,
                            fileName, static_cast<int>(n - 1), static_cast<int>(n), fileName);
}

void ZdCheckNoLineEndInside(int32_t n, const char* bytes, size_t length, const char* className,
                            const char* fileName) {
  if (std::memchr(bytes, kCR, length) || std::memchr(bytes, kLF, length))
    ZdGenerateFileException("CR or LF found embedded in record %d of \"%s\"", className, fileName,
                            static_cast<int>(n), fileName);
}

namespace {
bool OnlyLineEnds(const char* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](char c) { return c == kCR || c == kLF; });
}

[[noreturn]] void RaiseCutShort(int32_t n, size_t length, int32_t lineLength, const char* className,
                                const char* fileName) {
  ZdGenerateFileException("Record %d of \"%s\" is cut short: %d of its %d bytes are there", className, fileName,
                          static_cast<int>(n), fileName, static_cast<int>(length), static_cast<int>(lineLength));
}
}  // namespace

void ZdCheckLastLine(const char* rest, size_t restLength, int32_t count, int32_t lineLength, const char* className,
                     const char* fileName) {
  if (restLength == 0 || OnlyLineEnds(rest, restLength)) return;
  RaiseCutShort(count + 1, restLength, lineLength, className, fileName);
}

void ZdRefuseBrokenLines(const ZdReadNext& read, int64_t size, int32_t lineLength, int16_t type, bool recordsPlain,
                         const char* className, const char* fileName) {
  if (lineLength <= 0) return;
  const int32_t endLength = ZdLineEndLength(type);
  std::vector<char> line(static_cast<size_t>(lineLength));
  int64_t left = size;
  int32_t n = 1;
  for (; left >= lineLength; left -= lineLength, ++n) {
    if (read(line.data(), line.size()) < line.size()) return;  // the data changed under the reading
    ZdCheckRecordLineEnds(n, ZdEndsWithLineEnd(line.data() + lineLength, type), true, className, fileName);
    if (recordsPlain)
      ZdCheckNoLineEndInside(n, line.data(), static_cast<size_t>(lineLength - endLength), className, fileName);
  }
  const size_t rest = read(line.data(), static_cast<size_t>(left));
  if (rest == 0 || OnlyLineEnds(line.data(), rest)) return;
  // The record's bytes are all there and its line end is not.
  if (rest >= static_cast<size_t>(lineLength - endLength) &&
      (rest < static_cast<size_t>(endLength) || !ZdEndsWithLineEnd(line.data() + rest, type)))
    ZdGenerateException("The end-of-line indicator is missing from the last record.", className);
  RaiseCutShort(n, rest, lineLength, className, fileName);
}

int32_t ZdCountLines(int64_t size, int32_t lineLength, const char* className, const char* fileName) {
  if (size <= 0 || lineLength <= 0) return 0;
  // (size + 2) / L also counts a last line that lacks its line end, so that it is refused below; lines of
  // fewer than 5 bytes are counted by whole lines.
  const int64_t count = lineLength >= 5 ? (size + 2) / lineLength : size / lineLength;
  if (size < count * lineLength)
    ZdGenerateException("The end-of-line indicator is missing from the last record.", className);
  if (count > INT32_MAX)
    ZdGenerateFileException("File \"%s\" has more than %ld records", className, fileName, fileName,
                            static_cast<long>(INT32_MAX));
  return static_cast<int32_t>(count);
}

void ZdApplyStartingColumn(const ZdIniSection& info, const ZdArray& fields, const char* className,
                           const char* fileName) {
  const int32_t startingCol = info.GetInt("StartingCol", 0);
  if (startingCol == 0) return;
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    ZdField* field = ZdFieldAt(fields, i);
    const int32_t offset = static_cast<int32_t>(field->GetByteOffset()) - startingCol;
    if (offset < 0 || offset > UINT16_MAX)
      ZdGenerateFileException("Field \"%s\" at byte offset %d lies before column %d, the first of the line, in the "
                              "structure of %s",
                              className, fileName, field->GetName(), static_cast<int>(field->GetByteOffset()),
                              static_cast<int>(startingCol), fileName);
    field->SetByteOffset(static_cast<uint16_t>(offset));
  }
}
