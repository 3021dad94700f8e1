#include "quRunOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <pwd.h>
#include <ctime>
#include <string_view>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdReplaceLock.h"
#include "SettingsStore.h"
#include "ZdString.h"
#include "orvUtil.h"
#include "orvWriteTarget.h"
#include "orvquestionnaire.h"
#include "quDumpDictionary.h"
#include "quMainChecks.h"

namespace {

constexpr const char* kClass = "quRunOutputs";

// Forces a written file's bytes to the disk, so that the rename that follows never puts an empty or torn
// file in place of a whole one after a crash. A failure names the output as the person named it.
void SyncToDisk(const std::string& path, const std::string& shown) {
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY, 0);
  if (fd == -1 || ZdPlatform::SyncFile(fd) != 0) {
    const int error = errno;
    ZdPlatform::CloseFile(fd);
    ZdGenerateException("The output file could not be written to the disk.\nFile:  %s\n%s", kClass, shown.c_str(),
                        ZdPlatform::ErrorText(error).c_str());
  }
  ZdPlatform::CloseFile(fd);
}

// What a journal knows of a file: enough to tell it from any other file put under its name since, and
// from the file changed since.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileId&) const = default;
};

// A plain file's identity; none for a name that is not there or is no plain file.
std::optional<FileId> IdOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

// Whether anything at all stands under the name (a link not followed).
bool Present(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// One step of putting a run's outputs in place: its new file renamed over the file it replaces, or (no
// temporary) an earlier file removed. id is the file the step moves or removes; replaced, for a rename,
// the file it replaces (none: the name was free); shown the output as the person named it.
struct Step {
  std::string temporary;
  std::string target;
  std::string shown;
  FileId id;
  FileId replaced;
};

// A rename is to do while its new file is where the run left it and the target is still the file the
// journal names (or still free); it is done once its file stands under the target's name. A removal is
// to do while the earlier file is there, done once the name is free. A new file gone or changed is
// missing; a target that someone changed or replaced since the journal was written is changed: neither
// is touched.
enum class StepState { kToDo, kDone, kMissing, kChanged };

StepState StateOf(const Step& step) {
  const std::optional<FileId> target = IdOf(step.target);
  if (step.temporary.empty()) {
    if (target == step.id) return StepState::kToDo;
    return Present(step.target) ? StepState::kChanged : StepState::kDone;
  }
  if (target == step.id) return StepState::kDone;
  // Renamed into place and changed there since (a later edit, a touch): the file is still that run's.
  if (target && target->device == step.id.device && target->inode == step.id.inode && !Present(step.temporary))
    return StepState::kDone;
  if (IdOf(step.temporary) != step.id) return StepState::kMissing;
  const bool unchanged = step.replaced == FileId{} ? !Present(step.target) : target == step.replaced;
  return unchanged ? StepState::kToDo : StepState::kChanged;
}

// Takes one step; 0 or the error (a step found taken already is no failure).
int Apply(const Step& step) {
  if (step.temporary.empty()) {
    if (::unlink(step.target.c_str()) != 0 && errno != ENOENT) return errno;
    ZdPlatform::SyncFolderOf(step.target);
    return 0;
  }
  if (ZdPlatform::ReplaceWith(step.temporary, step.target) == 0) return 0;
  const int error = errno;
  return StateOf(step) == StepState::kDone ? 0 : error;
}

uint64_t Hash(std::string_view text) {
  uint64_t hash = 1469598103934665603ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// A run file's text. Its record, written before the run writes a byte of its outputs: a first line, the
// results file as the person named it, who runs it, every temporary name it writes (each name as its
// length and its bytes, so that no byte of a name is taken for a separator), and a check sum of all
// before it. Its journal, added when the run puts its outputs in place: one line per step and a check sum
// of the whole file. A record cut short names nothing; a journal cut short was never acted on.
constexpr std::string_view kRunHead = "quenda run 2\n";
constexpr std::string_view kRecordEnd = "sum ";
constexpr std::string_view kJournalEnd = "end ";
constexpr size_t kSumLine = 4 + 16 + 1;

std::string Field(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

std::string IdText(const FileId& id) {
  char text[128];
  std::snprintf(text, sizeof text, " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64, id.device, id.inode,
                id.size, id.seconds, id.nanoseconds);
  return text;
}

std::string SumLine(std::string_view end, std::string_view before) {
  return std::string(end) + Hex(Hash(before)) + "\n";
}

std::string RecordText(const std::string& results, const std::string& owner, const std::vector<std::string>& names) {
  std::string text(kRunHead);
  text += "results " + Field(results) + "\n";
  text += "owner " + Field(owner) + "\n";
  for (const std::string& name : names) text += "temp " + Field(name) + "\n";
  return text + SumLine(kRecordEnd, text);
}

std::string JournalText(const std::string& record, const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps) {
    text += step.temporary.empty() ? "drop " : "put " + Field(step.temporary) + " ";
    text += Field(step.target) + " " + Field(step.shown) + IdText(step.id);
    if (!step.temporary.empty()) text += IdText(step.replaced);
    text += "\n";
  }
  return text + SumLine(kJournalEnd, record + text);
}

// Reads a run file's text.
class RunReader {
public:
  explicit RunReader(std::string_view text) : rest_(text) {}
  bool Word(std::string_view word) {
    if (rest_.substr(0, word.size()) != word) return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  bool Text(std::string& out) {
    size_t length = 0;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), length);
    if (error != std::errc() || end == rest_.data()) return false;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    if (!Word(":") || rest_.size() < length) return false;
    out.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
  }
  template <class Number>
  bool Value(Number& out) {
    if (!Word(" ")) return false;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), out);
    if (error != std::errc() || end == rest_.data()) return false;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    return true;
  }
  bool Id(FileId& id) {
    return Value(id.device) && Value(id.inode) && Value(id.size) && Value(id.seconds) && Value(id.nanoseconds);
  }
  size_t Consumed(std::string_view whole) const { return whole.size() - rest_.size(); }
  bool AtEnd() const { return rest_.empty(); }

