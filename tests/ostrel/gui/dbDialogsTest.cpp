// The database editor's dialogs driven as a person would: the define-food and nutrient dialogs with their
// checks, questions and merges, the preferences, the welcome window and the about box.
#include <gtest/gtest.h>

#include <QCursor>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "OstrelGuiTestSupport.h"
#include "TitleBarTestSupport.h"
#include "WidgetTestSupport.h"
#include "TKeys.h"
#include "ZdRaised.h"
#include "dbAbout.h"
#include "dbDefineFood.h"
#include "dbNutrient.h"
#include "dbPreferences.h"
#include "dbWelcome.h"
#include "quAbout.h"

namespace {

namespace fs = std::filesystem;
using namespace ostreltest;

// The closing text shared by every refused gram file; an expected box is built as the specific
// reason, a newline, the file's path, a blank line, then this text, as in the seven-column case.
constexpr const char* kGramInvalid =
    "is not a valid Gram Weight file.\nPlease verify that the correct file has been specified.\nThe Gram Weight "
    "file format is described in help.";
// The closing text shared by every refused nutrient file, placed after the reason and the path in
// the same way as the gram text.
constexpr const char* kNutrientInvalid =
    "is not a valid Nutrient Text file.\nPlease verify that the correct file has been specified.\nThe Nutrient "
    "Text file format is described in help.";
// Asked when the nutrient box is left empty: Yes merges the new foods with zero nutrients (the
// 0.00 rows of zeroEgg), and No keeps the dialog open with the database unchanged.
constexpr const char* kZeroQuestion =
    "You did not specify a nutrient file.  Do you want all nutrient values set to zero for the new foods?";

// Notes the screen cursor each box was shown under.
struct CursorWatchingServices : orvScriptedWindowServices {
  // Once a box is seen under a wait cursor this stays true and is never reset, so each case makes
  // a fresh instance.
  bool hourglassAtBox = false;
  // Reads the cursor before delegating, so the scripted answer and the record of the box still
  // come from the base class.
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override {
    // overrideCursor() is null when no override is set, so the null check has to come before
    // shape().
    if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
      hourglassAtBox = true;
    return orvScriptedWindowServices::ShowMessageBox(text, caption, buttons, icon);
  }
};

// The page names of the help topics asked for.
Lines Pages(const orvScriptedWindowServices& services) {
  // Help topics are recorded as "something|page".
  Lines pages;
  // Keeps what follows the first '|'; with no '|' at all, find gives npos and npos + 1 wraps to 0,
  // so the whole topic is kept.
  for (const std::string& topic : services.helpTopics) pages.push_back(topic.substr(topic.find('|') + 1));
  return pages;
}

class DialogsTest : public OstrelGuiTest {
protected:
  // Shows the dialog modally; while it is open, fill runs, then OK is pressed. True when OK closed it.
  template <class Dialog>
  static bool PressOK(Dialog& dialog, const std::function<void(Dialog&)>& fill) {
    bool closed = false;
    TForm::QueueModalHook([&](TForm&) {
      fill(dialog);
      dialog.pbOK->Click();
      // Read straight after the click, while the dialog is still in its modal loop; a refused OK
      // leaves the result unset, and the check below then expects ShowModal to return mrCancel.
      closed = dialog.ModalResult() == mrOk;
    });
    const int result = dialog.ShowModal();
    EXPECT_EQ(closed ? mrOk : mrCancel, result);
    return closed;
  }
};

TEST_F(DialogsTest, DefineFoodChecksBothFilesBeforeItMerges) {
  // kEggGrams lists Sex before Age Group, while the database orders them the other way; the merged
  // rows in kFoodsWithEgg follow the database's column order.
  const std::string grams = Write("grams.csv", kEggGrams);
  const std::string nutrients = Write("nutrients.csv", kEggNutrients);
  // Seven columns, where a gram file has exactly six, so "Energy" is the column named as foreign.
  const std::string sevenColumns =
      Write("seven.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight,Energy\n3,\"Egg\",2,0,0,50,1\n");
  // Gram Weight is a key column of the database, so this nutrient file is refused even though its
  // Food ID and Energy are fine.
  const std::string withGrams = Write("withgrams.csv", "Food ID,Gram Weight,Energy\n3,50,150\n");
  // kFoods ends at Food ID 2, so the next food must be 3; this file gives 5.
  const std::string skipping = Write("skipping.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n5,\"Egg\",2,0,0,50\n");
  // Each food has 1 age group × 1 sex × 2 sizes = 2 rows, and this file gives food 3 only its size
  // 0 row.
  const std::string oneRow = Write("onerow.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n3,\"Egg\",2,0,0,50\n");
  // The result of the Yes answer: kFoods followed by the egg's two rows with every nutrient at
  // 0.00.
  const std::string zeroEgg = std::string(kFoods) + "3,\"Egg\",0,2,0,50,0.00,0.00\n3,\"Egg\",0,2,1,100,0.00,0.00\n";
  const struct Case {
    const char* name;
    std::string gram;
    std::string nutrient;
    std::vector<orvAnswer> answers;
    // Compared as a whole list, so an extra or missing box fails the case as well as a wrong text.
    Lines shown;  // "caption|text" of each box
    bool closes;
    std::string database;  // as it is afterwards
  } cases[] = {
      {"no gram file", "  ", nutrients, {}, {"Error|Please specify the file containing the gram amounts."}, false,
       kFoods},
      {"gram file missing", dir.file("none.csv"), nutrients, {},
       {"Error|The file containing the gram weights does not exist."}, false, kFoods},
      {"gram file of seven columns", sevenColumns, nutrients, {},
       {"Error:  Invalid File|The column \"Energy\" is not one of the six columns of a gram weight file (Food ID, "
        "Name, Sex, Age Group, Size and Gram Weight).\n" + sevenColumns + "\n\n" + kGramInvalid},
       false, kFoods},
      {"no nutrient file, No", grams, "", {orvAnswer::No}, {"Confirm|" + std::string(kZeroQuestion)}, false, kFoods},
      {"no nutrient file, Yes", grams, "", {orvAnswer::Yes}, {"Confirm|" + std::string(kZeroQuestion)}, true,
       zeroEgg},
      {"nutrient file missing", grams, dir.file("none.csv"), {},
       {"Error|The file containing the nutrient values does not exist."}, false, kFoods},
      {"nutrient file with gram weights", grams, withGrams, {},
       {"Error:  Invalid File|The column \"Gram Weight\" is a key column of the database: a nutrient file can not "
        "fill it.  Rename or remove that column of the nutrient file.\n" + withGrams + "\n\n" + kNutrientInvalid},
       false, kFoods},
      {"both files", " " + grams + " ", nutrients, {}, {}, true, kFoodsWithEgg},
      // A merge that stops on its own message keeps the dialog open with the database as it was; the box
      // names the Food ID expected.
      {"a Food ID out of sequence", skipping, "", {orvAnswer::Yes},
       {"Confirm|" + std::string(kZeroQuestion),
        "Error:  Incorrect Food ID|Food IDs must be an uninterrupted sequence.  The Food ID for a new food must be "
        "the next number after the last Food ID in the current database.\nThe next Food ID is 3; line 2 of\n" +
            skipping + "\ngives Food ID 5.\nEdit failed."},
       false, kFoods},
      // A food without every row a food has is told so, not as a wrong Food ID.
      {"a new food with a row missing", oneRow, "", {orvAnswer::Yes},
       {"Confirm|" + std::string(kZeroQuestion),
        "Error:  Rows Missing|Food ID 3 needs 2 rows (age groups x sexes x sizes); line 2 of\n" + oneRow +
            "\ngive it 1.  The rows missing:\n    Age Group 0, Sex 2, Size 1\nEdit failed."},
       false, kFoods},
  };
  // Each case begins from a fresh kFoods database, because the cases that merge rewrite it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh watcher per case keeps the hourglass flag and unused answers from carrying over; the
    // scope routes every box of this case to it in place of the fixture's services.
    CursorWatchingServices watching;
    orvWindowServicesScope watched(watching);
    // Answers are consumed in order by the question boxes; the check at the end of the case proves
    // each one was asked for.
    for (orvAnswer a : c.answers) watching.answers.push_back(a);
    const std::string database = Write("working.csv", kFoods);
    ostrel::TformDefineFood dialog(nullptr, database.c_str());
    // Both boxes start empty, so only what the fill types reaches the checks.
    EXPECT_EQ("", dialog.ebGramFile->Text());
    EXPECT_EQ("", dialog.ebNutrientFile->Text());
    const bool closed = PressOK<ostrel::TformDefineFood>(dialog, [&](ostrel::TformDefineFood& d) {
      d.ebGramFile->SetText(c.gram.c_str());
      d.ebNutrientFile->SetText(c.nutrient.c_str());
    });
    EXPECT_EQ(c.closes, closed);
    EXPECT_EQ(c.shown, testsupport::ShownMessages(watching.messages));
    EXPECT_EQ(c.database, Read(database));
    // Changed() must be true exactly when the file's bytes differ from kFoods, so a refused merge
    // never reports a change.
    EXPECT_EQ(c.database != kFoods, dialog.Changed());
    // Only a changed database is put through the analysis load.
    if (dialog.Changed()) ExpectLoadsInTheAnalysis(database, dir);
    // Questions and errors are shown with the normal pointer; none is left over afterwards.
    EXPECT_FALSE(watching.hourglassAtBox);
    // A leftover override cursor would show up here even when no box was shown.
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    EXPECT_TRUE(watching.answers.empty());
  }
  // The merge outputs are not left in the temporary folder.
  EXPECT_TRUE(TemporaryFiles().empty());
}

