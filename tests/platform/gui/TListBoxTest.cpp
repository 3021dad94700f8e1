// Lists of texts and drop-down lists: items that take their selection along, ItemIndex, Selected and
// SelCount, and OnClick (OnChange) for the person's choices only.
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "TForm.h"
#include "TLists.h"

namespace {

// Members are initialized in declaration order, so form exists before list is made with &form, and
// both exist before the constructor body adds A, B, C and D and hooks OnClick to count into
// clicks.
struct ListBoxForm {
  explicit ListBoxForm(bool multi) {
    list->SetMultiSelect(multi);
    for (const char* text : {"A", "B", "C", "D"}) list->Add(text);
    list->OnClick = [this] { ++clicks; };
  }
  // Each item is followed by a space, so with B and D selected the result is "A B* C D* ",
  // trailing space included; the expected strings below rely on that.
  std::string Shown() const {
    // Items, a selected one marked with '*'.
    std::string shown;
    for (int i = 0; i < list->Count(); ++i) shown += list->Item(i) + (list->Selected(i) ? "*" : "") + " ";
    return shown;
  }

  TForm form{nullptr, "frmListBox", "List", 300, 240};
  TListBox* list = new TListBox("listFoods", &form, QRect(10, 10, 200, 200));
  int clicks = 0;
};

// Every case starts from B (1) and D (3) selected, and the expected string shows the marks
// travelling with their items: Move(0, 2) takes A out of A B C D and puts it at index 2, giving B
// C A D with B and D still marked; Exchange(1, 9) names an index past the end, so the list stays
// as it was.
TEST(TListBoxTest, ItemsTakeTheirSelectionWhenInsertedDeletedMovedOrExchanged) {
  struct Case {
    const char* name;
    std::function<void(TListBox&)> act;
    const char* shown;
  };
  const Case cases[] = {
      {"insert before a selected item", [](TListBox& l) { l.Insert(1, "X"); }, "A X B* C D* "},
      {"delete before it", [](TListBox& l) { l.Delete(0); }, "B* C D* "},
      {"delete a selected one", [](TListBox& l) { l.Delete(1); }, "A C D* "},
      {"move a selected one up", [](TListBox& l) { l.Move(3, 0); }, "D* A B* C "},
      {"move one past a selected one", [](TListBox& l) { l.Move(0, 2); }, "B* C A D* "},
      {"exchange a selected and an unselected", [](TListBox& l) { l.Exchange(1, 2); }, "A C B* D* "},
      {"exchange out of range: nothing", [](TListBox& l) { l.Exchange(1, 9); }, "A B* C D* "},
      {"replace a text", [](TListBox& l) { l.SetItem(1, "b"); }, "A b* C D* "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, so no case sees the selection or clicks left by another.
    ListBoxForm f(true);
    f.list->SetSelected(1, true);
    f.list->SetSelected(3, true);
    c.act(*f.list);
    EXPECT_EQ(f.Shown(), c.shown);
    // Every act is a call from the program, so none may count as a person's click.
    EXPECT_EQ(f.clicks, 0);
  }
}

// In single mode SetSelected(i, true) moves ItemIndex to i, and SetSelected(i, false) clears it
// only when i is the selected item.
TEST(TListBoxTest, ItemIndexSelectedAndSelCountForEachSelectionMode) {
  ListBoxForm single(false);
  EXPECT_EQ(single.list->ItemIndex(), -1);
  EXPECT_EQ(single.list->SelCount(), -1) << "without MultiSelect";
  single.list->SetItemIndex(2);
  EXPECT_EQ(single.list->ItemIndex(), 2);
  EXPECT_EQ(single.Shown(), "A B C* D ");
  single.list->SetSelected(1, true);  // as ItemIndex = 1
  EXPECT_EQ(single.Shown(), "A B* C D ");
  single.list->SetSelected(3, false);  // not the selected one: nothing
  EXPECT_EQ(single.list->ItemIndex(), 1);
  single.list->SetSelected(1, false);
  EXPECT_EQ(single.list->ItemIndex(), -1);
  single.list->SetItemIndex(1);
  single.list->SetItemIndex(7);  // past the end: none
  EXPECT_EQ(single.list->ItemIndex(), -1);
  EXPECT_EQ(single.Shown(), "A B C D ");
  single.list->SetItemIndex(3);
  // Deleting the item at ItemIndex leaves no selection rather than moving it to a neighbour.
  single.list->Delete(3);
  EXPECT_EQ(single.list->ItemIndex(), -1) << "the selected item deleted";

  ListBoxForm multi(true);
  EXPECT_EQ(multi.list->SelCount(), 0);
  multi.list->SetSelected(0, true);
  multi.list->SetSelected(2, true);
  EXPECT_EQ(multi.list->SelCount(), 2);
  multi.list->SetItemIndex(3);  // the focus only
  EXPECT_EQ(multi.list->ItemIndex(), 3);
  EXPECT_EQ(multi.Shown(), "A* B C* D ");
  // A* was at index 0; after it goes, C* is at index 1 and is the only one left selected.
  multi.list->Delete(0);
  EXPECT_EQ(multi.list->SelCount(), 1);
  EXPECT_TRUE(multi.list->Selected(1));
  EXPECT_FALSE(multi.list->Selected(9));
  EXPECT_EQ(multi.clicks, 0) << "the program's changes run no OnClick";
}

// Real mouse and key events need the form shown and its events pumped first, so the rows have
// places on screen.
TEST(TListBoxTest, OnClickRunsForThePersonsClicksAndKeysOnly) {
  ListBoxForm f(false);
  f.form.Show();
  PumpEvents();
  // visualItemRect gives the row's rectangle in viewport coordinates, which is why the clicks go
  // to viewport().
  const QRect second = f.list->visualItemRect(f.list->item(1));
  QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(f.clicks, 1);
  EXPECT_EQ(f.list->ItemIndex(), 1);
  QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(f.clicks, 2) << "a click on the selected item counts too";
  f.list->setFocus();
  QTest::keyClick(f.list, Qt::Key_Down);
  EXPECT_EQ(f.clicks, 3);
  EXPECT_EQ(f.list->ItemIndex(), 2);
  // A change of ItemIndex by code counts no click, and it puts the current item on the last row
  // for the next key.
  f.list->SetItemIndex(3);
  QTest::keyClick(f.list, Qt::Key_Down);  // already at the last: nothing changes
  EXPECT_EQ(f.clicks, 3);
  int doubleClicks = 0;
  f.list->OnDblClick = [&] { ++doubleClicks; };
  QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(doubleClicks, 1);
}

// Code never runs either handler. A Down key from index 0 runs OnClick and then OnChange, and by
// then ItemIndex already reads 1 and Text reads "Medium".
TEST(TComboBoxTest, ItemIndexInCodeRunsNothingThePersonsChoiceRunsOnClickThenOnChange) {
  TForm form(nullptr, "frmCombo", "Combo", 300, 100);
  auto* combo = new TComboBox("comboListSizeFormat", &form, QRect(10, 10, 200, 24));
  std::vector<std::string> events;
  combo->OnClick = [&] { events.push_back("click " + std::to_string(combo->ItemIndex())); };
  combo->OnChange = [&] { events.push_back("change " + combo->Text()); };
  combo->SetItems({"Small", "Medium", "Large"});
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_FALSE(combo->isEditable());
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "Medium");
  // Index 5 is past the three items, so the combo is left with no choice.
  combo->SetItemIndex(5);
  EXPECT_EQ(combo->ItemIndex(), -1);
  combo->SetItemIndex(0);
  EXPECT_TRUE(events.empty());

  form.Show();
  PumpEvents();
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(events, (std::vector<std::string>{"click 1", "change Medium"}));
  EXPECT_EQ(combo->ItemIndex(), 1);
}

// Turning Sorted on reorders the items already there. After that, Add returns the index where the
// item lands: "fig" goes between "Apple" and "pear" at 1, and "zucchini" goes after all three at
// 3.
TEST(TComboBoxTest, SortedKeepsTheItemsInOrderAsTheyAreAdded) {
  TForm form(nullptr, "frmCombo", "Combo", 300, 100);
  auto* combo = new TComboBox("comboFormats", &form, QRect(10, 10, 200, 24));
  combo->SetItems({"pear", "Apple"});
  combo->SetItemIndex(0);
  combo->SetSorted(true);
  EXPECT_EQ(combo->Item(0), "Apple");
  EXPECT_EQ(combo->Text(), "pear") << "the choice stays";
  EXPECT_EQ(combo->Add("fig"), 1);
  EXPECT_EQ(combo->Add("zucchini"), 3);
  EXPECT_EQ(combo->Count(), 4);
  // SetItems on a sorted combo sorts the new items as well.
  combo->SetItems({"b", "a", "c"});
  EXPECT_EQ(combo->Item(0), "a");
  EXPECT_EQ(combo->Item(2), "c");
}

}  // namespace
