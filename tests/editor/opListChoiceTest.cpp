// How a choice of a supplement list counts, without the dialogs: the properties the choices page shows, the
// keys that move with a choice, and the list-choice dialog's loading, checks and keys written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opListChoice.h"
#include "opUtil.h"

namespace {

using Lines = std::vector<std::string>;

// Iron and Fish oil (no unit) may be chosen; Vitamin C has a question; Zinc counts for the Minerals list.
// The list edited here: Garlic (not analysed), Iron, and the multivitamin Generic.
const char kStudy[] =
    "[Questionnaire]\nNumber of Single Supplements=4\nNumber of MultiVitamins=2\nNumber of List Supplements=2\n"
    "Next Unique ID=30\n"
    "[Line Format]\nLength=40\n"
    "[Single Supplement1]\nDescription=Iron\nUnit=mg\nDefault Size=18\nSupplement ID=5\nIs Question=false\n"
    "Default Freq=3\n"
    "[Single Supplement2]\nDescription=Vitamin C\nUnit=mg\nDefault Size=250\nSupplement ID=6\nIs Question=true\n"
    "[Single Supplement3]\nDescription=Fish oil\nSupplement ID=7\nIs Question=false\n"
    "[Single Supplement4]\nDescription=Zinc\nUnit=mg\nDefault Size=15\nSupplement ID=8\nIs Question=false\n"
    "[MultiVitamin1]\nDescription=Centrum\nSupplement ID=9\nIs Question=true\nFrequency Column=20\n"
    "[MultiVitamin2]\nDescription=Generic\nSupplement ID=10\nIs Question=false\nDefault Freq=7\n"
    "Set1 Single Supp1=10\nSet1 Single Supp2=60\n"
    "[List Supplement1]\nDescription=Minerals\nSupplement ID=12\nIs Question=true\nStart Column=30\nLength=1\n"
    "Choice1=8\n"
    "[List Supplement2]\nDescription=Other supplements\nSupplement ID=11\nIs Question=true\nStart Column=31\n"
    "Length=4\nChoice1=0\nText1=Garlic\nChoice2=5\nChoice3=10\nChoice4=0\nText4=Unnamed\n";

// The wizard edits Other supplements: its section is out of the scratch copy, and the dialog gets a copy of
// that.
struct Edit {
  // The section is taken into list before DeleteSection removes it from scratch. copy is then made
  // from scratch, so Diff shows only what the dialog writes into copy.
  Edit() {
    CopyIniSections(study.get(), &scratch);
    list = *scratch.FindFirstSection("Description", "Other supplements");
    DeleteSection("Other supplements", &scratch, false);
    CopyIniSections(&scratch, &copy);
  }
  // n counts choices from 1; 0 or a null list is refused in the constructor.
  std::unique_ptr<TListChoice> Open(int16_t n) { return std::make_unique<TListChoice>(&list, &copy, n); }
  // Diff compares scratch with copy, so an empty result means the dialog changed no other section.
  Lines Diff() { return DiffSections(scratch, copy); }

