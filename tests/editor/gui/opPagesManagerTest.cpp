// The page layout dialog, opened from the editor's Settings menu on a scratch copy of the dictionary and
// driven as a person would: the arrows of the page count, typed start columns, blank sets checked and
// cleared in the grid, the side switch, OK's checks and what OK puts in place.
#include "opPagesManager.h"

#include <QToolButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsDialogSupport.h"

namespace {

using namespace settingsdialogs;
using Lines = std::vector<std::string>;

const char kRange[] = "Start Columns of non-blank pages must be between 1 and 57.\n\n";
const char kOneSet[] = "This page set has another start column:\n";
const char kCaption[] = "Error with Start Column(s)";

class PageLayoutTest : public SettingsDialogTest {
protected:
  TformPageManager& Pages() { return *editor->PageLayoutDialog(); }
  TtsGrid& Grid() { return *Pages().tsgPageGrid; }

  void WithPages(const std::function<void(TformPageManager&)>& work) {
    bool shown = false;
    TForm::QueueModalHook([&](TForm& form) {
      shown = &form == &Pages() && form.isVisible();
      work(Pages());
    });
    editor->menuPageLayout->Click();
    EXPECT_TRUE(shown);
  }

  // Each row as its label, its start column and, for a blank set, "blank".
  Lines GridRows() {
    Lines rows;
    for (int row = 1; row <= Grid().Rows(); ++row) {
      std::string text = Grid().Cell(1, row) + " " + Grid().Cell(2, row);
      if (Grid().Checked(3, row))
        text += " blank";
      rows.push_back(text);
    }
    return rows;
  }

