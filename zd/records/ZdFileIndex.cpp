// ZdFile: secondary-index slots, index file names, building, loading and saving index files, index upkeep
// for record changes, searching, and sorting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "ZdBlobIndex.h"
#include "ZdException.h"
#include "ZdIndex.h"
#include "ZdIndexFile.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdPlatform.h"
#include "ZdProgress.h"
#include "ZdSort.h"
#include "ZdStream.h"
#include "ZdTransaction.h"

namespace {
constexpr char kClass[] = "ZdFile";
// Raw values of fields are read into a buffer of at least this size (every type but text and binary fits).
constexpr size_t kFieldValueMinimum = 32;
constexpr int32_t kProgressTextLimit = 1023;
// Blob-index builds look at the progress object every this many records.
constexpr int32_t kBlobProgressInterval = 128;

// The bytes of an index file: the index stream in the version asked for, sealed with the facts of what it
// describes.
std::string SealedIndexBytes(ZdIndex& index, const char* fileName, int16_t version, const ZdIndexSealFacts& facts) {
  ZdIndexBytesSink sink(fileName);
  // The room taken at once: growing by doubling would copy the bytes and write fresh memory again and again.
  sink.Bytes().reserve(index.GetWrittenSizeBound() + kZdIndexSealLength);
  index.Write(sink, version);
  ZdSealIndexBytes(sink.Bytes(), facts);
  return std::move(sink.Bytes());
}

// The first bytes of an index file's temporary name beside fileName: the library's temporary prefix of the
// file's own name (ZdPlatform::TempNamePrefix), in its folder.
std::string TemporaryPrefix(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? ZdPlatform::TempNamePrefix(fileName)
                                    : fileName.substr(0, slash + 1) + ZdPlatform::TempNamePrefix(fileName.substr(slash + 1));
}

// Gives the unnamed file fd the name of a temporary beside target (TemporaryPrefix and six letters or
// digits); returns it.
std::string NameTemporary(int fd, const std::string& target) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                  reinterpret_cast<uintptr_t>(&now);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryPrefix(target);
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno != EEXIST) break;
  }
  return std::string();
}

// Writes an index file whole, or not at all: the bytes go to a file beside the target that has no name until
// they are complete and on disk (where the file system allows), which then takes the target's place. A file
// that exists is therefore always a whole index (or a foreign file), never an empty or half-written one; a
// writer stopped before the replacement leaves, at most, a whole index under a temporary name
// (TemporaryPrefix and six letters or digits), locked while its writer lives, which the table's next open
// removes.
// Writes bytes to a named temporary file beside the target, locked while it is written, and puts it in the
// target's place: for file systems (or systems without /proc) where a file cannot be written unnamed.
void WriteIndexFileThroughNamedTemporary(const std::string& bytes, const char* fileName) {
  ZdString temporaryName;
  ZdIOInterface::CreateReplacement(temporaryName, fileName);
  try {
    ZdIO stream(temporaryName.GetCString(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    // The lock tells the table's next open that the temporary is a living writer's.
    stream.Lock(ZdIOLock::WRITE, 0, 0);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Sync();
    stream.Close();
  } catch (...) {
    try {
      ZdIOInterface::Delete(temporaryName.GetCString());
    } catch (...) {
      // The first failure is the one worth reporting.
    }
    throw;
  }
  ZdIOInterface::ReplaceFile(temporaryName.GetCString(), fileName);
}

// Writes an index file whole, or not at all: the bytes go to a file beside the target that has no name until
// they are complete and on disk (where the system allows), which then takes the target's place. A file
// that exists is therefore always a whole index (or a foreign file), never an empty or half-written one; a
// writer stopped before the replacement leaves, at most, a whole index under a temporary name
// (TemporaryPrefix and six letters or digits), locked while its writer lives, which the table's next open
// removes.
void WriteIndexFile(const std::string& bytes, const char* fileName) {
  const std::string target = ZdPlatform::ReplacementTarget(fileName);
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = ZdPlatform::OpenFile(folder.c_str(), O_TMPFILE | O_RDWR, 0666);
  if (fd == -1) {
    WriteIndexFileThroughNamedTemporary(bytes, fileName);
    return;
  }
  std::string temporary;
  enum class Step { kNone, kWrite, kName, kReplace } failed = Step::kNone;
  // The lock tells the next open that the temporary is a living writer's.
  ZdPlatform::LockRange(fd, true, 0, 0, false);
  struct stat info {};
  errno = 0;
  if (::stat(target.c_str(), &info) == 0 && ::fchmod(fd, info.st_mode & 07777) != 0) {
    failed = Step::kWrite;
  } else if (ZdPlatform::WriteAt(fd, bytes.data(), bytes.size(), 0) != static_cast<int64_t>(bytes.size())) {
    if (errno == 0) errno = EIO;
    failed = Step::kWrite;
  } else if (ZdPlatform::SyncFile(fd) != 0) {
    failed = Step::kWrite;
  } else if ((temporary = NameTemporary(fd, target)).empty()) {
    failed = Step::kName;
  } else if (ZdPlatform::ReplaceWith(temporary, target) != 0) {
    const int error = errno;
    ZdPlatform::RemoveFile(temporary);
    errno = error;
    failed = Step::kReplace;
  }
  const int error = errno;
  ZdPlatform::CloseFile(fd);
  errno = error;
  switch (failed) {
    case Step::kNone:
      return;
    case Step::kWrite:
      ZdGenerateOSException("Could not write the index file \"%s\" -- ", false, kClass, fileName);
    case Step::kName:
      // The unnamed file could not be given a name (no /proc to name it through): a named temporary.
      WriteIndexFileThroughNamedTemporary(bytes, fileName);
      return;
    case Step::kReplace:
      ZdGenerateOSException("Could not replace the index file \"%s\" -- ", false, kClass, fileName);
  }
}

// The whole of a file.
std::string ReadWholeFile(const char* fileName) {
  ZdIO stream(fileName, ZDIO_OPEN_READ);
  const int64_t length = stream.GetLength();
  if (length > INT32_MAX) ZdGenerateException("Index file \"%s\" is too long to be an index", kClass, fileName);
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0) stream.Read(bytes.data(), static_cast<int32_t>(length), true);
  stream.Close();
  return bytes;
}

// The whole of an index file into bytes, or false where there is none. A writer's first change deletes its
// table's index files, perhaps between a look for one and its read: a file gone by then was never there.
bool ReadIndexFileIfThere(const char* fileName, std::string& bytes) {
  if (!ZdIOInterface::Exists(fileName)) return false;
  try {
    bytes = ReadWholeFile(fileName);
  } catch (ZdException&) {
    if (!ZdIOInterface::Exists(fileName)) return false;
    throw;
  }
  return true;
}

// Whether bytes begin with the header of an index stream (its type code, a version the library writes).
bool HasIndexHeader(const unsigned char* bytes, size_t size) {
  if (size < 6 || static_cast<int32_t>(ZdLoadLE32(bytes)) != ZdFile::kIndexHeaderType) return false;
  const int16_t version = static_cast<int16_t>(ZdLoadLE16(bytes + 4));
  return version == 400 || version == 420 || version == 510;
}

const unsigned char* BytesOf(const std::string& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// Whether whole bytes are an index file the library wrote: they begin with the index header or end with an
// index seal (either may be what a damage spared).
bool IsLibraryIndex(const std::string& bytes) {
  const size_t tail = std::min(bytes.size(), kZdIndexSealLength);
  return HasIndexHeader(BytesOf(bytes), bytes.size()) ||
         ZdEndsWithIndexSealMark(BytesOf(bytes) + bytes.size() - tail, tail, bytes.size());
}

// Reads the index of sealed bytes (the seal left out) into index.
void ReadSealedBytes(ZdIndex& index, const std::string& bytes, const char* fileName, bool ignoreRecordCount) {
  ZdIndexBytesStream stream(fileName, BytesOf(bytes), bytes.size() - kZdIndexSealLength);
  index.Read(stream, ignoreRecordCount);
}

// Whether a file name is a temporary index file's beside the data file named base ("t" for "t.zdf"): the
// library's temporary name (ZdPlatform::IsTempNameOf) of an index file's name, base "." and a field number of
// three digits or more.
bool IsIndexTemporaryName(const std::string& entry, const std::string& base) {
  const std::string front = "." + base + ".";
  if (entry.size() < front.size() || entry.compare(0, front.size(), front) != 0) return false;
  size_t digits = 0;
  while (front.size() + digits < entry.size() && entry[front.size() + digits] >= '0' &&
         entry[front.size() + digits] <= '9')
    ++digits;
  return digits >= 3 && ZdPlatform::IsTempNameOf(entry, base + "." + entry.substr(front.size(), digits));
}

// Whether the file at path is a temporary index file that no writer holds any more: it begins as an index
// stream does, and no living writer holds its lock. A user's file of such a name, or an empty one, is not.
bool IsDeadIndexTemporary(const std::string& path) {
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY | O_NOFOLLOW, 0);
  if (fd == -1) return false;
  unsigned char head[6];
  const bool index = ZdPlatform::ReadAt(fd, head, sizeof head, 0) == static_cast<int64_t>(sizeof head) &&
                     HasIndexHeader(head, sizeof head);
  const bool dead = index && ZdPlatform::LockRange(fd, false, 0, 0, false) == ZdPlatform::LockResult::Granted;
  ZdPlatform::CloseFile(fd);
  return dead;
}
}  // namespace