private:
  std::string_view rest_;
};

// What a run file says.
struct RunRecord {
  enum State {
    kEmpty,    // nothing: a run file just made, or one whose run was killed before it wrote its record
    kNotOurs,  // not a run file: a file of someone's under the name
    kTorn,     // a record cut short: the run wrote nothing under its temporary names yet
    kNamed,    // a whole record: the run may have written under the names it gives
    kJournal,  // a whole record and journal: the run was putting its outputs in place
  } state = kEmpty;
  std::string results;
  std::string owner;
  std::vector<std::string> temporaries;
  std::vector<Step> steps;
  size_t recordSize = 0;
  // A journal begun and not whole: cut short as it was written (no step was taken after it), or damaged
  // since.
  bool damagedJournal = false;
};

RunRecord ParseRun(const std::string& bytes) {
  RunRecord run;
  if (bytes.empty()) return run;
  if (bytes.compare(0, std::min(bytes.size(), kRunHead.size()), kRunHead, 0,
                    std::min(bytes.size(), kRunHead.size())) != 0) {
    run.state = RunRecord::kNotOurs;
    return run;
  }
  run.state = RunRecord::kTorn;
  const std::string_view whole(bytes);
  RunReader reader(whole);
  if (!reader.Word(kRunHead) || !reader.Word("results ") || !reader.Text(run.results) || !reader.Word("\n") ||
      !reader.Word("owner ") || !reader.Text(run.owner) || !reader.Word("\n"))
    return run;
  std::string name;
  while (reader.Word("temp ")) {
    if (!reader.Text(name) || !reader.Word("\n")) return run;
    run.temporaries.push_back(name);
  }
  const size_t sumAt = reader.Consumed(whole);
  if (whole.substr(sumAt, kSumLine) != SumLine(kRecordEnd, whole.substr(0, sumAt))) return run;
  run.recordSize = sumAt + kSumLine;
  run.state = RunRecord::kNamed;
  // The journal: whole, or not acted on.
  if (bytes.size() == run.recordSize) return run;
  run.damagedJournal = true;
  if (bytes.size() < run.recordSize + kSumLine) return run;
  const size_t end = bytes.size() - kSumLine;
  if (whole.substr(end) != SumLine(kJournalEnd, whole.substr(0, end))) return run;
  RunReader steps(whole.substr(run.recordSize, end - run.recordSize));
  std::vector<Step> read;
  while (!steps.AtEnd()) {
    Step step;
    if (steps.Word("put ")) {
      if (!steps.Text(step.temporary) || !steps.Word(" ") || step.temporary.empty()) return run;
    } else if (!steps.Word("drop ")) {
      return run;
    }
    if (!steps.Text(step.target) || step.target.empty() || !steps.Word(" ") || !steps.Text(step.shown) ||
        !steps.Id(step.id))
      return run;
    if (!step.temporary.empty() && !steps.Id(step.replaced)) return run;
    if (!steps.Word("\n")) return run;
    read.push_back(std::move(step));
  }
  run.steps = std::move(read);
  run.damagedJournal = false;
  run.state = RunRecord::kJournal;
  return run;
}

std::string ReadAll(int fd) {
  const int64_t size = ZdPlatform::FileSize(fd);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0 && ZdPlatform::ReadAt(fd, bytes.data(), bytes.size(), 0) != size) bytes.clear();
  return bytes;
}

// Writes bytes at offset, cuts the file there and forces it to the disk; 0 or the error.
int WriteOut(int fd, const std::string& bytes, int64_t offset) {
  if (ZdPlatform::WriteAt(fd, bytes.data(), bytes.size(), offset) != static_cast<int64_t>(bytes.size()))
    return errno ? errno : EIO;
  // Cut only where something lies beyond: a file system may refuse a change of a file's length that changes
  // nothing (a FAT file system through FUSE).
  const int64_t end = offset + static_cast<int64_t>(bytes.size());
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (info.st_size != end && ZdPlatform::TruncateFile(fd, end) != 0) return errno;
  return ZdPlatform::SyncFile(fd) != 0 ? errno : 0;
}

// A run file taken: locked by this process and still under its name.
struct Taken {
  enum Result { kTaken, kBusy, kInTheWay, kFailed } result = kFailed;
  // Made by this take: no run had it before.
  bool made = false;
  int fd = -1;
  std::string bytes;
  int error = 0;
};

// The bytes of a file read without a lock (a run file another run holds, a note): a link is not followed,
// and a pipe or a device under the name gives nothing.
std::string ReadPlainFile(const std::string& path) {
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd == -1) return {};
  struct stat info {};
  const std::string bytes = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ReadAll(fd) : std::string();
  ZdPlatform::CloseFile(fd);
  return bytes;
}

