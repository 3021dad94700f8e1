// What a respondent report shows is what its own results column holds: the example study run through the
// analysis window's Execute with foods databases whose nutrient names collide (a repeated name, a name of a
// results identifier column, names equal but for case), every report read back and checked figure by figure
// against the results file; the session saved and opened again keeps each row on its column. Also the
// standard layout's percent rows, chosen by the Recommendations file's types, and Report Options showing
// exactly the rows the report prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "PaddedDatabase.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "orvWindowServices.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quReportData.h"
#include "quReportOptions.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using quendatest::StoreSetting;

// The example database's nutrients, by position: 0 Gram Weight, 1 Energy, 2 Protein, 3 Fat, 4 Carbohydrate,
// 5 Alcohol, 6 Saturated Fat, 7 Sugars, ... 18 Cholesterol; a nutrient's column is its position + 6.
constexpr int kNutrients = 19;
constexpr size_t kFirstNutrientField = 5;

// The foods database with its columns changed line by line: change gets each line's values and whether the
// line is the header.
template <class Change>
std::string WithColumns(const std::string& database, Change&& change) {
  bool header = true;
  return testsupport::RewriteCsvLines(database, [&](std::vector<std::string> values) {
    if (values.size() > 1) change(values, header);
    header = false;
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    return out;
  });
}

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A figure as a report prints it: "%f", cut after the first decimal, that decimal and the point dropped once
// the text is longer than four characters.
std::string Printed(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  std::string printed(text);
  const size_t point = printed.find('.');
  printed = printed.substr(0, point + 2);
  if (printed.size() > 4) printed = printed.substr(0, point);
  return printed;
}

struct Results {
  Names header;
  std::vector<Names> lines;
  size_t firstNutrient = 0;  // the column after "Num Size Scanning Errors"
};

Results ReadResults(const std::string& path) {
  Results results;
  bool header = true;
  testsupport::RewriteCsvLines(testsupport::ReadFile(path), [&](const std::vector<std::string>& values) {
    Names unquoted;
    for (const std::string& value : values) unquoted.push_back(Unquoted(value));
    if (header) {
      results.header = unquoted;
    } else if (!(unquoted.size() == 1 && unquoted[0].empty())) {
      results.lines.push_back(unquoted);
    }
    header = false;
    return std::string();
  });
  const auto counts = std::find(results.header.begin(), results.header.end(), "Num Size Scanning Errors");
  results.firstNutrient = static_cast<size_t>(counts - results.header.begin()) + 1;
  return results;
}

// The label and value of each row of one table of a report, found by its caption.
std::vector<std::pair<std::string, std::string>> TableRows(const std::string& report, const std::string& caption) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t at = report.find("\r\n" + caption + "\r\n");
  if (at == std::string::npos) return rows;
  // The caption, an empty line, the column header and the underscores come first.
  for (int skip = 0; skip < 4; ++skip) at = report.find("\r\n", at + 2);
  for (size_t start = at + 2, end; (end = report.find("\r\n", start)) != std::string::npos && end > start;
       start = end + 2) {
    const std::string line = report.substr(start, end - start);
    // A row's further text lines and the sodium note begin with a blank; a label never does.
    if (line.size() < 45 || line[0] == ' ') continue;
    rows.emplace_back(Trimmed(line.substr(0, 27)), Trimmed(line.substr(27, 18)));
  }
  return rows;
}

// Calories per gram of a percent row, by the type the example's Recommendations file gives its name.
int CaloriesOf(const std::string& name) {
  static const std::map<std::string, int> kCalories = {{"PROTEIN", 4}, {"FAT", 9}, {"CARBOHYDRATE", 4}, {"ALCOHOL", 7}};
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const auto found = kCalories.find(upper);
  return found == kCalories.end() ? -1 : found->second;
}

class ReportColumnsTest : public ::testing::Test {
public:
  void SetUp() override {
    quendatest::CopyExampleStudy(dir.path());
    window = std::make_unique<TfrmMain>();
    ASSERT_FALSE(window->Terminated());
  }

