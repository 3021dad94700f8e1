// What the editor's window tests share: the real main window's fixture (the library started, throwaway
// settings with the analysis program's key, a temporary folder and window services answered by a script)
// and a small study to open in it; the fixture of a dialog on a scratch copy of a dictionary; a combo box's
// items; typing as a person does; and the look of a window:
// every caption whole, its picture saved where QUENDA_SCREENSHOTS names a folder.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "../ColumnEditSupport.h"
#include "../EditorTestSupport.h"
#include "../SectionDiff.h"
#include "QtWindowServices.h"
#include "StrictServices.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "ZdLibrary.h"
#include "mainform.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace editorwindow {

// A button that opens a dialog to choose something ("Select Food...", "Supplements..."), pressed with Return
// where Tab put the focus on it; choose works the dialog it opened. Then the person presses Return again, where
// the focus now is: "goes on" when that pressed goesOn (the window's Next, Finish or OK); otherwise what
// happened ("opened the dialog again", ...).
inline std::string ReturnAfterChoice(QWidget& window, TButton* chooser, const std::function<void(TForm&)>& choose,
                                     TButton* goesOn) {
  if (!chooser->isVisibleTo(&window) || !chooser->isEnabled()) return "the button cannot be pressed";
  chooser->setFocus(Qt::TabFocusReason);
  PumpEvents();
  bool opened = false;
  TForm::QueueModalHook([&](TForm& dialog) {
    opened = true;
    PumpEvents();
    choose(dialog);
  });
  QTest::keyClick(chooser, Qt::Key_Return);
  PumpEvents();
  if (!opened) {
    TForm::ClearModalHooks();
    return "Return did not open the dialog";
  }
  bool reopened = false;
  TForm::QueueModalHook([&](TForm& dialog) {
    reopened = true;
    dialog.SetModalResult(mrCancel);
  });
  bool pressed = false;
  const QMetaObject::Connection watch = QObject::connect(goesOn, &QPushButton::clicked, [&] { pressed = true; });
  QWidget* at = window.focusWidget();
  QTest::keyClick(at ? at : &window, Qt::Key_Return);
  PumpEvents();
  QObject::disconnect(watch);
  if (TForm::PendingModalHooks() > 0) TForm::ClearModalHooks();
  if (reopened) return at == chooser ? "the focus stayed on the button, and Return opened the dialog again"
                                     : "Return opened a dialog again";
  return pressed ? "goes on" : "Return pressed nothing";
}

// After a strict test: every box the services expected and every dialog a modal hook waited for was shown;
// the hooks are cleared for the next test.
inline void EndStrictTest(orvScriptedWindowServices& services) {
  EXPECT_TRUE(services.VerifyExpectedShown());
  EXPECT_EQ(0u, TForm::PendingModalHooks()) << "a dialog that was expected did not open";
  TForm::ClearModalHooks();
}

// The editor's main window tests: each test makes its window on study.qdd and foods.csv in the folder.
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    editortest::MakeQuendaKey();
    qdd = dir.file("study.qdd");
    foods = dir.file("foods.csv");
  }
  void TearDown() override { TForm::ClearModalHooks(); }

  // The boxes shown so far, "[caption] text" a line.
  std::string Shown() const { return editortest::BoxText(services.messages); }

  testsupport::ScopedConfigHome config;
  testsupport::TempDir dir;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::string qdd;
  std::string foods;
};

// Milk and Tea in a record of 20 columns: Sex, Age, Clinic, the two food questions and an Empty Field.
inline const char kSmallFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,1,0,1\n1,Milk,1,0,0,1\n1,Milk,1,1,0,1\n2,Tea,0,0,0,1\n3,Sugar,0,0,0,1\n";

inline const char kSmallStudy[] =
    "[Questionnaire]\nDescription=Test study\nNumber of Food Questions=2\nNumber of Other Questions=1\n"
    "Number of Empty Fields=1\nNumber of Frequency Formats=1\nNext Unique ID=10\n"
    "\n[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "\n[Line Format]\nLength=20\nStart Code=0\n"
    "\n[Sex]\nDescription=Sex\nIs Question=true\nStart Column=5\n"
    "\n[Age]\nDescription=Age\nDefinition=Specified\nStart Column=6\nLength=2\n"
    "\n[Other Question1]\nDescription=Clinic\nStart Column=18\nLength=3\n"
    "\n[Frequency Format1]\nDescription=Weekly\nNumber of Codes=1\nTimes0=1\nUnit0=per Week\nFreq Text0=Weekly\n"
    "\n[Food Question1]\nDescription=Milk\nFood Question ID=2\nFrequency Column=8\nFrequency Length=1\n"
    "Size Column=9\n"
    "\n[Food Question2]\nDescription=Tea\nFood Question ID=3\nYes/No Column=10\nFrequency Column=11\n"
    "Frequency Length=2\nSize Column=13\n"
    "\n[Empty Field1]\nDescription=Empty Field1\nStart Column=14\nLength=4\n";

// The main window's tests on the small study, written before each test.
class SmallStudyTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    testsupport::WriteFile(qdd, kSmallStudy);
    testsupport::WriteFile(foods, kSmallFoods);
  }
};

