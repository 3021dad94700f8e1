// The seasons dialog and the single-season dialog, opened from the editor's Settings menu and driven as a
// person would: the list, adding, editing and deleting seasons, OK's checks and what OK writes.
#include "opSeason.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsDialogSupport.h"
#include "opSingleSeason.h"

namespace {

using namespace settingsdialogs;
using Lines = std::vector<std::string>;

// Shared text of both delete warnings: a season among the first seven gets this text alone, and a
// season that questions use gets it followed by the names of those questions.
const char kFixed[] =
    "The definition for this season can not be deleted.  Seasons defined for Tamber versions of the ORV can be "
    "edited but not deleted.";

// Drives the editor's seasons dialog the way a person would. A modal dialog's work is queued as a
// hook before the click that opens it, because that click blocks until the dialog closes.
class SeasonDialogTest : public SettingsDialogTest {
protected:
  // The dialog the editor owns; the menu command opens this object, so the test reads its controls
  // after it closes.
  TformSeason& Seasons() { return *editor->SeasonDialog(); }

  // Opens the seasons dialog from the menu and runs the person's work while it is open.
  void WithSeasons(const std::function<void(TformSeason&)>& work) {
    // Set only if the hook ran on this very dialog while it was visible, so a menu that opens
    // nothing, or opens another form, fails the check below.
    bool shown = false;
    // The work runs even when the form shown is not the seasons dialog; `shown` then stays false
    // and the test still fails.
    TForm::QueueModalHook([&](TForm& form) {
      shown = &form == &Seasons() && form.isVisible();
      work(Seasons());
    });
    // Returns once the modal dialog has closed, so everything after this reads what OK or Cancel
    // left behind.
    editor->menuSeasonFormat->Click();
    EXPECT_TRUE(shown);
  }

  // Add or Edit (the button given) and the person's work in the single-season dialog.
  void WithSingle(TButton* button, const std::function<void(TformSingleSeason&)>& work) {
    bool shown = false;
    TForm::QueueModalHook([&](TForm& form) {
      // Whatever opens from Add or Edit must be the single-season dialog; a failed ASSERT only
      // leaves the lambda, so `shown` stays false and the outer check fails too.
      auto* single = dynamic_cast<TformSingleSeason*>(&form);
      ASSERT_NE(nullptr, single);
      shown = true;
      work(*single);
    });
    // Opens the single-season dialog modally, nested inside the seasons dialog's own hook.
    button->Click();
    EXPECT_TRUE(shown);
  }

