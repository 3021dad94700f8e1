/*
 * Tests the quRegistry helpers built on SettingsStore. Their writers touch only a key whose file
 * already exists, and their readers return false and mostly leave the out-parameter alone when a
 * value is missing. The file also covers the folder and file checks, whole-text number parsing,
 * and the stream format of ZdString pointer arrays. Window size and list column widths are kept
 * through the same key files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "SettingsStore.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdArray.h"
#include "ZdBlob.h"
#include "ZdRaised.h"
#include "quRegistry.h"

namespace {

class quRegistryTest : public ::testing::Test {
protected:
  // Makes the analysis program's key with the given file contents.
  void MakeKey(const std::string& contents) {
    // A key exists once its file does, even an empty one.
    std::filesystem::create_directories(home_.folder() + "/Corvane, Inc.");
    testsupport::WriteFile(home_.QuendaFile(), contents);
  }
  std::string KeyText() const { return testsupport::ReadFile(home_.QuendaFile()); }

  testsupport::ScopedConfigHome home_;
};

TEST_F(quRegistryTest, CreateRegStrWritesOnlyIntoAnExistingKey) {
  // Without the file the write fails and no folder is made.
  EXPECT_FALSE(CreateRegStr(kQuendaRegKey, "Editor", "gedit"));
  EXPECT_FALSE(std::filesystem::exists(home_.folder()));
  ZdString out("unchanged");
  EXPECT_FALSE(GetRegEntryStr(kQuendaRegKey, "Editor", out));
  EXPECT_STREQ("unchanged", out);

  MakeKey("");
  EXPECT_TRUE(CreateRegStr(kQuendaRegKey, "Editor", "gedit"));
  EXPECT_TRUE(GetRegEntryStr(kQuendaRegKey, "Editor", out));
  EXPECT_STREQ("gedit", out);
  // A missing value leaves out holding the earlier "gedit".
  EXPECT_FALSE(GetRegEntryStr(kQuendaRegKey, "QDD File", out));
  EXPECT_STREQ("gedit", out);
}

TEST_F(quRegistryTest, RegBoolsAreTheIntegersOneAndZeroInAnExistingKey) {
  const char* key = "Software\\Corvane, Inc.\\Quenda DB Utility";
  const std::string file = home_.folder() + "/Corvane, Inc./Quenda DB Utility.ini";
  // Without the key nothing is written, nothing is created and nothing is read.
  EXPECT_FALSE(CreateRegBool(key, "ShowWelcome", true));
  EXPECT_FALSE(std::filesystem::exists(home_.folder()));
  for (bool preset : {true, false}) {
    bool out = preset;
    EXPECT_FALSE(GetRegBool(key, "ShowWelcome", out));
    EXPECT_EQ(preset, out);
  }

  std::filesystem::create_directories(home_.folder() + "/Corvane, Inc.");
  // The file holds an empty string, a nonzero count and a word, which the bool reads below use.
  testsupport::WriteFile(file, "[Values]\r\nMRU0=\r\nCount=7\r\nWord=yes\r\n");
  EXPECT_TRUE(CreateRegBool(key, "ShowWelcome", false));
  EXPECT_NE(std::string::npos, testsupport::ReadFile(file).find("ShowWelcome=0"));
  bool out = true;
  EXPECT_TRUE(GetRegBool(key, "ShowWelcome", out));
  EXPECT_FALSE(out);
  EXPECT_TRUE(CreateRegBool(key, "ShowWelcome", true));
  EXPECT_NE(std::string::npos, testsupport::ReadFile(file).find("ShowWelcome=1"));
  EXPECT_TRUE(GetRegBool(key, "ShowWelcome", out));
  EXPECT_TRUE(out);

  // A missing value leaves the out-parameter as it was, whichever it was.
  for (bool preset : {true, false}) {
    out = preset;
    EXPECT_FALSE(GetRegBool(key, "Missing", out));
    EXPECT_EQ(preset, out);
  }
  out = false;
  // "Count=7" reads as true, since bools are integers and nonzero is true.
  EXPECT_TRUE(GetRegBool(key, "Count", out));
  EXPECT_TRUE(out);
  // "yes" is not an integer, so the read raises, and the call path records GetRegBool.
  const ZdRaised raised = RaisedBy([&] { GetRegBool(key, "Word", out); });
  EXPECT_TRUE(raised.raised);
  EXPECT_NE(std::string::npos, raised.callpath.find("GetRegBool() of quRegistry")) << raised.callpath;
}

TEST_F(quRegistryTest, GetRegFileNameReadsTheValueOfEachKind) {
  MakeKey("[Values]\r\nQDD File=/q/a.qdd\r\nEditor=\r\nRecommendations File=rec.ini\r\n");
  const struct {
    int16_t kind;
    bool found;
    const char* out;
  } cases[] = {
      {0, true, "/q/a.qdd"},
      {1, false, ""},          // present but empty: out is emptied, the result is false
      {2, false, "previous"},  // missing: out stays as it was
      {3, true, "rec.ini"},
  };
  // Kinds 0, 1 and 3 read "QDD File", "Editor" and "Recommendations File". Kind 2 reads a name the
  // file lacks.
  for (const auto& c : cases) {
    ZdString out("previous");
    EXPECT_EQ(c.found, GetRegFileName(out, c.kind)) << c.kind;
    EXPECT_STREQ(c.out, out) << c.kind;
  }
  // Kinds outside 0 to 3, on either side, raise.
  for (int16_t kind : {int16_t{4}, int16_t{-1}}) {
    ZdString out;
    EXPECT_EQ("Calling GetRegFileName for undefined file type.", ErrorOf([&] { GetRegFileName(out, kind); }));
  }
}

TEST_F(quRegistryTest, GetDefaultDirDeblanksAndEndsFoldersWithASeparator) {
  MakeKey("[Values]\r\nQuestDir=/data/quest\r\nOutputDir=\"   \"\r\nSessionDir=\"  /s/ \"\r\n");
  const struct {
    int16_t kind;
    bool found;
    const char* out;
  } cases[] = {
      {0, true, "/data/quest/"},
      {1, false, ""},
      {2, true, "/s/"},
      {3, false, ""},
  };
  // "/data/quest" gains a '/'. "  /s/ " is deblanked to "/s/" and gains none. A blank-only value
  // and a missing one both empty out and return false, unlike GetRegFileName.
  for (const auto& c : cases) {
    ZdString out("previous");
    EXPECT_EQ(c.found, GetDefaultDir(kQuendaRegKey, out, c.kind)) << c.kind;
    EXPECT_STREQ(c.out, out) << c.kind;
  }
  ZdString out("previous");
  // A key with no file also empties out.
  EXPECT_FALSE(GetDefaultDir("Software\\Corvane, Inc.\\Ostrel", out, 0));
  EXPECT_STREQ("", out);
  EXPECT_EQ("Invalid call to GetDefaultDir", ErrorOf([&] { GetDefaultDir(kQuendaRegKey, out, 4); }));
}

TEST_F(quRegistryTest, FolderAndFileTests) {
  const std::string folder = home_.dir().file("folder");
  const std::string readOnly = home_.dir().file("readonly");
  const std::string file = home_.dir().file("file.txt");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(readOnly);
  // 0555 leaves the folder readable but not writable.
  ASSERT_EQ(0, chmod(readOnly.c_str(), 0555));
  testsupport::WriteFile(file, "x");
  const std::string missing = home_.dir().file("missing");

  const struct {
    std::string path;
    bool exists, writeOk, fileOk;
  } cases[] = {
      {folder, true, true, false},
      {readOnly, true, false, false},
      {file, false, false, true},
      {missing, false, false, false},
  };
  // FileOK is true only for the plain file, and neither check accepts a missing path.
  for (const auto& c : cases) {
    EXPECT_EQ(c.exists, DirectoryExists(c.path.c_str())) << c.path;
    EXPECT_EQ(c.writeOk, DirectoryWriteOk(c.path.c_str())) << c.path;
    EXPECT_EQ(c.fileOk, FileOK(c.path.c_str())) << c.path;
  }
  chmod(readOnly.c_str(), 0755);
}

TEST(quStrToDTest, TheWholeTextMustBeANumber) {
  const struct {
    const char* text;
    double value;
    bool whole;
  } cases[] = {
      {"1.5", 1.5, true},  {"1.5 ", 1.5, false}, {"2e3", 2000, true}, {"abc", 0, false}, {"", 0, true},
      {"  -7", -7, true},  {"inf", 0, false},    {"0x10", 0, false},  {"1,5", 1, false},
  };
  for (const auto& c : cases) {
    double value = -99;
    // True only when the whole text is consumed; the value is whatever prefix parsed. "1,5" gives
    // 1 and false. "inf" and "0x10" give 0, and "" gives 0 and true.
    EXPECT_EQ(c.whole, quStrToD(c.text, &value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
  EXPECT_EQ("Invalid call to quStrToD.", ErrorOf([] { quStrToD("1", nullptr); }));
}

// An array of string pointers as the report classes keep them, emptied (and its strings freed) on exit.
struct StringArray {
  // Elements are raw ZdString pointers, which RemoveZdStrings deletes.
  ZdArray array{static_cast<int16_t>(sizeof(ZdString*))};
  ~StringArray() { RemoveZdStrings(&array); }
  void Add(const char* text) {
    ZdString* p = new ZdString(text);
    // Index -1 appends, so At(0) stays the first string added.
    array.AddElement(&p, -1);
  }
  std::string At(int32_t i) const {
    ZdString* p = nullptr;
    array.GetElement(&p, i);
    return p->GetCString();
  }
};

TEST(ZdStringArrayTest, StringsGoToAStreamAsCountAndCountedStrings) {
  StringArray out;
  out.Add("alpha");
  out.Add("");
  out.Add("Cr\xC3\xA8me");
  ZdBlob blob;
  WriteZdStringArray(&out.array, &blob);
  // An int16 count of 3, then for each string an int32 length that counts its terminating null,
  // then its bytes and that null. "alpha" is 6, "" is 1, and the third is 7 bytes, so 2 + 10 + 5 +
  // 11 = 28.
  const std::string expected("\x03\x00"
                             "\x06\x00\x00\x00" "alpha\0"
                             "\x01\x00\x00\x00" "\0"
                             "\x07\x00\x00\x00" "Cr\xC3\xA8me\0",
                             2 + 10 + 5 + 11);
  EXPECT_EQ(expected, std::string(blob.GetBuffer(), static_cast<size_t>(blob.GetLength())));

  StringArray in;
  in.Add("kept");
  blob.Seek(0, 0);
  // Reading appends after "kept" rather than replacing it.
  ReadZdStringArray(&in.array, &blob);
  ASSERT_EQ(4, in.array.GetNumElements());
  EXPECT_EQ("kept", in.At(0));
  EXPECT_EQ("alpha", in.At(1));
  EXPECT_EQ("", in.At(2));
  EXPECT_EQ("Cr\xC3\xA8me", in.At(3));

  RemoveZdStrings(&in.array);
  EXPECT_EQ(0, in.array.GetNumElements());
  // A null array is accepted.
  RemoveZdStrings(nullptr);
}

TEST(ZdStringArrayTest, AnEmptyArrayWritesOnlyItsCount) {
  StringArray out;
  ZdBlob blob;
  WriteZdStringArray(&out.array, &blob);
  EXPECT_EQ(std::string("\0\0", 2), std::string(blob.GetBuffer(), static_cast<size_t>(blob.GetLength())));
}

TEST(ZdStringArrayTest, DamagedCountsAndBadCallsAreRefused) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string("\xFF\xFF", 2), "Invalid number of strings (-1) in the stream"},
      {std::string("\x10\x00\x02\x00\x00\x00x\0", 8), "Invalid number of strings (16) in the stream"},
  };
  // A negative count is refused, and so is a count of 16 with bytes for one string. Either way the
  // array is left empty.
  for (const auto& c : cases) {
    StringArray in;
    ZdBlob blob(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(c.message, ErrorOf([&] { ReadZdStringArray(&in.array, &blob); }));
    EXPECT_EQ(0, in.array.GetNumElements());
  }
  ZdBlob blob;
  ZdArray shorts(2);
  StringArray strings;
  EXPECT_EQ("Error calling ReadZdStringArray()", ErrorOf([&] { ReadZdStringArray(nullptr, &blob); }));
  // An array whose elements are 2 bytes, not a pointer, is refused.
  EXPECT_EQ("Error calling ReadZdStringArray()", ErrorOf([&] { ReadZdStringArray(&shorts, &blob); }));
  EXPECT_EQ("Error calling WriteZdStringArray()", ErrorOf([&] { WriteZdStringArray(&strings.array, nullptr); }));
}

TEST_F(quRegistryTest, WindowSizeIsKeptOnlyInAnExistingKey) {
  bool maximized = false;
  int32_t x = 1, y = 2, w = 3, h = 4;
  // Without the key nothing is saved and nothing is made.
  SaveWinSize(false, 10, 20, 300, 400);
  EXPECT_FALSE(std::filesystem::exists(home_.folder()));
  EXPECT_FALSE(GetWinSize(maximized, x, y, w, h));
  EXPECT_EQ(1, x);

  MakeKey("");
  SaveWinSize(false, 10, 20, 300, 400);
  // Saving maximised writes only WinIsMaximized, so the earlier position and size stay.
  SaveWinSize(true, 0, 0, 1920, 1080);
  // The maximised window left its normal size in place.
  EXPECT_EQ("[Values]\r\nWinIsMaximized=1\r\nWinX=10\r\nWinY=20\r\nWinW=300\r\nWinH=400\r\n\r\n", KeyText());
  EXPECT_TRUE(GetWinSize(maximized, x, y, w, h));
  EXPECT_TRUE(maximized);
  EXPECT_EQ(10, x);
  EXPECT_EQ(20, y);
  EXPECT_EQ(300, w);
  EXPECT_EQ(400, h);

  MakeKey("[Values]\r\nWinX=5\r\nWinY=6\r\nWinW=7\r\n");
  maximized = true;
  // With WinH and WinIsMaximized missing the result is false. The values found are still copied,
  // and the rest keep their earlier values.
  EXPECT_FALSE(GetWinSize(maximized, x, y, w, h));
  EXPECT_TRUE(maximized);
  EXPECT_EQ(5, x);
  EXPECT_EQ(7, w);
  EXPECT_EQ(400, h);
}

// A list whose column widths a test sets and reads.
class FakeColumns : public quListColumns {
public:
  explicit FakeColumns(std::vector<int32_t> widths) : widths(std::move(widths)) {}
  int32_t GetColumnCount() const override { return static_cast<int32_t>(widths.size()); }
  int32_t GetColumnWidth(int32_t column) const override { return widths.at(static_cast<size_t>(column)); }
  void SetColumnWidth(int32_t column, int32_t width) override { widths.at(static_cast<size_t>(column)) = width; }
  std::vector<int32_t> widths;
};

TEST_F(quRegistryTest, ListColumnWidthsAreSavedAtLeastFourWideAndReadUntilTheFirstGap) {
  FakeColumns saved({0, 50, 3, 120});
  // Without the key nothing is written.
  SaveListColWidths(saved);
  EXPECT_FALSE(std::filesystem::exists(home_.folder()));

  MakeKey("");
  SaveListColWidths(saved);
  // Widths below 4, here 0 and 3, are saved as 4.
  EXPECT_EQ("[Values]\r\nColNumber=4\r\nCol0=4\r\nCol1=50\r\nCol2=4\r\nCol3=120\r\n\r\n", KeyText());

  FakeColumns more({9, 9, 9, 9, 9});
  // Reading covers the list's own columns: Col4 is absent, so the fifth stays 9.
  GetListColWidths(more);
  EXPECT_EQ((std::vector<int32_t>{4, 50, 4, 120, 9}), more.widths);

  MakeKey("[Values]\r\nCol0=30\r\nCol2=70\r\n");
  FakeColumns gap({9, 9, 9});
  // Reading stops at the first missing ColN, so Col2=70 is never applied.
  GetListColWidths(gap);
  EXPECT_EQ((std::vector<int32_t>{30, 9, 9}), gap.widths);
}

}  // namespace
