/*
 * Tests the exception report in two ways: its text helpers, which need no window, and the real
 * TBdlgException reached through ShowExceptionDlg. Raised builds an exception with a message and
 * two call-path entries. WithDialog queues a modal hook that inspects the dialog and presses OK,
 * and reports whether a dialog opened at all. The fixture sets the application title and keeps
 * scripted services in use. TearDown restores the support address captured when the fixture was
 * built and clears the hooks, so tests that empty the address, or leave a hook unused, do not
 * affect later ones.
 */
#include "xbDlgException.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../gui/GuiTestApp.h"
#include "QtWindowServices.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdRaised.h"
#include "orvWindowServices.h"

namespace {

// An exception as the programs raise it: a message and two call-path lines.
ZdException Raised(char level, const char* message = "Unable to open \"diet.qdd\"") {
  // The message goes in as the argument of a "%s" format, with "TDictionary" as the source and the
  // given level.
  ZdException e("%s", "TDictionary", level, message);
  // The entries are added innermost first. ExtendedText lists them in that same order, each as
  // "function of class".
  e.AddCallpath("LoadDictionary()", "TDictionary", nullptr);
  e.AddCallpath("pbOKClick", "TformFreqFormat", nullptr);
  return e;
}

// Runs the real dialog through ShowExceptionDlg and hands it, open, to inspect; false when no dialog
// opened.
bool WithDialog(ZdException& e, const std::function<void(TBdlgException&)>& inspect, const char* heading = nullptr) {
  bool opened = false;
  TForm::QueueModalHook([&](TForm& form) {
    auto* dialog = dynamic_cast<TBdlgException*>(&form);
    // Checks that the modal form really is the exception dialog before it is handed to inspect.
    ASSERT_NE(dialog, nullptr);
    opened = true;
    inspect(*dialog);
    // Pressing OK ends the modal loop, so ShowExceptionDlg returns.
    dialog->btnOK->Click();
  });
  ShowExceptionDlg(nullptr, e, heading);
  // A notification shows a plain box and no dialog, so the queued hook never ran. Clearing it
  // keeps it from firing on some later modal form.
  if (!opened) TForm::ClearModalHooks();
  return opened;
}

class ExceptionDlgTest : public ::testing::Test {
protected:
  // The title is used as the notification box's caption and in the mail and print job subject.
  void SetUp() override { Application->SetTitle("Quenda"); }
  void TearDown() override {
    xbSetSupportAddress(kSupport);
    TForm::ClearModalHooks();
  }

