/*
 * Tests the main analysis window against scripted desktop services rather than real dialogs. Each
 * fixture gets its own configuration home, a temporary study dictionary, foods CSV and
 * recommendations INI, and an orvScriptedWindowServices that records every message box, file
 * dialog, started program and opened document, and hands back queued answers, picked paths and
 * results in order. Settings are written to the store before a window is built, because the window
 * reads them while it is constructed. Modal forms are driven by hooks queued with
 * TForm::QueueModalHook, each of which receives the form and ends it by clicking a button, setting
 * a modal result or closing it. The last test checks numeric formatting under a foreign locale.
 */
#include "quMain.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QWindow>
#include <functional>

#include "../../platform/gui/GuiTestApp.h"
#include "QtWindowServices.h"
#include "ScopedEnvironment.h"
#include "SettingsStoreTestSupport.h"
#include "SettingsStore.h"
#include "StrictServices.h"
#include "TMenus.h"
#include "TestSupport.h"
#include "orvProgram.h"
#include "orvWindowServices.h"
#include "quAbout.h"
#include "ZdFileName.h"
#include "mainform.h"
#include "orvDictionary.h"
#include "quEditorWindow.h"
#include "quPreferences.h"
#include "quRegistry.h"
#include "quReportOptions.h"
#include "quSession.h"

namespace {

// The smallest recommendations INI the window accepts here: a default section plus one Energy
// section with a single daily line.
const char* kRecommendations =
    "[Default Recommendation]\r\nDefault Line=Ask your doctor\r\n\r\n"
    "[Energy]\r\nType=Energy\r\nNumber Daily Lines=1\r\nDaily Line1=2000 kcal\r\n";

// The key is opened with creation allowed, so the first write into a fresh configuration home
// succeeds; each call opens and closes its own store.
void StoreSetting(const char* name, const char* value) {
  SettingsStore settings;
  settings.OpenKey(kQuendaRegKey, true);
  settings.WriteString(name, value);
  settings.CloseKey();
}

// The key is opened without creating it; when it cannot be opened the result stays "<missing>", so
// a test can tell a value written as empty ("") from a key that was never written.
std::string StoredSetting(const char* name) {
  SettingsStore settings;
  ZdString value("<missing>");
  if (settings.OpenKey(kQuendaRegKey, false)) settings.ReadString(name, value);
  return value.GetCString();
}

// Each test has its own settings and files and answers the desktop through the scripted services.
class MainWindowTest : public ::testing::Test {
protected:
  // Writes the three files each test may name: a one-section dictionary, a foods CSV whose header
  // carries the nutrient columns plus one row (quoted name included), and the recommendations INI.
  MainWindowTest() {
    qdd = dir.file("Study.qdd");
    db = dir.file("foods.csv");
    recommendations = dir.file("rec.ini");
    testsupport::WriteFile(qdd, "[Questionnaire]\r\nName=Study\r\n");
    testsupport::WriteFile(db,
                           "Food ID,Name,Age Group,Sex,Size,Energy,Protein\r\n"
                           "1,\"Whole milk\",0,0,0,96,4.92\r\n");
    testsupport::WriteFile(recommendations, kRecommendations);
  }
  // Clears hooks a failing test queued but never consumed, so they cannot fire on a modal form in
  // the next test.
  void TearDown() override { TForm::ClearModalHooks(); }

  // The window of a program whose Preferences name a Recommendations INI.
  std::unique_ptr<TfrmMain> OpenWindow() {
    // Without this setting the constructor asks for Preferences first (see the first test), so it
    // is stored before the window exists.
    StoreSetting("Recommendations File", recommendations.c_str());
    auto window = std::make_unique<TfrmMain>();
    EXPECT_FALSE(window->Terminated());
    return window;
  }

