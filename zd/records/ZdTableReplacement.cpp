#include "ZdTableReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZdCrc32.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdReplaceLock.h"

namespace {

constexpr const char* kClass = "ZdTableReplacement";
constexpr const char* kJournalHeading = "ZdTableReplacement 2";
constexpr const char* kEarlierHeading = "ZdTableReplacement 1";
constexpr const char* kUnchecked = "*";
constexpr size_t kCheckPiece = 262144;

// What a journal expects of a file: "-" when there is none, else its length and the CRC-32 of its bytes.
std::string FileCheck(const std::string& path) {
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY, 0);
  if (fd == -1) {
    if (errno == ENOENT) return "-";
    ZdGenerateOSException("Could not open \"%s\" -- ", false, kClass, path.c_str());
  }
  std::vector<unsigned char> piece(kCheckPiece);
  uint32_t crc = 0;
  int64_t length = 0;
  for (;;) {
    const int64_t got = ZdPlatform::ReadAt(fd, piece.data(), piece.size(), length);
    if (got < 0) {
      const int error = errno;
      ZdPlatform::CloseFile(fd);
      errno = error;
      ZdGenerateOSException("Could not read \"%s\" -- ", false, kClass, path.c_str());
    }
    if (got == 0) break;
    crc = ZdCrc32(crc, piece.data(), static_cast<size_t>(got));
    length += got;
  }
  ZdPlatform::CloseFile(fd);
  return std::to_string(length) + " " + std::to_string(crc);
}

// What a journal expects of a file it only removes, without reading its bytes: "=" followed by its device,
// inode, length and times of change (to the nanosecond), "-" when there is none. A write to the file, or
// another file under its name, changes it.
std::string IdentityCheck(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return "-";
    ZdGenerateOSException("Could not look at \"%s\" -- ", false, kClass, path.c_str());
  }
  return "=" + std::to_string(static_cast<uint64_t>(info.st_dev)) + ":" +
         std::to_string(static_cast<uint64_t>(info.st_ino)) + ":" + std::to_string(static_cast<int64_t>(info.st_size)) +
         ":" + std::to_string(static_cast<int64_t>(info.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<int64_t>(info.st_mtim.tv_nsec)) + ":" +
         std::to_string(static_cast<int64_t>(info.st_ctim.tv_sec)) + "." +
         std::to_string(static_cast<int64_t>(info.st_ctim.tv_nsec));
}

// The name a journal that does not fit its files is set aside under: its name followed by ".aside", or by
// ".aside-2", ".aside-3" ... when that is taken.
std::string SetAsideName(const std::string& journal) {
  std::string aside = journal + ".aside";
  for (int n = 2; ZdIOInterface::Exists(aside.c_str()); ++n) aside = journal + ".aside-" + std::to_string(n);
  return aside;
}

