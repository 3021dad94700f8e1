// The dictionary editor's main window driven as a person would: opening a dictionary with the loading
// window, the list and the commands it enables, sorting, saving, the unsaved-changes question, the verify
// report's dialogs, help, and what it keeps in the settings; its two small windows on their own.
#include "mainform.h"

#include <QKeyEvent>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "EditorWindowSupport.h"
#include "OPWarning.h"
#include "SettingsStore.h"
#include "TKeys.h"
#include "TestSupport.h"
#include "TitleBarTestSupport.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "oploadcsv.h"
#include "orvWindowServices.h"
#include "quAbout.h"
#include "quRegistry.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

using testsupport::ListRows;
using testsupport::PressKey;

using EditorWindowTest = editorwindow::SmallStudyTest;

// The zero-delay timer below can only fire once the event loop runs, and OpenDD runs it while
// loading, so its lambda samples the loading window in the middle of the load. If the load never
// let events through, every flag would keep its starting value and the checks after the open would
// fail.
TEST_F(EditorWindowTest, OpensWithTheLoadingWindowAndListsTheVariables) {
  TORVMain editor(nullptr);
  // Looked at while the load lets window events run.
  bool dialogSeen = false;
  bool applicationModal = false;
  bool timerRunning = false;
  int64_t barMaximum = -1;
  std::string dialogCaption;
  QTimer::singleShot(0, [&] {
    // LoadingDialog is null outside a load, so the lambda reads nothing if it fires before the
    // window exists or after it is gone.
    if (TformLoadCSV* loading = editor.LoadingDialog()) {
      dialogSeen = loading->isVisible();
      applicationModal = loading->windowModality() == Qt::ApplicationModal;
      timerRunning = loading->Timer1->Enabled();
      barMaximum = loading->PBarLoading->Max();
      dialogCaption = loading->Caption();
    }
  });
  // Shown() is streamed into the failure message so that a refused open reports whatever boxes
  // were recorded; later the test also expects it to be empty.
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown();
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(applicationModal);
  EXPECT_TRUE(timerRunning);
  EXPECT_EQ(6, barMaximum);
  EXPECT_EQ("Loading foods database...", dialogCaption);
  EXPECT_EQ(nullptr, editor.LoadingDialog());
  // QApplication::overrideCursor is null when no override is set, and that case counts as the
  // arrow, so the check passes either when the load restored its cursor or never pushed one.
  EXPECT_EQ(Qt::ArrowCursor, QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                            : Qt::ArrowCursor);

  ASSERT_EQ(3, editor.listVariables->ColumnCount());
  EXPECT_EQ("Analysis Variables", editor.listVariables->Column(0)->Caption());
  EXPECT_EQ("Column(s)", editor.listVariables->Column(1)->Caption());
  EXPECT_EQ("Variable Type", editor.listVariables->Column(2)->Caption());
  // Each row is the caption followed by every sub-item, and the last one is hidden; the rows stay
  // in the order the dictionary gave them until a header is clicked.
  EXPECT_EQ((Lines{"Respondent ID | 1-4 | Respondent ID | 9", "Sex | 5 | Sex | 8", "Age | 6-7 | Age | 7",
                   "Milk | 8-9 | Food Question | 0", "Tea | 10-13 | Food Question | 0",
                   "Empty Field1 | 14-17 | Empty Field | 13", "Clinic | 18-20 | Other Question | 12"}),
            ListRows(*editor.listVariables));
  EXPECT_EQ(0, editor.listVariables->Item(3)->Data());  // Milk was loaded first
  // The caption is compared literally, including the two spaces before the bracket.
  EXPECT_EQ("Data Dictionary -  [" + qdd + "]", editor.Caption());
  EXPECT_EQ(foods, editor.labCSVFile->Caption());
  EXPECT_EQ("", Shown());

  // Loaded: everything is enabled but what needs a selection.
  for (QWidget* control : std::initializer_list<QWidget*>{editor.pbAddVar, editor.pbInsertCol})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  // Edit, Remove and Move all depend on a selection, and nothing is selected straight after
  // loading.
  for (QWidget* control : std::initializer_list<QWidget*>{editor.pbEditVar, editor.pbRemoveVar, editor.pbMoveVariable})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_TRUE(editor.sbSave->Enabled());
  EXPECT_TRUE(editor.sbVerify->Enabled());
  EXPECT_TRUE(editor.menuSettings->Enabled());
  // One selected row enables all three buttons; two rows enable Remove and Move but not Edit; no
  // rows disables all three.
  struct Selection {
    std::vector<int> rows;
    bool edit, remove;
  } const selections[] = {{{2}, true, true}, {{2, 4}, false, true}, {{}, false, false}};
  for (const Selection& s : selections) {
    // Passing nullptr clears the whole selection, so no case carries rows over from the one before
    // it.
    editor.listVariables->SetSelected(nullptr);
    for (int row : s.rows)
      editor.listVariables->Item(row)->SetSelected(true);
    EXPECT_EQ(s.edit, editor.pbEditVar->isEnabled()) << s.rows.size();
    EXPECT_EQ(s.remove, editor.pbRemoveVar->isEnabled()) << s.rows.size();
    EXPECT_EQ(s.remove, editor.pbMoveVariable->isEnabled()) << s.rows.size();
  }

  // A header click sorts; the selection stays with its rows.
  editor.listVariables->Item(4)->SetSelected(true);  // Tea
  // Calling the header handler directly stands in for a click on the first column. It sorts by
  // caption in ascending order, as the expected list below shows.
  editor.listVariables->OnColumnClick(0);
  // The lambda reads the captions in display order, so it sees the order after the sort.
  EXPECT_EQ((Lines{"Age", "Clinic", "Empty Field1", "Milk", "Respondent ID", "Sex", "Tea"}),
            [&] {
              Lines captions;
              for (int i = 0; i < editor.listVariables->Count(); ++i)
                captions.push_back(editor.listVariables->Item(i)->Caption());
              return captions;
            }());
  // Tea was selected before the sort; after it, Tea must still be the selected row and the only
  // one.
  ASSERT_NE(nullptr, editor.listVariables->Selected());
  EXPECT_EQ("Tea", editor.listVariables->Selected()->Caption());
  EXPECT_EQ(1, editor.listVariables->SelCount());
}

