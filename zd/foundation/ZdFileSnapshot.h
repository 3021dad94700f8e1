// What a program last read from or wrote to a user's file, so that a later save can tell whether
// another session, process or hand has changed, replaced or removed the file since.
#pragma once

#include <cstdint>
#include <string>

class ZdFileSnapshot {
 public:
  // Nothing taken yet: Differs() reports any file there as changed.
  ZdFileSnapshot() = default;

  // Reads the file at path whole and remembers its content. A file that is not there (or cannot be
  // read) is remembered as absent.
  static ZdFileSnapshot Take(const char* path);
  // The snapshot of bytes this session has just read from or written to path, without reading again.
  static ZdFileSnapshot OfBytes(const void* bytes, size_t length);

  bool Taken() const { return taken_; }
  bool Exists() const { return exists_; }

  // Whether the file at path now holds other content than the snapshot (or is there when the snapshot
  // found none, or is gone when it was there). Content is what counts: a file rewritten with the same
  // bytes, or copied back, has not changed; one changed within the same clock tick with the same length has.
  bool Differs(const char* path) const;
  // The same against a snapshot taken of the file now.
  bool Differs(const ZdFileSnapshot& now) const;

 private:
  bool taken_ = false;
  bool exists_ = false;
  uint64_t length_ = 0;
  uint64_t hash_ = 0;
};

// Whether two names lead to one file on disk (links followed): the same device and inode. A name that
// leads to no file is nobody's file: false.
bool ZdSameFile(const char* first, const char* second);

// Whether a save may write the file at path: a file that is there but has no write permission bit (even
// for root, who could write it) or that this process may not write answers false, as does a file not there
// whose folder does not let this process make it.
bool ZdFileWritable(const char* path);
