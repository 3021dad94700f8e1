// For the tests of the editor's Settings dialogs: the real main window opened on a small study with ten
// seasons (questions use seasons 8 and 10) and a page layout of five pages, with the window services
// answered by a script, and a person's typing and clicking in the dialogs.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "../SectionDiff.h"
#include "EditorWindowSupport.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "ZdIniFile.h"
#include "mainform.h"

namespace settingsdialogs {

inline const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,1,0,1\n1,Milk,1,0,0,1\n1,Milk,1,1,0,1\n2,Tea,0,0,0,1\n";

inline const char kStudy[] =
    "[Questionnaire]\nDescription=Seasons study\nNumber of Food Questions=3\nNumber of Season Formats=10\n"
    "Next Unique ID=10\n"
    "\n[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "\n[Line Format]\nLength=57\nStart Code=0\n"
    "\n[Season Format1]\nDescription=All Year\nProportion=1\n"
    "\n[Season Format2]\nDescription=Summer\nProportion=0.25\n"
    "\n[Season Format3]\nDescription=Rest of Summer\nProportion=0.75\n"
    "\n[Season Format4]\nDescription=Winter\nProportion=0.5\n"
    "\n[Season Format5]\nDescription=Rest of Winter\nProportion=0.5\n"
    "\n[Season Format6]\nDescription=Spring\nProportion=0.25\n"
    "\n[Season Format7]\nDescription=Rest of Spring\nProportion=0.75\n"
    "\n[Season Format8]\nDescription=Berries\nProportion=0.2\n"
    "\n[Season Format9]\nDescription=Harvest\nProportion=0.3\n"
    "\n[Season Format10]\nDescription=Pumpkins\nProportion=0.1\n"
    "\n[Food Question1]\nDescription=Strawberries\nFood Question ID=2\nFrequency Column=10\nFrequency Length=1\n"
    "Season Format=8\n"
    "\n[Food Question2]\nDescription=Raspberries\nFood Question ID=3\nFrequency Column=11\nFrequency Length=1\n"
    "Season Format=8\n"
    "\n[Food Question3]\nDescription=Pumpkin\nFood Question ID=4\nFrequency Column=12\nFrequency Length=1\n"
    "Season Format=10\n"
    "\n[Starting Columns - Page Pairs]\nNumber of Pages=5\nFirst Page=Right\nPage Set1=1\nPage Set2=20\n"
    "Page Set3=40\n";

class SettingsDialogTest : public editorwindow::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    testsupport::WriteFile(foods, kFoods);
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    editor.reset();
  }

  // Opens the editor on the study (or on another dictionary's text) and keeps a copy to diff against.
  void Open(const char* text = kStudy) {
    testsupport::WriteFile(qdd, text);
    original = std::make_unique<ZdIniFile>(qdd.c_str(), true, false, 0x301);
    editor = std::make_unique<TORVMain>(nullptr);
    ASSERT_TRUE(editor->OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown();
  }
  ZdIniFile& Dictionary() { return *editor->Context().GetDictionary(); }
  // The editor's dictionary against the file it was opened from.
  std::vector<std::string> Diff() { return DiffSections(*original, Dictionary()); }

  std::unique_ptr<ZdIniFile> original;
  std::unique_ptr<TORVMain> editor;
};

// The rows of a list view: caption | sub-items, the hidden ones too.
using testsupport::ListRows;

// Types text into a control that has the focus, key by key, as a person does.
inline void Type(QWidget* control, const char* text) {
  control->setFocus();
  QTest::keyClicks(control, text);
}

// Selects all of an edit's text and types over it.
inline void TypeOver(QLineEdit* edit, const char* text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

}  // namespace settingsdialogs
