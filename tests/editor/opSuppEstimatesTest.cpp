// Supplement estimates without their dialogs: the sorted list, an estimate added or changed with the
// checks of OK and the keys written, and the default amount.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opSuppEstimates.h"
#include "opUtil.h"

namespace {

using Lines = std::vector<std::string>;

// Checks single-supplement estimates without their dialogs. opLoadSupplements gives the sorted
// rows of the list, TSupplementEstimate adds or edits one estimate with the refusals of Save and
// the keys it writes, and a group of functions gives the default-amount texts and saves the
// amount. kStudy holds three single supplements, of which only Vitamin C is asked as a question,
// and one multivitamin whose Set1 amounts refer to the singles by number. The tests compare
// section lines, or the Diff against this text.
const char kStudy[] =
    "[Questionnaire]\nNumber of Single Supplements=3\nNumber of MultiVitamins=1\nNext Unique ID=20\n"
    "[Line Format]\nLength=30\n"
    "[Single Supplement1]\nDescription=Iron\nUnit= mg \nDefault Size=18\nSupplement ID=5\nIs Question=false\n"
    "[Single Supplement2]\nDescription=Vitamin C\nUnit=mg\nDefault Size=250\nSupplement ID=6\nIs Question=true\n"
    "Frequency Column=10\nFrequency Length=1\nFrequency Format=1\nSize Column=11\nNumber of Sizes=1\nSize0=100\n"
    "[Single Supplement3]\nDescription=calcium\nUnit=mg\nSupplement ID=7\nIs Question=false\n"
    "[MultiVitamin1]\nDescription=Centrum\nSupplement ID=8\nIs Question=true\nFrequency Column=12\n"
    "Set1 Single Supp1=1\nSet1 Single Supp2=60\nSet1 Single Supp3=100\n";

TEST(SuppEstimatesTest, TheListIsSortedByNameAndRefusesAMissingEstimate) {
  TestDictionary study(kStudy);
  // The rows are sorted by name without regard to case: "calcium" comes before "Iron" even though
  // 'c' follows 'I' in ASCII. Vitamin C, although it is a question, is listed third.
  const std::vector<TSuppRow> rows = opLoadSupplements(study.qdd());
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("calcium", rows[0].name);
  // Calcium has no Default Size key, so its amount shows as empty.
  EXPECT_EQ("", rows[0].amount);
  EXPECT_EQ("Iron", rows[1].name);
  EXPECT_EQ("mg", rows[1].unit);  // trimmed
  EXPECT_EQ("250", rows[2].amount);

  // The count promises two sections but only Single Supplement1 exists, so loading throws this
  // message.
  TestDictionary missing("[Questionnaire]\nNumber of Single Supplements=2\n"
                         "[Single Supplement1]\nDescription=Iron\nUnit=mg\n");
  EXPECT_EQ("Missing Single Supplement Section in QDD File.", ErrorOf([&] { opLoadSupplements(missing.qdd()); }));
}

TEST(SuppEstimatesTest, AddingToADictionaryWithoutEstimatesGivesTheFirst) {
  // A dictionary with no supplement count and no supplement sections.
  TestDictionary study("[Questionnaire]\nNext Unique ID=4\n[Line Format]\nLength=10\n");
  // An empty name starts a new estimate, not an edit.
  TSupplementEstimate estimate(study.get(), "");
  EXPECT_TRUE(estimate.IsNew());
  // The name and unit carry blanks, which Save trims.
  estimate.name = " Folate ";
  estimate.unit = " mcg";
  estimate.amount = "400";
  opRefusal refusal;
  ASSERT_TRUE(estimate.Save(refusal));
  // Save takes Next Unique ID 4 as the Supplement ID, raises the counter to 5, and adds the count
  // key that was missing, so the estimate becomes Single Supplement1.
  EXPECT_EQ((Lines{"[Questionnaire] Next Unique ID: 4 -> 5", "[Questionnaire] added Number of Single Supplements=1",
                   "added [Single Supplement1]"}),
            study.Diff());
  // These are the keys in the order Save writes them. Is Question is false because an estimate
  // asks nothing.
  EXPECT_EQ((Lines{"Supplement ID=4", "Description=Folate", "Unit=mcg", "Default Size=400", "Is Question=false"}),
            SectionLines(study.qdd(), "Single Supplement1"));
}

TEST(SuppEstimatesTest, AddThenCancelLeavesTheDictionaryAsItWasThroughTheBackup) {
  TestDictionary study(kStudy);
  // The file is written and reread first, so the comparison below uses text in the writer's own
  // form.
  study.WriteAndReopen();
  const std::string before = testsupport::ReadFile(study.Path());
  ZdIniFile backup;
  // The backup holds every section before the estimate is started.
  CopyIniSections(study.get(), &backup);
  {
    // Constructing the estimate already changes the dictionary. Leaving the block without Save is
    // the cancelled dialog.
    TSupplementEstimate estimate(study.get(), "");
    estimate.name = "Folate";
  }
  EXPECT_FALSE(study.Diff().empty());  // the dialog began a new estimate
  // Copying the backup over the dictionary must restore the file byte for byte.
  CopyIniSections(&backup, study.get());
  study.WriteAndReopen();
  EXPECT_EQ(before, testsupport::ReadFile(study.Path()));
}

TEST(SuppEstimatesTest, EditingKeepsTheNumberTheIDAndTheQuestion) {
  TestDictionary study(kStudy);
  {
    // The name is matched without regard to case.
    TSupplementEstimate estimate(study.get(), "vitamin c");
    EXPECT_FALSE(estimate.IsNew());
    EXPECT_EQ("Vitamin C", estimate.name);
    EXPECT_EQ("250", estimate.amount);
    // Out of the dictionary while the dialog is open.
    EXPECT_EQ(nullptr, study.qdd().FindFirstSection("Description", "Vitamin C"));
    estimate.unit = "g";
    // An emptied amount removes Default Size instead of writing an empty value.
    estimate.amount = "";
    opRefusal refusal;
    ASSERT_TRUE(estimate.Save(refusal));
  }
  // Only the unit and the removed size show, so the section went back at number 2 with its
  // question keys and ID.
  EXPECT_EQ((Lines{"[Single Supplement2] Unit: mg -> g", "[Single Supplement2] removed Default Size=250"}), study.Diff());
  // Without a default amount the list shows none and the amount dialog starts at 0.
  EXPECT_EQ("", opLoadSupplements(study.qdd())[2].amount);
  EXPECT_EQ("0", opAmountStartText(*study.qdd().GetSection("Single Supplement2")));

  // Renaming changes only the Description. The Supplement ID 5 and the section number stay.
  TSupplementEstimate renamed(study.get(), "Iron");
  renamed.name = "Ferrous iron";
  opRefusal refusal;
  ASSERT_TRUE(renamed.Save(refusal));
  EXPECT_EQ("Ferrous iron", std::string(study.qdd().GetSection("Single Supplement1")->GetString("Description", "")));
  EXPECT_EQ("5", std::string(study.qdd().GetSection("Single Supplement1")->GetString("Supplement ID", "")));
}

TEST(SuppEstimatesTest, RefusalsOfOK) {
  // Each case is a name and unit with the refusal expected. Names are trimmed and compared without
  // regard to case with every question, whether a multivitamin such as Centrum or a single such as
  // Iron. Names such as "Empty Field 2", in either case, are reserved. A unit of blanks is refused
  // like an empty one.
  const struct {
    const char* name;
    const char* unit;
    const char* caption;
    const char* text;
  } cases[] = {
      {"  ", "mg", "Error", "Please enter a name for this supplement."},
      {"CENTRUM", "mg", "Error:  question name must be unique",
       "A question of that name already exists.  Please enter a unique name."},
      {"iron ", "mg", "Error:  question name must be unique",
       "A question of that name already exists.  Please enter a unique name."},
      {"Empty Field 2", "mg", "Error",
       "\"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for this field."},
      {"empty field 2", "mg", "Error",
       "\"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for this field."},
      {"Folate", "", "Error", "Please enter the unit of measure for this supplement variable."},
      {"Folate", "   ", "Error", "Please enter the unit of measure for this supplement variable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh dictionary, so no refusal depends on an earlier case.
    TestDictionary study(kStudy);
    TSupplementEstimate estimate(study.get(), "");
    estimate.name = c.name;
    estimate.unit = c.unit;
    opRefusal refusal;
    EXPECT_FALSE(estimate.Save(refusal));
    EXPECT_EQ(c.caption, std::string(refusal.caption));
    EXPECT_EQ(c.text, std::string(refusal.text));
  }
}

TEST(SuppEstimatesTest, TheDefaultAmount) {
  TestDictionary study(kStudy);
  ZdIniSection& iron = *study.qdd().GetSection("Single Supplement1");
  // The name and caption texts come from Description and Unit, and the start text is the stored
  // Default Size.
  EXPECT_EQ("Supplement:  Iron", opAmountNameText(iron));
  EXPECT_EQ("Typical amount of Iron taken per day (mg)", opAmountCaptionText(iron));
  EXPECT_EQ("18", opAmountStartText(iron));
  // Each case gives the text typed, whether it is saved, the Default Size stored afterwards, and
  // whether it counts as changed. Change is judged by number: "18.0" equals 18, so it is stored
  // but unchanged, and "2.5" equals the stored "2.50". " 2.50 " is trimmed before it is stored. An
  // empty, non-numeric, negative or two-point text is refused and leaves "2.5".
  const struct {
    const char* text;
    bool saved;
    const char* stored;
    bool changed;
  } cases[] = {{"18.0", true, "18.0", false}, {" 2.50 ", true, "2.50", true}, {"2.5", true, "2.5", false},
               {"", false, "2.5", false},      {"abc", false, "2.5", false},   {"-1", false, "2.5", false},
               {"1.2.3", false, "2.5", false}, {"0", true, "0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // changed starts true on every pass, so a false result proves opSaveAmount cleared it, even on
    // a refusal.
    bool changed = true;
    opRefusal refusal;
    EXPECT_EQ(c.saved, opSaveAmount(iron, c.text, changed, refusal));
    EXPECT_EQ(c.stored, std::string(iron.GetString("Default Size", "")));
    EXPECT_EQ(c.changed, changed);
    if (!c.saved) {
      EXPECT_EQ("Please specify a value for amount.", std::string(refusal.text));
      EXPECT_EQ("Error", std::string(refusal.caption));
    }
  }
  // Without an amount the old one reads 0.0.
  ZdIniSection& calcium = *study.qdd().GetSection("Single Supplement3");
  // Calcium has no Default Size, so "0.00" equals the old 0 and does not count as a change.
  bool changed = true;
  opRefusal refusal;
  ASSERT_TRUE(opSaveAmount(calcium, "0.00", changed, refusal));
  EXPECT_FALSE(changed);
}

}  // namespace