// The names of one table's files and of the files that replace them.
class TableNames {
public:
  explicit TableNames(const std::string& dataPath) : data_(dataPath) {
    const size_t slash = dataPath.rfind('/');
    folder_ = slash == std::string::npos ? std::string() : dataPath.substr(0, slash + 1);
    base_ = dataPath.substr(folder_.size());
    const size_t dot = base_.rfind('.');
    stem_ = dot == std::string::npos || dot == 0 ? base_ : base_.substr(0, dot);
    extension_ = dot == std::string::npos || dot == 0 ? std::string(".tmp") : base_.substr(dot);
  }
  // The table of a journal's name (".<data file>-replace" in its folder); none for another name.
  static std::optional<TableNames> OfJournal(const std::string& journal) {
    const size_t slash = journal.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string name = journal.substr(slash + 1);
    constexpr std::string_view kEnd = "-replace";
    if (name.size() <= kEnd.size() + 1 || name[0] != '.' || name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
      return std::nullopt;
    TableNames names(journal.substr(0, slash + 1) + name.substr(1, name.size() - 1 - kEnd.size()));
    if (names.Journal() != journal) return std::nullopt;
    return names;
  }

  const std::string& Data() const { return data_; }
  const std::string& Folder() const { return folder_; }
  // A name of a journal: a full path, or a name in the table's folder.
  std::string Path(const std::string& name) const { return !name.empty() && name[0] == '/' ? name : folder_ + name; }
  std::string Own(const char* extension) const { return stem_ + extension; }
  std::string New(const char* extension) const {
    return folder_ + "." + base_ + "-new" + (*extension ? extension : ".tmp");
  }
  const std::string& DataExtension() const { return extension_; }
  std::string LockFile() const { return folder_ + "." + base_ + "-new"; }
  std::string Journal() const { return folder_ + "." + base_ + "-replace"; }
  const std::string& Base() const { return base_; }
  // Whether name (in the table's folder) is one of the table's own files or of its new files.
  bool Owns(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    const std::string own = stem_ + ".", made = "." + base_ + "-new.";
    return name == base_ || name.compare(0, own.size(), own) == 0 || name.compare(0, made.size(), made) == 0;
  }

private:
  std::string data_, folder_, base_, stem_, extension_;
};

// The names of a journal: its table's, and those of the other table of a rename.
struct JournalNames {
  TableNames table;
  std::optional<TableNames> twin;

  // A journal names nothing but the files of its table and of its twin: a name in the table's folder, or
  // the full path of one in either folder.
  bool MayName(const std::string& name) const {
    if (name.empty() || name[0] != '/') return table.Owns(name);
    const size_t slash = name.rfind('/');
    const std::string folder = name.substr(0, slash + 1), file = name.substr(slash + 1);
    if (folder.find("/../") != std::string::npos || folder.find("/./") != std::string::npos) return false;
    return (SameFolder(folder, table.Folder()) && table.Owns(file)) ||
           (twin && SameFolder(folder, twin->Folder()) && twin->Owns(file));
  }
  static bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a.empty() ? "." : a, b.empty() ? "." : b, error);
  }
  bool Fits(const std::string& name, const std::string& expected) const {
    if (expected == kUnchecked) return true;
    const std::string path = table.Path(name);
    return (expected[0] == '=' ? IdentityCheck(path) : FileCheck(path)) == expected;
  }
};

[[noreturn]] void RaiseJournal(const TableNames& names, const char* what, int error) {
  const std::string text = ZdPlatform::ErrorText(error);
  ZdGenerateException("Table \"%s\" was being replaced by new files, and the replacement cannot be "
                      "finished (%s: %s)",
                      kClass, names.Data().c_str(), what, text.c_str());
}

