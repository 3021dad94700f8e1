// The main window's captions at its default size: whatever the desktop's font, no button or option box
// is narrower than its caption needs, and every control stays inside its group and the window; the same
// for the progress window's completion panel.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "../../platform/settings/SettingsStoreTestSupport.h"
#include "orvWindowServices.h"
#include "quMain.h"
#include "quProgress.h"
#include "quWelcome.h"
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
