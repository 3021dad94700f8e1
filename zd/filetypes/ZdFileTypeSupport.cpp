// What the record file types share.
#include "ZdFileTypeSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zlib.h>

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
    // A journal left under the name belongs to no data file there is; the new one must not meet it.
    ZdIOInterface::Delete(ZdShiftJournalName(names.data.c_str()).c_str());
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
  const bool streamReleased = data.UnLock(ZdStreamLockType(flags), 0, ZdFile::kRecordsLockLength);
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

// The journal (numbers 64-bit little-endian unless told): the mark; the change's offset, the data file's
// length before the change and the change's growth (its length after the change less its length before;
// signed); the data file's device, inode and birth time (nanoseconds; 0 where the file system keeps none);
// the length and CRC-32 of the anchor, up to 4096 bytes in front of the offset that the change leaves alone,
// and the length of the data file's name (32-bit each); the CRC-32 of the head up to here; then the data
// file's name without its folder; the saved bytes, from the offset to the end; the CRC-32 of the name and the
// saved bytes; and the mark again, closing it.
//
// What a journal found beside a data file is:
// - cut short: shorter than its head says (or than a head): its writer stopped while writing it, before
//   the change touched the data file. It is removed.
// - damaged: whole by its length, but its bytes disagree with their check sums, or it says what no journal
//   says. It is never applied, nor removed: the data file may be half changed, and the user decides.
// - of another file: whole and sound, but the data file is not one that the change could have left: another
//   name, a length outside the change's, other bytes in front of the change, or, on the same inode, another
//   birth time (the file was deleted and a new one got its inode). It is removed.
// - of this file: its bytes are put back.
// A copy of the table's folder carries the journal with the data file: the copy has another inode but the
// same name and bytes, and is restored as the table itself would be.
constexpr char kJournalMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '2'};
constexpr size_t kJournalHead = 72;
constexpr size_t kJournalTail = 12;  // the check sum of the name and saved bytes, and the closing mark
constexpr int64_t kAnchorLimit = 4096;
constexpr uint32_t kNameLimit = 4096;
constexpr int32_t kJournalPiece = 262144;

// Journals of an earlier version: the mark "ZdShift1", the offset, the data file's length, device and inode
// and the anchor's length; the anchor; the saved bytes; the mark again. No check sums: trusted as before.
constexpr char kEarlierMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '1'};
constexpr int64_t kEarlierHead = 48;

uint32_t Crc(uint32_t crc, const void* bytes, size_t length) {
  return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
}

// Copies length bytes at offset of from to the position where to stands; crc, when given, takes them in.
void CopyBytes(ZdIO& from, int64_t offset, int64_t length, ZdIO& to, std::vector<char>& piece,
               uint32_t* crc = nullptr) {
  from.Seek(offset, 0);
  for (int64_t done = 0; done < length;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kJournalPiece, length - done));
    from.Read(piece.data(), n, true);
    to.Write(piece.data(), n);
    if (crc) *crc = Crc(*crc, piece.data(), static_cast<size_t>(n));
    done += n;
  }
}

// The CRC-32 of length bytes of a stream from offset; false when the stream holds fewer.
bool CrcOf(ZdIO& stream, int64_t offset, int64_t length, std::vector<char>& piece, uint32_t& crc) {
  stream.Seek(offset, 0);
  for (int64_t done = 0; done < length;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kJournalPiece, length - done));
    if (stream.Read(piece.data(), n, false) != n) return false;
    crc = Crc(crc, piece.data(), static_cast<size_t>(n));
    done += n;
  }
  return true;
}

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The data file as a file of the file system: which one it is, and when it was made.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t birth = 0;  // nanoseconds; 0 unknown
};

FileIdentity IdentityOf(const char* path) {
  struct statx status {};
  FileIdentity identity;
  if (::statx(AT_FDCWD, path, 0, STATX_INO | STATX_BTIME, &status) != 0) return identity;
  identity.device = static_cast<uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor));
  identity.inode = status.stx_ino;
  if (status.stx_mask & STATX_BTIME)
    identity.birth = static_cast<int64_t>(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
  return identity;
}

enum class JournalVerdict { kCutShort, kDamaged, kOfAnotherFile, kOfThisFile };

