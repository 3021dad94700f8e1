/*
 * Builds the exception report in two layers: plain functions pick the caption, heading and button
 * states for a level and lay out the printed and mailed texts, and TBdlgException fills its boxes
 * from a ZdException through them. The constructor builds the controls, collapses the details,
 * sets the icon and buttons, then fills the user box, the call path box and the heading. UserText
 * and ExtendedText read the boxes back, so Print and Email send what the boxes hold. An empty
 * support address disables Email.
 */
#include "xbDlgException.h"

#include <QPalette>

#include <utility>

#include "ZdException.h"
#include "quAbout.h"
#include "quHelp.h"

// ---------------------------------------------------------------------------------------------------
// The report without a window

namespace {

// Built from kQuendaSupportAddress on first use; xbSetSupportAddress writes over this same string,
// so every later xbSupportAddress call sees the change.
std::string& SupportAddress() {
  static std::string address(kQuendaSupportAddress);
  return address;
}

}  // namespace

const std::string& xbSupportAddress() { return SupportAddress(); }

void xbSetSupportAddress(std::string address) { SupportAddress() = std::move(address); }

const std::vector<std::string>& xbContactLines() {
  // Built once and handed out by reference; the constructor adds them only when Email ends up
  // enabled.
  static const std::vector<std::string> lines{
      ".........",
      "Please contact technical support with the following information. You can",
      "email the information directly to technical support by clicking the email",
      "button .",
      ".........",
  };
  return lines;
}

const char* xbExceptionCaption(char level) {
  switch (level) {
    case ZdWarningLevel:
      return "Warning!";
    case ZdNotificationLevel:
      return "Notification";
    default:
      return "Exception!!";
  }
}

const char* xbExceptionHeading(char level, const char* heading) {
  if (heading) return heading;
  switch (level) {
    case ZdWarningLevel:
      return "A potential problem has developed : ";
    case ZdNotificationLevel:
      return "For your information :";
    default:
      return "An unexpected exception occurred in the program.\n"
             "Please contact technical support with the following information: ";
  }
}

// The values follow xbButtonStates' field order (print, email and more/less, each visible then
// enabled); Email's enabled state is the only one that depends on the address.
xbButtonStates xbExceptionButtons(char level, bool hasSupportAddress) {
  switch (level) {
    case ZdWarningLevel:
      // Email is hidden but stays enabled, so a warning still carries the contact lines.
      return {true, true, false, hasSupportAddress, false, true};
    case ZdNotificationLevel:
      // A notification hides all three, leaving only OK in view.
      return {false, true, false, hasSupportAddress, false, true};
    default:
      return {true, true, true, hasSupportAddress, true, true};
  }
}

// Splits at each LF or at the end, drops one CR just before it, and keeps a piece when a LF ended
// it or it is not empty: "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a", "" and "b", and an
// empty or null text gives no lines.
std::vector<std::string> xbSplitLines(const char* text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == '\0') {
      const char* end = p;
      // The end > start test keeps end[-1] inside the piece; a CR anywhere else stays in the line.
      if (end > start && end[-1] == '\r') --end;
      if (*p == '\n' || end > start) lines.emplace_back(start, end);
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  return lines;
}

std::string xbExceptionPrintText(const std::string& userText, const std::string& detailsText) {
  std::string text;
  // The fixed markers and line ends come to 62 bytes, within the 80 reserved, so the appends never
  // reallocate.
  text.reserve(userText.size() + detailsText.size() + 80);
  text.append("--User Info--\n").append(userText).append("\n\n\n");
  text.append("--Extended Info--\n").append(detailsText).append("\n\n");
  text.append("--End Of Error Message--\n");
  return text;
}

std::string xbExceptionMailSubject(const std::string& title) { return title + " -- Automated Error Message"; }

std::string xbExceptionMailBody(const std::string& userText, const std::string& detailsText) {
  std::string body;
  // The markers and line ends here come to 59 bytes, within the 64 reserved.
  body.reserve(userText.size() + detailsText.size() + 64);
  body.append("--User Info--\n").append(userText).append("\n\n");
  // Unlike the printed text, the body has no line end after the closing marker.
  body.append("--Extended Info--\n").append(detailsText).append("\n--End Of Error Message--");
  return body;
}

// ---------------------------------------------------------------------------------------------------
// The dialog