// A window with no dictionary opened is enough to check every caption and hint, and to check that
// nothing which edits is enabled.
TEST_F(EditorWindowTest, MenusAndButtonsHaveTheirCaptions) {
  TORVMain editor(nullptr);
  const struct {
    TMenuItem* item;
    const char* caption;
  } items[] = {{editor.menuFile, "&File"},
               {editor.menuSave, "&Save"},
               {editor.menuSaveAs, "Save &As..."},
               {editor.menuVerify, "Create &Verify Report"},
               {editor.menuExit, "E&xit"},
               {editor.menuSettings, "&Settings"},
               {editor.menuFormatGeneral, "&General Formats..."},
               {editor.menuFormatFreq, "&Frequency Formats..."},
               {editor.menuServingSize, "&Serving Size..."},
               {editor.SetDefaultServingSize1, "Set Default Serving Size"},
               {editor.menuSizeFormat, "Serving Size Formats"},
               {editor.menuRemoveSize, "Remove Serving Size"},
               {editor.Age1, "&Age"},
               {editor.menuSex, "S&ex"},
               {editor.menuProportion, "&Proportion..."},
               {editor.menuSeasonFormat, "&Seasons..."},
               {editor.menuPageLayout, "Page Layout"},
               {editor.menuHelp, "&Help"},
               {editor.menuContents, "&Contents"},
               {editor.menuUsingHelp, "&Using Help"},
               {editor.menuAbout, "&About ORV"}};
  // Each menu item's caption is compared with its ampersand, which marks the item's access key.
  for (const auto& i : items)
    EXPECT_EQ(i.caption, i.item->Caption());
  EXPECT_FALSE(editor.menuProportion->Enabled());
  EXPECT_EQ("&New...", editor.pbAddVar->Caption());
  EXPECT_EQ("&Edit...", editor.pbEditVar->Caption());
  EXPECT_EQ("&Remove", editor.pbRemoveVar->Caption());
  EXPECT_EQ("&Move Variables...", editor.pbMoveVariable->Caption());
  EXPECT_EQ("&Insert Columns...", editor.pbInsertCol->Caption());
  EXPECT_EQ("Save|Save Questionnaire Description", editor.sbSave->Hint());
  EXPECT_EQ("Verify|Verify Questionnaire Data...", editor.sbVerify->Hint());
  EXPECT_EQ("Help|Display context-sensitive help", editor.sbHelp->Hint());
  EXPECT_EQ("Food and Nutrient Database:", editor.labDatabase->Caption());
  // Without a dictionary nothing that edits is enabled.
  EXPECT_EQ("Data Dictionary Editor", editor.Caption());
  for (QWidget* control : std::initializer_list<QWidget*>{editor.pbAddVar, editor.pbEditVar, editor.pbRemoveVar,
                                                         editor.pbMoveVariable, editor.pbInsertCol})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_FALSE(editor.menuSettings->Enabled());
  EXPECT_FALSE(editor.menuSave->Enabled());
  EXPECT_FALSE(editor.sbVerify->Enabled());
}

