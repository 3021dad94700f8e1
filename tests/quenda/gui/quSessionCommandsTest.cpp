// The analysis window's session commands driven offscreen: Save As and Save, Open, the question about
// unsaved changes, the recent sessions in the File menu and in the settings.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "SettingsStore.h"
#include "TitleBarTestSupport.h"
#include "TestSupport.h"
#include "orvWindowServices.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quRegistry.h"
#include "quReportOptions.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;

using quendatest::StoreSetting;
using quendatest::StoredSetting;

class SessionCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::CopyExample(dir.path());
    StoreSetting("Recommendations File", Path("recommend.ini").c_str());
    window = std::make_unique<TfrmMain>();
    ASSERT_FALSE(window->Terminated());
  }

  std::string Path(const char* name) const { return dir.file(name); }

  void Fill(const char* results) {
    window->ebQuestFile->SetText(Path("example.dat").c_str());
    window->ebQDDFile->SetText(Path("example.qdd").c_str());
    window->ebDBFile->SetText(Path("foods.csv").c_str());
    window->ebResultsFile->SetText(Path(results).c_str());
    window->cbDumpFile->SetChecked(true);
  }

  // Save As to a new session file of that name (in the test folder); true when it was written.
  bool SaveAs(const char* name) {
    services.pickedPaths = {Path(name)};
    return window->MySaveAs();
  }

  std::vector<std::string> Recent() const { return window->pMRUList; }

  // The one box shown is the question about the session's unsaved changes.
  void ExpectAskedToSave() const {
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, "Changes were made in this session, do you want to save current settings?");
    EXPECT_EQ(services.messages[0].caption, "Confirm");
    EXPECT_EQ(services.messages[0].buttons, orvButtons::YesNoCancel);
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TfrmMain> window;
};

TEST_F(SessionCommandsTest, SaveAsKeepsTheChosenNameInCaptionAndRecentList) {
  Fill("Study.results.txt");
  services.pickedPaths = {Path("Study1.QUS")};
  window->FileSaveAs1->Execute();
  ASSERT_EQ(services.fileDialogs.size(), 1u);
  EXPECT_EQ(services.fileDialogs[0].title, "Save Quenda Session As");
  EXPECT_EQ(services.fileDialogs[0].filters, std::vector<std::string>{"Quenda Session (*.qus)|*.qus"});
  EXPECT_TRUE(services.messages.empty());
  EXPECT_TRUE(TorvSession::IsSessionFile(Path("Study1.QUS").c_str()));
  EXPECT_TRUE(quendatest::ShowsSession(window->Caption(), Path("Study1.QUS")));
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("Study1.QUS"), "", "", "", ""}));
  EXPECT_TRUE(window->bSaved);

  // The recent list goes to the settings when the window closes.
  window.reset();
  EXPECT_EQ(StoredSetting("MRU0"), Path("Study1.QUS"));
  EXPECT_EQ(StoredSetting("MRU1"), "");
}

TEST_F(SessionCommandsTest, SaveWritesNothingWhenACheckFails) {
  Fill("Study.results.txt");
  ASSERT_TRUE(SaveAs("study.qus"));
  const std::string before = testsupport::ReadFile(Path("study.qus"));
  window->ebQuestFile->SetText("  ");
  window->ebResultsFile->SetText(Path("Other.results.txt").c_str());
  EXPECT_FALSE(window->bSaved);
  window->FileSave1->Execute();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Questionnaire Data File must be specified.\n\n");
  EXPECT_EQ(services.messages[0].caption, "Questionnaire Data File Not Specified");
  EXPECT_EQ(testsupport::ReadFile(Path("study.qus")), before);
  EXPECT_FALSE(window->bSaved);

  // Once the entries pass, Save writes the named file without a dialog and leaves the recent list alone.
  window->ebQuestFile->SetText(Path("example.dat").c_str());
  services.fileDialogs.clear();
  window->pMRUList[0] = "kept";
  window->FileSave1->Execute();
  EXPECT_TRUE(services.fileDialogs.empty());
  EXPECT_TRUE(window->bSaved);
  EXPECT_NE(testsupport::ReadFile(Path("study.qus")), before);
  EXPECT_EQ(window->pMRUList[0], "kept");
}

