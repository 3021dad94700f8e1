// For the tests of the food question wizard without a window: the editor's model opened on a study with a
// foods database of twelve foods, the wizard on a scratch copy as New and Edit give it, and small studies
// whose unused columns are Empty Fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "EditorTestSupport.h"
#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "opEditorContext.h"
#include "opFoodQuestEdit.h"
#include "opVariableCommands.h"
#include "opVerify.h"
#include "orvDictionary.h"
#include "orvWindowServices.h"

namespace foodquest {

using Lines = std::vector<std::string>;

// Twelve foods; Food ID 1 has two serving sizes.
inline const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,0,1,1\n2,Bread,0,0,0,1\n3,Cheddar,0,0,0,1\n4,Rye bread,0,0,0,1\n"
    "5,Eggs fried,0,0,0,1\n6,Eggs boiled,0,0,0,1\n7,Egg whites,0,0,0,1\n8,Cola,0,0,0,1\n9,Apple,0,0,0,1\n"
    "10,Green tea,0,0,0,1\n11,Crisps,0,0,0,1\n12,Nuts,0,0,0,1\n";

inline std::string Golden(const char* name) {
  return (std::filesystem::path(testsupport::SourceRoot()) / "tests" / "editor" / "golden" / name).string();
}

inline Lines Described(const std::vector<orvShownMessage>& shown) { return editortest::BoxLines(shown); }

// A section's lines in the order of their keys (the order of lines carries no meaning).
inline Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline Lines Captions(const TFqRows& rows) {
  Lines captions;
  for (const TFqRow& row : rows.rows) {
    std::string text = row.caption;
    for (const std::string& sub : row.subItems)
      text += " | " + sub;
    captions.push_back(text);
  }
  return captions;
}

// What the analysis needs of a study besides the wizards' questions: the age, asked in two columns from
// column, and one age group for everyone.
inline std::string AnalysedAge(int column) {
  return "\n[Age]\nDescription=Age\nDefinition=Specified\nStart Column=" + std::to_string(column) +
         "\nLength=2\n\n[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n";
}

// The columns 1 .. "Length" that neither a variable nor an Empty Field holds.
Lines Orphans(ZdIniFile& qdd);

// A study of the header's formats with the sections given (kinds counted from their names) and its unused
// columns in Empty Fields; length is the record length.
std::string Study(const std::string& sections, int length);

class FoodQuestTest : public editortest::EditorModelTest {
protected:
  FoodQuestTest() : EditorModelTest(kFoods) {}

  // Opens the text as study.qdd beside the twelve foods; the wizard is given the database's counts.
  void OpenText(const std::string& text) {
    EditorModelTest::OpenText(text);
    if (HasFatalFailure())
      return;
    const TDatabaseCounts& counts = context_.GetDatabaseCounts();
    wizard_.SetDBCounts(counts.ageGroups, counts.sexGroups, counts.servingSizes, counts.firstSexCode);
  }
  void OpenGolden() { OpenText(testsupport::ReadFile(Golden("foods.qdd"))); }

  // Opens the wizard on a variable of the list as Edit does: on a scratch copy without its section.
  void Edit(const char* description);
  // Opens the wizard on a new variable, as New does.
  void AddNew() {
    edit_ = std::make_unique<TScratchEdit>(qdd());
    wizard_.AddSection(&edit_->Scratch());
  }
  ZdIniFile& Scratch() { return edit_->Scratch(); }

  // Next until the last page; the frames passed on the way.
  Lines NextToEnd() {
    Lines frames{opFoodFrameName(wizard_.State().frame)};
    for (int guard = 0; guard < 10 && wizard_.State().pbNext; ++guard) {
      wizard_.pbNextClick();
      frames.push_back(opFoodFrameName(wizard_.State().frame));
    }
    return frames;
  }
  void Next(int times = 1) {
    for (int i = 0; i < times; ++i)
      wizard_.pbNextClick();
  }
  int16_t Page() const { return wizard_.State().currentPage; }
  std::string Frame() const { return opFoodFrameName(wizard_.State().frame); }
  Lines Boxes() {
    Lines shown = Described(services_.messages);
    services_.messages.clear();
    return shown;
  }

  // The scratch copy against the dictionary the wizard was opened from.
  Lines Diff() { return DiffSections(qdd(), Scratch()); }

  // The scratch copy put in place of a dictionary and written, as the editor saves it; then loaded by the
  // analysis with the foods beside it (null, and the test failed, when it refuses it). Returns the file's path.
  std::string SaveScratch(const char* name = "saved.qdd");
  std::unique_ptr<TDictionary> LoadAnalysis(const char* name = "saved.qdd");

  TFoodQuestEdit wizard_{context_};
  std::unique_ptr<TScratchEdit> edit_;
};

}  // namespace foodquest
