// Every command of the editor that changes the record's columns, run on the example study through the model
// the main window calls, saved and analysed: the analysis reads the saved dictionary as the same change made
// by plain text to the dictionary and the data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "CommandStudySupport.h"
#include "PlainTextStudy.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "opAgeEdit.h"
#include "opColumnCommands.h"
#include "opDateEdit.h"
#include "opFieldEdit.h"
#include "opFoodQuestEdit.h"
#include "opSeasonFormats.h"
#include "opSuppEstimates.h"
#include "opUtil.h"
#include "opSizeFormat.h"
#include "opVariableCommands.h"

namespace {

using commandstudy::ExampleStudy;
using plaintext::Study;

class CommandsIntoAnalysis : public ExampleStudy {
protected:
  Study Example() {
    return Study(testsupport::ReadFile(Path("example.qdd")), testsupport::ReadFile(Path("example.dat")));
  }
  // The example with an "Add Food" question, Cheese sauce, that takes its frequency from Cheese (ID 3) and
  // shares its serving-size column 13; written as example.qdd. Returns the text.
  std::string ExampleWithCheeseSauce() {
    std::string text = testsupport::ReadFile(Path("example.qdd"));
    auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      EXPECT_NE(std::string::npos, at) << from;
      if (at != std::string::npos)
        text.replace(at, from.size(), to);
    };
    replace("Number of Food Questions=20", "Number of Food Questions=21");
    replace("Next Unique ID=24", "Next Unique ID=31");
    replace("[Food List Question1]",
            "[Food Question21]\r\nDescription=Cheese sauce\r\nFood Question ID=30\r\nShared Freq Question=3\r\n"
            "Size Column=13\r\nSize Format=1\r\nNumber dBase Foods=1\r\ndBase Food1=5\r\n\r\n[Food List Question1]");
    testsupport::WriteFile(Path("example.qdd"), text);
    return text;
  }
};

TEST_F(CommandsIntoAnalysis, EveryCommandThatChangesColumnsLeavesWhatTheAnalysisReadsAsMeant) {
  struct Case {
    const char* label;
    std::function<void()> editor;           // the command through the model
    std::function<void(Study&)> plainText;  // the same change, by hand
  };
  const Case cases[] = {
      {"three columns inserted in front of 20",
       [this] { ASSERT_TRUE(opInsertColumns(context_, false, true, 20, 3)); },
       [](Study& s) { s.Insert(20, 3); }},
      {"two columns added at the end", [this] { ASSERT_TRUE(opInsertColumns(context_, true, false, 0, 2)); },
       [](Study& s) { s.Insert(58, 2); }},
      {"Beef moved in front of 50",
       [this] {
         opMoveBlock block;
         ASSERT_TRUE(opCheckMoveSelection(context_, {Row("Beef")}, block));
         ASSERT_TRUE(opCheckMoveLocation(qdd(), block.first, block.last, 50));
         opMoveVariables(context_, block, 50);
       },
       [](Study& s) { s.Move(18, 19, 50); }},
      {"Vitamin C moved in front of 10",
       [this] {
         opMoveBlock block;
         ASSERT_TRUE(opCheckMoveSelection(context_, {Row("Vitamin C")}, block));
         ASSERT_TRUE(opCheckMoveLocation(qdd(), block.first, block.last, 10));
         opMoveVariables(context_, block, 10);
       },
       [](Study& s) { s.Move(56, 57, 10); }},
      {"Beef removed, its columns closed",
       [this] {
         services_.answers.push_back(orvAnswer::Yes);
         ASSERT_EQ(1, opRemoveVariables(context_, {Row("Beef")}).removed);
       },
       [](Study& s) {
         s.RemoveVariable("Beef");
         s.DeleteColumns({18, 19});
       }},
      {"Clinic removed, its columns kept",
       [this] {
         services_.answers.push_back(orvAnswer::No);
         ASSERT_EQ(1, opRemoveVariables(context_, {Row("Clinic")}).removed);
       },
       [](Study& s) { s.RemoveVariable("Clinic"); }},
      {"the food questions' serving sizes removed",
       [this] { EXPECT_EQ(20u, opRemoveServingSizes(qdd(), true, true).removed.size()); },
       [](Study& s) {
         std::vector<int> sizes;
         for (int n = 1; n <= 20; ++n) {
           const std::string section = "Food Question" + std::to_string(n);
           sizes.push_back(s.GetInt(section, "Size Column"));
           s.Remove(section, "Size Format");
           s.Set(section, "Size Column", "0");
         }
         s.DeleteColumns(sizes);
       }},
      {"Clinic one column shorter, the column closed",
       [this] {
         editValues = [](std::string&, std::string&, std::string& length, bool&) { length = "1"; };
         services_.answers.push_back(orvAnswer::Yes);
         ASSERT_TRUE(opEditVariable(context_, "Clinic", Row("Clinic").variableType, Runner()));
       },
       [](Study& s) {
         s.Set("Other Question1", "Length", "1");
         s.DeleteColumns({9});
       }},
      {"the respondent ID one column longer, the column inserted",
       [this] {
         editValues = [](std::string&, std::string&, std::string& length, bool&) { length = "5"; };
         services_.answers.push_back(orvAnswer::OK);
         ASSERT_TRUE(opEditVariable(context_, "Respondent ID", Row("Respondent ID").variableType, Runner()));
       },
       [](Study& s) {
         s.Insert(5, 1);
         s.Set("Respondent ID", "Length", "5");
       }},
  };
  int tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenExample();
    editValues = nullptr;
    c.editor();
    Study expected = Example();
    c.plainText(expected);
    expected.RebuildGenerated();
    ExpectSameAnalysis(expected, "case" + std::to_string(++tag));
  }
}

}  // namespace