TEST_F(SessionCommandsTest, SaveAsChecksTheEntriesBeforeItsDialog) {
  // A missing entry is named before the person picks a file name; nothing is asked or written.
  window->ebQDDFile->SetText(Path("example.qdd").c_str());
  services.pickedPaths = {Path("early.qus")};
  window->FileSaveAs1->Execute();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Questionnaire Data File must be specified.\n\n");
  EXPECT_TRUE(services.fileDialogs.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("early.qus")));

  // With the entries complete the dialog comes, once, and the session is written.
  services.messages.clear();
  Fill("Study.results.txt");
  window->FileSaveAs1->Execute();
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_EQ(services.fileDialogs.size(), 1u);
  EXPECT_TRUE(TorvSession::IsSessionFile(Path("early.qus").c_str()));
}

// Save As, Save of a session without a file and Yes to the question about unsaved settings never write
// the session over a file it reads or writes otherwise (under any name or link): the box names the file and
// its role and the dialog comes again; a name typed without ".qus" gets it, and the session opens from it.
TEST_F(SessionCommandsTest, TheSessionIsNeverSavedOverAFileOfTheSessionAndGetsItsEnding) {
  const std::function<void(TfrmMain&)> saveAs = [](TfrmMain& w) { w.FileSaveAs1->Execute(); };
  const std::function<void(TfrmMain&)> save = [](TfrmMain& w) { w.FileSave1->Execute(); };
  const std::function<void(TfrmMain&)> yes = [this](TfrmMain& w) {
    services.answers.push_front(orvAnswer::Yes);
    w.AskSaveChanges();
  };
  std::filesystem::create_symlink(Path("example.dat"), Path("data.qus"));
  const std::string refused = " of this session.  The session cannot be saved over it; choose another name.";
  const struct Case {
    const char* label;
    std::function<void(TfrmMain&)> command;
    const char* typed;
    std::string told;
  } cases[] = {
      {"Save As onto the data file", saveAs, "example.dat",
       Path("example.dat") + " is the questionnaire data file" + refused},
      {"Save As onto the dictionary", saveAs, "example.qdd", Path("example.qdd") + " is the data dictionary" + refused},
      {"Save onto the foods database", save, "foods.csv",
       Path("foods.csv") + " is the foods and nutrients database" + refused},
      {"Yes onto the Recommendations file", yes, "recommend.ini",
       Path("recommend.ini") + " is the Recommendations file" + refused},
      {"Save As onto the results", saveAs, "Study.results.txt",
       Path("Study.results.txt") + " is the analysis results file" + refused},
      {"Save As onto a link to the data file", saveAs, "data.qus",
       Path("data.qus") + " is a link to " + Path("example.dat") + ".\n\n" + Path("example.dat") +
           " is the questionnaire data file" + refused},
  };
  testsupport::WriteFile(Path("Study.results.txt"), "earlier results");
  std::map<std::string, std::string> files;
  for (const char* name : {"example.dat", "example.qdd", "foods.csv", "recommend.ini", "Study.results.txt"})
    files[name] = testsupport::ReadFile(Path(name));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fill("Study.results.txt");
    window->bSaved = false;
    services = orvScriptedWindowServices();
    // The dialog comes again after the refusal; then it is cancelled.
    services.pickedPaths = {Path(c.typed)};
    c.command(*window);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.messages.back().text, c.told);
    EXPECT_EQ(services.fileDialogs.size(), 2u);
    for (const auto& [name, bytes] : files) EXPECT_EQ(testsupport::ReadFile(Path(name.c_str())), bytes) << name;
    EXPECT_FALSE(window->bSaved);
    EXPECT_STREQ(window->pSession->GetSessFileName(), "");
  }
  // A name typed without the ending is saved with it, and opens as the session.
  services = orvScriptedWindowServices();
  services.pickedPaths = {Path("study")};
  window->FileSaveAs1->Execute();
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  ASSERT_EQ(services.fileDialogs.size(), 1u);
  EXPECT_EQ(services.fileDialogs[0].defaultExtension, "qus");
  EXPECT_FALSE(std::filesystem::exists(Path("study")));
  ASSERT_TRUE(TorvSession::IsSessionFile(Path("study.qus").c_str()));
  EXPECT_EQ(window->pSession->GetSessFileName(), Path("study.qus"));
  window = std::make_unique<TfrmMain>();
  ASSERT_TRUE(window->SetControls(Path("study.qus").c_str()));
  EXPECT_EQ(window->ebQuestFile->Text(), Path("example.dat"));
  EXPECT_EQ(window->ebResultsFile->Text(), Path("Study.results.txt"));
}

