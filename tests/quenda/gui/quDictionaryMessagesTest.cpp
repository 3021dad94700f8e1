// What Execute tells a person whose data dictionary or foods database it refuses, driven through the analysis
// window on the example study: a fault of the dictionary is told as the dictionary's (never as the data file's),
// naming the file, the section and the key, and a foods database the window names is said to be named there.
// With QUENDA_SCREENSHOTS set, every box shown is also drawn as a person sees it and saved there.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "QtWindowServices.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "orvWindowServices.h"
#include "quMain.h"
#include "quMainTestSupport.h"

namespace {

namespace fs = std::filesystem;

class DictionaryMessagesTest : public ::testing::Test {
public:
  void SetUp() override {
    quendatest::CopyExampleStudy(dir.path());
    window = std::make_unique<TfrmMain>();
    ASSERT_FALSE(window->Terminated());
    window->ebQuestFile->SetText(Path("example.dat").c_str());
    window->ebQDDFile->SetText(Path("example.qdd").c_str());
    window->ebDBFile->SetText(Path("foods.csv").c_str());
    window->ebResultsFile->SetText(Path("example.results.txt").c_str());
    window->cbReportFile->SetChecked(false);
    window->cbDumpFile->SetChecked(true);
    window->cbExclusionFile->SetChecked(false);
  }

  std::string Path(const char* name) const { return dir.file(name); }

  // Replaces the first occurrence of from in the example's file.
  void Change(const char* name, const std::string& from, const std::string& to) {
    std::string text = testsupport::ReadFile(Path(name));
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    testsupport::WriteFile(Path(name), text.replace(at, from.size(), to));
  }

