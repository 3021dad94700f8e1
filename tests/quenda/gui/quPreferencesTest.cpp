#include "quPreferences.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "QtWindowServices.h"
#include "TitleBarTestSupport.h"
#include "WidgetTestSupport.h"
#include "ZdLibrary.h"
#include "ZdString.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quMainTestSupport.h"
#include "quRegistry.h"

namespace {

// GetEXEDirectory fills folder with the program's own folder. The tests join a file name straight
// onto it (ProgramFolder() + "standard.ini"), so the value ends with a separator.
std::string ProgramFolder() {
  ZdString folder;
  return GetEXEDirectory(folder).GetCString();
}

// Reads through GetRegEntryStr, apart from the dialog's own code. A failed read gives "<missing>",
// so a value that is absent can be told from one stored empty, as "Editor" is at the OK test.
std::string Stored(const char* name) {
  ZdString value;
  return GetRegEntryStr(kQuendaRegKey, name, value) ? std::string(value.GetCString()) : "<missing>";
}

// The members are built in order: the scratch config home, then the scripted services, then the
// scope that installs them, then the form. The form is destroyed first, while the scripted
// services are still installed.
class PreferencesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Starts the Zd library before any test calls its file or settings functions.
    ZdLibraryStartup();
    // Each file only needs to exist with a plausible first line. The empty "editor" file is
    // accepted as Valid's editor, though it is never made executable.
    testsupport::WriteFile(file("recommend.ini"), "[Energy]\r\nType=Energy\r\n");
    testsupport::WriteFile(file("foods.csv"), "Food ID\r\n");
    testsupport::WriteFile(file("study.qdd"), "[Data Dictionary]\r\n");
    testsupport::WriteFile(file("editor"), "");
    // "locked" gets mode 0555, so it can be read but not written. The questionnaire folder check
    // refuses it as read-only, while the output folder check accepts it.
    for (const char* folder : {"sessions", "quest", "output", "locked"})
      std::filesystem::create_directory(file(folder));
    ::chmod(file("locked").c_str(), 0555);
  }
  // Gives the owner write permission on "locked" again, and drops any modal hook that no ShowModal
  // used up, so it cannot run in the next test.
  void TearDown() override {
    ::chmod(file("locked").c_str(), 0755);
    TForm::ClearModalHooks();
  }

  // Only builds a path inside the scratch folder; no file is created.
  std::string file(const char* name) const { return config.dir().file(name); }

  // Entries that pass every check.
  quPreferenceEntries Valid() const {
    // Every entry names a file or folder that SetUp made, so each check passes. Cases spoil one or
    // two entries from here.
    quPreferenceEntries entries;
    entries.recINI = file("recommend.ini");
    entries.qddFile = file("study.qdd");
    entries.databaseFile = file("foods.csv");
    entries.sessionDir = file("sessions");
    entries.questDir = file("quest");
    entries.outputDir = file("output");
    entries.editor = file("editor");
    return entries;
  }

  // Writes the entries as stored settings before the dialog is shown, as an earlier session would
  // have left them.
  void StoreInSettings(const quPreferenceEntries& entries) { entries.Store(); }

  // Shows the dialog modally, does what a person would while it is open, and returns its result.
  int RunModal(std::function<void(TformPreferences&)> person) {
    // The hook runs once ShowModal has opened the dialog, so person is captured by value for that
    // later call. If person leaves the dialog open, ShowModal returns mrCancel, as the refusal
    // test shows.
    TForm::QueueModalHook([this, person](TForm&) { person(form); });
    return form.ShowModal();
  }

  testsupport::ScopedConfigHome config;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  TformPreferences form{nullptr};
};

}  // namespace

