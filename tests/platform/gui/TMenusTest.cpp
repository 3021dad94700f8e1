#include "TMenus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlatformSurfaceEvent>
#include <QStatusTipEvent>
#include <QTest>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "TControls.h"
#include "TForm.h"

namespace {

// A main window's commands: an action list, a menu and a tool bar, some linked to the actions.
struct MainWindow {
  MainWindow() {
    FileSave1->OnExecute = [this] { ran.push_back("FileSave1"); };
    FileOpen1->OnExecute = [this] { ran.push_back("FileOpen1"); };
    mnuSave->SetAction(FileSave1);      // keeps its own caption
    mnuSaveAs->SetAction(FileSaveAs1);  // follows the action's caption and hint
    mnuClear->OnClick = [this] { ran.push_back("mnuClear"); };
    sbSaveSession->SetHint("Save Session|Save current session");
    sbSaveSession->SetAction(FileSave1);
    sbOpen->SetAction(FileOpen1);
    sbNewSession->OnClick = [this] { ran.push_back("sbNewSession"); };
  }
  TForm form{nullptr, "frmMain", "Quenda", 583, 504};
  TActionList* ActionList1 = new TActionList("ActionList1", &form);
  TAction* FileOpen1 = new TAction("FileOpen1", ActionList1, "&Open", "Ctrl+O", "Open|Open a file");
  TAction* FileSave1 = new TAction("FileSave1", ActionList1, "&Save", "Ctrl+S", "Save|Save current file");
  TAction* FileSaveAs1 =
      new TAction("FileSaveAs1", ActionList1, "Save &As...", "", "Save As|Save current file with different name");
  TMainMenu* MainMenu1 = new TMainMenu("MainMenu1", &form);
  TMenuItem* mnuFile = new TMenuItem("mnuFile", MainMenu1, "&File");
  TMenuItem* mnuClear = new TMenuItem("mnuClear", mnuFile, "&Clear Session");
  TMenuItem* mnuSave = new TMenuItem("mnuSave", mnuFile, "&Save Session");
  TMenuItem* mnuSaveAs = new TMenuItem("mnuSaveAs", mnuFile, "");
  TMenuItem* mnuSep = new TMenuItem("mnuSep", mnuFile, "-");
  TMenuItem* mnuHelp = new TMenuItem("mnuHelp", MainMenu1, "&Help");
  TToolBar* ToolBar = new TToolBar("ToolBar", &form, QRect(0, 0, 583, 29));
  TToolButton* sbNewSession = new TToolButton("sbNewSession", ToolBar, "&New");
  TToolButton* sbOpen = new TToolButton("sbOpen", ToolBar);
  TToolButton* sbSaveSession = new TToolButton("sbSaveSession", ToolBar);
  std::vector<std::string> ran;
};

void Trigger(QObject& form, const char* name) {
  QAction* item = form.findChild<QAction*>(name);
  ASSERT_NE(item, nullptr) << name;
  item->trigger();
}

TEST(TMenusTest, ChoosingAnItemOrButtonRunsItsActionOrItsOwnHandler) {
  MainWindow w;
  Trigger(w.form, "mnuSave");
  Trigger(w.form, "mnuClear");
  w.sbSaveSession->Click();
  w.sbOpen->Click();
  w.sbNewSession->Click();
  w.FileOpen1->trigger();  // as its key does
  EXPECT_EQ(w.ran, (std::vector<std::string>{"FileSave1", "mnuClear", "FileSave1", "FileOpen1", "sbNewSession",
                                             "FileOpen1"}));
  // Without a handler an action does nothing and says so.
  EXPECT_FALSE(w.FileSaveAs1->Execute());
  EXPECT_TRUE(w.FileSave1->Execute());
}

TEST(TMenusTest, ADisabledActionDisablesItsItemsAndButtonsAndDoesNotRun) {
  MainWindow w;
  w.FileSave1->SetEnabled(false);
  EXPECT_FALSE(w.mnuSave->Enabled());
  EXPECT_FALSE(w.sbSaveSession->Enabled());
  EXPECT_TRUE(w.mnuSaveAs->Enabled());
  Trigger(w.form, "mnuSave");
  w.mnuSave->Click();
  w.sbSaveSession->Click();
  EXPECT_FALSE(w.FileSave1->Execute());
  EXPECT_TRUE(w.ran.empty());

  w.FileSave1->SetEnabled(true);
  EXPECT_TRUE(w.mnuSave->Enabled());
  EXPECT_TRUE(w.sbSaveSession->Enabled());
  w.mnuSave->Click();
  EXPECT_EQ(w.ran, (std::vector<std::string>{"FileSave1"}));
}

TEST(TMenusTest, LinkedItemsAndButtonsFollowTheActionsState) {
  MainWindow w;
  // Caption and hint: the action's unless the item or button has its own.
  EXPECT_EQ(w.mnuSave->Caption(), "&Save Session");
  EXPECT_EQ(w.mnuSaveAs->Caption(), "Save &As...");
  EXPECT_EQ(w.sbOpen->Caption(), "&Open");
  EXPECT_EQ(w.sbSaveSession->Hint(), "Save Session|Save current session");
  EXPECT_EQ(w.sbSaveSession->toolTip().toStdString(), "Save Session");
  EXPECT_EQ(w.mnuSaveAs->Hint(), "Save As|Save current file with different name");
  EXPECT_EQ(w.mnuSaveAs->statusTip().toStdString(), "Save current file with different name");
  // The action's key is shown beside the item.
  EXPECT_EQ(w.mnuSave->text().toStdString(), "&Save Session\tCtrl+S");
  EXPECT_EQ(w.FileSave1->ShortCut(), "Ctrl+S");

  w.FileSaveAs1->SetCaption("Save a &Copy...");
  w.FileOpen1->SetHint("Open|Open a session");
  w.FileSave1->SetCaption("&Store");
  EXPECT_EQ(w.mnuSaveAs->Caption(), "Save a &Copy...");
  EXPECT_EQ(w.sbOpen->Hint(), "Open|Open a session");
  EXPECT_EQ(w.mnuSave->Caption(), "&Save Session");
  EXPECT_EQ(w.sbSaveSession->Caption(), "&Store");

  // Checked: shown by every linked item and button, and left as it is by choosing them.
  w.FileSave1->SetChecked(true);
  EXPECT_TRUE(w.mnuSave->Checked());
  EXPECT_TRUE(w.mnuSave->isChecked());
  EXPECT_TRUE(w.sbSaveSession->isChecked());
  Trigger(w.form, "mnuSave");
  w.sbSaveSession->Click();
  EXPECT_TRUE(w.FileSave1->Checked());
  EXPECT_TRUE(w.mnuSave->isChecked());
  EXPECT_TRUE(w.sbSaveSession->isChecked());
  w.FileSave1->SetChecked(false);
  EXPECT_FALSE(w.mnuSave->isChecked());
  EXPECT_FALSE(w.sbSaveSession->isChecked());
  // Choosing an unchecked item does not check it either.
  Trigger(w.form, "mnuSave");
  EXPECT_FALSE(w.mnuSave->isChecked());
  EXPECT_EQ(w.ran.size(), 3u);

  // Visible.
  w.FileSave1->SetVisible(false);
  EXPECT_FALSE(w.mnuSave->Visible());
  EXPECT_FALSE(w.sbSaveSession->Visible());
  w.FileSave1->SetVisible(true);
  EXPECT_TRUE(w.mnuSave->Visible());
  EXPECT_TRUE(w.sbSaveSession->Visible());
  EXPECT_TRUE(w.mnuSave->Enabled());
}

TEST(TMenusTest, AnItemWithoutActionKeepsTheCheckMarkTheProgramSets) {
  MainWindow w;
  w.mnuClear->SetChecked(true);
  Trigger(w.form, "mnuClear");
  EXPECT_TRUE(w.mnuClear->Checked());
  EXPECT_TRUE(w.mnuClear->isChecked());
  w.mnuClear->SetChecked(false);
  Trigger(w.form, "mnuClear");
  EXPECT_FALSE(w.mnuClear->isChecked());
  EXPECT_EQ(w.ran, (std::vector<std::string>{"mnuClear", "mnuClear"}));
  // A disabled item cannot be chosen.
  w.mnuClear->SetEnabled(false);
  w.mnuClear->Click();
  Trigger(w.form, "mnuClear");
  EXPECT_EQ(w.ran.size(), 2u);
}

TEST(TMenusTest, MenusKeepTheirItemsInOrderAndOpeningASubmenuFiresOnClick) {
  MainWindow w;
  ASSERT_EQ(w.MainMenu1->Count(), 2);
  EXPECT_EQ(w.MainMenu1->Items(0), w.mnuFile);
  EXPECT_EQ(w.MainMenu1->Items(2), nullptr);
  ASSERT_EQ(w.mnuFile->Count(), 4);
  EXPECT_EQ(w.mnuFile->Items(3), w.mnuSep);
  EXPECT_TRUE(w.mnuSep->isSeparator());
  EXPECT_TRUE(w.mnuSep->text().isEmpty());
  EXPECT_EQ(w.mnuSaveAs->MenuIndex(), 2);
  EXPECT_EQ(w.mnuHelp->MenuIndex(), 1);
  EXPECT_EQ(w.mnuHelp->Count(), 0);

  // Recent files: hidden items made visible as the File menu opens.
  auto* mru = new TMenuItem("MRU1", w.mnuFile, "");
  mru->SetVisible(false);
  int opened = 0;
  w.mnuFile->OnClick = [&] {
    ++opened;
    mru->SetCaption("&1 /data/session.ses");
    mru->SetVisible(true);
  };
  w.form.Show();
  PumpEvents();
  QMenu* fileMenu = w.mnuFile->menu();
  ASSERT_NE(fileMenu, nullptr);
  fileMenu->popup(QPoint(0, 0));
  PumpEvents();
  fileMenu->hide();
  w.mnuFile->Click();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(mru->Visible());
  EXPECT_EQ(mru->Caption(), "&1 /data/session.ses");
}

TEST(TMenusTest, ActionListsKeepTheirActionsAndLinksSurviveADeletedAction) {
  MainWindow w;
  ASSERT_EQ(w.ActionList1->Count(), 3);
  EXPECT_EQ(w.ActionList1->Actions(1), w.FileSave1);
  EXPECT_EQ(w.ActionList1->Actions(3), nullptr);
  EXPECT_EQ(w.ToolBar->ButtonCount(), 3);
  EXPECT_EQ(w.ToolBar->Buttons(1), w.sbOpen);

  delete w.FileSave1;
  EXPECT_EQ(w.ActionList1->Count(), 2);
  EXPECT_EQ(w.mnuSave->Action(), nullptr);
  Trigger(w.form, "mnuSave");
  w.sbSaveSession->Click();
  EXPECT_TRUE(w.ran.empty());
}

TEST(TMenusTest, TheMenuBarStaysOutOfTheClientArea) {
  MainWindow w;
  auto* pbOK = new TButton("pbOK", &w.form, QRect(20, 40, 75, 25), "OK");
  w.form.Show();
  PumpEvents();
  const int barHeight = w.MainMenu1->height();
  ASSERT_GT(barHeight, 0);
  EXPECT_EQ(w.MainMenu1->geometry(), QRect(0, 0, 583, barHeight));
  EXPECT_EQ(pbOK->geometry(), QRect(20, 40 + barHeight, 75, 25));
  EXPECT_EQ(w.ToolBar->y(), barHeight);
  EXPECT_EQ(w.form.ClientHeight(), 504 + barHeight);
  // Shown again, nothing moves twice.
  w.form.hide();
  w.form.Show();
  PumpEvents();
  EXPECT_EQ(pbOK->y(), 40 + barHeight);
}

// Records the form's size when the desktop's window is made for it.
class SurfaceWatch : public QObject {
public:
  explicit SurfaceWatch(QWidget& form) : form_(form) { QCoreApplication::instance()->installEventFilter(this); }
  ~SurfaceWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface && watched == form_.windowHandle() &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
      heightWhenMade = form_.height();
    return false;
  }
  int heightWhenMade = -1;

private:
  QWidget& form_;
};

