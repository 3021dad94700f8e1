// ZdFile: the model, open and close, file-level operations and the structure file (.zds).
#include "ZdFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <map>
#include <system_error>
#include <tuple>
#include <vector>
#include <utility>

#include "ZdConvert.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdFileType.h"
#include "ZdFormatLibrary.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdPlatform.h"
#include "ZdProgress.h"
#include "ZdStringTokenizer.h"
#include "ZdTableReplacement.h"
#include "ZdTransaction.h"

namespace {
std::string& StructurePasswordKey() {
  // Never destroyed: a file object closed at exit, after every static, may still read a structure.
  static std::string& key = *new std::string;
  return key;
}
}  // namespace

const char* ZdGetStructurePasswordKey() {
  const std::string& key = StructurePasswordKey();
  return key.empty() ? "ZdFilePassKey" : key.c_str();
}

void ZdSetStructurePasswordKey(const char* key) { StructurePasswordKey() = key ? key : ""; }

namespace {
constexpr char kClass[] = "ZdFile";

// When file objects of this process took tables for writing and let them go, for telling a reader who changed
// a table: a change made while no file object of this program had the table open for writing, since the reader
// opened it, was another process's. Each taking and letting go of a table (the identity of its data file) is
// an event of a count kept for the process; a reader notes the count when it opens. The count, not the
// file's identity alone, tells a table removed and made anew from the one this program wrote: a file system
// that keeps no time of making gives the new file the freed inode and the same identity. Kept for the whole
// process (never destroyed: a file object closed at exit, after every static, may look), and free in a child
// process whatever another thread of its parent was doing at the fork.
class WritersOfThisProcess {
public:
  static WritersOfThisProcess& OfThisProcess() {
    static WritersOfThisProcess* const writers = new WritersOfThisProcess;
    return *writers;
  }
  void Took(const ZdFileIdentity& identity) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Table& table = tables_[Key(identity)];
    ++table.holders;
    table.lastEvent = ++events_;
  }
  void LetGo(const ZdFileIdentity& identity) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = tables_.find(Key(identity));
    if (found == tables_.end()) return;
    if (found->second.holders > 0) --found->second.holders;
    found->second.lastEvent = ++events_;
  }
  uint64_t Events() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // Whether a file object of this process has the table open for writing, or took or let it go after the
  // count was events.
  bool HeldSince(const ZdFileIdentity& identity, uint64_t events) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = tables_.find(Key(identity));
    return found != tables_.end() && (found->second.holders > 0 || found->second.lastEvent > events);
  }

private:
  struct Table {
    uint64_t holders = 0;
    uint64_t lastEvent = 0;
  };
  WritersOfThisProcess() {
    ::pthread_atfork([] { OfThisProcess().mutex_.lock(); }, [] { OfThisProcess().mutex_.unlock(); },
                     [] { OfThisProcess().mutex_.unlock(); });
  }
  static std::tuple<uint64_t, uint64_t, int64_t> Key(const ZdFileIdentity& identity) {
    return {identity.device, identity.inode, identity.birth};
  }
  std::mutex mutex_;
  uint64_t events_ = 0;
  std::map<std::tuple<uint64_t, uint64_t, int64_t>, Table> tables_;
};

constexpr char kFileInfo[] = "[FileInfo]";
constexpr char kStructureExtension[] = ".zds";
// Records copied between two looks at the progress object.
constexpr int32_t kCopyProgressInterval = 1000;
constexpr int32_t kProgressTextLimit = 1023;

// The path of a file name with another extension.
std::string WithExtension(const char* name, const char* extension) {
  ZdFileName fileName(name);
  fileName.SetExtension(extension);
  return fileName.GetFullPath();
}

// Writes a new file beside target through write, syncs it and puts it in place of target; when anything
// fails, the new file goes and target is as it was.
void ReplaceWhole(const std::string& target, const std::function<void(ZdIO&)>& write) {
  ZdString temporaryName;
  ZdIOInterface::CreateReplacement(temporaryName, target.c_str());
  try {
    ZdIO temporary(temporaryName.GetCString(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    write(temporary);
    temporary.Sync();
    temporary.Close();
  } catch (...) {
    try {
      ZdIOInterface::Delete(temporaryName.GetCString());
    } catch (...) {
      // The first failure is the one worth reporting.
    }
    throw;
  }
  ZdIOInterface::ReplaceFile(temporaryName.GetCString(), target.c_str());
}

// The library's index files of a table: the files beside it named like it with a field number of at least
// three digits as their extension, that start as index files do. Other files of such names are left alone.
std::vector<std::string> IndexFilesOf(const char* dataFileName) {
  std::vector<std::string> found;
  const ZdFileName name(dataFileName);
  const std::string prefix = std::string(name.GetFileName()) + ".";
  std::string folder = name.GetLocation();
  if (folder.empty()) folder = ".";
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() < prefix.size() + 3 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    if (entry.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    const std::string path = it->path().string();
    if (ZdFile::GetIsIndexFile(path.c_str())) found.push_back(path);
  }
  return found;
}

void DeleteIndexFilesOf(const char* dataFileName) {
  for (const std::string& path : IndexFilesOf(dataFileName)) ZdIOInterface::Delete(path.c_str());
}

// The name of a file without its folder.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The full path of a name, from the root ("." and ".." taken out as written).
std::string AbsolutePathOf(const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  return error ? name : absolute.lexically_normal().string();
}

// Gives a new file the permission bits of the file it will replace.
void KeepPermissions(const std::string& from, const std::string& to) {
  std::error_code error;
  const auto status = std::filesystem::status(from, error);
  if (!error && std::filesystem::exists(status)) std::filesystem::permissions(to, status.permissions(), error);
}

// Copies a file of a table whose lock the caller holds to a new file, on the disk when this returns.
void CopyToNewFile(const std::string& source, const std::string& target) {
  ZdIO from(source.c_str(), ZDIO_OPEN_READ);
  ZdIO copy(target.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
  ZdIOInterface::CopyBlockToFile(from, copy, 0, 0, from.GetLength(), nullptr);
  copy.Sync();
  copy.Close();
  from.Close();
}

void SyncExisting(const std::string& name) {
  if (!ZdIOInterface::Exists(name.c_str())) return;
  ZdIO written(name.c_str(), ZDIO_OPEN_READ);
  written.Sync();
  written.Close();
}

std::string SectionNameOfField(int32_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "Field%d", static_cast<int>(i + 1));
  return name;
}

// Whether a structure gives the byte offset of any of its own fields (a mapped field takes its field's); a
// structure without fields of its own has nothing to lay out.
bool GivesFieldOffsets(ZdIniFile& structure) {
  bool ownFields = false;
  for (int32_t i = 0;; ++i) {
    const std::string sectionName = SectionNameOfField(i);
    if (structure.GetSectionIndex(sectionName.c_str()) < 0) break;
    const ZdIniSection& section = *structure.GetSection(sectionName.c_str());
    if (section.FindKey("MappedTo") >= 0) continue;
    if (section.FindKey("ByteOffset") >= 0) return true;
    ownFields = true;
  }
  return !ownFields;
}

// A 16-bit member read from a structure file; a value outside its range is a damaged file.
int16_t CheckedShort(int32_t value, const char* key, const char* fileName, int32_t minimum) {
  if (value < minimum || value > INT16_MAX)
    ZdGenerateFileException("Invalid value %ld for \"%s\" in the structure of %s", kClass, fileName,
                            static_cast<long>(value), key, fileName);
  return static_cast<int16_t>(value);
}
}  // namespace

ZdFile::ZdFile() = default;

ZdFile::~ZdFile() {
  // Only ZdFile's part is left: nothing may reach the file type's slots from here on.
  baseOnly_ = true;
  CloseForDestruction();
  DeleteFields(fields_);
}

void ZdFile::CloseForDestruction() noexcept {
  if (destroying_) return;
  destroying_ = true;
  try {
    listeners_.FLDestroy(*this);
  } catch (...) {
    // A listener that fails while its file goes away has nobody to report to.
  }
  try {
    Close();
  } catch (...) {
    // Close has released everything it holds even when one of its steps failed.
  }
}

// ------------------------------------------------------------------------------------------------ model

ZdField& ZdFile::FieldAt(int16_t n) const {
  // A move of one pointer, not a copy of an element of any size: the index upkeep looks fields up for
  // every record it keeps.
  return *fields_.GetValue<ZdField*>(n);
}

void ZdFile::DeleteFields(ZdArray& fields) noexcept {
  for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
    ZdField* field = nullptr;
    try {
      fields.GetElement(&field, i + fields.GetFirstIndex());
    } catch (...) {
      continue;
    }
    delete field;
  }
  fields.RemoveAllElements();
}

