#include "quWelcome.h"

#include "ZdException.h"
#include "ZdString.h"
#include "orvUtil.h"
#include "orvWelcome.h"
#include "quAbout.h"
#include "quHelp.h"
#include "quRegistry.h"

bool quWelcomeWanted() { return orvWelcomeWanted(kQuendaRegKey); }

namespace {

// The welcome text, one paragraph a line: the box wraps each to its width, so no line breaks in the middle
// of a sentence whatever the desktop's font.
const char* const kWelcomeLines[] = {
    "NEW USERS:",
    // The web site has no pages yet (its button is switched off): the help pages are where to begin.
    "Please review Quenda Basics in the help system (Help > Contents and Index).",
    "",
    "UPDATE INFORMATION:",
    // No register of users is kept, so no mail is promised: a new version brings its changes in the readme.
    "The Quenda software and documentation will be updated periodically.  Each new version's Readme.txt "
    "describes what it changes.",
    "",
    "PROGRAM CHANGES:",
    "Quenda 1.4.3 was released on 11/01/05.  The Readme.txt file installed with the software contains a "
    "description of changes and new features (use the button below to open the Readme file).",
};

// A handler's failure, shown as every failure of the program is.
void ShowFailure(ZdException& e, const char* handler) {
  e.AddCallpath(handler, "TformWelcome", nullptr);
  orvShowFailure(e);
}

}  // namespace

TformWelcome::TformWelcome(QWidget* owner) : TForm(owner, "formWelcome", "Welcome", 448, 333) {
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::ScreenCenter);

  imgIcon = new TImage("imgIcon", this, QRect(16, 12, 40, 40));
  imgIcon->SetStockIcon(orvIcon::Information);
  labTitle = new TLabel("labTitle", this, QRect(72, 22, 360, 20), "Welcome to Quenda 1.4.3");
  labTitle->SetBold(true);

  reWelcome = new TRichEdit("reWelcome", this, QRect(16, 60, 416, 180));
  reWelcome->SetReadOnly(true);
  reWelcome->SetTabStop(false);
  reWelcome->SetWantReturns(false);
  reWelcome->document()->setDocumentMargin(10);
  for (const char* line : kWelcomeLines) reWelcome->Lines().Add(line);

  pbReadme = new TButton("pbReadme", this, QRect(16, 252, 150, 25), "&Open Readme.txt");
  pbReadme->OnClick = [this] { pbReadmeClick(); };
  pbWeb = new TButton("pbWeb", this, QRect(176, 252, 150, 25), "&Visit ORV Web Site");
  pbWeb->OnClick = [this] { pbWebClick(); };
  // The questionnaire family has no web site of its own yet: the button stays, switched off as the Help
  // menu's web items are, rather than open an address that leads nowhere.
  pbWeb->setEnabled(false);
  cbShow = new TCheckBox("cbShow", this, QRect(16, 296, 320, 20),
                         "Show this Welcome Screen next time you start Quenda");
  cbShow->SetChecked(true);
  cbShow->OnClick = [this] { cbShowClick(); };
  // Return and Escape both close the window: Return goes to the button with the focus, so the window opens
  // with the focus on Close (the first button in the tab order is "Open Readme.txt").
  pbClose = new TButton("pbClose", this, QRect(357, 294, 75, 25), "Close");
  pbClose->SetModalResult(mrOk);
  pbClose->SetDefault(true);
  pbClose->SetCancel(true);
  pbClose->setFocus();
  orvKeepCheckBoxWhole(*this, cbShow, pbClose, {reWelcome});
}

bool TformWelcome::ShowAtActivation() {
  if (bShown || !quWelcomeWanted()) return false;
  bShown = true;
  ShowModal();
  return true;
}

void TformWelcome::cbShowClick() {
  try {
    orvStoreShowWelcome(kQuendaRegKey, cbShow->Checked());
  } catch (ZdException& e) {
    ShowFailure(e, "cbShowClick");
  }
}

void TformWelcome::pbReadmeClick() {
  try {
    LaunchEditor(quProgramFile("readme.txt").c_str());
  } catch (ZdException& e) {
    ShowFailure(e, "pbReadmeClick");
  }
}

void TformWelcome::pbWebClick() {
  try {
    orvOpenLink(kOrvWebSite, kOrvWebSiteFailure);
  } catch (ZdException& e) {
    ShowFailure(e, "pbWebClick");
  }
}
