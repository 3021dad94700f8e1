// The supplement wizard without its window: the three kinds page by page, the sections it files into the
// scratch copy, the checks of Next and Finish with the columns they claim and give back, the grids, and the
// estimates it takes out of the scratch copy and puts back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "SectionDiff.h"
#include "StrictServices.h"
#include "ZdArray.h"
#include "ZdFileName.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opListChoice.h"
#include "opSuppEstimates.h"
#include "opSuppWizard.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvDataLine.h"
#include "orvDictionary.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// A record of 60 columns. Centrum asks yes/no in 10, frequency in 11 and its content (2 answers) in 12; One a
// day codes its frequency in 13-14 and its time period in 15; the list of other supplements asks in 16 and
// codes 5 choices in 17-21 (the first counts for Zinc); Vitamin C asks in 47, 48-49 and 50. Columns 5-9,
// 22-46 and 51-60 are Empty Fields. Iron and Calcium are estimates without a question; Zinc has no
// "Is Question" at all.
const char kStudy[] =
    "[Questionnaire]\nNumber of Single Supplements=4\nNumber of MultiVitamins=2\nNumber of List Supplements=1\n"
    "Number of Duration Formats=1\nNumber of Frequency Formats=2\nNumber of Empty Fields=3\nNext Unique ID=20\n"
    "Supplement Option On=true\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Line Format]\nLength=60\nStart Code=1\n"
    "[Frequency Format1]\nDescription=Weekly\nFormat Type=0\nNumber of Codes=2\nTimes0=0\nUnit0=Day\n"
    "Freq Text0=Never\nTimes1=1\nUnit1=Week\nFreq Text1=Weekly\n"
    "[Frequency Format2]\nDescription=Daily\nFormat Type=0\nNumber of Codes=1\nTimes0=1\nUnit0=Day\nFreq Text0=Daily\n"
    "[Duration Format1]\nNum Duration Codes=2\n"
    "[Single Supplement1]\nDescription=Iron\nUnit=mg\nDefault Size=18\nSupplement ID=5\nIs Question=false\n"
    "[Single Supplement2]\nDescription=Vitamin C\nUnit=mg\nDefault Size=250\nSupplement ID=6\nIs Question=true\n"
    "Yes/No Column=47\nFrequency Column=48\nFrequency Length=2\nFrequency Format=1\nSize Column=50\n"
    "Number of Sizes=4\nSize0=0\nSize1=100\nSize2=250\nSize3=500\n"
    "[Single Supplement3]\nDescription=Zinc\nUnit=mg\nDefault Size=15\nSupplement ID=7\n"
    "[Single Supplement4]\nDescription=Calcium\nUnit=mg\nDefault Size=500\nSupplement ID=12\nIs Question=false\n"
    "[MultiVitamin1]\nDescription=Centrum\nSupplement ID=8\nIs Question=true\nYes/No Column=10\n"
    "Frequency Column=11\nFrequency Length=1\nFrequency Format=1\nNum Type Questions=1\nType Question1=minerals\n"
    "Type Column1=12\nType Levels1=2\nType Default1=1\n"
    "Set1 Single Supp1=10\nSet1 Single Supp2=60\nSet1 Single Supp3=0\nSet1 Single Supp4=100\n"
    "Set2 Single Supp1=18\nSet2 Single Supp2=60\nSet2 Single Supp3=15\nSet2 Single Supp4=200\n"
    "[MultiVitamin2]\nDescription=One a day\nSupplement ID=9\nIs Question=true\nFrequency Column=13\n"
    "Frequency Length=2\nFrequency Format=2\nDuration Column=15\nDuration Format=1\n"
    "Set1 Single Supp1=5\nSet1 Single Supp2=30\nSet1 Single Supp3=5\nSet1 Single Supp4=50\n"
    "[List Supplement1]\nDescription=Other supplements\nSupplement ID=11\nIs Question=true\nYes/No Column=16\n"
    "Start Column=17\nLength=5\nChoice1=7\nChoice2=0\nText2=Fish oil\nChoice3=0\nText3=Garlic\n"
    "Choice4=0\nText4=Ginseng\nChoice5=0\nText5=Echinacea\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=5\n"
    "[Empty Field2]\nDescription=Empty Field2\nStart Column=22\nLength=25\n"
    "[Empty Field3]\nDescription=Empty Field3\nStart Column=51\nLength=10\n";

// Checks the supplement question wizard, TSupplementWizard, without a window. Its page state sits
// in TSuppPages, the page clicks are called directly, message boxes are scripted through
// orvScriptedWindowServices, and Insert or Share answers come from ScriptedInsertPrompt. Each
// fixture test copies a TestDictionary into a scratch ZdIniFile, starts the wizard on it with
// AddSection or EditSection, and checks the scratch copy with DiffSections against the dictionary,
// with section lines and with InvariantViolations. The tests cover filing new and edited single,
// multivitamin and list questions, the refusals of Next and Finish, and columns claimed, shared,
// inserted or given back to Empty Fields. They also cover the content and amount grids, and how an
// estimate taken out of the scratch copy returns at its own number.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The refusal shown when a content or amount grid holds a value opValidAmount rejects.
const char kValidAmounts[] = "Please enter valid values for the amount of each single supplements.";

// The fixture owns the scripted services, the Insert/Share prompt, the dictionary, the scratch
// copy and the wizard. The members are destroyed in reverse order, so the wizard goes first and
// both scopes stay installed for its whole life.
class SuppWizardTest : public ::testing::Test {
protected:
  // The services are handed to testsupport::FailTestsOn. The test that expects an error box clears
  // services.onFailure itself.
  void SetUp() override { testsupport::FailTestsOn(services); }
  // Every expected box must have been shown and every scripted Insert/Share choice used, so a
  // check that never ran fails the test.
  void TearDown() override {
    EXPECT_TRUE(services.VerifyExpectedShown());
    EXPECT_TRUE(prompt.choices.empty()) << "an Insert/Share answer was not asked for";
  }

  // New: the wizard on a scratch copy of the dictionary.
  void StartAdd(const std::string& text = kStudy) {
    // Each start makes a new dictionary and copies it into the scratch copy the wizard works on.
    dictionary = std::make_unique<TestDictionary>(text);
    CopyIniSections(dictionary->get(), &scratch);
    wizard.AddSection(&scratch);
  }
  // Edit: a copy of the variable's section, deleted from the scratch copy first for the kinds that are.
  void StartEdit(const char* description, bool deleteFirst, const std::string& text = kStudy) {
    dictionary = std::make_unique<TestDictionary>(text);
    CopyIniSections(dictionary->get(), &scratch);
    // The section is copied before any deletion, so edited stays valid after DeleteSection removes
    // the original from the scratch copy.
    edited = std::make_unique<ZdIniSection>(*scratch.FindFirstSection("Description", description));
    // Multivitamins and lists are deleted by the caller. A single supplement is left in place, and
    // the wizard takes it out itself.
    if (deleteFirst)
      DeleteSection(description, &scratch, false);
    wizard.EditSection(edited.get(), &scratch);
  }
  // New single supplement question on an estimate: the kind and the estimate chosen; returns whether page 1
  // passed.
  bool StartSingle(const char* estimate) {
    StartAdd();
    SelectKind(opSuppKind::Single);
    // Choosing the estimate only sets the selection. The estimate is taken out of the scratch copy
    // when Next passes.
    Choose(estimate);
    return wizard.pbNextClick();
  }
  // Original dictionary against scratch copy: every change the wizard has made so far.
  Lines Diff() { return DiffSections(dictionary->qdd(), scratch); }
  TSuppPages& p() { return wizard.Pages(); }
  // The selection becomes the estimate's index in the shown list, or -1 when the name is missing,
  // which page 1 refuses.
  void Choose(const char* supplement) {
    p().supplement = -1;
    for (size_t i = 0; i < p().supplements.size(); ++i)
      if (p().supplements[i] == supplement)
        p().supplement = static_cast<int>(i);
  }
  void SelectKind(opSuppKind kind) {
    // The click handler runs after the kind is set, as a real click would, so the wizard reacts to
    // the new kind.
    p().kind = static_cast<int>(kind);
    wizard.listTypeClick();
  }
  void Expect(const char* caption, const std::string& text, orvButtons buttons = orvButtons::OK,
              orvAnswer answer = orvAnswer::OK) {
    // Queues one box with its caption, text and buttons and the answer to give. The boxes must be
    // shown in the order they are queued.
    services.ExpectMessage(caption, text.c_str(), buttons, answer);
  }
  void ExpectRelease(const std::string& columns, orvAnswer answer) {
    // A range such as "20-21" holds a '-' and takes the plural "columns". A single column takes
    // "column".
    const bool one = columns.find('-') == std::string::npos;
    Expect("Adjust column positions?",
           std::string("You are no longer using ") + (one ? "column " : "columns ") + columns + ".\n\nShould the " +
               (one ? "column " : "columns ") +
               "be deleted from the record and all subsequent variable locations adjusted?\n\n"
               "YES:  delete column (adjust columns specified in other variables)\n"
               "NO:    keep column in record, designated in an \"Empty Field\"",
           orvButtons::YesNoCancel, answer);
  }
  // The description page filled in and passed.
  void Describe(const char* name, int skip = 0) {
    // The click runs before the column is typed because unchecking the box clears the column text.
    p().description.text = name;
    p().skip = skip > 0;
    wizard.cbSkipQuestClick();
    if (skip > 0)
      p().skipColumn.text = std::to_string(skip);
    ASSERT_TRUE(wizard.pbNextClick());
    // Passing the description page leads to page 3, the frequency page.
    ASSERT_EQ(3, p().pageNumber);
  }
  // The content question of a multivitamin on the frequency page.
  void ContentQuestion(const char* text, const char* column, const char* answers) {
    p().type = true;
    // The check box click enables the content fields before they are filled.
    wizard.cbTypeClick();
    p().typeQuestion.text = text;
    p().typeColumn.text = column;
    p().numTypeAnswers.text = answers;
    // Changing the number of answers resizes the content grid to one definition for each answer.
    wizard.ebNumTypeAnswersChange();
  }
  // format is the index of the frequency format, filed 1-based: 0 is written as Frequency Format=1
  // (Weekly) and 1 as Frequency Format=2 (Daily).
  void Frequency(int column, int length, int format = 0) {
    p().freqColumn.text = std::to_string(column);
    p().freqLength.text = std::to_string(length);
    p().freqFormat = format;
  }

  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  ScriptedInsertPrompt prompt;
  opInsertPromptScope promptScope{prompt};
  std::unique_ptr<TestDictionary> dictionary;
  std::unique_ptr<ZdIniSection> edited;
  ZdIniFile scratch;
  TSupplementWizard wizard;
};

