/*
 * Builds the nutrient dialog and wires its buttons. OK runs dbNutrientOK on the working copy and
 * the typed file under a busy cursor, and closes with mrOk only when the result's close flag is
 * set, keeping its changed flag for Changed(). Browse fills the edit from the open picker. Help
 * and F1 open the dialog's help topic. A failure of OK is shown naming sShownName, the person's
 * own file, rather than the working copy.
 */
#include "dbNutrient.h"

#include "ZdException.h"
#include "dbBusy.h"
#include "dbChecks.h"
#include "dbWindowHelpers.h"
#include "quHelp.h"

namespace ostrel {

namespace {

// The class text of the dialog's own messages and of its OK button's call-path line, as the dialog has
// always written them.
constexpr const char* kClass = "TformNutrient";
constexpr const char* kOKClass = "TfrmNutrient";
constexpr const char* kHelpTopic = "Adding_and_Updating_Nutrient_Values";

}  // namespace

// A null shownName falls back to databaseName, so failures then name the working copy itself.
TformNutrient::TformNutrient(QWidget* owner, const char* databaseName, const char* shownName)
    : TForm(owner, "formNutrient", "Add or update nutrient values", 468, 200),
      sDatabaseName(databaseName),
      sShownName(shownName ? shownName : databaseName) {
  ZdTraced("TformNutrient(TComponent *, ZdString", kClass, [&] {
    // The name is tested with its blanks removed, but sDatabaseName keeps them as given; a name of
    // blanks alone raises before any control is made.
    ZdString trimmed(sDatabaseName);
    trimmed.Deblank();
    if (trimmed.IsEmpty()) ZdGenerateException("Error calling nutrient form.", "opNutrient");

    SetBorderStyle(TBorderStyle::Dialog, true);
    SetPosition(TFormPosition::OwnerCenter);
    constexpr int kLeft = 12;
    constexpr int kWidth = 444;
    labIntro = WrappedLabel("labIntro", this, kLeft, 12, kWidth,
                            "New or updated nutrient values must be supplied in a file containing Nutrient per 100 g "
                            "for each food to be added or updated.  The first line of the file must contain the "
                            "column identifiers.  See help for specific file format information.");
    labNutrientFile = new TLabel("labNutrientFile", this, QRect(kLeft, Below(labIntro, 12), kWidth, 16),
                                 "Select file that contains the Nutrient per 100 g data:");
    ebNutrientFile = new TEdit("ebNutrientFile", this, QRect(kLeft, Below(labNutrientFile, 2), 348, 24));
    // One pixel above the edit and two taller, so the button frames the 24-pixel edit.
    pbBrowse = new TButton("pbBrowse", this, QRect(372, ebNutrientFile->y() - 1, 84, 26), "Browse...");

    const int buttons = Below(ebNutrientFile, 20);
    pbOK = new TButton("pbOK", this, QRect(206, buttons, 80, 26), "OK");
    pbCancel = new TButton("pbCancel", this, QRect(291, buttons, 80, 26), "Cancel");
    // Cancel closes through its modal result alone; OK has none and sets mrOk itself only after a
    // merge that asks to close.
    pbCancel->SetModalResult(mrCancel);
    pbHelp = new TButton("pbHelp", this, QRect(376, buttons, 80, 26), "Help");
    SetClientHeight(Below(pbOK, 12));
    pbOK->SetDefault(true);
    SetDefaultButton(pbOK);
    SetCancelButton(pbCancel);

    pbOK->OnClick = [this] { pbOKClick(); };
    pbBrowse->OnClick = [this] { pbBrowseClick(); };
    pbHelp->OnClick = [this] { pbHelpClick(); };
    // Key preview lets the form see F1 whichever control has the focus.
    SetKeyPreview(true);
    OnKeyDown = [this](int& key) { MyKeyDown(key); };

    OpenNutDialog.SetTitle("Select Nutrient File");
    OpenNutDialog.SetFilter("Comma-separated Files (*.csv)|*.csv|All Files (*)|*");
    OpenNutDialog.SetDefaultExt("*.csv");
  });
}

void TformNutrient::pbOKClick() {
  try {
    ZdTraced("pbOKClick()", kOKClass, [&] {
      dbMergeResult result;
      {
        // The scope ends the busy cursor before the dialog closes, and also when dbNutrientOK
        // raises, before the error box appears.
        dbBusyCursor busy;
        result = dbNutrientOK(sDatabaseName, ebNutrientFile->Text().c_str());
      }
      // A failed check or a No answer leaves the dialog open and bChanged as it was.
      if (!result.close) return;
      bChanged = result.changed;
      SetModalResult(mrOk);
    });
  } catch (ZdException& e) {
    ShowCaught(e, sShownName);
  }
}

void TformNutrient::pbBrowseClick() {
  try {
    // The picker starts at the file already typed, so a second Browse opens where the first one
    // ended.
    OpenNutDialog.SetFileName(ebNutrientFile->Text().c_str());
    if (OpenNutDialog.Execute()) ebNutrientFile->SetText(OpenNutDialog.FileName().c_str());
  } catch (ZdException& e) {
    ShowFailure(e, "pbBrowseClick()", kClass);
  }
}

void TformNutrient::pbHelpClick() { ShowDialogHelp(this, kHelpTopic, kClass); }

void TformNutrient::MyKeyDown(int& key) {
  if (key != TKeys::F1) return;
  // Zeroing the key keeps the focused control from also handling F1.
  key = 0;
  pbHelpClick();
}

}  // namespace ostrel
