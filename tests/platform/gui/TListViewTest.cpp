// The report-style list: columns, rows with hidden sub-items and data, selection told through OnChange
// whatever changed it, sorting, and the events the windows handle.
#include "TLists.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "TForm.h"
#include "ZdException.h"

namespace {

// A list with three columns whose OnChange records the caption of every item it reports. The order
// of the members ensures form exists before list is made on it.
struct ListForm {
  ListForm() {
    list->AddColumn("Description", 120);
    list->AddColumn("Column(s)", 60);
    list->AddColumn("Type", 80);
    list->OnChange = [this](TListItem* item) { changes.push_back(item->Caption()); };
  }
  // Adds a row: caption, the shown sub-items, the hidden variable type and the data.
  TListItem* Add(const char* caption, const char* columns = "", const char* type = "", const char* hidden = "",
                 intptr_t data = 0) {
    TListItem* item = list->AddItem();
    item->SetCaption(caption);
    // Sub-item 0 shows in column 1 and sub-item 1 in column 2; sub-item 2, the hidden one, has no
    // column.
    item->AddSubItem(columns);
    item->AddSubItem(type);
    item->AddSubItem(hidden);
    item->SetData(data);
    return item;
  }
  // Captions in the list's current row order, used to check sorting.
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (int i = 0; i < list->Count(); ++i) captions.push_back(list->Item(i)->Caption());
    return captions;
  }
  // A click of the person's on a row.
  void ClickRow(int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    // Needs the form shown. keys carries modifiers, for example Ctrl to add a row to a multiple
    // selection.
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, rect.center());
  }

  TForm form{nullptr, "frmList", "List", 400, 300};
  TListView* list = new TListView("listVariables", &form, QRect(10, 10, 380, 280));
  std::vector<std::string> changes;
};

TEST(TListViewTest, RowsShowTheirCaptionAndTheSubItemsThatHaveAColumn) {
  ListForm f;
  TListItem* age = f.Add("Age", "3-4", "Age", "7", 2);
  EXPECT_EQ(f.list->ColumnCount(), 3);
  EXPECT_EQ(f.list->Column(1)->Caption(), "Column(s)");
  EXPECT_EQ(f.list->Column(1)->Width(), 60);
  // Setting a width through the column or through the list changes the same value, so each getter
  // reads what the other setter wrote.
  f.list->Column(1)->SetWidth(75);
  EXPECT_EQ(f.list->GetColumnWidth(1), 75);
  f.list->SetColumnWidth(2, 90);
  EXPECT_EQ(f.list->Column(2)->Width(), 90);
  EXPECT_EQ(f.list->GetColumnCount(), 3);

  EXPECT_EQ(age->SubItemCount(), 3);
  EXPECT_EQ(age->SubItem(2), "7") << "kept although no column shows it";
  EXPECT_EQ(age->Data(), 2);
  const QTreeWidgetItem* row = f.list->topLevelItem(0);
  EXPECT_EQ(row->text(0), QStringLiteral("Age"));
  EXPECT_EQ(row->text(1), QStringLiteral("3-4"));
  EXPECT_EQ(row->text(2), QStringLiteral("Age"));
  EXPECT_EQ(f.list->columnCount(), 3) << "no column for the hidden sub-item";
  // Sub-item indices are offset by one from columns, so sub-item 0 is the text of column 1.
  age->SetSubItem(0, "5-6");
  EXPECT_EQ(row->text(1), QStringLiteral("5-6"));
  EXPECT_TRUE(f.changes.empty()) << "adding rows changes no selection";
}

