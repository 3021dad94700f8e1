// The files of a session that no write may land on: a name is one of them when it is that file under any
// spelling, through any link, or as a hard link; a name that is not there yet is one when it leads to the
// same place. The refusal names the file the write would replace and its role.
#include "orvWriteTarget.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CaseFoldingNames.h"
#include "FuseFatMount.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

class WriteTargetTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(dir.path() / "in");
    testsupport::WriteFile(Path("in/study.dat"), "records");
    testsupport::WriteFile(Path("in/study.qdd"), "[Questionnaire]");
    testsupport::WriteFile(Path("other.dat"), "records");
    files.Add(Path("in/study.dat"), "the questionnaire data file");
    files.Add("  " + Path("in/study.qdd") + " ", "the data dictionary");
    // An output not written yet, and a name of blanks that names no file.
    files.Add(Path("in/study.results.txt"), "the analysis results file");
    files.Add("   ", "nothing");
  }
  std::string Path(const std::string& name) const { return dir.file(name); }

  testsupport::TempDir dir;
  orvWriteTargets files;
};

TEST_F(WriteTargetTest, ANameIsASessionFileUnderAnySpellingOrLinkAndOtherwiseNot) {
  fs::create_symlink(Path("in/study.dat"), Path("data.link"));
  fs::create_symlink("data.link", Path("hop.link"));
  fs::create_symlink("in/study.qdd", Path("relative.link"));
  fs::create_hard_link(Path("in/study.qdd"), Path("hard.qdd"));
  fs::create_symlink(Path("in/study.results.txt"), Path("results.link"));
  fs::create_symlink(Path("in"), Path("folder.link"));
  fs::create_symlink(Path("in/gone.txt"), Path("dangling.link"));
  const struct Case {
    std::string name;
    const char* role;  // nullptr: no file of the session
  } cases[] = {
      {Path("in/study.dat"), "the questionnaire data file"},
      {" " + Path("in/study.dat") + "\t", "the questionnaire data file"},
      {Path("in/./../in/study.dat"), "the questionnaire data file"},
      {Path("data.link"), "the questionnaire data file"},
      {Path("hop.link"), "the questionnaire data file"},
      {Path("folder.link/study.dat"), "the questionnaire data file"},
      {Path("relative.link"), "the data dictionary"},
      {Path("hard.qdd"), "the data dictionary"},
      // Not there yet: by where the name leads.
      {Path("in/../in/study.results.txt"), "the analysis results file"},
      {Path("results.link"), "the analysis results file"},
      {Path("folder.link/study.results.txt"), "the analysis results file"},
      // Another file with the same bytes, the same name elsewhere, a name not there, a link elsewhere.
      {Path("other.dat"), nullptr},
      {Path("study.dat"), nullptr},
      {Path("in/study.report.txt"), nullptr},
      {Path("dangling.link"), nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<orvSessionFile> file = files.At(c.name);
    ASSERT_EQ(file.has_value(), c.role != nullptr) << (file ? file->role : "");
    if (c.role) {
      EXPECT_EQ(file->role, c.role);
    }
  }
  // A relative name is taken from the current folder.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  const std::optional<orvSessionFile> relative = files.At("in/study.qdd");
  fs::current_path(was);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->role, "the data dictionary");
}

TEST_F(WriteTargetTest, TheRefusalNamesTheFileTheWriteWouldReplaceAndItsRole) {
  fs::create_symlink(Path("in/study.dat"), Path("data.link"));
  const std::string cannot = "The session cannot be saved over it";
  EXPECT_EQ(files.Refuse({Path("free.qus"), Path("in/study.qdd")}, cannot),
            Path("in/study.qdd") + " is the data dictionary of this session.  " + cannot + "; choose another name.");
  EXPECT_EQ(files.Refuse({Path("data.link")}, cannot),
            Path("data.link") + " is a link to " + Path("in/study.dat") + ".\n\n" + Path("in/study.dat") +
                " is the questionnaire data file of this session.  " + cannot + "; choose another name.");
  EXPECT_EQ(files.Refuse({Path("free.qus"), Path("other.dat")}, cannot), "");
}

}  // namespace

