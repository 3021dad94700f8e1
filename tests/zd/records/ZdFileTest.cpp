// The record file: open and close, the structure file (.zds) with its common keys, passwords, user
// flags, categories and mapped fields, and the file-level operations (create from, copy, rename, delete).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdFile.h"
#include "ZdFileTestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"

namespace {

using namespace zdfiletest;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ZdFileTest : public ZdFileFixture {};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The value of a key of a section of a structure file on disk ("" when absent).
std::string StructureValue(const std::string& path, const char* section, const char* key) {
  // Opens the structure file read-only as an INI file; a missing section or key both yield "", so
  // a test can check absence and value with one helper.
  ZdIniFile ini(path.c_str(), true, false, ZDIO_OPEN_READ);
  const int32_t index = ini.GetSectionIndex(section);
  if (index < 0) return "";
  return ini.GetSection(index)->GetString(key, "");
}

// Opens three records through the fixture, checks that the fields, counts, selection, system set
// and current record all come from the structure and data file, then checks that Close resets each
// of them.
TEST_F(ZdFileTest, OpenReadsStructureSizesSetsLoadsFirstRecordAndCloseEmptiesEverything) {
  TestBinFile file;
  RecordingListener listener;
  file.AddActionListener(&listener);
  OpenFile(file, 3);

  EXPECT_EQ(file.GetNumFields(), 2);
  EXPECT_STREQ(file.FieldGetInfo(1)->GetName(), "Count");
  // Each field description points back to the file whose structure produced it.
  EXPECT_EQ(file.FieldGetInfo(1)->GetFile(), &file);
  EXPECT_EQ(file.GetNumRecords(), 3);
  EXPECT_EQ(file.GetSelectionSet().GetNumRecords(), 3);
  EXPECT_EQ(file.GetRecordsInSelection(), 3);
  EXPECT_EQ(file.GetSystemSet().GetNumSelected(), 3);
  // Record numbers start at 1, and record 1 is loaded during the open, so its Name reads "rec1".
  EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
  EXPECT_EQ(FieldName(*file.GetCurrentRecord(), 0), "rec1");
  EXPECT_STREQ(file.GetTitle(), "Foods");
  EXPECT_STREQ(file.GetTableName(), "foods");
  EXPECT_STREQ(file.GetDefaultExtension(), ".tbn");
  // Open closes first, and Close always announces itself.
  EXPECT_EQ(listener.Events(), (std::vector<std::string>{"Close", "Open"}));

  // Cleared so that the next check sees only the events of Close.
  listener.Clear();
  file.Close();
  EXPECT_EQ(listener.Events(), std::vector<std::string>{"Close"});
  EXPECT_EQ(file.GetNumFields(), 0);
  EXPECT_STREQ(file.GetFileName(), "");
  EXPECT_STREQ(file.GetTitle(), "");
  EXPECT_EQ(file.GetCurrentRecord(), nullptr);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 0);

  // Open on an open file closes it first; an empty file loads no record.
  OpenFile(file, 0);
  EXPECT_EQ(file.GetNumRecords(), 0);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 0);
  // The listener is declared after the file, so it is destroyed first; detaching it here keeps the
  // file's own destruction from notifying it.
  file.RemoveActionListener(&listener);
}

TEST_F(ZdFileTest, StructureFileIsFoundBesideTheDataFileOrAsDefaultZds) {
  struct Case {
    const char* name;
    bool own;
    bool byDefault;
    const char* title;  // null: the open fails
  } cases[] = {
      {"own structure", true, false, "Own"},
      {"own beats default", true, true, "Own"},
      {"default only", false, true, "Default"},
      {"neither", false, false, nullptr},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case name to any failure inside the loop.
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string data = dir.file("foods.tbn");
    WriteFile(data, RawRecords(1));
    std::string own = kTwoFieldStructure;
    // Replacing the five letters of "Foods" gives each candidate structure a title that shows
    // which structure file the open read.
    own.replace(own.find("Foods"), 5, "Own");
    std::string fallback = kTwoFieldStructure;
    fallback.replace(fallback.find("Foods"), 5, "Default");
    if (c.own) WriteFile(dir.file("foods.zds"), own);
    if (c.byDefault) WriteFile(dir.file("default.zds"), fallback);
    // Names match exactly: an upper-case structure file does not describe this data file.
    WriteFile(dir.file("FOODS.ZDS"), own);

    TestBinFile file;
    // A null title marks the failing case, whose message names the data file by its full path.
    if (c.title) {
      file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      EXPECT_STREQ(file.GetTitle(), c.title);
    } else {
      EXPECT_EQ(ErrorOf([&] { file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }),
                "Unable to open .ZDS for " + data);
    }
  }
}

