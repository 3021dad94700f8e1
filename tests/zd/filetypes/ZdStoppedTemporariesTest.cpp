// A file replaced safely (a table's structure written anew, a gzip table written anew, an INI file saved, a
// file copied over another) is written to a temporary beside it first. A writer killed before it renamed its
// temporary leaves it behind; the next writer of the same file removes it, on every file type, and only it: a
// temporary whose writer is alive, and every other name (a person's ".<name>.backup" among them), stay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdString.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

// A writer of its own process that makes the temporary of a safe replacement of target and then stops:
// killed at once, or (alive) holding it until the parent closes the pipe.
class TemporaryWriter {
public:
  TemporaryWriter(const std::string& target, bool alive) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      ZdString name;
      ZdIOInterface::CreateReplacement(name, target.c_str());
      const std::string made = name.GetCString();
      if (::write(ready[1], made.data(), made.size()) < 0) ::_exit(2);
      ::close(ready[1]);
      if (!alive) ::raise(SIGKILL);
      char byte;
      while (::read(hold[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(ready[0], buffer, sizeof buffer)) > 0) temporary_.append(buffer, static_cast<size_t>(got));
    ::close(ready[0]);
    if (!alive) Stop();
  }
  ~TemporaryWriter() { Stop(); }
  // Lets an alive writer go and waits for its end.
  void Stop() {
    if (hold_ != -1) ::close(hold_);
    hold_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& Temporary() const { return temporary_; }

private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string temporary_;
};

class ZdStoppedTemporariesTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  testsupport::TempDir dir;
};

TEST_F(ZdStoppedTemporariesTest, TheNextWriterRemovesWhatAStoppedWriterLeftAndNothingElse) {
  struct Replacement {
    std::string name;
    std::string target;                  // the file replaced
    std::function<void()> replace;       // the next writer's replacement of it
  };
  std::vector<Replacement> replacements;
  for (const Kind& kind : AllKinds()) {
    const std::string path = MakeTable(kind, dir.path().string(), "t", {"alpha", "beta"});
    const std::string structure = path.substr(0, path.rfind('.')) + ".zds";
    replacements.push_back({std::string("the structure of a ") + kind.name + " table", structure, [kind, path] {
                              std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
                              file->WriteStructure(nullptr);
                              EXPECT_EQ(ReadNames(*file), (Names{"alpha", "beta"}));
                              file->Close();
                            }});
    if (!kind.addsToOld) {
      // A table written anew from its start: the new one goes beside the old one until its first commit.
      replacements.push_back({std::string("a ") + kind.name + " table written anew", path, [kind, path] {
                                std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
                                ZdTransaction* transaction = file->BeginTransaction(true);
                                AppendNames(*file, transaction, {"gamma"});
                                file->EndTransaction(transaction);
                                file->Close();
                                std::unique_ptr<ZdFile> read = Open(kind, path, ZDIO_OPEN_READ);
                                EXPECT_EQ(ReadNames(*read), (Names{"gamma"}));
                                read->Close();
                              }});
    }
  }
  const std::string copied = dir.file("copied.txt");
  testsupport::WriteFile(dir.file("source.txt"), "source");
  testsupport::WriteFile(copied, "old");
  replacements.push_back({"a file copied over another", copied, [&] {
                            ZdIOInterface::Copy(copied.c_str(), dir.file("source.txt").c_str(), nullptr);
                            EXPECT_EQ(testsupport::ReadFile(copied), "source");
                          }});
  const std::string settings = dir.file("study.ini");
  testsupport::WriteFile(settings, "[Study]\r\nName=old\r\n");
  replacements.push_back({"an INI file saved", settings, [&] {
                            ZdIniFile ini(settings.c_str(), true, false, ZDIO_OPEN_READ);
                            ini.GetSection("Study")->SetString("Name", "new");
                            ini.Write(true, ZDIO_OPEN_READ);
                            EXPECT_EQ(testsupport::ReadFile(settings), "[Study]\r\nName=new\r\n\r\n");
                          }});

  for (const Replacement& r : replacements) {
    SCOPED_TRACE(r.name);
    const std::string folder = fs::path(r.target).parent_path().string();
    const std::string base = fs::path(r.target).filename().string();
    // Names that are not temporaries of this file: kept whatever happens. A person's own files beside it
    // (a backup, the version before, a numbered copy), a name as the library's temporaries were named before,
    // and the names of other files' temporaries.
    const std::vector<std::string> others = {
        folder + "/." + base + ".backup", folder + "/." + base + ".before", folder + "/." + base + ".copy01",
        folder + "/." + base + ".ABC123", folder + "/." + base + ".bak",    folder + "/." + base + ".ABC12",
        folder + "/." + base + ".~zd-ABC12", folder + "/.other" + base + ".~zd-ABC123",
        folder + "/" + base + ".~zd-ABC123"};
    for (const std::string& other : others) testsupport::WriteFile(other, "mine");

    // (The killed writer comes second: a writer that makes a temporary removes stopped ones first.)
    TemporaryWriter alive(r.target, true);
    TemporaryWriter killed(r.target, false);
    ASSERT_TRUE(fs::exists(killed.Temporary()));
    ASSERT_TRUE(fs::exists(alive.Temporary()));
    EXPECT_EQ(fs::path(killed.Temporary()).filename().string().rfind("." + base + ".", 0), 0u);

    r.replace();
    EXPECT_FALSE(fs::exists(killed.Temporary())) << killed.Temporary();
    EXPECT_TRUE(fs::exists(alive.Temporary())) << alive.Temporary();
    for (const std::string& other : others) EXPECT_EQ(testsupport::ReadFile(other), "mine") << other;

    // Once its writer has stopped, the next replacement removes the other one too, and leaves none of its own.
    alive.Stop();
    r.replace();
    EXPECT_FALSE(fs::exists(alive.Temporary())) << alive.Temporary();
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string path = entry.path().string();
      if (entry.path().filename().string().rfind("." + base + ".", 0) != 0) continue;
      EXPECT_NE(std::find(others.begin(), others.end(), path), others.end()) << path;
    }
    for (const std::string& other : others) EXPECT_EQ(testsupport::ReadFile(other), "mine") << other;
    for (const std::string& other : others) fs::remove(other);
  }
}

}  // namespace
