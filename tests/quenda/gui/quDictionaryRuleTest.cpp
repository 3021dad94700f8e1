// One reading of a data dictionary's numbers across its readers: the analysis engine, the analysis program's
// check before a run, the dictionary dump and the dictionary editor's model. A number key whose value is no
// number, or a line that holds a NUL byte, is refused by every one of them, each naming the file, the section
// and the key; blanks around a number read as the number in every one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "opEditorContext.h"
#include "orvDictionary.h"
#include "orvIniReading.h"
#include "orvWindowServices.h"
#include "orvquestionnaire.h"
#include "quDumpDictionary.h"
#include "quSession.h"

namespace {

class DictionaryRule : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::CopyExample(dir.path());
  }
  std::string Path(const char* name) const { return dir.file(name); }

  // What each reader made of the dictionary: its refusal, "" when it read it.
  std::vector<std::pair<const char*, std::string>> Refusals() {
    std::vector<std::pair<const char*, std::string>> refusals;
    const auto refusal = [](const std::function<void()>& read) {
      try {
        read();
      } catch (ZdException& e) {
        return std::string(e.GetErrorMessage());
      }
      return std::string();
    };
    refusals.emplace_back("engine", refusal([&] {
      int read = 0, analysed = 0;
      TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(), Path("out.results.txt").c_str(),
                         Path("out.detail.txt").c_str(), Path("recommend.ini").c_str(), Path("foods.csv").c_str(),
                         false, nullptr);
      run.ProcessFile(read, analysed, nullptr);
    }));
    // The engine's own reads of the dictionary, with no check of its numbers before them.
    refusals.emplace_back("engine's load", refusal([&] {
      TDictionary dictionary(orvIniReading::Read(Path("example.qdd").c_str(), true), Path("foods.csv").c_str());
    }));
    refusals.emplace_back("check", [&] {
      TorvSession session;
      session.SetFileName(QDD_FILE, Path("example.qdd").c_str(), true);
      ZdString message;
      return session.IsValid(QDD_FILE, message) ? std::string() : std::string(message.GetCString());
    }());
    refusals.emplace_back("dump", refusal([&] {
      TDumpDictionary(Path("out.detail.txt").c_str(), Path("example.dat").c_str(), Path("example.qdd").c_str(),
                      Path("foods.csv").c_str())
          .LoadFile();
    }));
    refusals.emplace_back("editor", [&] {
      services.messages.clear();
      TEditorContext context;
      const bool opened = context.OpenDD(Path("example.qdd").c_str(), Path("foods.csv").c_str(), nullptr);
      if (opened) return services.messages.empty() ? std::string() : "a box, though it opened";
      return services.messages.empty() ? std::string("no box") : services.messages.back().text;
    }());
    return refusals;
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