// Takes the run file, making it when it is not there (with the permission bits of the results file it
// guards, so that whoever may replace the results may take it), by the library's rule for lock files.
// Never waits: a live run holds it (its bytes name the run).
Taken TakeRunFile(const std::string& path, const std::string& guarded) {
  const ZdLockFile::Taken lock = ZdLockFile::Take(path, guarded, ZdLockFile::Wait::kNever);
  Taken taken;
  taken.error = lock.error;
  switch (lock.result) {
    case ZdLockFile::Result::kTaken:
      taken.result = Taken::kTaken;
      taken.made = lock.made;
      taken.fd = lock.fd;
      taken.bytes = ReadAll(lock.fd);
      break;
    case ZdLockFile::Result::kBusy:
      taken.result = Taken::kBusy;
      taken.bytes = ReadPlainFile(path);
      break;
    case ZdLockFile::Result::kInTheWay: taken.result = Taken::kInTheWay; break;
    case ZdLockFile::Result::kFailed: taken.result = Taken::kFailed; break;
  }
  return taken;
}

// Removes a run file still held, and lets go of it.
void RemoveRunFile(int fd, const std::string& path) { ZdLockFile::Drop(fd, path); }

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n    " + name;
  return text;
}

// The names a run of one results file writes, by the run's own rule: for every output of the results file
// (those named after it, and those a run is given), the file it replaces (links followed) and, beside that
// file, its temporary name. A name read from a run file is acted on only as one of these: the same name in
// the same folder as the system reads the folder (a ".." or a link in it leads where the system leads), and
// then by this run's own spelling of it.
struct OwnName {
  std::string temporary;
  std::string replaced;
  std::optional<std::pair<uint64_t, uint64_t>> folder;
};

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::pair<uint64_t, uint64_t>> FolderIdOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::pair<uint64_t, uint64_t>(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
}

bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class OwnNames {
public:
  OwnNames(const std::string& results, std::vector<std::string> targets) {
    if (!ZdTrimmed(results).empty()) {
      targets.push_back(results);
      const auto add = [&targets](const std::function<std::string()>& name) {
        try {
          targets.push_back(name());
        } catch (ZdException&) {
          // A results name no such output is named after (no exclusions file without "results.txt"): a
          // run of it writes none.
        }
      };
      add([&] { return quOutputName(results.c_str(), "detail"); });
      add([&] { return TDumpDictionary::GetDumpFileName(quOutputName(results.c_str(), "detail").c_str()); });
      add([&] { return quOutputName(results.c_str(), "report"); });
      add([&] { return TQuestionnaire::ExclusionsPath(results.c_str()); });
    }
    for (const std::string& target : targets) {
      if (target.empty()) continue;
      OwnName name;
      name.replaced = ZdPlatform::ReplacementTarget(target);
      name.temporary = quRunOutputs::TemporaryName(name.replaced);
      name.folder = FolderIdOf(name.replaced);
      names_.push_back(std::move(name));
    }
  }
  // The own name whose temporary (or replaced file) the name read is; none when it is no name of the run's.
  const OwnName* Temporary(const std::string& name) const { return Find(name, &OwnName::temporary); }
  const OwnName* Replaced(const std::string& name) const { return Find(name, &OwnName::replaced); }
  const std::vector<OwnName>& All() const { return names_; }
  // The run's temporary names that a plain file stands under now.
  std::vector<std::string> WrittenUnder() const {
    std::vector<std::string> written;
    for (const OwnName& name : names_)
      if (IsPlainFile(name.temporary) && std::find(written.begin(), written.end(), name.temporary) == written.end())
        written.push_back(name.temporary);
    return written;
  }

private:
  const OwnName* Find(const std::string& name, std::string OwnName::*which) const {
    const std::string base = BaseOf(name);
    if (base.empty()) return nullptr;
    const auto folder = FolderIdOf(name);
    if (!folder) return nullptr;
    for (const OwnName& own : names_)
      if (own.folder == folder && BaseOf(own.*which) == base) return &own;
    return nullptr;
  }
  std::vector<OwnName> names_;
};

// Removes a run's temporary file and what a safe replacement of it (the dictionary dump's) left when the
// run was killed in it: the library's temporary of the temporary's name beside it (or ".<temporary's name>."
// and six letters or digits, as the version before named it: the temporary's own name is the run's alone).
// Plain files only, by the library's rule for leftovers; the run file the caller holds says that no run
// writes them now.
void RemoveTemporary(const std::string& temporary) {
  const std::string base = BaseOf(temporary);
  const size_t slash = temporary.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : temporary.substr(0, slash);
  ZdLeftovers::Remove(folder,
                      {{base, ZdLeftovers::Tail::kNone},
                       {ZdPlatform::TempNamePrefix(base), ZdLeftovers::Tail::kSixLettersOrDigits},
                       {"." + base + ".", ZdLeftovers::Tail::kSixLettersOrDigits}},
                      ZdLeftovers::Held::kByTheCallersLockFile);
}

