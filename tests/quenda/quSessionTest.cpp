/*
 * Tests the stored form of TorvSession byte by byte, and the checks it makes of the files a
 * session names. Small encoders build that form: a counted, NUL-ended magic string, a 16-bit
 * version and slot count, slots of type, path and used flag, a report flag, the report layout and,
 * in version 2, four switch bytes. Each test can then compare what Read accepts with what Write
 * produces. A fixture gives every test a temporary directory holding a one-nutrient foods database
 * and a Recommendations file. Later tests cover repeated slot types, old Windows names, validity
 * messages, runs that keep the readings their check made, and saves that race each other or meet a
 * changed file.
 */
#include "quSession.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sys/stat.h>
#include <functional>
#include <string>
#include <vector>

#include "FoodsVersions.h"
#include "SaveRace.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvDbFile.h"
#include "orvIniReading.h"
#include "orvUtil.h"
#include "quDumpDictionary.h"

namespace {

// Two bytes, low first, of the value's low 16 bits; negatives wrap, so LE16(-1) is FF FF and
// LE16(1) is 01 00.
std::string LE16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
// Four bytes, low first, of the low 32 bits; taking int64_t lets tests store lengths such as
// 0x7FFFFFF0 or -3 exactly as a reader sees them, -3 giving FD FF FF FF.
std::string LE32(int64_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
// A counted string is the length including the terminating NUL, then the text and the NUL, so
// CStr("") is the five bytes 01 00 00 00 00 and CStr("ORVSess") is twelve bytes.
std::string CStr(const std::string& text) { return LE32(static_cast<int64_t>(text.size()) + 1) + text + '\0'; }
std::string Bool(bool value) { return std::string(1, value ? '\1' : '\0'); }
// One file slot is its type in four bytes, its path as a counted string and one used byte; an
// empty path makes a ten-byte slot.
std::string Slot(int type, const std::string& path, bool used) { return LE32(type) + CStr(path) + Bool(used); }
// The file head is the magic as a counted string, then version and slot count in two bytes each,
// 16 bytes in all; the slots and the report flag follow it.
std::string Header(int version, int slots) { return CStr("ORVSess") + LE16(version) + LE16(slots); }

// A report definition's part of a session file, without the identifier switches of version 2.
std::string ReportPart() {
  // The leading counted string holds the column names the layout was made with; when the database
  // cannot be read, its last column, Energy, is still read back as the nutrient name. LE16(-1) is
  // stored as FF FF.
  return CStr("Food ID,Name Of Food,Age Group,Sex,Size,Energy") + Bool(true) + LE16(1) + CStr("Hello") +  //
         Bool(true) + CStr("Daily") + LE16(1) + LE16(0) + LE16(-1) + LE16(1) + CStr("2000 kcal") +        //
         Bool(false) + CStr("Percent") + LE16(0) + LE16(0) +                                               //
         Bool(true) + CStr("Groups") + LE16(0) +                                                           //
         Bool(false) + CStr("") + LE16(0);
}

// A CSV foods database with a header and one row for food 1, "Apple", ending lines with CRLF. The
// first added column is Energy and the others are "Nutrient i", each valued 2. Database(1) gives
// six columns and Database(0) only the five leading ones.
std::string Database(int nutrients, const char* firstColumns = "Food ID,Name Of Food,Age Group,Sex,Size") {
  std::string header = firstColumns;
  std::string row = "1,Apple,0,0,0";
  for (int i = 0; i < nutrients; ++i) {
    header += i == 0 ? ",Energy" : ",Nutrient " + std::to_string(i);
    row += ",2";
  }
  return header + "\r\n" + row + "\r\n";
}

// Fixture for every test here; dir must stay declared before database and recommendations, because
// members are initialised in declaration order and both call dir.file.
class TorvSessionTest : public ::testing::Test {
protected:
  // Library startup comes first, then a one-nutrient database and a Recommendations file whose
  // single Energy section matches the database's only nutrient column.
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::WriteFile(database, Database(1));
    testsupport::WriteFile(recommendations, "[Energy]\r\nType=energy\r\nNumber Daily Lines=1\r\nDaily Line1=x\r\n");
  }

  // Writes through an open ZdIO to a fixed file in the directory and closes it before reading the
  // bytes back; each call truncates the file left by the call before.
  std::string Written(const TorvSession& session) {
    const std::string path = dir.file("written.qus");
    ZdIO out(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    session.Write(&out);
    out.Close();
    return testsupport::ReadFile(path);
  }
  // Stores raw bytes under a name in the directory and returns the path; the default name is
  // shared, so a later call replaces the earlier file.
  std::string Stored(const std::string& bytes, const std::string& name = "stored.qus") {
    const std::string path = dir.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }

  testsupport::TempDir dir;
  std::string database = dir.file("foods.csv");
  std::string recommendations = dir.file("recommend.ini");
};

}  // namespace

// A fresh session holds two used, empty slots of types 1 and 2 and no report. SetFileName fills
// the type-1 slot already there, and for a type the session does not hold it appends a slot in
// call order, here types 6 and 4, so the count goes from 2 to 4.
TEST_F(TorvSessionTest, SessionWithoutReportIsMagicVersionSlotsAndAZeroByte) {
  TorvSession session;
  EXPECT_EQ(Written(session), Header(2, 2) + Slot(1, "", true) + Slot(2, "", true) + Bool(false));

  session.SetFileName(QUESTIONNAIRE_FILE, "/data/q.dat", true);
  session.SetFileName(DATABASE_FILE, "/data/db.csv", true);
  session.SetFileName(REPORT_FILE, "", false);
  EXPECT_EQ(Written(session), Header(2, 4) + Slot(1, "/data/q.dat", true) + Slot(2, "", true) +
                                  Slot(6, "/data/db.csv", true) + Slot(4, "", false) + Bool(false));
}

// A version 2 file with a report: three slots, the report flag, the layout and four switch bytes.
// Reading it keeps the session file's path and the given program directory, and Write must give
// back every byte, including the unused slot of type 8.
TEST_F(TorvSessionTest, SessionWithReportIsReadAndWrittenBackByteForByte) {
  const std::string bytes = Header(2, 3) + Slot(1, "/data/q.dat", true) + Slot(6, database, true) +
                            Slot(8, "/out/x.exclusions.txt", false) + Bool(true) + ReportPart() + Bool(true) +
                            Bool(false) + Bool(true) + Bool(false);
  const std::string path = Stored(bytes);
  TorvSession session;
  ASSERT_TRUE(session.Read(path.c_str(), recommendations.c_str(), "/opt/quenda/"));
  EXPECT_STREQ(session.GetSessFileName(), path.c_str());
  EXPECT_STREQ(session.GetExeDir(), "/opt/quenda/");
  EXPECT_EQ(session.GetVersion(), 2);
  EXPECT_EQ(session.GetNumFiles(ALL_FILES), 3);
  EXPECT_STREQ(session.GetFileName(QUESTIONNAIRE_FILE), "/data/q.dat");
  EXPECT_STREQ(session.GetDBFile(), database.c_str());
  EXPECT_FALSE(session.GetFileUsed(EXCLUSIONS_FILE));
  const TReportDat* report = session.GetReportDat();
  ASSERT_NE(report, nullptr);
  // The stored switches true, false, true, false set bAge and bQuestDate and leave bBirthDate and
  // bSex clear.
  EXPECT_TRUE(report->bAge && report->bQuestDate);
  EXPECT_FALSE(report->bBirthDate || report->bSex);
  EXPECT_EQ(report->GetNumNutrients(), 1);
  EXPECT_STREQ(report->GetDailyCaption(), "Daily");

  EXPECT_EQ(Written(session), bytes);
}

// Version 1 stores no switches after the layout, so all four are read as false. Writing gives the
// version 2 head, the same slots and layout, and four zero switch bytes.
TEST_F(TorvSessionTest, VersionOneIsReadWithoutSwitchesAndWrittenBackAsVersionTwo) {
  const std::string slots = Slot(6, database, true) + Slot(2, "/data/q.qdd", true);
  const std::string path = Stored(Header(1, 2) + slots + Bool(true) + ReportPart());
  TorvSession session;
  ASSERT_TRUE(session.Read(path.c_str(), recommendations.c_str(), ""));
  EXPECT_EQ(session.GetVersion(), 1);
  const TReportDat* report = session.GetReportDat();
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->bAge || report->bBirthDate || report->bQuestDate || report->bSex);