// An "Add Food" question takes its frequency from the food question whose ID it names: that food question is
// not removed while the Add Food question stays, and nothing changes; removed together, both go.
TEST_F(CommandsIntoAnalysis, AFoodQuestionWhoseFrequencyIsSharedIsNotRemovedAlone) {
  const std::string text = ExampleWithCheeseSauce();
  ASSERT_FALSE(HasFailure());
  const Study example(text, testsupport::ReadFile(Path("example.dat")));

  OpenExample();
  const opRemoveOutcome refused = opRemoveVariables(context_, {Row("Cheese")});
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(0, refused.removed);
  EXPECT_EQ((std::vector<std::string>{"[Error:  Food Question is in use] Cheese is used by these variables and can "
                                      "not be removed:\n\n   Cheese sauce"}),
            editortest::BoxLines(services_.messages));
  EXPECT_FALSE(context_.IsModified());
  ExpectSameAnalysis(example, "refused");

  // With the question that shares it, it goes; column 13, which both used, is closed with 12.
  services_.messages.clear();
  services_.answers.push_back(orvAnswer::Yes);
  EXPECT_EQ(2, opRemoveVariables(context_, {Row("Cheese"), Row("Cheese sauce")}).removed);
  Study expected = example;
  expected.RemoveVariable("Cheese");
  expected.RemoveVariable("Cheese sauce");
  expected.DeleteColumns({12, 13});
  expected.RebuildGenerated();
  ExpectSameAnalysis(expected, "both");

  // The Add Food question alone may go; its column stays Cheese's.
  OpenExample();
  EXPECT_EQ(1, opRemoveVariables(context_, {Row("Cheese sauce")}).removed);
  expected = example;
  expected.RemoveVariable("Cheese sauce");
  expected.RebuildGenerated();
  ExpectSameAnalysis(expected, "sauce");
}

