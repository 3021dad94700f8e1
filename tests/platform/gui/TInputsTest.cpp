// Fields and choices as the windows use them: an edit's key filter, length limit, selected text and mouse
// press; radio buttons and groups; the spin field, the up-down arrows, the date picker and the timer.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "GuiTestApp.h"
#include "TControls.h"
#include "TForm.h"
#include "TPickers.h"
#include "ZdConvert.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

// The float filter of the wizards: digits and backspace; one '.' unless the text holds one already and
// the selection (which the key replaces) does not.
void ValidFloat(TEdit& edit, char& key) {
  // Digits and backspace always pass.
  if (ZdIsDigit(key) || key == '\b') return;
  if (key == '.') {
    // Worked trace: with text "1.2" and nothing selected, hasPoint is true and selectionHasPoint
    // is false, so a second '.' is dropped.
    const bool hasPoint = edit.Text().find('.') != std::string::npos;
    const bool selectionHasPoint = edit.SelText().find('.') != std::string::npos;
    // With "1.5" and the "." selected, the typed point replaces the only point, so it passes.
    if (!hasPoint || selectionHasPoint) return;
  }
  // A key set to 0 is dropped by the edit.
  key = 0;
}

// The missing-or-error code filter: letters and some punctuation pass; another key beeps, shows a box
// and is dropped.
void ValidChar(char& key) {
  static const std::string allowed = "!@#$%^&*+_=-?><,. ";
  // Letters, backspace and the listed punctuation marks, including blank, pass.
  if (std::isalpha(static_cast<unsigned char>(key)) || allowed.find(key) != std::string::npos || key == '\b') return;
  // Both the beep and the box go through the installed window services, which the test replaces in
  // order to count them.
  Beep();
  std::string text(1, key);
  text += " is not a valid code for missing or error.\nLetters, punctuation marks, and blank are valid.";
  // The message starts with the refused character, so a refused '1' gives "1 is not a valid
  // code…".
  orvGetWindowServices().MessageBox(text.c_str(), "Error", orvButtons::OK);
  key = 0;
}

struct EditForm {
  // Shows the form and focuses the edit, so simulated keys reach it, and counts each OnChange
  // call.
  EditForm() {
    form.Show();
    PumpEvents();
    edit->setFocus();
    edit->OnChange = [this] { ++changes; };
  }
  TForm form{nullptr, "frmEdit", "Edit", 300, 80};
  TEdit* edit = new TEdit("ebColumn", &form, QRect(10, 10, 200, 24));
  int changes = 0;
};

TEST(TEditTest, TypedKeysPassTheKeyFilterButPastedTextDoesNot) {
  orvScriptedWindowServices services;
  // The scope installs the scripted services for the rest of the test, so Beep and MessageBox are
  // recorded instead of shown.
  orvWindowServicesScope scope(services);
  struct Case {
    const char* name;
    std::function<void(TEdit&, char&)> filter;
    const char* before;
    const char* typed;  // '\b' for backspace
    const char* after;
    int boxes;
  };
  // Trace for "one point": '1' passes, '.' passes because there is no point yet, '2' passes, the
  // second '.' is dropped because "1.2" already holds one, and '5' gives "1.25".
  const Case cases[] = {
      {"whole numbers", [](TEdit&, char& key) { ValidIntKey(key); }, "", "1a2-3", "123", 0},
      {"backspace passes", [](TEdit&, char& key) { ValidIntKey(key); }, "45", "\b\b7", "7", 0},
      {"one point", [](TEdit& e, char& key) { ValidFloat(e, key); }, "", "1.2.5", "1.25", 0},
      {"a key turned into another", [](TEdit&, char& key) { key = static_cast<char>(std::toupper(key)); }, "",
       "abc", "ABC", 0},
      {"a refused code beeps and says why", [](TEdit&, char& key) { ValidChar(key); }, "", "a1b", "ab", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditForm f;
    f.edit->SetText(c.before);
    // Puts the cursor after the starting text, so typed keys append and backspaces delete from the
    // end. For example, "45" with two backspaces and '7' gives "7".
    f.edit->setCursorPosition(static_cast<int>(std::string(c.before).size()));
    // The filter is captured by reference, which holds because c and f both live for the whole
    // iteration.
    f.edit->OnKeyPress = [&](char& key) { c.filter(*f.edit, key); };
    // The message and beep counts are reset for each case, so each case's expectations cover only
    // its own keys.
    services.messages.clear();
    services.beeps = 0;
    for (const char* k = c.typed; *k; ++k) {
      if (*k == '\b')
        QTest::keyClick(f.edit, Qt::Key_Backspace);
      else
        QTest::keyClicks(f.edit, QString(QChar(*k)));
    }
    EXPECT_EQ(f.edit->Text(), c.after);
    EXPECT_EQ(static_cast<int>(services.messages.size()), c.boxes);
    EXPECT_EQ(services.beeps, c.boxes);
  }
  // Only the last case's message remains because of the per-case clear; that case is the code
  // filter, which refused '1'.
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "1 is not a valid code for missing or error.\nLetters, punctuation marks, and blank are valid.");

  // A point typed over a selection that holds the only point is kept.
  EditForm f;
  f.edit->OnKeyPress = [&](char& key) { ValidFloat(*f.edit, key); };
  f.edit->SetText("1.5");
  // Selects the single character at index 1, which is the ".".
  f.edit->setSelection(1, 1);
  EXPECT_EQ(f.edit->SelText(), ".");
  QTest::keyClicks(f.edit, ".");
  EXPECT_EQ(f.edit->Text(), "1.5");

  // Pasted text does not pass the filter.
  f.edit->SetText("");
  QGuiApplication::clipboard()->setText(QStringLiteral("x9y"));
  // Ctrl+V inserts "x9y" unfiltered, because the paste does not pass through OnKeyPress.
  QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.edit->Text(), "x9y");
}

