// The example study's session, written for a copy of the study: the main window opens it (through File >
// Open and through the recent item a first start names) with every file filled in, and Execute then gives
// the same files as the engine run alone. Also what the writer refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "PaddedDatabase.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "orvWindowServices.h"
#include "orvquestionnaire.h"
#include "quDumpDictionary.h"
#include "quExampleSession.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quReportOptions.h"
#include "quSession.h"
#include "quRegistry.h"
#include "SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using quendatest::StoreSetting;

const char* const kStudyFiles[] = {"example.qdd", "foods.csv", "example.dat", "recommend.ini"};
const char* const kOutputs[] = {"example.results.txt", "example.detail.txt", "example.exclusions.txt",
                                "example.report.txt",  "example.detail.dic"};

using Names = std::vector<std::string>;

// The nutrient names of a report table's rows.
Names RowNames(const TReportDat& report, const std::vector<TIncludedCell>& rows) {
  Names names;
  ZdString name;
  for (const TIncludedCell& row : rows) names.emplace_back(report.GetNutrientName(name, row.GetIndex()));
  return names;
}

class ExampleSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(study);
    const fs::path source = fs::path(testsupport::SourceRoot()) / "examples";
    for (const char* name : kStudyFiles) fs::copy_file(source / name, study / name);
  }

  std::string Study(const char* name) const { return (study / name).string(); }

  // The settings a first start writes: the preferences name the study, the first recent item its session.
  void FirstStartSettings() const {
    StoreSetting("QDD File", Study("example.qdd").c_str());
    StoreSetting("Database File", Study("foods.csv").c_str());
    StoreSetting("Recommendations File", Study("recommend.ini").c_str());
    for (const char* folder : {"QuestDir", "OutputDir", "SessionDir", "DatabaseDir"})
      StoreSetting(folder, study.string().c_str());
    StoreSetting("MRU0", Study(kExampleSessionName).c_str());
  }

  testsupport::ScopedConfigHome config;
  const fs::path study = config.dir().path() / "study";
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

