// The outputs of an analysis run under their temporary names: what the engine, the dictionary dump and the
// respondent reports write there, put in place whole or not at all; a run killed part way leaves the
// earlier outputs as they were, and the next run removes what it left.
#include "quRunOutputs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "OtherAccount.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdPlatform.h"
#include "ZdIniFile.h"
#include "ZdKillAtWrite.h"
#include "SaveRace.h"
#include "ChildChecks.h"
#include "ZdLibrary.h"
#include "orvProgress.h"
#include "orvUtil.h"
#include "orvquestionnaire.h"
#include "quDumpDictionary.h"
#include "quMainChecks.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;

// The files of a folder under a run's temporary names.
std::vector<std::string> RunFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".quenda-run.", 0) == 0) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A progress sink that counts the steps of a run and notes the step at which the data file's records
// begin; given a step, its process ends there, as a killed one does.
class StepProgress : public orvProgressSink {
public:
  explicit StepProgress(int dieAt = 0) : dieAt_(dieAt) {}
  void SetRange(int64_t, int64_t) override {}
  void SetPosition(int64_t position) override { position_ = position; }
  int64_t GetPosition() const override { return position_; }
  void SetStatusText(const char* text) override {
    if (std::string(text) == "Analyzing questionnaire data, please wait...") recordsFrom = steps;
  }
  bool IsRunning() const override { return true; }
  void ProcessMessages() override {
    if (++steps == dieAt_) _exit(0);
  }
  int steps = 0;
  int recordsFrom = 0;

private:
  int dieAt_;
  int64_t position_ = 0;
};

// An output the run cannot create: the case set up in the folder of the outputs (holding the earlier
// outputs) and in another folder, which names the output that fails.
struct CreateFailure {
  const char* label;
  std::function<const char*(const fs::path& outputs, const fs::path& other)> prepare;
  const char* reason;
};

// Makes an output a link to target, in place of its earlier file.
void LinkInstead(const fs::path& output, const fs::path& target) {
  fs::remove(output);
  fs::create_symlink(target, output);
}

// Runs body in a forked child as another account (the unprivileged "nobody", 65534) under the usual umask
// 022, with its own settings folder, and waits for it; a check that fails in the child, or a body that
// raises, fails the test.
void AsAnotherAccount(const std::string& configHome, const std::function<void()>& body) {
  testsupport::RunInDyingChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(testsupport::kOtherAccount) != 0 ||
        ::setuid(testsupport::kOtherAccount) != 0) {
      ADD_FAILURE() << "the child could not become another account";
      return;
    }
    ::umask(022);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    body();
  });
}

class RunOutputsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
    for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
      fs::copy_file(examples / name, dir.path() / name);
  }
  std::string Path(const char* name) const { return dir.file(name); }

  // The outputs of the example with every option, under their temporary names.
  quRunOutputs Outputs() const {
    return quRunOutputs(Path("example.results.txt"), Path("example.detail.txt"), Path("example.report.txt"), true);
  }
  // The engine and the dump write what they write for the outputs (the reports are not the engine's: a
  // text stands in for them).
  void Run(quRunOutputs& outputs, orvProgressSink* progress = nullptr) const {
    int read = 0, analysed = 0;
    {
      TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(),
                         outputs.Written(quRunOutputs::kResults).c_str(),
                         outputs.Written(quRunOutputs::kDetail).c_str(), Path("recommend.ini").c_str(),
                         Path("foods.csv").c_str(), true, progress,
                         outputs.Written(quRunOutputs::kExclusions).c_str());
      run.ProcessFile(read, analysed, progress);
    }
    TDumpDictionary dump(Path("example.detail.txt").c_str(), Path("example.dat").c_str(), Path("example.qdd").c_str(),
                         Path("foods.csv").c_str());
    dump.LoadFile(outputs.Written(quRunOutputs::kDictionary).c_str());
    testsupport::WriteFile(outputs.Written(quRunOutputs::kReport), "reports");
  }

  // A run that fails as the program handles its failure: what the person is shown, message and call path.
  std::string Failure(quRunOutputs& outputs) const {
    try {
      Run(outputs);
    } catch (ZdException& e) {
      outputs.NameTargets(e);
      return std::string(e.GetErrorMessage()) + "\n" + e.GetCallpath();
    }
    ADD_FAILURE() << "the run completed";
    return "";
  }

  // The failure of a run that cannot create an output names the file the person chose, with the system's
  // reason, and leaves neither a file of the run nor a change to the earlier outputs.
  void ExpectNamedAndNothingLeft(const CreateFailure& c) {
    SCOPED_TRACE(c.label);
    testsupport::TempDir other;
    const fs::path folder = dir.path();
    for (const std::string& name : outputs_) testsupport::WriteFile(Path(name.c_str()), "earlier");
    const std::string failing = Path(c.prepare(folder, other.path()));
    std::string shown;
    try {
      quRunOutputs outputs = Outputs();
      shown = Failure(outputs);
    } catch (ZdException& e) {
      // Refused before the run: no run file can be made where the results go.
      shown = std::string(e.GetErrorMessage()) + "\n" + e.GetCallpath();
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(other.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "Error in opening file '" + failing + "'.  " + c.reason);
    EXPECT_EQ(shown.find(".quenda-run."), std::string::npos) << shown;
    EXPECT_EQ(RunFiles(folder), std::vector<std::string>{});
    EXPECT_EQ(RunFiles(other.path()), std::vector<std::string>{});
    for (const std::string& name : outputs_) {
      const fs::path output = folder / name;
      if (fs::exists(output)) {
        EXPECT_EQ(testsupport::ReadFile(output.string()), "earlier") << name;
      }
      fs::remove(output);
    }
  }

  // Every output's bytes, by the order of the kinds.
  std::vector<std::string> Contents() const {
    std::vector<std::string> now;
    for (const std::string& name : outputs_)
      now.push_back(fs::exists(Path(name.c_str())) ? testsupport::ReadFile(Path(name.c_str())) : "<none>");
    return now;
  }
  // Every output holds its own earlier text.
  std::vector<std::string> WriteEarlier() const {
    std::vector<std::string> earlier;
    for (const std::string& name : outputs_) {
      earlier.push_back("earlier " + name);
      testsupport::WriteFile(Path(name.c_str()), earlier.back());
    }
    return earlier;
  }
  // The new run's outputs, written by the engine, the dump and the report's stand-in, by kind.
  std::vector<std::string> NewRun() const {
    std::vector<std::string> written;
    quRunOutputs outputs = Outputs();
    Run(outputs);
    for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
      written.push_back(testsupport::ReadFile(outputs.Written(static_cast<quRunOutputs::Kind>(kind))));
    return written;
  }
  // A run whose outputs are the files of the folder written (by the outputs' names), killed at its killAt-th
  // write while it puts them in place (the copies count no write).
  testsupport::KilledRun KilledCommit(int killAt, const fs::path& written) const {
    return testsupport::RunKilledAtWrite(killAt, [&] {
      quRunOutputs outputs = Outputs();
      for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
        fs::copy_file(written / outputs_[static_cast<size_t>(kind)],
                      outputs.Written(static_cast<quRunOutputs::Kind>(kind)));
      outputs.Commit();
    });
  }
  // The new run's outputs, kept in the folder by the outputs' names.
  std::vector<std::string> KeepNewRun(const fs::path& folder) const {
    const std::vector<std::string> written = NewRun();
    for (size_t kind = 0; kind < written.size(); ++kind)
      testsupport::WriteFile((folder / outputs_[kind]).string(), written[kind]);
    return written;
  }
  // What is left of runs not finished: the run file beside the results, the notes of this account.
  std::vector<std::string> Journals() const {
    std::vector<std::string> names;
    if (fs::exists(quRunOutputs::RunFileName(Path("example.results.txt"))))
      names.push_back(quRunOutputs::RunFileName(Path("example.results.txt")));
    if (fs::exists(quRunOutputs::JournalFolder()))
      for (const auto& entry : fs::directory_iterator(quRunOutputs::JournalFolder()))
        names.push_back(entry.path().filename().string());
    return names;
  }
  // Whether the run file holds a whole journal: a run killed after it was written is finished by the
  // journal's steps.
  bool JournalWritten() const {
    const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
    return fs::exists(runFile) && testsupport::ReadFile(runFile).find("\nend ") != std::string::npos;
  }

  testsupport::ScopedConfigHome config;
  testsupport::TempDir dir;
  const std::vector<std::string> outputs_{"example.results.txt", "example.detail.txt", "example.detail.dic",
                                          "example.report.txt", "example.exclusions.txt"};
};

TEST_F(RunOutputsTest, NamesEveryOutputBesideItsFileAsTheEngineAndTheDumpNameThem) {
  {
  const quRunOutputs outputs = Outputs();
  const struct {
    quRunOutputs::Kind kind;
    const char* target;
  } kinds[] = {{quRunOutputs::kResults, "example.results.txt"},
               {quRunOutputs::kDetail, "example.detail.txt"},
               {quRunOutputs::kDictionary, "example.detail.dic"},
               {quRunOutputs::kReport, "example.report.txt"},
               {quRunOutputs::kExclusions, "example.exclusions.txt"}};
  for (const auto& k : kinds) {
    EXPECT_EQ(outputs.Target(k.kind), Path(k.target));
    EXPECT_EQ(outputs.Written(k.kind), Path((std::string(".quenda-run.") + k.target).c_str()));
  }
  }
  // Outputs not wanted have no names.
  const quRunOutputs results(Path("example.results.txt"), "", "", false);
  for (quRunOutputs::Kind kind : {quRunOutputs::kDetail, quRunOutputs::kDictionary, quRunOutputs::kReport,
                                  quRunOutputs::kExclusions}) {
    EXPECT_EQ(results.Written(kind), "");
    EXPECT_EQ(results.Target(kind), "");
  }
}