TEST(TEditTest, MaxLengthLimitsTypingAndPastingButNeverTheProgramsText) {
  EditForm f;
  f.edit->SetMaxLength(4);
  // Only the first four typed characters fit.
  QTest::keyClicks(f.edit, "123456");
  EXPECT_EQ(f.edit->Text(), "1234");
  f.edit->SetText("");
  QGuiApplication::clipboard()->setText(QStringLiteral("abcdef"));
  QTest::keyClicks(f.edit, "1");
  // After typing "1", three characters of room remain, so "abcdef" is cut to "abc".
  QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.edit->Text(), "1abc") << "a paste is cut to the room left";
  // Replacing the selected "ab" in "1abc" frees two characters, so the paste is cut to "ab" and
  // the text reads "1abc" again.
  f.edit->setSelection(1, 2);  // "ab" replaced by the paste
  QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.edit->Text(), "1abc");
  // SetText ignores the length limit.
  f.edit->SetText("a caption far longer than four");
  EXPECT_EQ(f.edit->Text(), "a caption far longer than four") << "set by the program";
  // Moves the cursor to the end without selecting anything.
  f.edit->end(false);
  QTest::keyClicks(f.edit, "x");
  EXPECT_EQ(f.edit->Text(), "a caption far longer than four") << "no room to type";
  // Backspace still works even though the text is over the limit.
  QTest::keyClick(f.edit, Qt::Key_Backspace);
  EXPECT_EQ(f.edit->Text(), "a caption far longer than fou") << "deleting is always possible";
  // A maximum length of 0 removes the limit.
  f.edit->SetMaxLength(0);
  QTest::keyClicks(f.edit, "r!");
  EXPECT_EQ(f.edit->Text(), "a caption far longer than four!");
}

TEST(TEditTest, SelTextAndMouseDown) {
  EditForm f;
  f.edit->SetText("12345");
  // setSelection(1, 3) starts at index 1 and spans three characters, which is "234".
  f.edit->setSelection(1, 3);
  EXPECT_EQ(f.edit->SelText(), "234");
  const int before = f.changes;
  // Replacing the selection fires OnChange exactly once.
  f.edit->SetSelText("x");
  EXPECT_EQ(f.edit->Text(), "1x5");
  EXPECT_EQ(f.changes, before + 1);
  std::vector<std::string> presses;
  // The test expects the button to arrive as 0 for left and 1 for right, with x and y given in the
  // edit's own coordinates.
  f.edit->OnMouseDown = [&](TMouseButton button, int x, int y) {
    presses.push_back(std::to_string(static_cast<int>(button)) + "@" + std::to_string(x) + "," + std::to_string(y));
  };
  QTest::mouseClick(f.edit, Qt::LeftButton, {}, QPoint(5, 7));
  QTest::mouseClick(f.edit, Qt::RightButton, {}, QPoint(9, 3));
  EXPECT_EQ(presses, (std::vector<std::string>{"0@5,7", "1@9,3"}));
}

