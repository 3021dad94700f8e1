// What the record file types share.
#include "ZdFileTypeSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "TXDFile.h"
#include "ZdArray.h"
#include "ZdCrc32.h"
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
  // A deletion or replacement of a table of the name that a stopped operation left is finished first.
  ZdFile::SettleReplacementOf(names.data.c_str());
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
    ZdIOInterface::Delete(ZdUndoJournalName(names.data.c_str()).c_str());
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

// ------------------------------------------------------------------------- changes that move the rest

namespace {

// The journal (numbers 64-bit little-endian unless told): the mark; the change's offset, the data file's
// length before the change, the change's growth (its length after the change less its length before;
// signed), the length of the bytes the change writes at the offset, and the data file's device and inode;
// the CRC-32 of the data file's bytes in front of the offset, the length of the data file's name and a word
// of flags (32-bit each); the data file's time of making, then the journal's own device, inode and time of
// making (see ZdFileIdentity; judged by OfTheFile); the CRC-32 of the head up to here (32-bit); then the
// data file's name without its folder;
// the saved bytes, from the offset to the end; the bytes written at the offset; the CRC-32 of the name and
// of both runs of bytes; and the mark again, closing it.
//
// The writer's steps are fixed, so that the states it can leave are few and known: the journal is written
// whole; then the data file's bytes from the offset on are written front to back, as they stand after the
// change (the bytes written at the offset, then the saved bytes moved by the growth), through one stream;
// then a file that gets shorter is cut to its new length. Stopped at any moment, the writer leaves the bytes
// in front of the offset as they were, a run from the offset on as after the change and the rest as before
// it (a file that grows grows only by bytes of the run); or, once cut, the file as after the change. Putting
// the bytes back writes the saved bytes back to front (after a longer file is cut to its old length, or a
// shorter one given its old bytes at its end), so a writer's open stopped while it puts them back leaves
// another of those states, and the next one puts them back again.
//
// What a journal found beside a data file is:
// - cut short: shorter than its head says (or than a head): its writer stopped while writing it, before
//   the change touched the data file. It is removed.
// - damaged: whole by its length, but its bytes disagree with their check sums, or it says what no journal
//   says. It is never applied, nor removed: the data file may be half changed, and the user decides.
// - of another file: whole and sound, but it names another data file (it came with a file renamed or
//   copied under another name), or the data file is another file than the one it was written for while the
//   journal is the one written (a file saved over the name, or removed and written anew). It is set aside,
//   and the file opens as it stands.
// - not fitting: written for a file of this name, but the file is not one of the states its writer could
//   have left (written since by another hand, or damaged). It is refused as a damaged one is, and left in
//   place: the file may be a torn change, which no check of its own tells from a whole table (a record
//   lost and one doubled), and the user decides.
// - of this file: its bytes are put back.
// A copy of the table's folder carries the journal with the data file: both are other files than those the
// journal names, the copy has the same name and bytes, and it is restored as the table itself would be.
constexpr char kJournalMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '5'};
constexpr size_t kJournalHead = 104;
constexpr size_t kJournalTail = 12;  // the check sum of the name and the bytes, and the closing mark
constexpr uint32_t kNameLimit = 4096;
constexpr int64_t kWrittenLimit = int64_t{1} << 30;
// No file is this long: a head that says more is damaged (and lengths added to it cannot overflow).
constexpr int64_t kLengthLimit = INT64_MAX / 4;
constexpr int32_t kJournalPiece = 262144;
// The run written after the change's offset goes to the data stream in pieces smaller than any file type's
// buffer, so that every piece passes through the buffer (and whatever a file type does before its buffer
// reaches the file runs first).
constexpr int32_t kShiftPiece = 32768;

// Journals of the version before ("ZdShift4": the head above up to the flags, then its CRC-32, 72 bytes)
// keep no identity of the journal itself, so a data file of another identity cannot be told from a copy of
// the folder: they are judged by the bytes alone, as they were.
constexpr char kFourthMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '4'};
constexpr size_t kFourthHead = 72;
// Journals of the version before that ("ZdShift3": the head above without device, inode and flags, 52 bytes)
// were written by a writer that moved the rest of the file in pieces of its own order: every byte from the
// offset on is checked to be the one the file held there before the change or the one it holds after it,
// and a file written past its old end may hold zeros there. They name no file identity, so a file that
// does not fit is refused, never taken for another.
constexpr char kThirdMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '3'};
constexpr size_t kThirdHead = 52;
// Journals of the version before that: the mark "ZdShift2", the offset, the length, the growth, the data
// file's device, inode and birth time, the length and CRC-32 of the anchor (up to 4096 bytes in front of the
// offset), the length of the name, the head's CRC-32 (72 bytes); the name; the saved bytes; the CRC-32 of
// the name and saved bytes and the mark. They do not keep the bytes the change writes at its offset: those
// of an insert (as many as it grows the file) are taken unread, and everything else is checked as above.
constexpr char kSecondMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '2'};
constexpr size_t kSecondHead = 72;
constexpr int64_t kAnchorLimit = 4096;
// Journals of the first version ("ZdShift1" ... "ZdShift1", no check sums, the device and inode at bytes 24
// and 32) do not say how the change grows the file, so no state of its writer can be told from another
// hand's, nor a torn file from a whole one: they are refused.
constexpr char kFirstMark[8] = {'Z', 'd', 'S', 'h', 'i', 'f', 't', '1'};
// Why a journal that holds a part of a head is refused.
constexpr const char* kHeadCutShort = "it holds only a part of its head";

uint32_t Crc(uint32_t crc, const void* bytes, size_t length) {
  return ZdCrc32(crc, bytes, length);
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

// The data file's name as its journals know it: without its folder, of the file as the system resolves the
// name (see ZdJournalStem).
std::string JournalledName(const char* dataName) { return BaseName(ZdJournalStem(dataName).c_str()); }

// Opens a journal of the data file for writing. A journal that cannot be made or opened (a folder this account
// may not write, a full disk) refuses the change naming the table as it was named, not the journal's resolved
// path alone, and says what to do.
std::unique_ptr<ZdIO> OpenJournalForWriting(const ZdIO& data, const std::string& name, int32_t flags) {
  try {
    return std::make_unique<ZdIO>(name.c_str(), flags);
  } catch (ZdFileOpenFailedException& e) {
    // The reason stands behind the file's name in the open failure ("Error in opening file '...'.  Why.").
    const std::string message = e.GetErrorMessage();
    const size_t at = message.rfind("'.  ");
    std::string why = at == std::string::npos ? message : message.substr(at + 4);
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    // The system refused the journal: the change cannot be guarded, so a transaction it belongs to is given up
    // (the failure is the system's, as a refused write is).
    ZdFileException refused("", "ZdIO", data.GetFileName());
    refused.NoteSystemFailure();
    struct stat there {};
    if (::lstat(name.c_str(), &there) == 0 && S_ISREG(there.st_mode) && there.st_uid != ::geteuid())
      refused.SetErrorMessage("Cannot change \"%s\": its journal \"%s\" belongs to another account, whose program "
                              "changes the table or did (%s to this account); the table is unchanged. Change it "
                              "once that program has closed it, or have the journal's owner give this account "
                              "the right to write it",
                              data.GetFileName(), name.c_str(), why.c_str());
    else
      refused.SetErrorMessage("Cannot change \"%s\": its journal \"%s\" cannot be written (%s); the table is "
                              "unchanged. Change it where this account may create files in the table's folder and "
                              "the disk has room",
                              data.GetFileName(), name.c_str(), why.c_str());
    throw refused;
  }
}

enum class JournalVerdict { kCutShort, kDamaged, kNotOfThisFile, kNotFitting, kOfThisFile };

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

// The bytes the data file holds after the change from x on, n of them (x + n at most its length after):
// the bytes written at the offset, then the saved bytes moved by the growth. False when the journal
// cannot be read.
bool AfterBytes(ZdIO& journal, const JournalChange& c, int64_t x, int64_t n, char* to) {
  const int64_t windowEnd = c.offset + c.written;
  const int64_t nWindow = std::clamp<int64_t>(windowEnd - x, 0, n);
  if (nWindow > 0 && !ReadAt(journal, c.bytesAt + (x - c.offset), to, nWindow)) return false;
  return n <= nWindow || ReadAt(journal, c.saved + (x + nWindow - c.growth - c.offset), to + nWindow, n - nWindow);
}

// Whether the data file from the change's offset on is one of the states the writer's fixed steps (or the
// putting back of its bytes) can leave (see the journal's description): a run from the offset as after the
// change, then the rest as before it, the file's length that before the change or, for a file that grows,
// the end of the run; or, for a file that gets shorter, its bytes after the change up to its new length
// and as before the change from there, of any length between the two.
bool RegionIsAState(ZdIO& journal, ZdIO& data, const JournalChange& c, int64_t dataLength) {
  const int64_t after = c.length + c.growth;
  if (dataLength < std::min(c.length, after) || dataLength > std::max(c.length, after)) return false;
  std::vector<char> found(kJournalPiece), before(kJournalPiece), then(kJournalPiece);
  bool inRun = true;  // still in the run written as after the change
  int64_t runEnd = dataLength;
  for (int64_t x = c.offset; x < dataLength;) {
    const int64_t n = std::min<int64_t>(kJournalPiece, dataLength - x);
    if (!ReadAt(data, x, found.data(), n)) return false;
    const int64_t nBefore = std::clamp<int64_t>(c.length - x, 0, n);
    const int64_t nAfter = std::clamp<int64_t>(after - x, 0, n);
    if (!ReadAt(journal, c.saved + (x - c.offset), before.data(), nBefore)) return false;
    if (inRun && !AfterBytes(journal, c, x, nAfter, then.data())) return false;
    for (int64_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      if (inRun && i < nAfter && found[k] == then[k]) continue;
      if (inRun) runEnd = x + i;
      inRun = false;
      if (i >= nBefore || found[k] != before[k]) return false;
    }
    x += n;
  }
  // A file longer than before the change holds only bytes of the run; one shorter than before the change
  // holds its whole run, to its new length.
  if (dataLength > c.length) return inRun;
  if (dataLength < c.length) return runEnd >= after;
  return true;
}

// Whether every byte of the data file from the change's offset on is one a writer of an earlier version
// could have left: the byte the file held there before the change (from the saved bytes), the one it holds
// there after it (the bytes written at the offset, then the saved bytes moved by the growth), or, past the
// file's old end, a zero (a file written past its end).
bool RegionFits(ZdIO& journal, ZdIO& data, const JournalChange& c, int64_t dataLength) {
  const int64_t after = c.length + c.growth;
  if (dataLength < std::min(c.length, after) || dataLength > std::max(c.length, after)) return false;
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
      if ((i < nBefore && found[k] == before[k]) || (i < nAfter && found[k] == then[k])) continue;
      if (i >= nBefore && found[k] == '\0') continue;
      return false;
    }
    x += n;
  }
  return true;
}

// The identities a journal keeps: of the data file it was written for and of itself, as its writer made it.
struct JournalIdentities {
  ZdFileIdentity data;
  ZdFileIdentity journal;
};

void StoreIdentity(unsigned char* at, const ZdFileIdentity& identity) {
  ZdStoreLE64(at, identity.device);
  ZdStoreLE64(at + 8, identity.inode);
  ZdStoreLE64(at + 16, static_cast<uint64_t>(identity.birth));
}

ZdFileIdentity LoadIdentity(const unsigned char* at) {
  return {ZdLoadLE64(at), ZdLoadLE64(at + 8), static_cast<int64_t>(ZdLoadLE64(at + 16))};
}

constexpr const char* kAnotherFileTookTheName =
    "another file has taken the name since the journal was written: saved over it, or removed and written anew";
// A file of the inode number the journal names, where the file system keeps no time of making, that the
// journal does not fit and that holds nothing its writer wrote: not the writer's file (which holds the
// bytes before the change wherever its writer had not written yet, and what it wrote where it had) but one
// removed and written anew that took the freed inode.
constexpr const char* kAnotherFileOfTheNumber =
    "another file has taken the name since the journal was written: removed and written anew, it took the "
    "freed inode number, and it holds none of what the journal's writer wrote";

