// The supplement estimate dialogs and the list-choice dialog driven as a person would, nested in the
// supplement wizard up to four deep (wizard, choice dialog, estimates list, estimate), with the backups that
// undo them; and pictures of each with every caption whole.
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "EditorWindowSupport.h"
#include "TitleBarTestSupport.h"
#include "WidgetTestSupport.h"
#include "../ColumnEditSupport.h"
#include "../SectionDiff.h"
#include "StrictServices.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "opAddListSupp.h"
#include "opSuppAmount.h"
#include "opSuppEdit.h"
#include "opSuppVars.h"
#include "opSupplement.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Iron and Calcium are estimates; Vitamin C has a question; the list Other supplements (as the wizard holds
// it, out of the dictionary) asks about Garlic and Fish oil.
const char kStudy[] =
    "[Questionnaire]\nNumber of Single Supplements=3\nNumber of MultiVitamins=0\nNumber of Frequency Formats=1\n"
    "Number of Empty Fields=1\nNext Unique ID=10\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Line Format]\nLength=30\n"
    "[Frequency Format1]\nDescription=Weekly\nFormat Type=0\nNumber of Codes=1\nTimes0=1\nUnit0=Week\nFreq Text0=Weekly\n"
    "[Single Supplement1]\nDescription=Iron\nUnit=mg\nDefault Size=18\nSupplement ID=5\nIs Question=false\n"
    "[Single Supplement2]\nDescription=Vitamin C\nUnit=mg\nDefault Size=250\nSupplement ID=6\nIs Question=true\n"
    "Frequency Column=20\nFrequency Length=1\nFrequency Format=1\nSize Column=21\nNumber of Sizes=1\nSize0=100\n"
    "[Single Supplement3]\nDescription=Calcium\nUnit=mg\nDefault Size=500\nSupplement ID=7\nIs Question=false\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=15\n";

// Builds the list supplement the wizard edits. Both choices start at 0, and the first test shows
// that a choice holds the Supplement ID of the estimate it counts for: Fish oil's Choice2 goes
// from 0 to 10 once Folate is made. Its own ID 11 lies past the study's Next Unique ID of 10.
ZdIniSection OtherSupplements() {
  ZdIniSection list("[List Supplement1]");
  for (const char* line : {"Description=Other supplements", "Supplement ID=11", "Is Question=true", "Start Column=22",
                           "Length=2", "Choice1=0", "Text1=Garlic", "Choice2=0", "Text2=Fish oil"})
    list.AddLine(line);
  return list;
}

using editorwindow::Type;

using testsupport::ListRows;

// Combo items in their shown order, compared as whole lists so that a missing or extra entry fails
// the same check.
Lines Items(const TComboBox& combo) { return editorwindow::ComboItems(combo); }

// Hands kStudy to the scratch fixture. The tests then read scratch, Diff(), Expect and services
// from it.
class SuppDialogsTest : public editorwindow::ScratchDialogTest {
protected:
  SuppDialogsTest() : ScratchDialogTest(kStudy) {}
  // Casts the form a queued hook received to the dialog the hook expects. The expectation records
  // a mismatch when the order of modal opens differs from the order in which the hooks were
  // queued.
  template <class Form>
  static Form& As(TForm& form) {
    Form* typed = dynamic_cast<Form*>(&form);
    EXPECT_NE(nullptr, typed);
    return *typed;
  }
};

