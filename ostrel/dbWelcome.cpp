/*
 * The database editor's welcome window: an information icon, a bold title, a read-only
 * introduction and a Close button, with a check box whose state is written to the editor's
 * settings at each click, under the same key WelcomeWanted reads.
 */
#include "dbWelcome.h"

#include "ZdException.h"
#include "dbUtil.h"
#include "dbWindowHelpers.h"
#include "orvWelcome.h"

namespace ostrel {

namespace {

// The class name given to ZdTraced along with the handler's name.
constexpr const char* kClass = "TformWelcome";

// One paragraph a line: the box wraps each to its width.
const char* const kIntroduction[] = {
    "To get started, open an existing Quenda food database.",
    "",
    "The Database Utility imports nutrient data into a food database.  It converts nutrient values given "
    "per 100 grams of a food into values per serving size, using the gram weight of each age- and "
    "sex-specific serving size.",
    "",
    "Use Add Food to add new foods from a gram weight file (with their nutrient values from a nutrient file), "
    "and Add or Modify to add new nutrients or update the values of existing foods from a nutrient file.  "
    "Changes are made to a working copy; Save writes them to the database file.",
    "",
    "The formats of the gram weight file and the nutrient file are described in the help.",
};

}  // namespace

bool WelcomeWanted() { return orvWelcomeWanted(kOstrelRegKey); }

TformWelcome::TformWelcome(QWidget* owner) : TForm(owner, "formWelcome", "Welcome", 460, 380) {
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::ScreenCenter);

  imgIcon = new TImage("imgIcon", this, QRect(16, 12, 40, 40));
  imgIcon->SetStockIcon(orvIcon::Information);
  labTitle = new TLabel("labTitle", this, QRect(68, 22, 376, 20), "Welcome to the Quenda Database Utility");
  labTitle->SetBold(true);

  memIntro = new TMemo("memIntro", this, QRect(16, 60, 428, 252));
  memIntro->SetReadOnly(true);
  memIntro->SetTabStop(false);
  memIntro->SetWantReturns(false);
  memIntro->document()->setDocumentMargin(8);
  // Each entry becomes one memo line; the empty strings give the blank lines between paragraphs.
  for (const char* line : kIntroduction) memIntro->Lines().Add(line);

  cbShow = new TCheckBox("cbShow", this, QRect(16, 328, 320, 20),
                         "Show this Welcome Screen next time you start this utility.");
  // Starts checked; nothing is stored until the person clicks the box.
  cbShow->SetChecked(true);
  cbShow->OnClick = [this] { cbShowClick(); };
  // Return and Escape both close the window.
  pbClose = new TButton("pbClose", this, QRect(369, 326, 75, 26), "Close");
  pbClose->SetModalResult(mrOk);
  pbClose->SetDefault(true);
  pbClose->SetCancel(true);
  SetDefaultButton(pbClose);
  SetCancelButton(pbClose);
  // The client area ends 14 pixels below the button: 326 + 26 + 14 = 366.
  SetClientHeight(Below(pbClose, 14));
  orvKeepCheckBoxWhole(*this, cbShow, pbClose, {memIntro, labTitle});
}

void TformWelcome::cbShowClick() {
  try {
    // A failure to store the setting reaches the catch below and is shown in a box; the window
    // stays open.
    ZdTraced("cbShowClick()", kClass, [&] { orvStoreShowWelcome(kOstrelRegKey, cbShow->Checked()); });
  } catch (ZdException& e) {
    orvShowFailure(e);
  }
}

}  // namespace ostrel