TEST_F(ExampleSessionTest, OpensFilledAndExecutesLikeTheEngineAlone) {
  // A folder named with a trailing '/' still gives clean absolute paths.
  const std::string session = quWriteExampleSession((study.string() + "/").c_str());
  ASSERT_EQ(session, Study(kExampleSessionName));
  ASSERT_TRUE(TorvSession::IsSessionFile(session.c_str()));
  FirstStartSettings();

  // The engine alone on the study, its files then moved aside, so that both runs name the same paths.
  testsupport::TempDir reference;
  int read = 0, analysed = 0;
  {
    TQuestionnaire run(Study("example.dat").c_str(), Study("example.qdd").c_str(), Study("example.results.txt").c_str(),
                       Study("example.detail.txt").c_str(), Study("recommend.ini").c_str(), Study("foods.csv").c_str(),
                       true, nullptr);
    run.ProcessFile(read, analysed, nullptr);
  }
  TDumpDictionary(Study("example.detail.txt").c_str(), Study("example.dat").c_str(), Study("example.qdd").c_str(),
                  Study("foods.csv").c_str())
      .LoadFile();
  {
    TorvSession alone;
    alone.CreateReportDat(Study("foods.csv").c_str(), Study("recommend.ini").c_str());
    quExampleReportLayout(*alone.GetReportDat());
    alone.GenerateAllReports(Study("example.report.txt").c_str(), Study("example.results.txt").c_str(), analysed,
                             nullptr);
  }
  {
    // The first respondent's report (1001) prints the rows by name, the percent rows as worked out from
    // the results line (energy 1579.24 kcal: protein 4 x 80.34, carbohydrate 4 x 221.28, fat 9 x 32.20,
    // alcohol 7 x 11.95 = 5.297 %, values cut to one decimal), and no row of the serving weight.
    const std::string reports = testsupport::ReadFile(Study("example.report.txt"));
    const std::string first = reports.substr(0, reports.find('\f'));
    for (const char* line : {"\r\nEnergy                     1579 ", "\r\nIron                       20.8 ",
                             "\r\n%Energy from Protein       20.3 ", "\r\n%Energy from Carbohydrate  56.0 ",
                             "\r\n%Energy from Fat           18.3 ", "\r\n%Energy from Alcohol       5.2 "})
      EXPECT_NE(first.find(line), std::string::npos) << line;
    EXPECT_EQ(reports.find("Gram Weight"), std::string::npos);
    EXPECT_EQ(reports.find("food groups (based on"), std::string::npos);
  }
  for (const char* name : kOutputs) fs::rename(Study(name), reference.file(name));
  ASSERT_EQ(read, 50);
  ASSERT_GT(analysed, 0);

  const struct OpenPath {
    const char* name;
    void (*open)(TfrmMain& window, orvScriptedWindowServices& services, const std::string& session);
  } paths[] = {
      {"File > 1, the recent item a first start names",
       [](TfrmMain& window, orvScriptedWindowServices&, const std::string&) {
         window.mnuFileClick();
         window.MRU1->Click();
       }},
      {"File > Open",
       [](TfrmMain& window, orvScriptedWindowServices& services, const std::string& path) {
         services.pickedPaths = {path};
         window.FileOpen1->Execute();
       }},
  };
  for (const OpenPath& path : paths) {
    SCOPED_TRACE(path.name);
    for (const char* name : kOutputs) fs::remove(Study(name));
    services.messages.clear();
    TfrmMain window;
    ASSERT_FALSE(window.Terminated());
    path.open(window, services, session);
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;

    EXPECT_TRUE(quendatest::ShowsSession(window.Caption(), session));
    EXPECT_EQ(window.ebQuestFile->Text(), Study("example.dat"));
    EXPECT_EQ(window.ebQDDFile->Text(), Study("example.qdd"));
    EXPECT_EQ(window.ebDBFile->Text(), Study("foods.csv"));
    EXPECT_EQ(window.ebResultsFile->Text(), Study("example.results.txt"));
    EXPECT_TRUE(window.cbReportFile->Checked());
    EXPECT_TRUE(window.cbDumpFile->Checked());
    EXPECT_TRUE(window.cbExclusionFile->Checked());
    EXPECT_EQ(window.labReport->Caption(), Study("example.report.txt"));
    EXPECT_EQ(window.labDetail->Caption(), Study("example.detail.txt"));
    EXPECT_EQ(window.labExclusions->Caption(), Study("example.exclusions.txt"));
    EXPECT_EQ(window.pMRUList, (std::vector<std::string>{session, "", "", "", ""}));
    // The report rows name the nutrients they were chosen for, wherever the columns lie in foods.csv
    // (its first nutrient column is the serving weight, which the report leaves out).
    const TReportDat* report = window.pSession->GetReportDat();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(RowNames(*report, report->GetDailyCells()),
              (Names{"Energy", "Protein", "Fat", "Carbohydrate", "Alcohol", "Saturated Fat", "Sugars", "Fibre",
                     "Calcium", "Iron", "Sodium", "Potassium", "Vitamin A", "Vitamin C", "Folate", "Vitamin B12",
                     "Zinc", "Cholesterol"}));
    EXPECT_EQ(RowNames(*report, report->GetPercentCells()), (Names{"Protein", "Carbohydrate", "Fat", "Alcohol"}));
    EXPECT_STREQ(report->GetPercentCaption(),
                 "Your percentage of energy (calories) from protein, carbohydrate, fat and alcohol");
    EXPECT_TRUE(report->bIntro && report->bDaily && report->bPercent);
    EXPECT_EQ(report->GetIntroNumLines(), 18);
    EXPECT_FALSE(report->bPyramid);
    EXPECT_EQ(report->GetPyramidNumIncluded(), 0);

    const quendatest::Completion done = quendatest::RunExecute(window);
    ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
    EXPECT_EQ(done.inFile, std::to_string(read));
    EXPECT_EQ(done.analysed, std::to_string(analysed));
    for (const char* name : kOutputs) {
      ASSERT_TRUE(fs::exists(Study(name))) << name;
      EXPECT_EQ(testsupport::ReadFile(Study(name)), testsupport::ReadFile(reference.file(name))) << name;
    }
    // The run wrote its reports: View... opens them.
    EXPECT_TRUE(window.pbViewReport->isEnabled());
  }
  // Running the example never touches its session.
  EXPECT_TRUE(TorvSession::IsSessionFile(session.c_str()));
}