void ZdFile::ClearStructure() noexcept {
  DeleteFields(fields_);
  userFlagTypes_.clear();
  categories_.clear();
  relateFields_.clear();
}

void ZdFile::SetTitle(const char* title) {
  ZdTraced("SetTitle()", kClass, [&] { title_ = title ? title : ""; });
}

void ZdFile::SetPassword(const char* oldPassword, const char* newPassword) {
  ZdTraced("SetPassword()", kClass, [&] {
    if (password_ != (oldPassword ? oldPassword : ""))
      ZdGenerateException("Invalid password modification attempted.", kClass);
    const char* next = newPassword ? newPassword : "";
    if (password_ == next) return;
    if (ownRecord_ && GetScramblesRecords())
      ZdGenerateFileException("Cannot change the password of \"%s\" while it is open: its records are stored "
                              "scrambled with it; ZdEncrypt rewrites them with a new password, ZdDecrypt plain",
                              kClass, GetFileName(), GetFileName());
    password_ = next;
  });
}

ZdField* ZdFile::FieldGetInfo(int32_t n) const {
  return ZdTraced("FieldGetInfo()", kClass, [&] {
    ZdField* field = nullptr;
    fields_.GetElement(&field, n);
    return field;
  });
}

ZdField* ZdFile::FieldGetInfo(const char* name) const { return FieldGetInfo(GetFieldNumber(name)); }

int16_t ZdFile::GetFieldNumber(const char* name) const {
  return ZdTraced("GetFieldNumber()", "ZdFileRecord", [&]() -> int16_t {
    if (!name) ZdGenerateException("Invalid parameter (null) in GetFieldNumber", kClass);
    const int16_t count = GetNumFields();
    for (int16_t i = 0; i < count; ++i) {
      const char* a = FieldAt(i).GetName();
      const char* b = name;
      // ASCII case folding only, whatever the locale.
      auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
      while (*a && fold(static_cast<unsigned char>(*a)) == fold(static_cast<unsigned char>(*b))) {
        ++a;
        ++b;
      }
      if (*a == '\0' && *b == '\0') return i;
    }
    throw ZdFieldNotFoundException(name);
  });
}

void ZdFile::AddCategory(const char* text) {
  ZdTracedStd("AddCategory()", kClass, [&] { categories_.emplace_back(text ? text : ""); });
}

const char* ZdFile::GetCategory(int16_t k) const {
  return ZdTraced("GetCategory()", kClass, [&] {
    if (k < 0 || static_cast<size_t>(k) >= categories_.size())
      ZdGenerateException("Index %d out of range; array is from %d to %d", kClass, static_cast<int>(k), 0,
                          static_cast<int>(categories_.size()) - 1);
    return categories_[static_cast<size_t>(k)].c_str();
  });
}

void ZdFile::RemoveCategory(int16_t k) {
  ZdTraced("RemoveCategory()", kClass, [&] {
    GetCategory(k);
    categories_.erase(categories_.begin() + k);
    if (categories_.empty()) return;
    for (int16_t i = 0; i < GetNumFields(); ++i) {
      ZdField& field = FieldAt(i);
      if (field.GetCategory() > k)
        field.SetCategory(static_cast<int16_t>(field.GetCategory() - 1));
      else if (field.GetCategory() == k)
        field.SetCategory(0);
    }
  });
}

ZdFormatLib* ZdFile::GetFormatLib() { return owner_ ? owner_->GetFormatLib() : ZdGetCurrentFormatLib(); }

const char* ZdFile::GetDefaultExtension() const { return GetFileType()->GetDefaultExtension(); }

const char* ZdFile::GetDescription() const { return GetFileType()->GetDescription(); }

const char* ZdFile::GetTableName() const { return fileName_.GetFileName(); }

ZdField* ZdFile::GetNewField() { return new ZdField(); }

void ZdFile::OpenBlobFile(const char* name, int32_t flags) {
  ZdTraced("OpenBlobFile()", kClass, [&] {
    if (blobFile_) {
      std::unique_ptr<ZdBlobFile> old = std::move(blobFile_);
      old->Close();
    }
    blobFile_ = std::make_unique<ZdBlobFile>(name, flags);
  });
}

void ZdFile::Create(const char* name, ZdArray&, int16_t, bool) {
  ZdTraced("Create()", kClass, [&] {
    ZdGenerateFileException("This driver can not create a new file.", kClass, name ? name : "");
  });
}

void ZdFile::Empty() {
  ZdTraced("Empty()", kClass, [&] {
    ZdGenerateFileException("Empty function not supported for \"%s\": its file type cannot empty a table; delete "
                            "its records one by one, or create it anew",
                            kClass, GetFileName(), GetFileName());
  });
}

void ZdFile::ZdDecrypt(const char*) {
  ZdTraced("ZdDecrypt()", kClass, [&] {
    ZdGenerateFileException("Cannot decrypt \"%s\": it is a %s, whose records are stored plain; only a "
                            "fixed-width text table scrambles its records with a password", kClass,
                            GetFileName(), GetFileName(), GetDescription());
  });
}

void ZdFile::ZdEncrypt(const char*) {
  ZdTraced("ZdEncrypt()", kClass, [&] {
    ZdGenerateFileException("Cannot encrypt \"%s\": it is a %s, whose records are stored plain; only a "
                            "fixed-width text table scrambles its records with a password", kClass,
                            GetFileName(), GetFileName(), GetDescription());
  });
}
void ZdFile::PackData(ZdProgressInterface*) {}

int32_t ZdFile::DataInsert(int32_t, ZdFileRecord* record) {
  return Changing("DataInsert()", kClass, [&] {
    InvalidateIndexFiles();
    const int32_t n = DataAppend(record);
    KeepIndexesForAdd(n, record);
    return n;
  });
}

// ---------------------------------------------------------------------------------------- open and close

void ZdFile::OpenSetup(const char* name, int32_t openFlags, const char* alternateStructure, ZdIniFile* structure) {
  ZdTraced("OpenSetup()", kClass, [&] {
    if (!name || !*name) ZdGenerateException("No file name given to open", kClass);
    RefuseIfInherited();
    ClearIndexes(false);
    // Close forgets the password; the one given to this open must survive it.
    ZdString password(password_);
    Close();
    password_ = password;
    fileName_.Set(name);
    forkGenerationAtOpen_ = ZdPlatform::WatchForks() + 1;
    forgotten_ = false;
    // Who changes the table from here on is told by what this program's writers do after this count.
    writerEventsAtOpen_ = WritersOfThisProcess::OfThisProcess().Events();
    // A replacement of the table's files that a stopped operation left is finished (or its journal set
    // aside, which the file type's repair report names) before anything of the table is read.
    replacementReport_.clear();
    ZdSettleReplacement(ZdFileName(name).GetFullPath(), &ZdFile::DeleteLeftoverIndexFiles, &replacementReport_);
    // A writer holds the table from here on, before it writes anything (a repair, a truncation).
    openForWriting_ = (openFlags & ZDIO_OPEN_WRITE) != 0;
    // An open that empties the table discards every record: it takes the table alone, as a deletion does
    // (refused while another file object has it open for writing, whose commits it would discard and whose
    // mapped or buffered bytes it would cut away), and shares it with other writers once the file type's open
    // has emptied the file (OpenFinish).
    holdsTableAlone_ = false;
    if (openForWriting_ && (openFlags & ZDIO_OPEN_TRUNCATE)) {
      writerHold_ = HoldTableToEmpty(GetFileName());
      holdsTableAlone_ = writerHold_.IsHeld();
    }
    TakeWriterHold();
    RefuseOtherLinksForWriting();
    categories_.clear();
    ownRecord_.reset();
    oldRecord_.reset();

    if (structure || !alternateStructure || !*alternateStructure) {
      ReadStructure(structure);
    } else {
      if (!ZdIOInterface::Exists(alternateStructure))
        ZdGenerateFileException("Alternate .ZDS file \"%s\" not found", kClass, GetFileName(), alternateStructure);
      ZdIniFile alternate(alternateStructure, true, true, kStructureOpenFlags);
      ReadStructure(&alternate);
    }

    indexes_.assign(static_cast<size_t>(GetNumFields()), nullptr);
    indexStates_.assign(indexes_.size(), ZdDataFileState{});
    indexSealable_.assign(indexes_.size(), false);
    contentStamp_ = ContentStampCache{};
    contentCheckSum_ = ContentStampCache{};
    ownChangesPending_ = false;
    settledAtCommit_ = false;
    applied_ = AppliedChange{};
    if (openFlags & ZDIO_OPEN_TRUNCATE) DeleteIndexes();
    // Index files that writers stopped before putting them in place are removed (a folder this session may
    // not change keeps them).
    RemoveIndexLeftovers();
  });
}