TEST_F(ZdFileTest, AlternateStructureFileIsReadInsteadOfTheOwnOne) {
  const std::string data = MakeFile(2);
  std::string alternate = kTwoFieldStructure;
  alternate.replace(alternate.find("Foods"), 5, "Alternate");
  WriteFile(Path("other.zds"), alternate);

  TestBinFile file;
  // The fourth Open argument names a structure file to read instead of foods.zds; it exists here,
  // so its title wins.
  file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, Path("other.zds").c_str(), nullptr);
  EXPECT_STREQ(file.GetTitle(), "Alternate");

  // The file opened above is reused; a missing alternate is reported with its own path in quotes.
  EXPECT_EQ(ErrorOf([&] { file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, Path("none.zds").c_str(), nullptr); }),
            "Alternate .ZDS file \"" + Path("none.zds") + "\" not found");
}

TEST_F(ZdFileTest, PasswordMustMatchTheScrambledOneInTheStructure) {
  // Write a structure with the password "abc" through the library itself.
  {
    TestBinFile file;
    OpenFile(file, 1);
    // The old password is empty because the file has none yet; WriteStructure with null writes
    // foods.zds beside the data file, which is read back below.
    file.SetPassword("", "abc");
    file.WriteStructure(nullptr);
  }
  const std::string stored = StructureValue(Path("foods.zds"), "FileInfo", "Password");
  // Three password characters give six digits, all upper-case hexadecimal, which is two digits per
  // character.
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(stored.find("616263"), std::string::npos);  // not the plain bytes

  struct Case {
    const char* given;
    const char* error;  // null: opens
  } cases[] = {{"abc", nullptr}, {"abd", "Invalid password"}, {"", "Invalid password"}, {"abcd", "Invalid password"}};
  // The refusal names the table.
  const std::string forTable = " for \"" + Path("foods.tbn") + "\"";
  // Only the exact password opens; a changed letter, an empty password and a longer one with the
  // right prefix all fail with the same text plus the table's quoted path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TestBinFile file;
    auto open = [&] { file.Open(Path("foods.tbn").c_str(), ZDIO_OPEN_READ, c.given, nullptr, nullptr); };
    if (c.error)
      EXPECT_EQ(ErrorOf(open), c.error + forTable);
    else
      EXPECT_NO_THROW(open());
  }

  // A file without a password opens whatever password is given.
  TestBinFile plain;
  // MakeFile with the name "plain" writes plain.zds and plain.tbn from the two-field structure,
  // which has no Password key.
  plain.Open(MakeFile(1, kTwoFieldStructure, "plain").c_str(), ZDIO_OPEN_READ, "anything", nullptr, nullptr);
  EXPECT_EQ(plain.GetNumRecords(), 1);
  // Changing the password still checks the old one, even when the structure has none: "wrong" does
  // not match the empty password.
  EXPECT_EQ(ErrorOf([&] { plain.SetPassword("wrong", "x"); }), "Invalid password modification attempted.");
}

TEST_F(ZdFileTest, StructurePasswordKeyIsASettingWithADefault) {
  // The default key, before any test has set one.
  EXPECT_STREQ(ZdGetStructurePasswordKey(), "ZdFilePassKey");
  {
    TestBinFile file;
    OpenFile(file, 1);
    file.SetPassword("", "abc");
    file.WriteStructure(nullptr);
  }
  // The key is a process-wide setting, so each call sets it before a fresh file opens with the
  // correct password "abc".
  auto openWith = [&](const char* key) {
    ZdSetStructurePasswordKey(key);
    TestBinFile file;
    return ErrorOf([&] { file.Open(Path("foods.tbn").c_str(), ZDIO_OPEN_READ, "abc", nullptr, nullptr); });
  };
  // A site that chose another key cannot read the password scrambled with the default one, and back.
  EXPECT_EQ(openWith("SiteChosenKey"), "Invalid password for \"" + Path("foods.tbn") + "\"");
  // A null key restores the default, so the open succeeds and ErrorOf gives its no-exception text;
  // this also leaves the default in place for later tests.
  EXPECT_EQ(openWith(nullptr), "<no exception>");
  EXPECT_STREQ(ZdGetStructurePasswordKey(), "ZdFilePassKey");
}

