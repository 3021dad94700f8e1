// What the record file types share.
#include "ZdFileTypeSupport.h"

#include <sys/stat.h>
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
// length before the change, the change's growth (its length after the change less its length before;
// signed) and the length of the bytes the change writes at the offset; the CRC-32 of the data file's bytes
// in front of the offset and the length of the data file's name (32-bit each); the CRC-32 of the head up to
// here; then the data file's name without its folder; the saved bytes, from the offset to the end; the
// bytes written at the offset; the CRC-32 of the name and of both runs of bytes; and the mark again,
// closing it.
//
// What a journal found beside a data file is:
// - cut short: shorter than its head says (or than a head): its writer stopped while writing it, before
//   the change touched the data file. It is removed.
// - damaged: whole by its length, but its bytes disagree with their check sums, or it says what no journal
//   says. It is never applied, nor removed: the data file may be half changed, and the user decides.
// - not of this file: whole and sound, but the data file is not one that its writer could have left (see
//   FitsTheFile). It is set aside.
// - of this file: its bytes are put back.
// A copy of the table's folder carries the journal with the data file: the copy has the same name and
// bytes, and is restored as the table itself would be.
constexpr char kJournalMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '3'};
constexpr size_t kJournalHead = 52;
constexpr size_t kJournalTail = 12;  // the check sum of the name and the bytes, and the closing mark
constexpr uint32_t kNameLimit = 4096;
constexpr int64_t kWrittenLimit = int64_t{1} << 30;
// No file is this long: a head that says more is damaged (and lengths added to it cannot overflow).
constexpr int64_t kLengthLimit = INT64_MAX / 4;
constexpr int32_t kJournalPiece = 262144;

// Journals of the version before: the mark "ZdShift2", the offset, the length, the growth, the data file's
// device, inode and birth time, the length and CRC-32 of the anchor (up to 4096 bytes in front of the
// offset), the length of the name, the head's CRC-32 (72 bytes); the name; the saved bytes; the CRC-32 of
// the name and saved bytes and the mark. They do not keep the bytes the change writes at its offset: those
// of an insert (as many as it grows the file) are taken unread, and everything else is checked as above.
constexpr char kSecondMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '2'};
constexpr size_t kSecondHead = 72;
constexpr int64_t kAnchorLimit = 4096;
// Journals of the first version ("ZdShift1" ... "ZdShift1", no check sums) do not say how the change
// grows the file, so no state of its writer can be told from another hand's: they are set aside.
constexpr char kFirstMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '1'};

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

// Reads count bytes of a stream at offset into to; false when it holds fewer.
bool ReadAt(ZdIO& stream, int64_t offset, char* to, int64_t count) {
  if (count <= 0) return true;
  stream.Seek(offset, 0);
  return stream.Read(to, static_cast<int32_t>(count), false) == count;
}

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

enum class JournalVerdict { kCutShort, kDamaged, kNotOfThisFile, kOfThisFile };

// What a whole, sound journal says of the change it guards.
struct JournalChange {
  int64_t offset = 0;
  int64_t length = 0;   // the data file's length before the change
  int64_t growth = 0;
  int64_t written = 0;  // the bytes the change writes at the offset
  int64_t saved = 0;    // where the saved bytes stand in the journal
  int64_t bytesAt = 0;  // where the bytes written stand in it; -1: not kept (taken unread)
};

struct JournalJudgement {
  JournalVerdict verdict = JournalVerdict::kCutShort;
  const char* why = "";  // what is wrong with a damaged journal, or why it does not fit the file
  JournalChange change;  // a journal of this file: where its bytes go back, and the length they restore
};

JournalJudgement Judged(JournalVerdict verdict, const char* why = "") {
  JournalJudgement judgement;
  judgement.verdict = verdict;
  judgement.why = why;
  return judgement;
}