TEST_F(ExampleSessionTest, ReportOptionsShowTheExampleCaptionsWholeAndOkKeepsThem) {
  // The dialog's caption edits hold 80 characters: a longer caption of the example would be shown cut and
  // stored cut by OK.
  const std::string session = quWriteExampleSession(study.string().c_str());
  FirstStartSettings();
  TfrmMain window;
  window.mnuFileClick();
  window.MRU1->Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  const TReportDat* report = window.pSession->GetReportDat();
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> captions = {report->GetDailyCaption(), report->GetPercentCaption(),
                                             report->GetPyramidCaption(), report->GetInfoCaption()};
  std::vector<std::string> shown;
  TForm::QueueModalHook([&](TForm& form) {
    auto& options = dynamic_cast<TfrmReportOptions&>(form);
    shown = {options.ebNutrientCaption->Text(), options.ebPercentCaption->Text(), options.ebPyramidCaption->Text(),
             options.ebInfoCaption->Text()};
    options.pbOK->Click();
  });
  window.mnuReportOptions->Click();
  EXPECT_EQ(shown, captions);
  report = window.pSession->GetReportDat();
  EXPECT_EQ((std::vector<std::string>{report->GetDailyCaption(), report->GetPercentCaption(),
                                      report->GetPyramidCaption(), report->GetInfoCaption()}),
            captions);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
}

TEST_F(ExampleSessionTest, RefusesAnExistingSessionAndAnIncompleteStudy) {
  const std::string session = Study(kExampleSessionName);
  const struct Case {
    const char* name;
    std::string folder;
    const char* removed;     // a study file taken away first
    const char* existing;    // contents of a session file already there
    std::string message;
  } cases[] = {
      {"session exists", study.string(), nullptr, "the person's own session",
       "The example session " + session + " already exists; it is left as it is."},
      {"no data file", study.string(), "example.dat", nullptr,
       "The example study's file " + Study("example.dat") + " is missing."},
      {"no recommendations", study.string(), "recommend.ini", nullptr,
       "The example study's file " + Study("recommend.ini") + " is missing."},
      {"no folder", Study("elsewhere"), nullptr, nullptr, "The folder " + Study("elsewhere") + " does not exist."},
      {"empty name", "", nullptr, nullptr, "No folder was given for the example session."},
  };
  const fs::path source = fs::path(testsupport::SourceRoot()) / "examples";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : kStudyFiles)
      if (!fs::exists(study / name)) fs::copy_file(source / name, study / name);
    fs::remove(session);
    if (c.removed) fs::remove(Study(c.removed));
    if (c.existing) testsupport::WriteFile(session, c.existing);
    try {
      quWriteExampleSession(c.folder.c_str());
      ADD_FAILURE() << "written";
    } catch (ZdException& e) {
      EXPECT_EQ(std::string(e.GetErrorMessage()), c.message);
    }
    if (c.existing)
      EXPECT_EQ(testsupport::ReadFile(session), c.existing);
    else
      EXPECT_FALSE(fs::exists(session));
  }
}

// A report row's line: the label padded to 27 characters, the value to 18, then the text.
std::string ReportLine(const std::string& label, const std::string& value, const std::string& text) {
  return "\r\n" + label + std::string(27 - label.size(), ' ') + value + std::string(18 - value.size(), ' ') + text +
         "\r\n";
}

// The database text with its columns changed line by line (the header's names and every row alike).
template <class Change>
std::string WithColumns(const std::string& database, Change&& change) {
  return testsupport::RewriteCsvLines(database, [&](std::vector<std::string> values) {
    change(values);
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    return out;
  });
}