// Cheese, whose frequency the Add Food question Cheese sauce takes by its ID, edited in the food question
// wizard: it keeps its ID while it stays a food question with a frequency of its own, also after its way of
// selecting varieties went to a list of choices and back; made a list of choices, Finish is refused with a
// box naming the question that shares it, and nothing changes. Every saved dictionary is read by the analysis.
TEST_F(CommandsIntoAnalysis, AFoodQuestionWhoseFrequencyIsSharedKeepsItsIDOrStaysAsItWas) {
  const std::string text = ExampleWithCheeseSauce();
  ASSERT_FALSE(HasFailure());
  const std::string refusal =
      "[Error:  Food Question is in use] Cheese is used by these variables and can not be changed into a Food List "
      "Question:\n\n   Cheese sauce\n\nThey take their frequency from it.  Use Back to change your choices, or "
      "Cancel to keep the question as it was.";
  auto next = [](TFoodQuestEdit& wizard, int times) {
    for (int i = 0; i < times; ++i)
      wizard.pbNextClick();
  };
  auto back = [](TFoodQuestEdit& wizard, int times) {
    for (int i = 0; i < times; ++i)
      wizard.pbBackClick();
  };
  auto selectFoods = [](TFoodQuestEdit& wizard, int32_t way) {
    wizard.Values().rgSelectFoods = way;
    wizard.rgSelectFoodsClick();
  };
  // From the page that asks how varieties are selected: a list of one choice, Cheddar, in column 58.
  auto makeList = [&](TFoodQuestEdit& wizard) {
    selectFoods(wizard, 3);
    next(wizard, 2);
    EXPECT_EQ(opFoodFrame::ListColumns, wizard.State().frame);
    TFoodQuestValues& v = wizard.Values();
    v.ebFoodListColumn.text = "58";
    v.ebFoodListLength.text = "1";
    v.comboListSetSize.index = 0;
    next(wizard, 1);
    EXPECT_EQ(opFoodFrame::ListProperties, wizard.State().frame);
    v.listChoices.items[0] = "1. Cheddar";
    v.listChoiceFoods.Add(wizard.FoodText(3));
    v.cbDefaultChoice.checked = true;
    wizard.cbDefaultChoiceClick();
  };
  // From the page that asks how varieties are selected: one food again, its serving size asked in column 13
  // (which Cheese sauce shares), the food Cheese; then Finish.
  auto oneFood = [&](TFoodQuestEdit& wizard) {
    selectFoods(wizard, 0);
    next(wizard, 1);
    EXPECT_EQ(opFoodFrame::FreqSize, wizard.State().frame);
    TFoodQuestValues& v = wizard.Values();
    v.cbSizePart.checked = true;
    v.ebSizeColumn.text = "13";
    v.comboSizeFormat.index = 0;
    next(wizard, 1);
    EXPECT_EQ(opFoodFrame::OneFoodName, wizard.State().frame);
    v.lbOneFoodName = wizard.FoodText(3);
    return wizard.pbFinishClick();
  };
  const struct {
    const char* label;
    std::function<bool(TFoodQuestEdit&)> drive;  // from page 3; true when the wizard closed with OK
    std::vector<std::string> boxes;
    bool columnAdded;  // one column added at the end of the record first
  } cases[] = {
      {"to a list of choices and back to one food",
       [&](TFoodQuestEdit& wizard) {
         selectFoods(wizard, 3);
         next(wizard, 1);
         back(wizard, 1);
         return oneFood(wizard);
       },
       {}, false},
      {"made a list of choices",
       [&](TFoodQuestEdit& wizard) {
         makeList(wizard);
         return wizard.pbFinishClick();
       },
       {refusal}, true},
      {"made a list of choices, refused, and back to one food",
       [&](TFoodQuestEdit& wizard) {
         makeList(wizard);
         EXPECT_FALSE(wizard.pbFinishClick());
         back(wizard, 3);
         EXPECT_EQ(opFoodFrame::SelectFoods, wizard.State().frame);
         // The list's column is given back as free space.
         services_.answers.push_back(orvAnswer::No);
         return oneFood(wizard);
       },
       {refusal, "[Adjust column positions?]"}, true},
  };
  int tag = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::WriteFile(Path("example.qdd"), text);
    OpenExample();
    Study expected(text, testsupport::ReadFile(Path("example.dat")));
    if (c.columnAdded) {
      ASSERT_TRUE(opInsertColumns(context_, true, false, 0, 1));
      context_.LoadVarList();
      expected.Insert(58, 1);
    }
    ScriptedInsertPrompt prompt;
    prompt.choices = {opInsertChoice::Share};
    opInsertPromptScope promptScope(prompt);
    const opDialogRunner runner = [&](const opDialogCall& call) {
      TFoodQuestEdit wizard(context_);
      const TDatabaseCounts& counts = context_.GetDatabaseCounts();
      wizard.SetDBCounts(counts.ageGroups, counts.sexGroups, counts.servingSizes, counts.firstSexCode);
      wizard.EditSection(static_cast<uint8_t>(call.mode), call.section, call.scratch, call.position);
      next(wizard, 2);
      EXPECT_EQ(opFoodFrame::SelectFoods, wizard.State().frame);
      opDialogEnd end;
      end.ok = c.drive(wizard);
      return end;
    };
    const bool finished = opEditVariable(context_, "Cheese", Row("Cheese").variableType, runner);
    EXPECT_EQ(c.boxes.empty() || c.boxes.size() > 1, finished);
    std::vector<std::string> boxes = editortest::BoxLines(services_.messages);
    for (std::string& box : boxes)
      if (box.rfind("[Adjust column positions?]", 0) == 0)
        box = "[Adjust column positions?]";
    EXPECT_EQ(c.boxes, boxes);
    services_.messages.clear();
    const ZdIniSection* cheese = qdd().FindFirstSection("Description", "Cheese");
    ASSERT_NE(nullptr, cheese);
    EXPECT_STREQ("[Food Question2]", cheese->GetName());
    EXPECT_STREQ("3", cheese->GetString("Food Question ID", ""));
    if (finished || c.columnAdded)
      expected.RebuildGenerated();
    ExpectSameAnalysis(expected, "shared" + std::to_string(++tag));
  }
}