// Exit and the window's close box ask about unsaved settings as Open does; the answer decides whether the
// window closes and whether the session is written first.
TEST_F(SessionCommandsTest, ClosingAsksToSaveChangedSettings) {
  const std::function<void(TfrmMain&)> exitCommand = [](TfrmMain& w) { w.FileExit1->Execute(); };
  const std::function<void(TfrmMain&)> closeBox = [](TfrmMain& w) { CloseFromDesktop(w); };
  const struct Case {
    const char* name;
    bool changed;
    std::vector<orvAnswer> answers;
    std::vector<std::string> picked;  // empty: the Save As dialog is cancelled
    bool asked, closed, written;
  } cases[] = {
      {"nothing changed", false, {}, {}, false, true, false},
      {"No", true, {orvAnswer::No}, {}, true, true, false},
      {"Cancel", true, {orvAnswer::Cancel}, {}, true, false, false},
      {"Yes, saved", true, {orvAnswer::Yes}, {"closing.qus"}, true, true, true},
      {"Yes, Save As cancelled", true, {orvAnswer::Yes}, {}, true, false, false},
  };
  for (const auto& [how, close] : {std::pair{"Exit", exitCommand}, std::pair{"close box", closeBox}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + ": " + c.name);
      std::filesystem::remove(Path("closing.qus"));
      window = std::make_unique<TfrmMain>();
      window->Show();
      PumpEvents();
      services = orvScriptedWindowServices();
      if (c.changed) Fill("Study.results.txt");
      services.answers.assign(c.answers.begin(), c.answers.end());
      for (const std::string& name : c.picked) services.pickedPaths.push_back(Path(name.c_str()));
      close(*window);
      PumpEvents();
      if (c.asked) {
        ASSERT_NO_FATAL_FAILURE(ExpectAskedToSave());
      } else {
        EXPECT_TRUE(services.messages.empty());
      }
      EXPECT_EQ(!window->isVisible(), c.closed);
      EXPECT_EQ(std::filesystem::exists(Path("closing.qus")), c.written);
      window->bSaved = true;
    }
  }
}

TEST_F(SessionCommandsTest, OpenFillsTheWindowAndMovesTheSessionToTheTop) {
  Fill("Study.results.txt");
  for (const char* name : {"s1.qus", "s2.qus", "s3.qus", "s4.qus", "s5.qus", "s6.qus"}) ASSERT_TRUE(SaveAs(name));
  // A sixth session drops the oldest.
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("s6.qus"), Path("s5.qus"), Path("s4.qus"), Path("s3.qus"),
                                                Path("s2.qus")}));
  window->ClearControls();
  services.pickedPaths = {Path("s3.qus")};
  window->FileOpen1->Execute();
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("s3.qus"), Path("s6.qus"), Path("s5.qus"), Path("s4.qus"),
                                                Path("s2.qus")}));
  EXPECT_EQ(window->ebQuestFile->Text(), Path("example.dat"));
  EXPECT_EQ(window->ebResultsFile->Text(), Path("Study.results.txt"));
  EXPECT_TRUE(window->cbDumpFile->Checked());
  EXPECT_EQ(window->labDetail->Caption(), Path("Study.detail.txt"));
  EXPECT_FALSE(window->cbReportFile->Checked());
  EXPECT_TRUE(quendatest::ShowsSession(window->Caption(), Path("s3.qus")));

  // The window shows the session as its file holds it: nothing to save. A change makes the next Open ask
  // first, and Cancel ends it.
  EXPECT_TRUE(window->bSaved);
  window->cbExclusionFile->SetChecked(true);
  services.fileDialogs.clear();
  services.answers = {orvAnswer::Cancel};
  window->FileOpen1->Execute();
  ASSERT_NO_FATAL_FAILURE(ExpectAskedToSave());
  EXPECT_TRUE(services.fileDialogs.empty());

  // Yes saves the session to the file it was opened from, without asking for a name, then the Open goes on.
  services.messages.clear();
  services.answers = {orvAnswer::Yes};
  services.pickedPaths = {Path("s2.qus")};
  window->FileOpen1->Execute();
  ASSERT_EQ(services.fileDialogs.size(), 1u);
  EXPECT_EQ(services.fileDialogs[0].title, "Select Quenda Session File");
  TorvSession saved;
  ASSERT_TRUE(saved.Read(Path("s3.qus").c_str(), Path("recommend.ini").c_str(), dir.path().c_str(), nullptr));
  EXPECT_TRUE(saved.GetFileUsed(EXCLUSIONS_FILE));
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("s2.qus"), Path("s3.qus"), Path("s6.qus"), Path("s5.qus"),
                                                Path("s4.qus")}));
}

