/*
 * Checks that a snapshot, whether taken from a file on disk or built from the bytes just written,
 * reports a difference exactly when the file's contents or presence change. It also checks how a
 * snapshot of a missing file behaves, and when ZdFileWritable grants or refuses write access.
 */
#include "ZdFileSnapshot.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
void Write(const std::string& path, const std::string& text) { testsupport::WriteFile(path, text); }

TEST(ZdFileSnapshot, TellsAChangedReplacedOrRemovedFileFromAnUntouchedOne) {
  struct Case {
    const char* name;
    void (*change)(const std::string& path);
    bool differs;
  };
  // Each case changes the file after the snapshots are taken. Rewriting identical bytes must not
  // count as a change. A same-length edit, growth, removal, or replacement through rename must
  // each count as one.
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, false},
      {"same bytes written again", [](const std::string& p) { Write(p, "Food ID,Energy\n1,60\n"); }, false},
      {"one byte changed, same length", [](const std::string& p) { Write(p, "Food ID,Energy\n1,61\n"); }, true},
      {"grown", [](const std::string& p) { Write(p, "Food ID,Energy\n1,60\n2,70\n"); }, true},
      {"removed", [](const std::string& p) { ::unlink(p.c_str()); }, true},
      {"replaced by another file through a rename",
       [](const std::string& p) {
         Write(p + ".new", "Food ID,Energy\n4,10\n");
         ::rename((p + ".new").c_str(), p.c_str());
       },
       true},
  };
  TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file("db.csv");
    Write(path, "Food ID,Energy\n1,60\n");
    // Both snapshots must agree: one is read from disk, the other is built from the 20 bytes that
    // were just written.
    ZdFileSnapshot read = ZdFileSnapshot::Take(path.c_str());
    ZdFileSnapshot written = ZdFileSnapshot::OfBytes("Food ID,Energy\n1,60\n", 20);
    c.change(path);
    EXPECT_EQ(read.Differs(path.c_str()), c.differs);
    EXPECT_EQ(written.Differs(path.c_str()), c.differs);
  }
}

TEST(ZdFileSnapshot, AFileThatWasNotThereDiffersOnceSomeoneMakesIt) {
  TempDir folder;
  const std::string path = folder.file("new.qdd");
  // A snapshot of a missing file counts as taken but not existing, and it matches for as long as
  // the file stays absent.
  ZdFileSnapshot none = ZdFileSnapshot::Take(path.c_str());
  EXPECT_TRUE(none.Taken());
  EXPECT_FALSE(none.Exists());
  EXPECT_FALSE(none.Differs(path.c_str()));
  Write(path, "[Questionnaire]\n");
  EXPECT_TRUE(none.Differs(path.c_str()));
  // A default-constructed snapshot differs from any file that exists.
  EXPECT_TRUE(ZdFileSnapshot().Differs(path.c_str()));
}

TEST(ZdFileSnapshot, AReadOnlyFileOrFolderIsNotWritable) {
  TempDir folder;
  const std::string path = folder.file("db.csv");
  Write(path, "x\n");
  EXPECT_TRUE(ZdFileWritable(path.c_str()));
  ::chmod(path.c_str(), 0444);
  EXPECT_FALSE(ZdFileWritable(path.c_str()));
  // A missing file in a writable folder counts as writable.
  EXPECT_TRUE(ZdFileWritable(folder.file("other.csv").c_str()));
  // root may make a file in any folder; anyone else is refused one in a read-only folder.
  if (::geteuid() != 0) {
    ::chmod(folder.path().c_str(), 0555);
    EXPECT_FALSE(ZdFileWritable(folder.file("other.csv").c_str()));
    ::chmod(folder.path().c_str(), 0755);
  }
}

}  // namespace