// ------------------------------------------------------------------------------------------ helpers

TEST(opSuppHelpersTest, ColumnsAmountsCodesAndKeys) {
  // opColumnValue gives 0 for empty, blank or non-numeric text, trims blanks around a number, and
  // caps an overlarge value at 32767.
  EXPECT_EQ(0, opColumnValue(""));
  EXPECT_EQ(0, opColumnValue("  "));
  EXPECT_EQ(0, opColumnValue("4a"));
  EXPECT_EQ(42, opColumnValue(" 42 "));
  EXPECT_EQ(32767, opColumnValue("99999"));

  // Empty text and non-negative decimals, with or without blanks around them, are valid amounts.
  // Signs, letters, exponents, nan, inf and commas are not.
  for (const char* good : {"", "0", "2.5", "2.50", " 7 ", "100"})
    EXPECT_TRUE(opValidAmount(good)) << good;
  for (const char* bad : {"-1", "2.5x", "x", "1e", "nan", "inf", "1,5"})
    EXPECT_FALSE(opValidAmount(bad)) << bad;

  // opResponseCodes counts n codes up from the start code, whether a letter or a digit. An empty
  // start counts from 0.
  EXPECT_EQ((Lines{"0"}), opResponseCodes("0", 1));
  EXPECT_EQ((Lines{"A", "B", "C"}), opResponseCodes("A", 3));
  EXPECT_EQ((Lines{"1", "2", "3"}), opResponseCodes("1", 3));
  EXPECT_EQ((Lines{"0", "1"}), opResponseCodes("", 2));

  // Amount grids accept digits, the decimal point and backspace only.
  for (char key : {'0', '9', '.', '\b'})
    EXPECT_TRUE(opValidFloatGridKey(key)) << key;
  for (char key : {'-', 'e', ',', ' '})
    EXPECT_FALSE(opValidFloatGridKey(key)) << key;
  // A frequency field is one or two columns, so only the keys 1 and 2 pass.
  EXPECT_TRUE(opFreqLengthKey('1'));
  EXPECT_TRUE(opFreqLengthKey('2'));
  for (char key : {'0', '3', '\b', 'a'})
    EXPECT_FALSE(opFreqLengthKey(key)) << key;
}

// ------------------------------------------------------------------------------- new questions, filed

TEST_F(SuppWizardTest, NewMultivitaminBecomesTheNextNumberWithANewID) {
  StartAdd();
  EXPECT_EQ("Supplement Question Wizard", p().caption);
  // The choice list is sorted by name, while the content grid's columns follow section order
  // Single Supplement1..4, the numbering "Set<i> Single Supp<j>" uses.
  EXPECT_EQ((Lines{"Calcium", "Iron", "Vitamin C", "Zinc"}), p().supplements);
  EXPECT_EQ((Lines{"Iron", "Vitamin C", "Zinc", "Calcium"}), p().contentNames);
  // Only the count of duration formats is compared: there is one.
  EXPECT_EQ((Lines{"Years"}.size()), p().durationFormats.size());
  // No kind is selected, and page 1 passes straight to the description frame.
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_EQ(opSuppFrame::Description, p().frame);
  EXPECT_TRUE(p().back);
  // The skip question goes in 22, the first column of Empty Field2.
  Describe("Prenatal", 22);
  // Frequency in 23-24 with format index 1, so it is filed as Frequency Format=2.
  Frequency(23, 2, 1);
  // The content question goes in 25 with two answers.
  ContentQuestion("iron content", "25", "2");
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_EQ(opSuppFrame::Content, p().frame);
  // Two answers give two definitions, and the default may be either.
  EXPECT_EQ((Lines{"Definition 1", "Definition 2"}), p().contentHeaders);
  EXPECT_EQ(2, p().typeDefaultMax);
  p().content[0] = {"30", "", "0", "1.5"};  // an empty cell is written 0
  p().content[1] = {"60", "80", "", "2"};
  // Definition 2 is filed as response code 1, the Type Default1=1 below.
  p().typeDefault = 2;
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_EQ(opSuppFrame::Duration, p().frame);
  // The time-period frame is the last page of a multivitamin, so Finish is offered.
  EXPECT_TRUE(p().finish);
  ASSERT_TRUE(wizard.pbFinishClick());

  // Columns 22-25 come off the front of Empty Field2 (22, length 25), leaving it at 26 with length
  // 21. The question becomes MultiVitamin3 and takes ID 20 as Next Unique ID rises to 21.
  EXPECT_EQ((Lines{"[Questionnaire] Number of MultiVitamins: 2 -> 3", "[Questionnaire] Next Unique ID: 20 -> 21",
                   "[Empty Field2] Start Column: 22 -> 26", "[Empty Field2] Length: 25 -> 21", "added [MultiVitamin3]"}),
            Diff());
  // The content column is written as soon as it is claimed.
  EXPECT_EQ((Lines{"Description=Prenatal", "Yes/No Column=22", "Type Column1=25", "Is Question=true",
                   "Num Type Questions=1", "Type Question1=iron content", "Type Levels1=2", "Type Default1=1",
                   "Frequency Column=23", "Frequency Length=2", "Frequency Format=2", "Set1 Single Supp1=30",
                   "Set1 Single Supp2=0", "Set1 Single Supp3=0", "Set1 Single Supp4=1.5", "Set2 Single Supp1=60",
                   "Set2 Single Supp2=80", "Set2 Single Supp3=0", "Set2 Single Supp4=2", "Supplement ID=20"}),
            SectionLines(scratch, "MultiVitamin3"));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// The content question's default is shown as a definition (1 .. d) and filed as the response code that
// answers it (0 .. d - 1), the code the analysis uses for a respondent who skipped the question.
TEST_F(SuppWizardTest, TheDefaultDefinitionIsTheOneTheAnalysisGivesASkippedContentQuestion) {
  // The time-period format, proportions and age groups as the analysis reads them.
  const std::string study =
      Replaced(kStudy, "[Duration Format1]\nNum Duration Codes=2\n",
               "[Duration Format1]\nNum Duration Codes=2\nTime Units=Months\nTime0=6\nTime1=18\n") +
      "[Prop Format]\nNum Prop Codes=1\nProp0=1\n"
      "[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n[Age]\nDefinition=none\n";
  // For each default definition the question is filed, written to disk, loaded by the analysis,
  // and evaluated on three records.
  for (const int definition : {1, 2}) {
    SCOPED_TRACE(definition);
    StartAdd(study);
    ASSERT_TRUE(wizard.pbNextClick());
    Describe("Prenatal", 22);
    Frequency(23, 1, 1);  // Daily: code 1 (the first code, Start Code 1) is once a day
    ContentQuestion("iron content", "24", "2");
    ASSERT_TRUE(wizard.pbNextClick());
    p().content[0] = {"30", "0", "0", "100"};  // definition 1: Iron 30, Calcium 100
    p().content[1] = {"60", "0", "0", "200"};  // definition 2: Iron 60, Calcium 200
    p().typeDefault = definition;
    ASSERT_TRUE(wizard.pbNextClick());
    ASSERT_TRUE(wizard.pbFinishClick());
    // Definition d is filed as code d - 1.
    EXPECT_EQ(std::to_string(definition - 1),
              std::string(scratch.GetSection("MultiVitamin3")->GetString("Type Default1", "")));

    // Saved as the editor saves its scratch copy, and analysed.
    CopyIniSections(&scratch, dictionary->get());
    dictionary->qdd().Write(true, 0x301);
    std::unique_ptr<TDictionary> loaded;
    // A throw while loading means the analysis refused the dictionary, and FAIL reports its
    // message and call path.
    try {
      loaded = std::make_unique<TDictionary>(ZdFileName(dictionary->Path().c_str()), "");
    } catch (ZdException& e) {
      FAIL() << "the analysis refused the dictionary: " << e.GetErrorMessage() << "\n" << e.GetCallpath();
    }
    TDictionary& analysis = *loaded;
    // Receives one double for each estimate from CalcSupplements.
    ZdArray estimates(static_cast<int16_t>(sizeof(double)));
    // Estimates in section order: Iron, Vitamin C, Zinc, Calcium. Only Prenatal is answered, once a day
    // (column 23); its content question (24) is skipped, or answered 1 or 2.
    auto estimated = [&](char content) {
      // 'M' in every column leaves the record unanswered. The ID fills columns 1-4, '1' goes in
      // column 23 (index 22) and the content answer in column 24 (index 23), since indexes are one
      // less than columns.
      std::string text(60, 'M');
      text.replace(0, 4, "0001");
      text[22] = '1';
      text[23] = content;
      TDataLine record(analysis.GetLineFormat());
      record = text.c_str();
      analysis.CalcSupplements(record, &estimates);
      // The array is copied out element by element so whole vectors can be compared.
      std::vector<double> values(static_cast<size_t>(estimates.GetNumElements()));
      for (int32_t j = 0; j < estimates.GetNumElements(); ++j)
        estimates.GetElement(&values[static_cast<size_t>(j)], j);
      return values;
    };
    // Skipped: 1 a day x the chosen definition's amounts.
    const std::vector<double> chosen = definition == 1 ? std::vector<double>{30, 0, 0, 100}
                                                       : std::vector<double>{60, 0, 0, 200};
    // With the content question skipped, the chosen default decides the amounts.
    EXPECT_EQ(chosen, estimated('M'));
    // Answered: the answer's definition whatever the default.
    EXPECT_EQ((std::vector<double>{30, 0, 0, 100}), estimated('1'));
    EXPECT_EQ((std::vector<double>{60, 0, 0, 200}), estimated('2'));

    // Opened again, the page shows the definition chosen.
    StartEdit("Prenatal", true, testsupport::ReadFile(dictionary->Path()));
    // Two Nexts lead from the description page to the content page.
    ASSERT_TRUE(wizard.pbNextClick());
    ASSERT_TRUE(wizard.pbNextClick());
    EXPECT_EQ(definition, p().typeDefault);
  }
  // Centrum's stored code 1 is its second definition.
  StartEdit("Centrum", true);
  // Centrum's stored Type Default1=1 is shown as definition 2.
  EXPECT_EQ(2, p().typeDefault);
}

TEST_F(SuppWizardTest, NewSingleSupplementQuestionKeepsItsEstimatesNameAndID) {
  StartAdd();
  SelectKind(opSuppKind::Single);
  // For a new single, the name field is disabled: the question takes the estimate's name.
  EXPECT_FALSE(p().description.enabled);
  Choose("Iron");
  ASSERT_TRUE(wizard.pbNextClick());
  // The estimate is taken out of the scratch copy into the question.
  EXPECT_EQ(nullptr, scratch.FindFirstSection("Description", "Iron"));
  EXPECT_EQ("Iron", p().description.text);
  // The caption gains the estimate's name.
  EXPECT_EQ("Supplement Question Wizard:  Iron", p().caption);
  Describe("Iron");
  // Frequency in 40-41 with the first format, and the daily amount in 42.
  Frequency(40, 2);
  p().amountColumn.text = "42";
  p().numAmount.text = "3";
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_EQ(opSuppFrame::Amounts, p().frame);
  EXPECT_EQ("Amount (mg)", p().amountHeader);
  // Start Code 1 and three responses give codes 1 to 3, each with an amount of 0 at first.
  EXPECT_EQ((Lines{"1", "2", "3"}), p().codes);
  EXPECT_EQ((Lines{"0", "0", "0"}), p().amounts);
  // The text quotes Iron's Default Size of 18 and its unit.
  EXPECT_EQ("The default amount for Iron will be used if the respondent skips the question.\n\nDefault amount:  18 mg",
            p().defaultSizeText);
  p().amounts = {"0", "18", "36"};
  ASSERT_TRUE(wizard.pbFinishClick());

  // Filed back under its own name and number, with its ID, where the estimate stood; one claim of 40-42 out
  // of the Empty Field.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Single Supplement1] Is Question: false -> true",
                   "[Single Supplement1] added Size Column=42", "[Single Supplement1] added Frequency Column=40",
                   "[Single Supplement1] added Frequency Length=2", "[Single Supplement1] added Frequency Format=1",
                   "[Single Supplement1] added Number of Sizes=3", "[Single Supplement1] added Size0=0",
                   "[Single Supplement1] added Size1=18", "[Single Supplement1] added Size2=36",
                   "[Empty Field2] Length: 25 -> 18", "added [Empty Field4]"}),
            Diff());
  // Claiming 40-42 split Empty Field2 (22-46): it keeps 22-39 with length 18, and the new Empty
  // Field4 holds 43-46, length 4.
  EXPECT_EQ((Lines{"Description=Empty Field4", "Start Column=43", "Length=4"}), SectionLines(scratch, "Empty Field4"));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