TEST_F(ExampleSessionTest, EachRunsReportsFollowItsDatabaseAndRecommendationsByName) {
  const std::string session = quWriteExampleSession(study.string().c_str());
  FirstStartSettings();
  const std::string report = Study("example.report.txt");
  const auto firstReport = [&] {
    const std::string reports = testsupport::ReadFile(report);
    return reports.substr(0, reports.find('\f'));
  };
  TfrmMain window;
  window.mnuFileClick();
  window.MRU1->Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  // Each run after the first is asked whether it may replace the outputs before it: Yes.
  const auto execute = [&] {
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    const quendatest::Completion done = quendatest::RunExecute(window);
    EXPECT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages.back().text);
    for (const auto& message : services.messages) EXPECT_EQ(message.caption, "Confirm") << message.text;
    return done.seen;
  };
  ASSERT_TRUE(execute());
  const std::string asMade = testsupport::ReadFile(report);
  const std::string first = firstReport();
  // Respondent 1001: 80.34 g protein and 32.20 g fat of 1579.24 kcal.
  for (const std::string& line :
       {ReportLine("Protein", "80.3", "About 0.8 g for each kg of body weight a day."),
        ReportLine("Fat", "32.2", "No more than 70 g a day."), ReportLine("%Energy from Protein", "20.3", "10-35% of energy."),
        ReportLine("%Energy from Fat", "18.3", "20-35% of energy.")})
    EXPECT_NE(first.find(line), std::string::npos) << line;

  // The database saved again with its Protein and Fat columns swapped, its name typed into the entry (the
  // report options stay): every report is the same, each value beside its own nutrient's texts.
  const std::string foods = testsupport::ReadFile(Study("foods.csv"));
  testsupport::WriteFile(Study("swapped.csv"), WithColumns(foods, [](std::vector<std::string>& values) {
                           std::swap(values[7], values[8]);
                         }));
  window.ebDBFile->SetText(Study("swapped.csv").c_str());
  ASSERT_TRUE(execute());
  EXPECT_NE(testsupport::ReadFile(Study("example.results.txt")).find("\"Fat\",\"Protein\""), std::string::npos);
  EXPECT_EQ(firstReport(), first);
  EXPECT_TRUE(testsupport::ReadFile(report) == asMade) << "a report after 1001's differs";

  // The Recommendations file edited between two runs in the window: a limit changed, alcohol no longer an
  // energy-giving nutrient (its section gone). The next run's reports print the file as it is now.
  std::string recommendations = testsupport::ReadFile(Study("recommend.ini"));
  recommendations.replace(recommendations.find("70 g"), 4, "60 g");
  const size_t alcohol = recommendations.find("[Alcohol]");
  recommendations.erase(alcohol, recommendations.find("[Saturated Fat]") - alcohol);
  testsupport::WriteFile(Study("recommend.ini"), recommendations);
  ASSERT_TRUE(execute());
  const std::string edited = firstReport();
  const std::string noRecommendation = "No recommendation has been set for this item.";
  for (const std::string& line :
       {ReportLine("Fat", "32.2", "No more than 60 g a day."), ReportLine("%Energy from Fat", "18.3", "20-35% of energy."),
        ReportLine("%Energy from Alcohol", "NA", noRecommendation)})
    EXPECT_NE(edited.find(line), std::string::npos) << line << edited;
  EXPECT_EQ(edited.find("70 g"), std::string::npos);
  EXPECT_EQ(edited.find("No more than 1 drink"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(Study("example.results.txt")).find("% Energy from Alcohol"), std::string::npos);

  // A database without the Protein column: the run is refused before it writes anything, naming the rows
  // and saying where to choose others. Report Options then shows this database's nutrients, says which
  // rows it left out, and the next run goes.
  testsupport::WriteFile(Study("noprotein.csv"), WithColumns(foods, [](std::vector<std::string>& values) {
                           values.erase(values.begin() + 7);
                         }));
  window.ebDBFile->SetText(Study("noprotein.csv").c_str());
  const std::string before = testsupport::ReadFile(report);
  services.messages.clear();
  services.answers = {orvAnswer::Yes};
  EXPECT_FALSE(quendatest::RunExecute(window).seen);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Report Rows Not In The Foods Database");
  EXPECT_EQ(services.messages[0].text,
            "The respondent reports of this session show nutrients that the foods database\n\n    " +
                Study("noprotein.csv") +
                "\n\nhas no column for:\n\n    Protein (Nutrient Intake)\n    Protein (Percent of Energy)\n\n"
                "Choose the rows of the reports for this database with Options > Report Options..., or select the "
                "foods database the session was made with.");
  EXPECT_TRUE(testsupport::ReadFile(report) == before) << "the reports of the run before changed";

  services.messages.clear();
  std::vector<std::string> offered;
  TForm::QueueModalHook([&](TForm& form) {
    auto& options = dynamic_cast<TfrmReportOptions&>(form);
    for (int i = 0; i < options.listNutrient->Count(); ++i) offered.push_back(options.listNutrient->Item(i));
    options.pbOK->Click();
  });
  window.mnuReportOptions->Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Report Rows Left Out");
  EXPECT_NE(services.messages[0].text.find("\n    Protein (Nutrient Intake)\n    Protein (Percent of Energy)\n"),
            std::string::npos)
      << services.messages[0].text;
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "Protein"), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "Fat"), 1);
  ASSERT_TRUE(execute());
  const std::string without = firstReport();
  EXPECT_EQ(without.find("\r\nProtein "), std::string::npos);
  EXPECT_EQ(without.find("%Energy from Protein"), std::string::npos);
  EXPECT_NE(without.find(ReportLine("Fat", "32.2", "No more than 60 g a day.")), std::string::npos);
}