// The first open succeeds, so the refused second open has to clear what was loaded, not merely
// start from an empty window. The bad file has nothing but a Questionnaire header.
TEST_F(EditorWindowTest, ARefusedDictionaryLeavesTheWindowEmpty) {
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
  const std::string bad = dir.file("bad.qdd");
  WriteFile(bad, "[Questionnaire]\n");
  EXPECT_FALSE(editor.OpenDD(nullptr, bad.c_str(), foods.c_str()));
  // The message names the refused file after two spaces.
  EXPECT_EQ("[Error] File:  " + bad + "\nIs not a valid Questionnaire Data Dictionary file.\n", Shown());
  EXPECT_EQ(0, editor.listVariables->Count());
  EXPECT_EQ("Data Dictionary Editor", editor.Caption());
  EXPECT_EQ("", editor.labCSVFile->Caption());
  EXPECT_FALSE(editor.pbAddVar->isEnabled());
  EXPECT_FALSE(editor.sbSave->Enabled());
  EXPECT_EQ(Qt::ArrowCursor, QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                            : Qt::ArrowCursor);
}

// Services that note, for each box, whether the editor's loading window was still there.
class LoadingWatch : public orvScriptedWindowServices {
public:
  // The state is noted before delegating, so the scripted answer and the record of messages still
  // work as usual. With no editor set, false is noted.
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override {
    loadingShown.push_back(editor && editor->LoadingDialog() != nullptr);
    return orvScriptedWindowServices::ShowMessageBox(text, caption, buttons, icon);
  }
  TORVMain* editor = nullptr;
  std::vector<bool> loadingShown;
};

// The box must come only after the loading window is gone, so the single recorded state is false
// and no loading window is left over.
TEST_F(EditorWindowTest, ADatabaseThatFailsToLoadClosesTheLoadingWindowBeforeSayingSo) {
  LoadingWatch watch;
  orvWindowServicesScope watching(watch);
  TORVMain editor(nullptr);
  watch.editor = &editor;
  // This overwrites the fixture's foods file with two rows that the load rejects.
  WriteFile(foods, "Food ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,1,0,5\n1,Milk,0,2,0,5\n");
  EXPECT_FALSE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
  ASSERT_EQ(1u, watch.messages.size());
  EXPECT_EQ("Error Loading Database", watch.messages[0].caption);
  EXPECT_EQ((std::vector<bool>{false}), watch.loadingShown);
  EXPECT_EQ(nullptr, editor.LoadingDialog());
  EXPECT_EQ(0, editor.listVariables->Count());
  EXPECT_EQ("Data Dictionary Editor", editor.Caption());
}

