/*
 * Tests drive the About box by sending synthetic mouse events straight to its labels, against
 * scripted window services that record each document opened and each message shown. The fixture
 * keeps those services in use through a scope member for its whole life. TearDown clears any
 * queued modal hooks and resets the screen cursor, so state left by one test does not reach the
 * next. Link tests script a success and then a failure for each link. Cursor tests check both the
 * screen's cursor setting and Qt's override cursor.
 */
#include "quAbout.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <string>

#include "../gui/GuiTestApp.h"
#include "orvWindowServices.h"

namespace {

// Moves the pointer to the local point (2, 2) with no buttons held. sendEvent runs the widget's
// handler before it returns, so callers can check the cursor at once.
void MoveOver(QWidget* widget) {
  const QPointF at(2, 2);
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
}

// A left press followed by a release at (2, 2). The release lists no buttons still held, as a real
// release would.
void ClickOn(QWidget* widget) {
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

// False when no override cursor is set at all, not only when a different shape is set.
bool HandShown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::PointingHandCursor;
}

class AboutTest : public ::testing::Test {
protected:
  void TearDown() override {
    TForm::ClearModalHooks();
    Screen->SetCursor(TCursor::Default);
  }

  orvScriptedWindowServices services;
  // Declared after services, so it is built after the services it names and destroyed before them.
  orvWindowServicesScope scope{services};
  TformAbout about{nullptr};
};

TEST_F(AboutTest, LinksOpenTheirAddressesOrSayWhyNot) {
  const std::string mailFailure =
      std::string("Cannot open the e-mail system to send a message to ") + kQuendaSupportAddress + ".";
  struct Case {
    TLabel* link;
    std::string opened;
    std::string failure;
  } cases[] = {
      {about.Label9, kSponsorWebSite, "Cannot open Internet browser to view ORV Web site."},
      {about.Label14, std::string("mailto:") + kQuendaSupportAddress, mailFailure},
      {about.Label15, kOrvWebSite, "Cannot open Internet browser to view ORV Web site."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link->objectName().toStdString());
    services.openedDocuments.clear();
    services.messages.clear();
    // Each link is clicked twice: the first open succeeds and shows nothing, the second fails and
    // shows one error box. Both attempts are recorded in openedDocuments.
    services.results = {true, false};
    ClickOn(c.link);
    EXPECT_TRUE(services.messages.empty());
    ClickOn(c.link);
    EXPECT_EQ(services.openedDocuments, (std::vector<std::string>{c.opened, c.opened}));
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, c.failure);
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(services.messages[0].buttons, orvButtons::OK);
    // Every link is drawn underlined.
    EXPECT_TRUE(c.link->font().underline());
  }
  // Plain lines are no links.
  ClickOn(about.Label10);
  // openedDocuments still holds the two opens of the last case, since the clear happens only at
  // the start of each pass. Clicks on the plain labels must add none.
  ClickOn(about.labTitle);
  EXPECT_EQ(services.openedDocuments.size(), 2u);
}

TEST_F(AboutTest, PointerOverALinkShowsTheHandAndElsewhereTheNormalCursor) {
  // Label10 shows the hand under the pointer, even though clicking it opens nothing.
  for (TLabel* over : {about.Label9, about.Label10, about.Label14, about.Label15}) {
    SCOPED_TRACE(over->objectName().toStdString());
    MoveOver(over);
    EXPECT_EQ(Screen->Cursor(), TCursor::HandPoint);
    EXPECT_TRUE(HandShown());
    MoveOver(&about);
    EXPECT_EQ(Screen->Cursor(), TCursor::Default);
    EXPECT_FALSE(HandShown());
  }
  // From a link onto a plain line the cursor turns back as well.
  MoveOver(about.Label15);
  MoveOver(about.labVersion);
  EXPECT_EQ(Screen->Cursor(), TCursor::Default);
}

TEST_F(AboutTest, OkClosesTheBoxAndLeavesNoHandBehind) {
  // Runs once the modal loop has started. It first puts the hand up over a link, then presses OK,
  // so the check after ShowModal sees whether closing puts the cursor back.
  TForm::QueueModalHook([&](TForm&) {
    MoveOver(about.Label14);
    ASSERT_TRUE(HandShown());
    about.pbOK->Click();
  });
  EXPECT_EQ(about.ShowModal(), mrOk);
  EXPECT_EQ(Screen->Cursor(), TCursor::Default);
  EXPECT_FALSE(HandShown());
  EXPECT_EQ(about.Caption(), "About Quenda");
  // The box's client area is fixed at 412 by 389.
  EXPECT_EQ(about.ClientWidth(), 412);
  EXPECT_EQ(about.ClientHeight(), 389);
}

}  // namespace