// Carries out the journal of a replacement: removals, renames of new files whose rename has not happened
// yet, then the journals go. Running it again, or beside another process running it, changes nothing. A
// journal whose files are not those it expects is set aside instead (with its twin), a line added to report
// (when given).
void CarryOutJournal(const TableNames& names, ZdRemoveIndexFiles removeIndexFiles, std::string* report) {
  std::string text;
  {
    const int fd = ZdPlatform::OpenFile(names.Journal().c_str(), O_RDONLY, 0);
    if (fd == -1) {
      if (errno == ENOENT) return;  // finished meanwhile
      RaiseJournal(names, "its journal cannot be read", errno);
    }
    char buffer[4096];
    int64_t got;
    while ((got = ZdPlatform::ReadAt(fd, buffer, sizeof buffer, static_cast<int64_t>(text.size()))) > 0 &&
           text.size() < 65536)
      text.append(buffer, static_cast<size_t>(got));
    const int error = errno;
    ZdPlatform::CloseFile(fd);
    if (got < 0) RaiseJournal(names, "its journal cannot be read", error);
  }
  struct Step {
    std::string kind, from, to;
    std::string fromCheck = kUnchecked, toCheck = kUnchecked;  // a removal: fromCheck
  };
  JournalNames journal{names, std::nullopt};
  std::vector<Step> steps;
  bool ended = false, headed = false, checked = false, awaits = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!headed) {
      checked = line == kJournalHeading;
      if (!checked && line != kEarlierHeading) break;
      headed = true;
      continue;
    }
    if (line == "end") {
      ended = at == text.size();
      break;
    }
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    Step step;
    step.kind = fields[0];
    bool known = false;
    if (step.kind == "twin" || step.kind == "await") {
      // Only first, once, in a journal of checks, naming another table's journal.
      awaits = step.kind == "await";
      if (checked && steps.empty() && !journal.twin && fields.size() == 2) {
        journal.twin = TableNames::OfJournal(fields[1]);
        known = journal.twin && journal.twin->Journal() != names.Journal();
      }
      if (!known) break;
      continue;
    }
    if (step.kind == "indexes") {
      known = fields.size() == 1;
    } else if (step.kind == "remove" && fields.size() == (checked ? 3u : 2u)) {
      step.from = fields[1];
      if (checked) step.fromCheck = fields[2];
      known = journal.MayName(step.from);
    } else if (step.kind == "rename" && fields.size() == (checked ? 5u : 3u)) {
      step.from = fields[1];
      step.to = fields[2];
      if (checked) {
        step.fromCheck = fields[3];
        step.toCheck = fields[4];
      }
      known = journal.MayName(step.from) && journal.MayName(step.to);
    }
    if (!known) break;
    steps.push_back(step);
  }
  if (!ended) {
    ZdGenerateException("Table \"%s\" was being replaced by new files, but the journal \"%s\" that lists them is "
                        "damaged; the table's files may be a mixture of old and new",
                        kClass, names.Data().c_str(), names.Journal().c_str());
  }
  // The journal written first of a rename's two stands for nothing without the other: none of its steps
  // begins before the other is in place, and the other goes only once all are done.
  if (awaits && !ZdIOInterface::Exists(journal.twin->Journal().c_str())) {
    if (ZdPlatform::RemoveFile(names.Journal()) != 0 && errno != ENOENT) RaiseJournal(names, "its journal", errno);
    return;
  }
  auto exists = [&](const std::string& name) { return ZdIOInterface::Exists(names.Path(name).c_str()); };
  // Every step finds the files it expects: a removal, the file it removes (or none: done); a rename not
  // done, the new file and the file it replaces; a rename done, the new file in place.
  for (const Step& step : steps) {
    bool fits = true;
    if (step.kind == "remove") {
      fits = !exists(step.from) || journal.Fits(step.from, step.fromCheck);
    } else if (step.kind == "rename") {
      const bool pending = exists(step.from);
      fits = pending ? journal.Fits(step.from, step.fromCheck) && journal.Fits(step.to, step.toCheck)
                     : journal.Fits(step.to, step.fromCheck);
      // Another process carrying out the journal may have made the rename meanwhile.
      if (!fits && pending && !exists(step.from)) fits = journal.Fits(step.to, step.fromCheck);
    }
    if (fits) continue;
    std::string asides;
    for (const std::string& set : {names.Journal(), journal.twin ? journal.twin->Journal() : std::string()}) {
      if (set.empty()) continue;
      const std::string aside = SetAsideName(set);
      if (ZdPlatform::RenameFile(set, aside) != 0) {
        if (errno == ENOENT) continue;
        RaiseJournal(names, "its journal", errno);
      }
      asides += (asides.empty() ? "\"" : " and \"") + aside + "\"";
    }
    if (report)
      *report += "The journal \"" + names.Journal() +
                 "\" of a replacement of the table's files that a writer stopped in was not written for \"" +
                 names.Path(step.kind == "remove" ? step.from : step.to) +
                 "\" as it stands; the table keeps its files, and the journal is set aside as " + asides + "\n";
    return;
  }
  for (const Step& step : steps) {
    if (step.kind == "indexes") {
      removeIndexFiles(names.Data().c_str());
      if (journal.twin) removeIndexFiles(journal.twin->Data().c_str());
    } else if (step.kind == "remove") {
      if (ZdPlatform::RemoveFile(names.Path(step.from)) != 0 && errno != ENOENT)
        RaiseJournal(names, step.from.c_str(), errno);
    } else if (ZdPlatform::RenameFile(names.Path(step.from), names.Path(step.to)) != 0 && errno != ENOENT) {
      RaiseJournal(names, step.to.c_str(), errno);
    }
  }
  // The renames are on the disk before the journals that would redo them go.
  if (ZdPlatform::SyncFolderOf(names.Data()) != 0) RaiseJournal(names, "its folder", errno);
  if (journal.twin) {
    if (ZdPlatform::SyncFolderOf(journal.twin->Data()) != 0) RaiseJournal(names, "its folder", errno);
    if (ZdPlatform::RemoveFile(journal.twin->Journal()) != 0 && errno != ENOENT)
      RaiseJournal(names, "its journal", errno);
  }
  if (ZdPlatform::RemoveFile(names.Journal()) != 0 && errno != ENOENT) RaiseJournal(names, "its journal", errno);
  ZdPlatform::SyncFolderOf(names.Data());
}

