// What the record file types share.
#include "ZdFileTypeSupport.h"

#include <sys/stat.h>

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
#include "ZdStream.h"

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

ZdFileStamp ZdStampOf(const char* fileName) {
  struct stat status {};
  ZdFileStamp stamp;
  if (!fileName || ::stat(fileName, &status) != 0) return stamp;
  stamp.size = static_cast<int64_t>(status.st_size);
  stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp.changed = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  stamp.device = static_cast<uint64_t>(status.st_dev);
  stamp.inode = static_cast<uint64_t>(status.st_ino);
  return stamp;
}

// ------------------------------------------------------------------------- changes that move the rest

namespace {

// The journal: its mark; the change's offset, the data file's length, the data file's device and inode and
// the length of the anchor (64-bit little-endian); the anchor, a copy of up to 4096 bytes that stand in
// front of the offset and that the change leaves alone; the saved bytes; and the mark again, closing it. A
// journal whose data file is another file by now (deleted and made anew, or replaced: another inode, or
// other bytes in front of the change, where the system gave the new file the old one's inode) is not
// applied to it.
constexpr char kJournalMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '1'};
constexpr int64_t kJournalHead = 48;
constexpr int64_t kJournalEnd = 8;
constexpr int64_t kAnchorLimit = 4096;
constexpr int32_t kJournalPiece = 262144;

// Copies length bytes at offset of from to the position where to stands.
void CopyBytes(ZdIO& from, int64_t offset, int64_t length, ZdIO& to, std::vector<char>& piece) {
  from.Seek(offset, 0);
  for (int64_t done = 0; done < length;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kJournalPiece, length - done));
    from.Read(piece.data(), n, true);
    to.Write(piece.data(), n);
    done += n;
  }
}

// Where a whole journal of data's file puts its bytes back: offset and length, and where they stand in the
// journal; false for a journal that is not whole (its writer stopped while writing it, before the change
// began) or that belongs to an earlier file of the name.
bool ReadJournalHead(ZdIO& journal, ZdIO& data, int64_t& offset, int64_t& length, int64_t& saved) {
  const int64_t size = journal.GetLength();
  unsigned char head[kJournalHead];
  if (size < kJournalHead + kJournalEnd || journal.Read(head, kJournalHead, false) != kJournalHead ||
      std::memcmp(head, kJournalMark, sizeof kJournalMark) != 0)
    return false;
  offset = static_cast<int64_t>(ZdLoadLE64(head + 8));
  length = static_cast<int64_t>(ZdLoadLE64(head + 16));
  const auto anchor = static_cast<int64_t>(ZdLoadLE64(head + 40));
  const ZdFileStamp stamp = ZdStampOf(data.GetFileName());
  if (stamp.device != ZdLoadLE64(head + 24) || stamp.inode != ZdLoadLE64(head + 32)) return false;
  if (offset < 0 || offset > length || anchor < 0 || anchor > std::min(offset, kAnchorLimit) ||
      size != kJournalHead + anchor + (length - offset) + kJournalEnd)
    return false;
  char end[kJournalEnd];
  journal.Seek(size - kJournalEnd, 0);
  if (journal.Read(end, kJournalEnd, false) != kJournalEnd || std::memcmp(end, kJournalMark, sizeof kJournalMark) != 0)
    return false;
  std::vector<char> kept(static_cast<size_t>(anchor)), found(static_cast<size_t>(anchor));
  journal.Seek(kJournalHead, 0);
  data.Seek(offset - anchor, 0);
  if (journal.Read(kept.data(), static_cast<int32_t>(anchor), false) != anchor ||
      data.Read(found.data(), static_cast<int32_t>(anchor), false) != anchor || kept != found)
    return false;
  saved = kJournalHead + anchor;
  return true;
}