struct JournalJudgement {
  JournalVerdict verdict = JournalVerdict::kCutShort;
  const char* damage = "";  // what is wrong with a damaged journal
  int64_t offset = 0;       // a journal of this file: where its bytes go back, and the length they restore
  int64_t length = 0;
  int64_t saved = 0;        // where the saved bytes stand in the journal
};

JournalJudgement Damaged(const char* damage) {
  JournalJudgement judgement;
  judgement.verdict = JournalVerdict::kDamaged;
  judgement.damage = damage;
  return judgement;
}

JournalJudgement Verdict(JournalVerdict verdict) {
  JournalJudgement judgement;
  judgement.verdict = verdict;
  return judgement;
}

// A journal of an earlier version: of this file when its device, inode and anchor are the data file's.
JournalJudgement JudgeEarlierJournal(ZdIO& journal, ZdIO& data, int64_t size) {
  unsigned char head[kEarlierHead];
  journal.Seek(0, 0);
  if (size < kEarlierHead + 8 || journal.Read(head, kEarlierHead, false) != kEarlierHead)
    return Verdict(JournalVerdict::kCutShort);
  const auto offset = static_cast<int64_t>(ZdLoadLE64(head + 8));
  const auto length = static_cast<int64_t>(ZdLoadLE64(head + 16));
  const auto anchor = static_cast<int64_t>(ZdLoadLE64(head + 40));
  if (offset < 0 || offset > length || anchor < 0 || anchor > std::min(offset, kAnchorLimit) ||
      size != kEarlierHead + anchor + (length - offset) + 8)
    return Verdict(JournalVerdict::kCutShort);
  char end[8];
  journal.Seek(size - 8, 0);
  if (journal.Read(end, 8, false) != 8 || std::memcmp(end, kEarlierMark, 8) != 0)
    return Verdict(JournalVerdict::kCutShort);
  const ZdFileStamp stamp = ZdStampOf(data.GetFileName());
  if (stamp.device != ZdLoadLE64(head + 24) || stamp.inode != ZdLoadLE64(head + 32))
    return Verdict(JournalVerdict::kOfAnotherFile);
  std::vector<char> kept(static_cast<size_t>(anchor)), found(static_cast<size_t>(anchor));
  journal.Seek(kEarlierHead, 0);
  data.Seek(offset - anchor, 0);
  if (journal.Read(kept.data(), static_cast<int32_t>(anchor), false) != anchor ||
      data.Read(found.data(), static_cast<int32_t>(anchor), false) != anchor || kept != found)
    return Verdict(JournalVerdict::kOfAnotherFile);
  JournalJudgement judgement = Verdict(JournalVerdict::kOfThisFile);
  judgement.offset = offset;
  judgement.length = length;
  judgement.saved = kEarlierHead + anchor;
  return judgement;
}

