// Small helpers shared by the test programs: temporary folders and fixture paths.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
  TempDir();
  // The same under another folder, for example MemoryFolder().
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Full path of a file inside the folder, as a string.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// A folder held in memory when the system has one (/dev/shm), else the system's temporary folder: a large
// sparse file there reads back its holes without touching a disk.
std::string MemoryFolder();

// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
// Reads everything written on fd until its writers close it (a child process's pipe), then closes fd.
std::string ReadUntilClosed(int fd);
// The source tree's root (where examples/ lives).
std::string SourceRoot();
// Copies the example study's files named (all four by default) from examples/ into folder, so that nothing a
// test writes lands in the source tree; a file already there is an error.
void CopyExample(const std::filesystem::path& folder,
                 std::initializer_list<const char*> names = {"example.qdd", "foods.csv", "example.dat", "recommend.ini"});

// Ends the test program (SIGALRM) when it is still inside the scope after seconds: code that must end and
// does not makes the test fail rather than hang. Scopes do not nest.
class ScopedDeadline {
public:
  explicit ScopedDeadline(unsigned seconds);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;
};

}  // namespace testsupport