// Only the first failing check speaks, so the cases with two spoiled entries fix which check comes
// first.
TEST_F(PreferencesTest, ChecksRefuseWrongEntriesInOrderWithTheirMessages) {
  const std::string missing = file("missing");
  // An empty message means Check accepts the entries.
  const struct {
    const char* what;
    std::function<void(quPreferenceEntries&)> spoil;
    std::string message;  // empty: accepted
  } cases[] = {
      {"valid", [](quPreferenceEntries&) {}, ""},
      {"optional entries empty",
       [](quPreferenceEntries& e) { e.qddFile = e.databaseFile = e.sessionDir = e.questDir = e.outputDir = e.editor = ""; },
       ""},
      {"database missing", [&](quPreferenceEntries& e) { e.databaseFile = missing; }, "The database file does not exist."},
      {"database is a folder", [&](quPreferenceEntries& e) { e.databaseFile = file("quest"); },
       "The database file does not exist."},
      {"database before recommendations",
       [&](quPreferenceEntries& e) {
         // Both entries are wrong, yet the database message is the one given, so the database is
         // checked before the Recommendations file.
         e.databaseFile = missing;
         e.recINI = "";
       },
       "The database file does not exist."},
      {"recommendations empty", [](quPreferenceEntries& e) { e.recINI = ""; },
       "You must select the Recommendations INI file."},
      // Each names the file looked for and says what to do.
      {"recommendations missing", [&](quPreferenceEntries& e) { e.recINI = missing; },
       "The Recommendations INI file does not exist:\n\n    " + missing +
           "\n\nChoose the Recommendations INI file with Browse..., or type its whole path."},
      {"recommendations is a folder", [&](quPreferenceEntries& e) { e.recINI = file("quest"); },
       "The Recommendations INI file is a folder, not a file:\n\n    " + file("quest") +
           "\n\nChoose the Recommendations INI file with Browse..., or type its whole path."},
      {"recommendations typed without a folder",
       [&](quPreferenceEntries& e) {
         // Tidy joins a bare name onto the program's folder before Check runs. The message
         // therefore shows ProgramFolder() followed by "no-such-recommend.ini", and it explains
         // where a bare name is looked for.
         e.recINI = "no-such-recommend.ini";
         e.Tidy();
       },
       "The Recommendations INI file does not exist:\n\n    " + ProgramFolder() +
           "no-such-recommend.ini\n\nA name typed without a folder is looked for in the program's folder. Type "
           "the file's whole path, or choose the file with Browse."},
      {"session folder missing", [&](quPreferenceEntries& e) { e.sessionDir = missing; },
       "The directory for session files does not exist."},
      {"questionnaire folder missing", [&](quPreferenceEntries& e) { e.questDir = missing; },
       "The questionnaire directory does not exist."},
      {"questionnaire folder read-only", [&](quPreferenceEntries& e) { e.questDir = file("locked"); },
       "The user data directory is READ ONLY.  Please specify another one."},
      {"output folder read-only", [&](quPreferenceEntries& e) { e.outputDir = file("locked"); }, ""},
      {"output folder missing", [&](quPreferenceEntries& e) { e.outputDir = missing; }, ""},
      {"editor missing", [&](quPreferenceEntries& e) { e.editor = missing; },
       "The editor does not exist. Please specify a valid editor or leave the entry blank.  If the entry is blank, "
       "the desktop's program for text files will be used."},
      {"dictionary missing", [&](quPreferenceEntries& e) { e.qddFile = missing; },
       "The QDD file does not exist. Please specify a valid QDD or leave the entry blank."},
      {"editor before dictionary",
       [&](quPreferenceEntries& e) {
         // The editor's message wins over the QDD's, so the editor is checked first.
         e.qddFile = missing;
         e.editor = missing;
       },
       "The editor does not exist. Please specify a valid editor or leave the entry blank.  If the entry is blank, "
       "the desktop's program for text files will be used."},
  };
  // Each case starts from fresh valid entries, so only the spoiled ones differ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quPreferenceEntries entries = Valid();
    c.spoil(entries);
    EXPECT_EQ(entries.Check(), c.message);
  }
}