JournalJudgement JudgeJournal(ZdIO& journal, ZdIO& data) {
  const int64_t size = journal.GetLength();
  unsigned char head[kJournalHead];
  const int32_t got = journal.Read(head, static_cast<int32_t>(kJournalHead), false);
  if (got < static_cast<int32_t>(sizeof kJournalMark)) return Verdict(JournalVerdict::kCutShort);
  if (std::memcmp(head, kEarlierMark, sizeof kEarlierMark) == 0) return JudgeEarlierJournal(journal, data, size);
  if (std::memcmp(head, kJournalMark, sizeof kJournalMark) != 0) return Damaged("it does not start as a journal");
  if (got < static_cast<int32_t>(kJournalHead)) return Verdict(JournalVerdict::kCutShort);
  if (Crc(0, head, kJournalHead - 4) != ZdLoadLE32(head + kJournalHead - 4))
    return Damaged("its head does not match its check sum");
  const auto offset = static_cast<int64_t>(ZdLoadLE64(head + 8));
  const auto length = static_cast<int64_t>(ZdLoadLE64(head + 16));
  const auto growth = static_cast<int64_t>(ZdLoadLE64(head + 24));
  FileIdentity written;
  written.device = ZdLoadLE64(head + 32);
  written.inode = ZdLoadLE64(head + 40);
  written.birth = static_cast<int64_t>(ZdLoadLE64(head + 48));
  const uint32_t anchor = ZdLoadLE32(head + 56);
  const uint32_t anchorCrc = ZdLoadLE32(head + 60);
  const uint32_t nameLength = ZdLoadLE32(head + 64);
  if (offset < 0 || length < offset || anchor > std::min(offset, kAnchorLimit) || nameLength == 0 ||
      nameLength > kNameLimit || growth < offset - length || growth > INT64_MAX / 2 - length)
    return Damaged("its head holds values no journal holds");
  const int64_t whole = static_cast<int64_t>(kJournalHead + nameLength + kJournalTail) + (length - offset);
  if (size < whole) return Verdict(JournalVerdict::kCutShort);
  if (size > whole) return Damaged("it is longer than its head says");

  unsigned char tail[kJournalTail];
  journal.Seek(size - static_cast<int64_t>(kJournalTail), 0);
  if (journal.Read(tail, static_cast<int32_t>(kJournalTail), false) != static_cast<int32_t>(kJournalTail) ||
      std::memcmp(tail + 4, kJournalMark, sizeof kJournalMark) != 0)
    return Damaged("its closing mark is missing");
  std::vector<char> piece(kJournalPiece);
  uint32_t crc = 0;
  if (!CrcOf(journal, static_cast<int64_t>(kJournalHead), whole - static_cast<int64_t>(kJournalHead + kJournalTail),
             piece, crc) ||
      crc != ZdLoadLE32(tail))
    return Damaged("its saved bytes do not match their check sum");

  // Whole and sound: is it of the data file as it stands?
  std::string name(nameLength, '\0');
  journal.Seek(static_cast<int64_t>(kJournalHead), 0);
  journal.Read(name.data(), static_cast<int32_t>(nameLength), true);
  if (name != BaseName(data.GetFileName())) return Verdict(JournalVerdict::kOfAnotherFile);
  const FileIdentity now = IdentityOf(data.GetFileName());
  if (now.device == written.device && now.inode == written.inode && now.birth != 0 && written.birth != 0 &&
      now.birth != written.birth)
    return Verdict(JournalVerdict::kOfAnotherFile);
  const int64_t dataLength = data.GetLength();
  if (dataLength < std::min(length, length + growth) || dataLength > std::max(length, length + growth))
    return Verdict(JournalVerdict::kOfAnotherFile);
  uint32_t found = 0;
  if (!CrcOf(data, offset - anchor, anchor, piece, found) || found != anchorCrc)
    return Verdict(JournalVerdict::kOfAnotherFile);

  JournalJudgement judgement = Verdict(JournalVerdict::kOfThisFile);
  judgement.offset = offset;
  judgement.length = length;
  judgement.saved = static_cast<int64_t>(kJournalHead + nameLength);
  return judgement;
}

[[noreturn]] void RaiseDamagedJournal(ZdIO& data, const std::string& name, const char* damage,
                                      const char* className) {
  ZdGenerateFileException("%s may be half changed: the journal \"%s\" of a change that a writer stopped in is damaged "
                          "(%s), so the change cannot be undone; restore the file from a copy, or remove the "
                          "journal to use the file as it stands",
                          className, data.GetFileName(), data.GetFileName(), name.c_str(), damage);
}

// Puts the bytes of a journal of data's file back (when put is set) and removes the journal; a journal cut
// short or of another file is only removed, and a damaged one refused, left in place. Returns whether the
// journal was of this file.
bool PutBack(ZdIO& data, const std::string& name, bool put, const char* className) {
  {
    ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
    const JournalJudgement judgement = JudgeJournal(journal, data);
    if (judgement.verdict == JournalVerdict::kDamaged) RaiseDamagedJournal(data, name, judgement.damage, className);
    const bool ours = judgement.verdict == JournalVerdict::kOfThisFile;
    if (ours && !put) return true;
    if (ours) {
      std::vector<char> piece(kJournalPiece);
      data.Seek(judgement.offset, 0);
      CopyBytes(journal, judgement.saved, judgement.length - judgement.offset, data, piece);
      data.Flush();
      const int64_t now = data.GetLength();
      if (now > judgement.length) data.Truncate(now - judgement.length);
      data.Flush();
    }
    journal.Close();
    if (!ours) {
      ZdIOInterface::Delete(name.c_str());
      return false;
    }
  }
  ZdIOInterface::Delete(name.c_str());
  return true;
}

}  // namespace

std::string ZdShiftJournalName(const char* dataName) { return std::string(dataName) + ".zdj"; }

