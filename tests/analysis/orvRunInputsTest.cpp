// The inputs of a run read by one rule: each of the example study's three inputs (data file, dictionary,
// foods database) with lines ended by a carriage return alone is refused naming that file and saying so,
// and one with a byte-order mark in front is read as the file without it. A Food ID outside 1 to 999 is
// refused naming its line and column.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "orvUtil.h"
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
      {"example.dat", false,
       "Line 1 holds a carriage return that no line feed follows (the file's lines end with CR alone, or a record "
       "holds a stray one): the lines of a questionnaire data file end with CR LF or LF."},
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

// A data file that is not text where a record stands (a stray carriage return, a NUL byte, which the line
// reader would drop with the rest of the record) is refused naming the file, the line and, for a NUL byte, its
// column, as the record it stands in: on one thread and on several, at any line, with either line end.
TEST_F(RunInputs, ARecordThatIsNotTextIsRefusedNamingItsLineAndColumn) {
  const std::string data = Path("example.dat");
  const std::string original = testsupport::ReadFile(data);
  // The start of line n (from 1) of text.
  const auto lineStart = [](const std::string& text, int n) {
    size_t at = 0;
    for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
    return at;
  };
  const auto lf = [](std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;
    int record;
  };
  std::string stray = original, nul = original, nulLast = lf(original), nulFirst = original;
  stray.insert(lineStart(stray, 3) + 20, "\r");
  nul[lineStart(nul, 2) + 10] = '\0';
  // The last byte before a line feed alone: the count of the line would look like a CR LF line's.
  nulLast[lineStart(nulLast, 4) - 2] = '\0';
  nulFirst[0] = '\0';
  const size_t lastColumn = lineStart(nulLast, 4) - 1 - lineStart(nulLast, 3);
  const std::string lastText = "Line 3, column " + std::to_string(lastColumn) + ": the record holds a NUL byte";
  const Case cases[] = {
      {"a stray CR in line 3", stray, "Line 3 holds a carriage return that no line feed follows", 3},
      {"a NUL byte in line 2", nul, "Line 2, column 11: the record holds a NUL byte, which a questionnaire data file "
                                    "can not hold (the file is not text there).", 2},
      {"a NUL byte that ends line 3 of LF lines", nulLast, lastText.c_str(), 3},
      {"a NUL byte in front of line 1", nulFirst, "Line 1, column 1: the record holds a NUL byte", 1},
  };
  for (const char* threads : {"1", "4"}) {
    const testsupport::ScopedEnvironment env({"QUENDA_THREADS"});
    env.Set("QUENDA_THREADS", threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      testsupport::WriteFile(data, c.text);
      std::string refusal;
      int32_t record = -1;
      try {
        int read = 0, analysed = 0;
        TQuestionnaire questionnaire(data.c_str(), Path("example.qdd").c_str(), Path("out.results.txt").c_str(),
                                     "", Path("recommend.ini").c_str(), Path("foods.csv").c_str(), false, nullptr);
        questionnaire.ProcessFile(read, analysed, nullptr);
      } catch (orvQuestException& e) {
        refusal = e.GetErrorMessage();
        record = e.GetRecordNumber();
      } catch (ZdException& e) {
        refusal = std::string("not a record's error: ") + e.GetErrorMessage();
      }
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("\nFile:  " + data), std::string::npos) << refusal;
      EXPECT_EQ(record, c.record);
    }
  }
  // Either line end, a mixed one included, is no NUL byte.
  std::string mixed = lf(original);
  mixed.insert(lineStart(mixed, 3) - 1, "\r");
  for (const std::string& text : {lf(original), mixed}) {
    testsupport::WriteFile(data, text);
    EXPECT_EQ(RunStudy().refusal, "");
  }
  testsupport::WriteFile(data, original);
}

// The database editor's sample database holds one age group; the example study's respondents of its second age
// group are refused saying what the database lacks, not as a sort order of the database.
TEST_F(RunInputs, ADatabaseWithoutTheRespondentsAgeGroupIsToldSo) {
  const std::string sample = (std::filesystem::path(testsupport::SourceRoot()) / "help" / "ostrel" / "sample_foods.csv").string();
  testsupport::WriteFile(Path("foods.csv"), testsupport::ReadFile(sample));
  const std::string refusal = RunStudy().refusal;
  EXPECT_EQ(refusal.find("The foods database has no values for the respondent's age group 1: it has one age group "
                         "(code 0).  The data dictionary's age groups must be those of the foods database.\nFile:  " +
                         Path("foods.csv")),
            0u)
      << refusal;
}

}  // namespace