// The editor is started as a program is: a name alone is found through PATH, a path names the file.
TEST_F(PreferencesTest, AnEditorNameIsLookedUpInPath) {
  // myedit is made executable and notes is not, so PATH lookup must take only programs.
  const std::string bin = file("bin");
  std::filesystem::create_directory(bin);
  testsupport::WriteFile(bin + "/myedit", "#!/bin/sh\n");
  ::chmod((bin + "/myedit").c_str(), 0755);
  testsupport::WriteFile(bin + "/notes", "not a program");
  // getenv's pointer is copied into a string before setenv, because setenv may leave that pointer
  // invalid. The copy is restored after the loop.
  const char* saved = std::getenv("PATH");
  const std::string savedPath = saved ? saved : "";
  // A folder that does not exist comes first on PATH, so the lookup must step past it to reach
  // bin.
  setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
  const char* const kRefused =
      "The editor does not exist. Please specify a valid editor or leave the entry blank.  If the entry is blank, "
      "the desktop's program for text files will be used.";
  const struct Case {
    std::string editor;
    const char* message;
  } cases[] = {
      {"myedit", nullptr},
      {bin + "/myedit", nullptr},
      {"notes", kRefused},      // on PATH but not a program
      {"xyzzy-edit", kRefused},  // nowhere
      {"editor", kRefused},     // a file in the current folder is no program on PATH
  };
  // Runs the cases from inside the scratch folder, where a file named "editor" sits. Its refusal
  // shows that a bare name is never looked for in the current folder.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(config.dir().path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    quPreferenceEntries entries = Valid();
    entries.editor = c.editor;
    EXPECT_EQ(entries.Check(), c.message ? c.message : "");
  }
  // Puts the working folder and PATH back before the label checks, so later tests are not
  // affected.
  std::filesystem::current_path(cwd);
  setenv("PATH", savedPath.c_str(), 1);

  // The dialog's label says what the entry takes, and takes no ".exe".
  std::vector<std::string> labels;
  // The editor group is expected to hold exactly one label. Each label must fit whole inside its
  // own width and inside the group box.
  for (const TLabel* label : form.gbEditor->findChildren<TLabel*>()) {
    labels.push_back(label->Caption());
    // Shown whole.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->Caption();
    EXPECT_LE(label->geometry().right(), form.gbEditor->width());
  }
  EXPECT_EQ(labels, std::vector<std::string>{"Editor Program (a full path, or a name found on the PATH):"});
}

// OK is expected to tidy the typed entries, pass the checks, close with mrOk and store the seven
// values. The values are expected under their keys and in a fixed order in the settings file.
TEST_F(PreferencesTest, OkTidiesChecksAndStoresTheSevenValuesInOrder) {
  quPreferenceEntries typed = Valid();
  // Blanks around a folder and slashes at its end are dropped, so the stored value equals
  // Valid()'s sessionDir.
  typed.sessionDir = " " + file("sessions") + "//";
  // A file's name is kept as typed (blanks around it are refused, ANameTypedWithABlankAtItsEndIsRefusedAsTyped);
  // blanks alone are no name.
  typed.qddFile = "  ";
  // The root folder stays "/"; taking its trailing slash off would leave nothing.
  typed.outputDir = "/";
  typed.editor = "";
  // First start: the key does not exist yet.
  ASSERT_FALSE(SettingsStore::KeyExists(kQuendaRegKey));
  EXPECT_EQ(RunModal([&](TformPreferences& f) {
              f.SetEntries(typed);
              f.pbOk->Click();
            }),
            mrOk);
  // A valid set of entries is stored without any box being shown.
  EXPECT_TRUE(services.messages.empty());
  const quPreferenceEntries expected = Valid();
  EXPECT_EQ(Stored("SessionDir"), expected.sessionDir);
  EXPECT_EQ(Stored("Recommendations File"), expected.recINI);
  EXPECT_EQ(Stored("OutputDir"), "/");
  EXPECT_EQ(Stored("Editor"), "");
  EXPECT_EQ(Stored("QuestDir"), expected.questDir);
  EXPECT_EQ(Stored("Database File"), expected.databaseFile);
  EXPECT_EQ(Stored("QDD File"), "");

  // Each key must come after the one before it in the file. Because the search starts at 0 with a
  // strict greater-than, the first key must not open the file.
  const std::string text = testsupport::ReadFile(config.QuendaFile());
  size_t at = 0;
  for (const char* name :
       {"Database File=", "QDD File=", "Recommendations File=", "Editor=", "SessionDir=", "QuestDir=", "OutputDir="}) {
    const size_t found = text.find(name);
    ASSERT_NE(found, std::string::npos) << name;
    EXPECT_GT(found, at) << name;
    at = found;
  }
}

