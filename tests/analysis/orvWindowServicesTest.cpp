/*
 * Tests the window-services layer: the global services object and the scope that swaps it, the
 * headless services that answer boxes without a person, and the scripted double. The double plays
 * queued answers, picked paths and results, records each call, and in strict mode checks boxes
 * against expectations. It also checks that detached programs start without a shell and receive
 * their arguments unchanged. orvCheckSaveTarget, given a snapshot taken when the file was read,
 * decides whether a save may replace a file that may have changed on disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "orvWindowServices.h"
#include "ZdFileSnapshot.h"

namespace {

// Waits up to half a minute (a busy machine may be slow to start it) for a detached program to leave its
// file behind.
bool AppearsSoon(const std::string& path) {
  // 3000 rounds of 10 ms make the 30 second limit.
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(orvWindowServicesTest, TheDefaultIsHeadlessAndAScopeInstallsAndRestores) {
  orvWindowServices& standard = orvGetWindowServices();
  EXPECT_NE(nullptr, dynamic_cast<orvHeadlessWindowServices*>(&standard));
  orvScriptedWindowServices scripted;
  {
    // Scopes nest: each installs its object, and on exit puts back whatever was installed before
    // it.
    orvWindowServicesScope scope(scripted);
    EXPECT_EQ(&scripted, &orvGetWindowServices());
    orvScriptedWindowServices inner;
    {
      orvWindowServicesScope nested(inner);
      EXPECT_EQ(&inner, &orvGetWindowServices());
    }
    EXPECT_EQ(&scripted, &orvGetWindowServices());
  }
  EXPECT_EQ(&standard, &orvGetWindowServices());
}

TEST(orvWindowServicesTest, BoxesWithoutAPersonAnswerTheirFirstButton) {
  const struct {
    orvButtons buttons;
    orvAnswer answer;
  } cases[] = {
      {orvButtons::OK, orvAnswer::OK},       {orvButtons::OKCancel, orvAnswer::OK},
      {orvButtons::YesNo, orvAnswer::Yes},   {orvButtons::YesNoCancel, orvAnswer::Yes},
      {orvButtons::RetryCancel, orvAnswer::Retry}, {orvButtons::AbortRetryIgnore, orvAnswer::Abort},
  };
  orvHeadlessWindowServices headless;
  headless.SetEcho(false);
  for (const auto& c : cases) {
    // Each button set gets its first button as the answer, and every box is recorded with its
    // text, caption, buttons and icon.
    EXPECT_EQ(c.answer, headless.MessageBox("Overwrite?", "Confirm", c.buttons, orvIcon::Question));
  }
  ASSERT_EQ(6u, headless.GetMessages().size());
  EXPECT_EQ("Overwrite?", headless.GetMessages()[5].text);
  EXPECT_EQ("Confirm", headless.GetMessages()[5].caption);
  EXPECT_EQ(orvButtons::AbortRetryIgnore, headless.GetMessages()[5].buttons);
  EXPECT_EQ(orvIcon::Question, headless.GetMessages()[5].icon);

  std::string path = "unchanged";
  // Without a person, the file and folder pickers cancel and leave the path as it was.
  EXPECT_FALSE(headless.PickOpenFile(orvFileDialog{}, path));
  EXPECT_FALSE(headless.PickFolder("Output folder", "/", path));
  EXPECT_EQ("unchanged", path);
  headless.SetClipboardText("intro");
  EXPECT_EQ("intro", headless.GetClipboardText());
}

TEST(orvWindowServicesTest, ScriptedServicesPlayTheirQueuesAndRecordEveryCall) {
  orvScriptedWindowServices s;
  // Queues are consumed from the front. Once the answers run out, a box gets its first button, as
  // the YesNo box here and the OKCancel box in the non-strict test show.
  s.answers = {orvAnswer::No, orvAnswer::Cancel};
  // The empty string makes the second picker cancel; a cancelled picker keeps the previous path.
  s.pickedPaths = {"/data/a.qdd", "", "/out"};
  // Results go to StartProgram, OpenDocument and SendMail in call order: false to the start, true
  // to the open. SendMail returns true once the queue is empty.
  s.results = {false, true};

  EXPECT_EQ(orvAnswer::No, s.MessageBox("Save changes?", "Quenda", orvButtons::YesNoCancel));
  EXPECT_EQ(orvAnswer::Cancel, s.MessageBox("Really?", "Quenda", orvButtons::OKCancel));
  EXPECT_EQ(orvAnswer::Yes, s.MessageBox("Again?", "Quenda", orvButtons::YesNo));  // queue empty: default

  orvFileDialog dialog;
  dialog.title = "Open Data Dictionary";
  dialog.filters = {"Data Dictionary|*.qdd"};
  std::string path;
  EXPECT_TRUE(s.PickOpenFile(dialog, path));
  EXPECT_EQ("/data/a.qdd", path);
  EXPECT_FALSE(s.PickSaveFile(dialog, path));  // an empty picked path cancels
  EXPECT_EQ("/data/a.qdd", path);
  EXPECT_TRUE(s.PickFolder("Output folder", "/", path));
  EXPECT_EQ("/out", path);
  EXPECT_FALSE(s.PickFolder("Output folder", "/", path));  // nothing left: cancelled

  EXPECT_FALSE(s.StartProgram("edit", {"a b.txt"}));
  EXPECT_TRUE(s.OpenDocument("/data/a b.txt"));
  // The mail is recorded as a mailto URL with address, subject and body percent-encoded (@ as %40,
  // blank as %20, newline as %0A, & as %26).
  EXPECT_TRUE(s.SendMail("help@corvane.example", "Error report", "line 1\nline 2 & more"));

  ASSERT_EQ(3u, s.messages.size());
  EXPECT_EQ("Save changes?", s.messages[0].text);
  EXPECT_EQ(orvButtons::YesNoCancel, s.messages[0].buttons);
  // Cancelled dialogs are recorded too: two file dialogs, and both folder titles.
  ASSERT_EQ(2u, s.fileDialogs.size());
  EXPECT_EQ("Open Data Dictionary", s.fileDialogs[0].title);
  EXPECT_EQ((std::vector<std::string>{"Output folder", "Output folder"}), s.folderDialogs);
  ASSERT_EQ(1u, s.started.size());
  EXPECT_EQ("edit", s.started[0].program);
  EXPECT_EQ(std::vector<std::string>{"a b.txt"}, s.started[0].arguments);
  EXPECT_EQ(std::vector<std::string>{"/data/a b.txt"}, s.openedDocuments);
  EXPECT_EQ(std::vector<std::string>{"mailto:help%40corvane.example?subject=Error%20report&body=line%201%0Aline%202%20%26%20more"},
            s.mails);
}

// Exactly one entry in the folder proves that none of the embedded commands ran and the name was
// not split.
TEST(orvSpawnDetachedTest, ArgumentsReachTheProgramExactlyWithoutAShell) {
  testsupport::TempDir dir;
  // Quotes, $(), backquotes, blanks and a semicolon: a shell would run or split them.
  const std::string hostile = dir.file("a \"b\" $(touch injected) `touch tick`; touch semi 'c'.txt");
  ASSERT_TRUE(orvSpawnDetached("touch", {hostile}));
  EXPECT_TRUE(AppearsSoon(hostile));
  // The extra pause gives any stray command time to finish before the folder is counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));

  // A program given with its folder is used as it is.
  const std::string second = dir.file("second");
  ASSERT_TRUE(orvSpawnDetached("/usr/bin/env", {"touch", second}));
  EXPECT_TRUE(AppearsSoon(second));
}

TEST(orvSpawnDetachedTest, ProgramsThatCannotStartReportFalse) {
  testsupport::TempDir dir;
  const std::string plain = dir.file("not-executable");
  testsupport::WriteFile(plain, "#!/bin/sh\n");
  // Mode 0644 drops every execute bit, so the script cannot be started despite its #! line.
  chmod(plain.c_str(), 0644);
  // A missing program, a non-executable file, a folder, an empty name and a null program all give
  // false instead of raising.
  for (const std::string& program : {std::string("no-such-program-quenda"), plain, dir.path().string(),
                                     std::string("")}) {
    EXPECT_FALSE(orvSpawnDetached(program.c_str(), {"x"})) << program;
  }
  EXPECT_FALSE(orvSpawnDetached(nullptr, {}));
  orvHeadlessWindowServices headless;
  EXPECT_FALSE(headless.StartProgram("no-such-program-quenda", {}));
}

TEST(orvWindowServicesTest, AStrictDoubleAnswersTheExpectedBoxesAndReportsTheOthers) {
  struct Case {
    const char* name;
    std::vector<orvShownMessage> shown;  // in order
    std::vector<orvAnswer> answers;      // what each got
    std::vector<std::string> failures;   // while showing, then at the end
  };
  const orvShownMessage confirm{"Save changes?", "Confirm", orvButtons::YesNoCancel, orvIcon::None};
  const orvShownMessage notice{"Saved.", "Notice", orvButtons::OK, orvIcon::None};
  const orvShownMessage other{"Something else", "Error", orvButtons::OK, orvIcon::None};
  const std::string unexpectedOther = "unexpected box: \"Error\": \"Something else\" [OK]";
  // Boxes are matched against expectations in order. A box that does not match gets its first
  // button and an "unexpected box" failure, with the pending expectation appended when there is
  // one. Expectations never shown are reported by VerifyExpectedShown.
  const Case cases[] = {
      {"both, in order", {confirm, notice}, {orvAnswer::No, orvAnswer::OK}, {}},
      {"one never shown", {confirm}, {orvAnswer::No}, {"expected box not shown: \"Notice\": \"Saved.\" [OK]"}},
      {"one more than expected", {confirm, notice, other}, {orvAnswer::No, orvAnswer::OK, orvAnswer::OK},
       {unexpectedOther}},
      {"another in their place", {other, confirm, notice}, {orvAnswer::OK, orvAnswer::No, orvAnswer::OK},
       {unexpectedOther + "; expected: \"Confirm\": \"Save changes?\" [Yes, No, Cancel]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvScriptedWindowServices services;
    std::vector<std::string> told;
    // Each failure reaches onFailure as it happens and is also kept in failures, in the same
    // order.
    services.onFailure = [&](const std::string& failure) { told.push_back(failure); };
    EXPECT_FALSE(services.IsStrict());
    services.ExpectMessage("Confirm", "Save changes?", orvButtons::YesNoCancel, orvAnswer::No);
    services.ExpectMessage("Notice", "Saved.", orvButtons::OK, orvAnswer::OK);
    // Adding the first expectation is what switches the double to strict mode.
    EXPECT_TRUE(services.IsStrict());
    std::vector<orvAnswer> answers;
    for (const orvShownMessage& box : c.shown)
      answers.push_back(services.MessageBox(box.text.c_str(), box.caption.c_str(), box.buttons));
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(services.VerifyExpectedShown(), c.failures.empty());
    EXPECT_EQ(told, c.failures);
    EXPECT_EQ(services.failures, c.failures);
    EXPECT_EQ(services.messages.size(), c.shown.size()) << "every box is recorded";
  }
}

TEST(orvWindowServicesTest, ANonStrictDoubleTakesEveryBoxAndCountsBeeps) {
  orvScriptedWindowServices services;
  services.answers = {orvAnswer::No};
  // With no expectations, boxes take the answer queue, then their first button, and no failure is
  // recorded.
  EXPECT_EQ(services.MessageBox("Anything?", "Confirm", orvButtons::YesNo), orvAnswer::No);
  EXPECT_EQ(services.MessageBox("More", "Notice", orvButtons::OKCancel), orvAnswer::OK);
  EXPECT_TRUE(services.VerifyExpectedShown());
  EXPECT_TRUE(services.failures.empty());
  services.Beep();
  services.Beep();
  EXPECT_EQ(services.beeps, 2);
  orvHeadlessWindowServices headless;
  headless.Beep();  // nothing to hear and nothing to fail
}

}  // namespace

namespace {

// Scripted services that change the file on disk while the first boxes are shown, as another session's
// save might while the person reads the question.
class ChangingWhileAsked : public orvScriptedWindowServices {
public:
  // Before each box, while changes remain, the next one is written to the file and removed from
  // the queue; the box then behaves as in the base class.
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override {
    if (!changes.empty()) {
      testsupport::WriteFile(path, changes.front());
      changes.erase(changes.begin());
    }
    return orvScriptedWindowServices::ShowMessageBox(text, caption, buttons, icon);
  }
  std::string path;
  std::vector<std::string> changes;
};

TEST(orvCheckSaveTargetTest, ReplacesAnUntouchedFileAsksAboutAChangedOneAndSendsAReadOnlyOneToSaveAs) {
  const std::string original = "[Questionnaire]\nMin Food Freqs=10\n";
  const std::string other = "[Questionnaire]\nMin Food Freqs=3\n";
  const std::string mine = "[Questionnaire]\nMin Food Freqs=5\n";
  const struct {
    const char* name;
    bool changeOnDisk;
    bool readOnly;
    std::vector<std::string> changedWhileAsked;
    std::vector<orvAnswer> answers;
    orvSaveTarget expected;
    size_t boxes;
  } cases[] = {
      {"untouched", false, false, {}, {}, orvSaveTarget::Replace, 0},
      {"changed, replace", true, false, {}, {orvAnswer::Yes}, orvSaveTarget::Replace, 1},
      {"changed, save elsewhere", true, false, {}, {orvAnswer::No}, orvSaveTarget::SaveAs, 1},
      {"changed, cancel", true, false, {}, {orvAnswer::Cancel}, orvSaveTarget::Cancel, 1},
      // Yes replaces the version the person was told of: one changed again meanwhile is asked about again.
      {"changed again while asked, then cancel", true, false, {original}, {orvAnswer::Yes, orvAnswer::Cancel},
       orvSaveTarget::Cancel, 2},
      {"changed again while asked, then replace", true, false, {original}, {orvAnswer::Yes, orvAnswer::Yes},
       orvSaveTarget::Replace, 2},
      {"read-only", false, true, {}, {}, orvSaveTarget::SaveAs, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir.file("study.qdd");
    testsupport::WriteFile(path, original);
    // The snapshot holds the original as the session read it, before any change on disk.
    const ZdFileSnapshot read = ZdFileSnapshot::Take(path.c_str());
    if (c.changeOnDisk) testsupport::WriteFile(path, other);
    if (c.readOnly) ::chmod(path.c_str(), 0444);
    ChangingWhileAsked services;
    services.path = path;
    services.changes = c.changedWhileAsked;
    services.answers.assign(c.answers.begin(), c.answers.end());
    // What the file should hold when nothing replaces it: the last write made while asking, else
    // the change made before saving, else the original.
    const std::string lastOnDisk =
        !c.changedWhileAsked.empty() ? c.changedWhileAsked.back() : c.changeOnDisk ? other : original;
    int replaced = 0;
    // The replace callback must run exactly once, and only when the result is Replace.
    EXPECT_EQ(c.expected, orvCheckSaveTarget(services, path.c_str(), read, [&] {
                ++replaced;
                testsupport::WriteFile(path, mine);
              }));
    EXPECT_EQ(c.expected == orvSaveTarget::Replace ? 1 : 0, replaced);
    EXPECT_EQ(c.expected == orvSaveTarget::Replace ? mine : lastOnDisk, testsupport::ReadFile(path));
    // Worked case "changed again while asked, then cancel": the first box writes the original
    // back, Yes then refers to a version that is no longer on disk, so a second box asks. Cancel
    // leaves the original, with two boxes recorded.
    ASSERT_EQ(c.boxes, services.messages.size());
    for (const orvShownMessage& box : services.messages) {
      EXPECT_EQ("Save", box.caption);
      EXPECT_NE(std::string::npos, box.text.find(path));
      if (c.changeOnDisk) {
        // When the file changed on disk, every box has Cancel as its default button.
        EXPECT_EQ(orvAnswer::Cancel, box.defaultButton);
      }
    }
    // Nothing is left beside the file.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
    ::chmod(path.c_str(), 0644);
  }
}

}  // namespace
