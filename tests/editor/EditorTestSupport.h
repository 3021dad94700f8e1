// What the editor's tests share around the window services and the settings: the boxes shown as
// "[caption] text" lines, the analysis program's settings key made as after its first start, and the
// editor's model opened on a dictionary text with a foods database beside it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "opEditorContext.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace editortest {

// The boxes shown, one "[caption] text" line each.
inline std::vector<std::string> BoxLines(const std::vector<orvShownMessage>& shown) {
  std::vector<std::string> lines;
  for (const orvShownMessage& m : shown)
    lines.push_back("[" + m.caption + "] " + m.text);
  return lines;
}

// The same lines as one text, each ended by a line break.
inline std::string BoxText(const std::vector<orvShownMessage>& shown) {
  std::string text;
  for (const std::string& line : BoxLines(shown))
    text += line + "\n";
  return text;
}

// The analysis program's settings key exists, as after its first start.
inline void MakeQuendaKey() {
  SettingsStore key;
  key.OpenKey(kQuendaRegKey, true);
  key.CloseKey();
}

// The editor's model without its window, on a copy of a dictionary text, with throwaway settings and the
// window services answered by a script.
class EditorModelTest : public ::testing::Test {
protected:
  // foods: the text of the foods database written beside each dictionary.
  explicit EditorModelTest(const char* foods) : foods_(foods) {}
  void SetUp() override { ZdLibraryStartup(); }

  // Opens the text as study.qdd; the boxes of a good opening are forgotten.
  void OpenText(const std::string& text) {
    qddPath_ = dir_.file("study.qdd");
    testsupport::WriteFile(qddPath_, text);
    testsupport::WriteFile(dir_.file("foods.csv"), foods_);
    ASSERT_TRUE(context_.OpenDD(qddPath_.c_str(), dir_.file("foods.csv").c_str(), nullptr))
        << testing::PrintToString(BoxLines(services_.messages));
    services_.messages.clear();
  }

  ZdIniFile& qdd() { return *context_.GetDictionary(); }

  // The listed row of a description.
  TVarRow Row(const char* description) {
    for (const TVarRow& row : context_.GetRows())
      if (std::string(row.caption.GetCString()) == description)
        return row;
    ADD_FAILURE() << "no row " << description;
    return TVarRow();
  }

  testsupport::ScopedConfigHome home_;
  testsupport::TempDir dir_;
  orvScriptedWindowServices services_;
  orvWindowServicesScope scope_{services_};
  TEditorContext context_;
  std::string qddPath_;

private:
  const char* foods_;
};

}  // namespace editortest
