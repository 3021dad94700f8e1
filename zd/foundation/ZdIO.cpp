#include "ZdIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZdAlloc.h"
#include "ZdException.h"
#include "ZdFileIdentity.h"
#include "ZdPlatform.h"
#include "ZdProgress.h"

namespace {

constexpr uint64_t kOffsetLimit = 0x100000000ULL;  // explicit offsets are stored as 32 bits by callers
constexpr int32_t kCopyPiece = 8192;
// The longest detail text of a copy's progress line.
constexpr int32_t kCopyDetailLimit = 256;

uint32_t& CapabilityWord() {
  static uint32_t word = 0;
  return word;
}

// The descriptor's open mode for a set of open flags. Text mode is not translated: every file is binary.
// The append flag is not passed to the system (positioned writes would ignore their offset); the stream
// starts at the end instead.
int TranslateOpenFlags(int32_t flags) {
  if ((flags & (ZDIO_OPEN_READ | ZDIO_OPEN_WRITE)) == 0) ZdGenerateException("Invalid file flags", "ZdIO");
  if ((flags & ZDIO_OPEN_WRITE) == 0) return O_RDONLY;
  int mode = O_RDWR;
  if (flags & ZDIO_OPEN_CREATE) mode |= O_CREAT;
  if (flags & ZDIO_OPEN_TRUNCATE) mode |= O_TRUNC;
  return mode;
}

std::string OpenFailureReason(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "No such file or directory.";
    case EMFILE:
    case ENFILE:
      return "Too many open files.";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return "Permission denied.";
    case EINVAL:
      return "Invalid access code.";
    default:
      // A full disk, a quota, an I/O error...: the system's own words.
      return ZdSystemErrorText(error) + ".";
  }
}

[[noreturn]] void RaiseOpenFailure(const char* operation, const char* fileName, int error) {
  std::string message = "Error in ";
  message += operation;
  message += " file '";
  message += fileName;
  message += "'.  ";
  message += OpenFailureReason(error);
  ZdFileOpenFailedException refused(message.c_str());
  refused.NoteSystemFailure();
  throw refused;
}