  // Members are initialised in declaration order: config must come before dir, which binds to
  // config.dir(), and services before the scope that installs them; destruction runs in reverse,
  // so the scope is removed before services die.
  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::string qdd, db, recommendations;
};

// A fresh configuration has no recommendations file, so constructing the window shows the error
// box and then Preferences modally.
TEST_F(MainWindowTest, FirstStartInsistsOnARecommendationsFile) {
  // Cancel in Preferences ends the program; the recent list was set up before the question.
  TForm::QueueModalHook([](TForm& form) {
    auto* preferences = dynamic_cast<TformPreferences*>(&form);
    ASSERT_NE(preferences, nullptr);
    preferences->pbCancel->Click();
  });
  {
    TfrmMain window;
    EXPECT_TRUE(window.Terminated());
  }
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "You must specify a Recommendations INI File in Preferences");
  EXPECT_EQ(services.messages[0].caption, "Error in Preferences");
  // An empty string, not "<missing>", proves the five recent-list values were written before the
  // question was asked.
  for (const char* name : {"MRU0", "MRU1", "MRU2", "MRU3", "MRU4"}) EXPECT_EQ(StoredSetting(name), "") << name;

  // Naming one in Preferences opens the window with the default files of the settings.
  services.messages.clear();
  // Default files stored now are expected in the entries and the session once the window opens.
  StoreSetting("QDD File", qdd.c_str());
  StoreSetting("Database File", db.c_str());
  std::string rec = recommendations;
  // The hook stands in for the person naming a file in Preferences: it stores the setting, then
  // returns OK.
  TForm::QueueModalHook([rec](TForm& form) {
    StoreSetting("Recommendations File", rec.c_str());
    form.SetModalResult(mrOk);
  });
  // The value is removed so the new window again finds no recommendations file and takes the
  // Preferences path once more.
  SettingsStore settings;
  settings.OpenKey(kQuendaRegKey, false);
  settings.DeleteValue("Recommendations File");
  settings.CloseKey();
  TfrmMain window;
  EXPECT_FALSE(window.Terminated());
  // Exactly one box: the error is shown once, and the hook's OK satisfies the check without a
  // second one.
  EXPECT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(window.ebQDDFile->Text(), qdd);
  EXPECT_EQ(window.ebDBFile->Text(), db);
  EXPECT_STREQ(window.pSession->GetFileName(QDD_FILE), qdd.c_str());
  EXPECT_STREQ(window.pSession->GetFileName(DATABASE_FILE), db.c_str());
  // Filling entries from stored defaults does not count as an unsaved change.
  EXPECT_TRUE(window.bSaved);
  EXPECT_EQ(window.Caption(), "Quenda Analysis Session");
}

TEST_F(MainWindowTest, BrowseButtonsStartInTheQuestionnaireFolderOrBesideTheNamedFile) {
  // The folder is stored with blanks around it; the dialog is expected to start at "/data/quest/",
  // trimmed and given a trailing slash.
  StoreSetting("QuestDir", " /data/quest ");
  auto window = OpenWindow();
  const std::string chosen = dir.file("picked.file");
  const struct {
    TButton* button;
    TEdit* edit;
    const char* title;
    const char* filter;
  } buttons[] = {
      {window->pbQuestBrowse, window->ebQuestFile, "Select Questionnaire Data File",
       "Questionnaire Data Files (*.dat, *.txt)|*.dat; *.txt"},
      {window->pbINIBrowse, window->ebQDDFile, "Select Questionnaire Data Dictionary",
       "Questionnaire Data Dictionary (*.qdd)|*.qdd"},
  };
  for (const auto& b : buttons) {
    services.fileDialogs.clear();
    b.edit->SetText("");
    // The name as picked, blanks at its end included (they are part of the file's name).
    services.pickedPaths = {chosen + "  "};
    b.button->Click();
    ASSERT_EQ(services.fileDialogs.size(), 1u) << b.title;
    EXPECT_EQ(services.fileDialogs[0].title, b.title);
    ASSERT_EQ(services.fileDialogs[0].filters.size(), 1u);
    EXPECT_EQ(services.fileDialogs[0].filters[0], b.filter);
    EXPECT_EQ(services.fileDialogs[0].initialFolder, "/data/quest/");
    EXPECT_EQ(services.fileDialogs[0].fileName, "");
    EXPECT_EQ(b.edit->Text(), chosen + "  ");
    EXPECT_FALSE(window->bSaved);
    // The next time it starts beside the file named; a cancelled dialog leaves the edit alone.
    services.pickedPaths = {""};
    b.button->Click();
    // The second dialog starts in the folder of the file now named (the temp dir plus "/"), no
    // longer in QuestDir.
    EXPECT_EQ(services.fileDialogs[1].initialFolder, dir.path().string() + "/");
    EXPECT_EQ(b.edit->Text(), chosen + "  ");
  }
}