// The inner block ends the editor's lifetime before the editor's own key is read and a fresh
// window is made, so whatever closing and destruction store is already on disk.
TEST_F(EditorWindowTest, ClosingAsksAboutUnsavedChangesAndKeepsTheSettings) {
  {
    TORVMain editor(nullptr);
    ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
    // The pick list's name is read while the dictionary is open, because closing frees it.
    const std::string list = editor.Context().GetPickListName().GetCString();
    editor.Show();
    PumpEvents();
    // The dictionary is changed directly. SetCaption then recomputes the caption, which now ends
    // in "(Modified)".
    editor.Context().GetDictionary()->GetSection("Questionnaire")->SetString("Description", "Changed");
    editor.SetCaption();
    EXPECT_EQ("Data Dictionary -  [" + qdd + "] (Modified)", editor.Caption());

    // With Cancel as the answer, the window stays open after the single YesNoCancel question.
    services.answers = {orvAnswer::Cancel};
    editor.menuExit->Click();
    PumpEvents();
    EXPECT_TRUE(editor.isVisible());
    ASSERT_EQ(1u, services.messages.size());
    EXPECT_EQ("Data Dictionary Has Been Changed", services.messages[0].caption);
    EXPECT_EQ(orvButtons::YesNoCancel, services.messages[0].buttons);

    // With No as the answer, the window closes without saving, so the file never gets the changed
    // description.
    services.answers = {orvAnswer::No};
    editor.menuExit->Click();
    PumpEvents();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(std::string::npos, ReadFile(qdd).find("Changed"));
    // Closing frees the dictionary and the pick list, and keeps the window's place and the list's widths.
    EXPECT_FALSE(ZdIO::Exists(list.c_str()));
    EXPECT_EQ(nullptr, editor.Context().GetDictionary());
    bool maximized = true;
    int32_t x = -1, y = -1, width = 0, height = 0;
    // GetWinSize fills in the place stored when the window closed and reports whether one was
    // found; the stored width must match the window's own width.
    EXPECT_TRUE(GetWinSize(maximized, x, y, width, height));
    EXPECT_FALSE(maximized);
    EXPECT_EQ(editor.width(), width);
    ZdIniFile key(config.QuendaFile().c_str(), true, false, ZDIO_OPEN_READ);
    const ZdIniSection* values = key.GetSection(SettingsStore::kValuesSection);
    // Three columns were stored, matching the three columns of the list.
    EXPECT_EQ(3, values->GetInt("ColNumber", 0));
    EXPECT_EQ(editor.listVariables->Column(0)->Width(), values->GetInt("Col0", 0));
  }
  // The editor's own key: made with empty MRU values, and the last database shown kept.
  ZdIniFile key((config.folder() + "/Corvane, Inc./ORV*Prep.ini").c_str(), true, false, ZDIO_OPEN_READ);
  const ZdIniSection* values = key.GetSection(SettingsStore::kValuesSection);
  EXPECT_EQ(0, values->FindKey("MRU0"));
  // The default "x" tells an absent key apart from an empty value: reading "" proves that MRU4
  // exists and is empty.
  EXPECT_STREQ("", values->GetString("MRU4", "x"));
  EXPECT_EQ(foods, values->GetString("DataRecent", ""));
  // The next window shows it at once.
  TORVMain next(nullptr);
  // A new window without a dictionary already shows the kept database path.
  EXPECT_EQ(foods, next.labCSVFile->Caption());
}

// The window's first start stores the centred place it takes, not the corner it stood in before being
// placed; a place stored on a larger screen is brought back onto this one, and a dialog centred on the window
// stays on the screen.
TEST_F(EditorWindowTest, TheFirstStartStoresTheCentredPlaceAndFormsStayOnTheScreen) {
  // The available geometry leaves out the areas the desktop reserves. Every place checked here is
  // measured against it.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  bool maximized = true;
  int32_t x = -1, y = -1, width = 0, height = 0;
  {
    TORVMain editor(nullptr);
    // Constructing the window, without showing it, already stores its place. That place is the
    // area's centre less half the window's size. For an area of 1920×1040 at the origin,
    // QRect::center gives (959, 519); a window of 800×600 then stores (559, 219).
    ASSERT_TRUE(GetWinSize(maximized, x, y, width, height));
    EXPECT_FALSE(maximized);
    EXPECT_EQ(QPoint(x, y), area.center() - QPoint(editor.width() / 2, editor.height() / 2));
    // A stored top-left corner at (0, 0) would be the corner the window stood in before it was
    // placed.
    EXPECT_NE(QPoint(x, y), QPoint(0, 0));
    ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown();
    editor.Show();
    PumpEvents();
    // Once shown, the frame's top-left corner sits exactly at the stored place.
    EXPECT_EQ(QPoint(x, y), editor.frameGeometry().topLeft());
    editor.hide();
  }
  // Stored by a run on a larger screen: beyond this one's right and bottom edges.
  SaveWinSize(false, area.right() + 900, area.bottom() + 700, width, height);
  // This window reads the stored place, which lies beyond the screen's right and bottom edges, and
  // must bring the whole frame back inside the area.
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown();
  editor.Show();
  PumpEvents();
  EXPECT_TRUE(area.contains(editor.frameGeometry())) << editor.frameGeometry().x() << "," << editor.frameGeometry().y();
  // A 700×300 dialog centred on the window could still stick out past the edge; it is expected to
  // stay wholly inside the area.
  TForm dialog(&editor, "frmCentred", "Centred", 700, 300);
  dialog.SetPosition(TFormPosition::OwnerCenter);
  dialog.Show();
  PumpEvents();
  EXPECT_TRUE(area.contains(dialog.frameGeometry()));
  dialog.Hide();
  editor.hide();
}

