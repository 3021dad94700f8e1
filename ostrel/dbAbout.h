// The database editor's about box: the program's name and version, who produced it, and links to the
// questionnaire family's web site, the sponsor's web site and technical support's address.
#pragma once

#include "quAbout.h"

namespace ostrel {

class TformAbout : public orvAboutBox {
public:
  explicit TformAbout(QWidget* owner);

  TLabel* labEmail;    // the support address, a mail link
  TLabel* labWebSite;  // the questionnaire family's web site, a link

  void labEmailClick();
  void labWebSiteClick();
  // Over a link the screen cursor is the pointing hand.
  void labEmailMouseMove();
  void labWebSiteMouseMove();
};

}  // namespace ostrel