  // Types a start column into a row's cell and ends the edit with Return.
  void TypeStart(int row, const char* text) {
    Pages().activateWindow();
    Grid().setFocus();
    PumpEvents();
    Grid().setCurrentCell(row - 1, 1);
    QTest::keyClick(&Grid(), Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(nullptr, line) << "row " << row;
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    PumpEvents();
  }

  // Checks or clears "Blank Pages" of a row with the space bar.
  void ToggleBlank(int row) {
    Grid().setFocus();
    Grid().setCurrentCell(row - 1, 2);
    QTest::keyClick(&Grid(), Qt::Key_Space);
    PumpEvents();
  }

  void Arrow(bool up) {
    QTest::mouseClick(up ? Pages().UpDown1->UpButton() : Pages().UpDown1->DownButton(), Qt::LeftButton);
    PumpEvents();
  }
};

TEST_F(PageLayoutTest, ThePersonsChangesArePutInPlaceOnOk) {
  Open();
  WithPages([&](TformPageManager& pages) {
    EXPECT_EQ("Page Layout Manager", pages.Caption());
    EXPECT_EQ("Number of Pages", pages.Label1->Caption());
    EXPECT_EQ("First page is on the right", pages.cbxFirstPageOnRight->Caption());
    EXPECT_EQ("Pages", Grid().horizontalHeaderItem(0)->text().toStdString());
    EXPECT_EQ("Starting Column", Grid().horizontalHeaderItem(1)->text().toStdString());
    EXPECT_EQ("Blank Pages", Grid().horizontalHeaderItem(2)->text().toStdString());
    EXPECT_EQ("5", pages.edtNumPages->Text());
    EXPECT_TRUE(pages.edtNumPages->isReadOnly());
    EXPECT_TRUE(pages.cbxFirstPageOnRight->Checked());
    EXPECT_EQ((Lines{"1 1", "2-3 20", "4-5 40"}), GridRows());

    // One page more: a new set at the end.
    Arrow(true);
    EXPECT_EQ("6", pages.edtNumPages->Text());
    EXPECT_EQ((Lines{"1 1", "2-3 20", "4-5 40", "6 "}), GridRows());
    TypeStart(4, "50");
    EXPECT_EQ("6 50", GridRows()[3]);

    // Blank pages in the second set: two pages more, the sets below move down.
    ToggleBlank(2);
    EXPECT_EQ("8", pages.edtNumPages->Text());
    EXPECT_EQ((Lines{"1 1", "2-3 N/A blank", "4-5 20", "6-7 40", "8 50"}), GridRows());
    EXPECT_TRUE(Grid().CellReadOnly(2, 2));
    EXPECT_FALSE(Grid().CellReadOnly(2, 3));

    // Cleared again, then set once more.
    ToggleBlank(2);
    EXPECT_EQ("6", pages.edtNumPages->Text());
    EXPECT_EQ((Lines{"1 1", "2-3 20", "4-5 40", "6 50"}), GridRows());
    ToggleBlank(2);

    // Pages start in pairs: eight pages make four pairs, the start columns stay in their rows.
    QTest::mouseClick(pages.cbxFirstPageOnRight, Qt::LeftButton);
    PumpEvents();
    EXPECT_FALSE(pages.cbxFirstPageOnRight->Checked());
    EXPECT_EQ((Lines{"1-2 1", "3-4 N/A blank", "5-6 20", "7-8 40"}), GridRows());
    EXPECT_TRUE(Diff().empty()) << "only the scratch copy changes before OK";
    pages.btnOk->Click();
  });
  EXPECT_FALSE(Pages().isVisible());
  EXPECT_EQ((Lines{"Number of Pages=8", "First Page=Left", "Page Set1=1", "Page Set2=N/A", "Page Set3=20",
                   "Page Set4=40"}),
            SectionLines(Dictionary(), "Starting Columns - Page Pairs"));
  EXPECT_NE(std::string::npos, editor->Caption().find("(Modified)"));
  EXPECT_EQ("", Shown());
}

TEST_F(PageLayoutTest, TheArrowsCountPagesFrom0AndThePageFieldTakesNoTyping) {
  Open();
  WithPages([&](TformPageManager& pages) {
    Type(pages.edtNumPages, "9");
    EXPECT_EQ("5", pages.edtNumPages->Text());
    for (int i = 0; i < 6; ++i)
      Arrow(false);
    EXPECT_EQ("0", pages.edtNumPages->Text());
    EXPECT_EQ((Lines{"1 1"}), GridRows());
    // On the left, no pages make no sets; one page is one set.
    QTest::mouseClick(pages.cbxFirstPageOnRight, Qt::LeftButton);
    PumpEvents();
    EXPECT_TRUE(GridRows().empty());
    Arrow(true);
    EXPECT_EQ((Lines{"1 "}), GridRows());
    pages.btnCancel->Click();
  });
  EXPECT_TRUE(Diff().empty());
}

TEST_F(PageLayoutTest, OkRefusesStartColumnsOutsideTheRecordOrNotRising) {
  Open();
  const struct {
    const char* typed;
    std::string message;
  } cases[] = {
      {"0", std::string(kRange) + kOneSet + "   Pages 2-3:  0\n"},
      {"58", std::string(kRange) + kOneSet + "   Pages 2-3:  58\n"},
      {"12abc", std::string(kRange) + kOneSet + "   Pages 2-3:  12abc\n"},
      {"45", "Start Columns of non-blank pages must rise from one page set to the next."},
  };
  for (const auto& c : cases)
    services.ExpectMessage(kCaption, c.message.c_str(), orvButtons::OK, orvAnswer::OK);
  // One box for the failing rows, however many.
  services.ExpectMessage(kCaption,
                         (std::string(kRange) + "2 page sets have another start column:\n   Pages 2-3:  (empty)\n"
                                                "   Pages 4-5:  0\n").c_str(),
                         orvButtons::OK, orvAnswer::OK);
  WithPages([&](TformPageManager& pages) {
    for (const auto& c : cases) {
      TypeStart(2, c.typed);
      pages.btnOk->Click();
      EXPECT_TRUE(pages.isVisible()) << c.typed;
    }
    TypeStart(2, "");
    TypeStart(3, "0");
    pages.btnOk->Click();
    EXPECT_TRUE(pages.isVisible());
    // What the person typed is still there after the boxes.
    EXPECT_EQ((Lines{"1 1", "2-3 ", "4-5 0"}), GridRows());
    pages.btnCancel->Click();
  });
  EXPECT_TRUE(services.VerifyExpectedShown()) << Shown();
  EXPECT_TRUE(Diff().empty());
  EXPECT_FALSE(Dictionary().GetIsModified());
}

TEST_F(PageLayoutTest, AnOldLayoutOfFacingPagesIsUpgradedInTheScratchCopy) {
  std::string study = kStudy;
  study.replace(study.find("Number of Pages=5"), std::string::npos, "Facing Pages1=10-30\nFacing Pages2=31-50\n");
  Open(study.c_str());
  WithPages([&](TformPageManager& pages) {
    EXPECT_EQ("6", pages.edtNumPages->Text());
    EXPECT_TRUE(pages.cbxFirstPageOnRight->Checked());
    EXPECT_EQ((Lines{"1 1", "2-3 10", "4-5 31", "6 51"}), GridRows());
    pages.btnCancel->Click();
  });
  EXPECT_TRUE(Diff().empty()) << "Cancel leaves the dictionary as it was";

  WithPages([&](TformPageManager& pages) { pages.btnOk->Click(); });
  EXPECT_EQ((Lines{"Number of Pages=6", "First Page=Right", "Page Set1=1", "Page Set2=10", "Page Set3=31",
                   "Page Set4=51"}),
            SectionLines(Dictionary(), "Starting Columns - Page Pairs"));
  EXPECT_EQ("", Shown());
}

}  // namespace