TEST_F(RunOutputsTest, ACompleteRunReplacesTheEarlierOutputsAndDropsWhatHoldsNothing) {
  const struct Case {
    const char* label;
    std::vector<quRunOutputs::Kind> dropped;
    std::vector<std::string> gone;
  } cases[] = {
      {"everything kept", {}, {}},
      {"a detail file without lines", {quRunOutputs::kDetail}, {"example.detail.txt"}},
      {"no record analysed",
       {quRunOutputs::kResults, quRunOutputs::kDetail, quRunOutputs::kDictionary, quRunOutputs::kReport},
       {"example.results.txt", "example.detail.txt", "example.detail.dic", "example.report.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& name : outputs_) testsupport::WriteFile(Path(name.c_str()), "earlier");
    std::vector<std::string> written;
    {
      quRunOutputs outputs = Outputs();
      Run(outputs);
      for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
        written.push_back(testsupport::ReadFile(outputs.Written(static_cast<quRunOutputs::Kind>(kind))));
      // Until the run is put in place, the earlier outputs are what they were.
      for (const std::string& name : outputs_) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), "earlier") << name;
      outputs.Commit(c.dropped);
    }
    for (int kind = 0; kind < quRunOutputs::kKinds; ++kind) {
      const std::string& name = outputs_[static_cast<size_t>(kind)];
      const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
      EXPECT_EQ(fs::exists(Path(name.c_str())), !gone) << name;
      if (!gone) {
        EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), written[static_cast<size_t>(kind)]) << name;
      }
    }
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    // The dump put in place names the detail file beside it, not the name it was written under.
    if (fs::exists(Path("example.detail.dic"))) {
      ZdIniFile dump(Path("example.detail.dic").c_str(), true, false, 0x301);
      EXPECT_STREQ(dump.GetSection("Description")->GetString("Detailed Analysis File", ""),
                   Path("example.detail.txt").c_str());
    }
  }
}

TEST_F(RunOutputsTest, ARunNotPutInPlaceLeavesTheEarlierOutputsAndNoFileOfItsOwn) {
  for (const std::string& name : outputs_) testsupport::WriteFile(Path(name.c_str()), "earlier");
  {
    quRunOutputs outputs = Outputs();
    Run(outputs);
    // The five outputs and the run file that holds the results file.
    ASSERT_EQ(RunFiles(dir.path()).size(), 6u);
  }
  for (const std::string& name : outputs_) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), "earlier") << name;
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(RunOutputsTest, AKilledRunLeavesTheEarlierOutputsAndTheNextRunRemovesWhatItLeft) {
  // Killed at a few records of the data file, the first, one half way and the last.
  StepProgress counted;
  {
    quRunOutputs outputs = Outputs();
    Run(outputs, &counted);
  }
  ASSERT_GT(counted.recordsFrom, 0);
  for (const int record : {1, 25, 50}) {
    const int steps = counted.recordsFrom + record;
    SCOPED_TRACE(record);
    for (const std::string& name : outputs_) testsupport::WriteFile(Path(name.c_str()), "earlier");
    testsupport::RunInDyingChild([&] {
      quRunOutputs outputs = Outputs();
      StepProgress dying(steps);
      Run(outputs, &dying);
      ADD_FAILURE() << "the run reached its end";
    });
    for (const std::string& name : outputs_) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), "earlier") << name;
    // The killed run's results lie under their temporary name only, and short of the whole.
    const std::vector<std::string> left = RunFiles(dir.path());
    ASSERT_NE(std::find(left.begin(), left.end(), ".quenda-run.example.results.txt"), left.end());

    // The next run of these outputs starts by removing them, and completes.
    {
      quRunOutputs outputs = Outputs();
      EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{".quenda-run.example.results.txt.run"});
      Run(outputs);
      outputs.Commit();
    }
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    testsupport::TempDir alone;
    int read = 0, analysed = 0;
    {
      TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(), alone.file("a.results.txt").c_str(),
                         "", Path("recommend.ini").c_str(), Path("foods.csv").c_str(), false, nullptr);
      run.ProcessFile(read, analysed, nullptr);
    }
    EXPECT_EQ(testsupport::ReadFile(Path("example.results.txt")), testsupport::ReadFile(alone.file("a.results.txt")));
  }
}

// A run with every output checked is killed once all of them are written, before they are put in place;
// the next run writes the results only (the boxes were unchecked meanwhile). It removes everything the killed
// run left, beside the outputs and beside the file a link leads to, and keeps every file of a person's that
// only looks alike, and the leftovers of another study.
TEST_F(RunOutputsTest, TheNextRunRemovesWhatAKilledRunLeftOfOutputsItDoesNotWrite) {
  testsupport::TempDir shared;
  testsupport::WriteFile(shared.file("study.detail.txt"), "earlier");
  fs::create_symlink(shared.file("study.detail.txt"), Path("example.detail.txt"));
  testsupport::RunInDyingChild([&] {
    quRunOutputs outputs = Outputs();
    Run(outputs);
    _exit(0);
  });
  ASSERT_EQ(RunFiles(dir.path()), (std::vector<std::string>{".quenda-run.example.detail.dic",
                                                            ".quenda-run.example.exclusions.txt",
                                                            ".quenda-run.example.report.txt",
                                                            ".quenda-run.example.results.txt",
                                                            ".quenda-run.example.results.txt.run"}));
  ASSERT_EQ(RunFiles(shared.path()), std::vector<std::string>{".quenda-run.study.detail.txt"});

  const std::vector<std::string> persons = {".quenda-run.example.results.txt.bak", ".quenda-run.notes.txt",
                                            ".quenda-run.other.results.txt"};
  for (const std::string& name : persons) testsupport::WriteFile(Path(name.c_str()), "a person's");
  // Beside the linked detail file, the name of the link's own file is not the run's.
  testsupport::WriteFile(shared.file(".quenda-run.example.detail.txt"), "a person's");
  {
    const quRunOutputs next(Path("example.results.txt"), "", "", false);
    std::vector<std::string> held = persons;
    held.push_back(".quenda-run.example.results.txt.run");
    std::sort(held.begin(), held.end());
    EXPECT_EQ(RunFiles(dir.path()), held);
    EXPECT_EQ(RunFiles(shared.path()), std::vector<std::string>{".quenda-run.example.detail.txt"});
  }
  EXPECT_EQ(RunFiles(dir.path()), persons);
  for (const std::string& name : persons) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), "a person's") << name;
  EXPECT_EQ(testsupport::ReadFile(shared.file("study.detail.txt")), "earlier");
}

