// A name picked with the analysis window's Browse for the foods database that is no database to read: a folder,
// a link that leads to nothing, a file this account may not read, or a file the analysis refuses. It is told in
// the box Execute gives the same name (a plain box that names the file, says what it is and what to do), never
// as a failure with a call path; the name stays as picked and the report options as they were. The same names
// typed for any of the session's inputs are told alike by Execute.
// Each box of a pick shows its caption whole in a common title bar; with QUENDA_SCREENSHOTS set, it is also
// drawn as a person sees it, title bar and all, and saved there.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "OtherAccount.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "TitleBarTestSupport.h"
#include "ZdKillAtWrite.h"
#include "orvWindowServices.h"
#include "quMain.h"
#include "quMainTestSupport.h"
#include "quReportData.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;

class DatabaseBrowseTest : public ::testing::Test {
public:
  void SetUp() override { quendatest::CopyExampleStudy(dir.path()); }

  std::string Path(const char* name) const { return dir.file(name); }

  // A window of this account with the example session in it (no optional outputs) and report options of the
  // person's own: an introduction that a new standard layout would replace.
  std::unique_ptr<TfrmMain> OpenWindow() {
    auto window = std::make_unique<TfrmMain>();
    EXPECT_FALSE(window->Terminated());
    window->ebQuestFile->SetText(Path("example.dat").c_str());
    window->ebQDDFile->SetText(Path("example.qdd").c_str());
    window->ebDBFile->SetText(Path("foods.csv").c_str());
    window->ebResultsFile->SetText(Path("example.results.txt").c_str());
    window->cbReportFile->SetChecked(false);
    window->cbDumpFile->SetChecked(false);
    window->cbExclusionFile->SetChecked(false);
    EXPECT_TRUE(window->CheckRecommendations());
    if (TReportDat* report = window->pSession->GetReportDat()) report->SetIntroLine(0, "Our own introduction");
    return window;
  }

  // Browse answered with picked, then Execute: each shows one plain box, the same, captioned caption, naming
  // picked and saying why; the name stays as picked, the report options as they were, and nothing is written.
  void ExpectToldAsExecuteTellsIt(const std::string& picked, const std::string& caption, const std::string& why,
                                  const std::string& picture) {
    auto window = OpenWindow();
    services.messages.clear();
    services.pickedPaths = {picked};
    window->pbDBBrowse->Click();
    ASSERT_EQ(services.messages.size(), 1u);
    const orvShownMessage browsed = services.messages[0];
    testsupport::ExpectBoxCaptionWhole(browsed, "database browse " + picture);
    EXPECT_FALSE(browsed.failure) << browsed.caption << ": " << browsed.text;
    EXPECT_EQ(browsed.caption, caption) << browsed.text;
    EXPECT_NE(browsed.text.find(picked), std::string::npos) << browsed.text;
    EXPECT_NE(browsed.text.find(why), std::string::npos) << browsed.text;
    EXPECT_EQ(window->ebDBFile->Text(), picked);
    EXPECT_STREQ(window->pSession->GetFileName(DATABASE_FILE), picked.c_str());
    ASSERT_NE(window->pSession->GetReportDat(), nullptr);
    ZdString line;
    EXPECT_STREQ(window->pSession->GetReportDat()->GetIntroLine(line, 0), "Our own introduction");

    services.messages.clear();
    EXPECT_FALSE(quendatest::RunExecute(*window).seen);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, browsed.caption);
    EXPECT_EQ(services.messages[0].text, browsed.text);
    EXPECT_FALSE(fs::exists(Path("example.results.txt")));
  }

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

// Runs body as an account that may not read a file of this one's mode 000: this account when it is not root,
// else another account in a child of this process, with settings of its own naming the example's
// Recommendations file. Empty when it ran; else why it could not.
std::string AsAccountThatMayNotRead(const fs::path& folder, const std::string& recommendations,
                                    const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return "";
  }
  testsupport::TempDir otherConfig;
  if (std::string why = testsupport::WhyNoOtherAccount({folder, otherConfig.path()}); !why.empty()) return why;
  testsupport::RunInDyingChild([&] {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(testsupport::kOtherAccount), 0);
    ASSERT_EQ(::setuid(testsupport::kOtherAccount), 0);
    ::setenv("XDG_CONFIG_HOME", otherConfig.path().c_str(), 1);
    quendatest::StoreSetting("Recommendations File", recommendations.c_str());
    body();
  });
  return "";
}

