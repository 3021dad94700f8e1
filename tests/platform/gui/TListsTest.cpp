#include "TLists.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTabBar>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "TForm.h"

namespace {

struct CheckList {
  CheckList() {
    for (const char* name : {"Energy", "Protein", "Total fat", "Vitamin C \xb5g"}) list->Add(name);  // last: Latin-1
    list->OnClickCheck = [this] { ++clickChecks; };
  }
  TForm form{nullptr, "frmTest", "Test", 300, 200};
  TCheckListBox* list = new TCheckListBox("listNutrient", &form, QRect(10, 10, 200, 150));
  int clickChecks = 0;
};

TEST(TListsTest, CheckListKeepsItemsAndTheirCheckedState) {
  CheckList c;
  ASSERT_EQ(c.list->Count(), 4);
  EXPECT_EQ(c.list->Item(1), "Protein");
  EXPECT_EQ(c.list->Item(3), "Vitamin C \xb5g");
  EXPECT_EQ(c.list->Item(4), "");
  EXPECT_EQ(c.list->objectName().toStdString(), "listNutrient");

  c.list->SetChecked(0, true);
  c.list->SetChecked(2, true);
  c.list->SetChecked(2, true);
  c.list->SetChecked(0, false);
  c.list->SetChecked(9, true);   // out of range: nothing
  c.list->SetChecked(-1, true);
  std::vector<bool> checked;
  for (int i = 0; i < c.list->Count(); ++i) checked.push_back(c.list->Checked(i));
  EXPECT_EQ(checked, (std::vector<bool>{false, false, true, false}));
  EXPECT_FALSE(c.list->Checked(9));
  // The program's own settings are no click of the person's.
  EXPECT_EQ(c.clickChecks, 0);

  c.list->Clear();
  EXPECT_EQ(c.list->Count(), 0);
  EXPECT_EQ(c.clickChecks, 0);
}

TEST(TListsTest, CheckListReportsThePersonsChecksThroughOnClickCheck) {
  CheckList c;
  std::vector<bool> seen;  // the item's state as the handler sees it
  c.list->OnClickCheck = [&] { seen.push_back(c.list->Checked(1)); };
  // The view checks an item through its model, as a click on the box or the space bar does.
  c.list->item(1)->setCheckState(Qt::Checked);
  c.list->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));

  // And through the space bar on the current item.
  c.form.Show();
  PumpEvents();
  c.list->SetItemIndex(2);
  c.list->setFocus();
  c.list->OnClickCheck = [&] { seen.push_back(c.list->Checked(2)); };
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(c.list, &press);
  QCoreApplication::sendEvent(c.list, &release);
  EXPECT_EQ(c.list->ItemIndex(), 2);
  EXPECT_TRUE(c.list->Checked(2));
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

struct Pages {
  Pages() {
    pageControl->OnChange = [this] { changes.push_back(pageControl->ActivePageIndex()); };
  }
  TForm form{nullptr, "frmReportOptions", "Options", 434, 418};
  TPageControl* pageControl = new TPageControl("PageControl1", &form, QRect(8, 8, 418, 360));
  TTabSheet* tabPersonal = new TTabSheet("tabPersonal", pageControl, "Personal Information");
  TTabSheet* tabIntro = new TTabSheet("tabIntro", pageControl, "Introduction");
  TTabSheet* tabNutrient = new TTabSheet("tabNutrient", pageControl, "Nutrient Intake");
  std::vector<int> changes;
};

TEST(TListsTest, PageControlShowsOnePageAtATimeAndKeepsTheirCaptions) {
  Pages p;
  ASSERT_EQ(p.pageControl->PageCount(), 3);
  EXPECT_EQ(p.pageControl->ActivePage(), p.tabPersonal);  // the first page added
  EXPECT_EQ(p.pageControl->Pages(2), p.tabNutrient);
  EXPECT_EQ(p.pageControl->Pages(3), nullptr);
  EXPECT_EQ(p.tabIntro->PageIndex(), 1);
  EXPECT_EQ(p.tabIntro->Caption(), "Introduction");
  EXPECT_EQ(p.tabIntro->PageControl(), p.pageControl);
  p.tabIntro->SetCaption("&Intro");
  EXPECT_EQ(p.tabIntro->Caption(), "&Intro");

  p.pageControl->SetActivePage(p.tabNutrient);
  EXPECT_EQ(p.pageControl->ActivePage(), p.tabNutrient);
  EXPECT_EQ(p.pageControl->ActivePageIndex(), 2);
  p.pageControl->SetActivePageIndex(7);  // out of range: unchanged
  p.pageControl->SetActivePage(nullptr);
  EXPECT_EQ(p.pageControl->ActivePage(), p.tabNutrient);
  // The program's choice of page is no change of the person's.
  EXPECT_TRUE(p.changes.empty());

  // A control placed on a page shows only with its page.
  auto* onIntro = new QWidget(p.tabIntro);
  p.form.Show();
  PumpEvents();
  EXPECT_FALSE(onIntro->isVisible());
  p.pageControl->SetActivePage(p.tabIntro);
  EXPECT_TRUE(onIntro->isVisible());
}

TEST(TListsTest, PageControlFiresOnChangeWhenThePersonSelectsATab) {
  Pages p;
  QTabBar* tabs = p.pageControl->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(2);  // as a click on the tab
  EXPECT_EQ(p.pageControl->ActivePage(), p.tabNutrient);
  tabs->setCurrentIndex(2);  // the tab already shown: no change
  tabs->setCurrentIndex(0);
  EXPECT_EQ(p.changes, (std::vector<int>{2, 0}));
}

}  // namespace
