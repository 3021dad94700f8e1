/*
 * Tests the checks the main window runs before an analysis, a save or Report Options, and how
 * output file names are formed. quOutputName and quResultsFileName are tried as plain functions on
 * tables of cases. The fixture writes a small dictionary, food database, questionnaire data file
 * and Recommendations file into a temporary config home. It builds a quMainChecks over a
 * TorvSession, with scripted window services that record each message box instead of showing it.
 * Each test passes quMainEntries to CheckControls, CanWriteFile, SetSessionVars or
 * CheckRecommendations, then compares the recorded boxes, the session's file slots and what is on
 * disk.
 */
#include "quMainChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"
#include "quSession.h"

namespace {

// A default line and one Energy section with one daily line, enough for a report definition built
// from it to hold at least one recommendation.
const char* kRecommendations =
    "[Default Recommendation]\r\nDefault Line=Ask your doctor\r\n\r\n"
    "[Energy]\r\nType=Energy\r\nNumber Daily Lines=1\r\nDaily Line1=2000 kcal\r\n";

// Stores one named string, such as "Recommendations File", under kQuendaRegKey, where the checks
// under test look for their preferences.
void StoreSetting(const char* name, const char* value) {
  SettingsStore settings;
  settings.OpenKey(kQuendaRegKey, true);
  settings.WriteString(name, value);
  settings.CloseKey();
}

// The blanks around a name are dropped, a relative name is made absolute against the current
// folder, and a blank name gives an empty result.
TEST(quOutputNameTest, TheKindTakesThePlaceOfTheLastResultsSuffix) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* results;
    const char* kind;
    std::string expected;
  } cases[] = {
      {"/out/Study.results.txt", "detail", "/out/Study.detail.txt"},
      // The case of the folder and the stem is kept; only the suffix is matched without regard to it.
      {"  /Out/Study.Results.TXT ", "report", "/Out/Study.report.txt"},
      {"/out/results.txt.results.txt", "exclusions", "/out/results.txt.exclusions.txt"},
      {"rel/x.results.txt", "detail", cwd + "/rel/x.detail.txt"},
      // Without the suffix an output must still not take the results file's name.
      {"/out/plain.txt", "detail", "/out/plain.txt.detail.txt"},
      {"   ", "detail", ""},
  };
  // For "/out/results.txt.results.txt" only the final ".results.txt" is replaced, so the
  // "results.txt" inside the stem stays.
  for (const Case& c : cases) EXPECT_EQ(quOutputName(c.results, c.kind), c.expected) << c.results;
}

