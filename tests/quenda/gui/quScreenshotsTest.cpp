// Pictures of the analysis program's windows as a person sees them at the desktop's default font, for a
// developer to look at: each window is drawn offscreen and saved as a PNG file in the folder named by
// QUENDA_SCREENSHOTS. Without that variable the test is skipped.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "../../platform/settings/SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "orvWindowServices.h"
#include "quAbout.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quPreferences.h"
#include "quProgress.h"
#include "quReportOptions.h"
#include "quSession.h"
#include "quWelcome.h"
#include "xbDlgException.h"

namespace {

namespace fs = std::filesystem;

class ScreenshotsTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* folder = std::getenv("QUENDA_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
    out = folder;
    fs::create_directories(out);
    const fs::path source = fs::path(testsupport::SourceRoot()) / "examples";
    for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
      fs::copy_file(source / name, config.dir().path() / name);
    quendatest::StoreSetting("Recommendations File", config.dir().file("recommend.ini").c_str());
  }

  // Shows the window, lets it lay itself out and saves what it draws.
  void Save(QWidget& window, const char* name) {
    if (!window.isVisible()) window.show();
    PumpEvents();
    const QPixmap picture = window.grab();
    ASSERT_FALSE(picture.isNull()) << name;
    const std::string path = (out / (std::string(name) + ".png")).string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
  }

  std::string Example(const char* name) const { return config.dir().file(name); }

  testsupport::ScopedConfigHome config;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  fs::path out;
};

TEST_F(ScreenshotsTest, Windows) {
  TfrmMain main;
  ASSERT_FALSE(main.Terminated());
  main.ebQuestFile->SetText(Example("example.dat").c_str());
  main.ebQDDFile->SetText(Example("example.qdd").c_str());
  main.ebDBFile->SetText(Example("foods.csv").c_str());
  main.ebResultsFile->SetText(Example("example.results.txt").c_str());
  main.cbReportFile->SetChecked(true);
  main.cbDumpFile->SetChecked(true);
  Save(main, "main");

  TformWelcome welcome(nullptr);
  Save(welcome, "welcome");

  ASSERT_TRUE(main.SetSessionVars(1, nullptr));
  TfrmReportOptions options(nullptr, main.pSession->GetReportDat());
  for (int page = 0; page < options.pcOptions->PageCount(); ++page) {
    options.pcOptions->SetActivePageIndex(page);
    Save(options, ("report_options_" + std::to_string(page)).c_str());
  }

  TformPreferences preferences(nullptr);
  Save(preferences, "preferences");

  TformProgress progress(nullptr);
  progress.labWait->SetCaption("Analysis Complete:");
  progress.panReport->show();
  progress.labNumInFile->SetCaption("50");
  progress.labNumAnalyzed->SetCaption("48");
  progress.labTime->SetCaption("1 sec.");
  progress.pbOkCancel->SetCaption("OK");
  progress.progAnalysis->hide();
  Save(progress, "progress");

  ZdException error("Could not open the file.", "TfrmMain", 0);
  error.AddCallpath("sbExecuteClick", "TfrmMain", nullptr);
  TBdlgException report(nullptr, nullptr, error);
  Save(report, "exception");

  TformAbout about(nullptr);
  Save(about, "about");
}

}  // namespace
