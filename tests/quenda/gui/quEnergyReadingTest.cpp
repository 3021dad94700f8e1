// What the results file's percent-of-energy columns and the respondent reports' percent rows are shares of,
// run through the analysis window's Execute on the example study and read back from both outputs: one energy
// nutrient for the whole run, or no figure at all (said at completion and in the reports), or a refusal
// naming what makes two readings. And the report a new session on the example study prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "PaddedDatabase.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "orvWindowServices.h"
#include "quExampleSession.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quProgress.h"
#include "quReportData.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The lines of a text, line ends (CR LF or LF) taken off.
Names Lines(const std::string& text) {
  Names lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The results file: each respondent's values by column name.
struct Results {
  Names header;
  std::map<std::string, std::map<std::string, std::string>> rows;  // respondent ID -> column -> value
};

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

Results ReadResults(const std::string& path) {
  Results results;
  const Names lines = Lines(testsupport::ReadFile(path));
  if (lines.empty()) return results;
  for (const std::string& name : testsupport::SplitCsvLine(lines[0])) results.header.push_back(Unquoted(name));
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const Names values = testsupport::SplitCsvLine(lines[i]);
    auto& row = results.rows[values[0]];
    for (size_t k = 0; k < values.size() && k < results.header.size(); ++k) row[results.header[k]] = values[k];
  }
  return results;
}

// One table of a report: each row's label and value text, in order.
struct Row {
  std::string label, value, text;
};

// The reports by respondent ID: each table (by its caption) with its rows, and the lines after its rows.
struct Report {
  std::map<std::string, std::vector<Row>> tables;
  std::map<std::string, Names> notes;
  Names captions;
};

std::map<std::string, Report> ReadReports(const std::string& path, const Names& captions) {
  std::map<std::string, Report> reports;
  const std::string text = testsupport::ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\f', start);
    if (end == std::string::npos) end = text.size();
    const Names lines = Lines(text.substr(start, end - start));
    start = end + 1;
    if (lines.empty()) continue;
    Report& report = reports[lines[0].substr(std::string("Respondent ID: ").size())];
    for (size_t i = 0; i < lines.size(); ++i) {
      bool caption = false;
      for (const std::string& c : captions) caption = caption || lines[i] == c;
      if (!caption) continue;
      const std::string& name = lines[i];
      report.captions.push_back(name);
      // Caption, empty line, column header, underscores, then the rows up to the first empty line.
      size_t r = i + 4;
      for (; r < lines.size() && !lines[r].empty(); ++r) {
        const std::string& line = lines[r];
        if (line.size() > 45 && line.compare(0, 45, std::string(45, ' ')) == 0) continue;  // a further text line
        if (line[0] == ' ') {
          report.notes[name].push_back(line);
          continue;
        }
        Row row;
        row.label = line.substr(0, 27);
        row.label.erase(row.label.find_last_not_of(' ') + 1);
        row.value = line.substr(27, 18);
        row.value.erase(row.value.find_last_not_of(' ') + 1);
        row.text = line.size() > 45 ? line.substr(45) : "";
        report.tables[name].push_back(row);
      }
      i = r;
    }
  }
  return reports;
}

const char* const kDailyCaption = "Your intake of nutrients";
const char* const kPercentCaption = "Your percentage of energy (calories) from protein, carbohydrate, and fat";
const char* const kPyramidCaption = "Your servings of food groups (based on the food guide pyramid serving sizes)";

class EnergyReadingTest : public ::testing::Test {
protected:
  void SetUp() override {
    quendatest::CopyExampleStudy(dir.path());
    foods = testsupport::ReadFile(Path("foods.csv"));
    recommendations = testsupport::ReadFile(Path("recommend.ini"));
  }

  std::string Path(const char* name) const { return dir.file(name); }