// A name read from a run file as it is shown in a box: a control character would break the box's lines.
std::string Shown(const std::string& name) {
  std::string shown = name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

// Where a run file was found: its name, the results file it belongs to (as the run that takes it names
// them) and whether that run has just made it.
struct RunPlace {
  const std::string& runFile;
  const std::string& results;
  bool made;
};

// Finishes what a killed run left, as its run file says: with a whole journal, every step it had left is
// taken when each one's files are still those the journal names, else none; every temporary file it names
// is then removed. Only names the run's own rule makes are acted on: any other name, and a journal that
// gives one, is told and left. A run file without a whole record, found beside files under the run's
// names, was damaged after its run wrote them: told, and those files removed. Returns what the person must
// be told: empty when all was finished.
std::string FinishRun(const RunRecord& run, const OwnNames& own, const RunPlace& place) {
  const std::string& results = place.results;
  if (run.state < RunRecord::kNamed) {
    // A run names its files before it writes under them: with no whole record, nothing stands under them,
    // unless the run file was damaged since.
    const std::vector<std::string> written = place.made ? std::vector<std::string>() : own.WrittenUnder();
    if (written.empty()) return {};
    for (const OwnName& name : own.All()) RemoveTemporary(name.temporary);
    const char* why = run.state == RunRecord::kEmpty     ? "it is empty"
                      : run.state == RunRecord::kNotOurs ? "its first line is not a run file's"
                                                         : "its record is cut short or changed";
    return "The run file\n\n    " + place.runFile + "\n\nof the analysis run of " + results + " is damaged (" + why +
           "), and these files of that run were still beside it:\n" + List(written) +
           "\n\nThat run may have been stopped while it put its output files in place, so the output files may "
           "come from two runs.  The files it left were removed.  Run the analysis again.";
  }
  std::vector<std::string> left;
  // The journal's steps, by the run's own names; a journal with a step of another name is not followed.
  std::vector<Step> steps;
  bool followed = run.state == RunRecord::kJournal;
  for (Step step : run.steps) {
    const OwnName* replaced = own.Replaced(step.target);
    const OwnName* temporary = step.temporary.empty() ? replaced : own.Temporary(step.temporary);
    if (!temporary && !step.temporary.empty()) left.push_back(Shown(step.temporary));
    if (!replaced) left.push_back(Shown(step.target));
    if (!temporary || !replaced || temporary->replaced != replaced->replaced) {
      followed = false;
      if (temporary && replaced) left.push_back(Shown(step.temporary) + " over " + Shown(step.target));
      continue;
    }
    if (!step.temporary.empty()) step.temporary = temporary->temporary;
    step.target = replaced->replaced;
    step.shown = Shown(step.shown);
    steps.push_back(std::move(step));
  }
  // The temporary files it names, by the run's own names.
  std::vector<std::string> temporaries;
  for (const std::string& name : run.temporaries) {
    const OwnName* ownName = own.Temporary(name);
    if (!ownName) {
      left.push_back(Shown(name));
    } else if (Present(ownName->temporary) && !IsPlainFile(ownName->temporary)) {
      left.push_back(Shown(name) + "  (not a plain file)");
    } else {
      temporaries.push_back(ownName->temporary);
    }
  }
  std::string told;
  if (followed) {
    std::vector<StepState> states;
    bool whole = true;
    for (const Step& step : steps) {
      states.push_back(StateOf(step));
      whole = whole && (states.back() == StepState::kToDo || states.back() == StepState::kDone);
    }
    std::string failed;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      if (states[i] == StepState::kChanged)
        failed += "\n    " + step.shown + "  (changed since that run was stopped: left as it is)";
      else if (states[i] == StepState::kMissing)
        failed += "\n    " + step.shown + "  (its new file is missing or changed)";
      else if (whole && states[i] == StepState::kToDo)
        if (const int error = Apply(step)) failed += "\n    " + step.shown + "  (" + ZdPlatform::ErrorText(error) + ")";
    }
    if (!failed.empty()) {
      std::vector<std::string> fromRun;
      for (const Step& step : steps)
        if (!step.temporary.empty() && StateOf(step) == StepState::kDone) fromRun.push_back(step.shown);
      told = "The analysis run of " + results +
             " was stopped while it put its output files in place, and they could not all be put in place:\n" +
             failed + "\n\n";
      told += fromRun.empty() ? "No output file was replaced by that run: each is as it was before it, or as it "
                                "was changed since."
                              : "These output files come from that run:\n" + List(fromRun) +
                                    "\n\nThe others do not, so the output files come from two runs.";
      told += "  Run the analysis again.";
    }
  }
  if (run.damagedJournal) {
    // Cut short as it was written, it was never acted on, and every new file is still under its name; one
    // gone means the journal was damaged after steps were taken.
    std::vector<std::string> gone;
    for (const std::string& name : temporaries)
      if (!Present(name)) gone.push_back(name);
    if (!gone.empty())
      told = "The journal of the analysis run of " + results +
             ", stopped while it put its output files in place, is damaged.  These new files of that run were "
             "put in place, or removed, before it stopped:\n" +
             List(gone) + "\n\nThe output files may come from two runs.  Run the analysis again.";
  }
  if (!left.empty()) {
    told += (told.empty() ? "" : "\n\n") + std::string("The run file\n\n    ") + place.runFile +
            "\n\nnames files that no analysis run of " + results +
            " writes.  An analysis run acts only on its own files: these were left as they are:\n" + List(left);
    if (run.state == RunRecord::kJournal && !followed)
      told += "\n\nIts journal was not followed, so the output files may come from two runs.  Run the analysis "
              "again.";
  }
  // What the run wrote and did not put in place.
  for (const std::string& name : temporaries) RemoveTemporary(name);
  return told;
}