// A dialog's tests on a scratch copy of a dictionary, with strict window services and the Insert/Share
// prompt answered by a script; after each test every expected box and dialog was shown.
class ScratchDialogTest : public ::testing::Test {
protected:
  // study: the dictionary's text.
  explicit ScratchDialogTest(const char* study) : study_(study) {}
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::FailTestsOn(services);
    dictionary = std::make_unique<TestDictionary>(study_);
    CopyIniSections(dictionary->get(), &scratch);
  }
  void TearDown() override { EndStrictTest(services); }
  // The scratch copy against the dictionary.
  std::vector<std::string> Diff() { return DiffSections(dictionary->qdd(), scratch); }
  void Expect(const char* caption, const std::string& text, orvButtons buttons = orvButtons::OK,
              orvAnswer answer = orvAnswer::OK) {
    services.ExpectMessage(caption, text.c_str(), buttons, answer);
  }

  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  ScriptedInsertPrompt prompt;
  opInsertPromptScope promptScope{prompt};
  std::unique_ptr<TestDictionary> dictionary;
  ZdIniFile scratch;

private:
  const char* study_;
};

// Copies the example study (example.qdd and its foods.csv) into the folder; returns the dictionary's path.
inline std::string CopyExampleStudy(const testsupport::TempDir& dir) {
  const std::filesystem::path examples = std::filesystem::path(testsupport::SourceRoot()) / "examples";
  for (const char* name : {"example.qdd", "foods.csv"})
    std::filesystem::copy_file(examples / name, dir.path() / name, std::filesystem::copy_options::overwrite_existing);
  return dir.file("example.qdd");
}

// The help pages opened so far, without their folder ("Season.htm").
inline std::vector<std::string> HelpPages(const orvScriptedWindowServices& services) {
  std::vector<std::string> pages;
  for (const std::string& topic : services.helpTopics)
    pages.push_back(topic.substr(topic.find('|') + 1));
  return pages;
}

// The last help page opened ("" for none); the pages opened are forgotten.
inline std::string TakeHelpPage(orvScriptedWindowServices& services) {
  const std::string page = services.helpTopics.empty() ? "" : HelpPages(services).back();
  services.helpTopics.clear();
  return page;
}

// Each page is one of the help folder's.
inline void ExpectHelpPagesExist(const std::vector<std::string>& pages) {
  for (const std::string& page : pages)
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(testsupport::SourceRoot()) / "help" / page))
        << page;
}

// The items of a combo box, in order.
inline std::vector<std::string> ComboItems(const TComboBox& combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo.Count(); ++i)
    items.push_back(combo.Item(i));
  return items;
}

// Types into a control as a person does, each key through its filter.
inline void Type(QWidget* control, const char* text) { QTest::keyClicks(control, QString::fromLatin1(text)); }
// Selects the edit's whole text first, so that what is typed replaces it.
inline void Retype(TEdit* edit, const char* text) {
  edit->selectAll();
  Type(edit, text);
}

// What ExpectCaptionsWhole looks at besides the visible controls' widths.
struct CaptionChecks {
  bool hiddenToo = false;  // the controls not shown as well
  bool heights = false;    // the heights of buttons and combo boxes too
  bool headings = true;    // the column headings of list views
};

// Every text of a window fits its control: one-line labels their width and wrapped ones their height,
// buttons and combo boxes their width, group titles their box and the column headings of list views their
// column (with room for the sort mark).
inline void ExpectCaptionsWhole(QWidget& form, const CaptionChecks& checks = {}) {
  for (QWidget* control : form.findChildren<QWidget*>()) {
    if (!checks.hiddenToo && !control->isVisibleTo(&form))
      continue;
    const std::string name = control->objectName().toStdString();
    if (auto* label = qobject_cast<QLabel*>(control)) {
      if (label->wordWrap()) {
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
      } else {
        EXPECT_LE(label->sizeHint().width(), label->width()) << name;
      }
    } else if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)) {
      EXPECT_LE(control->sizeHint().width(), control->width()) << name;
      if (checks.heights) {
        EXPECT_LE(control->sizeHint().height(), control->height()) << name;
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      EXPECT_LE(group->minimumSizeHint().width(), group->width()) << name;
    } else if (auto* view = qobject_cast<TListView*>(control); view && checks.headings) {
      for (int c = 0; c < view->ColumnCount(); ++c) {
        const QFontMetrics metrics = view->header()->fontMetrics();
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(view->Column(c)->Caption())) + 16,
                  view->Column(c)->Width())
            << name << " column " << c;
      }
    }
  }
}

// The folder QUENDA_SCREENSHOTS names for pictures of the windows; empty when it names none.
inline std::string ScreenshotFolder() {
  const char* folder = std::getenv("QUENDA_SCREENSHOTS");
  return folder ? folder : "";
}

// Lets pending events run, then saves a picture of the window as <name>.png in the screenshot folder;
// nothing without one.
inline void SaveScreenshot(QWidget& window, const char* name) {
  PumpEvents();
  const std::string folder = ScreenshotFolder();
  if (folder.empty())
    return;
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(window.grab().save(QString::fromStdString((std::filesystem::path(folder) / name).string() + ".png")))
      << name;
}

// Saves a picture of a recorded message as the program shows it: the box the window services build for it.
inline void SaveMessageScreenshot(const orvShownMessage& message, const char* name) {
  std::unique_ptr<QMessageBox> box =
      QtWindowServices::BuildMessageBox(message.text.c_str(), message.caption.c_str(), message.buttons, message.icon,
                                        nullptr);
  box->show();
  SaveScreenshot(*box, name);
  box->hide();
}

// Shows the form (then whatever shown does to it), checks its captions, saves its picture and hides it.
inline void LookAt(TForm& form, const char* name, const std::function<void()>& shown = {},
                   const CaptionChecks& checks = {}) {
  form.show();
  if (shown)
    shown();
  PumpEvents();
  SCOPED_TRACE(name);
  ExpectCaptionsWhole(form, checks);
  SaveScreenshot(form, name);
  form.hide();
}

}  // namespace editorwindow