// A run killed at each write while it puts its outputs in place (the journal, each rename and removal),
// then finished by the next run of its results file, run by another account (another config folder), or
// by the program's next start: the five outputs are all the earlier run's or all the new run's, never some
// of each, and no journal is left.
TEST_F(RunOutputsTest, ARunKilledWhileItPutsItsOutputsInPlaceIsFinishedWholeByTheNextRunOrStart) {
  testsupport::TempDir kept;
  const std::vector<std::string> written = KeepNewRun(kept.path());
  // Kills at odd writes are finished by another account's next run of the results file, at even ones by
  // the next start.
  const std::function<std::string()> ways[] = {
      [] { return quRunOutputs::FinishInterruptedRuns(); },
      [this] {
        const testsupport::ScopedConfigHome otherAccount;
        const quRunOutputs next(Path("example.results.txt"), "", "", false);
        return next.EarlierRunTold();
      },
  };
  bool sawNew = false, sawEarlier = false;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    const std::vector<std::string> earlier = WriteEarlier();
    const testsupport::KilledRun killed = KilledCommit(killAt, kept.path());
    if (killed == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace";
    ASSERT_NE(killed, testsupport::KilledRun::kFailed);
    EXPECT_EQ(ways[killAt % 2](), "");
    // This account's note of the run is dropped at its next start, whoever finished the run.
    EXPECT_EQ(quRunOutputs::FinishInterruptedRuns(), "");
    const std::vector<std::string> now = Contents();
    EXPECT_TRUE(now == earlier || now == written) << "the outputs come from two runs";
    sawNew = sawNew || now == written;
    sawEarlier = sawEarlier || now == earlier;
    EXPECT_EQ(Journals(), std::vector<std::string>{});
    if (killed == testsupport::KilledRun::kFinished) break;
  }
  // Kills fell before the journal and after it.
  EXPECT_TRUE(sawNew && sawEarlier);
  // What the results hold is the engine's results: the report's program reads them.
  EXPECT_EQ(testsupport::ReadFile(Path("example.results.txt")), written[quRunOutputs::kResults]);
}