// The account's note of a run under way: named after its run file, it holds the results file's name.
std::string NoteName(const std::string& runFile) {
  return quRunOutputs::JournalFolder() + "/" + Hex(Hash(runFile)) + ".run";
}
constexpr std::string_view kNoteHead = "quenda run note 1\n";

// Whether a file name is one that NoteName gives.
bool IsNoteName(const std::string& name) {
  constexpr std::string_view kEnd = ".run";
  return name.size() == 16 + kEnd.size() && name.compare(16, kEnd.size(), kEnd) == 0 &&
         std::all_of(name.begin(), name.begin() + 16, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void WriteNote(const std::string& note, const std::string& results) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(note).parent_path(), ignored);
  // A note lost or cut short costs nothing: the next run of the results file finds its run file anyway.
  const int fd = ZdPlatform::OpenFile(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd == -1) return;
  const std::string text = std::string(kNoteHead) + Field(results) + "\n";
  ZdPlatform::WriteAt(fd, text.data(), text.size(), 0);
  ZdPlatform::CloseFile(fd);
}

std::string OwnerText() {
  std::string user = std::to_string(::getuid());
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    user = found->pw_name;
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  const std::time_t now = std::time(nullptr);
  char when[64] = "";
  struct tm local {};
  if (::localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return "process " + std::to_string(::getpid()) + " of user " + user + (*host ? std::string(" on ") + host : "") +
         ", started " + when;
}

// What a live run of a results file is doing, for the person who tries a second one.
std::string OtherRunText(const std::string& results, const std::string& bytes) {
  const RunRecord other = ParseRun(bytes);
  const std::string who = other.state >= RunRecord::kNamed ? " (" + other.owner + ")" : "";
  return "Another analysis run" + who + " is writing the output files of\n\n    " + results +
         "\n\nOnly one run at a time can write them.  Wait until that run is finished, then execute the "
         "session again.";
}

// The account that owns the file under path, by its name where the system knows one.
std::string OwnerOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "another account";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(info.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return "the account " + Shown(found->pw_name);
  return "the account numbered " + std::to_string(info.st_uid);
}

// Whether a process holds a lock on the file under path, as far as this account can ask: one it may not open
// for writing is asked through a descriptor open for reading, which may ask but not take; one it may not
// even read cannot be asked (kUnknown).
enum class Held { kNo, kYes, kUnknown };
Held HeldByAnyone(const std::string& path) {
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd == -1) return errno == EACCES || errno == EPERM ? Held::kUnknown : Held::kNo;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ZdPlatform::CloseFile(fd);
  return held ? Held::kYes : Held::kNo;
}

// What the person can do when the run file cannot be made or locked for a reason other than another
// account's permissions.
std::string WhatToDo(int error) {
  switch (error) {
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
    case EINVAL:
      return "The file system of the results file's folder does not lock files (a network share may not), so "
             "the analysis could not make sure that no other run writes these output files at the same time.  "
             "Choose a results file in a folder on a disk of this computer with Save Results As..., execute the "
             "session, and copy the output files where they belong afterwards.";
    case ENOSPC:
    case EDQUOT:
      return "The disk of the results file's folder is full, or holds no more files there (this account's share "
             "of it may be used up).  Make room on it, or choose a results file on another disk with Save "
             "Results As..., then execute the session again.";
    case EROFS:
      return "The disk of the results file's folder can only be read.  Choose a results file on a disk that can "
             "be written with Save Results As..., then execute the session again.";
    default:
      return "Check that this account may make files in the results file's folder, or choose a results file in "
             "another folder with Save Results As..., then execute the session again.";
  }
}

// A run that cannot take its results file's run file does not start: without the file's lock it would not
// know of another run of the same outputs (one of another account, whose run file this account may not
// open), and would write, and remove, under that run's names. Where nothing stands under the run file's
// name and its folder takes no new file, no output can be written there either: refused as the results
// file's own open fails, naming it. The person is told what they can do, and never to remove a run file
// that a live run may hold.
[[noreturn]] void RefuseUntaken(const std::string& results, const std::string& runFile, int error) {
  const bool present = Present(runFile);
  if (!present) {
    if (error == ENOENT || error == ENOTDIR)
      throw ZdFileOpenFailedException(("Error in opening file '" + results + "'.  No such file or directory.").c_str());
    if (error == EACCES || error == EPERM)
      throw ZdFileOpenFailedException(("Error in opening file '" + results + "'.  Permission denied.").c_str());
  }
  const std::string cannotTake = "The analysis of\n\n    " + results + "\n\ncannot take its run file\n\n    " +
                                 runFile + "\n\n(" + ZdPlatform::ErrorText(error) + ").  ";
  const Held held = present ? HeldByAnyone(runFile) : Held::kNo;
  // Another run holds it: told as any run in progress is.
  if (held == Held::kYes)
    ThrowOrvException(OtherRunText(results, ReadPlainFile(runFile)).c_str(), kClass, "Analysis Run In Progress");
  if (held == Held::kUnknown)
    // Whether a run holds it cannot be asked: one may be writing the outputs now, and a file removed under it
    // would let a third run start over it.
    ThrowOrvException(
        (cannotTake + "The file belongs to " + OwnerOf(runFile) +
         ", and this account may not read it, so it cannot tell whether a run of these output files is in "
         "progress: one may be.\n\nWait until that run has ended, then execute the session again; or ask the "
         "file's owner whether a run of these output files is still going on.  A run that was stopped leaves the "
         "file behind: its account's next run of these outputs, or its next start of Quenda, finishes it and "
         "removes the file.  Remove the file by hand only when no run of these output files is in progress.")
            .c_str(),
        kClass, "Analysis Run May Be In Progress");
  std::string text = cannotTake +
                     "A run holds that file from its start until its output files are in place, so that no other "
                     "run writes them meanwhile; without it the analysis does not start.";
  const RunRecord left = ParseRun(ReadPlainFile(runFile));
  const bool notOurs = error == EACCES || error == EPERM;
  if (present && notOurs && left.state >= RunRecord::kNamed)
    text += "\n\nThe file was left by a run that was stopped (" + Shown(left.owner) +
            ").  That account's next run of these outputs, or its next start of Quenda, finishes the stopped run "
            "and removes the file; then execute the session again.";
  else if (present && notOurs)
    text += "\n\nThe file belongs to " + OwnerOf(runFile) +
            ", whose files this account may not change, and no run holds it now: run the analysis from that "
            "account, or ask the file's owner to remove it.";
  else
    text += "\n\n" + WhatToDo(error);
  ThrowOrvException(text.c_str(), kClass, "Run File Cannot Be Taken");
}

