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
#include <optional>
#include <string_view>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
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

// One step of putting a run's outputs in place: its new file renamed over the file it replaces, or (no
// temporary) an earlier file removed. id is the file the step moves or removes.
struct Step {
  std::string temporary;
  std::string target;
  FileId id;
};

enum class StepState { kToDo, kDone, kBroken };

// A step is to do while its file is where the run left it; a rename is done once its file stands under the
// target's name (the journal's file, not another); a removal once the earlier file is gone or replaced by
// another. A rename whose file is neither there nor in place is broken.
StepState StateOf(const Step& step) {
  if (step.temporary.empty()) return IdOf(step.target) == step.id ? StepState::kToDo : StepState::kDone;
  if (IdOf(step.temporary) == step.id) return StepState::kToDo;
  return IdOf(step.target) == step.id ? StepState::kDone : StepState::kBroken;
}

// Takes one step (a step already taken, by this process or another, is no failure); 0 or the error.
int Apply(const Step& step) {
  if (StateOf(step) != StepState::kToDo) return 0;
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

// The journal's name of a results file: wherever its name leads, by any spelling or link.
std::string JournalKey(const std::string& results) { return Hex(Hash(orvResolvedPath(results))); }

// A journal's text: a first line, the results file as the person named it, one line per step (every name
// as its length and its bytes, so that no byte of a name is taken for a separator), and a last line with
// a check sum of all before it: a journal cut short or changed is not taken for one.
constexpr std::string_view kJournalHead = "quenda run journal 1\n";
constexpr std::string_view kJournalEnd = "end ";

std::string Field(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

std::string JournalText(const std::string& results, const std::vector<Step>& steps) {
  std::string text(kJournalHead);
  text += "results " + Field(results) + "\n";
  for (const Step& step : steps) {
    text += step.temporary.empty() ? "drop " : "put " + Field(step.temporary) + " ";
    text += Field(step.target);
    char id[128];
    std::snprintf(id, sizeof id, " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", step.id.device,
                  step.id.inode, step.id.size, step.id.seconds, step.id.nanoseconds);
    text += id;
  }
  return text + std::string(kJournalEnd) + Hex(Hash(text)) + "\n";
}

// Reads a journal's text; false for one that is not whole.
class JournalReader {
public:
  explicit JournalReader(std::string_view text) : rest_(text) {}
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
    return Value(id.device) && Value(id.inode) && Value(id.size) && Value(id.seconds) && Value(id.nanoseconds) &&
           Word("\n");
  }
  bool AtEnd() const { return rest_.empty(); }

private:
  std::string_view rest_;
};

bool ParseJournal(const std::string& bytes, std::string& results, std::vector<Step>& steps) {
  const size_t endLine = kJournalEnd.size() + 16 + 1;
  if (bytes.size() < kJournalHead.size() + endLine) return false;
  const size_t end = bytes.size() - endLine;
  const std::string_view body(bytes.data(), end);
  if (bytes.compare(end, endLine, std::string(kJournalEnd) + Hex(Hash(body)) + "\n") != 0) return false;
  JournalReader reader(body);
  if (!reader.Word(kJournalHead) || !reader.Word("results ") || !reader.Text(results) || !reader.Word("\n"))
    return false;
  while (!reader.AtEnd()) {
    Step step;
    if (reader.Word("put ")) {
      if (!reader.Text(step.temporary) || !reader.Word(" ") || step.temporary.empty()) return false;
    } else if (!reader.Word("drop ")) {
      return false;
    }
    if (!reader.Text(step.target) || step.target.empty() || !reader.Id(step.id)) return false;
    steps.push_back(std::move(step));
  }
  return true;
}

// A journal under its name, locked for as long as it lives, so that no other process finishes the
// journal of a run still putting its outputs in place.
class Journal {
public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() { ZdPlatform::CloseFile(fd_); }

  // Writes the text whole under a temporary name, to the disk, then under the journal's name. A failure
  // leaves no journal.
  void Write(const std::string& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::string temporary;
    fd_ = ZdPlatform::MakeTempBeside(path, temporary);
    int error = fd_ == -1 ? errno : 0;
    if (!error && ZdPlatform::LockRange(fd_, true, 0, 0, false) != ZdPlatform::LockResult::Granted) error = errno;
    if (!error && ZdPlatform::WriteAt(fd_, text.data(), text.size(), 0) != static_cast<int64_t>(text.size()))
      error = errno ? errno : EIO;
    if (!error && ZdPlatform::SyncFile(fd_) != 0) error = errno;
    if (!error && ZdPlatform::ReplaceWith(temporary, path) != 0) error = errno;
    if (error) {
      if (!temporary.empty()) ::unlink(temporary.c_str());
      ZdPlatform::CloseFile(fd_);
      fd_ = -1;
      ZdGenerateException("The journal of the analysis run could not be written.\nFile:  %s\n%s", kClass,
                          path.c_str(), ZdPlatform::ErrorText(error).c_str());
    }
    path_ = path;
  }
  // Takes the journal of a run that ended: false when there is none, or a live run holds it.
  bool Take(const std::string& path) {
    fd_ = ZdPlatform::OpenFile(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd_ == -1) return false;
    // The name may have been removed, or given to another journal, between the open and the lock.
    if (ZdPlatform::LockRange(fd_, true, 0, 0, false) != ZdPlatform::LockResult::Granted ||
        !ZdPlatform::IsSameFile(fd_, path))
      return false;
    path_ = path;
    return true;
  }
  std::string Bytes() const {
    const int64_t size = ZdPlatform::FileSize(fd_);
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0 && ZdPlatform::ReadAt(fd_, bytes.data(), bytes.size(), 0) != size) bytes.clear();
    return bytes;
  }
  // Removes the journal (its work done) and releases it.
  void Remove() {
    ::unlink(path_.c_str());
    ZdPlatform::SyncFolderOf(path_);
    ZdPlatform::CloseFile(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

std::string quRunOutputs::JournalFolder() { return SettingsStore::ConfigFolder() + "/Corvane, Inc./Quenda Runs"; }

std::string quRunOutputs::JournalName(const std::string& results) {
  return JournalFolder() + "/" + JournalKey(results) + ".journal";
}

std::string quRunOutputs::FinishJournal(const std::string& path) {
  Journal journal;
  if (!journal.Take(path)) return {};
  std::string results;
  std::vector<Step> steps;
  if (!ParseJournal(journal.Bytes(), results, steps)) {
    journal.Remove();
    return "The journal of an analysis run that was stopped while it put its output files in place is damaged, "
           "and was removed:\n\n    " +
           path + "\n\nThe output files of that run may come from two runs.  Run the analysis again.";
  }
  // Either every step the run had left is taken, or none: a new file missing or changed since is not put in
  // place, and then neither is any other.
  std::string failed;
  for (const Step& step : steps)
    if (StateOf(step) == StepState::kBroken)
      failed += "\n    " + step.target + "  (its new file is missing or changed)";
  if (failed.empty())
    for (const Step& step : steps)
      if (const int error = Apply(step))
        failed += "\n    " + step.target + "  (" + ZdPlatform::ErrorText(error) + ")";
  journal.Remove();
  if (failed.empty()) return {};
  return "The analysis run of " + results +
         " was stopped while it put its output files in place, and they could not all be put in place:\n" + failed +
         "\n\nThe output files of that run may come from two runs.  Run the analysis again.";
}

namespace {

// Finishes the journals in the folder of one results file (its hash given) or of all, and removes those
// a killed run left half written under their temporary names (no step was taken after them).
std::string FinishJournalsOf(const std::string& folder, const std::string& hash) {
  std::string told;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    const size_t journal = name.find(".journal");
    if (journal == std::string::npos || journal == 0) continue;
    const bool half = name[0] == '.';
    const std::string owner = name.substr(half ? 1 : 0, journal - (half ? 1 : 0));
    if (!hash.empty() && owner != hash) continue;
    if (!half && journal + 8 == name.size()) {
      const std::string text = quRunOutputs::FinishJournal(path);
      if (!text.empty()) told += (told.empty() ? "" : "\n\n") + text;
    } else if (half && name.compare(journal, 9, ".journal.") == 0) {
      Journal left;
      if (left.Take(path)) left.Remove();
    }
  }
  return told;
}

}  // namespace

std::string quRunOutputs::FinishEarlierRun(const std::string& results) {
  if (ZdTrimmed(results).empty()) return {};
  return FinishJournalsOf(JournalFolder(), JournalKey(results));
}

std::string quRunOutputs::FinishInterruptedRuns() { return FinishJournalsOf(JournalFolder(), ""); }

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
    // Links can lead two outputs to one file, which would take the lines of both.
    for (int kind = 0; kind < kKinds; ++kind)
      for (int other = kind + 1; other < kKinds; ++other)
        if (!outputs_[kind].replaced.empty() && outputs_[kind].replaced == outputs_[other].replaced)
          ZdGenerateException("The output files \"%s\" and \"%s\" lead to the same file: each output of the "
                              "analysis needs a file of its own.",
                              kClass, outputs_[kind].target.c_str(), outputs_[other].target.c_str());
    // A run of these outputs killed while it put them in place is finished first: its new files are among
    // what it left.
    FinishEarlierRun(results);
    // A folder where an output is written is told as what it is, by its own name.
    for (const Output& output : outputs_) {
      struct stat info {};
      if (!output.written.empty() && ::lstat(output.written.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        ThrowOrvException(("A folder named " + output.written + " is in the way of the output file " + output.target +
                           ": the analysis writes the file under that name before it puts it in place.  Remove or "
                           "rename the folder.")
                              .c_str(),
                          kClass, "Folder In The Way");
    }
    // What a killed run of these outputs left: a file that cannot go would stand in this run's way.
    try {
      for (const Output& output : outputs_)
        if (!output.written.empty()) ZdIO::Delete(output.written.c_str());
    } catch (ZdException& e) {
      NameTargets(e);
      throw;
    }
    // And what a killed run left of the outputs this run does not write (a box checked then, not now).
    RemoveLeftovers(results);
  });
}

std::vector<std::string> quRunOutputs::LeftoverNames(const std::string& results) {
  std::vector<std::string> names;
  if (ZdTrimmed(results).empty()) return names;
  const std::string detail = quOutputName(results.c_str(), "detail");
  for (const std::string& output :
       {results, detail, TDumpDictionary::GetDumpFileName(detail.c_str()), quOutputName(results.c_str(), "report"),
        TQuestionnaire::ExclusionsPath(results.c_str())})
    names.push_back(TemporaryName(ZdPlatform::ReplacementTarget(output)));
  return names;
}

void quRunOutputs::RemoveLeftovers(const std::string& results) noexcept {
  try {
    for (const std::string& name : LeftoverNames(results)) {
      // Only a plain file of the run's own name is the run's: a folder or a link of that name is someone's.
      struct stat info {};
      if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(name.c_str());
    }
  } catch (...) {
    // A name that cannot be made names no leftover; one that stays is tried again at the next run.
  }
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
    // its earlier file.
    std::vector<Step> steps;
    std::vector<const Output*> stepOutputs;
    for (int kind = 0; kind < kKinds; ++kind) {
      const Output& output = outputs_[kind];
      if (output.written.empty()) continue;
      std::optional<FileId> id;
      if (isDropped(kind)) {
        ZdIO::Delete(output.written.c_str());
        id = IdOf(output.replaced);
        if (id) steps.push_back({"", output.replaced, *id});
      } else if ((id = IdOf(output.written))) {
        steps.push_back({output.written, output.replaced, *id});
      }
      if (id) stepOutputs.push_back(&output);
    }
    // Written to the disk before the first step: a run killed among them is finished later, whole.
    if (!steps.empty()) {
      Journal journal;
      journal.Write(JournalName(outputs_[kResults].target), JournalText(outputs_[kResults].target, steps));
      for (size_t step = 0; step < steps.size(); ++step)
        if (const int error = Apply(steps[step]))
          ZdGenerateException("The output file could not be put in place.\nFile:  %s\n%s", kClass,
                              stepOutputs[step]->target.c_str(), ZdPlatform::ErrorText(error).c_str());
      journal.Remove();
    }
    done_ = true;
  });
}

void quRunOutputs::Discard() noexcept {
  for (const Output& output : outputs_) {
    if (output.written.empty()) continue;
    try {
      ZdIO::Delete(output.written.c_str());
    } catch (...) {
      // A temporary file that cannot be removed now is removed by the next run of these outputs.
    }
  }
  done_ = true;
}