  // A new session as a person fills the window: the study's files typed in, reports wanted.
  void Fill(TfrmMain& window) const {
    window.ebQuestFile->SetText(Path("example.dat").c_str());
    window.ebQDDFile->SetText(Path("example.qdd").c_str());
    window.ebDBFile->SetText(Path("foods.csv").c_str());
    window.ebResultsFile->SetText(Path("example.results.txt").c_str());
    window.cbReportFile->SetChecked(true);
    window.cbDumpFile->SetChecked(false);
    window.cbExclusionFile->SetChecked(false);
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::string foods;
  std::string recommendations;
};

// The database with a column added after the last one: its name, and each row's value from the Energy
// column (the seventh) times factor.
std::string WithEnergyColumn(const std::string& database, const std::string& name, double factor) {
  bool header = true;
  return testsupport::RewriteCsvLines(database, [&](const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    if (values.size() < 7) return out;
    if (header) {
      header = false;
      return out + "," + name;
    }
    char value[64];
    std::snprintf(value, sizeof value, "%.2f", std::atof(values[6].c_str()) * factor);
    return out + "," + value;
  });
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST_F(EnergyReadingTest, ResultsAndReportsShareOneEnergyOrTheRunIsRefusedNamingWhy) {
  const struct Case {
    const char* name;
    std::function<void(std::string& foods, std::string& recommendations)> change;
    // Refused: the box's text holds each of these; empty: the run completes.
    Names refusal;
    bool noEnergy;  // completes without an energy nutrient
  } cases[] = {
      {"as shipped", [](std::string&, std::string&) {}, {}, false},
      {"no Type=energy line",
       [](std::string&, std::string& r) { r = Replaced(r, "[Energy]\r\nType=energy\r\n", "[Energy]\r\n"); }, {}, true},
      {"Energy column named Energy (kcal)",
       [](std::string& f, std::string&) { f = Replaced(f, ",Energy,", ",Energy (kcal),"); }, {}, true},
      {"Energy column named Kilocalories",
       [](std::string& f, std::string&) { f = Replaced(f, ",Energy,", ",Kilocalories,"); }, {}, true},
      {"kJ and kcal both typed energy",
       [](std::string& f, std::string& r) {
         f = WithEnergyColumn(f, "Energy (kJ)", 4.184);
         r += "\r\n[Energy (kJ)]\r\nType=energy\r\n";
       },
       {"gives Type=energy to two nutrients of the foods database", "\"Energy\" (column 7) and \"Energy (kJ)\" (column 25)",
        "Give Type=energy to one nutrient only, the one that counts energy in kilocalories (kcal)"},
       false},
      {"energy names differing only in case",
       [](std::string& f, std::string&) { f = WithEnergyColumn(f, "ENERGY", 4.184); },
       {"\"Energy\" (column 7) and \"ENERGY\" (column 25)"}, false},
      {"a repeated section with another Type",
       [](std::string&, std::string& r) { r += "\r\n[PROTEIN]\r\nType=fat\r\nNumber Daily Lines=1\r\nDaily Line1=x\r\n"; },
       {"has two sections for the nutrient \"Protein\" of the foods database, [Protein] with Type=protein and "
        "[PROTEIN] with Type=fat",
        "Keep one section for the nutrient"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = foods, r = recommendations;
    c.change(f, r);
    testsupport::WriteFile(Path("foods.csv"), f);
    testsupport::WriteFile(Path("recommend.ini"), r);
    for (const char* output : {"example.results.txt", "example.report.txt"}) fs::remove(Path(output));
    services.messages.clear();

    TfrmMain window;
    Fill(window);
    bool noEnergyShown = false;
    std::string noEnergyNote;
    const quendatest::Completion done = quendatest::RunExecute(window, nullptr, [&](TformProgress& progress) {
      noEnergyShown = !progress.labNoEnergy->isHidden();
      noEnergyNote = progress.labNoEnergy->Caption();
      // Every note shown lies whole inside the window, above its buttons.
      for (const TLabel* note : {progress.labNoRecords, progress.labNoDetail, progress.labNoEnergy}) {
        if (note->isHidden()) continue;
        EXPECT_LE(note->heightForWidth(note->width()), note->height()) << note->Caption();
        EXPECT_LT(note->geometry().bottom(), progress.pbOkCancel->geometry().top());
        EXPECT_LE(progress.pbOkCancel->geometry().bottom(), progress.height());
      }
      const char* folder = std::getenv("QUENDA_SCREENSHOTS");
      if (folder && *folder && c.noEnergy)
        progress.grab().save(QString::fromStdString(std::string(folder) + "/progress_no_energy.png"));
    });

    if (!c.refusal.empty()) {
      EXPECT_FALSE(done.seen) << "the run completed";
      ASSERT_EQ(services.messages.size(), 1u);
      EXPECT_EQ(services.messages[0].caption, "Error in Recommendations");
      for (const std::string& part : c.refusal)
        EXPECT_NE(services.messages[0].text.find(part), std::string::npos) << part << "\n" << services.messages[0].text;
      EXPECT_NE(services.messages[0].text.find(Path("recommend.ini")), std::string::npos) << services.messages[0].text;
      EXPECT_FALSE(fs::exists(Path("example.results.txt")));
      EXPECT_FALSE(fs::exists(Path("example.report.txt")));
      continue;
    }
    ASSERT_TRUE(done.seen) << (services.messages.empty() ? "" : services.messages[0].text);
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
    EXPECT_EQ(noEnergyShown, c.noEnergy);
    if (c.noEnergy) {
      // The note names the Recommendations file (its path may break after each '/') and the fix.
      for (size_t at; (at = noEnergyNote.find("\u200b")) != std::string::npos;) noEnergyNote.erase(at, 3);
      EXPECT_NE(noEnergyNote.find("the Recommendations file " + Path("recommend.ini") + ","), std::string::npos)
          << noEnergyNote;
      EXPECT_NE(noEnergyNote.find("add the line Type=energy to the section of the nutrient that counts energy"),
                std::string::npos)
          << noEnergyNote;
    }

    const Results results = ReadResults(Path("example.results.txt"));
    const std::map<std::string, Report> reports =
        ReadReports(Path("example.report.txt"), {kDailyCaption, kPercentCaption, kPyramidCaption});
    ASSERT_EQ(reports.size(), results.rows.size());
    size_t compared = 0;
    for (const auto& [id, report] : reports) {
      SCOPED_TRACE("respondent " + id);
      ASSERT_EQ(results.rows.count(id), 1u);
      const auto& values = results.rows.at(id);
      ASSERT_EQ(report.tables.count(kPercentCaption), 1u);
      const std::vector<Row>& rows = report.tables.at(kPercentCaption);
      ASSERT_EQ(rows.size(), 3u);
      for (const Row& row : rows) {
        // "%Energy from Protein" beside the results' "% Energy from Protein".
        const std::string column = "% Energy from " + row.label.substr(std::string("%Energy from ").size());
        ASSERT_EQ(values.count(column), 1u) << column;
        const std::string& figure = values.at(column);
        if (c.noEnergy) {
          EXPECT_EQ(figure, "") << column;
          EXPECT_EQ(row.value, "NA") << row.label;
          continue;
        }
        // The report cuts to one decimal what the results round to two: the same share of the same energy.
        ASSERT_NE(figure, "") << column;
        EXPECT_NEAR(std::atof(row.value.c_str()), std::atof(figure.c_str()), 0.11) << row.label << " / " << column;
        ++compared;
      }
      const Names note = report.notes.count(kPercentCaption) ? report.notes.at(kPercentCaption) : Names{};
      EXPECT_EQ(note, c.noEnergy ? (Names{" NA: the Recommendations file gives no nutrient of the foods database",
                                          "  Type=energy, so no share of energy can be worked out."})
                                 : Names{});
    }
    if (!c.noEnergy) {
      EXPECT_GT(compared, 100u);
    }
  }
}

TEST_F(EnergyReadingTest, ANewSessionOnTheExampleStudyPrintsTheRowsItsRecommendationsName) {
  TfrmMain window;
  Fill(window);
  ASSERT_TRUE(quendatest::RunExecute(window).seen) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
  const std::map<std::string, Report> reports =
      ReadReports(Path("example.report.txt"), {kDailyCaption, kPercentCaption, kPyramidCaption});
  ASSERT_EQ(reports.count("1001"), 1u);
  const Report& report = reports.at("1001");
  // The daily and percent tables only: no food-group table, as no column of the database is a food group.
  EXPECT_EQ(report.captions, (Names{kDailyCaption, kPercentCaption}));
  EXPECT_EQ(testsupport::ReadFile(Path("example.report.txt")).find("Your servings"), std::string::npos);
  Names daily, texts;
  for (const Row& row : report.tables.at(kDailyCaption)) {
    daily.push_back(row.label);
    texts.push_back(row.text);
  }
  // Every nutrient of the database but its serving weight, in its column order, each with its own texts.
  EXPECT_EQ(daily, (Names{"Energy", "Protein", "Fat", "Carbohydrate", "Alcohol", "Saturated Fat", "Sugars", "Fibre",
                          "Calcium", "Iron", "Sodium", "Potassium", "Vitamin A", "Vitamin C", "Folate",
                          "Vitamin B12", "Zinc", "Cholesterol"}));
  for (size_t i = 0; i < daily.size(); ++i)
    EXPECT_NE(texts[i], "No recommendation has been set for this item.") << daily[i];
  Names percent;
  for (const Row& row : report.tables.at(kPercentCaption)) percent.push_back(row.label);
  EXPECT_EQ(percent, (Names{"%Energy from Protein", "%Energy from Carbohydrate", "%Energy from Fat"}));
}

TEST_F(EnergyReadingTest, ASessionOpensWhileTheRecommendationsFileCannotBeReadAndExecuteNamesThatFile) {
  // The example session, then the preferences' Recommendations file made unusable: a folder, or a file that
  // goes with no nutrient of the database. The session opens as it was saved; Execute names the file.
  const fs::path study = dir.path() / "study";
  fs::create_directory(study);
  for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
    fs::copy_file(dir.path() / name, study / name);
  const std::string session = quWriteExampleSession(study.string().c_str());
  fs::create_directory(Path("folder.ini"));
  testsupport::WriteFile(Path("other.ini"), "[Vitamin Z]\r\nType=energy\r\n");
  const struct Case {
    const char* name;
    std::string recommendations;
    Names refusal;
  } cases[] = {
      {"a folder", Path("folder.ini"), {Path("folder.ini"), "is a folder"}},
      {"matching no nutrient", Path("other.ini"),
       {"does not match Recommendations INI file", (study / "foods.csv").string(), Path("other.ini")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quendatest::StoreSetting("Recommendations File", c.recommendations.c_str());
    services.messages.clear();
    services.pickedPaths = {session};
    TfrmMain window;
    window.FileOpen1->Execute();
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
    EXPECT_TRUE(quendatest::ShowsSession(window.Caption(), session));
    ASSERT_NE(window.pSession->GetReportDat(), nullptr);
    EXPECT_EQ(window.pSession->GetReportDat()->GetDailyNumIncluded(), 18);

    services.messages.clear();
    EXPECT_FALSE(quendatest::RunExecute(window).seen);
    ASSERT_EQ(services.messages.size(), 1u);
    for (const std::string& part : c.refusal)
      EXPECT_NE(services.messages[0].text.find(part), std::string::npos) << part << "\n" << services.messages[0].text;
    EXPECT_EQ(services.messages[0].text.find("Permission denied"), std::string::npos) << services.messages[0].text;

    // Browse for the foods database checks the Recommendations file once, and tells of it once.
    services.messages.clear();
    services.pickedPaths = {(study / "foods.csv").string()};
    window.pbDBBrowse->Click();
    ASSERT_EQ(services.messages.size(), 1u) << services.messages.back().text;
    for (const std::string& part : c.refusal)
      EXPECT_NE(services.messages[0].text.find(part), std::string::npos) << part << "\n" << services.messages[0].text;
  }
}