TEST_F(ZdFileTest, CommonKeysAreReadAsTheStructureSays) {
  const std::string structure =
      "[FileInfo]\r\nInformation=Nutrients\r\nInputLayout=Layout\r\nInputLayoutNumber=4\r\nPrimaryKeyFields=2\r\n"
      "Category1=Meat\r\nCategory3=Fish\r\nNumber of Relate Fields=2\r\nRelate Field0=a=b\r\nRelate Field1=c\r\n\r\n"
      "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
      "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=8\r\n\r\n"
      "[Field3]\r\nFieldName=Other\r\nType=I\r\nLength=4\r\nByteOffset=8\r\n\r\n";
  TestBinFile file;
  // Zero records, because only the structure matters here.
  file.Open(MakeFile(0, structure).c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);

  // With no Title key, the title falls back to the full file name.
  EXPECT_STREQ(file.GetTitle(), file.GetFileName());  // no "Title": the full path
  EXPECT_STREQ(file.GetInformation(), "Nutrients");
  EXPECT_STREQ(file.GetInputLayout(), "Layout");
  EXPECT_EQ(file.GetInputLayoutNumber(), 4);
  // The first PrimaryKeyFields fields are indexed even without an "Index" key.
  EXPECT_EQ(file.FieldGetInfo(0)->GetIndexCount(), 1);
  EXPECT_EQ(file.FieldGetInfo(1)->GetIndexCount(), 1);
  // Other shares Count's offset 8 but, as the third field, lies past PrimaryKeyFields=2 and so
  // gets no index.
  EXPECT_EQ(file.FieldGetInfo(2)->GetIndexCount(), 0);
  // Categories stop at the first missing number.
  ASSERT_EQ(file.GetNumCategories(), 1);
  EXPECT_STREQ(file.GetCategory(0), "Meat");
  // Relate fields have their own count key and are numbered from 0, unlike categories, which start
  // at 1; the value "a=b" is kept whole.
  ASSERT_EQ(file.GetNumRelateFields(), 2);
  EXPECT_STREQ(file.GetRelateField(0), "a=b");
  EXPECT_STREQ(file.GetRelateField(1), "c");
}

TEST_F(ZdFileTest, DamagedCommonKeysAreRefused) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"PrimaryKeyFields=-1", "Invalid value -1 for \"PrimaryKeyFields\" in the structure of "},
      {"Number of Relate Fields=70000", "Invalid value 70000 for \"Number of Relate Fields\" in the structure of "},
      {"Password=ABC", "The password kept in the structure of \"\" is damaged"},
      {"Password=XYZW", "The password kept in the structure of \"\" is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string structure = kTwoFieldStructure;
    // Each damaged line goes into [FileInfo] just before Title.
    structure.insert(structure.find("Title"), std::string(c.line) + "\r\n");
    const std::string data = MakeFile(0, structure);
    TestBinFile file;
    const std::string message = ErrorOf([&] { file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); });
    // Builds the expected text: a message ending in a space gets the data path appended, giving
    // "...in the structure of " followed by ".../foods.tbn".
    std::string expected = std::string(c.message).back() == ' ' ? c.message + data : c.message;
    // A message that holds an empty quoted pair gets the path inserted at at + 1, just after the
    // opening quote.
    if (const size_t at = expected.find("\"\""); at != std::string::npos) expected.insert(at + 1, data);
    EXPECT_EQ(message, expected);
  }
}