TEST_F(PreferencesTest, AWrongEntryIsShownAndNothingIsStoredWhileTheDialogStaysOpen) {
  quPreferenceEntries typed = Valid();
  // Blanks alone count as no name, so the "must select" check is the one that fires.
  typed.recINI = "   ";
  int resultAfterOk = -1;
  std::string shownRecINI = "<unset>";
  const int result = RunModal([&](TformPreferences& f) {
    f.SetEntries(typed);
    f.pbOk->Click();
    // Read while the dialog is still open: mrNone means the refusal kept it open.
    resultAfterOk = f.ModalResult();
    // The entry shows the tidied, empty text rather than the blanks that were typed.
    shownRecINI = f.ebRecINI->Text();
  });
  EXPECT_EQ(resultAfterOk, mrNone);
  EXPECT_EQ(shownRecINI, "");
  // The hook never closes the dialog, so ShowModal gives mrCancel.
  EXPECT_EQ(result, mrCancel);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "You must select the Recommendations INI file.");
  EXPECT_EQ(services.messages[0].caption, "Recommendations File Not Specified");
  // Nothing was stored, so the key was never created.
  EXPECT_FALSE(SettingsStore::KeyExists(kQuendaRegKey));
}

// Each refusal of OK is a box whose caption says what is wrong, shown whole in a common desktop's title bar;
// the person types the entry and presses Return, which is OK's.
TEST_F(PreferencesTest, EachRefusalIsCaptionedByWhatIsWrongAndShownWhole) {
  // The QDD file is made with a blank at the end of its name. That file exists, so the refusal
  // must be about the blank and not a missing file.
  const std::string missing = file("missing");
  const std::string edgedQdd = file("study.qdd") + " ";
  testsupport::WriteFile(edgedQdd, "[Data Dictionary]\r\n");
  const struct {
    // A pointer to a member picks which entry each case types into on the dialog the hook
    // receives.
    TEdit* TformPreferences::*edit;
    std::string typed;
    const char* caption;
  } cases[] = {
      {&TformPreferences::ebDatabaseFile, missing, "Database File Not Found"},
      {&TformPreferences::ebRecINI, "", "Recommendations File Not Specified"},
      {&TformPreferences::ebRecINI, missing, "Recommendations File Not Found"},
      {&TformPreferences::ebRecINI, file("quest"), "Recommendations File Is a Folder"},
      {&TformPreferences::ebSessionDir, missing, "Session Folder Not Found"},
      {&TformPreferences::ebQuestDir, missing, "Questionnaire Folder Not Found"},
      {&TformPreferences::ebQuestDir, file("locked"), "Questionnaire Folder Read Only"},
      {&TformPreferences::ebEditor, missing, "Text Editor Not Found"},
      {&TformPreferences::ebQDDFile, missing, "Data Dictionary Not Found"},
      {&TformPreferences::ebQDDFile, edgedQdd, "Data Dictionary Name Begins or Ends with a Blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    services.messages.clear();
    int resultAfterReturn = -1;
    RunModal([&](TformPreferences& dialog) {
      dialog.SetEntries(Valid());
      TEdit* edit = dialog.*(c.edit);
      edit->SetText(c.typed.c_str());
      // Return in an entry acts as OK. PumpEvents lets the key's handling and the refusal finish
      // before the result is read.
      testsupport::PressKey(edit, Qt::Key_Return);
      PumpEvents();
      resultAfterReturn = dialog.ModalResult();
    });
    EXPECT_EQ(resultAfterReturn, mrNone);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, c.caption);
    // The caption must fit whole in a title bar. The second argument names the case for the
    // check's output.
    testsupport::ExpectBoxCaptionWhole(services.messages[0], std::string("preferences ") + c.caption);
    EXPECT_FALSE(SettingsStore::KeyExists(kQuendaRegKey));
  }
}

