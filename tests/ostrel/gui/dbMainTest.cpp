// The database editor's main window driven as a person would: opening a database under the loading
// dialog, the lists, the merge dialogs and Save, the unsaved-changes question, the recent files, Save As,
// the welcome window, the preferences' folder, the window's geometry, help and the web pages.
#include "dbMain.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <clocale>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "CaseFoldingNames.h"
#include "FuseFatMount.h"
#include "OstrelGuiTestSupport.h"
#include "QtWindowServices.h"
#include "TKeys.h"
#include "ZdIO.h"
#include "dbAbout.h"
#include "dbDefineFood.h"
#include "dbNutrient.h"
#include "dbPreferences.h"
#include "dbWelcome.h"
#include "opPickList.h"
#include "orvDatabase.h"
#include "orvProgram.h"
#include "orvUtil.h"
#include "quAbout.h"
#include "quRegistry.h"

namespace {

namespace fs = std::filesystem;
using namespace ostreltest;
using ostrel::TformMain;

class MainWindowTest : public OstrelGuiTest {
protected:
  // The state the window shows, in one line per part, for tables of cases.
  static std::string Controls(const TformMain& main) {
    std::string state;
    state += main.pbAddFood->isEnabled() ? "add " : "-add ";
    state += main.pbAddNutrient->isEnabled() ? "nutrient " : "-nutrient ";
    state += main.mnuFileClose->Enabled() ? "close " : "-close ";
    state += main.FileSave1->Enabled() ? "save " : "-save ";
    state += main.FileSaveAs1->Enabled() ? "saveas" : "-saveas";
    return state;
  }
  // Opens `good`, then answers the next Open with `file`, which the window refuses in the one box it shows.
  static void OpenAGoodFileThen(TformMain& main, orvScriptedWindowServices& watching, const std::string& good,
                                const std::string& file) {
    watching.pickedPaths = {good, file};
    main.FileOpen1->Execute();
    ASSERT_EQ("add nutrient close -save saveas", Controls(main));
    main.FileOpen1->Execute();
    ASSERT_EQ(1u, watching.messages.size());
  }
  // Opens the database and adds a food without nutrients: the working copy holds a change to save.
  void OpenWithANewFood(TformMain& main, const std::string& user) {
    Open(main, user);
    services.answers.push_back(orvAnswer::Yes);  // all nutrient values of the new food set to zero
    DefineFood(Write("grams.csv", kEggGrams), "");
    main.pbAddFood->Click();
    ASSERT_FALSE(main.Saved());
    ExpectLoadsInTheAnalysis(main.WorkingCopy().GetWorkingName().GetCString(), dir);
  }
  // Runs a merge dialog's OK with the file boxes filled.
  static void DefineFood(const std::string& grams, const std::string& nutrients) {
    TForm::QueueModalHook([grams, nutrients](TForm& form) {
      auto& dialog = dynamic_cast<ostrel::TformDefineFood&>(form);
      dialog.ebGramFile->SetText(grams.c_str());
      dialog.ebNutrientFile->SetText(nutrients.c_str());
      dialog.pbOK->Click();
    });
  }
};

// A refusal opens over the database editor's window, not at the screen's centre: also when no window is
// active as it comes (the loading dialog has just closed, the picker before it).
TEST_F(MainWindowTest, ARefusalBoxOpensOverTheWindow) {
  TformMain main;
  main.show();
  PumpEvents();
  const std::string bad = Write("bad.csv", "Food ID,Name\n1,\"Milk\"\n");
  // The real boxes, with the picker answered.
  class Picking : public QtWindowServices {
  public:
    std::string path;
    bool PickOpenFile(const orvFileDialog&, std::string& picked) override {
      picked = path;
      return true;
    }
  } real;
  real.path = bad;
  orvWindowServicesScope realScope{real};
  std::string caption;
  const QWidget* over = nullptr;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        caption = box->windowTitle().toStdString();
        over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        if (std::getenv("QUENDA_SCREENSHOTS"))
          box->grab().save(QString::fromStdString(std::string(std::getenv("QUENDA_SCREENSHOTS")) + "/ostrel-refusal.png"));
        box->done(QMessageBox::Ok);
      }
  });
  poll.start();
  // No window is active as the refusal comes.
  QWidget other;
  other.show();
  other.activateWindow();
  PumpEvents();
  other.hide();
  PumpEvents();
  main.FileOpen1->Execute();
  poll.stop();
  EXPECT_EQ(caption, "Error: Invalid File");
  EXPECT_EQ(over, &main);
}

