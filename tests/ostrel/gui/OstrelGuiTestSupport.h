// What the database editor's window tests share: the library started, throwaway settings and temporary
// folder, strict scripted window services that answer and record every box and picker, a small foods
// database, and helpers that drive the main window as a person would.
#pragma once

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "../OstrelTestSupport.h"
#include "SettingsStore.h"
#include "StrictServices.h"
#include "TForm.h"
#include "TLists.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "ZdLibrary.h"
#include "ZdString.h"
#include "dbMain.h"
#include "dbMainModel.h"
#include "dbUtil.h"
#include "oploadcsv.h"
#include "orvWindowServices.h"
#include "quHelp.h"

namespace ostreltest {

using Lines = std::vector<std::string>;
using testsupport::ListRows;
using testsupport::PressKey;

// Two foods of two sizes each (one age group, the sex code 2), a gram-weight column and two nutrients.
inline const char* kFoods =
    "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
    "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
    "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
    "2,\"Bread\",0,2,0,30,75.00,1.00\n"
    "2,\"Bread\",0,2,1,60,150.00,2.00\n";
// A third food for it, and its nutrients per 100 g.
inline const char* kEggGrams =
    "Food ID,Name,Sex,Age Group,Size,Gram Weight\n3,\"Egg\",2,0,0,50\n3,\"Egg\",2,0,1,100\n";
inline const char* kEggNutrients = "Food ID,Energy,Fat\n3,150,10\n";
inline const char* kFoodsWithEgg =
    "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
    "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
    "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
    "2,\"Bread\",0,2,0,30,75.00,1.00\n"
    "2,\"Bread\",0,2,1,60,150.00,2.00\n"
    "3,\"Egg\",0,2,0,50,75.00,5.00\n"
    "3,\"Egg\",0,2,1,100,150.00,10.00\n";

inline constexpr const char* kUnsavedQuestion = "Changes were made to this database, do you want to save changes?";

// The loading dialog while it is up.
inline TformLoadCSV* FindLoadingDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* loading = qobject_cast<TformLoadCSV*>(widget)) return loading;
  return nullptr;
}

class OstrelGuiTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::FailTestsOn(services);
    Corvane_SetProgram(kOstrelCaption, "ostrel", "help/ostrel");
    temp_ = dir.path() / "tmp";
    std::filesystem::create_directory(temp_);
    if (const char* old = std::getenv("TMPDIR")) oldTemp_ = old;
    hadTemp_ = std::getenv("TMPDIR") != nullptr;
    setenv("TMPDIR", temp_.c_str(), 1);
    // The welcome window stays away unless a test asks for it: shown modally at an activation, nobody
    // would answer it.
    Store("ShowWelcome", "0");
  }
  void TearDown() override {
    TForm::ClearModalHooks();
    Screen->SetCursor(TCursor::Default);
    if (hadTemp_)
      setenv("TMPDIR", oldTemp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = dir.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  static std::string Read(const std::string& path) { return testsupport::ReadFile(path); }

  // The boxes shown so far, "caption|text".
  Lines Shown() const { return testsupport::ShownMessages(services.messages); }
  // The files in the temporary folder (working copies and merge outputs).
  Lines TemporaryFiles() const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_)) names.push_back(entry.path().string());
    return names;
  }

  // File > Open with the picker answered (an empty path cancels it).
  void Open(ostrel::TformMain& main, const std::string& path) {
    services.pickedPaths.push_back(path);
    main.FileOpen1->Execute();
  }
  // A value under the database editor's key, or "<missing>".
  static std::string Stored(const char* name) {
    SettingsStore store;
    ZdString value("<missing>");
    if (store.OpenKey(kOstrelRegKey, false)) store.ReadString(name, value);
    return value.GetCString();
  }
  static void Store(const char* name, const char* value) {
    SettingsStore store;
    store.OpenKey(kOstrelRegKey, true);
    store.WriteString(name, value);
    store.CloseKey();
  }

  testsupport::ScopedConfigHome home;
  testsupport::TempDir dir;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::filesystem::path temp_;
  std::string oldTemp_;
  bool hadTemp_ = false;
};

}  // namespace ostreltest