TEST_F(PreferencesTest, EachShowingReloadsTheSettingsAndCancelStoresNothing) {
  quPreferenceEntries stored = Valid();
  // A bare name is shown joined onto the program's folder when the dialog loads it.
  stored.recINI = "standard.ini";  // a name alone lives in the program's folder
  stored.sessionDir = "/";
  StoreInSettings(stored);

  std::vector<std::string> shown;
  const int result = RunModal([&](TformPreferences& f) {
    shown = {f.ebRecINI->Text(), f.ebSessionDir->Text(), f.ebQuestDir->Text(), f.ebDatabaseFile->Text(),
             f.ebEditor->Text()};
    f.ebQuestDir->SetText("/somewhere/else");
    f.ebDatabaseFile->SetText("");
    f.pbCancel->Click();
  });
  EXPECT_EQ(result, mrCancel);
  // Folders are shown with a slash at the end ("/" stays "/"). The other entries are shown as
  // stored.
  EXPECT_EQ(shown, (std::vector<std::string>{ProgramFolder() + "standard.ini", "/", stored.questDir + "/",
                                             stored.databaseFile, stored.editor}));
  // Cancel after the edits leaves the stored questionnaire folder and database untouched.
  EXPECT_EQ(Stored("QuestDir"), stored.questDir);
  EXPECT_EQ(Stored("Database File"), stored.databaseFile);

  std::string questShownAgain;
  // A second showing loads the stored folder again, not the "/somewhere/else" typed before Cancel.
  RunModal([&](TformPreferences& f) { questShownAgain = f.ebQuestDir->Text(); });
  EXPECT_EQ(questShownAgain, stored.questDir + "/");
}

TEST_F(PreferencesTest, ARecommendationsNameAloneIsStoredWithTheProgramsFolder) {
  quPreferenceEntries typed = Valid();
  typed.recINI = "standard.ini";
  typed.Tidy();
  // Tidy turns "standard.ini" into ProgramFolder() followed by "standard.ini".
  EXPECT_EQ(typed.recINI, ProgramFolder() + "standard.ini");
}

// A file picked with a blank or a tab at the end of its name is neither trimmed (that would store another
// file's name) nor stored: the programs read names without them, so OK refuses it, naming the entry.
TEST_F(PreferencesTest, AFilePickedWithABlankAtItsEndIsRefusedNotTrimmed) {
  // A pointer to a member picks which Browse button returns the picked path.
  const struct {
    TButton* TformPreferences::*button;
    std::string picked;
    const char* told;
  } files[] = {
      {&TformPreferences::pbDatabaseFile, file("foods.csv") + " ", "The database file's name begins or ends with"},
      {&TformPreferences::pbQDDBrowse, file("study.qdd") + "\t", "The QDD file's name begins or ends with"},
      {&TformPreferences::pbRecBrowse, file("recommend.ini") + "  ",
       "The Recommendations INI file's name begins or ends with"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.picked);
    // Writes a copy of the real file under the name with the blank, so both files exist. The
    // refusal then rests on the name alone.
    testsupport::WriteFile(f.picked, testsupport::ReadFile(std::string(ZdTrimmed(f.picked))));
    services.messages.clear();
    int resultAfterOk = -1;
    RunModal([&](TformPreferences& dialog) {
      dialog.SetEntries(Valid());
      // The scripted file dialog returns this path when the button is pressed.
      services.pickedPaths = {f.picked};
      (dialog.*(f.button))->Click();
      dialog.pbOk->Click();
      resultAfterOk = dialog.ModalResult();
    });
    EXPECT_EQ(resultAfterOk, mrNone);
    ASSERT_EQ(services.messages.size(), 1u);
    // rfind at 0 returning 0 means the message begins with the expected words.
    EXPECT_EQ(services.messages[0].text.rfind(f.told, 0), 0u) << services.messages[0].text;
    EXPECT_FALSE(SettingsStore::KeyExists(kQuendaRegKey));
  }
}

