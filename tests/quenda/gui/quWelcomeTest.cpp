#include "quWelcome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "orvWindowServices.h"
#include "quAbout.h"
#include "quRegistry.h"

namespace {

// Each test has settings of its own and answers the desktop through the scripted services.
class WelcomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    TForm::ClearModalHooks();
    if (oldConfig_)
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // The "ShowWelcome" value as stored, if any.
  static std::optional<std::string> StoredShowWelcome() {
    SettingsStore settings;
    ZdString text;
    if (!settings.OpenKey(kQuendaRegKey, false) || !settings.ReadString("ShowWelcome", text)) return std::nullopt;
    return std::string(text.GetCString());
  }
  static void Store(const char* name, const char* text) {
    SettingsStore settings;
    settings.OpenKey(kQuendaRegKey, true);
    settings.WriteString(name, text);
    settings.CloseKey();
  }

  // Activates the main window once; true when the welcome window opened, which the hook then closes.
  static bool Activate(TformWelcome& welcome) {
    bool opened = false;
    TForm::QueueModalHook([&](TForm& form) {
      opened = &form == &welcome;
      welcome.pbClose->Click();
    });
    const bool shown = welcome.ShowAtActivation();
    EXPECT_EQ(shown, opened);
    TForm::ClearModalHooks();
    return opened;
  }

