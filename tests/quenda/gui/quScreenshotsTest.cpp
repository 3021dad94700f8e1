// Pictures of the analysis program's windows as a person sees them at the desktop's default font, for a
// developer to look at: each window is drawn offscreen and saved as a PNG file in the folder named by
// QUENDA_SCREENSHOTS. Without that variable the test is skipped.
#include <gtest/gtest.h>

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "PaddedDatabase.h"
#include "QtWindowServices.h"
#include "TestSupport.h"
#include "TitleBarTestSupport.h"
#include "ZdException.h"
#include "orvWindowServices.h"
#include "orvDatabase.h"
#include "orvUtil.h"
#include "orvWriteTarget.h"
#include "quAbout.h"
#include "quExecute.h"
#include "quRunFileTestSupport.h"
#include "quRunOutputs.h"
#include "quMain.h"
#include "quMainChecks.h"
#include "quMainTestSupport.h"
#include "quPreferences.h"
#include "quProgress.h"
#include "quReportData.h"
#include "quReportOptions.h"
#include "quSession.h"
#include "quWelcome.h"
#include "TGrids.h"
#include "TLists.h"
#include "TPickers.h"
#include "xbDlgException.h"

namespace {

namespace fs = std::filesystem;

// Fixture for both tests. Each test builds windows and passes them to Save, which writes them as
// PNG files into the folder read from QUENDA_SCREENSHOTS. The boxes the program shows are recorded
// in services.messages, which the Windows test reads back.
class ScreenshotsTest : public ::testing::Test {
protected:
  // GTEST_SKIP returns from SetUp and the test body is not run, so no folder is made or file
  // copied while the variable is unset.
  void SetUp() override {
    const char* folder = std::getenv("QUENDA_SCREENSHOTS");
    // A variable that is set but empty skips the test just as an unset one does.
    if (!folder || !*folder) GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
    out = folder;
    // Makes every missing level of the folder; a folder that already exists is no error.
    fs::create_directories(out);
    testsupport::CopyExample(config.dir().path());
    // Points the stored Recommendations File setting at the copy in the test's config folder, so
    // the windows built later read that copy.
    quendatest::StoreSetting("Recommendations File", config.dir().file("recommend.ini").c_str());
  }

  // Shows the window, lets it lay itself out and saves what it draws.
  void Save(QWidget& window, const char* name) {
    // The main window is saved twice, so a window that is already showing is not shown again.
    if (!window.isVisible()) window.show();
    // Lets pending events run, so the grab shows texts set just before the call, as with the long
    // paths of main_long_paths.
    PumpEvents();
    // A box is drawn under its title bar, as a common desktop shows it.
    if (qobject_cast<QMessageBox*>(&window)) return testsupport::SaveWithTitleBar(window, name);
    const QPixmap picture = window.grab();
    // ASSERT in this helper leaves only Save, so the test goes on to its next window after a
    // failed picture.
    ASSERT_FALSE(picture.isNull()) << name;
    // The file takes the window's name, for example "main" becomes out/main.png.
    const std::string path = (out / (std::string(name) + ".png")).string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
  }

  // Names a file in the config folder; Example("") gives the folder itself, which is used for the
  // deep path and the folder box.
  std::string Example(const char* name) const { return config.dir().file(name); }

