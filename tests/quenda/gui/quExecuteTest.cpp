// The Execute command of the analysis window, driven offscreen on the example study: the run's files
// against a run of the engine alone, the overwrite question, the completion panel, Cancel and the checks
// that stop the command before anything is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "FoodsVersions.h"
#include "FuseFatMount.h"
#include "SettingsStoreTestSupport.h"
#include "SettingsStore.h"
#include "OtherAccount.h"
#include "TestSupport.h"
#include "orvWindowServices.h"
#include "orvquestionnaire.h"
#include "quDumpDictionary.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quProgress.h"
#include "quRegistry.h"
#include "quRunFileTestSupport.h"
#include "quRunOutputs.h"
#include "quSession.h"
#include "ZdKillAtWrite.h"

namespace {

namespace fs = std::filesystem;

using quendatest::Completion;
using quendatest::FindProgress;
using quendatest::StoreSetting;

bool Exists(const std::string& path) { return fs::exists(path); }

// The files of a folder that a run writes before it puts them in place.
std::vector<std::string> RunFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".quenda-run.", 0) == 0) names.push_back(entry.path().filename());
  return names;
}

// The session's three inputs: their role, the example's file and the main window's box of their name.
struct Input {
  const char* role;
  const char* input;
  TEdit* TfrmMain::*edit;
};
const Input kInputs[] = {
    {"Questionnaire Data File", "example.dat", &TfrmMain::ebQuestFile},
    {"Data Dictionary", "example.qdd", &TfrmMain::ebQDDFile},
    {"Food Database", "foods.csv", &TfrmMain::ebDBFile},
};

// The example's outputs, the detail file's dictionary among them.
const char* const kOutputs[] = {"example.results.txt", "example.detail.txt", "example.detail.dic",
                                "example.exclusions.txt", "example.report.txt"};

// A run killed before its end, as a real process: it leaves its files under their temporary names only.
void KillARun(const std::string& results, const std::string& detail, const std::string& report);

class ExecuteTest : public ::testing::Test {
public:
  void SetUp() override {
    quendatest::CopyExampleStudy(dir.path());
    window = std::make_unique<TfrmMain>();
    ASSERT_FALSE(window->Terminated());
  }

  std::string Path(const char* name) const { return dir.file(name); }

  void Fill(const std::string& data, bool report, bool detail, bool exclusions) {
    window->ebQuestFile->SetText(data.c_str());
    window->ebQDDFile->SetText(Path("example.qdd").c_str());
    window->ebDBFile->SetText(Path("foods.csv").c_str());
    window->ebResultsFile->SetText(Path("example.results.txt").c_str());
    window->cbReportFile->SetChecked(report);
    window->cbDumpFile->SetChecked(detail);
    window->cbExclusionFile->SetChecked(exclusions);
  }

  Completion Execute(const std::function<void(TformProgress&)>& during = nullptr,
                     const std::function<void(TformProgress&)>& atCompletion = nullptr) {
    return quendatest::RunExecute(*window, during, atCompletion);
  }

  void KillWhilePuttingInPlace(const std::function<bool()>& wanted, int& killAt, int step = 1);

  // The results, detail and exclusions files of the window's run are those the engine alone writes of the same
  // inputs into another folder; read and analysed take the engine's counts.
  void ExpectTheEngineAlonesOutputs(int& read, int& analysed) {
    testsupport::TempDir other;
    {
      TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(),
                         other.file("example.results.txt").c_str(), other.file("example.detail.txt").c_str(),
                         Path("recommend.ini").c_str(), Path("foods.csv").c_str(), true, nullptr);
      run.ProcessFile(read, analysed, nullptr);
    }
    for (const char* name : {"example.results.txt", "example.detail.txt", "example.exclusions.txt"}) {
      ASSERT_TRUE(Exists(Path(name))) << name;
      EXPECT_EQ(testsupport::ReadFile(Path(name)), testsupport::ReadFile(other.file(name))) << name;
    }
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TfrmMain> window;
};

TEST_F(ExecuteTest, WritesTheSameFilesAsTheEngineAloneAndShowsTheCounts) {
  Fill(Path("example.dat"), true, true, true);
  const Completion done = Execute();
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;

  int read = 0, analysed = 0;
  ExpectTheEngineAlonesOutputs(read, analysed);
  EXPECT_EQ(done.wait, "Analysis Complete:");
  EXPECT_EQ(done.inFile, std::to_string(read));
  EXPECT_EQ(done.analysed, std::to_string(analysed));
  EXPECT_EQ(read, 50);
  EXPECT_GT(analysed, 0);
  EXPECT_EQ(done.time.substr(done.time.size() - 5), " sec.");
  EXPECT_FALSE(done.noRecords);
  EXPECT_FALSE(done.noDetail);
  EXPECT_FALSE(done.mainEnabled);
  EXPECT_TRUE(Exists(TDumpDictionary::GetDumpFileName(Path("example.detail.txt").c_str())));
  EXPECT_GT(fs::file_size(Path("example.report.txt")), 0u);
  EXPECT_TRUE(window->isEnabled());
  EXPECT_TRUE(window->pbViewReport->isEnabled());
  EXPECT_EQ(FindProgress(), nullptr);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

// View... follows the report file, not only this window's own runs: the report written by another window's
// run of the same outputs is there to view when the person comes back to this window; unchecking the
// report box disables it, checking it again enables it while the file is there, and a report removed
// meanwhile is not offered.
TEST_F(ExecuteTest, ViewFollowsTheReportFile) {
  Fill(Path("example.dat"), true, false, false);
  window->Show();
  window->activateWindow();
  PumpEvents();
  EXPECT_FALSE(window->pbViewReport->isEnabled());
  {
    TfrmMain other;
    ASSERT_FALSE(other.Terminated());
    other.ebQuestFile->SetText(Path("example.dat").c_str());
    other.ebQDDFile->SetText(Path("example.qdd").c_str());
    other.ebDBFile->SetText(Path("foods.csv").c_str());
    other.ebResultsFile->SetText(Path("example.results.txt").c_str());
    other.cbReportFile->SetChecked(true);
    other.Show();
    const Completion done = quendatest::RunExecute(other);
    ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
    EXPECT_TRUE(other.pbViewReport->isEnabled());
    other.hide();
  }
  ASSERT_TRUE(Exists(Path("example.report.txt")));
  window->activateWindow();
  PumpEvents();
  EXPECT_TRUE(window->pbViewReport->isEnabled());
  window->cbReportFile->SetChecked(false);
  EXPECT_FALSE(window->pbViewReport->isEnabled());
  window->cbReportFile->SetChecked(true);
  EXPECT_TRUE(window->pbViewReport->isEnabled());
  // The person works in another window, removes the report, and comes back.
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  PumpEvents();
  fs::remove(Path("example.report.txt"));
  window->activateWindow();
  PumpEvents();
  EXPECT_FALSE(window->pbViewReport->isEnabled());
  window->hide();
}

// Two accounts run one study's session in a folder both may write, each under the usual umask 022, so
// that the second cannot open the first's run file for writing. The second account's Execute, started while
// the first's run is under way, is refused naming the first run and touches none of its files; the first
// completes with every output in place, as the engine alone writes them.
TEST_F(ExecuteTest, AnotherAccountsRunMeanwhileIsRefusedAndThisRunCompletesWhole) {
  testsupport::TempDir otherConfig;
  const std::string noOtherAccount = testsupport::WhyNoOtherAccount({dir.path(), otherConfig.path()});
  if (!noOtherAccount.empty()) GTEST_SKIP() << noOtherAccount;
  const mode_t umaskBefore = ::umask(022);
  Fill(Path("example.dat"), true, true, true);
  const std::string results = Path("example.results.txt");
  // The second account's Execute once the first run reads the data file: what the window does with its
  // outputs (taken, the engine run into them, put in place). 0 when refused as it should be.
  int secondAccount = -1;
  const auto secondAccountsExecute = [&] {
    const pid_t child = fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(4);
      ::umask(022);
      ::setenv("XDG_CONFIG_HOME", otherConfig.path().c_str(), 1);
      try {
        quRunOutputs outputs(results, Path("example.detail.txt"), Path("example.report.txt"), true);
        int read = 0, analysed = 0;
        {
          TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(),
                             outputs.Written(quRunOutputs::kResults).c_str(),
                             outputs.Written(quRunOutputs::kDetail).c_str(), Path("recommend.ini").c_str(),
                             Path("foods.csv").c_str(), true, nullptr, outputs.Written(quRunOutputs::kExclusions).c_str());
          run.ProcessFile(read, analysed, nullptr);
        }
        outputs.Commit();
        _exit(1);
      } catch (orvException& e) {
        const std::string message = e.GetErrorMessage();
        _exit(std::string(e.GetTitle()) == "Analysis Run In Progress" && message.find(results) != std::string::npos &&
                      message.find("Another analysis run (process " + std::to_string(::getppid())) == 0
                  ? 0
                  : 2);
      } catch (ZdException& e) {
        std::fprintf(stderr, "the second account's run: %s\n", e.GetErrorMessage());
        _exit(3);
      } catch (...) {
        _exit(3);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    secondAccount = WIFEXITED(status) ? WEXITSTATUS(status) : 9;
  };
  const Completion done = Execute([&](TformProgress& progress) {
    if (secondAccount == -1 && progress.labWait->Caption() == "Analyzing questionnaire data, please wait...")
      secondAccountsExecute();
  });
  ::umask(umaskBefore);
  EXPECT_EQ(secondAccount, 0) << "1: it ran without the run file's lock; 2: told otherwise; 3: it failed otherwise; "
                                 "4: not another account";
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(done.wait, "Analysis Complete:");
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;

  int read = 0, analysed = 0;
  ExpectTheEngineAlonesOutputs(read, analysed);
  EXPECT_GT(fs::file_size(Path("example.report.txt")), 0u);
  EXPECT_TRUE(window->pbViewReport->isEnabled());
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

// Two accounts share a study's folder, the first under umask 077: the second may not even read the first's
// run file, so it cannot ask whether a run holds it. Its Execute, through its own window, is told that a run
// may be in progress, to wait for it or ask the file's owner whether it has ended, and that the file is
// removed by hand only when no run is in progress; it touches none of the first account's files. Said alike
// of a live run and of one that was stopped (neither can be told from the other here); the first account's
// run, or its next one, completes whole.
TEST_F(ExecuteTest, ARunFileAnotherAccountMayNotReadIsToldAsARunThatMayBeInProgress) {
  testsupport::TempDir otherConfig;
  const std::string noOtherAccount = testsupport::WhyNoOtherAccount({dir.path(), otherConfig.path()});
  if (!noOtherAccount.empty()) GTEST_SKIP() << noOtherAccount;
  const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
  // The second account's Execute, from a window of its own in a child of this process.
  const auto secondAccountsExecute = [&] {
    const std::vector<std::string> before = RunFiles(dir.path());
    testsupport::RunInDyingChild([&] {
      ASSERT_EQ(::setgroups(0, nullptr), 0);
      ASSERT_EQ(::setgid(testsupport::kOtherAccount), 0);
      ASSERT_EQ(::setuid(testsupport::kOtherAccount), 0);
      ::umask(077);
      ::setenv("XDG_CONFIG_HOME", otherConfig.path().c_str(), 1);
      StoreSetting("Recommendations File", Path("recommend.ini").c_str());
      services.messages.clear();
      TfrmMain second;
      ASSERT_FALSE(second.Terminated());
      second.ebQuestFile->SetText(Path("example.dat").c_str());
      second.ebQDDFile->SetText(Path("example.qdd").c_str());
      second.ebDBFile->SetText(Path("foods.csv").c_str());
      second.ebResultsFile->SetText(Path("example.results.txt").c_str());
      EXPECT_FALSE(quendatest::RunExecute(second).seen) << "the second account's run went on";
      ASSERT_EQ(services.messages.size(), 1u);
      EXPECT_EQ(services.messages[0].caption, "Analysis Run May Be In Progress") << services.messages[0].text;
      quendatest::PictureOfBox(services.messages[0], "run file another account may not read");
      const std::string& text = services.messages[0].text;
      for (const std::string& said :
           {runFile, std::string("The file belongs to the account root, and this account may not read it"),
            std::string("one may be.\n\nWait until that run has ended"),
            std::string("ask the file's owner whether a run of these output files is still going on"),
            std::string("Remove the file by hand only when no run of these output files is in progress.")})
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
      EXPECT_EQ(text.find("ask its owner to remove"), std::string::npos) << text;
    });
    EXPECT_EQ(RunFiles(dir.path()), before);
  };
  const mode_t umaskBefore = ::umask(077);
  Fill(Path("example.dat"), true, true, true);

  // A live run: the second account's Execute while the first reads the data file.
  bool asked = false;
  Completion done = Execute([&](TformProgress& progress) {
    if (!asked && progress.labWait->Caption() == "Analyzing questionnaire data, please wait...") {
      asked = true;
      secondAccountsExecute();
    }
  });
  EXPECT_TRUE(asked);
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
  int read = 0, analysed = 0;
  ExpectTheEngineAlonesOutputs(read, analysed);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});

  // A stopped run: its run file and what it wrote stay, held by no one. (No earlier outputs: this account's,
  // under umask 077, would stop the other's Execute at its check that the results can be written.)
  for (const char* name : kOutputs) fs::remove(Path(name));
  KillARun(Path("example.results.txt"), Path("example.detail.txt"), Path("example.report.txt"));
  ASSERT_FALSE(RunFiles(dir.path()).empty());
  secondAccountsExecute();
  services.answers = {orvAnswer::Yes};
  done = Execute();
  ::umask(umaskBefore);
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages.back().text);
  ExpectTheEngineAlonesOutputs(read, analysed);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