// Removes the new files of a replacement that stopped before its journal (the lock file is held): every plain
// file whose name begins as the new files' names do, which only a replacement of the table makes.
void RemoveNewFiles(const TableNames& names) noexcept {
  ZdLeftovers::Remove(names.Folder(), {{"." + names.Base() + "-new.", ZdLeftovers::Tail::kAny}},
                      ZdLeftovers::Held::kByTheCallersLockFile);
}

void Settle(const TableNames& names, ZdRemoveIndexFiles removeIndexFiles, std::string* report) {
  if (ZdIOInterface::Exists(names.Journal().c_str())) CarryOutJournal(names, removeIndexFiles, report);
  if (!ZdIOInterface::Exists(names.LockFile().c_str())) return;
  // Gone meanwhile, held by a replacement at work, or not ours to tidy: left.
  const ZdLockFile::Taken taken = ZdLockFile::Take(names.LockFile(), names.Data(), ZdLockFile::Wait::kNever);
  if (taken.result != ZdLockFile::Result::kTaken) return;
  RemoveNewFiles(names);
  ZdLockFile::Drop(taken.fd, names.LockFile());
}

void WriteWhole(const std::string& path, const std::string& text) {
  ZdIO file(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
  file.Write(text.data(), static_cast<int32_t>(text.size()));
  file.Sync();
  file.Close();
}

}  // namespace

void ZdSettleReplacement(const std::string& dataPath, ZdRemoveIndexFiles removeIndexFiles, std::string* report) {
  ZdTraced("ZdSettleReplacement()", kClass, [&] { Settle(TableNames(dataPath), removeIndexFiles, report); });
}

ZdTableReplacement::ZdTableReplacement(const std::string& dataPath, ZdRemoveIndexFiles removeIndexFiles)
    : data_(dataPath), removeIndexFiles_(removeIndexFiles) {
  const TableNames names(data_);
  if (names.Base().find_first_of("\t\n") != std::string::npos)
    ZdGenerateException("Table \"%s\" cannot be replaced: its name holds a tab or a line end", kClass,
                        dataPath.c_str());
  Settle(names, removeIndexFiles_, nullptr);
  // Another replacement of the table may hold the lock file for a moment (a tidying open); one at work
  // holds it throughout.
  const ZdLockFile::Taken taken = ZdLockFile::Take(names.LockFile(), names.Data(), ZdLockFile::Wait::kAWhile);
  switch (taken.result) {
    case ZdLockFile::Result::kTaken: break;
    case ZdLockFile::Result::kBusy:
      ZdGenerateException("Table \"%s\" is being replaced by %s", kClass, dataPath.c_str(),
                          taken.byThisThread ? "another open of it in this program" : "another process");
    case ZdLockFile::Result::kInTheWay:
      ZdGenerateException("Table \"%s\" cannot be replaced: \"%s\", where its lock file goes, is no plain file "
                          "(a link, a folder or a pipe); remove or rename it",
                          kClass, dataPath.c_str(), names.LockFile().c_str());
    case ZdLockFile::Result::kFailed:
      errno = taken.error;
      ZdGenerateOSException("Could not create the lock file \"%s\" -- ", false, kClass, names.LockFile().c_str());
  }
  lock_ = taken.fd;
  RemoveNewFiles(names);
}