void ZdFile::OpenFinish(const ZdFileStamp& read) {
  ZdTraced("OpenFinish()", kClass, [&] {
    if (holdsTableAlone_) {
      writerHold_.Share();
      holdsTableAlone_ = false;
    }
    TakeWriterHold();
    if (writerHold_.IsHeld()) {
      writerNoted_ = ZdStampOfOpenFile(writerHold_.GetDescriptor()).Identity();
      if (writerNoted_.IsKnown()) WritersOfThisProcess::OfThisProcess().Took(writerNoted_);
    }
    for (int16_t i = 0; i < GetNumFields(); ++i) {
      ZdField& field = FieldAt(i);
      if (!field.GetFile()) field.SetFile(this);
    }
    ownRecord_.reset(GetNewRecord());
    oldRecord_.reset(GetNewRecord());
    // A new open is a commit of its own: nothing kept from an earlier one is read with it.
    ++tableChanges_;
    seenState_ = read.IsKnown() ? ZdStateOfStamp(read) : ZdStateOfDataFile(GetFileName());
    seenUnread_ = false;
    selectionCommit_.reset();
    const int32_t n = GetNumRecords();
    selection_.Reset(n, true);
    systemSet_.Reset(n, true);
    if (n > 0) FirstSelected(ownRecord_.get());
    listeners_.FLOpen(*this);
  });
}

void ZdFile::CheckOtherRecordStructure(const ZdFileRecord& record, const char* className) const {
  // Told by the layout the record was made for, never by its file object's fields, which may be gone by now
  // (closed, or destroyed).
  if (record.GetLayout() != ZdFileRecord::LayoutOf(fields_))
    ZdGenerateFileException("The record is of another structure than the records of \"%s\": it was made for other "
                            "fields (names, types, lengths or places) than the table's",
                            className, GetFileName(), GetFileName());
}

const char* ZdFile::GetOtherChangerText() const {
  constexpr const char* kThisProgram = "another open of it in this program";
  const int own = writerHold_.GetDescriptor();
  const int fd = own != -1 ? own : ZdPlatform::OpenFile(GetFileName(), O_RDONLY | O_CLOEXEC, 0);
  if (fd == -1) return "another process or another open of it in this program";
  // Every file object open for writing holds the writer's byte: one of this program other than this one
  // is found among this process's locks.
  const bool writerHere = ZdPlatform::HolderInThisProcess(fd, true, kWriterByte, 1) != ZdPlatform::LockHolder::None;
  const ZdFileIdentity identity = writerHere ? ZdFileIdentity{} : ZdStampOfOpenFile(fd).Identity();
  if (fd != own) ZdPlatform::CloseFile(fd);
  if (writerHere) return kThisProgram;
  const bool writtenHereSince =
      !identity.IsKnown() || WritersOfThisProcess::OfThisProcess().HeldSince(identity, writerEventsAtOpen_);
  return writtenHereSince ? "another process or another open of it in this program" : "another process";
}

void ZdFile::RaiseInherited() const {
  ZdGenerateFileException("Cannot use \"%s\" here: this process was forked from the one that opened it, and the "
                          "file object is that process's (its transaction, its locks and its writes); a forked "
                          "child opens the table afresh with a file object of its own",
                          kClass, GetFileName(), GetFileName());
}

void ZdFile::KeepUntouchedObject(const void* object) noexcept {
  // Never destroyed, and reachable to the end of the process.
  static std::vector<const void*>* const kept = new std::vector<const void*>;
  try {
    kept->push_back(object);
  } catch (...) {
    // Out of memory: the object is left unreachable, which is no worse.
  }
}

bool ZdFile::ForgetIfInherited() noexcept {
  if (!GetIsInherited()) return false;
  if (forgotten_) return true;
  forgotten_ = true;
  AbandonInherited();
  // Closing the blob file would commit the parent's blob table; ending the transaction or releasing the
  // loaded indexes would commit or write the parent's changes. None of it is acted on.
  KeepUntouched(blobFile_);
  KeepUntouchedObject(transaction_);
  transaction_ = nullptr;
  for (ZdIndex* index : indexes_) KeepUntouchedObject(index);
  indexes_.clear();
  // The writer's hold: the child's copy of its descriptor goes, the parent's hold stays.
  writerHold_.Release();
  return true;
}

