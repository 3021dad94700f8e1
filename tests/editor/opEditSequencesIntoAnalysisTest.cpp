// Seeded random sequences of the editor's commands on the example study, each step saved and analysed
// against the same change made by plain text to the dictionary and the data: no sequence may leave a
// dictionary the analysis refuses, or one it reads otherwise than the user meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CommandStudySupport.h"
#include "PlainTextStudy.h"
#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "opColumnCommands.h"
#include "opFoodQuestEdit.h"
#include "opSeasonFormats.h"
#include "opSizeFormat.h"
#include "opSuppWizard.h"
#include "opVariableCommands.h"

namespace {

using commandstudy::ExampleStudy;
using plaintext::Study;

class EditSequences : public ExampleStudy {
protected:
  // One step of a sequence: a command picked by the generator, run on the editor and on the plain-text study;
  // the description says what it did.
  std::string Step(std::mt19937& random, Study& expected);

  int Pick(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  }
  // The columns "12-15,20" of a row.
  static std::vector<int> ColumnsOfText(const std::string& text) {
    std::vector<int> columns;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(',', at);
      if (end == std::string::npos)
        end = text.size();
      const std::string run = text.substr(at, end - at);
      const size_t dash = run.find('-');
      const int first = std::stoi(run.substr(0, dash));
      const int last = dash == std::string::npos ? first : std::stoi(run.substr(dash + 1));
      for (int c = first; c <= last; ++c)
        columns.push_back(c);
      at = end + 1;
    }
    return columns;
  }
  // The questions whose "Shared Freq Question" names the food question's "Food Question ID".
  static std::vector<std::string> SharersOf(const Study& study, const std::string& name) {
    std::vector<std::string> sharers;
    const plaintext::Section* base = study.Described(name);
    const std::string id = base ? study.Get(base->name, "Food Question ID") : std::string();
    if (id.empty())
      return sharers;
    for (const std::string& other : study.Variables()) {
      const plaintext::Section* section = study.Described(other);
      if (other != name && study.Get(section->name, "Shared Freq Question") == id)
        sharers.push_back(other);
    }
    return sharers;
  }
  // Answers for a new column: codes drawn from those given, one in eight missing.
  std::string Answers(std::mt19937& random, const std::string& codes) {
    std::string answers;
    for (int r = 0; r < 50; ++r)
      answers += Pick(random, 0, 7) == 0 ? 'M' : codes[static_cast<size_t>(Pick(random, 0, static_cast<int>(codes.size()) - 1))];
    return answers;
  }
  // One of the rows; one time in three, when there are any, one of the variables the sequence added (their
  // descriptions begin "Added" or "Multivitamin") or a question whose frequency an Add Food question takes,
  // so that sequences reach them.
  TVarRow PickRow(std::mt19937& random, const std::vector<TVarRow>& rows, const Study& expected) {
    std::vector<TVarRow> favoured;
    for (const TVarRow& row : rows) {
      const std::string name = row.caption.GetCString();
      if (name.rfind("Added", 0) == 0 || name.rfind("Multivitamin", 0) == 0 || !SharersOf(expected, name).empty())
        favoured.push_back(row);
    }
    const std::vector<TVarRow>& from = !favoured.empty() && Pick(random, 0, 2) == 0 ? favoured : rows;
    return from[static_cast<size_t>(Pick(random, 0, static_cast<int>(from.size()) - 1))];
  }
  // A new food question through New and the food question wizard: one food, its frequency in a column added
  // at the end and answered; or an Add Food question that takes the frequency of a food question and asks its
  // serving size in a column added at the end and answered.
  std::string NewFoodQuestion(std::mt19937& random, Study& expected);
  // A new multivitamin through New and the supplement wizard: its frequency in a column added at the end and
  // answered, no content question, one dose holding an amount of each single supplement.
  std::string NewMultivitamin(std::mt19937& random, Study& expected);
  // A new supplement list through New and the supplement wizard: one to three choices, not yet named, in
  // columns added at the end and answered with marks.
  std::string NewSupplementList(std::mt19937& random, Study& expected);
  // Runs New's supplement wizard, its pages answered by the hook set for them; no box may show.
  void CreateSupplement(const std::string& what) {
    const bool created = opCreateField(context_, opAddKind::Supplements, Runner());
    supplementWizardPage = nullptr;
    context_.LoadVarList();  // as the New dialog does after OK
    EXPECT_TRUE(created) << what;
    EXPECT_EQ(std::vector<std::string>{}, Boxes()) << what;
  }
  // The section a new supplement question of the kind ("MultiVitamin", "List Supplement") is filed as: the
  // next of its kind, holding its name and the next ID.
  static std::string ExpectNewSupplement(Study& expected, const std::string& kind, const std::string& name, int id) {
    const std::string counter = "Number of " + kind + "s";
    const int count = expected.GetInt("Questionnaire", counter) + 1;
    const std::string section = kind + std::to_string(count);
    expected.Set("Questionnaire", counter, std::to_string(count));
    expected.Set("Questionnaire", "Next Unique ID", std::to_string(id + 1));
    expected.Set(section, "Description", name);
    expected.Set(section, "Supplement ID", std::to_string(id));
    expected.Set(section, "Is Question", "true");
    return section;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> shown = editortest::BoxLines(services_.messages);
    services_.messages.clear();
    return shown;
  }
};