enum class Finished { kNothing, kDone, kHeld };

// Finishes the killed run of a results file's run file, when there is one: the run file is removed
// afterwards.
Finished FinishRunFile(const std::string& runFile, const std::string& results, std::string& told) {
  if (!Present(runFile)) return Finished::kNothing;
  Taken taken = TakeRunFile(runFile, "");
  if (taken.result == Taken::kBusy) return Finished::kHeld;
  if (taken.result != Taken::kTaken) return Finished::kNothing;
  const RunRecord run = ParseRun(taken.bytes);
  const OwnNames own(results, {});
  if (run.state == RunRecord::kNotOurs && own.WrittenUnder().empty()) {
    // Someone's file under the name: not ours to remove (a run refuses it as in the way).
    ZdPlatform::CloseFile(taken.fd);
    return Finished::kNothing;
  }
  told = FinishRun(run, own, {runFile, results, taken.made});
  RemoveRunFile(taken.fd, runFile);
  return Finished::kDone;
}

}  // namespace

std::string quRunOutputs::JournalFolder() { return SettingsStore::ConfigFolder() + "/Corvane, Inc./Quenda Runs"; }

std::string quRunOutputs::RunFileName(const std::string& results) {
  return TemporaryName(ZdPlatform::ReplacementTarget(results)) + ".run";
}

std::string quRunOutputs::FinishEarlierRun(const std::string& results) {
  if (ZdTrimmed(results).empty()) return {};
  std::string told;
  const std::string runFile = RunFileName(results);
  if (FinishRunFile(runFile, results, told) != Finished::kHeld) ::unlink(NoteName(runFile).c_str());
  return told;
}

std::string quRunOutputs::FinishInterruptedRuns() {
  std::string told;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(JournalFolder(), error)) {
    // Only a note, by the name a note is given: any other file of the folder is left as it is.
    if (!IsNoteName(entry.path().filename().string())) continue;
    const std::string path = entry.path().string();
    const std::string bytes = ReadPlainFile(path);
    std::string results;
    RunReader reader(bytes);
    if (!reader.Word(kNoteHead) || !reader.Text(results) || !reader.Word("\n") || results.empty()) {
      // A note cut short or damaged; a link or a folder under a note's name is none.
      if (IsPlainFile(path)) ::unlink(path.c_str());
      continue;
    }
    std::string text;
    const std::string runFile = RunFileName(results);
    const Finished finished = FinishRunFile(runFile, results, text);
    // The note of a live run stays with it; a note of a run file renamed since (another results name) goes.
    if (finished != Finished::kHeld) ::unlink(path.c_str());
    if (!text.empty()) told += (told.empty() ? "" : "\n\n") + text;
  }
  return told;
}

int quRunOutputs::CheckWritable(const std::string& path) {
  const std::string replaced = ZdPlatform::ReplacementTarget(path);
  int fd = ::open(replaced.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd != -1) {
    ::close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  const size_t slash = replaced.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : replaced.substr(0, slash);
  fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd != -1) {
    ::close(fd);
    return 0;
  }
  const int error = errno;
  // A file system without unnamed files: the folder's own permission, as this account's rights read it.
  if (error == EOPNOTSUPP || error == EINVAL || error == EISDIR)
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
  return error;
}

std::string quRunOutputs::TemporaryName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + ".quenda-run." + path.substr(name);
}