// A study kept on a FAT file system (a USB stick), which keeps no permission bits and answers a change of
// them "Function not implemented": Execute runs there as on any disk, twice (the second run replaces the
// first's outputs), its outputs those of the same run on this computer's disk, and the session is saved
// beside them.
TEST_F(ExecuteTest, AStudyOnAFatStickRunsAndIsSavedThere) {
  testsupport::TempDir scratch;
  const testsupport::FuseFatMount stick(scratch.path());
  if (!stick.Why().empty()) GTEST_SKIP() << stick.Why();
  const fs::path study = stick.Folder();
  // Copied byte by byte: a copy that keeps permissions is refused there.
  for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
    testsupport::WriteFile((study / name).string(), testsupport::ReadFile(Path(name)));
  {
    // The file system refuses what the run must do without: a change of permissions.
    const std::string probe = (study / "probe").string();
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(::fchmod(fd, 0644), -1);
    EXPECT_EQ(errno, ENOSYS);
    ::close(fd);
    fs::remove(probe);
  }
  // The same run on this computer's disk, for its outputs.
  Fill(Path("example.dat"), true, true, true);
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages[0].text);
  StoreSetting("Recommendations File", (study / "recommend.ini").c_str());
  window->ebQuestFile->SetText((study / "example.dat").c_str());
  window->ebQDDFile->SetText((study / "example.qdd").c_str());
  window->ebDBFile->SetText((study / "foods.csv").c_str());
  window->ebResultsFile->SetText((study / "example.results.txt").c_str());
  for (const int round : {1, 2}) {
    SCOPED_TRACE(round);
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    const Completion done = Execute();
    ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages.back().caption + ": " +
                                                                    services.messages.back().text);
    EXPECT_EQ(done.wait, "Analysis Complete:");
    EXPECT_EQ(services.messages.size(), round == 1 ? 0u : 1u) << services.messages.back().text;
    for (const char* name : {"example.results.txt", "example.detail.txt", "example.exclusions.txt"})
      EXPECT_TRUE(testsupport::ReadFile((study / name).string()) == testsupport::ReadFile(Path(name))) << name;
    EXPECT_GT(fs::file_size(study / "example.report.txt"), 0u);
    EXPECT_TRUE(fs::exists(study / "example.detail.dic"));
    EXPECT_EQ(RunFiles(study), std::vector<std::string>{});
  }
  services.pickedPaths = {(study / "example.qus").string()};
  window->FileSaveAs1->Execute();
  EXPECT_TRUE(services.messages.size() <= 1u) << services.messages.back().caption << ": " << services.messages.back().text;
  ASSERT_TRUE(fs::exists(study / "example.qus"));
  EXPECT_TRUE(TorvSession::IsSessionFile((study / "example.qus").c_str()));
}

TEST_F(ExecuteTest, AsksBeforeOverwritingAndNoLeavesEverything) {
  const struct Case {
    bool detailExists;
    bool dictionaryExists;
    std::string question;
  } cases[] = {
      {false, false, "The Analysis Results File exists.   Filename:\n\n    " + Path("example.results.txt") +
                         "\n\nDo you want to overwrite this file?\n"},
      {true, false, "The following output files already exist:\n\n    " + Path("example.results.txt") + "\n    " +
                        Path("example.detail.txt") + "\n\nDo you want to overwrite these files?\n"},
      // The detail file's dictionary is replaced with it, and named with it.
      {true, true, "The following output files already exist:\n\n    " + Path("example.results.txt") + "\n    " +
                       Path("example.detail.txt") + "\n    " + Path("example.detail.dic") +
                       "\n\nDo you want to overwrite these files?\n"},
      {false, true, "The following output files already exist:\n\n    " + Path("example.results.txt") + "\n    " +
                        Path("example.detail.dic") + "\n\nDo you want to overwrite these files?\n"},
  };
  for (const Case& c : cases) {
    Fill(Path("example.dat"), false, true, false);
    testsupport::WriteFile(Path("example.results.txt"), "earlier results");
    if (c.detailExists)
      testsupport::WriteFile(Path("example.detail.txt"), "earlier detail");
    else
      fs::remove(Path("example.detail.txt"));
    if (c.dictionaryExists)
      testsupport::WriteFile(Path("example.detail.dic"), "earlier dictionary");
    else
      fs::remove(Path("example.detail.dic"));
    services.messages.clear();
    services.answers = {orvAnswer::No};
    const Completion done = Execute();
    EXPECT_FALSE(done.seen);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.question);
    EXPECT_EQ(services.messages[0].caption, "Confirm");
    EXPECT_EQ(services.messages[0].buttons, orvButtons::YesNo);
    EXPECT_EQ(testsupport::ReadFile(Path("example.results.txt")), "earlier results");
    EXPECT_EQ(Exists(Path("example.detail.txt")), c.detailExists);
    EXPECT_EQ(Exists(Path("example.detail.dic")), c.dictionaryExists);
    if (c.dictionaryExists) {
      EXPECT_EQ(testsupport::ReadFile(Path("example.detail.dic")), "earlier dictionary");
    }
    EXPECT_TRUE(window->isEnabled());
  }
  // Yes overwrites.
  services.messages.clear();
  services.answers = {orvAnswer::Yes};
  EXPECT_TRUE(Execute().seen);
  EXPECT_NE(testsupport::ReadFile(Path("example.results.txt")), "earlier results");
}