std::string EditSequences::Step(std::mt19937& random, Study& expected) {
  const std::vector<TVarRow> rows = context_.GetRows();
  const int length = expected.Length();
  switch (Pick(random, 0, 9)) {
    case 0: {  // Insert Columns
      const int count = Pick(random, 1, 3);
      const int before = Pick(random, 1, length + 1);
      const bool atEnd = before == length + 1;
      const bool refused = !atEnd && expected.InsideFields().count(before) > 0;
      const std::string what = "insert " + std::to_string(count) + " in front of " + std::to_string(before);
      EXPECT_EQ(!refused, opInsertColumns(context_, atEnd, !atEnd, before, count)) << what;
      context_.LoadVarList();
      if (refused) {
        EXPECT_EQ(1u, Boxes().size()) << what;
        return what + " (refused)";
      }
      expected.Insert(before, count);
      expected.RebuildGenerated();
      return what;
    }
    case 1: {  // Move Variables: a variable on columns of its own, to any column
      std::vector<std::string> movable;
      for (const std::string& name : expected.Variables()) {
        const std::vector<int> columns = expected.ColumnsOf(name);
        if (columns.empty() || columns.back() - columns.front() + 1 != static_cast<int>(columns.size()))
          continue;
        std::set<int> others;
        for (const std::string& other : expected.Variables())
          if (other != name)
            for (int c : expected.ColumnsOf(other))
              others.insert(c);
        if (std::none_of(columns.begin(), columns.end(), [&](int c) { return others.count(c) > 0; }))
          movable.push_back(name);
      }
      if (movable.empty())
        return "no move";
      const std::string name = movable[static_cast<size_t>(Pick(random, 0, static_cast<int>(movable.size()) - 1))];
      const std::vector<int> columns = expected.ColumnsOf(name);
      int p = Pick(random, 1, length + 1);
      while (p >= columns.front() && p <= columns.back())
        p = Pick(random, 1, length + 1);
      const std::string what = "move " + name + " in front of " + std::to_string(p);
      opMoveBlock block;
      EXPECT_TRUE(opCheckMoveSelection(context_, {Row(name)}, block)) << what;
      EXPECT_EQ(columns.front(), block.first) << what;
      EXPECT_EQ(columns.back(), block.last) << what;
      const bool refused = p <= length && expected.InsideFields().count(p) > 0;
      EXPECT_EQ(!refused, opCheckMoveLocation(qdd(), block.first, block.last, static_cast<int16_t>(p))) << what;
      if (refused) {
        EXPECT_EQ(1u, Boxes().size()) << what;
        return what + " (refused)";
      }
      opMoveVariables(context_, block, static_cast<int16_t>(p));
      expected.Move(columns.front(), columns.back(), p);
      expected.RebuildGenerated();
      return what;
    }
    case 2:
    case 3: {  // Remove, the columns closed (Yes) or kept (No)
      std::vector<TVarRow> removable;
      for (const TVarRow& row : rows) {
        const std::string type = row.typeText.GetCString();
        if (type != "Respondent ID" && type != "Sex" && type != "Age")
          removable.push_back(row);
      }
      if (removable.empty())
        return "nothing to remove";
      const TVarRow row = PickRow(random, removable, expected);
      const bool close = Pick(random, 0, 1) == 1;
      const std::string name = row.caption.GetCString();
      const std::string what = "remove " + name + (close ? ", columns closed" : ", columns kept");
      const bool emptyField = std::string(row.typeText.GetCString()) == "Empty Field";
      const std::vector<int> columns = ColumnsOfText(row.columns.GetCString());
      if (!SharersOf(expected, name).empty()) {
        // Add Food questions take their frequency from it: refused, nothing changes.
        const opRemoveOutcome outcome = opRemoveVariables(context_, {row});
        EXPECT_TRUE(outcome.refused) << what;
        EXPECT_EQ(0, outcome.removed) << what;
        EXPECT_EQ(1u, Boxes().size()) << what;
        return what + " (refused, shared)";
      }
      if (!emptyField) {
        EXPECT_EQ(expected.ColumnsOf(name), columns) << what;
        expected.RemoveVariable(name);
      }
      std::vector<int> freed;
      const std::set<int> used = expected.UsedColumns();
      for (int c : columns)
        if (!used.count(c))
          freed.push_back(c);
      if (!freed.empty())
        services_.answers.push_back(close ? orvAnswer::Yes : orvAnswer::No);
      EXPECT_EQ(1, opRemoveVariables(context_, {row}).removed) << what;
      EXPECT_EQ(freed.empty() ? 0u : 1u, Boxes().size()) << what;
      if (close && !freed.empty())
        expected.DeleteColumns(freed);
      expected.RebuildGenerated();
      return what;
    }
    case 4: {  // Settings > Serving Size > Remove, from the food questions
      std::vector<int> sizes;
      for (int n = 1; n <= expected.GetInt("Questionnaire", "Number of Food Questions"); ++n) {
        const std::string section = "Food Question" + std::to_string(n);
        expected.Remove(section, "Size Format");
        const int column = expected.GetInt(section, "Size Column");
        if (column > 0) {
          sizes.push_back(column);
          expected.Set(section, "Size Column", "0");
        }
      }
      EXPECT_EQ(sizes.size(), opRemoveServingSizes(qdd(), true, false).removed.size());
      context_.LoadVarList();  // as the main window does after the dialog
      if (!sizes.empty()) {
        expected.DeleteColumns(sizes);
        expected.RebuildGenerated();
      }
      return "remove the serving sizes (" + std::to_string(sizes.size()) + " columns)";
    }
    case 5: {  // Settings > Seasons: the pair 2 and 3, typed with blanks
      static const char* const pairs[][2] = {{"0.5", "0.5"}, {"0.4", "0.6"}, {"0.2", "0.8"}, {"0.25", "0.75"}};
      const auto& pair = pairs[Pick(random, 0, 3)];
      static const char* const blanks[] = {"", " ", "  "};
      std::vector<TSeasonRow> seasons = LoadSeasonRows(&qdd());
      seasons[1].proportion = std::string(blanks[Pick(random, 0, 2)]) + pair[0] + blanks[Pick(random, 0, 2)];
      seasons[2].proportion = std::string(blanks[Pick(random, 0, 2)]) + pair[1] + blanks[Pick(random, 0, 2)];
      const TSeasonOk ok = SeasonsOk(&qdd(), seasons, true);
      EXPECT_TRUE(ok.close) << ok.warning;
      expected.Set("Season Format2", "Proportion", pair[0]);
      expected.Set("Season Format3", "Proportion", pair[1]);
      return std::string("seasons '") + seasons[1].proportion + "' and '" + seasons[2].proportion + "'";
    }
    case 6: {  // Edit a food variable or the supplement, Next to the end, Finish without a change
      std::vector<TVarRow> wizards;
      for (const TVarRow& row : rows)
        if (row.variableType == 0 || row.variableType == 3 || row.variableType == 4 || row.variableType == 5 ||
            row.variableType == 6)
          wizards.push_back(row);
      if (wizards.empty())
        return "no wizard";
      const TVarRow row = PickRow(random, wizards, expected);
      const std::string what = std::string("edit ") + row.caption.GetCString() + ", Finish without a change";
      const std::unique_ptr<ZdIniFile> before = qdd().Clone();
      EXPECT_FALSE(opEditVariable(context_, row.caption, row.variableType, Runner()))
          << what << testing::PrintToString(DiffSections(*before, qdd()));
      EXPECT_EQ(std::vector<std::string>{}, Boxes()) << what;
      return what;
    }
    case 8:  // New: a food question or an Add Food question
      return NewFoodQuestion(random, expected);
    case 9:  // New: a multivitamin or a supplement list
      return Pick(random, 0, 1) == 0 ? NewMultivitamin(random, expected) : NewSupplementList(random, expected);
    default: {  // Edit the other question: its output switched
      if (!expected.Described("Clinic"))
        return "no other question";
      const bool output = expected.Get("Other Question1", "Output") != "true";
      editValues = [output](std::string&, std::string&, std::string&, bool& on) { on = output; };
      const std::string what = std::string("Clinic's output ") + (output ? "on" : "off");
      EXPECT_TRUE(opEditVariable(context_, "Clinic", Row("Clinic").variableType, Runner())) << what;
      editValues = nullptr;
      expected.Set("Other Question1", "Output", output ? "true" : "false");
      expected.RebuildGenerated();
      return what;
    }
  }
}