  std::string Path(const char* name) const { return dir.file(name); }

  // The entries of a run with respondent reports; the database's name typed (the report options stay).
  void Fill(TfrmMain& w, const std::string& database) {
    w.ebQuestFile->SetText(Path("example.dat").c_str());
    w.ebQDDFile->SetText(Path("example.qdd").c_str());
    w.ebDBFile->SetText(database.c_str());
    w.ebResultsFile->SetText(Path("example.results.txt").c_str());
    w.cbReportFile->SetChecked(true);
    w.cbDumpFile->SetChecked(false);
    w.cbExclusionFile->SetChecked(false);
  }

  // The database chosen with Browse, which gives the report options the standard layout.
  void Browse(TfrmMain& w, const std::string& database) {
    services.pickedPaths = {database};
    w.pbDBBrowse->Click();
  }

  // Report Options with every nutrient ticked in the daily and the percent lists, then OK.
  void TickEveryRow(TfrmMain& w) {
    TForm::QueueModalHook([&](TForm& form) {
      auto& options = dynamic_cast<TfrmReportOptions&>(form);
      for (int i = 0; i < options.listNutrient->Count(); ++i) options.listNutrient->SetChecked(i, true);
      for (int i = 0; i < options.listPercent->Count(); ++i) options.listPercent->SetChecked(i, true);
      options.pbOK->Click();
    });
    w.mnuReportOptions->Click();
  }

  // Execute, answering Yes to replacing the outputs of the run before; whether the run completed.
  bool Execute(TfrmMain& w) {
    services.messages.clear();
    services.answers = {orvAnswer::Yes};
    const bool seen = quendatest::RunExecute(w).seen;
    for (const auto& message : services.messages)
      if (message.caption != "Confirm") ADD_FAILURE() << message.caption << ": " << message.text;
    return seen;
  }

