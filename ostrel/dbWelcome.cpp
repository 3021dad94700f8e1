#include "dbWelcome.h"

#include <algorithm>

#include "SettingsStore.h"
#include "ZdException.h"
#include "dbUtil.h"
#include "dbWindowHelpers.h"
#include "quRegistry.h"

namespace ostrel {

namespace {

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

bool WelcomeWanted() {
  try {
    bool show = true;
    GetRegBool(kOstrelRegKey, "ShowWelcome", show);
    return show;
  } catch (ZdException&) {
    // A damaged value must not keep the program from starting; the window lets the person write it anew.
    return true;
  }
}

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
  for (const char* line : kIntroduction) memIntro->Lines().Add(line);

  cbShow = new TCheckBox("cbShow", this, QRect(16, 328, 320, 20),
                         "Show this Welcome Screen next time you start this utility.");
  cbShow->SetChecked(true);
  cbShow->OnClick = [this] { cbShowClick(); };
  // Return and Escape both close the window.
  pbClose = new TButton("pbClose", this, QRect(369, 326, 75, 26), "Close");
  pbClose->SetModalResult(mrOk);
  pbClose->SetDefault(true);
  pbClose->SetCancel(true);
  SetDefaultButton(pbClose);
  SetCancelButton(pbClose);
  SetClientHeight(Below(pbClose, 14));

  // With a desktop font wider than the design's, the check box keeps its whole caption: the window widens
  // and Close keeps to the right of it.
  cbShow->ensurePolished();
  const int boxWidth = std::max(cbShow->width(), cbShow->sizeHint().width());
  cbShow->resize(boxWidth, cbShow->height());
  const int closeLeft = std::max(pbClose->x(), cbShow->x() + boxWidth + 8);
  if (closeLeft > pbClose->x()) {
    const int extra = closeLeft - pbClose->x();
    SetClientWidth(ClientWidth() + extra);
    memIntro->resize(memIntro->width() + extra, memIntro->height());
    labTitle->resize(labTitle->width() + extra, labTitle->height());
    pbClose->move(closeLeft, pbClose->y());
  }
}

void TformWelcome::cbShowClick() {
  try {
    ZdTraced("cbShowClick()", kClass, [&] {
      SettingsStore settings;
      settings.OpenKey(kOstrelRegKey, true);
      settings.WriteBool("ShowWelcome", cbShow->Checked());
      settings.CloseKey();
    });
  } catch (ZdException& e) {
    Application->MessageBox(e.GetCallpath(), e.GetErrorMessage(), orvButtons::OK, orvIcon::Error);
  }
}

}  // namespace ostrel