// An output named as a file the session reads, or leading there by a link, is refused before any question,
// naming the file and its role; the inputs stay as they were and a run named anew reads them whole.
TEST_F(ExecuteTest, AnOutputThatIsAFileTheSessionReadsIsRefusedNamingIt) {
  const struct Case {
    const char* label;
    const char* results;
    const char* link;    // an output made a link to the input, or none
    const char* input;   // the input the output would have replaced
    bool report, detail, exclusions;
    std::string refused;
  } cases[] = {
      {"a data file named like the detail file", "inp.results.txt", nullptr, "inp.detail.txt", false, true, false,
       Path("inp.detail.txt") + " is the questionnaire data file of this session.  The analysis cannot write the "
                                "detailed analysis file over it; choose another name."},
      {"the results a link to the dictionary", "example.results.txt", "example.results.txt", "example.qdd", false,
       false, false,
       Path("example.results.txt") + " is a link to " + Path("example.qdd") + ".\n\n" + Path("example.qdd") +
           " is the data dictionary of this session.  The analysis cannot write the analysis results file over it; "
           "choose another name."},
      {"the report a link to the foods database", "example.results.txt", "example.report.txt", "foods.csv", true,
       false, false,
       Path("example.report.txt") + " is a link to " + Path("foods.csv") + ".\n\n" + Path("foods.csv") +
           " is the foods and nutrients database of this session.  The analysis cannot write the respondent report "
           "file over it; choose another name."},
      {"the detail's dictionary a link to the dictionary", "example.results.txt", "example.detail.dic",
       "example.qdd", false, true, false,
       Path("example.detail.dic") + " is a link to " + Path("example.qdd") + ".\n\n" + Path("example.qdd") +
           " is the data dictionary of this session.  The analysis cannot write the dictionary of the detailed "
           "analysis file over it; choose another name."},
      {"the exclusions a link to the Recommendations file", "example.results.txt", "example.exclusions.txt",
       "recommend.ini", false, false, true,
       Path("example.exclusions.txt") + " is a link to " + Path("recommend.ini") + ".\n\n" + Path("recommend.ini") +
           " is the Recommendations file of this session.  The analysis cannot write the excluded records file "
           "over it; choose another name."},
  };
  fs::copy_file(Path("example.dat"), Path("inp.detail.txt"));
  std::map<std::string, std::string> inputs;
  for (const char* name : {"inp.detail.txt", "example.dat", "example.qdd", "foods.csv", "recommend.ini"})
    inputs[name] = testsupport::ReadFile(Path(name));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool dataNamedLikeOutput = std::string(c.input) == "inp.detail.txt";
    Fill(Path(dataNamedLikeOutput ? c.input : "example.dat"), c.report, c.detail, c.exclusions);
    window->ebResultsFile->SetText(Path(c.results).c_str());
    if (c.link) fs::create_symlink(Path(c.input), Path(c.link));
    services.messages.clear();
    // Were the refusal missing, the overwrite question would be answered Yes.
    services.answers = {orvAnswer::Yes};
    EXPECT_FALSE(Execute().seen);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.refused);
    EXPECT_EQ(services.messages[0].caption, "Output File Refused");
    for (const auto& [name, bytes] : inputs) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), bytes) << name;
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(window->isEnabled());
    if (c.link) fs::remove(Path(c.link));
  }
  // The data file that stood in the detail's way is read whole by a run that names its outputs anew.
  Fill(Path("inp.detail.txt"), true, true, true);
  services.messages.clear();
  services.answers.clear();
  const Completion done = Execute();
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(done.inFile, "50");
}

TEST_F(ExecuteTest, EveryRecordExcludedDeletesTheOutputsButTheExclusions) {
  // Respondents 1017, 1021 and 1033 of the example are excluded.
  const std::string all = testsupport::ReadFile(Path("example.dat"));
  std::string excluded;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    end = end == std::string::npos ? all.size() : end + 1;
    const std::string line = all.substr(start, end - start);
    for (const char* id : {"1017", "1021", "1033"})
      if (line.compare(0, 4, id) == 0) excluded += line;
    start = end;
  }
  testsupport::WriteFile(Path("excluded.dat"), excluded);
  Fill(Path("excluded.dat"), true, true, true);
  const Completion done = Execute();
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(done.inFile, "3");
  EXPECT_EQ(done.analysed, "0");
  EXPECT_TRUE(done.noRecords);
  for (const char* name : {"example.results.txt", "example.detail.txt", "example.report.txt", "example.detail.dic"})
    EXPECT_FALSE(Exists(Path(name))) << name;
  const std::string exclusions = testsupport::ReadFile(Path("example.exclusions.txt"));
  for (const char* id : {"1017", "1021", "1033"}) EXPECT_NE(exclusions.find(id), std::string::npos) << id;
}

TEST_F(ExecuteTest, RecordsWithoutFoodsLeaveNoDetailFileButItsDictionary) {
  // Every question answered "never": the respondents are analysed, but no food reaches the detail file.
  std::string never;
  for (const char* head : {"2001140", "2002255"}) {
    never += std::string(head) + "01";
    for (int question = 0; question < 20; ++question) never += "01";
    never += "00000000\r\n";
  }
  ASSERT_EQ(never.find('\r'), 57u);
  testsupport::WriteFile(Path("never.dat"), never);
  Fill(Path("never.dat"), false, true, false);
  const Completion done = Execute();
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(done.inFile, "2");
  EXPECT_EQ(done.analysed, "2");
  EXPECT_TRUE(done.noDetail);
  EXPECT_FALSE(done.noRecords);
  EXPECT_FALSE(Exists(Path("example.detail.txt")));
  EXPECT_TRUE(Exists(Path("example.detail.dic")));
  EXPECT_TRUE(Exists(Path("example.results.txt")));
}

TEST_F(ExecuteTest, CancelLeavesTheEarlierOutputsAsTheyWere) {
  // Canceled in each phase: while the foods database loads (no record yet), while the data file is read
  // and while the respondent reports are written (after every record, the count of records analysed). The
  // outputs of the run before stay whole, and what the canceled run wrote is gone.
  const struct Case {
    const char* phase;
    bool recordLine;
  } cases[] = {{"Loading nutrient database, please wait...", false},
               {"Analyzing questionnaire data, please wait...", true},
               {"Generating respondent reports, please wait...", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Fill(Path("example.dat"), true, true, true);
    for (const char* name : kOutputs) testsupport::WriteFile(Path(name), std::string("earlier ") + name);
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    const Completion done = Execute([&](TformProgress& progress) {
      if (progress.labWait->Caption() == c.phase) progress.pbOkCancel->Click();
    });
    EXPECT_FALSE(done.seen);
    ASSERT_EQ(services.messages.size(), 2u);
    const orvShownMessage& box = services.messages[1];
    // A cancel is no error in the data: the box says where the run stopped and that nothing was lost.
    EXPECT_EQ(box.caption, "Analysis Canceled");
    EXPECT_EQ(box.icon, orvIcon::Information);
    std::string where = "The analysis was canceled by the user.";
    if (c.recordLine) {
      const std::string opening = "The analysis was canceled by the user at record ";
      ASSERT_EQ(box.text.rfind(opening, 0), 0u) << box.text;
      const int record = std::stoi(box.text.substr(opening.size()));
      EXPECT_GT(record, 0);
      EXPECT_LE(record, 50);
      where = opening + std::to_string(record) + ".";
    }
    EXPECT_EQ(box.text, where + "\n\nThe earlier output files were left as they were:\n\n    " +
                            Path("example.results.txt") + "\n    " + Path("example.detail.txt") + "\n    " +
                            Path("example.detail.dic") + "\n    " + Path("example.report.txt") + "\n    " +
                            Path("example.exclusions.txt"));
    for (const char* name : kOutputs) EXPECT_EQ(testsupport::ReadFile(Path(name)), std::string("earlier ") + name);
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(FindProgress(), nullptr);
  }
  // Without earlier outputs the box says that none was written.
  for (const char* name : kOutputs) fs::remove(Path(name));
  services.messages.clear();
  Execute([](TformProgress& progress) {
    if (progress.labWait->Caption() == "Analyzing questionnaire data, please wait...") progress.pbOkCancel->Click();
  });
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("\n\nNo output file was written."), std::string::npos)
      << services.messages[0].text;
  for (const char* name : kOutputs) EXPECT_FALSE(Exists(Path(name))) << name;
}

