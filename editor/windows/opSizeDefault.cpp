/*
 * Shows the foods database's serving sizes in a combo box and writes the chosen one as the
 * dictionary's default serving size. EditSizeDefault must come first: it resets the form with
 * Init, keeps the dictionary and the size count, and loads the list through LoadSizes, which needs
 * the dictionary set. OK writes the selected index and closes the dialog. MadeChanges then
 * compares that index with the value read at load.
 */
#include "opSizeDefault.h"

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opSizeFormat.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformSizeDefault";

}  // namespace

TformSizeDefault::TformSizeDefault(QWidget* owner)
    : TForm(owner, "formSizeDefault", "Set the Default Serving Size", 440, 184) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labInstructions = new TLabel("labInstructions", this, QRect(12, 10, 416, 72),
                               "Serving size questions determine which set of database values to associate with a "
                               "food frequency.  Select the nutrient data to be used when a respondent skips a "
                               "serving size question.  This default will be used for all serving size questions.");
  labInstructions->SetWordWrap(true);
  labInstructions->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  comboSizeDefault = new TComboBox("comboSizeDefault", this, QRect(12, 92, 300, 26));

  pbOK = new TButton("pbOK", this, QRect(168, 144, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(258, 144, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(348, 144, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };
}

// Returns the form to its unloaded state; stored_ = -1 makes MadeChanges throw until LoadSizes
// runs again.
void TformSizeDefault::Init() {
  qdd_ = nullptr;
  stored_ = -1;
  comboSizeDefault->Clear();
}

void TformSizeDefault::EditSizeDefault(ZdIniFile* qdd, int16_t servingSizes) {
  ZdTraced("EditSizeDefault", kClass, [&] {
    Init();
    qdd_ = qdd;
    servingSizes_ = servingSizes;
    // Loading needs qdd_ and servingSizes_, so both are set before this call.
    LoadSizes();
  });
}

void TformSizeDefault::LoadSizes() {
  ZdTraced("LoadSizes", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call to LoadSizes - QDD not set", kClass);
    // A missing key is the analysis's default, which is what the dictionary is analysed with.
    stored_ = opReadDefaultSize(*qdd_);
    comboSizeDefault->SetItems(opSizeCodeItems(servingSizes_));
    // A stored default outside the list, say 5 with three sizes, leaves nothing selected, so OK
    // refuses until one is picked.
    comboSizeDefault->SetItemIndex(stored_ >= 0 && stored_ < comboSizeDefault->Count() ? stored_ : -1);
  });
}

bool TformSizeDefault::MadeChanges() {
  return ZdTraced("MadeChanges", kClass, [&]() -> bool {
    // Throws unless there is both a stored default and a selection, so the answer only means
    // something after a load.
    if (stored_ == -1 || comboSizeDefault->ItemIndex() < 0)
      ZdGenerateException("Invalid call to MadeChanges - form not set", kClass);
    return comboSizeDefault->ItemIndex() != stored_;
  });
}

void TformSizeDefault::pbOKClick() {
  try {
    ZdTraced("pbOKClick()", kClass, [&] {
      if (!qdd_)
        ZdGenerateException("Error in form - QDD not set", kClass);
      // Nothing chosen (a foods database without serving sizes, or a default it does not have): there is
      // nothing to set.
      if (comboSizeDefault->ItemIndex() < 0) {
        // The refusal leaves the dialog open with nothing written.
        opShowRefusal("Please select the data in the nutrient database to be used.");
        return;
      }
      // The combo's index is written as the default, so list position and stored value are the
      // same number.
      opWriteDefaultSize(*qdd_, comboSizeDefault->ItemIndex());
      // pbOK has no modal result of its own; the dialog closes only here, after the write.
      SetModalResult(mrOk);
    });
  } catch (ZdException& e) {
    // A failure is shown and the dialog stays open.
    orvShowFailure(e);
  }
}

void TformSizeDefault::pbHelpClick() { opShowHelp(this, "Serving_Size", "pbHelpClick", kClass); }