ZdTableReplacement::~ZdTableReplacement() {
  const TableNames names(data_);
  if (!journaled_ || carriedOut_) RemoveNewFiles(names);
  ZdLockFile::Drop(lock_, names.LockFile());
}

std::string ZdTableReplacement::New(const char* extension) const { return TableNames(data_).New(extension); }

std::string ZdTableReplacement::Own(const char* extension) const { return TableNames(data_).Own(extension); }

std::string ZdTableReplacement::Base() const { return TableNames(data_).Base(); }

void ZdTableReplacement::RemoveIndexFiles() { steps_ += "indexes\n"; }

void ZdTableReplacement::Remove(const std::string& own) {
  const TableNames names(data_);
  steps_ += "remove\t" + own + "\t" + FileCheck(names.Path(own)) + "\n";
}

void ZdTableReplacement::Discard(const std::string& own) {
  const TableNames names(data_);
  steps_ += "remove\t" + own + "\t" + IdentityCheck(names.Path(own)) + "\n";
}

void ZdTableReplacement::Rename(const char* newExtension, const std::string& own) {
  const TableNames names(data_);
  const std::string made = names.New(newExtension);
  const std::string name = made.substr(names.Folder().size());
  steps_ += "rename\t" + name + "\t" + own + "\t" + FileCheck(made) + "\t" + FileCheck(names.Path(own)) + "\n";
}

void ZdTableReplacement::Move(const std::string& from, const std::string& to, const std::string& otherData) {
  const TableNames other(otherData);
  if (other.Base().find_first_of("\t\n") != std::string::npos)
    ZdGenerateException("Table \"%s\" cannot be replaced: its name holds a tab or a line end", kClass,
                        otherData.c_str());
  twinData_ = otherData;
  steps_ += "rename\t" + from + "\t" + to + "\t" + FileCheck(from) + "\t" + FileCheck(to) + "\n";
}

void ZdTableReplacement::WriteJournal() {
  const TableNames names(data_);
  if (twinData_.empty()) {
    const std::string written = names.New(".zdj");
    WriteWhole(written, std::string(kJournalHeading) + "\n" + steps_ + "end\n");
    ZdIOInterface::ReplaceFile(written.c_str(), names.Journal().c_str());
    journaled_ = true;
    return;
  }
  // Both journals are on the disk, under the new files' names, before either is put in place; the one
  // beside this table first, which awaits the other: the rename is decided once the other is in place
  // (before, an open under either name finds the table where it was).
  const TableNames twin(twinData_);
  const std::string own = names.New(".zdj"), other = names.New(".zdt");
  WriteWhole(own, std::string(kJournalHeading) + "\nawait\t" + twin.Journal() + "\n" + steps_ + "end\n");
  WriteWhole(other, std::string(kJournalHeading) + "\ntwin\t" + names.Journal() + "\n" + steps_ + "end\n");
  ZdIOInterface::ReplaceFile(own.c_str(), names.Journal().c_str());
  journaled_ = true;
  ZdIOInterface::ReplaceFile(other.c_str(), twin.Journal().c_str());
  if (ZdPlatform::SyncFolderOf(twin.Journal()) != 0) RaiseJournal(names, "its folder", errno);
}

void ZdTableReplacement::CarryOut() {
  CarryOutJournal(TableNames(data_), removeIndexFiles_, nullptr);
  carriedOut_ = true;
}