// Saving writes nothing that does not change: an unchanged dictionary stays byte for byte what it was,
// whatever its line ends; a changed one keeps the file's line ends and ending, so that only the changed
// lines differ, and the analysis reads it.
TEST_F(CommandsIntoAnalysis, SavingKeepsTheFileAsItWasWhereNothingChanged) {
  const std::string crlf = testsupport::ReadFile(Path("example.qdd"));
  ASSERT_EQ(7211u, crlf.size());
  std::string lf;
  lf.reserve(crlf.size());
  for (char c : crlf)
    if (c != '\r')
      lf += c;
  Study expected(crlf, testsupport::ReadFile(Path("example.dat")));
  expected.RemoveVariable("Clinic");
  expected.RebuildGenerated();
  testsupport::WriteFile(Path("expected.qdd"), expected.QddText());
  const commandstudy::RunOutput want = Run("expected.qdd", "example.dat", "expected");
  ASSERT_EQ("", want.refusal);
  std::string savedWithCrLf;
  for (const std::string* original : {static_cast<const std::string*>(&crlf), static_cast<const std::string*>(&lf)}) {
    SCOPED_TRACE(original == &lf ? "LF" : "CR LF");
    testsupport::WriteFile(Path("example.qdd"), *original);
    OpenExample();
    ASSERT_TRUE(context_.SaveQDDFile());
    EXPECT_FALSE(context_.IsModified());
    EXPECT_EQ("", commandstudy::FirstDifference(*original, testsupport::ReadFile(Path("example.qdd"))));

    // Clinic removed, its columns kept: the file is rewritten in its own line ends, without a blank line
    // after its last section, as it came.
    services_.answers.push_back(orvAnswer::No);
    ASSERT_EQ(1, opRemoveVariables(context_, {Row("Clinic")}).removed);
    ASSERT_TRUE(context_.SaveQDDFile());
    EXPECT_FALSE(context_.IsModified());
    const std::string saved = testsupport::ReadFile(Path("example.qdd"));
    EXPECT_EQ(std::string::npos, saved.find("Clinic"));
    if (original == &lf) {
      EXPECT_EQ(std::string::npos, saved.find('\r'));
      std::string widened;
      for (char c : saved)
        widened += c == '\n' ? std::string("\r\n") : std::string(1, c);
      EXPECT_EQ("", commandstudy::FirstDifference(savedWithCrLf, widened));
    } else {
      savedWithCrLf = saved;
      ASSERT_GT(saved.size(), 4u);
      EXPECT_EQ("=2\r\n", saved.substr(saved.size() - 4)) << "no blank line after the last section";
      // Everything in front of the removed question is the file's own.
      EXPECT_EQ(0, saved.compare(0, crlf.find("Number of Other Questions"), crlf, 0,
                                 crlf.find("Number of Other Questions")));
    }
    const commandstudy::RunOutput got = Run("example.qdd", "example.dat", "saved");
    EXPECT_EQ("", got.refusal);
    EXPECT_EQ("", commandstudy::FirstDifference(want.results, got.results));
    EXPECT_EQ("", commandstudy::FirstDifference(want.detail, got.detail));
    EXPECT_EQ("", commandstudy::FirstDifference(want.exclusions, got.exclusions));
    // Saved again without a change, it stays as it is; saved as a new file, it is written in the same manner.
    ASSERT_TRUE(context_.SaveQDDFile());
    EXPECT_EQ("", commandstudy::FirstDifference(saved, testsupport::ReadFile(Path("example.qdd"))));
    SaveAs(original == &lf ? "copy-lf.qdd" : "copy-crlf.qdd");
    EXPECT_EQ("", commandstudy::FirstDifference(
                      saved, testsupport::ReadFile(Path(original == &lf ? "copy-lf.qdd" : "copy-crlf.qdd"))));
  }
}