// A name typed with a blank or a tab at its end is kept as typed, as the main window keeps it, and refused
// naming it (never stored as the shorter name): where a file of the name without the blank is there, and
// where only the file with it is there, which OK tells apart (that is no read of another file).
TEST_F(PreferencesTest, ANameTypedWithABlankAtItsEndIsRefusedAsTyped) {
  // Only the name with the blank exists here; no "lone.ini" is made, which gives the fourth case
  // its different message.
  testsupport::WriteFile(file("lone.ini "), "[Energy]\r\nType=Energy\r\n");
  const struct {
    const char* what;
    TEdit* TformPreferences::*edit;
    std::string typed;
    std::vector<std::string> told;
    // Text the message must not contain, or null when there is none.
    const char* notTold;
  } cases[] = {
      {"a database file whose name is there without the blank", &TformPreferences::ebDatabaseFile,
       file("foods.csv") + " ",
       {"The database file does not exist.", "\"" + file("foods.csv") + " \"", "begins or ends with a blank"},
       nullptr},
      {"a QDD file whose name is there without the tab", &TformPreferences::ebQDDFile, file("study.qdd") + "\t",
       {"The QDD file does not exist.", "\"" + file("study.qdd") + "\t\"", "begins or ends with a blank"},
       nullptr},
      {"a Recommendations file whose name is there without the blank", &TformPreferences::ebRecINI,
       file("recommend.ini") + " ",
       {"The Recommendations INI file does not exist:", "\"" + file("recommend.ini") + " \"",
        "begins or ends with a blank"},
       nullptr},
      {"a Recommendations file there only with the blank", &TformPreferences::ebRecINI, file("lone.ini") + " ",
       {"The Recommendations INI file's name begins or ends with a blank or a tab",
        "no file of the name without them is there"},
       "would read another file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services.messages.clear();
    std::string shown;
    int resultAfterOk = -1;
    RunModal([&](TformPreferences& dialog) {
      dialog.SetEntries(Valid());
      (dialog.*(c.edit))->SetText(c.typed.c_str());
      dialog.pbOk->Click();
      resultAfterOk = dialog.ModalResult();
      // The entry still holds exactly what was typed, blank or tab included.
      shown = (dialog.*(c.edit))->Text();
      // Closes the dialog so the hook ends with nothing stored.
      dialog.pbCancel->Click();
    });
    EXPECT_EQ(resultAfterOk, mrNone);
    EXPECT_EQ(shown, c.typed);
    ASSERT_EQ(services.messages.size(), 1u);
    const std::string& text = services.messages[0].text;
    // Saves a picture only when QUENDA_SCREENSHOTS names a folder.
    quendatest::PictureOfBox(services.messages[0], std::string("preferences ") + c.what);
    // Each expected part is looked for anywhere in the text, so their order does not matter.
    for (const std::string& told : c.told) EXPECT_NE(text.find(told), std::string::npos) << told << "\n" << text;
    if (c.notTold) {
      EXPECT_EQ(text.find(c.notTold), std::string::npos) << text;
    }
    EXPECT_FALSE(SettingsStore::KeyExists(kQuendaRegKey));
  }
}

// The button and entry pointers are read from the fixture's form, which exists by the time the
// test body runs.
TEST_F(PreferencesTest, BrowseButtonsFillTheirEntries) {
  const struct {
    TButton* button;
    TEdit* edit;
    const char* title;
    std::string filter;
    std::string folder;
  } files[] = {
      {form.pbRecBrowse, form.ebRecINI, "Select Recommendations INI File", "Recommendations INI File (*.ini)|*.ini",
       ProgramFolder()},
      {form.pbQDDBrowse, form.ebQDDFile, "Select QDD File", "Questionnaire Data Dictionary (*.qdd)|*.qdd",
       ProgramFolder() + "QDD Files/"},
      {form.pbDatabaseFile, form.ebDatabaseFile, "Select the database file", "Foods Database (*.csv)|*.csv",
       ProgramFolder() + "Databases/"},
      {form.pbEditorBrowse, form.ebEditor, "Select Editor", "Executable files (*)|*", "/usr/bin/"},
  };
  // Sets the editor entry before its Browse is pressed. That dialog is expected to start in
  // /usr/bin/.
  form.ebEditor->SetText("/usr/bin/nano");
  for (const auto& c : files) {
    SCOPED_TRACE(c.title);
    services.fileDialogs.clear();
    const std::string before = c.edit->Text();
    // An empty pick stands for a cancelled dialog, which must leave the entry as it was.
    services.pickedPaths = {""};  // cancelled
    c.button->Click();
    EXPECT_EQ(c.edit->Text(), before);
    services.pickedPaths = {"/data/picked file"};
    c.button->Click();
    EXPECT_EQ(c.edit->Text(), "/data/picked file");
    // Both presses open a dialog; the second one's title, single filter, start folder and empty
    // file name are checked.
    ASSERT_EQ(services.fileDialogs.size(), 2u);
    const orvFileDialog& dialog = services.fileDialogs[1];
    EXPECT_EQ(dialog.title, c.title);
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0], c.filter);
    EXPECT_EQ(dialog.initialFolder, c.folder);
    EXPECT_EQ(dialog.fileName, "");
  }

  const struct {
    TButton* button;
    TEdit* edit;
    const char* title;
  } folders[] = {
      {form.pbSessionBrowse, form.ebSessionDir, "Select the session directory"},
      {form.pbQuestBrowse, form.ebQuestDir, "Select the questionnaire data directory"},
      {form.pbOutputBrowse, form.ebOutputDir, "Select the output directory"},
  };
  for (const auto& c : folders) {
    SCOPED_TRACE(c.title);
    // Each folder entry must keep "/kept" when its dialog is cancelled.
    c.edit->SetText("/kept");
    services.pickedPaths = {""};
    c.button->Click();
    EXPECT_EQ(c.edit->Text(), "/kept");
    services.pickedPaths = {"/data/chosen"};
    c.button->Click();
    EXPECT_EQ(c.edit->Text(), "/data/chosen");
    // Only the last folder dialog's title is checked, and it is the one this button just opened.
    EXPECT_EQ(services.folderDialogs.back(), c.title);
  }
}

