/*
 * Tests the form and control wrappers built on Qt widgets, running modal showings without a
 * person. A test queues hooks with TForm::QueueModalHook; each ShowModal takes the next hook and
 * runs it while its form is shown and modal, and the hook's clicks, keys or closes decide what
 * ShowModal returns. A ShowModal started inside a hook takes the following hook in queue order, so
 * nested dialogs are scripted by queuing their hooks in the order the showings start. PumpEvents
 * lets pending Qt events such as showing, resizing and activation be delivered before a check.
 * Later tests cover the controls, the Application and Screen objects and TWaitFlag.
 */
#include "TForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTextCursor>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "QtText.h"
#include "TControls.h"
#include "TLocalLoop.h"

namespace {

// A small dialog: OK and Cancel with their modal results, and a button without one.
struct Dialog {
  // OK is the default button, so Return clicks it, and Cancel the cancel button, so Escape clicks
  // it; pbApply gets no modal result, so clicking it alone leaves the form open.
  Dialog() {
    form.SetBorderStyle(TBorderStyle::Dialog);
    pbOK->SetModalResult(mrOk);
    pbOK->SetDefault(true);
    pbCancel->SetModalResult(mrCancel);
    pbCancel->SetCancel(true);
  }
  // The form must be declared before the buttons: members are initialised in declaration order and
  // each button takes &form.
  TForm form{nullptr, "dlgTest", "Test", 300, 120};
  TButton* pbOK = new TButton("pbOK", &form, QRect(20, 80, 75, 25), "OK");
  TButton* pbCancel = new TButton("pbCancel", &form, QRect(110, 80, 75, 25), "Cancel");
  TButton* pbApply = new TButton("pbApply", &form, QRect(200, 80, 75, 25), "&Apply");
};

// Only a press is sent, synchronously through sendEvent, so the widget named receives the key
// whether or not it has the focus.
void SendKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

TEST(TFormTest, ShowModalReturnsTheResultOfWhatThePersonDid) {
  struct Case {
    const char* name;
    std::function<void(Dialog&)> act;
    int result;
  };
  const Case cases[] = {
      {"OK button", [](Dialog& d) { d.pbOK->Click(); }, mrOk},
      {"Cancel button", [](Dialog& d) { d.pbCancel->Click(); }, mrCancel},
      {"Return clicks the default button", [](Dialog& d) { SendKey(&d.form, Qt::Key_Return); }, mrOk},
      {"Escape clicks the cancel button", [](Dialog& d) { SendKey(&d.form, Qt::Key_Escape); }, mrCancel},
      {"Return on the focused button clicks it, not the default", [](Dialog& d) { SendKey(d.pbCancel, Qt::Key_Return); },
       mrCancel},
      {"Enter on a focused button without a result runs its handler", [](Dialog& d) {
         d.pbApply->OnClick = [&d] { d.form.SetModalResult(mrRetry); };
         SendKey(d.pbApply, Qt::Key_Enter);
       }, mrRetry},
      {"a handler's own result", [](Dialog& d) {
         d.pbApply->OnClick = [&d] { d.form.SetModalResult(mrRetry); };
         d.pbApply->Click();
       }, mrRetry},
      {"the close box", [](Dialog& d) { d.form.close(); }, mrCancel},
      {"a button without a result leaves it open until the hook ends", [](Dialog& d) { d.pbApply->Click(); }, mrCancel},
  };
  for (const Case& c : cases) {
    Dialog d;
    bool shownDuringHook = false;
    // The hook checks that it runs during the showing of this very form, while it is visible and
    // modal.
    TForm::QueueModalHook([&](TForm& form) {
      shownDuringHook = form.isVisible() && form.IsModal() && &form == &d.form;
      c.act(d);
    });
    EXPECT_EQ(d.form.ShowModal(), c.result) << c.name;
    EXPECT_TRUE(shownDuringHook) << c.name;
    // Whatever ended the showing, the form is hidden and no longer modal afterwards.
    EXPECT_FALSE(d.form.isVisible()) << c.name;
    EXPECT_FALSE(d.form.IsModal()) << c.name;
  }
  // Each showing consumed its hook, so none is left for later tests.
  EXPECT_EQ(TForm::PendingModalHooks(), 0u);
}

TEST(TFormTest, AHandlerCanKeepTheFormOpenByPuttingBackNoResult) {
  Dialog d;
  int okClicks = 0;
  // The first OK is refused (a check failed), the second accepted.
  d.pbOK->OnClick = [&] {
    // mrNone overrides the OK button's mrOk, which relies on the handler running after the button
    // puts its own result on the form.
    if (++okClicks == 1) d.form.SetModalResult(mrNone);
  };
  bool openAfterFirst = false;
  TForm::QueueModalHook([&](TForm&) {
    d.pbOK->Click();
    // Lets any close that the first click caused be processed before the form is checked to be
    // still open.
    PumpEvents();
    openAfterFirst = d.form.isVisible() && d.form.ModalResult() == mrNone;
    d.pbOK->Click();
  });
  EXPECT_EQ(d.form.ShowModal(), mrOk);
  EXPECT_TRUE(openAfterFirst);
  EXPECT_EQ(okClicks, 2);
}

TEST(TFormTest, ModalFormsNestAndEachTakesTheNextHook) {
  Dialog outer;
  Dialog inner;
  int innerResult = mrNone;
  // Showing the inner form from within the outer hook takes the second queued hook, which cancels
  // it; the first hook then resumes and clicks OK.
  outer.pbApply->OnClick = [&] { innerResult = inner.form.ShowModal(); };
  TForm::QueueModalHook([&](TForm&) {
    outer.pbApply->Click();
    outer.pbOK->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    EXPECT_EQ(&form, &inner.form);
    inner.pbCancel->Click();
  });
  EXPECT_EQ(outer.form.ShowModal(), mrOk);
  EXPECT_EQ(innerResult, mrCancel);
}

TEST(TFormTest, TheDesktopsCloseOfAFormWithoutACloseBoxIsItsCancelButtonOrNothing) {
  // A window manager closes any window; only a form with a close box is closed by it.
  struct Case {
    const char* name;
    bool closeBox;
    bool cancelButton;
    bool modal;
    bool staysOpen;
    int result;  // of a modal showing
  };
  const Case cases[] = {
      {"close box, modeless", true, false, false, false, mrNone},
      {"close box, modal", true, true, true, false, mrCancel},
      {"no close box, modeless, no cancel button", false, false, false, true, mrNone},
      {"no close box, modal, no cancel button", false, false, true, true, mrNone},
      {"no close box, modal, its cancel button", false, true, true, false, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    // The second argument decides whether the dialog border has a close box.
    d.form.SetBorderStyle(TBorderStyle::Dialog, c.closeBox);
    int cancelled = 0;
    d.pbCancel->OnClick = [&] { ++cancelled; };
    // Without its cancel role the button is no longer what a desktop close falls back to.
    if (!c.cancelButton) d.pbCancel->SetCancel(false);
    bool visibleAfterClose = false;
    const auto closeFromDesktop = [&] {
      CloseFromDesktop(d.form);
      PumpEvents();
      // True only when the desktop close neither hid the form nor gave it a result.
      visibleAfterClose = d.form.isVisible() && d.form.ModalResult() == mrNone;
    };
    if (c.modal) {
      TForm::QueueModalHook([&](TForm&) {
        closeFromDesktop();
        // Ends a showing the close left open, which is why the expected result is mrOk when the
        // form stays open.
        if (visibleAfterClose) d.pbOK->Click();  // a person still has to answer it
      });
      EXPECT_EQ(d.form.ShowModal(), c.staysOpen ? mrOk : c.result);
    } else {
      d.form.Show();
      PumpEvents();
      closeFromDesktop();
    }
    EXPECT_EQ(visibleAfterClose, c.staysOpen);
    // A desktop close clicks the cancel button only for a form with no close box that has one.
    EXPECT_EQ(cancelled, !c.closeBox && c.cancelButton ? 1 : 0) << "the cancel button ran";
    // Drops any hook a failing case left unconsumed, so it cannot run in the next case's showing.
    TForm::ClearModalHooks();
  }
}

TEST(TFormTest, OnCloseQueryIsAskedByTheCloseBoxCloseAndAModalResult) {
  struct Case {
    const char* name;
    std::function<void(Dialog&)> close;  // the person's or the program's way of closing
    int result;
  };
  const Case cases[] = {
      {"OK button", [](Dialog& d) { d.pbOK->Click(); }, mrOk},
      {"Close()", [](Dialog& d) { d.form.Close(); }, mrCancel},
      {"the close box", [](Dialog& d) { CloseFromDesktop(d.form); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    d.form.SetBorderStyle(TBorderStyle::Dialog, true);
    int asked = 0;
    bool allow = false;
    d.form.OnCloseQuery = [&](bool& canClose) {
      ++asked;
      // The first ask is refused and the second allowed, since allow is set only in the deferred
      // step.
      canClose = allow;
    };
    int resultWhileRefused = -1;
    bool openWhileRefused = false;
    TForm::QueueModalHook([&](TForm&) {
      c.close(d);
      // After the refusal the form is still open with no result; the second try is allowed.
      QTimer::singleShot(0, &d.form, [&] {
        resultWhileRefused = d.form.ModalResult();
        openWhileRefused = d.form.isVisible();
        allow = true;
        c.close(d);
      });
    });
    EXPECT_EQ(d.form.ShowModal(), c.result);
    // Exactly one ask per try, refused and then allowed.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(resultWhileRefused, mrNone);
    EXPECT_TRUE(openWhileRefused);
    EXPECT_FALSE(d.form.isVisible());
  }

  // A modeless form: a refused Close keeps it shown.
  Dialog d;
  bool allow = false;
  d.form.OnCloseQuery = [&](bool& canClose) { canClose = allow; };
  d.form.Show();
  PumpEvents();
  // Refused, so the modeless form stays shown until the second Close.
  d.form.Close();
  EXPECT_TRUE(d.form.isVisible());
  allow = true;
  d.form.Close();
  EXPECT_FALSE(d.form.isVisible());
}

TEST(TFormTest, OnResizeTellsTheClientSize) {
  TForm form(nullptr, "frmResize", "Resize", 300, 200);
  std::vector<std::pair<int, int>> sizes;
  form.OnResize = [&](int width, int height) { sizes.emplace_back(width, height); };
  form.Show();
  PumpEvents();
  form.resize(640, 320);
  PumpEvents();
  ASSERT_FALSE(sizes.empty());
  // Earlier reports may come from the first showing, so only the last is checked against the new
  // size.
  EXPECT_EQ(sizes.back(), std::make_pair(640, 320));
}

TEST(TFormTest, KeyPreviewShowsTheFormEachKeyBeforeTheFocusedControl) {
  struct Case {
    const char* name;
    bool preview;
    bool formStops;
    std::vector<std::string> seen;
    const char* text;  // the edit's text after typing "a"
  };
  // 65 is the code Qt gives the A key, which the typed "a" arrives as.
  const Case cases[] = {
      {"without preview the control alone", false, false, {"edit 65"}, "a"},
      {"with preview the form first", true, false, {"form 65", "edit 65"}, "a"},
      {"the form stops the key", true, true, {"form 65"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr, "frmKeys", "Keys", 300, 100);
    auto* edit = new TEdit("ebKeys", &form, QRect(10, 10, 100, 24));
    std::vector<std::string> seen;
    form.SetKeyPreview(c.preview);
    form.OnKeyDown = [&](int& key) {
      seen.push_back("form " + std::to_string(key));
      // Setting the key to 0 stops it, so the edit neither hears it nor inserts the letter.
      if (c.formStops) key = 0;
    };
    edit->OnKeyDown = [&](int& key) { seen.push_back("edit " + std::to_string(key)); };
    form.Show();
    PumpEvents();
    edit->setFocus();
    QTest::keyClicks(edit, "a");
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(edit->Text(), c.text);
  }

  // A control's handler stops Delete and lets F1 through with its code.
  TForm form(nullptr, "frmKeys", "Keys", 300, 100);
  auto* edit = new TEdit("ebKeys", &form, QRect(10, 10, 100, 24), "abc");
  std::vector<int> codes;
  edit->OnKeyDown = [&](int& key) {
    codes.push_back(key);
    // Delete is stopped, so the text stays "abc" with the caret at 0; F1 reaches the handler with
    // its code though it inserts nothing.
    if (key == TKeys::Delete) key = 0;
  };
  form.Show();
  PumpEvents();
  edit->setFocus();
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_EQ(codes, (std::vector<int>{TKeys::Delete, TKeys::F1}));
  EXPECT_EQ(edit->Text(), "abc");
}

TEST(TFormTest, LeftAndTopPlaceTheFrameBeforeAndAfterShowing) {
  TForm form(nullptr, "frmPlace", "Place", 200, 100);
  form.SetPosition(TFormPosition::ScreenCenter);
  // Explicit coordinates win over the ScreenCenter position set just before.
  form.SetLeft(150);
  form.SetTop(100);
  EXPECT_EQ(form.Left(), 150);
  EXPECT_EQ(form.Top(), 100);
  form.Show();
  PumpEvents();
  EXPECT_EQ(form.Left(), 150) << "placed, not centred";
  EXPECT_EQ(form.Top(), 100);
  form.SetLeft(220);
  PumpEvents();
  // Left measures the frame, not the client area.
  EXPECT_EQ(form.frameGeometry().left(), 220);
  EXPECT_EQ(form.Top(), 100);
}

// A form centred on a window near the screen's edge, put back where it stood on a larger screen, or
// larger than the screen is moved as little as needed to lie on the screen when first shown (its top left
// corner first). A form the desktop places itself is left to it.
TEST(TFormTest, AFormIsKeptOnTheScreenWhenFirstShown) {
  // Every expected place is relative to the screen's available area.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_TRUE(area.isValid());
  enum class Place { OwnerAtTopLeft, OwnerAtBottomRight, StoredFarAway, ScreenCentre };
  // Which corner of the screen the frame is moved into.
  enum class Corner { TopLeft, BottomRight };
  const struct Case {
    const char* label;
    Place place;
    QSize size;
    Corner corner;
  } cases[] = {
      {"centred on a small window in the top left corner", Place::OwnerAtTopLeft, {400, 300}, Corner::TopLeft},
      {"centred on a small window in the bottom right corner", Place::OwnerAtBottomRight, {400, 300},
       Corner::BottomRight},
      {"put back beyond the screen", Place::StoredFarAway, {300, 200}, Corner::BottomRight},
      {"larger than the screen", Place::ScreenCentre, {area.width() + 200, area.height() + 100}, Corner::TopLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TForm owner(nullptr, "frmOwner", "Owner", 120, 80);
    // QRect::right() is left + width - 1, so right() + 1 - 120 puts the owner's right edge on the
    // area's right edge; the same holds for the bottom.
    owner.SetLeft(c.place == Place::OwnerAtBottomRight ? area.right() + 1 - 120 : area.left());
    owner.SetTop(c.place == Place::OwnerAtBottomRight ? area.bottom() + 1 - 80 : area.top());
    owner.Show();
    PumpEvents();
    TForm form(&owner, "frmPlaced", "Placed", c.size.width(), c.size.height());
    if (c.place == Place::StoredFarAway) {
      // Placed far beyond the area, the form is expected to be pulled back until its bottom right
      // corner meets the area's.
      form.SetLeft(area.right() + 2000);
      form.SetTop(area.bottom() + 1500);
    } else {
      form.SetPosition(c.place == Place::ScreenCentre ? TFormPosition::ScreenCenter : TFormPosition::OwnerCenter);
    }
    form.Show();
    PumpEvents();
    const QRect frame = form.frameGeometry();
    if (c.corner == Corner::TopLeft) {
      // A form too large for the area is aligned at its top left corner, so that corner stays
      // reachable.
      EXPECT_EQ(frame.topLeft(), area.topLeft());
    } else {
      EXPECT_EQ(frame.bottomRight(), area.bottomRight());
      EXPECT_TRUE(area.contains(frame));
    }
    form.Hide();
    owner.Hide();
  }
  // CentreOnScreen places a form at once, before it is shown.
  TForm centred(nullptr, "frmCentred", "Centred", 200, 100);
  centred.CentreOnScreen();
  // The 200 x 100 form's centre lands on the area's centre, offset by half its size (100, 50).
  EXPECT_EQ(QPoint(centred.Left(), centred.Top()), area.center() - QPoint(100, 50));
}

TEST(TFormTest, AnApplicationModalFormReturnsAtOnceAndBlocksTheOtherWindows) {
  TForm main(nullptr, "frmMainWindow", "Main", 300, 100);
  auto* button = new TButton("pbAdd", &main, QRect(10, 10, 80, 25), "Add");
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  main.Show();
  PumpEvents();
  const auto clickMain = [&] {
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    PumpEvents();
  };
  clickMain();
  ASSERT_EQ(clicks, 1);

  TForm loading(&main, "formLoadCSV", "Loading foods database...", 200, 80);
  // Unlike ShowModal this returns at once, leaving the form shown and blocking input to the other
  // windows.
  loading.ShowApplicationModal();  // returns without a loop of its own
  PumpEvents();
  EXPECT_TRUE(loading.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), &loading);
  clickMain();
  EXPECT_EQ(clicks, 1) << "blocked";
  // Hiding ends the blocking, as Close does in the second round below.
  loading.Hide();
  PumpEvents();
  clickMain();
  EXPECT_EQ(clicks, 2);

  loading.ShowApplicationModal();
  PumpEvents();
  loading.Close();
  PumpEvents();
  EXPECT_FALSE(loading.isVisible());
  clickMain();
  EXPECT_EQ(clicks, 3);
}

TEST(TFormTest, ShowingAFormActivatesIt) {
  TForm form(nullptr, "frmActive", "Active", 200, 100);
  int activations = 0;
  form.OnActivate = [&] { ++activations; };
  form.Show();
  PumpEvents();
  EXPECT_TRUE(form.isActiveWindow());
  // The first showing activates the form exactly once.
  EXPECT_EQ(activations, 1);
}

TEST(TFormTest, AModalFormStaysOnTheWindowThatWasActiveAndGivesItTheActivationBack) {
  // A main window opens a dialog that opens a wizard; Finish closes the wizard and then the dialog at once.
  // The main window is active again, so its Alt keys reach its menu (they did not after such a pair).
  TForm main(nullptr, "frmMain", "Main", 300, 200);
  Dialog dialog;
  Dialog wizard;
  main.Show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  dialog.pbApply->OnClick = [&] {
    // Finish closes the wizard and then, within the same handler, the dialog.
    if (wizard.form.ShowModal() == mrOk) dialog.pbOK->Click();
  };
  // The dialog is a transient window of the main window, which the desktop keeps it above and gives the
  // focus back to.
  std::vector<QWindow*> transientParents;
  TForm::QueueModalHook([&](TForm&) {
    // Read while the dialog is shown, when its transient parent is the window that was active.
    transientParents.push_back(dialog.form.windowHandle()->transientParent());
    dialog.pbApply->Click();
  });
  TForm::QueueModalHook([&](TForm&) { wizard.pbOK->Click(); });
  EXPECT_EQ(dialog.form.ShowModal(), mrOk);
  PumpEvents();
  EXPECT_EQ(transientParents, (std::vector<QWindow*>{main.windowHandle()}));
  // Once closed, the dialog no longer names a transient parent.
  EXPECT_EQ(dialog.form.windowHandle()->transientParent(), nullptr);
  EXPECT_EQ(QApplication::activeWindow(), &main);
  EXPECT_TRUE(main.isActiveWindow());
}

TEST(TFormTest, EveryFormShownAboveAnotherIsADialogTransientForIt) {
  // A window manager keeps a window above another only when it is a transient dialog of it (on X11, only
  // a dialog carries WM_TRANSIENT_FOR): a sizeable form shown modally, as the dictionary editor is, could
  // otherwise be hidden behind the window it blocks, which then ignored every click.
  TForm main(nullptr, "frmMain", "Main", 300, 200);
  main.Show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  struct Seen {
    QWindow* transientParent = nullptr;
    Qt::WindowType type = Qt::Widget;
  };
  // Records the transient parent and window type while the form is shown.
  const auto look = [](TForm& form) { return Seen{form.windowHandle()->transientParent(), form.windowType()}; };
  const struct Case {
    const char* label;
    TBorderStyle style;
  } cases[] = {{"sizeable", TBorderStyle::Sizeable}, {"dialog", TBorderStyle::Dialog}, {"frameless", TBorderStyle::None}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The editor belongs to the main window; so does a prompt that the editor opens, as the column edits'
    // prompt does: it stays above the editor, the window it was opened from.
    TForm editor(&main, "ORVMain", "Editor", 400, 300);
    editor.SetBorderStyle(c.style);
    TForm prompt(&main, "formInsertMessage", "Prompt", 200, 100);
    prompt.SetBorderStyle(TBorderStyle::Dialog, true);
    Seen editorSeen, promptSeen;
    TForm::QueueModalHook([&](TForm&) {
      editorSeen = look(editor);
      // Queued inside the editor's hook, so it is the next hook when the prompt's ShowModal
      // starts.
      TForm::QueueModalHook([&](TForm&) { promptSeen = look(prompt); });
      prompt.ShowModal();
    });
    editor.ShowModal();
    EXPECT_EQ(editorSeen.transientParent, main.windowHandle());
    EXPECT_EQ(editorSeen.type, Qt::Dialog);
    // The prompt is owned by the main window, yet its transient parent is the editor it was shown
    // from.
    EXPECT_EQ(promptSeen.transientParent, editor.windowHandle());
    EXPECT_EQ(promptSeen.type, Qt::Dialog);
    // A sizeable form keeps the boxes of an ordinary window.
    if (c.style == TBorderStyle::Sizeable) {
      EXPECT_TRUE(editor.windowFlags() & Qt::WindowMaximizeButtonHint);
      EXPECT_TRUE(editor.windowFlags() & Qt::WindowMinimizeButtonHint);
      EXPECT_TRUE(editor.windowFlags() & Qt::WindowCloseButtonHint);
    }
    if (c.style == TBorderStyle::None) {
      EXPECT_TRUE(editor.windowFlags() & Qt::FramelessWindowHint);
    }
  }
  // A form shown without a loop of its own (the progress window of a run) stays above its owner.
  TForm progress(&main, "formProgress", "Progress", 331, 182);
  progress.Show();
  PumpEvents();
  EXPECT_EQ(progress.windowHandle()->transientParent(), main.windowHandle());
  // A form shown without a modal loop still becomes a dialog transient for its owner.
  EXPECT_EQ(progress.windowType(), Qt::Dialog);
}

TEST(TFormTest, AnOwnedFormWorksWhileItsOwnerIsDisabledAndDiesWithIt) {
  auto* owner = new TForm(nullptr, "frmMain", "Main", 400, 300);
  QPointer<TForm> owned = new TForm(owner, "formProgress", "Progress", 331, 182);
  TButton* button = new TButton("pbOkCancel", owned, QRect(8, 8, 75, 25), "Cancel");
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  // Disabling the owner leaves the owned form and its button usable.
  owner->setEnabled(false);
  EXPECT_TRUE(owned->isEnabled());
  button->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(owned->Owner(), owner);
  delete owner;
  // Deleting the owner deletes the owned form too, which the QPointer reports as null.
  EXPECT_TRUE(owned.isNull());
}

TEST(TFormTest, DialogBorderKeepsTheClientSize) {
  TForm form(nullptr, "frmSize", "Size", 475, 365);
  form.SetBorderStyle(TBorderStyle::Dialog);
  form.SetClientHeight(208);
  EXPECT_EQ(form.ClientHeight(), 208);
  // With a dialog border, setting the client height leaves the client width as it was.
  EXPECT_EQ(form.ClientWidth(), 475);
  form.SetClientHeight(369);
  EXPECT_EQ(form.ClientHeight(), 369);
}

// ---------------------------------------------------------------------------------------- controls

TEST(TControlsTest, CheckBoxFiresOnClickForEveryChangeOfValue) {
  TForm form(nullptr, "frm", "", 200, 100);
  TCheckBox* box = new TCheckBox("cbShow", &form, QRect(8, 8, 180, 17), "Show");
  std::vector<bool> seen;
  box->OnClick = [&] { seen.push_back(box->Checked()); };
  box->SetChecked(true);
  box->SetChecked(true);  // no change, no event
  box->click();           // the person's click
  box->SetChecked(true);
  // OnClick fires for each change of value, from code or a click, but not for setting the same
  // value again: true, then false from the click, then true.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST(TControlsTest, EditFiresOnChangeWhenItsTextIsSet) {
  TForm form(nullptr, "frm", "", 200, 100);
  TEdit* edit = new TEdit("ebFile", &form, QRect(8, 8, 180, 21));
  std::vector<std::string> seen;
  edit->OnChange = [&] { seen.push_back(edit->Text()); };
  edit->SetText("a.qdd");
  edit->SetText("");
  // Setting the text to empty also counts as a change.
  EXPECT_EQ(seen, (std::vector<std::string>{"a.qdd", ""}));
}

TEST(TControlsTest, TextOfEitherEncodingComesBackUnchanged) {
  const std::string texts[] = {"plain", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" /* UTF-8 */, "Cr\xE8me" /* Latin-1 */, ""};
  TForm form(nullptr, "frm", "", 200, 100);
  TEdit* edit = new TEdit("eb", &form, QRect(8, 8, 180, 21));
  TLabel* label = new TLabel("lab", &form, QRect(8, 40, 180, 16), "");
  TMemo* memo = new TMemo("memo", &form, QRect(8, 60, 180, 30));
  for (const std::string& text : texts) {
    edit->SetText(text.c_str());
    label->SetCaption(text.c_str());
    memo->Lines().Clear();
    memo->Lines().Add(text.c_str());
    EXPECT_EQ(edit->Text(), text);
    EXPECT_EQ(label->Caption(), text);
    EXPECT_EQ(memo->Lines().Line(0), text);
  }
  // The widget shows these two encodings alike, while Text() returns the bytes it was given.
  edit->SetText("Cr\xC3\xA8me");
  EXPECT_EQ(edit->text(), QString::fromUtf8("Cr\xC3\xA8me"));
  edit->SetText("Cr\xE8me");
  EXPECT_EQ(edit->text(), QString::fromUtf8("Cr\xC3\xA8me"));  // shown alike
}

TEST(TControlsTest, LinesCountEmptyLinesAndJoinWithLineFeeds) {
  TForm form(nullptr, "frm", "", 300, 200);
  TRichEdit* rich = new TRichEdit("rte", &form, QRect(8, 8, 280, 180));
  EXPECT_EQ(rich->Lines().Count(), 0);
  EXPECT_EQ(rich->Lines().Text(), "");
  rich->Lines().Add("");
  EXPECT_EQ(rich->Lines().Count(), 1);
  rich->Lines().Add("Callpath:");
  rich->Lines().Add("<b>not markup</b>");
  EXPECT_EQ(rich->Lines().Count(), 3);
  EXPECT_EQ(rich->Lines().Lines(), (std::vector<std::string>{"", "Callpath:", "<b>not markup</b>"}));
  // Text ends each line with a line feed, empty lines included; added text is kept as plain text,
  // not read as markup.
  EXPECT_EQ(rich->Lines().Text(), "\nCallpath:\n<b>not markup</b>\n");
  // "\r\n" ends a line like "\n", and a final line feed adds no empty line.
  rich->Lines().SetText("one\r\ntwo\n\nfour\n");
  EXPECT_EQ(rich->Lines().Lines(), (std::vector<std::string>{"one", "two", "", "four"}));
  rich->Lines().Clear();
  EXPECT_EQ(rich->Lines().Count(), 0);
  rich->setPlainText("typed");  // as the person types
  rich->Lines().Add("added");
  // Add appends to text the person typed, not only to lines added before.
  EXPECT_EQ(rich->Lines().Lines(), (std::vector<std::string>{"typed", "added"}));
}

TEST(TControlsTest, ADisabledPanelKeepsItsControlsFromThePersonButDrawsThemAsTheyAre) {
  TForm form(nullptr, "frmPanel", "Panel", 300, 100);
  TEdit* before = new TEdit("ebBefore", &form, QRect(10, 10, 100, 24));
  TPanel* panel = new TPanel("panText", &form, QRect(10, 40, 200, 40));
  TEdit* text = new TEdit("ebText", panel, QRect(0, 0, 200, 24));
  form.Show();
  PumpEvents();
  const Qt::FocusPolicy own = text->focusPolicy();
  text->setFocus();
  panel->SetEnabled(false);
  EXPECT_FALSE(panel->Enabled());
  EXPECT_TRUE(text->isEnabled()) << "not greyed";
  EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(text->hasFocus());
  EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(before->focusPolicy(), own) << "controls outside the panel keep theirs";
  // A second disable must not overwrite the remembered focus policy with NoFocus, or enabling
  // would not restore it.
  panel->SetEnabled(false);  // twice changes nothing more
  panel->SetEnabled(true);
  EXPECT_TRUE(panel->Enabled());
  EXPECT_EQ(text->focusPolicy(), own);
  EXPECT_FALSE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(TControlsTest, ARichEditSwitchedOffTakesNoInputAndIsNotGreyed) {
  TForm form(nullptr, "frmRich", "Rich", 300, 100);
  TRichEdit* box = new TRichEdit("reText", &form, QRect(10, 10, 200, 60));
  box->SetReadOnly(true);
  const Qt::FocusPolicy own = box->focusPolicy();
  const Qt::TextInteractionFlags interaction = box->textInteractionFlags();
  box->SetEnabled(false);
  EXPECT_FALSE(box->Enabled());
  // Switched off, the box takes no focus or text interaction, but isEnabled stays true so it is
  // not greyed.
  EXPECT_TRUE(box->isEnabled());
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(box->textInteractionFlags(), Qt::NoTextInteraction);
  box->SetEnabled(true);
  EXPECT_EQ(box->focusPolicy(), own);
  EXPECT_EQ(box->textInteractionFlags(), interaction);
}

TEST(TControlsTest, ABoldGroupCaptionLeavesItsControlsNormal) {
  TForm form(nullptr, "frmGroup", "Group", 300, 140);
  TGroupBox* group = new TGroupBox("gbRequired", &form, QRect(10, 10, 280, 120), "Required");
  TLabel* early = new TLabel("labEarly", group, QRect(10, 20, 200, 16), "Placed before");
  TLabel* marked = new TLabel("labMarked", group, QRect(10, 40, 200, 16), "Bold of its own");
  marked->SetBold(true);
  // Bold is set after the first labels exist, yet only the caption turns bold: children added
  // before and after keep a normal font, and one bold of its own stays bold.
  group->SetBold(true);
  TPanel* later = new TPanel("panLater", group, QRect(10, 60, 200, 40));
  TEdit* inner = new TEdit("ebInner", later, QRect(0, 0, 200, 24));
  form.Show();
  PumpEvents();
  EXPECT_TRUE(group->font().bold());
  EXPECT_FALSE(early->font().bold());
  EXPECT_TRUE(marked->font().bold()) << "a control's own font stays";
  EXPECT_FALSE(later->font().bold()) << "placed after";
  EXPECT_FALSE(inner->font().bold()) << "inside a control of the group";
}

TEST(TControlsTest, LinesTheProgramAddsLeaveTheCaretWhereItWas) {
  TForm form(nullptr, "frmLines", "Lines", 300, 100);
  TMemo* memo = new TMemo("mLines", &form, QRect(10, 10, 200, 60));
  TRichEdit* rich = new TRichEdit("reLines", &form, QRect(10, 10, 200, 60));
  for (int i = 0; i < 30; ++i) {
    memo->Lines().Add(("line " + std::to_string(i)).c_str());
    rich->Lines().Add(("line " + std::to_string(i)).c_str());
  }
  // Adding lines leaves the caret at the start.
  EXPECT_EQ(memo->textCursor().position(), 0);
  EXPECT_EQ(rich->textCursor().position(), 0);
  // A caret the person put in the middle stays before the lines added at the end.
  QTextCursor caret = memo->textCursor();
  caret.setPosition(12);
  memo->setTextCursor(caret);
  memo->Lines().Add("more");
  EXPECT_EQ(memo->textCursor().position(), 12);
  EXPECT_EQ(memo->Lines().Count(), 31);
}

TEST(TControlsTest, ProgressBarKeepsSixtyFourBitPositions) {
  TForm form(nullptr, "frm", "", 300, 50);
  TProgressBar* bar = new TProgressBar("prog", &form, QRect(8, 8, 280, 16));
  // Five billion exceeds a 32-bit int, so the range and position are kept as 64-bit values.
  const int64_t size = int64_t{5} * 1000 * 1000 * 1000;  // a data file beyond 4 GB
  bar->SetRange(0, size);
  bar->SetPosition(size / 5 * 4);
  EXPECT_EQ(bar->Position(), size / 5 * 4);
  // The widget's own int value is scaled so that four fifths of the range reads 800.
  EXPECT_EQ(bar->value(), 800);
  bar->SetPosition(size + 1);
  // A position beyond the range is clamped to its end, and narrowing the range clamps the current
  // position to the new end (3); a negative one is clamped to 0.
  EXPECT_EQ(bar->Position(), size);
  bar->SetRange(0, 3);
  EXPECT_EQ(bar->Position(), 3);
  bar->SetPosition(-2);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(bar->value(), 0);
}

TEST(TControlsTest, HintsSplitIntoToolTipAndStatusText) {
  TForm form(nullptr, "frm", "", 300, 100);
  TStatusBar* status = new TStatusBar("sbMain", &form);
  form.SetStatusBar(status);
  TButton* button = new TButton("pbPrint", &form, QRect(8, 8, 75, 25), "Print");
  button->SetHint("Print|Press here to print out this exception.");
  // A hint "short|long" gives the short part as tool tip and the long part as status tip, which
  // the status bar shows on a QStatusTipEvent.
  EXPECT_EQ(button->toolTip(), QStringLiteral("Print"));
  QStatusTipEvent tip(button->statusTip());
  QCoreApplication::sendEvent(&form, &tip);
  EXPECT_EQ(status->SimpleText(), "Press here to print out this exception.");
  button->SetHint("Press here to email this exception to technical support.");
  // Without a bar both tips take the whole hint.
  EXPECT_EQ(button->toolTip(), button->statusTip());
}

TEST(TControlsTest, ImageTakesTheStockIconOfALevel) {
  TForm form(nullptr, "frm", "", 100, 100);
  TImage* image = new TImage("img", &form, QRect(8, 8, 49, 49));
  EXPECT_FALSE(image->HasPicture());
  for (orvIcon icon : {orvIcon::Warning, orvIcon::Information, orvIcon::Error}) {
    EXPECT_TRUE(image->SetStockIcon(icon));
    EXPECT_EQ(image->StockIcon(), icon);
    EXPECT_TRUE(image->HasPicture());
  }
  // None is refused with false and leaves the last icon in place.
  EXPECT_FALSE(image->SetStockIcon(orvIcon::None));
  EXPECT_EQ(image->StockIcon(), orvIcon::Error);
}

// ------------------------------------------------------------------------------ application, waiting

TEST(TApplicationTest, MinimizeMinimisesEveryVisibleWindowAndRestoreShowsThem) {
  TForm main(nullptr, "frmMain", "Main", 400, 300);
  TForm progress(&main, "formProgress", "Progress", 331, 182);
  TForm hidden(nullptr, "frmHidden", "Hidden", 100, 100);
  main.Show();
  progress.Show();
  PumpEvents();
  Application->Minimize();
  PumpEvents();
  EXPECT_TRUE(main.isMinimized());
  EXPECT_TRUE(progress.isMinimized());
  // Minimize acts only on visible windows; the hidden one is not shown by it.
  EXPECT_FALSE(hidden.isVisible());
  Application->Restore();
  PumpEvents();
  EXPECT_FALSE(main.isMinimized());
  EXPECT_FALSE(progress.isMinimized());
}

TEST(TApplicationTest, MessageBoxGoesThroughTheInstalledServices) {
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  services.answers.push_back(orvAnswer::No);
  // The queued No is what MessageBox returns, and the call's four arguments are recorded.
  EXPECT_EQ(Application->MessageBox("Overwrite?", "Confirm", orvButtons::YesNo, orvIcon::Question), orvAnswer::No);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Overwrite?");
  EXPECT_EQ(services.messages[0].caption, "Confirm");
  EXPECT_EQ(services.messages[0].buttons, orvButtons::YesNo);
  EXPECT_EQ(services.messages[0].icon, orvIcon::Question);
}

TEST(TApplicationTest, TitleAndScreenCursor) {
  Application->SetTitle("Quenda");
  EXPECT_EQ(Application->Title(), "Quenda");
  Screen->SetCursor(TCursor::HandPoint);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  Screen->SetCursor(TCursor::HourGlass);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(TCursor::Default);
  // Default after two different cursors leaves no override cursor at all, so each change replaces
  // the last rather than stacking on it.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Screen->Cursor(), TCursor::Default);
}

TEST(TWaitFlagTest, WaitEndsWhenAHandlerChangesTheFlag) {
  TWaitFlag running(true);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // The third 5 ms tick clears the flag, and only then does WaitFor return, with events running
    // meanwhile.
    if (++ticks == 3) running = false;  // the person's OK
  });
  timer.start(5);
  running.WaitFor(false);
  EXPECT_FALSE(running);
  EXPECT_EQ(ticks, 3);
  // The flag already holds the awaited value, so this call does not wait.
  running.WaitFor(false);  // already there: returns at once
}

}  // namespace