  EXPECT_EQ(Written(session), Header(2, 2) + slots + Bool(true) + ReportPart() + std::string(4, '\0'));
}

// A magic of the right length with one letter off, a magic one letter short and a plain CSV file
// are not session files, and Read throws xInvalidFile for them. A correct magic with version 3 or
// 0 throws xWrongVersion. IsSessionFile is false for all five.
TEST_F(TorvSessionTest, WrongMagicOrVersionIsNoSessionFile) {
  const struct {
    std::string bytes;
    bool invalidFile;  // else a wrong version
  } cases[] = {
      {CStr("ORVSesz") + LE16(2) + LE16(0) + Bool(false), true},
      {CStr("ORVSes") + LE16(2) + LE16(0) + Bool(false), true},
      {"Food ID,Name Of Food,Age Group,Sex,Size\r\n", true},
      {Header(3, 0) + Bool(false), false},
      {Header(0, 0) + Bool(false), false},
  };
  for (const auto& c : cases) {
    const std::string path = Stored(c.bytes);
    EXPECT_FALSE(TorvSession::IsSessionFile(path.c_str()));
    TorvSession session;
    if (c.invalidFile) {
      EXPECT_THROW(session.Read(path.c_str(), nullptr, ""), TorvSession::xInvalidFile);
    } else {
      EXPECT_THROW(session.Read(path.c_str(), nullptr, ""), TorvSession::xWrongVersion);
    }
  }
  // Versions 1 and 2 are accepted, even with no slots.
  EXPECT_TRUE(TorvSession::IsSessionFile(Stored(Header(1, 0) + Bool(false)).c_str()));
  EXPECT_TRUE(TorvSession::IsSessionFile(Stored(Header(2, 0) + Bool(false)).c_str()));
  // A missing file is not answered with false: IsSessionFile raises, and the raise names it in the
  // call path.
  const ZdRaised missing = RaisedBy([&] { TorvSession::IsSessionFile(dir.file("none.qus").c_str()); });
  EXPECT_NE(missing.callpath.find("IsSessionFile() of TorvSession"), std::string::npos) << missing.callpath;
}