TEST_F(SessionCommandsTest, NewAsksAsTheOtherCommandsDoAndYesSavesAnOpenSessionToItsFile) {
  const std::function<void(TfrmMain&)> toolButton = [](TfrmMain& w) { w.sbNewSession->Click(); };
  const std::function<void(TfrmMain&)> menuItem = [](TfrmMain& w) { w.mnuFileClear->Click(); };
  const struct Case {
    const char* name;
    bool changed;
    bool named;  // the session was saved to open.qus before the change
    std::vector<orvAnswer> answers;
    const char* picked;  // the name chosen in the Save As dialog, when one opens
    bool asked, cleared;
    const char* savedTo;  // the file that holds the change afterwards
  } cases[] = {
      {"nothing changed", false, true, {}, nullptr, false, true, nullptr},
      {"No", true, true, {orvAnswer::No}, nullptr, true, true, nullptr},
      {"Cancel", true, true, {orvAnswer::Cancel}, nullptr, true, false, nullptr},
      {"Yes, to the session's own file", true, true, {orvAnswer::Yes}, nullptr, true, true, "open.qus"},
      {"Yes, a session without a file is named first", true, false, {orvAnswer::Yes}, "new.qus", true, true, "new.qus"},
  };
  for (const auto& [how, command] : {std::pair{"tool button", toolButton}, std::pair{"menu", menuItem}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + ": " + c.name);
      for (const char* name : {"open.qus", "new.qus"}) fs::remove(Path(name));
      window = std::make_unique<TfrmMain>();
      services = orvScriptedWindowServices();
      if (c.named) {
        Fill("A.results.txt");
        ASSERT_TRUE(SaveAs("open.qus"));
        services.fileDialogs.clear();
      }
      // The results name alone is no change the window counts (only Save Results As sets it); the
      // exclusions box is.
      if (c.changed) {
        Fill("B.results.txt");
        window->cbExclusionFile->SetChecked(true);
      }
      services.answers.assign(c.answers.begin(), c.answers.end());
      if (c.picked) services.pickedPaths = {Path(c.picked)};
      command(*window);
      if (c.asked) {
        ASSERT_NO_FATAL_FAILURE(ExpectAskedToSave());
      } else {
        EXPECT_TRUE(services.messages.empty());
      }
      EXPECT_EQ(services.fileDialogs.size(), c.picked ? 1u : 0u);
      EXPECT_EQ(window->ebResultsFile->Text().empty(), c.cleared);
      if (c.savedTo) {
        TorvSession saved;
        ASSERT_TRUE(saved.Read(Path(c.savedTo).c_str(), Path("recommend.ini").c_str(), dir.path().c_str(), nullptr));
        EXPECT_STREQ(saved.GetFileName(RESULTS_FILE), Path("B.results.txt").c_str());
        EXPECT_TRUE(saved.GetFileUsed(EXCLUSIONS_FILE));
      } else if (c.named) {
        TorvSession saved;
        ASSERT_TRUE(saved.Read(Path("open.qus").c_str(), Path("recommend.ini").c_str(), dir.path().c_str(), nullptr));
        EXPECT_STREQ(saved.GetFileName(RESULTS_FILE), Path("A.results.txt").c_str());
      }
    }
  }
}