// A wizard finished without a change files nothing: the dictionary and its file stay as they were, comments
// included, and the analysis reads what it read. A change keeps every comment where it stood.
TEST_F(CommandsIntoAnalysis, AWizardFinishedWithoutAChangeChangesNoByte) {
  std::string text = testsupport::ReadFile(Path("example.qdd"));
  for (const char* header : {"[Food Question2]\r\n", "[Food Group1]\r\n", "[Single Supplement1]\r\n"})
    text.insert(text.find(header) + std::string(header).size(), "; noted by hand before the first key\r\n");
  text.insert(text.find("Size Column=13"), "; the size is asked next to the frequency\r\n");
  testsupport::WriteFile(Path("example.qdd"), text);
  const commandstudy::RunOutput original = Run("example.qdd", "example.dat", "original");
  ASSERT_EQ("", original.refusal);

  for (const char* description : {"Cheese", "Breakfast cereals", "Fruit", "Vitamin C"}) {
    SCOPED_TRACE(description);
    OpenExample();
    wizardFinishes = 0;
    EXPECT_FALSE(opEditVariable(context_, description, Row(description).variableType, Runner()));
    EXPECT_EQ(1, wizardFinishes);
    EXPECT_EQ(std::vector<std::string>{}, editortest::BoxLines(services_.messages));
    EXPECT_FALSE(context_.IsModified());
    ASSERT_TRUE(context_.SaveQDDFile());
    EXPECT_EQ("", commandstudy::FirstDifference(text, testsupport::ReadFile(Path("example.qdd"))));
    const commandstudy::RunOutput again = Run("example.qdd", "example.dat", "again");
    EXPECT_EQ("", commandstudy::FirstDifference(original.results, again.results));
    EXPECT_EQ("", commandstudy::FirstDifference(original.exclusions, again.exclusions));
    EXPECT_EQ(original.analysed, again.analysed);
  }

  // Cheese renamed: its section is filed where it stood, each comment in front of the line it preceded.
  OpenExample();
  foodWizardPage = [](TFoodQuestEdit& wizard) {
    if (wizard.State().currentPage == 2)
      wizard.Values().ebName.text = "Cheddar cheese";
  };
  EXPECT_TRUE(opEditVariable(context_, "Cheese", Row("Cheese").variableType, Runner()));
  ASSERT_TRUE(context_.SaveQDDFile());
  const std::string saved = testsupport::ReadFile(Path("example.qdd"));
  EXPECT_NE(std::string::npos,
            saved.find("\r\n\r\n[Food Question2]\r\n; noted by hand before the first key\r\nDescription=Cheddar cheese\r\n"
                       "Food Question ID=3\r\n"));
  EXPECT_NE(std::string::npos, saved.find("Frequency Column=12\r\n; the size is asked next to the frequency\r\n"
                                          "Size Column=13\r\n"));
  EXPECT_EQ(text.find("[Food Question2]"), saved.find("[Food Question2]"));
}