std::string EditSequences::NewFoodQuestion(std::mt19937& random, Study& expected) {
  std::vector<std::string> bases;
  for (const std::string& name : expected.Variables()) {
    const plaintext::Section* section = expected.Described(name);
    const bool foodQuestion = section->name.rfind("Food Question", 0) == 0 && section->name.size() > 13 &&
                              std::isdigit(static_cast<unsigned char>(section->name[13]));
    if (foodQuestion && expected.GetInt(section->name, "Shared Freq Question") <= 0)
      bases.push_back(name);
  }
  const bool addFood = !bases.empty() && Pick(random, 0, 1) == 1;
  const std::string base =
      addFood ? bases[static_cast<size_t>(Pick(random, 0, static_cast<int>(bases.size()) - 1))] : std::string();
  const int food = Pick(random, 1, 30);
  // Named after the ID it gets, so that no two are named alike.
  const int id = expected.GetInt("Questionnaire", "Next Unique ID");
  const std::string name = (addFood ? "Added to " + base : std::string("Added food")) + " " + std::to_string(id);
  std::string what = std::string("new ") + (addFood ? "Add Food question " : "food question ") + name;

  // Its column added at the end of the record first (as Insert Columns does), and answered in the data:
  // frequency codes, or the serving-size codes of an Add Food question.
  const int column = expected.Length() + 1;
  EXPECT_TRUE(opInsertColumns(context_, true, false, 0, 1)) << what;
  context_.LoadVarList();
  expected.Insert(column, 1);
  expected.Answer(column, Answers(random, addFood ? "012" : "0123456"));
  what += ", column " + std::to_string(column) + ", food " + std::to_string(food);

  foodWizardPage = [&](TFoodQuestEdit& wizard) {
    TFoodQuestValues& v = wizard.Values();
    switch (wizard.State().currentPage) {
      case 1:
        v.listQuestType = addFood ? fkAddFood : fkFrequency;
        wizard.listQuestTypeClick();
        break;
      case 2:
        v.ebName.text = name;
        break;
      case 3:
        v.rgSelectFoods = 0;
        wizard.rgSelectFoodsClick();
        break;
      case 4:
        v.cbSizePart.checked = addFood;
        wizard.cbSizePartClick();
        if (addFood) {
          const auto& items = v.comboFoodQuests.items;
          v.comboFoodQuests.index =
              static_cast<int32_t>(std::find(items.begin(), items.end(), base) - items.begin());
          EXPECT_LT(v.comboFoodQuests.index, static_cast<int32_t>(items.size())) << what;
          v.rbAllBaseFreq.checked = true;
          wizard.rbAllBaseFreqClick();
          v.ebSizeColumn.text = std::to_string(column);
          v.comboSizeFormat.index = 0;
        } else {
          v.ebFreqColumn.text = std::to_string(column);
          v.ebFreqLength.text = "1";
          v.comboFreqFormat.index = 0;
          v.comboSeason.index = 0;
        }
        break;
      case 5:
        v.lbOneFoodName = wizard.FoodText(food);
        break;
      default:
        break;
    }
  };
  const bool created = opCreateField(context_, opAddKind::Food, Runner());
  foodWizardPage = nullptr;
  context_.LoadVarList();  // as the New dialog does after OK
  EXPECT_TRUE(created) << what;
  EXPECT_EQ(std::vector<std::string>{}, Boxes()) << what;

  const int count = expected.GetInt("Questionnaire", "Number of Food Questions") + 1;
  const std::string section = "Food Question" + std::to_string(count);
  expected.Set("Questionnaire", "Number of Food Questions", std::to_string(count));
  expected.Set("Questionnaire", "Next Unique ID", std::to_string(id + 1));
  expected.Set(section, "Description", name);
  expected.Set(section, "Food Question ID", std::to_string(id));
  if (addFood) {
    expected.Set(section, "Shared Freq Question", expected.Get(expected.Described(base)->name, "Food Question ID"));
    expected.Set(section, "Size Column", std::to_string(column));
    expected.Set(section, "Size Format", "1");
  } else {
    expected.Set(section, "Frequency Format", "1");
    expected.Set(section, "Season Format", "1");
    expected.Set(section, "Frequency Length", "1");
    expected.Set(section, "Frequency Column", std::to_string(column));
  }
  expected.Set(section, "Number dBase Foods", "1");
  expected.Set(section, "dBase Food1", std::to_string(food));
  expected.RebuildGenerated();
  return what;
}

