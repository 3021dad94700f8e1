// File names: splitting absolute POSIX paths, resolving relative ones, the setters' normalisation and the
// composing getters.
#include "ZdFileName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdRaised.h"

namespace {

// Runs body with the current folder set to folder, and goes back afterwards.
void InFolder(const std::string& folder, const std::function<void()>& body) {
  // ASSERT failures inside body return from the lambda only, so the old folder is still restored.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  body();
  std::filesystem::current_path(old);
}

// The last dot in the last part starts the extension ("/a.b.c" gives "a.b" and ".c"), while a dot
// in a folder does not; a colon after the dot ("food.c:v") leaves no extension at all.
TEST(ZdFileNameTest, SetSplitsAnAbsolutePath) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
    const char* full;
  } cases[] = {
      {"/data/food.csv", "/data/", "food", ".csv", "/data/food.csv"},
      {"/my.dir/readme", "/my.dir/", "readme", "", "/my.dir/readme"},
      {"/a.b.c", "/", "a.b", ".c", "/a.b.c"},
      {"/data/sub/", "/data/sub/", "", "", "/data/sub/"},
      // A folder that is not there has no parent to go to: the name stays as given, and finds no file.
      {"/zd-no-such-folder/./x/../food.TXD", "/zd-no-such-folder/x/../", "food", ".TXD",
       "/zd-no-such-folder/x/../food.TXD"},
      {"//data//food.csv", "/data/", "food", ".csv", "/data/food.csv"},
      {"/../food.csv", "/", "food", ".csv", "/food.csv"},
      {"/data/food.", "/data/", "food", ".", "/data/food."},
      {"/data/food.c:v", "/data/", "food.c:v", "", "/data/food.c:v"},
      {"/data/results 2.txt  ", "/data/", "results 2", ".txt", "/data/results 2.txt"},
      {"/Data/Ünïcode.Zds", "/Data/", "Ünïcode", ".Zds", "/Data/Ünïcode.Zds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ZdFileName name(c.path);
    // POSIX paths carry no drive, so the location equals the directory.
    EXPECT_STREQ(name.GetDrive(), "");
    EXPECT_STREQ(name.GetDirectory(), c.directory);
    EXPECT_STREQ(name.GetFileName(), c.name);
    EXPECT_STREQ(name.GetExtension(), c.extension);
    EXPECT_STREQ(name.GetFullPath(), c.full);
    EXPECT_STREQ(name.GetLocation(), c.directory);
    EXPECT_EQ(std::string(name.GetNameAndExtension()), std::string(c.name) + c.extension);
  }
}

TEST(ZdFileNameTest, RelativeNamesResolveAgainstTheCurrentFolder) {
  testsupport::TempDir dir;
  // The canonical form is taken because the name reports folders with links resolved, and the
  // expected strings must match.
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  std::filesystem::create_directory(folder + "/sub");
  InFolder(folder + "/sub", [&] {
    ZdFileName name("food.csv");
    EXPECT_EQ(std::string(name.GetDirectory()), folder + "/sub/");
    EXPECT_STREQ(name.GetNameAndExtension(), "food.csv");
    // From sub, "../other/./x.zds" goes up to the folder and drops the "."; "other" need not
    // exist.
    name.Set("../other/./x.zds");
    EXPECT_EQ(std::string(name.GetFullPath()), folder + "/other/x.zds");

    // A relative directory stays relative until ConvertToAbsolutePath resolves it against the
    // current folder, here sub.
    name.SetDirectory("rel");
    EXPECT_STREQ(name.GetFullPath(), "rel/x.zds");
    name.ConvertToAbsolutePath();
    EXPECT_EQ(std::string(name.GetFullPath()), folder + "/sub/rel/x.zds");
  });
}