// ---------------------------------------------------------------------------------------------- file names

ZdString ZdFile::IndexFileName(const char* dataFileName, int16_t fieldNumber) {
  ZdFileName name(dataFileName);
  char extension[16];
  std::snprintf(extension, sizeof extension, ".%03d", static_cast<int>(fieldNumber));
  name.SetExtension(extension);
  return ZdString(name.GetFullPath());
}

int16_t ZdFile::IndexFieldNumber(int16_t field) const {
  const ZdField& info = FieldAt(field);
  return info.GetIsMapped() ? GetFieldNumber(info.GetMappedTo()) : field;
}

ZdString ZdFile::IndexGetFileName(int16_t field) const {
  return ZdTraced("IndexGetFileName()", kClass, [&] { return IndexFileName(GetFileName(), IndexFieldNumber(field)); });
}

bool ZdFile::GetIsIndexFile(const char* fileName) {
  // The header of the index stream, or the seal behind it: a file whose header word was damaged is still
  // one of the library's own, to be built again.
  const int fd = ZdPlatform::OpenFile(fileName, O_RDONLY, 0);
  if (fd == -1) return false;
  unsigned char head[6];
  unsigned char tail[kZdIndexSealLength];
  const int64_t size = ZdPlatform::FileSize(fd);
  bool index = size > 0 && ZdPlatform::ReadAt(fd, head, sizeof head, 0) == static_cast<int64_t>(sizeof head) &&
               HasIndexHeader(head, sizeof head);
  if (!index && size > 0) {
    const auto tailSize = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(sizeof tail)));
    index = ZdPlatform::ReadAt(fd, tail, tailSize, size - static_cast<int64_t>(tailSize)) ==
                static_cast<int64_t>(tailSize) &&
            ZdEndsWithIndexSealMark(tail, tailSize, static_cast<uint64_t>(size));
  }
  ZdPlatform::CloseFile(fd);
  return index;
}

void ZdFile::DeleteIndexFile(const char* fileName) {
  // A file that merely carries an index-like name (a user's "archive.001") is never the library's to delete.
  if (ZdIOInterface::Exists(fileName) && GetIsIndexFile(fileName)) ZdIOInterface::Delete(fileName);
}

void ZdFile::RemoveIndexLeftovers() {
  // Only a table with indexes writes index files: the folder is looked through for no other.
  bool indexed = false;
  for (int16_t k = 0; k < GetNumFields() && !indexed; ++k) indexed = FieldAt(k).GetIndexCount() > 0;
  if (!indexed) return;
  const ZdFileName name(GetFileName());
  const std::string base = name.GetFileName();
  std::string folder = name.GetLocation();
  if (folder.empty()) folder = ".";
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!IsIndexTemporaryName(entry, base)) continue;
    const std::string path = it->path().string();
    // A folder this session may not change keeps them; the next open that may removes them.
    if (IsDeadIndexTemporary(path)) ZdPlatform::RemoveFile(path);
  }
}

void ZdFile::CopyIndexes(const char* target, const char* source) {
  ZdTraced("CopyIndexes()", kClass, [&] {
    // A copied index that described its source as it is describes the copy (its records and layout are the
    // source's): it is sealed again with the state and content of the copy. Any other is copied as it is,
    // and, describing another file, built again when used.
    const ZdDataFileState sourceState = ZdStateOfDataFile(source);
    uint64_t sourceContent = 0;
    bool sourceContentKnown = false;
    bool sourceContentTaken = false;
    ZdIndexSealFacts targetFacts;
    bool targetFactsTaken = false;
    for (int16_t i = 0; i < GetNumFields(); ++i) {
      const ZdString from = IndexFileName(source, i);
      if (!ZdIOInterface::Exists(from) || !GetIsIndexFile(from)) continue;
      std::string bytes = ReadWholeFile(from);
      ZdIndexSealFacts sealed;
      if (ZdReadIndexSeal(BytesOf(bytes), bytes.size(), sealed) == ZdIndexFileVerdict::kCurrent &&
          sealed.state == sourceState && sealed.contentKnown) {
        if (!sourceContentTaken) {
          sourceContentKnown = GetContentStamp(source, sourceContent) && ZdStateOfDataFile(source) == sourceState;
          sourceContentTaken = true;
        }
        if (sourceContentKnown && sealed.content == sourceContent) {
          if (!targetFactsTaken) {
            targetFacts.state = ZdStateOfDataFile(target);
            targetFacts.contentKnown = GetContentStamp(target, targetFacts.content);
            targetFacts.checkSumKnown = targetFacts.contentKnown && GetContentCheckSumOf(target, targetFacts);
            targetFactsTaken = true;
          }
          ZdIndexSealFacts copied = targetFacts;
          copied.layout = sealed.layout;
          bytes.resize(bytes.size() - kZdIndexSealLength);
          ZdSealIndexBytes(bytes, copied);
        }
      }
      WriteIndexFile(bytes, IndexFileName(target, i));
    }
  });
}