std::string EditSequences::NewMultivitamin(std::mt19937& random, Study& expected) {
  const int id = expected.GetInt("Questionnaire", "Next Unique ID");
  const std::string name = "Multivitamin " + std::to_string(id);
  const int column = expected.Length() + 1;
  const int singles = expected.GetInt("Questionnaire", "Number of Single Supplements");
  std::vector<std::string> amounts;
  for (int j = 0; j < singles; ++j)
    amounts.push_back(std::to_string(Pick(random, 1, 500)));
  std::string what = "new multivitamin " + name + ", column " + std::to_string(column);
  EXPECT_TRUE(opInsertColumns(context_, true, false, 0, 1)) << what;
  context_.LoadVarList();
  expected.Insert(column, 1);
  expected.Answer(column, Answers(random, "0123456"));

  supplementWizardPage = [&](TSupplementWizard& wizard) {
    TSuppPages& p = wizard.Pages();
    switch (p.frame) {
      case opSuppFrame::Type:
        p.kind = static_cast<int>(opSuppKind::Multi);
        wizard.listTypeClick();
        break;
      case opSuppFrame::Description:
        p.description.text = name;
        p.skip = false;
        wizard.cbSkipQuestClick();
        break;
      case opSuppFrame::Frequency:
        p.freqColumn.text = std::to_string(column);
        p.freqLength.text = "1";
        p.freqFormat = 0;
        p.type = false;
        wizard.cbTypeClick();
        break;
      case opSuppFrame::Content:
        EXPECT_EQ(static_cast<size_t>(singles), p.contentNames.size()) << what;
        if (!p.content.empty())
          p.content[0] = amounts;
        p.typeDefault = 1;
        break;
      default:
        break;
    }
  };
  CreateSupplement(what);

  const std::string section = ExpectNewSupplement(expected, "MultiVitamin", name, id);
  expected.Set(section, "Frequency Column", std::to_string(column));
  expected.Set(section, "Frequency Length", "1");
  expected.Set(section, "Frequency Format", "1");
  expected.Set(section, "Num Type Questions", "0");
  for (int j = 0; j < singles; ++j)
    expected.Set(section, "Set1 Single Supp" + std::to_string(j + 1), amounts[static_cast<size_t>(j)]);
  expected.RebuildGenerated();
  return what;
}