// A folder that does not keep letter case apart (a FAT or exFAT stick, mounted through FUSE, which gives each
// spelling of a file an inode number of its own): a name equal but for case to a file of the session, in the
// file's name or in a folder's, is that file, and the refusal names both names; a name not there yet is one
// when the folder folds case too. On a folder that keeps case apart none of them is.
namespace {

struct CaseCase {
  const char* name;
  const char* role;  // nullptr: no file of the session
};

const CaseCase kFoldedCases[] = {
    {"s.report.txt", "the questionnaire data file"},
    {"S.REPORT.TXT", "the questionnaire data file"},
    {"s.detail.txt", "the data dictionary"},
    {"SUB/example.dat", "the foods and nutrients database"},
    {"sub/EXAMPLE.DAT", "the foods and nutrients database"},
    // Not there yet: the folder finds it under the other spelling when it is written.
    {"S.Results.TXT", "the analysis results file"},
    {"s.reports.txt", nullptr},
    {"sub/example.da", nullptr},
};

// The session's files in folder; the names of kFoldedCases are looked up there.
orvWriteTargets CaseSession(const std::string& folder) {
  fs::create_directory(folder + "/Sub");
  testsupport::WriteFile(folder + "/s.Report.txt", "1001 records");
  testsupport::WriteFile(folder + "/s.Detail.txt", "[Questionnaire]");
  testsupport::WriteFile(folder + "/Sub/Example.dat", "foods");
  orvWriteTargets files;
  files.Add(folder + "/s.Report.txt", "the questionnaire data file");
  files.Add(folder + "/s.Detail.txt", "the data dictionary");
  files.Add(folder + "/Sub/Example.dat", "the foods and nutrients database");
  files.Add(folder + "/s.results.txt", "the analysis results file");
  return files;
}

void ExpectOneFileUnderEverySpelling(const std::string& folder) {
  const orvWriteTargets files = CaseSession(folder);
  for (const CaseCase& c : kFoldedCases) {
    SCOPED_TRACE(c.name);
    const std::optional<orvSessionFile> file = files.At(folder + "/" + c.name);
    ASSERT_EQ(file.has_value(), c.role != nullptr) << (file ? file->role : "");
    if (c.role) {
      EXPECT_EQ(file->role, c.role);
    }
  }
  const std::string cannot = "The analysis cannot write the respondent report file over it";
  EXPECT_EQ(files.Refuse({folder + "/s.report.txt"}, cannot),
            folder + "/s.report.txt is " + folder + "/s.Report.txt: this folder does not keep capital and small "
                                                   "letters apart.\n\n" +
                folder + "/s.Report.txt is the questionnaire data file of this session.  " + cannot +
                "; choose another name.");
}

TEST(WriteTargetCaseTest, OnAFolderThatFoldsCaseEverySpellingIsTheFile) {
  testsupport::TempDir dir;
  const testsupport::CaseFoldingNames folding(dir.path());
  ExpectOneFileUnderEverySpelling(dir.path().string());
}

TEST(WriteTargetCaseTest, OnAFatStickThroughFuseEverySpellingIsTheFile) {
  testsupport::TempDir scratch;
  const testsupport::FuseFatMount stick(scratch.path());
  if (!stick.Why().empty()) GTEST_SKIP() << stick.Why();
  const std::string folder = stick.Folder().string();
  {
    // The premise: the stick finds a file under another spelling, under another inode number.
    testsupport::WriteFile(folder + "/probe.Txt", "x");
    struct stat made {};
    struct stat other {};
    ASSERT_EQ(::stat((folder + "/probe.Txt").c_str(), &made), 0);
    ASSERT_EQ(::stat((folder + "/PROBE.txt").c_str(), &other), 0);
    EXPECT_NE(made.st_ino, other.st_ino);
    fs::remove(folder + "/probe.Txt");
  }
  ExpectOneFileUnderEverySpelling(folder);
}

TEST(WriteTargetCaseTest, OnAFolderThatKeepsCaseApartNoOtherSpellingIsTheFile) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string();
  const orvWriteTargets files = CaseSession(folder);
  for (const CaseCase& c : kFoldedCases) {
    SCOPED_TRACE(c.name);
    const std::optional<orvSessionFile> file = files.At(folder + "/" + c.name);
    EXPECT_FALSE(file.has_value()) << file->role;
  }
  // Two files, each under its own spelling.
  testsupport::WriteFile(folder + "/s.report.txt", "report");
  EXPECT_FALSE(orvSameFile(folder + "/s.report.txt", folder + "/s.Report.txt"));
  // A folder with no name to ask by cannot tell: the names are taken as one file.
  fs::create_directory(folder + "/empty");
  EXPECT_TRUE(orvSameFile(folder + "/empty/x.txt", folder + "/empty/X.txt"));
  EXPECT_FALSE(orvSameFile(folder + "/empty/x.txt", folder + "/empty/y.txt"));
}

}  // namespace