TEST_F(DictionaryRule, ANumberThatIsNoNumberIsRefusedByEveryReaderNamingTheFileSectionAndKey) {
  const std::string qdd = Path("example.qdd");
  const std::string plain = testsupport::ReadFile(qdd);
  for (const auto& [reader, refusal] : Refusals()) EXPECT_EQ(refusal, "") << reader;

  struct Case {
    const char* name;
    std::string from;
    std::string to;
    const char* refusal;  // empty: read as the plain dictionary
  } const cases[] = {
      {"blanks around a count", "Number of Food Questions=20\r\n", "Number of Food Questions= 20 \t\r\n", ""},
      {"a letter O for a zero", "Number of Food Questions=20\r\n", "Number of Food Questions=2O\r\n",
       "Section [Questionnaire], key \"Number of Food Questions\": \"2O\" is not a whole number from -32768 to 32767."},
      {"a letter after a column", "Frequency Column=10\r\n", "Frequency Column=10x\r\n",
       "Section [Food Question1], key \"Frequency Column\": \"10x\" is not a whole number from -32768 to 32767."},
      {"hexadecimal with a capital X", "Number of Food Questions=20\r\n", "Number of Food Questions=0X14\r\n",
       "Section [Questionnaire], key \"Number of Food Questions\": \"0X14\" is not a whole number from -32768 to 32767."},
      {"hexadecimal as stored files have it", "Number of Food Questions=20\r\n",
       "Number of Food Questions=0x14\r\n", ""},
      {"a count beyond 16 bits", "Number of Food Questions=20\r\n", "Number of Food Questions=65556\r\n",
       "Section [Questionnaire], key \"Number of Food Questions\": \"65556\" is not a whole number from -32768 to 32767."},
      {"an exclusion count with a letter O", "Min Food Freqs=10\r\n", "Min Food Freqs=1O\r\n",
       "Section [Exclusion Criteria], key \"Min Food Freqs\": \"1O\" is not a whole number from -32768 to 32767."},
      {"an exclusion count with a letter after it", "Max Scan Errors=5\r\n", "Max Scan Errors=5x\r\n",
       "Section [Exclusion Criteria], key \"Max Scan Errors\": \"5x\" is not a whole number from -32768 to 32767."},
      {"a default age group beyond 16 bits", "Default Age Group=0\r\n", "Default Age Group=65536\r\n",
       "Section [Age Groups], key \"Default Age Group\": \"65536\" is not a whole number from -32768 to 32767."},
      {"a NUL byte in a column", "Frequency Column=10\r\n", std::string("Frequency Column=1\0" "0\r\n", 22),
       "section [Food Question1], key \"Frequency Column\": the line holds a NUL byte"},
      {"a size format's code", "Code1=1\r\n", "Code1=one\r\n", "Section [Size Format1], key \"Code1\": \"one\" is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = plain.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    testsupport::WriteFile(qdd, std::string(plain).replace(at, c.from.size(), c.to));
    for (const auto& [reader, refusal] : Refusals()) {
      SCOPED_TRACE(reader);
      if (*c.refusal == '\0') {
        EXPECT_EQ(refusal, "");
      } else {
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("File:  " + qdd), std::string::npos) << refusal;
      }
    }
  }
  // A frequency without its column is refused by every reader that loads the questions (the engine, its own
  // load, the dump) naming the file, the section and the key, not as an invalid column at every record; the
  // check before a run and the editor, which read no question, open it.
  {
    const std::string from = "Frequency Column=10\r\n";
    testsupport::WriteFile(qdd, std::string(plain).replace(plain.find(from), from.size(), "Frequency Column=\r\n"));
    for (const auto& [reader, refusal] : Refusals()) {
      SCOPED_TRACE(reader);
      if (std::string(reader) == "check" || std::string(reader) == "editor") {
        EXPECT_EQ(refusal, "");
        continue;
      }
      EXPECT_NE(refusal.find("Section [Food Question1], key \"Frequency Column\": \"\" gives no column of the record "
                             "for the frequency (columns count from 1).\nFile:  " + qdd),
                std::string::npos)
          << refusal;
    }
  }
  // Lines ended by CR alone are refused by every reader naming the file, the editor's open included.
  std::string alone = plain;
  for (size_t at; (at = alone.find("\r\n")) != std::string::npos;) alone.erase(at + 1, 1);
  testsupport::WriteFile(qdd, alone);
  for (const auto& [reader, refusal] : Refusals()) {
    SCOPED_TRACE(reader);
    EXPECT_NE(refusal.find("Line 1 ends with a carriage return that no line feed follows"), std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("File:  " + qdd), std::string::npos) << refusal;
  }
  testsupport::WriteFile(qdd, plain);
}