// The scripted file dialog answers "Copy" with no extension. The saved path, the path handed back,
// the new caption without "(Modified)" and the file on disk all end in ".qdd".
TEST_F(EditorWindowTest, SaveAsHandsTheNewPathBack) {
  TORVMain editor(nullptr);
  std::string handedBack;
  editor.SetSavedPathCallback([&](const char* path) { handedBack = path; });
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
  services.pickedPaths = {dir.file("Copy")};
  editor.menuSaveAs->Click();
  EXPECT_EQ(dir.file("Copy.qdd"), handedBack);
  EXPECT_EQ("Data Dictionary -  [" + dir.file("Copy.qdd") + "]", editor.Caption());
  EXPECT_TRUE(fs::exists(dir.file("Copy.qdd")));
  // Save writes the same file again.
  editor.Context().GetDictionary()->GetSection("Questionnaire")->SetString("Description", "Again");
  // After Save As, a plain Save writes to the new file, not to the dictionary that was opened.
  editor.sbSave->Click();
  EXPECT_NE(std::string::npos, ReadFile(dir.file("Copy.qdd")).find("Description=Again"));
  EXPECT_EQ("", Shown());
}

// Ctrl+S saves, as File's "&Save" does, wherever the focus is in the window.
TEST_F(EditorWindowTest, CtrlSSavesTheDictionary) {
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown();
  editor.Show();
  editor.activateWindow();
  PumpEvents();
  // The shortcut belongs to the Save menu item, so it works from any widget that has the focus.
  EXPECT_EQ("Ctrl+S", editor.menuSave->shortcut().toString().toStdString());
  for (QWidget* focus : std::initializer_list<QWidget*>{editor.listVariables, editor.pbAddVar}) {
    SCOPED_TRACE(focus->objectName().toStdString());
    const std::string description = "Saved from " + focus->objectName().toStdString();
    editor.Context().GetDictionary()->GetSection("Questionnaire")->SetString("Description", description.c_str());
    editor.SetCaption();
    focus->setFocus();
    PumpEvents();
    // When no widget reports the focus, for example because the window did not become active, the
    // key goes to the window itself.
    QTest::keyClick(editor.focusWidget() ? editor.focusWidget() : static_cast<QWidget*>(&editor), Qt::Key_S,
                    Qt::ControlModifier);
    PumpEvents();
    EXPECT_NE(std::string::npos, ReadFile(qdd).find("Description=" + description));
    // After the save, the caption no longer shows "(Modified)".
    EXPECT_EQ("Data Dictionary -  [" + qdd + "]", editor.Caption());
  }
  EXPECT_EQ("", Shown());
  editor.hide();
}

