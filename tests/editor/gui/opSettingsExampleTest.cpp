// The example study given a season and a page layout through the editor's Settings menu, saved, and read
// back by the analysis: the season's proportion and the page sets' column ranges.
#include <gtest/gtest.h>

#include <filesystem>

#include "SettingsDialogSupport.h"
#include "ZdFileName.h"
#include "opPagesManager.h"
#include "opSeason.h"
#include "opSingleSeason.h"
#include "orvDictionary.h"
#include "orvExclusions.h"

namespace {

namespace fs = std::filesystem;
using namespace settingsdialogs;

TEST_F(SettingsDialogTest, TheExampleStudyTakesASeasonAndAPageLayoutThatTheAnalysisReads) {
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  fs::copy_file(examples / "foods.csv", foods, fs::copy_options::overwrite_existing);
  Open(testsupport::ReadFile((examples / "example.qdd").string()).c_str());

  // A fourth season: the example has the whole year and the pair 2 and 3, which adds up to 1; the new
  // season starts the next pair.
  TformSeason& seasons = *editor->SeasonDialog();
  TForm::QueueModalHook([&](TForm&) {
    TForm::QueueModalHook([&](TForm& form) {
      auto& single = dynamic_cast<TformSingleSeason&>(form);
      Type(single.ebDescription, "Growing season");
      Type(single.ebProportion, "0.5");
      single.pbOK->Click();
    });
    seasons.pbAdd->Click();
    seasons.pbOK->Click();
  });
  editor->menuSeasonFormat->Click();

  // Four pages, page 1 alone on the right, then the pairs 2-3 and the last page.
  TformPageManager& pages = *editor->PageLayoutDialog();
  TForm::QueueModalHook([&](TForm&) {
    for (int i = 0; i < 4; ++i)
      pages.UpDown1->Click(true);
    const char* starts[] = {"1", "20", "40"};
    ASSERT_EQ(3, pages.tsgPageGrid->Rows());
    for (int row = 1; row <= 3; ++row) {
      pages.tsgPageGrid->SetCell(2, row, starts[row - 1]);
      pages.tsgPageGridCellEdit(2, row);
    }
    pages.btnOk->Click();
  });
  editor->menuPageLayout->Click();
  ASSERT_EQ("", Shown());

  editor->menuSave->Click();
  ASSERT_EQ("", Shown());
  ASSERT_FALSE(Dictionary().GetIsModified());

  TDictionary analysis(ZdFileName(qdd.c_str()), foods.c_str());
  EXPECT_DOUBLE_EQ(1, analysis.GetSeasonProp(1));
  EXPECT_DOUBLE_EQ(0.25, analysis.GetSeasonProp(2));
  EXPECT_DOUBLE_EQ(0.75, analysis.GetSeasonProp(3));
  EXPECT_DOUBLE_EQ(0.5, analysis.GetSeasonProp(4));

  // The missing-pages exclusion pairs each set with the start of the next.
  ZdIniFile saved(qdd.c_str(), true, false, 0x301);
  // Every question is asked the whole year but the strawberries, in season three months of it.
  for (const char* question : {"Milk", "Wine", "Breakfast cereals"})
    EXPECT_EQ(1, saved.FindFirstSection("Description", question)->GetInt("Season Format", 0)) << question;
  EXPECT_EQ(2, saved.FindFirstSection("Description", "Strawberries")->GetInt("Season Format", 0));

  saved.GetSection("Exclusion Criteria")->SetString("Check Facing Pages", "ON");
  TExclusions exclusions;
  exclusions.LoadIni(&saved, 57, 'M', '2');
  ASSERT_EQ(2u, exclusions.GetPagePairs().size());
  EXPECT_EQ(1, exclusions.GetPagePairs()[0].start);
  EXPECT_EQ(19, exclusions.GetPagePairs()[0].end);
  EXPECT_EQ(20, exclusions.GetPagePairs()[1].start);
  EXPECT_EQ(39, exclusions.GetPagePairs()[1].end);
}

}  // namespace