// One list runs through all the steps, so each step starts from the selection the step before it
// left; changes is cleared each time so it holds only that step's reports.
TEST(TListViewTest, EverySelectionChangeRunsOnChangeWhoeverMadeIt) {
  struct Step {
    const char* name;
    std::function<void(ListForm&)> act;
    std::vector<std::string> changes;  // the items told, in list order
    int selCount;
    const char* selected;  // first selected caption, or null
  };
  const Step single[] = {
      {"code selects A", [](ListForm& f) { f.list->Item(0)->SetSelected(true); }, {"A"}, 1, "A"},
      {"code selects B: A goes", [](ListForm& f) { f.list->SetSelected(f.list->Item(1)); }, {"A", "B"}, 1, "B"},
      {"selecting B again: nothing", [](ListForm& f) { f.list->Item(1)->SetSelected(true); }, {}, 1, "B"},
      {"the person clicks C", [](ListForm& f) { f.ClickRow(2); }, {"B", "C"}, 1, "C"},
      {"code clears the selection", [](ListForm& f) { f.list->SetSelected(nullptr); }, {"C"}, 0, nullptr},
  };
  ListForm f;
  for (const char* caption : {"A", "B", "C"}) f.Add(caption);
  f.form.Show();
  PumpEvents();
  for (const Step& step : single) {
    SCOPED_TRACE(step.name);
    f.changes.clear();
    step.act(f);
    EXPECT_EQ(f.changes, step.changes);
    EXPECT_EQ(f.list->SelCount(), step.selCount);
    // A null selected means the step expects nothing selected at all.
    if (step.selected) {
      ASSERT_NE(f.list->Selected(), nullptr);
      EXPECT_EQ(f.list->Selected()->Caption(), step.selected);
    } else {
      EXPECT_EQ(f.list->Selected(), nullptr);
    }
  }

  const Step multiple[] = {
      {"code selects A and C", [](ListForm& f) {
         f.list->Item(0)->SetSelected(true);
         f.list->Item(2)->SetSelected(true);
       }, {"A", "C"}, 2, "A"},
      {"the person adds B with Ctrl", [](ListForm& f) { f.ClickRow(1, Qt::ControlModifier); }, {"B"}, 3, "A"},
      {"code unselects A", [](ListForm& f) { f.list->Item(0)->SetSelected(false); }, {"A"}, 2, "B"},
      {"a selected row deleted: no change told", [](ListForm& f) { f.list->Delete(1); }, {}, 1, "C"},
  };
  // The multiple steps start from the empty selection left by the last single step.
  f.list->SetMultiSelect(true);
  for (const Step& step : multiple) {
    SCOPED_TRACE(step.name);
    f.changes.clear();
    step.act(f);
    EXPECT_EQ(f.changes, step.changes);
    EXPECT_EQ(f.list->SelCount(), step.selCount);
    ASSERT_NE(f.list->Selected(), nullptr);
    EXPECT_EQ(f.list->Selected()->Caption(), step.selected);
  }
  f.list->SetItemFocused(f.list->Item(0));
  EXPECT_TRUE(f.list->Item(0)->Focused());
  EXPECT_EQ(f.list->ItemFocused(), f.list->Item(0));
  EXPECT_EQ(f.list->SelCount(), 1) << "focus is no selection";
}