std::string EditSequences::NewSupplementList(std::mt19937& random, Study& expected) {
  const int id = expected.GetInt("Questionnaire", "Next Unique ID");
  const std::string name = "Supplement list " + std::to_string(id);
  const int start = expected.Length() + 1;
  const int choices = Pick(random, 1, 3);
  const std::string what = "new supplement list " + name + ", " + std::to_string(choices) + " choices from column " +
                           std::to_string(start);
  EXPECT_TRUE(opInsertColumns(context_, true, false, 0, static_cast<int16_t>(choices))) << what;
  context_.LoadVarList();
  expected.Insert(start, choices);
  for (int c = start; c < start + choices; ++c)
    expected.Answer(c, Answers(random, "01"));

  supplementWizardPage = [&](TSupplementWizard& wizard) {
    TSuppPages& p = wizard.Pages();
    switch (p.frame) {
      case opSuppFrame::Type:
        p.kind = static_cast<int>(opSuppKind::List);
        wizard.listTypeClick();
        break;
      case opSuppFrame::Description:
        p.description.text = name;
        p.skip = false;
        wizard.cbSkipQuestClick();
        p.listStart.text = std::to_string(start);
        p.listNumChoices.text = std::to_string(choices);
        break;
      default:
        break;
    }
  };
  CreateSupplement(what);

  const std::string section = ExpectNewSupplement(expected, "List Supplement", name, id);
  expected.Set(section, "Start Column", std::to_string(start));
  expected.Set(section, "Length", std::to_string(choices));
  for (int i = 1; i <= choices; ++i) {
    expected.Set(section, "Choice" + std::to_string(i), "0");
    expected.Set(section, "Text" + std::to_string(i), "Unnamed");
  }
  expected.RebuildGenerated();
  return what;
}