TEST_F(MainWindowTest, SaveResultsAsKeepsAskingUntilTheNameEndsWithResultsTxt) {
  auto window = OpenWindow();
  window->cbDumpFile->SetChecked(true);
  // Two picks are queued: "Study.txt" is refused with one box and the dialog reopens;
  // "Study.Results.Results.txt" is accepted and becomes "Study.results.txt", the repeated suffix
  // folded into one lower-case ".results.txt".
  services.pickedPaths = {dir.file("Study.txt"), dir.file("Study.Results.Results.txt")};
  window->pbResultsBrowse->Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "The filename must end with results.txt");
  EXPECT_EQ(services.messages[0].caption, "Invalid Filename");
  ASSERT_EQ(services.fileDialogs.size(), 2u);
  EXPECT_EQ(services.fileDialogs[0].title, "Type Results Filename or Select an Existing File");
  ASSERT_EQ(services.fileDialogs[0].filters.size(), 1u);
  EXPECT_EQ(services.fileDialogs[0].filters[0], "Quenda Results File (*.results.txt)|*.results.txt");
  EXPECT_EQ(window->ebResultsFile->Text(), dir.file("Study.results.txt"));
  // With the detail option checked its name derives from the base: Study.results.txt gives
  // Study.detail.txt; the unchecked report option leaves its label empty.
  EXPECT_EQ(window->labDetail->Caption(), dir.file("Study.detail.txt"));
  EXPECT_EQ(window->labReport->Caption(), "");
  EXPECT_EQ(std::string(window->sOutputDir.GetCString()), dir.path().string() + "/");
  EXPECT_FALSE(window->bSaved);

  // A cancelled dialog changes nothing; it starts in the results file's folder.
  window->bSaved = true;
  services.pickedPaths = {""};
  window->pbResultsBrowse->Click();
  EXPECT_EQ(services.fileDialogs.back().initialFolder, dir.path().string() + "/");
  EXPECT_EQ(window->ebResultsFile->Text(), dir.file("Study.results.txt"));
  EXPECT_TRUE(window->bSaved);
}

