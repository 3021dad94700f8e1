/*
 * Tests the progress window that a run shows: its designed layout, how showing or activating it
 * sets the running flag and how its OK/Cancel button clears that flag, and how status text, range
 * and position reach its label and bar. Further tests load a generated foods database through the
 * window as its progress sink, with Cancel or Minimize clicked from zero-delay timers that fire
 * only when the load lets events through. Each test starts the ZdLibrary first and writes its
 * foods files into the fixture's temporary directory.
 */
#include "quProgress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "orvDatabase.h"
#include "orvUtil.h"

namespace {

// A foods database of many foods (one age group, two sexes, two sizes), long enough that a load has
// thousands of steps at which a Cancel can be seen.
std::string FoodsDatabase(int foods) {
  // The quoted food name holds a comma, so the loader must honour CSV quoting to keep eight fields
  // per line.
  std::string text = "Food ID,Food Name,Age Group,Sex,Size,Energy,Protein,Fat\n";
  // Each food gives four lines of roughly 48 characters, so 3000 foods reserve 576,000 bytes up
  // front.
  text.reserve(static_cast<size_t>(foods) * 4 * 48);
  // Every food is written once per sex and size (2 × 2 lines); its energy is 100 + f % 50, so food
  // 53 gets 103.
  for (int f = 1; f <= foods; ++f)
    for (int sex = 0; sex < 2; ++sex)
      for (int size = 0; size < 2; ++size)
        text += std::to_string(f) + ",\"Food " + std::to_string(f) + ", raw\",0," + std::to_string(sex) + "," +
                std::to_string(size) + "," + std::to_string(100 + f % 50) + ",3.5,1.25\n";
  return text;
}

class TformProgressTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // Shown as Execute shows it: without being modal, then pending messages handled once.
  void ShowAsExecuteDoes(TformProgress& form) {
    // The button reads Cancel while a run is in progress; the completion tests switch it to OK
    // themselves.
    form.pbOkCancel->SetCaption("Cancel");
    form.SetStatusText("Loading the data dictionary...");
    form.Show();
    // Handling the pending events once lets the window be laid out and activated before the test
    // acts on it.
    PumpEvents();
  }

  // Holds the generated foods files for the test and is removed with the fixture.
  testsupport::TempDir dir_;
};

TEST_F(TformProgressTest, HasTheDesignOfTheWindow) {
  TformProgress form(nullptr);
  EXPECT_EQ(form.Caption(), "Quenda Analysis");
  EXPECT_EQ(form.ClientWidth(), 331);
  EXPECT_EQ(form.ClientHeight(), 182);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);  // the user cannot close it
  EXPECT_EQ(form.labWait->Caption(), "Analyzing questionnaire data, please wait...");
  EXPECT_EQ(form.pbOkCancel->Caption(), "Cancel");
  EXPECT_EQ(form.pbMinimize->Caption(), "Minimize");
  EXPECT_EQ(form.progAnalysis->Min(), 0);
  EXPECT_EQ(form.progAnalysis->Max(), 100);
  EXPECT_EQ(form.labNoRecords->Caption(),
            "No records in the data file were analyzed.   All results files and report files were deleted. ");
  EXPECT_EQ(form.labNoDetail->Caption(),
            "0 food frequencies for all respondents.  The detailed analysis file contained 0 records and was "
            "deleted. ");
  EXPECT_TRUE(form.labNoRecords->font().bold());
  EXPECT_TRUE(form.labNoRecords->wordWrap());
  for (QWidget* hidden : {static_cast<QWidget*>(form.panReport), static_cast<QWidget*>(form.labNoRecords),
                          static_cast<QWidget*>(form.labNoDetail)})
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  // The completion panel's captions, right-aligned beside their values.
  const char* captions[] = {"Number of records in file:", "Number of records analyzed:", "Session Time:"};
  for (const char* caption : captions) {
    bool found = false;
    for (TLabel* label : form.panReport->findChildren<TLabel*>())
      if (label->Caption() == caption) found = (label->alignment() & Qt::AlignRight) != 0;
    EXPECT_TRUE(found) << caption;
  }
  EXPECT_EQ(form.labNumInFile->parentWidget(), form.panReport);
  EXPECT_EQ(form.labTime->parentWidget(), form.panReport);
}

TEST_F(TformProgressTest, ActivationStartsTheRunAndItsButtonEndsIt) {
  TformProgress form(nullptr);
  EXPECT_FALSE(form.IsRunning());
  ShowAsExecuteDoes(form);
  EXPECT_TRUE(form.IsRunning());
  form.pbOkCancel->Click();
  EXPECT_FALSE(form.IsRunning());
  // The click only clears the running flag; hiding the window is left to Execute.
  EXPECT_TRUE(form.isVisible());  // Execute closes it, not the button

  // Only a new activation sets the flag again.
  TForm other(nullptr, "frmOther", "Other", 100, 100);
  other.Show();
  PumpEvents();
  EXPECT_FALSE(form.IsRunning());
  form.activateWindow();
  PumpEvents();
  EXPECT_TRUE(form.isActiveWindow());
  EXPECT_TRUE(form.IsRunning());
}

