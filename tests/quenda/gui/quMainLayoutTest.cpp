// The main window's captions at its default size: whatever the desktop's font, no button or option box
// is narrower than its caption needs, and every control stays inside its group and the window; the same
// for the progress window's completion panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "QtWindowServices.h"
#include "orvWindowServices.h"
#include "quMain.h"
#include "quProgress.h"
#include "quWelcome.h"
#include "quPreferences.h"
#include "quReportData.h"
#include "quReportOptions.h"
#include "TestSupport.h"
#include "TitleBarTestSupport.h"
#include "ZdException.h"
#include "xbDlgException.h"
#include "quMainTestSupport.h"

namespace {

class MainLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    quendatest::StoreSetting("Recommendations File", config.dir().file("recommend.ini").c_str());
    window = std::make_unique<TfrmMain>();
    ASSERT_FALSE(window->Terminated());
  }

  testsupport::ScopedConfigHome config;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TfrmMain> window;
};

// The control's rectangle in the window's coordinates.
QRect InWindow(const QWidget* widget, const QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST_F(MainLayoutTest, EveryCaptionFitsAndEveryControlStaysInside) {
  const struct Case {
    const char* name;
    QWidget* control;
    QWidget* group;
  } cases[] = {
      {"pbResultsBrowse", window->pbResultsBrowse, window->frameOutput},
      {"cbReportFile", window->cbReportFile, window->GroupBox1},
      {"cbDumpFile", window->cbDumpFile, window->GroupBox1},
      {"cbExclusionFile", window->cbExclusionFile, window->GroupBox1},
      {"pbViewReport", window->pbViewReport, window->GroupBox1},
      {"pbQuestBrowse", window->pbQuestBrowse, window->frameQuest},
      {"pbDBBrowse", window->pbDBBrowse, window->frameQuest},
  };
  window->Show();
  EXPECT_GE(window->width(), 583);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.control->ensurePolished();
    EXPECT_GE(c.control->width(), c.control->sizeHint().width());
    EXPECT_TRUE(c.group->rect().contains(c.control->geometry())) << "inside its group";
    EXPECT_TRUE(window->rect().contains(InWindow(c.group, window.get()))) << "group inside the window";
  }
  // The report box ends before its View button; the results edit before Save Results As.
  EXPECT_LT(window->cbReportFile->geometry().right(), window->pbViewReport->x());
  EXPECT_LT(window->panResFile->geometry().right(), window->pbResultsBrowse->x());
  EXPECT_EQ(window->ebResultsFile->width(), window->panResFile->width());
}

}  // namespace

namespace {

// The progress window's completion panel: each caption as wide as its text needs, its value beside it.
TEST(ProgressLayoutTest, CompletionCaptionsFitBesideTheirValues) {
  TformProgress progress(nullptr);
  const char* names[] = {"labInFile", "labAnalyzed", "labSessionTime"};
  const QWidget* values[] = {progress.labNumInFile, progress.labNumAnalyzed, progress.labTime};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const auto* caption = progress.panReport->findChild<QWidget*>(names[i]);
    ASSERT_NE(caption, nullptr);
    EXPECT_GE(caption->width(), caption->sizeHint().width());
    EXPECT_LT(caption->geometry().right(), values[i]->x());
    EXPECT_LE(values[i]->geometry().right(), progress.panReport->width());
  }
}

}  // namespace

namespace {

// The welcome window's check box keeps its whole caption, left of Close, inside the window.
TEST(WelcomeLayoutTest, TheCheckBoxCaptionFitsBesideClose) {
  TformWelcome welcome(nullptr);
  welcome.cbShow->ensurePolished();
  EXPECT_GE(welcome.cbShow->width(), welcome.cbShow->sizeHint().width());
  EXPECT_LT(welcome.cbShow->geometry().right(), welcome.pbClose->x());
  EXPECT_LE(welcome.pbClose->geometry().right(), welcome.width());
  EXPECT_LE(welcome.reWelcome->geometry().right(), welcome.width());
}

}  // namespace