TEST_F(EditorWindowTest, TheVerifyReportAsksForItsFileAndItsOptions) {
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
  // The report directory is the folder the file dialog starts in; the first recorded file dialog
  // is checked against it at the end.
  editor.SetReportDirectory("/reports/");
  const std::string report = dir.file("verify.txt");
  // Cancel writes nothing and opens no document. OK writes the report and opens it once. Closing
  // the options box acts as OK with the option left as it was.
  struct Case {
    const char* label;
    std::function<void(TformWarning&)> answer;
    bool written;
  } const cases[] = {
      {"Cancel", [](TformWarning& w) { w.pbCancel->Click(); }, false},
      {"OK with the first option", [](TformWarning& w) {
         w.rbExclude1->SetChecked(true);
         w.pbOK->Click();
       }, true},
      {"the close box keeps the option", [](TformWarning& w) { w.Close(); }, true},
  };
  for (const Case& c : cases) {
    // The report is removed first, so its existence reflects only this case.
    std::filesystem::remove(report);
    services.openedDocuments.clear();
    services.pickedPaths = {report};
    bool asked = false;
    // The queued hook runs when the options form is shown modally. An ASSERT inside the hook
    // returns only from the lambda, so asked is checked again outside it.
    TForm::QueueModalHook([&](TForm& form) {
      auto* options = dynamic_cast<TformWarning*>(&form);
      ASSERT_NE(nullptr, options);
      asked = true;
      EXPECT_EQ("Data Dictionary Verify Report", options->Caption());
      // The default option is 2; the warning window's own test ties 2 to "Do not exclude any
      // messages".
      EXPECT_EQ(2, options->GetExcludeOption());
      c.answer(*options);
    });
    editor.sbVerify->Click();
    EXPECT_TRUE(asked) << c.label;
    EXPECT_EQ(c.written, fs::exists(report)) << c.label;
    EXPECT_EQ(c.written ? 1u : 0u, services.openedDocuments.size()) << c.label;
  }
  EXPECT_EQ("ORV", Application->Title());
  EXPECT_EQ("/reports/", services.fileDialogs[0].initialFolder);
  // Only the last case's report is left on disk, and its text must hold the variable locations.
  EXPECT_NE(std::string::npos, ReadFile(report).find("Variable Locations"));
  EXPECT_EQ("", Shown());
}

TEST_F(EditorWindowTest, HelpFromTheMenusAndFromF1) {
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
  // page() is called right after each action, so each expectation sees the help page that action
  // asked for.
  auto page = [&] { return editorwindow::TakeHelpPage(services); };
  editor.menuContents->Click();
  EXPECT_EQ("Dictionary_Editor.htm", page());
  editor.sbHelp->Click();
  EXPECT_EQ("Dictionary_Editor.htm", page());
  editor.menuUsingHelp->Click();
  EXPECT_EQ("How_To_Use_This_Help_System.htm", page());
  // One row selected: every button can have the focus.
  editor.listVariables->Item(0)->SetSelected(true);
  const struct {
    QWidget* control;
    const char* topic;
  } keys[] = {{editor.listVariables, "Dictionary_Editor.htm"}, {editor.pbAddVar, "Dictionary_Editor.htm"},
              {editor.pbEditVar, "Dictionary_Editor.htm"},     {editor.pbRemoveVar, "Dictionary_Editor.htm"},
              {editor.pbInsertCol, "Dictionary_Editor.htm"},   {editor.pbMoveVariable, ""}};
  for (const auto& k : keys) {
    PressKey(k.control, Qt::Key_F1);
    // The focus must have landed on the control before its topic is compared; otherwise the topic
    // would belong to another widget.
    ASSERT_EQ(k.control, QApplication::focusWidget()) << k.control->objectName().toStdString();
    EXPECT_EQ(k.topic, page()) << k.control->objectName().toStdString();
  }
  bool about = false;
  // The hook closes the About form as soon as it shows, so the modal call returns and the test can
  // go on.
  TForm::QueueModalHook([&](TForm& form) {
    about = dynamic_cast<TformAbout*>(&form) != nullptr;
    form.Close();
  });
  editor.menuAbout->Click();
  EXPECT_TRUE(about);
  EXPECT_EQ("", Shown());
  editor.Close();
}

TEST_F(EditorWindowTest, TheClientAreaKeepsItsLeastSize) {
  TORVMain editor(nullptr);
  editor.Show();
  PumpEvents();
  // The toolbar's top edge is where the height being checked starts.
  const int top = editor.ToolBar1->y();
  // The requested 300×120 is smaller than the least client size, so the window must stay at least
  // 612 wide and at least 300 tall below the toolbar.
  editor.resize(300, 120);
  PumpEvents();
  EXPECT_GE(editor.width(), 612);
  EXPECT_GE(editor.height() - top, 300);
  // The list and the buttons stay inside the window.
  EXPECT_LE(editor.pbInsertCol->geometry().right(), editor.width());
  EXPECT_LE(editor.listVariables->geometry().bottom(), editor.StatusBar1->y());
  editor.Close();
}

