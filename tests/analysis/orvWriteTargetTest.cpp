// The files of a session that no write may land on: a name is one of them when it is that file under any
// spelling, through any link, or as a hard link; a name that is not there yet is one when it leads to the
// same place. The refusal names the file the write would replace and its role.
#include "orvWriteTarget.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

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
