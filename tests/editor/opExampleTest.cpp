// The example study's dictionary as the editor opens it: its column map is whole and free of conflicts,
// and a dictionary edited by the section utilities and saved still loads in the analysis against the
// example's foods database.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdFileName.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvDictionary.h"

namespace {

namespace fs = std::filesystem;

class ExampleDictionary : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::CopyExample(dir_.path(), {"example.qdd", "foods.csv"});
    qdd_ = std::make_unique<ZdIniFile>(Path("example.qdd").c_str(), true, true, 0x301);
  }

  std::string Path(const char* name) const { return dir_.file(name); }

  std::unique_ptr<TDictionary> Analysed() const {
    return std::make_unique<TDictionary>(ZdFileName(Path("example.qdd").c_str()), Path("foods.csv").c_str());
  }

  testsupport::TempDir dir_;
  std::unique_ptr<ZdIniFile> qdd_;
};

TEST_F(ExampleDictionary, EveryRecordColumnIsMappedOnceWithoutConflicts) {
  TVerify map;
  map.LoadFromFile(qdd_.get());
  const int32_t length = qdd_->GetSection("Line Format")->GetInt("Length", 0);
  ASSERT_EQ(57, length);
  for (int16_t column = 1; column <= length; ++column) {
    const TCol* entry = map.GetColumn(column);
    ASSERT_NE(nullptr, entry) << column;
    EXPECT_EQ(1, entry->GetNumQuestions()) << column;
  }
  EXPECT_EQ(length, map.GetNumColumns());
  EXPECT_FALSE(map.GetDifferentPurposeErrors());
  EXPECT_FALSE(map.GetFormatErrors());
  EXPECT_FALSE(map.GetSharingWarnings());
  EXPECT_TRUE(map.GetMissingVariables().empty());
  // The formats the dialogs list.
  const std::vector<ZdString> formats = LoadFreqFormats(qdd_.get());
  ASSERT_EQ(1u, formats.size());
  EXPECT_FALSE(formats[0].IsEmpty());
}

TEST_F(ExampleDictionary, RebuiltGeneratedSectionsAreThoseTheReadmeNames) {
  EditExclusionSections(qdd_.get());
  EXPECT_EQ((std::vector<std::string>{"Marked Column1=52", "Marked Column2=53", "Marked Column3=54"}),
            SectionLines(*qdd_, "MARKED/UNMARKED COLUMNS"));
  EXPECT_EQ((std::vector<std::string>{"Range1=5-57", "Number of Ranges=1"}),
            SectionLines(*qdd_, "COLUMNS TO CHECK FOR MISSING DATA"));
}

TEST_F(ExampleDictionary, EditedWithTheSectionUtilitiesItStillLoadsInTheAnalysis) {
  const int32_t next = qdd_->GetSection("Questionnaire")->GetInt("Next Unique ID", -1);
  EXPECT_EQ(next, GetNewID(qdd_.get()));

  // A new second food question, sharing the cheese question's columns.
  ZdIniSection tea("Food Question2");
  for (const char* line : {"Description=Tea", "Frequency Format=1", "Season Format=0", "Frequency Length=1",
                           "Frequency Column=12", "Size Column=13", "Size Format=1", "Number dBase Foods=1",
                           "dBase Food1=25"})
    tea.AddLine(line);
  SetIDKey(&tea, qdd_.get());
  EXPECT_EQ(next + 1, tea.GetInt("Food Question ID", 0));
  AddSectionToFile(&tea, qdd_.get());

  // The supplement first only unasked, saved and analysed so, then removed for good.
  DeleteSection("Vitamin C", qdd_.get(), false);
  EditExclusionSections(qdd_.get());
  qdd_->Write(true, 0x301);
  {
    std::unique_ptr<TDictionary> dictionary;
    ASSERT_NO_THROW(dictionary = Analysed());
    EXPECT_EQ(21, dictionary->GetNumFoodQuests());
    ZdString text;
    dictionary->GetFoodQuestText(text, 1);
    EXPECT_NE(std::string::npos, std::string(text.GetCString()).find("Tea")) << text.GetCString();
  }

  DeleteSection("Vitamin C", qdd_.get(), true);
  EditExclusionSections(qdd_.get());
  qdd_->Write(true, 0x301);
  std::unique_ptr<TDictionary> dictionary;
  ASSERT_NO_THROW(dictionary = Analysed());
  EXPECT_EQ(21, dictionary->GetNumFoodQuests());
  EXPECT_EQ(0, dictionary->GetNumSuppEstimates());

  // What was written is what the editor held.
  ZdIniFile reread(Path("example.qdd").c_str(), true, false, 0x301);
  EXPECT_EQ(std::vector<std::string>{}, DiffSections(*qdd_, reread));
  EXPECT_EQ(0, reread.GetSection("Questionnaire")->GetInt("Number of Single Supplements", -1));
}

}  // namespace