// A journal is trusted only for the files it names, new and replaced: when a new file it names is missing
// or changed since (another hand, a later run's cleanup), or an output it has yet to replace was changed or
// replaced since, nothing more is put in place and the person is told what is so; a journal cut short or
// damaged before a step was taken leaves every earlier output; a journal a live run holds is left to it.
TEST_F(RunOutputsTest, AJournalIsTrustedOnlyForTheFilesItNames) {
  testsupport::TempDir kept;
  const std::vector<std::string> written = KeepNewRun(kept.path());
  // The first kill after the journal was written: no output is in place yet.
  const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
  int journalAt = 0;
  for (int killAt = 1; journalAt == 0; ++killAt) {
    WriteEarlier();
    const testsupport::KilledRun killed = KilledCommit(killAt, kept.path());
    if (killed == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace";
    ASSERT_EQ(killed, testsupport::KilledRun::kKilled) << "no kill left a journal";
    if (JournalWritten()) journalAt = killAt;
    quRunOutputs::FinishInterruptedRuns();
  }
  const std::string detailWritten = quRunOutputs::TemporaryName(Path("example.detail.txt"));
  const std::string stopped = "The analysis run of " + Path("example.results.txt") +
                              " was stopped while it put its output files in place, and they could not all be put "
                              "in place:\n\n    ";
  const std::string noneReplaced =
      "\n\nNo output file was replaced by that run: each is as it was before it, or as it was changed since.  Run "
      "the analysis again.";
  const struct Case {
    const char* label;
    std::function<void()> spoil;
    std::string told;
    // The output a person changed after the run was killed: it keeps the change.
    const char* changed;
    bool journalStays;
  } cases[] = {
      {"a new file changed", [&] { testsupport::WriteFile(detailWritten, "changed by another hand"); },
       stopped + Path("example.detail.txt") + "  (its new file is missing or changed)" + noneReplaced, nullptr,
       false},
      {"a new file removed", [&] { fs::remove(detailWritten); },
       stopped + Path("example.detail.txt") + "  (its new file is missing or changed)" + noneReplaced, nullptr,
       false},
      {"an output edited by hand", [&] { testsupport::WriteFile(Path("example.report.txt"), "edited by hand"); },
       stopped + Path("example.report.txt") + "  (changed since that run was stopped: left as it is)" + noneReplaced,
       "example.report.txt", false},
      {"an output replaced by another file",
       [&] {
         testsupport::WriteFile(Path("other.txt"), "edited by hand");
         fs::rename(Path("other.txt"), Path("example.exclusions.txt"));
       },
       stopped + Path("example.exclusions.txt") + "  (changed since that run was stopped: left as it is)" +
           noneReplaced,
       "example.exclusions.txt", false},
      {"the journal damaged",
       [&] {
         std::string bytes = testsupport::ReadFile(runFile);
         bytes[bytes.size() - 30] ^= 1;
         testsupport::WriteFile(runFile, bytes);
       },
       "", nullptr, false},
      {"the journal held by a live run", nullptr, "", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> earlier = WriteEarlier();
    ASSERT_EQ(KilledCommit(journalAt, kept.path()), testsupport::KilledRun::kKilled);
    ASSERT_TRUE(JournalWritten());
    if (c.spoil) c.spoil();
    if (c.changed) earlier[static_cast<size_t>(std::find(outputs_.begin(), outputs_.end(), c.changed) -
                                               outputs_.begin())] = "edited by hand";
    int held = -1;
    if (c.journalStays) {
      held = ZdPlatform::OpenFile(runFile.c_str(), O_RDWR, 0);
      ASSERT_EQ(ZdPlatform::LockRange(held, true, 0, 0, false), ZdPlatform::LockResult::Granted);
    }
    EXPECT_EQ(quRunOutputs::FinishInterruptedRuns(), c.told);
    EXPECT_EQ(fs::exists(runFile), c.journalStays);
    EXPECT_EQ(Contents(), earlier);
    ZdPlatform::CloseFile(held);
    // Once the live run is gone, its journal is finished.
    if (c.journalStays) {
      EXPECT_EQ(quRunOutputs::FinishEarlierRun(Path("example.results.txt")), "");
      EXPECT_EQ(Contents(), written);
    } else {
      EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    }
  }
}

// A run killed at each write while it puts its outputs in place; then a person edits an output the run had
// yet to replace. The next start keeps the edit, and tells of it once the journal was written (some
// outputs may then be the killed run's); before that, every other output is the earlier run's.
TEST_F(RunOutputsTest, AnOutputEditedAfterAKilledRunKeepsTheEditAndIsNamed) {
  testsupport::TempDir kept;
  const std::vector<std::string> written = KeepNewRun(kept.path());
  int told = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    std::vector<std::string> earlier = WriteEarlier();
    const testsupport::KilledRun killed = KilledCommit(killAt, kept.path());
    if (killed == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace";
    ASSERT_NE(killed, testsupport::KilledRun::kFailed);
    if (killed == testsupport::KilledRun::kFinished) break;
    // The last output the run had yet to replace is edited.
    std::vector<std::string> now = Contents();
    size_t edited = outputs_.size();
    for (size_t kind = 0; kind < outputs_.size(); ++kind)
      if (now[kind] == earlier[kind]) edited = kind;
    if (edited == outputs_.size()) continue;
    const bool journal = JournalWritten();
    testsupport::WriteFile(Path(outputs_[edited].c_str()), "edited by hand");
    const std::string shown = quRunOutputs::FinishInterruptedRuns();
    now = Contents();
    EXPECT_EQ(now[edited], "edited by hand");
    EXPECT_EQ(shown.find(Path(outputs_[edited].c_str()) + "  (changed since that run was stopped: left as it is)") !=
                  std::string::npos,
              journal)
        << shown;
    if (journal) ++told;
    for (size_t kind = 0; kind < outputs_.size(); ++kind)
      if (kind != edited) {
        EXPECT_TRUE(now[kind] == earlier[kind] || (journal && now[kind] == written[kind])) << outputs_[kind];
        // What the box says of each output is so.
        if (journal && now[kind] == written[kind]) {
          EXPECT_NE(shown.find("These output files come from that run:"), std::string::npos) << shown;
        }
      }
    EXPECT_EQ(Journals(), std::vector<std::string>{});
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  }
  EXPECT_GT(told, 0);
}

// Two runs of one results file at nearly the same moment, as two processes (two windows, two accounts):
// one holds the results file and puts its whole set in place; the other is refused naming it. Neither
// takes the other's files for its own, and no set is mixed.
TEST_F(RunOutputsTest, TwoRunsOfOneResultsFileNeverMixTheirOutputs) {
  const auto setOf = [this](int who) {
    std::vector<std::string> set;
    for (const std::string& name : outputs_) set.push_back("run " + std::to_string(who) + " " + name);
    return set;
  };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    WriteEarlier();
    const std::array<char, 2> outcomes =
        testsupport::RaceTwoSaves(seed, 3000, [&](int who, const std::function<void()>& ready) -> char {
          ready();
          try {
            quRunOutputs outputs = Outputs();
            for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
              testsupport::WriteFile(outputs.Written(static_cast<quRunOutputs::Kind>(kind)),
                                     setOf(who)[static_cast<size_t>(kind)]);
            const timespec pause{0, 2000000};
            ::nanosleep(&pause, nullptr);
            outputs.Commit();
            // "Analysis Complete" is said over this run's own set.
            return Contents() == setOf(who) ? 'C' : 'X';
          } catch (orvException& e) {
            // Refused, naming the results file and the other run. The other run names itself just after it
            // takes the results file; one that a busy machine kept from it longer than the refused run waits
            // for that is told of without its name ('U').
            const std::string message = e.GetErrorMessage();
            if (std::string(e.GetTitle()) != "Analysis Run In Progress" ||
                message.find(Path("example.results.txt")) == std::string::npos)
              return 'O';
            if (message.find("Another analysis run (process ") == 0) return 'R';
            return message.find("Another analysis run is writing") == 0 ? 'U' : 'O';
          } catch (...) {
            return 'O';
          }
        });
    const auto refused = [](char outcome) { return outcome == 'R' || outcome == 'U'; };
    for (const char outcome : outcomes) EXPECT_TRUE(outcome == 'C' || refused(outcome)) << outcome;
    const std::vector<std::string> now = Contents();
    EXPECT_TRUE(now == setOf(0) || now == setOf(1)) << "a mixed or missing set";
    if (refused(outcomes[0])) {
      EXPECT_EQ(now, setOf(1));
    }
    if (refused(outcomes[1])) {
      EXPECT_EQ(now, setOf(0));
    }
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Journals(), std::vector<std::string>{});
  }
}