TEST_F(ExecuteTest, AFailedRunLeavesTheEarlierOutputsAsTheyWere) {
  // A data file of 57 characters a record against a dictionary of 60 fails at record 1, found before the
  // run starts; a record of the wrong length further on fails the run half way. Either way the outputs of
  // the run before stay whole and View... still opens the report they hold.
  std::string qdd = testsupport::ReadFile(Path("example.qdd"));
  const std::string lineFormat = "[Line Format]\r\nLength=57";
  ASSERT_NE(qdd.find(lineFormat), std::string::npos);
  testsupport::WriteFile(Path("wide.qdd"), qdd.replace(qdd.find(lineFormat), lineFormat.size(),
                                                       "[Line Format]\r\nLength=60"));
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  std::string shortAt30;
  size_t at = 0;
  for (int record = 1; at < data.size(); ++record) {
    const size_t end = data.find('\n', at) + 1;
    std::string line = data.substr(at, end - at);
    if (record == 30) line = line.substr(0, 40) + "\r\n";
    shortAt30 += line;
    at = end;
  }
  testsupport::WriteFile(Path("short.dat"), shortAt30);
  const struct Case {
    const char* qdd;
    const char* data;
    std::string text;
  } cases[] = {
      {"wide.qdd", "example.dat",
       "Record Number:  1\nQuestionnaire Data and Data Dictionary are not compatible:\n\nRecords in the "
       "questionnaire data file have 57 characters.  Quenda is expecting 60 characters. "},
      {"example.qdd", "short.dat",
       "Record Number:  30\nQuestionnaire Data and Data Dictionary are not compatible:\n\nRecords in the "
       "questionnaire data file have 40 characters.  Quenda is expecting 57 characters. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Fill(Path(c.data), true, true, true);
    window->ebQDDFile->SetText(Path(c.qdd).c_str());
    for (const char* name : kOutputs) testsupport::WriteFile(Path(name), std::string("earlier ") + name);
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    EXPECT_FALSE(Execute().seen);
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[1].caption, "Analysis Terminated Due to Error in Data File");
    EXPECT_EQ(services.messages[1].text.rfind(c.text, 0), 0u) << services.messages[1].text;
    // The box ends by saying what became of the outputs: the earlier ones stayed.
    const std::string kept = "\n\nThe earlier output files were left as they were:\n\n    " +
                             Path("example.results.txt") + "\n    " + Path("example.detail.txt") + "\n    " +
                             Path("example.detail.dic") + "\n    " + Path("example.report.txt") + "\n    " +
                             Path("example.exclusions.txt");
    const std::string& shown = services.messages[1].text;
    EXPECT_TRUE(shown.size() > kept.size() && shown.compare(shown.size() - kept.size(), kept.size(), kept) == 0)
        << shown;
    for (const char* name : kOutputs) EXPECT_EQ(testsupport::ReadFile(Path(name)), std::string("earlier ") + name);
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(window->pbViewReport->isEnabled());
    EXPECT_TRUE(window->isEnabled());
  }
}

// A run killed before its end, as a real process: it leaves its files under their temporary names only.
void KillARun(const std::string& results, const std::string& detail, const std::string& report) {
  testsupport::RunInDyingChild([&] {
    quRunOutputs outputs(results, detail, report, true);
    for (int kind = 0; kind < quRunOutputs::kKinds; ++kind)
      testsupport::WriteFile(outputs.Written(static_cast<quRunOutputs::Kind>(kind)), "part");
    _exit(0);
  });
}

TEST_F(ExecuteTest, TheNextRunRemovesWhatAKilledRunLeft) {
  KillARun(Path("example.results.txt"), Path("example.detail.txt"), Path("example.report.txt"));
  Fill(Path("example.dat"), true, true, true);
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  for (const char* name : kOutputs) EXPECT_GT(fs::file_size(Path(name)), 10u) << name;

  // Killed again with every box checked; the next run, with the boxes unchecked, removes what it left of
  // the outputs it does not write, and keeps a person's file of a similar name.
  KillARun(Path("example.results.txt"), Path("example.detail.txt"), Path("example.report.txt"));
  testsupport::WriteFile(Path(".quenda-run.example.results.txt.old"), "a person's");
  Fill(Path("example.dat"), false, false, false);
  services.answers = {orvAnswer::Yes};
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages.back().text);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{".quenda-run.example.results.txt.old"});
}

// A run file written into the study's folder by another account names files that are not the run's: a
// file in another folder, a person's file in this folder, another study's temporary file, a name whose
// ".." leads into another folder, a name through a link to another folder, and a link under a name of the
// run's own. The next run removes none of them and names each in its box; it removes what the run file
// names of the run's own, and completes. A journal whose steps replace and remove files elsewhere is not
// followed, and is told.
TEST_F(ExecuteTest, ARunFileIsTrustedOnlyForTheNamesItsRunMakes) {
  testsupport::TempDir elsewhere;
  fs::create_directories(dir.path() / "sub" / "inner");
  fs::create_symlink(elsewhere.path(), dir.path() / "linked");
  const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
  const struct Case {
    const char* label;
    std::string named;  // as the run file names it
    std::string file;   // the file it leads to, which stays
  } cases[] = {
      {"a file in another folder", elsewhere.file("notes.txt"), elsewhere.file("notes.txt")},
      {"a person's file in the folder", Path("notes.txt"), Path("notes.txt")},
      {"another study's temporary file", Path(".quenda-run.other.results.txt"), Path(".quenda-run.other.results.txt")},
      {"a name whose .. leads into another folder", Path("sub/inner/../.quenda-run.example.detail.txt"),
       Path("sub/.quenda-run.example.detail.txt")},
      {"a name through a link to another folder", Path("linked/.quenda-run.example.results.txt"),
       elsewhere.file(".quenda-run.example.results.txt")},
      {"a link under a name of the run's", Path(".quenda-run.example.report.txt"), elsewhere.file("linked.txt")},
  };
  std::vector<std::string> named;
  for (const Case& c : cases) {
    testsupport::WriteFile(c.file, std::string("a person's ") + c.label);
    named.push_back(c.named);
  }
  fs::remove(Path(".quenda-run.example.report.txt"));
  fs::create_symlink(elsewhere.file("linked.txt"), Path(".quenda-run.example.report.txt"));
  // The run's own temporary files, which the run file names too.
  for (const char* own : {".quenda-run.example.results.txt", ".quenda-run.example.detail.dic"}) {
    testsupport::WriteFile(Path(own), "part");
    named.push_back(Path(own));
  }
  testsupport::WriteFile(runFile, quendatest::RunFileText(Path("example.results.txt"), named));

  Fill(Path("example.dat"), false, true, true);
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages.back().text);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Earlier Analysis Run Not Finished");
  const std::string& told = services.messages[0].text;
  EXPECT_EQ(told.rfind("The run file\n\n    " + runFile + "\n\nnames files that no analysis run of " +
                           Path("example.results.txt") + " writes.",
                       0),
            0u)
      << told;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NE(told.find("\n    " + c.named), std::string::npos) << told;
    EXPECT_EQ(testsupport::ReadFile(c.file), std::string("a person's ") + c.label);
  }
  EXPECT_TRUE(fs::is_symlink(Path(".quenda-run.example.report.txt")));
  EXPECT_EQ(told.find(".quenda-run.example.detail.dic"), std::string::npos) << told;
  // The run's own are gone; its outputs are in place.
  std::vector<std::string> left = RunFiles(dir.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".quenda-run.example.report.txt", ".quenda-run.other.results.txt"}));
  for (const char* name : {"example.results.txt", "example.detail.txt", "example.detail.dic"})
    EXPECT_GT(fs::file_size(Path(name)), 10u) << name;

  // A journal that replaces one file elsewhere by another and removes a third.
  for (const char* name : {"old.txt", "new.txt", "dropped.txt"})
    testsupport::WriteFile(elsewhere.file(name), std::string("a person's ") + name);
  const std::vector<std::string> steps = {
      quendatest::PutStep(elsewhere.file("new.txt"), elsewhere.file("old.txt"), Path("example.results.txt")),
      quendatest::DropStep(elsewhere.file("dropped.txt"), Path("example.detail.txt")),
  };
  testsupport::WriteFile(runFile, quendatest::RunFileText(Path("example.results.txt"), {}, steps));
  services.messages.clear();
  services.answers = {orvAnswer::Yes};
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages.back().text);
  ASSERT_FALSE(services.messages.empty());
  EXPECT_EQ(services.messages[0].caption, "Earlier Analysis Run Not Finished");
  const std::string& journal = services.messages[0].text;
  for (const char* name : {"old.txt", "new.txt", "dropped.txt"}) {
    EXPECT_NE(journal.find("\n    " + elsewhere.file(name)), std::string::npos) << journal;
    EXPECT_EQ(testsupport::ReadFile(elsewhere.file(name)), std::string("a person's ") + name);
  }
  EXPECT_NE(journal.find("Its journal was not followed"), std::string::npos) << journal;
}