// ------------------------------------------------------------------------------------------ what seals name

uint64_t ZdFile::IndexLayoutOf(int16_t k) const {
  // What the keys are made from: the field's number, name, type, length, place and precision, and what its
  // file type adds to its description (a CSV field's column, a compressed binary field's bits and divisor):
  // the keys the field writes beyond those of a plain field.
  const ZdField& field = FieldAt(k);
  std::string text = std::to_string(k);
  text.append("\n").append(field.GetName());
  text.append("\n").push_back(field.GetType());
  text.append("\n").append(std::to_string(field.GetLength()));
  text.append("\n").append(std::to_string(field.GetByteOffset()));
  text.append("\n").append(std::to_string(field.GetPrecision()));
  ZdIniSection own;
  ZdIniSection plain;
  field.Write(own, &userFlagTypes_);
  field.ZdField::Write(plain, &userFlagTypes_);
  for (int32_t i = 0; i < own.GetNumLines(); ++i) {
    const ZdIniLine* line = own.GetLine(i);
    if (!line || !*line->GetKey()) continue;
    if (plain.FindKey(line->GetKey()) >= 0 &&
        std::string(plain.GetString(line->GetKey(), "")) == line->GetValue())
      continue;
    text.append("\n").append(line->GetKey()).append("=").append(line->GetValue());
  }
  return ZdIndexCheckSum(text.data(), text.size());
}

bool ZdFile::GetContentStamp(const char* dataPath, uint64_t& stamp) { return ZdContentStampOfFile(dataPath, stamp); }

namespace {

// What read gives for the data file at path in state, read once per state and kept in cache (a reading of a
// large data file is not repeated for every index of one state of it). A data file that changed while it
// was read has no one content.
template <class Cache, class Read>
bool ReadOncePerState(Cache& cache, const ZdDataFileState& state, const char* path, uint64_t& value, Read read) {
  if (cache.taken && cache.state == state) {
    value = cache.stamp;
    return cache.known;
  }
  uint64_t taken = 0;
  const bool known = state.known && read(path, taken);
  if (!(ZdStateOfDataFile(path) == state)) return false;
  cache = Cache{true, state, known, taken};
  value = taken;
  return known;
}

}  // namespace

bool ZdFile::ContentStampOfData(const ZdDataFileState& state, uint64_t& stamp) {
  return ReadOncePerState(contentStamp_, state, GetFileName(), stamp,
                          [&](const char* path, uint64_t& taken) { return GetContentStamp(path, taken); });
}

bool ZdFile::ContentCheckSumOfData(const ZdDataFileState& state, uint64_t& sum) {
  if (ContentStampIsCheckSum()) return ContentStampOfData(state, sum);
  return ReadOncePerState(contentCheckSum_, state, GetFileName(), sum,
                          [&](const char* path, uint64_t& taken) { return GetContentCheckSum(path, taken); });
}

bool ZdFile::GetContentCheckSumOf(const char* dataPath, ZdIndexSealFacts& facts) {
  if (!ContentStampIsCheckSum()) return GetContentCheckSum(dataPath, facts.checkSum);
  facts.checkSum = facts.content;
  return true;
}

ZdIndexSealFacts ZdFile::IndexSealFacts(int16_t k, const ZdDataFileState& state) {
  ZdIndexSealFacts facts;
  facts.state = state;
  facts.layout = IndexLayoutOf(k);
  facts.contentKnown = ContentStampOfData(state, facts.content);
  facts.checkSumKnown = facts.contentKnown && ContentCheckSumOfData(state, facts.checkSum);
  return facts;
}

ZdIndexFileVerdict ZdFile::JudgeIndexBytes(const std::string& bytes, int16_t k, const ZdDataFileState& state) {
  ZdIndexSealFacts sealed;
  const ZdIndexFileVerdict verdict = ZdReadIndexSeal(BytesOf(bytes), bytes.size(), sealed);
  if (verdict != ZdIndexFileVerdict::kCurrent) return verdict;
  // The cheap facts first: the data file's content is read only for a seal that names its layout, and
  // either the data file's state or a check sum of its content.
  if (!sealed.contentKnown || sealed.layout != IndexLayoutOf(k)) return ZdIndexFileVerdict::kStale;
  const bool sameState = sealed.state == state;
  if (!sameState && !sealed.checkSumKnown) return ZdIndexFileVerdict::kStale;
  uint64_t content = 0;
  if (!ContentStampOfData(state, content) || content != sealed.content) return ZdIndexFileVerdict::kStale;
  // A data file of another state (touched, copied with its times, restored from a copy) is still the one
  // the index describes when its bytes give the sealed check sum: the index is not built again for it.
  if (!sameState) {
    uint64_t sum = 0;
    if (!ContentCheckSumOfData(state, sum) || sum != sealed.checkSum) return ZdIndexFileVerdict::kStale;
  }
  return ZdIndexFileVerdict::kCurrent;
}

ZdIndexFileVerdict ZdFile::JudgeIndexFile(int16_t field) {
  return ZdTraced("JudgeIndexFile()", kClass, [&] {
    const int16_t k = IndexFieldNumber(field);
    const ZdString name = IndexGetFileName(k);
    std::string bytes;
    if (!ReadIndexFileIfThere(name, bytes)) return ZdIndexFileVerdict::kUnsealed;
    return JudgeIndexBytes(bytes, k, ZdStateOfDataFile(GetFileName()));
  });
}

void ZdFile::WithDataReadAfresh(const std::function<void(bool fresh)>& body) {
  if (ReadsDataAsItIs()) {
    body(true);
    return;
  }
  // A shared lock keeps writers out, and the file type reads afresh what it kept of the data when it takes
  // the first lock. Another holder's write lock (of this process too) is not waited for: the index is then
  // built from the data as this file reads them, and not sealed.
  bool held = false;
  {
    const ReadingAfresh reading(*this);
    held = TryLock(ZdIOLock::READ);
  }
  try {
    body(held);
  } catch (...) {
    if (held) {
      try {
        Unlock(ZdIOLock::READ);
      } catch (...) {
        // The failure of the body is the one to report.
      }
    }
    throw;
  }
  if (held) Unlock(ZdIOLock::READ);
}

bool ZdFile::ReadsDataAsItIs() const {
  // Under a lock of its own (taken after the file type read afresh), as the sole writer, or with changes of
  // its own not yet settled (its own view of the records, never sealed), the file reads the records as they
  // are for it.
  return writeLockCount_ > 0 || sharedLockCount_ > 0 || readingAfresh_ > 0 || ownChangesPending_ ||
         GetIsSoleWriter();
}

// ------------------------------------------------------------------------------------------------ slots