void ZdFile::Close() {
  ZdTraced("Close()", kClass, [&] {
    if (ForgetIfInherited()) return;
    // Every step runs even when an earlier one fails, so a failed Close still leaves the file closed;
    // the first failure is passed on at the end.
    std::exception_ptr failure;
    auto attempt = [&](auto&& step) {
      try {
        step();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    };

    attempt([&] {
      if (transaction_) EndTransaction(transaction_);
    });
    if (transaction_) {
      if (transaction_->GetFile() == this) delete transaction_;
      transaction_ = nullptr;
    }
    changesFailed_.clear();
    writingTransaction_ = false;
    transactionEndedBy_.clear();

    attempt([&] { listeners_.FLClose(*this); });
    attempt([&] { ClearIndexes(false); });
    indexes_.clear();
    indexStates_.clear();
    ownChangesPending_ = false;
    settledAtCommit_ = false;
    applied_ = AppliedChange{};

    ClearStructure();
    selectedCount_ = 0;
    positionInSelection_ = 0;
    SetCurrentRecord(0);
    relateFieldCount_ = 0;
    inputLayoutNumber_ = 0;
    writeLockCount_ = 0;
    sharedLockCount_ = 0;
    fileName_.Set("");
    title_.Clear();
    information_.Clear();
    inputLayout_.Clear();
    password_.Clear();

    ownRecord_.reset();
    oldRecord_.reset();
    attempt([&] {
      if (blobFile_) blobFile_->Close();
    });
    blobFile_.reset();
    if (writerNoted_.IsKnown()) WritersOfThisProcess::OfThisProcess().LetGo(writerNoted_);
    writerNoted_ = ZdFileIdentity{};
    writerHold_.Release();
    holdsTableAlone_ = false;
    openForWriting_ = false;
    forkGenerationAtOpen_ = 0;

    if (failure) std::rethrow_exception(failure);
  });
}

// ------------------------------------------------------------------------------------------ file level

void ZdFile::CreateFrom(const char* name, ZdFile& source, ZdProgressInterface* progress) {
  ZdTraced("CreateFrom()", kClass, [&] {
    if (!name || !*name) ZdGenerateException("No file name given to CreateFrom", kClass);
    // The copy is built under the names of new files beside the target and put in place as one set only once
    // it is complete (see ZdTableReplacement.h): a copy that fails, is cancelled or is killed leaves an
    // existing target as it was or the whole copy, and what it made is removed by the next operation.
    const ZdFileName target(name);
    const std::string targetData = target.GetFullPath();
    RefuseSharedStructure(targetData, source);
    // The target's files are replaced: a table another process has open for writing keeps them. (This
    // file lets go of what it has open first, as its open of the copy would.)
    Close();
    TableHold replacing = HoldTable(targetData.c_str(), TableUse::kRemoving, "replace");
    {
      ZdTableReplacement replacement(targetData, &ZdFile::DeleteLeftoverIndexFiles);
      const char* extension = target.GetExtension();
      const std::string temporaryData = replacement.New(extension);
      const std::string builtStructure = replacement.New(kStructureExtension);
      const std::string builtBlobs = replacement.New(".zdb");
      try {
        ZdIniFile structure;
        CreateZDSFrom(structure, source);
        Open(temporaryData.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE, nullptr,
             nullptr, &structure);

        SetIndexingState(false);
        ZdTransaction* transaction = BeginTransaction(true);
        // A source read beside its writer without locks is read again from the start when a commit overtook
        // the copy: the copy starts again as an empty table.
        auto restart = [&] {
          Close();
          std::vector<std::string> names = IndexFilesOf(temporaryData.c_str());
          names.push_back(temporaryData);
          names.push_back(builtBlobs);
          for (const std::string& file : names) ZdIOInterface::Delete(file.c_str());
          Open(temporaryData.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE,
               nullptr, nullptr, &structure);
          SetIndexingState(false);
          transaction = BeginTransaction(true);
        };
        CopiedValues values(*ownRecord_, *source.GetCurrentRecord());
        CopySourceRecords(
            source, name, progress, kClass, kProgressTextLimit, restart,
            [&](int32_t count, const CopyStep& step) {
              for (int32_t i = 1; i <= count; ++i) step(i, i % kCopyProgressInterval == 0 ? i : 0);
            },
            [&](int32_t i) {
              LoadCopiedRecord(*ownRecord_, source, i, values);
              AppendRecord(transaction, ownRecord_.get(), true);
            });
        EndTransaction(transaction);

        // The complete structure, the file type's keys included, naming the target.
        structure.Clear();
        WriteStructure(&structure);
        structure.GetSection(kFileInfo)->SetString("FileName", target.GetNameAndExtension());
        Close();
        {
          ZdIO output(builtStructure.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
          for (int32_t i = 0; i < structure.GetNumSections(); ++i) structure.GetSection(i)->Write(output);
          output.Sync();
          output.Close();
        }
        for (const std::string& file : {temporaryData, builtBlobs}) SyncExisting(file);
        KeepPermissions(targetData, temporaryData);
        KeepPermissions(WithExtension(targetData.c_str(), ".zdb"), builtBlobs);
        KeepPermissions(WithExtension(targetData.c_str(), kStructureExtension), builtStructure);

        // The old table's index files do not index the copy, nor do its journals describe it (applied to the
        // copy, they would change it); the data and blob files go first, the structure last; an old blob file
        // the copy has no use for goes.
        replacement.RemoveIndexFiles();
        for (const std::string& journal : GetJournalNames(targetData.c_str())) replacement.Remove(NameOf(journal));
        replacement.Rename(extension, replacement.Base());
        if (ZdIOInterface::Exists(builtBlobs.c_str()))
          replacement.Rename(".zdb", replacement.Own(".zdb"));
        else
          replacement.Remove(replacement.Own(".zdb"));
        replacement.Rename(kStructureExtension, replacement.Own(kStructureExtension));
        replacement.WriteJournal();
      } catch (...) {
        try {
          Close();
        } catch (...) {
          // The failure that stopped the copy is the one to report.
        }
        // A refusal of the copy's records names the table the copy is made for, not the name the new data file
        // is built under until it is put in place.
        try {
          throw;
        } catch (ZdException& e) {
          std::string message = e.GetErrorMessage();
          bool named = false;
          for (size_t at = 0; !temporaryData.empty() && (at = message.find(temporaryData, at)) != std::string::npos;
               at += targetData.size()) {
            message.replace(at, temporaryData.size(), targetData);
            named = true;
          }
          if (named) e.SetErrorMessage("%s", message.c_str());
          throw;
        }
      }
      replacement.CarryOut();
    }

    replacing.Release();  // this file's open of the copy holds it as any writer does
    Open(targetData.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    SetIndexingState(false);
  });
}

void ZdFile::ReadCopySource(ZdFile& source, const std::function<void()>& restart, const std::function<void()>& read) {
  ZdTraced("ReadCopySource()", kClass, [&] {
    // A cancel by the user is no read that a commit overtook: it leaves the reading at once.
    struct Canceled {};
    std::exception_ptr canceled;
    bool again = false;
    try {
      ReadUnderLock(source, [&] {
        source.ReadAsOneCommit([&] {
          if (again) restart();
          again = true;
          try {
            read();
          } catch (ZdCanceledException&) {
            canceled = std::current_exception();
            throw Canceled{};
          }
        });
      });
    } catch (Canceled&) {
      std::rethrow_exception(canceled);
    }
  });
}

void ZdFile::CopySourceRecords(ZdFile& source, const char* name, ZdProgressInterface* progress, const char* className,
                               int32_t textLimit, const std::function<void()>& restart,
                               const std::function<void(int32_t count, const CopyStep& step)>& order,
                               const std::function<void(int32_t i)>& copy) {
  ReadCopySource(source, restart, [&] {
    const int32_t count = source.GetNumRecords();
    if (progress) {
      progress->SetMinimum(1);
      progress->SetMaximum(count);
      ZdProgressActionPrintf(progress, textLimit, "Copying %d records...", static_cast<int>(count));
      // Long paths are shortened in their folders, so that the line's limit cuts neither file's name.
      std::string from = source.GetTableName(), to = name;
      ZdProgressFitPaths(from, to, textLimit > 5 ? static_cast<size_t>(textLimit) - 5 : 0);
      ZdProgressDetailPrintf(progress, textLimit, "%s --> %s", from.c_str(), to.c_str());
    }
    ZdFileRecord* from = source.GetCurrentRecord();
    order(count, [&](int32_t i, int32_t position) {
      source.GotoRecord(i, from);
      copy(i);
      if (progress && position != 0) {
        if (!progress->ShouldContinue())
          ZdGenerateFileCanceledException("Copying from \"%s\" to \"%s\" canceled by user", className,
                                          source.GetTableName(), name);
        progress->SetPosition(position);
      }
    });
  });
}

void ZdFile::ReadUnderLock(ZdFile& source, const std::function<void()>& read) {
  ZdTraced("ReadUnderLock()", kClass, [&] {
    // A file that holds a lock of its own already reads under it.
    if (source.GetWriteLockCount() > 0 || source.GetSharedLockCount() > 0) return read();
    source.Lock(ZdIOLock::READ);
    try {
      read();
    } catch (...) {
      try {
        source.Unlock(ZdIOLock::READ);
      } catch (...) {
        // The failure of the read is the one to report.
      }
      throw;
    }
    source.Unlock(ZdIOLock::READ);
  });
}

void ZdFile::Copy(const char* target, const char* source, int16_t, bool structure, bool data) {
  ZdTraced("Copy()", kClass, [&] {
    if (!target || !source) ZdGenerateException("Null pointer to filename", kClass);
    const char* extension = GetDefaultExtension();
    const std::string sourceData = WithExtension(source, extension);
    const std::string targetData = WithExtension(target, extension);
    std::error_code error;
    if (std::filesystem::equivalent(sourceData, targetData, error)) return;  // a table is its own copy
    // The copy is of one commit: the source's lock is taken before any byte is read and held over all of
    // its files. What a writer that stopped left half done is settled first (the copy is of a clean table,
    // and no journal is carried to a name it does not name); a writer stopped again before the lock was
    // had leaves another journal, settled in turn.
    // A replacement of either table's files that a stopped operation left is finished first.
    if (data) ZdSettleReplacement(sourceData, &ZdFile::DeleteLeftoverIndexFiles);
    TableHold from;
    for (int attempt = 1;; ++attempt) {
      if (data) {
        // A table whose writer holds it is refused, naming it, while a writer has it open.
        if (GetWriterHoldsTable()) HoldTable(sourceData.c_str(), TableUse::kReading, "copy").Release();
        SettleJournals(sourceData.c_str());
      }
      from = HoldTable(sourceData.c_str(), TableUse::kReading, "copy");
      if (!data || !HasJournal(sourceData.c_str())) break;
      from.Release();
      if (attempt == 3)
        ZdGenerateFileException("Cannot copy \"%s\": writers that stopped keep leaving it half changed", kClass,
                                sourceData.c_str(), sourceData.c_str());
    }
    // The target's files are replaced: a table another process has open for writing keeps them.
    const TableHold to = data ? HoldTable(targetData.c_str(), TableUse::kRemoving, "replace") : TableHold();
    CopyTableFiles(target, source, structure, data);
  });
}

void ZdFile::CopyTableFiles(const char* target, const char* source, bool structure, bool data) {
  ZdTraced("CopyTableFiles()", kClass, [&] {
    if (!data) {
      if (structure)
        ZdIOInterface::Copy(WithExtension(target, kStructureExtension).c_str(),
                            WithExtension(source, kStructureExtension).c_str(), nullptr);
      return;
    }
    const char* extension = GetDefaultExtension();
    const std::string targetData = WithExtension(target, extension);
    // The source's files are copied to new files beside the target, which then take the place of the
    // target's as one set (see ZdTableReplacement.h): a copy killed at any point leaves the old table or the
    // new one. The data file first, the structure last; a blob or companion file the source has none of
    // goes, as do the target's journals and index files, which describe the data file replaced.
    {
      ZdTableReplacement replacement(targetData, &ZdFile::DeleteLeftoverIndexFiles);
      std::vector<std::pair<const char*, bool>> files{{extension, true}};  // extension, required
      for (const char* companion : GetCompanionExtensions()) files.emplace_back(companion, false);
      files.emplace_back(".zdb", false);
      if (structure) files.emplace_back(kStructureExtension, true);
      std::vector<bool> built;
      for (const auto& [fileExtension, required] : files) {
        const std::string from = WithExtension(source, fileExtension);
        const bool there = required || ZdIOInterface::Exists(from.c_str());
        // Opened only now, under the caller's lock: nothing of it was read before.
        if (there) {
          const std::string made = replacement.New(fileExtension);
          CopyToNewFile(from, made);
          KeepPermissions(WithExtension(targetData.c_str(), fileExtension), made);
        }
        built.push_back(there);
      }
      replacement.RemoveIndexFiles();
      for (const std::string& journal : GetJournalNames(targetData.c_str())) replacement.Remove(NameOf(journal));
      for (size_t i = 0; i < files.size(); ++i) {
        const std::string own = i == 0 ? replacement.Base() : replacement.Own(files[i].first);
        if (built[i])
          replacement.Rename(files[i].first, own);
        else
          replacement.Remove(own);
      }
      replacement.WriteJournal();
      replacement.CarryOut();
    }
    CopyIndexes(target, source);
  });
}

void ZdFile::Rename(const char* newName, const char* oldName, const char* password) {
  ZdTraced("Rename()", kClass, [&] {
    if (!newName || !oldName) ZdGenerateException("Null pointer to filename", kClass);
    if (password && *password) ZdGenerateFileException("ZdFile's Rename can not handle passwords", kClass, oldName);
    const std::string oldData = WithExtension(oldName, GetDefaultExtension());
    // A replacement of either table's files that a stopped operation left is finished, and what a writer
    // that stopped left half done is settled under the old name, where its journals name the table; then
    // the table's lock is held while its files move.
    ZdSettleReplacement(WithExtension(newName, GetDefaultExtension()), &ZdFile::DeleteLeftoverIndexFiles);
    ZdSettleReplacement(oldData, &ZdFile::DeleteLeftoverIndexFiles);
    SettleJournals(oldData.c_str());
    const TableHold hold = HoldTable(oldData.c_str(), TableUse::kRemoving, "rename");
    RenameTableFiles(newName, oldName);
  });
}

void ZdFile::RenameTableFiles(const char* newName, const char* oldName) {
  ZdTraced("RenameTableFiles()", kClass, [&] {
    // The data, structure, blob and companion files move together. A rename replaces an existing file
    // silently, so a table of the new name is refused before anything moves.
    std::vector<const char*> extensions{GetDefaultExtension(), kStructureExtension, ".zdb"};
    for (const char* companion : GetCompanionExtensions()) extensions.push_back(companion);
    for (const char* extension : extensions) {
      const std::string target = WithExtension(newName, extension);
      if (ZdIOInterface::Exists(target.c_str()))
        ZdGenerateFileException("Cannot rename to \"%s\": the file already exists", kClass, target.c_str(),
                                target.c_str());
    }
    const std::string oldData = AbsolutePathOf(WithExtension(oldName, extensions[0]));
    const std::string newData = AbsolutePathOf(WithExtension(newName, extensions[0]));
    // Journals left under the new name are of no data file there is.
    DeleteJournals(newData.c_str());
    // The data and structure files are the table: without them there is nothing to rename.
    for (const char* extension : {extensions[0], extensions[1]}) {
      const std::string from = WithExtension(oldData.c_str(), extension);
      if (!ZdIOInterface::Exists(from.c_str()))
        ZdGenerateFileException("Cannot rename \"%s\": the file does not exist", kClass, from.c_str(), from.c_str());
    }
    struct stat oldFolder {}, newFolder {};
    const bool oneFileSystem =
        ::stat(std::filesystem::path(oldData).parent_path().c_str(), &oldFolder) == 0 &&
        ::stat(std::filesystem::path(newData).parent_path().c_str(), &newFolder) == 0 &&
        oldFolder.st_dev == newFolder.st_dev;
    if (oneFileSystem) {
      // The files move as one set (see ZdTableReplacement.h): a journal beside each name lists the moves,
      // so that a rename killed at any point is finished by the next open or operation under either name.
      ZdTableReplacement replacement(oldData, &ZdFile::DeleteLeftoverIndexFiles);
      // Index files are rebuilt under the new name when next needed; stale ones of either name would be
      // read as if they indexed the renamed table.
      replacement.RemoveIndexFiles();
      for (const char* extension : extensions) {
        const std::string from = WithExtension(oldData.c_str(), extension);
        // A table without blob fields has no blob file.
        if (ZdIOInterface::Exists(from.c_str()))
          replacement.Move(from, WithExtension(newData.c_str(), extension), newData);
      }
      replacement.WriteJournal();
      replacement.CarryOut();
    } else {
      // Into another file system, each file is copied and the old one removed, one after another: what
      // moved is moved back when one fails.
      std::vector<std::pair<std::string, std::string>> moved;
      try {
        for (const char* extension : extensions) {
          const std::string from = WithExtension(oldName, extension);
          const std::string to = WithExtension(newName, extension);
          if (!ZdIOInterface::Exists(from.c_str())) continue;
          ZdIOInterface::Rename(to.c_str(), from.c_str());
          moved.emplace_back(from, to);
        }
      } catch (...) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
          try {
            ZdIOInterface::Rename(it->first.c_str(), it->second.c_str());
          } catch (...) {
            // The failure that stopped the rename is the one to report.
          }
        }
        throw;
      }
      DeleteIndexFilesOf(oldName);
      DeleteIndexFilesOf(newName);
    }
    // The commit mark of the old name marks no table now (the renamed one's starts afresh: a reader of it
    // opens it anew).
    ZdIOInterface::Delete(ZdCommitMarkName(oldData.c_str()).c_str());
  });
}

void ZdFile::DeleteFile(const char* name, int16_t, bool structure, bool data) {
  ZdTraced("DeleteFile()", kClass, [&] {
    if (!name) ZdGenerateException("Null pointer to filename", kClass);
    const std::string dataPath = WithExtension(name, GetDefaultExtension());
    // A replacement that a stopped operation left would otherwise put its files in place after the delete.
    if (data) ZdSettleReplacement(dataPath, &ZdFile::DeleteLeftoverIndexFiles);
    const TableHold hold = HoldTable(dataPath.c_str(), TableUse::kRemoving, "delete");
    DeleteTableFiles(name, structure, data);
  });
}

void ZdFile::DeleteTableFiles(const char* name, bool structure, bool data) {
  ZdTraced("DeleteTableFiles()", kClass, [&] {
    const std::string structurePath = WithExtension(name, kStructureExtension);
    if (!data) {
      if (structure) ZdIOInterface::Delete(structurePath.c_str());
      return;
    }
    const std::string dataPath = AbsolutePathOf(WithExtension(name, GetDefaultExtension()));
    // The journals and the blob and companion files go before the data file (the structure last), and the
    // index files with them, so a later table of the name never reads them.
    std::vector<std::string> files;
    for (const std::string& journal : GetJournalNames(dataPath.c_str())) files.push_back(journal);
    files.push_back(WithExtension(dataPath.c_str(), ".zdb"));
    for (const char* companion : GetCompanionExtensions()) files.push_back(WithExtension(dataPath.c_str(), companion));
    files.push_back(dataPath);
    if (structure) files.push_back(AbsolutePathOf(structurePath));
    bool any = false;
    for (const std::string& file : files) any = any || ZdIOInterface::Exists(file.c_str());
    if (!any || NameOf(dataPath).find_first_of("\t\n") != std::string::npos) {
      // Nothing of the table to remove but index files, or a name no journal can hold: the files go one by
      // one, the data file and the structure last.
      DeleteIndexFilesOf(dataPath.c_str());
      for (const std::string& file : files) ZdIOInterface::Delete(file.c_str());
      return;
    }
    // The files go as one set (see ZdTableReplacement.h): a journal lists the removals, so that a delete
    // killed at any point leaves the table whole (killed before the journal) or is finished by the next
    // open or operation of the name, Create included: the table is gone, with nothing of it left.
    ZdTableReplacement removal(dataPath, &ZdFile::DeleteLeftoverIndexFiles);
    removal.RemoveIndexFiles();
    for (const std::string& file : files) removal.Discard(NameOf(file));
    removal.WriteJournal();
    removal.CarryOut();
  });
}

void ZdFile::SettleReplacementOf(const char* dataPath) {
  ZdTraced("SettleReplacementOf()", kClass, [&] {
    ZdSettleReplacement(ZdFileName(dataPath).GetFullPath(), &ZdFile::DeleteLeftoverIndexFiles);
  });
}

bool ZdFile::HasJournal(const char* dataPath) const {
  for (const std::string& journal : GetJournalNames(dataPath))
    if (JournalHoldsChange(journal, dataPath)) return true;
  return false;
}

bool ZdFile::JournalHoldsChange(const std::string& journal, const char*) const {
  return ZdIOInterface::GetFileSize(journal.c_str()) > 0;
}

void ZdFile::SettleJournals(const char*) {}

std::vector<std::string> ZdFile::GetJournalNames(const char*) const { return {}; }

void ZdFile::DeleteJournals(const char* dataPath) {
  for (const std::string& journal : GetJournalNames(dataPath)) ZdIOInterface::Delete(journal.c_str());
}

void ZdFile::RefuseSharedStructure(const std::string& targetData, const ZdFile& source) const {
  const std::string structure = WithExtension(targetData.c_str(), kStructureExtension);
  if (!ZdIOInterface::Exists(structure.c_str())) return;
  std::string owner;
  const std::string sourceData = ZdFileName(source.GetFileName()).GetFullPath();
  if (!sourceData.empty() && sourceData != targetData &&
      WithExtension(sourceData.c_str(), kStructureExtension) == structure) {
    owner = sourceData;
  } else {
    // The data file the structure names, when that is another file there is.
    std::string named;
    try {
      ZdIniFile ini(structure.c_str(), true, false, kStructureOpenFlags);
      if (const ZdIniSection* info = ini.GetSection(kFileInfo)) named = info->GetString("FileName", "");
    } catch (const ZdException&) {
      // A structure that cannot be read names nothing.
    }
    if (!named.empty() && named.find('/') == std::string::npos) {
      const std::string path = std::string(ZdFileName(targetData.c_str()).GetLocation()) + named;
      if (path != targetData && ZdIOInterface::Exists(path.c_str())) owner = path;
    }
  }
  if (!owner.empty())
    ZdGenerateFileException("Cannot copy into \"%s\": its structure file \"%s\" is that of \"%s\", which the copy "
                            "would change; give the copy another name",
                            kClass, targetData.c_str(), targetData.c_str(), structure.c_str(), owner.c_str());
}

// ----------------------------------------------------------------------------------------- structure file

std::unique_ptr<ZdIniFile> ZdFile::GetIniFile(const char* dataFileName) {
  return ZdTraced("GetIniFile()", kClass, [&] {
    if (!dataFileName) ZdGenerateException("Null pointer to filename", kClass);
    // Names are matched exactly as given: "FOODS.ZDS" does not describe "foods.csv".
    ZdFileName name(dataFileName);
    name.SetExtension(kStructureExtension);
    std::string path = name.GetFullPath();
    if (!ZdIOInterface::Exists(path.c_str())) {
      name.SetFileName("default");
      path = name.GetFullPath();
      if (!ZdIOInterface::Exists(path.c_str()))
        ZdGenerateFileException("Unable to open .ZDS for %s", kClass, dataFileName, dataFileName);
    }
    return std::make_unique<ZdIniFile>(path.c_str(), true, true, kStructureOpenFlags);
  });
}

void ZdFile::ReadStructure(ZdIniFile* structure) {
  ZdTraced("ReadStructure", kClass, [&] {
    std::unique_ptr<ZdIniFile> own;
    if (!structure) {
      own = GetIniFile(GetFileName());
      structure = own.get();
    }
    const std::string fileName = GetFileName();
    ZdIniSection& info = *structure->GetSection(kFileInfo);

    title_ = info.GetString("Title", fileName.c_str());
    information_ = info.GetString("Information", "");
    inputLayout_ = info.GetString("InputLayout", "");
    inputLayoutNumber_ =
        CheckedShort(info.GetInt("InputLayoutNumber", 0), "InputLayoutNumber", fileName.c_str(), INT16_MIN);
    primaryKeyFields_ = CheckedShort(info.GetInt("PrimaryKeyFields", 0), "PrimaryKeyFields", fileName.c_str(), 0);
    relateFieldCount_ =
        CheckedShort(info.GetInt("Number of Relate Fields", 0), "Number of Relate Fields", fileName.c_str(), 0);
    relateFields_.clear();
    for (int16_t i = 0; i < relateFieldCount_; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Relate Field%d", static_cast<int>(i));
      relateFields_.emplace_back(info.GetString(key, ""));
    }

    const std::string hex = info.GetString("Password", "");
    // A table whose structure holds no password has plain records: a password given to its open is not
    // kept (it would scramble what is written and garble what is read).
    if (hex.empty()) password_.Clear();
    if (!hex.empty()) {
      const size_t length = hex.size() / 2;
      if (hex.size() % 2 != 0 || length >= UINT16_MAX)
        ZdGenerateFileException("The password kept in the structure of \"%s\" is damaged", kClass, fileName.c_str(),
                                fileName.c_str());
      std::string stored(length + 1, '\0');
      try {
        info.GetBinaryString("Password", stored.data(), static_cast<uint16_t>(length + 1), '\0');
      } catch (ZdException&) {
        ZdGenerateFileException("The password kept in the structure of \"%s\" is damaged", kClass, fileName.c_str(),
                                fileName.c_str());
      }
      ZdDecryptRecord(stored.data(), static_cast<uint16_t>(length), ZdGetStructurePasswordKey());
      if (length != password_.GetLength() || std::memcmp(stored.data(), password_.GetCString(), length) != 0)
        ZdGenerateFileException("Invalid password for \"%s\"", kClass, fileName.c_str(), fileName.c_str());
    }

    for (int32_t k = 1;; ++k) {
      char key[32];
      std::snprintf(key, sizeof key, "Category%d", static_cast<int>(k));
      const char* category = info.GetString(key, "");
      if (!*category) break;
      categories_.emplace_back(category);
    }

    ReadUserFlags(info, true);
    ReadFieldArray(*structure, fields_, &userFlagTypes_);
    fieldOffsetsGiven_ = GivesFieldOffsets(*structure);
  });
}

void ZdFile::ReadUserFlags(const ZdIniSection& section, bool clear) {
  ZdTraced("ReadUserFlags()", kClass, [&] {
    const int32_t count = section.GetInt("UserFlagCount", 0);
    if (clear) userFlagTypes_.clear();
    const ZdFlagTypeList* builtIn = ZdGetFlagTypeList();
    // The file's own flags fill each field's file flag word from bit 0 upward, in declaration order.
    int32_t shift = 0;
    for (int32_t i = 1; i <= count; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "UserFlag%d", static_cast<int>(i));
      const std::string value = section.GetString(key, "");
      ZdStringTokenizer tokens(value.c_str(), ";", "\"");
      if (tokens.GetTokenCount() != 4) ZdGenerateException("Bad UserFlag string \"%s\"", kClass, value.c_str());
      const std::string name = tokens.GetToken(0)->GetCString();
      const std::string description = tokens.GetToken(1)->GetCString();
      uint32_t flagValue = 0;
      int32_t bits = 0;
      try {
        ZdString number(*tokens.GetToken(2));
        ZdConvertValue(flagValue, number.Deblank().GetCString(), true);
        number = *tokens.GetToken(3);
        ZdConvertValue(bits, number.Deblank().GetCString(), true);
      } catch (ZdMalformedDataException&) {
        ZdGenerateException("Bad UserFlag string \"%s\"", kClass, value.c_str());
      }
      if (bits < 0) ZdGenerateException("Bad UserFlag string \"%s\"", kClass, value.c_str());

      // A flag of the built-in list's name keeps the built-in meaning and takes no bits.
      if (builtIn && ZdFindFlagType(*builtIn, name.c_str())) continue;
      if (shift + bits > 32) ZdGenerateFileException("Too many unknown flags", kClass, GetFileName());
      const uint32_t mask = static_cast<uint32_t>(static_cast<uint64_t>(flagValue) << shift);
      auto flag = std::make_unique<ZdFlagType>(name.c_str(), description.c_str(), mask, false);
      userFlagTypes_.push_back(flag.get());
      flag.release();
      shift += bits;
    }
  });
}