// Each call removes one doubled suffix ("results.results.results.txt" becomes
// "results.results.txt") and lowercases the suffix, while a name that does not end in
// ".results.txt" is refused.
TEST(quResultsFileNameTest, DoubledSuffixesAreReducedAndOthersRefused) {
  struct Case {
    const char* chosen;
    bool ok;
    const char* expected;
  } cases[] = {
      {"/data/Study.Results.Results.txt", true, "/data/Study.results.txt"},
      {" /data/Study.results.TXT ", true, "/data/Study.results.txt"},
      {"/Data/results.txt", true, "/Data/results.txt"},
      {"/data/Study.results.results.results.txt", true, "/data/Study.results.results.txt"},
      {"/data/Study.txt", false, nullptr},
      {"/data/Study.results", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    // ASSERT so that a wrong verdict stops the test before name is compared, and name is compared
    // only on success because the test expects nothing of it after a refusal.
    ASSERT_EQ(quResultsFileName(c.chosen, name), c.ok) << c.chosen;
    if (c.ok) {
      EXPECT_EQ(name, c.expected) << c.chosen;
    }
  }
}

// Each test starts from entries that pass every check and changes only what the case is about.
class quMainChecksTest : public ::testing::Test {
protected:
  // checks is built on session, which is declared before it and so is constructed first, as this
  // initializer requires.
  quMainChecksTest() : checks(session) {
    qdd = dir.file("Study.qdd");
    db = dir.file("foods.csv");
    quest = dir.file("answers.dat");
    // The dictionary needs a [Questionnaire] section, and the "not a dictionary" case below uses a
    // file without one.
    testsupport::WriteFile(qdd, "[Questionnaire]\r\nName=Study\r\n");
    // Five fixed columns, then the nutrients Energy and Protein from the sixth column on, and one
    // food row.
    testsupport::WriteFile(db,
                           "Food ID,Name,Age Group,Sex,Size,Energy,Protein\r\n"
                           "1,\"Whole milk\",0,0,0,96,4.92\r\n");
    testsupport::WriteFile(quest, "1\r\n");
    recommendations = dir.file("rec.ini");
    testsupport::WriteFile(recommendations, kRecommendations);
  }

  // The results name ends in ".results.txt", so the other outputs take their names from it, for
  // example "Study.detail.txt".
  quMainEntries Complete() const {
    quMainEntries e;
    e.questFile = quest;
    e.qddFile = qdd;
    e.dbFile = db;
    e.resultsFile = dir.file("Study.results.txt");
    return e;
  }

  testsupport::ScopedConfigHome config;
  // The data files are placed in the config home's own folder, and the const_cast is needed
  // because dir() returns a const reference.
  testsupport::TempDir& dir = const_cast<testsupport::TempDir&>(config.dir());
  orvScriptedWindowServices services;
  // Installs services as the window services for the fixture's lifetime, so every message box
  // lands in services.messages. It is declared after services so that it is destroyed first.
  orvWindowServicesScope scope{services};
  TorvSession session;
  quMainChecks checks;
  std::string qdd, db, quest, recommendations;
};

// Exactly one box per case shows that the first failure ends the checks before any later check can
// add its own box.
TEST_F(quMainChecksTest, TheFirstFailingCheckShowsItsBoxAndEndsTheChecks) {
  const std::string missingFolder = dir.file("gone/Study.results.txt");
  const std::string notQdd = dir.file("other.qdd");
  testsupport::WriteFile(notQdd, "[Other]\r\nA=1\r\n");
  struct Case {
    const char* name;
    // Selects which checks run: Execute checks every input and output, Save checks the names only,
    // and ReportOptions checks only the food database.
    int mode;
    std::function<void(quMainEntries&)> change;
    std::string text;
    std::string caption;
  } cases[] = {
      {"empty data file", quMainChecks::Execute, [](quMainEntries& e) { e.questFile = "  "; },
       "Questionnaire Data File must be specified.\n\n", "Questionnaire Data File Not Specified"},
      {"empty results on save", quMainChecks::Save, [](quMainEntries& e) { e.resultsFile.clear(); },
       "Analysis Results File must be specified.\n\n", "Analysis Results File Not Specified"},
      {"missing dictionary", quMainChecks::Execute, [&](quMainEntries& e) { e.qddFile = dir.file("none.qdd"); },
       "Data Dictionary does not exist:\n\n    \"" + dir.file("none.qdd") + "\"\n\nNo file of this name is there.\n",
       "Data Dictionary Not Found"},
      // Report Options asks for the database only, and says why.
      {"report options, empty database", quMainChecks::ReportOptions,
       [](quMainEntries& e) { e = quMainEntries(); },
       "Food Database must be specified.\n\nThis file is required in order to set Report Options.",
       "Food Database Not Specified"},
      {"report options, missing database", quMainChecks::ReportOptions,
       [&](quMainEntries& e) { e.dbFile = dir.file("none.csv"); },
       "Food Database does not exist:\n\n    \"" + dir.file("none.csv") +
           "\"\n\nNo file of this name is there.\nThis file is required in order to set Report Options.",
       "Food Database Not Found"},
      {"results cannot be written", quMainChecks::Execute, [&](quMainEntries& e) { e.resultsFile = missingFolder; },
       "Can not write to file: " + missingFolder + "\n\nIts folder " + dir.file("gone") + " does not exist.",
       "Can not write Analysis Results File"},
      {"detail cannot be written", quMainChecks::Execute,
       [&](quMainEntries& e) {
         // The detail file's name comes from the results name, so a folder named Study.detail.txt
         // blocks the Dump File while the results file itself can be written.
         e.detail = true;
         e.resultsFile = dir.file("Study.results.txt");
         std::filesystem::create_directory(dir.file("Study.detail.txt"));
       },
       "Can not write to file: " + dir.file("Study.detail.txt") + "\n\nA folder of that name is there.",
       "Can not write Dump File"},
      // A results file that is a link to a file in a folder that does not exist is told by its link, with
      // the folder that is missing.
      {"results linked into a missing folder", quMainChecks::Execute,
       [&](quMainEntries& e) {
         // create_symlink fails on a name already taken, so any earlier link is removed first.
         std::filesystem::remove(dir.file("linked.results.txt"));
         std::filesystem::create_symlink(dir.file("gone/study.results.txt"), dir.file("linked.results.txt"));
         e.resultsFile = dir.file("linked.results.txt");
       },
       "Can not write to file: " + dir.file("linked.results.txt") + "\n(a link to " + dir.file("gone/study.results.txt") +
           ")\n\nIts folder " + dir.file("gone") + " does not exist.",
       "Can not write Analysis Results File"},
      {"not a dictionary", quMainChecks::Execute, [&](quMainEntries& e) { e.qddFile = notQdd; },
       "This file is not a valid Data Dictionary file.\nFile:  " + notQdd, "Data Dictionary Not Valid"},
  };
  for (const Case& c : cases) {
    // Cleared so that each case counts only its own boxes.
    services.messages.clear();
    quMainEntries entries = Complete();
    c.change(entries);
    // CheckControls returns false on the first failing check, after showing its box.
    EXPECT_FALSE(checks.CheckControls(c.mode, true, entries)) << c.name;
    ASSERT_EQ(services.messages.size(), 1u) << c.name;
    EXPECT_EQ(services.messages[0].text, c.text) << c.name;
    EXPECT_EQ(services.messages[0].caption, c.caption) << c.name;
    // Removes the folder the detail case made so that later cases can write the detail file, and
    // remove does nothing where no such name exists.
    std::filesystem::remove(dir.file("Study.detail.txt"));
  }
}

// Names are taken as typed (blanks around a name are part of it: the main window's Execute tests the names
// the system refuses).
TEST_F(quMainChecksTest, PassingChecksKeepTheEntriesAndLeaveNoTestFileBehind) {
  // Every optional output is asked for, so every writability check runs.
  quMainEntries entries = Complete();
  entries.report = entries.detail = entries.exclusions = true;
  EXPECT_TRUE(checks.CheckControls(quMainChecks::Execute, true, entries));
  EXPECT_TRUE(services.messages.empty()) << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(entries.qddFile, qdd);
  // A passing check copies the dictionary's name into the session's QDD_FILE slot.
  EXPECT_STREQ(session.GetFileName(QDD_FILE), qdd.c_str());
  // The writability checks must not leave the output files behind.
  for (const char* name : {"Study.results.txt", "Study.report.txt", "Study.detail.txt", "Study.exclusions.txt"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;

  // An output that is a link to a file not there yet can be written: the run makes the file the link
  // leads to, and the check leaves nothing behind.
  std::filesystem::create_symlink(dir.file("new.results.txt"), dir.file("dangling.results.txt"));
  // The check must neither create the link's target nor replace the link itself.
  EXPECT_TRUE(checks.CanWriteFile(dir.file("dangling.results.txt").c_str(), "Analysis Results File", true))
      << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.results.txt")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling.results.txt")));

  // An existing output is opened, never truncated.
  testsupport::WriteFile(dir.file("Study.results.txt"), "kept");
  // An existing results file passes the check and keeps its contents.
  EXPECT_TRUE(checks.CanWriteFile(dir.file("Study.results.txt").c_str(), "Analysis Results File", true));
  EXPECT_EQ(testsupport::ReadFile(dir.file("Study.results.txt")), "kept");
  // Saving names no outputs, so an unwritable results folder is not its concern.
  entries.resultsFile = dir.file("gone/x.results.txt");
  // Under Save, a results name in a missing folder passes the check, with no box.
  EXPECT_TRUE(checks.CheckControls(quMainChecks::Save, false, entries));
}

