#include "orvWriteTarget.h"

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

bool orvSameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  // Files that are there are one when they are one file on disk; a name not there yet by where it leads.
  if (ZdIO::Exists(first.c_str()) && ZdIO::Exists(second.c_str())) return ZdSameFile(first.c_str(), second.c_str());
  return orvResolvedPath(first) == orvResolvedPath(second);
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
  return text + " is " + file.role + " of this session.  " + cannot + "; choose another name.";
}

std::string orvWriteTargets::Refuse(const std::vector<std::string>& names, const std::string& cannot) const {
  for (const std::string& name : names)
    if (const std::optional<orvSessionFile> file = At(name)) return Refusal(name, *file, cannot);
  return {};
}
