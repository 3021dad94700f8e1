/*
 * The page layout dialog drives a TPageLayout model. EditPageSection points it at the scratch
 * dictionary, each showing loads it, and every control handler passes one edit to the model and
 * redraws the dialog from it through LoadGrid. The showing_ flag, held by opShowing while LoadGrid
 * or EditPageSection set controls, keeps those handlers from feeding the program's own changes
 * back into the model. OK copies the typed start columns in, checks them against the record length
 * and writes the section only when no faults come back.
 */
#include "opPagesManager.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "ZdException.h"
#include "opModelStep.h"

namespace {

const char kClass[] = "TformPageManager";
constexpr int kPagesCol = 1;
constexpr int kStartCol = 2;
constexpr int kBlankCol = 3;

}  // namespace

TformPageManager::TformPageManager(QWidget* owner) : TForm(owner, "formPageManager", "Page Layout Manager", 340, 380) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  Label1 = new TLabel("Label1", this, QRect(12, 17, 110, 20), "Number of Pages");
  edtNumPages = new TEdit("edtNumPages", this, QRect(126, 14, 56, 24), "0");
  edtNumPages->SetReadOnly(true);
  edtNumPages->OnChange = [this] { edtNumPagesChange(); };
  UpDown1 = new TUpDown("UpDown1", this, QRect(182, 14, 18, 24));
  UpDown1->SetMin(0);
  // The up-down drives the read-only page field between 0 and kMaxPages, so the count changes only
  // by the arrows, each step reaching edtNumPagesChange.
  UpDown1->SetMax(kMaxPages);
  UpDown1->SetAssociate(edtNumPages);

  cbxFirstPageOnRight = new TCheckBox("cbxFirstPageOnRight", this, QRect(12, 48, 316, 22), "First page is on the right");
  cbxFirstPageOnRight->OnClick = [this] { cbxFirstPageOnRightClick(); };

  tsgPageGrid = new TtsGrid("tsgPageGrid", this, QRect(12, 80, 316, 246));
  tsgPageGrid->SetCols(3);
  tsgPageGrid->SetColumn(kPagesCol, "Pages", TtsGrid::ColumnKind::Text, 84);
  tsgPageGrid->SetColumn(kStartCol, "Starting Column", TtsGrid::ColumnKind::Edit, 128);
  tsgPageGrid->SetColumn(kBlankCol, "Blank Pages", TtsGrid::ColumnKind::CheckBox, 100);
  tsgPageGrid->OnCellEdit = [this](int col, int row) { tsgPageGridCellEdit(col, row); };
  tsgPageGrid->OnClickCell = [this](int col, int row) { tsgPageGridClickCell(col, row); };

  btnOk = new TButton("btnOk", this, QRect(160, 340, 80, 27), "OK");
  btnOk->SetModalResult(mrOk);
  btnOk->SetDefault(true);
  btnOk->OnClick = [this] { btnOkClick(); };
  btnCancel = new TButton("btnCancel", this, QRect(248, 340, 80, 27), "Cancel");
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);

  // Each opening loads the grid once; a box shown over the dialog leaves the person's edits alone.
  OnShow = [this] { FormShow(); };
}

void TformPageManager::ShowError(ZdException& e, const char* handler) {
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

void TformPageManager::EditPageSection(ZdIniFile* qdd) {
  const opShowing showing(showing_);
  // The grid is emptied before the model moves to the new dictionary; the next showing fills it.
  tsgPageGrid->SetRows(0);
  layout_.Edit(qdd);
  cbxFirstPageOnRight->SetChecked(layout_.FirstOnRight());
}

void TformPageManager::LoadGrid() {
  const opShowing showing(showing_);
  UpDown1->SetPosition(layout_.Pages());
  cbxFirstPageOnRight->SetChecked(layout_.FirstOnRight());
  const std::vector<TPageSetRow>& rows = layout_.Rows();
  tsgPageGrid->SetRows(layout_.RowCount());
  for (int row = 1; row <= layout_.RowCount(); ++row) {
    // Grid rows count from 1 and the model's rows from 0, so grid row 1 shows rows[0].
    const TPageSetRow& set = rows[static_cast<size_t>(row - 1)];
    tsgPageGrid->SetCell(kPagesCol, row, layout_.Label(row).c_str());
    tsgPageGrid->SetCell(kStartCol, row, set.start.c_str());
    tsgPageGrid->SetChecked(kBlankCol, row, set.blank);
    // A set of blank pages has no start column to type.
    tsgPageGrid->SetCellReadOnly(kStartCol, row, set.start == kBlankPageSet);
  }
  tsgPageGrid->Invalidate();
}

void TformPageManager::FormShow() {
  try {
    layout_.Load();
  } catch (ZdException& e) {
    ShowError(e, "FormShow()");
  }
  // The grid is loaded even when Load fails, so the dialog shows whatever the model holds.
  LoadGrid();
}

void TformPageManager::edtNumPagesChange() {
  if (showing_)
    return;
  // atoi gives 0 for text that is not a number, which asks the model for 0 pages.
  layout_.SetPages(std::atoi(edtNumPages->Text().c_str()));
  LoadGrid();
}

void TformPageManager::cbxFirstPageOnRightClick() {
  if (showing_)
    return;
  try {
    layout_.SetFirstOnRight(cbxFirstPageOnRight->Checked());
  } catch (ZdException& e) {
    ShowError(e, "cbxFirstPageOnRightClick()");
  }
  // Reloaded even after a failure, so the checkbox goes back to the side the model still holds.
  LoadGrid();
}

void TformPageManager::tsgPageGridCellEdit(int col, int row) {
  if (showing_ || row < 1 || row > layout_.RowCount())
    return;
  if (col == kBlankCol) {
    layout_.SetBlank(row, tsgPageGrid->Checked(kBlankCol, row));
    // A blank toggle changes whether the start cell can be typed in, so the whole grid is
    // reloaded. A start edit is only stored, which leaves the cell being typed in undisturbed.
    LoadGrid();
  } else if (col == kStartCol) {
    layout_.SetStart(row, tsgPageGrid->Cell(kStartCol, row).c_str());
  }
}

void TformPageManager::tsgPageGridClickCell(int col, int row) {
  if (col != kStartCol || row < 1 || row > tsgPageGrid->Rows())
    return;
  tsgPageGrid->SetCellReadOnly(kStartCol, row, tsgPageGrid->Cell(kStartCol, row) == kBlankPageSet);
}

void TformPageManager::btnOkClick() {
  // The button's own result is mrOk. Clearing it first keeps the dialog open unless the checks
  // pass and the section is written.
  SetModalResult(mrNone);
  try {
    // What the grid shows is what counts, also a start column still being typed.
    for (int row = 1; row <= layout_.RowCount() && row <= tsgPageGrid->Rows(); ++row)
      layout_.SetStart(row, tsgPageGrid->Cell(kStartCol, row).c_str());
    const std::vector<std::string> faults = layout_.CheckStarts(layout_.RecordLength());
    // Each fault gets a box of its own, one after another, and then the dialog stays open.
    for (const std::string& fault : faults)
      Application->MessageBox(fault.c_str(), "Error with Start Column(s)", orvButtons::OK, orvIcon::Error);
    if (!faults.empty())
      return;
    layout_.WriteSection();
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    ShowError(e, "btnOkClick()");
  }
}