// Whether every byte of the data file from the change's offset on is one its writer could have left: the
// byte the file held there before the change (from the saved bytes) or the one it holds there after it
// (the bytes written at the offset, then the saved bytes moved by the growth).
bool RegionFits(ZdIO& journal, ZdIO& data, const JournalChange& c, int64_t dataLength) {
  const int64_t after = c.length + c.growth;
  const int64_t windowEnd = c.offset + c.written;
  std::vector<char> found(kJournalPiece), before(kJournalPiece), then(kJournalPiece);
  for (int64_t x = c.offset; x < dataLength;) {
    const int64_t n = std::min<int64_t>(kJournalPiece, dataLength - x);
    if (!ReadAt(data, x, found.data(), n)) return false;
    const int64_t nBefore = std::clamp<int64_t>(c.length - x, 0, n);
    if (!ReadAt(journal, c.saved + (x - c.offset), before.data(), nBefore)) return false;
    const int64_t nAfter = std::clamp<int64_t>(after - x, 0, n);
    // The part of the piece inside the bytes written at the offset, then the moved saved bytes.
    const int64_t nWindow = std::clamp<int64_t>(windowEnd - x, 0, nAfter);
    if (nWindow > 0) {
      if (c.bytesAt < 0)
        std::memcpy(then.data(), found.data(), static_cast<size_t>(nWindow));
      else if (!ReadAt(journal, c.bytesAt + (x - c.offset), then.data(), nWindow))
        return false;
    }
    if (nAfter > nWindow &&
        !ReadAt(journal, c.saved + (x + nWindow - c.growth - c.offset), then.data() + nWindow, nAfter - nWindow))
      return false;
    for (int64_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      if (!((i < nBefore && found[k] == before[k]) || (i < nAfter && found[k] == then[k]))) return false;
    }
    x += n;
  }
  return true;
}

// Whether the data file is one the journal's writer could have left (the name, the length, the bytes in
// front of the offset, then every byte from it on); why says what differs.
bool FitsTheFile(ZdIO& journal, ZdIO& data, const std::string& name, const JournalChange& c,
                 const std::function<bool(std::vector<char>&)>& frontFits, const char*& why) {
  why = "it names another file";
  if (name != BaseName(data.GetFileName())) return false;
  const int64_t dataLength = data.GetLength();
  why = "the file's length lies outside the change's";
  if (dataLength < std::min(c.length, c.length + c.growth) || dataLength > std::max(c.length, c.length + c.growth))
    return false;
  std::vector<char> piece(kJournalPiece);
  why = "the file's bytes in front of the change differ from those its writer left";
  if (!frontFits(piece)) return false;
  why = "the file's bytes from the change on are neither those before the change nor those after it";
  return RegionFits(journal, data, c, dataLength);
}

// The check of a journal's head, name and saved bytes (and the bytes written, in this version): their
// CRC-32 as the tail holds it, and the closing mark.
JournalVerdict CheckTail(ZdIO& journal, int64_t size, int64_t checkedFrom, const char* mark, const char*& why) {
  unsigned char tail[kJournalTail];
  journal.Seek(size - static_cast<int64_t>(kJournalTail), 0);
  if (journal.Read(tail, static_cast<int32_t>(kJournalTail), false) != static_cast<int32_t>(kJournalTail) ||
      std::memcmp(tail + 4, mark, 8) != 0) {
    why = "its closing mark is missing";
    return JournalVerdict::kDamaged;
  }
  std::vector<char> piece(kJournalPiece);
  uint32_t crc = 0;
  if (!CrcOf(journal, checkedFrom, size - checkedFrom - static_cast<int64_t>(kJournalTail), piece, crc) ||
      crc != ZdLoadLE32(tail)) {
    why = "its saved bytes do not match their check sum";
    return JournalVerdict::kDamaged;
  }
  return JournalVerdict::kOfThisFile;
}

// Where the parts behind a head lie in a journal of size bytes: name, then the saved bytes (length -
// offset), then written bytes, then the tail. Cut short when size holds less; damaged when more. Compared
// without arithmetic that could overflow, whatever the head says.
JournalVerdict Lay(int64_t size, int64_t head, uint32_t nameLength, int64_t saved, int64_t written) {
  int64_t rest = size - head - static_cast<int64_t>(kJournalTail) - static_cast<int64_t>(nameLength);
  if (rest < 0 || rest < saved) return JournalVerdict::kCutShort;
  rest -= saved;
  if (rest < written) return JournalVerdict::kCutShort;
  return rest > written ? JournalVerdict::kDamaged : JournalVerdict::kOfThisFile;
}

std::string ReadName(ZdIO& journal, int64_t at, uint32_t length) {
  std::string name(length, '\0');
  journal.Seek(at, 0);
  journal.Read(name.data(), static_cast<int32_t>(length), true);
  return name;
}

// Whether a head of headLength bytes matches its check sum (its last 4 bytes); the offset, length and growth
// it names (both versions keep them from byte 8) go into c.
bool ReadHead(const unsigned char* head, size_t headLength, JournalChange& c) {
  if (Crc(0, head, headLength - 4) != ZdLoadLE32(head + headLength - 4)) return false;
  c.offset = static_cast<int64_t>(ZdLoadLE64(head + 8));
  c.length = static_cast<int64_t>(ZdLoadLE64(head + 16));
  c.growth = static_cast<int64_t>(ZdLoadLE64(head + 24));
  return true;
}

