// Pictures of the database editor's windows as a person sees them at the desktop's default font, for a
// developer to look at: each window is drawn offscreen and saved as a PNG file in the folder named by
// QUENDA_SCREENSHOTS. Without that variable the test is skipped.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "OstrelGuiTestSupport.h"
#include "QtWindowServices.h"
#include "dbAbout.h"
#include "dbChecks.h"
#include "dbDefineFood.h"
#include "dbNutrient.h"
#include "dbPreferences.h"
#include "dbUtil.h"
#include "dbWelcome.h"
#include "dbWindowHelpers.h"

namespace {

namespace fs = std::filesystem;
using namespace ostreltest;

class ScreenshotsTest : public OstrelGuiTest {
protected:
  void SetUp() override {
    OstrelGuiTest::SetUp();
    const char* folder = std::getenv("QUENDA_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
    out = folder;
    fs::create_directories(out);
  }

  void Save(QWidget& window, const char* name) {
    if (!window.isVisible()) window.show();
    PumpEvents();
    const QPixmap picture = window.grab();
    ASSERT_FALSE(picture.isNull()) << name;
    const std::string path = (out / ("ostrel_" + std::string(name) + ".png")).string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
  }

  fs::path out;
};

TEST_F(ScreenshotsTest, Windows) {
  ostrel::TformMain empty;
  Save(empty, "main_empty");
  empty.hide();

  const fs::path foods = dir.path() / "foods.csv";
  fs::copy_file(fs::path(testsupport::SourceRoot()) / "examples" / "foods.csv", foods);
  ostrel::TformMain main;
  Open(main, foods.string());
  main.listFoods->Item(2)->SetSelected(true);
  Save(main, "main");
  main.mnuFile->Click();
  QMenu* file = main.mnuFile->menu();
  file->popup(main.mapToGlobal(QPoint(0, 0)));
  Save(*file, "main_file_menu");
  file->hide();
  QMenu* help = main.mnuHelp->menu();
  help->popup(main.mapToGlobal(QPoint(0, 0)));
  Save(*help, "main_help_menu");
  help->hide();
  main.hide();

  ostrel::TformDefineFood food(nullptr, foods.c_str());
  food.ebGramFile->SetText("/home/researcher/foods/new foods grams.csv");
  Save(food, "define_food");
  ostrel::TformNutrient nutrient(nullptr, foods.c_str());
  Save(nutrient, "nutrient");
  ostrel::TformPreferences preferences(nullptr);
  Save(preferences, "preferences");
  ostrel::TformWelcome welcome(nullptr);
  Save(welcome, "welcome");
  ostrel::TformAbout about(nullptr);
  Save(about, "about");
  TformLoadCSV loading(nullptr, 0, foods.c_str());
  loading.SetRecordCount(360);
  loading.PBarLoading->SetPosition(120);
  Save(loading, "loading");

  auto question = QtWindowServices::BuildMessageBox(kUnsavedQuestion, "Confirm", orvButtons::YesNoCancel,
                                                    orvIcon::Question, nullptr);
  Save(*question, "unsaved_box");
}

// The boxes of a save that failed and of input files the merge refuses, with the texts the editor builds.
TEST_F(ScreenshotsTest, RefusalBoxes) {
  const std::string user = Write("foods.csv", kFoods);
  ostrel::TformMain main;
  Open(main, user);
  const std::string folder = dir.file("Study Foods.csv");
  fs::create_directory(folder);
  services.messages.clear();
  services.pickedPaths.push_back(folder);
  main.FileSaveAs1->Execute();
  main.hide();
  bIsGramFile(Write("new foods grams.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n"
                                           "3,\"Pie \"\"deluxe\"\", large\",2,0,0,175\n").c_str());
  bIsNutrientFile(Write("nutrients.csv", "Food ID,Name,Energy\n1,\"Milk\",5\n").c_str());
  {
    TORVOstrel merge(user.c_str(), Write("values.csv", "Food ID,Energy\n1,2.5abc\n").c_str(), nullptr);
    merge.AddNutrients();
  }
  // A gram weight file opened as a database, under a long name with hyphens: the name stays on one line.
  dbDatabaseLists lists;
  dbLoadLists(Write("grams.csv", kEggGrams).c_str(),
              "/home/researcher/studies/cohort-follow-up/second-wave/foods-and-nutrients.csv", lists,
              nullptr);
  {
    TORVOstrel merge(user.c_str(), nullptr, Write("skipping.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n"
                                                                  "32,\"Egg\",2,0,0,50\n32,\"Egg\",2,0,1,100\n")
                                                 .c_str());
    merge.AddFoods();
  }
  {
    const std::string large = Write("large.csv", LargeDatabase());
    TORVOstrel merge(large.c_str(), Write("iron.csv", "Food ID,Iron\n1,1\n").c_str(), nullptr);
    FileSizeLimit limit(8192);
    try {
      merge.AddNutrients();
    } catch (ZdException& e) {
      ostrel::ShowCaught(e, "/home/researcher/studies/cohort-follow-up/second-wave/foods-and-nutrients.csv");
    }
  }
  dbLoadLists(Write("moved.csv", "Age Group,Food ID,Name,Sex,Size,Gram Weight,Energy\n0,1,\"A\",2,0,100,5\n").c_str(),
              "/home/researcher/studies/cohort-follow-up/second-wave/foods-and-nutrients.csv", lists, nullptr);
  {
    // Nutrient values for foods the database lacks: the warning that sends the user to Add Food.
    TORVOstrel merge(user.c_str(), Write("unknown.csv", "Food ID,Iron\n1,1\n7,1\n9,2\n").c_str(), nullptr);
    merge.AddNutrients();
  }
  // (The gram weight file above, a name with quotes and a comma in one value, is accepted: it shows no box.)
  const char* names[] = {"save_failed_box", "key_column_box",   "invalid_value_box", "invalid_box",
                         "sequence_box",    "merge_failed_box", "key_columns_box",   "not_found_box"};
  ASSERT_EQ(std::size(names), services.messages.size()) << testing::PrintToString(Shown());
  for (size_t i = 0; i < std::size(names); ++i) {
    const orvShownMessage& shown = services.messages[i];
    auto box = QtWindowServices::BuildMessageBox(shown.text.c_str(), shown.caption.c_str(), orvButtons::OK,
                                                 orvIcon::Error, nullptr);
    Save(*box, names[i]);
  }
}

// Save As onto a nutrient file just merged, under a long name: the refusal names the file and its role.
TEST_F(ScreenshotsTest, MergedFileRefusalBox) {
  const std::string user = Write("foods.csv", kFoods);
  ostrel::TformMain main;
  Open(main, user);
  const std::string values = Write("second wave nutrient values per 100 g.csv", "Food ID,Energy,Fat\n2,300,5\n");
  TForm::QueueModalHook([&](TForm& form) {
    auto& dialog = dynamic_cast<ostrel::TformNutrient&>(form);
    dialog.ebNutrientFile->SetText(values.c_str());
    dialog.pbOK->Click();
  });
  main.pbAddNutrient->Click();
  services.messages.clear();
  services.pickedPaths = {values, ""};
  main.FileSaveAs1->Execute();
  main.hide();
  ASSERT_EQ(1u, services.messages.size()) << testing::PrintToString(Shown());
  const orvShownMessage& shown = services.messages[0];
  auto box = QtWindowServices::BuildMessageBox(shown.text.c_str(), shown.caption.c_str(), shown.buttons, shown.icon,
                                               nullptr);
  Save(*box, "merged_file_refusal_box");
}

// The questions of a Save whose file is not what this session read or last wrote, with their buttons.
TEST_F(ScreenshotsTest, SaveQuestionBoxes) {
  const std::string user = Write("foods-and-nutrients of the second wave.csv", kFoods);
  dbWorkingCopy copy;
  dbMRUList mru;
  copy.Open(user.c_str());
  copy.SetSaved(false);
  Write("foods-and-nutrients of the second wave.csv", kFoodsWithEgg);
  services.answers = {orvAnswer::Cancel};
  dbSave(copy, mru);
  ::chmod(user.c_str(), 0444);
  services.pickedPaths.push_back("");
  dbSave(copy, mru);
  ::chmod(user.c_str(), 0644);
  const char* names[] = {"save_changed_box", "save_read_only_box"};
  ASSERT_EQ(std::size(names), services.messages.size());
  for (size_t i = 0; i < std::size(names); ++i) {
    const orvShownMessage& shown = services.messages[i];
    auto box = QtWindowServices::BuildMessageBox(shown.text.c_str(), shown.caption.c_str(), shown.buttons,
                                                 orvIcon::Warning, nullptr);
    Save(*box, names[i]);
  }
}

}  // namespace
