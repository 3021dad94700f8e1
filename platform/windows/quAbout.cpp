/*
 * Builds the about boxes from shared layout helpers that place labels by their top, and opens
 * links through the desktop's window services. The base constructor lays out the icon, title and
 * version. A derived box then adds its sections, keeps the returned link labels and ties their
 * click and mouse-move handlers. The base box's own mouse-move handler restores the normal cursor,
 * and closing the box does too.
 */
#include "quAbout.h"

#include <string>

void orvOpenLink(const char* url, const char* failure) {
  // OpenDocument reports failure by returning false, and the failure text is then shown.
  if (!orvGetWindowServices().OpenDocument(url))
    Application->MessageBox(failure, "Error", orvButtons::OK, orvIcon::Error);
}

// ---------------------------------------------------------------------------------------------------

orvAboutBox::orvAboutBox(QWidget* owner, const char* caption, int clientHeight, const char* title,
                         const char* sponsorFailure)
    : TForm(owner, "formAbout", caption, 412, clientHeight), sponsorFailure_(sponsorFailure) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::ScreenCenter);

  imgIcon = new TImage("imgIcon", this, QRect(16, 16, 40, 40));
  imgIcon->SetStockIcon(orvIcon::Information);
  // The title and version sit at left 64, beside the 40-wide icon at 16. Lines under headings
  // default to left 80.
  labTitle = Line("labTitle", 16, title, 64);
  labTitle->SetBold(true);
  labVersion = Line("labVersion", 36, "Version 1.4.3 -  November 2005", 64);

  OnMouseMove = [this](int, int) { FormMouseMove(); };
  // The pointing hand set over a link must not outlive the box.
  OnClose = [] { Screen->SetCursor(TCursor::Default); };
}

// Every line is 16 high, so rows are placed 18 or 20 apart.
TLabel* orvAboutBox::Line(const char* name, int top, const char* caption, int left, int width) {
  return new TLabel(name, this, QRect(left, top, width, 16), caption);
}

TLabel* orvAboutBox::Heading(const char* name, int top, const char* caption) {
  TLabel* label = Line(name, top, caption, 64);
  label->SetBold(true);
  return label;
}

// The sponsoring branch's line is the only one here that acts on a click. The program line is
// returned so the caller can keep it.
TLabel* orvAboutBox::ProducedBy(const char* programName) {
  Heading("labProducedBy", 68, "Produced by:");
  Label9 = Line("Label9", 88, "Applied Nutrition Research Branch");
  TLabel* program = Line(programName, 106, "Dietary Assessment Program");
  Line("labDivision", 124, "Division of Population Studies");
  Line("labInstitute", 142, "Institute for Nutrition Research");
  Line("labMaker", 166, "Corvane, Inc.");
  Line("labAddress1", 184, "1200 Harbor Road, Suite 400");
  Line("labAddress2", 202, "Riverton, ST 00000");
  Label9->SetUnderline(true);
  Label9->OnClick = [this] { Label9Click(); };
  return program;
}

// Captions sit at left 80, 96 wide, and links at 176, 220 wide, so they end at 396, inside the
// 412-wide box. The two rows sit 20 and 38 below the heading.
orvAboutBox::Links orvAboutBox::MoreInformation(int top, const char* mailCaptionName, const char* mailName,
                                                const char* webCaptionName, const char* webName) {
  Heading("labMoreInfo", top, "More Information:");
  Links links;
  Line(mailCaptionName, top + 20, "Send an Email:", 80, 96);
  links.mail = Line(mailName, top + 20, kQuendaSupportAddress, 176, 220);
  Line(webCaptionName, top + 38, "ORV Web Site:", 80, 96);
  links.web = Line(webName, top + 38, kOrvWebSite, 176, 220);
  links.mail->SetUnderline(true);
  links.web->SetUnderline(true);
  return links;
}

// The button closes the box both through its modal result and through its click handler.
void orvAboutBox::OkButton(int top, int height) {
  pbOK = new TButton("pbOK", this, QRect(168, top, 75, height), "OK");
  pbOK->SetModalResult(mrOk);
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
}

void orvAboutBox::pbOKClick() { Close(); }

void orvAboutBox::FormMouseMove() { Screen->SetCursor(TCursor::Default); }

void orvAboutBox::PointAtLink() { Screen->SetCursor(TCursor::HandPoint); }

// The failure text names the address that could not be mailed.
void orvAboutBox::MailSupport() {
  const std::string link = std::string("mailto:") + kQuendaSupportAddress;
  const std::string failure =
      std::string("Cannot open the e-mail system to send a message to ") + kQuendaSupportAddress + ".";
  orvOpenLink(link.c_str(), failure.c_str());
}

void orvAboutBox::OpenWebSite() { orvOpenLink(kOrvWebSite, kOrvWebSiteFailure); }

// The failure text is the one given to the constructor; TformAbout passes the web site's.
void orvAboutBox::Label9Click() { orvOpenLink(kSponsorWebSite, sponsorFailure_); }

// ---------------------------------------------------------------------------------------------------

TformAbout::TformAbout(QWidget* owner)
    : orvAboutBox(owner, "About Quenda", 389, "Quenda Analysis Program", kOrvWebSiteFailure) {
  Label10 = ProducedBy("Label10");

  Heading("labCitation", 230, "Suggested Citation:");
  Line("labCitation1", 250, "Quenda Analysis Program, Version 1.4.3");
  Line("labCitation2", 268, "November 2005, Institute for Nutrition Research");

  // With top 296 the links sit at 316 and 334, above OK at 356. That button ends at 381, inside
  // the client height of 389.
  const Links links = MoreInformation(296, "labEmail", "Label14", "labWeb", "Label15");
  Label14 = links.mail;
  Label15 = links.web;
  // The four labels share one handler that sets the pointing hand. Elsewhere on the box the form's
  // handler sets the normal cursor back.
  for (TLabel* over : {Label9, Label10, Label14, Label15}) over->OnMouseMove = [this](int, int) { Label15MouseMove(); };
  Label14->OnClick = [this] { Label14Click(); };
  Label15->OnClick = [this] { Label15Click(); };

  OkButton(356, 25);
}

void TformAbout::Label15MouseMove() { PointAtLink(); }

void TformAbout::Label14Click() { MailSupport(); }

void TformAbout::Label15Click() { OpenWebSite(); }