TEST_F(SuppWizardTest, NewListGetsItsChoicesAndIsQuestionNameAndIDAtFinish) {
  StartAdd();
  SelectKind(opSuppKind::List);
  // For a list, page 2 shows the list's start column and its number of choices.
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_TRUE(p().listColumnGroup);
  // The list is coded in 31-33 and its skip question sits in 30.
  p().listStart.text = "31";
  p().listNumChoices.text = "3";
  Describe("Herbal remedies", 30);
  ASSERT_EQ(opSuppFrame::Choices, p().frame);
  // New choices read "Unnamed", and the first is selected.
  EXPECT_EQ((Lines{"Unnamed", "Unnamed", "Unnamed"}), p().choices);
  EXPECT_EQ(0, p().choice);
  EXPECT_TRUE(p().finish);
  // The choices page ends a list, so it offers Finish and no Next.
  EXPECT_FALSE(p().next);
  ASSERT_TRUE(wizard.pbFinishClick());
  // Each new choice is filed as Choice<i>=0 with its text, Length equals the number of choices,
  // and the ID is 20.
  EXPECT_EQ((Lines{"Choice1=0", "Text1=Unnamed", "Choice2=0", "Text2=Unnamed", "Choice3=0", "Text3=Unnamed",
                   "Length=3", "Description=Herbal remedies", "Yes/No Column=30", "Start Column=31",
                   "Is Question=true", "Supplement ID=20"}),
            SectionLines(scratch, "List Supplement2"));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// ------------------------------------------------------------------------------------------- editing

TEST_F(SuppWizardTest, EditedMultivitaminKeepsItsNumberAndTheCount) {
  // Adds a third multivitamin, Generic, after One a day and raises the count to 3.
  StartEdit("One a day", true, Replaced(kStudy, "Number of MultiVitamins=2", "Number of MultiVitamins=3") +
                                   "[MultiVitamin3]\nDescription=Generic\nSupplement ID=14\nIs Question=false\n"
                                   "Default Freq=7\nSet1 Single Supp1=1\n");
  // Generic moved down while One a day is out.
  EXPECT_EQ("Generic", std::string(scratch.GetSection("MultiVitamin2")->GetString("Description", "")));
  // Editing starts on the description page.
  EXPECT_EQ(opSuppFrame::Description, p().frame);
  EXPECT_FALSE(p().back);  // the kind cannot be changed
  // One a day has no Yes/No Column, so the skip box is clear.
  EXPECT_FALSE(p().skip);
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_FALSE(p().freqColumn.enabled);  // a stored frequency column cannot be retyped
  EXPECT_EQ("13", p().freqColumn.text);
  // One a day has no Type Question, so the content box is clear.
  EXPECT_FALSE(p().type);
  ASSERT_TRUE(wizard.pbNextClick());
  // Without a content question there is one definition, headed "Amount".
  EXPECT_EQ((Lines{"Amount"}), p().contentHeaders);
  // The row shows One a day's Set1 amounts in estimate order.
  EXPECT_EQ((Lines{"5", "30", "5", "50"}), p().content[0]);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbFinishClick());
  // An empty Diff means One a day went back to MultiVitamin2, and Generic to MultiVitamin3.
  EXPECT_EQ(Lines{}, Diff());
  EXPECT_EQ("One a day", std::string(scratch.GetSection("MultiVitamin2")->GetString("Description", "")));
  EXPECT_EQ("3", std::string(scratch.GetSection("Questionnaire")->GetString("Number of MultiVitamins", "")));

  // Centrum, with its content question, comes back the same way.
  StartEdit("Centrum", true);
  // Centrum's Yes/No Column=10 checks the skip box and fills in the column.
  EXPECT_TRUE(p().skip);
  EXPECT_EQ("10", p().skipColumn.text);
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_TRUE(p().type);
  // The stored content column cannot be retyped.
  EXPECT_FALSE(p().typeColumn.enabled);
  EXPECT_EQ("12", p().typeColumn.text);
  ASSERT_TRUE(wizard.pbNextClick());
  // The second definition shows the Set2 amounts.
  EXPECT_EQ((Lines{"18", "60", "15", "200"}), p().content[1]);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbFinishClick());
  EXPECT_EQ(Lines{}, Diff());
}

// Finished without a change, every kind of question is filed line for line as it stood, in a hand-written
// order too: the keys Finish rewrites keep their places.
TEST_F(SuppWizardTest, AQuestionFinishedWithoutAChangeIsFiledLineForLine) {
  // Puts One a day's keys in another order, so the test can see that Finish keeps their places.
  const std::string byHand = Replaced(kStudy,
                                      "Description=One a day\nSupplement ID=9\nIs Question=true\nFrequency Column=13\n"
                                      "Frequency Length=2\nFrequency Format=2\n",
                                      "Frequency Format=2\nFrequency Column=13\nDescription=One a day\n"
                                      "Frequency Length=2\nIs Question=true\nSupplement ID=9\n");
  // Each case gives the section expected and how many Nexts reach Finish from the description
  // page: three for a multivitamin (frequency, content, time period), two for a single (frequency,
  // amounts) and one for a list (choices).
  struct Case {
    const char* description;
    const char* section;
    bool deleteFirst;
    int nexts;
  } const cases[] = {
      {"Centrum", "MultiVitamin1", true, 3},
      {"One a day", "MultiVitamin2", true, 3},
      {"Vitamin C", "Single Supplement2", false, 2},
      {"Other supplements", "List Supplement1", true, 1},
  };
  for (const std::string& text : {std::string(kStudy), byHand}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.description);
      StartEdit(c.description, c.deleteFirst, text);
      for (int i = 0; i < c.nexts; ++i)
        ASSERT_TRUE(wizard.pbNextClick());
      ASSERT_TRUE(p().finish);
      ASSERT_TRUE(wizard.pbFinishClick());
      EXPECT_EQ(Lines{}, Diff());
      // The section must match line for line in the same order, not just hold the same keys.
      EXPECT_EQ(SectionLines(dictionary->qdd(), c.section), SectionLines(scratch, c.section));
    }
  }
}

TEST_F(SuppWizardTest, EditedSingleSupplementIsTakenOutForcedAndFiledBackAtItsNumber) {
  // Vitamin C is not deleted by the caller, since the wizard takes a single out itself.
  StartEdit("Vitamin C", false);
  // Forced: the whole section goes and the later estimates move down while the wizard runs.
  EXPECT_EQ(nullptr, scratch.FindFirstSection("Description", "Vitamin C"));
  // Zinc moved up to number 2 and the count fell to 3 while Vitamin C is out.
  EXPECT_EQ("Zinc", std::string(scratch.GetSection("Single Supplement2")->GetString("Description", "")));
  EXPECT_EQ("3", std::string(scratch.GetSection("Questionnaire")->GetString("Number of Single Supplements", "")));
  EXPECT_EQ(opSuppKind::Single, wizard.Kind());
  EXPECT_TRUE(p().description.enabled);  // editing: the name may change
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_FALSE(p().freqColumn.enabled);
  EXPECT_FALSE(p().amountColumn.enabled);
  // Four stored sizes are shown, and two are kept.
  EXPECT_EQ("4", p().numAmount.text);
  p().numAmount.text = "2";
  ASSERT_TRUE(wizard.pbNextClick());
  // The first two stored amounts remain in the grid.
  EXPECT_EQ((Lines{"0", "100"}), p().amounts);
  ASSERT_TRUE(wizard.pbFinishClick());
  // The number of sizes falls to 2 and the later Size keys are removed.
  EXPECT_EQ((Lines{"[Single Supplement2] Number of Sizes: 4 -> 2", "[Single Supplement2] removed Size2=250",
                   "[Single Supplement2] removed Size3=500"}),
            Diff());
}

