/*
 * Edits one serving-size format through the format_ member. AddFormat and EditFormat both reset it
 * with Init first; EditFormat then loads the existing format into the label box and the list. Each
 * code change goes to format_ first, and then ShowCodes redraws the list from it. Each row's
 * caption is the response code at that position, and its sub-item is the database serving-size
 * text, chosen in the child TformSizeCode dialog. OK hands the label to format_.Save, which may
 * refuse and give a reason shown to the user. Edit and Delete are enabled only while a row is
 * selected.
 */
#include "opServSizeFmt.h"

#include <string>

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opServSizeCode.h"
#include "quHelp.h"
#include "xbDlgException.h"

namespace {

const char kClass[] = "TformSizeFormat";

}  // namespace

TformSizeFormat::TformSizeFormat(QWidget* owner)
    : TForm(owner, "formSizeFormat", "Define the Serving Size Format", 640, 340) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labDescription = new TLabel("labDescription", this, QRect(12, 15, 100, 20), "Format Label:");
  ebDescription = new TEdit("ebDescription", this, QRect(116, 12, 330, 26));
  lvSizeFormat = new TListView("lvSizeFormat", this, QRect(12, 50, 512, 236));
  lvSizeFormat->SetReadOnly(true);
  lvSizeFormat->SetRowSelect(true);
  lvSizeFormat->SetSortType(TListView::TSortType::Text);
  lvSizeFormat->AddColumn("Questionnaire Response Code", 204);
  lvSizeFormat->AddColumn("Serving Size Data in the Nutrient Database", 296);
  lvSizeFormat->OnChange = [this](TListItem*) { lvSizeFormatClick(); };
  lvSizeFormat->OnDblClick = [this] { pbEditClick(); };

  pbAdd = new TButton("pbAdd", this, QRect(536, 50, 92, 27), "Add");
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbEdit = new TButton("pbEdit", this, QRect(536, 84, 92, 27), "Edit");
  pbEdit->OnClick = [this] { pbEditClick(); };
  pbDelete = new TButton("pbDelete", this, QRect(536, 118, 92, 27), "Delete");
  pbDelete->OnClick = [this] { pbDeleteClick(); };

  pbOK = new TButton("pbOK", this, QRect(368, 300, 80, 27), "OK");
  pbOK->OnClick = [this] { pbOKClick(); };
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(458, 300, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(548, 300, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // The code dialog is created once, owned by this form, and reused for every Add and Edit.
  formSizeCode = new TformSizeCode(this);

  // Showing and reactivation both refresh the Edit and Delete enables from the current selection.
  OnShow = [this] {
    lvSizeFormatClick();
    ebDescription->setFocus();
  };
  OnActivate = [this] { lvSizeFormatClick(); };
}

void TformSizeFormat::Init(ZdIniFile* qdd, int16_t servingSizes) {
  ZdTraced("Init", kClass, [&] {
    format_.Init(qdd, servingSizes);
    ebDescription->SetText("");
    lvSizeFormat->Clear();
  });
}

void TformSizeFormat::AddFormat(ZdIniFile* qdd, int16_t servingSizes) {
  ZdTraced("AddFormat", kClass, [&] {
    // Init runs first so format_, the label and the list are empty before the new format is set
    // up.
    Init(qdd, servingSizes);
    format_.AddFormat(qdd, servingSizes);
  });
}

void TformSizeFormat::EditFormat(ZdIniFile* qdd, const char* description, int16_t servingSizes) {
  ZdTraced("EditFormat", kClass, [&] {
    Init(qdd, servingSizes);
    format_.EditFormat(qdd, description, servingSizes);
    LoadControls();
  });
}

void TformSizeFormat::LoadControls() {
  ZdTraced("LoadControls()", kClass, [&] {
    // Without a section loaded in format_ there is nothing to show, so this raises an exception
    // instead of filling the controls.
    if (!format_.GetSection())
      ZdGenerateException("Error calling LoadFormat.", kClass);
    ebDescription->SetText(format_.GetDescription());
    ShowCodes();
  });
}

void TformSizeFormat::ShowCodes() {
  lvSizeFormat->Clear();
  const std::vector<int32_t>& codes = format_.GetCodes();
  for (size_t i = 0; i < codes.size(); ++i) {
    TListItem* item = lvSizeFormat->AddItem();
    // The caption is the response code for index i, turned into a one-character string.
    item->SetCaption(std::string(1, format_.CodeAt(static_cast<int32_t>(i))).c_str());
    item->AddSubItem(opSizeCodeText(codes[i]));
  }
  // Clearing the list drops the selection, so the buttons are refreshed at once.
  lvSizeFormatClick();
}

int TformSizeFormat::SelectedRow() const {
  const TListItem* item = lvSizeFormat->Selected();
  return item ? item->Index() : -1;
}

void TformSizeFormat::lvSizeFormatClick() {
  const bool selected = lvSizeFormat->Selected() != nullptr;
  pbEdit->setEnabled(selected);
  pbDelete->setEnabled(selected);
}

void TformSizeFormat::pbAddClick() {
  try {
    // No further code fits the start code's range: nothing happens.
    if (!format_.CanAddCode())
      return;
    // The next response code is shown with no database entry preselected (-1).
    formSizeCode->EditSizeDefault(format_.NextCode(), format_.GetServingSizes(), -1);
    if (formSizeCode->ShowModal() != mrOk)
      return;
    // The chosen entry's text is turned back into a database code before it is appended; Cancel
    // leaves format_ untouched.
    format_.AppendCode(opSizeCodeOf(formSizeCode->GetDBSet()));
    ShowCodes();
  } catch (ZdException& e) {
    e.AddCallpath("pbAddClick", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
}

void TformSizeFormat::pbEditClick() {
  try {
    const int row = SelectedRow();
    if (row < 0) {
      opShowRefusal("Please select a response code from the list to edit.");
      return;
    }
    // The row shows the whole database code after its text.
    const int32_t code = opSizeCodeOf(lvSizeFormat->Item(row)->SubItem(0).c_str());
    // The row's current database code is preselected in the code dialog.
    formSizeCode->EditSizeDefault(format_.CodeAt(row), format_.GetServingSizes(), code);
    if (formSizeCode->ShowModal() != mrOk)
      return;
    format_.SetCode(row, opSizeCodeOf(formSizeCode->GetDBSet()));
    ShowCodes();
    // ShowCodes rebuilt the list, so the edited row is selected again by its index.
    lvSizeFormat->SetSelected(lvSizeFormat->Item(row));
  } catch (ZdException& e) {
    e.AddCallpath("pbEditClick", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
}

void TformSizeFormat::pbDeleteClick() {
  const int row = SelectedRow();
  if (row < 0)
    return;
  // Deleting asks for no confirmation; the list is redrawn from format_ right after.
  format_.DeleteCode(row);
  ShowCodes();
}

void TformSizeFormat::pbOKClick() {
  try {
    opRefusal refusal;
    // Save takes the label from the box; when it returns false, refusal holds the reason and the
    // dialog stays open.
    if (!format_.Save(ebDescription->Text().c_str(), refusal)) {
      opShowRefusal(refusal);
      return;
    }
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    e.AddCallpath("pbOKClick", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
}

void TformSizeFormat::pbHelpClick() { opShowHelp(this, "Define_a_Serving_Size_Format", "pbHelpClick", kClass); }