void ZdFile::WriteUserFlags(ZdIniSection& section) {
  ZdTraced("WriteUserFlags()", kClass, [&] {
    section.AddLine("UserFlagCount", "0");
    int16_t k = 1;
    ZdString line;
    auto write = [&](const ZdFlagType& flag) {
      line.Clear();
      line.AppendFormat("UserFlag%hd=%s;\"%s\";%u;%u", k, flag.GetName(), flag.GetDescription(),
                        static_cast<unsigned>(flag.BitsToValue(flag.GetMask())),
                        static_cast<unsigned>(flag.GetBitCount()));
      section.AddLine(line.GetCString());
      ++k;
    };
    if (const ZdFlagTypeList* builtIn = ZdGetFlagTypeList())
      for (const ZdFlagType* flag : *builtIn)
        if (!flag->GetIsBuiltIn()) write(*flag);
    for (const ZdFlagType* flag : userFlagTypes_) write(*flag);
    section.SetInt("UserFlagCount", k - 1);
  });
}

ZdIniSection* ZdFile::FindFieldByName(ZdIniFile& structure, const char* name, int16_t* number) {
  return ZdTraced("FindFieldByName()", kClass, [&]() -> ZdIniSection* {
    if (!name) return nullptr;
    for (int32_t i = 0; i < INT16_MAX; ++i) {
      const std::string sectionName = SectionNameOfField(i);
      if (structure.GetSectionIndex(sectionName.c_str()) < 0) return nullptr;
      ZdIniSection* section = structure.GetSection(sectionName.c_str());
      if (std::strcmp(section->GetString("FieldName", ""), name) == 0) {
        if (number) *number = static_cast<int16_t>(i);
        return section;
      }
    }
    return nullptr;
  });
}