// ------------------------------------------------------------------------------------- the small windows

TEST(LoadingWindowTest, ApplesFallIntoTheBasketOneTickAtATime) {
  // The window is made without an owner and is never shown; its timer handler is called by hand,
  // so each tick is under the test's control.
  TformLoadCSV loading(nullptr, 1, "/data/foods.csv");
  EXPECT_EQ("Loading foods database...", loading.Caption());
  EXPECT_EQ("/data/foods.csv", loading.GetCSVPath());
  // The timer's interval, in milliseconds as Qt counts them, is 150.
  EXPECT_EQ(150, loading.Timer1->Interval());
  EXPECT_FALSE(loading.GetDone());
  // The pictures shown after each tick: apples 1..5, then the basket 0..3.
  auto shown = [&] {
    std::string pictures;
    // A visible apple i shows as the digit i+1 and a hidden one as a dot; the basket uses the
    // digits 0 to 3 in the same way.
    for (int i = 0; i < 5; ++i)
      pictures += loading.ImageApple[i]->isVisibleTo(&loading) ? static_cast<char>('1' + i) : '.';
    pictures += ' ';
    for (int i = 0; i < 4; ++i)
      pictures += loading.ImageBasket[i]->isVisibleTo(&loading) ? static_cast<char>('0' + i) : '.';
    return pictures;
  };
  EXPECT_EQ("..... 0...", shown());
  // Each apple falls in five ticks and lands with the sixth; three fill the basket.
  const char* const baskets[] = {"0...", ".1..", "..2.", "...3"};
  Lines expected;
  // Three apples at six ticks each, five falling and one landing, make eighteen ticks, and the
  // basket goes from picture 0 to picture 3.
  for (int b = 0; b < 3; ++b) {
    for (const char* apple : {"1....", ".2...", "..3..", "...4.", "....5"})
      expected.push_back(std::string(apple) + " " + baskets[b]);
    expected.push_back(std::string("..... ") + baskets[b + 1]);
  }
  Lines ticks;
  for (size_t i = 0; i < expected.size(); ++i) {
    loading.Timer1Timer();
    ticks.push_back(shown());
  }
  EXPECT_EQ(expected, ticks);
  EXPECT_EQ(3, loading.GetBasket());
  // The nineteenth tick starts a new round with the basket empty again and the first apple
  // showing.
  loading.Timer1Timer();
  EXPECT_EQ("1.... 0...", shown());  // and the next one starts with it empty
  EXPECT_EQ(0, loading.GetBasket());

  // The record count becomes the bar's maximum, and each record read moves the bar one step, so
  // two reads leave it at 2 of 40.
  loading.SetRecordCount(40);
  loading.RecordRead();
  loading.RecordRead();
  EXPECT_EQ(40, loading.PBarLoading->Max());
  EXPECT_EQ(2, loading.PBarLoading->Position());
}

TEST(WarningWindowTest, OptionsExcludeEachOther) {
  TformWarning options(nullptr);
  EXPECT_EQ("Would you like to exclude messages?", options.Label1->Caption());
  EXPECT_EQ("Exclude Warning and Error messages.", options.rbExclude1->Caption());
  EXPECT_EQ("Exclude Warning messages.", options.rbExclude2->Caption());
  EXPECT_EQ("Do not exclude any messages.", options.rbExclude3->Caption());
  EXPECT_EQ("Help", options.Button1->Caption());
  // No help page belongs to these options: the button is shown greyed, as in the other such dialogs.
  EXPECT_TRUE(options.Button1->isVisibleTo(&options));
  EXPECT_FALSE(options.Button1->isEnabled());
  const struct {
    TRadioButton* button;
    char option;
  } cases[] = {{options.rbExclude1, 0}, {options.rbExclude2, 1}, {options.rbExclude3, 2}};
  // Before any button is touched the option is 2, so the last case in the table changes nothing
  // visible.
  EXPECT_EQ(2, options.GetExcludeOption());
  for (const auto& c : cases) {
    c.button->SetChecked(true);
    EXPECT_EQ(c.option, options.GetExcludeOption());
  }
  // Only the Cancel handler sets the cancelled flag; choosing options leaves it false.
  EXPECT_FALSE(options.IsCancelled());
  options.pbCancelClick();
  EXPECT_TRUE(options.IsCancelled());
}