// Opens a descriptor for the flags; directories are refused as Windows refuses them. -1 with errno.
int OpenDescriptor(const char* fileName, int32_t flags) {
  int fd = ZdPlatform::OpenFile(fileName, TranslateOpenFlags(flags), 0666);
  if (fd != -1 && ZdPlatform::IsDirectory(fd)) {
    ZdPlatform::CloseFile(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Raises the message built by the caller followed by the system's text for error.
[[noreturn]] void RaiseWithSystemText(int error, const std::string& message, const char* className) {
  errno = error;
  ZdGenerateOSException("%s", false, className, message.c_str());
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdIOSystem

void ZdIOSystem::SetOSCapabilities() {
  // Every supported system has shared and exclusive byte-range locks (the extended path).
  ZdTraced("SetOSCapabilities()", "ZdIOSystem", [] { CapabilityWord() = 7; });
}

uint32_t ZdIOSystem::GetOSCapabilities() noexcept { return CapabilityWord(); }

// ---------------------------------------------------------------------------------------------------
// ZdIOInterface: the lock table

ZdIOInterface::ZdIOInterface() = default;

ZdIOInterface::~ZdIOInterface() { DropLocks(); }

ZdString& ZdIOInterface::GetName(ZdString& name) const {
  name = GetFileName();
  return name;
}

void ZdIOInterface::SetBaseLock(ZdIOLock* lock) {
  ZdLock guard(mutex_);
  baseLock_.reset(lock);
}

void ZdIOInterface::DropLocks() noexcept {
  ZdLock guard(mutex_);
  locks_.clear();
  baseLock_.reset();
}

size_t ZdIOInterface::GetLockCount() const {
  ZdLock guard(mutex_);
  return locks_.size();
}

void ZdIOInterface::RaiseWithFileName(ZdException& e) const {
  std::string message = e.GetErrorMessage();
  // The locks name the file they hold as the system resolves it (a folder reached through a link, followed):
  // where that is the file this stream's name resolves to, the message names it by that name instead, as the
  // person who opened it knows it.
  const char* given = GetFileName();
  const auto* fileError = dynamic_cast<const ZdFileException*>(&e);
  if (fileError && given && *given && *fileError->GetFileName() &&
      std::strcmp(fileError->GetFileName(), given) != 0 && ZdResolvedFileName(given) == fileError->GetFileName()) {
    const std::string resolved = std::string("\"") + fileError->GetFileName() + "\"";
    const std::string named = std::string("\"") + given + "\"";
    for (size_t at = 0; (at = message.find(resolved, at)) != std::string::npos; at += named.size())
      message.replace(at, resolved.size(), named);
  }
  // A message that names the file already is not given its name twice.
  if (given && *given && message.find(std::string("\"") + given + "\"") != std::string::npos)
    e.SetErrorMessage("%s", message.c_str());
  else
    e.SetErrorMessage("%s (%s)", message.c_str(), given);
  throw;
}

namespace {

bool RangeBefore(const std::unique_ptr<ZdIOLock>& entry, const ZdIOLock& key) {
  if (entry->GetOffset() != key.GetOffset()) return entry->GetOffset() < key.GetOffset();
  return entry->GetLength() < key.GetLength();
}

bool SameRange(const ZdIOLock& a, uint64_t offset, uint64_t length) {
  return a.GetOffset() == offset && a.GetLength() == length;
}

}  // namespace

size_t ZdIOInterface::FindOrInsertLock(int32_t type, uint64_t offset, uint64_t length) {
  if (!baseLock_) ZdGenerateException("Base lock not setup", "ZdIOInterface");
  baseLock_->Reset(type, offset, length);
  auto it = std::lower_bound(locks_.begin(), locks_.end(), *baseLock_, RangeBefore);
  if (it == locks_.end() || !SameRange(**it, offset, length)) {
    it = locks_.insert(it, std::unique_ptr<ZdIOLock>(baseLock_->Clone()));
  } else if ((*it)->GetType() != type) {
    ZdGenerateException("Could not establish a %s lock of length %llu at offset %llu; %s lock already held!",
                        "ZdIOInterface", ZdIOLock::TypeName(type), static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(offset), ZdIOLock::TypeName((*it)->GetType()));
  }
  return static_cast<size_t>(it - locks_.begin());
}

// An entry whose lock was refused holds nothing; left in the table it would block the other lock type.
void ZdIOInterface::EraseIfUnused(size_t index) noexcept {
  if (index < locks_.size() && locks_[index]->GetUseCount() == 0) locks_.erase(locks_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ZdIOInterface::Lock(int32_t type, uint64_t offset, uint64_t length) {
  ZdTraced("Lock()", "ZdIOInterface", [&] {
    try {
      ZdLock guard(mutex_);
      size_t index = FindOrInsertLock(type, offset, length);
      try {
        locks_[index]->Lock();
      } catch (...) {
        EraseIfUnused(index);
        throw;
      }
    } catch (ZdException& e) {
      RaiseWithFileName(e);
    }
  });
}

bool ZdIOInterface::TryLock(int32_t type, uint64_t offset, uint64_t length) {
  return ZdTraced("TryLock()", "ZdIOInterface", [&] {
    try {
      ZdLock guard(mutex_);
      size_t index = FindOrInsertLock(type, offset, length);
      bool held;
      try {
        held = locks_[index]->TryLock();
      } catch (...) {
        EraseIfUnused(index);
        throw;
      }
      if (!held) EraseIfUnused(index);
      return held;
    } catch (ZdException& e) {
      RaiseWithFileName(e);
    }
  });
}

bool ZdIOInterface::UnLock(int32_t type, uint64_t offset, uint64_t length) {
  return ZdTraced("UnLock()", "ZdIOInterface", [&] {
    try {
      ZdLock guard(mutex_);
      if (!baseLock_) ZdGenerateException("Base lock not setup", "ZdIOInterface");
      baseLock_->Reset(type, offset, length);
      auto it = std::lower_bound(locks_.begin(), locks_.end(), *baseLock_, RangeBefore);
      if (it == locks_.end() || !SameRange(**it, offset, length)) return true;
      if (!(*it)->Unlock()) return false;
      locks_.erase(it);
      return true;
    } catch (ZdException& e) {
      RaiseWithFileName(e);
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdIOInterface: whole-file operations

bool ZdIOInterface::Exists(const char* fileName) {
  return fileName != nullptr && ::access(fileName, F_OK) == 0;
}

int64_t ZdIOInterface::GetFileSize(const char* fileName) {
  struct stat st;
  if (fileName == nullptr || ::stat(fileName, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool ZdIOInterface::CanOpen(const char* fileName, int32_t flags) {
  if (fileName == nullptr) return false;
  int fd = OpenDescriptor(fileName, flags);
  if (fd == -1) return false;
  ZdPlatform::CloseFile(fd);
  return true;
}

void ZdIOInterface::Create(const char* fileName) {
  ZdTraced("Create()", "ZdIOInterface", [&] {
    ZdIO file(fileName, ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    file.Close();
  });
}

void ZdIOInterface::Delete(const char* fileName) {
  ZdTraced("Delete()", "ZdIOInterface", [&] {
    if (fileName == nullptr) ZdGenerateException("Null pointer to filename", "ZdIO");
    const int removed = ::unlink(fileName);
    int error = errno;
    ZdPlatform::LetGoOfTemp(fileName);
    if (removed == 0) return;
    // Already gone (another process may have removed it, and even made it anew since): nothing to delete.
    if (error == ENOENT) return;
    if (Exists(fileName)) RaiseOpenFailure("deleting", fileName, error);
  });
}

void ZdIOInterface::Rename(const char* newName, const char* oldName) {
  ZdTraced("Rename()", "ZdIOInterface", [&] {
    if (newName == nullptr || oldName == nullptr) ZdGenerateException("Null pointer to filename", "ZdIO");
    if (::rename(oldName, newName) == 0) return;
    Copy(newName, oldName, nullptr);
    Delete(oldName);
  });
}

namespace {

// The copy loop shared by CopyBlockToFile and Copy; targetName is the name shown to the user (Copy
// writes a temporary file but reports the file it replaces).
void CopyPieces(ZdIOInterface& source, ZdIOInterface& target, int64_t targetOffset, int64_t sourceOffset,
                int64_t length, ZdProgressInterface* progress, const char* targetName) {
  source.Flush();
  if (length < 0) length = 0;
  char piece[kCopyPiece];
  const int64_t pieces = length / kCopyPiece + 1;
  source.Seek(sourceOffset, 0);
  target.Seek(targetOffset, 0);
  if (progress != nullptr) {
    ZdProgressActionPrintf(progress, 256, "Copying files...");
    // Long paths are shortened in their folders, so that the line's limit cuts neither file's name.
    std::string from = source.GetFileName(), to = targetName;
    ZdProgressFitPaths(from, to, static_cast<size_t>(kCopyDetailLimit) - std::strlen("\"\" --> \"\""));
    ZdProgressDetailPrintf(progress, kCopyDetailLimit, "\"%s\" --> \"%s\"", from.c_str(), to.c_str());
    progress->SetMinimum(0);
    progress->SetMaximum(static_cast<int32_t>(std::min<int64_t>(pieces, INT32_MAX)));
  }
  int64_t remaining = length;
  for (int64_t i = 0; i < pieces; ++i) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kCopyPiece, remaining));
    if (n > 0) {
      // Required: a source shorter than announced must not leave stale buffer bytes in the target.
      source.Read(piece, n, true);
      target.Write(piece, n);
      remaining -= n;
    }
    if (progress != nullptr) {
      progress->SetPosition(static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX)));
      if (!progress->ShouldContinue())
        ZdGenerateIOCanceledException("Block copy canceled; %lld bytes remained to be copied", "ZdIOInterface",
                                      static_cast<long long>(remaining));
    }
  }
  if (progress != nullptr) progress->SetPosition(static_cast<int32_t>(std::min<int64_t>(pieces, INT32_MAX)));
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void ZdIOInterface::CopyBlockToFile(ZdIOInterface& source, ZdIOInterface& target, int64_t targetOffset,
                                    int64_t sourceOffset, int64_t length, ZdProgressInterface* progress) {
  ZdTraced("CopyBlockToFile()", "ZdIOInterface", [&] {
    CopyPieces(source, target, targetOffset, sourceOffset, length, progress, target.GetFileName());
  });
}

void ZdIOInterface::Copy(const char* targetName, const char* sourceName, ZdProgressInterface* progress) {
  ZdTraced("Copy()", "ZdIOInterface", [&] {
    if (targetName == nullptr || sourceName == nullptr) ZdGenerateException("Null pointer to filename", "ZdIO");
    const bool targetExisted = Exists(targetName);
    ZdIO source(sourceName, ZDIO_OPEN_READ | ZDIO_SHARE_READ | ZDIO_SHARE_WRITE);
    // A file copied onto itself is already its copy (and its two locks would wait for each other).
    if (targetExisted && SameFile(targetName, sourceName)) return;
    ZdIO target(targetName, ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_SHARE_READ | ZDIO_SHARE_WRITE);
    std::string temporaryName;
    try {
      source.Lock(ZdIOLock::READ, 0, 0);
      target.Lock(ZdIOLock::WRITE, 0, 0);
      const std::string realTarget = ZdPlatform::ReplacementTarget(targetName);
      // The target is replaced whole or not at all: the copy goes to a new file beside it, which is renamed
      // over it once complete. A folder that takes no new file is refused rather than written in place, as
      // a write that failed halfway (a full disk, a size limit) would leave the target cut short.
      int fd = ZdPlatform::MakeTempBeside(realTarget, temporaryName);
      if (fd == -1) {
        const int error = errno;
        RaiseWithSystemText(error,
                            Format("Could not create a new file in the folder of \"%s\", so it cannot be replaced "
                                   "safely -- ",
                                   targetName),
                            "ZdIO");
      }
      ZdPlatform::CloseFile(fd);
      ZdIO copy(temporaryName.c_str(), ZDIO_OPEN_WRITE);
      try {
        errno = 0;
        CopyPieces(source, copy, 0, 0, source.GetLength(), progress, targetName);
        copy.Sync();
        copy.Close();
      } catch (ZdIOCanceledException&) {
        throw;
      } catch (ZdException& e) {
        // A write to the new file (a full disk, a size limit) is reported under the target's name: the
        // new file is an unseen detail that is gone when the copy fails.
        const int error = errno;
        if (std::strstr(e.GetErrorMessage(), temporaryName.c_str()) == nullptr) throw;
        std::string message = Format("Could not write the new contents of \"%s\" -- ", targetName);
        message += error != 0 ? ZdPlatform::ErrorText(error) : std::string("Unknown error.");
        e.SetErrorMessage("%s", message.c_str());
        throw;
      }
      if (ZdPlatform::ReplaceWith(temporaryName, realTarget) != 0) {
        const int renameError = errno;
        RaiseWithSystemText(renameError, Format("Could not replace \"%s\" -- ", targetName), "ZdIO");
      }
    } catch (...) {
      if (!temporaryName.empty()) ZdPlatform::RemoveFile(temporaryName);
      if (!targetExisted) ::unlink(targetName);
      throw;
    }
    target.UnLock(ZdIOLock::WRITE, 0, 0);
    source.UnLock(ZdIOLock::READ, 0, 0);
  });
}

const char* ZdIOInterface::GetTempFileName(ZdString& result, const char* directory, const char* prefix) {
  return ZdTraced("GetTempFileName", "ZdIOInterface", [&] {
    std::string folder = directory != nullptr && *directory != '\0' ? directory : ZdPlatform::TempFolder();
    std::string name;
    if (ZdPlatform::MakeTempFile(folder, prefix != nullptr ? prefix : "", name) != 0) {
      const int error = errno;
      ZdGenerateException("Could not make a temporary file in the folder \"%s\" -- %s", "ZdIO", folder.c_str(),
                          ZdPlatform::ErrorText(error).c_str());
    }
    result = name.c_str();
    return result.GetCString();
  });
}

const char* ZdIOInterface::CreateReplacement(ZdString& result, const char* targetName) {
  return ZdTraced("CreateReplacement()", "ZdIOInterface", [&] {
    if (targetName == nullptr) ZdGenerateException("Null pointer to filename", "ZdIO");
    std::string name;
    int fd = ZdPlatform::MakeTempBeside(ZdPlatform::ReplacementTarget(targetName), name);
    if (fd == -1) {
      const int error = errno;
      RaiseWithSystemText(error, Format("Could not create a temporary file beside \"%s\" -- ", targetName), "ZdIO");
    }
    ZdPlatform::CloseFile(fd);
    result = name.c_str();
    return result.GetCString();
  });
}

void ZdIOInterface::ReplaceFile(const char* temporaryName, const char* targetName) {
  ZdTraced("ReplaceFile()", "ZdIOInterface", [&] {
    if (temporaryName == nullptr || targetName == nullptr) ZdGenerateException("Null pointer to filename", "ZdIO");
    if (ZdPlatform::ReplaceWith(temporaryName, ZdPlatform::ReplacementTarget(targetName)) != 0) {
      int error = errno;
      ::unlink(temporaryName);
      RaiseWithSystemText(error, Format("Could not replace \"%s\" -- ", targetName), "ZdIO");
    }
  });
}

void ZdIOInterface::CopyBlock(int64_t destinationOffset, int64_t sourceOffset, int64_t length) {
  ZdTraced("CopyBlock()", "ZdIOInterface", [&] {
    if (destinationOffset == sourceOffset || length <= 0) return;
    Flush();
    char piece[kCopyPiece];
    const bool backwards = sourceOffset < destinationOffset;
    int64_t source = backwards ? sourceOffset + length : sourceOffset;
    int64_t destination = backwards ? destinationOffset + length : destinationOffset;
    for (int64_t remaining = length; remaining > 0;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(kCopyPiece, remaining));
      if (backwards) {
        source -= n;
        destination -= n;
      }
      Seek(source, 0);
      Read(piece, n, true);
      Seek(destination, 0);
      Write(piece, n);
      if (!backwards) {
        source += n;
        destination += n;
      }
      remaining -= n;
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdIO

void ZdIO::BufferDeleter::operator()(char* block) const noexcept { ZdFree(block); }

ZdIO::ZdIO() : buffer_(static_cast<char*>(ZdAlloc(DEFAULT_BUFFER_SIZE))) {}

ZdIO::ZdIO(const char* fileName, int32_t flags) : ZdIO() {
  ZdTraced("Constructor(char * sFile...)", "ZdIO", [&] {
    try {
      Open(fileName, flags);
    } catch (...) {
      CloseDescriptorNoThrow();
      throw;
    }
  });
}

ZdIO::ZdIO(const ZdIO& other) : ZdIO() {
  ZdTraced("Copy constructor()", "ZdIO", [&] {
    try {
      Copy(other);
    } catch (...) {
      CloseDescriptorNoThrow();
      throw;
    }
  });
}

void ZdIO::Copy(const ZdIO& other) {
  ZdTraced("Copy()", "ZdIO", [&] {
    Close();
    SetBufferSize(other.bufferSize_);
    if (!other.name_.empty()) {
      const std::string name = other.name_;
      Open(name.c_str(), other.flags_ & ~(ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE));
      Seek(other.GetPosition(), 0);
    }
  });
}

ZdIO::~ZdIO() {
  try {
    Close();
  } catch (...) {
  }
  CloseDescriptorNoThrow();
}

void ZdIO::CloseDescriptorNoThrow() noexcept {
  GiveBackReserve();
  DropLocks();
  ZdPlatform::CloseFile(fd_);
  fd_ = -1;
  user_ = 0;
  identity_ = {};
  clean_ = true;
  bufferOffset_ = 0;
  bufferPosition_ = 0;
  validBytes_ = 0;
}

namespace {

// The lock of a disk stream: once the system grants it, the stream's buffer (read before, perhaps before
// another holder's last write) is let go, so that what the stream reads under the lock is the file as it
// is under the lock. Bytes of the stream's own not yet written go to the file first.
class StreamLock : public ZdOSLock {
public:
  StreamLock(ZdIO& stream, int fd, int32_t type, uint64_t offset, uint64_t length)
      : ZdOSLock(fd, type, offset, length), stream_(stream) {}
  StreamLock(const StreamLock& other) = default;

  void TrueLock() override {
    ZdOSLock::TrueLock();
    ReadAnew();
  }
  bool TrueTryLock() override {
    if (!ZdOSLock::TrueTryLock()) return false;
    ReadAnew();
    return true;
  }
  ZdIOLock* Clone() const override { return new StreamLock(*this); }

private:
  void ReadAnew() {
    try {
      stream_.DropBuffer(true);
    } catch (...) {
      // The lock is not kept when the stream cannot write back what it holds: the failure is the caller's.
      try {
        ZdOSLock::TrueUnlock();
      } catch (...) {
        // The failed write is the one to report.
      }
      throw;
    }
  }

  ZdIO& stream_;
};

}  // namespace

ZdIOLock* ZdIO::CreateLock(int32_t type, uint64_t offset, uint64_t length) {
  return new StreamLock(*this, fd_, type, offset, length);
}

ZdIOInterface* ZdIO::Clone() const { return new ZdIO(*this); }

ZdIOInterface* ZdIO::CreateNew(const char* fileName, int32_t flags) { return new ZdIO(fileName, flags); }

void ZdIO::MarkModified(int32_t from, int32_t to) {
  if (clean_) {
    dirtyFrom_ = from;
    dirtyTo_ = to;
  } else {
    dirtyFrom_ = std::min(dirtyFrom_, from);
    dirtyTo_ = std::max(dirtyTo_, to);
  }
  clean_ = false;
}

void ZdIO::WriteBack() {
  if (clean_) return;
  if (beforeWriteBack_) beforeWriteBack_();
  // Only the bytes changed since the buffer was filled go back: a record rewritten in a large buffer is a
  // write of the record.
  const int32_t count = dirtyTo_ - dirtyFrom_;
  const int64_t offset = bufferOffset_ + dirtyFrom_;
  if (beforeChange_) beforeChange_(offset, offset + count, buffer_.get() + dirtyFrom_);
  const int64_t written = ZdPlatform::WriteAt(fd_, buffer_.get() + dirtyFrom_, static_cast<size_t>(count), offset);
  // The system's reason follows ("No space left on device", "File too large").
  const int error = errno;
  if (written < 0)
    RaiseWithSystemText(error,
                        Format("Unable to write %ld bytes at offset %lld of file \"%s\" -- ", static_cast<long>(count),
                               static_cast<long long>(offset), name_.c_str()),
                        "ZdIO");
  if (written < count)
    RaiseWithSystemText(error,
                        Format("Only able to write %d bytes of %ld bytes at offset %lld of file \"%s\" -- ",
                               static_cast<int>(written), static_cast<long>(count), static_cast<long long>(offset),
                               name_.c_str()),
                        "ZdIO");
  clean_ = true;
}

void ZdIO::Fill(int64_t offset) {
  bufferOffset_ = offset;
  bufferPosition_ = 0;
  validBytes_ = 0;
  const int64_t got = ZdPlatform::ReadAt(fd_, buffer_.get(), static_cast<size_t>(bufferSize_), offset);
  if (got < 0)
    ZdGenerateException("Unable to read %ld bytes at offset %lld of file \"%s\"", "ZdIO",
                        static_cast<long>(bufferSize_), static_cast<long long>(offset), name_.c_str());
  validBytes_ = static_cast<int32_t>(got);
}

void ZdIO::EmptyBufferAt(int64_t offset) {
  clean_ = true;
  bufferOffset_ = offset;
  bufferPosition_ = 0;
  validBytes_ = 0;
}

void ZdIO::Open(const char* fileName, int32_t flags) {
  ZdTraced("Open", "ZdIO", [&] {
    if (fileName == nullptr) ZdGenerateException("Null pointer to filename", "ZdIO");
    TranslateOpenFlags(flags);
    const std::string name = fileName;  // the name may be our own, which Close empties
    Close();
    flags_ = flags;
    name_ = name;
    fd_ = OpenDescriptor(name_.c_str(), flags);
    if (fd_ == -1) RaiseOpenFailure("opening", name_.c_str(), errno);
    int64_t start = 0;
    if ((flags & ZDIO_OPEN_APPEND) && (flags & ZDIO_OPEN_WRITE)) start = std::max<int64_t>(ZdPlatform::FileSize(fd_), 0);
    if (!buffer_) buffer_.reset(static_cast<char*>(ZdAlloc(bufferSize_)));
    SetBaseLock(CreateLock(ZdIOLock::READ, 0, 0));
    EmptyBufferAt(start);
    // The thread that opens the file is the first to use it (and to let go of what it locks).
    NoteUse();
  });
}

void ZdIO::Close() {
  ZdTraced("Close()", "ZdIO", [&] {
    // Unwritten bytes reach the file before its locks go, so the next holder of a lock sees them. In a forked
    // child a stream its parent opened writes nothing: its bytes and locks are the parent's.
    if (fd_ != -1 && !ZdPlatform::IsInherited(fd_)) WriteBack();
    CloseDescriptorNoThrow();
    name_.clear();
  });
}

int32_t ZdIO::Read(void* buffer, int32_t count, bool mustRead) {
  return ZdTraced("Read", "ZdIO", [&] {
    if ((flags_ & ZDIO_OPEN_READ) == 0) ZdGenerateException("Attempt to read from a write-only file", "ZdIO");
    if (fd_ == -1) ZdGenerateException("Attempt to read from an unopened file", "ZdIO");
    NoteUse();
    auto* out = static_cast<char*>(buffer);
    int32_t remaining = count > 0 ? count : 0;
    while (remaining > 0) {
      if (bufferPosition_ >= validBytes_) {
        // The buffer is used up: the next one starts at the stream's position.
        const int64_t position = GetPosition();
        WriteBack();
        Fill(position);
        if (validBytes_ == 0) break;
      }
      const int32_t n = std::min(remaining, validBytes_ - bufferPosition_);
      std::memcpy(out, buffer_.get() + bufferPosition_, static_cast<size_t>(n));
      bufferPosition_ += n;
      out += n;
      remaining -= n;
    }
    if (remaining > 0 && mustRead)
      ZdGenerateException("Unable to perform a required read at offset %lld of \"%s\"", "ZdIO",
                          static_cast<long long>(GetPosition()), name_.c_str());
    return (count > 0 ? count : 0) - remaining;
  });
}

void ZdIO::Write(const void* buffer, int32_t count) {
  // A piece that fits in the buffer where it stands, written by the thread that used the stream last (a
  // record after another): copied in as below, with nothing to write back, read, ask or claim, so nothing
  // that can fail.
  if (count > 0 && (flags_ & ZDIO_OPEN_WRITE) != 0 && fd_ != -1 && user_ == ZdPlatform::ThisThreadSerial() &&
      bufferPosition_ <= validBytes_ && count < bufferSize_ - bufferPosition_) {
    MarkModified(bufferPosition_, bufferPosition_ + count);
    std::memcpy(buffer_.get() + bufferPosition_, buffer, static_cast<size_t>(count));
    bufferPosition_ += count;
    validBytes_ = std::max(validBytes_, bufferPosition_);
    return;
  }
  WriteThroughBuffer(buffer, count);
}

void ZdIO::WriteThroughBuffer(const void* buffer, int32_t count) {
  ZdTraced("Write()", "ZdIO", [&] {
    if ((flags_ & ZDIO_OPEN_WRITE) == 0) ZdGenerateException("Attempt to write to a read-only file", "ZdIO");
    if (fd_ == -1) ZdGenerateException("Attempt to write to an unopened file", "ZdIO");
    NoteUse();
    const auto* in = static_cast<const char*>(buffer);
    if (count >= bufferSize_) {
      // A piece at least as large as the buffer goes to the file at once, after the buffer's unwritten
      // bytes: the same bytes in the same places, without passing through the buffer. The buffer then
      // holds what follows in the file, as after a buffer written full.
      const int64_t position = GetPosition();
      WriteBack();
      if (beforeChange_) beforeChange_(position, position + count, in);
      if (growthStep_ > 0) ReserveFor(position, position + count);
      const int64_t written = ZdPlatform::WriteAt(fd_, in, static_cast<size_t>(count), position);
      const int error = errno;
      if (written < 0)
        RaiseWithSystemText(error,
                            Format("Unable to write %ld bytes at offset %lld of file \"%s\" -- ", static_cast<long>(count),
                                   static_cast<long long>(position), name_.c_str()),
                            "ZdIO");
      if (written < count)
        RaiseWithSystemText(error,
                            Format("Only able to write %d bytes of %ld bytes at offset %lld of file \"%s\" -- ",
                                   static_cast<int>(written), static_cast<long>(count),
                                   static_cast<long long>(position), name_.c_str()),
                            "ZdIO");
      EmptyBufferAt(position + count);
      return;
    }
    while (count > 0) {
      if (bufferPosition_ == bufferSize_) {
        // A buffer read to its end: move on without marking it modified.
        WriteBack();
        EmptyBufferAt(bufferOffset_ + bufferSize_);
      }
      if (bufferPosition_ > validBytes_) {
        // A seek inside the modified buffer left a gap past its valid bytes: take the gap from the file
        // (zeros beyond its end), so writing the buffer back never overwrites bytes written meanwhile.
        char* gap = buffer_.get() + validBytes_;
        const size_t gapLength = static_cast<size_t>(bufferPosition_ - validBytes_);
        int64_t got = ZdPlatform::ReadAt(fd_, gap, gapLength, bufferOffset_ + validBytes_);
        if (got < 0) got = 0;
        std::memset(gap + got, 0, gapLength - static_cast<size_t>(got));
        validBytes_ = bufferPosition_;
      }
      const int32_t room = bufferSize_ - bufferPosition_;
      MarkModified(bufferPosition_, bufferPosition_ + std::min(count, room));
      if (count < room) {
        std::memcpy(buffer_.get() + bufferPosition_, in, static_cast<size_t>(count));
        bufferPosition_ += count;
        validBytes_ = std::max(validBytes_, bufferPosition_);
        break;
      }
      std::memcpy(buffer_.get() + bufferPosition_, in, static_cast<size_t>(room));
      bufferPosition_ = bufferSize_;
      validBytes_ = bufferSize_;
      in += room;
      count -= room;
      WriteBack();
      // Only the bytes written go back, so overwriting inside a file keeps the rest.
      EmptyBufferAt(bufferOffset_ + bufferSize_);
    }
  });
}

int64_t ZdIO::GetRemainingBytes() const {
  if (fd_ == -1) return 0;
  int64_t end = GetLength();
  if (!clean_) end = std::max(end, bufferOffset_ + validBytes_);
  return std::max<int64_t>(end - GetPosition(), 0);
}

void ZdIO::Flush() {
  NoteUse();
  WriteBack();
}

void ZdIO::SetGrowthReserve(int64_t step) { growthStep_ = std::max<int64_t>(step, 0); }

// Reserves space from start (or the end of what is reserved) to end and a step beyond, when what is
// reserved does not reach end. A failure only stops the reserving: the write that follows finds room (or
// reports the full disk) as it always does.
void ZdIO::ReserveFor(int64_t start, int64_t end) noexcept {
  if (end <= reservedEnd_) return;
  start = std::max(reservedEnd_, start);
  const int64_t stop = end + growthStep_;
  if (ZdPlatform::ReserveSpace(fd_, start, stop - start) != 0) {
    growthStep_ = 0;
    return;
  }
  reservedEnd_ = stop;
}

// Space reserved past the file's end and never written is freed by setting the length the file has.
void ZdIO::GiveBackReserve() noexcept {
  if (reservedEnd_ == 0 || fd_ == -1) return;
  const int64_t length = ZdPlatform::FileSize(fd_);
  if (length >= 0 && length < reservedEnd_) ZdPlatform::TruncateFile(fd_, length);
  reservedEnd_ = 0;
}

bool ZdIO::GetIdentity(uint64_t& device, uint64_t& inode) const {
  const ZdFileIdentity identity = GetFileIdentity();
  if (!identity.IsKnown()) return false;
  device = identity.device;
  inode = identity.inode;
  return true;
}

ZdFileIdentity ZdIO::GetFileIdentity() const {
  if (!identity_.IsKnown()) identity_ = ZdStampOfOpenFile(fd_).Identity();
  return identity_;
}

ZdFileStamp ZdIO::GetStamp() const { return ZdStampOfOpenFile(fd_); }

void ZdIO::Sync() {
  ZdTraced("Sync()", "ZdIO", [&] {
    Flush();
    if (ZdPlatform::SyncFile(fd_) != 0) {
      const int error = errno;
      RaiseWithSystemText(error, Format("Could not sync file \"%s\" -- ", name_.c_str()), "ZdIO");
    }
  });
}

void ZdIO::DropBuffer(bool writeBack) {
  ZdTraced("DropBuffer()", "ZdIO", [&] {
    NoteUse();
    if (writeBack && fd_ != -1) WriteBack();
    EmptyBufferAt(GetPosition());
  });
}

int64_t ZdIO::GetLength() const {
  if (fd_ == -1) return 0;
  return std::max<int64_t>(ZdPlatform::FileSize(fd_), 0);
}

bool ZdIO::IsEOF() const {
  if (fd_ == -1) ZdGenerateException("Cannot check for EOF on unopened file.", "ZdIO");
  return GetPosition() >= GetLength();
}

int64_t ZdIO::Seek(int64_t offset, int whence) {
  // A place the buffer holds, asked by the thread that used the stream last (every record written or read
  // in turn): nothing to write, ask or claim, so nothing that can fail.
  if (whence == 0 && fd_ != -1 && user_ == ZdPlatform::ThisThreadSerial() && offset >= bufferOffset_ &&
      offset < bufferOffset_ + (clean_ ? validBytes_ : bufferSize_)) {
    bufferPosition_ = static_cast<int32_t>(offset - bufferOffset_);
    return offset;
  }
  return SeekAnywhere(offset, whence);
}

int64_t ZdIO::SeekAnywhere(int64_t offset, int whence) {
  return ZdTraced("Seek()", "ZdIO", [&] {
    NoteUse();
    int64_t target = 0;
    if (whence == 0) {
      target = offset;
    } else if (whence == 1) {
      if (__builtin_add_overflow(GetPosition(), offset, &target)) target = -1;
    } else if (whence != 2) {
      ZdGenerateException("Invalid seek operation", "ZdIO");
    }
    if (whence != 2) {
      const int64_t span = clean_ ? validBytes_ : bufferSize_;
      if (target >= bufferOffset_ && target < bufferOffset_ + span) {
        bufferPosition_ = static_cast<int32_t>(target - bufferOffset_);
        return target;
      }
    }
    WriteBack();
    // Every read and write of the stream names its offset: a place in the file is taken as it is, and only
    // the end is asked of the system.
    int64_t position;
    int error = EINVAL;
    if (fd_ == -1) {
      position = -1;
      error = EBADF;
    } else if (whence == 2) {
      position = ZdPlatform::SeekFile(fd_, offset, SEEK_END);
      if (position < 0) error = errno;
    } else {
      position = target;
    }
    if (position < 0) {
      std::string cause;
      if (error == EBADF) cause = Format("Bad file handle (%d)", fd_);
      else if (error == EINVAL) cause = "Invalid argument";
      else if (error == ESPIPE) cause = "Illegal seek on device";
      else cause = ZdSystemErrorText(error);
      ZdGenerateException("Error: %s, in repositioning file \"%s\" to byte %lld ", "ZdIO", cause.c_str(),
                          name_.c_str(), static_cast<long long>(offset));
    }
    // The buffer starts empty at the new place: the next read fills it, and a write there reads nothing.
    EmptyBufferAt(position);
    return position;
  });
}

int64_t ZdIO::Truncate(int64_t bytes) {
  return ZdTraced("Truncate()", "ZdIO", [&] {
    WriteBack();
    if ((flags_ & ZDIO_OPEN_WRITE) == 0)
      ZdGenerateException("Attempt to truncate file \"%s\" without write permission.", "ZdIO", name_.c_str());
    // Emptying needs no look at the length.
    const int64_t length = bytes == 0 ? 0 : GetLength();
    if (bytes < 0 || length < bytes)
      ZdGenerateException("Attempt to truncate %lld bytes from a file which is %lld bytes long", "ZdIO",
                          static_cast<long long>(bytes), static_cast<long long>(length));
    CutTo(bytes == 0 ? 0 : length - bytes);
    return int64_t{0};
  });
}

void ZdIO::CutTo(int64_t newLength) {
  ZdTraced("CutTo()", "ZdIO", [&] {
    NoteUse();
    WriteBack();
    if ((flags_ & ZDIO_OPEN_WRITE) == 0)
      ZdGenerateException("Attempt to truncate file \"%s\" without write permission.", "ZdIO", name_.c_str());
    if (beforeChange_) beforeChange_(newLength, -1, nullptr);
    reservedEnd_ = 0;  // the new length gives back whatever lay reserved past it
    if (ZdPlatform::TruncateFile(fd_, newLength) != 0)
      RaiseWithSystemText(errno,
                          Format("Could not cut file \"%s\" to %lld bytes -- ", name_.c_str(),
                                 static_cast<long long>(newLength)),
                          "ZdIO");
    // The buffer must not serve bytes that are no longer in the file.
    if (bufferOffset_ >= newLength) validBytes_ = 0;
    else validBytes_ = static_cast<int32_t>(std::min<int64_t>(validBytes_, newLength - bufferOffset_));
    // The stream stands at the start. A buffer that does not begin there is let go rather than filled
    // again: the next read fills it where it is needed.
    if (bufferOffset_ != 0) validBytes_ = 0;
    bufferOffset_ = 0;
    bufferPosition_ = 0;
  });
}

void ZdIO::SetBufferSize(int32_t size) {
  ZdTraced("SetBufferSize()", "ZdIO", [&] {
    size = std::clamp(size, MIN_BUFFER_SIZE, MAX_BUFFER_SIZE);
    if (size == bufferSize_ && buffer_) return;
    const int64_t position = GetPosition();
    if (fd_ != -1) WriteBack();
    std::unique_ptr<char, BufferDeleter> replacement(static_cast<char*>(ZdAlloc(size)));
    buffer_ = std::move(replacement);
    bufferSize_ = size;
    EmptyBufferAt(fd_ != -1 ? position : 0);
  });
}

int32_t ZdIO::ReadAtOffset(uint64_t offset, void* buffer, int32_t count) {
  NoteUse();
  const int64_t got = ZdPlatform::ReadAt(fd_, buffer, static_cast<size_t>(count), static_cast<int64_t>(offset));
  if (got < 0) {
    const int error = errno;
    RaiseWithSystemText(error, Format("Could not read %d bytes at %lld in file \"%s\" -- ", count,
                                      static_cast<long long>(offset), name_.c_str()), "ZdIO");
  }
  return static_cast<int32_t>(got);
}

int32_t ZdIO::ReadFileAt(int64_t offset, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  return ReadAtOffset(static_cast<uint64_t>(offset), buffer, count);
}

bool ZdIO::CopyHeldAt(int64_t offset, void* buffer, int32_t count) const {
  if (count <= 0 || offset < bufferOffset_ || offset + count > bufferOffset_ + validBytes_) return false;
  const auto from = static_cast<int32_t>(offset - bufferOffset_);
  if (!clean_ && from + count > dirtyFrom_ && from < dirtyTo_) return false;
  std::memcpy(buffer, buffer_.get() + from, static_cast<size_t>(count));
  return true;
}

int32_t ZdIO::ReadFileUnderLockAt(int64_t offset, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  NoteUse();
  if (CopyHeldAt(offset, buffer, count)) return count;
  return ReadAtOffset(static_cast<uint64_t>(offset), buffer, count);
}

int32_t ZdIO::PositionedRead(uint64_t offset, void* buffer, int32_t count, bool mustRead) {
  return ZdTraced("PositionedRead()", "ZdIO", [&] {
    if (offset >= kOffsetLimit) ZdGenerateException("ZdIO only supports 32-bit offsets", "ZdIO");
    if (count <= 0) return 0;
    const int32_t got = ReadAtOffset(offset, buffer, count);
    if (mustRead && got < count)
      ZdGenerateException("Unable to read %d bytes from position %lld of file \"%s\"; file length is %lld", "ZdIO",
                          count, static_cast<long long>(offset), name_.c_str(), static_cast<long long>(GetLength()));
    return got;
  });
}

// Splits [offset, offset + count) into the parts in front of, inside and behind the buffer's valid bytes.
void ZdIO::SplitAgainstBuffer(uint64_t offset, int32_t count, int32_t& before, int32_t& inside,
                              int32_t& after) const {
  const uint64_t spanStart = static_cast<uint64_t>(bufferOffset_);
  const uint64_t spanEnd = spanStart + static_cast<uint64_t>(validBytes_);
  const uint64_t end = offset + static_cast<uint64_t>(count);
  before = offset < spanStart ? static_cast<int32_t>(std::min<uint64_t>(count, spanStart - offset)) : 0;
  if (offset >= spanEnd) after = count;
  else after = end > spanEnd ? static_cast<int32_t>(end - spanEnd) : 0;
  inside = count - before - after;
}

int32_t ZdIO::ReadFrom(uint64_t offset, void* buffer, int32_t count, bool mustRead) {
  return ZdTraced("ReadFrom()", "ZdIO", [&] {
    if (offset >= kOffsetLimit) ZdGenerateException("ZdIO only supports 32-bit offsets", "ZdIO");
    const int32_t total = ReadFromAnyOffset(static_cast<int64_t>(offset), buffer, count);
    if (mustRead && total != std::max(count, 0))
      ZdGenerateException("Unable to read %d bytes from position %lld of file \"%s\"; file length is %lld", "ZdIO",
                          count, static_cast<long long>(offset), name_.c_str(), static_cast<long long>(GetLength()));
    return total;
  });
}

int32_t ZdIO::ReadFromAnyOffset(int64_t offset, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  NoteUse();
  const auto at = static_cast<uint64_t>(offset);
  auto* out = static_cast<char*>(buffer);
  int32_t before, inside, after;
  SplitAgainstBuffer(at, count, before, inside, after);
  int32_t total = before > 0 ? ReadAtOffset(at, out, before) : 0;
  if (total == before) {
    if (inside > 0) {
      const uint64_t from = at + static_cast<uint64_t>(before) - static_cast<uint64_t>(bufferOffset_);
      std::memcpy(out + before, buffer_.get() + from, static_cast<size_t>(inside));
      total += inside;
    }
    if (after > 0) total += ReadAtOffset(at + static_cast<uint64_t>(before + inside), out + before + inside, after);
  }
  return total;
}

void ZdIO::WriteTo(uint64_t offset, const void* buffer, int32_t count) {
  ZdTraced("WriteTo()", "ZdIO", [&] {
    if (offset >= kOffsetLimit) ZdGenerateException("ZdIO only supports 32-bit offsets", "ZdIO");
    WriteToAnyOffset(static_cast<int64_t>(offset), buffer, count);
  });
}

void ZdIO::WriteToAnyOffset(int64_t offset64, const void* buffer, int32_t count) {
  if ((flags_ & ZDIO_OPEN_WRITE) == 0) ZdGenerateException("Attempt to write to a read-only file", "ZdIO");
  if (count <= 0) return;
  NoteUse();
  const auto offset = static_cast<uint64_t>(offset64);
  const auto* in = static_cast<const char*>(buffer);
  int32_t before, inside, after;
  SplitAgainstBuffer(offset, count, before, inside, after);
  int64_t written = 0;
  int error = 0;
  if (before > 0) {
    if (beforeChange_) beforeChange_(offset64, offset64 + before, in);
    const int64_t n = ZdPlatform::WriteAt(fd_, in, static_cast<size_t>(before), static_cast<int64_t>(offset));
    if (n < before) error = errno;
    written += std::max<int64_t>(n, 0);
  }
  if (inside > 0) {
    const uint64_t at = offset + static_cast<uint64_t>(before) - static_cast<uint64_t>(bufferOffset_);
    std::memcpy(buffer_.get() + at, in + before, static_cast<size_t>(inside));
    MarkModified(static_cast<int32_t>(at), static_cast<int32_t>(at) + inside);
  }
  if (after > 0) {
    const uint64_t at = std::max<uint64_t>(static_cast<uint64_t>(bufferOffset_ + validBytes_), offset);
    if (beforeChange_) beforeChange_(static_cast<int64_t>(at), static_cast<int64_t>(at) + after, in + before + inside);
    const int64_t n = ZdPlatform::WriteAt(fd_, in + before + inside, static_cast<size_t>(after), static_cast<int64_t>(at));
    if (n < after) error = errno;
    written += std::max<int64_t>(n, 0);
  }
  if (written + inside != count)
    RaiseWithSystemText(error, Format("Unable to write %d bytes at offset %lld of file \"%s\" -- ", count,
                                      static_cast<long long>(offset), name_.c_str()), "ZdIO");
}