TEST_F(SessionCommandsTest, AfterClearSessionSaveAsksForTheFileBeforeReplacingTheEarlierStudys) {
  // Study A is saved to a.qus; Clear Session empties the window (the title names no file, as the window no
  // longer shows what a.qus holds) and study B
  // is filled in. Save, the tool button or the question of New, does not put B over A unasked: the Save As
  // dialog opens, whose prompt asks before it replaces an existing file.
  const std::function<void(TfrmMain&)> save = [](TfrmMain& w) { w.FileSave1->Execute(); };
  const std::function<void(TfrmMain&)> saveButton = [](TfrmMain& w) { w.sbSaveSession->Click(); };
  const std::function<void(TfrmMain&)> yesOfNew = [](TfrmMain& w) { w.sbNewSession->Click(); };
  const struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
    std::vector<orvAnswer> answers;
    const char* picked;  // chosen in the Save As dialog; none: the dialog is cancelled
    const char* holdsB;  // the file that holds study B afterwards
    bool showsB;         // the window still shows study B (New clears it again after saving)
  } cases[] = {
      {"Save, dialog cancelled", save, {}, nullptr, nullptr, true},
      {"Save, another file", save, {}, "b.qus", "b.qus", true},
      {"Save, the earlier file chosen again", save, {}, "a.qus", "a.qus", true},
      {"the tool button", saveButton, {}, "b.qus", "b.qus", true},
      {"Yes to the question of New", yesOfNew, {orvAnswer::Yes}, "b.qus", "b.qus", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.qus", "b.qus"}) fs::remove(Path(name));
    window = std::make_unique<TfrmMain>();
    services = orvScriptedWindowServices();
    Fill("A.results.txt");
    ASSERT_TRUE(SaveAs("a.qus"));
    const std::string studyA = testsupport::ReadFile(Path("a.qus"));
    services.fileDialogs.clear();
    window->mnuFileClear->Click();
    EXPECT_EQ(window->Caption(), "Quenda Analysis Session");
    Fill("B.results.txt");
    window->cbExclusionFile->SetChecked(true);

    services.answers.assign(c.answers.begin(), c.answers.end());
    if (c.picked) services.pickedPaths = {Path(c.picked)};
    c.command(*window);
    ASSERT_EQ(services.fileDialogs.size(), 1u);
    EXPECT_EQ(services.fileDialogs[0].title, "Save Quenda Session As");
    EXPECT_TRUE(services.fileDialogs[0].overwritePrompt);
    if (!c.holdsB || std::string(c.holdsB) != "a.qus") {
      EXPECT_EQ(testsupport::ReadFile(Path("a.qus")), studyA);
    }
    // The title names the file the window's study is in, and none while it is in none.
    if (c.holdsB && c.showsB)
      EXPECT_TRUE(quendatest::ShowsSession(window->Caption(), Path(c.holdsB)));
    else
      EXPECT_EQ(window->Caption(), "Quenda Analysis Session");
    if (c.holdsB) {
      TorvSession saved;
      ASSERT_TRUE(saved.Read(Path(c.holdsB).c_str(), Path("recommend.ini").c_str(), dir.path().c_str(), nullptr));
      EXPECT_STREQ(saved.GetFileName(RESULTS_FILE), Path("B.results.txt").c_str());
      if (!c.showsB) continue;
      // The window now shows the study of that file: the next Save writes to it without a dialog.
      services.fileDialogs.clear();
      window->cbReportFile->SetChecked(true);
      window->FileSave1->Execute();
      EXPECT_TRUE(services.fileDialogs.empty());
      ASSERT_TRUE(saved.Read(Path(c.holdsB).c_str(), Path("recommend.ini").c_str(), dir.path().c_str(), nullptr));
      EXPECT_TRUE(saved.GetFileUsed(REPORT_FILE));
    } else {
      EXPECT_FALSE(fs::exists(Path("b.qus")));
    }
  }
}

TEST_F(SessionCommandsTest, OpenRefusesWhatIsNoSessionFile) {
  Fill("Study.results.txt");
  ASSERT_TRUE(SaveAs("kept.qus"));
  testsupport::WriteFile(Path("notes.qus"), "just some notes");
  const struct Case {
    std::string path;
    std::string text;
    const char* caption;
  } cases[] = {
      {Path("notes.qus"),
       // Chosen in File > Open just now: the box says what to choose, not to use File > Open.
       Path("notes.qus") + "\n\nThis file is not a Quenda Session File.\n\nChoose a session file (*.qus) saved by "
                           "Quenda.",
       "Error:  Invalid File Type"},
      {Path("gone.qus"),
       Path("gone.qus") + "\n\nCannot find this file.  Please verify that the correct path and file name are given.",
       "Error"},
  };
  for (const Case& c : cases) {
    services.messages.clear();
    services.pickedPaths = {c.path};
    window->FileOpen1->Execute();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.text);
    EXPECT_EQ(services.messages[0].caption, c.caption);
    EXPECT_STREQ(window->pSession->GetSessFileName(), Path("kept.qus").c_str());
    EXPECT_EQ(window->ebQuestFile->Text(), Path("example.dat"));
    EXPECT_EQ(Recent(), (std::vector<std::string>{Path("kept.qus"), "", "", "", ""}));
  }
}

