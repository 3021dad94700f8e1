/*
 * Tests Corvane_Help and its file lookup in three ways: with scripted services that record
 * "folder|page" strings and results, with the desktop services whose browser is swapped for a
 * recorder, and with services that raise. Tests that call Corvane_LoadHelp(false) at the start
 * call it again with true at the end. The product test switches the program with
 * Corvane_SetProgram and switches it back to Quenda's values, so later tests see the analysis
 * program. Folder lookup is checked against a temporary install prefix filled step by step.
 */
#include "quHelp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../gui/GuiTestApp.h"
#include "QtWindowServices.h"
#include "TestSupport.h"
#include "ZdException.h"

namespace {

// The topics the analysis program's windows open.
const char* const kTopics[] = {"Analyzing_Questionnaire_Data", "Quenda_Basics", "Respondent_Reports", "Preferences"};

TEST(CorvaneHelpTest, ShowsTheTopicsPageOfTheHelpFolder) {
  Corvane_LoadHelp(false);
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  Corvane_Help(nullptr, "Analyzing_Questionnaire_Data");
  ASSERT_EQ(services.helpTopics.size(), 1u);
  // The recorded topic is the help folder and the page name joined by '|', the page being the
  // topic plus ".htm".
  EXPECT_EQ(services.helpTopics[0], Corvane_HelpFolder() + "|Analyzing_Questionnaire_Data.htm");
  EXPECT_TRUE(services.messages.empty());
  Corvane_LoadHelp(true);
}

TEST(CorvaneHelpTest, APageThatCouldNotBeShownIsToldApartFromAMissingOne) {
  // The services fail both: no browser for a page that is there, and a page that is not.
  const std::string folder = Corvane_HelpFolder();
  const struct {
    const char* topic;
    std::string text;
  } cases[] = {
      {"Quenda_Basics", "The Quenda Help page could not be shown:\n\n    " + folder +
                            "Quenda_Basics.htm\n\nNo web browser could be started.  Open the page in a browser to "
                            "read it."},
      {"No_Such_Topic", "The Quenda Help file was not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    orvScriptedWindowServices services;
    orvWindowServicesScope scope(services);
    // A single false result makes the service call fail. helpTopics still gets one entry in both
    // cases, so the viewer is asked even for a topic with no page, and the text of the box tells
    // which case it was.
    services.results.push_back(false);
    Corvane_Help(nullptr, c.topic);
    ASSERT_EQ(services.helpTopics.size(), 1u);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.text);
    EXPECT_EQ(services.messages[0].caption, "Quenda Help Error");
    EXPECT_EQ(services.messages[0].buttons, orvButtons::OK);
    EXPECT_EQ(services.messages[0].icon, orvIcon::Warning);
  }
}

// The desktop services with the browser replaced by a recorder.
class RecordingServices : public QtWindowServices {
public:
  // Each URL the help asked the desktop to open, in order.
  std::vector<QUrl> opened;

protected:
  // Records the URL and reports success, so no browser is started.
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
};

TEST(CorvaneHelpTest, EveryTopicOfTheProgramHasAPageAndAMissingOneShowsTheErrorBox) {
  Corvane_LoadHelp(false);
  RecordingServices services;
  orvWindowServicesScope scope(services);
  for (const char* topic : kTopics) {
    services.opened.clear();
    Corvane_Help(nullptr, topic);
    ASSERT_EQ(services.opened.size(), 1u) << topic;
    // The URL is a local file. The test checks its name and that the page really holds a <title>,
    // which proves the page exists in the help folder.
    const QFileInfo page(services.opened[0].toLocalFile());
    EXPECT_EQ(page.fileName().toStdString(), std::string(topic) + ".htm");
    const std::string html = testsupport::ReadFile(page.absoluteFilePath().toStdString());
    EXPECT_NE(html.find("<title>"), std::string::npos) << topic;
  }

  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Set before the call that opens the box. The handler reads the box's caption, text and icon,
  // then presses OK so that Corvane_Help can return.
  WhenModal([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->button(QMessageBox::Ok)->click();
  });
  services.opened.clear();
  Corvane_Help(nullptr, "No_Such_Topic");
  // A missing topic opens no URL at all. It shows only the error box.
  EXPECT_TRUE(services.opened.empty());
  EXPECT_EQ(caption, QStringLiteral("Quenda Help Error"));
  EXPECT_EQ(text, QStringLiteral("The Quenda Help file was not found."));
  EXPECT_EQ(icon, QMessageBox::Warning);
  Corvane_LoadHelp(true);
}

// Three stages on one prefix. With nothing installed the lookup falls back to the source tree.
// Once share/quenda exists, the installed copy is found. Once bin holds its own copies, those
// beside the program win, even though share/quenda is still there.
TEST(CorvaneHelpTest, ShippedFilesAreFoundBesideTheProgramThenWhereItWasInstalled) {
  // <prefix>/bin/quenda finds its pages and readme in <prefix>/share/quenda/ (cmake --install), a copy in
  // the build tree beside itself, and one without either the source tree's.
  namespace fs = std::filesystem;
  testsupport::TempDir prefix;
  const std::string bin = prefix.file("bin") + "/";
  const std::string share = prefix.file("share/quenda") + "/";
  // Only bin exists at first, so neither a copy beside the program nor an installed one can be
  // found.
  fs::create_directories(bin);
  const std::string source = testsupport::SourceRoot() + "/";
  EXPECT_EQ(Corvane_FindHelpFolder(bin), source + "help/");
  EXPECT_EQ(quFindProgramFile(bin, "readme.txt"), source + "quenda/readme.txt");

  fs::create_directories(share + "help");
  testsupport::WriteFile(share + "readme.txt", "installed");
  // Named as the system reads the names, without "bin/..".
  EXPECT_EQ(Corvane_FindHelpFolder(bin), fs::canonical(share).string() + "/help/");
  EXPECT_EQ(quFindProgramFile(bin, "readme.txt"), fs::canonical(share).string() + "/readme.txt");
  EXPECT_EQ(testsupport::ReadFile(quFindProgramFile(bin, "readme.txt")), "installed");

  fs::create_directories(bin + "help");
  testsupport::WriteFile(bin + "readme.txt", "beside");
  // The copy beside the program takes precedence over the installed one.
  EXPECT_EQ(Corvane_FindHelpFolder(bin), bin + "help/");
  EXPECT_EQ(quFindProgramFile(bin, "readme.txt"), bin + "readme.txt");
}

TEST(CorvaneHelpTest, TheDatabaseEditorHasItsOwnProductNameAndHelpFolder) {
  namespace fs = std::filesystem;
  // Switches the product name and the folders looked in. The call at the end of the test restores
  // Quenda's values.
  Corvane_SetProgram("Quenda Database Utility", "ostrel", "help/ostrel");
  EXPECT_EQ(Corvane_Product(), "Quenda Database Utility");
  {
    orvScriptedWindowServices services;
    orvWindowServicesScope scope(services);
    services.results.push_back(false);
    Corvane_Help(nullptr, "No_Such_Topic");
    ASSERT_EQ(services.messages.size(), 1u);
    // The product name goes into the missing-file text, while the caption keeps "Quenda Help
    // Error".
    EXPECT_EQ(services.messages[0].text, "The Quenda Database Utility Help file was not found.");
    EXPECT_EQ(services.messages[0].caption, "Quenda Help Error");
  }
  // Installed, its pages are in share/ostrel/help, never in the analysis program's folder.
  testsupport::TempDir prefix;
  const std::string bin = prefix.file("bin") + "/";
  fs::create_directories(bin);
  fs::create_directories(prefix.file("share/quenda/help"));
  // Weakly canonical forms are compared, so names reached through links match and paths need not
  // exist. The analysis program's installed folder alone is not taken.
  EXPECT_NE(fs::weakly_canonical(Corvane_FindHelpFolder(bin)), fs::weakly_canonical(prefix.file("share/quenda/help/")));
  fs::create_directories(prefix.file("share/ostrel/help"));
  EXPECT_EQ(fs::weakly_canonical(Corvane_FindHelpFolder(bin)), fs::weakly_canonical(prefix.file("share/ostrel/help/")));
  Corvane_SetProgram("Quenda", "quenda", "help");
  EXPECT_EQ(Corvane_Product(), "Quenda");
}

TEST(CorvaneHelpTest, AFailureOfTheServicesCarriesTheHelpCallPath) {
  // Services that fail the way a broken desktop would, by raising.
  class FailingServices : public orvScriptedWindowServices {
  public:
    // Raises from the viewer call. Corvane_Help must let the exception through with its own entry
    // added to the call path.
    bool ShowHelpTopic(const char*, const char*) override { throw ZdException("Help viewer failed", "Viewer", 0); }
  } services;
  orvWindowServicesScope scope(services);
  try {
    Corvane_Help(nullptr, "Quenda_Basics");
    // Reached only if nothing was raised.
    FAIL() << "nothing raised";
  } catch (ZdException& e) {
    EXPECT_STREQ(e.GetErrorMessage(), "Help viewer failed");
    // The call path names Corvane_Help by its full signature followed by "of Corvane_help".
    EXPECT_NE(std::string(e.GetCallpath()).find("Corvane_Help(HWND, const char *) of Corvane_help"),
              std::string::npos)
        << e.GetCallpath();
  }
}

}  // namespace