// A file of someone's under a name the run writes (an input named like a run's temporary file, the run
// file's name, a link) is no leftover of a run: it is refused as in the way, named, and kept. Under a name
// of an output the run does not write now, it is kept and the run goes on.
TEST_F(RunOutputsTest, AFileOfSomeonesUnderARunsNameIsRefusedAndKept) {
  const struct Case {
    const char* label;
    std::string name;
    std::string output;  // the output it is in the way of; empty: none the run writes
    bool link;
  } cases[] = {
      {"a data file named like the results' temporary file", quRunOutputs::TemporaryName(Path("example.results.txt")),
       Path("example.results.txt"), false},
      {"a file named like the dump's temporary file", quRunOutputs::TemporaryName(Path("example.detail.dic")),
       Path("example.detail.dic"), false},
      {"a link named like the report's temporary file", quRunOutputs::TemporaryName(Path("example.report.txt")),
       Path("example.report.txt"), true},
      {"a file named like the run file", quRunOutputs::RunFileName(Path("example.results.txt")),
       Path("example.results.txt"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.link) {
      testsupport::WriteFile(Path("notes.txt"), "a person's");
      fs::create_symlink(Path("notes.txt"), c.name);
    } else {
      testsupport::WriteFile(c.name, "a person's");
    }
    try {
      quRunOutputs outputs = Outputs();
      ADD_FAILURE() << "the run went on";
    } catch (orvException& e) {
      EXPECT_STREQ(e.GetTitle(), "File In The Way");
      EXPECT_EQ(std::string(e.GetErrorMessage()),
                "A file named\n\n    " + c.name + "\n\nis in the way of the output file\n\n    " + c.output +
                    "\n\nThe analysis writes under that name before it puts the file in place, and it removes only "
                    "files it wrote itself.  Remove or rename the file in the way.");
    }
    EXPECT_EQ(testsupport::ReadFile(c.name), "a person's");
    EXPECT_EQ(fs::is_symlink(c.name), c.link);
    fs::remove(c.name);
    fs::remove(Path("notes.txt"));
  }
  // Under the name of an output not written now: kept, and the run completes.
  const std::string detail = quRunOutputs::TemporaryName(Path("example.detail.txt"));
  testsupport::WriteFile(detail, "a person's");
  {
    quRunOutputs outputs(Path("example.results.txt"), "", "", false);
    testsupport::WriteFile(outputs.Written(quRunOutputs::kResults), "results");
    outputs.Commit();
  }
  EXPECT_EQ(testsupport::ReadFile(detail), "a person's");
  EXPECT_EQ(testsupport::ReadFile(Path("example.results.txt")), "results");
}

// A folder standing where an output is written before it is put in place is told as what it is.
TEST_F(RunOutputsTest, AFolderWhereAnOutputIsWrittenIsToldAsAFolderInTheWay) {
  for (const char* name : {"example.results.txt", "example.detail.dic"}) {
    SCOPED_TRACE(name);
    const std::string folder = quRunOutputs::TemporaryName(Path(name));
    fs::create_directory(folder);
    testsupport::WriteFile(folder + "/kept.txt", "a person's");
    try {
      quRunOutputs outputs = Outputs();
      ADD_FAILURE() << "the run went on";
    } catch (orvException& e) {
      EXPECT_EQ(std::string(e.GetErrorMessage()),
                "A folder named " + folder + " is in the way of the output file " + Path(name) +
                    ": the analysis writes the file under that name before it puts it in place.  Remove or rename "
                    "the folder.");
      EXPECT_STREQ(e.GetTitle(), "Folder In The Way");
    }
    EXPECT_EQ(testsupport::ReadFile(folder + "/kept.txt"), "a person's");
    fs::remove_all(folder);
  }
}

TEST_F(RunOutputsTest, AnOutputNamedByALinkReplacesTheFileTheLinkLeadsToAndTheLinkStays) {
  // A person links the outputs into a shared folder (or another folder of their own); the run's outputs
  // go there, the links still lead there, and nothing of the run is left in either folder.
  enum How { kAbsolute, kRelative, kDangling, kChain };
  const struct Case {
    const char* label;
    How how;
    bool nothingAnalysed;
  } cases[] = {
      {"a link to a file in another folder", kAbsolute, false},
      {"a link relative to its own folder", kRelative, false},
      {"a link to a file not yet there", kDangling, false},
      {"a link to a link", kChain, false},
      {"a link when no record was analysed", kAbsolute, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::TempDir shared;
    const fs::path kept = dir.path() / "kept";
    fs::create_directory(kept);
    std::vector<std::string> files, links;
    for (const std::string& name : outputs_) {
      // Files of other names than the outputs': the file's name plays no part.
      const std::string file = c.how == kRelative ? (kept / ("kept." + name)).string() : shared.file("shared." + name);
      const std::string link = c.how == kRelative ? "kept/kept." + name : file;
      if (c.how != kDangling) testsupport::WriteFile(file, "earlier");
      if (c.how == kChain) {
        fs::create_symlink("shared." + name, shared.path() / ("hop." + name));
        fs::create_symlink(shared.path() / ("hop." + name), Path(name.c_str()));
      } else {
        fs::create_symlink(link, Path(name.c_str()));
      }
      files.push_back(file);
      links.push_back(fs::read_symlink(Path(name.c_str())).string());
    }
    std::vector<std::string> written;
    {
      quRunOutputs outputs = Outputs();
      Run(outputs);
      for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
        written.push_back(testsupport::ReadFile(outputs.Written(static_cast<quRunOutputs::Kind>(kind))));
      for (const std::string& file : files)
        EXPECT_EQ(fs::exists(file) ? testsupport::ReadFile(file) : "", c.how == kDangling ? "" : "earlier") << file;
      if (c.nothingAnalysed)
        outputs.Commit({quRunOutputs::kResults, quRunOutputs::kDetail, quRunOutputs::kDictionary, quRunOutputs::kReport});
      else
        outputs.Commit();
    }
    for (size_t kind = 0; kind < outputs_.size(); ++kind) {
      const std::string link = Path(outputs_[kind].c_str());
      ASSERT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link).string(), links[kind]) << link;
      // The exclusions file holds every record when none was analysed: it stays.
      if (c.nothingAnalysed && kind != quRunOutputs::kExclusions) {
        EXPECT_FALSE(fs::exists(files[kind])) << files[kind];
      } else {
        EXPECT_EQ(testsupport::ReadFile(link), written[kind]) << link;
        EXPECT_NE(written[kind], "earlier") << link;
      }
    }
    for (const fs::path& folder : {dir.path(), kept, shared.path()})
      EXPECT_EQ(RunFiles(folder), std::vector<std::string>{}) << folder;
    for (const std::string& name : outputs_) fs::remove(Path(name.c_str()));
    fs::remove_all(kept);
  }
}