// Help is pressed once and F1 is sent to two controls, so three topics are expected. The F2 sent
// to the editor entry must add none.
TEST_F(PreferencesTest, HelpButtonAndF1InAnyControlOpenThePreferencesTopic) {
  form.pbHelp->Click();
  for (QWidget* control : std::initializer_list<QWidget*>{form.ebQuestDir, form.pbRecBrowse}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &press);
  }
  QKeyEvent other(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QCoreApplication::sendEvent(form.ebEditor, &other);
  ASSERT_EQ(services.helpTopics.size(), 3u);
  // Only the part from '|' on is compared, so the help file's name before it is left open.
  for (const std::string& topic : services.helpTopics) EXPECT_EQ(topic.substr(topic.find('|')), "|Preferences.htm");
}

namespace {

// The box's text as its label lays it out at the label's width: its lines as shown.
std::vector<std::string> ShownLines(const QLabel& label) {
  // A newline becomes QChar::LineSeparator, so the layout breaks the text where the label breaks
  // it.
  QString text = label.text();
  text.replace(u'\n', QChar::LineSeparator);
  QTextLayout layout(text, label.font());
  QTextOption option;
  // Wraps only when the label wraps, at word boundaries or anywhere as a last resort.
  option.setWrapMode(label.wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(option);
  std::vector<std::string> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Each line gets the label's content width. The text it takes is copied from the start and
    // length the layout gives it.
    line.setLineWidth(label.contentsRect().width());
    lines.push_back(text.mid(line.textStart(), line.textLength()).toStdString());
  }
  layout.endLayout();
  return lines;
}

}  // namespace