ZdIndexMissingException::ZdIndexMissingException(const char* fieldName, const char* fileName) {
  const std::string text = std::string("Field \"") + (fieldName ? fieldName : "") + "\" of \"" +
                           (fileName ? fileName : "") + "\" has no index";
  SetMessageVerbatim(text.c_str());
  SetClassName(kClass);
}

ZdIndex* ZdFile::GetIndex(int16_t field, bool ignoreRecordCount) {
  return ZdTraced("GetIndex()", kClass, [&]() -> ZdIndex* {
    const int16_t k = IndexFieldNumber(field);
    const auto slot = static_cast<size_t>(k);
    if (slot < indexes_.size() && indexes_[slot]) {
      // Answers come only from an index of the records as they are: one loaded before another holder
      // changed the data file is read again, in place, so that pointers to it stay valid, from the data as
      // the data file holds them.
      // (The lock taken for it reads the loaded indexes again first; one that fails to be read again is
      // dropped, and its failure passed on.)
      if (IndexesMayBeStale() && !(indexStates_[slot] == ZdStateOfDataFile(GetFileName())))
        WithDataReadAfresh([&](bool fresh) {
          if (indexes_[slot]) RefreshIndex(k, ZdStateOfDataFile(GetFileName()), ignoreRecordCount, fresh);
        });
      return indexes_[slot];
    }
    const ZdField& info = FieldAt(k);
    if (info.GetIndexCount() == 0) throw ZdIndexMissingException(info.GetName(), GetFileName());
    if (slot >= indexes_.size()) indexes_.resize(static_cast<size_t>(GetNumFields()), nullptr);
    if (indexStates_.size() < indexes_.size()) indexStates_.resize(indexes_.size());
    if (indexSealable_.size() < indexes_.size()) indexSealable_.resize(indexes_.size(), false);
    WithDataReadAfresh([&](bool fresh) {
      std::unique_ptr<ZdIndex> index(
          GetNewIndex(info.GetType(), static_cast<int16_t>(info.GetLength()), GetNumRecords()));
      const ZdDataFileState state = ZdStateOfDataFile(GetFileName());
      indexSealable_[slot] = LoadIndexInto(*index, k, state, ignoreRecordCount, fresh);
      indexes_[slot] = index.release();
      indexStates_[slot] = state;
    });
    return indexes_[slot];
  });
}

bool ZdFile::LoadIndexInto(ZdIndex& index, int16_t k, const ZdDataFileState& state, bool ignoreRecordCount,
                           bool fresh) {
  const ZdString name = IndexGetFileName(k);
  // While this file's own changes are not yet settled, no index file describes its records (the first
  // change deleted them): one found then was written by someone else and is not read.
  bool ours = true;
  std::string found;
  if (!ownChangesPending_ && ReadIndexFileIfThere(name, found)) {
    // A file that is not an index of the library is refused, naming it, and left alone.
    if (!IsLibraryIndex(found))
      ZdGenerateFileException("\"%s\" has the name of the index file of field \"%s\" but is not an index file; "
                              "move it elsewhere so that the index can be kept",
                              kClass, name.GetCString(), name.GetCString(), FieldAt(k).GetName());
    if (JudgeIndexBytes(found, k, state) == ZdIndexFileVerdict::kCurrent) {
      try {
        ReadSealedBytes(index, found, name, ignoreRecordCount);
        return true;
      } catch (ZdIndexDamagedException&) {
        // Whole as written, but not an index of these records: built again below.
      }
    }
    // Damaged, stale, or written before index files were sealed so: built again from the records. A file
    // this session may not delete (a folder it may not write in) is left, never read, and the index built
    // in memory.
    try {
      ZdIOInterface::Delete(name);
    } catch (ZdException&) {
      ours = false;
    }
  }
  // An index built from the records as they are read afresh (or as this file's own unsettled changes leave
  // them) describes them, and may be sealed; one built while another holder kept the data file locked, from
  // what this file had read, is for this session only.
  std::unique_ptr<ZdIndex> built = BuildIndex(k, kIndexVersion, nullptr);
  // Inside a writing transaction the file is left to the release of the index: the transaction's first
  // change would delete it again, and an index released unchanged is written then. With changes of this
  // file's own unsettled, no index file is written at all.
  const bool write = fresh && ours && !ownChangesPending_ && !writingTransaction_ && !ZdIOInterface::Exists(name);
  const ZdIndexSealFacts facts = write ? IndexSealFacts(k, state) : ZdIndexSealFacts{};
  const std::string bytes = SealedIndexBytes(*built, name, kIndexVersion, facts);
  built.reset();
  if (write && facts.contentKnown && ZdStateOfDataFile(GetFileName()) == state) {
    try {
      WriteIndexFile(bytes, name);
    } catch (ZdException&) {
      // The index is there in memory; without its file the next session builds it again.
    }
  }
  ReadSealedBytes(index, bytes, name, ignoreRecordCount);
  return fresh;
}

void ZdFile::RefreshIndex(int16_t k, const ZdDataFileState& state, bool ignoreRecordCount, bool fresh) {
  const auto slot = static_cast<size_t>(k);
  // One that describes this state, read afresh, stands; one built from what this file had read is built
  // again once the data can be read afresh.
  if (indexStates_[slot] == state && (indexSealable_[slot] || !fresh)) return;
  ZdIndex& index = *indexes_[slot];
  try {
    // Read in place (callers keep pointers to it), as an index of the records the data file holds now: its
    // count may differ from the one the index was loaded with.
    index.Reset(GetNumRecords());
    indexSealable_[slot] = LoadIndexInto(index, k, state, ignoreRecordCount, fresh);
  } catch (...) {
    // An index that could not be read again is not left behind describing other records.
    ReleaseIndex(k, false);
    throw;
  }
  index.ClearModified();
  indexStates_[slot] = state;
}

bool ZdFile::IndexesMayBeStale() const {
  // While this file holds the data file under a lock (or its writing transaction keeps other writers out),
  // no other holder changes it: the loaded indexes were checked when the lock was taken. Its own changes
  // are kept in the loaded indexes.
  return !ownChangesPending_ && !writingTransaction_ && writeLockCount_ == 0 && sharedLockCount_ == 0 &&
         !GetIsSoleWriter();
}

void ZdFile::RefreshLoadedIndexes() {
  if (ownChangesPending_) return;
  bool any = false;
  for (ZdIndex* index : indexes_) any = any || index != nullptr;
  if (!any) return;
  WithDataReadAfresh([&](bool fresh) {
    const ZdDataFileState state = ZdStateOfDataFile(GetFileName());
    for (size_t k = 0; k < indexes_.size(); ++k)
      if (indexes_[k]) RefreshIndex(static_cast<int16_t>(k), state, false, fresh);
  });
}

void ZdFile::SettleDataChanges() {
  // Without the file type's part the data cannot be flushed: the changes stay unsettled and no index
  // of them is written.
  if (!ownChangesPending_ || baseOnly_) return;
  // The data reach the file first; then the file gets a state of its own, which the loaded indexes (kept
  // in step with every change) describe from here on.
  Flush();
  SettleFlushedDataChanges();
}

