// The Insert/Share/Cancel prompt window, driven as a person would: what it shows, what each way of
// closing it answers, and a claim that asks through it.
#include "opInsertMessage.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../platform/gui/GuiTestApp.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "orvWindowServices.h"

namespace {

// Sends only a key press, with no release, straight to the widget through the application's event
// dispatch, so the form handles the key before this call returns.
void SendKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

class InsertMessageTest : public ::testing::Test {
protected:
  // A hook queued with QueueModalHook stays queued until some modal showing takes it; clearing
  // here keeps one a failed test left behind from driving a window in the next test.
  void TearDown() override { TForm::ClearModalHooks(); }

  // One form, with no owner, is shown again and again within a test, so anything a showing leaves
  // behind is visible to the next one.
  TformInsertMessage form{nullptr};
};

TEST_F(InsertMessageTest, ShowsItsTextsAndTheShareLineForOneOrSeveralVariables) {
  EXPECT_EQ("WARNING:  Column is being used, do you need to insert space?", form.Caption());
  EXPECT_EQ("Are you inserting space for a new response on the questionnaire?", form.Label1->Caption());
  EXPECT_EQ("Insert  -  insert space at this position and shift locations of questions that appear beyond this point.",
            form.Label3->Caption());
  EXPECT_EQ("Insert", form.pbInsert->Caption());
  EXPECT_EQ("Share", form.pbShare->Caption());
  EXPECT_EQ("Cancel", form.pbCancel->Caption());
  EXPECT_TRUE(form.richMessage->isReadOnly());

  form.SetMessage(1, "Column 11 is being used by another variable.\n\nIt is being used as:\n\n   Skip Column  (Beans)\n");
  EXPECT_EQ("Share -  this column is being used by the new variable and the existing variable.\n",
            form.labShare->Caption());
  EXPECT_EQ("   Skip Column  (Beans)", form.richMessage->Lines().Line(4));
  form.SetMessage(2, "Column 11 is being used by other variables.\n");
  EXPECT_EQ("Share -  this column is being used by the new variable and the existing variables.\n",
            form.labShare->Caption());
  EXPECT_EQ("Column 11 is being used by other variables.", form.richMessage->Lines().Line(0));
  // Nothing is cut: the one-line texts fit their controls, the wrapped ones their height.
  for (QWidget* control : std::initializer_list<QWidget*>{form.Label1, form.pbInsert, form.pbShare, form.pbCancel})
    EXPECT_LE(control->sizeHint().width(), control->width()) << control->objectName().toStdString();
  // Wrapped labels are judged by the height their text needs at their present width, not by their
  // width alone.
  for (TLabel* label : {form.Label3, form.labShare})
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->objectName().toStdString();
}

TEST_F(InsertMessageTest, EveryWayOfClosingItAnswers) {
  struct Case {
    const char* label;
    std::function<void(TformInsertMessage&)> act;
    opInsertChoice choice;
    bool insert;
  } const cases[] = {
      {"Insert", [](TformInsertMessage& f) { f.pbInsert->Click(); }, opInsertChoice::Insert, true},
      {"Share", [](TformInsertMessage& f) { f.pbShare->Click(); }, opInsertChoice::Share, false},
      {"Insert again", [](TformInsertMessage& f) { f.pbInsert->Click(); }, opInsertChoice::Insert, true},
      // Showing clears what the last showing left: the close box after an Insert is no Insert.
      {"the close box", [](TformInsertMessage& f) { f.close(); }, opInsertChoice::Cancel, false},
      {"Cancel", [](TformInsertMessage& f) { f.pbCancel->Click(); }, opInsertChoice::Cancel, false},
      {"Escape", [](TformInsertMessage& f) { SendKey(&f, Qt::Key_Escape); }, opInsertChoice::Cancel, false},
      {"Return: Cancel is the default button", [](TformInsertMessage& f) { SendKey(&f, Qt::Key_Return); },
       opInsertChoice::Cancel, false},
  };
  // The cases run in table order on the same form, so the close-box case runs right after an
  // Insert and proves that showing the form resets IsInsert.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool open = false;
    bool clearedOnShow = false;
    // The hook runs while AskInsertOrShare has the form up modally; it records the form's state
    // before the case's action closes it.
    TForm::QueueModalHook([&](TForm& shown) {
      open = &shown == &form && form.isVisible() && form.IsModal();
      clearedOnShow = !form.IsInsert();
      c.act(form);
    });
    // AskInsertOrShare returns only after the hook's action has closed the form, and gives back
    // the choice that closing made.
    EXPECT_EQ(c.choice, form.AskInsertOrShare(1, "Column 11 is being used by another variable.\n"));
    EXPECT_TRUE(open);
    EXPECT_TRUE(clearedOnShow);
    EXPECT_EQ(c.insert, form.IsInsert());
    EXPECT_FALSE(form.isVisible());
  }
  // Each showing takes exactly one hook, so none may be left over after the cases.
  EXPECT_EQ(0u, TForm::PendingModalHooks());
}

TEST_F(InsertMessageTest, AClaimAsksThroughIt) {
  testsupport::TempDir dir;
  const std::string path = dir.file("test.qdd");
  testsupport::WriteFile(path, "[Questionnaire]\nNumber of Food Questions=1\n[Line Format]\nLength=20\n"
                               "[Food Question1]\nDescription=Beans\nYes/No Column=11\n");
  ZdIniFile qdd(path.c_str(), true, false, 0x301);
  orvScriptedWindowServices services;
  orvWindowServicesScope servicesScope(services);
  // With these scopes in place, the column check's question appears in this form rather than as a
  // message box, as the hook reading the form's controls and the empty message list show.
  opInsertPromptScope promptScope(form);
  TVerify map;
  map.LoadFromFile(&qdd);

  std::string shown;
  std::string share;
  // Records the message and the Share line as the check built them, then answers Share.
  TForm::QueueModalHook([&](TForm&) {
    shown = form.richMessage->Lines().Text();
    share = form.labShare->Caption();
    form.pbShare->Click();
  });
  char code = 0;
  // Column 11 already holds the Beans question's Yes/No column, so asking for it as a skip column
  // for "Coffee" puts the question up; Share leaves the dictionary's columns unchanged and reports
  // ocShared.
  EXPECT_TRUE(CheckNewColumn(&map, 11, ctSkip, "Coffee", 1, &code));
  EXPECT_EQ(ocShared, code);
  // Unlike the text passed to SetMessage directly, the check's message ends with one more newline.
  EXPECT_EQ("Column 11 is being used by another variable.\n\nIt is being used as:\n\n   Skip Column  (Beans)\n\n", shown);
  EXPECT_EQ("Share -  this column is being used by the new variable and the existing variable.\n", share);
  EXPECT_TRUE(services.messages.empty());

  // Answering Insert shifts the columns at and beyond 11: the Beans Yes/No column moves from 11 to
  // 12 in the loaded file's section.
  TForm::QueueModalHook([&](TForm&) { form.pbInsert->Click(); });
  EXPECT_TRUE(CheckNewColumn(&map, 11, ctSkip, "Coffee", 1, &code));
  EXPECT_EQ(ocInserted, code);
  EXPECT_EQ(12, qdd.GetSection("Food Question1")->GetInt("Yes/No Column", 0));
}

}  // namespace