// Whether the data file is the one the journal was written for (one rule for every journal of a data file),
// by the name it names (of the file as the system resolves the data file's name) and the identities it keeps
// (ids; null for a journal of a version that keeps none). The file it was written for, as its identity says,
// is the journal's whatever its name: a table renamed by hand with its journals is still the stopped
// writer's. Of the name it names, but of another identity: beside the journal its writer wrote, another file
// saved over the name or removed and written anew (never the journal's); beside a copy of the journal, a copy
// of the table (its folder copied, or the journal copied beside a copy of the data file), which wholeCopy,
// when given, tells, and which the file's bytes are judged against. A journal of another name beside a file
// of another identity came with a file renamed or copied under another name. byNumber, when given, tells a
// file taken for the one written for by its device and inode alone (no time of making on either side): where
// the file system keeps none, a file removed and written anew often takes the freed inode, and only its bytes
// tell it from the writer's (see kAnotherFileOfTheNumber).
bool OfTheFile(ZdIO& data, ZdIO& journal, const std::string& name, const JournalIdentities* ids, const char*& why,
               bool* wholeCopy = nullptr, bool* byNumber = nullptr, bool* remounted = nullptr) {
  if (wholeCopy) *wholeCopy = false;
  if (byNumber) *byNumber = false;
  if (remounted) *remounted = false;
  why = "it names another file";
  const bool named = name == JournalledName(data.GetFileName());
  if (!ids || !ids->data.IsKnown()) return named;
  const ZdFileIdentity now = ZdIdentityOf(data.GetFileName());
  const ZdFileIdentity self = ZdIdentityOf(journal.GetFileName());
  const bool writersJournal = ids->journal.IsKnown() && self.IsKnown() && self.IsSameFile(ids->journal);
  if (now.IsKnown() && now.IsSameFile(ids->data)) {
    if (byNumber) *byNumber = now.birth == 0 || ids->data.birth == 0;
    return named || writersJournal;
  }
  if (!named) return false;
  if (!now.IsKnown()) return true;
  if (!writersJournal) {
    if (wholeCopy) *wholeCopy = true;
    // The very files the journal was written for and its writer wrote, on one device that is not the one
    // they were written on: their disk mounted again under another device number. Their inode numbers (and
    // times of making, where both sides keep them) are those the journal keeps; a copy's are not.
    const auto sameButDevice = [](const ZdFileIdentity& a, const ZdFileIdentity& b) {
      return a.device != b.device && a.inode == b.inode && (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
    };
    if (remounted)
      *remounted = ids->journal.IsKnown() && self.IsKnown() && self.device == now.device &&
                   sameButDevice(now, ids->data) && sameButDevice(self, ids->journal);
    return true;
  }
  why = kAnotherFileTookTheName;
  return false;
}

// Whether the data file is one the journal's writer could have left (the length, the bytes in front of the
// offset, then every byte from it on, by the region check of the journal's version); why says what differs.
bool FitsTheFile(ZdIO& journal, ZdIO& data, const JournalChange& c,
                 const std::function<bool(std::vector<char>&)>& frontFits,
                 bool (*region)(ZdIO&, ZdIO&, const JournalChange&, int64_t), const char*& why) {
  const int64_t dataLength = data.GetLength();
  why = "the file's length lies outside the change's";
  if (dataLength < std::min(c.length, c.length + c.growth) || dataLength > std::max(c.length, c.length + c.growth))
    return false;
  std::vector<char> piece(kJournalPiece);
  why = "the file's bytes in front of the change differ from those its writer left";
  if (!frontFits(piece)) return false;
  why = "the file's bytes from the change on are not a state its writer could have left";
  return region(journal, data, c, dataLength);
}

// Whether the data file holds a byte the change wrote: the writer writes the bytes from the offset on front
// to back as they stand after the change, so its file, wherever the writer stopped, holds them from the
// offset up to where it stopped. True when the file holds them up to and with the first that differs from
// the byte there before the change (up to that one, the writer's file is the same whether it wrote or not).
// A change that writes no byte other than those there before tells nothing: false.
bool HoldsWhatTheChangeWrote(ZdIO& journal, ZdIO& data, const JournalChange& c) {
  const int64_t after = c.length + c.growth;
  const int64_t dataLength = data.GetLength();
  std::vector<char> found(kJournalPiece), before(kJournalPiece), then(kJournalPiece);
  for (int64_t x = c.offset; x < after;) {
    const int64_t n = std::min<int64_t>(kJournalPiece, after - x);
    const int64_t nFound = std::clamp<int64_t>(dataLength - x, 0, n);
    const int64_t nBefore = std::clamp<int64_t>(c.length - x, 0, n);
    if (!AfterBytes(journal, c, x, n, then.data()) || !ReadAt(journal, c.saved + (x - c.offset), before.data(), nBefore) ||
        !ReadAt(data, x, found.data(), nFound))
      return false;
    for (int64_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      if (i >= nFound || found[k] != then[k]) return false;
      if (i >= nBefore || then[k] != before[k]) return true;
    }
    x += n;
  }
  return false;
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
// it names (every version keeps them from byte 8) go into c.
bool ReadHead(const unsigned char* head, size_t headLength, JournalChange& c) {
  if (Crc(0, head, headLength - 4) != ZdLoadLE32(head + headLength - 4)) return false;
  c.offset = static_cast<int64_t>(ZdLoadLE64(head + 8));
  c.length = static_cast<int64_t>(ZdLoadLE64(head + 16));
  c.growth = static_cast<int64_t>(ZdLoadLE64(head + 24));
  return true;
}

// The verdict on a whole, sound journal: of another file, not fitting this one, or of it.
JournalJudgement JudgeAgainst(ZdIO& journal, ZdIO& data, const std::string& name, const JournalIdentities* ids,
                              const JournalChange& c, const std::function<bool(std::vector<char>&)>& frontFits,
                              bool (*region)(ZdIO&, ZdIO&, const JournalChange&, int64_t)) {
  JournalJudgement judgement;
  bool byNumber = false;
  if (!OfTheFile(data, journal, name, ids, judgement.why, nullptr, &byNumber)) {
    judgement.verdict = JournalVerdict::kNotOfThisFile;
    return judgement;
  }
  if (!FitsTheFile(journal, data, c, frontFits, region, judgement.why)) {
    judgement.verdict = JournalVerdict::kNotFitting;
    if (byNumber && !HoldsWhatTheChangeWrote(journal, data, c)) {
      judgement.verdict = JournalVerdict::kNotOfThisFile;
      judgement.why = kAnotherFileOfTheNumber;
    }
    return judgement;
  }
  judgement.verdict = JournalVerdict::kOfThisFile;
  judgement.change = c;
  return judgement;
}

// A journal of the version before that (see kSecondMark).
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
  return JudgeAgainst(journal, data, name, nullptr, c, anchorFits, RegionFits);
}

JournalJudgement JudgeJournal(ZdIO& journal, ZdIO& data) {
  const int64_t size = journal.GetLength();
  unsigned char head[kJournalHead];
  const int32_t got = journal.Read(head, static_cast<int32_t>(kJournalHead), false);
  // Its writer's first write to it holds its whole head: an empty journal was never written to, and one
  // that holds a part of a head was damaged since.
  if (got <= 0) return Judged(JournalVerdict::kCutShort);
  if (got < static_cast<int32_t>(sizeof kJournalMark)) return Judged(JournalVerdict::kDamaged, kHeadCutShort);
  if (std::memcmp(head, kSecondMark, sizeof kSecondMark) == 0) return JudgeSecondJournal(journal, data, size);
  if (std::memcmp(head, kFirstMark, sizeof kFirstMark) == 0)
    return Judged(JournalVerdict::kNotFitting,
                  "it was written by an earlier version that does not say which bytes it was written for");
  const bool third = std::memcmp(head, kThirdMark, sizeof kThirdMark) == 0;
  const bool fourth = std::memcmp(head, kFourthMark, sizeof kFourthMark) == 0;
  if (!third && !fourth && std::memcmp(head, kJournalMark, sizeof kJournalMark) != 0)
    return Judged(JournalVerdict::kDamaged, "it does not start as a journal");
  const size_t headLength = third ? kThirdHead : fourth ? kFourthHead : kJournalHead;
  if (got < static_cast<int32_t>(headLength)) return Judged(JournalVerdict::kDamaged, kHeadCutShort);
  JournalChange c;
  if (!ReadHead(head, headLength, c))
    return Judged(JournalVerdict::kDamaged, "its head does not match its check sum");
  c.written = static_cast<int64_t>(ZdLoadLE64(head + 32));
  JournalIdentities ids;
  if (!third && !fourth)
    ids = {{ZdLoadLE64(head + 40), ZdLoadLE64(head + 48), static_cast<int64_t>(ZdLoadLE64(head + 68))},
           LoadIdentity(head + 76)};
  const uint32_t frontCrc = ZdLoadLE32(head + (third ? 40 : 56));
  const uint32_t nameLength = ZdLoadLE32(head + (third ? 44 : 60));
  // The change removes from 0 to all of the saved bytes and writes the bytes written in their place:
  // its growth lies between the bytes written less the saved bytes and the bytes written.
  if (c.offset < 0 || c.length < c.offset || c.length > kLengthLimit || c.written < 0 || c.written > kWrittenLimit ||
      nameLength == 0 ||
      nameLength > kNameLimit || c.growth > c.written || c.growth < c.written - (c.length - c.offset))
    return Judged(JournalVerdict::kDamaged, "its head holds values no journal holds");
  const JournalVerdict laid = Lay(size, static_cast<int64_t>(headLength), nameLength, c.length - c.offset, c.written);
  if (laid == JournalVerdict::kCutShort) return Judged(laid);
  if (laid == JournalVerdict::kDamaged) return Judged(laid, "it is longer than its head says");
  JournalJudgement judgement;
  judgement.verdict =
      CheckTail(journal, size, static_cast<int64_t>(headLength),
                third ? kThirdMark : fourth ? kFourthMark : kJournalMark, judgement.why);
  if (judgement.verdict != JournalVerdict::kOfThisFile) return judgement;

  // Whole and sound: is it of the data file as it stands?
  c.saved = static_cast<int64_t>(headLength + nameLength);
  c.bytesAt = c.saved + (c.length - c.offset);
  const std::string name = ReadName(journal, static_cast<int64_t>(headLength), nameLength);
  auto frontFits = [&](std::vector<char>& piece) {
    uint32_t found = 0;
    return CrcOf(data, 0, c.offset, piece, found) && found == frontCrc;
  };
  return JudgeAgainst(journal, data, name, third || fourth ? nullptr : &ids, c, frontFits,
                      third ? RegionFits : RegionIsAState);
}

// The other journal beside the data file of the journal name, quoted, if there is one; else "". A refusal's
// remedy names every journal there, so that none is left to be applied to the file the user keeps or puts in
// place.
std::string TheOtherJournal(ZdIO& data, const std::string& name) {
  for (const std::string& other : {ZdShiftJournalName(data.GetFileName()), ZdUndoJournalName(data.GetFileName())})
    if (other != name && ZdIOInterface::Exists(other.c_str())) return "\"" + other + "\"";
  return "";
}
std::string AndTheOtherJournal(ZdIO& data, const std::string& name) {
  const std::string other = TheOtherJournal(data, name);
  return other.empty() ? other : " and " + other;
}

// A journal that is damaged: the file may hold a part of the change, and only a copy made before it is
// whole for certain.
[[noreturn]] void RaiseDamagedJournal(ZdIO& data, const std::string& name, const char* damage,
                                      const char* className) {
  ZdGenerateFileException("%s may be half changed: the journal \"%s\" of a change that a writer stopped in is damaged "
                          "(%s), so the change cannot be undone; remove the journal%s and put the file back from a "
                          "copy made before the change (the file as it stands may hold a part of it)",
                          className, data.GetFileName(), data.GetFileName(), name.c_str(), damage,
                          AndTheOtherJournal(data, name).c_str());
}

// A journal of this file that the file does not fit (what is wrong: change names the change, why says how
// it does not fit): another program wrote the file in place since (a copy put back, a save), whose file is
// the user's to keep, or the file is damaged.
[[noreturn]] void RaiseNotFittingWith(ZdIO& data, const std::string& name, const char* change, const char* why,
                                      const char* className) {
  const std::string other = TheOtherJournal(data, name);
  const std::string withIt = other.empty() ? other : ", removing " + other + " with it";
  const std::string andIt = other.empty() ? other : " and " + other;
  ZdGenerateFileException("%s may be half changed: the journal \"%s\" of %s that a writer stopped in %s, so it "
                          "cannot be undone; when another program wrote the file since (a copy put back, a save in "
                          "place), remove the journal to use the file as it stands%s; else remove the journal%s and "
                          "put the file back from a copy made before the change",
                          className, data.GetFileName(), data.GetFileName(), name.c_str(), change, why,
                          withIt.c_str(), andIt.c_str());
}

[[noreturn]] void RaiseNotFitting(ZdIO& data, const std::string& name, const char* why, const char* className) {
  const std::string because =
      std::string("was written for this file, which is not as its writer left it (") + why + ")";
  RaiseNotFittingWith(data, name, "a change", because.c_str(), className);
}

// Renames a journal of another file aside and says so in report.
void SetAside(ZdIO& data, const std::string& name, const char* why, std::string* report) {
  const std::string aside = ZdSetAsideJournalName(name);
  ZdIOInterface::Rename(aside.c_str(), name.c_str());
  if (!report) return;
  *report += "The journal \"" + name + "\" of a change that a writer stopped in was not written for " +
             data.GetFileName() + " as it stands (" + why + "); the file keeps its content, and the journal is set "
             "aside as \"" + aside + "\"\n";
}

// Writes count bytes at offset of data and sends them to the file.
void WriteThrough(ZdIO& data, int64_t offset, const char* bytes, int64_t count) {
  data.Seek(offset, 0);
  data.Write(bytes, static_cast<int32_t>(count));
  data.Flush();
}

// Puts the saved bytes of a journal of data's file back, from a state its writer left (see the journal's
// description): a longer file is cut to its old length first, a shorter one gets its old bytes at its end,
// and then the saved bytes go back from the end to the offset, so that every state on the way is one the
// check accepts again.
void PutSavedBytesBack(ZdIO& journal, ZdIO& data, const JournalChange& c) {
  std::vector<char> piece(kShiftPiece);
  data.Flush();
  int64_t now = data.GetLength();
  if (now > c.length) {
    data.Truncate(now - c.length);
    now = c.length;
  }
  for (int64_t x = now; x < c.length;) {
    const int64_t n = std::min<int64_t>(kShiftPiece, c.length - x);
    if (!ReadAt(journal, c.saved + (x - c.offset), piece.data(), n))
      ZdGenerateFileException("The journal of %s cannot be read", "ZdIO", data.GetFileName(), data.GetFileName());
    WriteThrough(data, x, piece.data(), n);
    x += n;
  }
  for (int64_t end = std::min(now, c.length); end > c.offset;) {
    const int64_t n = std::min<int64_t>(kShiftPiece, end - c.offset);
    const int64_t x = end - n;
    if (!ReadAt(journal, c.saved + (x - c.offset), piece.data(), n))
      ZdGenerateFileException("The journal of %s cannot be read", "ZdIO", data.GetFileName(), data.GetFileName());
    WriteThrough(data, x, piece.data(), n);
    end = x;
  }
}

// Puts the bytes of a journal of data's file back (when put is set) and removes the journal; a journal cut
// short is only removed, one of another file set aside, and a damaged one or one that does not fit the file
// refused, left in place. Returns whether the journal was of this file.
bool PutBack(ZdIO& data, const std::string& name, bool put, const char* className, std::string* report) {
  JournalJudgement judgement;
  {
    ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
    judgement = JudgeJournal(journal, data);
    if (judgement.verdict == JournalVerdict::kDamaged) RaiseDamagedJournal(data, name, judgement.why, className);
    if (judgement.verdict == JournalVerdict::kNotFitting) RaiseNotFitting(data, name, judgement.why, className);
    const bool ours = judgement.verdict == JournalVerdict::kOfThisFile;
    if (ours && !put) return true;
    if (ours) PutSavedBytesBack(journal, data, judgement.change);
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

std::string ZdJournalStem(const char* dataName) { return ZdResolvedFileName(dataName); }

std::string ZdShiftJournalName(const char* dataName) { return ZdJournalStem(dataName) + ".zdj"; }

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

void ZdRunJournalled(ZdIO& data, int64_t offset, int64_t growth, const std::string& written) {
  ZdTraced("RunJournalled()", "ZdIO", [&] {
    data.Flush();
    const int64_t length = data.GetLength();
    const int64_t after = length + growth;
    const auto windowLength = static_cast<int64_t>(written.size());
    if (offset < 0 || offset > length || windowLength > kWrittenLimit || growth > windowLength ||
        growth < windowLength - (length - offset))
      ZdGenerateFileException("A change of %lld bytes at offset %lld cannot grow %s by %lld bytes", "ZdIO",
                              data.GetFileName(), static_cast<long long>(windowLength),
                              static_cast<long long>(offset), data.GetFileName(), static_cast<long long>(growth));
    const std::string name = ZdShiftJournalName(data.GetFileName());
    const ZdFileStamp stamp = ZdStampOf(data.GetFileName());
    const std::string dataName = JournalledName(data.GetFileName());
    const size_t nameLength = std::min<size_t>(dataName.size(), kNameLimit);
    const int64_t saved = static_cast<int64_t>(kJournalHead + nameLength);
    {
      std::vector<char> piece(kJournalPiece);
      const std::unique_ptr<ZdIO> opened =
          OpenJournalForWriting(data, name, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
      ZdIO& journal = *opened;
      try {
        const ZdFileIdentity self = ZdIdentityOf(name.c_str());
        uint32_t frontCrc = 0;
        if (!CrcOf(data, 0, offset, piece, frontCrc))
          ZdGenerateFileException("The bytes in front of offset %lld of %s cannot be read", "ZdIO",
                                  data.GetFileName(), static_cast<long long>(offset), data.GetFileName());
        unsigned char head[kJournalHead] = {};
        std::memcpy(head, kJournalMark, sizeof kJournalMark);
        ZdStoreLE64(head + 8, static_cast<uint64_t>(offset));
        ZdStoreLE64(head + 16, static_cast<uint64_t>(length));
        ZdStoreLE64(head + 24, static_cast<uint64_t>(growth));
        ZdStoreLE64(head + 32, static_cast<uint64_t>(written.size()));
        ZdStoreLE64(head + 40, stamp.device);
        ZdStoreLE64(head + 48, stamp.inode);
        ZdStoreLE32(head + 56, frontCrc);
        ZdStoreLE32(head + 60, static_cast<uint32_t>(nameLength));
        ZdStoreLE32(head + 64, 0);  // flags: none yet
        ZdStoreLE64(head + 68, static_cast<uint64_t>(stamp.birth));
        StoreIdentity(head + 76, self);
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
      // The writer's fixed steps: the run from the offset, front to back, as after the change (the bytes
      // written, then the saved bytes moved by the growth, read back from the journal); then the cut.
      ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
      data.Seek(offset, 0);
      if (windowLength > 0) data.Write(written.data(), static_cast<int32_t>(windowLength));
      std::vector<char> piece(kShiftPiece);
      for (int64_t x = offset + windowLength; x < after;) {
        const int64_t n = std::min<int64_t>(kShiftPiece, after - x);
        if (!ReadAt(journal, saved + (x - growth - offset), piece.data(), n))
          ZdGenerateFileException("The journal of %s cannot be read", "ZdIO", data.GetFileName(), data.GetFileName());
        data.Write(piece.data(), static_cast<int32_t>(n));
        x += n;
      }
      data.Flush();
      if (growth < 0) data.Truncate(-growth);
      journal.Close();
    } catch (...) {
      try {
        // The journal is this writer's own, written whole: its bytes go back whatever part of the change
        // reached the file (a write the system refused may have stopped inside a piece, a state no stopped
        // writer leaves and that the check of a journal found at an open would refuse).
        data.DropBuffer(false);
        ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
        JournalChange change;
        change.offset = offset;
        change.length = length;
        change.growth = growth;
        change.written = windowLength;
        change.saved = saved;
        PutSavedBytesBack(journal, data, change);
        journal.Close();
        ZdIOInterface::Delete(name.c_str());
      } catch (...) {
        // The journal stays: the transaction the change belongs to cannot commit (ZdTransactionUndo), and
        // the next open puts the bytes back. The change's failure is the one to report.
      }
      throw;
    }
    ZdIOInterface::Delete(name.c_str());
  });
}

namespace {
bool RestoreFromShiftJournal(ZdIO& data, const char* className, std::string* report) {
  {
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
  }
}
}  // namespace

namespace {
// Refuses, naming it, a journal of the data file that is damaged or does not fit the file, changing nothing.
void RefuseShiftJournalThatCannotApply(ZdIO& data, const char* className) {
  const std::string name = ZdShiftJournalName(data.GetFileName());
  if (!ZdIOInterface::Exists(name.c_str())) return;
  ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
  const JournalJudgement judgement = JudgeJournal(journal, data);
  if (judgement.verdict == JournalVerdict::kDamaged) RaiseDamagedJournal(data, name, judgement.why, className);
  if (judgement.verdict == JournalVerdict::kNotFitting) RaiseNotFitting(data, name, judgement.why, className);
  journal.Close();
}
void RefuseUndoJournalThatCannotApply(ZdIO& data, const char* className);
bool UndoWholeTransaction(ZdIO& data, const char* className);
}  // namespace

namespace {
bool AnyJournal(const char* dataName);
}  // namespace

bool ZdRestoreFromJournal(ZdIO& data, const char* className, std::string* report) {
  return ZdTraced("RestoreFromJournal()", "ZdIO", [&] {
    // At every lock of the table: most often there is no journal, or only the empty one a writer keeps.
    if (!AnyJournal(data.GetFileName())) return false;
    // A change that moved the rest of the file inside a transaction and stopped midway (killed, or failed
    // and not put back) goes with the transaction, whatever state it left.
    if (UndoWholeTransaction(data, className)) return true;
    // Both journals are judged before either is applied, so that a refusal leaves the file as it was.
    RefuseShiftJournalThatCannotApply(data, className);
    RefuseUndoJournalThatCannotApply(data, className);
    // The change a writer stopped in first, then the transaction it belonged to.
    const bool restored = RestoreFromShiftJournal(data, className, report);
    return ZdUndoStoppedTransaction(data, className, report) || restored;
  });
}

namespace {
bool AnyJournal(const char* dataName) {
  // An undo journal shorter than its mark holds no transaction (a writer keeps it so between its
  // transactions).
  struct stat undo {};
  return ZdIOInterface::Exists(ZdShiftJournalName(dataName).c_str()) ||
         (::stat(ZdUndoJournalName(dataName).c_str(), &undo) == 0 && ZdUndoJournalHoldsTransaction(undo.st_size));
}
}  // namespace

bool ZdRestoreFromJournalAtOpen(ZdIO& data, const char* className, std::string* report) {
  return ZdTraced("RestoreFromJournalAtOpen()", "ZdIO", [&] {
    if (!AnyJournal(data.GetFileName())) return false;
    const int32_t type = (data.GetOpenFlags() & ZDIO_OPEN_WRITE) ? ZdIOLock::WRITE : ZdIOLock::READ;
    bool restored = false;
    ZdUnderRecordsLock(data, type, [&] { restored = ZdRestoreFromJournal(data, className, report); });
    return restored;
  });
}

bool ZdStoppedWriterLeftChange(const char* dataName) { return AnyJournal(dataName); }

void ZdRaiseReadOvertaken(ZdFile& file, const char* className) {
  file.CheckSelectionCurrent();
  ZdGenerateFileException("The records of \"%s\" were being read without a lock when %s changed the table: those "
                          "read before are of its earlier state; read them again",
                          className, file.GetFileName(), file.GetFileName(), file.GetOtherChangerText());
}

void ZdRaiseReadLockUnderOwnWrite(ZdFile& file) {
  ZdGenerateFileException("Cannot lock \"%s\" for reading: this file object holds the table for writing already "
                          "(in its own transaction, or a WRITE lock of its own), and reads it as it is meanwhile; "
                          "take the READ lock once that ends",
                          "ZdFile", file.GetFileName(), file.GetFileName());
}

void ZdHoldBytesAt(ZdIO& data, int64_t offset, int64_t count) {
  if (count <= 0 || data.HoldsAt(offset, count)) return;
  data.Seek(offset, 0);
  // One byte read fills the buffer from the offset.
  char byte;
  data.Read(&byte, 1, false);
  data.Seek(offset, 0);
}

void ZdSettleShiftJournal(const char* dataPath, const char* className, std::string* report) {
  ZdTraced("SettleShiftJournal()", "ZdIO", [&] {
    if (!AnyJournal(dataPath)) return;
    // A journal without its data file is of no file there is.
    if (!ZdIOInterface::Exists(dataPath)) {
      ZdIOInterface::Delete(ZdShiftJournalName(dataPath).c_str());
      ZdIOInterface::Delete(ZdUndoJournalName(dataPath).c_str());
      return;
    }
    ZdIO data(dataPath, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdRestoreFromJournalAtOpen(data, className, report);
    data.Close();
  });
}

// ------------------------------------------------------------------------------ transactions undone whole

namespace {

// The journal of a transaction (numbers little-endian): the mark "ZdUndo03"; the data file's length at the
// last commit (64-bit); the identities (ZdFileIdentity: device, inode, time of making, 64-bit each) of the
// data file and of the journal itself as its writer made it; the length of the data file's name, the length
// of the end anchor (the up to 4096 bytes in front of that length) and its CRC-32 (32-bit each); the time the
// transaction began (nanoseconds, 64-bit; the system's coarse clock, which file times come from, so that a
// write of the transaction is never timed before it); the CRC-32 of the head up to here followed by the
// name; the name without its folder (of the data file as the system resolves its name, ZdJournalStem). Then
// runs, each: its offset and count (64-bit), the
// length and CRC-32 of its anchor (the up to 4096 bytes in front of the offset, as the last commit held
// them), the CRC-32 of the run's head up to here; its bytes; their CRC-32. A run cut short at the journal's
// end was being written when its writer stopped, before its change touched the data file: it is left out.
// The head and name reach the journal in its writer's first write to it: a journal shorter than its mark
// holds no transaction (never written to, its writer stopped before it touched the data file, or cut at a
// commit to the byte a writer keeps it at between its transactions, kKeptUndoLength), and one that holds a
// part of them was damaged since, whatever the data file holds.
// The version before ("ZdUndo05") keeps, in the place of the time the transaction began, the data file's time
// of change as the last commit left it (as the writer's lock found it): the file system's own time, to its own
// tick, which every write of the transaction leaves at least as late.
// This version ("ZdUndo06", the same head) also keeps what the transaction's writer wrote to the data file,
// among the runs, as entries of a run's head alone: its anchor's length kWrittenEntry, the offset and count of
// bytes written there and, in the anchor's check sum, their CRC-32; or its anchor's length kCutEntry and the
// length the file was cut to (count 0). Not every write is kept: a write is, before it reaches the file (in
// the journal write that carries the runs its change saved, or alone), when no write of the transaction is
// kept yet, or when it touches the bytes of the write kept last (a cut: when the write kept last lies past
// its length; any write past a cut kept last). A kept write that tells nothing (it puts back the bytes the last
// commit held, or cuts the file to the committed length) over the write kept last that told is followed, in
// the same journal write, by an entry of up to kTellingRun bytes the file still holds outside it that differ
// from the last commit's (or of its length, where it is shorter), when there are any: that entry is the
// write kept last from then on. So the write kept last that reached the file is there as its writer wrote it
// (or as the file holds it), whenever the writer stopped; and a file of the journal's name but of another
// identity (its disk mounted again, through another device or with inode numbers given afresh, or its folder
// moved to another file system) that holds such bytes, which no copy made before the writer wrote them holds, is the stopped
// writer's file (see HoldsWhatItsWriterWrote).
constexpr char kUndoMark[8] = {'Z', 'd', 'U', 'n', 'd', 'o', '0', '6'};
constexpr char kFifthUndoMark[8] = {'Z', 'd', 'U', 'n', 'd', 'o', '0', '5'};
constexpr size_t kUndoHead = 88;
constexpr uint32_t kWrittenEntry = 0xFFFFFFFF;
constexpr uint32_t kCutEntry = 0xFFFFFFFE;
// An undo that began writes, before its first write to the data file, an entry of a run's head alone after the
// journal's last whole run or entry: its anchor's length kUndoingEntry, the committed length (count 0) and, in
// the anchor's check sum, the CRC-32 of the data file's bytes in front of the committed length that no run
// keeps (the bytes the undo leaves as they are). A data file whose bytes there are still those is the one
// that undo was judged to apply to, however far it got: the next open finishes it, whatever the file's
// identity or times say since (its folder moved, its disk mounted again).
constexpr uint32_t kUndoingEntry = 0xFFFFFFFD;
// Journals of the version before ("ZdUndo04", the same head and name check) keep the time the transaction
// began, from the system's coarse clock: a file system that keeps times to a tick (up to 2 seconds) dates the
// transaction's writes up to that tick before it, so they are judged with that much room.
constexpr char kFourthUndoMark[8] = {'Z', 'd', 'U', 'n', 'd', 'o', '0', '4'};
constexpr int64_t kWidestTimeTick = 2000000000;
// Journals of the version before that ("ZdUndo03": the same head, whose check sum leaves the name out, and the
// time the transaction began, judged as above).
constexpr char kThirdUndoMark[8] = {'Z', 'd', 'U', 'n', 'd', 'o', '0', '3'};
// Journals of the version before ("ZdUndo02": the head above without the time, 80 bytes) are judged by the
// journal's own time of making in its place: a journal kept across transactions was made at the first.
constexpr char kSecondUndoMark[8] = {'Z', 'd', 'U', 'n', 'd', 'o', '0', '2'};
constexpr size_t kSecondUndoHead = 80;
// Journals of the version before ("ZdUndo01": the head above without the identities, 32 bytes) are judged
// by the bytes alone, as they were.
constexpr char kFirstUndoMark[8] = {'Z', 'd', 'U', 'n', 'd', 'o', '0', '1'};
constexpr size_t kFirstUndoHead = 32;
constexpr size_t kRunHead = 28;
constexpr int64_t kUndoAnchor = 4096;
// A commit cuts its journal to its first byte rather than to nothing: the file keeps its page, which the
// next transaction's head is written over, instead of giving it back at every commit and asking again.
constexpr int64_t kKeptUndoLength = 1;
// The most a transaction's journal saves ahead of a change (see CoverUnguarded).
constexpr int64_t kUndoAhead = 1 << 20;
// The most bytes an entry kept for bytes that tell the file, in place of a write that told nothing, covers
// (see ZdTransactionUndo::FindTellingBytes).
constexpr int64_t kTellingRun = 64;

using Run = ZdTransactionUndo::Run;

// The first of runs (in offset order, none overlapping another) that ends after offset: the run holding
// offset, or else the first run after it. A transaction that rewrites a whole table keeps a run per record,
// so runs are found by halving, never by walking them.
std::vector<Run>::const_iterator RunEndingAfter(const std::vector<Run>& runs, int64_t offset) {
  return std::upper_bound(runs.begin(), runs.end(), offset,
                          [](int64_t at, const Run& run) { return at < run.offset + run.count; });
}

// Reads count bytes of the data file as the last commit held them, from offset: from the journal where a run
// keeps them, else from the data file itself (or what data's buffer read of it and holds unchanged: data
// holds the lock that keeps other writers out). False when neither holds them. Every change reaches the data
// file through its stream's door (ZdIO::SetBeforeChange), which saves the bytes first: what no run keeps is
// in the file as the last commit left it, whatever data's buffer holds that is not written yet.
// The journal's bytes from pendingAt on are in pending, not yet written (see ZdTransactionUndo::Cover).
bool ReadCommitted(ZdIO& data, ZdIO& journal, const std::vector<Run>& runs, int64_t offset, int64_t count, char* to,
                   const std::vector<char>* pending = nullptr, int64_t pendingAt = INT64_MAX) {
  // Neither moving a stream's position nor refilling its buffer.
  while (count > 0) {
    int64_t n = count;
    const auto run = RunEndingAfter(runs, offset);
    if (run != runs.end() && run->offset <= offset) {
      n = std::min(count, run->offset + run->count - offset);
      const int64_t at = run->at + (offset - run->offset);
      const int64_t written = std::clamp<int64_t>(pendingAt - at, 0, n);
      if (written > 0 &&
          journal.ReadFromAnyOffset(at, to, static_cast<int32_t>(written)) != written)
        return false;
      if (written < n) {
        const int64_t from = at + written - pendingAt;
        if (!pending || from + (n - written) > static_cast<int64_t>(pending->size())) return false;
        std::memcpy(to + written, pending->data() + from, static_cast<size_t>(n - written));
      }
    } else {
      if (run != runs.end()) n = std::min(n, run->offset - offset);
      if (data.ReadFileUnderLockAt(offset, to, static_cast<int32_t>(n)) != n) return false;
    }
    offset += n;
    to += n;
    count -= n;
  }
  return true;
}

// The CRC-32 of the up to kUndoAnchor committed bytes in front of offset, and their length.
bool AnchorOf(ZdIO& data, ZdIO& journal, const std::vector<Run>& runs, int64_t offset, uint32_t& length,
              uint32_t& crc, const std::vector<char>* pending = nullptr, int64_t pendingAt = INT64_MAX) {
  length = static_cast<uint32_t>(std::min(offset, kUndoAnchor));
  char bytes[kUndoAnchor];
  if (!ReadCommitted(data, journal, runs, offset - length, length, bytes, pending, pendingAt)) return false;
  crc = Crc(0, bytes, length);
  return true;
}

[[noreturn]] void RaiseUndoNotFitting(ZdIO& data, const std::string& name, const char* why, const char* className) {
  RaiseNotFittingWith(data, name, "a transaction", why, className);
}

// The journal of a transaction beside a copy of the file it was written for.
[[noreturn]] void RaiseUndoOfACopy(ZdIO& data, const std::string& name, const char* className) {
  ZdGenerateFileException("%s may be half changed: the journal \"%s\" of a transaction that a writer stopped in was "
                          "written for the file this one is a copy of (copied with the journal, or the journal copied "
                          "beside it), and is undone only in that file; open the table it was copied from for "
                          "writing once, which undoes the transaction, and copy the table again, or remove the "
                          "journal%s and put this file back from a copy made before the transaction",
                          className, data.GetFileName(), data.GetFileName(), name.c_str(),
                          AndTheOtherJournal(data, name).c_str());
}

// What a transaction's journal found beside a data file holds.
struct UndoJournal {
  JournalVerdict verdict = JournalVerdict::kCutShort;
  const char* why = "";
  int64_t length = 0;
  std::vector<Run> runs;
  bool wholeCopy = false;  // of a copy of the table's folder (see OfTheFile)
  bool remounted = false;  // of the writer's own files, their disk mounted again (see OfTheFile)
  int64_t began = 0;       // when the transaction began (0: not kept)
  int64_t committed = 0;   // the data file's time of change as the last commit left it (0: not kept)
  // What its writer wrote (see kWrittenEntry), in the order written: count -1 for a cut to offset.
  struct Written {
    int64_t offset;
    int64_t count;
    uint32_t crc;
  };
  std::vector<Written> writes;
  bool keepsWrites = false;  // of this version: written and undoing entries are kept
  int64_t end = 0;           // the journal's length up to its last whole run or entry
  bool undoing = false;      // an undo began (see kUndoingEntry)
  uint32_t untouchedCrc = 0; // what the undoing entry keeps
};

UndoJournal ReadUndoJournal(ZdIO& journal, ZdIO& data) {
  UndoJournal found;
  const auto damaged = [&found](const char* why) {
    found.verdict = JournalVerdict::kDamaged;
    found.why = why;
    return found;
  };
  const int64_t size = journal.GetLength();
  unsigned char head[kUndoHead];
  journal.Seek(0, 0);
  const int32_t got = journal.Read(head, static_cast<int32_t>(kUndoHead), false);
  if (!ZdUndoJournalHoldsTransaction(got)) return found;  // never written to, or kept between transactions
  const bool first = std::memcmp(head, kFirstUndoMark, 8) == 0;
  const bool second = std::memcmp(head, kSecondUndoMark, 8) == 0;
  const bool third = std::memcmp(head, kThirdUndoMark, 8) == 0;
  const bool fourth = std::memcmp(head, kFourthUndoMark, 8) == 0;
  const bool sixth = std::memcmp(head, kUndoMark, 8) == 0;
  const bool fifth = sixth || std::memcmp(head, kFifthUndoMark, 8) == 0;
  const bool nameChecked = fourth || fifth;
  if (!first && !second && !third && !nameChecked) return damaged("it does not start as a journal");
  const size_t headLength = first ? kFirstUndoHead : second ? kSecondUndoHead : kUndoHead;
  if (got < static_cast<int32_t>(headLength)) return damaged(kHeadCutShort);
  const uint32_t headCrc = Crc(0, head, headLength - 4);
  if (!nameChecked && headCrc != ZdLoadLE32(head + headLength - 4))
    return damaged("its head does not match its check sum");
  found.length = static_cast<int64_t>(ZdLoadLE64(head + 8));
  const unsigned char* counts = head + (first ? 16 : 64);
  const uint32_t nameLength = ZdLoadLE32(counts);
  const uint32_t endAnchor = ZdLoadLE32(counts + 4);
  const uint32_t endAnchorCrc = ZdLoadLE32(counts + 8);
  JournalIdentities ids;
  if (!first) ids = {LoadIdentity(head + 16), LoadIdentity(head + 40)};
  if (third || fourth) found.began = static_cast<int64_t>(ZdLoadLE64(head + 76));
  if (fifth) found.committed = static_cast<int64_t>(ZdLoadLE64(head + 76));
  if (found.length < 0 || found.length > kLengthLimit || nameLength == 0 || nameLength > kNameLimit ||
      endAnchor > std::min(found.length, kUndoAnchor))
    return damaged("its head holds values no journal holds");
  if (size < static_cast<int64_t>(headLength + nameLength)) return damaged(kHeadCutShort);
  const std::string name = ReadName(journal, static_cast<int64_t>(headLength), nameLength);
  if (nameChecked && Crc(headCrc, name.data(), name.size()) != ZdLoadLE32(head + headLength - 4))
    return damaged("its head does not match its check sum");
  int64_t at = static_cast<int64_t>(headLength + nameLength);
  struct Anchor {
    int64_t offset;
    uint32_t length, crc;
  };
  std::vector<Anchor> anchors;  // of each run
  std::vector<char> piece(kJournalPiece);
  while (size - at >= static_cast<int64_t>(kRunHead)) {
    unsigned char runHead[kRunHead];
    journal.Seek(at, 0);
    journal.Read(runHead, static_cast<int32_t>(kRunHead), true);
    Run run{static_cast<int64_t>(ZdLoadLE64(runHead)), static_cast<int64_t>(ZdLoadLE64(runHead + 8)),
            at + static_cast<int64_t>(kRunHead)};
    const uint32_t kind = ZdLoadLE32(runHead + 16);
    if (sixth && (kind == kWrittenEntry || kind == kCutEntry) &&
        Crc(0, runHead, kRunHead - 4) == ZdLoadLE32(runHead + kRunHead - 4)) {
      // What the writer wrote: no bytes follow.
      const bool cut = kind == kCutEntry;
      if (run.offset < 0 || run.offset > kLengthLimit || (cut ? run.count != 0 : run.count <= 0 || run.count > kLengthLimit))
        return damaged("an entry of what its writer wrote holds values no journal holds");
      found.writes.push_back({run.offset, cut ? -1 : run.count, ZdLoadLE32(runHead + 20)});
      at = run.at;
      continue;
    }
    if (sixth && kind == kUndoingEntry && Crc(0, runHead, kRunHead - 4) == ZdLoadLE32(runHead + kRunHead - 4)) {
      if (run.offset != found.length || run.count != 0)
        return damaged("an entry of an undo begun holds values no journal holds");
      found.undoing = true;
      found.untouchedCrc = ZdLoadLE32(runHead + 20);
      at = run.at;
      continue;
    }
    if (Crc(0, runHead, kRunHead - 4) != ZdLoadLE32(runHead + kRunHead - 4) || run.offset < 0 || run.count <= 0 ||
        run.offset > found.length || run.count > found.length - run.offset ||
        ZdLoadLE32(runHead + 16) > std::min(run.offset, kUndoAnchor)) {
      found.verdict = JournalVerdict::kDamaged;
      found.why = "a run of its bytes does not match its check sum";
      return found;
    }
    if (size - run.at < run.count + 4) break;  // cut short: its change never began
    uint32_t crc = 0;
    unsigned char stored[4];
    if (!CrcOf(journal, run.at, run.count, piece, crc) || !ReadAt(journal, run.at + run.count,
                                                                   reinterpret_cast<char*>(stored), 4) ||
        crc != ZdLoadLE32(stored)) {
      found.verdict = JournalVerdict::kDamaged;
      found.why = "a run of its bytes does not match its check sum";
      return found;
    }
    anchors.push_back({run.offset, ZdLoadLE32(runHead + 16), ZdLoadLE32(runHead + 20)});
    found.runs.push_back(run);
    at = run.at + run.count + 4;
  }
  found.end = at;
  found.keepsWrites = sixth;
  std::sort(found.runs.begin(), found.runs.end(), [](const Run& a, const Run& b) { return a.offset < b.offset; });
  for (size_t k = 1; k < found.runs.size(); ++k)
    if (found.runs[k - 1].offset + found.runs[k - 1].count > found.runs[k].offset) {
      found.verdict = JournalVerdict::kDamaged;
      found.why = "two of its runs overlap";
      return found;
    }
  found.verdict = JournalVerdict::kNotOfThisFile;
  bool byNumber = false;
  if (!OfTheFile(data, journal, name, first ? nullptr : &ids, found.why, &found.wholeCopy, &byNumber,
                 &found.remounted))
    return found;
  // The bytes in front of each run and of the committed end, as the last commit held them. A file taken for
  // the writer's by its inode number alone (no time of making kept) that they do not fit is refused as well:
  // another file that took the freed number and the writer's own file beside its journal cut short (which
  // knows fewer writes than the file holds) look alike, and only the refusal keeps the latter from opening
  // half changed.
  (void)byNumber;
  const auto notFitting = [&] {
    found.verdict = JournalVerdict::kNotFitting;
    found.why = "does not fit it: the bytes the last commit left differ from those it keeps a check sum of";
    return found;
  };
  uint32_t length = 0, crc = 0;
  if (!AnchorOf(data, journal, found.runs, found.length, length, crc) || length != endAnchor || crc != endAnchorCrc)
    return notFitting();
  for (const Anchor& anchor : anchors)
    if (!AnchorOf(data, journal, found.runs, anchor.offset, length, crc) || length != anchor.length ||
        crc != anchor.crc)
      return notFitting();
  found.verdict = JournalVerdict::kOfThisFile;
  return found;
}

// Whether data holds bytes the journal's writer wrote (its entries of what it wrote) that differ from those
// the last commit left there: a write kept whose bytes are all in the file as written (their CRC-32) and not
// all as the last commit held them (past its length, or not as the runs keep them), or a cut kept to a length
// other than the committed one that the file still has. Such bytes were in the writer's file only after the
// writer wrote them: a file that holds them was taken from it since, and is the stopped writer's file, moved.
// A journal of a version that keeps no writes says false.
bool HoldsWhatItsWriterWrote(ZdIO& data, ZdIO& journal, const UndoJournal& found) {
  if (found.writes.empty()) return false;
  data.Flush();
  const int64_t dataLength = data.GetLength();
  std::vector<char> now(kShiftPiece), before(kShiftPiece);
  for (const UndoJournal::Written& write : found.writes) {
    if (write.count < 0) {
      if (dataLength == write.offset && write.offset != found.length) return true;
      continue;
    }
    if (write.offset + write.count > dataLength) continue;
    uint32_t crc = 0;
    bool differs = false, read = true;
    for (int64_t x = 0; read && x < write.count;) {
      const int64_t n = std::min<int64_t>(kShiftPiece, write.count - x);
      const int64_t at = write.offset + x;
      read = ReadAt(data, at, now.data(), n);
      if (!read) break;
      crc = Crc(crc, now.data(), static_cast<size_t>(n));
      if (!differs)
        differs = at + n > found.length || !ReadCommitted(data, journal, found.runs, at, n, before.data()) ||
                  std::memcmp(now.data(), before.data(), static_cast<size_t>(n)) != 0;
      x += n;
    }
    if (read && differs && crc == write.crc) return true;
  }
  return false;
}

// Puts the runs of a journal back in data and cuts it to the committed length.
void ApplyRuns(ZdIO& data, ZdIO& journal, const std::vector<Run>& runs, int64_t length) {
  std::vector<char> piece(kShiftPiece), held(kShiftPiece);
  data.Flush();
  for (const Run& run : runs) {
    for (int64_t x = 0; x < run.count;) {
      const int64_t n = std::min<int64_t>(kShiftPiece, run.count - x);
      if (!ReadAt(journal, run.at + x, piece.data(), n))
        ZdGenerateFileException("The journal of %s cannot be read", "ZdIO", data.GetFileName(), data.GetFileName());
      // Bytes the file holds as they were need no write: a change whose write the system refused (a file-size
      // limit, a full disk) is undone without writing where it could not write.
      if (!ReadAt(data, run.offset + x, held.data(), n) || std::memcmp(held.data(), piece.data(), static_cast<size_t>(n)) != 0)
        WriteThrough(data, run.offset + x, piece.data(), n);
      x += n;
    }
  }
  const int64_t now = data.GetLength();
  if (now > length) data.Truncate(now - length);
  data.Flush();
}

// The CRC-32 of the bytes of data in front of length that no run keeps (runs in offset order): those an
// undo leaves as they are. False when data holds fewer.
bool UntouchedCrc(ZdIO& data, const std::vector<Run>& runs, int64_t length, uint32_t& crc) {
  data.Flush();
  std::vector<char> piece(kJournalPiece);
  crc = 0;
  int64_t from = 0;
  for (const Run& run : runs) {
    if (run.offset > from && !CrcOf(data, from, std::min(run.offset, length) - from, piece, crc)) return false;
    from = std::max(from, run.offset + run.count);
  }
  return from >= length || CrcOf(data, from, length - from, piece, crc);
}

// Whether an undo of the journal began in data, as data stands: the bytes it leaves are still as they were.
bool UndoBegunIn(ZdIO& data, const UndoJournal& found) {
  uint32_t crc = 0;
  return found.undoing && UntouchedCrc(data, found.runs, found.length, crc) && crc == found.untouchedCrc;
}

// Before an undo's first write to data: notes in the journal name that it began (see kUndoingEntry), so that
// an undo cut short is finished by the next open whatever else has changed. A journal that keeps no such
// entries, or one that cannot be written, is left as it is: the undo goes on as before.
void NoteUndoBegun(ZdIO& data, const std::string& name, const UndoJournal& found) {
  if (!found.keepsWrites || found.undoing || found.end <= 0) return;
  uint32_t crc = 0;
  if (!UntouchedCrc(data, found.runs, found.length, crc)) return;
  unsigned char entry[kRunHead];
  ZdStoreLE64(entry, static_cast<uint64_t>(found.length));
  ZdStoreLE64(entry + 8, 0);
  ZdStoreLE32(entry + 16, kUndoingEntry);
  ZdStoreLE32(entry + 20, crc);
  ZdStoreLE32(entry + kRunHead - 4, Crc(0, entry, kRunHead - 4));
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  // What follows the last whole run (a run its writer was writing when it stopped) is left out by every
  // reader: the entry goes in its place.
  if (::ftruncate(fd, found.end) == 0) {
    const ssize_t written = ::pwrite(fd, entry, sizeof entry, found.end);
    (void)written;
  }
  ::close(fd);
}

}  // namespace

std::string ZdUndoJournalName(const char* dataName) { return ZdJournalStem(dataName) + ".zdu"; }

bool ZdUndoJournalHoldsTransaction(int64_t size) { return size >= static_cast<int64_t>(sizeof kUndoMark); }

bool ZdJournalHoldsChange(const std::string& journal, const char* dataPath) {
  // The table's commit mark holds no change.
  if (journal == ZdCommitMarkName(dataPath)) return false;
  const int64_t size = ZdIOInterface::GetFileSize(journal.c_str());
  return journal == ZdUndoJournalName(dataPath) ? ZdUndoJournalHoldsTransaction(size) : size > 0;
}

ZdTransactionUndo::~ZdTransactionUndo() {
  // A file object destroyed inside a transaction (its writer gone without a commit) leaves the journal for
  // the next open, as a stopped writer does; one that holds no transaction is left empty.
  if (journal_) {
    try {
      journal_->Close();
    } catch (...) {
      // Destructors never throw.
    }
  }
}

void ZdTransactionUndo::CoverCommitted(ZdIO& data, int64_t offset, int64_t end) {
  if (active_) {
    // A change that moves the rest of the file may follow (see Commit).
    if (end < 0 && offset < length_) mayShift_ = true;
    // Most changes of a transaction touch what it saved already, or only what it added: nothing to do.
    const int64_t last = end < 0 || end > length_ ? length_ : end;
    if (offset >= last) return;
    const auto run = RunEndingAfter(runs_, offset);
    if (run != runs_.end() && run->offset <= offset && last <= run->offset + run->count) return;
  }
  const bool begun = active_;
  const int64_t goodEnd = begun ? journalEnd_ + static_cast<int64_t>(out_.size()) : 0;
  try {
    CoverUnguarded(data, offset, end);
  } catch (...) {
    // The change does not happen: what this call added goes (the transaction begun here, or runs added to
    // it), so that the journal holds only whole runs of changes made.
    GiveUpJournalPast(goodEnd, begun);
    throw;
  }
}

void ZdTransactionUndo::GiveUpJournalPast(int64_t goodEnd, bool begun) noexcept {
  try {
    // The runs added since stand past the journal's good end, wherever their offsets put them.
    std::erase_if(runs_, [this, goodEnd](const Run& run) {
      if (run.at < goodEnd) return false;
      saved_ -= run.count;
      return true;
    });
    if (!begun) active_ = false;
    if (journalEnd_ <= goodEnd) {
      // What is not written yet goes from the bytes waiting for their write.
      out_.resize(static_cast<size_t>(goodEnd - journalEnd_));
      goodEnd = journalEnd_;
    } else {
      out_.clear();
      journalEnd_ = goodEnd;
    }
    if (!active_) {
      out_.clear();
      journalEnd_ = 0;
      goodEnd = 0;
      keptWrite_ = false;
      unkeptFrom_ = -1;
      keptCommittedAt_ = -1;
      saved_ = 0;
    }
    if (journal_) {
      journal_->DropBuffer(false);
      if (journal_->GetLength() > goodEnd) journal_->Truncate(goodEnd == 0 ? 0 : journal_->GetLength() - goodEnd);
    }
  } catch (...) {
    // The journal could not be put back: it goes, so that no run of a change never made is applied.
    DropJournal();
  }
}

void ZdTransactionUndo::BeforeWrite(ZdIO& data, int64_t offset, int64_t end, const char* bytes) {
  // The bytes the change saves reach the journal now at the latest, with what is written, when it is kept.
  const int64_t goodEnd = active_ ? journalEnd_ : 0;
  const bool begun = active_;
  Cover(data, offset, end);
  if (!active_ || undoing_) return;
  const int64_t to = bytes ? end : INT64_MAX;
  // The write kept last stays whole in the file while no write touches it (see kWrittenEntry): only a write
  // that touches it is kept (a check sum of every write would cost a transaction that rewrites a table as
  // much again as its journal does), or any write after one kept that tells nothing (see keptTells_).
  const bool keep = !keptWrite_ || !keptTells_ || (offset < keptTo_ && to > keptFrom_);
  if (!keep) {
    // Where to look first for bytes that tell, should a write that tells nothing cover the write kept last.
    unkeptFrom_ = offset;
    unkeptTo_ = to;
    if (out_.empty()) return;
  }
  const int64_t keptFrom = keptFrom_, keptTo = keptTo_;
  const bool kept = keptWrite_, keptTells = keptTells_;
  try {
    ZdTraced("BeforeWrite()", "ZdIO", [&] {
      if (!keep) {
        WritePending();
        return;
      }
      const bool tells = bytes ? WriteTellsTheFile(offset, end, bytes) : offset != length_;
      const size_t entriesAt = out_.size();
      const auto addEntry = [this](int64_t at, int64_t count, const char* written) {
        unsigned char entry[kRunHead];
        ZdStoreLE64(entry, static_cast<uint64_t>(at));
        ZdStoreLE64(entry + 8, static_cast<uint64_t>(written ? count : 0));
        ZdStoreLE32(entry + 16, written ? kWrittenEntry : kCutEntry);
        ZdStoreLE32(entry + 20, written ? Crc(0, written, static_cast<size_t>(count)) : 0);
        ZdStoreLE32(entry + 24, Crc(0, entry, kRunHead - 4));
        out_.insert(out_.end(), entry, entry + kRunHead);
      };
      addEntry(offset, end - offset, bytes);
      // A write that tells nothing over the write kept last that told (a line put back as it was, a cut to
      // the committed length): that one may have been all that was kept of what tells the file, while
      // writes not kept tell it too (a record changed elsewhere meanwhile, or what the write kept last leaves
      // of itself past the committed end). One run of bytes that tells the file as this write leaves it is
      // kept in its place, and is the write kept last from here on; none where this write leaves the file
      // as the last commit left it.
      bool witnessed = false;
      if (!tells && kept && keptTells) {
        witnessed = FindTellingBytes(data, offset, to);
        if (witnessed) addEntry(witness_.offset, witness_.count, witness_.count < 0 ? nullptr : witness_.bytes.data());
      }
      try {
        WritePending();
      } catch (...) {
        // The entries only tell the writer's file from a copy: a journal that cannot take them (a file-size
        // limit, a full disk) does not fail the change, only what it saved must reach the journal first. A
        // table moved after a kill is then refused as a copy, as where no entry was kept.
        out_.resize(entriesAt);
        journal_->DropBuffer(false);
        if (journal_->GetLength() > journalEnd_) journal_->CutTo(journalEnd_);
        WritePending();
      }
      keptWrite_ = true;
      if (witnessed) {
        // The bytes that tell, kept in this write's place, with the committed bytes they are told from.
        const bool cut = witness_.count < 0;
        keptCommitted_.swap(witness_.committed);
        keptCommittedAt_ = cut ? -1 : witness_.offset;
        keptFrom_ = witness_.offset;
        keptTo_ = cut ? INT64_MAX : witness_.offset + witness_.count;
        keptTells_ = true;
        return;
      }
      keptFrom_ = offset;
      keptTo_ = to;
      keptTells_ = tells;
    });
  } catch (...) {
    // The change does not happen: what waited for it goes, and the runs it saved (their bytes never reached
    // the journal, and the file holds them as the last commit left them).
    keptWrite_ = kept;
    keptFrom_ = keptFrom;
    keptTo_ = keptTo;
    keptTells_ = keptTells;
    GiveUpJournalPast(goodEnd, begun);
    throw;
  }
}

bool ZdTransactionUndo::WriteTellsTheFile(int64_t offset, int64_t end, const char* bytes) {
  // Bytes past the committed end tell the file by themselves; those before it are gathered all the same, for
  // a write that touches this one next.
  const bool pastEnd = end > length_;
  end = std::min(end, length_);
  if (offset >= end) return true;
  // The bytes the last commit held there, from those kept of the write kept before, or from the runs whose
  // bytes still wait in out_ (Cover saved every byte of the write the last commit held). Those the journal
  // file holds already are not read back (a system call a write): the write is then taken to tell.
  const int64_t count = end - offset;
  tellScratch_.resize(static_cast<size_t>(count));
  const int64_t keptEnd = keptCommittedAt_ + static_cast<int64_t>(keptCommitted_.size());
  for (int64_t x = offset; x < end;) {
    int64_t n = 0;
    const char* from = nullptr;
    if (keptCommittedAt_ >= 0 && x >= keptCommittedAt_ && x < keptEnd) {
      n = std::min(end, keptEnd) - x;
      from = keptCommitted_.data() + (x - keptCommittedAt_);
    } else {
      const auto run = RunEndingAfter(runs_, x);
      if (run == runs_.end() || run->offset > x || run->at < journalEnd_) return true;
      n = std::min(end, run->offset + run->count) - x;
      const int64_t at = run->at - journalEnd_ + (x - run->offset);
      if (at + n > static_cast<int64_t>(out_.size())) return true;
      from = out_.data() + at;
    }
    std::memcpy(tellScratch_.data() + (x - offset), from, static_cast<size_t>(n));
    x += n;
  }
  const bool tells = pastEnd || std::memcmp(tellScratch_.data(), bytes, static_cast<size_t>(count)) != 0;
  // Kept for the next write, which may touch this one.
  keptCommitted_.swap(tellScratch_);
  keptCommittedAt_ = offset;
  return tells;
}

bool ZdTransactionUndo::FindTellingBytes(ZdIO& data, int64_t from, int64_t to) {
  // The file's length once the write is made: a write that tells nothing ends at the committed end at most.
  const int64_t fileLength = data.GetLength();
  const int64_t lengthAfter = to == INT64_MAX ? from : std::max(fileLength, to);
  std::vector<char>& now = witness_.bytes;
  std::vector<char>& before = witness_.committed;
  // The first byte of [a, b) outside the write that differs from the last commit's, into witness_; the
  // file's bytes are read (from the stream's buffer where it holds them).
  const auto tellsIn = [&](int64_t a, int64_t b) {
    b = std::min(b, lengthAfter);
    for (const auto& [x0, x1] : {std::pair{a, std::min(b, from)}, std::pair{std::max(a, to), b}}) {
      for (int64_t x = std::max<int64_t>(x0, 0); x < x1;) {
        const int64_t n = std::min<int64_t>(kShiftPiece, x1 - x);
        now.resize(static_cast<size_t>(n));
        if (data.ReadFileUnderLockAt(x, now.data(), static_cast<int32_t>(n)) != n) return false;
        // Bytes past the committed end tell by themselves.
        const int64_t inside = std::clamp<int64_t>(length_ - x, 0, n);
        before.resize(static_cast<size_t>(inside));
        if (!ReadCommitted(data, *journal_, runs_, x, inside, before.data(), &out_, journalEnd_)) return false;
        const auto differs = std::mismatch(before.begin(), before.end(), now.begin()).first;
        if (differs != before.end() || inside < n) {
          const int64_t at = differs - before.begin();
          // A short run from there: enough that no other file holds it by chance, little for a write to touch.
          const int64_t count = std::min<int64_t>(n - at, kTellingRun);
          witness_.offset = x + at;
          witness_.count = count;
          now.erase(now.begin(), now.begin() + at);
          now.resize(static_cast<size_t>(count));
          before.erase(before.begin(), before.begin() + std::min(at, inside));
          before.resize(static_cast<size_t>(std::clamp<int64_t>(inside - at, 0, count)));
          return true;
        }
        x += n;
      }
    }
    return false;
  };
  // What the write kept last leaves of itself, the last write not kept, the bytes past the committed end;
  // only then every byte the journal saved. No write touched the write kept last since it was made, so the
  // file holds its bytes: they are read back (from the stream's buffer where it holds them) rather than
  // every kept write's bytes copied for this.
  if (keptWrite_ && keptTells_ && keptTo_ != INT64_MAX && tellsIn(keptFrom_, keptTo_)) return true;
  if (unkeptFrom_ >= 0 && tellsIn(unkeptFrom_, unkeptTo_)) return true;
  if (lengthAfter > length_ && tellsIn(length_, lengthAfter)) return true;
  if (lengthAfter < length_) {
    // A file shorter than the last commit left it is told by its length.
    witness_.offset = lengthAfter;
    witness_.count = -1;
    now.clear();
    before.clear();
    return true;
  }
  for (const Run& run : runs_)
    if (tellsIn(run.offset, run.offset + run.count)) return true;
  return false;
}

void ZdTransactionUndo::WritePending() {
  if (out_.empty()) return;
  journal_->WriteToAnyOffset(journalEnd_, out_.data(), static_cast<int32_t>(out_.size()));
  journalEnd_ += static_cast<int64_t>(out_.size());
  out_.clear();
}

void ZdTransactionUndo::Guard(ZdIO& data, std::function<bool()> inTransaction) {
  data.SetBeforeChange(
      [this, &data, inTransaction = std::move(inTransaction)](int64_t offset, int64_t end, const char* bytes) {
        if (inTransaction()) BeforeWrite(data, offset, end, bytes);
      });
}

void ZdTransactionUndo::Cut(ZdIO& data, int64_t length, bool inTransaction) {
  data.Flush();
  const int64_t now = data.GetLength();
  if (now <= length) return;
  if (inTransaction) Cover(data, length, -1);
  data.Truncate(length == 0 ? 0 : now - length);
}

void ZdTransactionUndo::DropJournal() noexcept {
  active_ = false;
  mayShift_ = false;
  runs_.clear();
  out_.clear();
  journalEnd_ = 0;
  keptWrite_ = false;
  unkeptFrom_ = -1;
  keptCommittedAt_ = -1;
  saved_ = 0;
  if (!journal_) return;
  try {
    ZdIOInterface::Delete(name_.c_str());
  } catch (...) {
    // Nothing more can be done about it here.
  }
  try {
    journal_->DropBuffer(false);
    journal_->Close();
  } catch (...) {
    // Likewise.
  }
  journal_.reset();
}

bool ZdTransactionUndo::OpenJournal(ZdIO& data) {
  if (journal_) {
    // The journal kept since the last commit serves while it is the file of its name (another hand may
    // have removed it meanwhile: a reader's repair, a writer's close). Every writer empties it at its
    // commit, and a journal a writer stopped in is undone and removed before another writer's lock is
    // granted.
    const bool sameName = dataName_ == data.GetFileName();
    if (sameName && (keptAtLock_ || IsKeptEmptyJournal(ZdStampOf(name_.c_str())))) return false;
    const std::unique_ptr<ZdIO> old = std::move(journal_);
    old->DropBuffer(false);
    old->Close();
  }
  name_ = ZdUndoJournalName(data.GetFileName());
  dataName_ = data.GetFileName();
  baseName_ = JournalledName(dataName_.c_str());
  shiftName_ = ZdShiftJournalName(data.GetFileName());
  // Another account's journal that holds no transaction (kept between its writer's transactions, or left by
  // one stopped between them), which this account may not write, goes: this writer's lock keeps every other
  // writer outside a transaction, and the other's next transaction opens the journal of the name anew.
  struct stat there {};
  if (::stat(name_.c_str(), &there) == 0 && !ZdUndoJournalHoldsTransaction(there.st_size) &&
      ::access(name_.c_str(), W_OK) != 0 && errno == EACCES)
    ::unlink(name_.c_str());
  auto journal = OpenJournalForWriting(data, name_, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
  // The journal takes the data file's permissions, so that every account that may write the table may write
  // it while this writer keeps it between transactions.
  struct stat dataStatus {}, journalStatus {};
  if (::stat(dataName_.c_str(), &dataStatus) == 0 && ::stat(name_.c_str(), &journalStatus) == 0 &&
      journalStatus.st_uid == ::geteuid() && (journalStatus.st_mode & 0666) != (dataStatus.st_mode & 0666))
    (void)::chmod(name_.c_str(), dataStatus.st_mode & 0666);
  // The identities of the journal and of the data file, of the files open, are looked up once, for every
  // transaction's head while the journal is kept (the data file open stays the same meanwhile: its close
  // lets the journal go).
  journalIdentity_ = journal->GetFileIdentity();
  dataIdentity_ = data.GetFileIdentity();
  if (!journalIdentity_.IsKnown() || !dataIdentity_.IsKnown())
    ZdGenerateFileException("The journal of %s cannot be looked at", "ZdIO", data.GetFileName(), data.GetFileName());
  journal_ = std::move(journal);
  return true;
}

bool ZdTransactionUndo::IsKeptEmptyJournal(const ZdFileStamp& there) const {
  return journal_ && there.IsKnown() && !ZdUndoJournalHoldsTransaction(there.size) &&
         there.Identity().IsSameFile(journalIdentity_);
}

void ZdTransactionUndo::CoverUnguarded(ZdIO& data, int64_t offset, int64_t end) {
  ZdTraced("Cover()", "ZdIO", [&] {
    // What this call adds to the journal is gathered in out_ and written at the journal's end in as few
    // writes as it takes, never through the journal's buffer: with what the change writes to the data file,
    // before it does (BeforeWrite), or on the way where it grows large.
    const auto writeOut = [this] { WritePending(); };
    const auto append = [this](const void* bytes, size_t count) {
      const auto* from = static_cast<const char*>(bytes);
      out_.insert(out_.end(), from, from + count);
    };
    if (!active_) {
      // A transaction's first change: the data file is as the last commit left it (whatever data's buffer
      // holds unwritten is this transaction's, on its way through the door).
      if (lengthAtLock_ >= 0) {
        length_ = lengthAtLock_;
        committedModified_ = atLock_.modified;
      } else {
        const ZdFileStamp now = data.GetStamp();
        if (!now.IsKnown())
          ZdGenerateFileException("%s cannot be looked at", "ZdIO", data.GetFileName(), data.GetFileName());
        length_ = now.size;
        committedModified_ = now.modified;
      }
      runs_.clear();
      saved_ = 0;
      out_.clear();
      keptWrite_ = false;
      unkeptFrom_ = -1;
      keptCommittedAt_ = -1;
      // The journal holds nothing but this transaction from here on (a journal between transactions is
      // empty; one left longer by a failure goes).
      if (OpenJournal(data) && journal_->GetLength() > 0) journal_->Truncate(0);
      journalEnd_ = 0;
      active_ = true;
      const std::string& dataName = baseName_;
      const size_t nameLength = std::min<size_t>(dataName.size(), kNameLimit);
      // The anchor: the committed bytes in front of the end, as this writer's last commit left them when
      // the file is still so (SettleAtLock), else read.
      if (!endBytesHeld_ || endBytesAt_ != length_) {
        endBytesAt_ = -1;
        endBytesHeld_ = false;
        const int64_t count = std::min(length_, kUndoAnchor);
        endBytes_.resize(static_cast<size_t>(count));
        if (!ReadCommitted(data, *journal_, runs_, length_ - count, count, endBytes_.data(), &out_, journalEnd_))
          ZdGenerateFileException("The end of %s cannot be read", "ZdIO", data.GetFileName(), data.GetFileName());
        endBytesAt_ = length_;
        endBytesHeld_ = true;
        endBytesCrcKnown_ = false;
      }
      if (!endBytesCrcKnown_) endBytesCrc_ = Crc(0, endBytes_.data(), endBytes_.size());
      endBytesCrcKnown_ = true;
      const auto anchorLength = static_cast<uint32_t>(endBytes_.size());
      const uint32_t anchorCrc = endBytesCrc_;
      unsigned char head[kUndoHead] = {};
      std::memcpy(head, kUndoMark, sizeof kUndoMark);
      ZdStoreLE64(head + 8, static_cast<uint64_t>(length_));
      StoreIdentity(head + 16, dataIdentity_);
      StoreIdentity(head + 40, journalIdentity_);
      ZdStoreLE32(head + 64, static_cast<uint32_t>(nameLength));
      ZdStoreLE32(head + 68, anchorLength);
      ZdStoreLE32(head + 72, anchorCrc);
      ZdStoreLE64(head + 76, static_cast<uint64_t>(committedModified_));
      ZdStoreLE32(head + kUndoHead - 4, Crc(Crc(0, head, kUndoHead - 4), dataName.data(), nameLength));
      append(head, kUndoHead);
      append(dataName.data(), nameLength);
      // What the lock's take saw holds for this first change only.
      lengthAtLock_ = -1;
      keptAtLock_ = false;
    }
    if (end < 0 && offset < length_) mayShift_ = true;
    if (end < 0 || end > length_) end = length_;
    // The parts of offset to end that no run keeps yet.
    std::vector<std::pair<int64_t, int64_t>> gaps;
    auto run = RunEndingAfter(runs_, offset);
    for (int64_t x = offset; x < end;) {
      if (run != runs_.end() && run->offset <= x) {
        x = run->offset + run->count;
        ++run;
        continue;
      }
      const int64_t next = run != runs_.end() ? std::min(end, run->offset) : end;
      gaps.emplace_back(x, next);
      x = next;
    }
    if (!gaps.empty()) {
      // A transaction that goes on changing bytes after those it saved (a table rewritten front to back)
      // saves ahead: the last run reaches as far past its end as the transaction has saved so far (up to
      // kUndoAhead bytes), up to the next run or the committed end, so that runs grow as the transaction
      // does and a whole table is saved in a few of them. Bytes saved ahead are still the last commit's:
      // every byte a change touches is saved before the change.
      auto& [from, to] = gaps.back();
      const auto after = RunEndingAfter(runs_, to);
      const int64_t limit = after != runs_.end() ? after->offset : length_;
      to = std::min(limit, to + std::min(saved_, kUndoAhead));
    }
    // The anchors first, while the runs are those the journal holds (the bytes in front of a gap that an
    // earlier gap of this call keeps are still in the data file).
    std::vector<std::pair<uint32_t, uint32_t>> anchors(gaps.size());
    for (size_t k = 0; k < gaps.size(); ++k)
      if (!AnchorOf(data, *journal_, runs_, gaps[k].first, anchors[k].first, anchors[k].second, &out_, journalEnd_))
        ZdGenerateFileException("The bytes in front of offset %lld of %s cannot be read", "ZdIO", data.GetFileName(),
                                static_cast<long long>(gaps[k].first), data.GetFileName());
    for (size_t k = 0; k < gaps.size(); ++k) {
      const auto [from, to] = gaps[k];
      const auto [anchorLength, anchorCrc] = anchors[k];
      unsigned char runHead[kRunHead];
      ZdStoreLE64(runHead, static_cast<uint64_t>(from));
      ZdStoreLE64(runHead + 8, static_cast<uint64_t>(to - from));
      ZdStoreLE32(runHead + 16, anchorLength);
      ZdStoreLE32(runHead + 20, anchorCrc);
      ZdStoreLE32(runHead + 24, Crc(0, runHead, kRunHead - 4));
      append(runHead, kRunHead);
      const int64_t at = journalEnd_ + static_cast<int64_t>(out_.size());
      // The committed bytes, read from the file (or from what data's buffer read of it and holds unchanged)
      // straight into what goes to the journal, without moving data's position or refilling its buffer.
      uint32_t crc = 0;
      for (int64_t x = from; x < to;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kJournalPiece, to - x));
        const size_t start = out_.size();
        out_.resize(start + static_cast<size_t>(n));
        if (data.ReadFileUnderLockAt(x, out_.data() + start, n) != n)
          ZdGenerateFileException("Unable to perform a required read at offset %lld of \"%s\"", "ZdIO",
                                  data.GetFileName(), static_cast<long long>(x), data.GetFileName());
        crc = Crc(crc, out_.data() + start, static_cast<size_t>(n));
        if (static_cast<int64_t>(out_.size()) >= kJournalPiece) writeOut();
        x += n;
      }
      unsigned char tail[4];
      ZdStoreLE32(tail, crc);
      append(tail, 4);
      runs_.insert(RunEndingAfter(runs_, from), {from, to - from, at});
      saved_ += to - from;
    }
    // What the journal holds reaches the system before the change's bytes do (BeforeWrite).
  });
}

void ZdTransactionUndo::Commit(const ZdIO& data, ZdFileStamp& left) {
  lengthAtLock_ = -1;
  keptAtLock_ = false;
  // The mark as the lock found it (read now when no lock's look was seen).
  const ZdFileStamp atLock = atLock_;
  atLock_ = ZdFileStamp();
  if (left.IsKnown()) left.mark = atLock.IsKnown() ? atLock.mark : ZdCommitMarkOf(data.GetFileName());
  if (!active_) {
    // Nothing changed: the end bytes still hold for the file as the last commit left it.
    endBytesHeld_ = false;
    return;
  }
  ZdTraced("Commit()", "ZdIO", [&] {
    // A change of the transaction that failed midway and could not be put back left its journal: the
    // data file is half changed, and the transaction is undone instead (Undo).
    if (mayShift_ && ZdIOInterface::Exists(shiftName_.c_str()))
      ZdGenerateFileException("%s was left half changed by a change of this transaction that failed; the "
                              "transaction is undone",
                              "ZdIO", dataName_.c_str(), dataName_.c_str());
    // A commit whose times the file system left where the lock found them (within its tick) is told from
    // the one before by the mark, moved while the journal still holds the transaction.
    if (!left.IsKnown() || !atLock.IsKnown() || !ZdTimesAreLater(atLock, left)) {
      uint64_t moved = 0;
      try {
        moved = ZdMoveCommitMark(dataName_.c_str());
      } catch (const ZdException& e) {
        // The commit fails: its transaction is undone (Undo), and the caller told so and what to do.
        ZdGenerateFileException("The changes to %s since its last commit were given up: %s. Let every account "
                                "that changes the table write that file, or remove it (the next commit makes it "
                                "anew, with the data file's permissions), and make the changes again",
                                "ZdIO", dataName_.c_str(), dataName_.c_str(), e.GetErrorMessage());
      }
      if (left.IsKnown()) left.mark = moved;
    }
    KeepEndBytes(data, left);
    // The data are in the file: the journal is emptied, whatever its own stream still holds, and kept for
    // the next transaction. When it cannot be emptied it goes.
    EmptyJournal();
  });
}

void ZdTransactionUndo::KeepEndBytes(const ZdIO& data, const ZdFileStamp& left) {
  const int64_t end = left.size;
  const int64_t keep = std::min(end, kUndoAnchor);
  // The end bytes held at the transaction's start carry over when no committed byte among the last keep
  // of the file changed (every change of a committed byte is in a run, and nothing moved): what the
  // transaction added past the committed end follows them, as data's buffer holds it once written.
  const bool carried = left.IsKnown() && endBytesHeld_ && endBytesAt_ == length_ && !mayShift_ && end >= length_ &&
                       (runs_.empty() || runs_.back().offset + runs_.back().count <= end - keep);
  endBytesAt_ = -1;
  endBytesHeld_ = false;
  if (!carried) return;
  const int64_t added = std::min(end - length_, keep);
  if (added > 0) {
    const int64_t kept = keep - added;
    const int64_t older = static_cast<int64_t>(endBytes_.size()) - kept;
    // CRC-32 is linear: crc(A B) = S(|B|) crc(A) ^ crc(B), S(n) moving a CRC past n bytes. So the CRC of
    // the bytes kept follows from the old end's and that of the bytes leaving it, and the new end's from
    // theirs and the added bytes': the new end is not read through again.
    const auto shift = [](CrcShift& known, int64_t length) {
      if (known.length != length) {
        known.length = length;
        known.op = ::crc32_combine_gen(static_cast<z_off_t>(length));
      }
      return static_cast<uLong>(known.op);
    };
    uLong crc = 0;
    if (endBytesCrcKnown_)
      crc = ::crc32_combine_op(Crc(0, endBytes_.data(), static_cast<size_t>(older)), endBytesCrc_,
                               shift(keptShift_, kept));
    endBytes_.erase(endBytes_.begin(), endBytes_.begin() + older);
    endBytes_.resize(static_cast<size_t>(keep));
    char* const to = endBytes_.data() + kept;
    if (!data.CopyHeldAt(end - added, to, static_cast<int32_t>(added))) return;
    if (endBytesCrcKnown_)
      endBytesCrc_ = static_cast<uint32_t>(
          ::crc32_combine_op(crc, Crc(0, to, static_cast<size_t>(added)), shift(addedShift_, added)));
  }
  endBytesAt_ = end;
  endBytesLeft_ = left;
}

void ZdTransactionUndo::EmptyJournal() {
  active_ = false;
  mayShift_ = false;
  runs_.clear();
  out_.clear();
  journalEnd_ = 0;
  keptWrite_ = false;
  unkeptFrom_ = -1;
  keptCommittedAt_ = -1;
  saved_ = 0;
  try {
    journal_->DropBuffer(false);
    journal_->CutTo(kKeptUndoLength);
  } catch (...) {
    DropJournal();
    if (ZdIOInterface::Exists(name_.c_str())) throw;
  }
}

void ZdTransactionUndo::Undo(ZdIO& data, const char* className) {
  lengthAtLock_ = -1;
  keptAtLock_ = false;
  atLock_ = ZdFileStamp();
  endBytesAt_ = -1;
  endBytesHeld_ = false;
  if (!active_) return;
  ZdTraced("Undo()", className, [&] {
    // Runs whose bytes wait for their write kept bytes no change has touched in the file yet.
    const int64_t written = journalEnd_;
    std::erase_if(runs_, [written](const Run& run) { return run.at >= written; });
    out_.clear();
    journal_->Flush();
    data.DropBuffer(false);
    undoing_ = true;
    try {
      ApplyRuns(data, *journal_, runs_, length_);
      undoing_ = false;
    } catch (...) {
      undoing_ = false;
      // What could not be put back stays in the journal, for the next open; nothing of it stays in the
      // buffer to be written later.
      try {
        data.DropBuffer(false);
      } catch (...) {
      }
      throw;
    }
    // The file is its last commit: the journal of a change of the transaction that failed midway (its
    // bytes are among those just put back) is of no use any more.
    ZdIOInterface::Delete(shiftName_.c_str());
    EmptyJournal();
  });
}

void ZdTransactionUndo::Close(ZdIO& data) noexcept {
  lengthAtLock_ = -1;
  keptAtLock_ = false;
  atLock_ = ZdFileStamp();
  endBytesAt_ = -1;
  endBytesHeld_ = false;
  // Inside a transaction the journal stays for the next open, as a stopped writer's does.
  if (active_) return;
  if (journal_) {
    try {
      journal_->Close();
    } catch (...) {
      // The journal holds no transaction: nothing of it matters.
    }
    journal_.reset();
  }
  // A journal that holds no transaction (this writer's, or one a writer stopped between transactions left)
  // goes while no other writer is inside a transaction: the write lock of the records, tried, keeps them out
  // meanwhile.
  try {
    if (!data.IsOpen() || (data.GetOpenFlags() & ZDIO_OPEN_WRITE) == 0) return;
    const std::string name = ZdUndoJournalName(data.GetFileName());
    struct stat there {};
    if (::stat(name.c_str(), &there) != 0 || ZdUndoJournalHoldsTransaction(there.st_size)) return;
    if (!data.TryLock(ZdIOLock::WRITE, 0, ZdFile::kRecordsLockLength)) return;
    if (::stat(name.c_str(), &there) == 0 && !ZdUndoJournalHoldsTransaction(there.st_size)) ::unlink(name.c_str());
    data.UnLock(ZdIOLock::WRITE, 0, ZdFile::kRecordsLockLength);
  } catch (...) {
    // A journal left that holds no transaction is harmless: the next writer's close removes it.
  }
}

ZdFileStamp ZdTransactionUndo::SettleAtLock(ZdIO& data, const char* className, std::string* report,
                                            ZdFileStamp seen) {
  lengthAtLock_ = -1;
  keptAtLock_ = false;
  // Bytes written now change the file after the look.
  if (data.HoldsUnwritten()) seen = ZdFileStamp();
  atLock_ = ZdFileStamp();
  // The end bytes this writer's last commit left hold while the file is as it left it: its stamp and the
  // table's commit mark as the commit left them.
  endBytesHeld_ = endBytesAt_ >= 0 && seen.IsKnown() && seen == endBytesLeft_;
  data.DropBuffer(true);
  // Most often no writer stopped: the undo journal is missing, or the empty one a writer keeps (this
  // object's own, perhaps), and there is no shift journal.
  const bool sameName = journal_ && dataName_ == data.GetFileName();
  const std::string name = sameName ? std::string() : ZdUndoJournalName(data.GetFileName());
  const std::string& journalName = sameName ? name_ : name;
  const ZdFileStamp there = ZdStampOf(journalName.c_str());
  if (ZdUndoJournalHoldsTransaction(there.size) ||
      ZdIOInterface::Exists(sameName ? shiftName_.c_str() : ZdShiftJournalName(data.GetFileName()).c_str())) {
    ZdRestoreFromJournal(data, className, report);
    seen = ZdFileStamp();
    endBytesHeld_ = false;
  } else if (!active_ && sameName && IsKeptEmptyJournal(there)) {
    keptAtLock_ = true;
  }
  if (!seen.IsKnown()) {
    seen = data.GetStamp();
    if (seen.IsKnown()) seen.mark = ZdCommitMarkOf(data.GetFileName());
  }
  atLock_ = seen;
  if (!active_) lengthAtLock_ = std::max<int64_t>(seen.size, 0);
  return seen;
}

namespace {

// Whether the data file may have been written by the transaction its journal keeps: its time of change is
// not earlier than the last commit left it (committed, from the journal's head), or, for a journal of an
// earlier version, than the transaction began (began; within the widest tick a file system keeps times to),
// or than the journal's own making (neither kept). A transaction writes its journal before it first writes
// the data file, so its writes leave the data file a time at least that late; a file put back by hand with
// its own older time (a backup restored with its times, taken before the last commit) does not. Times only
// add a refusal: where they cannot tell (no time kept, or within a tick), the file is taken as written.
bool ChangedSinceJournalMade(const char* dataName, const std::string& journalName, int64_t committed, int64_t began) {
  const ZdFileStamp data = ZdStampOf(dataName);
  if (!data.IsKnown()) return true;
  if (committed > 0) return data.modified >= committed;
  if (began > 0) return data.modified > began - kWidestTimeTick;
  const ZdFileStamp journal = ZdStampOf(journalName.c_str());
  if (!journal.IsKnown() || journal.birth == 0) return true;
  return data.modified >= journal.birth;
}

// Whether putting the journal's runs back would leave data as it is: its length is the committed one and
// every run's bytes are those data holds.
bool UndoChangesNothing(ZdIO& data, ZdIO& journal, const std::vector<Run>& runs, int64_t length) {
  data.Flush();
  if (data.GetLength() != length) return false;
  std::vector<char> saved(kShiftPiece), now(kShiftPiece);
  for (const Run& run : runs)
    for (int64_t x = 0; x < run.count;) {
      const int64_t n = std::min<int64_t>(kShiftPiece, run.count - x);
      if (!ReadAt(journal, run.at + x, saved.data(), n) || !ReadAt(data, run.offset + x, now.data(), n) ||
          std::memcmp(saved.data(), now.data(), static_cast<size_t>(n)) != 0)
        return false;
      x += n;
    }
  return true;
}

}  // namespace

namespace {

// A stopped transaction is undone only through a stream that may write the data file.
void RefuseUndoWithoutWriteAccess(ZdIO& data, const char* className) {
  if ((data.GetOpenFlags() & ZDIO_OPEN_WRITE) == 0)
    ZdGenerateFileException("%s was left half changed by a writer that stopped inside a transaction; open it "
                            "for writing once to undo the transaction",
                            className, data.GetFileName(), data.GetFileName());
}

// Judges the undo journal name of data (open as journal), refusing, naming it and changing nothing, one that
// is damaged or does not fit the file, and a file opened without write access that it would change. A
// journal of this file that changes nothing (its writer stopped before the transaction touched the file)
// comes back as cut short: it only goes.
UndoJournal JudgeUndoJournal(ZdIO& data, ZdIO& journal, const std::string& name, const char* className) {
  UndoJournal found = ReadUndoJournal(journal, data);
  switch (found.verdict) {
    case JournalVerdict::kDamaged:
      RaiseDamagedJournal(data, name, found.why, className);
    case JournalVerdict::kNotFitting:
      RaiseUndoNotFitting(data, name, found.why, className);
    case JournalVerdict::kOfThisFile:
      // An undo of it began in this file (and was cut short): it is finished, whatever the file's identity
      // or times say since.
      if (UndoBegunIn(data, found)) {
        RefuseUndoWithoutWriteAccess(data, className);
        break;
      }
      // A data file of another identity beside a journal of another identity: the table's files moved whole
      // (a disk mounted again, a folder moved to another file system) or copied. The journal keeps the bytes
      // its transaction changed and a check sum of those in front of them, not of the whole file: it is
      // undone in a file that holds bytes its writer wrote that the last commit did not hold (taken from the
      // writer's file after they were written), which no older copy of the table holds. One that changes
      // nothing (its writer stopped before the transaction touched the file) only goes; any other is refused.
      if (found.wholeCopy) {
        // A copy (of the folder, or the journal copied beside a copy of the data file) may have been taken
        // while its writer wrote: its journal taken before the writes its data file holds. Nothing in the
        // files tells that from a table moved whole after its writer stopped, so only the writer's own files
        // on their disk mounted again are judged further.
        if (!found.remounted) RaiseUndoOfACopy(data, name, className);
        if (UndoChangesNothing(data, journal, found.runs, found.length)) {
          found.verdict = JournalVerdict::kCutShort;
          break;
        }
        if (!HoldsWhatItsWriterWrote(data, journal, found)) RaiseUndoOfACopy(data, name, className);
        RefuseUndoWithoutWriteAccess(data, className);
        break;
      }
      // The file's own bytes tell a write of the transaction reached it (see HoldsWhatItsWriterWrote): its
      // times are not asked, which a clock's tick or steps (a file dated ahead of the clock, a time set by
      // the library beside times set by the system) can put before the last commit's.
      if (!HoldsWhatItsWriterWrote(data, journal, found) &&
          !ChangedSinceJournalMade(data.GetFileName(), name, found.committed, found.began)) {
        // No write of the transaction reached the file since: it is the last commit (the journal
        // changes nothing), or a copy put back by hand, which the journal must not be applied to.
        if (!UndoChangesNothing(data, journal, found.runs, found.length))
          RaiseUndoNotFitting(data, name,
                              "was made after the file's last change (the file is a copy put back by hand)",
                              className);
        found.verdict = JournalVerdict::kCutShort;
        break;
      }
      RefuseUndoWithoutWriteAccess(data, className);
      break;
    default:
      break;
  }
  return found;
}

// Where a stopped transaction's journal and the journal of a change of it that moved the rest of the file are
// both there: when the transaction's journal is of this file, fits it and was written since the file's last
// change by another hand, it puts back every byte the transaction touched, those the change moved included
// (the change saved them all before it began), so the transaction is undone whole and the change's journal,
// of no use then, goes. False (nothing done) otherwise: each journal is then judged on its own.
bool UndoWholeTransaction(ZdIO& data, const char* className) {
  const std::string name = ZdUndoJournalName(data.GetFileName());
  const std::string shift = ZdShiftJournalName(data.GetFileName());
  struct stat there {};
  if (::stat(name.c_str(), &there) != 0 || !ZdUndoJournalHoldsTransaction(there.st_size) ||
      !ZdIOInterface::Exists(shift.c_str()))
    return false;
  {
    ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
    const UndoJournal found = ReadUndoJournal(journal, data);
    if (found.verdict != JournalVerdict::kOfThisFile ||
        (!UndoBegunIn(data, found) &&
         (found.wholeCopy ? !found.remounted || !HoldsWhatItsWriterWrote(data, journal, found)
                          : !HoldsWhatItsWriterWrote(data, journal, found) &&
                                !ChangedSinceJournalMade(data.GetFileName(), name, found.committed, found.began))))
      return false;
    RefuseUndoWithoutWriteAccess(data, className);
    data.DropBuffer(false);
    NoteUndoBegun(data, name, found);
    ApplyRuns(data, journal, found.runs, found.length);
    journal.Close();
  }
  ZdIOInterface::Delete(shift.c_str());
  ZdIOInterface::Delete(name.c_str());
  return true;
}

void RefuseUndoJournalThatCannotApply(ZdIO& data, const char* className) {
  const std::string name = ZdUndoJournalName(data.GetFileName());
  if (!ZdIOInterface::Exists(name.c_str())) return;
  ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
  JudgeUndoJournal(data, journal, name, className);
  journal.Close();
}

}  // namespace

bool ZdUndoStoppedTransaction(ZdIO& data, const char* className, std::string* report) {
  return ZdTraced("UndoStoppedTransaction()", "ZdIO", [&] {
    const std::string name = ZdUndoJournalName(data.GetFileName());
    // A journal shorter than its mark holds no transaction: a writer keeps it so between its transactions,
    // or stopped there.
    struct stat there {};
    if (::stat(name.c_str(), &there) != 0 || !ZdUndoJournalHoldsTransaction(there.st_size)) return false;
    UndoJournal found;
    {
      ZdIO journal(name.c_str(), ZDIO_OPEN_READ);
      found = JudgeUndoJournal(data, journal, name, className);
      if (found.verdict == JournalVerdict::kOfThisFile) {
        data.DropBuffer(false);
        NoteUndoBegun(data, name, found);
        ApplyRuns(data, journal, found.runs, found.length);
      }
      journal.Close();
    }
    if (found.verdict == JournalVerdict::kNotOfThisFile) {
      try {
        SetAside(data, name, found.why, report);
      } catch (...) {
        if (ZdIOInterface::Exists(name.c_str())) throw;
      }
      return false;
    }
    // Undone, or never written to (its writer stopped before it touched the data file).
    ZdIOInterface::Delete(name.c_str());
    return found.verdict == JournalVerdict::kOfThisFile;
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
