// The inputs of a run read by one rule: each of the example study's three inputs (data file, dictionary,
// foods database) with lines ended by a carriage return alone is refused naming that file and saying so,
// and one with a byte-order mark in front is read as the file without it. A Food ID outside 1 to 999 is
// refused naming its line and column.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "orvquestionnaire.h"

namespace {

class RunInputs : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::CopyExample(dir_.path());
  }
  std::string Path(const char* name) const { return dir_.file(name); }

  // A whole run over the study as its files now stand: the results and detail files, or the run's refusal.
  struct Run {
    std::string refusal;
    std::string results;
    std::string detail;
  };
  Run RunStudy() const {
    Run run;
    try {
      int read = 0, analysed = 0;
      TQuestionnaire questionnaire(Path("example.dat").c_str(), Path("example.qdd").c_str(),
                                   Path("out.results.txt").c_str(), Path("out.detail.txt").c_str(),
                                   Path("recommend.ini").c_str(), Path("foods.csv").c_str(), false, nullptr);
      questionnaire.ProcessFile(read, analysed, nullptr);
    } catch (ZdException& e) {
      run.refusal = e.GetErrorMessage();
      return run;
    }
    run.results = testsupport::ReadFile(Path("out.results.txt"));
    run.detail = testsupport::ReadFile(Path("out.detail.txt"));
    return run;
  }

  testsupport::TempDir dir_;
};

// Every line end of text (LF or CR LF) made a CR alone.
std::string CarriageReturnsAlone(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' ? '\r' : text[i];
  }
  return out;
}

TEST_F(RunInputs, LineEndsOfCarriageReturnsAloneAreRefusedNamingTheFileAndAMarkInFrontIsNoPartOfTheFile) {
  const Run plain = RunStudy();
  ASSERT_EQ(plain.refusal, "");
  struct Case {
    const char* file;
    bool mark;  // a byte-order mark in front, else CR line ends
    const char* refusal;  // empty: the run is the plain one
  } const cases[] = {
      {"example.dat", true, ""},
      {"example.qdd", true, ""},
      {"foods.csv", true, ""},
      {"example.dat", false, "Return character not followed by newline; unknown end of line type"},
      {"example.qdd", false, "Line 1 ends with a carriage return that no line feed follows: the file's lines end with CR alone"},
      {"foods.csv", false, "Line 1 ends with a carriage return that no line feed follows: the file's lines end with CR alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.mark ? " with a byte-order mark" : " with CR line ends"));
    const std::string path = Path(c.file);
    const std::string original = testsupport::ReadFile(path);
    testsupport::WriteFile(path, c.mark ? "\xEF\xBB\xBF" + original : CarriageReturnsAlone(original));
    const Run run = RunStudy();
    testsupport::WriteFile(path, original);
    if (*c.refusal == '\0') {
      EXPECT_EQ(run.refusal, "");
      EXPECT_TRUE(run.results == plain.results);
      EXPECT_TRUE(run.detail == plain.detail);
    } else {
      EXPECT_NE(run.refusal.find(c.refusal), std::string::npos) << run.refusal;
      EXPECT_NE(run.refusal.find("File:  " + path), std::string::npos) << run.refusal;
    }
  }
}

TEST_F(RunInputs, AFoodIDOutsideOneTo999IsRefusedNamingItsLineAndColumn) {
  const std::string foods = Path("foods.csv");
  const std::string original = testsupport::ReadFile(foods);
  const size_t line2 = original.find('\n') + 1;
  for (const char* id : {"-1", "0", "1000"}) {
    SCOPED_TRACE(id);
    std::string changed = original;
    changed.replace(line2, original.find(',', line2) - line2, id);
    testsupport::WriteFile(foods, changed);
    const std::string refusal = RunStudy().refusal;
    EXPECT_EQ(refusal.rfind("ID out of Bounds\nLine 2, column \"Food ID\": \"" + std::string(id) +
                                "\" is not a Food ID from 1 to 999.\nFile:  " + foods,
                            0),
              0u)
        << refusal;
  }
}

}  // namespace