// Proportions typed with blanks around them are read as the numbers they are, and written without the
// blanks: the analysis reads them.
TEST_F(CommandsIntoAnalysis, SeasonProportionsTypedWithBlanksAreTheirNumbers) {
  const struct {
    const char* second;
    const char* third;
  } cases[] = {{"0.5 ", "0.5"}, {" 0.4", "0.6  "}, {"0.25\t", " 0.75 "}};
  int tag = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.second + "' and '" + c.third + "'");
    OpenExample();
    std::vector<TSeasonRow> rows = LoadSeasonRows(&qdd());
    ASSERT_EQ(3u, rows.size());
    rows[1].proportion = c.second;
    rows[2].proportion = c.third;
    const TSeasonOk ok = SeasonsOk(&qdd(), rows, true);
    EXPECT_EQ("", ok.warning);
    EXPECT_TRUE(ok.close);
    Study expected(testsupport::ReadFile(Path("example.qdd")), testsupport::ReadFile(Path("example.dat")));
    auto trimmed = [](std::string text) {
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
      return text.substr(text.find_first_not_of(" \t"));
    };
    expected.Set("Season Format2", "Proportion", trimmed(c.second));
    expected.Set("Season Format3", "Proportion", trimmed(c.third));
    EXPECT_EQ(trimmed(c.second), qdd().GetSection("Season Format2")->GetString("Proportion", ""));
    ExpectSameAnalysis(expected, "seasons" + std::to_string(++tag));
  }
  // A pair that does not add up is still refused, and nothing is written.
  OpenExample();
  std::vector<TSeasonRow> rows = LoadSeasonRows(&qdd());
  rows[1].proportion = "0.3 ";
  rows[2].proportion = "0.6";
  const TSeasonOk refused = SeasonsOk(&qdd(), rows, true);
  EXPECT_FALSE(refused.close);
  EXPECT_EQ("In season three months of the year's proportion + The other nine months of the year's proportion must "
            "equal 1.\n",
            refused.warning);
  EXPECT_FALSE(context_.IsModified());
}

// A name that heads a column of the results file is refused where it is typed when the analysis could not
// keep it there: nothing is written, and the saved dictionary still runs. Without an output, the name is
// the question's own business.
TEST_F(CommandsIntoAnalysis, ANameTheResultsFileCannotKeepIsRefusedWhereItIsTyped) {
  const std::string quoted = "Clinic \"A\", B";
  const std::string longest(254, 'c');
  const struct {
    std::string name;
    bool output;
    std::string box;  // "" when accepted
  } cases[] = {
      {quoted, true,
       "[Error] The results column name \"" + quoted +
           "\" holds a double quote: the results file cannot keep it as a column name.\n\nPlease enter another "
           "name, or do not output the response to the results file."},
      {longest + "c", true,
       "[Error] The results column name \"" + longest +
           "c\" is longer than 254 bytes: the results file cannot keep it as a column name.\n\nPlease enter "
           "another name, or do not output the response to the results file."},
      {longest, true, ""},
      {quoted, false, ""},
  };
  int tag = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + (c.output ? " (output)" : ""));
    OpenExample();
    editValues = [&](std::string& name, std::string&, std::string&, bool& output) {
      name = c.name;
      output = c.output;
    };
    EXPECT_EQ(c.box.empty(), opEditVariable(context_, "Clinic", Row("Clinic").variableType, Runner()));
    EXPECT_EQ(c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box},
              editortest::BoxLines(services_.messages));
    EXPECT_EQ(!c.box.empty(), qdd().FindFirstSection("Description", "Clinic") != nullptr);
    Study expected(testsupport::ReadFile(Path("example.qdd")), testsupport::ReadFile(Path("example.dat")));
    if (c.box.empty()) {
      expected.Set("Other Question1", "Description", c.name);
      expected.Set("Other Question1", "Output", c.output ? "true" : "false");
      expected.RebuildGenerated();
    }
    ExpectSameAnalysis(expected, "named" + std::to_string(++tag));
  }

  // A supplement estimate heads the column "Supp - " + its name.
  OpenExample();
  TSupplementEstimate estimate(&qdd(), "Vitamin C");
  estimate.name = "Vitamin \"D\"";
  opRefusal refusal;
  EXPECT_FALSE(estimate.Save(refusal));
  EXPECT_STREQ("Error", refusal.caption.GetCString());
  EXPECT_STREQ("The results column name \"Supp - Vitamin \"D\"\" holds a double quote: the results file cannot keep "
               "it as a column name.\n\nPlease enter another name.",
               refusal.text.GetCString());
  estimate.name = "Vitamin D";
  EXPECT_TRUE(estimate.Save(refusal));
}