// Each queued hook runs inside the modal loop of the form opened before it. The four hooks nest in
// order: wizard, then the choice dialog opened by Set Properties..., then the estimates list
// opened by the single supplement's button, then the estimate opened by Add.
TEST_F(SuppDialogsTest, FourDeepAChoiceCountsForANewEstimate) {
  TformSupplement wizard(nullptr);
  ZdIniSection list = OtherSupplements();
  wizard.EditSection(&list, &scratch);
  // The wizard: the second choice's properties.
  TForm::QueueModalHook([&](TForm&) {
    // Next leads from the list's description to its choices, with the first choice, Garlic, shown
    // as not used.
    wizard.pbNext->Click();
    ASSERT_TRUE(wizard.frameList->isVisible());
    EXPECT_EQ("Garlic", wizard.labChoiceName->Caption());
    EXPECT_EQ("This item is not used in the analysis.", wizard.labChoiceType->Caption());
    wizard.listChoices->SetItemIndex(1);
    wizard.listChoices->OnClick();
    EXPECT_EQ("Fish oil", wizard.labChoiceName->Caption());
    wizard.pbSetProperties->Click();
    // After the choice dialog's OK, the second choice is listed under the chosen estimate's name:
    // Fish oil becomes Folate. The selection stays on that row.
    EXPECT_EQ((Lines{"Garlic", "Folate"}), [&] {
      Lines items;
      for (int i = 0; i < wizard.listChoices->Count(); ++i)
        items.push_back(wizard.listChoices->Item(i));
      return items;
    }());
    EXPECT_EQ(1, wizard.listChoices->ItemIndex());
    EXPECT_EQ("Single Supplement", wizard.labChoiceType->Caption());
    // The 2.5 typed as "2.5." in the choice dialog, and Folate's 400, are read back on the
    // wizard's page.
    EXPECT_EQ("2.5", wizard.labChoiceFreq->Caption());
    EXPECT_EQ("400", wizard.labChoiceAmount2->Caption());
    wizard.pbFinish->Click();
  });
  // The choice dialog: a new choice is not analysed; the single supplement option, then the estimates.
  TForm::QueueModalHook([&](TForm& form) {
    auto& choice = As<TformAddListSupp>(form);
    EXPECT_EQ("Is this item used in the analysis?", choice.Caption());
    // Fish oil's Choice2=0 opens the dialog on the "not used" option, with its own name in the
    // edit box.
    EXPECT_TRUE(choice.rbNone->Checked());
    EXPECT_EQ("Fish oil", choice.ebNoName->Text());
    EXPECT_FALSE(choice.comboSingleSupps->isEnabled());
    EXPECT_FALSE(choice.pbHelp->isEnabled());
    choice.rbSingle->SetChecked(true);
    EXPECT_FALSE(choice.ebNoName->isEnabled());
    EXPECT_TRUE(choice.comboSingleSupps->isEnabled());
    // Only Calcium and Iron are offered, the two estimates with Is Question=false. Vitamin C is
    // left out here, although the estimates list below shows it.
    EXPECT_EQ((Lines{"Calcium (mg)", "Iron (mg)"}), Items(*choice.comboSingleSupps));
    // Change Amount... without an estimate.
    choice.pbDefaultAmount->Click();
    choice.pbEditForSingle->Click();
    // The new estimate joins the combo in name order but is not selected. Index 1 and OnChange are
    // therefore set by hand before the amount caption can name it.
    EXPECT_EQ((Lines{"Calcium (mg)", "Folate (mcg)", "Iron (mg)"}), Items(*choice.comboSingleSupps));
    EXPECT_EQ(-1, choice.comboSingleSupps->ItemIndex());
    choice.comboSingleSupps->SetItemIndex(1);
    choice.comboSingleSupps->OnChange();
    // The caption carries two spaces before the amount and the estimate's unit, mcg.
    EXPECT_EQ("If this item is selected in this or any list, amount used:  400 mcg", choice.labDefaultSize->Caption());
    // A second decimal point is dropped, unless it replaces the selected first one.
    Type(choice.ebSingleFreq, "2.5.");
    EXPECT_EQ("2.5", choice.ebSingleFreq->Text());
    choice.pbOK->Click();
  });
  // The estimates list, then a new estimate.
  TForm::QueueModalHook([&](TForm& form) {
    auto& vars = As<TformSuppVars>(form);
    // Rows read as name, unit and default size, in name order.
    EXPECT_EQ((Lines{"Calcium | mg | 500", "Iron | mg | 18", "Vitamin C | mg | 250"}), ListRows(*vars.lvSupplements));
    vars.pbAdd->Click();
    EXPECT_EQ((Lines{"Calcium | mg | 500", "Folate | mcg | 400", "Iron | mg | 18", "Vitamin C | mg | 250"}),
              ListRows(*vars.lvSupplements));
    // Folate sorts between Calcium and Iron, so the new row is index 1 and is selected. Ok returns
    // it to the choice dialog.
    EXPECT_EQ(1, vars.GetSelectedIndex());
    vars.pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    auto& edit = As<TformSupplementEdit>(form);
    EXPECT_EQ("Supplement Output Variable", edit.Caption());
    Type(edit.ebName, "Folate");
    Type(edit.ebUnit, "mcg");
    // Traced, "4x0.0" loses both the x and the point and leaves "400".
    Type(edit.ebAmount, "4x0.0");  // digits only
    EXPECT_EQ("400", edit.ebAmount->Text());
    edit.pbOk->Click();
  });
  // Registered before ShowModal because every hook runs inside it. This is the box raised when
  // Change Amount... is pressed in the choice dialog before any estimate is chosen.
  Expect("Supplement not selected", "Please select an existing supplement or define a new one.");
  EXPECT_EQ(mrOk, wizard.ShowModal());
  // The new single supplement takes ID 10, the old Next Unique ID, and the counter moves on to 11.
  // The list section counts as added because the scratch file never held it.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Single Supplements: 3 -> 4", "[Questionnaire] Next Unique ID: 10 -> 11",
                   "[Questionnaire] added Number of List Supplements=1", "added [Single Supplement4]",
                   "added [List Supplement1]"}),
            Diff());
  EXPECT_EQ((Lines{"Supplement ID=10", "Description=Folate", "Unit=mcg", "Default Size=400", "Is Question=false",
                   "Default Freq=2.5"}),
            SectionLines(scratch, "Single Supplement4"));
  // Fish oil's choice now holds 10, the ID of the Folate estimate made in the nested dialogs.
  EXPECT_EQ("10", std::string(scratch.FindFirstSection("Description", "Other supplements")->GetString("Choice2", "")));
}

