/*
 * The dialog for defining one frequency format: its label and a table of response codes, each with
 * text, times and unit. AddFormat or EditFormat must be called before ShowModal; both reset the
 * controls through Init and then load the TFreqFormatEdit format_ from the dictionary passed in.
 * Add and Edit open the TformFreqCode dialog and write its answers into format_ only on OK, then
 * redraw the table with ShowCodes. OK passes the label to format_.Save. The dialog closes only
 * when Save succeeds; otherwise its refusal is shown and the dialog stays open.
 */
#include "opFreqFmt.h"

#include <string>

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opFreqCode.h"
#include "quHelp.h"
#include "xbDlgException.h"

namespace {

const char kClass[] = "TformFreqFormat";

}  // namespace

TformFreqFormat::TformFreqFormat(QWidget* owner)
    : TForm(owner, "formFreqFormat", "Define a Frequency Format", 660, 378) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labDescription = new TLabel("labDescription", this, QRect(12, 15, 100, 20), "Format Label:");
  edtDescription = new TEdit("edtDescription", this, QRect(116, 12, 330, 26));
  labInstructions = new TLabel("labInstructions", this, QRect(12, 48, 636, 40),
                               "Set the number of times and unit of time for each valid response.  A frequency of "
                               "zero is used for responses that are missing or error.");
  labInstructions->SetWordWrap(true);
  labInstructions->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  lvwFreqFormat = new TListView("lvwFreqFormat", this, QRect(12, 94, 532, 230));
  lvwFreqFormat->SetReadOnly(true);
  lvwFreqFormat->SetRowSelect(true);
  // The text column is wide enough for the usual wording of a frequency ("Never or less than once a month").
  lvwFreqFormat->AddColumn("Response Code", 112);
  lvwFreqFormat->AddColumn("Text", 226);
  lvwFreqFormat->AddColumn("Times", 60);
  lvwFreqFormat->AddColumn("Unit of Time", 124);
  lvwFreqFormat->OnChange = [this](TListItem*) { EnableButtons(); };
  lvwFreqFormat->OnDblClick = [this] { btnEditClick(); };

  btnAdd = new TButton("btnAdd", this, QRect(556, 94, 92, 27), "Add...");
  btnAdd->OnClick = [this] { btnAddClick(); };
  btnEdit = new TButton("btnEdit", this, QRect(556, 128, 92, 27), "Edit...");
  btnEdit->OnClick = [this] { btnEditClick(); };
  btnDelete = new TButton("btnDelete", this, QRect(556, 162, 92, 27), "Delete");
  btnDelete->OnClick = [this] { btnDeleteClick(); };

  btnOK = new TButton("btnOK", this, QRect(388, 338, 80, 27), "OK");
  btnOK->OnClick = [this] { btnOKClick(); };
  btnOK->SetDefault(true);
  btnCancel = new TButton("btnCancel", this, QRect(478, 338, 80, 27), "Cancel");
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(568, 338, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // The code dialog is created once, owned by this form, and reused for every Add and Edit.
  formFreqCode = new TformFreqCode(this);

  // Focus starts on the label field every time the dialog is shown.
  OnShow = [this] {
    EnableButtons();
    edtDescription->setFocus();
  };
  OnActivate = [this] { EnableButtons(); };
}

void TformFreqFormat::Init(ZdIniFile* qdd) {
  ZdTraced("Init", kClass, [&] {
    // format_ is reset before the controls are cleared, so no label or rows from the previously
    // edited format remain.
    format_.Init(qdd);
    edtDescription->SetText("");
    lvwFreqFormat->Clear();
  });
}

void TformFreqFormat::AddFormat(ZdIniFile* qdd) {
  ZdTraced("AddFormat", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Null pointer passed as parameter.", kClass);
    Init(qdd);
    // A new format leaves the label and the table empty; only EditFormat goes on to LoadControls.
    format_.AddFormat(qdd);
  });
}

void TformFreqFormat::EditFormat(ZdIniFile* qdd, const char* description) {
  ZdTraced("EditFormat", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Null pointer passed as parameter.", kClass);
    Init(qdd);
    format_.EditFormat(qdd, description);
    LoadControls();
  });
}

void TformFreqFormat::LoadControls() {
  ZdTraced("LoadControls()", kClass, [&] {
    // A null section means format_ holds nothing to show, and that is raised as an error instead
    // of filling the controls from nothing.
    if (!format_.GetSection())
      ZdGenerateException("Error calling LoadControls.", kClass);
    edtDescription->SetText(format_.GetDescription());
    ShowCodes();
  });
}