TEST(TRadioTest, ButtonsExcludeEachOtherAndOnClickRunsWhenOneBecomesChecked) {
  TForm form(nullptr, "frmRadio", "Radio", 300, 120);
  auto* set = new TRadioButton("rbListSetSize", &form, QRect(10, 10, 150, 20), "Set size");
  auto* ask = new TRadioButton("rbListAskSize", &form, QRect(10, 40, 150, 20), "Ask size");
  std::vector<std::string> clicks;
  set->OnClick = [&] { clicks.push_back("set"); };
  ask->OnClick = [&] { clicks.push_back("ask"); };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> clicks;
    bool setChecked, askChecked;
  };
  const Step steps[] = {
      {"checked in code", [&] { set->SetChecked(true); }, {"set"}, true, false},
      {"checked again: nothing", [&] { set->SetChecked(true); }, {}, true, false},
      {"the other checked: only its own click", [&] { ask->SetChecked(true); }, {"ask"}, false, true},
      {"unchecked in code: nothing", [&] { ask->SetChecked(false); }, {}, false, false},
      {"the person's click", [&] { QTest::mouseClick(set, Qt::LeftButton, {}, QPoint(8, 10)); }, {"set"}, true, false},
  };
  // The form is shown before the steps because the last step is a real mouse click.
  form.Show();
  PumpEvents();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    clicks.clear();
    step.act();
    EXPECT_EQ(clicks, step.clicks);
    EXPECT_EQ(set->Checked(), step.setChecked);
    EXPECT_EQ(ask->Checked(), step.askChecked);
  }
}

TEST(TRadioTest, TheCaptionCanBeSetAfterwards) {
  TForm form(nullptr, "frmRadio", "Radio", 300, 60);
  auto* button = new TRadioButton("rbAddToEnd", &form, QRect(10, 10, 280, 20), "");
  // Each caption, including one holding non-ASCII bytes and one holding '&', reads back unchanged.
  for (const char* caption : {"Add columns to end of record (after column 57)", "Cr\xc3\xa8me", "&Insert at column:"}) {
    button->SetCaption(caption);
    EXPECT_EQ(button->Caption(), caption);
  }
  EXPECT_FALSE(button->Checked());
}

