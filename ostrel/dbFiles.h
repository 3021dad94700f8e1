// Writing the database editor's files: a new file written through a buffer (a merge's output), and the
// safe replacement of a file (a save, a merge put in place). A replacement writes the new content into a
// hidden file beside its target, syncs it and renames it over the target, so the target is whole at every
// moment and a new one comes into being only with that rename. The hidden file is named after its target
// and held locked while it is written, so that the next replacement or opening of that target removes
// whatever a replacement that was killed left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZdException.h"

class ZdFileSnapshot;

// A file that could not be written. The message says what failed and why; the reason alone is the
// system's text ("No space left on device"), and the file is the one being written.
class dbWriteFailure : public virtual ZdException {
public:
  dbWriteFailure(const std::string& message, std::string reason, std::string file);
  dbWriteFailure(const dbWriteFailure& other) = default;

  const std::string& Reason() const { return reason_; }
  const std::string& File() const { return file_; }

private:
  std::string reason_;
  std::string file_;
};

// A new file (or one emptied) written from its start. Failures raise a dbWriteFailure.
class dbOutputFile {
public:
  explicit dbOutputFile(const char* fileName);
  dbOutputFile(const dbOutputFile&) = delete;
  dbOutputFile& operator=(const dbOutputFile&) = delete;
  // Closes without writing what the buffer still holds: only Close finishes a file.
  ~dbOutputFile();

  void Write(const char* bytes, size_t count);
  // Writes what the buffer holds and closes the file.
  void Close();

private:
  void Flush();

  std::string name_;
  int fd_ = -1;
  std::vector<char> buffer_;
  size_t used_ = 0;
  int64_t offset_ = 0;
};

// Replaces target with a copy of source: whole or not at all. A symbolic link is followed, so the link
// stays. Failures raise a dbWriteFailure, target as it was and nothing left beside it. (Callers that
// replace a user's file remove the leftovers of killed replacements first: dbRemoveLeftovers.) written,
// when given, receives the snapshot of the bytes that went into target (what was read from source).
void dbReplaceFile(const char* target, const char* source, ZdFileSnapshot* written = nullptr);

// Removes the hidden files that earlier replacements of target left beside it when they were killed: only
// files named as a replacement of target names them (dbReplacementPrefix and six letters or digits), never
// another hidden file of the folder; one that a replacement is writing now is left alone. Never raises.
void dbRemoveLeftovers(const char* target);

// The name a hidden file of a replacement of target begins with: "." and target's name and ".~save-" (six
// letters or digits follow): the library's rule for every save (ZdReplacementFile).
std::string dbReplacementPrefix(const char* target);