TEST_F(RunOutputsTest, TwoOutputsThatLeadToOneFileAreRefusedBeforeAnythingIsTouched) {
  testsupport::WriteFile(Path("shared.txt"), "earlier");
  fs::create_symlink(Path("shared.txt"), Path("example.results.txt"));
  fs::create_symlink("shared.txt", Path("example.report.txt"));
  testsupport::WriteFile(Path(".quenda-run.shared.txt"), "left by a killed run");
  try {
    quRunOutputs outputs = Outputs();
    ADD_FAILURE() << "two outputs were given one file";
  } catch (ZdException& e) {
    EXPECT_EQ(std::string(e.GetErrorMessage()),
              "The output files \"" + Path("example.results.txt") + "\" and \"" + Path("example.report.txt") +
                  "\" lead to the same file: each output of the analysis needs a file of its own.");
  }
  EXPECT_EQ(testsupport::ReadFile(Path("shared.txt")), "earlier");
  EXPECT_TRUE(fs::is_symlink(Path("example.results.txt")));
  EXPECT_TRUE(fs::is_symlink(Path("example.report.txt")));
}

TEST_F(RunOutputsTest, AnOutputThatCannotBeCreatedIsNamedAsChosen) {
  const CreateFailure cases[] = {
      {"a results file linked into a folder that does not exist",
       [](const fs::path& outputs, const fs::path& other) {
         LinkInstead(outputs / "example.results.txt", other / "gone" / "study.results.txt");
         return "example.results.txt";
       },
       "No such file or directory."},
      // The results were begun when the detail file fails: their file goes too.
      {"a detail file linked into a folder that does not exist",
       [](const fs::path& outputs, const fs::path& other) {
         LinkInstead(outputs / "example.detail.txt", other / "gone" / "study.detail.txt");
         return "example.detail.txt";
       },
       "No such file or directory."},
  };
  for (const CreateFailure& c : cases) ExpectNamedAndNothingLeft(c);
}

