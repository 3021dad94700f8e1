// What the food question wizard's window tests share: the editor's main window on the wizard's study and
// its twelve foods, the dictionary against the file it was opened from, and an Edit of a variable with the
// wizard worked while it is open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../FoodQuestSupport.h"
#include "../SectionDiff.h"
#include "EditorWindowSupport.h"
#include "ZdIniFile.h"
#include "mainform.h"
#include "opFoodQuestion.h"

namespace foodquestwindow {

class WizardWindowTest : public editorwindow::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    testsupport::WriteFile(foods, foodquest::kFoods);
    Open(testsupport::ReadFile(foodquest::Golden("foods.qdd")));
  }
  void TearDown() override {
    TForm::ClearModalHooks();
    editor.reset();
    MainWindowTest::TearDown();
  }

  // A new editor on the dictionary text, which is kept as the original.
  void Open(const std::string& text) {
    testsupport::WriteFile(qdd, text);
    original = std::make_unique<ZdIniFile>(qdd.c_str(), true, false, 0x301);
    editor = std::make_unique<TORVMain>(nullptr);
    ASSERT_TRUE(editor->OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown();
    editor->Show();
    PumpEvents();
  }
  ZdIniFile& Dictionary() { return *editor->Context().GetDictionary(); }
  // The dictionary against the file it was opened from, the generated sections aside.
  std::vector<std::string> Diff() {
    std::vector<std::string> lines;
    for (const std::string& line : DiffSections(*original, Dictionary()))
      if (line.find("COLUMNS") == std::string::npos)
        lines.push_back(line);
    return lines;
  }
  // Edit of a variable of the list, the wizard on its page `pages` Nexts on, worked by `work`.
  void EditVariable(const char* description, int pages, const std::function<void(TformFoodQuest&)>& work) {
    editor->listVariables->SetSelected(nullptr);
    for (int i = 0; i < editor->listVariables->Count(); ++i)
      if (editor->listVariables->Item(i)->Caption() == description)
        editor->listVariables->Item(i)->SetSelected(true);
    bool opened = false;
    TForm::QueueModalHook([&](TForm& form) {
      auto* wizard = dynamic_cast<TformFoodQuest*>(&form);
      ASSERT_NE(nullptr, wizard);
      opened = true;
      PumpEvents();
      for (int i = 0; i < pages; ++i)
        wizard->pbNext->Click();
      if (pages > 0)
        PumpEvents();
      work(*wizard);
    });
    editor->pbEditVar->Click();
    EXPECT_TRUE(opened) << description << "\n" << Shown();
  }

  std::unique_ptr<ZdIniFile> original;
  std::unique_ptr<TORVMain> editor;
};

}  // namespace foodquestwindow