TEST_F(ZdFileTest, UserFlagsTakeBitsFromZeroUpwardAndBadDeclarationsAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    const char* error;                      // null: opens
    std::vector<std::string> expectedNames;  // when it opens
    std::vector<uint32_t> expectedMasks;
  } cases[] = {
      {"two flags", {"Size;\"How big\";3;2", "Mine;\"d\";1;1"}, nullptr, {"Size", "Mine"}, {0x3, 0x4}},
      {"built-in name dropped, no bits", {"Hidden;\"x\";1;1", "Mine;\"d\";1;1"}, nullptr, {"Mine"}, {0x1}},
      {"zero bits allowed", {"Empty;\"e\";0;0", "Mine;\"d\";1;1"}, nullptr, {"Empty", "Mine"}, {0x0, 0x1}},
      {"quoted semicolon", {"Note;\"a;b\";1;1"}, nullptr, {"Note"}, {0x1}},
      {"32 bits fit", {"Wide;\"w\";4294967295;32"}, nullptr, {"Wide"}, {0xFFFFFFFF}},
      {"three tokens", {"Bad;\"x\";1"}, "Bad UserFlag string \"Bad;\"x\";1\"", {}, {}},
      {"negative bits", {"Neg;\"x\";1;-1"}, "Bad UserFlag string \"Neg;\"x\";1;-1\"", {}, {}},
      {"not a number", {"Num;\"x\";one;1"}, "Bad UserFlag string \"Num;\"x\";one;1\"", {}, {}},
      {"past 32 bits", {"A;\"a\";1;20", "B;\"b\";1;13"}, "Too many unknown flags", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // UserFlagCount matches the number of declarations, which are numbered from 1 as UserFlag1,
    // UserFlag2 and so on.
    std::string lines = "UserFlagCount=" + std::to_string(c.flags.size()) + "\r\n";
    for (size_t i = 0; i < c.flags.size(); ++i) lines += "UserFlag" + std::to_string(i + 1) + "=" + c.flags[i] + "\r\n";
    std::string structure = kTwoFieldStructure;
    // The flag lines go into [FileInfo] before Title, the same way as in the test of damaged keys.
    structure.insert(structure.find("Title"), lines);
    const std::string data = MakeFile(0, structure);
    TestBinFile file;
    auto open = [&] { file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); };
    if (c.error) {
      EXPECT_EQ(ErrorOf(open), c.error);
      // A refused structure has no flag types to check, so the loop moves on.
      continue;
    }
    open();
    // Bits are handed out in declaration order: in "two flags", Size declares 2 bits and takes
    // bits 0 and 1 (mask 0x3), and Mine's one bit is bit 2 (0x4); "past 32 bits" asks for 20 + 13
    // = 33, one more than fit.
    const ZdFileFlagTypes& types = file.GetUserFlagTypes();
    ASSERT_EQ(types.size(), c.expectedNames.size());
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_STREQ(types[static_cast<int32_t>(i)]->GetName(), c.expectedNames[i].c_str());
      EXPECT_EQ(types[static_cast<int32_t>(i)]->GetMask(), c.expectedMasks[i]);
      // Only declared flags appear, so none is built-in; a declaration with a built-in name is
      // dropped and takes no bits, which is why Mine gets 0x1 in that case.
      EXPECT_FALSE(types[static_cast<int32_t>(i)]->GetIsBuiltIn());
    }
  }
}