TEST_F(SessionCommandsTest, ASessionFileThatCannotBeReadChangesNothingAndSaysWhy) {
  Fill("Study.results.txt");
  ASSERT_TRUE(SaveAs("kept.qus"));
  window->bSaved = true;
  // A session file whose slots end early: it passes for a session file but cannot be read.
  const std::string whole = testsupport::ReadFile(Path("kept.qus"));
  testsupport::WriteFile(Path("damaged.qus"), whole.substr(0, 30));
  ASSERT_TRUE(TorvSession::IsSessionFile(Path("damaged.qus").c_str()));
  const std::string caption = window->Caption();
  const std::vector<std::string> recent = {Path("kept.qus"), Path("damaged.qus"), "", "", ""};

  const struct Case {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"File > Open", [&] {
         services.pickedPaths = {Path("damaged.qus")};
         window->FileOpen1->Execute();
       }},
      {"a recent session", [&] { window->MRUClick(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->pMRUList = recent;
    services.messages.clear();
    c.open();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Error Opening Session");
    EXPECT_EQ(services.messages[0].text.rfind(Path("damaged.qus") + "\n\nThe session could not be opened:\n", 0), 0u)
        << services.messages[0].text;
    EXPECT_EQ(window->Caption(), caption);
    EXPECT_STREQ(window->pSession->GetSessFileName(), Path("kept.qus").c_str());
    EXPECT_STREQ(window->pSession->GetFileName(QUESTIONNAIRE_FILE), Path("example.dat").c_str());
    EXPECT_EQ(window->ebResultsFile->Text(), Path("Study.results.txt"));
    EXPECT_TRUE(window->cbDumpFile->Checked());
    EXPECT_EQ(Recent(), recent);
    EXPECT_TRUE(window->bSaved);
  }
}

TEST_F(SessionCommandsTest, ASessionWhoseDatabaseMovedKeepsItsReportOptions) {
  Fill("Study.results.txt");
  window->cbReportFile->SetChecked(true);
  ASSERT_TRUE(window->CheckRecommendations());
  TReportDat* report = window->pSession->GetReportDat();
  ASSERT_NE(report, nullptr);
  report->SetDailyCaption("What you eat each day");
  report->bSex = true;
  const int16_t rows = report->GetDailyNumIncluded();
  ASSERT_TRUE(SaveAs("moved.qus"));
  fs::create_directory(dir.path() / "new");
  fs::rename(Path("foods.csv"), dir.path() / "new" / "foods.csv");
  const std::string moved = (dir.path() / "new" / "foods.csv").string();

  window->ClearControls();
  window->bSaved = true;
  services.pickedPaths = {Path("moved.qus")};
  window->FileOpen1->Execute();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Foods Database Not Read");
  EXPECT_NE(services.messages[0].text.find("Database file does not exist.\nFile:  " + Path("foods.csv")),
            std::string::npos)
      << services.messages[0].text;
  report = window->pSession->GetReportDat();
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(report->GetDailyCaption(), "What you eat each day");

  // The person names the database where it is now and saves: the layout goes back as it was.
  window->ebDBFile->SetText(moved.c_str());
  services.messages.clear();
  window->FileSave1->Execute();
  EXPECT_TRUE(services.messages.empty());
  TorvSession saved;
  ASSERT_TRUE(saved.Read(Path("moved.qus").c_str(), Path("recommend.ini").c_str(), ""));
  ASSERT_NE(saved.GetReportDat(), nullptr);
  EXPECT_STREQ(saved.GetReportDat()->GetDailyCaption(), "What you eat each day");
  EXPECT_TRUE(saved.GetReportDat()->bSex);
  EXPECT_EQ(saved.GetReportDat()->GetDailyNumIncluded(), rows);

  // Report Options then lists the database's nutrients beside the kept layout.
  int listed = 0;
  std::string caption;
  TForm::QueueModalHook([&](TForm& form) {
    auto& options = dynamic_cast<TfrmReportOptions&>(form);
    listed = options.listNutrient->Count();
    caption = options.ebNutrientCaption->Text();
    options.pbCancel->Click();
  });
  window->mnuReportOptions->Click();
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_EQ(listed, 24 - 5);
  EXPECT_EQ(caption, "What you eat each day");
}

TEST_F(SessionCommandsTest, RecentItemsInTheFileMenu) {
  Fill("Study.results.txt");
  ASSERT_TRUE(SaveAs("a.qus"));
  ASSERT_TRUE(SaveAs("b.qus"));
  window->mnuFileClick();
  EXPECT_TRUE(window->mnuMRUSep->Visible());
  EXPECT_TRUE(window->MRU2->Visible());
  EXPECT_EQ(window->MRU1->Caption(), "&1 " + Path("b.qus"));
  EXPECT_EQ(window->MRU2->Caption(), "&2 " + Path("a.qus"));
  EXPECT_FALSE(window->MRU3->Visible());

  // Choosing the second entry loads it and moves it to the top.
  window->bSaved = true;
  window->MRU2->Click();
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("a.qus"), Path("b.qus"), "", "", ""}));
  EXPECT_TRUE(quendatest::ShowsSession(window->Caption(), Path("a.qus")));

  // A deleted session keeps its place after the box.
  fs::remove(Path("b.qus"));
  window->bSaved = true;
  window->MRUClick(1);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            Path("b.qus") + "\n\nCannot find this file.  Please verify that the correct path and file name are given.");
  EXPECT_EQ(services.messages[0].caption, "Error");
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("a.qus"), Path("b.qus"), "", "", ""}));

  // A file that is no session clears the window; the list stays.
  testsupport::WriteFile(Path("b.qus"), "not a session");
  services.messages.clear();
  window->MRUClick(1);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Error:  Invalid File Type");
  EXPECT_EQ(window->ebQuestFile->Text(), "");
  EXPECT_EQ(Recent(), (std::vector<std::string>{Path("a.qus"), Path("b.qus"), "", "", ""}));
}

