#include "ZdFileSnapshot.h"

#include "ZdPlatform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 64-bit FNV-1a over the bytes: a change of content is told apart from
// none with a chance of one in 2^64 of a miss, which a save check can live with.
class ContentHash {
 public:
  void Add(const unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      hash_ ^= bytes[i];
      hash_ *= 1099511628211ULL;
    }
    length_ += length;
  }
  uint64_t Hash() const { return hash_; }
  uint64_t Length() const { return length_; }

 private:
  uint64_t hash_ = 14695981039346656037ULL;
  uint64_t length_ = 0;
};

// Hashes the file's bytes; false when it is not there or cannot be read to its end.
bool HashFile(const char* path, ContentHash& hash) {
  int fd = ZdPlatform::OpenFile(path, O_RDONLY, 0);
  if (fd == -1) return false;
  if (ZdPlatform::IsDirectory(fd)) {
    ZdPlatform::CloseFile(fd);
    return false;
  }
  std::vector<unsigned char> buffer(1 << 16);
  int64_t offset = 0;
  bool whole = true;
  for (;;) {
    int64_t n = ZdPlatform::ReadAt(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      whole = false;
      break;
    }
    if (n == 0) break;
    hash.Add(buffer.data(), static_cast<size_t>(n));
    offset += n;
  }
  ZdPlatform::CloseFile(fd);
  return whole;
}

}  // namespace

ZdFileSnapshot ZdFileSnapshot::Take(const char* path) {
  ZdFileSnapshot snapshot;
  snapshot.taken_ = true;
  ContentHash hash;
  snapshot.exists_ = HashFile(path, hash);
  if (snapshot.exists_) {
    snapshot.length_ = hash.Length();
    snapshot.hash_ = hash.Hash();
  }
  return snapshot;
}

ZdFileSnapshot ZdFileSnapshot::OfBytes(const void* bytes, size_t length) {
  ZdFileSnapshot snapshot;
  snapshot.taken_ = true;
  snapshot.exists_ = true;
  ContentHash hash;
  hash.Add(static_cast<const unsigned char*>(bytes), length);
  snapshot.length_ = hash.Length();
  snapshot.hash_ = hash.Hash();
  return snapshot;
}

bool ZdFileSnapshot::Differs(const char* path) const { return Differs(Take(path)); }

bool ZdFileSnapshot::Differs(const ZdFileSnapshot& now) const {
  if (!taken_) return now.exists_;
  if (now.exists_ != exists_) return true;
  return exists_ && (now.length_ != length_ || now.hash_ != hash_);
}

bool ZdSameFile(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  return first && second && ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool ZdFileWritable(const char* path) {
  struct stat st;
  // A file without any write permission bit is read-only to its owner's eyes, even to a process (root)
  // that the system would let write it.
  if (::stat(path, &st) == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path, W_OK) == 0;
  std::string folder(path);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}