void ZdFile::ReadFieldArray(ZdIniFile& structure, ZdArray& fields, const ZdFileFlagTypes* userFlagTypes) {
  ZdTraced("ReadFieldArray()", kClass, [&] {
    const ZdFileFlagTypes* flagTypes = userFlagTypes ? userFlagTypes : &userFlagTypes_;
    for (int32_t i = 0;; ++i) {
      const std::string sectionName = SectionNameOfField(i);
      if (structure.GetSectionIndex(sectionName.c_str()) < 0) break;
      if (i >= INT16_MAX) ZdGenerateException("Too many fields in the structure of %s", kClass, GetFileName());
      ZdIniSection* own = structure.GetSection(sectionName.c_str());

      ZdField* field = GetNewField();
      try {
        fields.AddElement(&field, fields.GetFirstIndex() - 1);
      } catch (...) {
        delete field;
        throw;
      }

      ZdIniSection* source = own;
      int16_t number = static_cast<int16_t>(i);
      const bool mapped = own->FindKey("MappedTo") >= 0;
      if (mapped) {
        const std::string mappedTo = own->GetString("MappedTo", "");
        source = FindFieldByName(structure, mappedTo.c_str(), &number);
        if (!source) {
          const std::string name = own->GetString("FieldName", "");
          ZdGenerateException("Field \"%s\" is mapped to \"%s\", which is not a field of the structure", kClass,
                              name.c_str(), mappedTo.c_str());
        }
      }
      field->Read(number, *source, flagTypes);
      // Primary key fields are always indexed.
      if (i < primaryKeyFields_ && field->GetIndexCount() == 0) field->SetIndexCount(1);
      if (mapped) field->ReadMappedField(static_cast<int16_t>(i), *own);
    }
  });
}