void ZdFile::SettleFlushedDataChanges() {
  if (!ownChangesPending_ || baseOnly_) return;
  StampLoadedIndexes(ZdMarkDataFileChanged(GetFileName()));
  ownChangesPending_ = false;
}

void ZdFile::RestampSettledChanges() {
  // For file types whose commit writes the data file after the common end of a transaction: the state
  // that the loaded indexes describe is taken again once the data are all there.
  if (!settledAtCommit_) return;
  settledAtCommit_ = false;
  StampLoadedIndexes(ZdMarkDataFileChanged(GetFileName()));
}

void ZdFile::StampLoadedIndexes(const ZdDataFileState& state) {
  // This file's own changes: the content read for an earlier state says nothing of the new one.
  contentStamp_ = ContentStampCache{};
  contentCheckSum_ = ContentStampCache{};
  for (size_t k = 0; k < indexes_.size() && k < indexStates_.size(); ++k)
    if (indexes_[k]) indexStates_[k] = state;
  // What the commit that follows may carry over to the state it leaves (NoteTableLeft).
  settledState_ = state;
}

bool ZdFile::GetIndexExists(int16_t field) {
  return ZdTraced("GetIndexExists()", kClass, [&] { return ZdIOInterface::Exists(IndexGetFileName(field)); });
}

ZdIndex* ZdFile::GetNewIndex(char letter, int16_t length, int32_t records) {
  return ZdTraced("GetNewIndex()", kClass, [&]() -> ZdIndex* {
    if (letter == 'B') {
      ZdFileName blobName(GetFileName());
      blobName.SetExtension(".zdb");
      if (!ZdIOInterface::Exists(blobName.GetFullPath()))
        ZdGenerateException("Cannot create index on blob field without a blob file", kClass);
      // A file with a blob file of its own fills the index from its records' values (AddIndex), so from the
      // blobs as its session holds them; only a file without one has the index read the blob file's ids.
      if (GetBlobFile()) return new ZdBlobIndex(nullptr, records);
      return new ZdBlobIndex(std::make_unique<ZdBlobFile>(blobName.GetFullPath(), ZDIO_OPEN_READ), records);
    }
    return new ZdIndex(letter, length, records);
  });
}

std::unique_ptr<ZdIndex> ZdFile::BuildIndex(int16_t field, int16_t version, ZdProgressInterface* progress) {
  const ZdField& info = FieldAt(field);
  // Building visits every record, read into a record of its own; the current record's number is put back
  // afterwards, also after a failure. The own record is left as it is: a build may run at a lock or at the
  // start of a transaction, and the own record may hold a change the caller has filled and not yet stored.
  const CurrentPlace place = GetCurrentPlace();
  std::unique_ptr<ZdIndex> index;
  try {
    if (info.GetType() == 'B') {
      std::unique_ptr<ZdFileRecord> buffer(GetNewRecord());
      const int32_t count = GetNumRecords();
      index.reset(GetNewIndex('B', static_cast<int16_t>(info.GetLength()), count));
      if (progress) {
        progress->SetMinimum(1);
        progress->SetMaximum(count);
        progress->SetPosition(1);
        ZdProgressActionPrintf(progress, kProgressTextLimit, "Indexing %d blobs...", static_cast<int>(count));
        ZdProgressDetailPrintf(progress, kProgressTextLimit, "Field \"%s\" of \"%s\"", info.GetName(), GetTableName());
      }
      // A record with the file's blob file reads every value itself, so the blobs as this session holds
      // them, not the table as last written; a value without a blob id is kept in the record itself (a
      // short value of a PAD record). Without one, the index reads the ids from the blob file.
      for (int32_t k = 1; k <= count; ++k) {
        GotoRecord(k, buffer.get());
        if (buffer->GetBlobFile()) {
          if (!buffer->GetIsBlank(field)) {
            ZdBlob value;
            buffer->GetBLOB(field, value);
            static_cast<ZdBlobIndex&>(*index).InsertText(k, value);
          }
        } else if (const int32_t id = buffer->GetBLOBIndex(field); id != 0) {
          index->SetRecord(k, &id);
        }
        if (progress && k % kBlobProgressInterval == 0 && !ZdProgressStep(progress, k))
          ZdGenerateWarning("Build of blob index on field \"%s\" of file \"%s\" was cancelled by user.", kClass,
                            info.GetName(), GetTableName());
      }
    } else {
      index = std::make_unique<ZdIndex>(*this, static_cast<uint16_t>(field), progress);
      if (info.GetUseInverseIndex() && version >= 420) index->BuildInverseIndex(progress);
    }
  } catch (...) {
    PutCurrentPlace(place);
    throw;
  }
  PutCurrentPlace(place);
  return index;
}

void ZdFile::AddIndex(int16_t field, int16_t, int16_t, char* status, int16_t version, ZdProgressInterface* progress) {
  ZdTraced("AddIndex()", kClass, [&] {
    if (status) *status = '\0';
    if (GetIndexExists(field)) ZdGenerateException("Index already exists", kClass);
    const ZdField& info = FieldAt(field);
    if (info.GetIsMapped()) ZdGenerateException("Cannot create an index on a mapped field", kClass);
    // This file's own unsettled changes reach the data file first, so that the index describes it; the
    // records are read afresh, under a lock that keeps writers out, and the file is sealed with the data
    // file's state and content as read. Built from what this file had read (another holder kept the data
    // file locked), it is written without a known content, and so built again at its next use.
    SettleDataChanges();
    WithDataReadAfresh([&](bool fresh) {
      const ZdDataFileState state = ZdStateOfDataFile(GetFileName());
      std::unique_ptr<ZdIndex> index = BuildIndex(field, version, progress);
      ZdIndexSealFacts facts;
      if (fresh && !ownChangesPending_) facts = IndexSealFacts(field, state);
      if (!(ZdStateOfDataFile(GetFileName()) == state)) facts.contentKnown = false;
      const ZdString name = IndexGetFileName(field);
      WriteIndexFile(SealedIndexBytes(*index, name, version, facts), name);
    });
  });
}

void ZdFile::SaveIndex(int16_t slot, const ZdDataFileState& state) {
  ZdIndex& index = *indexes_[static_cast<size_t>(slot)];
  const ZdString name = IndexGetFileName(slot);
  try {
    // An index of records whose content cannot be told (a change under way in a clustered table) is not
    // written: no seal could tell a later session what it describes.
    const ZdIndexSealFacts facts = IndexSealFacts(slot, state);
    if (!facts.contentKnown) ZdGenerateException("The records of \"%s\" are being changed", kClass, GetFileName());
    // A file of that name that is not an index of the library is never written over.
    if (ZdIOInterface::Exists(name) && !GetIsIndexFile(name))
      ZdGenerateFileException("\"%s\" is not an index file", kClass, name.GetCString(), name.GetCString());
    WriteIndexFile(SealedIndexBytes(index, name, kIndexVersion, facts), name);
    index.ClearModified();
  } catch (...) {
    // An index file that could not be saved must not outlive the records it no longer matches: without
    // it, the next use rebuilds the index.
    try {
      if (ZdIOInterface::Exists(name) && GetIsIndexFile(name)) ZdIOInterface::Delete(name);
    } catch (...) {
      // Nothing more can be done here; the clearing goes on.
    }
  }
}