  // Rows are zero-based: row 0 is "All Year", and row n holds season n + 1.
  void Select(int row) { Seasons().listSeason->SetSelected(Seasons().listSeason->Item(row)); }
};

TEST_F(SeasonDialogTest, ListsTheSeasonsAndAddsOne) {
  Open();
  WithSeasons([&](TformSeason& seasons) {
    EXPECT_EQ("Proportions Defined for Seasonal Questions", seasons.Caption());
    EXPECT_EQ("The proportions defined here are used to calculate the frequency for questions that ask how often a "
              "food is eaten during a particular time of year (e.g., summer, winter, or a growing season).  Click "
              "Help for more details.",
              seasons.Label1->Caption());
    // Two visible columns; ListRows adds a third cell, the season's number in the dictionary.
    ASSERT_EQ(2, seasons.listSeason->ColumnCount());
    EXPECT_EQ("Season", seasons.listSeason->Column(0)->Caption());
    EXPECT_EQ("Proportion", seasons.listSeason->Column(1)->Caption());
    const Lines loaded = ListRows(*seasons.listSeason);
    // The study loaded by Open() has ten seasons, from "All Year" (1) to "Pumpkins" (10).
    ASSERT_EQ(10u, loaded.size());
    EXPECT_EQ("All Year | 1 | 1", loaded[0]);
    EXPECT_EQ("Pumpkins | 0.1 | 10", loaded[9]);
    // Filling the list counts as no change.
    EXPECT_FALSE(seasons.Changed());

    WithSingle(seasons.pbAdd, [&](TformSingleSeason& single) {
      EXPECT_EQ("Adding a Single Season", single.Caption());
      EXPECT_EQ("Description:", single.Label1->Caption());
      EXPECT_EQ("Proportion:", single.Label2->Caption());
      EXPECT_TRUE(single.ebDescription->isEnabled());
      EXPECT_TRUE(single.ebProportion->isEnabled());
      EXPECT_EQ("", single.ebDescription->Text());
      Type(single.ebDescription, "Growing");
      // Letters and a second "." are dropped.
      Type(single.ebProportion, "0.x.5");
      EXPECT_EQ("0.5", single.ebProportion->Text());
      single.pbOK->Click();
    });
    // A new row goes last and shows -1 as its number until OK writes it.
    EXPECT_EQ("Growing | 0.5 | -1", ListRows(*seasons.listSeason).back());
    EXPECT_TRUE(seasons.Changed());
    // OK writes the list to the dictionary and closes the dialog.
    seasons.pbOK->Click();
  });
  EXPECT_FALSE(Seasons().isVisible());
  // The count goes from 10 to 11, and the new season is written as section 11, one past the last.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Season Formats: 10 -> 11", "added [Season Format11]"}), Diff());
  // Only the description and the proportion are written for the new section.
  EXPECT_EQ((Lines{"Description=Growing", "Proportion=0.5"}), SectionLines(Dictionary(), "Season Format11"));
  // The main window's caption marks the dictionary as modified.
  EXPECT_NE(std::string::npos, editor->Caption().find("(Modified)"));
  // No message box was shown at any point.
  EXPECT_EQ("", Shown());

  // The next opening starts from the dictionary.
  WithSeasons([&](TformSeason& seasons) {
    // Once written, the row shows its real number, 11, in place of -1.
    EXPECT_EQ("Growing | 0.5 | 11", ListRows(*seasons.listSeason).back());
    EXPECT_FALSE(seasons.Changed());
  });
}

TEST_F(SeasonDialogTest, EditingTheFirstRowChangesNothingAndTheOthersTheirProportion) {
  Open();
  // Answers the Edit click made below while no row is selected.
  services.ExpectMessage("Notice", "Please select an item to edit.", orvButtons::OK, orvAnswer::OK);
  WithSeasons([&](TformSeason& seasons) {
    seasons.pbEdit->Click();

    // Row 0 is "All Year": both fields are locked and its proportion stays 1, so OK changes
    // nothing.
    Select(0);
    WithSingle(seasons.pbEdit, [&](TformSingleSeason& single) {
      EXPECT_EQ("You can not change all year as it's proportion will alway be 1", single.Caption());
      EXPECT_FALSE(single.ebProportion->isEnabled());
      EXPECT_FALSE(single.ebDescription->isEnabled());
      EXPECT_EQ("All Year", single.ebDescription->Text());
      EXPECT_EQ("1", single.ebProportion->Text());
      single.pbOK->Click();
    });
    EXPECT_EQ("All Year | 1 | 1", ListRows(*seasons.listSeason)[0]);
    EXPECT_FALSE(seasons.Changed());

    // A pair changed together.
    for (const auto& [row, proportion] : {std::pair{1, "0.2"}, std::pair{2, "0.8"}}) {
      Select(row);
      WithSingle(seasons.pbEdit, [&](TformSingleSeason& single) {
        EXPECT_EQ("Editing a Single Season", single.Caption());
        // For the first seven seasons only the proportion can be edited.
        EXPECT_FALSE(single.ebDescription->isEnabled());
        EXPECT_TRUE(single.ebProportion->isEnabled());
        TypeOver(single.ebProportion, proportion);
        single.pbOK->Click();
      });
      // The selection stays.
      ASSERT_NE(nullptr, seasons.listSeason->Selected());
      EXPECT_EQ(row, seasons.listSeason->Selected()->Index());
    }
    EXPECT_TRUE(seasons.Changed());

    // From the eighth season the description can change too.
    Select(7);
    WithSingle(seasons.pbEdit, [&](TformSingleSeason& single) {
      EXPECT_TRUE(single.ebDescription->isEnabled());
      TypeOver(single.ebDescription, "Soft fruit");
      single.pbOK->Click();
    });
    // Row 7 is season 8; only its description changes, and its proportion stays 0.2.
    EXPECT_EQ("Soft fruit | 0.2 | 8", ListRows(*seasons.listSeason)[7]);
    seasons.pbOK->Click();
  });
  // Confirms that the queued notice was shown.
  EXPECT_TRUE(services.VerifyExpectedShown()) << Shown();
  // Only the three keys that were edited appear in the diff.
  EXPECT_EQ((Lines{"[Season Format2] Proportion: 0.25 -> 0.2", "[Season Format3] Proportion: 0.75 -> 0.8",
                   "[Season Format8] Description: Berries -> Soft fruit"}),
            Diff());
}

TEST_F(SeasonDialogTest, DeletingSeason9Of10RenumbersSeason10AndItsQuestion) {
  Open();
  // Queued in the order of the clicks below: no selection, then row 2, then row 7.
  services.ExpectMessage("Notice", "Please select an item to delete.", orvButtons::OK, orvAnswer::OK);
  services.ExpectMessage("Warning", kFixed, orvButtons::OK, orvAnswer::OK);
  services.ExpectMessage("Warning",
                         std::string(kFixed)
                             .append(" Berries can not be deleted.\nThe following questions use this format:\n\n"
                                     "   Strawberries   \n   Raspberries   \n")
                             .c_str(),
                         orvButtons::OK, orvAnswer::OK);
  WithSeasons([&](TformSeason& seasons) {
    // Nothing is selected yet, which gives the first notice.
    seasons.pbDelete->Click();
    // Season 3 is one of the first seven; season 8 is used: both stay, the row is deselected.
    for (int row : {2, 7}) {
      Select(row);
      seasons.pbDelete->Click();
      EXPECT_EQ(nullptr, seasons.listSeason->Selected());
      EXPECT_EQ(10, seasons.listSeason->Count());
    }
    EXPECT_FALSE(seasons.Changed());
    // Showing which questions use a season writes nothing to the dictionary.
    EXPECT_TRUE(Diff().empty()) << "listing the users changes nothing";
    EXPECT_FALSE(Dictionary().GetIsModified());

    // Row 8 is season 9, which no question uses, so it is removed.
    Select(8);
    seasons.pbDelete->Click();
    EXPECT_EQ(9, seasons.listSeason->Count());
    // Season 10 moves up to row 8 but keeps its number until OK writes the list.
    EXPECT_EQ("Pumpkins | 0.1 | 10", ListRows(*seasons.listSeason)[8]);
    seasons.pbOK->Click();
  });
  EXPECT_TRUE(services.VerifyExpectedShown()) << Shown();
  // On OK, season 10 becomes section 9, the food question that pointed to 10 now points to 9, and
  // the count falls to 9.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Season Formats: 10 -> 9", "renamed [Season Format10] to [Season Format9]",
                   "[Food Question3] Season Format: 10 -> 9", "removed [Season Format9]"}),
            Diff());
}