// The example's five outputs written by a run in a real process, which is killed at a write while it puts
// them in place, the first from killAt on (every step-th write) after which the outputs and the run file
// stand as wanted; killAt is then that write, 0 when none is.
void ExecuteTest::KillWhilePuttingInPlace(const std::function<bool()>& wanted, int& killAt, int step) {
  const std::string results = Path("example.results.txt");
  // The new files, copied in (a copy counts no write).
  testsupport::TempDir written;
  for (const char* name : kOutputs) testsupport::WriteFile(written.file(name), std::string("new ") + name);
  for (; killAt < 400; killAt += step) {
    for (const char* name : kOutputs) testsupport::WriteFile(Path(name), std::string("earlier ") + name);
    const testsupport::KilledRun killed = testsupport::RunKilledAtWrite(killAt, [&] {
      quRunOutputs outputs(results, Path("example.detail.txt"), Path("example.report.txt"), true);
      for (int kind = 0; kind < quRunOutputs::kKinds; ++kind) {
        const auto k = static_cast<quRunOutputs::Kind>(kind);
        fs::copy_file(written.file(fs::path(outputs.Target(k)).filename().c_str()), outputs.Written(k));
      }
      outputs.Commit();
    });
    if (killed != testsupport::KilledRun::kKilled) break;
    if (wanted()) return;
    quRunOutputs::FinishEarlierRun(results);
  }
  killAt = 0;
}

// A run file damaged after its run was killed part way through putting its outputs in place (some
// outputs the killed run's, some the earlier ones): its first line changed, its record cut, or emptied.
// The next run (or the program's next start, before it) tells what is so and removes what that run left;
// the run puts its own outputs in place, all five.
TEST_F(ExecuteTest, ADamagedRunFileIsToldAndTheNextRunsOutputsAreWhole) {
  const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
  const struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
    const char* why;
    bool toldAtStart;
  } cases[] = {
      {"its first line", [](std::string& bytes) { bytes[0] = 'Q'; }, "its first line is not a run file's", false},
      {"its record cut", [](std::string& bytes) { bytes.resize(30); }, "its record is cut short or changed", true},
      {"emptied", [](std::string& bytes) { bytes.clear(); }, "it is empty", false},
  };
  // Each case is killed at the same write, one that leaves the outputs mixed (found every fourth write: the
  // renames of the results, the detail file and its dictionary, with their folder's syncs, leave six).
  int killAt = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KillWhilePuttingInPlace(
        [&] {
          return testsupport::ReadFile(Path("example.results.txt")) == "new example.results.txt" &&
                 testsupport::ReadFile(Path("example.report.txt")) == "earlier example.report.txt";
        },
        killAt, 4);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_NE(killAt, 0) << "no kill left the outputs mixed (or the system does not let a test trace)";
    std::string bytes = testsupport::ReadFile(runFile);
    c.damage(bytes);
    testsupport::WriteFile(runFile, bytes);
    const std::string told = "The run file\n\n    " + runFile + "\n\nof the analysis run of " +
                             Path("example.results.txt") + " is damaged (" + c.why + ")";

    std::string atStart;
    if (c.toldAtStart) atStart = quRunOutputs::FinishInterruptedRuns();
    Fill(Path("example.dat"), true, true, true);
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages.back().text);
    if (c.toldAtStart) {
      EXPECT_EQ(atStart.rfind(told, 0), 0u) << atStart;
      EXPECT_NE(atStart.find("may come from two runs"), std::string::npos);
      for (const auto& message : services.messages)
        EXPECT_NE(message.caption, "Earlier Analysis Run Not Finished") << message.text;
    } else {
      ASSERT_FALSE(services.messages.empty());
      EXPECT_EQ(services.messages[0].caption, "Earlier Analysis Run Not Finished");
      EXPECT_EQ(services.messages[0].text.rfind(told, 0), 0u) << services.messages[0].text;
      EXPECT_NE(services.messages[0].text.find("may come from two runs"), std::string::npos);
    }
    for (const char* name : kOutputs) {
      const std::string now = testsupport::ReadFile(Path(name));
      EXPECT_TRUE(now.rfind("new ", 0) != 0 && now.rfind("earlier ", 0) != 0 && now.size() > 10) << name;
    }
    EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  }
}

// A run killed after it put its last output in place, before it let go of its run file; then the results
// file is touched (its time changed, as a backup or an editor that saves unchanged does). The next run
// says nothing of two runs: every output is that run's.
TEST_F(ExecuteTest, AResultsFileTouchedAfterAKilledRunsLastRenameIsNotToldAsFromTwoRuns) {
  const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
  const auto allPut = [&] {
    for (const char* name : kOutputs)
      if (testsupport::ReadFile(Path(name)) != std::string("new ") + name) return false;
    return true;
  };
  // Near the end first, every other write (the last renames leave three kill points); then write by write.
  int killAt = 1;
  KillWhilePuttingInPlace(allPut, killAt, 2);
  killAt = std::max(1, killAt - 1);
  KillWhilePuttingInPlace([&] { return allPut() && fs::exists(runFile); }, killAt);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_NE(killAt, 0) << "no kill fell after the last rename (or the system does not let a test trace)";
  const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("example.results.txt").c_str(), later, 0), 0);

  Fill(Path("example.dat"), true, true, true);
  services.answers = {orvAnswer::Yes};
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages.back().text);
  for (const auto& message : services.messages)
    EXPECT_NE(message.caption, "Earlier Analysis Run Not Finished") << message.text;
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

// A run killed while the dictionary dump wrote its file (a real process, killed at each write of the
// dump until one leaves the dump's own new file beside the run's): the next run removes it.
TEST_F(ExecuteTest, TheNextRunRemovesWhatAKilledDictionaryDumpLeft) {
  const auto dumpLeftovers = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("..quenda-run.example.detail.dic.", 0) == 0)
        names.push_back(entry.path().filename());
    return names;
  };
  bool left = false;
  for (int killAt = 1; killAt < 100 && !left; ++killAt) {
    const testsupport::KilledRun killed = testsupport::RunKilledAtWrite(killAt, [&] {
      quRunOutputs outputs(Path("example.results.txt"), Path("example.detail.txt"), "", false);
      TDumpDictionary dump(Path("example.detail.txt").c_str(), Path("example.dat").c_str(),
                           Path("example.qdd").c_str(), Path("foods.csv").c_str());
      dump.LoadFile(outputs.Written(quRunOutputs::kDictionary).c_str());
    });
    if (killed == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace";
    ASSERT_EQ(killed, testsupport::KilledRun::kKilled) << "no kill fell while the dump wrote its new file";
    left = !dumpLeftovers().empty();
  }
  ASSERT_TRUE(left);

  Fill(Path("example.dat"), false, true, false);
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages.back().text);
  EXPECT_EQ(dumpLeftovers(), std::vector<std::string>{});
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  EXPECT_GT(fs::file_size(Path("example.detail.dic")), 10u);
}

// A session input named like a run's temporary file is no leftover of a run: Execute refuses, naming it as the
// session's file and the output the run would write under its name, and it stays. A run of the same results file under way elsewhere (another window, another account) is
// named, and nothing of either run is touched.
TEST_F(ExecuteTest, ARunRefusesAFileNotItsOwnAndARunUnderWay) {
  const std::string data = quRunOutputs::TemporaryName(Path("example.results.txt"));
  fs::copy_file(Path("example.dat"), data);
  const std::string bytes = testsupport::ReadFile(data);
  Fill(data, false, false, false);
  EXPECT_FALSE(Execute().seen);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Output File Refused");
  EXPECT_EQ(services.messages[0].text,
            data + " is the questionnaire data file of this session.  The analysis writes the analysis results file " +
                Path("example.results.txt") + " under that name before it puts it in place; choose another name.");
  EXPECT_EQ(testsupport::ReadFile(data), bytes);
  EXPECT_TRUE(window->isEnabled());
  fs::remove(data);

  // Another process holds the results file for its run.
  services.messages.clear();
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t other = ::fork();
  ASSERT_NE(other, -1);
  if (other == 0) {
    {
      quRunOutputs outputs(Path("example.results.txt"), "", "", false);
      char byte = 'r';
      (void)!::write(go[1], &byte, 1);
      (void)!::read(done[0], &byte, 1);
    }
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(go[0], &byte, 1), 1);
  testsupport::WriteFile(Path("example.results.txt"), "earlier results");
  Fill(Path("example.dat"), false, false, false);
  EXPECT_FALSE(Execute().seen);
  (void)!::write(done[1], &byte, 1);
  int status = 0;
  ::waitpid(other, &status, 0);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Analysis Run In Progress");
  EXPECT_NE(services.messages[0].text.find("(process " + std::to_string(other) + " of user "), std::string::npos)
      << services.messages[0].text;
  EXPECT_EQ(testsupport::ReadFile(Path("example.results.txt")), "earlier results");
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(ExecuteTest, TheDesktopsCloseNeitherHidesTheProgressWindowNorEndsTheRun) {
  // The window has no close box, but a window manager closes any window (Alt+F4): during the run and on
  // the completion panel that close is refused, so the run goes on and OK still ends it.
  Fill(Path("example.dat"), false, false, false);
  struct Look {
    bool closed = false;
    bool visible = false;
    bool running = false;
  };
  const auto closeFromDesktop = [](TformProgress& progress, Look& look) {
    if (look.closed) return;
    look.closed = true;
    CloseFromDesktop(progress);
    look.visible = progress.isVisible();
    look.running = progress.IsRunning();
  };
  Look duringRun, atEnd;
  const Completion done = Execute(
      [&](TformProgress& progress) {
        if (progress.labWait->Caption() == "Analyzing questionnaire data, please wait...")
          closeFromDesktop(progress, duringRun);
      },
      [&](TformProgress& progress) { closeFromDesktop(progress, atEnd); });
  ASSERT_TRUE(done.seen);
  EXPECT_EQ(done.inFile, "50");
  ASSERT_TRUE(duringRun.closed);
  EXPECT_TRUE(duringRun.visible);
  EXPECT_TRUE(duringRun.running);
  ASSERT_TRUE(atEnd.closed);
  EXPECT_TRUE(atEnd.visible);
  EXPECT_TRUE(atEnd.running) << "still waiting for its OK";
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(FindProgress(), nullptr);
  EXPECT_TRUE(services.messages.empty());
}

// A name is read as the system reads it, or refused naming it: a name with a blank at its end (whether or not
// a file of the name without it is there), a name the system refuses ("f.dat/." with f.dat a file) and a
// folder stop Execute with a box that names the file typed and says why; no other file is read.
TEST_F(ExecuteTest, ANameTheRunWouldNotReadAsTypedIsRefusedNamingIt) {
  fs::create_directory(Path("folder.dat"));
  testsupport::WriteFile(Path("lone.dat "), "");
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> typed;  // from the plain name of the input
    const char* why;
  } names[] = {
      {"a blank at the end, beside the file without it", [](const std::string& p) { return p + " "; },
       "The analysis reads names without blanks around them, and would read another file"},
      {"a blank at the end, alone", [&](const std::string&) { return Path("lone.dat "); },
       "The analysis reads names without blanks around them, and finds no file of the name without them"},
      {"a file's name followed by /.", [](const std::string& p) { return p + "/."; }, "Not a directory."},
      {"a folder", [&](const std::string&) { return Path("folder.dat"); }, "This is a folder, not a file."},
  };
  const auto& inputs = kInputs;
  for (const auto& input : inputs) {
    // The file with the blank holds the input; the one without it is there too, unchanged.
    fs::copy_file(Path(input.input), Path(input.input) + " ");
    for (const auto& n : names) {
      SCOPED_TRACE(std::string(input.role) + ": " + n.name);
      Fill(Path("example.dat"), true, true, true);
      const std::string typed = n.typed(Path(input.input));
      ((*window).*(input.edit))->SetText(typed.c_str());
      services.messages.clear();
      EXPECT_FALSE(Execute().seen);
      ASSERT_EQ(services.messages.size(), 1u);
      const std::string& text = services.messages[0].text;
      EXPECT_EQ(text.rfind(input.role, 0), 0u) << text;
      EXPECT_NE(text.find("\n\n    \"" + typed + "\"\n\n"), std::string::npos) << text;
      EXPECT_NE(text.find(n.why), std::string::npos) << text;
      if (std::string(n.why).find("another") == std::string::npos) {
        EXPECT_EQ(text.find("would read another file"), std::string::npos) << text;
      }
      EXPECT_EQ(services.messages[0].caption.rfind(input.role, 0), 0u) << services.messages[0].caption;
      EXPECT_EQ(((*window).*(input.edit))->Text(), typed);
      EXPECT_FALSE(Exists(Path("example.results.txt")));
    }
    fs::remove(Path(input.input) + " ");
  }
}