// A file whose rows come out of the order the merge reads them in is refused in a box that says so, shown
// whole; the person names the file and presses Return, and the dialog stays open with the database as it was.
TEST_F(DialogsTest, RowsOutOfOrderAreRefusedSoInABoxShownWhole) {
  // The six gram-file columns in the order the files below give them.
  const char* header = "Food ID,Name,Sex,Age Group,Size,Gram Weight\n";
  const struct Case {
    const char* name;
    // Picks which dialog and which edit box the case's file goes into.
    bool nutrients;  // the Add or Modify dialog's nutrient file, else Define Food's gram file
    std::string rows;
    const char* says;
  } cases[] = {
      {"a database food's rows swapped", false, std::string(header) + "1,,2,0,1,210\n1,,2,0,0,110\n",
       "gives Food ID 1, a food of the database, a row of Age Group 0, Sex 2, Size 0 out of the database's order"},
      {"a database food after a later one", false, std::string(header) + "2,,2,0,0,31\n1,,2,0,0,101\n",
       "gives Food ID 1, a food of the database, a row of Age Group 0, Sex 2, Size 0 out of the database's order"},
      {"a new food's rows apart", false,
       std::string(header) + "3,A,2,0,0,1\n3,A,2,0,1,2\n4,B,2,0,0,1\n4,B,2,0,1,2\n3,A,2,0,1,2\n",
       "gives a row of Food ID 3 after the rows of Food ID 4."},
      {"a new food's sizes swapped", false, std::string(header) + "3,A,2,0,1,2\n3,A,2,0,0,1\n",
       "gives Food ID 3 a row of Age Group 0, Sex 2, Size 1 where every food has a row of Age Group 0, Sex 2, Size 0."},
      {"nutrient rows descending", true, "Food ID,Energy\n2,10\n1,11\n",
       "Food IDs in the nutrient file must be in ascending order: Food ID 1 follows Food ID 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten each case, because the check at the end compares it with kFoods.
    const std::string database = Write("working.csv", kFoods);
    const std::string file = Write("rows.csv", c.rows);
    // Cleared so that back() is this case's refusal and not a box from an earlier case.
    services.messages.clear();
    bool open = false;
    // Return in the edit box stands for the OK press; the hook types and presses, then records
    // whether the dialog stayed open.
    const auto press = [&](TForm& dialog, TEdit* edit) {
      edit->SetText(file.c_str());
      testsupport::PressKey(edit, Qt::Key_Return);
      // Delivers the key's queued events so its handler has run before ModalResult is read.
      PumpEvents();
      // mrNone means nothing closed the dialog, which is what a refusal must leave.
      open = dialog.ModalResult() == mrNone;
    };
    if (c.nutrients) {
      ostrel::TformNutrient dialog(nullptr, database.c_str());
      TForm::QueueModalHook([&](TForm&) { press(dialog, dialog.ebNutrientFile); });
      dialog.ShowModal();
    } else {
      ostrel::TformDefineFood dialog(nullptr, database.c_str());
      // With no nutrient file the zero-values question comes first; Yes lets the merge reach the
      // row check.
      services.answers = {orvAnswer::Yes};  // no nutrient file: the new foods' values are zero
      TForm::QueueModalHook([&](TForm&) { press(dialog, dialog.ebGramFile); });
      dialog.ShowModal();
    }
    EXPECT_TRUE(open);
    ASSERT_FALSE(services.messages.empty());
    const orvShownMessage& box = services.messages.back();
    EXPECT_EQ(box.caption, "Error:  Rows Out of Order");
    // Only the part naming the fault is matched, since the box also carries the path and other
    // text.
    EXPECT_NE(box.text.find(c.says), std::string::npos) << box.text;
    testsupport::ExpectBoxCaptionWhole(box, std::string("ostrel ") + c.name);
    // The refusal must leave the database untouched, byte for byte.
    EXPECT_EQ(kFoods, Read(database));
  }
}

// The first OK is refused because the files give Food ID 4 where 3 is next; mending the files in
// place and pressing OK again must merge, with nothing retyped.
TEST_F(DialogsTest, ARefusedAddFoodKeepsTheDialogOpenWithBothFilesForAnotherOK) {
  const std::string database = Write("working.csv", kFoods);
  const std::string grams = Write("grams.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n4,\"Egg\",2,0,0,50\n"
                                               "4,\"Egg\",2,0,1,100\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy,Fat\n4,150,10\n");
  ostrel::TformDefineFood dialog(nullptr, database.c_str());
  bool openAfterRefusal = false;
  bool closedAfterMend = false;
  TForm::QueueModalHook([&](TForm&) {
    dialog.ebGramFile->SetText(grams.c_str());
    dialog.ebNutrientFile->SetText(nutrients.c_str());
    dialog.pbOK->Click();
    // A ModalResult of 0 together with visibility means the refusal neither closed nor hid the
    // dialog.
    openAfterRefusal = dialog.isVisible() && dialog.ModalResult() == 0;
    EXPECT_EQ(grams, dialog.ebGramFile->Text());
    EXPECT_EQ(nutrients, dialog.ebNutrientFile->Text());
    // The person mends the files and presses OK again.
    testsupport::WriteFile(grams, kEggGrams);
    testsupport::WriteFile(nutrients, kEggNutrients);
    dialog.pbOK->Click();
    closedAfterMend = dialog.ModalResult() == mrOk;
  });
  EXPECT_EQ(mrOk, dialog.ShowModal());
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_TRUE(closedAfterMend);
  // Exactly one box: the refusal; the second OK shows nothing.
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Error:  Incorrect Food ID", services.messages[0].caption);
  EXPECT_NE(std::string::npos, services.messages[0].text.find("\nThe next Food ID is 3; line 2 of\n" + grams +
                                                              "\ngives Food ID 4.\n"))
      << services.messages[0].text;
  EXPECT_TRUE(dialog.Changed());
  EXPECT_EQ(kFoodsWithEgg, testsupport::ReadFile(database));
  ExpectLoadsInTheAnalysis(database, dir);
}

// The database path does not exist, so both merges fail after their file checks pass; the box
// names the handler that failed.
TEST_F(DialogsTest, AFailureOfTheMergeIsShownAndTheDialogStaysOpen) {
  const std::string grams = Write("grams.csv", kEggGrams);
  const std::string nutrients = Write("nutrients.csv", kEggNutrients);
  const std::string gone = dir.file("gone.csv");
  {
    ostrel::TformDefineFood dialog(nullptr, gone.c_str());
    EXPECT_FALSE(PressOK<ostrel::TformDefineFood>(dialog, [&](ostrel::TformDefineFood& d) {
      d.ebGramFile->SetText(grams.c_str());
      d.ebNutrientFile->SetText(nutrients.c_str());
    }));
    ASSERT_EQ(1u, services.messages.size());
    EXPECT_NE(std::string::npos, services.messages[0].text.find("pbOKClick() of TformDefineFood"))
        << services.messages[0].text;
  }
  // Cleared so the nutrient dialog's failure is counted on its own.
  services.messages.clear();
  {
    ostrel::TformNutrient dialog(nullptr, gone.c_str());
    EXPECT_FALSE(PressOK<ostrel::TformNutrient>(dialog, [&](ostrel::TformNutrient& d) {
      d.ebNutrientFile->SetText(nutrients.c_str());
    }));
    ASSERT_EQ(1u, services.messages.size());
    EXPECT_NE(std::string::npos, services.messages[0].text.find("pbOKClick() of TfrmNutrient"))
        << services.messages[0].text;
  }
  // Both failures must leave the pointer without an override.
  EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

TEST_F(DialogsTest, AMergeThatCannotWriteItsOutputSaysWhatFailedAndTheDialogStaysOpen) {
  // The working copy is large enough that the merged output cannot fit under the 8192-byte limit
  // set below.
  const std::string working = Write("working.csv", LargeDatabase());
  const std::string grams = Write("grams.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n1,,2,0,0,110\n1,,2,0,1,220\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n1,5\n");
  // The dialog merges into the working copy; its box names the database as the person knows it.
  ostrel::TformDefineFood dialog(nullptr, working.c_str(), "/home/user/My Foods.csv");
  {
    // The limit is set only for this block; the second OK below runs after it.
    FileSizeLimit limit(8192);
    EXPECT_FALSE(PressOK<ostrel::TformDefineFood>(dialog, [&](ostrel::TformDefineFood& d) {
      d.ebGramFile->SetText(grams.c_str());
      d.ebNutrientFile->SetText(nutrients.c_str());
    }));
  }
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Error:  Merge Failed", services.messages[0].caption);
  const std::string& text = services.messages[0].text;
  EXPECT_EQ(0u, text.find("The new foods could not be added to the database:\n/home/user/My Foods.csv\n\nThe merged "
                          "database could not be written to the temporary folder\n"))
      << text;
  // Four newlines come before the folder line and four lie in this ending, so the count of 8 below
  // leaves the folder as one line; the rfind test makes the ending the text's exact suffix.
  const std::string end = "\n\nFile too large\n\nThe database is unchanged: nothing of this merge went into it.";
  EXPECT_EQ(text.size() - end.size(), text.rfind(end)) << text;
  // It once showed the call path, which named the merge's temporary file: the folder is all it names.
  EXPECT_EQ(8, std::count(text.begin(), text.end(), '\n')) << text;
  // The failed merge must leave the working copy byte for byte as it was.
  EXPECT_TRUE(testsupport::ReadFile(working) == LargeDatabase());
  // With room again the same OK merges.
  services.messages.clear();
  // The boxes still hold both paths from the first try, so the fill types nothing.
  EXPECT_TRUE(PressOK<ostrel::TformDefineFood>(dialog, [](ostrel::TformDefineFood&) {}));
  EXPECT_TRUE(services.messages.empty());
  // Size 1 of food 1 now has the gram weight 220 from the gram file.
  EXPECT_NE(std::string::npos, testsupport::ReadFile(working).find("1,\"Food 1\",0,2,1,220,11.00\n"));
  ExpectLoadsInTheAnalysis(working, dir);
}

TEST_F(DialogsTest, TheNutrientDialogChecksItsFileBeforeItMerges) {
  // The lowercase "energy" still matches the Energy column: food 2 gets 200 per 100 g, so 30 g
  // gives 60.00 and 60 g gives 120.00, as in the changed text below.
  const std::string energy = Write("energy.csv", "Food ID,energy\n2,200\n");
  // Only the Food ID column, with no nutrient to add.
  const std::string single = Write("single.csv", "Food ID\n2\n");
  const std::string changed =
      "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
      "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
      "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
      "2,\"Bread\",0,2,0,30,60.00,1.00\n"
      "2,\"Bread\",0,2,1,60,120.00,2.00\n";
  const struct Case {
    const char* name;
    std::string file;
    Lines shown;
    bool closes;
    std::string database;
  } cases[] = {
      {"no file", "", {"Error|Please specify a nutrient file."}, false, kFoods},
      {"missing", dir.file("none.csv"), {"Error|The file containing the nutrient values does not exist."}, false,
       kFoods},
      {"one column", single,
       {"Error:  Invalid File|The file has one column: a nutrient file has the column \"Food ID\" and a column for "
        "each nutrient.\n" + single + "\n\n" + kNutrientInvalid},
       false, kFoods},
      {"values per 100 g", energy, {}, true, changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so each case's Shown() holds only its own boxes.
    services.messages.clear();
    const std::string database = Write("working.csv", kFoods);
    ostrel::TformNutrient dialog(nullptr, database.c_str());
    EXPECT_EQ(c.closes, PressOK<ostrel::TformNutrient>(
                            dialog, [&](ostrel::TformNutrient& d) { d.ebNutrientFile->SetText(c.file.c_str()); }));
    EXPECT_EQ(c.shown, Shown());
    EXPECT_EQ(c.database, Read(database));
    // Only the accepted file changes the database.
    EXPECT_EQ(c.closes, dialog.Changed());
    if (dialog.Changed()) ExpectLoadsInTheAnalysis(database, dir);
  }

  // The dialog needs a database.
  const ZdRaised raised = RaisedBy([] { ostrel::TformNutrient dialog(nullptr, "  "); });
  // A blank database name makes the constructor raise; the message, class name and call path of
  // that raise are checked.
  EXPECT_EQ("Error calling nutrient form.", raised.message);
  EXPECT_EQ("opNutrient", raised.className);
  EXPECT_NE(std::string::npos, raised.callpath.find("TformNutrient(TComponent *, ZdString of TformNutrient"))
      << raised.callpath;
}

TEST_F(DialogsTest, TheMergeDialogsHaveTheirTextsBrowseAndHelp) {
  const std::string database = Write("working.csv", kFoods);
  ostrel::TformDefineFood food(nullptr, database.c_str());
  EXPECT_EQ("Define New Food", food.Caption());
  EXPECT_EQ("Gram File (gram amount per serving size):", food.labGramFile->Caption());
  EXPECT_EQ("Nutrient per 100 g Data File:", food.labNutrientFile->Caption());
  EXPECT_EQ("You must define the serving size amount (grams) for each food.  The file must contain a gram weight "
            "for each age- and sex-specific serving size in the database.",
            food.labGramIntro->Caption());
  EXPECT_EQ("Nutrient values must be supplied in a file containing nutrient per 100 g for each food to be added.  "
            "The first line of the file must contain the variable names.",
            food.labNutrientIntro->Caption());
  EXPECT_EQ("Browse...", food.pbBrowseFood->Caption());
  EXPECT_EQ("&OK", food.pbOK->Caption());
  EXPECT_EQ("&Cancel", food.pbCancel->Caption());
  EXPECT_EQ("&Help", food.pbHelp->Caption());

  // One picker for both Browse buttons; a cancelled one leaves the box as it was.
  services.pickedPaths = {dir.file("grams.csv"), dir.file("nutrients.csv"), ""};
  // The picker answers are consumed in order: grams, nutrients, then an empty answer that cancels
  // the third pick.
  food.pbBrowseFood->Click();
  food.pbBrowseNut->Click();
  // This cancelled pick leaves the nutrient box holding the path chosen just before.
  food.pbBrowseNut->Click();
  EXPECT_EQ(dir.file("grams.csv"), food.ebGramFile->Text());
  EXPECT_EQ(dir.file("nutrients.csv"), food.ebNutrientFile->Text());
  // The cancelled picker is recorded too, so three dialogs appear for three clicks.
  ASSERT_EQ(3u, services.fileDialogs.size());
  EXPECT_EQ("Select Gram Weight File", services.fileDialogs[0].title);
  EXPECT_EQ("Select Nutrient File", services.fileDialogs[1].title);
  EXPECT_EQ("csv", services.fileDialogs[0].defaultExtension);

  ostrel::TformNutrient nutrient(nullptr, database.c_str());
  EXPECT_EQ("Add or update nutrient values", nutrient.Caption());
  EXPECT_EQ("Select file that contains the Nutrient per 100 g data:", nutrient.labNutrientFile->Caption());
  EXPECT_EQ("New or updated nutrient values must be supplied in a file containing Nutrient per 100 g for each food "
            "to be added or updated.  The first line of the file must contain the column identifiers.  See help for "
            "specific file format information.",
            nutrient.labIntro->Caption());
  // Unlike Define Food, these buttons carry no '&' accelerator.
  EXPECT_EQ("OK", nutrient.pbOK->Caption());
  EXPECT_EQ("Cancel", nutrient.pbCancel->Caption());
  EXPECT_EQ("Help", nutrient.pbHelp->Caption());
  services.pickedPaths = {dir.file("values.csv")};
  nutrient.pbBrowse->Click();
  EXPECT_EQ(dir.file("values.csv"), nutrient.ebNutrientFile->Text());
  EXPECT_EQ("csv", services.fileDialogs.back().defaultExtension);

  // Help buttons and F1 on any control.
  food.pbHelp->Click();
  PressKey(food.ebNutrientFile, Qt::Key_F1);
  PressKey(food.pbBrowseFood, Qt::Key_F1);
  food.hide();
  nutrient.pbHelp->Click();
  PressKey(nutrient.ebNutrientFile, Qt::Key_F1);
  nutrient.hide();
  // Three requests come from Define Food (button and two F1 presses) and two from the nutrient
  // dialog, in the order they were made.
  EXPECT_EQ((Lines{"Defining_New_Foods.htm", "Defining_New_Foods.htm", "Defining_New_Foods.htm",
                   "Adding_and_Updating_Nutrient_Values.htm", "Adding_and_Updating_Nutrient_Values.htm"}),
            Pages(services));
  // Each asked-for page must exist in the help folder of the program.
  for (const std::string& page : Pages(services))
    EXPECT_TRUE(fs::is_regular_file(Corvane_FindHelpFolder(OSTREL_PROGRAM_FOLDER) + page)) << page;
  EXPECT_TRUE(Shown().empty());
}

TEST_F(DialogsTest, PreferencesStoreAnExistingFolderAndTheWelcomeSetting) {
  const std::string folder = dir.file("Food Databases");
  fs::create_directory(folder);
  const struct Case {
    const char* name;
    std::string typed;
    bool welcome;
    // When an error is given, the stored folder must stay "/before".
    const char* error;   // null: stored
    std::string stored;  // "DatabaseDir" afterwards
  } cases[] = {
      {"empty", "", true, "You must specify a default directory for Food Database files.", "/before"},
      {"blanks", "   ", true, "You must specify a default directory for Food Database files.", "/before"},
      {"missing", folder + "/none", true, "The directory for database files does not exist.", "/before"},
      {"trimmed", " " + folder + "/ ", false, nullptr, folder},
      {"the root", "/", true, nullptr, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.messages.clear();
    // Both values are reset each case, so the dialog always opens on the same stored state.
    Store("DatabaseDir", "/before");
    Store("ShowWelcome", "1");
    ostrel::TformPreferences preferences(nullptr);
    bool closed = false;
    TForm::QueueModalHook([&](TForm&) {
      // The stored values, as the dialog shows them.
      EXPECT_EQ("/before/", preferences.ebDBDir->Text());
      EXPECT_TRUE(preferences.cbWelcome->Checked());
      preferences.ebDBDir->SetText(c.typed.c_str());
      preferences.cbWelcome->SetChecked(c.welcome);
      preferences.pbOk->Click();
      closed = preferences.ModalResult() == mrOk;
    });
    preferences.ShowModal();
    // OK closes the dialog only when no error box was shown.
    EXPECT_EQ(c.error == nullptr, closed);
    EXPECT_EQ(c.error ? Lines{std::string("Error|") + c.error} : Lines{}, Shown());
    EXPECT_EQ(c.stored, Stored("DatabaseDir"));
    // A refused OK writes neither value, so ShowWelcome stays "1" even when the case unticked the
    // box.
    EXPECT_EQ(c.error ? "1" : (c.welcome ? "1" : "0"), Stored("ShowWelcome"));
  }

  // Cancel writes nothing; without a stored folder the box is empty and without the welcome value it is
  // ticked.
  fs::remove_all(home.folder());
  // With the settings folder removed, nothing is stored, so the dialog shows an empty folder and a
  // ticked welcome box.
  ostrel::TformPreferences preferences(nullptr);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("", preferences.ebDBDir->Text());
    EXPECT_TRUE(preferences.cbWelcome->Checked());
    preferences.ebDBDir->SetText(folder.c_str());
    preferences.pbCancel->Click();
  });
  // Cancel returns mrCancel and stores nothing, even though a folder was typed.
  EXPECT_EQ(mrCancel, preferences.ShowModal());
  EXPECT_EQ("<missing>", Stored("DatabaseDir"));

  // Browse offers the folder picker; a folder chosen goes into the box, a cancelled picker leaves it.
  services.pickedPaths = {folder, ""};
  // The first pick fills the box, and the second, cancelled one leaves it unchanged.
  preferences.pbDBBrowse->Click();
  EXPECT_EQ(folder, preferences.ebDBDir->Text());
  preferences.pbDBBrowse->Click();
  EXPECT_EQ(folder, preferences.ebDBDir->Text());
  EXPECT_EQ((Lines{"Select the foods database directory", "Select the foods database directory"}),
            services.folderDialogs);

  preferences.pbHelp->Click();
  PressKey(preferences.ebDBDir, Qt::Key_F1);
  preferences.hide();
  // Both help requests, by button and by F1, ask for the same page.
  EXPECT_EQ((Lines{"Preferences.htm", "Preferences.htm"}), Pages(services));
  EXPECT_TRUE(fs::is_regular_file(Corvane_FindHelpFolder(OSTREL_PROGRAM_FOLDER) + "Preferences.htm"));
  EXPECT_EQ("Preferences", preferences.Caption());
  EXPECT_EQ("Default Directory for Food Database Files:", preferences.labDBDir->Caption());
  EXPECT_EQ("Show \"Welcome\" window when Database Utility is first started.", preferences.cbWelcome->Caption());
  EXPECT_EQ("&Browse...", preferences.pbDBBrowse->Caption());
}

// Each click on the check box writes ShowWelcome straight away; closing the window adds nothing.
TEST_F(DialogsTest, TheWelcomeBoxWritesItsSettingAtOnce) {
  fs::remove_all(home.folder());
  ostrel::TformWelcome welcome(nullptr);
  EXPECT_EQ("Welcome", welcome.Caption());
  EXPECT_EQ("Welcome to the Quenda Database Utility", welcome.labTitle->Caption());
  EXPECT_EQ("To get started, open an existing Quenda food database.", welcome.memIntro->Lines().Line(0));
  EXPECT_EQ("Show this Welcome Screen next time you start this utility.", welcome.cbShow->Caption());
  EXPECT_EQ("Close", welcome.pbClose->Caption());
  EXPECT_TRUE(welcome.cbShow->Checked());
  // Before any click nothing is stored, and WelcomeWanted() still answers yes.
  EXPECT_EQ("<missing>", Stored("ShowWelcome"));
  EXPECT_TRUE(ostrel::WelcomeWanted());
  // Unticking writes "0", and WelcomeWanted() follows the stored value.
  welcome.cbShow->click();
  EXPECT_EQ("0", Stored("ShowWelcome"));
  EXPECT_FALSE(ostrel::WelcomeWanted());
  welcome.cbShow->click();
  EXPECT_EQ("1", Stored("ShowWelcome"));
  TForm::QueueModalHook([&](TForm&) { welcome.pbClose->Click(); });
  EXPECT_EQ(mrOk, welcome.ShowModal());
}

TEST_F(DialogsTest, TheAboutBoxOpensItsLinksThroughTheDesktop) {
  ostrel::TformAbout about(nullptr);
  EXPECT_EQ("About Quenda Database Utility", about.Caption());
  EXPECT_EQ("Quenda Database Utility", about.labTitle->Caption());
  // Each link opens its document through the window services, in click order: mail, then the two
  // web sites.
  about.labEmail->Click();
  about.labWebSite->Click();
  about.Label9->Click();
  EXPECT_EQ((Lines{std::string("mailto:") + kQuendaSupportAddress, kOrvWebSite, kSponsorWebSite}),
            services.openedDocuments);
  EXPECT_TRUE(Shown().empty());

  // Each open now reports failure, so every link shows its own error box.
  services.results = {false, false, false};
  about.labEmail->Click();
  about.labWebSite->Click();
  about.Label9->Click();
  EXPECT_EQ((Lines{std::string("Error|Cannot open the e-mail system to send a message to ") + kQuendaSupportAddress + ".",
                   "Error|Cannot open Internet browser to view ORV Web site.",
                   "Error|Cannot open Internet browser to view the Applied Nutrition Research Branch Web site."}),
            Shown());

  // The pointing hand over a link, the normal pointer over the box; none is left once it closes.
  for (TLabel* link : {about.labEmail, about.labWebSite, about.Label9}) {
    // Moving over a link sets the hand pointer, and moving over the window brings back the default
    // pointer.
    link->OnMouseMove(1, 1);
    EXPECT_EQ(TCursor::HandPoint, Screen->Cursor()) << link->objectName().toStdString();
    about.OnMouseMove(1, 1);
    EXPECT_EQ(TCursor::Default, Screen->Cursor());
  }
  // The hand is left set over a link on purpose, so the check after closing proves the window
  // restores the default pointer.
  about.labWebSite->OnMouseMove(1, 1);
  TForm::QueueModalHook([&](TForm&) { about.pbOK->Click(); });
  EXPECT_EQ(mrOk, about.ShowModal());
  EXPECT_EQ(TCursor::Default, Screen->Cursor());
}

}  // namespace