// Report Options works on a copy of the session's report definition. Opened while the database named lacks
// the nutrient of some rows, it says that OK would leave them out, and shows the database's nutrients without
// them; Cancel keeps every row (in the session, in the file Save writes and in the next run's reports), OK
// leaves them out of all three.
TEST_F(ExampleSessionTest, ReportOptionsChangeTheSessionOnlyWhenOKIsPressed) {
  const std::string session = quWriteExampleSession(study.string().c_str());
  FirstStartSettings();
  TfrmMain window;
  window.mnuFileClick();
  window.MRU1->Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  const std::string foods = testsupport::ReadFile(Study("foods.csv"));
  testsupport::WriteFile(Study("noprotein.csv"), WithColumns(foods, [](std::vector<std::string>& values) {
                           values.erase(values.begin() + 7);
                         }));
  // The rows of the two tables that show protein, by their nutrients' names (OK puts them in column order).
  const auto rows = [](const TReportDat& report) {
    Names names = RowNames(report, report.GetDailyCells());
    for (const std::string& name : RowNames(report, report.GetPercentCells())) names.push_back("% " + name);
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto savedRows = [&] {
    TorvSession saved;
    EXPECT_TRUE(saved.Read(session.c_str(), Study("recommend.ini").c_str(), ""));
    return saved.GetReportDat() ? rows(*saved.GetReportDat()) : Names{};
  };
  const auto firstReport = [&] {
    const std::string reports = testsupport::ReadFile(Study("example.report.txt"));
    return reports.substr(0, reports.find('\f'));
  };
  const Names asMade = rows(*window.pSession->GetReportDat());
  ASSERT_EQ(std::count(asMade.begin(), asMade.end(), "Protein"), 1);
  ASSERT_EQ(std::count(asMade.begin(), asMade.end(), "% Protein"), 1);
  const std::string proteinRow = ReportLine("Protein", "80.3", "About 0.8 g for each kg of body weight a day.");
  const std::string proteinPercentRow = ReportLine("%Energy from Protein", "20.3", "10-35% of energy.");

  // With the session's own database nothing is left out: Cancel, and OK with nothing changed, leave the window
  // as saved; OK after a change marks it changed.
  const struct {
    const char* name;
    bool ok;
    bool change;
  } endings[] = {{"Cancel", false, false}, {"OK, nothing changed", true, false}, {"OK after a change", true, true}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    TForm::QueueModalHook([&](TForm& form) {
      auto& options = dynamic_cast<TfrmReportOptions&>(form);
      if (ending.change) options.cbSex->SetChecked(!options.cbSex->Checked());
      (ending.ok ? options.pbOK : options.pbCancel)->Click();
    });
    window.mnuReportOptions->Click();
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
    EXPECT_EQ(window.bSaved, !ending.change);
    EXPECT_EQ(rows(*window.pSession->GetReportDat()), asMade);
  }

  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    window.ebDBFile->SetText(Study("noprotein.csv").c_str());
    services.messages.clear();
    Names offered;
    bool shown = false;
    TForm::QueueModalHook([&](TForm& form) {
      auto& options = dynamic_cast<TfrmReportOptions&>(form);
      shown = true;
      for (int i = 0; i < options.listNutrient->Count(); ++i) offered.push_back(options.listNutrient->Item(i));
      (ok ? options.pbOK : options.pbCancel)->Click();
    });
    window.mnuReportOptions->Click();
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "Protein"), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "Fat"), 1);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Report Rows Left Out");
    EXPECT_EQ(services.messages[0].text,
              "The foods database\n\n    " + Study("noprotein.csv") +
                  "\n\nhas no column for the nutrient of these 2 rows of the respondent reports:\n\n"
                  "    Protein (Nutrient Intake)\n    Protein (Percent of Energy)\n\n"
                  "When you press OK in Report Options, they will be left out of the respondent reports; Cancel "
                  "keeps them.");

    Names expected = asMade;
    if (ok) std::erase_if(expected, [](const std::string& name) { return name == "Protein" || name == "% Protein"; });
    EXPECT_EQ(rows(*window.pSession->GetReportDat()), expected);

    // Saved with the database of the study named again, and run: the file and the reports hold what the
    // session holds.
    window.ebDBFile->SetText(Study("foods.csv").c_str());
    services.messages.clear();
    window.FileSave1->Execute();
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
    EXPECT_EQ(savedRows(), expected);
    services.answers = {orvAnswer::Yes};
    ASSERT_TRUE(quendatest::RunExecute(window).seen) << (services.messages.empty() ? "" : services.messages.back().text);
    const std::string report = firstReport();
    EXPECT_EQ(report.find(proteinRow) != std::string::npos, !ok) << report;
    EXPECT_EQ(report.find(proteinPercentRow) != std::string::npos, !ok) << report;
    EXPECT_NE(report.find(ReportLine("Fat", "32.2", "No more than 70 g a day.")), std::string::npos) << report;
  }
}

