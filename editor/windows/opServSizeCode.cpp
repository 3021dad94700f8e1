/*
 * Asks which serving size of the foods database a single response code stands for. EditSizeDefault
 * shows the code as a one-character caption and fills the combo box through LoadSizes, and
 * GetDBSet returns the chosen entry's text. OK refuses to close until an entry is chosen.
 */
#include "opServSizeCode.h"

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opSizeFormat.h"

namespace {

const char kClass[] = "TformSizeCode";

}  // namespace

TformSizeCode::TformSizeCode(QWidget* owner)
    : TForm(owner, "formSizeCode", "Serving Size Response Code Definition", 440, 168) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labCodedAs = new TLabel("labCodedAs", this, QRect(12, 16, 370, 20),
                          "When the response to the serving size question is coded as:");
  labResponseSize = new TLabel("labResponseSize", this, QRect(388, 16, 40, 20), "");
  labResponseSize->SetBold(true);
  labUseData = new TLabel("labUseData", this, QRect(12, 52, 416, 20), "Use this data in the nutrient database:");
  comboSizeSet = new TComboBox("comboSizeSet", this, QRect(12, 76, 300, 26));

  pbOK = new TButton("pbOK", this, QRect(258, 126, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(348, 126, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
}

void TformSizeCode::EditSizeDefault(char code, int16_t servingSizes, int32_t selected) {
  ZdTraced("EditSizeDefault", kClass, [&] {
    // servingSizes_ must be stored before LoadSizes, which builds the item list from it.
    servingSizes_ = servingSizes;
    labResponseSize->SetCaption(std::string(1, code).c_str());
    LoadSizes(selected);
  });
}

void TformSizeCode::LoadSizes(int32_t selected) {
  ZdTraced("LoadSizes", kClass, [&] {
    comboSizeSet->SetItems(opSizeCodeItems(servingSizes_));
    // An index outside the list, such as 5 when three items exist, or -1, leaves no entry
    // selected.
    comboSizeSet->SetItemIndex(selected >= 0 && selected < comboSizeSet->Count() ? selected : -1);
  });
}

const char* TformSizeCode::GetDBSet() {
  // The text is kept in result_ so the returned pointer stays valid until the next call or until
  // the form is gone.
  result_ = comboSizeSet->ItemIndex() < 0 ? std::string() : comboSizeSet->Text();
  return result_.c_str();
}

void TformSizeCode::pbOKClick() {
  if (comboSizeSet->ItemIndex() < 0) {
    opShowRefusal("Please select the data in the nutrient database to be used.");
    return;
  }
  SetModalResult(mrOk);
}