// Browse puts the name picked into its entry as picked: a name ending in a blank or a tab keeps it, and
// Execute then refuses that name, naming it, rather than read the file of the name without it.
TEST_F(ExecuteTest, BrowseKeepsTheNamePickedAsPicked) {
  const struct {
    const char* role;
    const char* input;
    TEdit* TfrmMain::*edit;
    TButton* TfrmMain::*browse;
  } inputs[] = {
      {"Questionnaire Data File", "example.dat", &TfrmMain::ebQuestFile, &TfrmMain::pbQuestBrowse},
      {"Data Dictionary", "example.qdd", &TfrmMain::ebQDDFile, &TfrmMain::pbINIBrowse},
      {"Food Database", "foods.csv", &TfrmMain::ebDBFile, &TfrmMain::pbDBBrowse},
  };
  for (const auto& input : inputs) {
    for (const char* end : {" ", "\t"}) {
      SCOPED_TRACE(std::string(input.role) + (*end == ' ' ? ", a blank" : ", a tab"));
      const std::string picked = Path(input.input) + end;
      fs::copy_file(Path(input.input), picked);
      Fill(Path("example.dat"), false, false, false);
      services.pickedPaths = {picked};
      ((*window).*(input.browse))->Click();
      EXPECT_EQ(((*window).*(input.edit))->Text(), picked);
      services.messages.clear();
      EXPECT_FALSE(Execute().seen);
      ASSERT_EQ(services.messages.size(), 1u);
      EXPECT_NE(services.messages[0].text.find("\n\n    \"" + picked + "\"\n\n"), std::string::npos)
          << services.messages[0].text;
      EXPECT_FALSE(Exists(Path("example.results.txt")));
      fs::remove(picked);
    }
  }
}

// A session reads back the very names it saved. A backslash is a character of a name here: a name typed with
// one is saved as typed and read as saved, so that Execute after reopening the session reads that file, not
// another of a like spelling (the file in a folder named as the part before the backslash: there a shorter
// data file, an empty dictionary and a database with a column renamed, any of which would change the run).
TEST_F(ExecuteTest, ASessionReadsTheVeryNamesItSaved) {
  Fill(Path("example.dat"), false, false, false);
  ASSERT_TRUE(Execute().seen);
  const std::string expected = testsupport::ReadFile(Path("example.results.txt"));
  fs::create_directory(Path("in"));
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  size_t twenty = 0;
  for (int line = 0; line < 20; ++line) twenty = data.find('\n', twenty) + 1;
  testsupport::WriteFile(Path("in/example.dat"), data.substr(0, twenty));
  testsupport::WriteFile(Path("in/example.qdd"), "");
  std::string foods = testsupport::ReadFile(Path("foods.csv"));
  foods.replace(foods.find(",Protein,"), 9, ",Proteins,");
  testsupport::WriteFile(Path("in/foods.csv"), foods);

  const auto& inputs = kInputs;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.role);
    const std::string typed = Path("in") + "\\" + input.input;
    fs::copy_file(Path(input.input), typed);
    Fill(Path("example.dat"), false, false, false);
    ((*window).*(input.edit))->SetText(typed.c_str());
    const std::string session = Path((std::string(input.input) + ".qus").c_str());
    services.pickedPaths = {session};
    ASSERT_TRUE(window->MySaveAs());

    // Opened in a new window, the session fills the entry with the name typed, and the run reads that file.
    window = std::make_unique<TfrmMain>();
    services.pickedPaths = {session};
    window->FileOpen1->Execute();
    EXPECT_EQ(((*window).*(input.edit))->Text(), typed);
    fs::remove(Path("example.results.txt"));
    services.messages.clear();
    const Completion done = Execute();
    ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
    EXPECT_EQ(done.inFile, "50");
    EXPECT_TRUE(testsupport::ReadFile(Path("example.results.txt")) == expected) << "the results of another file";
    fs::remove(typed);
  }
}

// A fault of the foods database is told as the database's, naming it and what is wrong, never as the data
// file's: a food missing from the sequence of Food IDs (by the check before the run), and a database without
// the respondent's age group (by the run, at the respondent's record).
TEST_F(ExecuteTest, AFaultOfTheFoodsDatabaseIsToldAsTheDatabasesNamingIt) {
  const std::string foods = testsupport::ReadFile(Path("foods.csv"));
  std::string withoutFood5;
  for (size_t at = 0; at < foods.size();) {
    const size_t end = foods.find('\n', at) + 1;
    if (foods.compare(at, 2, "5,") != 0) withoutFood5 += foods.substr(at, end - at);
    at = end;
  }
  const std::string sample =
      (fs::path(testsupport::SourceRoot()) / "help" / "ostrel" / "sample_foods.csv").string();
  const struct {
    const char* name;
    std::string database;
    std::string told;
    const char* caption;
  } cases[] = {
      {"a food missing", withoutFood5,
       "Error in Foods Database: Food IDs out of sequence at Food #6\nFood #5 is missing: line 50 gives Food #6 after "
       "Food #4.\nFile:  " + Path("foods.csv"),
       "Food Database Not Valid"},
      {"the respondent's age group missing", testsupport::ReadFile(sample),
       "The foods database has no values for the respondent's age group 1: it has one age group (code 0).  The data "
       "dictionary's age groups must be those of the foods database.\nFile:  " + Path("foods.csv") +
           "\n\nAnalysis cannot continue.  Please verify the foods database against the data dictionary, correct "
           "errors, and repeat the analysis.",
       "Analysis Terminated Due to Error in Foods Database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(Path("foods.csv"), c.database);
    Fill(Path("example.dat"), false, false, false);
    services.messages.clear();
    EXPECT_FALSE(Execute().seen);
    ASSERT_EQ(services.messages.size(), 1u);
    const std::string& text = services.messages[0].text;
    EXPECT_NE(text.find(c.told), std::string::npos) << text;
    EXPECT_EQ(services.messages[0].caption, c.caption);
    EXPECT_EQ(text.find("data file"), std::string::npos) << text;
  }
}

TEST_F(ExecuteTest, AResultsFileThatCannotBeWrittenStopsBeforeTheQuestion) {
  Fill(Path("example.dat"), false, false, false);
  const std::string results = Path("no such folder/example.results.txt");
  window->ebResultsFile->SetText(results.c_str());
  EXPECT_FALSE(Execute().seen);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "Can not write to file: " + results + "\n\nIts folder " + Path("no such folder") + " does not exist.");
  EXPECT_EQ(services.messages[0].caption, "Can not write Analysis Results File");
}