// The box of rows Report Options would leave out agrees with its list: one row or several, rows whose nutrient
// the database lacks, and rows that the database's columns of one name no longer tell apart (which it has).
TEST_F(ExampleSessionTest, TheBoxOfRowsLeftOutAgreesWithItsList) {
  quWriteExampleSession(study.string().c_str());
  FirstStartSettings();
  TfrmMain window;
  window.mnuFileClick();
  window.MRU1->Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  const std::string foods = testsupport::ReadFile(Study("foods.csv"));
  const size_t iron = 15;
  // Protein is the database's column 7 (from 0), Iron its column 15.
  ASSERT_EQ(foods.rfind("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Protein,Fat,Carbohydrate,Alcohol,"
                        "Saturated Fat,Sugars,Fibre,Calcium,Iron,",
                        0),
            0u);
  const struct {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    std::string caption;
    std::string text;
  } cases[] = {
      {"one row, its nutrient gone", [&](std::vector<std::string>& values) { values.erase(values.begin() + iron); },
       "Report Row Left Out",
       "\n\nhas no column for the nutrient of this row of the respondent reports:\n\n    Iron (Nutrient Intake)\n\n"
       "When you press OK in Report Options, it will be left out of the respondent reports; Cancel keeps it."},
      {"two rows that two columns of one name no longer tell apart",
       [](std::vector<std::string>& values) { values.push_back(values[7]); }, "Report Rows Left Out",
       "\n\nholds another number of columns of one name, so that these 2 rows of the respondent reports cannot be "
       "told apart:\n\n    Protein (Nutrient Intake): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(Study("changed.csv"), WithColumns(foods, c.change));
    window.ebDBFile->SetText(Study("changed.csv").c_str());
    services.messages.clear();
    TForm::QueueModalHook([](TForm& form) { dynamic_cast<TfrmReportOptions&>(form).pbCancel->Click(); });
    window.mnuReportOptions->Click();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, c.caption);
    const std::string& text = services.messages[0].text;
    EXPECT_EQ(text.rfind("The foods database\n\n    " + Study("changed.csv") + c.text, 0), 0u) << text;
    EXPECT_EQ(text.find("has no column") != std::string::npos, c.text.find("has no column") != std::string::npos)
        << text;
    EXPECT_NE(text.find("When you press OK in Report Options, "), std::string::npos) << text;
  }
}

