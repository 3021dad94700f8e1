// The grids: the string grid's cells, headings, sizes kept on resizing and its key filter in place; the
// page grid's 1-based cells of three kinds and its events for the person's edits and clicks only.
#include "TGrids.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "TControls.h"
#include "TForm.h"
#include "ZdConvert.h"

namespace {

// Cells are addressed as column then row, while Qt's item() takes row then column. The fixed first
// row and first column are headings and cannot be edited.
TEST(TStringGridTest, CellsHeadingsAndResizingThatKeepsWhatRemains) {
  TForm form(nullptr, "frmGrid", "Grid", 400, 200);
  auto* grid = new TStringGrid("sgAmount", &form, QRect(10, 10, 380, 180));
  grid->SetColCount(3);
  grid->SetRowCount(4);
  EXPECT_EQ(grid->FixedCols(), 1);
  EXPECT_EQ(grid->FixedRows(), 1);
  grid->SetCell(0, 0, "Code");
  grid->SetCell(1, 0, "Amount (mg)");
  for (int row = 1; row < 4; ++row) {
    // Turns the row number into a one-character label, so rows 1 to 3 get "1", "2" and "3".
    grid->SetCell(0, row, std::string(1, static_cast<char>('0' + row)).c_str());
    grid->SetCell(1, row, "0");
  }
  grid->SetCell(2, 3, "far");
  EXPECT_EQ(grid->Cell(1, 0), "Amount (mg)");
  EXPECT_EQ(grid->Cell(0, 2), "2");
  // Cell returns an empty string, rather than failing, both for a cell never set and for one
  // outside the grid.
  EXPECT_EQ(grid->Cell(2, 2), "") << "never set";
  EXPECT_EQ(grid->Cell(7, 7), "") << "outside";
  // item(0, 1) is row 0, column 1, which is the heading above the first data column.
  EXPECT_FALSE(grid->item(0, 1)->flags() & Qt::ItemIsEditable) << "a heading";
  EXPECT_FALSE(grid->item(2, 0)->flags() & Qt::ItemIsEditable) << "the fixed column";
  EXPECT_TRUE(grid->item(2, 1)->flags() & Qt::ItemIsEditable);

  // Shrinking to two columns and two rows drops column 2 and rows 2 and 3, but the surviving cell
  // (1,1) keeps its "0".
  grid->SetRowCount(2);
  grid->SetColCount(2);
  EXPECT_EQ(grid->Cell(1, 1), "0") << "kept";
  // Rows and columns that come back start empty, so the "far" set earlier at (2,3) does not
  // reappear.
  grid->SetRowCount(4);
  grid->SetColCount(3);
  EXPECT_EQ(grid->Cell(0, 3), "") << "came back empty";
  EXPECT_EQ(grid->Cell(2, 3), "");
  EXPECT_EQ(grid->Cell(1, 1), "0");
  // item(3, 0) is row 3 of the fixed column; a cell recreated there gets the heading flags again.
  EXPECT_FALSE(grid->item(3, 0)->flags() & Qt::ItemIsEditable) << "the returning fixed cell is a heading";
}

TEST(TStringGridTest, InPlaceEditingPassesEachTypedKeyThroughOnKeyPress) {
  TForm form(nullptr, "frmGrid", "Grid", 400, 200);
  auto* grid = new TStringGrid("sgMultivitamin", &form, QRect(10, 10, 380, 180));
  grid->SetColCount(3);
  grid->SetRowCount(3);
  grid->SetEditing(true);
  // Setting the key to 0 drops it, so only digits, '.' and backspace reach the cell.
  grid->OnKeyPress = [](char& key) {
    if (!ZdIsDigit(key) && key != '.' && key != '\b') key = 0;
  };
  form.Show();
  PumpEvents();
  grid->setFocus();
  grid->SetFocusCell(1, 1);
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->Row(), 1);
  // The first key both opens the in-place editor and becomes its first character, so the text
  // starts as "1".
  QTest::keyClick(grid, Qt::Key_1);  // starts the editor with this key
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  // The editor is a TEdit, which is how each later keystroke still goes through the grid's
  // OnKeyPress.
  ASSERT_NE(qobject_cast<TEdit*>(editor), nullptr);
  // The filter drops 'x', so the text becomes "1" + "2.5" = "12.5".
  QTest::keyClicks(editor, "x2.5");
  QTest::keyClick(editor, Qt::Key_Return);
  PumpEvents();
  EXPECT_EQ(grid->Cell(1, 1), "12.5");

  // With editing off, the key on cell (2,2) opens no editor and the cell stays empty.
  grid->SetEditing(false);
  grid->SetFocusCell(2, 2);
  QTest::keyClick(grid, Qt::Key_7);
  PumpEvents();
  EXPECT_EQ(grid->Cell(2, 2), "") << "without Editing the person cannot edit";
}