TEST_F(SuppWizardTest, MultivitaminWithoutItsContentQuestionKeepsOnlyTheFirstDefinition) {
  StartEdit("Centrum", true);
  ASSERT_TRUE(wizard.pbNextClick());
  // Clearing the content box empties the content column and leaves one definition with a fixed
  // default.
  p().type = false;
  wizard.cbTypeClick();
  EXPECT_EQ("", p().typeColumn.text);
  EXPECT_EQ(1u, p().content.size());
  EXPECT_FALSE(p().typeDefaultEnabled);
  // Next asks whether to free column 12. No keeps it in the record as an Empty Field.
  ExpectRelease("12", orvAnswer::No);
  ASSERT_TRUE(wizard.pbNextClick());
  // The remaining definition keeps Set1's amounts.
  EXPECT_EQ((Lines{"10", "60", "0", "100"}), p().content[0]);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbFinishClick());
  // All the content keys and every Set2 amount go, and column 12 becomes Empty Field4.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Empty Fields: 3 -> 4", "added [Empty Field4]",
                   "[MultiVitamin1] removed Num Type Questions=1",
                   "[MultiVitamin1] removed Type Question1=minerals", "[MultiVitamin1] removed Type Column1=12",
                   "[MultiVitamin1] removed Type Levels1=2", "[MultiVitamin1] removed Type Default1=1",
                   "[MultiVitamin1] removed Set2 Single Supp1=18", "[MultiVitamin1] removed Set2 Single Supp2=60",
                   "[MultiVitamin1] removed Set2 Single Supp3=15", "[MultiVitamin1] removed Set2 Single Supp4=200"}),
            Diff());
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

TEST_F(SuppWizardTest, ListEditedFromFiveToThreeAndGrownBackToFive) {
  StartEdit("Other supplements", true);
  // Choice1=7 is shown by the name of the estimate with ID 7, Zinc. The other choices show their
  // Text.
  EXPECT_EQ((Lines{"Zinc", "Fish oil", "Garlic", "Ginseng", "Echinacea"}), p().choices);
  // The stored start column cannot be retyped.
  EXPECT_FALSE(p().listStart.enabled);
  // The list uses 17-21, so three choices free 20 and 21.
  p().listNumChoices.text = "3";
  // Cancel keeps the wizard on page 2.
  ExpectRelease("20-21", orvAnswer::Cancel);
  EXPECT_FALSE(wizard.pbNextClick());
  EXPECT_EQ(2, p().pageNumber);
  ExpectRelease("20-21", orvAnswer::No);
  // No keeps the two columns in the record.
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_EQ((Lines{"Zinc", "Fish oil", "Garlic"}), p().choices);
  ASSERT_TRUE(wizard.pbFinishClick());
  // The two columns join the Empty Field after them.
  EXPECT_EQ((Lines{"[Empty Field2] Start Column: 22 -> 20", "[Empty Field2] Length: 25 -> 27",
                   "[List Supplement1] Length: 5 -> 3", "[List Supplement1] removed Choice4=0",
                   "[List Supplement1] removed Text4=Ginseng", "[List Supplement1] removed Choice5=0",
                   "[List Supplement1] removed Text5=Echinacea"}),
            Diff());

  // Grown again: the columns of the new choices are claimed, the choices read "Unnamed" and count for nothing.
  ZdIniFile again;
  // Edits the result again on a second copy, deleting the list first as StartEdit does.
  CopyIniSections(&scratch, &again);
  ZdIniSection list(*again.FindFirstSection("Description", "Other supplements"));
  DeleteSection("Other supplements", &again, false);
  wizard.EditSection(&list, &again);
  // Growing back to five claims 20-21 from the front of Empty Field2, which undoes the earlier
  // change.
  p().listNumChoices.text = "5";
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_EQ((Lines{"Zinc", "Fish oil", "Garlic", "Unnamed", "Unnamed"}), p().choices);
  ASSERT_TRUE(wizard.pbFinishClick());
  // Compared with the scratch copy as it stood after the shrink.
  EXPECT_EQ((Lines{"[Empty Field2] Start Column: 20 -> 22", "[Empty Field2] Length: 27 -> 25",
                   "[List Supplement1] Length: 3 -> 5", "[List Supplement1] added Choice4=0",
                   "[List Supplement1] added Text4=Unnamed", "[List Supplement1] added Choice5=0",
                   "[List Supplement1] added Text5=Unnamed"}),
            DiffSections(scratch, again));
  EXPECT_EQ(Lines{}, InvariantViolations(again));
}

TEST_F(SuppWizardTest, ListShrunkWithYesClosesTheGap) {
  StartEdit("Other supplements", true);
  p().listNumChoices.text = "3";
  // Yes deletes the two columns from the record instead of keeping them.
  ExpectRelease("20-21", orvAnswer::Yes);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbFinishClick());
  const Lines diff = Diff();
  // Everything after 21 moves left by two: the line length goes from 60 to 58 and Vitamin C's
  // frequency from 48 to 46.
  EXPECT_NE(std::find(diff.begin(), diff.end(), "[Line Format] Length: 60 -> 58"), diff.end());
  EXPECT_NE(std::find(diff.begin(), diff.end(), "[Single Supplement2] Frequency Column: 48 -> 46"), diff.end());
  EXPECT_EQ("3", std::string(scratch.FindFirstSection("Description", "Other supplements")->GetString("Length", "")));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// ------------------------------------------------------------------------------------- the type page

TEST_F(SuppWizardTest, TypePageRefusesEstimatesThatAreQuestionsOrListChoices) {
  StartAdd();
  SelectKind(opSuppKind::Single);
  // No supplement is chosen yet.
  Expect("Error: Single Supplement Not Specified", "Please select a supplement variable.");
  EXPECT_FALSE(wizard.pbNextClick());
  // Vitamin C already has Is Question=true.
  Choose("Vitamin C");
  Expect("Error: Frequency Question for this Supplement Exists",
         "Only one frequency question is allowed for each supplement.  The supplement you selected already has a "
         "frequency question defined.");
  EXPECT_FALSE(wizard.pbNextClick());
  // Zinc has no "Is Question": an estimate without a question, but a choice of the list.
  Choose("Zinc");
  Expect("Error: Question for this Supplement Exists",
         "Each supplement can only be used once.  This supplement is being used in a question that asks the "
         "respondent to choose from a list of supplements.  The supplement you selected is being used in the "
         "variable:  Other supplements.");
  EXPECT_FALSE(wizard.pbNextClick());
  // Every refusal keeps page 1 and leaves the scratch copy unchanged.
  EXPECT_EQ(1, p().pageNumber);
  EXPECT_EQ(Lines{}, Diff());

  Choose("Iron");
  ASSERT_TRUE(wizard.pbNextClick());
  // After Back, the same estimate passes Next without being reloaded.
  wizard.pbBackClick();
  // The estimate already loaded passes again, and stays loaded.
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_EQ("Iron", p().description.text);
  EXPECT_EQ(nullptr, scratch.FindFirstSection("Description", "Iron"));
}

