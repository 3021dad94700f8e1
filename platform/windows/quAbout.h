// The about boxes of the programs: what they share (orvAboutBox) and the box of the analysis program and
// the dictionary editor (TformAbout); the addresses of the product's web site and technical support that
// their links, the welcome windows and error reports use, and opening such a link.
#pragma once

#include "TControls.h"
#include "TForm.h"

// The questionnaire family's web site, the sponsoring branch's and the maker's support address.
inline constexpr const char* kOrvWebSite = "https://orv.corvane.example/";
inline constexpr const char* kSponsorWebSite = "https://nutrition-research.example/dietary-assessment/";
inline constexpr const char* kQuendaSupportAddress = "support@corvane.example";
// The page of frequently asked questions on the web site, and what is said when the browser would not
// open the web site.
inline constexpr const char* kOrvFaqPage = "faq.html";
inline constexpr const char* kOrvWebSiteFailure = "Cannot open Internet browser to view ORV Web site.";

// Opens a web page or mail link through the desktop; a failure is told in a box captioned "Error".
void orvOpenLink(const char* url, const char* failure);

// An about box of the product: an icon, the bold title and the version, "Produced by:" with the sponsoring
// branch (a link to its web site), its program, division and institute, the maker and its address;
// "More Information:" with the support address (a mail link) and the web site (a link); OK. Each
// program's box adds its own lines, names its links and ties their handlers. Over a link the screen
// cursor is the pointing hand, elsewhere on the box the normal one; no hand outlives the box.
class orvAboutBox : public TForm {
public:
  TImage* imgIcon;
  TLabel* labTitle;
  TLabel* labVersion;
  TLabel* Label9;  // the sponsoring branch, a link to its web site
  TButton* pbOK;

  void pbOKClick();
  void FormMouseMove();
  // The sponsoring branch's web site; a failure is told with the text the box was made with.
  void Label9Click();

protected:
  // A box of that caption and client height, down to the version line.
  orvAboutBox(QWidget* owner, const char* caption, int clientHeight, const char* title, const char* sponsorFailure);

  // A line of text at top, by default indented under the headings; a bold heading.
  TLabel* Line(const char* name, int top, const char* caption, int left = 80, int width = 316);
  TLabel* Heading(const char* name, int top, const char* caption);
  // "Produced by:" and the lines below it; returns the line of the sponsoring program, named programName.
  TLabel* ProducedBy(const char* programName);
  // "More Information:" at top: the captions and the two links of those names; returns the links.
  struct Links {
    TLabel* mail;
    TLabel* web;
  };
  Links MoreInformation(int top, const char* mailCaptionName, const char* mailName, const char* webCaptionName,
                        const char* webName);
  // OK at top, with that height: the default button, closing the box.
  void OkButton(int top, int height);

  // What the links do: the mail program on the support address, the web site in the browser, and the
  // pointing hand over a link.
  void MailSupport();
  void OpenWebSite();
  void PointAtLink();

private:
  const char* sponsorFailure_;
};

// The about box of the analysis program and the dictionary editor, with the suggested citation.
class TformAbout : public orvAboutBox {
public:
  explicit TformAbout(QWidget* owner);

  TLabel* Label10;  // the sponsoring program
  TLabel* Label14;  // the support address, a mail link
  TLabel* Label15;  // the web site, a link

  // Over the three link labels and the sponsoring program's line.
  void Label15MouseMove();
  void Label14Click();
  void Label15Click();
};