bool ZdFile::IndexFileIsCurrent(int16_t slot, const ZdDataFileState& state) {
  const ZdString name = IndexGetFileName(slot);
  try {
    if (!ZdIOInterface::Exists(name)) return false;
    return JudgeIndexBytes(ReadWholeFile(name), slot, state) == ZdIndexFileVerdict::kCurrent;
  } catch (ZdException&) {
    return false;
  }
}

void ZdFile::ReleaseIndex(int16_t slot, bool save) {
  const auto k = static_cast<size_t>(slot);
  if (save) {
    // Only an index of the data file as it now is, built from the records read afresh (or from its own
    // index file), gets written, and only when its file does not already hold it: an index loaded before
    // another holder changed the records never goes over a newer file.
    const ZdDataFileState state = ZdStateOfDataFile(GetFileName());
    if (!ownChangesPending_ && k < indexStates_.size() && indexStates_[k] == state && k < indexSealable_.size() &&
        indexSealable_[k] && (indexes_[k]->GetIsModified() || !IndexFileIsCurrent(slot, state)))
      SaveIndex(slot, state);
  }
  delete indexes_[k];
  indexes_[k] = nullptr;
}

void ZdFile::LoadIndexes() {
  ZdTraced("LoadIndexes()", kClass, [&] {
    // With every index loaded there is nothing to build or tidy (the first load did that), and the loaded
    // indexes are checked against the data file by the lock or the refresh of each transaction: a
    // transaction does not look for index files again.
    bool allLoaded = true;
    for (int16_t k = 0; k < GetNumFields() && allLoaded; ++k)
      if (FieldAt(k).GetIndexCount() > 0 && !LoadedIndex(k)) allLoaded = false;
    if (allLoaded && !IndexesMayBeStale()) return;
    VerifyIndex(false, nullptr, kIndexVersion);
    for (int16_t k = 0; k < GetNumFields(); ++k)
      if (FieldAt(k).GetIndexCount() > 0) GetIndex(k, false);
  });
}

void ZdFile::ClearIndexes(bool discard) {
  ZdTraced("ClearIndexes()", kClass, [&] {
    // Changes made outside a transaction reach the data file before the indexes that describe them.
    if (!discard) SettleDataChanges();
    for (size_t k = 0; k < indexes_.size(); ++k)
      if (indexes_[k]) ReleaseIndex(static_cast<int16_t>(k), !discard);
    if (discard) DeleteIndexes();
  });
}

void ZdFile::DeleteIndexes() {
  ZdTraced("DeleteIndexes()", kClass, [&] {
    for (size_t k = 0; k < indexes_.size(); ++k) {
      if (indexes_[k]) ReleaseIndex(static_cast<int16_t>(k), false);
      DeleteIndexFile(IndexGetFileName(static_cast<int16_t>(k)));
    }
  });
}

void ZdFile::SetIndexingState(bool enable) {
  ZdTraced("SetIndexingState()", kClass, [&] {
    if (indexingEnabled_ && !enable) ClearIndexes(false);
    indexingEnabled_ = enable;
  });
}

void ZdFile::BuildEmptyIndexes(const ZdFileName* name) {
  ZdTraced("BuildEmptyIndexes()", kClass, [&] {
    const std::string dataName = name ? name->GetFullPath() : GetFileName();
    // The empty indexes describe an empty data file: its state and content as they are now (none while it
    // does not exist yet: such an index is built again at its first use).
    ZdIndexSealFacts facts;
    facts.state = ZdStateOfDataFile(dataName.c_str());
    facts.contentKnown = facts.state.known && GetContentStamp(dataName.c_str(), facts.content);
    facts.checkSumKnown = facts.contentKnown && GetContentCheckSumOf(dataName.c_str(), facts);
    for (int16_t k = 0; k < GetNumFields(); ++k) {
      const ZdField& field = FieldAt(k);
      if (field.GetIndexCount() <= 0 || field.GetIsMapped()) continue;
      std::unique_ptr<ZdIndex> index(GetNewIndex(field.GetType(), static_cast<int16_t>(field.GetLength()), 0));
      const ZdString fileName = IndexFileName(dataName.c_str(), k);
      facts.layout = IndexLayoutOf(k);
      WriteIndexFile(SealedIndexBytes(*index, fileName, kIndexVersion, facts), fileName);
    }
  });
}

void ZdFile::VerifyIndex(bool rebuild, ZdProgressInterface* progress, int16_t version) {
  ZdTraced("VerifyIndex()", kClass, [&] {
    const int16_t count = GetNumFields();
    int16_t wantedTotal = 0;
    for (int16_t j = 0; j < count; ++j)
      if (FieldAt(j).GetIndexCount() != 0) ++wantedTotal;

    bool goOn = true;
    if (progress) {
      progress->SetMinimum(0);
      progress->SetMaximum(wantedTotal);
      ZdProgressActionPrintf(progress, kProgressTextLimit, "Ensuring the existence of secondary indexes for \"%s\"...",
                             GetTableName());
      ZdProgressDetailPrintf(progress, kProgressTextLimit, "0 out of %hd", wantedTotal);
      progress->SetPosition(0);
      goOn = progress->ShouldContinue();
    }

    // Each failure as "field ... (its message)", joined into one sentence; a message's own end (a full
    // stop, a line end, blanks) is left off so that the sentence reads on.
    std::string collected;
    int failures = 0;
    auto collect = [&](const std::string& failure) {
      collected.append(collected.empty() ? "" : "; ").append(failure);
      ++failures;
    };
    auto trimmed = [](const char* text) {
      std::string t = text ? text : "";
      while (!t.empty() && (static_cast<unsigned char>(t.back()) <= ' ' || t.back() == '.')) t.pop_back();
      return t;
    };
    int16_t wantedSeen = 0;
    for (int16_t j = 0; wantedTotal > 0 && j < count && goOn; ++j) {
      ZdField& field = FieldAt(j);
      const bool wanted = field.GetIndexCount() != 0;
      // A loaded index is the one that describes the records; its file is written when it is released.
      if (!(wanted && !rebuild && !field.GetIsMapped() && LoadedIndex(j))) {
        try {
          bool exists = GetIndexExists(j);
          if (exists && rebuild) {
            const ZdString name = IndexGetFileName(j);
            DeleteIndexFile(name);
            exists = ZdIOInterface::Exists(name);
          }
          if (wanted && !exists && !field.GetIsMapped()) {
            ZdProgressInterface* child = progress ? progress->CreateChild() : nullptr;
            try {
              AddIndex(j, 0, 0, nullptr, version, child);
            } catch (ZdException& e) {
              // Another process that opened the table at the same time may have written the index file since
              // it was looked for: an index file that is there now is used (its seal tells whether it fits).
              if (!GetIndexExists(j)) {
                collect(std::string("field \"") + field.GetName() + "\" (" + trimmed(e.GetErrorMessage()) + ")");
                // A write the system refused while a change rebuilds the indexes (Empty) is the change's own:
                // its changes are given up, whatever becomes of this failure.
                if (e.GetIsSystemFailure() && changing_ > 0 && writeLockCount_ > 0) NoteChangesFailed(e.GetErrorMessage());
              }
            }
            if (child) progress->ReleaseChild(child);
          }
          if (exists && !wanted && !field.GetIsMapped()) DeleteIndexFile(IndexGetFileName(j));
        } catch (ZdFieldNotFoundException&) {
          collect("field " + std::to_string(j) + " (it is mapped to a field that does not exist)");
        }
      }
      if (wanted) ++wantedSeen;
      if (progress) {
        progress->SetPosition(wantedSeen);
        goOn = progress->ShouldContinue();
        ZdProgressDetailPrintf(progress, kProgressTextLimit, "%hd out of %hd", wantedSeen, wantedTotal);
      }
    }
    // The collected text holds names and messages from data: it is passed as an argument, never as a format.
    if (!collected.empty())
      ZdGenerateException("Could not build the %s of \"%s\": %s", kClass, failures == 1 ? "index" : "indexes",
                          GetFileName(), collected.c_str());
  });
}