// The data folder of a test: XDG_DATA_HOME points at a fresh folder while the object lives.
class ScopedDataHome {
public:
  ScopedDataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old, hadOld_ = true;
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~ScopedDataHome() {
    if (hadOld_)
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;
  fs::path path() const { return dir_.path(); }

private:
  testsupport::TempDir dir_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(ExampleSessionTest, AFirstStartSetsUpTheShippedStudyAndTheWindowOpensWithItsSession) {
  // As the installed program finds the study in share/quenda/examples: here the source tree's.
  ScopedDataHome data;
  const fs::path shipped = fs::path(testsupport::SourceRoot()) / "examples";
  const fs::path own = data.path() / "Quenda" / "examples";
  // The person already has a file of the study there (their notes): it is kept.
  fs::create_directories(own);
  testsupport::WriteFile((own / "README.md").string(), "my notes");
  EXPECT_EQ(quSetUpFirstStart(shipped.string().c_str()), own.string());
  for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
    EXPECT_EQ(testsupport::ReadFile((own / name).string()), testsupport::ReadFile((shipped / name).string())) << name;
  EXPECT_EQ(testsupport::ReadFile((own / "README.md").string()), "my notes");
  const std::string session = (own / kExampleSessionName).string();
  ASSERT_TRUE(TorvSession::IsSessionFile(session.c_str()));
  EXPECT_EQ(quendatest::StoredSetting("Recommendations File"), (own / "recommend.ini").string());
  EXPECT_EQ(quendatest::StoredSetting("OutputDir"), own.string());

  // The window opens at once, without asking for a recommendations file; File > 1 is the study's session
  // and Execute runs it.
  {
    TfrmMain window;
    ASSERT_FALSE(window.Terminated());
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
    EXPECT_EQ(window.ebQDDFile->Text(), (own / "example.qdd").string());
    EXPECT_EQ(window.pMRUList, (std::vector<std::string>{session, "", "", "", ""}));
    window.mnuFileClick();
    window.MRU1->Click();
    EXPECT_EQ(window.ebResultsFile->Text(), (own / "example.results.txt").string());
    const quendatest::Completion done = quendatest::RunExecute(window);
    EXPECT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
    EXPECT_EQ(done.inFile, "50");
  }
  // Later starts find the settings and change nothing.
  testsupport::WriteFile((own / "recommend.ini").string(), "changed");
  EXPECT_EQ(quSetUpFirstStart(shipped.string().c_str()), "");
  EXPECT_EQ(testsupport::ReadFile((own / "recommend.ini").string()), "changed");
}

TEST_F(ExampleSessionTest, AFirstStartWithoutTheShippedStudyLeavesTheSettingsUnwritten) {
  ScopedDataHome data;
  EXPECT_EQ(quSetUpFirstStart(Study("nowhere").c_str()), "");
  EXPECT_FALSE(SettingsStore::KeyExists(kQuendaRegKey));
  EXPECT_FALSE(fs::exists(data.path() / "Quenda"));
}

}  // namespace