  TestDictionary study{kStudy};
  ZdIniFile scratch;
  ZdIniFile copy;
  ZdIniSection list;
};

// The match is on the full label as shown, such as "Iron (mg)". A label not in singles leaves the
// selection at -1.
void Choose(TListChoice& choice, const char* item) {
  choice.single = -1;
  for (size_t i = 0; i < choice.singles.size(); ++i)
    if (choice.singles[i] == item)
      choice.single = static_cast<int>(i);
}

TEST(ListChoiceTest, PropertiesOfEachKindOfChoice) {
  Edit edit;
  // The index here counts choices from 0, so 0 is Choice1, Garlic, while Open counts from 1.
  TChoiceProperties garlic = opLoadChoiceProperties(edit.scratch, edit.list, 0, "Garlic");
  EXPECT_EQ("This item is not used in the analysis.", garlic.type);
  // A choice that is not analysed shows frequency 0.0 and hides the amounts. The amounts hold one
  // zero per single supplement in the study, four here.
  EXPECT_EQ("0.0", garlic.freq);
  EXPECT_TRUE(garlic.unitShown);
  EXPECT_FALSE(garlic.amountsShown);
  EXPECT_EQ((Lines{"0", "0", "0", "0"}), garlic.amounts);
  TChoiceProperties iron = opLoadChoiceProperties(edit.scratch, edit.list, 1, "Iron");
  EXPECT_EQ("Single Supplement", iron.type);
  // These come from Iron's own section: Default Freq 3, Unit mg and Default Size 18.
  EXPECT_EQ("3", iron.freq);
  EXPECT_EQ("mg", iron.unit);
  EXPECT_EQ("18", iron.amount);
  EXPECT_FALSE(iron.amountsShown);
  TChoiceProperties generic = opLoadChoiceProperties(edit.scratch, edit.list, 2, "Generic");
  EXPECT_EQ("Multi Vitamin", generic.type);
  EXPECT_EQ("7", generic.freq);
  EXPECT_FALSE(generic.unitShown);
  EXPECT_TRUE(generic.amountsShown);
  // Set1 Single Supp1 and 2 give 10 and 60. The third and fourth are absent and read as 0.
  EXPECT_EQ((Lines{"10", "60", "0", "0"}), generic.amounts);
  // "005" finds no section although ID 5 exists, so IDs are matched as text. The load throws the
  // message ErrorOf returns.
  edit.list.SetString("Choice2", "005");
  EXPECT_EQ("Supplement ID key missing from QDD file.",
            ErrorOf([&] { opLoadChoiceProperties(edit.scratch, edit.list, 1, "Iron"); }));
}

TEST(ListChoiceTest, AChoiceMovesWithItsKeys) {
  // Choice3=M has a Text key as Garlic's 0 does, which is why the second move treats both as not
  // analysed.
  ZdIniSection list("[List Supplement1]");
  for (const char* line : {"Length=3", "Choice1=0", "Text1=Garlic", "Choice2=5", "Choice3=M", "Text3=Echinacea"})
    list.AddLine(line);
  // Choice 2 (Iron) up over choice 1 (Garlic, not analysed): the text goes with Garlic.
  opChangeChoiceKey(list, 1, 0);
  EXPECT_STREQ("5", list.GetString("Choice1", ""));
  EXPECT_STREQ("0", list.GetString("Choice2", ""));
  EXPECT_STREQ("Garlic", list.GetString("Text2", ""));
  // Iron, now choice 1, has no text, so no Text1 remains.
  EXPECT_LT(list.FindKey("Text1"), 0);
  // Two choices not analysed swap their texts.
  opChangeChoiceKey(list, 1, 2);
  EXPECT_STREQ("M", list.GetString("Choice2", ""));
  EXPECT_STREQ("Echinacea", list.GetString("Text2", ""));
  EXPECT_STREQ("0", list.GetString("Choice3", ""));
  EXPECT_STREQ("Garlic", list.GetString("Text3", ""));
}

TEST(ListChoiceTest, TheDialogStartsFromTheChoice) {
  Edit edit;
  // Choice numbers start at 1, and the list must not be null.
  EXPECT_EQ("Error in parameters", ErrorOf([&] { TListChoice(&edit.list, &edit.copy, 0); }));
  EXPECT_EQ("Error in parameters", ErrorOf([&] { TListChoice(nullptr, &edit.copy, 1); }));

  auto garlic = edit.Open(1);
  EXPECT_EQ(opChoiceOption::None, garlic->option);
  // A choice that is not analysed loads its Text key into noName.
  EXPECT_EQ("Garlic", garlic->noName);
  // Neither Vitamin C (a question) nor Zinc (Minerals counts for it) may be chosen; Fish oil has no unit.
  EXPECT_EQ((Lines{"Fish oil", "Iron (mg)"}), garlic->singles);
  // The grid lists every single supplement in the study with its unit in parentheses when it has
  // one. Its amounts start at 0.0 for a choice that is not a multivitamin.
  EXPECT_EQ((Lines{"Iron (mg)", "Vitamin C (mg)", "Fish oil", "Zinc (mg)"}), garlic->gridNames);
  EXPECT_EQ((Lines{"0.0", "0.0", "0.0", "0.0"}), garlic->gridAmounts);
  // The text carries the chosen estimate's default size, 0 for Garlic; Iron at 342 reads 18 mg.
  EXPECT_EQ("If this item is selected in this or any list, amount used:  0", garlic->defaultSizeText);
  ASSERT_NE(nullptr, garlic->EstimateOf("Fish oil"));
  // EstimateOf finds only a full name, so the leading part "Fish" gives null.
  EXPECT_EQ(nullptr, garlic->EstimateOf("Fish"));

  auto iron = edit.Open(2);
  EXPECT_EQ(opChoiceOption::Single, iron->option);
  // single indexes singles, where position 1 is "Iron (mg)".
  EXPECT_EQ(1, iron->single);
  EXPECT_EQ("3", iron->singleFreq);
  EXPECT_EQ("If this item is selected in this or any list, amount used:  18 mg", iron->defaultSizeText);

  // A new Edit gives the multivitamin its own copy, since opening it takes Generic's section out
  // of that copy.
  Edit fresh;
  auto generic = fresh.Open(3);
  EXPECT_EQ(opChoiceOption::Multi, generic->option);
  EXPECT_EQ("Generic", generic->multiName);
  EXPECT_EQ("7", generic->multiFreq);
  EXPECT_EQ((Lines{"10", "60", "0", "0"}), generic->gridAmounts);
  // Taken out of the dialog's copy, to be written anew on OK.
  EXPECT_EQ(nullptr, fresh.copy.FindFirstSection("Description", "Generic"));

  // Choice4 is 0 with Text4=Unnamed, so it opens like Garlic.
  auto unnamed = fresh.Open(4);
  EXPECT_EQ(opChoiceOption::None, unnamed->option);
  EXPECT_EQ("Unnamed", unnamed->noName);
}

// Each block uses its own Edit, so one block's writes never reach the next.
TEST(ListChoiceTest, TheThreeOptionsWriteTheirKeys) {
  {
    Edit edit;
    auto choice = edit.Open(2);
    choice->option = opChoiceOption::None;
    choice->noName = "  Iron pills ";
    opRefusal refusal;
    ASSERT_TRUE(choice->CheckForm(refusal));
    // CheckForm trims the blanks around noName before SaveChanges writes it.
    EXPECT_EQ("Iron pills", choice->noName);
    choice->SaveChanges();
    // The Choice key goes and the Text key takes the name, with no change to any other section.
    EXPECT_LT(edit.list.FindKey("Choice2"), 0);
    EXPECT_STREQ("Iron pills", edit.list.GetString("Text2", ""));
    EXPECT_EQ(Lines{}, edit.Diff());
  }
  {
    Edit edit;
    auto choice = edit.Open(1);
    choice->option = opChoiceOption::Single;
    Choose(*choice, "Iron (mg)");
    // The single's frequency is written to its own section's Default Freq, the only change Diff
    // shows. Choice1 takes Iron's ID 5 and loses Text1.
    choice->singleFreq = "2.5";
    opRefusal refusal;
    ASSERT_TRUE(choice->CheckForm(refusal));
    choice->SaveChanges();
    EXPECT_STREQ("5", edit.list.GetString("Choice1", ""));
    EXPECT_LT(edit.list.FindKey("Text1"), 0);
    EXPECT_EQ((Lines{"[Single Supplement1] Default Freq: 3 -> 2.5"}), edit.Diff());
  }
  {
    // A multivitamin opened and saved unchanged is written anew at the end of its kind, with a new ID; the
    // count is as before (Generic was the last, so it keeps its number here).
    Edit edit;
    auto choice = edit.Open(3);
    opRefusal refusal;
    ASSERT_TRUE(choice->CheckForm(refusal));
    choice->SaveChanges();
    // The new ID is the Next Unique ID 30, which then becomes 31. The grid's 0 amounts count as
    // set, so Supp3 and Supp4 are added.
    EXPECT_STREQ("30", edit.list.GetString("Choice3", ""));
    EXPECT_EQ((Lines{"[Questionnaire] Next Unique ID: 30 -> 31", "[MultiVitamin2] Supplement ID: 10 -> 30",
                     "[MultiVitamin2] added Set1 Single Supp3=0", "[MultiVitamin2] added Set1 Single Supp4=0"}),
              edit.Diff());
    EXPECT_EQ((Lines{"Supplement ID=30", "Description=Generic", "Default Freq=7", "Is Question=false",
                     "Set1 Single Supp1=10", "Set1 Single Supp2=60", "Set1 Single Supp3=0", "Set1 Single Supp4=0"}),
              SectionLines(edit.copy, "MultiVitamin2"));
  }
  {
    // A new multivitamin: empty amounts are not written.
    Edit edit;
    // Choice 4 starts as not analysed and is turned into a new multivitamin.
    auto choice = edit.Open(4);
    choice->option = opChoiceOption::Multi;
    choice->multiName = "Prenatal";
    choice->multiFreq = "7";
    // The empty amounts are skipped while "0" is written, so only Supp1 and Supp3 appear.
    choice->gridAmounts = {"27", "", "0", ""};
    opRefusal refusal;
    ASSERT_TRUE(choice->CheckForm(refusal));
    choice->SaveChanges();
    // The new section takes the next MultiVitamin number, 3, and the ID 30.
    EXPECT_EQ((Lines{"Supplement ID=30", "Description=Prenatal", "Default Freq=7", "Is Question=false",
                     "Set1 Single Supp1=27", "Set1 Single Supp3=0"}),
              SectionLines(edit.copy, "MultiVitamin3"));
    // The study's multivitamin count rises from 2 to 3 for the added section.
    EXPECT_STREQ("3", edit.copy.GetSection("Questionnaire")->GetString("Number of MultiVitamins", ""));
    EXPECT_STREQ("30", edit.list.GetString("Choice4", ""));
    EXPECT_LT(edit.list.FindKey("Text4"), 0);
  }
}

// Each case opens choice 4, Unnamed, in a new Edit and changes only what its lambda sets. For
// example, "EMPTY FIELD 4" and "empty fieldx" are both refused, as is "centrum" against Centrum.
// So the name checks ignore case, and the reserved check matches the name's beginning.
TEST(ListChoiceTest, EveryRefusalOfOK) {
  const std::string unique =
      "The name field must be unique.  Enter a new name.  Verify that these fields are not being asked twice in "
      "error.";
  const std::string frequencyNotSet =
      "Please set the frequency for this supplement or use the option to not analyze this response.";
  // The lambda edits the dialog's fields directly before CheckForm runs.
  const struct Case {
    const char* name;
    std::function<void(TListChoice&)> set;
    std::string caption;
    std::string text;
  } cases[] = {
      {"no text", [](TListChoice& c) { c.option = opChoiceOption::None; c.noName = "  "; }, "Error",
       "Please enter a descriptive name for this item."},
      {"reserved text", [](TListChoice& c) { c.option = opChoiceOption::None; c.noName = "EMPTY FIELD 4"; }, "Error",
       "\"Empty Field\" is a reserved name in Quenda.  Please enter a different name for this item."},
      {"no estimate", [](TListChoice& c) { c.option = opChoiceOption::Single; c.single = -1; }, "Error",
       "Please select the single supplement."},
      {"a question", [](TListChoice& c) {
         // Vitamin C is pushed into singles by hand because the dialog leaves questions out. The
         // check still refuses it as a question.
         c.option = opChoiceOption::Single;
         c.singles.push_back("Vitamin C (mg)");
         c.single = static_cast<int>(c.singles.size()) - 1;
         c.singleFreq = "1";
       },
       "Error",
       "Vitamin C is being analyzed using a separate frequency question.\nTo include this supplement in this list, "
       "you must go to the main screen of the dictionary editor and remove Vitamin C from the variable list."},
      {"no frequency", [](TListChoice& c) { c.option = opChoiceOption::Single; Choose(c, "Iron (mg)"); c.singleFreq = "x"; },
       "Error:  Frequency not set", frequencyNotSet},
      {"no amount", [](TListChoice& c) { c.option = opChoiceOption::Single; Choose(c, "Fish oil"); c.singleFreq = "1"; },
       "Error:  Amount not set", "Please set the amount of this supplement (use Change Amount)."},
      {"no multivitamin name", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = " "; }, "Error",
       "Please enter a description for this multi-vitamin."},
      {"reserved multivitamin name", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = "empty fieldx"; },
       "Error", "\"Empty Field\" is a reserved name in Quenda.  Please enter a different name for this item."},
      {"no multivitamin frequency", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = "P"; c.multiFreq = " "; },
       "Error:  Frequency not set",
       "Please enter a valid value for frequency or use the option to not analyze this response."},
      {"zero frequency", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = "P"; c.multiFreq = "0"; },
       "Error:  Frequency not set", frequencyNotSet},
      {"a question's name", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = "centrum"; c.multiFreq = "1"; },
       "Error:  Supplement already assigned to a frequency question",
       "centrum is being analyzed using a separate frequency question.\nTo include this supplement in this list, you "
       "must go to the main screen of the dictionary editor and remove centrumfrom the variable list."},
      {"another list's multivitamin", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = "Generic"; c.multiFreq = "1"; },
       "Error", "Generic is being analyzed as another item in a List Supplement question.\n" + unique},
      {"an estimate's name", [](TListChoice& c) { c.option = opChoiceOption::Multi; c.multiName = "Iron"; c.multiFreq = "1"; },
       "Error", "Iron is the name of another variable in the file.\n" + unique},
      {"a letter in an amount", [](TListChoice& c) {
         // An amount with a letter in it is refused with the same message as a negative one.
         c.option = opChoiceOption::Multi; c.multiName = "P"; c.multiFreq = "1"; c.gridAmounts = {"1", "2a", "-1", "3"};
       },
       "Error", "Please enter valid values for the amount of each single supplements."},
      {"a negative amount", [](TListChoice& c) {
         c.option = opChoiceOption::Multi; c.multiName = "P"; c.multiFreq = "1"; c.gridAmounts = {"1", "-2", "0", "0"};
       },
       "Error", "Please enter valid values for the amount of each single supplements."},
      {"nothing in it", [](TListChoice& c) {
         // Every amount is zero or empty, "0.0" included, so the multivitamin has no content.
         c.option = opChoiceOption::Multi; c.multiName = "P"; c.multiFreq = "1"; c.gridAmounts = {"0", "", "0.0", "0"};
       },
       "Error:  Content of multi-vitamin is not defined",
       "Set an amount for at least one of the elements in this multi-vitamin or use the option to not analyze this "
       "response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Edit per case keeps each case's writes and section removals out of the next.
    Edit edit;
    auto choice = edit.Open(4);
    c.set(*choice);
    opRefusal refusal;
    EXPECT_FALSE(choice->CheckForm(refusal));
    EXPECT_EQ(c.caption, std::string(refusal.caption));
    EXPECT_EQ(c.text, std::string(refusal.text));
  }
  Edit edit;
  auto choice = edit.Open(4);
  opRefusal refusal;
  // Called directly while the option is None, each check throws the message ErrorOf returns.
  EXPECT_EQ("Error calling CheckMulti", ErrorOf([&] { choice->CheckMulti(refusal); }));
  EXPECT_EQ("Error calling CheckSingles", ErrorOf([&] { choice->CheckSingles(refusal); }));
}

}  // namespace
