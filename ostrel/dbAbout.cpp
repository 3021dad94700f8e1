/*
 * Builds the about box from the base box's helpers. It names the producer label and makes the mail
 * and web links. Moving the pointer over a link shows the link pointer, and clicking opens mail or
 * the web site. One OK button closes the box.
 */
#include "dbAbout.h"

namespace ostrel {

TformAbout::TformAbout(QWidget* owner)
    : orvAboutBox(owner, "About Quenda Database Utility", 330, "Quenda Database Utility",
                  "Cannot open Internet browser to view the Applied Nutrition Research Branch Web site.") {
  ProducedBy("labProgram");

  const Links links = MoreInformation(232, "labEmailCaption", "labEmail", "labWebCaption", "labWebSite");
  labEmail = links.mail;
  labWebSite = links.web;
  labEmail->OnMouseMove = [this](int, int) { labEmailMouseMove(); };
  labWebSite->OnMouseMove = [this](int, int) { labWebSiteMouseMove(); };
  Label9->OnMouseMove = [this](int, int) { labWebSiteMouseMove(); };
  labEmail->OnClick = [this] { labEmailClick(); };
  labWebSite->OnClick = [this] { labWebSiteClick(); };

  OkButton(296, 26);
  SetDefaultButton(pbOK);
  // With OK as both the default and the cancel button, Enter and Escape both close the box.
  SetCancelButton(pbOK);
}

void TformAbout::labEmailMouseMove() { PointAtLink(); }

void TformAbout::labWebSiteMouseMove() { PointAtLink(); }

void TformAbout::labEmailClick() { MailSupport(); }

void TformAbout::labWebSiteClick() { OpenWebSite(); }

}  // namespace ostrel
