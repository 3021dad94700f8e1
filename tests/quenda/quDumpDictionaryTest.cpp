// The dictionary dump: the ".dic" file beside a detail file, its three sections byte for byte, the variable
// IDs it gives (the numbers the detail file uses), the food names by run of rows, its path and its errors.
#include "quDumpDictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"

namespace {

// A food group of a fixture dictionary.
struct Group {
  std::string description;
  bool adjust;
  bool addOther;  // "Up Adjust Option=Add Other"; scaling otherwise
};

// What a fixture dictionary holds; everything else is the smallest valid dictionary around it. Open food
// list i has i + 1 entries, so lists differ in length.
struct Dictionary {
  std::vector<std::string> questions;
  std::vector<std::string> lists;
  std::vector<std::string> openLists;
  std::vector<Group> groups;
};

// The QDD text: respondent ID in columns 1-2, then each question's columns in turn.
std::string Qdd(const Dictionary& d) {
  std::string sections;
  int column = 3;
  for (size_t i = 0; i < d.questions.size(); ++i) {
    sections += "[Food Question" + std::to_string(i + 1) + "]\nDescription=" + d.questions[i] +
                "\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\nFrequency Column=" + std::to_string(column++) +
                "\nNumber dBase Foods=1\ndBase Food1=1\n";
  }
  for (size_t i = 0; i < d.lists.size(); ++i) {
    sections += "[Food List Question" + std::to_string(i + 1) + "]\nDescription=" + d.lists[i] +
                "\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\nFrequency Column=" + std::to_string(column) +
                "\nStart Column=" + std::to_string(column + 1) +
                "\nLength=2\ndBase Size=1\nChoice1 dBase Food1=2\nChoice2 dBase Food1=3\n";
    column += 3;
  }
  for (size_t i = 0; i < d.openLists.size(); ++i) {
    const size_t length = i + 2;
    sections += "[Open Food List" + std::to_string(i + 1) + "]\nDescription=" + d.openLists[i] +
                "\nStart Column=" + std::to_string(column) + "\nLength=" + std::to_string(length) +
                "\nWeekly Freq1=7\ndBase Size1=1\n";
    for (size_t j = 1; j <= length; ++j) sections += "dBase Food" + std::to_string(j) + "=4\n";
    column += static_cast<int>(length);
  }
  for (size_t i = 0; i < d.groups.size(); ++i) {
    const Group& g = d.groups[i];
    // Each group over a food of its own: a food may be adjusted by one group only.
    const std::string member = std::to_string(10 + i);
    sections += "[Food Group" + std::to_string(i + 1) + "]\nDescription=" + g.description +
                "\nAdjust=" + (g.adjust ? "true" : "false") + "\nStart Column=" + std::to_string(column++) +
                "\nFrequency Format=1\nUp Adjust Option=" + (g.addOther ? "Add Other" : "Scale") +
                "\nOther Food Id=9\nNumber of Lists=1\nList1=" + member + "-" + member + "\n";
  }
  return "[Questionnaire]\nStart Column=1\nLength=2\nNumber of Food Questions=" + std::to_string(d.questions.size()) +
         "\nNumber of Food List Questions=" + std::to_string(d.lists.size()) +
         "\nNumber of Open Food Lists=" + std::to_string(d.openLists.size()) +
         "\nNumber of Food Groups=" + std::to_string(d.groups.size()) +
         "\nNumber of Frequency Formats=1\nNumber of Size Formats=1\n"
         "[Line Format]\nLength=" + std::to_string(column) + "\nMissing Code=M\nError Code=E\n"
         "[Prop Format]\nNum Prop Codes=1\nProp0=1\n"
         "[Frequency Format1]\nNumber of Codes=2\nFormat Type=0\n"
         "Times0=0\nUnit0=per Day\nFreq Text0=Never\nTimes1=1\nUnit1=per Day\nFreq Text1=Daily\n"
         "[Size Format1]\nNumber of Codes=1\nCode0=1\n"
         "[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n"
         "[Age]\nDefinition=none\n" + sections;
}

const char kDatabaseHeader[] = "Food ID,Name,Age Group,Sex,Size,Energy\n";

// Database rows with one age group, one sex and one size: one row per (Food ID, name) given.
std::string Rows(const std::vector<std::pair<int, std::string>>& rows) {
  std::string text = kDatabaseHeader;
  for (const auto& [id, name] : rows) text += std::to_string(id) + ",\"" + name + "\",0,0,0,100\n";
  return text;
}

// The block of one section in a dump: its header line to its closing empty line; empty when absent.
std::string SectionOf(const std::string& dump, const std::string& name) {
  const std::string header = "[" + name + "]\r\n";
  const size_t start = dump.find(header);
  if (start == std::string::npos) return "";
  const size_t end = dump.find("\r\n\r\n", start);
  return dump.substr(start, end == std::string::npos ? std::string::npos : end + 4 - start);
}

// The block a section's lines give, as the dump writes it.
std::string Block(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = "[" + name + "]\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

class TDumpDictionaryTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // Writes the dictionary and the database into the folder; the detail file is named study.detail.txt.
  void Write(const Dictionary& dictionary, const std::string& database) {
    testsupport::WriteFile(qdd_, Qdd(dictionary));
    testsupport::WriteFile(database_, database);
  }
  // Runs the dump and reads back what it wrote.
  std::string Dump() {
    TDumpDictionary(detail_.c_str(), data_.c_str(), qdd_.c_str(), database_.c_str()).LoadFile();
    return testsupport::ReadFile(dic_);
  }

  testsupport::TempDir dir_;
  const std::string detail_ = dir_.file("study.detail.txt");
  const std::string dic_ = dir_.file("study.detail.dic");
  const std::string data_ = dir_.file("study.dat");
  const std::string qdd_ = dir_.file("study.qdd");
  const std::string database_ = dir_.file("foods.csv");
};

// Three food questions, two food lists, one open food list, and two food groups of which only the second
// adjusts by adding an other food.
const Dictionary kStudy{{"Apples", "Pears", "Plums"}, {"Cereals", "Breads"}, {"Other fruit"},
                        {{"Fruit", true, false}, {"Grains", true, true}}};

}  // namespace

