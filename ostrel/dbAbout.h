// The database editor's about box: the program's name and version, who produced it, and links to the
// questionnaire family's web site, the sponsor's web site and technical support's address.
#pragma once

#include "TControls.h"
#include "TForm.h"

namespace ostrel {

class TformAbout : public TForm {
public:
  explicit TformAbout(QWidget* owner);

  TImage* imgIcon;
  TLabel* labTitle;
  TLabel* labVersion;
  TLabel* Label9;      // the sponsor, a link to its web site
  TLabel* labEmail;    // the support address, a mail link
  TLabel* labWebSite;  // the questionnaire family's web site, a link
  TButton* pbOK;

  void pbOKClick();
  void labEmailClick();
  void labWebSiteClick();
  void Label9Click();
  // Over a link the screen cursor is the pointing hand; elsewhere on the box the normal one.
  void labEmailMouseMove();
  void labWebSiteMouseMove();
  void FormMouseMove();
};

}  // namespace ostrel
