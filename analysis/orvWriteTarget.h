// The files an analysis session reads or writes, each with what it is to the person, against which every
// write of the programs is checked: a name that is one of them, or leads to one by links, is refused
// naming the file and its role, so that no write lands on a file the session has another use for.
#pragma once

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

// True when the two names are one file: by device and inode when both exist (links followed); else by the
// path each resolves to (orvResolvedPath).
bool orvSameFile(const std::string& first, const std::string& second);

class orvWriteTargets {
public:
  orvWriteTargets() = default;
  explicit orvWriteTargets(std::vector<orvSessionFile> files);

  // Adds a file; a name of blanks only is no file and is skipped. Blanks around a name are not its own.
  void Add(const std::string& path, const std::string& role);
  const std::vector<orvSessionFile>& Files() const { return files_; }

  // The first file of these that the name is, or leads to; none when none.
  std::optional<orvSessionFile> At(const std::string& name) const;

  // The refusal of a write to name, which is file: the name (and, for a link, the file it leads to), the
  // file's role, then what cannot be done ("The data dictionary cannot be saved over it"), and the advice to
  // choose another name.
  static std::string Refusal(const std::string& name, const orvSessionFile& file, const std::string& cannot);

  // The refusal of the first name (in the order given) that is one of these files; empty when none is.
  std::string Refuse(const std::vector<std::string>& names, const std::string& cannot) const;

private:
  std::vector<orvSessionFile> files_;
};
