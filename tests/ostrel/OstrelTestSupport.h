// What the database editor's tests share: the library started, a scratch folder, scripted window
// services that answer and record every box, and a small foods database.
#pragma once

#include <gtest/gtest.h>

#include <string>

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