  testsupport::ScopedConfigHome config;
  orvScriptedWindowServices services;
  // Members are built in declaration order, so services exists before scope takes it. The scope
  // must stay declared after services.
  orvWindowServicesScope scope{services};
  fs::path out;
};

TEST_F(ScreenshotsTest, Windows) {
  TfrmMain main;
  ASSERT_FALSE(main.Terminated());
  main.ebQuestFile->SetText(Example("example.dat").c_str());
  main.ebQDDFile->SetText(Example("example.qdd").c_str());
  main.ebDBFile->SetText(Example("foods.csv").c_str());
  main.ebResultsFile->SetText(Example("example.results.txt").c_str());
  main.cbReportFile->SetChecked(true);
  main.cbDumpFile->SetChecked(true);
  Save(main, "main");
  // Output paths longer than the window keep both ends, the whole path in the tool tip.
  const std::string deep = Example("") + std::string(6, 'x') + "/a study of eating habits in older adults/wave two" +
                           "/respondents from the coastal towns/example.results.txt";
  // The report and detail labels are set by hand from quOutputName, so all three entries show the
  // deep path at once.
  main.ebResultsFile->SetText(deep.c_str());
  main.labReport->SetCaption(quOutputName(deep.c_str(), "report").c_str());
  main.labDetail->SetCaption(quOutputName(deep.c_str(), "detail").c_str());
  Save(main, "main_long_paths");

  TformWelcome welcome(nullptr);
  Save(welcome, "welcome");

  // The session must take the window's entries before its report options can be copied.
  ASSERT_TRUE(main.SetSessionVars(1, nullptr));
  // shownOptions is declared before options, so it is destroyed after the dialog that shows it.
  const std::unique_ptr<TReportDat> shownOptions = quReportOptionsCopy(*main.pSession, main.RecommendFile().GetCString());
  TfrmReportOptions options(nullptr, shownOptions.get());
  // Saves one picture per page of the options, as report_options_0, report_options_1 and so on.
  for (int page = 0; page < options.pcOptions->PageCount(); ++page) {
    options.pcOptions->SetActivePageIndex(page);
    Save(options, ("report_options_" + std::to_string(page)).c_str());
  }

  TformPreferences preferences(nullptr);
  Save(preferences, "preferences");

  // The progress window is set up as it looks after a finished run: counts filled in, OK in place
  // of Cancel, and the progress bar hidden.
  TformProgress progress(nullptr);
  progress.labWait->SetCaption("Analysis Complete:");
  progress.panReport->show();
  progress.labNumInFile->SetCaption("50");
  progress.labNumAnalyzed->SetCaption("48");
  progress.labTime->SetCaption("1 sec.");
  progress.pbOkCancel->SetCaption("OK");
  progress.progAnalysis->hide();
  Save(progress, "progress");

  // The exception dialog is built from an exception with one call path entry.
  ZdException error("Could not open the file.", "TfrmMain", 0);
  error.AddCallpath("sbExecuteClick", "TfrmMain", nullptr);
  TBdlgException report(nullptr, nullptr, error);
  Save(report, "exception");

  TformAbout about(nullptr);
  Save(about, "about");

  // Boxes of the analysis window, as the desktop shows them.
  const std::string results = Example("example.results.txt");
  // The canceled box is given 1234 and the paths of the results and detail files.
  const quExecute::Box canceled = quExecute::CanceledBox(1234, {results, Example("example.detail.txt")});
  auto canceledBox = QtWindowServices::BuildMessageBox(canceled.text.c_str(), canceled.caption.c_str(),
                                                       orvButtons::OK, orvIcon::Information, nullptr);
  Save(*canceledBox, "box_canceled");
  const std::string overwrite =
      quExecute::OverwriteQuestion(quExecute::RunOutputs(results, "", Example("example.detail.txt"), ""));
  auto overwriteBox =
      QtWindowServices::BuildMessageBox(overwrite.c_str(), "Confirm", orvButtons::YesNo, orvIcon::Question, nullptr);
  Save(*overwriteBox, "box_overwrite");
  // An output named as a file the session reads is refused, naming the file and its role.
  orvWriteTargets session;
  // Registers example.dat as a file the session reads, so naming it as an output below gives the
  // refusal text.
  session.Add(Example("example.dat"), "the questionnaire data file");
  const std::string refused =
      quExecute::RefusedOutput(session, quExecute::RunOutputs(results, "", Example("example.dat"), ""));
  auto refusedBox =
      QtWindowServices::BuildMessageBox(refused.c_str(), "Output File Refused", orvButtons::OK, orvIcon::Error,
                                        nullptr);
  Save(*refusedBox, "box_output_refused");
  // A second run of a results file under way is refused naming the run; a file of someone's under a
  // run's name is refused naming it.
  const auto refusal = [](const std::function<void()>& run) {
    try {
      run();
    } catch (orvException& e) {
      return std::make_pair(std::string(e.GetErrorMessage()), std::string(e.GetTitle()));
    }
    return std::make_pair(std::string("the run went on"), std::string());
  };
  {
    // underWay stays alive while the second run on the same results file is constructed; the
    // block's end destroys it before the next case.
    const quRunOutputs underWay(results, "", "", false);
    const auto [text, caption] = refusal([&] { quRunOutputs second(results, "", "", false); });
    auto box = QtWindowServices::BuildMessageBox(text.c_str(), caption.c_str(), orvButtons::OK, orvIcon::Error, nullptr);
    Save(*box, "box_run_in_progress");
  }
  testsupport::WriteFile(quRunOutputs::TemporaryName(results), "a person's");
  {
    const auto [text, caption] = refusal([&] { quRunOutputs run(results, "", "", false); });
    auto box = QtWindowServices::BuildMessageBox(text.c_str(), caption.c_str(), orvButtons::OK, orvIcon::Error, nullptr);
    Save(*box, "box_file_in_the_way");
  }
  fs::remove(quRunOutputs::TemporaryName(results));
  // A run file of another hand's that names files not of the run, and a run file found damaged beside its
  // run's files: the next run tells each.
  const auto earlierRun = [&](const char* name) {
    // Each call starts a run on the results file and pictures what it reports about the earlier
    // run found there.
    const quRunOutputs run(results, "", "", false);
    auto box = QtWindowServices::BuildMessageBox(run.EarlierRunTold().c_str(), "Earlier Analysis Run Not Finished",
                                                 orvButtons::OK, orvIcon::Warning, nullptr);
    Save(*box, name);
  };
  const std::string runFile = quRunOutputs::RunFileName(results);
  // The run file, with valid check sums, names notes.txt and a path outside the folder as
  // temporaries. Its journal has one drop step whose five identity numbers are written as "1 2 3 4
  // 5" rather than taken from IdText.
  testsupport::WriteFile(runFile, quendatest::RunFileText(results, {Example("notes.txt"), "/home/someone/thesis.tex"},
                                                          {"drop " + quendatest::Field("/home/someone/draft.tex") +
                                                           " " + quendatest::Field(results) + " 1 2 3 4 5"}));
  earlierRun("box_run_file_names_others");
  // A temporary file beside an emptied run file gives the damaged case.
  testsupport::WriteFile(quRunOutputs::TemporaryName(results), "part");
  testsupport::WriteFile(runFile, "");
  earlierRun("box_run_file_damaged");
  // Names the run would not read as typed, a folder, a Recommendations file without its folder, and a fault
  // of the foods database.
  {
    // Pictures the last box the program showed; the ASSERT leaves only this lambda.
    const auto saveShown = [&](const char* name) {
      ASSERT_FALSE(services.messages.empty()) << name;
      const orvShownMessage& shown = services.messages.back();
      auto box = QtWindowServices::BuildMessageBox(shown.text.c_str(), shown.caption.c_str(), shown.buttons,
                                                   shown.icon, nullptr);
      Save(*box, name);
    };
    quMainChecks checks(*main.pSession);
    std::string blank = Example("example.dat") + " ";
    // The name with the trailing blank is written as a real, empty file, so the check meets an
    // existing file.
    testsupport::WriteFile(blank, "");
    checks.FileExists(blank, "Questionnaire Data File", true, quMainChecks::Execute);
    saveShown("box_name_with_a_blank");
    fs::remove(blank);
    // Repeats the case with a name other than the example data file, pictured as
    // box_name_with_a_blank_alone.
    std::string lone = Example("lone.dat") + " ";
    testsupport::WriteFile(lone, "");
    checks.FileExists(lone, "Questionnaire Data File", true, quMainChecks::Execute);
    saveShown("box_name_with_a_blank_alone");
    fs::remove(lone);
    // Report Options with a database that lacks the nutrients of some rows: the box says what OK will do.
    ASSERT_TRUE(main.CheckRecommendations());
    const std::string studyFoods = testsupport::ReadFile(Example("foods.csv"));
    // Each change edits the values of the foods file's lines: removing value 7, removing value 16,
    // or appending a copy of value 7.
    const std::pair<std::function<void(std::vector<std::string>&)>, const char*> changes[] = {
        {[](std::vector<std::string>& values) { values.erase(values.begin() + 7); }, "box_report_rows_left_out"},
        {[](std::vector<std::string>& values) { values.erase(values.begin() + 16); }, "box_report_row_left_out"},
        {[](std::vector<std::string>& values) { values.push_back(values[7]); }, "box_report_rows_not_told_apart"},
    };
    for (const auto& [change, name] : changes) {
      const std::string lacking = Example("lacking.csv");
      testsupport::WriteFile(lacking, testsupport::RewriteCsvLines(studyFoods, [&](std::vector<std::string> values) {
                               change(values);
                               std::string line;
                               // The values are joined back with plain commas and no quoting.
                               for (size_t i = 0; i < values.size(); ++i) line += (i ? "," : "") + values[i];
                               return line;
                             }));
      main.ebDBFile->SetText(lacking.c_str());
      // Clears the earlier boxes, so saveShown pictures only what this click showed.
      services.messages.clear();
      // Queued before the click, so the options dialog is cancelled as soon as it runs modally and
      // the test does not wait on it.
      TForm::QueueModalHook([](TForm& form) { dynamic_cast<TfrmReportOptions&>(form).pbCancel->Click(); });
      main.mnuReportOptions->Click();
      saveShown(name);
    }
    // Puts the study's database back before the next checks.
    main.ebDBFile->SetText(Example("foods.csv").c_str());
    // Preferences refuse a database picked with a blank at the end of its name.
    const std::string edged = Example("foods.csv") + " ";
    testsupport::WriteFile(edged, studyFoods);
    quPreferenceEntries entries;
    entries.databaseFile = edged;
    entries.recINI = Example("recommend.ini");
    // Tidy runs before Check; Check returns the box text and fills in the caption.
    entries.Tidy();
    std::string edgedCaption;
    const std::string edgedText = entries.Check(&edgedCaption);
    auto edgedBox = QtWindowServices::BuildMessageBox(edgedText.c_str(), edgedCaption.c_str(), orvButtons::OK,
                                                      orvIcon::Error, nullptr);
    Save(*edgedBox, "box_preferences_name_with_a_blank");
    fs::remove(edged);
    // The config folder itself is given where a data dictionary file is expected.
    std::string folder = Example("");
    checks.FileExists(folder, "Data Dictionary", true, quMainChecks::Execute);
    saveShown("box_name_of_a_folder");
    // A path that goes on through a regular file as if it were a folder.
    std::string notADirectory = Example("foods.csv") + "/.";
    checks.FileExists(notADirectory, "Food Database", true, quMainChecks::ReportOptions);
    saveShown("box_name_not_a_directory");
    quendatest::StoreSetting("Recommendations File", "recommendations of the study.ini");
    checks.CheckRecommendations();
    saveShown("box_recommendations_without_folder");
    quendatest::StoreSetting("Recommendations File", Example("recommend.ini").c_str());
    const std::string lacking = "The foods database has no values for the respondent's age group 1: it has one age "
                                "group (code 0).  The data dictionary's age groups must be those of the foods "
                                "database.\nFile:  " + Example("foods.csv");
    orvFoodsException foods(lacking.c_str(), "TORVDatabase");
    // The exception carries record number 12; RunFailureBox is given it with an empty second
    // argument.
    foods.SetRecordNumber(12);
    const quExecute::Box failure = quExecute::RunFailureBox(foods, {});
    auto failureBox = QtWindowServices::BuildMessageBox(failure.text.c_str(), failure.caption.c_str(), orvButtons::OK,
                                                        orvIcon::Error, nullptr);
    Save(*failureBox, "box_foods_database_fault");
  }
  // View... with no report there says so.
  main.pbViewReport->setEnabled(true);
  main.pbViewReport->Click();
  ASSERT_FALSE(services.messages.empty());
  const orvShownMessage& missing = services.messages.back();
  auto missingBox = QtWindowServices::BuildMessageBox(missing.text.c_str(), missing.caption.c_str(), missing.buttons,
                                                      missing.icon, nullptr);
  Save(*missingBox, "box_view_missing");
  // A question whose first answer throws work away, No its default button.
  auto cancelBox = QtWindowServices::BuildMessageBox("Do you want to cancel all changes made to this variable?", "Confirm",
                                                     orvButtons::YesNo, orvIcon::Question, nullptr, orvAnswer::No);
  // The last argument makes No the default button.
  Save(*cancelBox, "box_cancel_changes");
}

TEST_F(ScreenshotsTest, Controls) {
  // The controls the editors' windows are built from, on one form.
  TForm form(nullptr, "frmControls", "Controls", 640, 420);
  // Each control is given the form as its parent and is not deleted in this test.
  auto* list = new TListView("listVariables", &form, QRect(8, 8, 300, 150));
  list->AddColumn("Description", 150);
  list->AddColumn("Column(s)", 70);
  list->AddColumn("Type", 70);
  // The four items all get the same two sub-items.
  for (const char* caption : {"Age", "Sex", "Milk", "Bread"}) {
    TListItem* item = list->AddItem();
    item->SetCaption(caption);
    item->AddSubItem("3-4");
    item->AddSubItem("Food Question");
  }
  list->Item(1)->SetSelected(true);
  auto* box = new TListBox("listFoods", &form, QRect(316, 8, 150, 150));
  for (const char* text : {"001 Whole milk", "002 Bread", "003 Apple"}) box->Add(text);
  box->SetItemIndex(1);
  auto* combo = new TComboBox("comboListSizeFormat", &form, QRect(474, 8, 158, 26));
  combo->SetItems({"Small/Medium/Large", "Ounces"});
  combo->SetItemIndex(0);
  auto* group = new TRadioGroup("rgSelectFoods", &form, QRect(474, 44, 158, 114), "Select foods");
  group->SetItems({"From the database", "From a list", "None"});
  group->SetItemIndex(1);
  auto* grid = new TStringGrid("sgAmount", &form, QRect(8, 166, 300, 120));
  grid->SetColCount(3);
  grid->SetRowCount(4);
  grid->SetCell(0, 0, "Code");
  grid->SetCell(1, 0, "Amount (mg)");
  grid->SetCell(0, 1, "1");
  grid->SetCell(1, 1, "250");
  // This grid's columns are numbered from 1.
  auto* pages = new TtsGrid("tsgPageGrid", &form, QRect(316, 166, 316, 120));
  pages->SetColumn(1, "Page Set", TtsGrid::ColumnKind::Text, 100);
  pages->SetColumn(2, "Pages", TtsGrid::ColumnKind::Edit, 80);
  pages->SetColumn(3, "Facing", TtsGrid::ColumnKind::CheckBox, 80);
  pages->SetRows(2);
  pages->SetCell(1, 1, "Set 1");
  pages->SetCell(2, 1, "4");
  pages->SetChecked(3, 1, true);
  auto* count = new TEdit("edtNumPages", &form, QRect(8, 300, 50, 24));
  count->SetReadOnly(true);
  // The arrows start at the origin; SetAssociate ties them to the read-only count box.
  auto* arrows = new TUpDown("UpDown1", &form, QRect(0, 0, 16, 24));
  arrows->SetAssociate(count);
  arrows->SetPosition(3);
  auto* spin = new TCSpinEdit("spinTypeDefault", &form, QRect(100, 300, 70, 24));
  spin->SetValue(2);
  auto* date = new TDateTimePicker("dtpDefault", &form, QRect(190, 300, 120, 24));
  date->SetDate(2005, 11, 1);
  // This radio button is kept in no variable and stays unchecked; the second one is checked.
  new TRadioButton("rbListSetSize", &form, QRect(330, 300, 140, 22), "Set the size");
  auto* ask = new TRadioButton("rbListAskSize", &form, QRect(330, 326, 140, 22), "Ask the size");
  ask->SetChecked(true);
  Save(form, "controls");
}

}  // namespace
