// File identities: the identity of the file an open stream holds compares with the identity of the file a
// name names, across what a person or another program does to the name meanwhile.
#include "ZdFileIdentity.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdPlatform.h"

namespace {

using testsupport::WriteFile;

TEST(ZdFileIdentityTest, AnOpenStreamTellsWhetherItsNameStillNamesItsFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& other)> act;
    bool same;
  };
  const Case cases[] = {
      {"left alone", [](const std::string&, const std::string&) {}, true},
      {"rewritten in place", [](const std::string& path, const std::string&) { WriteFile(path, "changed, longer"); },
       true},
      {"renamed away and back",
       [](const std::string& path, const std::string& other) {
         std::filesystem::rename(path, other);
         std::filesystem::rename(other, path);
       },
       true},
      {"written under another name and renamed over it",
       [](const std::string& path, const std::string& other) {
         WriteFile(other, "new");
         std::filesystem::rename(other, path);
       },
       false},
      {"copied, removed, and the copy put in its place",
       [](const std::string& path, const std::string& other) {
         std::filesystem::copy_file(path, other);
         std::filesystem::remove(path);
         std::filesystem::rename(other, path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string path = dir.file("data.txt"), other = dir.file("other.txt");
    WriteFile(path, "bytes");
    ZdIO stream(path.c_str(), ZDIO_OPEN_READ);
    const ZdFileIdentity opened = stream.GetFileIdentity();
    ASSERT_TRUE(opened.IsKnown());
    EXPECT_TRUE(opened.IsSameFile(ZdIdentityOf(path.c_str())));
    c.act(path, other);
    // The stream holds the file it opened, whatever the name names now.
    EXPECT_TRUE(stream.GetFileIdentity().IsSameFile(opened));
    const ZdFileIdentity named = ZdIdentityOf(path.c_str());
    EXPECT_EQ(named.IsSameFile(opened), c.same);
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(stream.GetIdentity(device, inode));
    EXPECT_EQ(device == named.device && inode == named.inode, c.same);
    stream.Close();
    EXPECT_FALSE(stream.GetFileIdentity().IsKnown());
  }
}

TEST(ZdFileIdentityTest, AStampChangesWithTheBytesAndIsUnknownForNoFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("data.txt");
  EXPECT_FALSE(ZdStampOf(path.c_str()).IsKnown());
  EXPECT_FALSE(ZdIdentityOf(path.c_str()).IsKnown());
  EXPECT_FALSE(ZdStampOf(nullptr).IsKnown());
  WriteFile(path, "bytes");
  const ZdFileStamp before = ZdStampOf(path.c_str());
  ASSERT_TRUE(before.IsKnown());
  EXPECT_EQ(before.size, 5);
  // Taken through a descriptor, the same stamp as through the name.
  const int fd = ZdPlatform::OpenFile(path.c_str(), O_RDONLY, 0);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(ZdStampOfOpenFile(fd), before);
  ZdPlatform::CloseFile(fd);
  EXPECT_FALSE(ZdStampOfOpenFile(-1).IsKnown());
  WriteFile(path, "other bytes");
  const ZdFileStamp after = ZdStampOf(path.c_str());
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.Identity().IsSameFile(before.Identity()));
}

// A table's commit mark: none (0) until a writer first moves it, then a word that every move changes to one no
// look found before, read alike through the mark's name and with the data file's stamp; a mark's file another
// hand cut short or damaged still gives a mark of its own. The stamps of the data file alone carry no mark.
TEST(ZdFileIdentityTest, EveryMoveOfACommitMarkLeavesAMarkNoEarlierLookFound) {
  testsupport::TempDir dir;
  const std::string path = dir.file("table.txd");
  WriteFile(path, "records");
  EXPECT_EQ(ZdCommitMarkOf(path.c_str()), 0u);
  EXPECT_EQ(ZdTableStampOf(path.c_str()).mark, 0u);
  std::set<uint64_t> seen{0};
  for (int move = 0; move < 64; ++move) {
    const uint64_t mark = ZdMoveCommitMark(path.c_str());
    EXPECT_TRUE(seen.insert(mark).second) << "move " << move << " gave a mark found before";
    EXPECT_EQ(ZdCommitMarkOf(path.c_str()), mark);
    EXPECT_EQ(ZdTableStampOf(path.c_str()).mark, mark);
    EXPECT_EQ(ZdStampOf(path.c_str()).mark, 0u);
  }
  std::filesystem::resize_file(ZdCommitMarkName(path.c_str()), 5);
  EXPECT_TRUE(seen.insert(ZdCommitMarkOf(path.c_str())).second) << "a mark cut short";
  WriteFile(ZdCommitMarkName(path.c_str()), std::string(40, 'x'));
  EXPECT_TRUE(seen.insert(ZdCommitMarkOf(path.c_str())).second) << "a mark damaged";
}

// A table reached through links: every look at its stamp (at each lock) and at its mark finds the mark beside
// the data file the name leads to at that moment, as the name resolved then gives it (ZdCommitMarkName), never
// the one beside the file it led to at an earlier look, nor one beside the link, whatever was pointed
// elsewhere or moved between the two looks, within one program.
TEST(ZdFileIdentityTest, AStampsMarkIsTheOneBesideTheFileTheNameLeadsToNow) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    // The name looked at, made in the folder (first/t.txd and second/t.txd, and a folder inner in each, exist).
    std::function<std::string(const fs::path& dir)> name;
    // Between the two looks.
    std::function<void(const fs::path& dir)> act;
    // The table (of first and second, as made) the name leads to before and after: its mark and its file.
    const char* before;
    const char* after;
  };
  const auto repoint = [](const fs::path& link, const fs::path& to) {
    fs::remove(link);
    if (fs::is_directory(to))
      fs::create_directory_symlink(to, link);
    else
      fs::create_symlink(to, link);
  };
  const Case cases[] = {
      {"a folder link pointed at another folder",
       [](const fs::path& dir) {
         fs::create_directory_symlink(dir / "first", dir / "study");
         return (dir / "study" / "t.txd").string();
       },
       [&](const fs::path& dir) { repoint(dir / "study", dir / "second"); }, "first", "second"},
      {"a link that is the name's last part pointed at another file",
       [](const fs::path& dir) {
         fs::create_symlink(dir / "first" / "t.txd", dir / "t.txd");
         return (dir / "t.txd").string();
       },
       [&](const fs::path& dir) { repoint(dir / "t.txd", dir / "second" / "t.txd"); }, "first", "second"},
      {"the data file's name made a link to another table's file",
       [](const fs::path& dir) { return (dir / "first" / "t.txd").string(); },
       [&](const fs::path& dir) { repoint(dir / "first" / "t.txd", dir / "second" / "t.txd"); }, "first", "second"},
      {"a folder moved, a new one made in its place and the link pointed at the moved one",
       [](const fs::path& dir) {
         fs::create_directory_symlink(dir / "first", dir / "study");
         return (dir / "study" / "t.txd").string();
       },
       [&](const fs::path& dir) {
         fs::rename(dir / "first", dir / "moved");
         fs::rename(dir / "second", dir / "first");
         repoint(dir / "study", dir / "moved");
       },
       "first", "first"},
      {"a parent folder after a link (..) pointed elsewhere",
       [](const fs::path& dir) {
         fs::create_directory_symlink(dir / "first" / "inner", dir / "deep");
         return (dir / "deep" / ".." / "t.txd").string();
       },
       [&](const fs::path& dir) { repoint(dir / "deep", dir / "second" / "inner"); }, "first", "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    std::map<std::string, std::pair<uint64_t, ZdFileIdentity>> tables;
    std::set<uint64_t> marks{0};
    for (const char* folder : {"first", "second"}) {
      fs::create_directories(dir / folder / "inner");
      const std::string data = (dir / folder / "t.txd").string();
      WriteFile(data, folder);
      const uint64_t mark = ZdMoveCommitMark(data.c_str());
      ASSERT_TRUE(marks.insert(mark).second);
      tables[folder] = {mark, ZdIdentityOf(data.c_str())};
    }
    const std::string name = c.name(dir);
    const ZdFileStamp before = ZdTableStampOf(name.c_str());
    EXPECT_EQ(before.mark, tables[c.before].first);
    EXPECT_EQ(ZdCommitMarkOf(name.c_str()), tables[c.before].first);
    EXPECT_TRUE(before.Identity().IsSameFile(tables[c.before].second));
    c.act(dir);
    const ZdFileStamp after = ZdTableStampOf(name.c_str());
    EXPECT_EQ(after.mark, tables[c.after].first) << "not the mark beside the file the name leads to now";
    EXPECT_EQ(ZdCommitMarkOf(name.c_str()), tables[c.after].first);
    EXPECT_TRUE(after.Identity().IsSameFile(tables[c.after].second));
  }
}

// The tests' seam: stamps and identities keep times as a file system of that grain would, with no time of
// making, until it is set back.
TEST(ZdFileIdentityTest, TheTimeGrainSeamCutsStampsTimesAndTheirTimeOfMaking) {
  testsupport::TempDir dir;
  const std::string path = dir.file("data.txt");
  WriteFile(path, "bytes");
  const ZdFileStamp fine = ZdStampOf(path.c_str());
  for (const int64_t grain : {int64_t{1000000000}, int64_t{10000000}, int64_t{4000000}}) {
    ZdSetFileTimeGrain(grain);
    const ZdFileStamp coarse = ZdStampOf(path.c_str());
    ZdSetFileTimeGrain(0);
    EXPECT_EQ(coarse.modified, fine.modified - fine.modified % grain);
    EXPECT_EQ(coarse.changed, fine.changed - fine.changed % grain);
    EXPECT_EQ(coarse.birth, 0);
    EXPECT_TRUE(coarse.Identity().IsSameFile(fine.Identity()));
  }
  EXPECT_EQ(ZdStampOf(path.c_str()), fine);
}

}  // namespace