TEST_F(MainWindowTest, OnlyTheSessionsSaveAsAsksAboutOverwritingAnExistingFile) {
  // Naming the results file writes nothing (Execute asks before it overwrites); Save As writes the session.
  auto window = OpenWindow();
  // Both target files already exist, so a dialog that confirms overwriting would ask about them.
  testsupport::WriteFile(dir.file("old.results.txt"), "earlier");
  testsupport::WriteFile(dir.file("old.qus"), "earlier");
  window->ebResultsFile->SetText(dir.file("old.results.txt").c_str());
  // Save As checks the entries before its dialog: they are complete.
  testsupport::WriteFile(dir.file("study.dat"), "");
  window->ebQuestFile->SetText(dir.file("study.dat").c_str());
  window->ebQDDFile->SetText(qdd.c_str());
  window->ebDBFile->SetText(db.c_str());
  // Real desktop services are scoped over the scripted ones here, so a genuine QFileDialog opens
  // and its options can be inspected.
  QtWindowServices desktop;
  orvWindowServicesScope onDesktop(desktop);
  const struct {
    const char* name;
    std::function<void()> run;
    bool prompts;
  } cases[] = {
      {"Save Results As", [&] { window->pbResultsBrowse->Click(); }, false},
      {"Save Session As", [&] { window->FileSaveAs1->Execute(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool seen = false, confirms = false, save = false;
    // ASSERT_NE inside the callback only leaves the callback; seen stays false then, and the
    // ASSERT_TRUE after run() turns that into a failure.
    WhenModal([&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = true;
      // The results dialog must not confirm overwriting, because Execute asks later; the session
      // dialog must.
      confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      save = dialog->acceptMode() == QFileDialog::AcceptSave;
      dialog->reject();
    });
    c.run();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(save);
    EXPECT_EQ(confirms, c.prompts);
  }
}

TEST_F(MainWindowTest, OptionBoxesShowTheirOutputNames) {
  auto window = OpenWindow();
  window->ebResultsFile->SetText(dir.file("Diet.results.txt").c_str());
  const struct {
    TCheckBox* box;
    TLabel* label;
    const char* name;
  } options[] = {{window->cbReportFile, window->labReport, "Diet.report.txt"},
                 {window->cbDumpFile, window->labDetail, "Diet.detail.txt"},
                 {window->cbExclusionFile, window->labExclusions, "Diet.exclusions.txt"}};
  for (const auto& o : options) {
    // bSaved is reset before each box so each check is shown to mark the session changed on its
    // own.
    window->bSaved = true;
    o.box->SetChecked(true);
    // Each label joins the results file's base with the option's suffix: Diet.results.txt and the
    // report box give Diet.report.txt.
    EXPECT_EQ(o.label->Caption(), dir.file(o.name));
    EXPECT_FALSE(window->bSaved);
    o.box->SetChecked(false);
    EXPECT_EQ(o.label->Caption(), "");
  }
}

TEST_F(MainWindowTest, BrowsingForADatabaseResetsTheReportOptionsButTypingDoesNot) {
  auto window = OpenWindow();
  window->ebDBFile->SetText(db.c_str());
  // After CheckRecommendations the session holds report data, whose first intro line is then
  // customised.
  ASSERT_TRUE(window->CheckRecommendations());
  TReportDat* report = window->pSession->GetReportDat();
  ASSERT_NE(report, nullptr);
  ZdString line;
  // The standard line is copied into a std::string, so the final comparison does not depend on
  // `line`, which later calls reuse.
  const std::string standard = report->GetIntroLine(line, 0);
  report->SetIntroLine(0, "Our own introduction");

  const std::string other = dir.file("other.csv");
  // A real copy, so the typed name points at a file that exists.
  std::filesystem::copy_file(db, other);
  // Typing a new name changes the session's database but keeps the customised intro line.
  window->ebDBFile->SetText(other.c_str());
  EXPECT_STREQ(window->pSession->GetReportDat()->GetIntroLine(line, 0), "Our own introduction");
  EXPECT_STREQ(window->pSession->GetFileName(DATABASE_FILE), other.c_str());

  services.pickedPaths = {db};
  // Browsing, even back to the first file, restores the standard report layout.
  window->pbDBBrowse->Click();
  EXPECT_EQ(window->ebDBFile->Text(), db);
  ASSERT_EQ(services.fileDialogs.size(), 1u);
  EXPECT_EQ(services.fileDialogs[0].title, "Select Foods Database");
  EXPECT_EQ(services.fileDialogs[0].initialFolder, dir.path().string() + "/");
  EXPECT_EQ(window->pSession->GetReportDat()->GetIntroLine(line, 0), standard);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(MainWindowTest, DataDictionaryNeedsBothFilesBeforeTheEditorOpens) {
  // The program's editor, as main() registers it.
  quSetEditorFormsFactory(opCreateEditorForms);
  auto window = OpenWindow();
  const std::string noQdd = dir.file("none.qdd");
  const std::string noDb = dir.file("none.csv");
  struct Case {
    std::string qddText;
    std::string dbText;
    std::string text;
    std::string caption;
  } cases[] = {
      {"", db, "Please select the Data Dictionary to edit.", "Error - Questionnaire Data Dictionary Not Defined"},
      {noQdd, noDb, "The Data Dictionary and Foods Database files could not be found.", "Error:  File Not Found"},
      {noQdd, db, "Could not find Data Dictionary:\n    " + noQdd + "\n\nPlease select a new data dictionary.",
       "Error:  File Not Found"},
      {qdd, noDb, "Could not find Foods Database\n    " + noDb + "\n\nPlease select a new database.",
       "Error:  File Not Found"},
  };
  for (const Case& c : cases) {
    services.messages.clear();
    window->ebQDDFile->SetText(c.qddText.c_str());
    window->ebDBFile->SetText(c.dbText.c_str());
    window->mnuEditQDD->Click();
    ASSERT_EQ(services.messages.size(), 1u) << c.text;
    EXPECT_EQ(services.messages[0].text, c.text);
    EXPECT_EQ(services.messages[0].caption, c.caption);
  }
  // With both files the dictionary editor opens them and is shown modally, listing every variable of the
  // example study; it has the output folder for its verify report.
  const std::filesystem::path examples = std::filesystem::path(testsupport::SourceRoot()) / "examples";
  const std::string exampleQdd = dir.file("example.qdd");
  const std::string exampleDb = dir.file("example-foods.csv");
  std::filesystem::copy_file(examples / "example.qdd", exampleQdd);
  std::filesystem::copy_file(examples / "foods.csv", exampleDb);
  window->ebQDDFile->SetText(exampleQdd.c_str());
  window->ebDBFile->SetText(exampleDb.c_str());
  window->sOutputDir = "/results/here/";
  testsupport::FailTestsOn(services);
  bool shownModally = false;
  int rows = -1;
  std::string caption;
  // The editor stays above the analysis window it blocks: a transient dialog of it for the desktop.
  QWindow* transientParent = nullptr;
  Qt::WindowType type = Qt::Widget;
  // The window is shown and activated first, so it has a native window that the editor can be
  // transient for.
  window->Show();
  window->activateWindow();
  PumpEvents();
  // The hook records the editor's state while it is modal, saves the dictionary, then closes the
  // form.
  TForm::QueueModalHook([&](TForm& form) {
    auto* editor = dynamic_cast<TORVMain*>(&form);
    shownModally = editor && form.IsModal();
    if (editor) {
      rows = editor->listVariables->Count();
      caption = editor->Caption();
      transientParent = editor->windowHandle()->transientParent();
      type = editor->windowType();
      editor->sbSave->Click();
    }
    form.Close();
  });
  window->sbDataDictionary->Click();
  EXPECT_EQ(transientParent, window->windowHandle());
  EXPECT_EQ(type, Qt::Dialog);
  // Unregistered before the assertions, so an ASSERT that returns early cannot leave the factory
  // registered.
  quSetEditorFormsFactory(nullptr);
  ASSERT_NE(ORVMain(), nullptr);
  EXPECT_NE(dynamic_cast<TORVMain*>(ORVMain()), nullptr);
  EXPECT_TRUE(shownModally);
  EXPECT_EQ(27, rows);
  EXPECT_EQ("Data Dictionary -  [" + exampleQdd + "]", caption);
  EXPECT_STREQ(ORVMain()->GetReportDirectory().GetCString(), "/results/here/");
  EXPECT_TRUE(services.VerifyExpectedShown());
  // What the editor saved is still the example study the analysis reads.
  std::unique_ptr<TDictionary> saved;
  // Loading the saved dictionary with its database shows the save left the example study readable.
  ASSERT_NO_THROW(saved = std::make_unique<TDictionary>(ZdFileName(exampleQdd.c_str()), exampleDb.c_str()));
  EXPECT_EQ(20, saved->GetNumFoodQuests());
}

// An editor window as the dictionary editor registers it: it loads what it is given and, while shown,
// saves the dictionary under a new name.
class TestEditor : public quEditorWindow {
public:
  // Stands in for the dictionary editor: OpenDD records "qdd|database" instead of loading, and
  // SaveQDDFileAs reports a saved name through DictionarySavedAs, which the main window listens
  // to.
  explicit TestEditor(QWidget* owner) : quEditorWindow(owner, "ORVMain", "Test Editor", 300, 200) {}
  bool OpenDD(QObject*, const char* qddPath, const char* databasePath) override {
    opened = std::string(qddPath) + "|" + databasePath;
    return true;
  }
  void SaveQDDFileAs(const char* path) { DictionarySavedAs(path); }
  std::string opened;
};

TEST_F(MainWindowTest, DataDictionaryOpensTheRegisteredEditorWhichHandsBackTheSavedPath) {
  TestEditor* editor = nullptr;
  // The factory stores each editor it makes in the captured pointer, so the test can inspect it
  // after the window has opened it.
  quSetEditorFormsFactory([&](QWidget* owner) -> quEditorWindow* { return editor = new TestEditor(owner); });
  auto window = OpenWindow();
  window->ebQDDFile->SetText(qdd.c_str());
  window->ebDBFile->SetText(db.c_str());
  window->sOutputDir = "/results/here/";
  window->bSaved = true;
  const std::string saved = dir.file("Renamed.qdd");
  bool shownModally = false;
  TForm::QueueModalHook([&](TForm& form) {
    // The modal form must be the very editor the factory made, not some other form.
    shownModally = editor && &form == editor && form.IsModal();
    if (editor) editor->SaveQDDFileAs(saved.c_str());
    form.Close();
  });
  window->mnuEditQDD->Click();
  quSetEditorFormsFactory(nullptr);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(ORVMain(), editor);
  EXPECT_EQ(editor->opened, qdd + "|" + db);
  EXPECT_STREQ(editor->GetReportDirectory().GetCString(), "/results/here/");
  EXPECT_TRUE(shownModally);
  EXPECT_TRUE(services.messages.empty());
  // The saved path reaches the field, and through its change the session.
  EXPECT_EQ(window->ebQDDFile->Text(), saved);
  EXPECT_STREQ(window->pSession->GetFileName(QDD_FILE), saved.c_str());
  EXPECT_FALSE(window->bSaved);
}

TEST_F(MainWindowTest, ReportOptionsNeedOnlyTheDatabase) {
  auto window = OpenWindow();
  // A name of blanks counts as unspecified, and the edit is expected to be trimmed to empty.
  window->ebDBFile->SetText("   ");
  window->mnuReportOptions->Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "Food Database must be specified.\n\nThis file is required in order to set Report Options.");
  EXPECT_EQ(services.messages[0].caption, "Food Database Not Specified");
  EXPECT_EQ(window->ebDBFile->Text(), "");

  // The other entries may be empty; the dialog opens on a copy of the session's report definition (the
  // standard layout for the database, when the session has none), which the session takes only on OK after
  // a change.
  services.messages.clear();
  window->ebDBFile->SetText(db.c_str());
  const struct {
    int result;
    bool change;
  } endings[] = {{mrCancel, true}, {mrOk, false}, {mrOk, true}};
  for (const auto& ending : endings) {
    bool opened = false;
    TForm::QueueModalHook([&](TForm& form) {
      auto* options = dynamic_cast<TfrmReportOptions*>(&form);
      opened = options != nullptr;
      if (options && ending.change) options->cbSex->SetChecked(true);
      form.SetModalResult(ending.result);
    });
    window->mnuReportOptions->Click();
    EXPECT_TRUE(opened);
    // The session holds report data only after OK with a change; Cancel, or OK with nothing
    // changed, leaves it null.
    EXPECT_EQ(window->pSession->GetReportDat() != nullptr, ending.result == mrOk && ending.change);
  }
  EXPECT_TRUE(services.messages.empty());
}

// Clear Session empties the window of the study its session file holds: the title names that file no more
// (Save then asks for a file, as a session without one does).
TEST_F(MainWindowTest, CaptionNamesTheSessionFileAndClearingDropsIt) {
  auto window = OpenWindow();
  EXPECT_EQ(window->Caption(), "Quenda Analysis Session");
  window->pSession->SetSessFileName("/data/Study1.qus");
  window->ebQuestFile->SetText("/data/answers.dat");
  window->cbReportFile->SetChecked(true);
  // The changes are offered for saving first; No drops them.
  services.answers = {orvAnswer::No};
  window->sbNewSession->Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Confirm");
  EXPECT_EQ(window->Caption(), "Quenda Analysis Session");
  EXPECT_EQ(window->ebQuestFile->Text(), "");
  EXPECT_FALSE(window->cbReportFile->Checked());
  EXPECT_FALSE(window->pbViewReport->isEnabled());
  EXPECT_TRUE(window->bSaved);
}

TEST_F(MainWindowTest, TheRecentListComesFromTheSettingsAndGoesBackAtTheEnd) {
  StoreSetting("MRU0", "/s/first.qus");
  StoreSetting("MRU1", "/s/second.qus");
  {
    auto window = OpenWindow();
    // Five slots always: two from the settings, the rest empty.
    ASSERT_EQ(window->pMRUList.size(), 5u);
    EXPECT_EQ(window->pMRUList[0], "/s/first.qus");
    EXPECT_EQ(window->pMRUList[1], "/s/second.qus");
    EXPECT_EQ(window->pMRUList[4], "");
    // Values that were missing are written as empty ones at start-up.
    EXPECT_EQ(StoredSetting("MRU4"), "");
    window->pMRUList[0] = "/s/third.qus";
  }
  EXPECT_EQ(StoredSetting("MRU0"), "/s/third.qus");
  EXPECT_EQ(StoredSetting("MRU1"), "/s/second.qus");
}

TEST_F(MainWindowTest, HelpAndWebItemsOpenTheirPages) {
  auto window = OpenWindow();
  // Queued results the scripted services return, in order, for the desktop calls the help items
  // make.
  services.results = {true, true, false, true};
  window->sbHelp->Click();
  window->menuHelpContents->Click();
  ASSERT_EQ(services.helpTopics.size(), 2u);
  EXPECT_NE(services.helpTopics[0].find("Analyzing_Questionnaire_Data"), std::string::npos);
  EXPECT_NE(services.helpTopics[1].find("Quenda_Basics"), std::string::npos);

  // The web items would open an address that leads nowhere: they are switched off and open nothing.
  for (TMenuItem* item : {window->ORVontheWeb1, window->ORVHomePage1, window->FrequentlyAskedQuestions1}) {
    EXPECT_FALSE(item->Enabled()) << item->objectName().toStdString();
    item->Click();
  }
  EXPECT_TRUE(services.openedDocuments.empty());
  EXPECT_TRUE(services.messages.empty());
  EXPECT_TRUE(window->menuHelpContents->Enabled());
}

TEST_F(MainWindowTest, ViewOpensTheReportInTheChosenEditorAndAboutShowsItsBox) {
  // A stored editor path, which View is expected to start with the report file as its only
  // argument.
  StoreSetting("Editor", "/opt/editors/plain-editor");
  auto window = OpenWindow();
  window->ebResultsFile->SetText(dir.file("Diet.results.txt").c_str());
  window->cbReportFile->SetChecked(true);
  // View is switched on by hand here, and again after the missing-report box switches it off.
  window->pbViewReport->setEnabled(true);
  // A report that is not there opens no empty editor: the box says so and View... is switched off.
  window->pbViewReport->Click();
  EXPECT_TRUE(services.started.empty());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Respondent Reports Not Found");
  EXPECT_EQ(services.messages[0].text, "The respondent report file does not exist:\n\n    " + dir.file("Diet.report.txt") +
                                           "\n\nExecute the session with respondent reports checked to create it.");
  EXPECT_FALSE(window->pbViewReport->isEnabled());

  testsupport::WriteFile(dir.file("Diet.report.txt"), "reports");
  window->pbViewReport->setEnabled(true);
  window->pbViewReport->Click();
  ASSERT_EQ(services.started.size(), 1u);
  EXPECT_EQ(services.started[0].program, "/opt/editors/plain-editor");
  EXPECT_EQ(services.started[0].arguments, std::vector<std::string>{dir.file("Diet.report.txt")});

  bool about = false;
  TForm::QueueModalHook([&](TForm& form) { about = dynamic_cast<TformAbout*>(&form) != nullptr; });
  window->mnuHelpAbout->Click();
  EXPECT_TRUE(about);
}

TEST_F(MainWindowTest, ViewWithAnEditorThatNeedsATerminalAndNoTerminalSaysSoRatherThanShowNothing) {
  // No editor in Preferences, and the desktop has no program for the report: the last resort is $EDITOR.
  testsupport::ScopedEnvironment environment{"VISUAL", "EDITOR", "TERMINAL"};
  auto window = OpenWindow();
  window->ebResultsFile->SetText(dir.file("Diet.results.txt").c_str());
  window->cbReportFile->SetChecked(true);
  const std::string report = dir.file("Diet.report.txt");
  testsupport::WriteFile(report, "reports");
  const struct {
    const char* editor;
    const char* terminal;
    std::vector<std::string> started;  // each start as "program argument ..."
    const char* refused;               // null: no box; else the line that names the editor
  } cases[] = {
      {"vi", nullptr, {}, "vi ($EDITOR): it runs in a terminal, and $TERMINAL names no terminal program to run it in"},
      {"/usr/bin/nano", nullptr, {},
       "/usr/bin/nano ($EDITOR): it runs in a terminal, and $TERMINAL names no terminal program to run it in"},
      {"vi", "xterm", {"xterm -e vi " + report}, nullptr},
      {"gedit", nullptr, {"gedit " + report}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.editor) + " " + (c.terminal ? c.terminal : "-"));
    // Fresh services for each case, so recorded lists start empty and the result queue starts
    // again; the installed scope still refers to this same object.
    services = orvScriptedWindowServices();
    // The desktop opener fails, so View falls back to $EDITOR.
    services.results = {false};  // xdg-open
    environment.Set("EDITOR", c.editor);
    environment.Set("TERMINAL", c.terminal);
    window->pbViewReport->setEnabled(true);
    window->pbViewReport->Click();

    EXPECT_EQ(services.openedDocuments, std::vector<std::string>{report});
    // Each start is flattened to "program argument ...", matching the form of the case table.
    std::vector<std::string> started;
    for (const orvStartedProgram& start : services.started) {
      started.push_back(start.program);
      for (const std::string& argument : start.arguments) started.back().append(" ").append(argument);
    }
    // A terminal editor runs inside $TERMINAL with -e; a graphical one like gedit starts directly;
    // a terminal editor with no terminal starts nothing.
    EXPECT_EQ(started, c.started);
    if (!c.refused) {
      EXPECT_TRUE(services.messages.empty());
      continue;
    }
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Error Opening File");
    EXPECT_EQ(services.messages[0].text,
              "The file could not be opened:\n\n    " + report +
                  "\n\nNone of these programs could be started:\n    xdg-open (the desktop's program for this kind of "
                  "file)\n    " +
                  c.refused +
                  "\n\nSet a text editor that is installed in Quenda's Preferences (Text Editor for Viewing Reports), "
                  "or open the file with another program.");
  }
}

TEST(ProgramLocaleTest, NumbersAreWrittenInTheCLocaleWhateverTheDesktopLanguage) {
  // Skipped where no German locale exists; under it %.1f of 1.5 prints "1,5", which proves the
  // locale took effect before orvForceNumericLocale is called.
  if (!std::setlocale(LC_NUMERIC, "de_DE.utf8")) GTEST_SKIP() << "no German locale to start from";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  ASSERT_STREQ(text, "1,5");
  orvForceNumericLocale();
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  EXPECT_STREQ(text, "1.5");
}

}  // namespace