TEST(TRadioTest, AGroupsItemIndexSetInCodeRunsItsOnClick) {
  TForm form(nullptr, "frmGroup", "Group", 300, 160);
  auto* group = new TRadioGroup("rgSelectFoods", &form, QRect(10, 10, 200, 120), "Select foods");
  group->SetItems({"From the database", "From a list", "None"});
  int clicks = 0;
  group->OnClick = [&] { ++clicks; };
  struct Step {
    const char* name;
    int set;
    int index;
    int clicks;
  };
  // Trace: 9 is past the last of three items, so it becomes index 2 and fires one click; -1
  // unchecks every button and fires nothing.
  const Step steps[] = {
      {"an item", 1, 1, 1},
      {"the same: nothing", 1, 1, 0},
      {"another", 0, 0, 1},
      {"none: nothing, none checked", -1, -1, 0},
      {"past the last: the last", 9, 2, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    clicks = 0;
    group->SetItemIndex(step.set);
    EXPECT_EQ(group->ItemIndex(), step.index);
    EXPECT_EQ(clicks, step.clicks);
    // Checks every button, so exactly the button at the expected index is checked, or none when
    // the index is -1.
    for (int i = 0; i < group->Count(); ++i) EXPECT_EQ(group->Button(i)->isChecked(), i == step.index) << i;
  }
  form.Show();
  PumpEvents();
  clicks = 0;
  QTest::mouseClick(group->Button(0), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(group->Item(1), "From a list");
}

TEST(TPickersTest, SpinFieldClampsItsValueIntoItsLimits) {
  TForm form(nullptr, "frmSpin", "Spin", 200, 60);
  auto* spin = new TCSpinEdit("spinTypeDefault", &form, QRect(10, 10, 80, 24));
  spin->SetMinValue(1);
  spin->SetMaxValue(4);
  // Each pair is the value set and the value read back within 1..4. For example, 0 reads 1 and 9
  // reads 4.
  const std::pair<int, int> cases[] = {{3, 3}, {0, 1}, {9, 4}, {1, 1}};
  for (const auto& [set, read] : cases) {
    spin->SetValue(set);
    EXPECT_EQ(spin->Value(), read) << set;
  }
  spin->SetValue(4);
  // Lowering the maximum below the current value pulls the value down to the new maximum.
  spin->SetMaxValue(2);
  EXPECT_EQ(spin->Value(), 2) << "a new maximum below the value";
  spin->SetEnabled(false);
  EXPECT_FALSE(spin->Enabled());
}

TEST(TPickersTest, UpDownArrowsStepTheReadOnlyEditWithinTheirLimits) {
  TForm form(nullptr, "frmPages", "Pages", 200, 60);
  auto* pages = new TEdit("edtNumPages", &form, QRect(10, 10, 40, 24));
  pages->SetReadOnly(true);
  auto* arrows = new TUpDown("UpDown1", &form, QRect(0, 0, 16, 24));
  // Once associated, the edit shows the starting position "0", and the arrows sit directly to the
  // right of the edit.
  arrows->SetAssociate(pages);
  arrows->SetMin(0);
  arrows->SetMax(2);
  int changes = 0;
  pages->OnChange = [&] { ++changes; };
  EXPECT_EQ(pages->Text(), "0");
  EXPECT_EQ(arrows->x(), pages->x() + pages->width());
  form.Show();
  PumpEvents();
  const struct {
    bool up;
    const char* text;
    int changes;
  } clicks[] = {{true, "1", 1}, {true, "2", 2}, {true, "2", 2}, {false, "1", 3}, {false, "0", 4}, {false, "0", 4}};
  for (const auto& click : clicks) {
    QTest::mouseClick(click.up ? arrows->UpButton() : arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(pages->Text(), click.text);
    EXPECT_EQ(changes, click.changes);
  }
  // A position beyond the maximum is clamped to 2, and the edit's text follows.
  arrows->SetPosition(7);
  EXPECT_EQ(arrows->Position(), 2);
  EXPECT_EQ(pages->Text(), "2");
}

TEST(TPickersTest, DatePickerReadsAndSetsADate) {
  TForm form(nullptr, "frmDate", "Date", 200, 60);
  auto* picker = new TDateTimePicker("dtpDefault", &form, QRect(10, 10, 120, 24));
  EXPECT_EQ(picker->date(), QDate::currentDate()) << "today until set";
  EXPECT_TRUE(picker->SetDate(2005, 7, 15));
  EXPECT_EQ(picker->Year(), 2005);
  EXPECT_EQ(picker->Month(), 7);
  EXPECT_EQ(picker->Day(), 15);
  // 30 February is refused: SetDate returns false and the earlier day is kept.
  EXPECT_FALSE(picker->SetDate(2005, 2, 30));
  EXPECT_EQ(picker->Day(), 15);
}

TEST(TTimerTest, TicksOnlyWhileEventsRunAndNoneAfterItIsDisabled) {
  QObject owner;
  TTimer timer(&owner);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(5);
  // Sleeping without running the event loop yields no ticks, because ticks are delivered through
  // processed events.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks, 0) << "no events handled, no tick";
  QElapsedTimer clock;
  clock.start();
  while (ticks < 3 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(ticks, 3);
  timer.SetEnabled(false);
  const int stopped = ticks;
  // Waits long enough for several intervals and then pumps events, proving no tick arrives once
  // the timer is disabled.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PumpEvents();
  EXPECT_EQ(ticks, stopped);
  // A tick may disable the timer from its own handler.
  timer.OnTimer = [&] {
    ++ticks;
    // Disabling from inside the handler ends the wait loop below and allows exactly one extra
    // tick.
    timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  clock.restart();
  while (timer.Enabled() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PumpEvents();
  EXPECT_EQ(ticks, stopped + 1);
}

}  // namespace
