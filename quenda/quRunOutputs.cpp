#include "quRunOutputs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "orvquestionnaire.h"
#include "quDumpDictionary.h"

namespace {

constexpr const char* kClass = "quRunOutputs";

// Forces a written file's bytes to the disk, so that the rename that follows never puts an empty or torn
// file in place of a whole one after a crash.
void SyncToDisk(const std::string& path) {
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY, 0);
  if (fd == -1 || ZdPlatform::SyncFile(fd) != 0) {
    const int error = errno;
    ZdPlatform::CloseFile(fd);
    ZdGenerateException("The output file could not be written to the disk.\nFile:  %s\n%s", kClass, path.c_str(),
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
    const auto set = [this](Kind kind, const std::string& target, const std::string& written) {
      outputs_[kind].target = target;
      outputs_[kind].written = written;
    };
    set(kResults, results, TemporaryName(results));
    if (!detail.empty()) {
      set(kDetail, detail, TemporaryName(detail));
      // The dump is named after the detail file it is given, by its own rule.
      set(kDictionary, TDumpDictionary::GetDumpFileName(detail.c_str()),
          TDumpDictionary::GetDumpFileName(outputs_[kDetail].written.c_str()));
    }
    if (!report.empty()) set(kReport, report, TemporaryName(report));
    // The engine names the exclusions file after the results file it writes.
    if (exclusions)
      set(kExclusions, TQuestionnaire::ExclusionsPath(results.c_str()),
          TQuestionnaire::ExclusionsPath(outputs_[kResults].written.c_str()));
    // What a killed run of these outputs left.
    for (const Output& output : outputs_)
      if (!output.written.empty()) ZdIO::Delete(output.written.c_str());
  });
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
      if (!written.empty() && !isDropped(kind) && ZdIO::Exists(written.c_str())) SyncToDisk(written);
    }
    for (int kind = 0; kind < kKinds; ++kind) {
      const Output& output = outputs_[kind];
      if (output.written.empty()) continue;
      if (isDropped(kind)) {
        ZdIO::Delete(output.written.c_str());
        ZdIO::Delete(output.target.c_str());
      } else if (ZdIO::Exists(output.written.c_str()) &&
                 ZdPlatform::ReplaceWith(output.written, output.target) != 0) {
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