// A session just opened, by File > Open or from the recent list, is closed without a question; one changed
// after it was opened is asked about.
TEST_F(SessionCommandsTest, ASessionJustOpenedClosesWithoutAQuestion) {
  Fill("Study.results.txt");
  ASSERT_TRUE(SaveAs("recent.qus"));
  const std::function<void(TfrmMain&)> fileOpen = [this](TfrmMain& w) {
    services.pickedPaths = {Path("recent.qus")};
    w.FileOpen1->Execute();
  };
  const std::function<void(TfrmMain&)> firstRecent = [](TfrmMain& w) {
    w.mnuFileClick();
    w.MRU1->Click();
  };
  for (const auto& [how, open] : {std::pair{"File > Open", fileOpen}, std::pair{"File > 1", firstRecent}}) {
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(std::string(how) + (changed ? ", then a change" : ", no change"));
      window = std::make_unique<TfrmMain>();
      window->Show();
      PumpEvents();
      services = orvScriptedWindowServices();
      open(*window);
      ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
      ASSERT_TRUE(quendatest::ShowsSession(window->Caption(), Path("recent.qus")));
      if (changed) window->cbExclusionFile->SetChecked(true);
      services.answers = {orvAnswer::Cancel};
      window->FileExit1->Execute();
      PumpEvents();
      if (changed) {
        ASSERT_NO_FATAL_FAILURE(ExpectAskedToSave());
      } else {
        EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
      }
      EXPECT_EQ(window->isVisible(), changed);
      window->bSaved = true;
    }
  }
}