// SetSessionVars copies the entries into the session's file slots and builds the report definition
// from the Recommendations file named in the settings.
TEST_F(quMainChecksTest, SessionVarsCopyTheWindowIntoTheSlots) {
  StoreSetting("Recommendations File", recommendations.c_str());
  quMainEntries entries = Complete();
  entries.report = entries.exclusions = true;
  // The Recommendations setting is stored first, so the report definition built here holds
  // recommendations (GetNumRecommends is above zero).
  ASSERT_TRUE(checks.SetSessionVars(quMainChecks::Execute, "/s/Study.qus", entries));
  EXPECT_STREQ(session.GetFileName(QUESTIONNAIRE_FILE), quest.c_str());
  EXPECT_STREQ(session.GetFileName(RESULTS_FILE), dir.file("Study.results.txt").c_str());
  EXPECT_STREQ(session.GetFileName(REPORT_FILE), dir.file("Study.report.txt").c_str());
  // Report was asked for, so its slot holds the derived name and is marked used, while the detail
  // slot stays empty and unused because detail was not asked for.
  EXPECT_TRUE(session.GetFileUsed(REPORT_FILE));
  EXPECT_STREQ(session.GetFileName(DETAIL_FILE), "");
  EXPECT_FALSE(session.GetFileUsed(DETAIL_FILE));
  EXPECT_STREQ(session.GetFileName(EXCLUSIONS_FILE), dir.file("Study.exclusions.txt").c_str());
  EXPECT_STREQ(session.GetSessFileName(), "/s/Study.qus");
  ASSERT_NE(session.GetReportDat(), nullptr);
  EXPECT_GT(session.GetReportDat()->GetNumRecommends(), 0);
  ZdString exe;
  EXPECT_STREQ(session.GetExeDir(), GetEXEDirectory(exe).GetCString());
}