namespace {

TRichEdit* ReportBox(const char* name, QWidget* parent, QRect bounds) {
  TRichEdit* box = new TRichEdit(name, parent, bounds);
  box->SetReadOnly(true);
  box->SetTabStop(false);
  box->SetWantReturns(false);
  return box;
}

void AddLines(TTextLines& lines, const char* text) {
  for (const std::string& line : xbSplitLines(text)) lines.Add(line.c_str());
}

// The lines as one text, without a line end after the last.
std::string JoinedText(const TTextLines& lines) {
  std::string text = lines.Text();
  // The guard keeps pop_back off an empty string, so an empty box yields an empty text.
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace

// A notification never builds the dialog and its heading argument is not used; only the message
// goes to the box.
void ShowExceptionDlg(QWidget* owner, ZdException& e, const char* heading) {
  try {
    if (e.GetLevel() == ZdNotificationLevel) {
      Application->MessageBox(e.GetErrorMessage(), Corvane_Product().c_str(), orvButtons::OK);
      return;
    }
    TBdlgException dialog(owner, heading, e);
    dialog.ShowModal();
  } catch (ZdException&) {
    // The report is the last resort for a failure; one that fails itself has nowhere left to go.
  }
}

TBdlgException::TBdlgException(QWidget* owner, const char* heading, ZdException& e)
    : TForm(owner, "BdlgException", "Exception!!", 475, 365) {
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::OwnerCenter);

  imgAlarmLevelImage = new TImage("imgAlarmLevelImage", this, QRect(8, 8, 49, 49));
  rteAlarmLevelInfo = ReportBox("rteAlarmLevelInfo", this, QRect(72, 8, 393, 41));
  rteAlarmLevelInfo->SetBorder(false);
  rteAlarmLevelInfo->SetEnabled(false);
  // The heading reads as part of the dialog, on its colour.
  QPalette onForm = rteAlarmLevelInfo->palette();
  onForm.setColor(QPalette::Base, onForm.color(QPalette::Window));
  rteAlarmLevelInfo->setPalette(onForm);
  rteUserInfo = ReportBox("rteUserInfo", this, QRect(8, 56, 369, 145));
  rteUserInfo->SetVerticalScrollBar(true);
  rteExtendedInfo = ReportBox("rteExtendedInfo", this, QRect(8, 216, 369, 145));
  rteExtendedInfo->SetVerticalScrollBar(true);
  Bevel1 = new TBevel("Bevel1", this, QRect(0, 206, 483, 5), TBevelShape::TopLine, true);
  Bevel1->hide();

  btnOK = new TButton("btnOK", this, QRect(392, 56, 75, 25), "OK");
  btnOK->SetModalResult(mrOk);
  btnOK->SetDefault(true);
  btnOK->SetCancel(true);
  btnPrint = new TButton("btnPrint", this, QRect(392, 96, 75, 25), "Print");
  btnPrint->SetHint("Press here to print out this exception.");
  btnPrint->OnClick = [this] { btnPrintClick(); };
  btnEmail = new TButton("btnEmail", this, QRect(392, 136, 75, 25), "Email");
  btnEmail->SetHint("Press here to email this exception to technical support.");
  btnEmail->OnClick = [this] { btnEmailClick(); };
  btnMoreLess = new TButton("btnMoreLess", this, QRect(392, 176, 75, 25), "More-->>");
  btnMoreLess->SetHint("Press here to see more or les about the exception.");
  btnMoreLess->OnClick = [this] { btnMoreLessClick(); };

  cLevel = e.GetLevel();
  // Starts true because Abridge raises unless the details are shown; the Abridge call below then
  // collapses the dialog and sets it false.
  bAmplified = true;
  sMoreCaption = "More-->>";
  sLessCaption = "<<--Less";

  // Virtual calls from here reach this class's own versions, as the dialog is still being built.
  Abridge();
  SetLevelIcon(cLevel);
  SetButtons(cLevel);

  // Relies on SetButtons having run: the contact lines go in only when Email was enabled, that is,
  // when a support address is set.
  if (btnEmail->isEnabled())
    for (const std::string& line : xbContactLines()) rteUserInfo->Lines().Add(line.c_str());
  AddLines(rteUserInfo->Lines(), e.GetErrorMessage());

  rteExtendedInfo->Lines().Add("Callpath:");
  AddLines(rteExtendedInfo->Lines(), e.GetCallpath());

  // Other levels keep the "Exception!!" caption the form was built with.
  if (cLevel == ZdWarningLevel || cLevel == ZdNotificationLevel) SetCaption(xbExceptionCaption(cLevel));
  AddLines(rteAlarmLevelInfo->Lines(), xbExceptionHeading(cLevel, heading));
}

// Reads the box as it stands, contact lines included, so Print and Email send exactly what is
// shown.
std::string TBdlgException::UserText() const { return JoinedText(rteUserInfo->Lines()); }

std::string TBdlgException::ExtendedText() const { return JoinedText(rteExtendedInfo->Lines()); }

void TBdlgException::btnPrintClick() { Print(); }

// A mailing failure opens a second report dialog over this one; ShowExceptionDlg keeps that
// dialog's own failure from escaping.
void TBdlgException::btnEmailClick() {
  try {
    Email();
  } catch (ZdException& e) {
    ShowExceptionDlg(this, e, nullptr);
  }
}

void TBdlgException::btnMoreLessClick() { ToggleDetails(); }

void TBdlgException::SetButtons(char level) {
  const xbButtonStates states = xbExceptionButtons(level, HasSupportAddress());
  btnPrint->setVisible(states.printVisible);
  btnPrint->setEnabled(states.printEnabled);
  btnEmail->setVisible(states.emailVisible);
  btnEmail->setEnabled(states.emailEnabled);
  btnMoreLess->setVisible(states.moreVisible);
  btnMoreLess->setEnabled(states.moreEnabled);
}

bool TBdlgException::HasSupportAddress() const { return !xbSupportAddress().empty(); }

void TBdlgException::UpdateButtons(char level) { SetButtons(level); }

void TBdlgException::Email() {
  ZdTraced("Email()", "TBdlgException", [&] {
    const std::string subject = xbExceptionMailSubject(Application->Title());
    const std::string body = xbExceptionMailBody(UserText(), ExtendedText());
    bool sent;
    {
      THourGlass wait;
      sent = orvGetWindowServices().SendMail(xbSupportAddress().c_str(), subject.c_str(), body.c_str());
    }
    if (!sent) Application->MessageBox("E-mail was not able to be sent.", "Error!", orvButtons::OK, orvIcon::Error);
  });
}

void TBdlgException::ToggleDetails() {
  ZdTraced("ToggleDetails()", "TBdlgException", [&] {
    // Goes by bAmplified, so each press switches layout and never trips the already-in-that-state
    // checks in Abridge and Amplify.
    if (IsAmplified())
      Abridge();
    else
      Amplify();
  });
}

void TBdlgException::Print() {
  ZdTraced("Print()", "TBdlgException", [&] {
    const std::string job = xbExceptionMailSubject(Application->Title());
    const std::string text = xbExceptionPrintText(UserText(), ExtendedText());
    orvGetWindowServices().PrintText(job.c_str(), text.c_str());
  });
}

void TBdlgException::SetLevelIcon(char level) {
  const orvIcon icon = level == ZdWarningLevel        ? orvIcon::Warning
                       : level == ZdNotificationLevel ? orvIcon::Information
                                                      : orvIcon::Error;
  imgAlarmLevelImage->SetStockIcon(icon);
}

void TBdlgException::Abridge() {
  ZdTraced("Abridge()", "TBdlgException", [&] {
    if (!bAmplified) ZdGenerateException("dialog is already abridged", "TBdlgException");
    Bevel1->hide();
    // 206 + 5 / 2 = 208 in integer arithmetic: the form ends just below the user box, which
    // reaches 201, and the details box at 216 falls outside it.
    SetClientHeight(Bevel1->y() + Bevel1->height() / 2);
    btnMoreLess->SetCaption(sMoreCaption);
    rteExtendedInfo->setEnabled(false);
    bAmplified = false;
  });
}

void TBdlgException::Amplify() {
  ZdTraced("Amplify()", "TBdlgException", [&] {
    if (bAmplified) ZdGenerateException("dialog is already amplified", "TBdlgException");
    Bevel1->show();
    // 216 + 145 + 8 = 369: the whole details box plus an 8-pixel margin.
    SetClientHeight(rteExtendedInfo->y() + rteExtendedInfo->height() + 8);
    btnMoreLess->SetCaption(sLessCaption);
    rteExtendedInfo->setEnabled(true);
    bAmplified = true;
  });
}