void TformFreqFormat::ShowCodes() {
  lvwFreqFormat->Clear();
  const std::vector<TFreqCode>& codes = format_.GetCodes();
  for (size_t i = 0; i < codes.size(); ++i) {
    TListItem* item = lvwFreqFormat->AddItem();
    // The response code is not part of TFreqCode; CodeAt maps the row position to its code
    // character.
    item->SetCaption(std::string(1, format_.CodeAt(static_cast<int32_t>(i))).c_str());
    item->AddSubItem(codes[i].text);
    item->AddSubItem(codes[i].times);
    item->AddSubItem(codes[i].unit);
  }
  // Clear leaves no row selected, so Edit and Delete are disabled again after each redraw.
  EnableButtons();
}

int TformFreqFormat::SelectedRow() const {
  const TListItem* item = lvwFreqFormat->Selected();
  return item ? item->Index() : -1;
}

void TformFreqFormat::EnableButtons() {
  const bool selected = lvwFreqFormat->Selected() != nullptr;
  btnEdit->setEnabled(selected);
  btnDelete->setEnabled(selected);
}

void TformFreqFormat::OnAddClick() {
  ZdTraced("OnAddClick", kClass, [&] {
    // When no code can be added, a refusal built from the start code is shown instead of the code
    // dialog.
    if (!format_.CanAddCode()) {
      opShowRefusal(opCanNotAddCode(format_.StartCode()));
      return;
    }
    // Offers the codes from StartCode to NextCode, and the code dialog preselects NextCode.
    formFreqCode->AddFreqCode(format_.StartCode(), format_.NextCode());
    if (formFreqCode->ShowModal() != mrOk)
      return;
    // The new code is inserted under the code chosen in the dialog, which may be any code in the
    // offered range.
    format_.InsertCode(formFreqCode->ChosenCode(), TFreqCode{formFreqCode->FreqText().c_str(),
                                                             formFreqCode->Times().c_str(),
                                                             formFreqCode->Unit().c_str()});
    ShowCodes();
  });
}

void TformFreqFormat::DeleteCode() {
  const int row = SelectedRow();
  if (row < 0) {
    opShowRefusal("Please select a response code from the list to delete.");
    return;
  }
  // Delete asks for no confirmation, and btnDeleteClick calls it with no exception handler around
  // it.
  format_.DeleteCode(row);
  ShowCodes();
}

void TformFreqFormat::OnEditClick() {
  ZdTraced("OnEditClick", kClass, [&] {
    const int row = SelectedRow();
    if (row < 0) {
      opShowRefusal("Please select a response code from the list to edit.");
      return;
    }
    const TFreqCode& code = format_.GetCodes()[static_cast<size_t>(row)];
    // The stored unit text is mapped back to an index for the unit list, and the code shown is
    // fixed.
    formFreqCode->EditFreqCode(format_.CodeAt(row), code.text, static_cast<short>(opFreqUnitIndex(code.unit)),
                               code.times);
    if (formFreqCode->ShowModal() != mrOk)
      return;
    format_.SetCode(row, TFreqCode{formFreqCode->FreqText().c_str(), formFreqCode->Times().c_str(),
                                   formFreqCode->Unit().c_str()});
    ShowCodes();
    // SetCode replaces the row in place, so the same index is selected again after ShowCodes
    // cleared the selection.
    lvwFreqFormat->SetSelected(lvwFreqFormat->Item(row));
  });
}

void TformFreqFormat::OnOKClick() {
  ZdTraced("OnOKClick", kClass, [&] {
    opRefusal refusal;
    // Save fills refusal when it rejects the label or the codes; on false the dialog stays open.
    if (!format_.Save(edtDescription->Text().c_str(), refusal)) {
      opShowRefusal(refusal);
      return;
    }
    SetModalResult(mrOk);
  });
}

// The handlers show a failure in the exception report and leave the dialog open.
void TformFreqFormat::btnAddClick() {
  try {
    OnAddClick();
  } catch (ZdException& e) {
    e.AddCallpath("btnAddClick", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
}

void TformFreqFormat::btnDeleteClick() { DeleteCode(); }

void TformFreqFormat::btnEditClick() {
  try {
    OnEditClick();
  } catch (ZdException& e) {
    e.AddCallpath("btnEditClick", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
}

void TformFreqFormat::btnOKClick() {
  try {
    OnOKClick();
  } catch (ZdException& e) {
    e.AddCallpath("btnOKClick", kClass, nullptr);
    // Resets the modal result so the dialog stays open after the error report.
    SetModalResult(mrNone);
    ShowExceptionDlg(this, e);
  }
}

void TformFreqFormat::pbHelpClick() {
  try {
    // Unlike the code dialog's Help, this one leaves the dialog's modal result unchanged.
    Corvane_Help(this, "Edit_or_Add_a_Frequency_Format");
  } catch (ZdException& e) {
    e.AddCallpath("pbHelpClick()", kClass, nullptr);
    ShowExceptionDlg(this, e);
  }
}