TEST(TMenusTest, TheFormHasRoomForTheBarBeforeTheDesktopPlacesIt) {
  // A window that grows while it is being shown is placed by its client area, so its title bar would
  // land above the place the program gave it.
  MainWindow w;
  SurfaceWatch watch(w.form);
  w.form.SetLeft(30);
  w.form.SetTop(40);
  w.form.Show();
  PumpEvents();
  const int barHeight = w.MainMenu1->height();
  ASSERT_GT(barHeight, 0);
  EXPECT_EQ(watch.heightWhenMade, 504 + barHeight);
  EXPECT_EQ(w.form.frameGeometry().topLeft(), QPoint(30, 40));
  EXPECT_EQ(w.form.ClientHeight(), 504 + barHeight);
}

TEST(TMenusTest, AnItemsHintReachesTheStatusBar) {
  MainWindow w;
  auto* bar = new TStatusBar("StatusBar", &w.form);
  w.form.SetStatusBar(bar);
  w.mnuSaveAs->showStatusText(w.MainMenu1);  // as the menu does while the mouse is over the item
  EXPECT_EQ(bar->SimpleText(), "Save current file with different name");
}

}  // namespace

TEST(TMenusTest, AltAndAMenuTitlesLetterOpensTheMenuEvenWhenAToolButtonHasTheLetterToo) {
  MainWindow w;
  // "&Session" and the tool button "&Save" share the letter S; "&New" is the button's alone.
  auto* mnuSession = new TMenuItem("mnuSession", w.MainMenu1, "&Session");
  new TMenuItem("mnuExecute", mnuSession, "&Execute...");
  w.form.Show();
  w.form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));

  QTest::keyClick(&w.form, Qt::Key_S, Qt::AltModifier);
  PumpEvents();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(w.MainMenu1->activeAction(), mnuSession);
  EXPECT_FALSE(w.sbSaveSession->hasFocus());
  popup->close();
  PumpEvents();

  QTest::keyClick(&w.form, Qt::Key_N, Qt::AltModifier);
  // A button's key presses it visibly, for a moment: the click comes once that has passed.
  QElapsedTimer clock;
  clock.start();
  while (w.ran.empty() && clock.elapsed() < 30000) QTest::qWait(10);
  EXPECT_EQ(w.ran, (std::vector<std::string>{"sbNewSession"}));
  // The button still answers its action's own key.
  QTest::keyClick(&w.form, Qt::Key_S, Qt::ControlModifier);
  PumpEvents();
  EXPECT_EQ(w.ran, (std::vector<std::string>{"sbNewSession", "FileSave1"}));
}