  // Taken when the fixture is built, before any test changes the address.
  const std::string kSupport = xbSupportAddress();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

// ------------------------------------------------------------------------------------ without a window

TEST(ExceptionReportText, SplitsLinesEndedByLineFeedOrCarriageReturnLineFeed) {
  // Rules shown: empty text gives no lines, and CR LF counts as one break. A final line feed adds
  // no empty line, yet a lone "\n" gives one empty line, and a blank line in the middle is kept.
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(xbSplitLines(c.text), c.lines) << '"' << c.text << '"';
  // A null pointer is accepted and gives no lines.
  EXPECT_TRUE(xbSplitLines(nullptr).empty());
}

TEST(ExceptionReportText, PrintedReportFramesBothPartsWithTheirMarkers) {
  // The printed form has each part on its own lines, three line feeds after the user part, a blank
  // line before the end marker, and a final line feed.
  EXPECT_EQ(xbExceptionPrintText("Bad file\nsecond", "Callpath:\nRead of ZdIO"),
            "--User Info--\nBad file\nsecond\n\n\n--Extended Info--\nCallpath:\nRead of ZdIO\n\n"
            "--End Of Error Message--\n");
}

TEST(ExceptionReportText, MailSubjectAndBodyFollowTheSupportFormat) {
  EXPECT_EQ(xbExceptionMailSubject("Quenda"), "Quenda -- Automated Error Message");
  // The mail body differs from the print text: one blank line between the parts and no line feed
  // after the end marker.
  EXPECT_EQ(xbExceptionMailBody("Bad file", "Callpath:\nRead of ZdIO"),
            "--User Info--\nBad file\n\n--Extended Info--\nCallpath:\nRead of ZdIO\n--End Of Error Message--");
}

// ------------------------------------------------------------------------------------------ the dialog

TEST_F(ExceptionDlgTest, NotificationShowsOnlyAPlainBoxCaptionedQuenda) {
  // At notification level the report is a plain box from the services. Its caption is the
  // application title, it has no icon, and no dialog opens.
  ZdException e = Raised(ZdNotificationLevel, "The search found no records.");
  EXPECT_FALSE(WithDialog(e, [](TBdlgException&) {}));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "The search found no records.");
  EXPECT_EQ(services.messages[0].caption, "Quenda");
  EXPECT_EQ(services.messages[0].buttons, orvButtons::OK);
  EXPECT_EQ(services.messages[0].icon, orvIcon::None);
}

TEST_F(ExceptionDlgTest, EachLevelGivesItsCaptionHeadingIconAndButtons) {
  struct Case {
    char level;
    const char* caption;
    const char* heading;
    orvIcon icon;
    bool print, email, more;
  } cases[] = {
      {ZdErrorLevel, "Exception!!",
       "An unexpected exception occurred in the program.\nPlease contact technical support with the following "
       "information: ",
       orvIcon::Error, true, true, true},
      {ZdWarningLevel, "Warning!", "A potential problem has developed : ", orvIcon::Warning, true, false, false},
      // Any level but a warning or a notification is an error.
      {7, "Exception!!",
       "An unexpected exception occurred in the program.\nPlease contact technical support with the following "
       "information: ",
       orvIcon::Error, true, true, true},
  };
  for (const Case& c : cases) {
    // Cast so the trace prints the level as a number rather than as a character.
    SCOPED_TRACE(static_cast<int>(c.level));
    ZdException e = Raised(c.level);
    EXPECT_TRUE(WithDialog(e, [&](TBdlgException& d) {
      EXPECT_EQ(d.Caption(), c.caption);
      // The heading is followed by exactly one line feed.
      EXPECT_EQ(d.rteAlarmLevelInfo->Lines().Text(), std::string(c.heading) + "\n");
      EXPECT_EQ(d.imgAlarmLevelImage->StockIcon(), c.icon);
      EXPECT_TRUE(d.imgAlarmLevelImage->HasPicture());
      EXPECT_TRUE(d.btnOK->isVisible());
      EXPECT_EQ(d.btnPrint->isVisible(), c.print);
      EXPECT_EQ(d.btnEmail->isVisible(), c.email);
      EXPECT_EQ(d.btnMoreLess->isVisible(), c.more);
      // Opened collapsed, the contact lines before the message, the call path in the details.
      EXPECT_EQ(d.ClientHeight(), 208);
      EXPECT_FALSE(d.IsAmplified());
      EXPECT_EQ(d.btnMoreLess->Caption(), "More-->>");
      // With a support address set, the contact lines come first, framed by dotted lines. Without
      // an address only the message remains.
      EXPECT_EQ(d.UserText(),
                ".........\n"
                "Please contact technical support with the following information. You can\n"
                "email the information directly to technical support by clicking the email\n"
                "button .\n"
                ".........\n"
                "Unable to open \"diet.qdd\"");
      // "Callpath:" heads the entries, one per line, in the order they were added.
      EXPECT_EQ(d.ExtendedText(), "Callpath:\nLoadDictionary() of TDictionary\npbOKClick of TformFreqFormat");
    }));
  }
}

TEST_F(ExceptionDlgTest, NotificationBuiltAsADialogShowsOnlyOk) {
  ZdException e = Raised(ZdNotificationLevel);
  // Built directly, because ShowExceptionDlg would show a plain box at this level. Show is
  // modeless, so no hook is needed.
  TBdlgException d(nullptr, nullptr, e);
  d.Show();
  EXPECT_EQ(d.Caption(), "Notification");
  EXPECT_EQ(d.rteAlarmLevelInfo->Lines().Text(), "For your information :\n");
  EXPECT_EQ(d.imgAlarmLevelImage->StockIcon(), orvIcon::Information);
  EXPECT_TRUE(d.btnOK->isVisible());
  EXPECT_FALSE(d.btnPrint->isVisible());
  EXPECT_FALSE(d.btnEmail->isVisible());
  EXPECT_FALSE(d.btnMoreLess->isVisible());
}

TEST_F(ExceptionDlgTest, GivenHeadingReplacesTheLevelsOwn) {
  ZdException e = Raised(ZdWarningLevel);
  // The heading given to ShowExceptionDlg replaces the level's own.
  EXPECT_TRUE(WithDialog(
      e, [](TBdlgException& d) { EXPECT_EQ(d.rteAlarmLevelInfo->Lines().Text(), "Check the food codes.\n"); },
      "Check the food codes."));
}

TEST_F(ExceptionDlgTest, MoreShowsTheDetailsAndLessCollapsesAgain) {
  ZdException e = Raised(ZdErrorLevel);
  EXPECT_TRUE(WithDialog(e, [](TBdlgException& d) {
    // Each click toggles the dialog. Amplified, it is taller, shows the bevel and enables the
    // details. Abridged, it reverses all of these.
    d.btnMoreLess->Click();
    EXPECT_EQ(d.ClientHeight(), 369);
    EXPECT_TRUE(d.IsAmplified());
    EXPECT_EQ(d.btnMoreLess->Caption(), "<<--Less");
    EXPECT_FALSE(d.Bevel1->isHidden());
    EXPECT_TRUE(d.rteExtendedInfo->isEnabled());

    d.btnMoreLess->Click();
    EXPECT_EQ(d.ClientHeight(), 208);
    EXPECT_FALSE(d.IsAmplified());
    EXPECT_EQ(d.btnMoreLess->Caption(), "More-->>");
    EXPECT_TRUE(d.Bevel1->isHidden());
    EXPECT_FALSE(d.rteExtendedInfo->isEnabled());
  }));
}

TEST_F(ExceptionDlgTest, AbridgeAndAmplifyRefuseTheStateTheyAreIn) {
  ZdException e = Raised(ZdErrorLevel);
  EXPECT_TRUE(WithDialog(e, [](TBdlgException& d) {
    // RaisedBy captures both the message and the call path of what the call raised. The dialog
    // opens abridged, so Abridge refuses.
    const ZdRaised abridged = RaisedBy([&] { d.Abridge(); });
    EXPECT_EQ(abridged.message, "dialog is already abridged");
    EXPECT_EQ(abridged.callpath, "Abridge() of TBdlgException");
    d.Amplify();
    // ErrorOf yields only the message.
    EXPECT_EQ(ErrorOf([&] { d.Amplify(); }), "dialog is already amplified");
    // The refused call changed nothing.
    EXPECT_TRUE(d.IsAmplified());
    EXPECT_EQ(d.ClientHeight(), 369);
  }));
}

TEST_F(ExceptionDlgTest, WithoutSupportAddressEmailIsDisabledAndTheContactLinesGo) {
  // Empty address. TearDown puts the original back.
  xbSetSupportAddress("");
  for (char level : {ZdErrorLevel, ZdWarningLevel}) {
    ZdException e = Raised(level);
    EXPECT_TRUE(WithDialog(e, [&](TBdlgException& d) {
      // The e-mail button keeps its usual visibility for each level, but it is disabled for both
      // levels once there is no address.
      EXPECT_EQ(d.btnEmail->isVisible(), level == ZdErrorLevel);
      EXPECT_FALSE(d.btnEmail->isEnabled());
      EXPECT_EQ(d.UserText(), "Unable to open \"diet.qdd\"");
    }));
  }
}

TEST_F(ExceptionDlgTest, PrintSendsTheWholeReportToThePrinterUnderTheJobName) {
  // The CR LF inside the message comes out as a plain line feed in the printed report.
  ZdException e = Raised(ZdErrorLevel, "Row 2 does not have\r\nenough fields");
  EXPECT_TRUE(WithDialog(e, [](TBdlgException& d) { d.btnPrint->Click(); }));
  // Each print is recorded as the job name, a '|', and the text.
  ASSERT_EQ(services.printed.size(), 1u);
  EXPECT_EQ(services.printed[0],
            "Quenda -- Automated Error Message|"
            "--User Info--\n"
            ".........\n"
            "Please contact technical support with the following information. You can\n"
            "email the information directly to technical support by clicking the email\n"
            "button .\n"
            ".........\n"
            "Row 2 does not have\n"
            "enough fields\n"
            "\n"
            "\n"
            "--Extended Info--\n"
            "Callpath:\n"
            "LoadDictionary() of TDictionary\n"
            "pbOKClick of TformFreqFormat\n"
            "\n"
            "--End Of Error Message--\n");
}

TEST_F(ExceptionDlgTest, PrintReachesARealPdfThroughTheDesktopPrinter) {
  testsupport::TempDir dir;
  QtWindowServices desktop;
  // Printing goes to this PDF file. The second scope, opened after the fixture's, puts the desktop
  // services in use for this test.
  desktop.SetPrintToFile(dir.file("report.pdf"));
  orvWindowServicesScope onDesktop(desktop);
  ZdException e = Raised(ZdWarningLevel);
  EXPECT_TRUE(WithDialog(e, [](TBdlgException& d) { d.btnPrint->Click(); }));
  ASSERT_TRUE(std::filesystem::exists(dir.file("report.pdf")));
  // A PDF file begins with "%PDF-", so this shows a real PDF was written.
  EXPECT_EQ(testsupport::ReadFile(dir.file("report.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(ExceptionDlgTest, EmailOffersTheReportToTechnicalSupport) {
  ZdException e = Raised(ZdErrorLevel);
  EXPECT_TRUE(WithDialog(e, [](TBdlgException& d) { d.btnEmail->Click(); }));
  ASSERT_EQ(services.mails.size(), 1u);
  // The mail is recorded as a mailto URL. Its path is the support address, and its query holds the
  // subject and body, compared fully decoded.
  const QUrl url(QString::fromStdString(services.mails[0]));
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path().toStdString(), xbSupportAddress());
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), "Quenda -- Automated Error Message");
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(),
            "--User Info--\n"
            ".........\n"
            "Please contact technical support with the following information. You can\n"
            "email the information directly to technical support by clicking the email\n"
            "button .\n"
            ".........\n"
            "Unable to open \"diet.qdd\"\n"
            "\n"
            "--Extended Info--\n"
            "Callpath:\n"
            "LoadDictionary() of TDictionary\n"
            "pbOKClick of TformFreqFormat\n"
            "--End Of Error Message--");
  // A successful send shows no box and leaves the cursor at its default.
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(Screen->Cursor(), TCursor::Default);
}