void ZdRunJournalled(ZdIO& data, int64_t offset, int64_t growth, const std::function<void()>& change) {
  ZdTraced("RunJournalled()", "ZdIO", [&] {
    data.Flush();
    const int64_t length = data.GetLength();
    const std::string name = ZdShiftJournalName(data.GetFileName());
    {
      std::vector<char> piece(kJournalPiece);
      ZdIO journal(name.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
      try {
        const int64_t anchor = std::min(offset, kAnchorLimit);
        uint32_t anchorCrc = 0;
        if (!CrcOf(data, offset - anchor, anchor, piece, anchorCrc))
          ZdGenerateFileException("The bytes in front of offset %lld of %s cannot be read", "ZdIO",
                                  data.GetFileName(), static_cast<long long>(offset), data.GetFileName());
        const std::string dataName = BaseName(data.GetFileName());
        const FileIdentity identity = IdentityOf(data.GetFileName());
        unsigned char head[kJournalHead];
        std::memcpy(head, kJournalMark, sizeof kJournalMark);
        ZdStoreLE64(head + 8, static_cast<uint64_t>(offset));
        ZdStoreLE64(head + 16, static_cast<uint64_t>(length));
        ZdStoreLE64(head + 24, static_cast<uint64_t>(growth));
        ZdStoreLE64(head + 32, identity.device);
        ZdStoreLE64(head + 40, identity.inode);
        ZdStoreLE64(head + 48, static_cast<uint64_t>(identity.birth));
        ZdStoreLE32(head + 56, static_cast<uint32_t>(anchor));
        ZdStoreLE32(head + 60, anchorCrc);
        ZdStoreLE32(head + 64, static_cast<uint32_t>(std::min<size_t>(dataName.size(), kNameLimit)));
        ZdStoreLE32(head + kJournalHead - 4, Crc(0, head, kJournalHead - 4));
        journal.Write(head, static_cast<int32_t>(kJournalHead));
        const size_t nameLength = std::min<size_t>(dataName.size(), kNameLimit);
        journal.Write(dataName.data(), static_cast<int32_t>(nameLength));
        uint32_t crc = Crc(0, dataName.data(), nameLength);
        CopyBytes(data, offset, length - offset, journal, piece, &crc);
        unsigned char tail[kJournalTail];
        ZdStoreLE32(tail, crc);
        std::memcpy(tail + 4, kJournalMark, sizeof kJournalMark);
        journal.Write(tail, static_cast<int32_t>(kJournalTail));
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
        PutBack(data, name, true, "ZdIO");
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
    // A journal cut short, or of another file, is only removed, also by a reader; a damaged one is refused.
    const bool writable = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) != 0;
    if (!writable && PutBack(data, name, false, className))
      ZdGenerateFileException("%s was left half changed by a writer that stopped; open it for writing once to "
                              "restore it",
                              className, data.GetFileName(), data.GetFileName());
    if (!writable) return false;
    data.DropBuffer(false);
    return PutBack(data, name, true, className);
  });
}

bool ZdRestoreFromJournalAtOpen(ZdIO& data, const char* className) {
  return ZdTraced("RestoreFromJournalAtOpen()", "ZdIO", [&] {
    if (!ZdIOInterface::Exists(ZdShiftJournalName(data.GetFileName()).c_str())) return false;
    const int32_t type = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
    data.Lock(type, 0, ZdFile::kRecordsLockLength);
    bool restored = false;
    try {
      restored = ZdRestoreFromJournal(data, className);
    } catch (...) {
      data.UnLock(type, 0, ZdFile::kRecordsLockLength);
      throw;
    }
    data.UnLock(type, 0, ZdFile::kRecordsLockLength);
    return restored;
  });
}

void ZdSettleShiftJournal(const char* dataPath, const char* className) {
  ZdTraced("SettleShiftJournal()", "ZdIO", [&] {
    const std::string name = ZdShiftJournalName(dataPath);
    if (!ZdIOInterface::Exists(name.c_str())) return;
    // A journal without its data file is of no file there is.
    if (!ZdIOInterface::Exists(dataPath)) {
      ZdIOInterface::Delete(name.c_str());
      return;
    }
    ZdIO data(dataPath, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdRestoreFromJournalAtOpen(data, className);
    data.Close();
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