TEST_F(RunOutputsTest, AnOutputInAFolderThatCannotBeWrittenIsNamedAsChosen) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  const CreateFailure cases[] = {
      // The earlier results can be written, so the program's check lets the run start.
      {"the outputs' own folder",
       [](const fs::path& outputs, const fs::path&) {
         fs::permissions(outputs, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         return "example.results.txt";
       },
       "Permission denied."},
      {"the folder a detail file links into",
       [](const fs::path& outputs, const fs::path& other) {
         testsupport::WriteFile((other / "study.detail.txt").string(), "earlier");
         LinkInstead(outputs / "example.detail.txt", other / "study.detail.txt");
         fs::permissions(other, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         return "example.detail.txt";
       },
       "Permission denied."},
  };
  for (const CreateFailure& c : cases) ExpectNamedAndNothingLeft(c);
}

// Two accounts share a folder of outputs (a study's folder that both may write), each under the usual umask
// 022: the first account's run file is then one the second may read but not open for writing. The second
// account's run of the same results file is refused naming the first's run, or naming the run file it
// cannot take and why, and touches nothing; the first run's outputs are put in place whole.
TEST_F(RunOutputsTest, ARunOfAnotherAccountIsRefusedWhenItCannotTakeTheRunFile) {
  testsupport::TempDir otherConfig;
  const std::string noOtherAccount = testsupport::WhyNoOtherAccount({dir.path(), otherConfig.path()});
  if (!noOtherAccount.empty()) GTEST_SKIP() << noOtherAccount;
  const mode_t umaskBefore = ::umask(022);
  const std::string results = Path("example.results.txt");
  const std::string runFile = quRunOutputs::RunFileName(results);
  // The second account's Execute, as the window runs it: its outputs taken, the engine run into them, put
  // in place. Refused, it says why in a box of this title and message.
  const auto secondAccountsRun = [&](const char* title, const std::vector<std::string>& named) {
    AsAnotherAccount(otherConfig.path().string(), [&] {
      try {
        quRunOutputs outputs(results, "", "", false);
        ADD_FAILURE() << "the second account's run went on without the run file's lock";
        Run(outputs);
        outputs.Commit();
      } catch (orvException& e) {
        EXPECT_STREQ(e.GetTitle(), title);
        for (const std::string& text : named)
          EXPECT_NE(std::string(e.GetErrorMessage()).find(text), std::string::npos) << text << "\n" << e.GetErrorMessage();
      }
    });
  };
  // What stands in the folder under a run's names: each name with its file's identity and bytes.
  const auto runNames = [&] {
    std::vector<std::string> now;
    for (const std::string& name : RunFiles(dir.path())) {
      const std::string path = (dir.path() / name).string();
      struct stat info {};
      ::lstat(path.c_str(), &info);
      now.push_back(name + " inode " + std::to_string(info.st_ino) + ", bytes " +
                    std::to_string(std::hash<std::string>()(testsupport::ReadFile(path))));
    }
    return now;
  };

  // A live run of the first account, its outputs written, not yet put in place.
  {
    WriteEarlier();
    quRunOutputs first = Outputs();
    Run(first);
    const std::vector<std::string> before = runNames();
    ASSERT_EQ(before.size(), 6u);
    secondAccountsRun("Analysis Run In Progress",
                      {"Another analysis run (process " + std::to_string(::getpid()), results});
    EXPECT_EQ(runNames(), before);
    std::vector<std::string> written;
    for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
      written.push_back(testsupport::ReadFile(first.Written(static_cast<quRunOutputs::Kind>(kind))));
    first.Commit();
    EXPECT_EQ(Contents(), written);
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  }

  // A run of the first account killed before it put its outputs in place: its run file stays, held by no
  // one, with what it wrote under its temporary names.
  {
    const std::vector<std::string> earlier = WriteEarlier();
    testsupport::RunInDyingChild([&] {
      quRunOutputs killed = Outputs();
      Run(killed);
      _exit(0);
    });
    const std::vector<std::string> left = runNames();
    ASSERT_EQ(left.size(), 6u);
    secondAccountsRun("Run File Cannot Be Taken", {runFile, "Permission denied", "was left by a run that was stopped"});
    EXPECT_EQ(runNames(), left);
    EXPECT_EQ(Contents(), earlier);
    // The first account's next run finishes the stopped one and completes.
    std::vector<std::string> written;
    {
      quRunOutputs next = Outputs();
      EXPECT_EQ(next.EarlierRunTold(), "");
      EXPECT_EQ(RunFiles(dir.path()).size(), 1u) << "the stopped run's files are removed";
      Run(next);
      for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
        written.push_back(testsupport::ReadFile(next.Written(static_cast<quRunOutputs::Kind>(kind))));
      next.Commit();
    }
    EXPECT_EQ(Contents(), written);
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  }
  ::umask(umaskBefore);
}

// Execute's check that the outputs can be written comes before the run takes its run file: meanwhile
// another window's run may put its fresh results file under the very name. The check makes, changes,
// renames or removes no name in the folder, whether the output is there, not yet there, or a link.
TEST_F(RunOutputsTest, ThePreRunCheckTouchesNoNameInTheOutputsFolder) {
  testsupport::WriteFile(Path("there.results.txt"), "another window's fresh results");
  testsupport::WriteFile(Path("linked.results.txt"), "a person's");
  fs::create_symlink(Path("linked.results.txt"), Path("link.results.txt"));
  fs::create_symlink(Path("new.results.txt"), Path("dangling.results.txt"));
  TorvSession session;
  const quMainChecks checks(session);
  for (const char* name : {"example.results.txt", "there.results.txt", "link.results.txt", "dangling.results.txt"}) {
    SCOPED_TRACE(name);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_NE(watch, -1);
    ASSERT_NE(::inotify_add_watch(watch, dir.path().c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB),
              -1);
    EXPECT_TRUE(checks.CanWriteFile(Path(name).c_str(), "Analysis Results File", false));
    std::vector<std::string> touched;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        touched.push_back(event->len ? event->name : "<the folder>");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    ::close(watch);
    EXPECT_EQ(touched, std::vector<std::string>{});
  }
  EXPECT_EQ(testsupport::ReadFile(Path("there.results.txt")), "another window's fresh results");
  EXPECT_FALSE(fs::exists(Path("new.results.txt")));
  EXPECT_FALSE(fs::exists(Path("example.results.txt")));
}

}  // namespace