// Two trips to the estimates list. The first adds Folate and cancels, so the addition is dropped.
// The second raises Iron's amount to 20 and keeps it. The amount dialog then sets 2.50 on Iron's
// own section.
TEST_F(SuppDialogsTest, TheWizardsSupplementsButtonIsUndoneByCancel) {
  TformSupplement wizard(nullptr);
  wizard.AddSection(&scratch);
  TForm::QueueModalHook([&](TForm&) {
    // Row 1 of listType is the single supplement kind, the same row the Return test picks. Combo
    // index 0 is Calcium.
    wizard.listType->SetItemIndex(1);
    wizard.listType->OnClick();
    wizard.comboSupplement->SetItemIndex(0);
    wizard.comboSupplement->OnChange();
    wizard.pbSupplements->Click();  // Add, then Cancel
    // Vitamin C appears in this combo, unlike the choice dialog's. The cancelled Folate is absent
    // and Calcium is still chosen.
    EXPECT_EQ((Lines{"Calcium", "Iron", "Vitamin C"}), Items(*wizard.comboSupplement));
    EXPECT_EQ(0, wizard.comboSupplement->ItemIndex());
    wizard.pbSupplements->Click();  // Edit Iron's amount, then Ok
    // The estimate left selected in the list, Iron at row 1, becomes the wizard's choice.
    EXPECT_EQ(1, wizard.comboSupplement->ItemIndex());  // the estimate chosen in the list
    wizard.pbNext->Click();
    EXPECT_EQ("Iron", wizard.ebDescription->Text());
    wizard.pbNext->Click();
    wizard.ebFreqColumn->SetText("5");
    wizard.comboFreqFormat->SetItemIndex(0);
    wizard.comboFreqFormat->OnChange();
    wizard.ebAmountColumn->SetText("7");
    wizard.pbNext->Click();
    ASSERT_TRUE(wizard.frameSingle->isVisible());
    // 20 here is the amount saved from the estimate edit, replacing kStudy's 18.
    EXPECT_EQ("The default amount for Iron will be used if the respondent skips the question.\n\nDefault amount:  20 mg",
              wizard.labDefaultSize->Caption());
    wizard.pbDefaultAmount->Click();
    EXPECT_EQ("The default amount for Iron will be used if the respondent skips the question.\n\nDefault amount:  2.50 mg",
              wizard.labDefaultSize->Caption());
    wizard.pbFinish->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    As<TformSuppVars>(form).pbAdd->Click();
    // Closing the list without Ok drops the estimate that Add just made in the nested edit hook.
    form.Close();  // Cancel: the new estimate goes
  });
  TForm::QueueModalHook([&](TForm& form) {
    auto& edit = As<TformSupplementEdit>(form);
    Type(edit.ebName, "Folate");
    Type(edit.ebUnit, "mcg");
    edit.pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    auto& vars = As<TformSuppVars>(form);
    // Row 1 in name order is Iron, between Calcium and Vitamin C.
    vars.lvSupplements->SetSelected(vars.lvSupplements->Item(1));
    vars.pbEdit->Click();
    vars.pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    auto& edit = As<TformSupplementEdit>(form);
    EXPECT_EQ("Iron", edit.ebName->Text());
    // Selecting all first makes the typing replace 18 instead of adding to it.
    edit.ebAmount->selectAll();
    Type(edit.ebAmount, "20");
    edit.pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    auto& amount = As<TformSuppAmount>(form);
    EXPECT_EQ("Supplement:  Iron", amount.labName->Caption());
    EXPECT_EQ("Typical amount of Iron taken per day (mg)", amount.labAmount->Caption());
    EXPECT_EQ("20", amount.ebAmount->Text());
    amount.ebAmount->selectAll();
    Type(amount.ebAmount, "-2.50");  // the sign is dropped
    amount.pbOk->Click();
    // Checked after OK, so it reports the value the dialog accepted, 2.50.
    EXPECT_TRUE(amount.AmountChanged());
  });
  EXPECT_EQ(mrOk, wizard.ShowModal());
  EXPECT_EQ(nullptr, scratch.FindFirstSection("Description", "Folate"));
  const ZdIniSection* iron = scratch.FindFirstSection("Description", "Iron");
  // The amount keeps the text as typed, with its trailing zero. Iron stays in [Single Supplement1]
  // rather than being moved or renumbered.
  EXPECT_EQ("2.50", std::string(iron->GetString("Default Size", "")));
  EXPECT_EQ("[Single Supplement1]", std::string(iron->GetName()));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// The four boxes are registered before the steps that raise them. Each refused step must leave its
// dialog open or return mrNone.
TEST_F(SuppDialogsTest, RefusalsOfTheDialogsKeepThemOpen) {
  Expect("Notice", "Please select a supplement to edit.");
  Expect("Error:  question name must be unique", "A question of that name already exists.  Please enter a unique name.");
  Expect("Error", "Please enter the unit of measure for this supplement variable.");
  Expect("Error", "Please specify a value for amount.");
  TformSuppVars vars(nullptr, &scratch);
  // With nothing selected, Edit raises the notice and opens no dialog.
  vars.pbEdit->Click();
  TForm::QueueModalHook([&](TForm& form) {
    auto& edit = As<TformSupplementEdit>(form);
    // The name is checked without regard to case, so "vitamin c" clashes with Vitamin C.
    Type(edit.ebName, "vitamin c");
    Type(edit.ebUnit, "mg");
    edit.pbOk->Click();
    EXPECT_TRUE(edit.isVisible());
    edit.ebName->SetText("Folate");
    // A unit of only spaces counts as missing.
    edit.ebUnit->SetText("   ");
    edit.pbOk->Click();
    EXPECT_TRUE(edit.isVisible());
    edit.pbCancel->Click();
  });
  vars.pbAdd->Click();
  // The cancelled estimate leaves scratch exactly as kStudy built it.
  EXPECT_EQ(Lines{}, Diff());
  TformSuppAmount amount(nullptr, &scratch, scratch.GetSection("Single Supplement1"));
  amount.ebAmount->SetText("");
  amount.pbOk->Click();
  EXPECT_EQ(mrNone, amount.ModalResult());
  // A null section is refused when the dialog is constructed, reported as "Error in parameters".
  EXPECT_EQ("Error in parameters", ErrorOf([&] { TformSuppAmount none(nullptr, &scratch, nullptr); }));
  ZdIniSection list = OtherSupplements();
  // Choice 0 is refused. The other tests open choices 1 and 2, so choices are counted from 1.
  EXPECT_EQ("Error in parameters", ErrorOf([&] { TformAddListSupp bad(nullptr, &list, &scratch, 0); }));

  // Set Properties... without a selected choice.
  TformSupplement wizard(nullptr);
  wizard.EditSection(&list, &scratch);
  wizard.pbNext->Click();
  // The wizard's own choice index is set to -1, and ShowValues redraws from it. Set Properties...
  // then finds no choice selected.
  wizard.Wizard().Pages().choice = -1;
  wizard.ShowValues();
  Expect("Error: No Selection", "Please select a supplement to edit.");
  wizard.pbSetProperties->Click();
}

TEST_F(SuppDialogsTest, EveryDialogShowsItsCaptionsWhole) {
  // The list views' headings are not measured: the estimates list leaves them less than the sort mark's room.
  const auto look = [](TForm& form, const char* name) { editorwindow::LookAt(form, name, {}, {.headings = false}); };
  // Selecting Iron's row puts the list into the picture with a selection shown.
  TformSuppVars vars(nullptr, &scratch);
  vars.lvSupplements->SetSelected(vars.lvSupplements->Item(1));
  look(vars, "supplement-estimates");
  {
    ZdIniFile copy;
    CopyIniSections(&scratch, &copy);
    // The edit dialog gets a copy of scratch. The block ends the dialog before its copy, and both
    // before the next dialogs are built.
    TformSupplementEdit edit(nullptr, "Iron", &copy);
    look(edit, "supplement-estimate-edit");
  }
  TformSuppAmount amount(nullptr, &scratch, scratch.GetSection("Single Supplement2"));
  look(amount, "supplement-amount");
  ZdIniSection list = OtherSupplements();
  // Choice1 is set to Iron's Supplement ID 5, so choice 1 opens on the single supplement option.
  // Choice 2 keeps 0 and is switched to multivitamin by hand.
  list.SetString("Choice1", "5");
  TformAddListSupp single(nullptr, &list, &scratch, 1);
  look(single, "supplement-list-choice-single");
  TformAddListSupp none(nullptr, &list, &scratch, 2);
  none.rbMulti->SetChecked(true);
  look(none, "supplement-list-choice-multi");
}

TEST_F(SuppDialogsTest, HelpButtonsOpenTheirPages) {
  TformSuppVars vars(nullptr, &scratch);
  vars.pbHelp->Click();
  ZdIniFile copy;
  CopyIniSections(&scratch, &copy);
  TformSupplementEdit edit(nullptr, "", &copy);
  edit.pbHelp->Click();
  // Topics are recorded in the order the buttons were pressed: the list first, then the edit
  // dialog.
  ASSERT_EQ(2u, services.helpTopics.size());
  EXPECT_NE(std::string::npos, services.helpTopics[0].find("Supplement_Estimates"));
  EXPECT_NE(std::string::npos, services.helpTopics[1].find("Supplement_Question"));
  // Each topic's page must exist under the source tree's help folder and hold a heading.
  for (const char* page : {"Supplement_Estimates", "Supplement_Question"})
    EXPECT_NE(std::string::npos,
              testsupport::ReadFile(testsupport::SourceRoot() + "/help/" + page + ".htm").find("<h1>"))
        << page;
}

// Every "Supplements..." button of the supplement wizard and its list-choice dialog, pressed with Return: once
// the estimates list closes, the person's next Return goes on (Next, or the dialog's OK) rather than opening
// the list again.
TEST_F(SuppDialogsTest, ReturnAfterTheSupplementsListGoesOn) {
  // Answers the estimates list with its Ok button.
  const auto estimates = [](TForm& form) { As<TformSuppVars>(form).pbOk->Click(); };
  // Opens a fresh wizard on scratch and runs the work from its first modal hook. The default
  // outcome string shows up when the hook never ran.
  const auto inWizard = [&](const std::function<std::string(TformSupplement&)>& work) {
    TformSupplement wizard(nullptr);
    wizard.AddSection(&scratch);
    // Replaced by the work's result whenever the hook ran.
    std::string outcome = "the wizard did not open";
    TForm::QueueModalHook([&](TForm&) {
      PumpEvents();
      outcome = work(wizard);
    });
    wizard.ShowModal();
    return outcome;
  };
  const auto inChoice = [&](const std::function<std::string(TformAddListSupp&)>& work) {
    ZdIniSection list = OtherSupplements();
    TformAddListSupp choice(nullptr, &list, &scratch, 1);
    std::string outcome = "the dialog did not open";
    TForm::QueueModalHook([&](TForm&) {
      PumpEvents();
      outcome = work(choice);
    });
    choice.ShowModal();
    return outcome;
  };
  // Every case is run and its outcome collected. One comparison then reports all four at once
  // instead of stopping at the first failure.
  const struct Case {
    const char* name;
    std::function<std::string()> run;
  } cases[] = {
      {"a single supplement's estimate", [&] {
         return inWizard([&](TformSupplement& w) {
           // Row 1 is the single supplement kind, whose kind page holds the Supplements... button.
           w.listType->setCurrentRow(1);
           w.listType->OnClick();
           return editorwindow::ReturnAfterChoice(w, w.pbSupplements, estimates, w.pbNext);
         });
       }},
      {"a multivitamin's estimates", [&] {
         return inWizard([&](TformSupplement& w) {
           // Row 0 is the multivitamin. The steps go through description and frequency to the page
           // holding the add-supplement button.
           w.listType->setCurrentRow(0);
           w.listType->OnClick();
           w.pbNext->Click();
           w.ebDescription->SetText("Prenatal");
           w.pbNext->Click();
           Type(w.ebFreqColumn, "6");
           w.comboFreqFormat->SetItemIndex(0);
           w.comboFreqFormat->OnChange();
           w.pbNext->Click();
           PumpEvents();
           return editorwindow::ReturnAfterChoice(w, w.pbAddSuppToMulti, estimates, w.pbNext);
         });
       }},
      {"a list choice's single supplement", [&] {
         return inChoice([&](TformAddListSupp& d) {
           // Each option's own Supplements... button is enabled only once its option is checked.
           d.rbSingle->SetChecked(true);
           return editorwindow::ReturnAfterChoice(d, d.pbEditForSingle, estimates, d.pbOK);
         });
       }},
      {"a list choice's multivitamin", [&] {
         return inChoice([&](TformAddListSupp& d) {
           d.rbMulti->SetChecked(true);
           return editorwindow::ReturnAfterChoice(d, d.pbEditForMulti, estimates, d.pbOK);
         });
       }},
  };
  Lines outcomes, expected;
  for (const Case& c : cases) {
    outcomes.push_back(std::string(c.name) + ": " + c.run());
    expected.push_back(std::string(c.name) + ": goes on");
    // Clears any hook a case left unused so that it cannot fire in the next case's dialog.
    TForm::ClearModalHooks();
  }
  EXPECT_EQ(expected, outcomes);
}

// A single supplement question without its supplement: Return on the kind's page is refused in a box whose
// caption a common desktop's title bar shows whole.
TEST_F(SuppDialogsTest, ASingleSupplementWithoutItsEstimateIsRefusedInABoxShownWhole) {
  TformSupplement wizard(nullptr);
  wizard.AddSection(&scratch);
  bool stayed = false;
  TForm::QueueModalHook([&](TForm&) {
    PumpEvents();
    wizard.listType->setCurrentRow(1);
    wizard.listType->OnClick();
    // No estimate is chosen for the single supplement kind, so Return on its page must be refused.
    wizard.comboSupplement->SetItemIndex(-1);
    testsupport::PressKey(wizard.listType, Qt::Key_Return);
    PumpEvents();
    // Still on the kind's page means that Return did not move on.
    stayed = wizard.frameType->isVisible();
  });
  wizard.ShowModal();
  EXPECT_TRUE(stayed);
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Error: Single Supplement Not Specified", services.messages[0].caption);
  // Only one box is raised, and its caption is checked against a title bar's width.
  testsupport::ExpectBoxCaptionWhole(services.messages[0], "supplement-not-specified");
}

}  // namespace