TEST_F(TformProgressTest, ReturnPressesItsButtonWhichHasTheFocus) {
  // At the end of a run the person confirms the completion panel from the keyboard.
  TformProgress form(nullptr);
  ShowAsExecuteDoes(form);
  form.activateWindow();
  PumpEvents();
  // The Return key below goes to the button, so the test is meaningless unless the button holds
  // the focus.
  ASSERT_EQ(form.focusWidget(), form.pbOkCancel);
  form.pbOkCancel->SetCaption("OK");
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the key synchronously, so the flag can be checked straight after.
  QCoreApplication::sendEvent(form.pbOkCancel, &press);
  EXPECT_FALSE(form.IsRunning());
}

TEST_F(TformProgressTest, ShowingStartsTheRunEvenBeforeTheDesktopActivatesTheWindow) {
  TformProgress form(nullptr);
  // The plain Qt show, with no event pumped, proves that showing alone sets the flag.
  form.show();  // no event handled yet, so no activation
  EXPECT_TRUE(form.IsRunning());
  form.pbOkCancel->Click();
  EXPECT_FALSE(form.IsRunning());
}

TEST_F(TformProgressTest, PhasesShowTheirTextAndBar) {
  TformProgress form(nullptr);
  orvProgressSink& sink = form;
  sink.SetStatusText("Loading nutrient database, please wait...");
  sink.SetRange(0, 300);
  sink.SetPosition(150);
  // Step adds one to the position, so 150 becomes 151.
  sink.Step();
  EXPECT_EQ(form.labWait->Caption(), "Loading nutrient database, please wait...");
  EXPECT_EQ(sink.GetPosition(), 151);
  EXPECT_EQ(form.progAnalysis->Max(), 300);
  // 151 of a 0..300 range is 0.5033 of the bar, held as 503 in value() while Max() still reports
  // 300.
  EXPECT_EQ(form.progAnalysis->value(), 503);  // shown in thousandths
}

TEST_F(TformProgressTest, CancelClickedDuringAFoodsDatabaseLoadStopsIt) {
  const int foods = 3000;
  const std::string path = dir_.file("foods.csv");
  testsupport::WriteFile(path, FoodsDatabase(foods));
  TformProgress form(nullptr);
  ShowAsExecuteDoes(form);
  ASSERT_TRUE(form.IsRunning());

  // The person presses Cancel as soon as the load lets the window handle its events.
  QTimer::singleShot(0, form.pbOkCancel, [&form] { form.pbOkCancel->Click(); });
  std::optional<std::string> message;
  try {
    // A load that sees the cancel throws from the constructor, so db never outlives the try block.
    TORVDatabase db(path.c_str(), "", &form);
  } catch (orvQuestException& e) {
    message = e.GetErrorMessage();
  }
  ASSERT_TRUE(message.has_value()) << "the load ran to its end";
  EXPECT_EQ(*message, "Analysis Canceled by User");
  EXPECT_EQ(form.labWait->Caption(), "Loading nutrient database, please wait...");
  EXPECT_EQ(form.progAnalysis->Max(), 300);
  // At least one step was taken before the cancel was noticed.
  EXPECT_GE(form.GetPosition(), 1);
  EXPECT_LT(form.GetPosition(), foods);  // stopped long before the last food
}

TEST_F(TformProgressTest, MinimizeDuringALoadMinimisesEveryWindowAndTheRunGoesOn) {
  const int foods = 200;
  const std::string path = dir_.file("foods.csv");
  testsupport::WriteFile(path, FoodsDatabase(foods));
  TForm mainWindow(nullptr, "frmMain", "Quenda", 600, 400);
  mainWindow.Show();
  TformProgress form(&mainWindow);
  // The main window is disabled so that minimizing has to reach it through the application.
  mainWindow.setEnabled(false);  // as Execute does during a run
  ShowAsExecuteDoes(form);

  QTimer::singleShot(0, form.pbMinimize, [&form] { form.pbMinimize->Click(); });
  // Minimize does not stop the load, so this constructor returns normally.
  TORVDatabase db(path.c_str(), "", &form);
  PumpEvents();
  EXPECT_EQ(db.GetNumFoods(), foods);
  EXPECT_EQ(form.GetPosition(), 300);  // the load reached its end
  EXPECT_TRUE(form.IsRunning());
  EXPECT_TRUE(form.isMinimized());
  EXPECT_TRUE(mainWindow.isMinimized());
  // Windows are restored so that no later test starts with them minimized.
  Application->Restore();
  PumpEvents();
}

TEST_F(TformProgressTest, CompletionWaitsForOk) {
  TformProgress form(nullptr);
  ShowAsExecuteDoes(form);
  form.pbOkCancel->SetCaption("OK");
  form.progAnalysis->hide();
  bool waited = false;
  // The 20 ms delay lets WaitWhileRunning begin its loop first; the flag is read while it is still
  // waiting.
  QTimer::singleShot(20, form.pbOkCancel, [&] {
    waited = form.IsRunning();
    form.pbOkCancel->Click();
  });
  // Returns only after the click above has cleared the running flag.
  form.WaitWhileRunning();
  EXPECT_TRUE(waited);
  EXPECT_FALSE(form.IsRunning());
}

}  // namespace