  // Every report of the run, each figure against the results column of the nutrient at the position given
  // for its row: the daily table's rows at daily, the percent table's at percent.
  void CheckEveryFigure(const std::vector<int>& daily, const std::vector<int>& percent) {
    const Results results = ReadResults(Path("example.results.txt"));
    std::string reports = testsupport::ReadFile(Path("example.report.txt"));
    size_t start = 0;
    size_t count = 0;
    for (size_t end; (end = reports.find('\f', start)) != std::string::npos; start = end + 1, ++count) {
      SCOPED_TRACE("report " + std::to_string(count + 1));
      ASSERT_LT(count, results.lines.size());
      const Names& line = results.lines[count];
      const std::string report = "\r\n" + reports.substr(start, end - start);
      ASSERT_NE(report.find("\r\nRespondent ID: " + line[0] + "\r\n"), std::string::npos) << report;
      const auto column = [&](int position) { return results.firstNutrient + static_cast<size_t>(position); };
      const auto value = [&](int position) {
        return static_cast<float>(std::strtod(line[column(position)].c_str(), nullptr));
      };

      const auto dailyRows = TableRows(report, "Your intake of nutrients");
      ASSERT_EQ(dailyRows.size(), daily.size()) << report;
      for (size_t r = 0; r < daily.size(); ++r) {
        const std::string& name = results.header[column(daily[r])];
        EXPECT_EQ(dailyRows[r].first, Trimmed(name.substr(0, 26)));
        const bool sodium = name.rfind("Sodium", 0) == 0;
        EXPECT_EQ(dailyRows[r].second, Printed(value(daily[r])) + (sodium ? "*" : "")) << name << " row " << r;
      }

      const auto percentRows =
          TableRows(report, "Your percentage of energy (calories) from protein, carbohydrate, and fat");
      ASSERT_EQ(percentRows.size(), percent.size()) << report;
      const float energy = value(1);
      for (size_t r = 0; r < percent.size(); ++r) {
        const std::string& name = results.header[column(percent[r])];
        EXPECT_EQ(percentRows[r].first, Trimmed(("%Energy from " + name).substr(0, 26)));
        const int calories = CaloriesOf(name);
        const std::string expected = energy > 0.0f && calories >= 0
                                         ? Printed(static_cast<float>(calories) * value(percent[r]) / energy * 100.0f)
                                         : "NA";
        EXPECT_EQ(percentRows[r].second, expected) << name << " row " << r;
      }
    }
    EXPECT_EQ(count, results.lines.size());
    EXPECT_GT(count, 40u);
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TfrmMain> window;
};

std::vector<int> AllPositions(int count) {
  std::vector<int> positions(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) positions[static_cast<size_t>(i)] = i;
  return positions;
}

TEST_F(ReportColumnsTest, EveryFigureIsItsOwnColumnsWhateverTheNutrientsAreNamed) {
  const std::string foods = testsupport::ReadFile(Path("foods.csv"));
  const struct Case {
    const char* name;
    void (*change)(std::vector<std::string>& values, bool header);
    int nutrients;
    std::vector<int> percent;  // the percent rows' positions (those named like an energy-giving type)
  } cases[] = {
      {"a second Fat, holding the values of Iron",
       [](std::vector<std::string>& values, bool header) { values.push_back(header ? "Fat" : values[15]); }, 20,
       {2, 3, 4, 5, 19}},
      {"Alcohol renamed Fat", [](std::vector<std::string>& values, bool header) { if (header) values[10] = "Fat"; },
       19, {2, 3, 4, 5}},
      {"the first nutrient named Age",
       [](std::vector<std::string>& values, bool header) { if (header) values[5] = "Age"; }, 19, {2, 3, 4, 5}},
      {"the first nutrient named Record Number",
       [](std::vector<std::string>& values, bool header) { if (header) values[5] = "Record Number"; }, 19,
       {2, 3, 4, 5}},
      {"Sugars renamed protein beside Protein",
       [](std::vector<std::string>& values, bool header) { if (header) values[12] = "protein"; }, 19, {2, 3, 4, 5, 7}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string database = Path(("foods" + std::to_string(++n) + ".csv").c_str());
    testsupport::WriteFile(database, WithColumns(foods, c.change));
    const std::string session = Path(("study" + std::to_string(n) + ".qus").c_str());
    services.messages.clear();
    // Every row ticked: the standard layout's rows in their order, then the others in column order.
    std::vector<int> chosenDaily, chosenPercent;
    {
      TfrmMain w;
      Fill(w, database);
      Browse(w, database);
      TickEveryRow(w);
      ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
      for (const TIncludedCell& cell : w.pSession->GetReportDat()->GetDailyCells())
        chosenDaily.push_back(cell.GetIndex());
      for (const TIncludedCell& cell : w.pSession->GetReportDat()->GetPercentCells())
        chosenPercent.push_back(cell.GetIndex());
      std::vector<int> sorted = chosenDaily;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, AllPositions(c.nutrients));
      sorted = chosenPercent;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, c.percent);
      ASSERT_TRUE(Execute(w));
      CheckEveryFigure(chosenDaily, chosenPercent);
      services.pickedPaths = {session};
      ASSERT_TRUE(w.MySaveAs());
    }
    // The session opened again keeps every row on its own column, and so does its next run.
    TfrmMain reopened;
    services.messages.clear();
    services.pickedPaths = {session};
    reopened.FileOpen1->Execute();
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
    const TReportDat* report = reopened.pSession->GetReportDat();
    ASSERT_NE(report, nullptr);
    std::vector<int> daily, percent;
    for (const TIncludedCell& cell : report->GetDailyCells()) daily.push_back(cell.GetIndex());
    for (const TIncludedCell& cell : report->GetPercentCells()) percent.push_back(cell.GetIndex());
    EXPECT_EQ(daily, chosenDaily);
    EXPECT_EQ(percent, chosenPercent);
    ASSERT_TRUE(Execute(reopened));
    CheckEveryFigure(chosenDaily, chosenPercent);
  }
}

