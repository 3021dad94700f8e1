/*
 * Builds the define-food dialog in code, stacking its intro labels, file boxes and Browse buttons
 * from top to bottom. OK hands both typed names to dbDefineFoodOK while a busy cursor is in place.
 * The result decides whether the dialog closes with mrOk and records whether the database changed.
 * A ZdException from the checks or the merge is shown with the database's shown name. Both Browse
 * buttons share one open picker, and F1 opens the dialog's help page.
 */
#include "dbDefineFood.h"

#include "ZdException.h"
#include "dbBusy.h"
#include "dbChecks.h"
#include "dbWindowHelpers.h"
#include "quHelp.h"

namespace ostrel {

namespace {

constexpr const char* kClass = "TformDefineFood";
constexpr const char* kHelpTopic = "Defining_New_Foods";
constexpr const char* kInputFilter = "Comma-separated Files (*.csv)|*.csv|All Files (*)|*";

}  // namespace

TformDefineFood::TformDefineFood(QWidget* owner, const char* databaseName, const char* shownName)
    : TForm(owner, "formDefineFood", "Define New Food", 468, 270),
      sDatabaseName(databaseName),
      sShownName(shownName ? shownName : databaseName) {
  ZdTraced("TformDefineFood(TComponent * Owner)", kClass, [&] {
    SetBorderStyle(TBorderStyle::Dialog, true);
    SetPosition(TFormPosition::OwnerCenter);
    constexpr int kLeft = 12;
    constexpr int kWidth = 444;
    constexpr int kEditWidth = 348;

    // Each top is taken through Below from the control above it, so a taller wrapped label pushes
    // everything under it down.
    labGramIntro = WrappedLabel("labGramIntro", this, kLeft, 12, kWidth,
                                "You must define the serving size amount (grams) for each food.  The file must "
                                "contain a gram weight for each age- and sex-specific serving size in the database.");
    labGramFile = new TLabel("labGramFile", this, QRect(kLeft, Below(labGramIntro, 10), kWidth, 16),
                             "Gram File (gram amount per serving size):");
    ebGramFile = new TEdit("ebGramFile", this, QRect(kLeft, Below(labGramFile, 2), kEditWidth, 24));
    // Browse starts one pixel above its edit box and is two pixels taller, so it stands over the
    // 24-pixel box by one pixel at each end.
    pbBrowseFood = new TButton("pbBrowseFood", this, QRect(372, ebGramFile->y() - 1, 84, 26), "Browse...");

    labNutrientIntro =
        WrappedLabel("labNutrientIntro", this, kLeft, Below(ebGramFile, 18), kWidth,
                     "Nutrient values must be supplied in a file containing nutrient per 100 g for each food to be "
                     "added.  The first line of the file must contain the variable names.");
    labNutrientFile = new TLabel("labNutrientFile", this, QRect(kLeft, Below(labNutrientIntro, 10), kWidth, 16),
                                 "Nutrient per 100 g Data File:");
    ebNutrientFile = new TEdit("ebNutrientFile", this, QRect(kLeft, Below(labNutrientFile, 2), kEditWidth, 24));
    pbBrowseNut = new TButton("pbBrowseNut", this, QRect(372, ebNutrientFile->y() - 1, 84, 26), "Browse...");

    const int buttons = Below(ebNutrientFile, 20);
    pbOK = new TButton("pbOK", this, QRect(206, buttons, 80, 26), "&OK");
    pbCancel = new TButton("pbCancel", this, QRect(291, buttons, 80, 26), "&Cancel");
    // Cancel closes through its modal result alone; OK has none and closes only when pbOKClick
    // sets mrOk.
    pbCancel->SetModalResult(mrCancel);
    pbHelp = new TButton("pbHelp", this, QRect(376, buttons, 80, 26), "&Help");
    // The client height ends 12 pixels below the buttons, whatever height the wrapped labels took.
    SetClientHeight(Below(pbOK, 12));
    SetDefaultButton(pbOK);
    SetCancelButton(pbCancel);

    pbOK->OnClick = [this] { pbOKClick(); };
    pbBrowseFood->OnClick = [this] { pbBrowseFoodClick(); };
    pbBrowseNut->OnClick = [this] { pbBrowseNutClick(); };
    pbHelp->OnClick = [this] { pbHelpClick(); };
    // Key preview lets the form see keys first, so F1 reaches MyKeyDown whichever control has the
    // focus.
    SetKeyPreview(true);
    OnKeyDown = [this](int& key) { MyKeyDown(key); };

    OpenDialog.SetFilter(kInputFilter);
    OpenDialog.SetDefaultExt("*.csv");
    ClearAll();
  });
}

void TformDefineFood::ClearAll() {
  ZdTraced("ClearAll()", kClass, [&] {
    ebGramFile->SetText("");
    ebNutrientFile->SetText("");
  });
}

void TformDefineFood::pbOKClick() {
  try {
    ZdTraced("pbOKClick()", kClass, [&] {
      dbMergeResult result;
      {
        // The busy cursor is scoped to the checks and the merge, so the normal pointer is back
        // before the dialog closes or shows an exception.
        dbBusyCursor busy;
        result = dbDefineFoodOK(sDatabaseName, ebGramFile->Text().c_str(), ebNutrientFile->Text().c_str());
      }
      // When the result keeps the dialog open, bChanged keeps its old value and no modal result is
      // set.
      if (!result.close) return;
      bChanged = result.changed;
      SetModalResult(mrOk);
    });
  } catch (ZdException& e) {
    ShowCaught(e, sShownName);
  }
}

void TformDefineFood::Browse(TEdit* edit, const char* title) {
  OpenDialog.SetTitle(title);
  // The picker starts at the name already typed; a cancelled pick leaves the box as it was.
  OpenDialog.SetFileName(edit->Text().c_str());
  if (OpenDialog.Execute()) edit->SetText(OpenDialog.FileName().c_str());
}

void TformDefineFood::pbBrowseFoodClick() { Browse(ebGramFile, "Select Gram Weight File"); }

void TformDefineFood::pbBrowseNutClick() { Browse(ebNutrientFile, "Select Nutrient File"); }

void TformDefineFood::pbHelpClick() { ShowDialogHelp(this, kHelpTopic, kClass); }

void TformDefineFood::MyKeyDown(int& key) {
  if (key != TKeys::F1) return;
  // Setting key to 0 marks F1 as handled.
  key = 0;
  pbHelpClick();
}

}  // namespace ostrel