namespace {

// The welcome text opens at its first line, each paragraph one block that the box wraps at its width.
TEST(WelcomeLayoutTest, TheTextOpensAtTheTopWithWholeParagraphs) {
  TformWelcome welcome(nullptr);
  welcome.Show();
  PumpEvents();
  EXPECT_EQ(welcome.reWelcome->verticalScrollBar()->value(), 0);
  EXPECT_EQ(welcome.reWelcome->textCursor().position(), 0);
  EXPECT_EQ(welcome.reWelcome->Lines().Line(0), "NEW USERS:");
  bool found = false;
  for (const std::string& line : welcome.reWelcome->Lines().Lines())
    if (line.find("Please review") != std::string::npos) {
      found = true;
      EXPECT_NE(line.find("(Help > Contents and Index)."), std::string::npos) << line;
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(welcome.reWelcome->lineWrapMode(), QTextEdit::WidgetWidth);
  welcome.hide();
}

// Report Options shows every tab caption at once, without scroll arrows, at the desktop's font.
TEST(ReportOptionsLayoutTest, EveryTabCaptionShowsAtOnce) {
  testsupport::TempDir dir;
  const std::string db = dir.file("foods.csv");
  testsupport::WriteFile(db, "Food ID,Name,Age Group,Sex,Size,Energy,Protein\r\n1,Milk,0,0,0,96,4.92\r\n");
  TReportDat report(db.c_str(), nullptr);
  TfrmReportOptions options(nullptr, &report);
  options.Show();
  PumpEvents();
  const QTabBar* tabs = options.pcOptions->tabBar();
  ASSERT_EQ(tabs->count(), 6);
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    EXPECT_GE(tabs->tabRect(i).left(), 0);
    EXPECT_LE(tabs->tabRect(i).right(), tabs->width());
  }
  EXPECT_LE(tabs->geometry().right(), options.pcOptions->width());
  for (const QToolButton* arrow : tabs->findChildren<QToolButton*>()) EXPECT_FALSE(arrow->isVisible());
  // The buttons stay inside the dialog, below the pages.
  for (const TButton* button : {options.pbOK, options.pbCancel, options.pbHelp})
    EXPECT_LE(button->geometry().right(), options.width());
  options.hide();
}

// Text out of the person's reach is drawn as text, not greyed as a switched-off control: the results file
// name and the exception dialog's heading. Neither takes the keyboard focus or the mouse.
TEST_F(MainLayoutTest, ReadOnlyTextOutOfReachIsNotGreyed) {
  ZdException error("Could not open the file.", "TfrmMain", 0);
  TBdlgException report(nullptr, nullptr, error);
  const struct {
    const char* name;
    QWidget* text;
  } cases[] = {{"ebResultsFile", window->ebResultsFile}, {"rteAlarmLevelInfo", report.rteAlarmLevelInfo}};
  EXPECT_FALSE(window->panResFile->Enabled());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.text->isEnabled()) << "drawn as enabled";
    EXPECT_EQ(c.text->focusPolicy(), Qt::NoFocus);
    bool outOfReach = false;
    for (const QWidget* w = c.text; w && !outOfReach; w = w->parentWidget())
      outOfReach = w->testAttribute(Qt::WA_TransparentForMouseEvents);
    EXPECT_TRUE(outOfReach) << "the mouse does not reach it";
  }
}

// Only the caption of the Preferences' "Required" group is bold.
TEST_F(MainLayoutTest, OnlyTheRequiredGroupsCaptionIsBold) {
  TformPreferences preferences(nullptr);
  preferences.Show();
  PumpEvents();
  EXPECT_TRUE(preferences.gbRequired->font().bold());
  for (const QWidget* control : preferences.gbRequired->findChildren<QWidget*>()) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_FALSE(control->font().bold());
  }
  EXPECT_FALSE(preferences.gbDefaultFiles->font().bold());
  preferences.hide();
}

// The boxes the window shows, as the desktop shows them: a box is as wide as its caption needs beside the
// title bar's icon and buttons, so that the caption is shown whole; a box whose text is taller than the
// screen (the report rows left out of a study whose database lacks sixty of them) keeps its buttons on the
// screen and scrolls its text. Pictures go to the folder QUENDA_SCREENSHOTS names.
TEST_F(MainLayoutTest, BoxesShowTheirCaptionsWholeAndStayOnTheScreen) {
  // The boxes of Execute with the data file, then the results file not named.
  window->ebQDDFile->SetText(config.dir().file("study.qdd").c_str());
  window->sbExecute->Click();
  window->ebQuestFile->SetText(config.dir().file("answers.dat").c_str());
  window->sbExecute->Click();
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[0].caption, "Questionnaire Data File Not Specified");
  EXPECT_EQ(services.messages[1].caption, "Analysis Results File Not Specified");
  std::vector<std::pair<std::string, std::string>> boxes;
  for (const orvShownMessage& shown : services.messages) boxes.emplace_back(shown.caption, shown.text);
  std::string rows = "The foods database\n\n    " + config.dir().file("foods.csv") +
                     "\n\nhas no column for these rows of the respondent reports:\n";
  for (int row = 1; row <= 60; ++row) rows += "\n    Nutrient number " + std::to_string(row);
  rows += "\n\nThey are left out of the report options.";
  boxes.emplace_back("Report Rows Left Out", rows);

  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const char* pictures = std::getenv("QUENDA_SCREENSHOTS");
  for (const auto& [caption, text] : boxes) {
    SCOPED_TRACE(caption);
    auto box = QtWindowServices::BuildMessageBox(text.c_str(), caption.c_str(), orvButtons::OK, orvIcon::Warning,
                                                 window.get());
    box->show();
    PumpEvents();
    // A common desktop's title bar shows the whole caption, beside the window's icon and buttons.
    EXPECT_EQ(testsupport::TitleBarCaption(QString::fromStdString(caption), box->width()).toStdString(), caption);
    EXPECT_LE(box->height(), screen.height() - 60);
    EXPECT_LE(box->width(), screen.width());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_LE(ok->mapTo(box.get(), QPoint(0, ok->height())).y(), box->height());
    // Every line of the text can be reached: shown, or scrolled to.
    auto* scroll = box->findChild<QScrollArea*>();
    if (caption == "Report Rows Left Out") {
      ASSERT_NE(scroll, nullptr) << "a box of sixty rows, taller than the screen, does not scroll";
      EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
      EXPECT_GE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(),
                scroll->widget()->sizeHint().height());
    } else {
      EXPECT_EQ(scroll, nullptr) << "a short text scrolls";
    }
    if (pictures && *pictures) testsupport::SaveWithTitleBar(*box, "box_" + caption);
    // Return, where the focus is, presses OK.
    box->activateWindow();
    PumpEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box.get(), &press);
    PumpEvents();
    EXPECT_EQ(box->clickedButton(), ok);
    EXPECT_FALSE(box->isVisible());
    box->hide();
  }
}

}  // namespace
