// The files an analysis session reads or writes, each with what it is to the person, against which every
// write of the programs is checked: a name that is one of them, or leads to one by links, is refused
// naming the file and its role, so that no write lands on a file the session has another use for.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

// One file of a session and its role ("the questionnaire data file").
struct orvSessionFile {
  std::string path;
  std::string role;
};

// Where a name leads, by the one reading of a path (ZdAbsolutePath: ".." after a link goes where the system
// goes): the path made absolute, the name's own links followed as far as they lead, its existing folders
// resolved to their one name.
std::string orvResolvedPath(const std::string& name);

// True when the two names are one file, as the file system finds it: one device and inode when both exist
// (links followed); else by the path each resolves to (orvResolvedPath). Paths equal but for letter case
// are one file where the folders the spellings differ in do not keep case apart (a FAT or exFAT stick, which
// through FUSE gives each spelling an inode number of its own): each such folder is asked by what it finds
// under a spelling none of its files has; where a folder cannot tell, the two are taken as one file.
bool orvSameFile(const std::string& first, const std::string& second);

// What orvSameFile asks of the file system. The system itself answers, unless a test has set a stand-in
// that answers as another file system would (orvNameSystemScope).
class orvNameSystem {
public:
  virtual ~orvNameSystem() = default;
  // stat(2) of path (lstat(2) when follow is false): 0, or the errno value.
  virtual int Stat(const std::string& path, struct stat& info, bool follow) const;
  // The names the folder holds, spelled as it keeps them ("." and ".." left out); false when it cannot be read.
  virtual bool Names(const std::string& folder, std::vector<std::string>& names) const;
};

// The file system as orvSameFile asks it.
const orvNameSystem& orvNames();

// Sets the stand-in for its lifetime.
class orvNameSystemScope {
public:
  explicit orvNameSystemScope(const orvNameSystem& system);
  ~orvNameSystemScope();
  orvNameSystemScope(const orvNameSystemScope&) = delete;
  orvNameSystemScope& operator=(const orvNameSystemScope&) = delete;

private:
  const orvNameSystem* previous_;
};

class orvWriteTargets {
public:
  orvWriteTargets() = default;
  explicit orvWriteTargets(std::vector<orvSessionFile> files);

  // Adds a file; a name of blanks only is no file and is skipped. Blanks around a name are not its own.
  void Add(const std::string& path, const std::string& role);
  const std::vector<orvSessionFile>& Files() const { return files_; }

  // The first file of these that the name is, or leads to; none when none.
  std::optional<orvSessionFile> At(const std::string& name) const;

  // The refusal of a write to name, which is file: the name (and, for a link, the file it leads to; for
  // another name of the file, such as another spelling on a folder that does not keep letter case apart, the
  // file's own name), the file's role, then what cannot be done ("The data dictionary cannot be saved over
  // it"), and the advice to choose another name.
  static std::string Refusal(const std::string& name, const orvSessionFile& file, const std::string& cannot);

  // The refusal of the first name (in the order given) that is one of these files; empty when none is.
  std::string Refuse(const std::vector<std::string>& names, const std::string& cannot) const;

private:
  std::vector<orvSessionFile> files_;
};
