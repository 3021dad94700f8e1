// A study on a folder that does not keep letter case apart (a FAT or exFAT stick mounted through FUSE, which
// gives one file another inode number under each spelling): every write of the main window and of the
// dictionary editor it opens, to a name equal but for case to a file the session reads, is refused naming
// both names and the file's role; the inputs stay as they were. Run on a folder that answers as such a stick
// does, on any disk, and on a FAT image mounted through FUSE where the machine allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "CaseFoldingNames.h"
#include "FuseFatMount.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "mainform.h"
#include "orvWindowServices.h"
#include "quEditorWindow.h"
#include "quMain.h"
#include "quMainTestSupport.h"

namespace {

namespace fs = std::filesystem;

class SpellingTest : public ::testing::Test {
protected:
  void SetUp() override { quSetEditorFormsFactory(opCreateEditorForms); }
  void TearDown() override {
    TForm::ClearModalHooks();
    quSetEditorFormsFactory(nullptr);
  }

  // The example study in folder under names of mixed case, then every write by another spelling.
  void ExpectEveryWriteRefusedUnderAnotherSpelling(const fs::path& folder);

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

void SpellingTest::ExpectEveryWriteRefusedUnderAnotherSpelling(const fs::path& folder) {
  const auto path = [&folder](const char* name) { return (folder / name).string(); };
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  const std::string data = testsupport::ReadFile((examples / "example.dat").string());
  const std::string qdd = testsupport::ReadFile((examples / "example.qdd").string());
  // Written byte by byte: a copy that keeps permissions is refused on a stick.
  const std::map<std::string, std::string> inputs = {
      {"s.Report.txt", data},
      {".Quenda-Run.S.Results.txt", data},
      {"Answers.qdd", data},
      {"Survey.dat", data},
      {"s.Detail.txt", qdd},
      {"Study.qdd", qdd},
      {"Foods.csv", testsupport::ReadFile((examples / "foods.csv").string())},
      {"Recommend.ini", testsupport::ReadFile((examples / "recommend.ini").string())},
  };
  for (const auto& [name, bytes] : inputs) testsupport::WriteFile(path(name.c_str()), bytes);
  quendatest::StoreSetting("Recommendations File", path("Recommend.ini").c_str());

  const std::string folds = ": this folder does not keep capital and small letters apart.\n\n";
  const auto told = [&](const char* name, const char* file, const char* role, const std::string& cannot) {
    return path(name) + " is " + path(file) + folds + path(file) + " is " + role + " of this session.  " + cannot +
           "; choose another name.";
  };
  const auto execute = [](TfrmMain& window) { quendatest::RunExecute(window); };
  const auto saveAs = [](TfrmMain& window) { window.FileSaveAs1->Execute(); };
  const auto save = [](TfrmMain& window) { window.FileSave1->Execute(); };
  // In the dictionary editor the window opens on the session's dictionary.
  const auto inEditor = [](const std::function<void(TORVMain&)>& command) {
    return [command](TfrmMain& window) {
      TForm::QueueModalHook([command](TForm& form) {
        auto* editor = dynamic_cast<TORVMain*>(&form);
        ASSERT_NE(editor, nullptr);
        command(*editor);
        form.Close();
      });
      window.mnuEditQDD->Click();
    };
  };
  const struct Case {
    const char* label;
    const char* data;
    const char* dictionary;
    bool report, detail;
    std::function<void(TfrmMain&)> command;
    const char* picked;  // the name given in the picker, or none
    std::string caption;
    std::string told;
  } cases[] = {
      {"Execute: the report onto the data file", "s.Report.txt", "s.Detail.txt", true, true, execute, nullptr,
       "Output File Refused",
       told("s.report.txt", "s.Report.txt", "the questionnaire data file",
            "The analysis cannot write the respondent report file over it")},
      {"Execute: the detail onto the dictionary", "s.Report.txt", "s.Detail.txt", false, true, execute, nullptr,
       "Output File Refused",
       told("s.detail.txt", "s.Detail.txt", "the data dictionary",
            "The analysis cannot write the detailed analysis file over it")},
      {"Execute: the results' temporary onto the data file", ".Quenda-Run.S.Results.txt", "s.Detail.txt", false,
       false, execute, nullptr, "Output File Refused",
       told(".quenda-run.s.results.txt", ".Quenda-Run.S.Results.txt", "the questionnaire data file",
            "The analysis writes the analysis results file " + path("s.results.txt") +
                " under that name before it puts it in place")},
      {"Save As: the session onto the data file", "Survey.dat", "s.Detail.txt", false, false, saveAs, "SURVEY.DAT",
       "Save Quenda Session As",
       told("SURVEY.DAT", "Survey.dat", "the questionnaire data file", "The session cannot be saved over it")},
      {"Save: the session onto the foods database", "s.Report.txt", "s.Detail.txt", false, false, save,
       "foods.CSV", "Save Quenda Session As",
       told("foods.CSV", "Foods.csv", "the foods and nutrients database", "The session cannot be saved over it")},
      {"Save As: the session onto the Recommendations file", "s.Report.txt", "s.Detail.txt", false, false, saveAs,
       "RECOMMEND.INI", "Save Quenda Session As",
       told("RECOMMEND.INI", "Recommend.ini", "the Recommendations file", "The session cannot be saved over it")},
      {"the editor's Save As: the dictionary onto the data file", "Answers.qdd", "Study.qdd", false, false,
       inEditor([](TORVMain& editor) { editor.menuSaveAs->Click(); }), "ANSWERS.qdd",
       "Save Questionnaire Description As",
       told("ANSWERS.qdd", "Answers.qdd", "the questionnaire data file", "The data dictionary cannot be saved over it")},
      {"the editor's verify report onto the data file", "Survey.dat", "Study.qdd", false, false,
       inEditor([](TORVMain& editor) { editor.menuVerify->Click(); }), "survey.DAT", "Save Report As",
       told("survey.DAT", "Survey.dat", "the questionnaire data file", "The verify report cannot be written over it")},
      {"the editor's verify report onto the report named after the results", "Survey.dat", "Study.qdd", false, false,
       inEditor([](TORVMain& editor) { editor.menuVerify->Click(); }), "S.Report.TXT", "Save Report As",
       told("S.Report.TXT", "s.report.txt", "the respondent report file",
            "The verify report cannot be written over it")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TfrmMain window;
    ASSERT_FALSE(window.Terminated());
    window.ebQuestFile->SetText(path(c.data).c_str());
    window.ebQDDFile->SetText(path(c.dictionary).c_str());
    window.ebDBFile->SetText(path("Foods.csv").c_str());
    window.ebResultsFile->SetText(path("s.results.txt").c_str());
    window.cbReportFile->SetChecked(c.report);
    window.cbDumpFile->SetChecked(c.detail);
    window.cbExclusionFile->SetChecked(false);
    services.messages.clear();
    services.fileDialogs.clear();
    // The picker comes again after the refusal, and is then canceled; an overwrite question, were the
    // refusal missing, would be answered Yes.
    services.pickedPaths.clear();
    if (c.picked) services.pickedPaths = {path(c.picked)};
    services.answers = {orvAnswer::Yes, orvAnswer::Yes};
    c.command(window);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.messages[0].text, c.told);
    EXPECT_EQ(services.messages[0].caption, c.caption);
    EXPECT_EQ(services.messages.size(), 1u) << services.messages.back().caption << ": " << services.messages.back().text;
    for (const auto& [name, bytes] : inputs) EXPECT_TRUE(testsupport::ReadFile(path(name.c_str())) == bytes) << name;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), inputs.size()) << "a file was written";
  }
}

TEST_F(SpellingTest, OnAFolderThatFoldsCaseEveryWriteUnderAnotherSpellingOfAnInputIsRefused) {
  fs::create_directory(dir.path() / "study");
  const testsupport::CaseFoldingNames folding(dir.path() / "study");
  ExpectEveryWriteRefusedUnderAnotherSpelling(dir.path() / "study");
}

TEST_F(SpellingTest, OnAFatStickThroughFuseEveryWriteUnderAnotherSpellingOfAnInputIsRefused) {
  testsupport::TempDir scratch;
  const testsupport::FuseFatMount stick(scratch.path());
  if (!stick.Why().empty()) GTEST_SKIP() << stick.Why();
  ExpectEveryWriteRefusedUnderAnotherSpelling(stick.Folder());
}

}  // namespace