// A column or length typed past the last column a record can have is refused with a box that names the
// limit, in every dialog that places a field; nothing is raised and nothing written.
TEST_F(CommandsIntoAnalysis, AFieldPastTheLastColumnOfARecordIsRefusedNamingTheLimit) {
  const std::string box = "[Error:  Field is beyond the last column of a record] A record has at most 32767 columns: ";
  const struct {
    const char* label;
    std::function<bool(ZdIniFile& scratch)> ok;
    std::string shown;
  } cases[] = {
      {"new other question, length 99999",
       [](ZdIniFile& scratch) {
         TOtherQuestEdit dialog;
         TOtherQuestValues values = dialog.AddSection(&scratch);
         values.name = "Diary";
         values.column = "58";
         values.length = "99999";
         return dialog.CheckFields(values);
       },
       box + "a field of 99999 columns from column 58 would end at column 100056.  Please enter a smaller column "
             "or length."},
      {"new other question, column 99999",
       [](ZdIniFile& scratch) {
         TOtherQuestEdit dialog;
         TOtherQuestValues values = dialog.AddSection(&scratch);
         values.name = "Diary";
         values.column = "99999";
         values.length = "2";
         return dialog.CheckFields(values);
       },
       box + "a field of 2 columns from column 99999 would end at column 100000.  Please enter a smaller column or "
             "length."},
      {"edited other question, length 99999",
       [](ZdIniFile& scratch) {
         TOtherQuestEdit dialog;
         ZdIniSection clinic(*scratch.FindFirstSection("Description", "Clinic"));
         DeleteSection("Clinic", &scratch, false);
         TOtherQuestValues values = dialog.EditSection(&clinic, &scratch);
         values.length = "99999";
         return dialog.CheckFields(values);
       },
       box + "a field of 99999 columns from column 8 would end at column 100006.  Please enter a smaller column or "
             "length."},
      {"age in years at column 32767",
       [](ZdIniFile& scratch) {
         TAgeEdit age;
         TAgeValues values = age.SetFile(&scratch);
         values.way = opAgeWay::Years;
         values.yearsColumn = "32767";
         return age.CheckForm(values);
       },
       box + "a field of 2 columns from column 32767 would end at column 32768.  Please enter a smaller column or "
             "length."},
      {"birth date at column 99999",
       [](ZdIniFile& scratch) {
         TDateEdit date;
         TDateValues values = date.LoadVarInfo("Birth Date", &scratch);
         values.startColumn = "99999";
         return date.CheckForm(values);
       },
       box + "a field of 8 columns from column 99999 would end at column 100006.  Please enter a smaller column or "
             "length."},
  };
  OpenExample();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    services_.messages.clear();
    TScratchEdit edit(qdd());
    bool ok = true;
    try {
      ok = c.ok(edit.Scratch());
    } catch (ZdException& e) {
      ADD_FAILURE() << "raised: " << e.GetErrorMessage();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::vector<std::string>{c.shown}, editortest::BoxLines(services_.messages));
    // Nothing was claimed or written into the scratch copy (the edited question was taken out of it first).
    if (std::string(c.label).find("edited") == std::string::npos) {
      EXPECT_FALSE(opDictionariesDiffer(qdd(), edit.Scratch()));
    }
  }
  EXPECT_FALSE(context_.IsModified());
}

// Variables moved in front of a column inside an Empty Field split it around them: the field keeps the
// columns in front of the target and the columns beyond move on as free space; no column is both.
TEST_F(CommandsIntoAnalysis, AMoveIntoAnEmptyFieldSplitsIt) {
  const struct {
    const char* label;
    int block;  // Beef's first column after the insert
    int p;
  } cases[] = {
      {"three columns in front of 5, Beef moved to 6", 21, 6},
      {"three columns in front of 5, Beef moved to 7", 21, 7},
      {"three columns in front of 5, Sex moved to 7", 8, 7},
  };
  int tag = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenExample();
    ASSERT_TRUE(opInsertColumns(context_, false, true, 5, 3));
    context_.LoadVarList();  // as the insert dialog does
    const std::string name = c.block == 21 ? "Beef" : "Sex";
    opMoveBlock block;
    ASSERT_TRUE(opCheckMoveSelection(context_, {Row(name)}, block));
    ASSERT_TRUE(opCheckMoveLocation(qdd(), block.first, block.last, static_cast<int16_t>(c.p)));
    opMoveVariables(context_, block, static_cast<int16_t>(c.p));
    Study expected(testsupport::ReadFile(Path("example.qdd")), testsupport::ReadFile(Path("example.dat")));
    expected.Insert(5, 3);
    const std::vector<int> columns = expected.ColumnsOf(name);
    expected.Move(columns.front(), columns.back(), c.p);
    expected.RebuildGenerated();
    ExpectSameAnalysis(expected, "split" + std::to_string(++tag));
  }
}
