/*
 * Lists the dictionary's supplement estimates and opens TformSupplementEdit to add or edit one.
 * Each Add or Edit first backs up the whole dictionary, because the edit dialog changes the
 * dictionary as soon as it is made. On Cancel or an exception the backup is copied back. Either
 * way the list is then reloaded from the dictionary, and the added or edited estimate is selected
 * by name.
 */
#include "opSuppVars.h"

#include <memory>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opDialogBoxes.h"
#include "opSuppEdit.h"
#include "opSuppEstimates.h"
#include "opUtil.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformSuppVars";

}  // namespace

TformSuppVars::TformSuppVars(QWidget* owner, ZdIniFile* qdd)
    : TForm(owner, "formSuppVars", "Supplement Estimates", 520, 330), qdd_(qdd) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);
  labExplain1 = new TLabel("labExplain1", this, QRect(12, 10, 400, 20), "The following are calculated based on the supplement ");
  labExplain2 = new TLabel("labExplain2", this, QRect(12, 30, 400, 20), "questions (single and multi-vitamin).");
  lvSupplements = new TListView("lvSupplements", this, QRect(12, 56, 386, 262));
  lvSupplements->AddColumn("Supplement", 170);
  lvSupplements->AddColumn("Unit of Measure", 110);
  lvSupplements->AddColumn("Default Amount", 100);
  lvSupplements->SetReadOnly(true);
  lvSupplements->SetRowSelect(true);
  lvSupplements->SetSortType(TListView::TSortType::Text);
  // A double click works like the Edit button.
  lvSupplements->OnDblClick = [this] { pbEditClick(); };
  pbAdd = new TButton("pbAdd", this, QRect(410, 56, 98, 27), "&Add");
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbEdit = new TButton("pbEdit", this, QRect(410, 90, 98, 27), "&Edit");
  pbEdit->OnClick = [this] { pbEditClick(); };
  pbOk = new TButton("pbOk", this, QRect(410, 223, 98, 27), "&Ok");
  pbOk->SetModalResult(mrOk);
  pbOk->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(410, 257, 98, 27), "&Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(410, 291, 98, 27), "&Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };
  // The check runs after the controls exist, so a missing dictionary throws before anything is
  // loaded.
  ZdTraced("TformSuppVars(TComponent*, ZdIniFile*)", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error in parameters", kClass);
    LoadSupplements();
  });
}

void TformSuppVars::LoadSupplements() {
  ZdTraced("LoadSupplements()", kClass, [&] {
    // The list is rebuilt from the dictionary each time, so it always reflects any restore that
    // came before.
    lvSupplements->Clear();
    for (const TSuppRow& row : opLoadSupplements(*qdd_)) {
      TListItem* item = lvSupplements->AddItem();
      item->SetCaption(row.name.c_str());
      item->AddSubItem(row.unit.c_str());
      item->AddSubItem(row.amount.c_str());
    }
  });
}

int16_t TformSuppVars::GetSelectedIndex() const {
  const TListItem* item = lvSupplements->Selected();
  // The row's index is narrowed to int16_t; -1 means no row is selected.
  return item ? static_cast<int16_t>(item->Index()) : -1;
}

void TformSuppVars::Select(const std::string& name) {
  for (int i = 0; i < lvSupplements->Count(); ++i)
    if (lvSupplements->Item(i)->Caption() == name) {
      lvSupplements->SetSelected(lvSupplements->Item(i));
      return;
    }
}

void TformSuppVars::pbAddClick() {
  ZdIniFile backup;
  try {
    CopyIniSections(qdd_, &backup);
    std::string added;
    {
      // The inner scope destroys the dialog and its estimate before the list is reloaded.
      TformSupplementEdit dialog(this, "", qdd_);
      if (dialog.ShowModal() == mrOk) {
        added = dialog.Estimate().name;
      } else {
        // On Cancel the dictionary goes back to the copy, undoing what the dialog did when it
        // opened.
        CopyIniSections(&backup, qdd_);
      }
    }
    LoadSupplements();
    // After a Cancel, added is empty, so no row is selected.
    Select(added);
  } catch (ZdException& e) {
    // Whatever the dialog began is undone.
    if (backup.GetNumSections() > 0)
      CopyIniSections(&backup, qdd_);
    opShowErrorBox(e, "pbAddClick()", kClass);
  }
}

void TformSuppVars::pbEditClick() {
  const TListItem* item = lvSupplements->Selected();
  if (!item) {
    opShowRefusal("Please select a supplement to edit.", "Notice");
    return;
  }
  // The name is copied before the dialog opens, because the list is rebuilt afterwards.
  const std::string name = item->Caption();
  ZdIniFile backup;
  try {
    CopyIniSections(qdd_, &backup);
    std::string shown = name;
    {
      TformSupplementEdit dialog(this, name.c_str(), qdd_);
      if (dialog.ShowModal() == mrOk)
        shown = dialog.Estimate().name;
      else
        CopyIniSections(&backup, qdd_);
    }
    // Reloaded after OK and Cancel alike; after OK, the selection follows a renamed estimate.
    LoadSupplements();
    Select(shown);
  } catch (ZdException& e) {
    if (backup.GetNumSections() > 0)
      CopyIniSections(&backup, qdd_);
    // The error is shown after the dictionary has been put back.
    opShowErrorBox(e, "pbEditClick()", kClass);
  }
}

void TformSuppVars::pbHelpClick() { opShowHelp(this, "Supplement_Estimates", "pbHelpClick()", kClass); }