// ------------------------------------------------------------------------------------------------ file

TEST_F(TDumpDictionaryTest, WritesTheThreeSectionsBesideTheDetailFile) {
  Write(kStudy, Rows({{1, "Whole milk"}, {1, "Whole milk"}, {2, "Rye bread"}, {3, "Apple, raw"}}));
  EXPECT_EQ(Dump(), Block("Description", {"Detailed Analysis File=" + detail_, "Questionnaire Data File=" + data_,
                                          "Data Dictionary=" + qdd_, "Foods Database=" + database_}) +
                        Block("Variable IDs", {"1=Apples", "2=Pears", "3=Plums", "4=Cereals", "5=Breads",
                                               "6=Other fruit", "7=Grains"}) +
                        Block("Food IDs", {"1=Whole milk", "2=Rye bread", "3=Apple, raw"}));
}

TEST_F(TDumpDictionaryTest, AnOldDumpIsReplacedWhole) {
  Write(kStudy, Rows({{1, "Whole milk"}}));
  testsupport::WriteFile(dic_, "[Notes]\r\nkept=no\r\n\r\n[Food IDs]\r\n99=Gone\r\n\r\n[Variable IDs]\r\n8=Old\r\n\r\n");
  const std::string dump = Dump();
  for (const char* stale : {"Notes", "kept", "99=Gone", "8=Old"})
    EXPECT_EQ(dump.find(stale), std::string::npos) << stale;
  EXPECT_EQ(SectionOf(dump, "Food IDs"), Block("Food IDs", {"1=Whole milk"}));
  EXPECT_EQ(dump.find("[Description]"), 0u);
}

TEST_F(TDumpDictionaryTest, DescriptionLeavesOutPathsNotGiven) {
  Write(kStudy, Rows({{1, "Whole milk"}}));
  TDumpDictionary(detail_.c_str(), "", qdd_.c_str(), database_.c_str()).LoadFile();
  EXPECT_EQ(SectionOf(testsupport::ReadFile(dic_), "Description"),
            Block("Description",
                  {"Detailed Analysis File=" + detail_, "Data Dictionary=" + qdd_, "Foods Database=" + database_}));
}

// ----------------------------------------------------------------------------------------- variable IDs