void ZdFile::RemoveIndex(const char* fieldName) {
  ZdTraced("RemoveIndex(char *)", kClass, [&] { RemoveIndex(static_cast<uint16_t>(GetFieldNumber(fieldName))); });
}

void ZdFile::RemoveIndex(uint16_t field) {
  ZdTraced("RemoveIndex(unsigned short)", kClass, [&] {
    DeleteIndexFile(IndexGetFileName(static_cast<int16_t>(field)));
  });
}

// ------------------------------------------------------------------------------------------------- upkeep

// The upkeep keeps the loaded indexes in step. An index that is not loaded has no file either (the change
// deleted it first), so the next use builds it from the records, which then hold the change already.
ZdIndex* ZdFile::LoadedIndex(int16_t field) const {
  const int16_t k = IndexFieldNumber(field);
  return static_cast<size_t>(k) < indexes_.size() ? indexes_[static_cast<size_t>(k)] : nullptr;
}

void ZdFile::IndexInsertRecord(int16_t field, int32_t n, const void* value) {
  if (ZdIndex* index = LoadedIndex(field)) index->InsertRecord(n, value);
}

void ZdFile::IndexDeleteRecord(int16_t field, int32_t n) {
  if (ZdIndex* index = LoadedIndex(field)) index->DeleteRecord(n);
}

void ZdFile::IndexUpdateRecord(int16_t field, int32_t n, const void* value) {
  if (ZdIndex* index = LoadedIndex(field)) index->UpdateRecord(n, value);
}

void ZdFile::DropLoadedIndexes() {
  for (size_t k = 0; k < indexes_.size(); ++k)
    if (indexes_[k]) ReleaseIndex(static_cast<int16_t>(k), false);
}

void ZdFile::DropBlobIndex(int16_t field) {
  // A blob index is kept from the blobs themselves, not from a record's value: it is built afresh when
  // next needed.
  const int16_t k = IndexFieldNumber(field);
  if (static_cast<size_t>(k) < indexes_.size() && indexes_[static_cast<size_t>(k)]) ReleaseIndex(k, false);
  RemoveIndex(static_cast<uint16_t>(k));
}

void ZdFile::InvalidateIndexFiles() {
  ZdTraced("InvalidateIndexFiles()", kClass, [&] {
    applied_ = AppliedChange{};
    if (ownChangesPending_) return;
    // A table without indexes has no index files to keep: its data file is left as the change leaves it.
    bool indexed = false;
    for (int16_t k = 0; k < GetNumFields() && !indexed; ++k) indexed = FieldAt(k).GetIndexCount() > 0;
    if (!indexed) return;
    // The loaded indexes are kept in step with the change: they must describe the records as they are
    // before it, whoever changed them last (under a lock they were checked when it was taken).
    if (IndexesMayBeStale()) RefreshLoadedIndexes();
    for (int16_t k = 0; k < GetNumFields(); ++k)
      if (FieldAt(k).GetIndexCount() > 0) DeleteIndexFile(IndexGetFileName(k));
    ownChangesPending_ = true;
  });
}

const char* ZdFile::FieldValue(const ZdFileRecord& source, int16_t k) { return FieldValue(source, k, FieldAt(k)); }

const char* ZdFile::FieldValue(const ZdFileRecord& source, int16_t k, const ZdField& field) {
  const size_t size = std::max<size_t>(kFieldValueMinimum, field.GetLength() + 1u);
  if (fieldValue_.size() < size) fieldValue_.resize(size);
  char* const text = fieldValue_.data();
  const auto length = static_cast<uint32_t>(fieldValue_.size());
  if (field.GetType() == 'A' && &source.GetFieldArray() == &fields_) {
    // A text of a record of this file: what GetField gives, without looking the field up again.
    text[0] = '\0';
    if (!source.GetIsBlank(k)) source.GetAlpha(k, text, length, true);
  } else {
    source.GetField(k, text, length);
  }
  return text;
}

void ZdFile::UpkeepAdd(int32_t n, ZdFileRecord* record) {
  if (!indexingEnabled_) return;
  ZdFileRecord* source = record ? record : ownRecord_.get();
  WithIndexUpkeep([&] {
    for (int16_t k = 0; k < GetNumFields(); ++k) {
      const ZdField& field = FieldAt(k);
      if (field.GetIndexCount() <= 0) continue;
      if (field.GetType() == 'B') {
        DropBlobIndex(k);
        continue;
      }
      // LoadedIndex(k), without looking the field up again: this runs for every appended record.
      const auto slot = static_cast<size_t>(field.GetIsMapped() ? IndexFieldNumber(k) : k);
      if (ZdIndex* index = slot < indexes_.size() ? indexes_[slot] : nullptr)
        index->InsertRecord(n, FieldValue(*source, k, field));
    }
  });
}

void ZdFile::UpkeepDelete(int32_t n) {
  if (!indexingEnabled_) return;
  WithIndexUpkeep([&] {
    for (int16_t k = 0; k < GetNumFields(); ++k)
      if (FieldAt(k).GetIndexCount() > 0) IndexDeleteRecord(k, n);
  });
}

void ZdFile::UpkeepModify(int32_t n, ZdFileRecord* newRecord) {
  if (!indexingEnabled_) return;
  ZdFileRecord* source = newRecord ? newRecord : ownRecord_.get();
  WithIndexUpkeep([&] {
    for (int16_t k = 0; k < GetNumFields(); ++k) {
      if (FieldAt(k).GetIndexCount() <= 0) continue;
      if (FieldAt(k).GetType() == 'B') {
        DropBlobIndex(k);
      } else if (ZdIndex* index = LoadedIndex(k)) {
        index->UpdateRecord(n, FieldValue(*source, k));
      }
    }
  });
}

