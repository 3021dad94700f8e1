// File identities: the identity of the file an open stream holds compares with the identity of the file a
// name names, across what a person or another program does to the name meanwhile.
#include "ZdFileIdentity.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>
#include <functional>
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

}  // namespace