// Puts a whole journal's bytes back into data (when put is set) and removes the journal; a journal that is
// not whole is only removed. Returns whether the journal was whole.
bool PutBack(ZdIO& data, const std::string& name, bool put) {
  bool whole = false;
  {
    ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
    int64_t offset = 0, length = 0, saved = 0;
    whole = ReadJournalHead(journal, data, offset, length, saved);
    if (whole && !put) return true;
    if (whole) {
      std::vector<char> piece(kJournalPiece);
      data.Seek(offset, 0);
      CopyBytes(journal, saved, length - offset, data, piece);
      data.Flush();
      const int64_t now = data.GetLength();
      if (now > length) data.Truncate(now - length);
      data.Flush();
    }
    journal.Close();
  }
  ZdIOInterface::Delete(name.c_str());
  return whole;
}

}  // namespace

std::string ZdShiftJournalName(const char* dataName) { return std::string(dataName) + ".zdj"; }

void ZdRunJournalled(ZdIO& data, int64_t offset, const std::function<void()>& change) {
  ZdTraced("RunJournalled()", "ZdIO", [&] {
    data.Flush();
    const int64_t length = data.GetLength();
    const std::string name = ZdShiftJournalName(data.GetFileName());
    {
      std::vector<char> piece(kJournalPiece);
      ZdIO journal(name.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
      try {
        unsigned char head[kJournalHead];
        std::memcpy(head, kJournalMark, sizeof kJournalMark);
        ZdStoreLE64(head + 8, static_cast<uint64_t>(offset));
        ZdStoreLE64(head + 16, static_cast<uint64_t>(length));
        const ZdFileStamp stamp = ZdStampOf(data.GetFileName());
        ZdStoreLE64(head + 24, stamp.device);
        ZdStoreLE64(head + 32, stamp.inode);
        const int64_t anchor = std::min(offset, kAnchorLimit);
        ZdStoreLE64(head + 40, static_cast<uint64_t>(anchor));
        journal.Write(head, kJournalHead);
        CopyBytes(data, offset - anchor, anchor + (length - offset), journal, piece);
        journal.Write(kJournalMark, kJournalEnd);
        journal.Close();
      } catch (...) {
        // Nothing of the data file has changed: the journal only goes.
        journal.DropBuffer(false);
        journal.Close();
        ZdIOInterface::Delete(name.c_str());
        throw;
      }
    }
    try {
      change();
      data.Flush();
    } catch (...) {
      try {
        data.DropBuffer(false);
        PutBack(data, name, true);
      } catch (...) {
        // The journal stays for the next open; the change's failure is the one to report.
      }
      throw;
    }
    ZdIOInterface::Delete(name.c_str());
  });
}

bool ZdRestoreFromJournal(ZdIO& data, const char* className) {
  return ZdTraced("RestoreFromJournal()", "ZdIO", [&] {
    const std::string name = ZdShiftJournalName(data.GetFileName());
    if (!ZdIOInterface::Exists(name.c_str())) return false;
    // A journal that is not whole, or not of this file, is only removed, also by a reader.
    const bool writable = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) != 0;
    if (!writable && PutBack(data, name, false))
      ZdGenerateFileException("%s was left half changed by a writer that stopped; open it for writing once to "
                              "restore it",
                              className, data.GetFileName(), data.GetFileName());
    if (!writable) return false;
    data.DropBuffer(false);
    return PutBack(data, name, true);
  });
}

bool ZdRestoreFromJournalAtOpen(ZdIO& data, const char* className) {
  return ZdTraced("RestoreFromJournalAtOpen()", "ZdIO", [&] {
    if (!ZdIOInterface::Exists(ZdShiftJournalName(data.GetFileName()).c_str())) return false;
    const int32_t type = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
    data.Lock(type, 0, 0);
    bool restored = false;
    try {
      restored = ZdRestoreFromJournal(data, className);
    } catch (...) {
      data.UnLock(type, 0, 0);
      throw;
    }
    data.UnLock(type, 0, 0);
    return restored;
  });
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