TEST_F(ReportColumnsTest, ARowThatCanNoLongerBeToldApartRefusesTheRunNamingTheColumns) {
  // Reports chosen on a database with Alcohol renamed Fat; then the example's own database, with one Fat,
  // is typed in: which of the two Fat rows is its Fat cannot be told.
  const std::string renamed = Path("renamed.csv");
  testsupport::WriteFile(renamed, WithColumns(testsupport::ReadFile(Path("foods.csv")),
                                              [](std::vector<std::string>& values, bool header) {
                                                if (header) values[10] = "Fat";
                                              }));
  Fill(*window, renamed);
  Browse(*window, renamed);
  ASSERT_TRUE(Execute(*window));
  const std::string before = testsupport::ReadFile(Path("example.report.txt"));

  window->ebDBFile->SetText(Path("foods.csv").c_str());
  services.messages.clear();
  services.answers = {orvAnswer::Yes};
  EXPECT_FALSE(quendatest::RunExecute(*window).seen);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].caption, "Report Rows Not Told Apart");
  quendatest::PictureOfBox(services.messages[0], "report rows not told apart");
  const std::string& text = services.messages[0].text;
  // Each row says which of its name it was, and that this database has another number of them.
  for (const char* row : {"Fat (Nutrient Intake): chosen as column 9, the 1st of 2 columns named so; this database has "
                          "only 1 column named so (column 9)",
                          "Fat (Nutrient Intake): chosen as column 11, the 2nd of 2 columns named so; this database "
                          "has only 1 column named so (column 9)",
                          "Fat (Percent of Energy): chosen as column 9, the 1st of 2 columns named so; this database "
                          "has only 1 column named so (column 9)",
                          "Fat (Percent of Energy): chosen as column 11, the 2nd of 2 columns named so; this database "
                          "has only 1 column named so (column 9)"})
    EXPECT_NE(text.find(std::string("\n    ") + row + "\n"), std::string::npos) << row << "\n" << text;
  EXPECT_NE(text.find(Path("foods.csv")), std::string::npos) << text;
  EXPECT_TRUE(testsupport::ReadFile(Path("example.report.txt")) == before) << "the reports of the run before changed";
}

TEST_F(ReportColumnsTest, TheStandardLayoutsPercentRowsAreTheTypedNutrientsAndReportOptionsTicksWhatItPrints) {
  // The ticks of each list of Report Options, opened and left with Cancel (nothing changed: no question).
  const auto ticked = [&](TfrmMain& w) {
    std::vector<Names> lists;
    TForm::QueueModalHook([&](TForm& form) {
      auto& options = dynamic_cast<TfrmReportOptions&>(form);
      for (TCheckListBox* list : {options.listNutrient, options.listPercent}) {
        Names checked;
        for (int i = 0; i < list->Count(); ++i)
          if (list->Checked(i)) checked.push_back(list->Item(i));
        lists.push_back(checked);
      }
      options.pbCancel->Click();
    });
    w.mnuReportOptions->Click();
    return lists;
  };
  const auto rowNames = [](const TReportDat& report, const std::vector<TIncludedCell>& cells) {
    Names names;
    ZdString name;
    for (const TIncludedCell& cell : cells) names.emplace_back(report.GetNutrientName(name, cell.GetIndex()));
    std::sort(names.begin(), names.end());
    return names;
  };
  // The nutrients the example's Recommendations file names, in column order: all but the serving weight.
  const std::vector<int> standardDaily = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

  // A new session (its report options made when first needed) and Browse of the example's own database.
  for (const bool browse : {false, true}) {
    SCOPED_TRACE(browse ? "Browse" : "new session");
    TfrmMain w;
    Fill(w, Path("foods.csv"));
    if (browse) Browse(w, Path("foods.csv"));
    const std::vector<Names> lists = ticked(w);
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
    // Left with Cancel, the dialog gave a new session nothing; the run makes the options it prints.
    EXPECT_EQ(w.pSession->GetReportDat() != nullptr, browse);
    ASSERT_TRUE(Execute(w));
    const TReportDat* report = w.pSession->GetReportDat();
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(lists.size(), 2u);
    Names percent;
    ZdString name;
    for (const TIncludedCell& cell : report->GetPercentCells())
      percent.emplace_back(report->GetNutrientName(name, cell.GetIndex()));
    EXPECT_EQ(percent, (Names{"Protein", "Carbohydrate", "Fat"}));
    Names shown = lists[1];
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, rowNames(*report, report->GetPercentCells()));
    shown = lists[0];
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, rowNames(*report, report->GetDailyCells()));
    CheckEveryFigure(standardDaily, {2, 4, 3});
  }
}

