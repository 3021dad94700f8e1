#include "dbFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "ZdFileSnapshot.h"
#include "ZdPlatform.h"

namespace {

constexpr const char* kClass = "dbFiles";
constexpr size_t kBufferSize = 32000;
constexpr size_t kCopyPiece = 65536;
// Letters and digits, as mkstemp puts them in place of its XXXXXX.
constexpr size_t kUniqueLength = 6;

[[noreturn]] void Fail(const std::string& what, int error, const std::string& file) {
  const std::string reason = error != 0 ? ZdPlatform::ErrorText(error) : std::string("Unknown error.");
  throw dbWriteFailure(what + " -- " + reason, reason, file);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsUnique(const char* text) {
  for (size_t i = 0; i < kUniqueLength; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return text[kUniqueLength] == '\0';
}

// Creates the hidden file beside target, locked, with the target's permission bits (or a new file's).
// Returns its descriptor and name, or -1 with errno set.
int CreateHidden(const std::string& target, std::string& name) {
  struct stat st;
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : ZdPlatform::NewFileMode();
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string pattern = dbReplacementPrefix(target.c_str()) + std::string(kUniqueLength, 'X');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd == -1) return -1;
    // Held until the file is renamed or removed: a cleaner that finds it locked leaves it alone. A cleaner
    // that came between its making and its locking has removed it: then a new one is made.
    struct stat made;
    if (ZdPlatform::LockRange(fd, true, 0, 0, true) != ZdPlatform::LockResult::Granted || ::fstat(fd, &made) != 0 ||
        ::fchmod(fd, mode) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(pattern.c_str());
      errno = error;
      return -1;
    }
    if (made.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    name = std::move(pattern);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

dbWriteFailure::dbWriteFailure(const std::string& message, std::string reason, std::string file)
    : reason_(std::move(reason)), file_(std::move(file)) {
  SetMessageVerbatim(message.c_str());
  SetClassName(kClass);
}

// ---------------------------------------------------------------------------------------------------

dbOutputFile::dbOutputFile(const char* fileName) : name_(fileName ? fileName : "") {
  fd_ = ZdPlatform::OpenFile(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd_ == -1) Fail("Could not create \"" + name_ + "\"", errno, name_);
  buffer_.resize(kBufferSize);
}

dbOutputFile::~dbOutputFile() { ZdPlatform::CloseFile(fd_); }

void dbOutputFile::Write(const char* bytes, size_t count) {
  while (count > 0) {
    if (used_ == buffer_.size()) Flush();
    const size_t piece = std::min(count, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, piece);
    used_ += piece;
    bytes += piece;
    count -= piece;
  }
}

void dbOutputFile::Flush() {
  if (used_ == 0) return;
  errno = 0;
  const int64_t written = ZdPlatform::WriteAt(fd_, buffer_.data(), used_, offset_);
  if (written != static_cast<int64_t>(used_)) Fail("Could not write \"" + name_ + "\"", errno, name_);
  offset_ += written;
  used_ = 0;
}

void dbOutputFile::Close() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (ZdPlatform::CloseFile(fd) != 0) Fail("Could not write \"" + name_ + "\"", errno, name_);
}

// ---------------------------------------------------------------------------------------------------

std::string dbReplacementPrefix(const char* target) {
  const std::string path = target ? target : "";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + "." + NameOf(path) + ".~";
}

void dbRemoveLeftovers(const char* target) {
  if (!target || !*target) return;
  const std::string real = ZdPlatform::ReplacementTarget(target);
  const std::string folder = FolderOf(real);
  // Only what a replacement of this very file is named: a hidden file of the folder that merely looks
  // alike (".budget.~2024Q1") belongs to someone else.
  const std::string prefix = NameOf(dbReplacementPrefix(real.c_str()));
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || !IsUnique(name + prefix.size())) continue;
    const std::string path = folder + "/" + name;
    const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDWR | O_NOFOLLOW, 0);
    if (fd == -1) continue;
    struct stat st;
    // A file that a replacement holds locked is being written.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ZdPlatform::LockRange(fd, true, 0, 0, false) == ZdPlatform::LockResult::Granted)
      ::unlink(path.c_str());
    ZdPlatform::CloseFile(fd);
  }
  ::closedir(entries);
}

void dbReplaceFile(const char* target, const char* source, ZdFileSnapshot* written) {
  ZdTraced("dbReplaceFile()", kClass, [&] {
    const std::string shown = target ? target : "";
    const std::string real = ZdPlatform::ReplacementTarget(shown);
    struct stat st;
    if (::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail("Could not replace \"" + shown + "\"", EISDIR, shown);

    const int in = ZdPlatform::OpenFile(source, O_RDONLY, 0);
    if (in == -1) Fail(std::string("Could not read \"") + source + "\"", errno, source);
    std::string hidden;
    const int out = CreateHidden(real, hidden);
    if (out == -1) {
      const int error = errno;
      ZdPlatform::CloseFile(in);
      Fail("Could not create a new file in the folder of \"" + shown + "\", so it cannot be replaced safely", error,
           shown);
    }
    const auto failWith = [&](const std::string& what, int error) {
      ::unlink(hidden.c_str());
      ZdPlatform::CloseFile(out);
      ZdPlatform::CloseFile(in);
      Fail(what, error, shown);
    };
    std::vector<char> piece(kCopyPiece);
    for (int64_t offset = 0;;) {
      const int64_t got = ZdPlatform::ReadAt(in, piece.data(), piece.size(), offset);
      if (got < 0) failWith(std::string("Could not read \"") + source + "\"", errno);
      if (got == 0) break;
      errno = 0;
      if (ZdPlatform::WriteAt(out, piece.data(), static_cast<size_t>(got), offset) != got)
        failWith("Could not write the new contents of \"" + shown + "\"", errno);
      offset += got;
    }
    if (ZdPlatform::SyncFile(out) != 0) failWith("Could not write the new contents of \"" + shown + "\"", errno);
    // The hidden file is ours and locked: what it holds now is what the target will hold.
    ZdFileSnapshot snapshot;
    if (written) snapshot = ZdFileSnapshot::Take(hidden.c_str());
    if (ZdPlatform::ReplaceWith(hidden, real) != 0) failWith("Could not replace \"" + shown + "\"", errno);
    // The lock goes with the descriptor, once the file has its name.
    ZdPlatform::CloseFile(out);
    ZdPlatform::CloseFile(in);
    if (written) *written = snapshot;
  });
}