// ".." is read as the system reads it: the parent of the folder that the part before it leads to, links
// followed. Every spelling names the file the system opens under it (or none where the system finds none).
TEST(ZdFileNameTest, DotDotAfterALinkGoesWhereTheSystemGoes) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/other/sub");
  fs::create_directories(root + "/elsewhere/inner");
  // sl is an absolute link, rel a relative one and sl2 a link to a link, all leading to
  // elsewhere/inner, so ".." after any of them is elsewhere.
  fs::create_directory_symlink(root + "/elsewhere/inner", root + "/other/sl");
  fs::create_directory_symlink("../elsewhere/inner", root + "/other/rel");
  fs::create_directory_symlink(root + "/other/sl", root + "/other/sl2");
  testsupport::WriteFile(root + "/other/example.dat", "other");
  testsupport::WriteFile(root + "/elsewhere/example.dat", "elsewhere");
  testsupport::WriteFile(root + "/other/file.txt", "a file");
  const struct {
    // "other/sl/inner/../.." needs elsewhere/inner/inner, which does not exist, and "file.txt/.."
    // passes through a file, so neither names a file.
    const char* typed;  // relative to root
    std::string full;   // empty: the system finds no file under the name
  } cases[] = {
      {"other/sl/../example.dat", root + "/elsewhere/example.dat"},
      {"other/sl/./../example.dat", root + "/elsewhere/example.dat"},
      {"other/sl2/../example.dat", root + "/elsewhere/example.dat"},
      {"other/rel/../example.dat", root + "/elsewhere/example.dat"},
      {"other/sl/../../other/example.dat", root + "/other/example.dat"},
      {"other/sl/inner/../../example.dat", ""},
      {"other/sub/../example.dat", root + "/other/example.dat"},
      {"other/sl/../inner/../example.dat", root + "/elsewhere/example.dat"},
      {"other/missing/../example.dat", ""},
      {"other/file.txt/../example.dat", ""},
  };
  InFolder(root, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      const ZdFileName name(c.typed);
      const std::string full = name.GetFullPath();
      std::string absolute;
      // ZdAbsolutePath must give exactly the name's full path for every spelling.
      ASSERT_TRUE(ZdAbsolutePath(c.typed, absolute));
      EXPECT_EQ(absolute, full);
      if (c.full.empty()) {
        // The system opens nothing there, and neither does the name.
        EXPECT_FALSE(fs::exists(c.typed));
        EXPECT_FALSE(fs::exists(full));
        continue;
      }
      EXPECT_EQ(full, c.full);
      // Reading the file under both spellings proves the same file, not only the same text.
      EXPECT_EQ(testsupport::ReadFile(full), testsupport::ReadFile(c.typed));
    }
  });
}

// The current folder is removed while the process is in it, so looking it up fails with "No such
// file or directory".
TEST(ZdFileNameTest, AnUnreadableCurrentFolderIsReported) {
  testsupport::TempDir dir;
  const std::string gone = dir.file("gone");
  std::filesystem::create_directory(gone);
  InFolder(gone, [&] {
    std::filesystem::remove(gone);
    ZdFileName name;
    // The message ends in "\r\n", and the call path names the public method that raised it.
    ZdRaised e = RaisedBy([&] { name.Set("food.csv"); });
    EXPECT_EQ(e.message, "Could not get full path name -- No such file or directory\r\n");
    EXPECT_EQ(e.className, "ZdFileName");
    EXPECT_EQ(e.callpath, "Set() of ZdFileName");
    // A bare file name has to be resolved against the removed folder, so the conversion fails the
    // same way.
    name.SetFileName("f");
    e = RaisedBy([&] { name.ConvertToAbsolutePath(); });
    EXPECT_EQ(e.message, "Could not convert \"f\" into an absolute name -- No such file or directory\r\n");
    EXPECT_EQ(e.callpath, "ConvertToAbsolutePath() of ZdFileName");
  });
}

// Setting the empty path clears a name that held parts, and a default name starts just as empty.
TEST(ZdFileNameTest, TheEmptyPathLeavesEveryPartEmpty) {
  ZdFileName name("/data/food.csv");
  name.Set("");
  for (const char* part : {name.GetDrive(), name.GetDirectory(), name.GetFileName(), name.GetExtension()})
    EXPECT_STREQ(part, "");
  EXPECT_STREQ(name.GetFullPath(), "");
  ZdFileName none;
  EXPECT_STREQ(none.GetFullPath(), "");
}