// OfferPreferences stands in for the Preferences dialog. Returning true without storing a setting
// shows that the check offers the dialog only once, then fails with a box.
TEST_F(quMainChecksTest, WithoutARecommendationsSettingPreferencesAreOfferedOnce) {
  int offered = 0;
  checks.OfferPreferences = [&] {
    ++offered;
    return true;  // confirmed, but still naming none
  };
  EXPECT_FALSE(checks.CheckRecommendations());
  EXPECT_EQ(offered, 1);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "You must specify a Recommendations INI File in Preferences");
  EXPECT_EQ(services.messages[0].caption, "Error in Preferences");

  // This time the offer stores a setting, so the same call can succeed.
  checks.OfferPreferences = [&] {
    StoreSetting("Recommendations File", recommendations.c_str());
    return true;
  };
  // The database slot is filled before a check that is expected to pass.
  session.SetFileName(DATABASE_FILE, db.c_str(), true);
  EXPECT_TRUE(checks.CheckRecommendations());
  EXPECT_STREQ(checks.RecommendFile().GetCString(), recommendations.c_str());
}

// A Recommendations name without a folder is looked for in the program's folder; GetEXEDirectory's
// result is joined to the name directly, so it ends with a separator.
TEST_F(quMainChecksTest, RecommendationsAreFoundBesideTheProgramOrReportedMissing) {
  session.SetFileName(DATABASE_FILE, db.c_str(), true);
  ZdString exeDir;
  GetEXEDirectory(exeDir);
  const std::string beside = std::string(exeDir.GetCString()) + "quMainChecksTest.rec.ini";
  testsupport::WriteFile(beside, kRecommendations);
  StoreSetting("Recommendations File", "quMainChecksTest.rec.ini");
  const bool found = checks.CheckRecommendations();
  // Removed right after the check and before any expectation, so the program's folder is left as
  // it was whatever the check returned.
  std::filesystem::remove(beside);
  EXPECT_TRUE(found);
  EXPECT_EQ(checks.RecommendFile().GetCString(), beside);
  EXPECT_TRUE(services.messages.empty());

  // A missing file is reported, and the report definition is still built, without recommendations.
  const std::string missing = dir.file("missing.ini");
  StoreSetting("Recommendations File", missing.c_str());
  // A fresh session and checks, so the report definition loaded through the first session cannot
  // hide the missing file, and the new definition can be seen to hold no recommendations.
  TorvSession fresh;
  fresh.SetFileName(DATABASE_FILE, db.c_str(), true);
  quMainChecks other(fresh);
  EXPECT_FALSE(other.CheckRecommendations());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "A required system file is not available:\r\n" + missing +
                "\r\nThis is the Recommendations file named in Preferences.\r\nPlease re-install Quenda, or choose the "
                "file in Preferences.");
  EXPECT_EQ(services.messages[0].caption, "Error loading recommendations");
  ASSERT_NE(fresh.GetReportDat(), nullptr);
  EXPECT_EQ(fresh.GetReportDat()->GetNumRecommends(), 0);

  // A name without a folder that is not beside the program: the box says which file it is and where it was
  // looked for.
  services.messages.clear();
  StoreSetting("Recommendations File", "quMainChecksTest.none.ini");
  EXPECT_FALSE(other.CheckRecommendations());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "A required system file is not available:\r\n" + std::string(exeDir.GetCString()) +
                "quMainChecksTest.none.ini\r\nThe Recommendations file named in Preferences, "
                "\"quMainChecksTest.none.ini\", has no folder, and was looked for in the program's folder.\r\nPlease "
                "re-install Quenda, or choose the file in Preferences with its folder.");
}

}  // namespace