// A journal of the version before (see kSecondMark).
JournalJudgement JudgeSecondJournal(ZdIO& journal, ZdIO& data, int64_t size) {
  unsigned char head[kSecondHead];
  journal.Seek(0, 0);
  if (journal.Read(head, static_cast<int32_t>(kSecondHead), false) != static_cast<int32_t>(kSecondHead))
    return Judged(JournalVerdict::kCutShort);
  JournalChange c;
  if (!ReadHead(head, kSecondHead, c)) return Judged(JournalVerdict::kDamaged, "its head does not match its check sum");
  const uint32_t anchor = ZdLoadLE32(head + 56);
  const uint32_t anchorCrc = ZdLoadLE32(head + 60);
  const uint32_t nameLength = ZdLoadLE32(head + 64);
  // The growth lies between minus the saved bytes and what a file of the length can still grow by.
  if (c.offset < 0 || c.length < c.offset || c.length > kLengthLimit || anchor > std::min(c.offset, kAnchorLimit) ||
      nameLength == 0 ||
      nameLength > kNameLimit || c.growth < -(c.length - c.offset) || c.growth > INT64_MAX - c.length)
    return Judged(JournalVerdict::kDamaged, "its head holds values no journal holds");
  const JournalVerdict laid = Lay(size, static_cast<int64_t>(kSecondHead), nameLength, c.length - c.offset, 0);
  if (laid == JournalVerdict::kCutShort) return Judged(laid);
  if (laid == JournalVerdict::kDamaged) return Judged(laid, "it is longer than its head says");
  JournalJudgement judgement;
  judgement.verdict = CheckTail(journal, size, static_cast<int64_t>(kSecondHead), kSecondMark, judgement.why);
  if (judgement.verdict != JournalVerdict::kOfThisFile) return judgement;

  c.written = std::max<int64_t>(c.growth, 0);
  c.saved = static_cast<int64_t>(kSecondHead + nameLength);
  c.bytesAt = -1;
  const std::string name = ReadName(journal, static_cast<int64_t>(kSecondHead), nameLength);
  auto anchorFits = [&](std::vector<char>& piece) {
    uint32_t found = 0;
    return CrcOf(data, c.offset - anchor, anchor, piece, found) && found == anchorCrc;
  };
  if (!FitsTheFile(journal, data, name, c, anchorFits, judgement.why)) {
    judgement.verdict = JournalVerdict::kNotOfThisFile;
    return judgement;
  }
  judgement.change = c;
  return judgement;
}

JournalJudgement JudgeJournal(ZdIO& journal, ZdIO& data) {
  const int64_t size = journal.GetLength();
  unsigned char head[kJournalHead];
  const int32_t got = journal.Read(head, static_cast<int32_t>(kJournalHead), false);
  if (got < static_cast<int32_t>(sizeof kJournalMark)) return Judged(JournalVerdict::kCutShort);
  if (std::memcmp(head, kSecondMark, sizeof kSecondMark) == 0) return JudgeSecondJournal(journal, data, size);
  if (std::memcmp(head, kFirstMark, sizeof kFirstMark) == 0)
    return Judged(JournalVerdict::kNotOfThisFile,
                  "it was written by an earlier version that does not say which bytes it was written for");
  if (std::memcmp(head, kJournalMark, sizeof kJournalMark) != 0)
    return Judged(JournalVerdict::kDamaged, "it does not start as a journal");
  if (got < static_cast<int32_t>(kJournalHead)) return Judged(JournalVerdict::kCutShort);
  JournalChange c;
  if (!ReadHead(head, kJournalHead, c))
    return Judged(JournalVerdict::kDamaged, "its head does not match its check sum");
  c.written = static_cast<int64_t>(ZdLoadLE64(head + 32));
  const uint32_t frontCrc = ZdLoadLE32(head + 40);
  const uint32_t nameLength = ZdLoadLE32(head + 44);
  // The change removes from 0 to all of the saved bytes and writes the bytes written in their place:
  // its growth lies between the bytes written less the saved bytes and the bytes written.
  if (c.offset < 0 || c.length < c.offset || c.length > kLengthLimit || c.written < 0 || c.written > kWrittenLimit ||
      nameLength == 0 ||
      nameLength > kNameLimit || c.growth > c.written || c.growth < c.written - (c.length - c.offset))
    return Judged(JournalVerdict::kDamaged, "its head holds values no journal holds");
  const JournalVerdict laid = Lay(size, static_cast<int64_t>(kJournalHead), nameLength, c.length - c.offset, c.written);
  if (laid == JournalVerdict::kCutShort) return Judged(laid);
  if (laid == JournalVerdict::kDamaged) return Judged(laid, "it is longer than its head says");
  JournalJudgement judgement;
  judgement.verdict = CheckTail(journal, size, static_cast<int64_t>(kJournalHead), kJournalMark, judgement.why);
  if (judgement.verdict != JournalVerdict::kOfThisFile) return judgement;

  // Whole and sound: is it of the data file as it stands?
  c.saved = static_cast<int64_t>(kJournalHead + nameLength);
  c.bytesAt = c.saved + (c.length - c.offset);
  const std::string name = ReadName(journal, static_cast<int64_t>(kJournalHead), nameLength);
  auto frontFits = [&](std::vector<char>& piece) {
    uint32_t found = 0;
    return CrcOf(data, 0, c.offset, piece, found) && found == frontCrc;
  };
  if (!FitsTheFile(journal, data, name, c, frontFits, judgement.why)) {
    judgement.verdict = JournalVerdict::kNotOfThisFile;
    return judgement;
  }
  judgement.change = c;
  return judgement;
}

