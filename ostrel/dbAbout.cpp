#include "dbAbout.h"

#include <string>

#include "dbWindowHelpers.h"
#include "quAbout.h"

namespace ostrel {

namespace {

constexpr const char* kSponsor = "Applied Nutrition Research Branch";

TLabel* Line(const char* name, QWidget* parent, int top, const char* caption, int left = 80, int width = 316) {
  return new TLabel(name, parent, QRect(left, top, width, 16), caption);
}

TLabel* Heading(const char* name, QWidget* parent, int top, const char* caption) {
  TLabel* label = Line(name, parent, top, caption, 64);
  label->SetBold(true);
  return label;
}

}  // namespace

TformAbout::TformAbout(QWidget* owner) : TForm(owner, "formAbout", "About Quenda Database Utility", 412, 330) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::ScreenCenter);

  imgIcon = new TImage("imgIcon", this, QRect(16, 16, 40, 40));
  imgIcon->SetStockIcon(orvIcon::Information);
  labTitle = Line("labTitle", this, 16, "Quenda Database Utility", 64);
  labTitle->SetBold(true);
  labVersion = Line("labVersion", this, 36, "Version 1.4.3 -  November 2005", 64);

  Heading("labProducedBy", this, 68, "Produced by:");
  Label9 = Line("Label9", this, 88, kSponsor);
  Line("labProgram", this, 106, "Dietary Assessment Program");
  Line("labDivision", this, 124, "Division of Population Studies");
  Line("labInstitute", this, 142, "Institute for Nutrition Research");
  Line("labMaker", this, 166, "Corvane, Inc.");
  Line("labAddress1", this, 184, "1200 Harbor Road, Suite 400");
  Line("labAddress2", this, 202, "Riverton, ST 00000");

  Heading("labMoreInfo", this, 232, "More Information:");
  Line("labEmailCaption", this, 252, "Send an Email:", 80, 96);
  labEmail = Line("labEmail", this, 252, kQuendaSupportAddress, 176, 220);
  Line("labWebCaption", this, 270, "ORV Web Site:", 80, 96);
  labWebSite = Line("labWebSite", this, 270, kOrvWebSite, 176, 220);

  for (TLabel* link : {Label9, labEmail, labWebSite}) link->SetUnderline(true);
  labEmail->OnMouseMove = [this](int, int) { labEmailMouseMove(); };
  labWebSite->OnMouseMove = [this](int, int) { labWebSiteMouseMove(); };
  Label9->OnMouseMove = [this](int, int) { labWebSiteMouseMove(); };
  OnMouseMove = [this](int, int) { FormMouseMove(); };
  labEmail->OnClick = [this] { labEmailClick(); };
  labWebSite->OnClick = [this] { labWebSiteClick(); };
  Label9->OnClick = [this] { Label9Click(); };

  pbOK = new TButton("pbOK", this, QRect(168, 296, 75, 26), "OK");
  pbOK->SetModalResult(mrOk);
  pbOK->SetDefault(true);
  SetDefaultButton(pbOK);
  SetCancelButton(pbOK);
  pbOK->OnClick = [this] { pbOKClick(); };
  // The pointing hand set over a link must not outlive the box.
  OnClose = [] { Screen->SetCursor(TCursor::Default); };
}

void TformAbout::pbOKClick() { Close(); }

void TformAbout::labEmailMouseMove() { Screen->SetCursor(TCursor::HandPoint); }

void TformAbout::labWebSiteMouseMove() { Screen->SetCursor(TCursor::HandPoint); }

void TformAbout::FormMouseMove() { Screen->SetCursor(TCursor::Default); }

void TformAbout::labEmailClick() {
  const std::string link = std::string("mailto:") + kQuendaSupportAddress;
  const std::string failure =
      std::string("Cannot open the e-mail system to send a message to ") + kQuendaSupportAddress + ".";
  OpenLink(link.c_str(), failure.c_str());
}

void TformAbout::labWebSiteClick() { OpenLink(kOrvWebSite, "Cannot open Internet browser to view ORV Web site."); }

void TformAbout::Label9Click() {
  const std::string failure = std::string("Cannot open Internet browser to view the ") + kSponsor + " Web site.";
  OpenLink(kSponsorWebSite, failure.c_str());
}

}  // namespace ostrel