// Pictures of the editor's windows for a developer to look at, in the folder QUENDA_SCREENSHOTS names.
TEST_F(EditorWindowTest, Screenshots) {
  // With no folder named, the test is skipped, so ordinary runs write no pictures.
  if (editorwindow::ScreenshotFolder().empty())
    GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
  auto save = [](QWidget& window, const char* name) {
    if (!window.isVisible())
      window.show();
    editorwindow::SaveScreenshot(window, name);
  };
  // The example study and its foods file are copied into the test folder, and the editor is opened
  // on those copies.
  editorwindow::CopyExampleStudy(dir);
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, dir.file("example.qdd").c_str(), dir.file("foods.csv").c_str()));
  editor.listVariables->Item(4)->SetSelected(true);
  save(editor, "editor-main");
  TformWarning options(nullptr);
  save(options, "editor-verify-options");
  TformLoadCSV loading(nullptr, 1, "foods.csv");
  // With the timer off, only the nine ticks by hand move the pictures. Six ticks land the first
  // apple, and three more show the third frame of the next one: "..3.. .1..". The bar stands at 4
  // of 10.
  loading.Timer1->SetEnabled(false);
  loading.SetRecordCount(10);
  for (int i = 0; i < 4; ++i)
    loading.RecordRead();
  for (int i = 0; i < 9; ++i)
    loading.Timer1Timer();
  save(loading, "editor-loading");
  editor.Close();
}

}  // namespace

namespace {

// A dictionary whose question reads past the end of the record is refused as it opens, the box naming the
// question, its column and the record's length (never a failure of the list's sort with a call path); the
// window stays empty.
TEST_F(EditorWindowTest, ADictionaryReadingPastTheRecordNamesTheQuestionItsColumnAndTheLength) {
  // The example study from the source tree is the base; each case changes a single line of it.
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  WriteFile(foods, ReadFile((examples / "foods.csv").string()));
  const std::string example = ReadFile((examples / "example.qdd").string());
  // A record is 57 characters long. A size column of 58 is past it, and a field starting at 56
  // with length 3 spans 56 to 58 (56+3−1), so column 58 is in none.
  const struct Case {
    const char* label;
    const char* from;
    const char* to;
    std::string said;
  } cases[] = {
      {"a column", "Size Column=57\r\n", "Size Column=58\r\n",
       "The question \"Vitamin C\" ([Single Supplement1]) reads column 58 (key \"Size Column\"), past the end of a "
       "record: a record has 57 characters ([Line Format], key \"Length\"), so column 58 is in none.\n\nMove the "
       "question to columns within the record, or make the record longer.\nFile:  " + qdd},
      {"a field", "Start Column=8\r\nLength=2\r\n", "Start Column=56\r\nLength=3\r\n",
       "The question \"Clinic\" ([Other Question1]) reads columns 56 to 58 (keys \"Start Column\" 56 and \"Length\" 3), "
       "past the end of a record: a record has 57 characters ([Line Format], key \"Length\"), so column 58 is in "
       "none.\n\nMove the question to columns within the record, or make the record longer.\nFile:  " + qdd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = example;
    // The ASSERT makes sure the original line was found, so each case really writes the changed
    // dictionary it describes.
    const size_t at = text.find(c.from);
    ASSERT_NE(std::string::npos, at);
    WriteFile(qdd, text.replace(at, std::strlen(c.from), c.to));
    // The messages are cleared so that each case sees exactly its own single box.
    services.messages.clear();
    TORVMain editor(nullptr);
    // The window is shown before the open, so the refusal happens in a visible window and must
    // leave the list empty.
    editor.Show();
    EXPECT_FALSE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str()));
    ASSERT_EQ(1u, services.messages.size()) << Shown();
    EXPECT_EQ("Error in QDD", services.messages[0].caption);
    EXPECT_EQ(c.said, services.messages[0].text);
    EXPECT_EQ(0, editor.listVariables->Count());
    testsupport::ExpectBoxCaptionWhole(services.messages[0], std::string("past the record ") + c.label);
  }
}

}  // namespace