TEST_F(SuppWizardTest, AnotherEstimateOrKindAfterBackPutsTheLoadedEstimateBack) {
  ASSERT_TRUE(StartSingle("Iron"));
  Describe("Iron");
  Frequency(40, 2);
  p().amountColumn.text = "42";
  ASSERT_TRUE(wizard.pbNextClick());
  // Three Backs lead from the amounts page through the frequency and description pages to page 1.
  wizard.pbBackClick();
  wizard.pbBackClick();
  wizard.pbBackClick();
  ASSERT_EQ(1, p().pageNumber);

  // Calcium: Iron goes back where it was, the columns claimed for it are Empty Field space again.
  Choose("Calcium");
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_EQ("Calcium", p().description.text);
  EXPECT_EQ("", p().freqColumn.text);
  // GetName carries the section's brackets, as "[New Section]" below shows, and substr(1, 18)
  // takes the name between them.
  EXPECT_EQ("Single Supplement4", std::string(wizard.Working().GetName()).substr(1, 18));
  // Iron's columns 40-42 are free again, beside the Empty Field they came from.
  const Lines released{"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Empty Field2] Length: 25 -> 21",
                       "added [Empty Field4]"};
  Lines calcium = released;
  // Calcium is now out of the scratch copy.
  calcium.insert(calcium.begin(), "[Questionnaire] Number of Single Supplements: 4 -> 3");
  calcium.push_back("removed [Single Supplement4]");
  EXPECT_EQ(calcium, Diff());

  // Another kind: Calcium goes back too and the question starts afresh.
  wizard.pbBackClick();
  // A multivitamin needs no estimate, so the loaded Calcium is returned.
  SelectKind(opSuppKind::Multi);
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_EQ("", p().description.text);
  EXPECT_EQ("[New Section]", std::string(wizard.Working().GetName()));
  // Only the freed columns remain as changes.
  EXPECT_EQ(released, Diff());
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// ------------------------------------------------------------------------------- description page

TEST_F(SuppWizardTest, DescriptionPageRefusals) {
  StartAdd();
  ASSERT_TRUE(wizard.pbNextClick());
  // Names are trimmed and compared without regard to case with questions and estimates alike, so
  // "iron" is refused. An Empty Field name is reserved. A checked skip box needs a column.
  struct Case {
    const char* name;
    bool skip;
    const char* skipColumn;
    const char* caption;
    const char* text;
  } cases[] = {
      {"  ", false, "", "Error", "Please enter a descriptive name for this supplement question."},
      {" centrum ", false, "", "Error:  question name must be unique",
       "A question of that name already exists.  Please enter a unique name."},
      {"iron", false, "", "Error:  question name must be unique",
       "A question of that name already exists.  Please enter a unique name."},
      {"empty field 3", false, "", "Error",
       "\"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for this field."},
      {"Prenatal", true, "", "Error:  Skip Column Not Specified",
       "Please specify the column of the skip pattern question."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p().description.text = c.name;
    p().skip = c.skip;
    // The click keeps the column field in step with the box before the column is typed.
    wizard.cbSkipQuestClick();
    p().skipColumn.text = c.skipColumn;
    Expect(c.caption, c.text);
    EXPECT_FALSE(wizard.pbNextClick());
    // Each refusal keeps page 2.
    EXPECT_EQ(2, p().pageNumber);
  }
  // No refusal changed the scratch copy.
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(SuppWizardTest, UncheckingTheSkipBoxOffersTheOldSkipColumn) {
  StartEdit("Centrum", true);
  p().skip = false;
  // Unchecking the box clears and disables the skip column, so Next must deal with the old column
  // 10.
  wizard.cbSkipQuestClick();
  EXPECT_FALSE(p().skipColumn.enabled);
  EXPECT_EQ("", p().skipColumn.text);
  ExpectRelease("10", orvAnswer::Cancel);
  // Cancel on the release question keeps page 2.
  EXPECT_FALSE(wizard.pbNextClick());
  EXPECT_EQ(2, p().pageNumber);
  ZdIniFile before;
  // The snapshot is taken after the Cancel, so the Diff below shows only what No changed.
  CopyIniSections(&scratch, &before);
  ExpectRelease("10", orvAnswer::No);
  ASSERT_TRUE(wizard.pbNextClick());
  // The Yes/No Column key is removed, and column 10 joins Empty Field1 (5-9), which grows to
  // length 6.
  EXPECT_LT(wizard.Working().FindKey("Yes/No Column"), 0);
  EXPECT_EQ((Lines{"[Empty Field1] Length: 5 -> 6"}), DiffSections(before, scratch));
}

TEST_F(SuppWizardTest, AMovedSkipColumnGivesTheOldOneToAnEmptyField) {
  StartEdit("Centrum", true);
  ZdIniFile before;
  CopyIniSections(&scratch, &before);
  // Moving the skip question from 10 to 9 takes 9 off the end of Empty Field1 and frees 10.
  p().skipColumn.text = "9";
  // A moved column brings a warning, not the three-way release question.
  Expect("Warning", "Column 10 is no longer being used.  This column will be assigned to an Empty Field.");
  ASSERT_TRUE(wizard.pbNextClick());
  EXPECT_FALSE(p().skipColumn.enabled);
  EXPECT_EQ("9", std::string(wizard.Working().GetString("Yes/No Column", "")));
  // Empty Field1 shrinks to 5-8 and column 10 becomes Empty Field4 of length 1.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Empty Field1] Length: 5 -> 4",
                   "added [Empty Field4]"}),
            DiffSections(before, scratch));
  EXPECT_EQ((Lines{"Description=Empty Field4", "Start Column=10", "Length=1"}), SectionLines(scratch, "Empty Field4"));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// --------------------------------------------------------------------------------- frequency page

TEST_F(SuppWizardTest, FrequencyPageRefusals) {
  ASSERT_TRUE(StartSingle("Iron"));
  Describe("Iron", 30);
  // Worked cases: frequency 29 of length 2 covers 29-30 and so overlaps skip 30, and 18 lies
  // before the skip. Format -1 selects nothing. Daily amount 41 is the second frequency column of
  // 40-41. Amount 30 is the skip column and 25 lies before it. Frequency 49 is Vitamin C's second
  // frequency column, 48-49.
  struct Case {
    const char* freq;
    const char* length;
    int format;
    const char* amount;
    const char* caption;
    const char* text;
  } cases[] = {
      {"", "2", 0, "42", "Error:  Frequency Column Not Specified", "Please specify the frequency column for this question."},
      {"40", "", 0, "42", "Error:  Field Length", "Please specify the length of the frequency field for this question."},
      {"29", "2", 0, "42", "Error in Data Columns",
       "The frequency question uses a column that you specified for the skip pattern question on the previous "
       "screen.  Please correct the frequency column."},
      {"18", "1", 0, "42", "Error in Data Columns",
       "Frequency column is less than the skip pattern column specified on the previous screen.  The skip pattern "
       "question must appear before the frequency question on the questionnaire.  Please correct the frequency "
       "column."},
      {"40", "2", -1, "42", "Error", "Please select the frequency format."},
      {"40", "2", 0, "", "Error:  Daily Amount Column Not Specified",
       "Please specify the daily amount column for this question."},
      {"40", "2", 0, "40", "Error", "The daily amount column cannot be the same as the frequency column."},
      {"40", "2", 0, "41", "Error", "The daily amount column cannot be the same as the 2nd frequency column."},
      {"40", "2", 0, "30", "Error in Data Columns",
       "The daily amount column that you specified is the same as the skip pattern question on the previous "
       "screen.  Please correct the daily amount column."},
      {"40", "2", 0, "25", "Error in Data Columns",
       "The daily amount column is less than the skip pattern column specified on the previous screen.  The skip "
       "pattern question must appear before the daily amount question on the questionnaire.  Please correct the "
       "daily amount column."},
      {"49", "1", 0, "52", "ERROR:  The column you specified is not available",
       "Column 49 is designated as the 2nd frequency column in another variable.If you simply specified the wrong "
       "column for frequency, click OK and correct it.\n\nOtherwise, click OK and then cancel to get back to the "
       "main screen and make the appropriate changes to other variables using this column.\n"},
  };
  // Taken after page 2 passed, so every refusal must leave the scratch copy as it was.
  const Lines before = Diff();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.freq) + "/" + c.amount);
    p().freqColumn.text = c.freq;
    p().freqLength.text = c.length;
    p().freqFormat = c.format;
    p().amountColumn.text = c.amount;
    Expect(c.caption, c.text);
    EXPECT_FALSE(wizard.pbNextClick());
    EXPECT_EQ(3, p().pageNumber);
  }
  EXPECT_EQ(before, Diff());
}

TEST_F(SuppWizardTest, AFrequencyBeforeTheSkipColumnKeepsThePage) {
  StartAdd();
  ASSERT_TRUE(wizard.pbNextClick());
  // The skip question is in 30, after the frequency column typed below.
  Describe("Prenatal", 30);
  Frequency(28, 1);
  Expect("Error in Data Columns",
         "Frequency column is less than the skip pattern column specified on the previous screen.  The skip pattern "
         "question must appear before the frequency question on the questionnaire.  Please correct the frequency "
         "column.");
  EXPECT_FALSE(wizard.pbNextClick());
  EXPECT_EQ(3, p().pageNumber);
}

TEST_F(SuppWizardTest, SecondFrequencyColumnCheckOnlyWithoutAStoredFrequency) {
  // Editing Vitamin C, whose frequency is stored at 48-49: a daily amount in 49 is not refused by that check,
  // the column map refuses it as the question's own second frequency column.
  StartEdit("Vitamin C", false);
  // Vitamin C's stored frequency sits in 48-49.
  ASSERT_TRUE(wizard.pbNextClick());
  p().amountColumn.text = "49";
  Expect("ERROR:  The column you specified is not available",
         "Column 49 is currently specified as the 2nd column used to code frequency.  You can not use this column.  "
         "If you simply specified the wrong column for daily amount column, click OK and correct it.\n\n"
         "Otherwise, click OK and then cancel to get back to the main screen.  Insert columns to adjust variable "
         "locations and then re-define this variable.\n");
  EXPECT_FALSE(wizard.pbNextClick());
}