// A Recommendations file named with a blank at its end is quoted in the box that refuses it, so that the blank
// is seen: on screens of each size, and whatever the name's length, the closing quote stays on the name's line
// (Qt wraps a box's text at blanks; a quote wrapped onto a line of its own shows no blank before it). The
// checks run in this program started again on offscreen screens of each size.
TEST_F(PreferencesTest, AQuotedNameKeepsItsClosingQuoteOnItsLine) {
  // Without QUENDA_PREFERENCES_SCREEN this is the parent run. For each size it writes an offscreen
  // screen file and runs this one test again in a child process with that screen.
  if (!std::getenv("QUENDA_PREFERENCES_SCREEN")) {
    for (const char* size : {"1024x768", "800x600", "1600x1000"}) {
      SCOPED_TRACE(size);
      const QStringList wh = QString(size).split(u'x');
      const std::string screens = file((std::string(size) + ".json").c_str());
      testsupport::WriteFile(screens, "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " +
                                          wh[0].toStdString() + ", \"height\": " + wh[1].toStdString() +
                                          ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
      QProcess child;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      // The offscreen platform reads the JSON file for its screen size, and the child's
      // QUENDA_PREFERENCES_SCREEN tells it to run the checks.
      environment.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + screens));
      environment.insert("QUENDA_PREFERENCES_SCREEN", size);
      child.setProcessEnvironment(environment);
      child.setProcessChannelMode(QProcess::MergedChannels);
      // /proc/self/exe starts this same test binary, filtered to this test alone.
      child.start(QStringLiteral("/proc/self/exe"),
                  {QStringLiteral("--gtest_filter=PreferencesTest.AQuotedNameKeepsItsClosingQuoteOnItsLine")});
      // Waits up to 120 seconds for the child.
      ASSERT_TRUE(child.waitForFinished(120000));
      const std::string output = child.readAll().toStdString();
      EXPECT_EQ(child.exitCode(), 0) << output;
      // The child must also report one passed test, so a run where the filter matched nothing
      // fails too.
      EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
    return;
  }
  const std::string screen = std::getenv("QUENDA_PREFERENCES_SCREEN");
  // Names of many lengths: a short one, ones about as wide as a box's usual width, and one wider than the box.
  std::vector<std::string> names;
  std::string folder = config.dir().path().string();
  for (const char* part : {"studies", "cohort-follow-up", "second-wave", "recommendations-2026", "with-a-longer-name",
                           "and-more-folders", "kept-for-the-annual-report", "the-last-one-of-all"}) {
    folder += std::string("/") + part;
    names.push_back(folder + "/recommend.ini ");
  }
  for (size_t n = 0; n < names.size(); ++n) {
    const std::string& typed = names[n];
    SCOPED_TRACE(screen + " " + typed);
    services.messages.clear();
    RunModal([&](TformPreferences& dialog) {
      dialog.SetEntries(Valid());
      dialog.ebRecINI->SetText(typed.c_str());
      // Return acts as OK and brings up the not-found box, and Cancel then closes the dialog.
      testsupport::PressKey(dialog.ebRecINI, Qt::Key_Return);
      PumpEvents();
      dialog.pbCancel->Click();
    });
    ASSERT_EQ(services.messages.size(), 1u);
    const orvShownMessage& message = services.messages[0];
    ASSERT_EQ(message.caption, "Recommendations File Not Found");
    // The name must appear in the text between quotes, blank included.
    ASSERT_NE(message.text.find("\"" + typed + "\""), std::string::npos) << message.text;
    // Builds the recorded box as a real QMessageBox, so Qt's own wrapping decides the lines.
    std::unique_ptr<QMessageBox> box = QtWindowServices::BuildMessageBox(message.text.c_str(), message.caption.c_str(),
                                                                         message.buttons, message.icon, nullptr);
    box->show();
    PumpEvents();
    // "qt_msgbox_label" is the object name Qt gives a message box's text label.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    const std::vector<std::string> lines = ShownLines(*label);
    bool closed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const QString trimmed = QString::fromStdString(lines[i]).trimmed();
      // No line may be a lone quote, whatever blanks surround it.
      EXPECT_NE(trimmed.toStdString(), "\"") << "line " << i << " of\n" << testing::PrintToString(lines);
      // The name's last part and its closing quote with the blank between them, on one line.
      closed = closed || lines[i].find("recommend.ini \"") != std::string::npos;
    }
    EXPECT_TRUE(closed) << testing::PrintToString(lines);
    // Saves the box with a title bar under a name built from the screen size and the name's index.
    testsupport::SaveWithTitleBar(*box, "box_preferences_quoted_" + screen + "_" + std::to_string(n));
    box->hide();
  }
}
