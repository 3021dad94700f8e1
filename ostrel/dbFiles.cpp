/*
 * Implements buffered writing of new files and whole-file replacement. Both report failures as a
 * dbWriteFailure built by Fail from the system's error text. dbOutputFile collects bytes in a
 * 32000-byte buffer and writes each full buffer at a running offset; only Close writes the rest
 * and checks the close. dbReplaceFile copies source into a hidden file beside the target, syncs
 * it, optionally snapshots it, and renames it over the target. Any failure on the way deletes the
 * hidden file.
 */
#include "dbFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "ZdFileSnapshot.h"
#include "ZdPlatform.h"
#include "ZdReplaceLock.h"

namespace {

constexpr const char* kClass = "dbFiles";
constexpr size_t kBufferSize = 32000;
constexpr size_t kCopyPiece = 65536;

[[noreturn]] void Fail(const std::string& what, int error, const std::string& file) {
  // An error of 0 means the call failed without setting errno, as a short write can; the reason is
  // then "Unknown error.".
  const std::string reason = error != 0 ? ZdPlatform::ErrorText(error) : std::string("Unknown error.");
  throw dbWriteFailure(what + " -- " + reason, reason, file);
}

}  // namespace

dbWriteFailure::dbWriteFailure(const std::string& message, std::string reason, std::string file)
    : reason_(std::move(reason)), file_(std::move(file)) {
  SetMessageVerbatim(message.c_str());
  SetClassName(kClass);
}

// ---------------------------------------------------------------------------------------------------

dbOutputFile::dbOutputFile(const char* fileName) : name_(fileName ? fileName : "") {
  // O_TRUNC empties an existing file, and 0600 gives a new file to its owner only, for reading and
  // writing.
  fd_ = ZdPlatform::OpenFile(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd_ == -1) Fail("Could not create \"" + name_ + "\"", errno, name_);
  buffer_.resize(kBufferSize);
}

dbOutputFile::~dbOutputFile() { ZdPlatform::CloseFile(fd_); }

void dbOutputFile::Write(const char* bytes, size_t count) {
  while (count > 0) {
    // The buffer is flushed only when it is full and more must be copied. A 70000-byte write into
    // an empty buffer flushes twice, 32000 bytes each, and keeps 6000 bytes.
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
  // errno is cleared so that a short write that sets no error reads as unknown instead of carrying
  // an older error.
  errno = 0;
  const int64_t written = ZdPlatform::WriteAt(fd_, buffer_.data(), used_, offset_);
  if (written != static_cast<int64_t>(used_)) Fail("Could not write \"" + name_ + "\"", errno, name_);
  offset_ += written;
  used_ = 0;
}

void dbOutputFile::Close() {
  Flush();
  const int fd = fd_;
  // fd_ becomes -1 before the close is checked, so the destructor does not close this descriptor
  // again after Close throws.
  fd_ = -1;
  if (ZdPlatform::CloseFile(fd) != 0) Fail("Could not write \"" + name_ + "\"", errno, name_);
}

// ---------------------------------------------------------------------------------------------------

// The replacement files and their leftovers are the library's, one rule for every save of a user's file.
std::string dbReplacementPrefix(const char* target) { return ZdReplacementFile::Prefix(target); }

void dbRemoveLeftovers(const char* target) { ZdReplacementFile::RemoveLeftovers(target); }

void dbReplaceFile(const char* target, const char* source, ZdFileSnapshot* written) {
  ZdTraced("dbReplaceFile()", kClass, [&] {
    const std::string shown = target ? target : "";
    // real is where the rename must land: for a symbolic link, the file it points to, so the link
    // itself stays.
    const std::string real = ZdPlatform::ReplacementTarget(shown);
    struct stat st;
    // A folder target is refused before anything is opened or created.
    if (::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail("Could not replace \"" + shown + "\"", EISDIR, shown);

    const int in = ZdPlatform::OpenFile(source, O_RDONLY, 0);
    if (in == -1) Fail(std::string("Could not read \"") + source + "\"", errno, source);
    std::string hidden;
    const int out = ZdReplacementFile::Create(real, hidden);
    if (out == -1) {
      const int error = errno;
      ZdPlatform::CloseFile(in);
      Fail("Could not create a new file in the folder of \"" + shown + "\", so it cannot be replaced safely", error,
           shown);
    }
    // Every failure after the hidden file exists removes it and closes both descriptors, leaving
    // the target as it was and nothing beside it.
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
      // The write uses the offset of the read, so each piece lands where it was read; a short
      // write fails the whole replacement.
      if (ZdPlatform::WriteAt(out, piece.data(), static_cast<size_t>(got), offset) != got)
        failWith("Could not write the new contents of \"" + shown + "\"", errno);
      offset += got;
    }
    // Syncing before the rename puts the new content on disk before the target's name points at
    // it.
    if (ZdPlatform::SyncFile(out) != 0) failWith("Could not write the new contents of \"" + shown + "\"", errno);
    // The hidden file is ours and locked: what it holds now is what the target will hold.
    ZdFileSnapshot snapshot;
    // The snapshot is taken before the rename but handed to written only after success, so written
    // is left alone on failure.
    if (written) snapshot = ZdFileSnapshot::Take(hidden.c_str());
    if (ZdPlatform::ReplaceWith(hidden, real) != 0) failWith("Could not replace \"" + shown + "\"", errno);
    // The lock goes with the descriptor, once the file has its name.
    ZdPlatform::CloseFile(out);
    ZdPlatform::CloseFile(in);
    if (written) *written = snapshot;
  });
}