// Each damaged file makes Read return false, give a reason and leave no report, rather than throw.
// The cases give counts and lengths far beyond the bytes present, such as 30000 slots or a
// 0x7FFFFFF0-byte path. The last case is a whole version 2 layout without its four switch bytes.
TEST_F(TorvSessionTest, DamagedFilesAreRefusedWithoutAllocatingForThem) {
  const std::string cases[] = {
      Header(2, 1) + LE32(1),                                      // ends inside a slot
      Header(2, -1) + Bool(false),                                 // negative slot count
      Header(2, 30000) + Slot(1, "", true) + Bool(false),          // more slots than bytes
      Header(2, 1) + LE32(1) + LE32(-3) + Bool(true) + Bool(false),  // negative path length
      Header(2, 1) + LE32(1) + LE32(0x7FFFFFF0) + "abc",           // path longer than the file
      Header(2, 1) + Slot(6, database, true) + Bool(true) + LE32(1 << 30),  // report header past the end
      Header(2, 1) + Slot(6, database, true) + Bool(true) + ReportPart(),  // version 2 without its switches
  };
  for (const std::string& bytes : cases) {
    TorvSession session;
    ZdString why;
    EXPECT_FALSE(session.Read(Stored(bytes).c_str(), nullptr, "", &why)) << testing::PrintToString(bytes);
    EXPECT_FALSE(why.IsEmpty());
    EXPECT_EQ(session.GetReportDat(), nullptr);
  }
  // A missing session file makes Read return false, without the raise IsSessionFile gives.
  TorvSession session;
  EXPECT_FALSE(session.Read(dir.file("none.qus").c_str(), nullptr, ""));
}

TEST_F(TorvSessionTest, AFileThatCannotBeReadLeavesTheSessionAsItWas) {
  // The good file is version 2 with a report whose four switch bytes are all zero.
  const std::string good = Header(2, 2) + Slot(1, "/data/q.dat", true) + Slot(6, database, true) + Bool(true) +
                           ReportPart() + std::string(4, '\0');
  const std::string goodPath = Stored(good, "good.qus");
  const std::string cases[] = {
      Header(2, 1) + LE32(1),                                                 // ends inside a slot
      Header(2, 1) + Slot(6, database, true) + Bool(true) + LE32(1 << 30),    // ends inside the report part
      CStr("ORVSesz") + LE16(2) + LE16(0) + Bool(false),                      // no session
      Header(3, 0) + Bool(false),                                             // unknown version
  };
  // A failed Read over a loaded session must keep the earlier file's name, program directory,
  // database, report and bytes. Damaged files return false, while a wrong magic or version throws,
  // so the try lets either happen; the checks after it are the same.
  for (const std::string& bytes : cases) {
    TorvSession session;
    ASSERT_TRUE(session.Read(goodPath.c_str(), recommendations.c_str(), "/opt/quenda/"));
    try {
      EXPECT_FALSE(session.Read(Stored(bytes).c_str(), recommendations.c_str(), "/elsewhere/"));
    } catch (const TorvSession::xInvalidFile&) {
    } catch (const TorvSession::xWrongVersion&) {
    }
    EXPECT_STREQ(session.GetSessFileName(), goodPath.c_str()) << testing::PrintToString(bytes);
    EXPECT_STREQ(session.GetExeDir(), "/opt/quenda/");
    EXPECT_STREQ(session.GetDBFile(), database.c_str());
    ASSERT_NE(session.GetReportDat(), nullptr);
    EXPECT_EQ(Written(session), good);
  }
}

TEST_F(TorvSessionTest, ASessionWhoseDatabaseCannotBeReadKeepsItsReportLayout) {
  // The layout is read with the nutrient names of the database it was made with (its stored header), the
  // reason is kept for the window to show, and the session is written back as it was stored.
  const struct {
    const char* name;
    std::string contents;  // empty: no file
    const char* reason;
  } cases[] = {
      {"gone.csv", "", "Database file does not exist.\nFile:  "},
      {"five.csv", Database(0), "File is not a valid Quenda Food Database.\nFile:  "},
      {"broken.csv", "\"Food ID,Name Of Food,Age Group,Sex,Size,Energy\r\n1,Apple,0,0,0,1\r\n", nullptr},
  };
  // The first two cases expect exact reasons ending in the database's path. The broken case opens
  // a quote it never closes, and only a non-empty reason is required of it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (!c.contents.empty()) testsupport::WriteFile(path, c.contents);
    // Slot 6 names the case's database; the switches true, false, false, true set bAge, and the
    // bytes must come back unchanged although the database cannot be read.
    const std::string bytes = Header(2, 2) + Slot(1, "/data/q.dat", true) + Slot(6, path, true) + Bool(true) +
                              ReportPart() + Bool(true) + Bool(false) + Bool(false) + Bool(true);
    TorvSession session;
    ASSERT_TRUE(session.Read(Stored(bytes).c_str(), recommendations.c_str(), ""));
    const TReportDat* report = session.GetReportDat();
    ASSERT_NE(report, nullptr);
    ZdString name;
    ASSERT_EQ(report->GetNumNutrients(), 1);
    EXPECT_STREQ(report->GetNutrientName(name, 0), "Energy");
    if (c.reason) {
      EXPECT_EQ(std::string(report->GetNamesError()), c.reason + path);
    } else {
      EXPECT_NE(std::string(report->GetNamesError()), "");
    }
    // The count of daily rows and their caption come from the stored layout, with no help from the
    // database.
    EXPECT_EQ(report->GetDailyNumIncluded(), 1);
    EXPECT_STREQ(report->GetDailyCaption(), "Daily");
    EXPECT_TRUE(report->bAge);
    EXPECT_EQ(Written(session), bytes);
  }
  // A database that reads leaves no reason behind.
  const std::string bytes = Header(2, 1) + Slot(6, database, true) + Bool(true) + ReportPart() + std::string(4, '\0');
  TorvSession session;
  ASSERT_TRUE(session.Read(Stored(bytes).c_str(), recommendations.c_str(), ""));
  EXPECT_STREQ(session.GetReportDat()->GetNamesError(), "");
  EXPECT_EQ(session.GetReportDat()->GetNumNutrients(), 1);
}