  testsupport::TempDir config_;
  std::optional<std::string> oldConfig_;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

TEST_F(WelcomeTest, ShownAtTheFirstActivationWhenTheSettingAsksForItAndNeverAgain) {
  struct Case {
    const char* name;
    const char* value;  // null: not stored
    bool shown;
  } cases[] = {
      {"no settings at all", nullptr, true},
      {"other settings only", "", true},
      {"ShowWelcome true", "1", true},
      {"ShowWelcome false", "0", false},
      // A damaged value counts as missing, so the user can set it anew.
      {"ShowWelcome damaged", "yes please", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(SettingsStore::ConfigFolder());
    if (c.value) Store(*c.value ? "ShowWelcome" : "Editor", *c.value ? c.value : "vi");
    EXPECT_EQ(quWelcomeWanted(), c.shown);
    TformWelcome welcome(nullptr);
    EXPECT_EQ(Activate(welcome), c.shown);
    EXPECT_FALSE(Activate(welcome));
    // Showing the window writes nothing by itself.
    EXPECT_EQ(StoredShowWelcome().value_or("-"), c.value && *c.value ? c.value : "-");
  }
}

TEST_F(WelcomeTest, ShownAtTheFirstActivationThatFindsTheSettingTurnedOnAgain) {
  Store("ShowWelcome", "0");
  TformWelcome welcome(nullptr);
  EXPECT_FALSE(Activate(welcome));
  Store("ShowWelcome", "1");
  EXPECT_TRUE(Activate(welcome));
  EXPECT_FALSE(Activate(welcome));
}

TEST_F(WelcomeTest, UncheckingWritesFalseAtOnceBeforeTheWindowCloses) {
  TformWelcome welcome(nullptr);
  ASSERT_TRUE(welcome.cbShow->Checked());
  std::optional<std::string> whileOpen;
  TForm::QueueModalHook([&](TForm&) {
    welcome.cbShow->click();  // as the person clicks it
    whileOpen = StoredShowWelcome();
    EXPECT_TRUE(welcome.isVisible());
    welcome.pbClose->Click();
  });
  EXPECT_TRUE(welcome.ShowAtActivation());
  EXPECT_EQ(whileOpen, "0");
  EXPECT_FALSE(quWelcomeWanted());

  // The next start goes without it; checking the box again brings it back.
  TformWelcome nextRun(nullptr);
  EXPECT_FALSE(Activate(nextRun));
  nextRun.cbShow->SetChecked(false);
  nextRun.cbShow->SetChecked(true);
  EXPECT_EQ(StoredShowWelcome(), "1");
  EXPECT_TRUE(quWelcomeWanted());
}

TEST_F(WelcomeTest, CloseEndsTheWindowWithOk) {
  TformWelcome welcome(nullptr);
  TForm::QueueModalHook([&](TForm&) { welcome.pbClose->Click(); });
  EXPECT_EQ(welcome.ShowModal(), mrOk);
  EXPECT_EQ(welcome.Caption(), "Welcome");
  // The design's width, or wider where the desktop font needs room for the check box's caption.
  EXPECT_GE(welcome.ClientWidth(), 448);
  EXPECT_EQ(welcome.ClientHeight(), 333);
}

TEST_F(WelcomeTest, ReturnClosesTheWindowAsEscapeDoes) {
  // Return goes to the button with the focus; the window opens with it on Close, not on the readme.
  TformWelcome welcome(nullptr);
  QWidget* focus = nullptr;
  TForm::QueueModalHook([&](TForm&) {
    welcome.activateWindow();
    PumpEvents();
    focus = welcome.focusWidget();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(focus ? focus : &welcome, &press);
  });
  EXPECT_EQ(welcome.ShowModal(), mrOk);
  EXPECT_EQ(focus, welcome.pbClose);
  EXPECT_TRUE(services.openedDocuments.empty());
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(WelcomeTest, ReadmeOpensTheReadmeBesideTheProgram) {
  TformWelcome welcome(nullptr);
  welcome.pbReadme->Click();
  const std::string readme =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "readme.txt").string();
  ASSERT_EQ(services.openedDocuments.size(), 1u);
  EXPECT_EQ(services.openedDocuments[0], readme);
  // The build ships it beside the program (and beside this test): what the program is, what is new, help.
  const std::string text = testsupport::ReadFile(readme);
  for (const char* part : {"Quenda 1.4.3", "What is new in this version", "Help > Contents and Index"})
    EXPECT_NE(text.find(part), std::string::npos) << part;

  // The editor of the preferences comes first, the file being its own argument.
  Store("Editor", "/usr/bin/mousepad");
  welcome.pbReadme->Click();
  ASSERT_EQ(services.started.size(), 1u);
  EXPECT_EQ(services.started[0].program, "/usr/bin/mousepad");
  EXPECT_EQ(services.started[0].arguments, std::vector<std::string>{readme});
  EXPECT_TRUE(services.messages.empty());
}

// The web site is not there yet: the button is shown switched off, as the Help menu's web items are, and
// a click on it opens nothing; the text sends nobody there. Its handler still tells a browser that would
// not open.
TEST_F(WelcomeTest, WebButtonIsSwitchedOffWhileThereIsNoSite) {
  TformWelcome welcome(nullptr);
  welcome.show();
  PumpEvents();
  EXPECT_TRUE(welcome.pbWeb->isVisible());
  EXPECT_FALSE(welcome.pbWeb->isEnabled());
  const QString text = welcome.reWelcome->toPlainText();
  EXPECT_EQ(welcome.pbWeb->isEnabled(), text.contains(QStringLiteral("web site"), Qt::CaseInsensitive))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("help system"))) << text.toStdString();
  // No register of users is kept, so no mail to them is promised.
  EXPECT_FALSE(text.contains(QStringLiteral("registered"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("mail"), Qt::CaseInsensitive)) << text.toStdString();
  welcome.pbWeb->click();  // as a person's click: a switched-off button takes none
  PumpEvents();
  EXPECT_TRUE(services.openedDocuments.empty());
  EXPECT_TRUE(services.messages.empty());
  welcome.hide();

  services.results.push_back(false);
  welcome.pbWebClick();
  EXPECT_EQ(services.openedDocuments, (std::vector<std::string>{kOrvWebSite}));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Cannot open Internet browser to view ORV Web site.");
  EXPECT_EQ(services.messages[0].caption, "Error");
}

}  // namespace