TEST_F(ExecuteTest, AFailureBeforeTheRunDeletesNothing) {
  // Recommendations that fit no nutrient of the database are refused while the entries go into the session.
  testsupport::WriteFile(Path("recommend.ini"),
                         "[Default Recommendation]\r\nDefault Line=Ask your doctor\r\n\r\n"
                         "[Moon Dust]\r\nType=Energy\r\nNumber Daily Lines=1\r\nDaily Line1=none\r\n");
  Fill(Path("example.dat"), true, true, true);
  for (const char* name : {"example.results.txt", "example.detail.txt", "example.exclusions.txt", "example.report.txt"})
    testsupport::WriteFile(Path(name), "earlier");
  const Completion done = Execute();
  EXPECT_FALSE(done.seen);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Error in Recommendations");
  for (const char* name : {"example.results.txt", "example.detail.txt", "example.exclusions.txt", "example.report.txt"})
    EXPECT_EQ(testsupport::ReadFile(Path(name)), "earlier") << name;
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(ExecuteTest, AResultsFileLinkedIntoAnotherFolderIsUpdatedThroughTheLink) {
  // The results are linked into a shared folder; the outputs named after them stay beside the link.
  testsupport::TempDir shared;
  const std::string file = shared.file("study results.csv");
  testsupport::WriteFile(file, "earlier");
  fs::create_symlink(file, Path("example.results.txt"));
  Fill(Path("example.dat"), true, true, true);
  services.answers = {orvAnswer::Yes};
  const Completion done = Execute();
  ASSERT_TRUE(done.seen) << (services.messages.size() < 2 ? "" : services.messages[1].text);
  ASSERT_TRUE(fs::is_symlink(Path("example.results.txt")));
  EXPECT_EQ(fs::read_symlink(Path("example.results.txt")).string(), file);
  EXPECT_EQ(testsupport::ReadFile(file).rfind("\"Respondent ID\",\"Record Number\"", 0), 0u);
  for (const char* name : {"example.detail.txt", "example.detail.dic", "example.exclusions.txt", "example.report.txt"})
    EXPECT_GT(fs::file_size(Path(name)), 10u) << name;
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(RunFiles(shared.path()), std::vector<std::string>{});
}

// ".." after a link goes where the system goes: other/sl/.. is the folder that holds the one sl leads to
// (here the study's own folder), never other/. A data file and a results name typed so are read and named
// there, every check sees the file the run writes, and the outputs land together where the name leads.
TEST_F(ExecuteTest, NamesWithDotDotAfterALinkAreReadWhereTheSystemReadsThem) {
  fs::create_directories(Path("other"));
  fs::create_directories(Path("inner"));
  fs::create_directory_symlink(Path("inner"), Path("other/sl"));
  // A decoy in other/: the first 20 records of the example, and files named like the outputs.
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  size_t cut = 0;
  for (int line = 0; line < 20; ++line) cut = data.find('\n', cut) + 1;
  testsupport::WriteFile(Path("other/example.dat"), data.substr(0, cut));
  const std::string typed = Path("other") + "/sl/../";
  const std::map<std::string, std::string> inputs = {
      {"example.dat", data}, {"example.qdd", testsupport::ReadFile(Path("example.qdd"))},
      {"foods.csv", testsupport::ReadFile(Path("foods.csv"))},
      {"recommend.ini", testsupport::ReadFile(Path("recommend.ini"))}};

  // An input of the session named like the exclusions output there is refused, whatever its role.
  const struct {
    const char* input;
    const char* role;
  } cases[] = {
      {"example.dat", "the questionnaire data file"},
      {"example.qdd", "the data dictionary"},
      {"foods.csv", "the foods and nutrients database"},
      {"recommend.ini", "the Recommendations file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = Path("example.exclusions.txt");
    fs::copy_file(Path(c.input), input);
    Fill(Path("example.dat"), false, false, true);
    if (std::string(c.input) == "example.dat") window->ebQuestFile->SetText(input.c_str());
    if (std::string(c.input) == "example.qdd") window->ebQDDFile->SetText(input.c_str());
    if (std::string(c.input) == "foods.csv") window->ebDBFile->SetText(input.c_str());
    if (std::string(c.input) == "recommend.ini") StoreSetting("Recommendations File", input.c_str());
    window->ebResultsFile->SetText((typed + "example.results.txt").c_str());
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    EXPECT_FALSE(Execute().seen);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_NE(services.messages[0].text.find(std::string(" is ") + c.role + " of this session."), std::string::npos)
        << services.messages[0].text;
    EXPECT_NE(services.messages[0].text.find("excluded records file"), std::string::npos)
        << services.messages[0].text;
    EXPECT_EQ(testsupport::ReadFile(input), inputs.at(c.input));
    EXPECT_FALSE(Exists(Path("example.results.txt")));
    fs::remove(input);
    StoreSetting("Recommendations File", Path("recommend.ini").c_str());
  }

  // The run reads the example's 50 records and writes its whole set beside them, nothing in other/.
  Fill(typed + "example.dat", true, true, true);
  window->ebResultsFile->SetText((typed + "example.results.txt").c_str());
  services.messages.clear();
  services.answers.clear();
  const Completion done = Execute();
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(done.inFile, "50");
  for (const char* name : kOutputs) EXPECT_TRUE(Exists(Path(name))) << name;
  std::vector<std::string> inOther;
  for (const auto& entry : fs::directory_iterator(Path("other"))) inOther.push_back(entry.path().filename());
  std::sort(inOther.begin(), inOther.end());
  EXPECT_EQ(inOther, (std::vector<std::string>{"example.dat", "sl"}));
  EXPECT_EQ(testsupport::ReadFile(Path("other/example.dat")), data.substr(0, cut));
  for (const auto& [name, bytes] : inputs) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), bytes) << name;
}

TEST_F(ExecuteTest, ARunIntoAFolderThatCannotBeWrittenNamesTheResultsFileChosen) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  // The earlier results can be written, so the check lets the run start; the folder takes no new file.
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  const std::string results = (out / "example.results.txt").string();
  testsupport::WriteFile(results, "earlier");
  Fill(Path("example.dat"), false, false, false);
  window->ebResultsFile->SetText(results.c_str());
  fs::permissions(out, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  services.answers = {orvAnswer::Yes};
  const Completion done = Execute();
  fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_FALSE(done.seen);
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[1].caption, "Error in opening file '" + results + "'.  Permission denied.");
  EXPECT_EQ(services.messages[1].text.find(".quenda-run."), std::string::npos) << services.messages[1].text;
  EXPECT_EQ(testsupport::ReadFile(results), "earlier");
  EXPECT_EQ(RunFiles(out), std::vector<std::string>{});
  EXPECT_TRUE(window->isEnabled());
}

// A run whose results file can be written but whose folder takes no new file for its run file: a disk
// that holds no more files (a tmpfs whose files are all used, as a full disk or a used-up share is). The
// box names the run file, says why the run does not start without it and what the person can do; the earlier
// results stay as they were and no run file is left.
TEST_F(ExecuteTest, ARunFileADiskCannotHoldIsToldWithWhatThePersonCanDo) {
  testsupport::TempDir scratch;
  const fs::path out = scratch.path() / "full";
  fs::create_directory(out);
  // The root folder, the earlier results and one more file: then the file system holds no new file.
  if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "nr_inodes=3,size=1m,mode=0755") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << "): the test needs to run as root";
  struct Unmount {
    std::string folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{out.string()};
  const std::string results = (out / "example.results.txt").string();
  testsupport::WriteFile(results, "earlier");
  for (int i = 0;; ++i) {
    const std::string filler = (out / ("filler" + std::to_string(i))).string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd == -1) {
      ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
      break;
    }
    ::close(fd);
    ASSERT_LT(i, 16) << "the tmpfs keeps taking files";
  }
  Fill(Path("example.dat"), false, false, false);
  window->ebResultsFile->SetText(results.c_str());
  services.answers = {orvAnswer::Yes};
  EXPECT_FALSE(Execute().seen);
  ASSERT_FALSE(services.messages.empty());
  const auto& box = services.messages.back();
  EXPECT_EQ(box.caption, "Run File Cannot Be Taken") << box.text;
  quendatest::PictureOfBox(box, "run file on a disk that holds no more files");
  for (const std::string& said :
       {quRunOutputs::RunFileName(results), std::string("No space left on device"),
        std::string("without it the analysis does not start"),
        std::string("The disk of the results file's folder is full, or holds no more files there"),
        std::string("Make room on it, or choose a results file on another disk with Save Results As...")})
    EXPECT_NE(box.text.find(said), std::string::npos) << said << "\n" << box.text;
  EXPECT_EQ(testsupport::ReadFile(results), "earlier");
  EXPECT_EQ(RunFiles(out), std::vector<std::string>{});
  EXPECT_TRUE(window->isEnabled());
}

// Every output of a run, by name, for comparing runs byte for byte.
using RunOutputFiles = std::map<std::string, std::string>;