TEST_F(TDumpDictionaryTest, VariableIDsNumberQuestionsListsOpenListsAndOtherFoods) {
  std::vector<std::string> manyQuestions(1000);
  manyQuestions.back() = "Question 1000";
  const struct {
    const char* name;
    Dictionary dictionary;
    std::vector<std::string> lines;
  } cases[] = {
      {"only the adjusting add-other group gets a number, after every question", kStudy,
       {"1=Apples", "2=Pears", "3=Plums", "4=Cereals", "5=Breads", "6=Other fruit", "7=Grains"}},
      {"an empty question text gives no entry and its number goes to nothing else",
       {{"Apples", "", "Plums"}, {"Cereals"}, {}, {}},
       {"1=Apples", "3=Plums", "4=Cereals"}},
      // Later lists' entries stand in front of earlier ones in the dictionary; each list keeps its own text.
      {"each open food list gets its own description",
       {{"Apples"}, {}, {"Other fruit", "Other vegetables", "Snacks"}, {}},
       {"1=Apples", "2=Other fruit", "3=Other vegetables", "4=Snacks"}},
      // The same numbers the analysis gives these groups' other foods in every record.
      {"groups are numbered in group order, counting only those that adjust by adding an other food",
       {{"Apples"}, {"Cereals"}, {"Other fruit"},
        {{"Not adjusted", false, true}, {"Dairy", true, true}, {"Scaled", true, false}, {"Sweets", true, true}}},
       {"1=Apples", "2=Cereals", "3=Other fruit", "4=Dairy", "5=Sweets"}},
      {"keys beyond three digits are written whole",
       {manyQuestions, {"Cereals"}, {}, {{"Grains", true, true}}},
       {"1000=Question 1000", "1001=Cereals", "1002=Grains"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.dictionary, Rows({{1, "Whole milk"}}));
    EXPECT_EQ(SectionOf(Dump(), "Variable IDs"), c.lines.empty() ? "" : Block("Variable IDs", c.lines));
  }
}

TEST_F(TDumpDictionaryTest, ADictionaryWithoutNamedQuestionsWritesNoVariableIDsSection) {
  Write({{""}, {}, {}, {}}, Rows({{1, "Whole milk"}}));
  const std::string dump = Dump();
  EXPECT_EQ(dump.find("[Variable IDs]"), std::string::npos);
  EXPECT_EQ(SectionOf(dump, "Food IDs"), Block("Food IDs", {"1=Whole milk"}));
}

// -------------------------------------------------------------------------------------------- food IDs

TEST_F(TDumpDictionaryTest, FoodIDsTakeEachRunsFirstName) {
  const struct {
    const char* name;
    std::string database;
    std::vector<std::string> lines;
  } cases[] = {
      {"rows of one food give one entry, from the run's first row",
       Rows({{1, "Whole milk"}, {1, "Milk, other size"}, {2, "Rye bread"}}), {"1=Whole milk", "2=Rye bread"}},
      {"food 12 split by food 13: key 12 takes the name of its last run, where it first stood",
       Rows({{12, "Apple"}, {12, "Apple"}, {13, "Pear"}, {13, "Pear"}, {12, "Apple, baked"}, {12, "ignored"}}),
       {"12=Apple, baked", "13=Pear"}},
      {"names are trimmed and an empty name writes nothing",
       Rows({{1, "  Whole milk  "}, {2, ""}, {3, "   "}, {4, "Oats"}}), {"1=Whole milk", "4=Oats"}},
      {"a food whose last run has no name keeps no entry", Rows({{5, "Bread"}, {6, "Rice"}, {5, ""}}), {"6=Rice"}},
      // A line end would split the entry and leave the rest of the name as a line of its own. (A line feed
      // inside quotes is refused by the database's reading, as the analysis refuses it; see below.)
      {"a carriage return inside a name becomes a blank", Rows({{1, "Oat\rbran"}, {2, "Rye\r\r bread"}}),
       {"1=Oat bran", "2=Rye   bread"}},
      {"food IDs beyond three digits are written whole",
       Rows({{999, "Dates"}, {1000, "Figs"}, {12345, "Kiwi"}, {32767, "Last"}}),
       {"999=Dates", "1000=Figs", "12345=Kiwi", "32767=Last"}},
      {"a name of more than 255 characters keeps its first 255", Rows({{1, std::string(300, 'x')}}),
       {"1=" + std::string(255, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kStudy, c.database);
    EXPECT_EQ(SectionOf(Dump(), "Food IDs"), Block("Food IDs", c.lines));
  }
}

// ----------------------------------------------------------------------------------------------- paths

TEST(TDumpDictionaryPathTest, TheDetailNameLosesItsLastExtensionOnly) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* detail;
    std::string dump;
  } cases[] = {
      {"/out/study.detail.txt", "/out/study.detail.dic"},
      {"/out/study", "/out/study.dic"},
      {"/out.v2/study", "/out.v2/study.dic"},
      {"/out/Study.Detail.TXT", "/out/Study.Detail.dic"},
      {"study.detail.txt", cwd + "/study.detail.dic"},
      // No folder "runs" here: the system finds nothing under the name, and it is kept as given.
      {"runs/../out/study.detail.txt", cwd + "/runs/../out/study.detail.dic"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDumpDictionary::GetDumpFileName(c.detail), c.dump) << c.detail;
}

TEST_F(TDumpDictionaryTest, ARelativeDetailPathWritesInItsFolderAndIsDescribedAsGiven) {
  Write(kStudy, Rows({{1, "Whole milk"}}));
  std::filesystem::create_directory(dir_.path() / "out");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const ZdRaised raised = RaisedBy(
      [&] { TDumpDictionary("out/study.detail.txt", data_.c_str(), qdd_.c_str(), database_.c_str()).LoadFile(); });
  std::filesystem::current_path(previous);
  ASSERT_FALSE(raised.raised) << raised.message;
  const std::string dump = testsupport::ReadFile(dir_.file("out/study.detail.dic"));
  EXPECT_EQ(dump.find("[Description]\r\nDetailed Analysis File=out/study.detail.txt\r\n"), 0u);
}

// ---------------------------------------------------------------------------------------------- errors

TEST_F(TDumpDictionaryTest, AMissingDictionaryStopsTheDumpAndCreatesNoFile) {
  testsupport::WriteFile(database_, Rows({{1, "Whole milk"}}));
  const ZdRaised raised = RaisedBy([&] { Dump(); });
  EXPECT_EQ(raised.message, "\"" + qdd_ + "\" does not exist.");
  EXPECT_NE(raised.callpath.find("AddVariableIDs() of TDumpDictionary"), std::string::npos) << raised.callpath;
  EXPECT_NE(raised.callpath.find("LoadFile() of TDumpDictionary"), std::string::npos) << raised.callpath;
  EXPECT_FALSE(std::filesystem::exists(dic_));
}

TEST_F(TDumpDictionaryTest, ADatabaseWithoutFoodIDOrNameLeavesAnOldDumpAsItWas) {
  const std::string old = "[Food IDs]\r\n1=Whole milk\r\n\r\n";
  const struct {
    const char* header;
    const char* reason;
  } cases[] = {{"Food ID,Food Name,Age Group,Sex,Size,Energy\n", "It has no column \"Name\"."},
               {"ID,Name,Age Group,Sex,Size,Energy\n", "It has no column \"Food ID\"."}};
  for (const auto& [header, reason] : cases) {
    SCOPED_TRACE(header);
    Write(kStudy, std::string(header) + "1,\"Whole milk\",0,0,0,100\n");
    testsupport::WriteFile(dic_, old);
    const ZdRaised raised = RaisedBy([&] { Dump(); });
    EXPECT_EQ(raised.message, "File is not a valid Quenda Food Database.\n" + std::string(reason) + "\nFile:  " + database_);
    EXPECT_NE(raised.callpath.find("AddFoodIDs() of TDumpDictionary"), std::string::npos) << raised.callpath;
    EXPECT_EQ(testsupport::ReadFile(dic_), old);
  }
}

// The dump reads the database as the analysis does: a row is one line, so a name whose quotes hold a line
// feed is refused where the analysis refuses it, naming the line, the column and the file.
TEST_F(TDumpDictionaryTest, ANameRunningOverALineEndIsRefusedAsTheAnalysisRefusesIt) {
  Write(kStudy, Rows({{1, "Oat\nbran"}, {2, "Rye bread"}}));
  const ZdRaised raised = RaisedBy([&] { Dump(); });
  EXPECT_EQ(raised.message,
            "Incorrect format of database file: Check that all food names in database have quotation marks.\nLine:  2"
            "\nColumn:  \"Name\"\nFile:  " + database_);
  EXPECT_NE(raised.callpath.find("AddFoodIDs() of TDumpDictionary"), std::string::npos) << raised.callpath;
  EXPECT_FALSE(std::filesystem::exists(dic_));
}

TEST_F(TDumpDictionaryTest, AFoodIDThatIsNoNumberStopsTheDump) {
  Write(kStudy, Rows({{1, "Whole milk"}}) + "x1,\"Oats\",0,0,0,100\n");
  const ZdRaised raised = RaisedBy([&] { Dump(); });
  EXPECT_TRUE(raised.raised);
  EXPECT_NE(raised.callpath.find("AddFoodIDs() of TDumpDictionary"), std::string::npos) << raised.callpath;
  EXPECT_FALSE(std::filesystem::exists(dic_));
}

TEST_F(TDumpDictionaryTest, ADetailFileNamedLikeItsDumpIsNotOverwritten) {
  Write(kStudy, Rows({{1, "Whole milk"}}));
  const std::string detail = dir_.file("study.dic");
  testsupport::WriteFile(detail, "detail lines\r\n");
  const ZdRaised raised = RaisedBy(
      [&] { TDumpDictionary(detail.c_str(), data_.c_str(), qdd_.c_str(), database_.c_str()).LoadFile(); });
  EXPECT_EQ(raised.message, "The dictionary file would replace the detailed analysis file.\nFile:  " + detail);
  EXPECT_EQ(testsupport::ReadFile(detail), "detail lines\r\n");
}

TEST(TDumpDictionaryErrorTest, NoDetailFileIsRefused) {
  const ZdRaised raised = RaisedBy([] { TDumpDictionary("", "a.dat", "a.qdd", "foods.csv").LoadFile(); });
  EXPECT_EQ(raised.message, "No detailed analysis file was given for the dictionary file.");
  EXPECT_NE(raised.callpath.find("LoadFile() of TDumpDictionary"), std::string::npos) << raised.callpath;
}