// The cases run in order on one name: an extension gains a leading dot, a directory a trailing
// slash and a drive a colon, and an empty text clears the part.
TEST(ZdFileNameTest, SettersNormaliseTheirParts) {
  ZdFileName name("/data/food.csv");
  struct Case {
    std::function<void()> set;
    std::function<const char*()> get;
    const char* expected;
  } cases[] = {
      {[&] { name.SetExtension("txt"); }, [&] { return name.GetExtension(); }, ".txt"},
      {[&] { name.SetExtension(".zds"); }, [&] { return name.GetExtension(); }, ".zds"},
      {[&] { name.SetExtension(""); }, [&] { return name.GetExtension(); }, ""},
      {[&] { name.SetDirectory("/data"); }, [&] { return name.GetDirectory(); }, "/data/"},
      {[&] { name.SetDirectory("/data/"); }, [&] { return name.GetDirectory(); }, "/data/"},
      {[&] { name.SetDirectory(""); }, [&] { return name.GetDirectory(); }, ""},
      {[&] { name.SetFileName("Results.TXT"); }, [&] { return name.GetFileName(); }, "Results.TXT"},
      {[&] { name.SetDrive("C"); }, [&] { return name.GetDrive(); }, "C:"},
      {[&] { name.SetDrive(""); }, [&] { return name.GetDrive(); }, ""},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_STREQ(c.get(), c.expected);
  }
  name.Set("/data/food.csv");
  name.SetExtension("zds");
  EXPECT_STREQ(name.GetFullPath(), "/data/food.zds");
  // The spaces around the location are dropped, and the slash is added as for a directory.
  name.SetLocation("  /other  ");
  EXPECT_STREQ(name.GetFullPath(), "/other/food.zds");
  EXPECT_STREQ(name.GetLocation(), "/other/");
}

// Set and SetLocation report "Null pointer", while the part setters report "Null parameter".
TEST(ZdFileNameTest, NullTextsAreRefused) {
  ZdFileName name;
  struct Case {
    std::function<void()> call;
    const char* message;
    const char* callpath;
  } cases[] = {
      {[&] { name.Set(nullptr); }, "Null pointer", "Set() of ZdFileName"},
      {[&] { name.SetLocation(nullptr); }, "Null pointer", "SetLocation() of ZdFileName"},
      {[&] { name.SetDrive(nullptr); }, "Null parameter", "SetDrive() of ZdFileName"},
      {[&] { name.SetDirectory(nullptr); }, "Null parameter", "SetDirectory() of ZdFileName"},
      {[&] { name.SetFileName(nullptr); }, "Null parameter", "SetFileName() of ZdFileName"},
      {[&] { name.SetExtension(nullptr); }, "Null parameter", "SetExtension() of ZdFileName"},
  };
  for (const Case& c : cases) {
    const ZdRaised e = RaisedBy(c.call);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.className, "ZdFileName");
    EXPECT_EQ(e.callpath, c.callpath);
  }
}

// Names differing only in letter case are unequal.
TEST(ZdFileNameTest, EqualityIsByteWiseAndCopiesAreEqual) {
  ZdFileName lower("/data/food.csv"), upper("/data/Food.csv"), ext("/data/food.CSV");
  EXPECT_NE(lower, upper);
  EXPECT_NE(lower, ext);
  ZdFileName copy(lower);
  EXPECT_EQ(copy, lower);
  ZdFileName assigned;
  assigned = upper;
  EXPECT_EQ(assigned, upper);
  // Assigning a name to itself keeps its path.
  assigned = assigned;
  EXPECT_STREQ(assigned.GetFullPath(), "/data/Food.csv");
  // A copy is independent: changing its extension leaves the original as it was.
  copy.SetExtension("zdx");
  EXPECT_NE(copy, lower);
}

TEST(ZdFileNameTest, InvalidExtensionCharacters) {
  // Quote, slash, colon, angle brackets, backslash and bar are refused.
  for (char c : std::string("\"/:<>\\|")) EXPECT_TRUE(ZdFileName::IsInvalidCharacter(c)) << c;
  // The string is built with length 8 so that the NUL is checked too, and the failure message
  // shows each character as a number so the NUL is visible.
  for (char c : std::string("a.Z0 _-\0", 8)) EXPECT_FALSE(ZdFileName::IsInvalidCharacter(c)) << int(c);
}

}  // namespace