TEST_F(EditSequences, EverySavedStepIsReadByTheAnalysisAsTheSameChangeMadeByHand) {
  const std::string example = testsupport::ReadFile(Path("example.qdd"));
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  constexpr int kSequences = 20;
  constexpr int kSteps = 10;
  for (uint32_t seed = 1; seed <= kSequences; ++seed) {
    testsupport::WriteFile(Path("example.qdd"), example);
    OpenExample();
    Study expected(example, data);
    std::mt19937 random(seed);
    std::string done;
    for (int step = 1; step <= kSteps; ++step) {
      std::string what;
      // A step that raises names the sequence that led there.
      try {
        what = Step(random, expected);
      } catch (ZdException& e) {
        ADD_FAILURE() << "seed " << seed << ", step " << step << " raised " << e.GetErrorMessage() << "\n"
                      << e.GetCallpath() << done;
        return;
      } catch (std::exception& e) {
        ADD_FAILURE() << "seed " << seed << ", step " << step << " raised " << e.what() << done;
        return;
      }
      done += "\n  " + std::to_string(step) + ". " + what;
      SCOPED_TRACE("seed " + std::to_string(seed) + ":" + done);
      if (HasFailure())
        return;
      ExpectSameAnalysis(expected, "s" + std::to_string(seed) + "-" + std::to_string(step));
      if (HasFailure())
        return;
    }
  }
}

}  // namespace