// A run over the example study in which a second version of one input (input, named as in the study's folder)
// is renamed over the file at every step boundary of the run in turn: every output is, byte for byte, the run
// over the first version alone. dependent names the outputs the input's two versions tell apart.
void ExpectEveryStepReadsOneVersion(ExecuteTest& test, const char* input, const std::string& second,
                                    const std::vector<const char*>& dependent);

TEST_F(ExecuteTest, ARunReadsOneVersionOfTheFoodsDatabaseWhateverIsRenamedOverItMeanwhile) {
  const std::string first = testsupport::ReadFile(Path("foods.csv"));
  ExpectEveryStepReadsOneVersion(*this, "foods.csv", testsupport::OtherFoodsVersion(first),
                                 {"example.results.txt", "example.detail.txt", "example.detail.dic", "example.report.txt"});
}

// The text with every occurrence of from replaced by to (each must occur).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << from;
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The dictionary and the Recommendations file likewise: the check's reading of each serves the engine, the
// dump and the reports. The dictionary's second version calls the milk question "Cheese" and counts "5-6
// times a week" as 6.5; the Recommendations file's drops the alcohol type and words the energy line anew.
TEST_F(ExecuteTest, ARunReadsOneVersionOfTheDictionaryAndTheRecommendationsWhateverIsRenamedOverThem) {
  struct Case {
    const char* input;
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<const char*> dependent;
  } const cases[] = {
      {"example.qdd",
       {{"Description=Milk\r\n", "Description=Cheese\r\n"}, {"Times4=5.5\r\n", "Times4=6.5\r\n"}},
       {"example.results.txt", "example.detail.txt", "example.detail.dic", "example.report.txt"}},
      {"recommend.ini",
       {{"Type=alcohol", "Type=other"}, {"about 2000 kcal", "about 2100 kcal"}},
       {"example.results.txt", "example.report.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string second = testsupport::ReadFile(Path(c.input));
    for (const auto& [from, to] : c.changes) second = Replaced(second, from, to);
    ExpectEveryStepReadsOneVersion(*this, c.input, second, c.dependent);
  }
}

void ExpectEveryStepReadsOneVersion(ExecuteTest& test, const char* input, const std::string& second,
                                    const std::vector<const char*>& dependent) {
  const std::string file = test.Path(input);
  const std::string first = testsupport::ReadFile(file);

  // A run in a fresh window (its report definition made by this run's check), with every output asked
  // for; at call swapAt of the progress window's step hook (none when -1) the second version is renamed
  // over the input. The status text of every call goes to phases when it is given.
  const auto runOver = [&](int swapAt, std::vector<std::string>* phases) {
    for (const char* name : kOutputs) fs::remove(test.Path(name));
    test.window = std::make_unique<TfrmMain>();
    test.Fill(test.Path("example.dat"), true, true, true);
    int call = 0;
    const Completion done = test.Execute([&](TformProgress& progress) {
      if (phases) phases->push_back(progress.labWait->Caption());
      if (call++ == swapAt) testsupport::ReplaceByRename(file, second);
    });
    EXPECT_TRUE(done.seen);
    for (const auto& message : test.services.messages) ADD_FAILURE() << message.caption << ": " << message.text;
    test.services.messages.clear();
    RunOutputFiles files;
    for (const char* name : kOutputs)
      files[name] = Exists(test.Path(name)) ? testsupport::ReadFile(test.Path(name)) : "<none>";
    return files;
  };

  std::vector<std::string> phases;
  const RunOutputFiles overFirst = runOver(-1, &phases);
  testsupport::ReplaceByRename(file, second);
  const RunOutputFiles overSecond = runOver(-1, nullptr);
  // Each output that depends on the input tells the two versions apart.
  for (const char* name : dependent) {
    EXPECT_NE(overFirst.at(name), "<none>") << name;
    EXPECT_NE(overFirst.at(name), overSecond.at(name)) << name;
  }
  // The run shows the steps between which the input could be replaced.
  for (const char* phase : {"Loading the data dictionary...", "Loading nutrient database, please wait...",
                            "Analyzing questionnaire data, please wait...",
                            "Generating respondent reports, please wait..."})
    EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end()) << phase;

  // The second version is renamed over the file at the first and at the last step of each phase in turn:
  // before the engine loads the dictionary and the database, while it loads them, before the records, before
  // the dump (after the last record) and before the reports. The check read the input before any of them, and
  // the run is the run over that first version alone, every output of it.
  for (size_t at = 0; at < phases.size(); ++at) {
    const bool boundary = at == 0 || phases[at] != phases[at - 1] || at + 1 == phases.size() ||
                          phases[at + 1] != phases[at];
    if (!boundary) continue;
    testsupport::ReplaceByRename(file, first);
    const RunOutputFiles outputs = runOver(static_cast<int>(at), nullptr);
    EXPECT_EQ(testsupport::ReadFile(file), second) << "the second version was put in place at step " << at;
    for (const auto& [name, bytes] : outputs)
      EXPECT_TRUE(bytes == overFirst.at(name))
          << name << " differs from the run over the first version; the second was renamed over " << input
          << " at step " << at << " (" << phases[at] << ")" << (bytes == overSecond.at(name) ? ", and it is the second's" : "");
  }
  testsupport::ReplaceByRename(file, first);
}

}  // namespace

namespace {

// A run killed as a real process, whose run file its owner then removes (as the box of a run that may be in
// progress allows once none lives): the next Execute tells every file the run left under its names in one
// box, as what a stopped run left, and removes none of them; once the person has removed them, it runs.
TEST_F(ExecuteTest, WhatAStoppedRunLeftWithoutItsRunFileIsToldInOneBox) {
  KillARun(Path("example.results.txt"), Path("example.detail.txt"), Path("example.report.txt"));
  const std::string runFile = quRunOutputs::RunFileName(Path("example.results.txt"));
  ASSERT_TRUE(fs::remove(runFile));
  const std::vector<std::string> left = RunFiles(dir.path());
  ASSERT_EQ(left.size(), 5u);
  Fill(Path("example.dat"), true, true, true);
  EXPECT_FALSE(Execute().seen);
  ASSERT_EQ(services.messages.size(), 1u);
  const orvShownMessage box = services.messages[0];
  quendatest::PictureOfBox(box, "files a stopped run left");
  EXPECT_EQ(box.caption, "Files In The Way");
  for (const std::string& name : left) EXPECT_NE(box.text.find(Path(name.c_str())), std::string::npos) << name;
  EXPECT_NE(box.text.find("in the way of the output files of\n\n    " + Path("example.results.txt")), std::string::npos)
      << box.text;
  EXPECT_NE(box.text.find("earlier run of these output files left when it was stopped"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("remove or rename these 5 files"), std::string::npos) << box.text;
  EXPECT_EQ(RunFiles(dir.path()), left);

  for (const std::string& name : left) fs::remove(Path(name.c_str()));
  services.messages.clear();
  ASSERT_TRUE(Execute().seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

// A second account's Execute over outputs the first account wrote under umask 077: told whose the results file
// is and what to do (ask its owner, or save the results under another name), before anything is written.
TEST_F(ExecuteTest, OutputsOfAnotherAccountAreToldAsItsWithWhatToDo) {
  testsupport::TempDir otherConfig;
  const std::string noOtherAccount = testsupport::WhyNoOtherAccount({dir.path(), otherConfig.path()});
  if (!noOtherAccount.empty()) GTEST_SKIP() << noOtherAccount;
  const mode_t umaskBefore = ::umask(077);
  Fill(Path("example.dat"), true, true, true);
  const Completion done = Execute();
  ::umask(umaskBefore);
  ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
  const std::string results = testsupport::ReadFile(Path("example.results.txt"));
  struct passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  const std::string owner = me->pw_name;
  testsupport::RunInDyingChild([&] {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(testsupport::kOtherAccount), 0);
    ASSERT_EQ(::setuid(testsupport::kOtherAccount), 0);
    ::umask(077);
    ::setenv("XDG_CONFIG_HOME", otherConfig.path().c_str(), 1);
    StoreSetting("Recommendations File", Path("recommend.ini").c_str());
    services.messages.clear();
    TfrmMain second;
    ASSERT_FALSE(second.Terminated());
    second.ebQuestFile->SetText(Path("example.dat").c_str());
    second.ebQDDFile->SetText(Path("example.qdd").c_str());
    second.ebDBFile->SetText(Path("foods.csv").c_str());
    second.ebResultsFile->SetText(Path("example.results.txt").c_str());
    EXPECT_FALSE(quendatest::RunExecute(second).seen);
    ASSERT_EQ(services.messages.size(), 1u);
    const orvShownMessage& box = services.messages[0];
    quendatest::PictureOfBox(box, "results file of another account");
    EXPECT_EQ(box.caption, "Can not write Analysis Results File");
    EXPECT_EQ(box.text.find("read only"), std::string::npos) << box.text;
    for (const std::string& said :
         {"Can not write to file: " + Path("example.results.txt"),
          "The file belongs to the account " + owner + ", and this account may not write it.",
          std::string("Ask its owner to let this account write it"),
          std::string("or save the results under another name with Save Results As...")})
      EXPECT_NE(box.text.find(said), std::string::npos) << said << "\n" << box.text;
  });
  EXPECT_EQ(testsupport::ReadFile(Path("example.results.txt")), results);
  EXPECT_EQ(RunFiles(dir.path()), std::vector<std::string>{});
}

}  // namespace