quRunOutputs::quRunOutputs(const std::string& results, const std::string& detail, const std::string& report,
                           bool exclusions) {
  ZdTraced("quRunOutputs()", kClass, [&] {
    const auto set = [this](Kind kind, const std::string& target) {
      Output& output = outputs_[kind];
      output.target = target;
      output.replaced = ZdPlatform::ReplacementTarget(target);
      output.written = TemporaryName(output.replaced);
    };
    set(kResults, results);
    if (!detail.empty()) {
      set(kDetail, detail);
      // The dump is named after the detail file, by its own rule.
      set(kDictionary, TDumpDictionary::GetDumpFileName(detail.c_str()));
    }
    if (!report.empty()) set(kReport, report);
    // The exclusions file is named after the results file, as the engine names it.
    if (exclusions) set(kExclusions, TQuestionnaire::ExclusionsPath(results.c_str()));
    // Links, or a folder that does not keep letter case apart, can lead two outputs to one file, which would
    // take the lines of both.
    for (int kind = 0; kind < kKinds; ++kind)
      for (int other = kind + 1; other < kKinds; ++other)
        if (!outputs_[kind].replaced.empty() && !outputs_[other].replaced.empty() &&
            (outputs_[kind].replaced == outputs_[other].replaced ||
             orvSameFile(outputs_[kind].replaced, outputs_[other].replaced)))
          ZdGenerateException("The output files \"%s\" and \"%s\" lead to the same file: each output of the "
                              "analysis needs a file of its own.",
                              kClass, outputs_[kind].target.c_str(), outputs_[other].target.c_str());

    // The results file is this run's from here until its outputs are in place.
    runFile_ = RunFileName(results);
    // Noted first, so that the program's next start knows of this run whenever it is killed (a note of a
    // run file that another live run holds is that run's too, and stays).
    const std::string note = NoteName(runFile_);
    WriteNote(note, results);
    Taken taken = TakeRunFile(runFile_, outputs_[kResults].replaced);
    if (taken.result == Taken::kBusy) {
      // The other run names itself the moment after it takes the file: it is given that moment.
      for (int tries = 0; tries < 50 && ParseRun(taken.bytes).state < RunRecord::kNamed; ++tries) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        if (!Present(runFile_)) break;
        taken.bytes = ReadPlainFile(runFile_);
      }
      ThrowOrvException(OtherRunText(results, taken.bytes).c_str(), kClass, "Analysis Run In Progress");
    }
    noted_ = note;
    const auto inTheWay = [&](const std::string& name, const std::string& output) {
      ThrowOrvException(("A file named\n\n    " + name + "\n\nis in the way of the output file\n\n    " + output +
                         "\n\nThe analysis writes under that name before it puts the file in place, and it removes "
                         "only files it wrote itself.  Remove or rename the file in the way.")
                            .c_str(),
                        kClass, "File In The Way");
    };
    if (taken.result != Taken::kTaken) Release();
    if (taken.result == Taken::kInTheWay) inTheWay(runFile_, results);
    // Never run without the run file's lock.
    if (taken.result != Taken::kTaken) RefuseUntaken(results, runFile_, taken.error);
    const RunRecord earlier = ParseRun(taken.bytes);
    std::vector<std::string> targets;
    for (const Output& output : outputs_) targets.push_back(output.target);
    const OwnNames own(results, std::move(targets));
    if (earlier.state == RunRecord::kNotOurs && own.WrittenUnder().empty()) {
      ZdPlatform::CloseFile(taken.fd);
      Release();
      inTheWay(runFile_, results);
    }
    runFd_ = taken.fd;
    try {
      // A run of these outputs killed while it put them in place is finished first, and what a killed run
      // left under its names removed: every one of them was free when that run named it.
      told_ = FinishRun(earlier, own, {runFile_, results, taken.made});
      // Whatever else stands under a name this run writes is not the run's. Every such file is told at once:
      // a run stopped after its run file was removed leaves one under each of its names.
      std::vector<std::string> names;
      std::vector<const Output*> inWay;
      for (const Output& output : outputs_) {
        if (output.written.empty()) continue;
        struct stat info {};
        if (::lstat(output.written.c_str(), &info) == 0) {
          if (S_ISDIR(info.st_mode))
            ThrowOrvException(("A folder named " + output.written + " is in the way of the output file " +
                               output.target +
                               ": the analysis writes the file under that name before it puts it in place.  Remove "
                               "or rename the folder.")
                                  .c_str(),
                              kClass, "Folder In The Way");
          inWay.push_back(&output);
        }
        names.push_back(output.written);
      }
      if (inWay.size() == 1) inTheWay(inWay[0]->written, inWay[0]->target);
      if (inWay.size() > 1) {
        std::string listed;
        for (const Output* output : inWay)
          listed += "\n    " + Shown(output->written);
        ThrowOrvException(("These files are in the way of the output files of\n\n    " + results + "\n" + listed +
                           "\n\nThe analysis writes each output file under its name with \".quenda-run.\" before it, and "
                           "then puts the file in place.  These look like what an earlier run of these output files left when it was "
                           "stopped, after its run file\n\n    " +
                           runFile_ +
                           "\n\nwas removed: without that file nothing shows they are that run's, and the analysis "
                           "removes only files it knows it wrote.  If no run of these output files is in progress, "
                           "remove or rename these " +
                           std::to_string(inWay.size()) + " files, then execute the session again.")
                              .c_str(),
                          kClass, "Files In The Way");
      }
      // Named before the first byte is written under them, so that the next run knows them for its own.
      const std::string record = RecordText(results, OwnerText(), names);
      if (const int error = WriteOut(runFd_, record, 0))
        ZdGenerateException("The analysis run could not write its run file.\nFile:  %s\n%s", kClass,
                            runFile_.c_str(), ZdPlatform::ErrorText(error).c_str());
      recordSize_ = static_cast<int64_t>(record.size());
    } catch (...) {
      Release();
      throw;
    }
  });
}

