/*
 * Checks how SettingsStore maps a settings key to an INI file under the config folder and how it
 * opens, reads, writes, deletes and saves values there. Each test gets its own config home from
 * the fixture. The file is written in CRLF lines under one [Values] section, and the tests compare
 * its bytes exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SettingsStore.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdRaised.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
  std::string QuendaFile() const { return home_.QuendaFile(); }

  testsupport::ScopedConfigHome home_;
  // Declared after home_, so it is initialised from a home that already exists.
  const std::string config_ = home_.folder();
};

// The key whose file QuendaFile() names.
constexpr const char* kKey = "Software\\Corvane, Inc.\\Quenda";

TEST_F(SettingsStoreTest, KeysMapToIniFilesUnderTheConfigFolder) {
  const struct {
    const char* key;
    const char* file;
  } cases[] = {
      {"Software\\Corvane, Inc.\\Quenda", "/Corvane, Inc./Quenda.ini"},
      {"software/Corvane, Inc./Ostrel", "/Corvane, Inc./Ostrel.ini"},
      {"Software\\\\Corvane, Inc.\\Quenda\\", "/Corvane, Inc./Quenda.ini"},
      {"Quenda", "/Quenda.ini"},
      {"SoftwareHouse\\Tool", "/SoftwareHouse/Tool.ini"},
  };
  // Both separators count, a leading "Software" segment is dropped whatever its case, and empty
  // segments vanish. "SoftwareHouse" is kept because only the whole segment is dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(config_ + c.file, SettingsStore::KeyFileName(c.key)) << c.key;
  }
  // An empty key, one that is only "Software", and one with a "." or ".." segment are refused.
  for (const char* bad : {"", "Software\\", "Software\\..\\x", "a\\.\\b"}) {
    EXPECT_EQ(std::string("Invalid settings key \"") + bad + "\"",
              ErrorOf([&] { SettingsStore::KeyFileName(bad); }))
        << bad;
  }
}

TEST_F(SettingsStoreTest, ConfigFolderFallsBackToHomeWhenXdgIsNotAbsolute) {
  // With the fixture's home the store's folder is the test's own. A relative XDG path is ignored,
  // just as an unset one is.
  EXPECT_EQ(config_, SettingsStore::ConfigFolder());
  const char* home = std::getenv("HOME");
  ASSERT_NE(nullptr, home);
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(std::string(home) + "/.config", SettingsStore::ConfigFolder());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(std::string(home) + "/.config", SettingsStore::ConfigFolder());
}

TEST_F(SettingsStoreTest, OpeningWithoutCreatingLeavesAMissingKeyMissing) {
  SettingsStore store;
  // Opening without create fails on a missing file and makes no folder.
  EXPECT_FALSE(store.OpenKey(kKey, false));
  EXPECT_FALSE(store.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(config_));
  ZdString out("unchanged");
  EXPECT_FALSE(store.ReadString("Editor", out));
  EXPECT_STREQ("unchanged", out);
  EXPECT_EQ("No settings key is open.", ErrorOf([&] { store.WriteString("Editor", "x"); }));
}

TEST_F(SettingsStoreTest, ValuesAreWrittenAsDecimalTextAndReadBack) {
  {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(kKey, true));
    store.WriteString("QDD File", "/data/food.qdd");
    store.WriteString("MRU0", "");
    store.WriteString("Note", " padded \"text\" ");
    store.WriteInteger("WinX", -12);
    store.WriteBool("ShowWelcome", false);
    store.WriteString("QDD File", "/data/other.qdd");  // replaces, keeps its place
    store.CloseKey();
  }
  // A replaced value keeps its first place. Text with edge blanks or quotes is wrapped in quotes,
  // and the file ends with a blank line.
  EXPECT_EQ(
      "[Values]\r\nQDD File=/data/other.qdd\r\nMRU0=\r\nNote=\" padded \"text\" \"\r\nWinX=-12\r\n"
      "ShowWelcome=0\r\n\r\n",
      testsupport::ReadFile(QuendaFile()));
  // The company folder is made owner-only (rwx for the owner).
  EXPECT_EQ(std::filesystem::perms::owner_all,
            std::filesystem::status(config_ + "/Corvane, Inc.").permissions());

  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(kKey, false));
  ZdString text;
  // Value names match whatever their letter case.
  EXPECT_TRUE(store.ReadString("qdd file", text));
  EXPECT_STREQ("/data/other.qdd", text);
  // An empty string is a value of its own, unlike a missing one.
  EXPECT_TRUE(store.ReadString("MRU0", text));
  EXPECT_STREQ("", text);
  EXPECT_TRUE(store.ReadString("Note", text));
  EXPECT_STREQ(" padded \"text\" ", text);
  int32_t number = 0;
  EXPECT_TRUE(store.ReadInteger("WinX", number));
  EXPECT_EQ(-12, number);
  bool flag = true;
  EXPECT_TRUE(store.ReadBool("ShowWelcome", flag));
  EXPECT_FALSE(flag);
  number = 77;
  // A missing value returns false and leaves the out-parameter as it was.
  EXPECT_FALSE(store.ReadInteger("WinY", number));
  EXPECT_EQ(77, number);
}

TEST_F(SettingsStoreTest, ANonIntegerValueIsReportedNotGuessed) {
  std::filesystem::create_directories(config_ + "/Corvane, Inc.");
  testsupport::WriteFile(QuendaFile(), "[Values]\r\nWinX=12px\r\nShowWelcome=7\r\nWinY=99999999999\r\n");
  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(kKey, false));
  int32_t number = 5;
  // A value with trailing text is refused. So is one beyond the int32 range (99999999999 >
  // 2147483647), and the number stays 5.
  EXPECT_EQ("The setting \"WinX\" in \"" + QuendaFile() + "\" holds \"12px\", which is not an integer.",
            ErrorOf([&] { store.ReadInteger("WinX", number); }));
  EXPECT_EQ("The setting \"WinY\" in \"" + QuendaFile() + "\" holds \"99999999999\", which is not an integer.",
            ErrorOf([&] { store.ReadInteger("WinY", number); }));
  EXPECT_EQ(5, number);
  bool flag = false;
  // Any nonzero integer, here 7, reads as true.
  EXPECT_TRUE(store.ReadBool("ShowWelcome", flag));
  EXPECT_TRUE(flag);
}

TEST_F(SettingsStoreTest, TextsThatWouldBreakTheFileAreRefused) {
  SettingsStore store;
  ASSERT_TRUE(store.OpenKey(kKey, true));
  EXPECT_EQ("The setting \"Editor\" cannot hold a line break.",
            ErrorOf([&] { store.WriteString("Editor", "vi\n[Values]"); }));
  // Names that are empty, hold '=', start with '[' or hold a line break are refused.
  for (const char* name : {"", "A=B", "[Section", "Line\rBreak"}) {
    EXPECT_EQ(std::string("Invalid settings value name \"") + name + "\"",
              ErrorOf([&] { store.WriteString(name, "x"); }));
  }
  store.CloseKey();
  // Refused writes leave nothing behind.
  EXPECT_EQ("", testsupport::ReadFile(QuendaFile()));
}

TEST_F(SettingsStoreTest, PendingChangesAreSavedWhenTheStoreGoesAndDeletedValuesVanish) {
  {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(kKey, true));
    store.WriteString("A", "1");
    store.WriteString("B", "2");
  }
  {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(kKey, false));
    // Deletion matches names regardless of case, so "a" removes "A".
    EXPECT_TRUE(store.DeleteValue("a"));
    EXPECT_FALSE(store.DeleteValue("missing"));
    store.CloseKey();
  }
  // The first store saved on destruction without CloseKey.
  EXPECT_EQ("[Values]\r\nB=2\r\n\r\n", testsupport::ReadFile(QuendaFile()));
}

}  // namespace
