#include "orvWriteTarget.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdlib.h>

#include "ZdFileName.h"
#include "ZdFileSnapshot.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdString.h"

std::string orvResolvedPath(const std::string& name) {
  // Read as the system reads it (".." after a link goes where the system goes), then through the links of the
  // name itself to the file a write replaces, which is read by the same rule.
  std::string path;
  if (!ZdAbsolutePath(name, path)) return name;
  const std::string followed = ZdPlatform::ReplacementTarget(path);
  if (followed != path && !ZdAbsolutePath(followed, path)) return followed;
  // The folders that are there resolved to their one name, the rest as it is.
  std::string rest;
  for (;;) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real != nullptr) {
      std::string resolved = real.get();
      if (!rest.empty() && resolved.back() != '/') resolved += '/';
      return resolved + rest;
    }
    // The path is absolute: the root is always there, and ends the walk.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    rest = rest.empty() ? path.substr(slash + 1) : path.substr(slash + 1) + "/" + rest;
    path.resize(slash == 0 ? 1 : slash);
  }
}

namespace {

const orvNameSystem& TheSystem() {
  static const orvNameSystem system;
  return system;
}

const orvNameSystem* standIn = nullptr;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualButCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool HasLetter(const std::string& name) {
  for (const char c : name)
    if (AsciiLower(c) != AsciiUpper(c)) return true;
  return false;
}

// Whether a folder keeps two spellings of a name (equal but for letter case) apart.
enum class CaseRule { kApart, kFolded, kUnknown };

CaseRule FolderCaseRule(const orvNameSystem& system, const std::string& folder, const std::string& first,
                        const std::string& second) {
  std::vector<std::string> names;
  if (!system.Names(folder, names)) return CaseRule::kUnknown;
  const auto held = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const bool firstHeld = held(first);
  const bool secondHeld = held(second);
  // Two files, each under its own spelling.
  if (firstHeld && secondHeld) return CaseRule::kApart;
  // A spelling no file of the folder has: a folder that folds case finds the file of the other spelling
  // under it, one that keeps case apart finds nothing.
  std::string probe = firstHeld ? second : secondHeld ? first : std::string();
  for (size_t at = 0; probe.empty() && at < names.size(); ++at) {
    if (!HasLetter(names[at])) continue;
    std::string swapped = names[at], upper = names[at], lower = names[at];
    for (char& c : swapped) c = AsciiLower(c) == c ? AsciiUpper(c) : AsciiLower(c);
    for (char& c : upper) c = AsciiUpper(c);
    for (char& c : lower) c = AsciiLower(c);
    for (const std::string* spelling : {&swapped, &upper, &lower})
      if (!held(*spelling)) {
        probe = *spelling;
        break;
      }
  }
  if (probe.empty()) return CaseRule::kUnknown;
  struct stat info {};
  const int error = system.Stat(folder == "/" ? "/" + probe : folder + "/" + probe, info, false);
  if (error == 0) return CaseRule::kFolded;
  if (error == ENOENT) return CaseRule::kApart;
  return CaseRule::kUnknown;
}

// Whether two resolved paths lead to one file: equal, or equal but for letter case where every folder in
// which their spellings differ folds case (or cannot tell).
bool OneResolvedPath(const std::string& first, const std::string& second) {
  if (first == second) return true;
  if (!EqualButCase(first, second)) return false;
  const orvNameSystem& system = orvNames();
  // The paths differ only in letters, so their slashes stand at the same places.
  for (size_t at = 0; at < first.size();) {
    const size_t slash = first.find('/', at);
    const size_t end = slash == std::string::npos ? first.size() : slash;
    if (first.compare(at, end - at, second, at, end - at) != 0) {
      const std::string folder = at == 0 ? "." : at == 1 ? "/" : first.substr(0, at - 1);
      if (FolderCaseRule(system, folder, first.substr(at, end - at), second.substr(at, end - at)) == CaseRule::kApart)
        return false;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

int orvNameSystem::Stat(const std::string& path, struct stat& info, bool follow) const {
  const int result = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return result == 0 ? 0 : errno;
}

bool orvNameSystem::Names(const std::string& folder, std::vector<std::string>& names) const {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  names.clear();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool whole = errno == 0;
  ::closedir(dir);
  return whole;
}

const orvNameSystem& orvNames() { return standIn ? *standIn : TheSystem(); }

orvNameSystemScope::orvNameSystemScope(const orvNameSystem& system) : previous_(standIn) { standIn = &system; }

orvNameSystemScope::~orvNameSystemScope() { standIn = previous_; }

bool orvSameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  const orvNameSystem& system = orvNames();
  struct stat a {};
  struct stat b {};
  if (system.Stat(first, a, true) == 0 && system.Stat(second, b, true) == 0) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    // Another device is another file; one device may give one file another inode number under each
    // spelling, and the folders tell whether the spellings are one.
    if (a.st_dev != b.st_dev) return false;
  }
  // A name not there yet, or two files by their inodes, by where each leads.
  return OneResolvedPath(orvResolvedPath(first), orvResolvedPath(second));
}

orvWriteTargets::orvWriteTargets(std::vector<orvSessionFile> files) {
  for (orvSessionFile& file : files) Add(file.path, file.role);
}

void orvWriteTargets::Add(const std::string& path, const std::string& role) {
  const std::string_view trimmed = ZdTrimmed(path);
  if (!trimmed.empty()) files_.push_back({std::string(trimmed), role});
}

std::optional<orvSessionFile> orvWriteTargets::At(const std::string& name) const {
  const std::string trimmed(ZdTrimmed(name));
  for (const orvSessionFile& file : files_)
    if (orvSameFile(trimmed, file.path)) return file;
  return std::nullopt;
}

std::string orvWriteTargets::Refusal(const std::string& name, const orvSessionFile& file, const std::string& cannot) {
  // A name that is a link names the file it leads to as well: that file is the one the write would replace.
  const std::string replaced = ZdPlatform::ReplacementTarget(name);
  std::string text = name;
  if (replaced != name) text += " is a link to " + replaced + ".\n\n" + replaced;
  // Another name of the file (another spelling of it, a hard link): the file as the session names it.
  const std::string own(ZdTrimmed(file.path));
  const std::string replacedPath = orvResolvedPath(std::string(ZdTrimmed(replaced)));
  const std::string ownPath = orvResolvedPath(own);
  if (replacedPath != ownPath) {
    text += EqualButCase(replacedPath, ownPath)
                ? " is " + own + ": this folder does not keep capital and small letters apart.\n\n" + own
                : " is another name of " + own + ".\n\n" + own;
  }
  return text + " is " + file.role + " of this session.  " + cannot + "; choose another name.";
}

std::string orvWriteTargets::Refuse(const std::vector<std::string>& names, const std::string& cannot) const {
  for (const std::string& name : names)
    if (const std::optional<orvSessionFile> file = At(name)) return Refusal(name, *file, cannot);
  return {};
}