void quRunOutputs::Release() noexcept {
  if (runFd_ != -1) RemoveRunFile(runFd_, runFile_);
  runFd_ = -1;
  if (!noted_.empty()) ::unlink(noted_.c_str());
  noted_.clear();
}

void quRunOutputs::NameTargets(ZdException& failure) const {
  // One pass over the text, the longest temporary name at each place first, so that no name is replaced
  // inside another or inside a name already put back.
  const auto named = [this](const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
      const Output* found = nullptr;
      for (const Output& output : outputs_)
        if (!output.written.empty() && text.compare(at, output.written.size(), output.written) == 0 &&
            (!found || output.written.size() > found->written.size()))
          found = &output;
      if (found) {
        out += found->target;
        at += found->written.size();
      } else {
        out += text[at++];
      }
    }
    return out;
  };
  const std::string message = named(failure.GetErrorMessage());
  const std::string callpath = named(failure.GetCallpath());
  failure.SetErrorMessage("%s", message.c_str());
  failure.SetCallpath(callpath.c_str());
}

quRunOutputs::~quRunOutputs() {
  if (!done_) Discard();
  if (!commitBegun_) Release();
}

void quRunOutputs::Commit(const std::vector<Kind>& dropped) {
  ZdTraced("Commit()", kClass, [&] {
    if (done_) ZdGenerateException("The outputs of this run were put in place already.", kClass);
    const auto isDropped = [&dropped](int kind) {
      return std::find(dropped.begin(), dropped.end(), static_cast<Kind>(kind)) != dropped.end();
    };
    // Every file reaches the disk before the first one is put in place: a failure here changes nothing.
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::string& written = outputs_[kind].written;
      if (!written.empty() && !isDropped(kind) && ZdIO::Exists(written.c_str()))
        SyncToDisk(written, outputs_[kind].target);
    }
    // The steps: each new file renamed over its earlier one, each output that holds nothing removed with
    // its earlier file. Each names the file it replaces, so that a later hand's change is never undone.
    std::vector<Step> steps;
    for (int kind = 0; kind < kKinds; ++kind) {
      const Output& output = outputs_[kind];
      if (output.written.empty()) continue;
      if (isDropped(kind)) {
        if (const std::optional<FileId> id = IdOf(output.replaced))
          steps.push_back({"", output.replaced, output.target, *id, {}});
      } else if (const std::optional<FileId> id = IdOf(output.written)) {
        steps.push_back({output.written, output.replaced, output.target, *id, IdOf(output.replaced).value_or(FileId{})});
      }
    }
    // Written to the disk before the first step: a run killed among them is finished later, whole.
    if (!steps.empty()) {
      std::string bytes(static_cast<size_t>(recordSize_), '\0');
      if (ZdPlatform::ReadAt(runFd_, bytes.data(), bytes.size(), 0) != recordSize_)
        ZdGenerateException("The analysis run could not read its run file.\nFile:  %s\n%s", kClass, runFile_.c_str(),
                            ZdPlatform::ErrorText(errno ? errno : EIO).c_str());
      if (const int error = WriteOut(runFd_, JournalText(bytes, steps), recordSize_))
        ZdGenerateException("The analysis run could not write its journal.\nFile:  %s\n%s", kClass, runFile_.c_str(),
                            ZdPlatform::ErrorText(error).c_str());
      commitBegun_ = true;
      done_ = true;
      for (size_t step = 0; step < steps.size(); ++step)
        if (const int error = Apply(steps[step])) {
          // The journal stays (its lock goes with this descriptor): the next run or start takes the rest.
          ZdPlatform::CloseFile(runFd_);
          runFd_ = -1;
          std::vector<std::string> inPlace;
          for (size_t taken = 0; taken < step; ++taken)
            if (!steps[taken].temporary.empty()) inPlace.push_back(steps[taken].shown);
          ThrowOrvException(("The output file could not be put in place:\n\n    " + steps[step].shown + "\n\n" +
                             ZdPlatform::ErrorText(error) + "\n\n" +
                             (inPlace.empty() ? std::string("No output file of this run is in place yet.")
                                              : "These output files of this run are in place:\n" + List(inPlace)) +
                             "\n\nThe rest are put in place at the next run of these outputs or the program's "
                             "next start.")
                                .c_str(),
                            kClass, "Output Files Not All Put In Place");
        }
    }
    done_ = true;
    // What was written for an output that holds nothing goes last: until then its name proves a journal
    // cut short was never acted on.
    for (int kind = 0; kind < kKinds; ++kind)
      if (!outputs_[kind].written.empty() && isDropped(kind)) ::unlink(outputs_[kind].written.c_str());
    Release();
  });
}

void quRunOutputs::Discard() noexcept {
  if (done_) return;
  bool removed = true;
  for (const Output& output : outputs_) {
    if (output.written.empty()) continue;
    if (::unlink(output.written.c_str()) != 0 && errno != ENOENT) removed = false;
  }
  done_ = true;
  if (removed) {
    Release();
  } else if (runFd_ != -1) {
    // A temporary file that cannot be removed now is removed by the next run of these outputs, which finds
    // it named in the run file left for it.
    ZdPlatform::CloseFile(runFd_);
    runFd_ = -1;
  }
}

std::string quOwnerOf(const std::string& path) { return OwnerOf(path); }