TEST_F(DatabaseBrowseTest, ANameThatIsNoDatabaseToReadIsToldAsExecuteTellsIt) {
  fs::create_directory(Path("folder.csv"));
  fs::create_symlink(Path("gone.csv"), Path("dangling.csv"));
  fs::create_symlink("gone.csv", Path("relative.csv"));
  std::string foods = testsupport::ReadFile(Path("foods.csv"));
  for (size_t at; (at = foods.find("\r\n")) != std::string::npos;) foods.erase(at + 1, 1);
  for (char& c : foods)
    if (c == '\n') c = '\r';
  testsupport::WriteFile(Path("cr.csv"), foods);
  std::string noId = testsupport::ReadFile(Path("foods.csv"));
  noId.replace(noId.find("Food ID"), 7, "Food Key");
  testsupport::WriteFile(Path("no id.csv"), noId);
  fs::copy_file(Path("foods.csv"), Path("locked.csv"));
  fs::permissions(Path("locked.csv"), fs::perms::none);

  const struct {
    const char* name;
    std::string picked;
    const char* caption;
    std::string why;
    bool unreadable;
  } cases[] = {
      {"a folder", Path("folder.csv"), "Food Database Can Not Be Read",
       "This is a folder, not a file.  Choose the file itself, or correct the name.", false},
      {"a link to nothing", Path("dangling.csv"), "Food Database Not Found",
       "This is a link to " + Path("gone.csv") +
           ", which is not there.  Choose the file itself, or a link to a file that is there.",
       false},
      {"a relative link to nothing", Path("relative.csv"), "Food Database Not Found",
       "This is a link to " + Path("gone.csv") + ", which is not there.", false},
      {"lines ended by CR alone", Path("cr.csv"), "Food Database Not Valid",
       "Line 1 ends with a carriage return that no line feed follows: the file's lines end with CR alone, and the "
       "lines of a foods database must end with CR LF or LF.\nFile:  " +
           Path("cr.csv"),
       false},
      {"a file the analysis refuses", Path("no id.csv"), "Food Database Not Valid",
       "is not a valid Quenda foods database.\nIt has no column \"Food ID\".", false},
      {"a file this account may not read", Path("locked.csv"), "Food Database Can Not Be Read",
       "This account may not read the file.  Ask the file's owner to let this account read it, or choose a copy "
       "this account may read.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.unreadable) {
      ExpectToldAsExecuteTellsIt(c.picked, c.caption, c.why, c.name);
      continue;
    }
    const std::string whyNot = AsAccountThatMayNotRead(dir.path(), Path("recommend.ini"), [&] {
      ExpectToldAsExecuteTellsIt(c.picked, c.caption, c.why, c.name);
    });
    if (!whyNot.empty()) GTEST_SKIP() << c.name << ": " << whyNot;
  }
}

// The session's other inputs, typed, are told alike: a link to nothing and a file this account may not read
// stop Execute with a box that names the file and says what it is, before anything is written.
TEST_F(DatabaseBrowseTest, ExecuteTellsEveryInputThatIsALinkToNothingOrMayNotBeRead) {
  const struct {
    const char* role;
    const char* input;
    TEdit* TfrmMain::*edit;
  } inputs[] = {
      {"Questionnaire Data File", "example.dat", &TfrmMain::ebQuestFile},
      {"Data Dictionary", "example.qdd", &TfrmMain::ebQDDFile},
      {"Food Database", "foods.csv", &TfrmMain::ebDBFile},
  };
  for (const auto& input : inputs) {
    const std::string dangling = Path((std::string("dangling ") + input.input).c_str());
    const std::string locked = Path((std::string("locked ") + input.input).c_str());
    fs::create_symlink(Path("gone"), dangling);
    fs::copy_file(Path(input.input), locked);
    fs::permissions(locked, fs::perms::none);
  }
  const auto expectRefused = [&](const auto& input, const std::string& typed, const std::string& caption,
                                 const std::string& why) {
    SCOPED_TRACE(std::string(input.role) + ": " + typed);
    auto window = OpenWindow();
    ((*window).*(input.edit))->SetText(typed.c_str());
    services.messages.clear();
    EXPECT_FALSE(quendatest::RunExecute(*window).seen);
    ASSERT_EQ(services.messages.size(), 1u);
    const orvShownMessage& box = services.messages[0];
    EXPECT_FALSE(box.failure) << box.caption << ": " << box.text;
    EXPECT_EQ(box.caption, std::string(input.role) + caption) << box.text;
    EXPECT_NE(box.text.find("\n\n    \"" + typed + "\"\n\n" + why), std::string::npos) << box.text;
    EXPECT_FALSE(fs::exists(Path("example.results.txt")));
  };
  for (const auto& input : inputs)
    expectRefused(input, Path((std::string("dangling ") + input.input).c_str()), " Not Found",
                  "This is a link to " + Path("gone") + ", which is not there.");
  const std::string whyNot = AsAccountThatMayNotRead(dir.path(), Path("recommend.ini"), [&] {
    for (const auto& input : inputs)
      expectRefused(input, Path((std::string("locked ") + input.input).c_str()), " Can Not Be Read",
                    "This account may not read the file.");
  });
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
}

}  // namespace