// Report Options changes only what was changed: a row ticked goes after the rows the table has, in the
// order the list shows; OK with nothing changed (Return on the dialog) leaves the session as it was (saved,
// its definition byte for byte) and its next reports as the run before printed them, percent rows in the
// caption's order (protein, carbohydrate, fat) though the database's order is protein, fat, carbohydrate.
TEST_F(ReportColumnsTest, ReportOptionsOkWithNothingChangedLeavesTheSessionAndItsReportsAsTheyWere) {
  TfrmMain w;
  Fill(w, Path("foods.csv"));
  Browse(w, Path("foods.csv"));
  const char* const kCaption = "Your percentage of energy (calories) from protein, carbohydrate, and fat";
  // The percent list as shown, and Alcohol ticked.
  Names listed;
  TForm::QueueModalHook([&](TForm& form) {
    auto& options = dynamic_cast<TfrmReportOptions&>(form);
    for (int i = 0; i < options.listPercent->Count(); ++i)
      listed.push_back(options.listPercent->Item(i) + (options.listPercent->Checked(i) ? " ticked" : ""));
    options.listPercent->SetChecked(3, true);
    options.pbOK->Click();
  });
  w.mnuReportOptions->Click();
  EXPECT_EQ(listed, (Names{"Protein ticked", "Carbohydrate ticked", "Fat ticked", "Alcohol"}));
  const auto percentRows = [&] {
    Names names;
    ZdString name;
    const TReportDat* report = w.pSession->GetReportDat();
    for (const TIncludedCell& cell : report->GetPercentCells())
      names.emplace_back(report->GetNutrientName(name, cell.GetIndex()));
    return names;
  };
  EXPECT_EQ(percentRows(), (Names{"Protein", "Carbohydrate", "Fat", "Alcohol"}));
  services.pickedPaths = {Path("study.qus")};
  w.FileSaveAs1->Execute();
  ASSERT_TRUE(w.bSaved);
  ASSERT_TRUE(Execute(w));
  const std::string reports = testsupport::ReadFile(Path("example.report.txt"));
  const auto printed = [&](const std::string& text) {
    Names labels;
    for (const auto& row : TableRows(text, kCaption)) labels.push_back(row.first);
    return labels;
  };
  EXPECT_EQ(printed(reports),
            (Names{"%Energy from Protein", "%Energy from Carbohydrate", "%Energy from Fat", "%Energy from Alcohol"}));
  w.FileSave1->Execute();
  const std::string session = testsupport::ReadFile(Path("study.qus"));
  ASSERT_TRUE(w.bSaved);

  // Every page looked at, then Return, which presses OK.
  bool closedWithOk = false;
  TForm::QueueModalHook([&](TForm& form) {
    auto& options = dynamic_cast<TfrmReportOptions&>(form);
    for (int i = 0; i < options.pcOptions->PageCount(); ++i) options.pcOptions->SetActivePage(options.pcOptions->Pages(i));
    testsupport::PressKey(options.pcOptions, Qt::Key_Return);
    PumpEvents();
    closedWithOk = options.ModalResult() == mrOk;
  });
  w.mnuReportOptions->Click();
  EXPECT_TRUE(closedWithOk);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_TRUE(w.bSaved) << "OK with nothing changed marked the session changed";
  EXPECT_EQ(percentRows(), (Names{"Protein", "Carbohydrate", "Fat", "Alcohol"}));
  w.FileSave1->Execute();
  EXPECT_TRUE(testsupport::ReadFile(Path("study.qus")) == session) << "the session file changed";
  ASSERT_TRUE(Execute(w));
  EXPECT_TRUE(testsupport::ReadFile(Path("example.report.txt")) == reports) << "the next reports changed";
}

}  // namespace
