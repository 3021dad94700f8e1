// The about box of the analysis program and the dictionary editor, and the addresses of the product's
// web site and technical support that its links, the welcome window and error reports use.
#pragma once

#include "TControls.h"
#include "TForm.h"

// The questionnaire family's web site, the sponsoring branch's and the maker's support address.
inline constexpr const char* kOrvWebSite = "https://orv.corvane.example/";
inline constexpr const char* kSponsorWebSite = "https://nutrition-research.example/dietary-assessment/";
inline constexpr const char* kQuendaSupportAddress = "support@corvane.example";

class TformAbout : public TForm {
public:
  explicit TformAbout(QWidget* owner);

  TImage* imgIcon;
  TLabel* labTitle;
  TLabel* labVersion;
  TLabel* Label9;   // the sponsoring branch, a link to its web site
  TLabel* Label10;  // the sponsoring program
  TLabel* Label14;  // the support address, a mail link
  TLabel* Label15;  // the web site, a link
  TButton* pbOK;

  void pbOKClick();
  // Over a link the screen cursor is the pointing hand; elsewhere on the box the normal one.
  void Label15MouseMove();
  void FormMouseMove();
  void Label14Click();
  void Label15Click();
  void Label9Click();
};