TEST_F(ZdFileTest, WriteStructureWritesTheCommonKeysAndReadsBackTheSame) {
  const std::string structure =
      "[FileInfo]\r\nTitle=Foods\r\nInformation=Info\r\nInputLayout=L\r\nInputLayoutNumber=3\r\n"
      "Category1=Meat\r\nCategory2=Fish\r\nNumber of Relate Fields=1\r\nRelate Field0=x\r\n"
      "UserFlagCount=1\r\nUserFlag1=Size;\"How big\";3;2\r\n\r\n"
      "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nCategory=1\r\nSize=2\r\n\r\n"
      "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=8\r\n\r\n";
  {
    TestBinFile file;
    file.Open(MakeFile(1, structure).c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
    // Rewrites foods.zds from the structure as parsed, over the one that MakeFile wrote.
    file.WriteStructure(nullptr);
  }
  const std::string zds = Path("foods.zds");
  const std::string text = ReadFile(zds);
  // Neither the relate fields nor an empty password are written, so the reopened file has no
  // relate fields.
  EXPECT_EQ(text.find("Number of Relate Fields"), std::string::npos);
  EXPECT_EQ(text.find("Relate Field"), std::string::npos);
  EXPECT_EQ(text.find("Password"), std::string::npos);
  // FileName holds only the data file's own name, without its folder.
  EXPECT_EQ(StructureValue(zds, "FileInfo", "FileName"), "foods.tbn");
  EXPECT_EQ(StructureValue(zds, "FileInfo", "Title"), "Foods");
  EXPECT_EQ(StructureValue(zds, "FileInfo", "InputLayoutNumber"), "3");
  // PrimaryKeyFields is written as 0 even though the source structure had no such key.
  EXPECT_EQ(StructureValue(zds, "FileInfo", "PrimaryKeyFields"), "0");
  EXPECT_EQ(StructureValue(zds, "FileInfo", "Category2"), "Fish");
  EXPECT_EQ(StructureValue(zds, "FileInfo", "UserFlagCount"), "1");
  EXPECT_EQ(StructureValue(zds, "FileInfo", "UserFlag1"), "Size;\"How big\";3;2");
  // Field1's Size=2 sets the user flag "Size"; it comes back below as field flags 2, within that
  // flag's mask 0x3.
  EXPECT_EQ(StructureValue(zds, "Field1", "Size"), "2");

  TestBinFile again;
  again.Open(Path("foods.tbn").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  EXPECT_STREQ(again.GetInformation(), "Info");
  EXPECT_EQ(again.GetNumCategories(), 2);
  EXPECT_EQ(again.FieldGetInfo(0)->GetCategory(), 1);
  EXPECT_EQ(again.FieldGetInfo(0)->GetFileFlags(), 2u);
  EXPECT_EQ(again.GetNumRelateFields(), 0);
  EXPECT_EQ(again.GetNumRecords(), 1);
}

TEST_F(ZdFileTest, FailedWriteStructureLeavesTheOldStructureFileInPlace) {
  TestBinFile file;
  OpenFile(file, 1);
  const std::string before = ReadFile(Path("foods.zds"));
  // SetPassword accepts a password 70000 characters long; only WriteStructure refuses it.
  file.SetPassword("", std::string(70000, 'p').c_str());
  EXPECT_EQ(ErrorOf([&] { file.WriteStructure(nullptr); }), "Password is too long");
  // The old structure file is unchanged byte for byte, and the folder holds only .zds and .tbn
  // files, so the failed write leaves no partial output.
  EXPECT_EQ(ReadFile(Path("foods.zds")), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_TRUE(entry.path().extension() == ".zds" || entry.path().extension() == ".tbn") << entry.path();
}

TEST_F(ZdFileTest, MappedFieldsTakeTheLayoutOfTheFieldTheyMapTo) {
  std::string structure = kTwoFieldStructure;
  // A mapped field declares only a name and MappedTo; its type, length and offset come from Count.
  structure += "[Field3]\r\nFieldName=Alias\r\nMappedTo=Count\r\n\r\n";
  const std::string data = MakeFile(0, structure);
  WriteFile(data, RawRecord("rec1", 10) + "\x01");  // three fields: three value flags
  TestBinFile file;
  file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  // The lookup by a lower-case name finds the field declared as "Alias".
  const ZdField& alias = *file.FieldGetInfo("alias");
  // Field numbers start at 0, so the third field is number 2.
  EXPECT_EQ(alias.GetNumber(), 2);
  EXPECT_STREQ(alias.GetMappedTo(), "Count");
  EXPECT_EQ(alias.GetType(), 'I');
  EXPECT_EQ(alias.GetByteOffset(), 8);
  // Reading through the alias gets Count's bytes at offset 8, which hold 10, the count of "rec1".
  EXPECT_EQ(file.GetCurrentRecord()->GetLong(2), 10);
  // Its index file is the one of the field it maps to.
  EXPECT_EQ(std::string(file.IndexGetFileName(2)), Path("foods.001"));

  std::string broken = kTwoFieldStructure;
  broken += "[Field3]\r\nFieldName=Alias\r\nMappedTo=Nothing\r\n\r\n";
  const std::string brokenData = MakeFile(0, broken, "broken");
  // The file opened above is reused; a MappedTo naming no field of the structure makes the open
  // fail.
  EXPECT_EQ(ErrorOf([&] { file.Open(brokenData.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }),
            "Field \"Alias\" is mapped to \"Nothing\", which is not a field of the structure");
}

TEST_F(ZdFileTest, FieldNumbersAreFoundWithoutRegardToCase) {
  TestBinFile file;
  OpenFile(file, 0);
  EXPECT_EQ(file.GetFieldNumber("COUNT"), 1);
  EXPECT_EQ(file.GetFieldNumber("name"), 0);
  // The not-found exception carries the name that was asked for; the typed ErrorOf catches that
  // exception class.
  EXPECT_EQ(ErrorOf<ZdFieldNotFoundException>([&] { file.GetFieldNumber("Weight"); }), "Weight");
  EXPECT_EQ(ErrorOf([&] { file.GetFieldNumber(nullptr); }), "Invalid parameter (null) in GetFieldNumber");
  // The structure has two fields, numbered 0 and 1, so 2 is out of bounds.
  EXPECT_EQ(ErrorOf([&] { file.FieldGetInfo(2); }), "Array index 2 out of bounds");
}

TEST_F(ZdFileTest, RemoveCategoryRenumbersTheFieldsCategories) {
  std::string structure =
      "[FileInfo]\r\nCategory1=A\r\nCategory2=B\r\nCategory3=C\r\n\r\n"
      "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nCategory=0\r\n\r\n"
      "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=8\r\nCategory=2\r\n\r\n";
  TestBinFile file;
  file.Open(MakeFile(0, structure).c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  // Removes "A": Count's category drops from 2 to 1 so that it still follows "B", and Name's 0
  // stays 0.
  file.RemoveCategory(0);
  ASSERT_EQ(file.GetNumCategories(), 2);
  EXPECT_STREQ(file.GetCategory(0), "B");
  EXPECT_STREQ(file.GetCategory(1), "C");
  EXPECT_EQ(file.FieldGetInfo(0)->GetCategory(), 0);
  EXPECT_EQ(file.FieldGetInfo(1)->GetCategory(), 1);
  file.AddCategory("D");
  EXPECT_STREQ(file.GetCategory(2), "D");
  // After "D" is added there are three categories, 0 to 2, so index 3 is refused.
  EXPECT_EQ(ErrorOf([&] { file.GetCategory(3); }), "Index 3 out of range; array is from 0 to 2");
}

TEST_F(ZdFileTest, IndexFileNamesCarryTheFieldNumberWithAtLeastThreeDigits) {
  struct Case {
    int16_t field;
    const char* name;
  } cases[] = {{0, "foods.000"}, {7, "foods.007"}, {123, "foods.123"}, {234, "foods.234"}, {1234, "foods.1234"}};
  // The field number is zero-padded to three digits, so 7 gives "007", while 1234 keeps all four;
  // the data file's extension is replaced and its folder kept.
  for (const Case& c : cases)
    EXPECT_EQ(std::string(ZdFile::IndexFileName("/data/foods.csv", c.field)), std::string("/data/") + c.name);

  TestBinFile file;
  OpenFile(file, 0);
  // An open file builds its index names from its own data file path.
  EXPECT_EQ(std::string(file.IndexGetFileName(1)), Path("foods.001"));
}

TEST_F(ZdFileTest, OpeningWithTruncateDeletesOnlyTheLibrarysIndexFiles) {
  const std::string data = MakeFile(2);
  WriteFile(Path("foods.000"), IndexFileBytes());
  WriteFile(Path("foods.001"), "a user's own file that merely has an index-like name");
  TestBinFile file;
  // TRUNCATE together with READ and WRITE empties the table and deletes its index files.
  file.Open(data.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Exists(Path("foods.000")));
  // foods.001 stays because its bytes do not start with the index header.
  EXPECT_TRUE(Exists(Path("foods.001")));
  EXPECT_EQ(file.GetNumRecords(), 0);
  // An empty file is the user's too: only a file that starts with the index header is the library's.
  WriteFile(Path("foods.001"), "");
  // Reopens the file that is already open, this time with an empty foods.001 beside it.
  file.Open(data.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Exists(Path("foods.001")));

  struct Case {
    const char* name;
    std::string bytes;
    bool isIndex;
  } cases[] = {
      {"index header", IndexFileBytes(), true},
      {"empty", "", false},
      {"text", "abcdefgh", false},
      {"short header", std::string("\x03\x00\x00", 3), false},
      {"other header type", std::string("\x04\x00\x00\x00\xFE\x01", 6), false},
  };
  // GetIsIndexFile is probed directly: only the full header counts, so three bytes, another header
  // value, an empty file and text are all rejected.
  for (const Case& c : cases) {
    WriteFile(Path("probe.005"), c.bytes);
    EXPECT_EQ(ZdFile::GetIsIndexFile(Path("probe.005").c_str()), c.isIndex) << c.name;
  }
  // A file that does not exist is not an index file either.
  EXPECT_FALSE(ZdFile::GetIsIndexFile(Path("missing.005").c_str()));
}

TEST_F(ZdFileTest, CreateFromCopiesStructureAndRecordsIntoANewFile) {
  TestBinFile source;
  OpenFile(source, 3);
  TestBinFile copy;
  copy.CreateFrom(Path("copy.tbn").c_str(), source, nullptr);

  // The copy holds all three records, all selected, with no indexing, transaction or write lock
  // left over from the copying.
  EXPECT_EQ(copy.GetNumRecords(), 3);
  EXPECT_FALSE(copy.GetIndexingState());
  EXPECT_EQ(copy.GetTransaction(), nullptr);
  EXPECT_EQ(copy.GetWriteLockCount(), 0);
  EXPECT_EQ(copy.GetSelectionSet().GetNumSelected(), 3);
  // The data bytes on disk are identical to the source's records.
  EXPECT_EQ(ReadFile(Path("copy.tbn")), RawRecords(3));
  // The copy gets its own copy.zds, which names copy.tbn and keeps the same field layout.
  EXPECT_EQ(StructureValue(Path("copy.zds"), "FileInfo", "FileName"), "copy.tbn");
  EXPECT_EQ(StructureValue(Path("copy.zds"), "Field2", "FieldName"), "Count");
  EXPECT_EQ(StructureValue(Path("copy.zds"), "Field2", "ByteOffset"), "8");

  TestBinFile reopened;
  reopened.Open(Path("copy.tbn").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  // Reopening reads record 3 back from disk rather than from the object that did the copying.
  reopened.GotoRecord(3, nullptr);
  EXPECT_EQ(FieldName(*reopened.GetCurrentRecord(), 0), "rec3");
  EXPECT_EQ(reopened.GetCurrentRecord()->GetLong(1), 30);
}

TEST_F(ZdFileTest, CopyRenameAndDeleteWorkOnTheFilesOfATable) {
  TestBinFile file;
  OpenFile(file, 2);
  WriteFile(Path("foods.000"), IndexFileBytes());
  WriteFile(Path("foods.001"), "not an index");
  WriteFile(Path("target.001"), "the target's own file");

  // Copies foods.tbn to target.tbn along with its structure; foods.000 is an index file and goes
  // along, while foods.001 is not and target.001 is left as it was.
  file.Copy(Path("target.tbn").c_str(), Path("foods.tbn").c_str(), 0, true, true);
  EXPECT_EQ(ReadFile(Path("target.zds")), ReadFile(Path("foods.zds")));
  EXPECT_EQ(ReadFile(Path("target.tbn")), RawRecords(2));
  EXPECT_EQ(ReadFile(Path("target.000")), IndexFileBytes());
  EXPECT_EQ(ReadFile(Path("target.001")), "the target's own file");

  // Rename takes table names without an extension and refuses any password.
  EXPECT_EQ(ErrorOf([&] { file.Rename(Path("moved").c_str(), Path("target").c_str(), "pw"); }),
            "ZdFile's Rename can not handle passwords");
  // A name that another table's file already has is refused before anything moves.
  WriteFile(Path("taken.zdb"), "another table's blobs");
  EXPECT_EQ(ErrorOf([&] { file.Rename(Path("taken").c_str(), Path("target").c_str(), nullptr); }),
            "Cannot rename to \"" + Path("taken.zdb") + "\": the file already exists");
  // Nothing moved: target.tbn is still in place and taken.tbn never appears.
  EXPECT_TRUE(Exists(Path("target.tbn")));
  EXPECT_FALSE(Exists(Path("taken.tbn")));
  EXPECT_EQ(ReadFile(Path("taken.zdb")), "another table's blobs");

  // The blob file moves with the table; the index files of both names go (they are rebuilt when needed).
  WriteFile(Path("target.zdb"), "blobs");
  WriteFile(Path("moved.002"), IndexFileBytes());
  // target.zdb now exists to be moved, and moved.002 is an index file under the new name, which is
  // deleted too.
  file.Rename(Path("moved").c_str(), Path("target").c_str(), nullptr);
  EXPECT_TRUE(Exists(Path("moved.tbn")));
  EXPECT_TRUE(Exists(Path("moved.zds")));
  EXPECT_EQ(ReadFile(Path("moved.zdb")), "blobs");
  EXPECT_FALSE(Exists(Path("target.tbn")));
  EXPECT_FALSE(Exists(Path("target.zdb")));
  EXPECT_FALSE(Exists(Path("target.000")));
  EXPECT_FALSE(Exists(Path("moved.002")));
  // target.001 is not an index file, so the rename leaves it in place.
  EXPECT_EQ(ReadFile(Path("target.001")), "the target's own file");

  WriteFile(Path("moved.1234"), IndexFileBytes());
  WriteFile(Path("moved.003"), "not an index");
  // Deletes the table's data, structure and blob files, plus index files of any digit count such
  // as .1234; moved.003 is not an index file and stays.
  file.DeleteFile(Path("moved").c_str(), 0, true, true);
  EXPECT_FALSE(Exists(Path("moved.tbn")));
  EXPECT_FALSE(Exists(Path("moved.zds")));
  EXPECT_FALSE(Exists(Path("moved.zdb")));
  EXPECT_FALSE(Exists(Path("moved.1234")));
  EXPECT_EQ(ReadFile(Path("moved.003")), "not an index");
}

// A copy takes the table's blob file along with its data; what the target's name held of an earlier table
// (its blob file, its index files) describes the data file the copy replaced and goes. A table copied onto
// itself keeps its files.
TEST_F(ZdFileTest, CopyTakesTheBlobFileAndDropsWhatDescribedTheReplacedDataFile) {
  TestBinFile file;
  OpenFile(file, 2);
  WriteFile(Path("foods.zdb"), "the blobs of foods");
  WriteFile(Path("foods.000"), IndexFileBytes());
  WriteFile(Path("target.tbn"), RawRecords(5));
  WriteFile(Path("target.zdb"), "the blobs of an earlier target");
  WriteFile(Path("target.002"), IndexFileBytes());

  // target held five records, its own blobs and index file 002 of an earlier table; after the copy
  // its data and blobs are those of foods, foods.000 is copied over and target.002 is gone.
  file.Copy(Path("target.tbn").c_str(), Path("foods.tbn").c_str(), 0, true, true);
  EXPECT_EQ(ReadFile(Path("target.tbn")), RawRecords(2));
  EXPECT_EQ(ReadFile(Path("target.zdb")), "the blobs of foods");
  EXPECT_EQ(ReadFile(Path("target.000")), IndexFileBytes());
  EXPECT_FALSE(Exists(Path("target.002")));

  // A source without blobs leaves the target none.
  std::filesystem::remove(Path("foods.zdb"));
  // Copying again after foods.zdb was removed deletes target.zdb.
  file.Copy(Path("target.tbn").c_str(), Path("foods.tbn").c_str(), 0, true, true);
  EXPECT_FALSE(Exists(Path("target.zdb")));

  // A copy whose source and target are the same path leaves the data and the index file unchanged.
  file.Copy(Path("foods.tbn").c_str(), Path("foods.tbn").c_str(), 0, true, true);
  EXPECT_EQ(ReadFile(Path("foods.tbn")), RawRecords(2));
  EXPECT_EQ(ReadFile(Path("foods.000")), IndexFileBytes());
}

TEST_F(ZdFileTest, OperationsTheBaseFileRefuses) {
  TestBinFile file;
  OpenFile(file, 1);
  // An empty field list whose element size is that of a field pointer.
  ZdArray fields(static_cast<int16_t>(sizeof(ZdField*)));
  ZdVector<uint16_t> keys;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"Create", [&] { file.Create("x.tbn", fields, 0, false); }, "This driver can not create a new file."},
      {"Empty", [&] { file.Empty(); },
       "Empty function not supported for \"" + std::string(file.GetFileName()) +
           "\": its file type cannot empty a table; delete its records one by one, or create it anew"},
      {"Sort without key fields", [&] { file.Sort(keys, nullptr, nullptr, 0, 0, false); }, "A key needs at least one field"},
  };
  // Each call throws; the message for Empty includes the file's full name, which is taken when the
  // case table is built.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
}

TEST_F(ZdFileTest, NewFileFromAStreamReleasesTheFileWhenTheReadFails) {
  WriteFile(Path("stream.bin"), "bytes");
  // A read stream on a plain file, from which NewFile reads a file object.
  ZdIO stream(Path("stream.bin").c_str(), ZDIO_OPEN_READ);
  // The leak checker of the sanitized build sees the file object that a failed read would strand.
  const ZdRaised e = RaisedBy([&] { delete TestBinFileType::Instance().NewFile(stream); });
  EXPECT_EQ(e.message, "TestBinFile is not streamable");
  // The refusal is raised at notification level.
  EXPECT_EQ(e.level, ZdNotificationLevel);
}

}  // namespace
