#include "quAbout.h"

#include <string>

namespace {

TLabel* Line(const char* name, QWidget* parent, int top, const char* caption, int left = 80, int width = 316) {
  return new TLabel(name, parent, QRect(left, top, width, 16), caption);
}

TLabel* Heading(const char* name, QWidget* parent, int top, const char* caption) {
  TLabel* label = Line(name, parent, top, caption, 64);
  label->SetBold(true);
  return label;
}

// Opens a link through the desktop; a failure is shown in a box captioned "Error".
void OpenLink(const char* url, const char* failure) {
  if (!orvGetWindowServices().OpenDocument(url))
    Application->MessageBox(failure, "Error", orvButtons::OK, orvIcon::Error);
}

}  // namespace

TformAbout::TformAbout(QWidget* owner) : TForm(owner, "formAbout", "About Quenda", 412, 389) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::ScreenCenter);

  imgIcon = new TImage("imgIcon", this, QRect(16, 16, 40, 40));
  imgIcon->SetStockIcon(orvIcon::Information);
  labTitle = Line("labTitle", this, 16, "Quenda Analysis Program", 64);
  labTitle->SetBold(true);
  labVersion = Line("labVersion", this, 36, "Version 1.4.3 -  November 2005", 64);

  Heading("labProducedBy", this, 68, "Produced by:");
  Label9 = Line("Label9", this, 88, "Applied Nutrition Research Branch");
  Label10 = Line("Label10", this, 106, "Dietary Assessment Program");
  Line("labDivision", this, 124, "Division of Population Studies");
  Line("labInstitute", this, 142, "Institute for Nutrition Research");
  Line("labMaker", this, 166, "Corvane, Inc.");
  Line("labAddress1", this, 184, "1200 Harbor Road, Suite 400");
  Line("labAddress2", this, 202, "Riverton, ST 00000");

  Heading("labCitation", this, 230, "Suggested Citation:");
  Line("labCitation1", this, 250, "Quenda Analysis Program, Version 1.4.3");
  Line("labCitation2", this, 268, "November 2005, Institute for Nutrition Research");

  Heading("labMoreInfo", this, 296, "More Information:");
  Line("labEmail", this, 316, "Send an Email:", 80, 96);
  Label14 = Line("Label14", this, 316, kQuendaSupportAddress, 176, 220);
  Line("labWeb", this, 334, "ORV Web Site:", 80, 96);
  Label15 = Line("Label15", this, 334, kOrvWebSite, 176, 220);

  for (TLabel* link : {Label9, Label14, Label15}) link->SetUnderline(true);
  for (TLabel* over : {Label9, Label10, Label14, Label15}) over->OnMouseMove = [this](int, int) { Label15MouseMove(); };
  OnMouseMove = [this](int, int) { FormMouseMove(); };
  Label9->OnClick = [this] { Label9Click(); };
  Label14->OnClick = [this] { Label14Click(); };
  Label15->OnClick = [this] { Label15Click(); };

  pbOK = new TButton("pbOK", this, QRect(168, 356, 75, 25), "OK");
  pbOK->SetModalResult(mrOk);
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  // The pointing hand set over a link must not outlive the box.
  OnClose = [] { Screen->SetCursor(TCursor::Default); };
}

void TformAbout::pbOKClick() { Close(); }

void TformAbout::Label15MouseMove() { Screen->SetCursor(TCursor::HandPoint); }

void TformAbout::FormMouseMove() { Screen->SetCursor(TCursor::Default); }

void TformAbout::Label14Click() {
  const std::string link = std::string("mailto:") + kQuendaSupportAddress;
  const std::string failure =
      std::string("Cannot open the e-mail system to send a message to ") + kQuendaSupportAddress + ".";
  OpenLink(link.c_str(), failure.c_str());
}

void TformAbout::Label15Click() { OpenLink(kOrvWebSite, "Cannot open Internet browser to view ORV Web site."); }

void TformAbout::Label9Click() { OpenLink(kSponsorWebSite, "Cannot open Internet browser to view ORV Web site."); }