[[noreturn]] void RaiseDamagedJournal(ZdIO& data, const std::string& name, const char* damage,
                                      const char* className) {
  ZdGenerateFileException("%s may be half changed: the journal \"%s\" of a change that a writer stopped in is damaged "
                          "(%s), so the change cannot be undone; restore the file from a copy, or remove the "
                          "journal to use the file as it stands",
                          className, data.GetFileName(), data.GetFileName(), name.c_str(), damage);
}

// Renames a journal that does not fit its data file aside and says so in report.
void SetAside(ZdIO& data, const std::string& name, const char* why, std::string* report) {
  const std::string aside = ZdSetAsideJournalName(name);
  ZdIOInterface::Rename(aside.c_str(), name.c_str());
  if (!report) return;
  *report += "The journal \"" + name + "\" of a change that a writer stopped in was not written for " +
             data.GetFileName() + " as it stands (" + why + "); the file keeps its content, and the journal is set "
             "aside as \"" + aside + "\"\n";
}

// Puts the bytes of a journal of data's file back (when put is set) and removes the journal; a journal cut
// short is only removed, one not of this file set aside, and a damaged one refused, left in place. Returns
// whether the journal was of this file.
bool PutBack(ZdIO& data, const std::string& name, bool put, const char* className, std::string* report) {
  JournalJudgement judgement;
  {
    ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
    judgement = JudgeJournal(journal, data);
    if (judgement.verdict == JournalVerdict::kDamaged) RaiseDamagedJournal(data, name, judgement.why, className);
    const bool ours = judgement.verdict == JournalVerdict::kOfThisFile;
    if (ours && !put) return true;
    if (ours) {
      const JournalChange& c = judgement.change;
      std::vector<char> piece(kJournalPiece);
      data.Seek(c.offset, 0);
      CopyBytes(journal, c.saved, c.length - c.offset, data, piece);
      data.Flush();
      const int64_t now = data.GetLength();
      if (now > c.length) data.Truncate(now - c.length);
      data.Flush();
    }
    journal.Close();
  }
  switch (judgement.verdict) {
    case JournalVerdict::kNotOfThisFile:
      try {
        SetAside(data, name, judgement.why, report);
      } catch (...) {
        // Another process set it aside meanwhile.
        if (ZdIOInterface::Exists(name.c_str())) throw;
      }
      return false;
    case JournalVerdict::kCutShort:
      ZdIOInterface::Delete(name.c_str());
      return false;
    default:
      ZdIOInterface::Delete(name.c_str());
      return true;
  }
}

}  // namespace

std::string ZdFileCheck(const char* path) {
  if (!ZdIOInterface::Exists(path)) return "-";
  ZdIO file(path, ZDIO_OPEN_READ);
  const int64_t length = file.GetLength();
  std::vector<char> piece(kJournalPiece);
  uint32_t crc = 0;
  if (!CrcOf(file, 0, length, piece, crc))
    ZdGenerateFileException("File \"%s\" changed while it was read", "ZdIO", path, path);
  file.Close();
  return std::to_string(length) + " " + std::to_string(crc);
}

std::string ZdShiftJournalName(const char* dataName) { return std::string(dataName) + ".zdj"; }

std::string ZdSetAsideJournalName(const std::string& journalName) {
  std::string aside = journalName + ".aside";
  for (int n = 2; ZdIOInterface::Exists(aside.c_str()); ++n) aside = journalName + ".aside-" + std::to_string(n);
  return aside;
}