// Builds a three-column page grid of three rows and logs each handler call as "edit c,r" or "click
// c,r", in order.
struct PageGridForm {
  PageGridForm() {
    grid->SetColumn(1, "Page Set", TtsGrid::ColumnKind::Text, 80);
    grid->SetColumn(2, "Pages", TtsGrid::ColumnKind::Edit, 60);
    grid->SetColumn(3, "Facing", TtsGrid::ColumnKind::CheckBox, 60);
    grid->SetRows(3);
    for (int row = 1; row <= 3; ++row) {
      grid->SetCell(1, row, ("Set " + std::to_string(row)).c_str());
      grid->SetCell(2, row, "1");
    }
    // The handlers are attached only after the cells are filled, and the later test shows that
    // programmatic changes would not fire them anyway.
    grid->OnCellEdit = [this](int col, int row) { events.push_back("edit " + std::to_string(col) + "," + std::to_string(row)); };
    grid->OnClickCell = [this](int col, int row) { events.push_back("click " + std::to_string(col) + "," + std::to_string(row)); };
    form.Show();
    PumpEvents();
  }
  // Converts the grid's 1-based column and row into Qt's 0-based row and column before looking up
  // the item's rectangle.
  QRect CellRect(int col, int row) const { return grid->visualItemRect(grid->item(row - 1, col - 1)); }

  TForm form{nullptr, "frmPages", "Pages", 400, 200};
  // Declared after form, so the form is already constructed when the grid takes its address as
  // parent, because members initialise in declaration order.
  TtsGrid* grid = new TtsGrid("tsgPageGrid", &form, QRect(10, 10, 380, 180));
  std::vector<std::string> events;
};

TEST(TtsGridTest, CellsByOneBasedColumnAndRowOfThreeKinds) {
  PageGridForm f;
  EXPECT_EQ(f.grid->Cols(), 3);
  EXPECT_EQ(f.grid->Rows(), 3);
  EXPECT_EQ(f.grid->Cell(1, 2), "Set 2");
  EXPECT_EQ(f.grid->Kind(3), TtsGrid::ColumnKind::CheckBox);
  // item(0, 0) is column 1, row 1, which is in the Text column and therefore not editable.
  EXPECT_FALSE(f.grid->item(0, 0)->flags() & Qt::ItemIsEditable) << "a text column";
  EXPECT_TRUE(f.grid->item(0, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(f.grid->item(0, 2)->flags() & Qt::ItemIsUserCheckable);
  f.grid->SetChecked(3, 2, true);
  EXPECT_TRUE(f.grid->Checked(3, 2));
  EXPECT_FALSE(f.grid->Checked(3, 1));
  f.grid->SetCellReadOnly(2, 3, true);
  EXPECT_TRUE(f.grid->CellReadOnly(2, 3));
  // item(2, 1) is row 3 of column 2, the cell just marked read-only, which loses its editable
  // flag.
  EXPECT_FALSE(f.grid->item(2, 1)->flags() & Qt::ItemIsEditable);
  f.grid->SetCellReadOnly(3, 3, true);
  // Making a CheckBox cell read-only removes its checkable flag instead.
  EXPECT_FALSE(f.grid->item(2, 2)->flags() & Qt::ItemIsUserCheckable);
  f.grid->SetRows(5);
  EXPECT_EQ(f.grid->Cell(1, 5), "");
  EXPECT_TRUE(f.grid->item(4, 2)->flags() & Qt::ItemIsUserCheckable) << "new rows take their column's kind";
  // Events are pumped first, so a handler that had been queued would already have run before the
  // check.
  PumpEvents();
  EXPECT_TRUE(f.events.empty()) << "the program's changes run no handler";
}

TEST(TtsGridTest, EditsAndClicksOfThePersonRunTheirHandlersAfterwards) {
  PageGridForm f;
  // A click on a cell.
  QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, f.CellRect(1, 2).center());
  // The click handler is deferred: it has not run when mouseClick returns and runs only once
  // events are pumped.
  EXPECT_TRUE(f.events.empty()) << "not inside the grid's own handling";
  PumpEvents();
  EXPECT_EQ(f.events, std::vector<std::string>{"click 1,2"});

  // Typed into an editable cell.
  f.events.clear();
  f.grid->setFocus();
  // setCurrentCell uses Qt's 0-based row 0 and column 1, which is cell (2,1) in the Edit column.
  f.grid->setCurrentCell(0, 1);
  QTest::keyClick(f.grid, Qt::Key_3);
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  PumpEvents();
  EXPECT_EQ(f.grid->Cell(2, 1), "3");
  EXPECT_EQ(f.events, std::vector<std::string>{"edit 2,1"});

  // A box checked with the space bar; the handler reshapes the grid.
  f.events.clear();
  // Because the handler runs after the grid has finished its own handling, it can shrink the grid
  // to one row, deleting the row whose box was just toggled.
  f.grid->OnCellEdit = [&](int col, int row) {
    f.events.push_back("edit " + std::to_string(col) + "," + std::to_string(row));
    f.grid->SetRows(1);
  };
  // Row 2, column 3 in 1-based terms is the Facing checkbox, and the space bar toggles it.
  f.grid->setCurrentCell(1, 2);
  QTest::keyClick(f.grid, Qt::Key_Space);
  PumpEvents();
  EXPECT_EQ(f.events, std::vector<std::string>{"edit 3,2"});
  EXPECT_EQ(f.grid->Rows(), 1);

  // The program's own changes, even to the cell just edited, run nothing.
  f.events.clear();
  // Cell (2,1) was edited by the person a moment ago, yet changing it from code still fires no
  // handler.
  f.grid->SetCell(2, 1, "9");
  f.grid->SetChecked(3, 1, true);
  PumpEvents();
  EXPECT_TRUE(f.events.empty());
}

}  // namespace
