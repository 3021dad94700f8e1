// INI files: the header scan, lookups of sections, lazy loading, saving by safe replacement and the READ
// lock held around every scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdLock.h"
#include "ZdRaised.h"
#include "ZdString.h"

namespace {

// A data dictionary in small: a comment and a stray line before the first header, LF and CR LF line
// ends, a header with blanks around it, comments and blank lines inside sections.
const char kDictionary[] =
    "; data dictionary\r\n"
    "stray=before any header\r\n"
    "[Questionnaire]\r\n"
    "Title = Food survey \r\n"
    "Num Questions=2\r\n"
    "\r\n"
    "[Format=Yes/No]\n"
    "Code1=Yes\n"
    "; inside a section\n"
    "Code2=No\n"
    "[FormatCaseSensitivity]\n"
    "Value=1\n"
    "   [Field1]   \r\n"
    "Name=Age\r\n"
    "[Food Question1]\r\n"
    "Food Question ID=FQ1\r\n"
    "Description=\"  Bread  \"\r\n"
    "[Food Question2]\r\n"
    "Food Question ID=fq2\r\n";

// The same dictionary as Write gives it back: the stray line and the blank lines gone, the comments kept.
const char kDictionaryWritten[] =
    "; data dictionary\r\n[Questionnaire]\r\nTitle=Food survey\r\nNum Questions=2\r\n\r\n"
    "[Format=Yes/No]\r\nCode1=Yes\r\n; inside a section\r\nCode2=No\r\n\r\n"
    "[FormatCaseSensitivity]\r\nValue=1\r\n\r\n"
    "[Field1]\r\nName=Age\r\n\r\n"
    "[Food Question1]\r\nFood Question ID=FQ1\r\nDescription=\"  Bread  \"\r\n\r\n"
    "[Food Question2]\r\nFood Question ID=fq2\r\n\r\n";

class ZdIniFileTest : public ::testing::Test {
protected:
  std::string Fixture(const std::string& text, const std::string& name = "dictionary.qdd") {
    const std::string path = dir_.file(name);
    testsupport::WriteFile(path, text);
    return path;
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir_;
};

TEST_F(ZdIniFileTest, ListsSectionsWithTheirBracketsInFileOrder) {
  for (bool loadAll : {true, false}) {
    SCOPED_TRACE(loadAll ? "load all" : "lazy");
    ZdIniFile file(Fixture(kDictionary).c_str(), loadAll, true, 0x301);
    const std::vector<std::string> expected = {"[Questionnaire]", "[Format=Yes/No]", "[FormatCaseSensitivity]",
                                               "[Field1]", "[Food Question1]", "[Food Question2]"};
    ASSERT_EQ(file.GetNumSections(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(file.GetSectionName(static_cast<int32_t>(i)), expected[i]);
    EXPECT_FALSE(file.GetIsModified());

    EXPECT_STREQ(file.GetSection("questionnaire")->GetString("Title", nullptr), "Food survey");
    EXPECT_EQ(file.GetSection("[FIELD1]"), file.GetSection(3));
    EXPECT_STREQ(file.GetSection(3)->GetString("Name", nullptr), "Age");
    EXPECT_EQ(file.GetSection("Format=Yes/No")->GetNumLines(), 2);
    EXPECT_STREQ(file.GetSection(4)->GetString("Description", nullptr), "  Bread  ");
    EXPECT_EQ(file.GetSectionIndex("stray"), -1);  // lines before the first header belong nowhere
  }
}

TEST_F(ZdIniFileTest, GetSectionIndexMatchesWholeNamesOrPrefixes) {
  ZdIniFile file(Fixture(kDictionary).c_str(), true, true, 0x301);
  struct Case {
    const char* name;
    int32_t start;
    bool prefix;
    int32_t expected;
  };
  const Case cases[] = {
      {"Field1", 0, false, 3},
      {"[FIELD1]", 0, false, 3},
      {"Field", 0, false, -1},
      {"Format=", 0, true, 1},
      {"[Format=", 0, true, 1},
      {"[Format=Yes/No]", 0, true, 1},
      {"Format=", 2, true, -1},
      {"Format", 0, true, 1},
      {"Format", 2, true, 2},
      {"food question", 0, true, 4},
      {"Food Question", 5, true, 5},
      {"Food Question2", -3, false, 5},
      {"Missing", 0, false, -1},
      {nullptr, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(file.GetSectionIndex(c.name, c.start, c.prefix), c.expected);
  }
}

TEST_F(ZdIniFileTest, GetSectionOfAMissingNameAddsAnEmptySectionThatIsNotWritten) {
  const std::string path = Fixture(kDictionary);
  ZdIniFile file(path.c_str(), true, true, 0x301);
  EXPECT_EQ(file.GetSection(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(file.GetSection(""), nullptr);
  ZdIniSection* added = file.GetSection("Supplements");
  ASSERT_NE(added, nullptr);
  EXPECT_STREQ(added->GetName(), "[Supplements]");
  EXPECT_EQ(added->GetNumLines(), 0);
  EXPECT_EQ(file.GetNumSections(), 7);
  EXPECT_EQ(file.GetSection("SUPPLEMENTS"), added);
  EXPECT_FALSE(file.GetIsModified());
  file.Write(true, 0x301);
  EXPECT_EQ(testsupport::ReadFile(path), kDictionaryWritten);
}

TEST_F(ZdIniFileTest, FindFirstSectionComparesValuesWithoutRegardToCase) {
  for (bool loadAll : {true, false}) {
    ZdIniFile file(Fixture(kDictionary).c_str(), loadAll, true, 0x301);
    EXPECT_EQ(file.FindFirstSection("Food Question ID", "FQ2"), file.GetSection("Food Question2"));
    EXPECT_EQ(file.FindFirstSection("description", "  bread  "), file.GetSection("Food Question1"));
    EXPECT_EQ(file.FindFirstSection("Food Question ID", "FQ3"), nullptr);
  }
}

TEST_F(ZdIniFileTest, AddSectionRefusesANamePresentInAnyCase) {
  ZdIniFile file(Fixture(kDictionary).c_str(), true, true, 0x301);

  ZdIniSection* added = file.AddSection("Extra");
  EXPECT_TRUE(added->GetLoaded());
  EXPECT_FALSE(added->GetIsModified());
  ZdIniSection copySource("Copied");
  copySource.SetString("k", "v");
  ZdIniSection* copied = file.AddSection(copySource);
  EXPECT_NE(copied, &copySource);
  EXPECT_STREQ(copied->GetString("k", nullptr), "v");
  auto owned = std::make_unique<ZdIniSection>("Owned");
  EXPECT_EQ(file.AddSection(owned.get()), owned.get());
  owned.release();  // the file has it now
  EXPECT_EQ(file.GetNumSections(), 9);

  struct Case {
    std::function<void()> add;
    const char* callpath;
  };
  auto duplicate = std::make_unique<ZdIniSection>("[QUESTIONNAIRE]");
  const Case cases[] = {
      {[&] { file.AddSection("questionnaire"); },
       "AddSection(ZdIniSection *pSection) of ZdIniFile\r\nAddSection(char *sSectionName) of ZdIniFile"},
      {[&] { file.AddSection(ZdIniSection("Extra")); },
       "AddSection(ZdIniSection *pSection) of ZdIniFile\r\nAddSection(const ZdIniSection& Section) of ZdIniFile"},
      {[&] { file.AddSection(duplicate.get()); }, "AddSection(ZdIniSection *pSection) of ZdIniFile"},
  };
  for (const Case& c : cases) {
    const ZdRaised r = RaisedBy(c.add);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, "Section already exists.");
    EXPECT_EQ(r.className, "ZdIniFile");
    EXPECT_EQ(r.callpath, c.callpath);
  }
  EXPECT_EQ(file.GetNumSections(), 9);
}

TEST_F(ZdIniFileTest, DeleteSectionAndClearChangeOnlyMemory) {
  const std::string path = Fixture(kDictionary);
  ZdIniFile file(path.c_str(), true, true, 0x301);
  file.DeleteSection("format=yes/no");
  file.DeleteSection("No Such Section");
  EXPECT_EQ(file.GetSectionIndex("Format=Yes/No"), -1);
  file.DeleteSection(0);
  EXPECT_STREQ(file.GetSectionName(0), "[FormatCaseSensitivity]");
  EXPECT_FALSE(file.GetIsModified());

  const ZdRaised r = RaisedBy([&] { file.DeleteSection(9); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Index 9 out of range; array is from 0 to 3");
  EXPECT_EQ(r.callpath, "DeleteSection() of ZdIniFile");
  const ZdRaised name = RaisedBy([&] { file.GetSectionName(4); });
  EXPECT_EQ(name.message, "Index 4 out of range; array is from 0 to 3");

  file.Clear();
  EXPECT_EQ(file.GetNumSections(), 0);
  EXPECT_EQ(testsupport::ReadFile(path), kDictionary);
}

// A section taken out and put back at its index comes back where it stood with its notes, and the file is
// written as before byte for byte; the index after the last appends; a bad index or a name present changes
// nothing.
TEST_F(ZdIniFileTest, InsertSectionPutsASectionBackWhereItStoodWithItsComments) {
  const std::string path = Fixture(
      "; the study\r\n[Questionnaire]\r\nNum Questions=2\r\n\r\n; the first question\r\n[Question1]\r\n"
      "; its column\r\nColumn=5\r\n; after it\r\n\r\n[Question2]\r\nColumn=6\r\n\r\n");
  std::string written;
  {
    ZdIniFile file(path.c_str(), true, false, 0x301);
    file.Write(true, 0x301);
    written = testsupport::ReadFile(path);
  }
  ZdIniFile file(path.c_str(), true, false, 0x301);
  const ZdIniSection taken(*file.GetSection("Question1"));
  file.DeleteSection(1);
  EXPECT_STREQ(file.InsertSection(taken, 1)->GetName(), "[Question1]");
  EXPECT_EQ(file.GetSection(1)->GetLeadingComments(), "; the first question\r\n");

  for (int32_t index : {-1, 4}) {
    const ZdRaised r = RaisedBy([&] { file.InsertSection(ZdIniSection("Question3"), index); });
    EXPECT_EQ(r.message, "Index " + std::to_string(index) + " out of range; array is from 0 to 2");
    EXPECT_EQ(r.callpath, "InsertSection() of ZdIniFile");
  }
  EXPECT_EQ(RaisedBy([&] { file.InsertSection(ZdIniSection("question2"), 0); }).message, "Section already exists.");
  EXPECT_EQ(file.GetNumSections(), 3);
  file.Write(true, 0x301);
  EXPECT_EQ(testsupport::ReadFile(path), written);

  ZdIniSection last("Question3");
  last.SetString("Column", "7");
  file.InsertSection(last, 3);
  EXPECT_STREQ(file.GetSectionName(3), "[Question3]");
}

TEST_F(ZdIniFileTest, WriteSavesWithCrLfAndLeavesTheFileOpenAndUnmodified) {
  const std::string path = Fixture(kDictionary);
  ZdIniFile file(path.c_str(), false, false, 0x301);
  file.GetSection("Field1")->SetString("Name", " Age ");
  EXPECT_TRUE(file.GetIsModified());
  file.Write(true, 0x301);
  EXPECT_FALSE(file.GetIsModified());
  std::string expected = kDictionaryWritten;
  expected.replace(expected.find("Name=Age"), 8, "Name=\" Age \"");
  EXPECT_EQ(testsupport::ReadFile(path), expected);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dictionary.qdd"});  // no temporary file left

  // The stream now stands on the new file: a fresh scan finds what was written.
  file.Clear();
  EXPECT_TRUE(file.SeekToNextSection());
  file.LoadSectionNames(true);
  EXPECT_EQ(file.GetNumSections(), 6);
  EXPECT_STREQ(file.GetSection("Field1")->GetString("Name", nullptr), " Age ");
}

// The user's notes: every comment line of a file read is written again in its place (blank lines become
// the one empty line after each section), whether the sections were read at once or one by one.
TEST_F(ZdIniFileTest, CommentLinesComeBackInTheirPlaces) {
  const std::string text =
      "; Study dictionary, edited by hand\r\n"
      ";   second line of the note\r\n"
      "\r\n"
      "[Questionnaire]\r\n"
      "; counts follow\r\n"
      "Title=Food survey\r\n"
      "  ; indented note\r\n"
      "Num Questions=2\r\n"
      "; end of questionnaire\r\n"
      "\r\n"
      "; about the format\r\n"
      "[Format=Yes/No]\r\n"
      "Code1=Yes\r\n"
      "\r\n"
      "[Field1]\r\n"
      "Name=Age\r\n"
      "; last words\r\n";
  const std::string written =
      "; Study dictionary, edited by hand\r\n"
      ";   second line of the note\r\n"
      "[Questionnaire]\r\n"
      "; counts follow\r\n"
      "Title=Food survey\r\n"
      "; indented note\r\n"
      "Num Questions=2\r\n"
      "; end of questionnaire\r\n"
      "\r\n"
      "; about the format\r\n"
      "[Format=Yes/No]\r\n"
      "Code1=Yes\r\n"
      "\r\n"
      "[Field1]\r\n"
      "Name=Age\r\n"
      "; last words\r\n"
      "\r\n";
  for (bool loadAll : {true, false}) {
    SCOPED_TRACE(loadAll ? "load all" : "lazy");
    const std::string path = Fixture(text, "notes.qdd");
    {
      ZdIniFile file(path.c_str(), loadAll, false, 0x301);
      // Read out of order: each section finds its own notes.
      EXPECT_STREQ(file.GetSection("Field1")->GetString("Name", nullptr), "Age");
      EXPECT_STREQ(file.GetSection("Questionnaire")->GetString("Num Questions", nullptr), "2");
      EXPECT_EQ(file.GetSection("Questionnaire")->FindKey("; counts follow"), -1);
      file.Write(true, 0x301);
    }
    EXPECT_EQ(testsupport::ReadFile(path), written);
    // Written again, nothing moves.
    {
      ZdIniFile file(path.c_str(), loadAll, false, 0x301);
      file.GetSection("Format=Yes/No")->SetString("Code2", "No");
      file.Write(true, 0x301);
    }
    std::string expected = written;
    expected.insert(expected.find("Code1=Yes\r\n") + 11, "Code2=No\r\n");
    EXPECT_EQ(testsupport::ReadFile(path), expected);
  }

  // A copy carries the notes; a section with no lines left still leaves them in the file; a file written
  // anew has none.
  const std::string path = Fixture(text, "notes.qdd");
  ZdIniFile file(path.c_str(), true, false, 0x301);
  std::unique_ptr<ZdIniFile> copy = file.Clone();
  EXPECT_EQ(copy->GetSection("Questionnaire")->GetLeadingComments(),
            "; Study dictionary, edited by hand\r\n;   second line of the note\r\n");
  EXPECT_EQ(copy->GetSection("Field1")->GetTrailingComments(), "; last words\r\n");
  file.GetSection("Format=Yes/No")->ClearSection();
  file.Write(true, 0x301);
  std::string expected = written;
  const std::string format = "[Format=Yes/No]\r\nCode1=Yes\r\n\r\n";
  expected.erase(expected.find(format), format.size());
  EXPECT_EQ(testsupport::ReadFile(path), expected);
  const std::string fresh = Fixture("", "fresh.ini");
  ZdIniFile made(fresh.c_str(), true, false, 0x301);
  made.GetSection("A")->SetString("k", "1");
  made.Write(true, 0x301);
  EXPECT_EQ(testsupport::ReadFile(fresh), "[A]\r\nk=1\r\n\r\n");
}

// A text editor's UTF-8 byte-order mark in front of the first line is no part of the text: the first
// header (or comment) behind it reads as it would without it, lazily or at once, and the file written again
// keeps its mark. A file without one gets none.
TEST_F(ZdIniFileTest, AByteOrderMarkIsPassedOverAndKeptOnWrite) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct Case {
    const char* name;
    std::string text;     // without the mark
    std::string written;  // as Write gives it back, without the mark
    const char* leadingComments;
  } cases[] = {
      {"header first", "[Questionnaire]\r\nNumber of Food Questions=2\r\n\r\n[Line Format]\r\nLength=10\r\n",
       "[Questionnaire]\r\nNumber of Food Questions=2\r\n\r\n[Line Format]\r\nLength=10\r\n\r\n", ""},
      {"blanks around the header", "  [Questionnaire] \nNumber of Food Questions=2\n[Line Format]\nLength=10\n",
       "[Questionnaire]\r\nNumber of Food Questions=2\r\n\r\n[Line Format]\r\nLength=10\r\n\r\n", ""},
      {"a comment first", "; made by hand\n[Questionnaire]\nNumber of Food Questions=2\n[Line Format]\nLength=10\n",
       "; made by hand\r\n[Questionnaire]\r\nNumber of Food Questions=2\r\n\r\n[Line Format]\r\nLength=10\r\n\r\n",
       "; made by hand\r\n"},
      {"a blank line first", "\r\n[Questionnaire]\r\nNumber of Food Questions=2\r\n[Line Format]\r\nLength=10\r\n",
       "[Questionnaire]\r\nNumber of Food Questions=2\r\n\r\n[Line Format]\r\nLength=10\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    for (const bool marked : {true, false}) {
      for (const bool loadAll : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ", plain") + (loadAll ? ", load all" : ", lazy"));
        const std::string path = Fixture((marked ? mark : "") + c.text);
        {
          ZdIniFile file(path.c_str(), loadAll, false, 0x301);
          EXPECT_EQ(file.GetHasByteOrderMark(), marked);
          ASSERT_EQ(file.GetNumSections(), 2);
          EXPECT_STREQ(file.GetSectionName(0), "[Questionnaire]");
          EXPECT_EQ(file.GetSection("Questionnaire")->GetInt("Number of Food Questions", -1), 2);
          EXPECT_EQ(file.GetSection("Questionnaire")->GetLeadingComments(), c.leadingComments);
          EXPECT_EQ(file.GetSection("Line Format")->GetInt("Length", -1), 10);
          EXPECT_FALSE(file.GetIsModified());
          file.Write(true, 0x301);
          EXPECT_EQ(testsupport::ReadFile(path), (marked ? mark : "") + c.written);
          // The stream stands at the top of the file written: a caller's header scan stops at the first
          // header, behind the mark.
          file.Clear();
          ASSERT_TRUE(file.SeekToNextSection());
          file.LoadSectionNames(true);
          ASSERT_EQ(file.GetNumSections(), 2);
          EXPECT_STREQ(file.GetSectionName(0), "[Questionnaire]");
          EXPECT_EQ(file.GetSection("Questionnaire")->GetInt("Number of Food Questions", -1), 2);
        }
        // Read again after the save, the file is the same dictionary with its mark.
        ZdIniFile again(path.c_str(), true, false, 0x301);
        EXPECT_EQ(again.GetHasByteOrderMark(), marked);
        EXPECT_EQ(again.GetSection("Questionnaire")->GetInt("Number of Food Questions", -1), 2);
      }
    }
  }
  // Only the file's first bytes can be a mark: the same bytes in front of a later line are text.
  const std::string path = Fixture("[A]\nk=1\n" + mark + "[B]\nv=2\n");
  ZdIniFile file(path.c_str(), true, false, 0x301);
  EXPECT_FALSE(file.GetHasByteOrderMark());
  EXPECT_EQ(file.GetNumSections(), 1);
  EXPECT_EQ(file.GetSectionIndex("B"), -1);
}

TEST_F(ZdIniFileTest, WriteWithoutLoadAllDropsSectionsNeverAskedFor) {
  const std::string path = Fixture(kDictionary);
  ZdIniFile file(path.c_str(), false, false, 0x301);
  file.GetSection("Field1");
  file.GetSection(0);
  file.Write(false, 0x301);
  EXPECT_EQ(testsupport::ReadFile(path),
            "; data dictionary\r\n[Questionnaire]\r\nTitle=Food survey\r\nNum Questions=2\r\n\r\n[Field1]\r\nName=Age\r\n\r\n");
  EXPECT_FALSE(file.GetIsModified());
  // The dropped sections stay listed, empty, and are not read from the new file.
  EXPECT_EQ(file.GetNumSections(), 6);
  EXPECT_EQ(file.GetSection("Format=Yes/No")->GetNumLines(), 0);

  // On the new file a new scan sees only what was written.
  file.Clear();
  file.LoadSectionNames(false);
  EXPECT_EQ(file.GetNumSections(), 2);
}

// Two headers of one name: each section holds its own lines, also when read lazily and after the first
// was deleted in memory.
TEST_F(ZdIniFileTest, DuplicateHeadersEachKeepTheirOwnLines) {
  const std::string text = "[A]\nk=1\n[B]\nx=1\n[A]\nk=2\n";
  struct Case {
    const char* name;
    bool loadAll;
    std::function<void(ZdIniFile&)> act;
    const char* written;
  };
  const Case cases[] = {
      {"load all", true,
       [](ZdIniFile& f) {
         EXPECT_STREQ(f.GetSection(0)->GetString("k", nullptr), "1");
         EXPECT_STREQ(f.GetSection(2)->GetString("k", nullptr), "2");
         EXPECT_EQ(f.GetSection("A"), f.GetSection(0));
       },
       "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n\r\n[A]\r\nk=2\r\n\r\n"},
      {"lazy, second asked first", false,
       [](ZdIniFile& f) {
         EXPECT_STREQ(f.GetSection(2)->GetString("k", nullptr), "2");
         EXPECT_STREQ(f.GetSection(0)->GetString("k", nullptr), "1");
       },
       "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n\r\n[A]\r\nk=2\r\n\r\n"},
      {"lazy, first deleted", false, [](ZdIniFile& f) { f.DeleteSection(0); },
       "[B]\r\nx=1\r\n\r\n[A]\r\nk=2\r\n\r\n"},
      {"lazy, first deleted, second asked", false,
       [](ZdIniFile& f) {
         f.DeleteSection("a");
         EXPECT_STREQ(f.GetSection("A")->GetString("k", nullptr), "2");
       },
       "[B]\r\nx=1\r\n\r\n[A]\r\nk=2\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Fixture(text, "twins.ini");
    ZdIniFile file(path.c_str(), c.loadAll, false, 0x301);
    c.act(file);
    file.Write(true, 0x301);
    EXPECT_EQ(testsupport::ReadFile(path), c.written);
  }
}

// A '[' line without ']' ends its section; it and the key lines up to the next header belong nowhere.
TEST_F(ZdIniFileTest, AnUnclosedHeaderEndsTheSectionAndItsLinesAreLost) {
  const std::string text = "[A]\nk=1\n[Broken\nlost=1\n\n[B]\nx=1\n";
  for (bool loadAll : {true, false}) {
    SCOPED_TRACE(loadAll ? "load all" : "lazy");
    const std::string path = Fixture(text, "broken.ini");
    ZdIniFile file(path.c_str(), loadAll, false, 0x301);
    ASSERT_EQ(file.GetNumSections(), 2);
    EXPECT_EQ(file.GetSection("A")->GetNumLines(), 1);
    EXPECT_EQ(file.GetSection("B")->FindKey("lost"), -1);
    EXPECT_EQ(file.GetSectionIndex("[Broken"), -1);
    file.Write(true, 0x301);
    EXPECT_EQ(testsupport::ReadFile(path), "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n\r\n");
  }
}

TEST_F(ZdIniFileTest, AMissingFileIsAnErrorUnlessCreationIsAllowed) {
  const std::string path = dir_.file("absent.qdd");
  const std::optional<ZdFileException> e =
      CaughtBy<ZdFileException>([&] { ZdIniFile file(path.c_str(), true, false, 0x301); });
  ASSERT_TRUE(e) << "opened a missing file";
  EXPECT_EQ(std::string(e->GetErrorMessage()), "\"" + path + "\" does not exist.");
  EXPECT_STREQ(e->GetClassName(), "ZdIniFile");
  EXPECT_EQ(e->GetFileName(), path);
  EXPECT_STREQ(e->GetCallpath(), "SetName() of ZdIniFile\r\nConstructor() of ZdIniFile");
  EXPECT_FALSE(std::filesystem::exists(path));

  ZdIniFile created(path.c_str(), true, true, 0x301);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(created.GetNumSections(), 0);
  EXPECT_EQ(created.GetSection("Questionnaire")->GetNumLines(), 0);
  created.Write(true, 0x301);
  EXPECT_EQ(testsupport::ReadFile(path), "");
}

TEST_F(ZdIniFileTest, ALoneCarriageReturnIsAnError) {
  const std::string path = Fixture("[A]\r\nk=1\rx=2\r\n");
  const ZdRaised r = RaisedBy([&] { ZdIniFile file(path.c_str(), true, false, 0x301); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Return character not followed by newline; unknown end of line type");
  const std::string tail = "LoadSectionNames() of ZdIniFile\r\nConstructor() of ZdIniFile";
  ASSERT_GE(r.callpath.size(), tail.size());
  EXPECT_EQ(r.callpath.substr(r.callpath.size() - tail.size()), tail);
}

TEST_F(ZdIniFileTest, ARelativeNameIsKeptAsAFullPath) {
  Fixture("[A]\nk=1\n", "relative.ini");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::unique_ptr<ZdIniFile> file;
  const ZdRaised r = RaisedBy([&] { file = std::make_unique<ZdIniFile>("relative.ini", true, false, 0x301); });
  std::filesystem::current_path(before);
  ASSERT_FALSE(r.raised) << r.message;
  // The working folder as the system gives it: a folder reached through a link is named by its own path.
  EXPECT_EQ(file->GetFileName(), (std::filesystem::canonical(dir_.path()) / "relative.ini").string());
  EXPECT_EQ(file->GetSection(0)->GetNumLines(), 1);
}

TEST_F(ZdIniFileTest, AnUnboundFileHoldsSectionsInMemoryOnly) {
  ZdIniFile file;
  EXPECT_EQ(file.GetFileName(), nullptr);
  file.AddSection("FileInfo")->SetString("Title", "in memory");
  EXPECT_STREQ(file.GetSection("FileInfo")->GetString("Title", nullptr), "in memory");
  EXPECT_TRUE(file.GetIsModified());

  file.GetSection(0)->SetLoaded(false);
  struct Case {
    std::function<void()> act;
    const char* message;
    const char* callpath;
  };
  const Case cases[] = {
      {[&] { file.GetSection(0); }, "Cannot load section 0 without a file", "GetSection(long lIndex) of ZdIniFile"},
      {[&] { file.LoadSectionNames(true); }, "Cannot find section without a file", "LoadSectionNames() of ZdIniFile"},
      {[&] { file.SeekToNextSection(); }, "Cannot find section without a file", "SeekToNextSection() of ZdIniFile"},
      {[&] { file.Write(false, 0x301); }, "Cannot write without a file", "Write() of ZdIniFile"},
  };
  for (const Case& c : cases) {
    const ZdRaised r = RaisedBy(c.act);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.className, "ZdIniFile");
    EXPECT_EQ(r.callpath, c.callpath);
  }
}

// A clone holds every section of the file as it was read, in order and with its duplicates, sections not
// yet read included; it is bound to no file, so neither a later change of the file on disk nor a change
// made to the clone reaches the other.
TEST_F(ZdIniFileTest, ACloneHoldsEverySectionAndIsBoundToNoFile) {
  for (const bool loadAll : {true, false}) {
    SCOPED_TRACE(loadAll ? "loaded whole" : "loaded lazily");
    const std::string path = Fixture("[A]\nk=1\n[B]\nx=1\n[A]\nk=2\n", "twins.ini");
    ZdIniFile file(path.c_str(), loadAll, false, 0x301);
    const std::unique_ptr<ZdIniFile> copy = file.Clone();
    testsupport::WriteFile(path, "[C]\ny=3\n");
    EXPECT_EQ(copy->GetFileName(), nullptr);
    ASSERT_EQ(copy->GetNumSections(), 3);
    const char* const names[] = {"[A]", "[B]", "[A]"};
    const char* const keys[] = {"k", "x", "k"};
    const char* const values[] = {"1", "1", "2"};
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_STREQ(copy->GetSectionName(i), names[i]);
      EXPECT_STREQ(copy->GetSection(i)->GetString(keys[i], nullptr), values[i]);
    }
    EXPECT_FALSE(copy->GetIsModified());
    copy->GetSection(0)->SetString("k", "changed");
    copy->GetSection("D");
    EXPECT_EQ(copy->GetNumSections(), 4);
    EXPECT_EQ(file.GetNumSections(), 3);
    EXPECT_STREQ(file.GetSection(0)->GetString("k", nullptr), "1");
  }
}

// A save that fails part way leaves the file as it was, no temporary file behind, and the changes still
// marked as unsaved.
TEST_F(ZdIniFileTest, AFailedWriteLeavesTheFileAsItWas) {
  const std::string path = Fixture(kDictionary);
  ZdIniFile file(path.c_str(), true, false, 0x301);
  file.GetSection("Field1")->SetString("Name", "changed");
  ZdIniSection* nameless = file.AddSection(new ZdIniSection());
  nameless->SetString("k", "v");

  const ZdRaised r = RaisedBy([&] { file.Write(true, 0x301); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Cannot write a section which does not have a name.");
  EXPECT_EQ(r.callpath, "Write() of ZdIniSection\r\nWrite() of ZdIniFile");
  EXPECT_EQ(testsupport::ReadFile(path), kDictionary);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"dictionary.qdd"});
  EXPECT_TRUE(file.GetIsModified());
  EXPECT_TRUE(file.GetSection("Field1")->GetIsModified());

  // The file stays usable: without the faulty section the save goes through.
  file.DeleteSection(file.GetNumSections() - 1);
  file.Write(true, 0x301);
  EXPECT_NE(testsupport::ReadFile(path).find("Name=changed\r\n"), std::string::npos);
}

// Every scan of the file holds a READ lock on it, so it waits while another holder writes the file.
TEST_F(ZdIniFileTest, ScansWaitForAWriterToReleaseItsLock) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::function<void(const std::string&, std::unique_ptr<ZdIniFile>&)> prepare;  // before the lock
    std::function<void(const std::string&, std::unique_ptr<ZdIniFile>&)> scan;     // while it is held
  };
  const Case cases[] = {
      {"header scan", [](const std::string&, std::unique_ptr<ZdIniFile>&) {},
       [](const std::string& path, std::unique_ptr<ZdIniFile>& file) {
         file = std::make_unique<ZdIniFile>(path.c_str(), true, false, 0x301);
       }},
      {"lazy section", [](const std::string& path,
                          std::unique_ptr<ZdIniFile>& file) {
         file = std::make_unique<ZdIniFile>(path.c_str(), false, false, 0x301);
       },
       [](const std::string&, std::unique_ptr<ZdIniFile>& file) { file->GetSection("Field1"); }},
      {"load before save", [](const std::string& path,
                              std::unique_ptr<ZdIniFile>& file) {
         file = std::make_unique<ZdIniFile>(path.c_str(), false, false, 0x301);
       },
       [](const std::string&, std::unique_ptr<ZdIniFile>& file) { file->LoadUnLoadedSections(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Fixture(kDictionary);
    std::unique_ptr<ZdIniFile> file;
    c.prepare(path, file);

    ZdIO writer(path.c_str(), 0x03);
    writer.Lock(ZdIOLock::WRITE, 0, 0);
    std::atomic<bool> finished{false};
    ZdRaised failure;
    std::thread reader([&] {
      failure = RaisedBy([&] { c.scan(path, file); });
      finished = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(finished.load());
    writer.UnLock(ZdIOLock::WRITE, 0, 0);
    reader.join();
    EXPECT_FALSE(failure.raised) << failure.message;
    ASSERT_TRUE(file);
    EXPECT_STREQ(file->GetSection("Field1")->GetString("Name", nullptr), "Age");
  }
}

}  // namespace

namespace {

// A section as reading gives it: its name and its key lines.
struct ReadSection {
  std::string name;
  std::vector<std::string> lines;  // key, '=', value
  bool operator==(const ReadSection& other) const { return name == other.name && lines == other.lines; }
};

std::vector<ReadSection> SectionsOf(const ZdIniFile& file) {
  std::vector<ReadSection> sections;
  for (int32_t i = 0; i < file.GetNumSections(); ++i) {
    const ZdIniSection* section = file.GetSection(i);
    ReadSection read{section->GetName(), {}};
    for (int32_t k = 0; k < section->GetNumLines(); ++k)
      read.lines.push_back(std::string(section->GetLine(k)->GetKey()) + "=" + section->GetLine(k)->GetValue());
    sections.push_back(std::move(read));
  }
  return sections;
}

// The same file read with the stream's own line reading, a byte at a time: each header found by its
// trimmed line, its lines by ZdIniSection::LoadSection. The block reading must give exactly this.
std::vector<ReadSection> ReadOneLineAtATime(const std::string& path) {
  ZdIO stream(path.c_str(), ZDIO_OPEN_READ);
  std::vector<ReadSection> sections;
  ZdString line;
  while (stream.ReadLine(line) > 0) {
    const std::string_view text = ZdTrimmed(std::string_view(line.GetCString()));
    if (text.empty() || text.front() != '[' || text.back() != ']') continue;
    ZdIniSection section;
    section.LoadSection(stream);
    ReadSection read{std::string(text), {}};
    for (int32_t k = 0; k < section.GetNumLines(); ++k)
      read.lines.push_back(std::string(section.GetLine(k)->GetKey()) + "=" + section.GetLine(k)->GetValue());
    sections.push_back(std::move(read));
  }
  return sections;
}

}  // namespace

// Thousands of generated files of headers (whole, broken, repeated, blank-padded), key lines, comments,
// blanks, NULs, lines longer than the stream's 1023-byte pieces, LF and CR LF line ends and the odd lone
// CR: read whole, section by section, or all at once after the names, each gives the sections and lines
// (or the error) that reading one byte at a time gives.
TEST_F(ZdIniFileTest, ReadingInBlocksGivesWhatReadingByteByByteGives) {
  std::mt19937 random(2026);
  const std::vector<std::string> pieces = {
      "[A]", "[B]", "[a]", " [C] ", "[Broken", "]", "[]", "[x]y]", "k=v", "key = value ", "x=\"q\"", "\"=\"",
      ";note", "", "  ", "=", "a=b=c", "\t", std::string("n\0ul=1", 6), "k2=" + std::string(1500, 'v'),
      std::string(1020, ' ') + "[Far]", std::string(1030, 'w') + std::string(1, '\0') + "tail=1"};
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 30), percent(0, 99);
  int errors = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    const int lines = count(random);
    for (int i = 0; i < lines; ++i) {
      text += pieces[pick(random)];
      const int end = percent(random);
      text += end < 55 ? "\n" : (end < 99 || round % 4 != 0 ? "\r\n" : "\r");
    }
    if (percent(random) < 30 && !text.empty()) text.pop_back();  // a last line without its end
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = Fixture(text, "fuzz.ini");
    std::vector<ReadSection> expected;
    const std::string expectedError = ErrorOf([&] { expected = ReadOneLineAtATime(path); });
    if (expectedError != "<no exception>") {
      ++errors;
      for (const bool loadAll : {true, false})
        EXPECT_EQ(ErrorOf([&] { ZdIniFile file(path.c_str(), loadAll, false, 0x301); }), expectedError);
      continue;
    }
    {
      ZdIniFile file(path.c_str(), true, false, 0x301);
      EXPECT_TRUE(SectionsOf(file) == expected);
    }
    {
      // Lazily, one section at a time, in reverse order.
      ZdIniFile file(path.c_str(), false, false, 0x301);
      for (int32_t i = file.GetNumSections() - 1; i >= 0; --i) file.GetSection(i);
      EXPECT_TRUE(SectionsOf(file) == expected);
    }
    {
      // Every section still on disk in one pass (a lookup over all of them makes it).
      ZdIniFile file(path.c_str(), false, false, 0x301);
      if (file.GetNumSections() > 1) file.GetSection(1);
      file.FindFirstSection("no such key", "x");
      EXPECT_TRUE(SectionsOf(file) == expected);
    }
  }
  // Some files of each kind were met.
  EXPECT_GT(errors, 10);
  EXPECT_LT(errors, 900);
}

// A line the reader refuses names the load of the section it belonged to, as reading a section one line at
// a time does; between sections it does not.
TEST_F(ZdIniFileTest, ALoneCarriageReturnNamesTheSectionLoadThatMetIt) {
  const struct {
    const char* text;
    bool loadAll;
    const char* callpath;
  } cases[] = {
      {"[A]\r\nk=1\rx=2\r\n", true,
       "ReadLine() of ZdInputStreamInterface\r\nReadLine() of ZDInputStreamInterface\r\nLoadSection() of "
       "ZdIniSection\r\nLoadSectionNames() of ZdIniFile\r\nConstructor() of ZdIniFile"},
      {"[A]\r\nk=1\rx=2\r\n", false,
       "ReadLine() of ZdInputStreamInterface\r\nReadLine() of ZDInputStreamInterface\r\nLoadSectionNames() of "
       "ZdIniFile\r\nConstructor() of ZdIniFile"},
      {"stray\r[A]\r\nk=1\r\n", true,
       "ReadLine() of ZdInputStreamInterface\r\nReadLine() of ZDInputStreamInterface\r\nLoadSectionNames() of "
       "ZdIniFile\r\nConstructor() of ZdIniFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Fixture(c.text, "cr.ini");
    const ZdRaised r = RaisedBy([&] { ZdIniFile file(path.c_str(), c.loadAll, false, 0x301); });
    EXPECT_EQ(r.message, "Return character not followed by newline; unknown end of line type");
    EXPECT_EQ(r.callpath, c.callpath);
  }
}

namespace {

// The first index from start whose name equals the wanted one (ASCII case aside), by a plain walk: what a
// lookup must answer however large the file or section is and whatever was done to it before.
template <class NameAt>
int32_t FirstByWalk(int32_t count, int32_t start, const std::string& wanted, NameAt nameAt) {
  for (int32_t i = start < 0 ? 0 : start; i < count; ++i)
    if (ZdEqualNoCase(nameAt(i), wanted)) return i;
  return -1;
}

}  // namespace

// Large sections and files find keys and sections through tables: after every kind of change (lines and
// sections added, removed, inserted, renamed, assigned, keys changed through GetLine) each lookup gives what a
// walk from the front gives: the first of a repeated name, case aside, blanks around a key aside.
TEST(ZdIniLookupTest, LargeSectionsAndFilesFindWhatAWalkFinds) {
  std::mt19937 random(20261215);
  const std::vector<std::string> vocabulary = {"Choice1", "choice1", "CHOICE2", "Choice2 dBase Food1", "List7",
                                               "list7", "Description", "Length", "Start Column", "Key 40",
                                               "Key 41", "Key 42", "Prop Column3", "prop column3"};
  auto pick = [&] { return vocabulary[random() % vocabulary.size()]; };

  ZdIniSection section("[Food List Question1]");
  for (int round = 0; round < 3000; ++round) {
    const int32_t lines = section.GetNumLines();
    switch (random() % 9) {
      case 0: case 1: case 2:
        section.AddLine(pick().c_str(), std::to_string(round).c_str());
        break;
      case 3:
        section.SetString(pick().c_str(), round % 5 == 0 ? "" : std::to_string(round).c_str());
        break;
      case 4:
        section.RemoveLine(pick().c_str());
        break;
      case 5:
        if (lines > 0) section.GetLine(static_cast<int32_t>(random() % lines))->SetKey(pick().c_str());
        break;
      case 6:
        if (lines > 0) *section.GetLine(static_cast<int32_t>(random() % lines)) = ZdIniLine(pick().c_str(), "x");
        break;
      case 7:
        if (round % 400 == 0) section.ClearSection();
        break;
      case 8:
        if (lines > 0) section.GetLine(static_cast<int32_t>(random() % lines))->SetLine((pick() + "=y").c_str());
        break;
    }
    for (const std::string& key : vocabulary) {
      const int32_t walked = FirstByWalk(section.GetNumLines(), 0, key,
                                         [&](int32_t i) { return std::string(section.GetLine(i)->GetKey()); });
      ASSERT_EQ(walked, section.FindKey(key.c_str())) << "round " << round << ", key " << key;
      ASSERT_EQ(walked, section.FindKey(("  " + key + " ").c_str())) << "round " << round;
    }
  }
  // A copy, and a section assigned over another, find their own lines.
  ZdIniSection copy(section);
  ZdIniSection assigned("[Other]");
  for (int i = 0; i < 40; ++i) assigned.AddLine(("Key " + std::to_string(i)).c_str(), "v");
  EXPECT_EQ(39, assigned.FindKey("key 39"));
  assigned = copy;
  for (const std::string& key : vocabulary) {
    EXPECT_EQ(section.FindKey(key.c_str()), copy.FindKey(key.c_str()));
    EXPECT_EQ(section.FindKey(key.c_str()), assigned.FindKey(key.c_str()));
  }

  ZdIniFile file;
  const std::vector<std::string> names = {"Food Question1", "food question1", "Food Question2", "Food Question3",
                                          "Food Group1", "FOOD GROUP1", "Size Format1", "Questionnaire", "Sex",
                                          "Age", "Food Question10", "Food Question11"};
  auto pickName = [&] { return names[random() % names.size()]; };
  for (int round = 0; round < 3000; ++round) {
    const int32_t count = file.GetNumSections();
    const std::string name = pickName();
    switch (random() % 8) {
      case 0: case 1: case 2:
        // Unique names and repeated ones (renames below make them): both kinds of table.
        if (file.GetSectionIndex(name.c_str()) < 0) file.AddSection(name.c_str());
        else file.AddSection(("Extra" + std::to_string(round)).c_str());
        break;
      case 3:
        if (count > 0) file.GetSection(static_cast<int32_t>(random() % count))->SetName(name.c_str());
        break;
      case 4:
        if (count > 0) file.DeleteSection(static_cast<int32_t>(random() % count));
        break;
      case 5:
        file.DeleteSection(name.c_str());
        break;
      case 6:
        if (file.GetSectionIndex(name.c_str()) < 0)
          file.InsertSection(ZdIniSection(name.c_str()), static_cast<int32_t>(random() % (count + 1)));
        break;
      case 7:
        if (count > 0) {
          ZdIniSection replacement(("[" + name + "]").c_str());
          replacement.SetLoaded(true);
          *file.GetSection(static_cast<int32_t>(random() % count)) = replacement;
        }
        break;
    }
    if (round % 700 == 699) file.Clear();
    for (const std::string& wanted : names) {
      for (const int32_t start : {0, 3, 17}) {
        const int32_t walked = FirstByWalk(file.GetNumSections(), start, "[" + wanted + "]",
                                           [&](int32_t i) { return std::string(file.GetSectionName(i)); });
        ASSERT_EQ(walked, file.GetSectionIndex(wanted.c_str(), start)) << "round " << round << ", " << wanted;
        ASSERT_EQ(walked, file.GetSectionIndex(("[" + wanted + "]").c_str(), start)) << "round " << round;
      }
    }
  }
  // A clone finds what its file finds.
  const std::unique_ptr<ZdIniFile> clone = file.Clone();
  for (const std::string& wanted : names)
    EXPECT_EQ(file.GetSectionIndex(wanted.c_str()), clone->GetSectionIndex(wanted.c_str()));
}

// A line taken with GetLine may be given another key long after, with lookups of the section in between (which
// build its key table in a section large enough): every later lookup finds it by its new key, as a walk does.
// The same at sizes on both sides of the table's threshold, the line given its key in each of the ways a line
// takes one.
// A section moved takes its lines without copying them, found by their keys as before (in a section large
// enough for a key table and in a small one); the section moved from keeps its name and has no lines; a
// section of a file moved into is found by its new name; a section handed over to InsertSection is the one
// placed, and one refused stays the caller's.
TEST(ZdIniLookupTest, AMovedSectionFindsItsLinesAndTheFileFindsItByItsName) {
  for (const int lines : {5, 400}) {
    SCOPED_TRACE(lines);
    ZdIniSection source("Source");
    for (int i = 0; i < lines; ++i) source.SetInt(("Key" + std::to_string(i)).c_str(), i);
    ASSERT_EQ(source.FindKey("key3"), 3);  // the key table, where there is one, is made
    const ZdIniLine* held = source.GetLine(2);
    ZdIniSection moved(std::move(source));
    EXPECT_EQ(moved.GetLine(2), held);
    EXPECT_STREQ(source.GetName(), "[Source]");
    EXPECT_EQ(source.GetNumLines(), 0);
    EXPECT_EQ(source.FindKey("Key3"), -1);
    for (int i = 0; i < lines; ++i) ASSERT_EQ(moved.GetInt(("KEY" + std::to_string(i)).c_str(), -1), i);
    moved.GetLine(1)->SetKey("Renamed");
    EXPECT_EQ(moved.FindKey("renamed"), 1);
    EXPECT_EQ(moved.FindKey("Key1"), -1);

    ZdIniFile file;
    for (const char* name : {"A", "B", "C"}) file.AddSection(name)->SetString("Name", name);
    ZdIniSection* b = file.GetSection("B");
    *b = std::move(moved);
    EXPECT_STREQ(b->GetName(), "[Source]");
    EXPECT_EQ(file.GetSectionIndex("source"), 1);
    EXPECT_EQ(file.GetSectionIndex("B"), -1);
    EXPECT_EQ(b->GetInt("Key0", -1), 0);
    EXPECT_EQ(moved.GetNumLines(), 0);

    auto taken = std::make_unique<ZdIniSection>("D");
    taken->SetString("Name", "D");
    EXPECT_EQ(file.InsertSection(taken.get(), 1), taken.get());
    taken.release();
    EXPECT_EQ(file.GetSectionIndex("d"), 1);
    EXPECT_EQ(file.GetSectionIndex("Source"), 2);
    auto refused = std::make_unique<ZdIniSection>("a");
    EXPECT_EQ(RaisedBy([&] { file.InsertSection(refused.get(), 0); }).message, "Section already exists.");
    EXPECT_EQ(file.GetNumSections(), 4);
    const ZdIniSection out(std::move(*file.GetSection("C")));
    EXPECT_STREQ(out.GetString("Name", ""), "C");
    EXPECT_EQ(file.GetSectionIndex("c"), 3);
    EXPECT_EQ(file.GetSection(3)->GetNumLines(), 0);
  }
}

TEST(ZdIniLookupTest, ALineHeldAcrossLookupsIsFoundByTheKeyItIsGivenLater) {
  const struct {
    const char* name;
    std::function<void(ZdIniLine&, const std::string& key)> rekey;
  } ways[] = {
      {"SetKey", [](ZdIniLine& line, const std::string& key) { line.SetKey(key.c_str()); }},
      {"SetLine", [](ZdIniLine& line, const std::string& key) { line.SetLine((key + "=given").c_str()); }},
      {"assignment", [](ZdIniLine& line, const std::string& key) { line = ZdIniLine(key.c_str(), "given"); }},
  };
  for (const int32_t size : {8, 15, 16, 17, 40}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::to_string(size) + " lines, " + way.name);
      ZdIniSection section("[Food List Question1]");
      for (int32_t i = 0; i < size; ++i) section.AddLine(("Key " + std::to_string(i)).c_str(), "old");
      ZdIniLine* held = section.GetLine(3);
      EXPECT_STREQ(section.GetString("Key 5", ""), "old");  // a lookup between the take and the change
      way.rekey(*held, "Renamed");
      held->SetValue("held");
      EXPECT_EQ(section.FindKey("Renamed"), 3);
      EXPECT_EQ(section.FindKey("Key 3"), -1);
      EXPECT_STREQ(section.GetString("renamed", "none"), "held");
      section.SetString("Renamed", "set");
      EXPECT_EQ(section.GetNumLines(), size);
      EXPECT_STREQ(held->GetValue(), "set");
      // Given the key of a line behind it, it is the first of that key; given its old key back, found again.
      way.rekey(*held, "Key 7");
      EXPECT_EQ(section.FindKey("Key 7"), 3);
      EXPECT_EQ(section.FindKey("Renamed"), -1);
      way.rekey(*held, "Key 3");
      EXPECT_EQ(section.FindKey("Key 7"), 7);
      EXPECT_EQ(section.FindKey("Key 3"), 3);
    }
  }

  // Lines held at once, given keys in any order between lookups, lines added and values set.
  std::mt19937 random(20261216);
  const std::vector<std::string> vocabulary = {"Food Type Question1", "food type question1", "Food Type Question2",
                                               "Description",         "Key 1",               "Key 12",
                                               "Key 30",              "New Key",             "new key"};
  auto pick = [&] { return vocabulary[random() % vocabulary.size()]; };
  for (const int32_t size : {8, 15, 16, 17, 40}) {
    SCOPED_TRACE(std::to_string(size) + " lines at first");
    ZdIniSection section("[Food List Question2]");
    for (int32_t i = 0; i < size; ++i) section.AddLine(("Key " + std::to_string(i)).c_str(), "v");
    std::vector<ZdIniLine*> held;
    for (int round = 0; round < 400; ++round) {
      const int32_t lines = section.GetNumLines();
      switch (random() % 6) {
        case 0:
          held.push_back(section.GetLine(static_cast<int32_t>(random() % lines)));
          break;
        case 1: case 2:
          if (!held.empty()) ways[random() % 3].rekey(*held[random() % held.size()], pick());
          break;
        case 3:
          section.GetString(pick().c_str(), "");
          break;
        case 4:
          section.SetString(pick().c_str(), std::to_string(round).c_str());
          break;
        case 5:
          if (lines < size + 20) section.AddLine(pick().c_str(), "added");
          break;
      }
      // The walk reads through the section's const side: it takes no line for changing.
      const ZdIniSection& walk = section;
      for (const std::string& key : vocabulary) {
        const int32_t walked = FirstByWalk(walk.GetNumLines(), 0, key,
                                           [&](int32_t i) { return std::string(walk.GetLine(i)->GetKey()); });
        ASSERT_EQ(walked, section.FindKey(key.c_str())) << "round " << round << ", key " << key;
      }
    }
  }
}