// A count at the top of its range, a key a count asks for and lacks, a field that ends beyond the last column
// and a decimal that is none are refused by every reader, each naming the file, the section and the key; no
// reader loops on a count (the deadline ends a run that does, so the test fails rather than hangs).
TEST_F(DictionaryRule, CountsKeysFieldsAndDecimalsAreRefusedByEveryReaderNamingTheFileSectionAndKey) {
  const std::string qdd = Path("example.qdd");
  const std::string plain = testsupport::ReadFile(qdd);
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* refusal;
  } const cases[] = {
      {"a count of lists at the top of its range", "Number of Lists=1\r\nList1=13-16,30\r\n",
       "Number of Lists=32767\r\nList1=13-16,30\r\n",
       "Section [Food Group1], key \"List2\" is missing: \"Number of Lists\" is 32767"},
      {"a list the count asks for", "Number of Lists=1\r\nList1=13-16,30\r\n", "Number of Lists=1\r\n",
       "Section [Food Group1], key \"List1\" is missing: \"Number of Lists\" is 1"},
      {"an empty list the count asks for", "List1=13-16,30\r\n", "List1= \r\n",
       "Section [Food Group1], key \"List1\" is missing: \"Number of Lists\" is 1"},
      {"an age field beyond the last column", "Start Column=6\r\nLength=2\r\n", "Start Column=6\r\nLength=32767\r\n",
       "Section [Age], key \"Length\": 32767 columns from column 6 (\"Start Column\") end at column 32772, beyond the "
       "last column a record can have, 32767."},
      {"times in hexadecimal", "Times0=0\r\n", "Times0=0x0\r\n",
       "Section [Frequency Format1], key \"Times0\": \"0x0\" is not a decimal number."},
      {"a proportion in hexadecimal", "Prop0=0\r\n", "Prop0=0x0\r\n",
       "Section [Prop Format], key \"Prop0\": \"0x0\" is not a decimal number."},
      {"a season's proportion in hexadecimal", "Proportion=1\r\n", "Proportion=0x1\r\n",
       "Section [Season Format1], key \"Proportion\": \"0x1\" is not a decimal number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = plain.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    testsupport::WriteFile(qdd, std::string(plain).replace(at, std::strlen(c.from), c.to));
    const testsupport::ScopedDeadline deadline(120);
    for (const auto& [reader, refusal] : Refusals()) {
      SCOPED_TRACE(reader);
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("File:  " + qdd), std::string::npos) << refusal;
    }
  }
  testsupport::WriteFile(qdd, plain);
}

// A count of [Questionnaire] below 0 is refused alike by every reader, naming the file, the section and the key:
// no reader reads it as no variables while another refuses it with words of its own.
TEST_F(DictionaryRule, ACountBelowZeroIsRefusedByEveryReaderNamingTheFileSectionAndKey) {
  const std::string qdd = Path("example.qdd");
  const std::string plain = testsupport::ReadFile(qdd);
  for (const char* count : {"Number of Food Questions", "Number of Other Questions", "Number of Open Food Lists",
                            "Number of Food Type Questions", "Number of Food List Questions", "Number of Food Groups",
                            "Number of Single Supplements", "Number of MultiVitamins", "Number of List Supplements",
                            "Number of Empty Fields"}) {
    SCOPED_TRACE(count);
    // The count's line of the example, if it has one, gives way to the count below 0.
    std::string text = plain;
    const std::string key = std::string(count) + "=";
    if (const size_t at = text.find(key); at != std::string::npos) text.erase(at, text.find("\r\n", at) + 2 - at);
    text.insert(text.find("[Questionnaire]\r\n") + 17, key + "-1\r\n");
    testsupport::WriteFile(qdd, text);
    const std::string refusal = "Section [Questionnaire], key \"" + std::string(count) +
                                "\": \"-1\" is not a count: a count is a whole number from 0 to 32767.\nFile:  " + qdd;
    for (const auto& [reader, said] : Refusals()) {
      SCOPED_TRACE(reader);
      EXPECT_NE(said.find(refusal), std::string::npos) << said;
    }
  }
  testsupport::WriteFile(qdd, plain);
}

}  // namespace