TEST_F(ExceptionDlgTest, EmailThatCannotStartTheMailProgramSaysSoAndKeepsTheDialogOpen) {
  // One false result makes the mail program fail to start. The dialog stays open with no modal
  // result, and WithDialog's OK then closes it.
  services.results.push_back(false);
  ZdException e = Raised(ZdErrorLevel);
  EXPECT_TRUE(WithDialog(e, [&](TBdlgException& d) {
    d.btnEmail->Click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.ModalResult(), mrNone);
  }));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "E-mail was not able to be sent.");
  EXPECT_EQ(services.messages[0].caption, "Error!");
  EXPECT_EQ(services.messages[0].buttons, orvButtons::OK);
  EXPECT_EQ(services.messages[0].icon, orvIcon::Error);
  EXPECT_EQ(Screen->Cursor(), TCursor::Default);
}

TEST_F(ExceptionDlgTest, OkClosesTheDialogWithModalResultOk) {
  ZdException e = Raised(ZdErrorLevel);
  TBdlgException dialog(nullptr, nullptr, e);
  // The hook presses OK once the modal loop runs, so ShowModal returns mrOk.
  TForm::QueueModalHook([](TForm& form) { dynamic_cast<TBdlgException&>(form).btnOK->Click(); });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
}

}  // namespace