// A session reads the names it saved: a backslash is a character of a name here, and a name is read as
// stored. Only a name that begins as no name written here begins, with a drive letter, a colon and a
// backslash or with two backslashes (an old Windows session's), and that names nothing here as stored, has
// its backslashes read as slashes.
TEST_F(TorvSessionTest, NamesAreReadAsSavedAndOnlyOldWindowsNamesConverted) {
  // The current directory moves to the temporary one so relative names resolve inside it; it is
  // put back at the end.
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  // Makes a file whose name is, character for character, D:\kept\q.dat, so that stored name names
  // something here and stays as stored, while C:\Data\q.dat names nothing and is converted.
  testsupport::WriteFile(dir.file("D:\\kept\\q.dat"), "");
  const struct {
    std::string stored;
    std::string read;
  } cases[] = {
      {dir.file("in\\q.dat"), dir.file("in\\q.dat")},
      {dir.file("in\\"), dir.file("in\\")},
      {"in\\q.dat", "in\\q.dat"},
      {"\\q.dat", "\\q.dat"},
      {"C:\\Data\\q.dat", "C:/Data/q.dat"},
      {"c:\\q.dat", "c:/q.dat"},
      {"\\\\server\\share\\q.dat", "//server/share/q.dat"},
      {"D:\\kept\\q.dat", "D:\\kept\\q.dat"},
      {"C:/Data/q.dat", "C:/Data/q.dat"},
      {"CD:\\q.dat", "CD:\\q.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TorvSession session;
    // The same name goes in the questionnaire slot and the database slot, so both slot types, and
    // GetDBFile, must read it the same way.
    const std::string bytes = Header(2, 2) + Slot(1, c.stored, true) + Slot(6, c.stored, true) + Bool(false);
    ASSERT_TRUE(session.Read(Stored(bytes).c_str(), nullptr, ""));
    EXPECT_EQ(session.GetFileName(QUESTIONNAIRE_FILE), c.read);
    EXPECT_EQ(session.GetFileName(DATABASE_FILE), c.read);
    EXPECT_STREQ(session.GetDBFile(), c.read.c_str());
    // Written back as read.
    EXPECT_EQ(Written(session), Header(2, 2) + Slot(1, c.read, true) + Slot(6, c.read, true) + Bool(false));
  }
  std::filesystem::current_path(here);
}

TEST_F(TorvSessionTest, SlotsAreFoundByTypeTheFirstOfATypeWinning) {
  TorvSession session;
  // A fresh session holds two slots. RESULTS_FILE has none, yet GetFileUsed reports it used with
  // an empty name, while DETAIL_FILE without a slot reports unused.
  EXPECT_EQ(session.GetNumFiles(ALL_FILES), 2);
  EXPECT_TRUE(session.GetFileUsed(RESULTS_FILE));  // no slot 3, still used
  EXPECT_FALSE(session.GetFileUsed(DETAIL_FILE));
  EXPECT_STREQ(session.GetFileName(RESULTS_FILE), "");

  // AddFile appends even for a type already held; SetFileName then changes only the first slot of
  // the type, so index 0 holds c and index 1 still holds b.
  session.AddFile(RESULTS_FILE, "/out/a.results.txt", true);
  session.AddFile(RESULTS_FILE, "/out/b.results.txt", true);
  session.SetFileName(RESULTS_FILE, "/out/c.results.txt", true);
  EXPECT_STREQ(session.GetFileName(RESULTS_FILE), "/out/c.results.txt");
  EXPECT_STREQ(session.GetFileObject(RESULTS_FILE, 1)->GetPath(), "/out/b.results.txt");
  // With a type, GetFileObject counts only slots of that type, so index 2 is past the two results
  // slots. With ALL_FILES it counts every slot: index 2 is the first results slot after types 1
  // and 2, and index 4 is past all four.
  EXPECT_EQ(session.GetFileObject(RESULTS_FILE, 2), nullptr);
  EXPECT_EQ(session.GetFileObject(ALL_FILES, 2)->GetType(), RESULTS_FILE);
  EXPECT_EQ(session.GetFileObject(ALL_FILES, 4), nullptr);
  EXPECT_EQ(session.GetNumFiles(RESULTS_FILE), 2);

  // Setting the detail name appends a fifth slot; clearing it keeps the slot but marks it unused,
  // so the count stays 5.
  session.SetFileName(DETAIL_FILE, "/out/a.detail.txt", true);
  EXPECT_TRUE(session.GetFileUsed(DETAIL_FILE));
  session.SetFileName(DETAIL_FILE, "", false);
  EXPECT_FALSE(session.GetFileUsed(DETAIL_FILE));
  EXPECT_EQ(session.GetNumFiles(ALL_FILES), 5);

  // A refused version throws and leaves the version at 2.
  EXPECT_THROW(session.SetVersion(3), TorvSession::xWrongVersion);
  EXPECT_EQ(session.GetVersion(), 2);
}

TEST_F(TorvSessionTest, WriteReplacesTheFileAndNamesTheSession) {
  TorvSession session;
  // Write with no name raises this message instead of writing.
  EXPECT_EQ(ErrorOf([&] { session.Write(static_cast<const char*>(nullptr)); }), "No session file name to write to.");
  // Old contents longer than the new session make sure the file is truncated and not just written
  // over from the start.
  const std::string path = Stored("old contents that are longer than the new session file will be, by far");
  ASSERT_TRUE(session.Write(path.c_str()));
  EXPECT_STREQ(session.GetSessFileName(), path.c_str());
  EXPECT_EQ(testsupport::ReadFile(path), Header(2, 2) + Slot(1, "", true) + Slot(2, "", true) + Bool(false));
  // Only the fixture's two files and stored.qus remain, so Write leaves no temporary or backup
  // file beside the session.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
}

TEST_F(TorvSessionTest, FoodsDatabaseTest) {
  const struct {
    const char* name;
    std::string contents;  // empty: no file
    bool valid;
    const char* message;  // after the path; null: the message is only checked to be set
  } cases[] = {
      {"missing.csv", "", false, "\nwas not found."},
      {"five.csv", Database(0, "Food ID,Name,Age Group,Sex,Size"), false,
       "\nnamed as the Food Database in the main window is not a valid Quenda foods database.\nIt has 5 columns; a foods database "
       "has at least six: Food ID, Name, Age Group, Sex, Size, and the gram weight and the nutrients."},
      {"names.csv", Database(3, "ID,Name Of Food,Age Group,Sex,Size"), false,
       "\nnamed as the Food Database in the main window is not a valid Quenda foods database.\nIt has no column \"Food ID\"."},
      // The dump names foods from the column "Name": a name column by another name is refused before the run.
      {"other name.csv", Database(1, "FOOD ID,Name Of Food,Age Group,Sex,Size"), false,
       "\nnamed as the Food Database in the main window is not a valid Quenda foods database.\nIt has no column \"Name\"."},
      {"six.csv", Database(1, "FOOD ID,NAME,Age Group,Sex,Size"), true, ""},
      {"broken.csv", "\"Food ID,Name Of Food,Age Group,Sex,Size,Energy\r\n", false, nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    if (!c.contents.empty()) testsupport::WriteFile(path, c.contents);
    ZdString message;
    // IsDBFile gives validity as its result and fills message with the reason.
    EXPECT_EQ(TorvSession::IsDBFile(path.c_str(), message), c.valid) << c.name;
    // For the unclosed quote, only the file's name in the message is required.
    if (!c.message) {
      EXPECT_NE(std::string(message).find("broken.csv"), std::string::npos) << message.GetCString();
    } else if (*c.message) {
      // A missing file's message puts "File:  " before the path, while a refused header puts the
      // path right after the heading line. "ID" fails on "Food ID" before "Name" is looked at.
      // "FOOD ID" and "NAME" pass, so case does not matter for these columns, while "Name Of Food"
      // under "FOOD ID" is refused for lacking "Name".
      const std::string lead = c.valid || std::string(c.name) == "missing.csv" ? "The foods database:\nFile:  "
                                                                               : "The foods database:\n";
      EXPECT_EQ(std::string(message), lead + path + c.message) << c.name;
    }
  }
  // IsValid for DATABASE_FILE accepts the session's named database that IsDBFile accepts.
  TorvSession session;
  session.SetFileName(DATABASE_FILE, dir.file("six.csv").c_str(), true);
  ZdString message;
  EXPECT_TRUE(session.IsValid(DATABASE_FILE, message));
}

TEST_F(TorvSessionTest, DataDictionaryTest) {
  const std::string qdd = dir.file("q.qdd");
  TorvSession session;
  session.SetFileName(QDD_FILE, qdd.c_str(), true);
  const std::string invalid = "This file is not a valid Data Dictionary file.\nFile:  " + qdd;
  ZdString message;

  // With no file yet, the dictionary is invalid and the check must not create it.
  EXPECT_FALSE(session.IsValid(QDD_FILE, message));
  EXPECT_EQ(std::string(message), invalid);
  EXPECT_FALSE(std::filesystem::exists(qdd));  // the test creates nothing

  // A [Questionnaire] section with no keys, followed by a food question, is still invalid; with
  // Title present it passes and message stays empty.
  testsupport::WriteFile(qdd, "[Questionnaire]\r\n[Food Question1]\r\nName=x\r\n");
  message = "";
  EXPECT_FALSE(session.IsValid(QDD_FILE, message));
  EXPECT_EQ(std::string(message), invalid);

  testsupport::WriteFile(qdd, "[Questionnaire]\r\nTitle=ORV\r\n");
  message = "";
  EXPECT_TRUE(session.IsValid(QDD_FILE, message));
  EXPECT_EQ(std::string(message), "");

  // IsValid raises for types it has no check for, here RESULTS_FILE.
  EXPECT_EQ(ErrorOf([&] { session.IsValid(RESULTS_FILE, message); }), "Checks for other files not yet written");
}

TEST_F(TorvSessionTest, CreateReportDatPassesDatabaseErrorsOn) {
  TorvSession session;
  // The fixture's files give a report definition with one daily row included.
  session.CreateReportDat(database.c_str(), recommendations.c_str());
  ASSERT_NE(session.GetReportDat(), nullptr);
  EXPECT_EQ(session.GetReportDat()->GetDailyNumIncluded(), 1);

  const std::string broken = dir.file("broken.csv");
  testsupport::WriteFile(broken, "\"Food ID,Name Of Food,Age Group,Sex,Size,Energy\r\n1,Apple,0,0,0,1\r\n");
  // An unclosed quote makes loading the nutrient names raise; the call path runs through
  // CreateReportDat, and the report made before is dropped rather than kept.
  const ZdRaised unreadable = RaisedBy([&] { session.CreateReportDat(broken.c_str(), recommendations.c_str()); });
  EXPECT_TRUE(unreadable.raised);
  EXPECT_NE(unreadable.callpath.find("LoadNutrientNames() of TfrmReportOptions"), std::string::npos);
  EXPECT_NE(unreadable.callpath.find("CreateReportDat() of TorvSession"), std::string::npos) << unreadable.callpath;
  EXPECT_EQ(session.GetReportDat(), nullptr);

  const std::string missing = dir.file("missing.csv");
  // With a missing database the error names that file, even when no Recommendations file is given.
  EXPECT_EQ(ErrorOf([&] { session.CreateReportDat(missing.c_str(), nullptr); }),
            "Database file does not exist.\nFile:  " + missing);

  const std::string other = dir.file("other.ini");
  testsupport::WriteFile(other, "[Sugar]\r\nType=other\r\n");
  // A Recommendations file whose only section, Sugar, is of type other does not fit the database,
  // and raises an orvException whose call path names CreateReportDat.
  const auto mismatch = CaughtBy<orvException>([&] { session.CreateReportDat(database.c_str(), other.c_str()); });
  ASSERT_TRUE(mismatch.has_value());
  EXPECT_NE(std::string(mismatch->GetCallpath()).find("CreateReportDat of TorvSession"), std::string::npos);
}

TEST_F(TorvSessionTest, EveryStepOfARunReadsTheVersionOfTheDatabaseItsCheckRead) {
  namespace fs = std::filesystem;
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  const std::string foods = dir.file("study.csv");
  const std::string rec = dir.file("study.ini");
  const std::string qdd = dir.file("study.qdd");
  fs::copy_file(examples / "recommend.ini", rec);
  fs::copy_file(examples / "example.qdd", qdd);
  const std::string first = testsupport::ReadFile((examples / "foods.csv").string());
  const std::string second = testsupport::OtherFoodsVersion(first);
  // Joins the nutrient names with "|" so that two readings compare as one string.
  const auto names = [](const TReportDat& report) {
    std::string text;
    ZdString name;
    for (int i = 0; i < report.GetNumNutrients(); ++i) text.append(report.GetNutrientName(name, i)).append("|");
    return text;
  };

  // What each step of a run takes from the database; prepare runs before the run's check.
  const struct Step {
    const char* name;
    std::function<void(TorvSession&)> prepare;
    std::function<std::string(TorvSession&)> take;
  } steps[] = {
      {"the report definition made for the run", nullptr,
       [&](TorvSession& session) {
         session.CreateReportDat(foods.c_str(), rec.c_str());
         return names(*session.GetReportDat());
       }},
      {"the reports of a definition made from another version before the run",
       [&](TorvSession& session) {
         // Builds the definition from the second version, then puts the first version back, so the
         // run's check reads the first.
         testsupport::ReplaceByRename(foods, second);
         session.CreateReportDat(foods.c_str(), rec.c_str());
         // Rows of the nutrients both versions have: the one the second version renamed (its last) would
         // be refused by the reports, which follow every row by its name.
         TReportDat& report = *session.GetReportDat();
         report.ResetSelections();
         for (int16_t i = 0; i + 1 < report.GetNumNutrients(); ++i) report.AddCell(i, rsDaily);
         testsupport::ReplaceByRename(foods, first);
       },
       [&](TorvSession& session) {
         // The reports are handed the session's reading of the database; the names are then read
         // back from the definition.
         session.GenerateAllReports(dir.file("r.report.txt").c_str(), dir.file("r.results.txt").c_str(), 0, nullptr,
                                    session.ReadDatabase(foods.c_str()));
         return names(*session.GetReportDat());
       }},
      {"the analysis", nullptr,
       [&](TorvSession& session) {
         // The analysis is built on the session's reading; each nutrient name is paired with one
         // value from that reading.
         const TORVDatabase database(session.ReadDatabase(foods.c_str()), rec.c_str(), nullptr);
         std::string text;
         ZdString name;
         for (int n = 0; n < database.GetNumNutrients(); ++n)
           text.append(database.GetNutrientName(n, name)).append("=").append(
               std::to_string(database.GetNutrient(1, 0, 0, 0, static_cast<int16_t>(n)))).append("|");
         return text;
       }},
      {"the dictionary dump", nullptr,
       [&](TorvSession& session) {
         const std::string detail = dir.file("study.detail.txt");
         // The dump gets the session's reading of the database, and the step's result is the text
         // of the dump file it writes.
         TDumpDictionary(detail.c_str(), dir.file("study.dat").c_str(), qdd.c_str(), session.ReadDatabase(foods.c_str()))
             .LoadFile();
         return testsupport::ReadFile(TDumpDictionary::GetDumpFileName(detail.c_str()));
       }},
  };
  for (const Step& step : steps) {
    // The step over each version alone.
    std::string alone[2];
    // Baseline over each version alone; the file is replaced again after prepare, because the
    // reports step's prepare puts the first version back.
    for (int version : {0, 1}) {
      testsupport::ReplaceByRename(foods, version == 0 ? first : second);
      TorvSession session;
      if (step.prepare) step.prepare(session);
      testsupport::ReplaceByRename(foods, version == 0 ? first : second);
      alone[version] = step.take(session);
    }
    // The two versions must give different results, or the checks below prove nothing.
    ASSERT_NE(alone[0], alone[1]) << step.name;

    // The run's check reads the first version; the second is renamed over it, or the file is deleted, before
    // the step (and a second check of the run still sees the version read).
    for (const bool deleted : {false, true}) {
      testsupport::ReplaceByRename(foods, first);
      TorvSession session;
      if (step.prepare) step.prepare(session);
      session.SetFileName(DATABASE_FILE, foods.c_str(), true);
      {
        // While run lives, later reads of the database through the session get the reading made by
        // the run's check.
        const quSessionRun run(session);
        ZdString message;
        // The run's check reads the first version.
        ASSERT_TRUE(session.IsValid(DATABASE_FILE, message)) << message.GetCString();
        if (deleted) {
          fs::remove(foods);
        } else {
          testsupport::ReplaceByRename(foods, second);
        }
        // A second check after the swap or the deletion still passes, because it sees the reading
        // already made.
        EXPECT_TRUE(session.IsValid(DATABASE_FILE, message)) << message.GetCString();
        EXPECT_EQ(step.take(session), alone[0]) << step.name << (deleted ? ", file deleted" : "");
      }
      // After the run the file is read afresh.
      if (!deleted) {
        EXPECT_EQ(step.take(session), alone[1]) << step.name << ", after the run";
      }
    }
  }
}

// Two windows (or two users) as two processes on one session file, each with its own change, saving within
// a few milliseconds of each other: the later save is asked about the earlier one's change and never
// writes over it without a word; the session reader reads the earlier one's change from the file.
TEST_F(TorvSessionTest, OfTwoSavesAtOnceTheLaterIsAskedAndNoChangeIsLostSilently) {
  const std::string path = dir.file("study.qus");
  // Each process reads the session, turns on its own file (exclusions for 0, detail for 1), waits
  // at ready and then saves. Cancel answers any question. A failed Read gives the test support's
  // other outcome.
  const auto session = [&](int who, const std::function<void()>& ready) -> char {
    orvScriptedWindowServices services;
    services.answers = {orvAnswer::Cancel};
    orvWindowServicesScope scope(services);
    TorvSession mine;
    if (!mine.Read(path.c_str(), recommendations.c_str(), dir.path().c_str())) return testsupport::kOtherOutcome;
    // One turns the exclusions file on, the other the detail file.
    mine.SetFileName(who == 0 ? EXCLUSIONS_FILE : DETAIL_FILE, dir.file(who == 0 ? "s.exclusions.txt" : "s.detail.txt").c_str(),
                     true);
    ready();
    return testsupport::SaveOutcomeOf(services, mine.Save(services) == orvSaveTarget::Replace);
  };
  // Twelve rounds, the round number passed on to the race; each starts from a freshly written
  // session with both files off and a report definition.
  for (unsigned round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      TorvSession first;
      first.SetFileName(DATABASE_FILE, database.c_str(), true);
      first.SetFileName(EXCLUSIONS_FILE, "", false);
      first.SetFileName(DETAIL_FILE, "", false);
      first.CreateReportDat(database.c_str(), recommendations.c_str());
      ASSERT_TRUE(first.Write(path.c_str()));
    }
    const std::array<char, 2> outcomes = testsupport::RaceTwoSaves(round, 2000, session);
    const std::string shown(outcomes.begin(), outcomes.end());
    // One outcome per process, the first for process 0: one save goes ahead and the other is
    // asked, in either order.
    ASSERT_TRUE(shown == "SA" || shown == "AS") << shown;
    TorvSession saved;
    ASSERT_TRUE(saved.Read(path.c_str(), recommendations.c_str(), dir.path().c_str()));
    // With "SA" only process 0's exclusions change is in the file, and with "AS" only process 1's
    // detail change; either way the report definition survives.
    EXPECT_EQ(shown == "SA", saved.GetFileUsed(EXCLUSIONS_FILE));
    EXPECT_EQ(shown == "AS", saved.GetFileUsed(DETAIL_FILE));
    EXPECT_NE(nullptr, saved.GetReportDat());
  }
}

// Save of a session file that is no longer what this session read: changed, replaced by another file,
// removed or made read-only since. Each is told before anything is written; an untouched file is replaced
// without a word, and the reader reads the saved change.
TEST_F(TorvSessionTest, SaveTellsAFileChangedReplacedRemovedOrMadeReadOnlySinceItWasRead) {
  const std::string path = dir.file("study.qus");
  const std::string changed = "has been changed by another program or session";
  const std::string removed = "has been removed or renamed by another program or session";
  const struct {
    const char* name;
    std::function<void()> disturb;
    orvSaveTarget expected;
    std::string told;  // in the one box, after the path; empty: no box
  } cases[] = {
      {"untouched", [] {}, orvSaveTarget::Replace, ""},
      {"changed", [&] { testsupport::WriteFile(path, testsupport::ReadFile(path) + "x"); }, orvSaveTarget::Cancel,
       changed},
      {"replaced by a rename",
       [&] {
         TorvSession other;
         other.SetFileName(DATABASE_FILE, dir.file("other.csv").c_str(), true);
         ASSERT_TRUE(other.Write(dir.file("other.qus").c_str()));
         std::filesystem::rename(dir.file("other.qus"), path);
       },
       orvSaveTarget::Cancel, changed},
      {"removed", [&] { std::filesystem::remove(path); }, orvSaveTarget::Cancel, removed},
      {"made read-only", [&] { ::chmod(path.c_str(), 0444); }, orvSaveTarget::SaveAs, "is read-only."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(path.c_str(), 0644);
    {
      TorvSession first;
      first.SetFileName(DATABASE_FILE, database.c_str(), true);
      ASSERT_TRUE(first.Write(path.c_str()));
    }
    TorvSession session;
    ASSERT_TRUE(session.Read(path.c_str(), recommendations.c_str(), dir.path().c_str()));
    session.SetFileName(EXCLUSIONS_FILE, dir.file("s.exclusions.txt").c_str(), true);
    // The disturbance comes after Read and the session's own change, just before Save.
    c.disturb();
    const bool existed = std::filesystem::exists(path);
    const std::string before = existed ? testsupport::ReadFile(path) : "";
    orvScriptedWindowServices services;
    services.answers = {orvAnswer::Cancel};
    // Cancel is the scripted answer to any question Save asks.
    EXPECT_EQ(c.expected, session.Save(services));
    if (c.told.empty()) {
      EXPECT_TRUE(services.messages.empty());
      TorvSession saved;
      ASSERT_TRUE(saved.Read(path.c_str(), recommendations.c_str(), dir.path().c_str()));
      EXPECT_TRUE(saved.GetFileUsed(EXCLUSIONS_FILE));
    } else {
      ASSERT_EQ(1u, services.messages.size());
      EXPECT_EQ("Save", services.messages[0].caption);
      // The one message must begin with the path, a space and the case's text.
      EXPECT_EQ(0u, services.messages[0].text.find(path + " " + c.told)) << services.messages[0].text;
      // Nothing is written: a removed file stays removed, and any other keeps its bytes.
      EXPECT_EQ(existed, std::filesystem::exists(path));
      if (existed) {
        EXPECT_EQ(before, testsupport::ReadFile(path));
      }
    }
  }
  ::chmod(path.c_str(), 0644);
}

// The dictionary and the Recommendations file likewise: the run's check reads each (the dictionary by the
// check of the entries, the Recommendations file by the report definition made for the run), a second version
// is renamed over the file, and the later steps (the dump, the analysis's percent rows) read the first.
TEST_F(TorvSessionTest, EveryStepOfARunReadsTheVersionsOfTheDictionaryAndTheRecommendationsItsCheckRead) {
  namespace fs = std::filesystem;
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  const std::string foods = dir.file("study.csv");
  const std::string rec = dir.file("study.ini");
  const std::string qdd = dir.file("study.qdd");
  fs::copy_file(examples / "foods.csv", foods);
  const std::string firstQdd = testsupport::ReadFile((examples / "example.qdd").string());
  const std::string firstRec = testsupport::ReadFile((examples / "recommend.ini").string());
  std::string secondQdd = firstQdd;
  // 18 is the length of "Description=Milk" with its CRLF and 12 the length of "Type=alcohol"; if
  // an example lacks the line, find gives npos and replace throws std::out_of_range.
  secondQdd.replace(secondQdd.find("Description=Milk\r\n"), 18, "Description=Cheese\r\n");
  std::string secondRec = firstRec;
  secondRec.replace(secondRec.find("Type=alcohol"), 12, "Type=other");

  // The dump's .dic, from the run's readings.
  const auto dump = [&](TorvSession& session) {
    const std::string detail = dir.file("study.detail.txt");
    // orvRunReadings bundles the session's readings of the database and of the dictionary, so
    // within a run the dump uses what the check read.
    TDumpDictionary(detail.c_str(), dir.file("study.dat").c_str(), qdd.c_str(),
                    orvRunReadings(session.ReadDatabase(foods.c_str()), session.ReadDictionary(qdd.c_str()), nullptr))
        .LoadFile();
    return testsupport::ReadFile(TDumpDictionary::GetDumpFileName(detail.c_str()));
  };
  // The analysis's percent rows, from the run's readings.
  const auto percents = [&](TorvSession& session) {
    // The analysis gets the session's reading of the Recommendations file along with its name, so
    // within a run the percent rows come from the checked version.
    const TORVDatabase database(session.ReadDatabase(foods.c_str()), rec.c_str(), nullptr,
                                session.ReadRecommendations(rec.c_str()));
    std::string text;
    ZdString label;
    for (int i = 0; i < database.GetNumPercents(); ++i) text.append(database.GetPercentLabel(i, label)).append("|");
    return text;
  };
  // Input holds references to the locals above, which outlive the array.
  const struct Input {
    const std::string& file;
    const std::string& first;
    const std::string& second;
    // The check's reading of the input, made at the start of the run.
    std::function<void(TorvSession&)> check;
    std::function<std::string(TorvSession&)> step;
  } inputs[] = {
      {qdd, firstQdd, secondQdd,
       [&](TorvSession& session) {
         ZdString message;
         session.SetFileName(QDD_FILE, qdd.c_str(), true);
         ASSERT_TRUE(session.IsValid(QDD_FILE, message)) << message.GetCString();
       },
       dump},
      {rec, firstRec, secondRec,
       [&](TorvSession& session) { session.CreateReportDat(foods.c_str(), rec.c_str()); }, percents},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.file);
    // Both files are reset for each input, since the previous pass leaves its file at the second
    // version.
    testsupport::WriteFile(qdd, firstQdd);
    testsupport::WriteFile(rec, firstRec);
    std::string alone[2];
    for (int version : {0, 1}) {
      testsupport::ReplaceByRename(input.file, version == 0 ? input.first : input.second);
      TorvSession session;
      alone[version] = input.step(session);
    }
    // The versions must differ, or the run check proves nothing.
    ASSERT_NE(alone[0], alone[1]);
    testsupport::ReplaceByRename(input.file, input.first);
    TorvSession session;
    {
      const quSessionRun run(session);
      // The check reads the first version inside the run, before the second is renamed over it.
      input.check(session);
      testsupport::ReplaceByRename(input.file, input.second);
      EXPECT_EQ(input.step(session), alone[0]);
    }
    // After the run the file is read afresh.
    EXPECT_EQ(input.step(session), alone[1]);
  }
}