TEST_F(SuppWizardTest, MultivitaminContentRefusals) {
  StartAdd();
  ASSERT_TRUE(wizard.pbNextClick());
  // Skip question in 22 and frequency in 23-24, the columns the content cases collide with.
  Describe("Prenatal", 22);
  Frequency(23, 2);
  p().type = true;
  wizard.cbTypeClick();
  // Worked cases: 23 and 24 are the two frequency columns, 22 is the skip column and 21 lies
  // before it. A blank question, or zero or no answers, is refused before any column is checked.
  struct Case {
    const char* question;
    const char* answers;
    const char* column;
    const char* caption;
    const char* text;
  } cases[] = {
      {" ", "2", "26", "Error", "Please specify the content description for this question."},
      {"iron", "", "26", "Error", "Please specify the number of possible content answers for this question."},
      {"iron", "0", "26", "Error", "Please specify the number of possible content answers for this question."},
      {"iron", "2", "", "Error:  Content Column Not Specified", "Please specify the content column for this question."},
      {"iron", "2", "23", "Error", "The content column cannot be the same as the frequency column."},
      {"iron", "2", "24", "Error", "The content column cannot be the same as the 2nd frequency column."},
      {"iron", "2", "22", "Error in Data Columns",
       "The content column that you specified is the same as the skip pattern question on the previous screen.  "
       "Please correct the daily amount column."},
      {"iron", "2", "21", "Error in Data Columns",
       "The content column is less than the skip pattern column specified on the previous screen.  The skip pattern "
       "question must appear before the content question on the questionnaire.  Please correct the content column."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    p().typeQuestion.text = c.question;
    p().numTypeAnswers.text = c.answers;
    // The answer count is applied before the column is typed.
    wizard.ebNumTypeAnswersChange();
    p().typeColumn.text = c.column;
    Expect(c.caption, c.text);
    EXPECT_FALSE(wizard.pbNextClick());
  }
}

// Claims of a new single supplement question (Iron) on the frequency page, with the person's answers.
TEST_F(SuppWizardTest, FrequencyAndDailyAmountClaims) {
  struct Case {
    const char* name;
    int freq, length, amount;
    std::vector<opInsertChoice> prompts;
    std::vector<orvExpectedMessage> boxes;
    bool passes;
    Lines changed;  // what the claim changed in the scratch copy
  };
  // The box shown when the typed frequency column is already another variable's frequency column.
  const std::string shareFrequency =
      "The frequency column that you have specified is being used by other variable(s).  Plese verify your entries.\n\n"
      "Do you want the variables to share column positions?  (If not, specify no and correct the error in this new "
      "variable or in the existing variables.)\n\n";
  const std::string shareAmount = Replaced(shareFrequency, "frequency column", "daily amount column");
  // Iron is out, so Vitamin C is Single Supplement1. 48-49 and 50 are its frequency and amount:
  // Share changes nothing, and Insert adds three columns at 48, moving its frequency to 51, its
  // amount to 53 and Empty Field3 to 54. 47 is its yes/no column, which cannot be shared. Claiming
  // 52 from Empty Field3 (51-60) leaves that field at 51 with length 1 and makes Empty Field4 at
  // 53-60.
  const Case cases[] = {
      {"all free: one claim", 40, 2, 42, {}, {}, true,
       {"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Empty Field2] Length: 25 -> 18", "added [Empty Field4]"}},
      {"shared and adjacent: Share", 48, 2, 50, {opInsertChoice::Share}, {}, true, {}},
      {"shared and adjacent: Insert", 48, 2, 50, {opInsertChoice::Insert}, {}, true,
       {"[Line Format] Length: 60 -> 63", "[Single Supplement1] Frequency Column: 48 -> 51",
        "[Single Supplement1] Size Column: 50 -> 53", "[Empty Field3] Start Column: 51 -> 54"}},
      {"shared and adjacent: Cancel", 48, 2, 50, {opInsertChoice::Cancel}, {}, false, {}},
      {"frequency free, daily amount shared through the map's prompt", 40, 2, 50, {opInsertChoice::Share}, {}, true,
       {"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Empty Field2] Length: 25 -> 18", "added [Empty Field4]"}},
      {"frequency used as frequency: shared, then the daily amount claimed", 48, 2, 52, {},
       {{"Warning:  Column is being used, should it be shared?", shareFrequency, orvButtons::YesNo, orvAnswer::Yes}},
       true, {"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Empty Field3] Length: 10 -> 1", "added [Empty Field4]"}},
      {"frequency used otherwise: not contiguous", 47, 1, 52, {},
       {{"Columns are not available",
         "The columns specified are not contiguous.  You must create space for the new fields used for this "
         "supplement.  Cancel from the Supplement Question Wizard and use INSERT COLUMNS on the main dictionary screen",
         orvButtons::OK, orvAnswer::OK}},
       false, {}},
      {"daily amount used as a daily amount: shared, then the frequency claimed", 52, 1, 50, {},
       {{"Warning:  Column is being used, should it be shared?", shareAmount, orvButtons::YesNo, orvAnswer::Yes}},
       true, {"[Questionnaire] Number of Empty Fields: 3 -> 4", "[Empty Field3] Length: 10 -> 1", "added [Empty Field4]"}},
      {"daily amount used otherwise", 52, 1, 47, {},
       {{"Column is not available",
         "You must create space for the new field used for daily amount.  Cancel from the Supplement Question Wizard "
         "and use INSERT COLUMNS on the main dictionary screen",
         orvButtons::OK, orvAnswer::OK}},
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAdd();
    SelectKind(opSuppKind::Single);
    Choose("Iron");
    ASSERT_TRUE(wizard.pbNextClick());
    Describe("Iron");
    ZdIniFile before;
    // The snapshot is taken after the description page, so only the frequency page's claims show.
    CopyIniSections(&scratch, &before);
    Frequency(c.freq, c.length);
    p().amountColumn.text = std::to_string(c.amount);
    // The Insert/Share answers this case's prompt will give.
    prompt.choices.assign(c.prompts.begin(), c.prompts.end());
    for (const orvExpectedMessage& box : c.boxes)
      Expect(box.caption.c_str(), box.text, box.buttons, box.answer);
    EXPECT_EQ(c.passes, wizard.pbNextClick());
    // Vitamin C stands at Single Supplement1 while Iron is out of the scratch copy.
    EXPECT_EQ(c.changed, DiffSections(before, scratch));
    // Each scripted answer was asked for exactly once, and the record is cleared for the next
    // case.
    EXPECT_EQ(c.prompts.size(), prompt.asked.size());
    prompt.asked.clear();
    if (c.passes) {
      // After an Insert the typed frequency column itself stays as it was entered.
      EXPECT_EQ(std::to_string(c.freq), p().freqColumn.text);
      EXPECT_EQ(Lines{}, InvariantViolations(scratch));
    }
    // Each case's boxes are checked before the next case queues its own.
    EXPECT_TRUE(services.VerifyExpectedShown());
  }
}

TEST_F(SuppWizardTest, OneClaimOfThreeColumnsNamesBothQuestions) {
  // Columns 39-42 belong to another variable's field: the claim of 40-42 is one claim, and its refusal names
  // the frequency and daily amount questions.
  StartAdd(Replaced(Replaced(kStudy, "Number of Empty Fields=3", "Number of Empty Fields=4\nNumber of Other Questions=1"),
                    "[Empty Field2]\nDescription=Empty Field2\nStart Column=22\nLength=25\n",
                    "[Empty Field2]\nDescription=Empty Field2\nStart Column=22\nLength=17\n"
                    "[Other Question1]\nDescription=Clinic\nStart Column=39\nLength=4\n"
                    "[Empty Field4]\nDescription=Empty Field4\nStart Column=43\nLength=4\n"));
  SelectKind(opSuppKind::Single);
  Choose("Iron");
  ASSERT_TRUE(wizard.pbNextClick());
  Describe("Iron");
  Frequency(40, 2);
  p().amountColumn.text = "42";
  // Column 40 lies inside Clinic's 39-42, so the refusal names Clinic and both questions.
  Expect("ERROR:  The column you specified is not available",
         "Column 40 is one column of a multi-column field in:  Clinic\n\nIf you simply specified the wrong column for "
         "frequency and daily amount questions, click OK and correct it.\n\nOtherwise, click OK and then cancel to "
         "get back to the main screen.  Insert columns to adjust variable locations and then re-define this "
         "variable.\n");
  EXPECT_FALSE(wizard.pbNextClick());
}

// Plain asks its frequency in 40, which it shares with Shared's two frequency columns 40-41; Shared asks its
// content in 42.
std::string SharedFrequencyStudy() {
  // Empty Field2 shrinks to 22-39 and Empty Field4 holds 43-46, leaving 40-42 to Plain and Shared.
  return Replaced(Replaced(Replaced(kStudy, "Number of MultiVitamins=2", "Number of MultiVitamins=4"),
                           "[Empty Field2]\nDescription=Empty Field2\nStart Column=22\nLength=25\n",
                           "[Empty Field2]\nDescription=Empty Field2\nStart Column=22\nLength=18\n"
                           "[Empty Field4]\nDescription=Empty Field4\nStart Column=43\nLength=4\n"),
                  "Number of Empty Fields=3", "Number of Empty Fields=4") +
         "[MultiVitamin3]\nDescription=Plain\nSupplement ID=15\nIs Question=true\nFrequency Column=40\n"
         "Frequency Length=1\nFrequency Format=1\nSet1 Single Supp1=1\n"
         "[MultiVitamin4]\nDescription=Shared\nSupplement ID=16\nIs Question=true\nFrequency Column=40\n"
         "Frequency Length=2\nFrequency Format=1\nNum Type Questions=1\nType Question1=size\nType Column1=42\n"
         "Type Levels1=2\nType Default1=1\nSet1 Single Supp1=1\nSet2 Single Supp1=2\n";
}

TEST_F(SuppWizardTest, AGrowingFrequencyIsNeverInsertedInsideAnotherField) {
  // Plain grows to two frequency columns and a content question, the very columns Shared uses: Share is
  // granted, but Insert would go between Shared's two frequency columns and is refused.
  for (opInsertChoice choice : {opInsertChoice::Insert, opInsertChoice::Share}) {
    SCOPED_TRACE(choice == opInsertChoice::Insert ? "Insert" : "Share");
    StartEdit("Plain", true, SharedFrequencyStudy());
    ASSERT_TRUE(wizard.pbNextClick());
    // Two frequency columns, 40-41, and a content column, 42, are exactly the columns Shared uses.
    p().freqLength.text = "2";
    ContentQuestion("size", "42", "2");
    // One prompt answer is scripted. The Insert case also expects the refusal box.
    prompt.choices = {choice};
    if (choice == opInsertChoice::Insert)
      Expect("ERROR:  New columns can not be inserted in the middle of a field",
             "Column 41 is a column within a multi-column field in:  Shared\n\nYou can not insert new columns at this "
             "location.  If you simply specified the wrong location for the new colums, click OK and correct it.\n\n"
             "If Shared is not correctly defined, click OK and then cancel to get back to the main screen.  You may "
             "then edit that field.\n");
    // Share passes. Insert is refused because it would split Shared's 40-41.
    EXPECT_EQ(choice == opInsertChoice::Share, wizard.pbNextClick());
    ASSERT_EQ(1u, prompt.asked.size());
    // The prompt lists every use of the wanted columns with the variable that holds them.
    EXPECT_EQ("The frequency and content (type) columns are being used by 1 or more variables.  The variable you are "
              "currently defining may share that space or you may insert columns.\n\n"
              "It is being used as:\n\n   Frequency Column  (Shared)\n   Type  (Shared)\n\n",
              prompt.asked[0].message);
    prompt.asked.clear();
    EXPECT_EQ(Lines{}, InvariantViolations(scratch));
  }
}

TEST_F(SuppWizardTest, AnInsertForSharedColumnsMovesTheQuestionBeingDefined) {
  // A new multivitamin that shares Shared's columns 40-42 and, standing for a column it already holds,
  // a time period in 44: Insert moves the record from 40 on, the question's own column with it.
  StartAdd(Replaced(SharedFrequencyStudy(), "Frequency Column=40\nFrequency Length=1\nFrequency Format=1\nSet1",
                    "Frequency Column=30\nFrequency Length=1\nFrequency Format=1\nSet1"));
  ASSERT_TRUE(wizard.pbNextClick());
  Describe("Prenatal");
  // The duration key is set directly on the working section to stand for a column the question
  // holds already.
  wizard.Working().SetString("Duration Column", "44");
  Frequency(40, 2);
  ContentQuestion("size", "42", "2");
  prompt.choices = {opInsertChoice::Insert};
  ASSERT_TRUE(wizard.pbNextClick());
  // Three columns are inserted at 40, so the question's own 44 becomes 47 and Shared's frequency
  // 40 becomes 43. The frequency and content being defined stay at 40 and 42.
  EXPECT_EQ("47", std::string(wizard.Working().GetString("Duration Column", "")));
  EXPECT_EQ("43", std::string(scratch.FindFirstSection("Description", "Shared")->GetString("Frequency Column", "")));
  EXPECT_EQ("40", std::string(wizard.Working().GetString("Frequency Column", "")));
  EXPECT_EQ("42", std::string(wizard.Working().GetString("Type Column1", "")));
  ASSERT_EQ(1u, prompt.asked.size());
  prompt.asked.clear();
}

// ------------------------------------------------------------------------------------------ Finish

TEST_F(SuppWizardTest, FinishWithoutTheTimePeriodOffersItsColumn) {
  for (orvAnswer answer : {orvAnswer::Cancel, orvAnswer::No, orvAnswer::Yes}) {
    SCOPED_TRACE(static_cast<int>(answer));
    // One a day has a stored time period in column 15.
    StartEdit("One a day", true);
    ASSERT_TRUE(wizard.pbNextClick());
    ASSERT_TRUE(wizard.pbNextClick());
    ASSERT_TRUE(wizard.pbNextClick());
    ASSERT_EQ(opSuppFrame::Duration, p().frame);
    EXPECT_TRUE(p().durationMulti);
    EXPECT_FALSE(p().multiDurationCol.enabled);  // stored: it cannot be retyped
    EXPECT_EQ("15", p().multiDurationCol.text);
    // Clearing the box drops the time period, so Finish asks whether to free 15.
    p().durationMulti = false;
    wizard.cbDurationMultiClick();
    ExpectRelease("15", answer);
    // Cancel keeps the wizard on its page; Yes and No go on.
    EXPECT_EQ(answer != orvAnswer::Cancel, wizard.pbFinishClick());
    if (answer == orvAnswer::Cancel)
      continue;
    const ZdIniSection* section = scratch.FindFirstSection("Description", "One a day");
    ASSERT_NE(nullptr, section);
    // With Yes or No, both duration keys are removed.
    EXPECT_LT(section->FindKey("Duration Column"), 0);
    EXPECT_LT(section->FindKey("Duration Format"), 0);
    EXPECT_EQ(Lines{}, InvariantViolations(scratch));
    const Lines diff = Diff();
    // Only Yes deletes column 15 from the record and shortens the line to 59.
    EXPECT_EQ(answer == orvAnswer::Yes,
              std::find(diff.begin(), diff.end(), "[Line Format] Length: 60 -> 59") != diff.end());
  }
}

TEST_F(SuppWizardTest, TimePeriodRefusalsAndClaim) {
  ASSERT_TRUE(StartSingle("Iron"));
  // Skip in 30, frequency in 31-32 and daily amount in 33: the columns the time-period cases
  // collide with.
  Describe("Iron", 30);
  Frequency(31, 2);
  p().amountColumn.text = "33";
  ASSERT_TRUE(wizard.pbNextClick());
  p().durationSingle = true;
  // Checking the single time-period box enables its column and format.
  wizard.cbDurationSingleClick();
  EXPECT_TRUE(p().singleDurationCol.enabled);
  EXPECT_TRUE(p().singleDurationFormatEnabled);
  // Worked cases: 30 is the skip column and 29 lies before it. 32 is the second frequency column
  // and 33 the daily amount.
  struct Case {
    const char* column;
    const char* caption;
    const char* text;
  } cases[] = {
      {"", "Error:  Time Period Not Specified", "Please specify the time period column for this question."},
      {"30", "Error in Data Columns",
       "The time period question uses a column that you specified for the skip pattern question.  Please correct the "
       "time period column or correct the skip column."},
      {"29", "Error in Data Columns",
       "Time period column is less than the skip pattern column specified above.  The skip pattern question must "
       "appear before the time period question on the questionnaire.  Please correct the time period column."},
      {"32", "Error in Data Columns",
       "The time period question uses a column that you specified for the frequency question on the previous screen.  "
       "Please correct the time period column."},
      {"33", "Error in Data Columns",
       "The time period question uses a column that you specified for the daily amount question.  Please correct the "
       "time period column or correct the daily amount column."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    p().singleDurationCol.text = c.column;
    Expect(c.caption, c.text);
    EXPECT_FALSE(wizard.pbFinishClick());
  }
  // Amounts the analysis would refuse stop Finish.
  p().singleDurationCol.text = "34";
  // Both values fail opValidAmount, so Finish shows the grid refusal.
  for (const char* bad : {"-1", "2.5x"}) {
    p().amounts[0] = bad;
    Expect("Error", kValidAmounts);
    EXPECT_FALSE(wizard.pbFinishClick());
  }
  // An empty amount is accepted and filed as 0, the Size0=0 below.
  p().amounts[0] = "";
  ASSERT_TRUE(wizard.pbFinishClick());
  const ZdIniSection* iron = scratch.FindFirstSection("Description", "Iron");
  // The time period is filed in the free column 34.
  EXPECT_EQ("34", std::string(iron->GetString("Duration Column", "")));
  EXPECT_EQ("1", std::string(iron->GetString("Duration Format", "")));
  EXPECT_EQ("0", std::string(iron->GetString("Size0", "")));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

TEST_F(SuppWizardTest, AnInsertionAtFinishMovesTheFrequencyColumnsWithTheQuestion) {
  // The time-period column is Centrum's skip column: inserting there moves everything from 10 on, the new
  // question's frequency and daily amount included.
  ASSERT_TRUE(StartSingle("Iron"));
  Describe("Iron");
  Frequency(40, 1);
  p().amountColumn.text = "41";
  ASSERT_TRUE(wizard.pbNextClick());
  p().durationSingle = true;
  wizard.cbDurationSingleClick();
  p().singleDurationCol.text = "10";
  // Column 10 is Centrum's skip column. OK inserts one column there and moves everything from 10
  // on.
  Expect("Insert 1 column and adjust all variable locations?",
         "Column 10 is being used by another variable.\n\nIt is being used as:\n\n   Skip Column  (Centrum)\n\n"
         "Click OK to insert 1 column at this position.  Shift locations of data currently in columns 10 and beyond.",
         orvButtons::OKCancel, orvAnswer::OK);
  ASSERT_TRUE(wizard.pbFinishClick());
  const ZdIniSection* iron = scratch.FindFirstSection("Description", "Iron");
  // Iron's frequency moves from 40 to 41 and its amount from 41 to 42, while the new time period
  // keeps 10.
  EXPECT_EQ("41", std::string(iron->GetString("Frequency Column", "")));
  EXPECT_EQ("42", std::string(iron->GetString("Size Column", "")));
  EXPECT_EQ("10", std::string(iron->GetString("Duration Column", "")));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// --------------------------------------------------------------------------------------------- grids

TEST_F(SuppWizardTest, ContentGridFollowsTheNumberOfAnswers) {
  StartEdit("Centrum", true);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_EQ(2u, p().content.size());
  // Growing to three answers keeps both stored definitions and adds a row of zeros.
  p().numTypeAnswers.text = "3";
  wizard.ebNumTypeAnswersChange();
  ASSERT_EQ(3u, p().content.size());
  EXPECT_EQ((Lines{"10", "60", "0", "100"}), p().content[0]);
  EXPECT_EQ((Lines{"18", "60", "15", "200"}), p().content[1]);
  EXPECT_EQ((Lines{"0", "0", "0", "0"}), p().content[2]);
  EXPECT_EQ((Lines{"Definition 1", "Definition 2", "Definition 3"}), p().contentHeaders);
  EXPECT_EQ(3, p().typeDefaultMax);
  EXPECT_TRUE(p().typeDefaultEnabled);
  // The text ends with the content question's own wording.
  EXPECT_EQ("Specify the amount of each supplement in each multi-vitamin definition.  There is one definition for "
            "each response to the content question for minerals",
            p().contentText);
  // No answers: one definition, the default fixed at 1.
  p().numTypeAnswers.text = "0";
  wizard.ebNumTypeAnswersChange();
  EXPECT_EQ(1u, p().content.size());
  EXPECT_EQ(1, p().typeDefault);
  EXPECT_EQ(1, p().typeDefaultMax);
  EXPECT_FALSE(p().typeDefaultEnabled);
}

TEST_F(SuppWizardTest, AmountGridRowsAndCodes) {
  // Each tuple gives the Start Code ("" removes the key), the number of responses typed, and the
  // codes expected. An empty count or "0" still gives one code, and a missing Start Code counts
  // from 0.
  for (const auto& [startCode, responses, codes] :
       std::vector<std::tuple<std::string, std::string, Lines>>{{"A", "3", {"A", "B", "C"}}, {"1", "", {"1"}},
                                                                 {"0", "0", {"0"}}, {"", "2", {"0", "1"}}}) {
    SCOPED_TRACE(startCode + "/" + responses);
    // Replacing "Start Code=1" with an empty text removes the key altogether.
    StartAdd(Replaced(kStudy, "Start Code=1", startCode.empty() ? "" : "Start Code=" + startCode));
    SelectKind(opSuppKind::Single);
    Choose("Iron");
    ASSERT_TRUE(wizard.pbNextClick());
    Describe("Iron");
    Frequency(40, 1);
    p().amountColumn.text = "41";
    p().numAmount.text = responses;
    ASSERT_TRUE(wizard.pbNextClick());
    EXPECT_EQ(codes, p().codes);
    EXPECT_EQ(codes.size(), p().amounts.size());
  }
}

TEST_F(SuppWizardTest, ContentPageNeedsADefaultDefinitionAndValidAmounts) {
  StartEdit("Centrum", true);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbNextClick());
  // Definitions are numbered from 1, so 0 chooses none.
  p().typeDefault = 0;
  Expect("Error", "Please choose a default definition.");
  EXPECT_FALSE(wizard.pbNextClick());
  p().typeDefault = 1;
  for (const char* bad : {"-2", "1.2.3", "abc"}) {
    // The bad value goes in the second definition, third estimate.
    p().content[1][2] = bad;
    Expect("Error", kValidAmounts);
    EXPECT_FALSE(wizard.pbNextClick());
    // Page 4 is the content page, which each refusal keeps.
    EXPECT_EQ(4, p().pageNumber);
  }
  // An empty cell passes, since it is written as 0.
  p().content[1][2] = "";
  EXPECT_TRUE(wizard.pbNextClick());
}

// ------------------------------------------------------------------------------- Cancel, errors

TEST_F(SuppWizardTest, CancelAsksAndNoKeepsEverything) {
  StartEdit("Centrum", true);
  ASSERT_TRUE(wizard.pbNextClick());
  // Clears the boxes shown so far, so the count below covers only the two Cancel boxes.
  services.messages.clear();
  const std::string text =
      "Do you want to cancel all changes made to this variable and any change to the list of supplement variables?";
  Expect("Confirm", text, orvButtons::YesNo, orvAnswer::No);
  // No returns false and stays on page 3.
  EXPECT_FALSE(wizard.pbCancelClick());
  EXPECT_EQ(3, p().pageNumber);
  Expect("Confirm", text, orvButtons::YesNo, orvAnswer::Yes);
  EXPECT_TRUE(wizard.pbCancelClick());
  // Return keeps what was entered.
  ASSERT_EQ(2u, services.messages.size());
  // Both boxes default to No.
  for (const orvShownMessage& box : services.messages) EXPECT_EQ(orvAnswer::No, box.defaultButton);
}

TEST_F(SuppWizardTest, DictionaryFaultsStopTheWizard) {
  // A counter that promises an estimate the dictionary lacks.
  TestDictionary missing(Replaced(kStudy, "Number of Single Supplements=4", "Number of Single Supplements=5"));
  // The count promises five single supplements but only four sections exist.
  CopyIniSections(missing.get(), &scratch);
  EXPECT_EQ("Missing Single Supplement Section in QDD File.", ErrorOf([&] { wizard.AddSection(&scratch); }));

  // A list choice naming an ID written otherwise: IDs are compared as text.
  TestDictionary padded(Replaced(kStudy, "Supplement ID=7\n", "Supplement ID=007\n"));
  CopyIniSections(padded.get(), &scratch);
  ZdIniSection list(*scratch.FindFirstSection("Description", "Other supplements"));
  DeleteSection("Other supplements", &scratch, false);
  // Choice1=7 no longer equals the text "007", so no estimate carries the ID and EditSection
  // raises.
  EXPECT_EQ("Supplement ID key missing from QDD file.", ErrorOf([&] { wizard.EditSection(&list, &scratch); }));

  TSupplementWizard fresh;
  // A fresh wizard refuses a null scratch copy.
  EXPECT_EQ("Error calling AddSection", ErrorOf([&] { fresh.AddSection(nullptr); }));
  // 6 is outside the frames SetFrame accepts.
  EXPECT_EQ("Invalid call to SetFrame(short)", ErrorOf([&] { fresh.SetFrame(6); }));
}

TEST_F(SuppWizardTest, ErrorsOfNextAreShownAndTheWizardStays) {
  StartAdd();
  SelectKind(opSuppKind::Single);
  Choose("Iron");
  // The estimate vanished from the scratch copy behind the wizard's back.
  DeleteSection("Iron", &scratch, true);
  // With onFailure cleared, the error box is shown and recorded instead of failing the test.
  services.onFailure = nullptr;
  EXPECT_FALSE(wizard.pbNextClick());
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Error in LoadSingle - supplement section not available.", services.messages[0].caption);
  // The box's text names the handler that caught the error.
  EXPECT_NE(std::string::npos, services.messages[0].text.find("pbNextClick() of TformSupplement"));
  // The error keeps the wizard on page 1.
  EXPECT_EQ(1, p().pageNumber);
}

// ------------------------------------------------------------------------ the choices page of a list

TEST_F(SuppWizardTest, ChoicesPageShowsMovesAndSetsChoices) {
  StartEdit("Other supplements", true);
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_EQ(opSuppFrame::Choices, p().frame);
  EXPECT_EQ(0, p().choice);
  // A choice counted for an estimate shows that estimate's details: Zinc has no Default Freq, so
  // "0.0", and its unit and Default Size.
  EXPECT_EQ("Zinc", p().choiceName);
  EXPECT_EQ("Single Supplement", p().choiceType);
  EXPECT_EQ("0.0", p().choiceFreq);
  EXPECT_EQ("mg", p().choiceUnit);
  EXPECT_EQ("15", p().choiceAmount);
  EXPECT_TRUE(p().choiceUnitShown);
  EXPECT_FALSE(p().multiAmountsVisible);

  // Fish oil (not analysed) up over Zinc: its text goes with it.
  p().choice = 1;
  wizard.listChoicesClick();
  EXPECT_EQ("This item is not used in the analysis.", p().choiceType);
  // Moving up swaps Choice and Text keys along with the names. Fish oil becomes Choice1=0 with its
  // text, and Zinc becomes Choice2=7 with no Text2.
  wizard.pbUpChoiceClick();
  EXPECT_EQ(0, p().choice);
  EXPECT_EQ((Lines{"Fish oil", "Zinc", "Garlic", "Ginseng", "Echinacea"}), p().choices);
  EXPECT_EQ("0", std::string(wizard.Working().GetString("Choice1", "")));
  EXPECT_EQ("Fish oil", std::string(wizard.Working().GetString("Text1", "")));
  EXPECT_EQ("7", std::string(wizard.Working().GetString("Choice2", "")));
  EXPECT_LT(wizard.Working().FindKey("Text2"), 0);
  wizard.pbUpChoiceClick();  // the first stays first
  EXPECT_EQ(0, p().choice);
  p().choice = 4;
  wizard.pbDownChoiceClick();  // the last stays last
  EXPECT_EQ(4, p().choice);

  // -1 is no selection.
  p().choice = -1;
  Expect("Error: No Selection", "Please select a supplement to edit.");
  EXPECT_FALSE(wizard.CheckChoiceSelected());

  // Set Properties... on Garlic: the dialog's copy counts it for Iron; OK puts the copy in place.
  ZdIniFile copy;
  CopyIniSections(&scratch, &copy);
  // The dialog edits choice 3 (Garlic) of the working list in its own copy of the scratch copy.
  TListChoice choice(&wizard.Working(), &copy, 3);
  choice.option = opChoiceOption::Single;
  for (size_t i = 0; i < choice.singles.size(); ++i)
    if (choice.singles[i] == "Iron (mg)")
      choice.single = static_cast<int>(i);
  choice.singleFreq = "2.5";
  opRefusal refusal;
  ASSERT_TRUE(choice.CheckForm(refusal));
  choice.SaveChanges();
  // The copy replaces the scratch copy, and row 2, Garlic's 0-based row, stays selected and
  // refreshed.
  wizard.ChoicePropertiesSaved(copy, 2);
  EXPECT_EQ((Lines{"Fish oil", "Zinc", "Iron", "Ginseng", "Echinacea"}), p().choices);
  EXPECT_EQ(2, p().choice);
  EXPECT_EQ("Single Supplement", p().choiceType);
  EXPECT_EQ("2.5", p().choiceFreq);
  ASSERT_TRUE(wizard.pbFinishClick());
  const ZdIniSection* list = scratch.FindFirstSection("Description", "Other supplements");
  // Garlic's row now counts for Iron's ID 5 and loses its text. Iron's estimate takes Default Freq
  // 2.5.
  EXPECT_EQ("5", std::string(list->GetString("Choice3", "")));
  EXPECT_LT(list->FindKey("Text3"), 0);
  EXPECT_EQ("2.5", std::string(scratch.FindFirstSection("Description", "Iron")->GetString("Default Freq", "")));
}

// ------------------------------------------------------------------------------ the estimates dialog

TEST_F(SuppWizardTest, SupplementsDialogIsUndoneUnlessOk) {
  ASSERT_TRUE(StartSingle("Iron"));
  wizard.pbBackClick();
  // From page 1 the loaded estimate goes back first, so that the dialog lists it.
  std::unique_ptr<ZdIniFile> backup = wizard.BackUpForSupplements();
  EXPECT_NE(nullptr, scratch.FindFirstSection("Description", "Iron"));
  EXPECT_FALSE(wizard.HasLoadedEstimate());
  const int chosen = p().supplement;
  // Adds Folate to the scratch copy as the estimates dialog would.
  auto addFolate = [&] {
    TSupplementEstimate folate(&scratch, "");
    folate.name = "Folate";
    folate.unit = "mcg";
    opRefusal refusal;
    ASSERT_TRUE(folate.Save(refusal));
  };
  addFolate();
  // Closed without OK, the backup is restored: Folate is gone and the selection and list are as
  // before.
  wizard.SupplementsClosed(false, *backup, 1);
  EXPECT_EQ(nullptr, scratch.FindFirstSection("Description", "Folate"));
  EXPECT_EQ(chosen, p().supplement);
  EXPECT_EQ(4u, p().supplements.size());

  backup = wizard.BackUpForSupplements();
  addFolate();
  wizard.SupplementsClosed(true, *backup, 1);  // Folate, second by name
  // With OK, Folate is listed second by name and selected.
  EXPECT_EQ((Lines{"Calcium", "Folate", "Iron", "Vitamin C", "Zinc"}), p().supplements);
  EXPECT_EQ(1, p().supplement);
  // The content grid appends Folate as estimate 5, in section order.
  EXPECT_EQ((Lines{"Iron", "Vitamin C", "Zinc", "Calcium", "Folate"}), p().contentNames);
  EXPECT_EQ("", p().content[0][4]);  // a new estimate's amount starts empty, written 0
  EXPECT_EQ((Lines{"0", "0", "0", "0", "0"}), p().multiAmounts);
  ASSERT_TRUE(wizard.pbNextClick());
  // The selected Folate is loaded on Next.
  EXPECT_EQ("Folate", p().description.text);
}

// ------------------------------------------------------------------------------------- invariants

TEST_F(SuppWizardTest, EstimatesKeepTheirNumbersThroughEveryUse) {
  // Multivitamins address the estimates by number ("Set<i> Single Supp<j>"): whatever the wizard takes out
  // of the scratch copy comes back at the same number.
  auto numbers = [](ZdIniFile& qdd) {
    // Reads the Description of Single Supplement1..4 in number order.
    Lines names;
    for (int j = 1; j <= 4; ++j)
      names.push_back(qdd.GetSection(NumberedKey("Single Supplement", j))->GetString("Description", ""));
    return names;
  };
  const Lines order{"Iron", "Vitamin C", "Zinc", "Calcium"};

  ASSERT_TRUE(StartSingle("Iron"));
  Describe("Iron");
  Frequency(40, 1);
  p().amountColumn.text = "41";
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbFinishClick());
  EXPECT_EQ(order, numbers(scratch));

  // Renaming Vitamin C keeps it at number 2 with ID 6.
  StartEdit("Vitamin C", false);
  p().description.text = "Ascorbic acid";
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbNextClick());
  ASSERT_TRUE(wizard.pbFinishClick());
  EXPECT_EQ((Lines{"Iron", "Ascorbic acid", "Zinc", "Calcium"}), numbers(scratch));
  EXPECT_EQ("6", std::string(scratch.GetSection("Single Supplement2")->GetString("Supplement ID", "")));

  // Back to page 1 and another estimate: the first goes back to its own number.
  StartAdd();
  SelectKind(opSuppKind::Single);
  Choose("Zinc");
  Expect("Error: Question for this Supplement Exists",
         "Each supplement can only be used once.  This supplement is being used in a question that asks the "
         "respondent to choose from a list of supplements.  The supplement you selected is being used in the "
         "variable:  Other supplements.");
  // Zinc is refused, so nothing is loaded.
  EXPECT_FALSE(wizard.pbNextClick());
  Choose("Calcium");
  ASSERT_TRUE(wizard.pbNextClick());
  // Calcium and then Iron are each loaded and returned by Back, and choosing another kind returns
  // the last one.
  wizard.pbBackClick();
  Choose("Iron");
  ASSERT_TRUE(wizard.pbNextClick());
  wizard.pbBackClick();
  SelectKind(opSuppKind::List);
  ASSERT_TRUE(wizard.pbNextClick());
  // Every estimate stands at its own number again.
  EXPECT_EQ(order, numbers(scratch));
}

}  // namespace