void ZdFile::WriteFieldArray(const ZdArray& fields, ZdIniFile& structure, const ZdFileFlagTypes* userFlagTypes) {
  ZdTraced("WriteFieldArray()", kClass, [&] {
    const ZdFileFlagTypes* flagTypes = userFlagTypes ? userFlagTypes : &userFlagTypes_;
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = nullptr;
      fields.GetElement(&field, i + fields.GetFirstIndex());
      field->Write(*structure.GetSection(SectionNameOfField(i).c_str()), flagTypes);
    }
  });
}

void ZdFile::WriteStructure(ZdIniFile* structure) {
  ZdTraced("WriteStructure", kClass, [&] {
    // Without a structure given, the new one is built in memory and only then replaces the file's .zds,
    // so the data file never stands without a readable structure.
    std::unique_ptr<ZdIniFile> own;
    ZdIniFile* target = structure;
    if (!target) {
      own = std::make_unique<ZdIniFile>();
      target = own.get();
    }

    ZdIniSection& info = *target->AddSection(kFileInfo);
    info.SetString("FileName", fileName_.GetNameAndExtension());
    info.SetString("Title", title_.GetCString());
    info.SetString("Information", information_.GetCString());
    info.SetString("InputLayout", inputLayout_.GetCString());
    info.SetInt("InputLayoutNumber", inputLayoutNumber_);
    info.SetInt("PrimaryKeyFields", primaryKeyFields_);

    const uint32_t length = password_.GetLength();
    if (length > 0) {
      if (length >= UINT16_MAX) ZdGenerateException("Password is too long", kClass);
      std::string scrambled(password_.GetCString(), length);
      ZdEncryptRecord(scrambled.data(), static_cast<uint16_t>(length), ZdGetStructurePasswordKey());
      info.SetBinaryString("Password", scrambled.data(), length);
    }

    for (size_t k = 0; k < categories_.size(); ++k) {
      char key[32];
      std::snprintf(key, sizeof key, "Category%d", static_cast<int>(k + 1));
      info.SetString(key, categories_[k].c_str());
    }

    WriteUserFlags(info);
    WriteFieldArray(fields_, *target, &userFlagTypes_);

    if (own)
      SaveStructureFile(*own);
    else if (target->GetFileName())
      target->Write(true, kStructureOpenFlags);
  });
}

void ZdFile::WithStructureOf(const char* name, const ZdArray& fields, int16_t primaryKeyFields,
                             const std::function<void()>& body) {
  ZdTraced("WithStructureOf()", kClass, [&] {
    // The copies are made before anything changes; the swaps and the ones that undo them cannot fail.
    ZdFileName standInName(name);
    ZdArray standInFields(fields);
    int16_t standInKeys = primaryKeyFields;
    auto exchange = [&]() noexcept {
      fileName_.Swap(standInName);
      fields_.Swap(standInFields);
      std::swap(primaryKeyFields_, standInKeys);
    };
    exchange();
    try {
      body();
    } catch (...) {
      exchange();
      throw;
    }
    exchange();
  });
}

void ZdFile::SaveStructureFile(ZdIniFile& structure) {
  ReplaceWhole(WithExtension(GetFileName(), kStructureExtension), [&](ZdIO& temporary) {
    for (int32_t i = 0; i < structure.GetNumSections(); ++i) structure.GetSection(i)->Write(temporary);
  });
}

void ZdFile::ReadStructureWith(ZdIniFile* structure,
                               const std::function<void(ZdIniFile& structure, const ZdIniSection& info)>& typeKeys) {
  std::unique_ptr<ZdIniFile> own;
  if (!structure) {
    own = GetIniFile(GetFileName());
    structure = own.get();
  }
  ZdFile::ReadStructure(structure);
  typeKeys(*structure, *structure->GetSection(kFileInfo));
}

void ZdFile::WriteStructureWith(ZdIniFile* structure,
                                const std::function<void(ZdIniFile& structure, ZdIniSection& info)>& typeKeys) {
  // Without a structure given, the new one is built in memory and replaces the table's .zds only when it is
  // complete.
  ZdIniFile own;
  ZdIniFile* target = structure ? structure : &own;
  ZdFile::WriteStructure(target);
  typeKeys(*target, *target->GetSection(kFileInfo));
  if (!structure)
    SaveStructureFile(own);
  else if (const char* name = structure->GetFileName(); name && *name)
    structure->Write(true, kStructureOpenFlags);
}

void ZdFile::DeleteLeftoverIndexFiles(const char* dataPath) {
  ZdTraced("DeleteLeftoverIndexFiles()", kClass, [&] { DeleteIndexFilesOf(dataPath); });
}

void ZdFile::SaveNewStructure(const char* dataPath, const ZdArray& fields, int16_t primaryKeyFields,
                              bool buildIndexes, int32_t recordLength,
                              const std::function<void(ZdIniSection& info)>& typeKeys) {
  ZdIniFile structure;
  DeleteLeftoverIndexFiles(dataPath);
  WithStructureOf(dataPath, fields, primaryKeyFields, [&] {
    if (buildIndexes) BuildEmptyIndexes(nullptr);
    ZdFile::WriteStructure(&structure);
    ZdIniSection& info = *structure.GetSection(kFileInfo);
    info.SetInt("NumberOfFields", fields.GetNumElements());
    info.SetInt("RecordLength", recordLength);
    typeKeys(info);
    SaveStructureFile(structure);
  });
}