TEST_F(SeasonDialogTest, OkWritesNothingUntilEveryProportionPasses) {
  Open();
  // Season 2 (Summer) and season 3 (Rest of Summer) form a pair whose proportions must add up to
  // 1.
  services.ExpectMessage("Warning", "Summer's proportion + Rest of Summer's proportion must equal 1.\n", orvButtons::OK,
                         orvAnswer::OK);
  services.ExpectMessage("Warning", "The following proportions have to be between 0 and 1.\n\n      Berries     1.5\n",
                         orvButtons::OK, orvAnswer::OK);
  WithSeasons([&](TformSeason& seasons) {
    auto edit = [&](int row, const char* proportion) {
      Select(row);
      WithSingle(seasons.pbEdit, [&](TformSingleSeason& single) {
        TypeOver(single.ebProportion, proportion);
        single.pbOK->Click();
      });
    };
    // Traced: 0.3 + 0.6 = 0.9, which is not 1, so the first OK gives the pair warning.
    edit(1, "0.3");
    edit(2, "0.6");
    seasons.pbOK->Click();
    EXPECT_TRUE(seasons.isVisible()) << "unequal pairs keep the dialog open";
    // Now 0.4 + 0.6 = 1 passes the pair check, but 1.5 for season 8 (Berries) is out of range and
    // gives the second warning.
    edit(1, "0.4");
    edit(7, "1.5");
    seasons.pbOK->Click();
    EXPECT_TRUE(seasons.isVisible()) << "a proportion above 1 keeps the dialog open";
    // A refused OK writes nothing.
    EXPECT_TRUE(Diff().empty());
    // Cancel throws away the edits that are still only in the list.
    seasons.pbCancel->Click();
  });
  EXPECT_TRUE(services.VerifyExpectedShown()) << Shown();
  EXPECT_TRUE(Diff().empty());
  EXPECT_FALSE(Dictionary().GetIsModified());
}