TEST_F(MainWindowTest, OpenCopiesTheDatabaseAndListsItUnderTheLoadingDialog) {
  const std::string user = Write("Study Foods.csv", kFoods);
  TformMain main;
  EXPECT_EQ("Quenda Database Utility", main.Caption());
  EXPECT_EQ("-add -nutrient -close -save -saveas", Controls(main));

  // Looked at while the load lets window events run.
  bool seen = false, visible = false, applicationModal = false, timer = false, hourglass = false;
  int64_t maximum = -1;
  bool refusedAnotherOpen = false;
  QTimer::singleShot(0, [&] {
    TformLoadCSV* loading = FindLoadingDialog();
    if (!loading) return;
    seen = true;
    visible = loading->isVisible();
    applicationModal = QApplication::activeModalWidget() == loading;
    timer = loading->Timer1->Enabled();
    maximum = loading->PBarLoading->Max();
    hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    // The load is not re-entered: a second Open, Close or Exit started meanwhile does nothing.
    const size_t pickers = services.fileDialogs.size();
    main.FileOpen1->Execute();
    main.mnuFileClose->Click();
    bool canClose = true;
    main.FormCloseQuery(canClose);
    refusedAnotherOpen = main.Loading() && services.fileDialogs.size() == pickers && !canClose;
  });
  Open(main, user);
  EXPECT_TRUE(seen && visible && applicationModal && timer && hourglass);
  EXPECT_EQ(4, maximum);
  EXPECT_TRUE(refusedAnotherOpen);
  EXPECT_EQ(nullptr, FindLoadingDialog());
  EXPECT_EQ(nullptr, QApplication::overrideCursor());
  EXPECT_FALSE(main.Loading());

  ASSERT_EQ(1u, services.fileDialogs.size());
  const orvFileDialog& picker = services.fileDialogs[0];
  EXPECT_EQ("Select Quenda Database File", picker.title);
  EXPECT_EQ(Lines{"Quenda Database Files (*.csv)|*.csv"}, picker.filters);
  EXPECT_EQ("csv", picker.defaultExtension);
  EXPECT_FALSE(picker.mustExist);
  EXPECT_EQ("", picker.fileName);
  ZdString program;
  EXPECT_EQ(GetEXEDirectory(program).GetCString(), picker.initialFolder);

  EXPECT_EQ((Lines{"001 | Milk, whole", "002 | Bread"}), ListRows(*main.listFoods));
  EXPECT_EQ((Lines{"1 | Gram Weight", "2 | Energy", "3 | Fat"}), ListRows(*main.listNutrients));
  EXPECT_EQ("Food ID", main.listFoods->Column(0)->Caption());
  EXPECT_EQ("Food Name", main.listFoods->Column(1)->Caption());
  EXPECT_EQ("Sequence", main.listNutrients->Column(0)->Caption());
  EXPECT_EQ("Nutrient Name", main.listNutrients->Column(1)->Caption());
  EXPECT_EQ("Quenda Database Utility [" + user + "]", main.Caption());
  EXPECT_EQ("add nutrient close -save saveas", Controls(main));
  EXPECT_EQ(user, main.WorkingCopy().GetDatabaseName().GetCString());
  // The window works on a copy in the temporary folder.
  EXPECT_EQ(Lines{main.WorkingCopy().GetWorkingName().GetCString()}, TemporaryFiles());
  EXPECT_EQ(kFoods, Read(main.WorkingCopy().GetWorkingName().GetCString()));
  EXPECT_TRUE(Shown().empty());

  // Close forgets the database and its working copy.
  main.mnuFileClose->Click();
  EXPECT_EQ("Quenda Database Utility", main.Caption());
  EXPECT_EQ("-add -nutrient -close -save -saveas", Controls(main));
  EXPECT_EQ(0, main.listFoods->Count());
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(MainWindowTest, TheKeyboardComesBackToTheWindowAfterTheLoad) {
  // The loading dialog held the keyboard; when it goes, Ctrl+S and the other keys must reach the window
  // again without a click.
  const std::string user = Write("foods.csv", kFoods);
  TformMain main;
  main.Show();
  PumpEvents();
  Open(main, user);
  PumpEvents();
  EXPECT_EQ(&main, QApplication::activeWindow());
  main.hide();
}

// Notes whether the loading dialog was still showing when a box came.
struct WatchingServices : orvScriptedWindowServices {
  bool loadingVisible = false;
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override {
    if (TformLoadCSV* loading = FindLoadingDialog()) loadingVisible = loadingVisible || loading->isVisible();
    return orvScriptedWindowServices::ShowMessageBox(text, caption, buttons, icon);
  }
};

// Saves a refusal box as the person sees it where QUENDA_SCREENSHOTS names a folder, to be looked at.
void SaveRefusalBox(const orvShownMessage& shown, const std::string& name) {
  if (const char* folder = std::getenv("QUENDA_SCREENSHOTS")) {
    const auto box = QtWindowServices::BuildMessageBox(shown.text.c_str(), shown.caption.c_str(), orvButtons::OK,
                                                       orvIcon::Error, nullptr);
    box->show();
    box->grab().save(QString::fromStdString(std::string(folder) + "/ostrel-open-" + name + ".png"));
  }
}

TEST_F(MainWindowTest, AFileThatCannotBeOpenedLeavesTheWindowEmpty) {
  const std::string good = Write("foods.csv", kFoods);
  struct Case {
    const char* name;
    std::string file;
    const char* reason;  // of the box; null: the copy's failure
    bool content = false;  // a refusal of what the file holds, naming its line, else of its columns
  } cases[] = {
      // What a reader refuses in the file's lines is told in a box of its own, whole, naming the file.
      {"lines ended by CR alone", Write("cr.csv", "Food ID,Name,Age Group,Sex,Size,Energy\r1,\"A\",0,2,0,1\r"),
       "Line 1 ends with a carriage return that no line feed follows: the file's lines end with CR alone, and the "
       "lines of a foods database must end with CR LF or LF.",
       true},
      {"a Sex of 2O", Write("sex.csv", "Food ID,Name,Age Group,Sex,Size,Energy\n1,\"A\",0,2O,0,1\n"),
       "Line 2, column \"Sex\": \"2O\" is not a whole number.", true},
      {"five columns", Write("five.csv", "Food ID,Name,Age Group,Sex,Size\n1,\"A\",0,2,0\n"),
       "It has 5 columns; a foods database has at least six: Food ID, Name, Age Group, Sex, Size, and the gram "
       "weight and the nutrients."},
      {"no Name", Write("noname.csv", "Food ID,Food,Age Group,Sex,Size,Energy\n1,\"A\",0,2,0,1\n"),
       "It has no column \"Name\"."},
      {"no Food ID", Write("noid.csv", "ID,Name,Age Group,Sex,Size,Energy\n1,\"A\",0,2,0,1\n"),
       "It has no column \"Food ID\"."},
      {"a gram weight file", Write("grams.csv", kEggGrams),
       "Its only column besides Food ID, Name, Age Group, Sex and Size is the gram weight: it looks like a gram "
       "weight file.  A foods database has a column for each nutrient as well."},
      // A typed name of a file that is not there fails in the copy.
      {"missing", dir.file("missing.csv"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchingServices watching;
    testsupport::FailTestsOn(watching);
    orvWindowServicesScope watched(watching);
    TformMain main;
    ASSERT_NO_FATAL_FAILURE(OpenAGoodFileThen(main, watching, good, c.file));
    if (c.reason) {
      EXPECT_EQ("Error: Invalid File", watching.messages[0].caption);
      const char* heading = c.content ? "This file can not be read as a Quenda foods database:\n    "
                                      : "File is not a valid Quenda Food Database:\n    ";
      EXPECT_EQ(heading + c.file + "\n\n" + c.reason, watching.messages[0].text);
      SaveRefusalBox(watching.messages[0], c.name);
    } else {
      EXPECT_NE(std::string::npos, watching.messages[0].text.find("FileOpen1Execute() of TformMain"))
          << watching.messages[0].text;
      // Shown as every failure is: on a desktop the message is said in the box, the call path its details.
      EXPECT_TRUE(watching.messages[0].failure);
    }
    EXPECT_FALSE(watching.loadingVisible);
    EXPECT_EQ("-add -nutrient -close -save -saveas", Controls(main));
    EXPECT_EQ(0, main.listFoods->Count());
    EXPECT_EQ(0, main.listNutrients->Count());
    EXPECT_EQ("Quenda Database Utility", main.Caption());
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(nullptr, FindLoadingDialog());
    // The file that failed is not a recent one.
    EXPECT_EQ(Lines{"&1 " + good}, main.MRUList().MenuCaptions());
  }
}

// A folder, or a link that leads to nothing, answered to Open or chosen from the recent list, is told as what
// it is, in a box of its own naming it: never as a failure with a call path (a folder's copy fails with
// "Permission denied"). The window stays as it was.
TEST_F(MainWindowTest, AFolderOrALinkToNothingIsToldAsWhatItIs) {
  const std::string good = Write("foods.csv", kFoods);
  std::filesystem::create_directory(dir.file("folder.csv"));
  std::filesystem::create_symlink(dir.file("gone.csv"), dir.file("dangling.csv"));
  const struct {
    const char* name;
    std::string file;
    std::string why;
  } cases[] = {
      {"a folder", dir.file("folder.csv"), "This is a folder, not a file.  Choose a foods database file (*.csv)."},
      {"a link to nothing", dir.file("dangling.csv"),
       "This is a link to " + dir.file("gone.csv") +
           ", which is not there.  Choose the foods database itself, or a link to a file that is there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchingServices watching;
    testsupport::FailTestsOn(watching);
    orvWindowServicesScope watched(watching);
    TformMain main;
    ASSERT_NO_FATAL_FAILURE(OpenAGoodFileThen(main, watching, good, c.file));
    EXPECT_EQ("Error: Invalid File", watching.messages[0].caption);
    EXPECT_EQ("This file can not be read as a Quenda foods database:\n    " + c.file + "\n\n" + c.why,
              watching.messages[0].text);
    EXPECT_FALSE(watching.messages[0].failure);
    SaveRefusalBox(watching.messages[0], c.name);
    EXPECT_EQ("-add -nutrient -close -save -saveas", Controls(main));
    EXPECT_EQ(0, main.listFoods->Count());
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(Lines{"&1 " + good}, main.MRUList().MenuCaptions());
  }
}

TEST_F(MainWindowTest, AddedFoodsGoToTheWorkingCopyUntilSave) {
  const std::string user = Write("foods.csv", kFoods);
  const std::string grams = Write("egg grams.csv", kEggGrams);
  const std::string nutrients = Write("egg nutrients.csv", kEggNutrients);
  TformMain main;
  Open(main, user);
  const std::string working = main.WorkingCopy().GetWorkingName().GetCString();

  DefineFood(grams, nutrients);
  main.pbAddFood->Click();
  EXPECT_TRUE(Shown().empty()) << Shown()[0];
  EXPECT_EQ(kFoodsWithEgg, Read(working));
  ExpectLoadsInTheAnalysis(working, dir);
  EXPECT_EQ(kFoods, Read(user));
  EXPECT_EQ((Lines{"001 | Milk, whole", "002 | Bread", "003 | Egg"}), ListRows(*main.listFoods));
  EXPECT_EQ("add nutrient close save saveas", Controls(main));
  EXPECT_FALSE(main.Saved());
  EXPECT_EQ(nullptr, FindLoadingDialog());

  main.sbToolSave->Click();
  EXPECT_EQ(kFoodsWithEgg, Read(user));
  EXPECT_TRUE(main.Saved());
  EXPECT_EQ("add nutrient close -save saveas", Controls(main));

  // The nutrient dialog: a new column for every food, values for the foods in the file.
  TForm::QueueModalHook([&](TForm& form) {
    auto& dialog = dynamic_cast<ostrel::TformNutrient&>(form);
    dialog.ebNutrientFile->SetText(Write("fibre.csv", "Food ID,Fibre\n2,5\n").c_str());
    dialog.pbOK->Click();
  });
  main.pbAddNutrient->Click();
  ExpectLoadsInTheAnalysis(working, dir);
  EXPECT_EQ((Lines{"1 | Gram Weight", "2 | Energy", "3 | Fat", "4 | Fibre"}), ListRows(*main.listNutrients));
  EXPECT_FALSE(main.Saved());
  EXPECT_EQ(kFoodsWithEgg, Read(user));

  // A dialog left with Cancel changes nothing.
  TForm::QueueModalHook([](TForm& form) { dynamic_cast<ostrel::TformDefineFood&>(form).pbCancel->Click(); });
  const std::string before = Read(working);
  main.pbAddFood->Click();
  EXPECT_EQ(before, Read(working));
  EXPECT_EQ(0u, TForm::PendingModalHooks());

  // Yes to the question at the end saves to the database's own file. What the database editor saved, the
  // dictionary editor's pick list reads.
  services.ExpectMessage("Confirm", kUnsavedQuestion, orvButtons::YesNoCancel, orvAnswer::Yes);
  bool canClose = false;
  main.FormCloseQuery(canClose);
  ASSERT_TRUE(canClose);
  EXPECT_EQ(Read(working), Read(user));
  ExpectLoadsInTheAnalysis(user, dir);
  ZdString pickList, structure;
  TDatabaseCounts counts;
  MakePickList(user.c_str(), pickList, structure, counts, nullptr);
  ZdString line;
  EXPECT_STREQ("003 Egg", GetFoodName(line, pickList, 3).GetCString());
  EXPECT_EQ(1, counts.ageGroups);
  EXPECT_EQ(2, counts.servingSizes);
  DeleteTemporaryFile(pickList);
  DeleteTemporaryFile(structure);
  EXPECT_TRUE(services.VerifyExpectedShown());
}

TEST_F(MainWindowTest, TheLoadingWindowAfterAMergeOpensOverTheMainWindow) {
  // A desktop places a window that belongs to no other by hand (a plain window manager waits for a click);
  // the loading window that follows the define-food dialog's OK belongs to the main window.
  const std::string user = Write("foods.csv", kFoods);
  TformMain main;
  main.show();
  PumpEvents();
  Open(main, user);
  DefineFood(Write("grams.csv", kEggGrams), Write("nutrients.csv", kEggNutrients));
  const QWindow* owner = nullptr;
  bool modal = false;
  QTimer look;
  look.setInterval(0);
  QObject::connect(&look, &QTimer::timeout, [&] {
    TformLoadCSV* loading = FindLoadingDialog();
    if (owner || !loading || !loading->isVisible() || !loading->windowHandle()) return;
    owner = loading->windowHandle()->transientParent();
    modal = loading->windowHandle()->modality() == Qt::ApplicationModal;
  });
  look.start();
  main.pbAddFood->Click();
  look.stop();
  ASSERT_NE(nullptr, owner) << "no loading window was seen";
  EXPECT_EQ(main.windowHandle(), owner);
  EXPECT_TRUE(modal);
  EXPECT_EQ(kFoodsWithEgg, Read(main.WorkingCopy().GetWorkingName().GetCString()));
  ExpectLoadsInTheAnalysis(main.WorkingCopy().GetWorkingName().GetCString(), dir);
}

TEST_F(MainWindowTest, UnsavedChangesAreAskedAboutFirst) {
  const std::string user = Write("foods.csv", kFoods);
  const std::string other = Write("other.csv", kFoods);
  const std::string grams = Write("grams.csv", kEggGrams);
  const std::string nutrients = Write("nutrients.csv", kEggNutrients);
  const auto closeQuery = [](TformMain& main) {
    bool canClose = true;
    main.FormCloseQuery(canClose);
    return canClose;
  };
  // Yes saves to the database's own file at once: no Save As picker, no question about replacing it.
  struct Case {
    const char* command;
    orvAnswer answer;
    bool goesOn;
  } cases[] = {
      {"close", orvAnswer::Cancel, false}, {"close", orvAnswer::No, true},    {"close", orvAnswer::Yes, true},
      {"open", orvAnswer::Cancel, false},  {"open", orvAnswer::Yes, true},    {"recent", orvAnswer::Cancel, false},
      {"recent", orvAnswer::Yes, true},    {"exit", orvAnswer::Cancel, false}, {"exit", orvAnswer::Yes, true},
      {"exit", orvAnswer::No, true},       {"open", orvAnswer::No, true},     {"recent", orvAnswer::No, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(static_cast<int>(c.answer)));
    testsupport::WriteFile(user, kFoods);
    TformMain main;
    Open(main, other);
    Open(main, user);
    DefineFood(grams, nutrients);
    main.pbAddFood->Click();
    ASSERT_FALSE(main.Saved());
    const std::string working = main.WorkingCopy().GetWorkingName().GetCString();
    ExpectLoadsInTheAnalysis(working, dir);
    services.ExpectMessage("Confirm", kUnsavedQuestion, orvButtons::YesNoCancel, c.answer);
    const size_t pickers = services.fileDialogs.size();
    bool wentOn = false;
    const std::string command = c.command;
    if (command == "close") {
      main.mnuFileClose->Click();
      wentOn = !main.WorkingCopy().IsOpen();
    } else if (command == "open") {
      services.pickedPaths.push_back(other);
      main.FileOpen1->Execute();
      wentOn = main.WorkingCopy().GetDatabaseName() == other.c_str();
    } else if (command == "recent") {
      main.mnuFile->Click();
      main.MRU2->Click();
      wentOn = main.WorkingCopy().GetDatabaseName() == other.c_str();
    } else {
      wentOn = closeQuery(main);
    }
    EXPECT_EQ(c.goesOn, wentOn);
    EXPECT_TRUE(services.VerifyExpectedShown());
    for (size_t i = pickers; i < services.fileDialogs.size(); ++i)
      EXPECT_NE("Save Database As", services.fileDialogs[i].title);
    if (c.answer == orvAnswer::Yes) {
      EXPECT_EQ(kFoodsWithEgg, Read(user));
      ExpectLoadsInTheAnalysis(user, dir);
    } else {
      EXPECT_EQ(kFoods, Read(user));
    }
    if (!c.goesOn) {
      // Everything stays: the database, its unsaved changes and its lists.
      EXPECT_EQ(user, main.WorkingCopy().GetDatabaseName().GetCString());
      EXPECT_EQ(working, main.WorkingCopy().GetWorkingName().GetCString());
      EXPECT_FALSE(main.Saved());
      EXPECT_EQ(3, main.listFoods->Count());
      EXPECT_EQ("add nutrient close save saveas", Controls(main));
    }
    services.pickedPaths.clear();
    services.messages.clear();
  }
}

TEST_F(MainWindowTest, TheFileMenuListsTheRecentDatabasesAndOpensThem) {
  const std::string first = Write("first.csv", kFoods);
  const std::string second = Write("R&D foods.csv", kFoods);
  const std::string gone = Write("gone.csv", kFoods);
  {
    TformMain main;
    main.mnuFile->Click();
    EXPECT_FALSE(main.mnuMRUSep->Visible());
    for (TMenuItem* item : {main.MRU1, main.MRU2, main.MRU3, main.MRU4, main.MRU5}) EXPECT_FALSE(item->Visible());
    Open(main, gone);
    Open(main, first);
    Open(main, second);
  }
  // The list lives in the settings, newest first.
  EXPECT_EQ(second, Stored("MRU0"));
  EXPECT_EQ(first, Stored("MRU1"));
  EXPECT_EQ(gone, Stored("MRU2"));
  EXPECT_EQ("", Stored("MRU3"));
  fs::remove(gone);

  TformMain main;
  main.mnuFile->Click();
  EXPECT_TRUE(main.mnuMRUSep->Visible());
  // A '&' of the path is shown as it is, not taken for an access key.
  EXPECT_EQ("&1 " + dir.file("R&&D foods.csv"), main.MRU1->Caption());
  EXPECT_EQ("&2 " + first, main.MRU2->Caption());
  EXPECT_EQ("&3 " + gone, main.MRU3->Caption());
  EXPECT_TRUE(main.MRU3->Visible());
  EXPECT_FALSE(main.MRU4->Visible());

  main.MRU2->Click();
  EXPECT_EQ(first, main.WorkingCopy().GetDatabaseName().GetCString());
  EXPECT_EQ(2, main.listFoods->Count());
  EXPECT_EQ("add nutrient close -save saveas", Controls(main));
  main.mnuFile->Click();
  EXPECT_EQ("&1 " + first, main.MRU1->Caption());
  EXPECT_EQ("&2 " + dir.file("R&&D foods.csv"), main.MRU2->Caption());

  // A file that is gone is reported and stays in the list; what was open stays open.
  services.ExpectMessage("Error", (gone + "\n\nCannot find this file.  Please verify that the correct path and file name are given.").c_str(),
                         orvButtons::OK, orvAnswer::OK);
  main.MRU3->Click();
  EXPECT_TRUE(services.VerifyExpectedShown());
  EXPECT_EQ(first, main.WorkingCopy().GetDatabaseName().GetCString());
  EXPECT_EQ(2, main.listFoods->Count());
  EXPECT_EQ("add nutrient close -save saveas", Controls(main));
  main.mnuFile->Click();
  EXPECT_EQ("&3 " + gone, main.MRU3->Caption());

  // A recent file that is no longer a foods database clears the window.
  Write("first.csv", "Food ID,Name\n1,A\n");
  services.ExpectMessage("Error: Invalid File", ("File is not a valid Quenda Food Database:\n    " + first +
                                                 "\n\nIt has 2 columns; a foods database has at least six: Food ID, "
                                                 "Name, Age Group, Sex, Size, and the gram weight and the nutrients.")
                                                    .c_str(),
                         orvButtons::OK, orvAnswer::OK);
  main.MRU1->Click();
  EXPECT_TRUE(services.VerifyExpectedShown());
  EXPECT_FALSE(main.WorkingCopy().IsOpen());
  EXPECT_EQ("-add -nutrient -close -save -saveas", Controls(main));
  EXPECT_EQ(0, main.listFoods->Count());
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(MainWindowTest, SaveAsWritesTheCopyUnderTheNameAsChosen) {
  const std::string user = Write("foods.csv", kFoods);
  TformMain main;
  Open(main, user);
  const std::string chosen = dir.file("Study Foods.CSV");
  services.pickedPaths.push_back(chosen);
  main.mnuFileSaveAs->Click();
  ASSERT_EQ(2u, services.fileDialogs.size());
  const orvFileDialog& picker = services.fileDialogs[1];
  EXPECT_EQ("Save Database As", picker.title);
  EXPECT_EQ(Lines{"Quenda Food Database (*.csv)|*.csv"}, picker.filters);
  EXPECT_EQ("csv", picker.defaultExtension);
  EXPECT_TRUE(picker.overwritePrompt);
  EXPECT_EQ(user, picker.fileName);
  EXPECT_EQ(kFoods, Read(chosen));
  EXPECT_EQ("Quenda Database Utility [" + chosen + "]", main.Caption());
  EXPECT_EQ(chosen, main.WorkingCopy().GetDatabaseName().GetCString());
  EXPECT_EQ((Lines{"&1 " + chosen, "&2 " + user}), main.MRUList().MenuCaptions());
  EXPECT_FALSE(fs::exists(dir.file("study foods.csv")));

  // A cancelled picker changes nothing.
  services.pickedPaths.push_back("");
  main.FileSaveAs1->Execute();
  EXPECT_EQ(chosen, main.WorkingCopy().GetDatabaseName().GetCString());
  EXPECT_TRUE(Shown().empty());
}

// The files just merged are inputs of the database, never its new file: Save As onto the gram weight file
// or the nutrient file, under its name or through a link, is refused naming the file and its role, and
// the picker comes again; both files stay as they were.
TEST_F(MainWindowTest, SaveAsNeverReplacesAFileMergedIntoTheDatabase) {
  const std::string user = Write("foods.csv", kFoods);
  const std::string grams = Write("egg grams.csv", kEggGrams);
  const std::string nutrients = Write("egg nutrients.csv", kEggNutrients);
  const std::string values = Write("bread.csv", "Food ID,Energy,Fat\n2,300,5\n");
  fs::create_symlink(grams, dir.file("grams link.csv"));
  TformMain main;
  Open(main, user);
  DefineFood(grams, nutrients);
  main.pbAddFood->Click();
  TForm::QueueModalHook([&](TForm& form) {
    auto& dialog = dynamic_cast<ostrel::TformNutrient&>(form);
    dialog.ebNutrientFile->SetText(values.c_str());
    dialog.pbOK->Click();
  });
  main.pbAddNutrient->Click();
  ASSERT_FALSE(main.Saved());
  services.messages.clear();
  const std::string chosen = dir.file("with egg.csv");
  services.pickedPaths = {nutrients, dir.file("grams link.csv"), values, chosen};
  main.FileSaveAs1->Execute();
  const std::string refused =
      " of this session.  It was merged into the database, and the database cannot be saved over it; choose "
      "another name.";
  EXPECT_EQ((Lines{"Save Database As|" + nutrients + " is the nutrient file" + refused,
                   "Save Database As|" + dir.file("grams link.csv") + " is a link to " + grams + ".\n\n" + grams +
                       " is the gram weight file" + refused,
                   "Save Database As|" + values + " is the nutrient file" + refused}),
            Shown());
  EXPECT_EQ(kEggGrams, Read(grams));
  EXPECT_EQ(kEggNutrients, Read(nutrients));
  EXPECT_EQ("Food ID,Energy,Fat\n2,300,5\n", Read(values));
  EXPECT_EQ(kFoods, Read(user));
  EXPECT_TRUE(main.Saved());
  EXPECT_EQ(chosen, main.WorkingCopy().GetDatabaseName().GetCString());
  ExpectLoadsInTheAnalysis(chosen, dir);
}

// On a folder that does not keep letter case apart (a FAT or exFAT stick through FUSE, which gives one file
// another inode number under each spelling), Save As onto another spelling of a file merged into the
// database is refused naming both names and the file's role, and the picker comes again; the merged files
// stay as they were. Run on a folder that answers as such a stick does, and on a FAT image where the machine
// allows.
class SaveAsSpellingTest : public MainWindowTest {
protected:
  void ExpectSaveAsRefusedUnderEverySpelling(const fs::path& folder) {
    const auto path = [&folder](const char* name) { return (folder / name).string(); };
    const std::string user = Write("foods.csv", kFoods);
    const std::string grams = path("Egg Grams.csv");
    const std::string nutrients = path("Egg Nutrients.csv");
    testsupport::WriteFile(grams, kEggGrams);
    testsupport::WriteFile(nutrients, kEggNutrients);
    TformMain main;
    Open(main, user);
    DefineFood(grams, nutrients);
    main.pbAddFood->Click();
    ASSERT_FALSE(main.Saved());
    services.messages.clear();
    // The database then saved on this computer's disk.
    const std::string chosen = dir.file("with egg.csv");
    services.pickedPaths = {path("EGG NUTRIENTS.CSV"), path("egg grams.CSV"), chosen};
    main.FileSaveAs1->Execute();
    const auto refused = [&](const char* name, const std::string& file, const char* role) {
      return "Save Database As|" + path(name) + " is " + file +
             ": this folder does not keep capital and small letters apart.\n\n" + file + " is " + role +
             " of this session.  It was merged into the database, and the database cannot be saved over it; "
             "choose another name.";
    };
    EXPECT_EQ((Lines{refused("EGG NUTRIENTS.CSV", nutrients, "the nutrient file"),
                     refused("egg grams.CSV", grams, "the gram weight file")}),
              Shown());
    EXPECT_EQ(kEggGrams, Read(grams));
    EXPECT_EQ(kEggNutrients, Read(nutrients));
    EXPECT_EQ(kFoods, Read(user));
    EXPECT_TRUE(main.Saved());
    EXPECT_EQ(chosen, main.WorkingCopy().GetDatabaseName().GetCString());
  }
};

TEST_F(SaveAsSpellingTest, OnAFolderThatFoldsCase) {
  fs::create_directory(dir.path() / "stick");
  const testsupport::CaseFoldingNames folding(dir.path() / "stick");
  ExpectSaveAsRefusedUnderEverySpelling(dir.path() / "stick");
}

TEST_F(SaveAsSpellingTest, OnAFatStickThroughFuse) {
  testsupport::TempDir scratch;
  const testsupport::FuseFatMount stick(scratch.path());
  if (!stick.Why().empty()) GTEST_SKIP() << stick.Why();
  ExpectSaveAsRefusedUnderEverySpelling(stick.Folder());
}

TEST_F(MainWindowTest, SaveAsksBeforeItReplacesAFileThatAnotherSessionSavedOrThatIsReadOnly) {
  // Two windows, as two sessions of the program, on one database: the first adds a food and saves, then
  // the second saves its change, which once took the first one's food away without a word.
  const std::string user = Write("foods.csv", kFoods);
  const std::string elsewhere = dir.file("bread values.csv");
  const std::string third = dir.file("third.csv");
  const auto changeBread = [&](TformMain& main) {
    const std::string values = Write("bread.csv", "Food ID,Energy,Fat\n2,300,5\n");
    TForm::QueueModalHook([values](TForm& form) {
      auto& dialog = dynamic_cast<ostrel::TformNutrient&>(form);
      dialog.ebNutrientFile->SetText(values.c_str());
      dialog.pbOK->Click();
    });
    main.pbAddNutrient->Click();
    ASSERT_FALSE(main.Saved());
  };
  TformMain first;
  TformMain second;
  ASSERT_NO_FATAL_FAILURE(OpenWithANewFood(first, user));
  Open(second, user);
  ASSERT_NO_FATAL_FAILURE(changeBread(second));
  const std::string withEgg = Read(first.WorkingCopy().GetWorkingName().GetCString());
  const std::string withBread = Read(second.WorkingCopy().GetWorkingName().GetCString());
  services.messages.clear();
  first.FileSave1->Execute();
  EXPECT_TRUE(Shown().empty());
  ASSERT_EQ(withEgg, Read(user));

  // Cancel: nothing is written, the change stays open and unsaved.
  services.answers = {orvAnswer::Cancel};
  second.FileSave1->Execute();
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Save", services.messages[0].caption);
  EXPECT_EQ(0u, services.messages[0].text.find(user + " has been changed by another program or session since it "
                                                      "was opened here."))
      << services.messages[0].text;
  EXPECT_EQ(orvButtons::YesNoCancel, services.messages[0].buttons);
  EXPECT_EQ(withEgg, Read(user));
  EXPECT_EQ("add nutrient close save saveas", Controls(second));

  // No: saved under another name, which the window then holds; the first session's file stays.
  services.messages.clear();
  services.answers = {orvAnswer::No};
  services.pickedPaths.push_back(elsewhere);
  second.FileSave1->Execute();
  EXPECT_EQ(Lines{"Save"}, Lines{services.messages.at(0).caption});
  EXPECT_EQ(withEgg, Read(user));
  EXPECT_EQ(withBread, Read(elsewhere));
  EXPECT_EQ("Quenda Database Utility [" + elsewhere + "]", second.Caption());
  EXPECT_EQ("add nutrient close -save saveas", Controls(second));
  ExpectLoadsInTheAnalysis(user, dir);
  ExpectLoadsInTheAnalysis(elsewhere, dir);

  // A file made read-only since it was opened is told and goes to Save As.
  ASSERT_NO_FATAL_FAILURE(changeBread(first));
  ::chmod(user.c_str(), 0444);
  services.messages.clear();
  services.pickedPaths.push_back(third);
  first.FileSave1->Execute();
  ::chmod(user.c_str(), 0644);
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ(0u, services.messages[0].text.find(user + " is read-only.")) << services.messages[0].text;
  EXPECT_EQ(withEgg, Read(user));
  EXPECT_TRUE(first.Saved());
  EXPECT_EQ(third, first.WorkingCopy().GetDatabaseName().GetCString());
  ExpectLoadsInTheAnalysis(third, dir);
}

TEST_F(MainWindowTest, AWorkingCopyThatIsGoneFailsToSaveAndLeavesTheUsersFile) {
  const std::string user = Write("foods.csv", kFoods);
  TformMain main;
  ASSERT_NO_FATAL_FAILURE(OpenWithANewFood(main, user));
  fs::remove(main.WorkingCopy().GetWorkingName().GetCString());
  services.messages.clear();
  main.FileSave1->Execute();
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_NE(std::string::npos, services.messages[0].text.find("FileSave1Execute() of TformMain"))
      << services.messages[0].text;
  EXPECT_EQ(kFoods, Read(user));
  EXPECT_FALSE(main.Saved());
  EXPECT_TRUE(main.WorkingCopy().IsOpen());
  EXPECT_EQ("add nutrient close save saveas", Controls(main));
}

TEST_F(MainWindowTest, AFailedSaveSaysWhatFailedWhyAndThatTheFileOnDiskIsUnchanged) {
  const std::string user = Write("foods.csv", kFoods);
  TformMain main;
  ASSERT_NO_FATAL_FAILURE(OpenWithANewFood(main, user));
  // A name that is a folder, as a person may pick in the save dialog.
  const std::string folder = dir.file("Study.csv");
  fs::create_directory(folder);
  services.messages.clear();
  services.pickedPaths.push_back(folder);
  main.FileSaveAs1->Execute();
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Error:  Database Not Saved", services.messages[0].caption);
  const std::string& text = services.messages[0].text;
  EXPECT_EQ(0u, text.find("The database could not be saved to\n" + folder +
                          "\n\nThat name belongs to a folder; a database is saved as a file.\n\nThe file on disk is "
                          "unchanged.  Your changes are still open here: try Save again, or save them to another "
                          "folder with Save As.\n\nDetails:\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("FileSave1Execute() of TformMain")) << text;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(kFoods, Read(user));
  EXPECT_EQ(user, main.WorkingCopy().GetDatabaseName().GetCString());
  EXPECT_FALSE(main.Saved());
  EXPECT_EQ("add nutrient close save saveas", Controls(main));

  // The changes were kept: Save puts them in place.
  main.FileSave1->Execute();
  EXPECT_TRUE(main.Saved());
  EXPECT_EQ(std::string(kFoods) + "3,\"Egg\",0,2,0,50,0.00,0.00\n3,\"Egg\",0,2,1,100,0.00,0.00\n", Read(user));
}

TEST_F(MainWindowTest, TheWelcomeWindowShowsOnceWhenTheSettingsAskForIt) {
  struct Case {
    const char* name;
    const char* value;  // null: no settings at all
    bool shown;
  } cases[] = {{"no settings", nullptr, true}, {"true", "1", true}, {"false", "0", false}, {"damaged", "x", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.folder());
    if (c.value) Store("ShowWelcome", c.value);
    TformMain main;
    int shown = 0;
    for (int activation = 0; activation < 3; ++activation) {
      TForm::QueueModalHook([&](TForm& form) {
        if (&form == main.formWelcome) ++shown;
        form.Close();
      });
      main.FormActivate();
      TForm::ClearModalHooks();
    }
    EXPECT_EQ(c.shown ? 1 : 0, shown);
  }

  // Unticking the box writes false at once; at the next start the window stays away.
  fs::remove_all(home.folder());
  {
    TformMain main;
    TForm::QueueModalHook([&](TForm&) {
      main.formWelcome->cbShow->SetChecked(false);
      EXPECT_EQ("0", Stored("ShowWelcome"));
      main.formWelcome->pbClose->Click();
    });
    main.FormActivate();
  }
  TformMain restarted;
  bool shown = false;
  TForm::QueueModalHook([&](TForm& form) {
    shown = true;
    form.Close();
  });
  restarted.FormActivate();
  EXPECT_FALSE(shown);
  // The real activation of the shown window runs the same handler.
  TForm::ClearModalHooks();
  Store("ShowWelcome", "1");
  TformMain shownMain;
  TForm::QueueModalHook([&](TForm& form) {
    shown = &form == shownMain.formWelcome;
    form.Close();
  });
  shownMain.Show();
  shownMain.activateWindow();
  PumpEvents();
  EXPECT_TRUE(shown);
  shownMain.hide();
}

TEST_F(MainWindowTest, TheWelcomeWindowSaysToOpenADatabaseOnlyWhileNoneIsOpen) {
  // The welcome window begins "To get started, open an existing Quenda food database." A desktop that did
  // not give the window the keyboard at start first activates it when a File > Open made before has
  // loaded (the load hands the keyboard back to it): that activation, and any later one, shows nothing.
  Store("ShowWelcome", "1");
  const std::string user = Write("foods.csv", kFoods);
  struct Case {
    const char* name;
    bool open;       // a database is opened before the first activation
    bool activate;   // activated by the desktop (else by the handler as the window calls it)
    bool shown;
  } cases[] = {
      {"no database, handler", false, false, true},
      {"no database, desktop", false, true, true},
      {"database open, handler", true, false, false},
      {"database open, desktop", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TformMain main;
    if (c.open) Open(main, user);
    int shown = 0;
    TForm::QueueModalHook([&](TForm& form) {
      if (&form == main.formWelcome) ++shown;
      form.Close();
    });
    if (c.activate) {
      main.Show();
      main.activateWindow();
      PumpEvents();
    } else {
      main.FormActivate();
    }
    TForm::ClearModalHooks();
    EXPECT_EQ(c.shown ? 1 : 0, shown);
    EXPECT_EQ(c.open ? 2 : 0, main.listFoods->Count());
    // Shown or not, the first activation was the one: closing the database brings no welcome later.
    if (c.open) main.mnuFileClose->Click();
    TForm::QueueModalHook([&](TForm& form) {
      ++shown;
      form.Close();
    });
    main.FormActivate();
    TForm::ClearModalHooks();
    EXPECT_EQ(c.shown ? 1 : 0, shown);
    main.hide();
  }
  EXPECT_TRUE(Shown().empty());
}

TEST_F(MainWindowTest, TheFoodIDsWarningNamesTheAddFoodButtonAsItsCaptionReads) {
  // Add or Modify with nutrient values for a food the database lacks: the warning sends the user to the
  // button that adds foods, by the caption the window shows.
  const std::string user = Write("foods.csv", kFoods);
  TformMain main;
  Open(main, user);
  const QString button = QString::fromStdString(main.pbAddFood->Caption()).remove(QLatin1Char('&'));
  services.ExpectMessage("Warning:  Food IDs Not Found",
                         ("Food ID:   7\n\nNutrient values can only be added/modified for existing foods.  Nutrient "
                          "values for the above Food IDs were ignored.  If these IDs are incorrect - correct the "
                          "nutrient text file and recreate this database.  If you intended to add these foods - go "
                          "to the main screen and click " +
                          button.toStdString() + ".")
                             .c_str(),
                         orvButtons::OK, orvAnswer::OK);
  TForm::QueueModalHook([&](TForm& form) {
    auto& dialog = dynamic_cast<ostrel::TformNutrient&>(form);
    dialog.ebNutrientFile->SetText(Write("iron.csv", "Food ID,Iron\n2,5\n7,1\n").c_str());
    dialog.pbOK->Click();
  });
  main.pbAddNutrient->Click();
  EXPECT_TRUE(services.VerifyExpectedShown());
  EXPECT_EQ((Lines{"1 | Gram Weight", "2 | Energy", "3 | Fat", "4 | Iron"}), ListRows(*main.listNutrients));
  ExpectLoadsInTheAnalysis(main.WorkingCopy().GetWorkingName().GetCString(), dir);
}

TEST_F(MainWindowTest, TheOpenDialogStartsInTheFolderOfThePreferences) {
  const std::string folder = dir.file("databases");
  fs::create_directory(folder);
  TformMain main;
  ZdString program;
  EXPECT_EQ(GetEXEDirectory(program).GetCString(), main.DefaultDirectory());
  TForm::QueueModalHook([&](TForm& form) {
    auto& preferences = dynamic_cast<ostrel::TformPreferences&>(form);
    preferences.ebDBDir->SetText((" " + folder + "/ ").c_str());
    preferences.pbOk->Click();
  });
  main.mnuPreferences->Click();
  EXPECT_EQ(folder, Stored("DatabaseDir"));
  EXPECT_EQ(folder + "/", main.DefaultDirectory());
  services.pickedPaths.push_back("");
  main.FileOpen1->Execute();
  ASSERT_EQ(1u, services.fileDialogs.size());
  EXPECT_EQ(folder + "/", services.fileDialogs[0].initialFolder);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(MainWindowTest, TheWindowGeometryIsKeptInTheSettings) {
  fs::remove_all(home.folder());
  {
    // Without stored geometry the window goes to the top left corner, and its size is stored at once.
    TformMain main;
    EXPECT_EQ(0, main.Left());
    EXPECT_EQ(0, main.Top());
    EXPECT_EQ("0", Stored("WinX"));
    EXPECT_EQ(std::to_string(main.width()), Stored("WinW"));
    EXPECT_EQ("0", Stored("WinIsMaximized"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ("", Stored(("MRU" + std::to_string(i)).c_str()));
  }
  Store("ShowWelcome", "0");
  Store("WinX", "40");
  Store("WinY", "30");
  Store("WinW", "700");
  Store("WinH", "500");
  int shownHeight = 0;
  {
    TformMain main;
    EXPECT_EQ(40, main.Left());
    EXPECT_EQ(30, main.Top());
    EXPECT_EQ(700, main.width());
    EXPECT_EQ(500, main.height());
    EXPECT_FALSE(main.StartsMaximized());
    main.Show();
    PumpEvents();
    shownHeight = main.height();
    main.resize(720, shownHeight);
    main.hide();
  }
  // The menu bar added when the window was shown is not stored: the window comes back as it was.
  EXPECT_EQ("720", Stored("WinW"));
  EXPECT_EQ("500", Stored("WinH"));
  {
    TformMain main;
    main.Show();
    PumpEvents();
    EXPECT_EQ(shownHeight, main.height());
    main.hide();
  }
  Store("WinIsMaximized", "1");
  TformMain maximised;
  EXPECT_TRUE(maximised.StartsMaximized());
  EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowTest, HelpAndTheWebPages) {
  TformMain main;
  const std::string user = Write("foods.csv", kFoods);
  Open(main, user);
  main.ContentsandIndex1->Click();
  main.sbToolHelp->Click();
  main.GettingHelp1->Click();
  for (QWidget* control : std::initializer_list<QWidget*>{main.listFoods, main.listNutrients, main.pbAddFood,
                                                         main.pbAddNutrient})
    PressKey(control, Qt::Key_F1);
  main.hide();
  Lines pages;
  for (const std::string& topic : services.helpTopics) pages.push_back(topic.substr(topic.find('|') + 1));
  EXPECT_EQ((Lines{"introduction.htm", "introduction.htm", "getting_help.htm", "importing_data.htm",
                   "importing_data.htm", "importing_data.htm", "importing_data.htm"}),
            pages);
  // Each page is among those built beside the program.
  const std::string folder = Corvane_FindHelpFolder(OSTREL_PROGRAM_FOLDER);
  EXPECT_EQ(std::string(OSTREL_PROGRAM_FOLDER) + "help/", folder);
  for (const std::string& page : pages) EXPECT_TRUE(fs::is_regular_file(folder + page)) << page;

  // A page that cannot be found.
  services.results.push_back(false);
  services.ExpectMessage("Quenda Help Error", "The Quenda Database Utility Help file was not found.", orvButtons::OK,
                         orvAnswer::OK);
  Corvane_Help(&main, "no_such_topic");
  EXPECT_TRUE(services.VerifyExpectedShown());

  // The web pages have no address yet but a placeholder: their items are there, disabled, and open nothing.
  for (TMenuItem* item : {main.ORVontheWeb1, main.ORVHomePage1, main.FrequentlyAskedQuestions1}) {
    EXPECT_FALSE(item->Enabled()) << item->Caption();
    item->Click();
  }
  EXPECT_TRUE(services.openedDocuments.empty());
  EXPECT_TRUE(services.VerifyExpectedShown());
}

TEST_F(MainWindowTest, MenusAndButtonsHaveTheirCaptions) {
  TformMain main;
  const struct {
    TMenuItem* item;
    const char* caption;
  } items[] = {
      {main.mnuFile, "&File"},           {main.mnuFileOpen, "&Open..."},
      {main.mnuFileClose, "&Close"},     {main.mnuFileSave, "&Save"},
      {main.mnuFileSaveAs, "Save &As..."}, {main.mnuPreferences, "&Preferences"},
      {main.mnuFileExit, "E&xit"},       {main.mnuHelp, "&Help"},
      {main.ContentsandIndex1, "Contents and Index"}, {main.GettingHelp1, "Getting Help"},
      {main.ORVontheWeb1, "ORV on the Web"}, {main.ORVHomePage1, "ORV Home Page"},
      {main.FrequentlyAskedQuestions1, "Frequently Asked Questions"},
      {main.mnuHelpAbout, "&About Quenda Database Utility..."},
  };
  for (const auto& i : items) EXPECT_EQ(i.caption, i.item->text().section(QLatin1Char('\t'), 0, 0).toStdString()) << i.caption;
  EXPECT_EQ("Ctrl+O", main.FileOpen1->ShortCut());
  EXPECT_EQ("Ctrl+S", main.FileSave1->ShortCut());
  EXPECT_EQ("Open|Open a file", main.FileOpen1->Hint());
  EXPECT_EQ("Save|Save current file", main.FileSave1->Hint());
  EXPECT_EQ("Save As|Save current file with different name", main.FileSaveAs1->Hint());
  EXPECT_EQ("Exit|Exit application", main.FileExit1->Hint());
  EXPECT_EQ("&Add Food", main.pbAddFood->Caption());
  EXPECT_EQ("Add or Modify", main.pbAddNutrient->Caption());
  EXPECT_EQ("Current Food List:", main.labFoods->Caption());
  EXPECT_EQ("Current Set of Nutrients:", main.labNutrients->Caption());

  TForm::QueueModalHook([&](TForm& form) {
    EXPECT_EQ(&form, main.formAbout);
    EXPECT_EQ("About Quenda Database Utility", form.Caption());
    main.formAbout->pbOK->Click();
  });
  main.mnuHelpAbout->Click();
  EXPECT_EQ(0u, TForm::PendingModalHooks());
}

// The help pages' sample files, and the example study's database with a food added from a gram file and
// a nutrient file of its own: a copy of each is opened, gains the food, is saved, and the analysis's
// loader reads the saved file with the new food's values per serving.
TEST_F(MainWindowTest, TheSampleAndTheExampleDatabasesGainAFoodThatTheAnalysisReads) {
  const fs::path help = fs::path(testsupport::SourceRoot()) / "help" / "ostrel";
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  // A pear for the example: its serving sizes weigh what the example's foods do (170 g medium for a woman
  // under 50, x 0.5 small, x 1.5 large, x 1.2 for a man, x 0.9 at 50 and over), and its nutrients per
  // 100 g become per-serving values, grams x value / 100 printed with two decimals. By hand: a man's
  // large serving at 50 and over weighs 170 x 1.5 x 1.2 x 0.9 = 275.4 g, so energy 58 x 2.754 = 159.732,
  // protein 0.4 x 2.754 = 1.1016, fat 0.2 x 2.754 = 0.5508, carbohydrate 15.2 x 2.754 = 41.8608,
  // sugars 9.8 x 2.754 = 26.9892, fibre 3.2 x 2.754 = 8.8128, potassium 116 x 2.754 = 319.464,
  // vitamin C 4.4 x 2.754 = 12.1176, folate 8 x 2.754 = 22.032; the columns the nutrient file lacks
  // (alcohol, saturated fat, calcium, iron, sodium, vitamin A, B12, zinc, cholesterol) are 0.00.
  const std::string pearGrams = Write("pear grams.csv",
                                      "Food ID,Name,Sex,Age Group,Size,Gram Weight\n"
                                      "31,\"Pear\",0,0,0,102\n31,\"Pear\",0,0,1,204\n31,\"Pear\",0,0,2,306\n"
                                      "31,\"Pear\",1,0,0,85\n31,\"Pear\",1,0,1,170\n31,\"Pear\",1,0,2,255\n"
                                      "31,\"Pear\",0,1,0,91.8\n31,\"Pear\",0,1,1,183.6\n31,\"Pear\",0,1,2,275.4\n"
                                      "31,\"Pear\",1,1,0,76.5\n31,\"Pear\",1,1,1,153\n31,\"Pear\",1,1,2,229.5\n");
  const std::string pearNutrients =
      Write("pear nutrients.csv",
            "Food ID,Energy,Protein,Fat,Carbohydrate,Sugars,Fibre,Potassium,Vitamin C,Folate\n"
            "31,58,0.4,0.2,15.2,9.8,3.2,116,4.4,8\n");

  struct Loaded {
    int16_t food, ageGroup, sex, size, nutrient;
    float value;
  };
  const struct Case {
    const char* name;
    fs::path database;
    std::string grams, nutrients;
    std::string added;  // the rows the saved file gains after the copied ones
    const char* listed;
    int16_t foods, nutrientColumns, ageGroups, sexes, sizes;
    std::vector<Loaded> loaded;
  } cases[] = {
      {"sample",
       help / "sample_foods.csv",
       (help / "sample_grams.csv").string(),
       (help / "sample_nutrients.csv").string(),
       "4,\"Plain yogurt\",0,0,0,175,106.75,6.12,5.77,211.75\n"
       "4,\"Plain yogurt\",0,0,1,350,213.50,12.25,11.55,423.50\n"
       "4,\"Plain yogurt\",0,1,0,150,91.50,5.25,4.95,181.50\n"
       "4,\"Plain yogurt\",0,1,1,300,183.00,10.50,9.90,363.00\n",
       "004 | Plain yogurt",
       4, 5, 1, 2, 2,
       {{4, 0, 1, 1, 0, 300.0f}, {4, 0, 1, 1, 1, 183.0f}, {4, 0, 0, 0, 4, 211.75f}, {1, 0, 0, 1, 0, 500.0f}}},
      {"example",
       examples / "foods.csv",
       pearGrams,
       pearNutrients,
       "31,\"Pear\",0,0,0,102,59.16,0.41,0.20,15.50,0.00,0.00,10.00,3.26,0.00,0.00,0.00,118.32,0.00,4.49,8.16,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",0,0,1,204,118.32,0.82,0.41,31.01,0.00,0.00,19.99,6.53,0.00,0.00,0.00,236.64,0.00,8.98,16.32,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",0,0,2,306,177.48,1.22,0.61,46.51,0.00,0.00,29.99,9.79,0.00,0.00,0.00,354.96,0.00,13.46,24.48,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",0,1,0,85,49.30,0.34,0.17,12.92,0.00,0.00,8.33,2.72,0.00,0.00,0.00,98.60,0.00,3.74,6.80,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",0,1,1,170,98.60,0.68,0.34,25.84,0.00,0.00,16.66,5.44,0.00,0.00,0.00,197.20,0.00,7.48,13.60,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",0,1,2,255,147.90,1.02,0.51,38.76,0.00,0.00,24.99,8.16,0.00,0.00,0.00,295.80,0.00,11.22,20.40,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",1,0,0,91.8,53.24,0.37,0.18,13.95,0.00,0.00,9.00,2.94,0.00,0.00,0.00,106.49,0.00,4.04,7.34,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",1,0,1,183.6,106.49,0.73,0.37,27.91,0.00,0.00,17.99,5.88,0.00,0.00,0.00,212.98,0.00,8.08,"
       "14.69,0.00,0.00,0.00\n"
       "31,\"Pear\",1,0,2,275.4,159.73,1.10,0.55,41.86,0.00,0.00,26.99,8.81,0.00,0.00,0.00,319.46,0.00,12.12,"
       "22.03,0.00,0.00,0.00\n"
       "31,\"Pear\",1,1,0,76.5,44.37,0.31,0.15,11.63,0.00,0.00,7.50,2.45,0.00,0.00,0.00,88.74,0.00,3.37,6.12,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",1,1,1,153,88.74,0.61,0.31,23.26,0.00,0.00,14.99,4.90,0.00,0.00,0.00,177.48,0.00,6.73,12.24,"
       "0.00,0.00,0.00\n"
       "31,\"Pear\",1,1,2,229.5,133.11,0.92,0.46,34.88,0.00,0.00,22.49,7.34,0.00,0.00,0.00,266.22,0.00,10.10,"
       "18.36,0.00,0.00,0.00\n",
       "031 | Pear",
       31, 19, 2, 2, 3,
       {{31, 1, 0, 2, 0, 275.4f},   // the gram weight as the gram file gave it
        {31, 1, 0, 2, 1, 159.73f},  // energy
        {31, 1, 0, 2, 14, 12.12f},  // vitamin C
        {31, 1, 0, 2, 5, 0.0f},     // no alcohol
        {31, 0, 1, 1, 4, 25.84f},   // carbohydrate of a woman's medium serving under 50
        {1, 0, 0, 1, 0, 300.0f},    // whole milk, 18-49, male, medium: weight and energy as they were
        {1, 0, 0, 1, 1, 192.0f},
        {30, 1, 1, 2, 0, 162.0f}}},  // other fruit, 50+, female, large: 120 x 1.5 x 0.9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path user = dir.path() / (std::string(c.name) + " foods.csv");
    fs::copy_file(c.database, user);
    // The merge copies every row as it reads it and keeps the file's line ends: the example's CR LF
    // (once turned into LF by every merge) and the sample's LF, on the new rows too.
    const std::string copied = Read(user.string());
    const std::string lineEnd = copied.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string added;
    for (const char ch : std::string(c.added)) added += ch == '\n' ? lineEnd : std::string(1, ch);
    {
      TformMain main;
      Open(main, user.string());
      const int foods = main.listFoods->Count();
      DefineFood(c.grams, c.nutrients);
      main.pbAddFood->Click();
      main.FileSave1->Execute();
      EXPECT_TRUE(Shown().empty()) << Shown()[0];
      EXPECT_EQ(foods + 1, main.listFoods->Count());
      EXPECT_EQ(c.listed, ListRows(*main.listFoods).back());
    }
    EXPECT_EQ(copied + added, Read(user.string()));

    TORVDatabase loaded(user.string().c_str(), dir.file("none.ini").c_str(), nullptr);
    EXPECT_EQ(c.foods, loaded.GetNumFoods());
    EXPECT_EQ(c.nutrientColumns, loaded.GetNumNutrients());
    EXPECT_EQ(c.ageGroups, loaded.GetNumAgeGroups());
    EXPECT_EQ(c.sexes, loaded.GetNumSexes());
    EXPECT_EQ(c.sizes, loaded.GetNumSizes());
    for (const Loaded& v : c.loaded)
      EXPECT_EQ(static_cast<double>(v.value), loaded.GetNutrient(v.food, v.ageGroup, v.sex, v.size, v.nutrient))
          << "food " << v.food << " (" << v.ageGroup << "," << v.sex << "," << v.size << ") nutrient " << v.nutrient;
  }
}

TEST(ProgramTest, NumbersAreReadInTheCLocaleWhateverTheDesktopsLanguage) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale to start from";
  orvForceNumericLocale();
  EXPECT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
  std::setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
