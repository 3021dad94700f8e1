#include "quRunOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdString.h"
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

}  // namespace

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
    for (int kind = 0; kind < kKinds; ++kind) {
      const Output& output = outputs_[kind];
      if (output.written.empty()) continue;
      if (isDropped(kind)) {
        ZdIO::Delete(output.written.c_str());
        ZdIO::Delete(output.replaced.c_str());
      } else if (ZdIO::Exists(output.written.c_str()) &&
                 ZdPlatform::ReplaceWith(output.written, output.replaced) != 0) {
        ZdGenerateException("The output file could not be put in place.\nFile:  %s\n%s", kClass,
                            output.target.c_str(), ZdPlatform::ErrorText(errno).c_str());
      }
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