  // Draws the box as a person sees it, when a folder for pictures is named.
  static void Picture(const orvShownMessage& message, const std::string& name) {
    const char* folder = std::getenv("QUENDA_SCREENSHOTS");
    if (!folder || !*folder) return;
    fs::create_directories(folder);
    std::unique_ptr<QMessageBox> box = QtWindowServices::BuildMessageBox(
        message.text.c_str(), message.caption.c_str(), orvButtons::OK, orvIcon::Error, nullptr);
    box->show();
    PumpEvents();
    std::string file = name;
    for (char& c : file)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    box->grab().save(QString::fromStdString(std::string(folder) + "/box-" + file + ".png"));
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TfrmMain> window;
};

// A fault of the dictionary, whichever loader meets it, is the dictionary's: the box is captioned so, names its
// section, the key where one is at fault, and the file; nothing is said of the data file.
TEST_F(DictionaryMessagesTest, AFaultOfTheDictionaryIsToldAsTheDictionarysNamingFileSectionAndKey) {
  const std::string qdd = Path("example.qdd");
  const std::string plain = testsupport::ReadFile(qdd);
  const struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* caption;
    std::string section;  // the box's "QDD Section:" line, or empty for a refusal of the check before the run
    std::string said;     // what the box says of the fault, naming the key where one is at fault
  } cases[] = {
      {"a respondent ID at column 0", "[Respondent ID]\r\nDescription=Respondent ID\r\nStart Column=1\r\n",
       "[Respondent ID]\r\nDescription=Respondent ID\r\nStart Column=0\r\n",
       "Analysis Terminated Due to Error in QDD File", "QDD Section:  Respondent ID\n",
       "Its \"Start Column\" is 0 and its \"Length\" 4"},
      {"a size format the count promises", "Number of Size Formats=1\r\n", "Number of Size Formats=2\r\n",
       "Analysis Terminated Due to Error in QDD File", "QDD Section:  Size Format2\n",
       "Invalid QDD file, missing Size Format"},
      {"a range the count promises", "Number of Ranges=1\r\n", "Number of Ranges=2\r\n",
       "Analysis Terminated Due to Error in QDD File", "QDD Section:  COLUMNS TO CHECK FOR MISSING DATA\n",
       "key \"Range2\" is \"\""},
      {"a marked column beyond the record", "Marked Column3=54\r\n", "Marked Column3=99\r\n",
       "Analysis Terminated Due to Error in QDD File", "QDD Section:  MARKED/UNMARKED COLUMNS\n",
       "key \"Marked Column3\" is 99, beyond the record's length, 57."},
      {"a supplement with sizes below 0", "Number of Sizes=3\r\n", "Number of Sizes=-1\r\n",
       "Analysis Terminated Due to Error in QDD File", "QDD Section:  Single Supplement1\n",
       "Error in Number of Sizes"},
      // A question that reads past the record names itself, its column and the record's length, before the run.
      {"a question reading past the record", "Size Column=57\r\n", "Size Column=58\r\n", "Data Dictionary Not Valid",
       "",
       "The question \"Vitamin C\" ([Single Supplement1]) reads column 58 (key \"Size Column\"), past the end of a "
       "record: a record has 57 characters ([Line Format], key \"Length\"), so column 58 is in none.\n\nMove the "
       "question to columns within the record, or make the record longer."},
      {"a field reading past the record", "Start Column=8\r\nLength=2\r\n", "Start Column=56\r\nLength=3\r\n",
       "Data Dictionary Not Valid", "",
       "The question \"Clinic\" ([Other Question1]) reads columns 56 to 58 (keys \"Start Column\" 56 and \"Length\" "
       "3), past the end of a record: a record has 57 characters"},
      {"a count below 0", "Number of Food Questions=20\r\n", "Number of Food Questions=-1\r\n",
       "Data Dictionary Not Valid", "",
       "Section [Questionnaire], key \"Number of Food Questions\": \"-1\" is not a count: a count is a whole number "
       "from 0 to 32767."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(qdd, plain);
    Change("example.qdd", c.from, c.to);
    services.messages.clear();
    EXPECT_FALSE(quendatest::RunExecute(*window).seen);
    ASSERT_EQ(services.messages.size(), 1u);
    const auto& box = services.messages[0];
    Picture(box, c.name);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text.rfind(c.section, 0), 0u) << box.text;
    EXPECT_NE(box.text.find(c.said), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("\nFile:  " + qdd), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("data file"), std::string::npos) << box.text;
    EXPECT_FALSE(fs::exists(Path("example.results.txt")));
  }
  testsupport::WriteFile(qdd, plain);
}

// The count rule holds the lines the readers read, and only those: a count's later line (the first of a key is
// the one read), a "Number of ..." key no reader knows and a later [Questionnaire] section, each below 0, leave
// the dictionary as the run reads it, and Execute writes the results of the dictionary without them; a count
// read below 0 is refused showing the value read, not a later line's.
TEST_F(DictionaryMessagesTest, TheCountRuleHoldsOnlyTheLinesTheReadersRead) {
  const std::string qdd = Path("example.qdd");
  const std::string plain = testsupport::ReadFile(qdd);
  window->cbDumpFile->SetChecked(false);
  ASSERT_TRUE(quendatest::RunExecute(*window).seen) << (services.messages.empty() ? "" : services.messages[0].text);
  const std::string expected = testsupport::ReadFile(Path("example.results.txt"));
  const struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* refused;  // the value a refusal shows, or null where the run goes on
  } cases[] = {
      {"a count's later line", "Number of Food Questions=20\r\n",
       "Number of Food Questions=20\r\nNumber of Food Questions=-1\r\n", nullptr},
      {"a key no reader knows", "Number of Food Questions=20\r\n",
       "Number of Food Questions=20\r\nNumber of Widgets=-1\r\n", nullptr},
      {"a later [Questionnaire] section", "[Respondent ID]\r\n",
       "[Questionnaire]\r\nNumber of Food Questions=-1\r\n\r\n[Respondent ID]\r\n", nullptr},
      {"the line read below 0, a later one not", "Number of Food Questions=20\r\n",
       "Number of Food Questions=-1\r\nNumber of Food Questions=20\r\n", "\"-1\" is not a count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(qdd, plain);
    Change("example.qdd", c.from, c.to);
    fs::remove(Path("example.results.txt"));
    services.messages.clear();
    services.answers.clear();
    const bool ran = quendatest::RunExecute(*window).seen;
    if (!c.refused) {
      EXPECT_TRUE(ran) << (services.messages.empty() ? "" : services.messages[0].text);
      EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
      EXPECT_TRUE(testsupport::ReadFile(Path("example.results.txt")) == expected);
      continue;
    }
    EXPECT_FALSE(ran);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_NE(services.messages[0].text.find(c.refused), std::string::npos) << services.messages[0].text;
    EXPECT_EQ(services.messages[0].text.find("\"20\""), std::string::npos) << services.messages[0].text;
  }
  testsupport::WriteFile(qdd, plain);
}

// A supplement question given fewer amounts than the sizes its column holds (as the supplement wizard's
// default of one amount leaves it, where the question shares its columns with another): the record is right
// and the question lacks the codes, so the box names the question, its section and the dictionary, and does
// not send the person to the data file.
TEST_F(DictionaryMessagesTest, ASupplementQuestionLackingTheSizesItsColumnHoldsIsNamedWithItsDictionary) {
  const std::string qdd = Path("example.qdd");
  Change("example.qdd", "Number of Sizes=3\r\nSize0=100\r\nSize1=250\r\nSize2=500\r\n",
         "Number of Sizes=1\r\nSize0=100\r\n");
  EXPECT_FALSE(quendatest::RunExecute(*window).seen);
  ASSERT_EQ(services.messages.size(), 1u);
  const auto& box = services.messages[0];
  Picture(box, "a supplement question lacking sizes");
  EXPECT_EQ(box.caption, "Analysis Terminated Due to Error in QDD File");
  for (const std::string& said :
       {std::string("Record Number:  "), std::string("Column:  57\n"),
        std::string("for the supplement question \"Vitamin C\" (section [Single Supplement1] of the data "
                    "dictionary): the question gives amounts for size codes 0 to 0 only (\"Number of Sizes\" is 1)."),
        "Please verify the question in the data dictionary\n\n    " + qdd + "\n\n"})
    EXPECT_NE(box.text.find(said), std::string::npos) << said << "\n" << box.text;
  EXPECT_EQ(box.text.find("verify this data file"), std::string::npos) << box.text;
  EXPECT_FALSE(fs::exists(Path("example.results.txt")));
}

// The foods database is named in the main window's Food Database entry, and its refusal says so, naming it.
TEST_F(DictionaryMessagesTest, AFoodsDatabaseThatIsNoneIsSaidToBeTheOneTheWindowNames) {
  Change("foods.csv", "Food ID,", "Food Number,");
  EXPECT_FALSE(quendatest::RunExecute(*window).seen);
  ASSERT_EQ(services.messages.size(), 1u);
  const auto& box = services.messages[0];
  Picture(box, "foods database not valid");
  EXPECT_EQ(box.caption, "Food Database Not Valid");
  EXPECT_EQ(box.text, "The foods database:\n" + Path("foods.csv") +
                          "\nnamed as the Food Database in the main window is not a valid Quenda foods database.\n"
                          "It has no column \"Food ID\".");
}

// A foods database whose lines end with CR alone is refused alike by Execute and by Report Options: a box of its
// own, captioned for the database, saying why and naming it (not a failure whose caption is the whole message).
TEST_F(DictionaryMessagesTest, ADatabaseOfCrOnlyLinesIsRefusedAlikeByExecuteAndReportOptions) {
  std::string foods = testsupport::ReadFile(Path("foods.csv"));
  for (size_t at; (at = foods.find("\r\n")) != std::string::npos;) foods.erase(at + 1, 1);
  for (char& c : foods)
    if (c == '\n') c = '\r';
  testsupport::WriteFile(Path("foods.csv"), foods);
  const std::string said = "Line 1 ends with a carriage return that no line feed follows: the file's lines end with "
                           "CR alone, and the lines of a foods database must end with CR LF or LF.\nFile:  " +
                           Path("foods.csv");
  const struct {
    const char* name;
    std::function<void()> command;
  } commands[] = {
      {"Execute", [&] { EXPECT_FALSE(quendatest::RunExecute(*window).seen); }},
      {"Report Options", [&] { window->mnuReportOptionsClick(); }},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    services.messages.clear();
    command.command();
    ASSERT_EQ(services.messages.size(), 1u);
    const auto& box = services.messages[0];
    Picture(box, std::string("cr only database ") + command.name);
    EXPECT_FALSE(box.failure);
    EXPECT_EQ(box.caption, "Food Database Not Valid");
    EXPECT_EQ(box.text, said);
  }
}

}  // namespace