// Two windows on one session file: the first changes the exclusions option and saves, the second the detail
// option and saves. The second save asks before it replaces the first one's change, and does what the answer
// says; the session reader reads from each file what the answer left there.
TEST_F(SessionCommandsTest, ASaveOverAnotherWindowsSaveAsksFirst) {
  const struct {
    const char* name;
    orvAnswer answer;
    const char* picked;  // Save As, after No
    bool sharedHoldsSecond;
    bool secondSaved;
  } cases[] = {
      {"Cancel", orvAnswer::Cancel, nullptr, false, false},
      {"Yes", orvAnswer::Yes, nullptr, true, true},
      {"No, saved elsewhere", orvAnswer::No, "elsewhere.qus", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("elsewhere.qus"));
    window = std::make_unique<TfrmMain>();
    services = orvScriptedWindowServices();
    Fill("Study.results.txt");
    window->cbDumpFile->SetChecked(false);
    ASSERT_TRUE(SaveAs("shared.qus"));
    TfrmMain second;
    services.pickedPaths = {Path("shared.qus")};
    second.FileOpen1->Execute();
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;

    window->cbExclusionFile->SetChecked(true);
    window->FileSave1->Execute();
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;

    second.cbDumpFile->SetChecked(true);
    services.answers = {c.answer};
    services.pickedPaths.clear();
    if (c.picked) services.pickedPaths.push_back(Path(c.picked));
    second.FileSave1->Execute();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Save");
    EXPECT_EQ(services.messages[0].text.rfind(Path("shared.qus") +
                                                  " has been changed by another program or session since it was "
                                                  "opened here.",
                                              0),
              0u)
        << services.messages[0].text;
    EXPECT_EQ(second.bSaved, c.secondSaved);

    const auto read = [&](const char* name) {
      auto session = std::make_unique<TorvSession>();
      EXPECT_TRUE(session->Read(Path(name).c_str(), Path("recommend.ini").c_str(), dir.path().c_str(), nullptr));
      return session;
    };
    const auto shared = read("shared.qus");
    EXPECT_EQ(shared->GetFileUsed(DETAIL_FILE), c.sharedHoldsSecond);
    EXPECT_EQ(shared->GetFileUsed(EXCLUSIONS_FILE), !c.sharedHoldsSecond);
    if (c.picked) {
      EXPECT_TRUE(read(c.picked)->GetFileUsed(DETAIL_FILE));
      EXPECT_STREQ(second.pSession->GetSessFileName(), Path(c.picked).c_str());
    } else {
      EXPECT_STREQ(second.pSession->GetSessFileName(), Path("shared.qus").c_str());
    }
    window->bSaved = true;
    second.bSaved = true;
  }
}

}  // namespace

namespace {

// A session's title names it first and its folder after: the folder whole where the title bar has room for
// it, else cut in its middle, and never the session's name.
TEST_F(SessionCommandsTest, TheTitleShowsTheSessionsNameBeforeItsFolder) {
  fs::path deep = dir.path();
  for (const char* folder : {"clinic studies of the northern district", "second wave of the survey 2026",
                             "sessions kept for the annual report"})
    deep /= folder;
  fs::create_directories(deep);
  const struct Case {
    fs::path folder;
    std::string name;
    bool whole;  // the folder is shown whole
  } cases[] = {{dir.path(), "s.qus", true}, {deep, "fruit and vegetables.qus", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const std::string& name = c.name;
    Fill("Study.results.txt");
    services.pickedPaths = {(c.folder / name).string()};
    window->FileSaveAs1->Execute();
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
    window->show();
    QApplication::processEvents();
    const std::string title = window->windowTitle().toStdString();
    EXPECT_EQ(window->Caption(), title);
    // What a common desktop's title bar shows of it on the window.
    const std::string shown = testsupport::TitleBarCaption(window->windowTitle(), window->width()).toStdString();
    EXPECT_EQ(title, shown) << "the title bar cuts the title";
    EXPECT_EQ(0u, shown.find(name + " (")) << shown;
    // The folder whole, or its beginning and its end with the middle cut.
    const std::string folder = c.folder.string();
    const size_t open = name.size() + 2, close = shown.find(')', open);
    ASSERT_NE(std::string::npos, close) << shown;
    const std::string folderShown = shown.substr(open, close - open);
    if (c.whole) {
      EXPECT_EQ(folder, folderShown);
    } else {
      const size_t cut = folderShown.find("\u2026");
      ASSERT_NE(std::string::npos, cut) << folderShown;
      EXPECT_EQ(0u, folder.find(folderShown.substr(0, cut))) << folderShown;
      const std::string end = folderShown.substr(cut + 3);
      EXPECT_EQ(folder.size() - end.size(), folder.rfind(end)) << folderShown;
      EXPECT_GE(folderShown.size(), 12u) << "too little of the folder is shown";
    }
    testsupport::SaveWithTitleBar(*window, c.whole ? "main_title_session" : "main_title_deep_session");
  }
}

}  // namespace