ZdString& ZdBytesWritten::GetName(ZdString& name) const {
  name = "";
  return name;
}

void ZdBytesWritten::Write(const void* buffer, int32_t count) {
  if (count > 0) bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
}

void ZdRunJournalled(ZdIO& data, int64_t offset, int64_t growth, const std::string& written,
                     const std::function<void()>& change) {
  ZdTraced("RunJournalled()", "ZdIO", [&] {
    data.Flush();
    const int64_t length = data.GetLength();
    const std::string name = ZdShiftJournalName(data.GetFileName());
    {
      std::vector<char> piece(kJournalPiece);
      ZdIO journal(name.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
      try {
        uint32_t frontCrc = 0;
        if (!CrcOf(data, 0, offset, piece, frontCrc))
          ZdGenerateFileException("The bytes in front of offset %lld of %s cannot be read", "ZdIO",
                                  data.GetFileName(), static_cast<long long>(offset), data.GetFileName());
        const std::string dataName = BaseName(data.GetFileName());
        const size_t nameLength = std::min<size_t>(dataName.size(), kNameLimit);
        unsigned char head[kJournalHead];
        std::memcpy(head, kJournalMark, sizeof kJournalMark);
        ZdStoreLE64(head + 8, static_cast<uint64_t>(offset));
        ZdStoreLE64(head + 16, static_cast<uint64_t>(length));
        ZdStoreLE64(head + 24, static_cast<uint64_t>(growth));
        ZdStoreLE64(head + 32, static_cast<uint64_t>(written.size()));
        ZdStoreLE32(head + 40, frontCrc);
        ZdStoreLE32(head + 44, static_cast<uint32_t>(nameLength));
        ZdStoreLE32(head + kJournalHead - 4, Crc(0, head, kJournalHead - 4));
        journal.Write(head, static_cast<int32_t>(kJournalHead));
        journal.Write(dataName.data(), static_cast<int32_t>(nameLength));
        uint32_t crc = Crc(0, dataName.data(), nameLength);
        CopyBytes(data, offset, length - offset, journal, piece, &crc);
        journal.Write(written.data(), static_cast<int32_t>(written.size()));
        crc = Crc(crc, written.data(), written.size());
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
        PutBack(data, name, true, "ZdIO", nullptr);
      } catch (...) {
        // The journal stays for the next open; the change's failure is the one to report.
      }
      throw;
    }
    ZdIOInterface::Delete(name.c_str());
  });
}

bool ZdRestoreFromJournal(ZdIO& data, const char* className, std::string* report) {
  return ZdTraced("RestoreFromJournal()", "ZdIO", [&] {
    const std::string name = ZdShiftJournalName(data.GetFileName());
    if (!ZdIOInterface::Exists(name.c_str())) return false;
    // A journal cut short is only removed, and one of another file set aside, also by a reader; a damaged
    // one is refused.
    const bool writable = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) != 0;
    if (!writable && PutBack(data, name, false, className, report))
      ZdGenerateFileException("%s was left half changed by a writer that stopped; open it for writing once to "
                              "restore it",
                              className, data.GetFileName(), data.GetFileName());
    if (!writable) return false;
    data.DropBuffer(false);
    return PutBack(data, name, true, className, report);
  });
}

bool ZdRestoreFromJournalAtOpen(ZdIO& data, const char* className, std::string* report) {
  return ZdTraced("RestoreFromJournalAtOpen()", "ZdIO", [&] {
    if (!ZdIOInterface::Exists(ZdShiftJournalName(data.GetFileName()).c_str())) return false;
    const int32_t type = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
    data.Lock(type, 0, ZdFile::kRecordsLockLength);
    bool restored = false;
    try {
      restored = ZdRestoreFromJournal(data, className, report);
    } catch (...) {
      data.UnLock(type, 0, ZdFile::kRecordsLockLength);
      throw;
    }
    data.UnLock(type, 0, ZdFile::kRecordsLockLength);
    return restored;
  });
}

void ZdSettleShiftJournal(const char* dataPath, const char* className, std::string* report) {
  ZdTraced("SettleShiftJournal()", "ZdIO", [&] {
    const std::string name = ZdShiftJournalName(dataPath);
    if (!ZdIOInterface::Exists(name.c_str())) return;
    // A journal without its data file is of no file there is.
    if (!ZdIOInterface::Exists(dataPath)) {
      ZdIOInterface::Delete(name.c_str());
      return;
    }
    ZdIO data(dataPath, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdRestoreFromJournalAtOpen(data, className, report);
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