TEST_F(SeasonDialogTest, ANewSeasonMayNotTakeADescriptionTheDictionaryHas) {
  Open();
  // "Strawberries" is the name of a food question, so the check covers every description in the
  // dictionary, not only the seasons.
  services.ExpectMessage(
      "Error", "The description Strawberries is already used in this data dictionary.  Please enter another description.",
      orvButtons::OK, orvAnswer::OK);
  WithSeasons([&](TformSeason& seasons) {
    WithSingle(seasons.pbAdd, [&](TformSingleSeason& single) {
      // The spaces around the name do not hide the clash: the message names the description
      // without them.
      Type(single.ebDescription, " Strawberries ");
      Type(single.ebProportion, "0.5");
      single.pbOK->Click();
      // The refused OK leaves the single-season dialog open for another try.
      EXPECT_TRUE(single.isVisible());
      TypeOver(single.ebDescription, "Strawberry time");
      single.pbOK->Click();
    });
    EXPECT_EQ("Strawberry time | 0.5 | -1", ListRows(*seasons.listSeason).back());
    // An empty field closes without a change.
    WithSingle(seasons.pbAdd, [&](TformSingleSeason& single) {
      Type(single.ebDescription, "Autumn");
      single.pbOK->Click();
    });
    // Ten seasons plus "Strawberry time"; "Autumn", with no proportion, was not added.
    EXPECT_EQ(11, seasons.listSeason->Count());
    seasons.pbCancel->Click();
  });
  EXPECT_TRUE(services.VerifyExpectedShown()) << Shown();
  // Cancel on the seasons dialog also discards a season that the single dialog accepted.
  EXPECT_TRUE(Diff().empty());
}

TEST_F(SeasonDialogTest, HelpOpensTheSeasonPage) {
  Open();
  auto page = [&] { return editorwindow::TakeHelpPage(services); };
  WithSeasons([&](TformSeason& seasons) {
    seasons.pbHelp->Click();
    EXPECT_EQ("Season.htm", page());
    // F1 in the list opens the same page as the Help button.
    QTest::keyClick(seasons.listSeason, Qt::Key_F1);
    EXPECT_EQ("Season.htm", page());
    WithSingle(seasons.pbAdd, [&](TformSingleSeason& single) {
      single.pbHelp->Click();
      // The single-season dialog's Help opens the seasons page as well.
      EXPECT_EQ("Season.htm", page());
    });
  });
  EXPECT_EQ("", Shown());
}

}  // namespace