// byCode returns a negative, zero or positive difference of the integer codes; the parameter 2
// makes it read the hidden sub-item.
TEST(TListViewTest, CustomSortIsStableAndKeepsSelectionAndFocus) {
  // The comparison of the variable list: by the hidden type code, the parameter chooses the sub-item.
  const auto byCode = [](TListItem* a, TListItem* b, int parameter) {
    return std::stoi(a->SubItem(parameter)) - std::stoi(b->SubItem(parameter));
  };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;  // caption, code
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one row", {{"A", "3"}}, {"A"}},
      {"equal keys keep their order", {{"B", "2"}, {"A", "1"}, {"C", "2"}, {"D", "1"}}, {"A", "D", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListForm f;
    for (const auto& [caption, code] : c.rows) f.Add(caption, "", "", code);
    EXPECT_TRUE(f.list->CustomSort(byCode, 2));
    EXPECT_EQ(f.Captions(), c.sorted);
  }

  // B2 A1 C3 with B and C selected and C focused sorts to A B C. The marks stay with their items,
  // so rows 1 and 2 are selected, and no OnChange is reported.
  ListForm f;
  for (const auto& [caption, code] : std::vector<std::pair<const char*, const char*>>{{"B", "2"}, {"A", "1"}, {"C", "3"}})
    f.Add(caption, "", "", code);
  f.list->SetMultiSelect(true);
  f.list->Item(0)->SetSelected(true);  // B
  f.list->Item(2)->SetSelected(true);  // C
  f.list->SetItemFocused(f.list->Item(2));
  f.changes.clear();
  ASSERT_TRUE(f.list->CustomSort(byCode, 2));
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(f.changes.empty()) << "sorting selects nothing new";
  EXPECT_FALSE(f.list->Item(0)->Selected());
  EXPECT_TRUE(f.list->Item(1)->Selected());
  EXPECT_TRUE(f.list->Item(2)->Selected());
  EXPECT_EQ(f.list->ItemFocused()->Caption(), "C");

  // A comparison that raises: the caller catches it and the order is as it was.
  EXPECT_THROW(f.list->CustomSort([](TListItem*, TListItem*, int) -> int { throw ZdException("bad", "test", 0); }, 0),
               ZdException);
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(f.list->SelCount(), 2);
}

TEST(TListViewTest, SortingByCaptionAlsoWhileRowsAreAddedAndRenamed) {
  ListForm f;
  for (const char* caption : {"pear", "Apple", "fig"}) f.Add(caption);
  // AlphaSort orders the rows once; a row added afterwards stays where it was put.
  EXPECT_TRUE(f.list->AlphaSort());
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"Apple", "fig", "pear"}));
  f.Add("banana");
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"Apple", "fig", "pear", "banana"})) << "AlphaSort sorts once";
  // With a sort type of Text the list is kept sorted from then on and ignores case: "Cherry" lands
  // after "banana", and renaming "Apple" to "zucchini" moves that row to the end.
  f.list->SetSortType(TListView::TSortType::Text);
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
  f.Add("Cherry");
  f.list->Item(0)->SetCaption("zucchini");
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"banana", "Cherry", "fig", "pear", "zucchini"}));
}

TEST(TListViewTest, ColumnClicksDoubleClicksAndKeysReachTheirHandlers) {
  ListForm f;
  for (const char* caption : {"A", "B"}) f.Add(caption);
  f.form.Show();
  PumpEvents();
  std::vector<int> columns;
  int doubleClicks = 0;
  std::vector<int> keys;
  f.list->OnColumnClick = [&](int column) { columns.push_back(column); };
  f.list->OnDblClick = [&] { ++doubleClicks; };
  // key is passed by reference; the handler records each key before it may set Delete to 0, so
  // Delete is still in the record.
  f.list->OnKeyDown = [&](int& key) {
    keys.push_back(key);
    if (key == TKeys::Delete) key = 0;
  };
  QHeaderView* header = f.list->header();
  // The click point is 10 pixels into section 1 and halfway down the header, so OnColumnClick
  // receives 1.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
  EXPECT_EQ(columns, std::vector<int>{1});

  const QRect row = f.list->visualItemRect(f.list->topLevelItem(1));
  QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(doubleClicks, 1);

  f.list->setFocus();
  f.list->SetItemFocused(f.list->Item(0));
  QTest::keyClick(f.list, Qt::Key_F1);
  QTest::keyClick(f.list, Qt::Key_Delete);
  EXPECT_EQ(keys, (std::vector<int>{TKeys::F1, TKeys::Delete}));
}

TEST(TListViewTest, ReadOnlyKeepsThePersonFromEditingCaptions) {
  ListForm f;
  f.Add("A");
  f.list->SetReadOnly(true);
  EXPECT_TRUE(f.list->ReadOnly());
  // Read-only removes every edit trigger; turning it off restores at least one.
  EXPECT_EQ(f.list->editTriggers(), QAbstractItemView::NoEditTriggers);
  f.list->SetReadOnly(false);
  EXPECT_NE(f.list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