void ZdFile::KeepIndexesForAdd(int32_t n, ZdFileRecord* record) {
  UpkeepAdd(n, record);
  applied_ = AppliedChange{0, n, false, GetNumRecords()};
}

void ZdFile::KeepIndexesForRemove(int32_t n) {
  UpkeepDelete(n);
  applied_ = AppliedChange{n, 0, false, GetNumRecords()};
}

void ZdFile::KeepIndexesForUpdate(int32_t k, int32_t m, ZdFileRecord* record) {
  if (m == k) {
    UpkeepModify(k, record);
  } else {
    UpkeepDelete(k);
    UpkeepAdd(m, record);
  }
  applied_ = AppliedChange{k, m, true, GetNumRecords()};
}

bool ZdFile::AppliedAlready(char code, int32_t n) {
  // A caller that keeps the indexes itself after DataAdd, DataRemove or DataUpdate (as it must after the
  // storage slots) repeats a change that the library has applied: its call changes nothing. Any other call
  // ends what is remembered.
  const AppliedChange applied = applied_;
  applied_ = AppliedChange{};
  if (applied.removed == 0 && applied.added == 0) return false;
  if (applied.records != GetNumRecords()) return false;
  switch (code) {
    case 3:  // added
      return applied.removed == 0 && applied.added == n;
    case 2:  // deleted: an update may go on with the add of its record
      if (applied.removed != n) return false;
      if (applied.modified) applied_ = AppliedChange{0, applied.added, false, applied.records};
      return true;
    case 4:  // modified in place
      return applied.modified && applied.removed == n && applied.added == n;
    default:
      return false;
  }
}

void ZdFile::SecondaryIndexAdd(int32_t n, ZdFileRecord* record) {
  ZdTraced("SecondaryIndexAdd()", kClass, [&] {
    if (AppliedAlready(3, n)) return;
    if (transaction_) transaction_->RecordAction(*this, 3, n);
    UpkeepAdd(n, record);
  });
}

void ZdFile::SecondaryIndexDelete(int32_t n) {
  ZdTraced("SecondaryIndexDelete()", kClass, [&] {
    if (AppliedAlready(2, n)) return;
    if (transaction_) transaction_->RecordAction(*this, 2, n);
    UpkeepDelete(n);
  });
}

void ZdFile::SecondaryIndexModify(int32_t n, ZdFileRecord*, ZdFileRecord* newRecord) {
  ZdTraced("SecondaryIndexModify()", kClass, [&] {
    if (AppliedAlready(4, n)) return;
    if (transaction_) transaction_->RecordAction(*this, 4, n);
    UpkeepModify(n, newRecord);
  });
}

// -------------------------------------------------------------------------------------- search and sort

void ZdFile::Search(int16_t field, const void* low, const void* high, ZdSet& out, int16_t, bool alternateOrder) {
  ZdTraced("Search(single)", kClass, [&] {
    if (!indexingEnabled_) ZdGenerateException("Indexing must be enabled to perform a search.", kClass);
    GetIndex(field, false)->Search(low, high, out, alternateOrder);
  });
}

void ZdFile::RefuseSortAgainstKeyOrder(const ZdVector<uint16_t>& keyFields) const {
  // Records in the order of the key fields are in the order of any sort that begins with them all.
  const auto keys = static_cast<size_t>(std::max<int16_t>(primaryKeyFields_, 0));
  bool keyOrder = keys > 0 && keyFields.size() >= keys;
  for (size_t i = 0; keyOrder && i < keys; ++i) keyOrder = keyFields.begin()[static_cast<ptrdiff_t>(i)] == i;
  if (keyOrder) return;
  std::string asked, kept;
  for (const uint16_t field : keyFields) {
    if (!asked.empty()) asked += ", ";
    asked += std::string("\"") + (field < GetNumFields() ? FieldAt(static_cast<int16_t>(field)).GetName() : "?") + "\"";
  }
  for (size_t i = 0; i < keys && i < static_cast<size_t>(GetNumFields()); ++i) {
    if (!kept.empty()) kept += ", ";
    kept += std::string("\"") + FieldAt(static_cast<int16_t>(i)).GetName() + "\"";
  }
  ZdGenerateFileException("Cannot sort \"%s\" by %s: its records stand in the order of its key fields (%s), which "
                          "the table keeps; sort a copy of another type instead",
                          kClass, GetFileName(), GetFileName(), asked.empty() ? "no field" : asked.c_str(),
                          kept.empty() ? "none" : kept.c_str());
}

void ZdFile::Sort(ZdVector<uint16_t>& keyFields, ZdProgressInterface* progress, const char* workFolder,
                  int32_t heapRecords, int32_t cacheBytes, bool rebuildIndexes) {
  ZdTraced("Sort()", kClass, [&] {
    if (cacheBytes < 0) ZdGenerateException("A sort cannot have a cache of %ld bytes", kClass, static_cast<long>(cacheBytes));
    if (GetKeepsKeyOrder()) RefuseSortAgainstKeyOrder(keyFields);
    // The wrapper holds the file (transaction, indexing off, listeners silent) until it goes out of scope.
    ZdSortFileWrapper wrapper(*this, keyFields);
    // Once the sort may have written, records have other numbers than a selection kept from before knows
    // (also when it fails midway): such a selection is refused from then on rather than walked.
    bool renumbered = false;
    try {
      const ZdSortCKey criterion(static_cast<int32_t>(wrapper.GetKeyLength()));
      ZdSort sort(criterion, workFolder, 8, heapRecords, static_cast<uint32_t>(cacheBytes));
      if (progress) ZdProgressDetailPrintf(progress, kProgressTextLimit, "File \"%s\"", GetTableName());
      sort.Sort(wrapper, wrapper, progress);
      NoteRecordsRenumbered();
      renumbered = true;
      if (rebuildIndexes) VerifyIndex(true, progress, kIndexVersion);
    } catch (ZdException& e) {
      // A sort stopped on the way leaves records moved and others not, and one whose indexes could not be
      // built again leaves indexes that do not describe its records: the transaction is given up whole, so
      // the table stays as it was.
      NoteChangesFailed(e.GetErrorMessage());
      if (!renumbered) NoteRecordsRenumbered();
      // What failed may be a run file in the work folder alone: the message says which table's sort it was.
      if (!dynamic_cast<ZdCanceledException*>(&e) && std::strstr(e.GetErrorMessage(), GetFileName()) == nullptr) {
        const std::string front = std::string("The sort of \"") + GetFileName() + "\" failed: ";
        e.AddToErrorMessage(front.c_str(), true);
      }
      throw;
    } catch (...) {
      NoteChangesFailed("the sort failed");
      if (!renumbered) NoteRecordsRenumbered();
      throw;
    }
    // The records written back are committed here: a commit that fails leaves the table as it was and says
    // so (the wrapper would end the transaction without a word).
    wrapper.Commit();
  });
}
