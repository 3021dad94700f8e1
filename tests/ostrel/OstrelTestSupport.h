// What the database editor's tests share: the library started, a scratch folder, scripted window
// services that answer and record every box, and a small foods database.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "StrictServices.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvWindowServices.h"

namespace ostreltest {

// One food per line pair: 1 age group, the sex code 2 (either sex), 2 sizes, a gram-weight column and
// two nutrients.
inline const char* kDatabase =
    "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
    "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
    "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
    "2,\"Bread\",0,2,0,30,75.00,1.00\n"
    "2,\"Bread\",0,2,1,60,150.00,2.00\n";

// A gram file's header, its columns in another order than the database's.
inline const char* kGramHeader = "Food ID,Name,Sex,Age Group,Size,Gram Weight\n";

// Why the analysis refuses the database ("" when it loads it); folder holds no recommendations file.
inline std::string AnalysisRefusal(const std::string& database, const testsupport::TempDir& folder) {
  const ZdRaised raised =
      RaisedBy([&] { TORVDatabase loaded(database.c_str(), folder.file("none.ini").c_str(), nullptr); });
  return raised.raised ? "refused: " + raised.message : "";
}
// Every database the editor writes loads in the analysis.
inline void ExpectLoadsInTheAnalysis(const std::string& database, const testsupport::TempDir& folder) {
  const std::string refusal = AnalysisRefusal(database, folder);
  EXPECT_EQ("", refusal) << testsupport::ReadFile(database);
}

// A limit on the size of the files this process writes, for the life of the object: writes beyond it
// fail as on a full disk (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A database of 999 foods of two sizes: larger than FileSizeLimit(8192) lets a file grow.
inline std::string LargeDatabase() {
  std::string text = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n";
  for (int id = 1; id <= 999; ++id) {
    for (int size = 0; size < 2; ++size)
      text += std::to_string(id) + ",\"Food " + std::to_string(id) + "\",0,2," + std::to_string(size) + ",100,1.00\n";
  }
  return text;
}

class OstrelTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // Writes a file into the scratch folder and gives its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  std::string Read(const std::string& path) const { return testsupport::ReadFile(path); }

  // Whether the analysis loads the database, and the expectation that a database the editor wrote loads.
  bool TheAnalysisLoads(const std::string& database) const { return AnalysisRefusal(database, dir_).empty(); }
  void ExpectTheAnalysisLoads(const std::string& database) const { ExpectLoadsInTheAnalysis(database, dir_); }

  // The messages shown so far, as "caption|text".
  std::vector<std::string> Shown() const { return testsupport::ShownMessages(services_.messages); }

  testsupport::TempDir dir_;
  orvScriptedWindowServices services_;
  orvWindowServicesScope scope_{services_};
};

}  // namespace ostreltest