// ------------------------------------------------------------------------------------- values of a copy

namespace {
// Texts a message shows of a value: its first bytes, "..." after a longer one.
constexpr size_t kShownTextLength = 40;

std::string ShownText(const char* text, size_t length) {
  // Built in place, in one allocation: no temporary whose buffer a concatenation copies again.
  std::string shown;
  shown.reserve(kShownTextLength + 3);
  shown.append(text, std::min(length, kShownTextLength));
  if (length > kShownTextLength) shown.append("...", 3);
  return shown;
}

// A number as a message shows it: the 15 significant digits a double keeps of any decimal text.
std::string ShownNumber(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// The value of a number field by its own type (a copy may keep an integer as a number of another type).
double NumberOf(const ZdFileRecord& record, int16_t n, char letter) {
  switch (letter) {
    case 'I': return record.GetLong(n);
    case 'W': return record.GetUnsignedLong(n);
    case 'S': return record.GetShort(n);
    case 'U': return record.GetUnsignedShort(n);
    default: return record.GetNumber(n);
  }
}

// Two numbers are one value when they are equal, or equal to the 15 significant digits a double keeps of
// any decimal text: a sum such as 0.1 + 0.2 is the 0.3 that a field of two decimals holds.
bool SameNumber(double a, double b) { return a == b || ShownNumber(a) == ShownNumber(b); }

// Field n's text as a copy takes it (the blanks after it pad a fixed-width field and are no part of it):
// its length, the text at the start of buffer.
size_t TextOf(const ZdFileRecord& record, int16_t n, std::vector<char>& buffer) {
  record.GetAlpha(n, buffer.data(), static_cast<uint32_t>(buffer.size()), false);
  buffer.back() = '\0';
  size_t length = std::strlen(buffer.data());
  while (length > 0 && ZdIsTrimmedByte(buffer[length - 1])) --length;
  return length;
}
}  // namespace

ZdFile::CopiedValues::CopiedValues(const ZdFileRecord& copy, const ZdFileRecord& source) {
  size_t width = 256;
  for (int16_t n = 0; n < copy.GetNumFields(); ++n) {
    const char letter = copy.GetFieldType(n);
    fields_.push_back(Field{letter, source.GetFieldType(n), std::strchr("N$IWSU", letter) != nullptr});
    width = std::max<size_t>({width, static_cast<size_t>(copy.GetFieldInfo(n).GetLength()) + 1,
                              static_cast<size_t>(source.GetFieldInfo(n).GetLength()) + 1});
  }
  first_.resize(width);
  second_.resize(width);
}

void ZdFile::CopiedValues::Check(const ZdFileRecord& copy, const ZdFileRecord& source) {
  for (int16_t n = 0; n < static_cast<int16_t>(fields_.size()); ++n) {
    const Field& field = fields_[static_cast<size_t>(n)];
    try {
      // A blank is kept as the copy's type keeps one. A blank number is no zero: a type that holds none for
      // it (compressed binary keeps 0) refuses it; any other blank reads back as an empty value.
      if (source.GetIsBlank(n)) {
        if (field.number && !copy.GetIsBlank(n))
          ZdGenerateException("the copy would keep a blank number as %s", kClass,
                              ShownNumber(NumberOf(copy, n, field.letter)).c_str());
        continue;
      }
      if (source.GetIsCut(n)) {
        const size_t length = TextOf(source, n, first_);
        ZdGenerateException("the value \"%s...\" is longer than the %d characters its field holds; the copy would "
                            "keep only those",
                            kClass, ShownText(first_.data(), std::min(length, kShownTextLength)).c_str(),
                            static_cast<int>(source.GetFieldInfo(n).GetLength()));
      }
      if (field.number) {
        const double from = NumberOf(source, n, field.sourceLetter);
        const double kept = NumberOf(copy, n, field.letter);
        if (!SameNumber(from, kept))
          ZdGenerateException("the copy would keep the number %s as %s", kClass, ShownNumber(from).c_str(),
                              ShownNumber(kept).c_str());
        continue;
      }
      switch (field.letter) {
        case 'A': {
          const size_t fromLength = TextOf(source, n, first_);
          const size_t keptLength = TextOf(copy, n, second_);
          if (fromLength != keptLength || std::memcmp(first_.data(), second_.data(), fromLength) != 0)
            ZdGenerateException("the copy would keep the text \"%s\" (%d characters) as \"%s\"", kClass,
                                ShownText(first_.data(), fromLength).c_str(), static_cast<int>(fromLength),
                                ShownText(second_.data(), keptLength).c_str());
          break;
        }
        case 'D': {
          ZdDate from;
          ZdDate kept;
          source.GetDate(n, from);
          copy.GetDate(n, kept);
          if (std::strcmp(from.GetString(), kept.GetString()) != 0)
            ZdGenerateException("the copy would keep the date %s as %s", kClass, from.GetString(), kept.GetString());
          break;
        }
        case 'T': {
          ZdTime from;
          ZdTime kept;
          source.GetTime(n, from);
          copy.GetTime(n, kept);
          if (std::strcmp(from.GetString(), kept.GetString()) != 0)
            ZdGenerateException("the copy would keep the time %s as %s", kClass, from.GetString(), kept.GetString());
          break;
        }
        case '@': {
          ZdTimestamp from;
          ZdTimestamp kept;
          source.GetTimestamp(n, from);
          copy.GetTimestamp(n, kept);
          char fromDigits[18];
          char keptDigits[18];
          from.CopyToString(fromDigits);
          kept.CopyToString(keptDigits);
          if (std::strcmp(fromDigits, keptDigits) != 0)
            ZdGenerateException("the copy would keep the timestamp %s as %s", kClass, fromDigits, keptDigits);
          break;
        }
        case 'L':
          if (source.GetBoolean(n) != copy.GetBoolean(n))
            ZdGenerateException("the copy would not keep the value %s", kClass, source.GetBoolean(n) ? "true" : "false");
          break;
        case 'Y':
          // Each record fills its field's length of bytes and the rest stays 0, so bytes the copy does not
          // keep differ.
          std::fill(first_.begin(), first_.end(), '\0');
          std::fill(second_.begin(), second_.end(), '\0');
          source.GetBinary(n, first_.data());
          copy.GetBinary(n, second_.data());
          if (first_ != second_) ZdGenerateException("the copy would not keep every byte of the value", kClass);
          break;
        default:
          break;  // a blob is copied whole
      }
    } catch (ZdException& e) {
      e.AddToErrorMessage((std::string("Field \"") + copy.GetFieldInfo(n).GetName() + "\": ").c_str(), true);
      throw;
    }
  }
}

void ZdFile::LoadCopiedRecord(ZdFileRecord& own, ZdFile& source, int32_t n, CopiedValues& values) {
  try {
    const ZdFileRecord& from = *source.GetCurrentRecord();
    own.LoadFromFields(from);
    values.Check(own, from);
  } catch (ZdException& e) {
    // A value this file type cannot hold: the user learns which record of which file holds it.
    char where[64];
    std::snprintf(where, sizeof where, "Record %d of \"", static_cast<int>(n));
    e.AddToErrorMessage((std::string(where) + source.GetFileName() + "\": ").c_str(), true);
    throw;
  }
}

void ZdFile::CreateZDSFrom(ZdIniFile& structure, ZdFile& source) {
  ZdTraced("CreateZDSFrom()", kClass, [&] {
    source.WriteStructure(&structure);
    ZdArray fields(static_cast<int16_t>(sizeof(ZdField*)));
    try {
      ReadFieldArray(structure, fields, &source.userFlagTypes_);
      // The source's sections are in its own file type's form (a compressed binary number is "Type=3" of 4
      // bytes); its fields tell what values they hold.
      for (int32_t i = 0; i < fields.GetNumElements() && i < source.GetNumFields(); ++i) {
        ZdField* field = nullptr;
        fields.GetElement(&field, i + fields.GetFirstIndex());
        source.DescribeCopiedField(static_cast<int16_t>(i), *field);
      }
      PackFields(fields);
      WriteFieldArray(fields, structure, &source.userFlagTypes_);
      // The record of the new layout, not the source's.
      structure.GetSection(kFileInfo)->SetInt("RecordLength", ZdFileRecord::CalculateRecordLength(fields, 0));
    } catch (...) {
      DeleteFields(fields);
      throw;
    }
    DeleteFields(fields);
  });
}
