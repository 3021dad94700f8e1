/*
 * Shows the season formats of the editor's dictionary and edits them in place. Each showing
 * reloads the rows from LoadSeasonRows. Add and Edit open a TformSingleSeason on this form, Delete
 * removes a row once SeasonDeleteRefusal has no objection, and OK passes the rows and the changed
 * flag to SeasonsOk, which decides whether to warn and whether to close. The list view is the
 * working state: Rows reads it back into TSeasonRow values, parsing the hidden second sub-item as
 * the season number. changed_ is reset on each showing and set by Delete or by the single-season
 * dialog through SetChanged.
 */
#include "opSeason.h"

#include <string>

#include "TKeys.h"
#include "ZdException.h"
#include "opEditorContext.h"
#include "opSingleSeason.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformSeason";

}  // namespace

TformSeason::TformSeason(QWidget* owner, TEditorContext& context)
    : TForm(owner, "formSeason", "Proportions Defined for Seasonal Questions", 470, 330), context_(context) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  Label1 = new TLabel("Label1", this, QRect(12, 10, 446, 58),
                      "The proportions defined here are used to calculate the frequency for questions that ask how "
                      "often a food is eaten during a particular time of year (e.g., summer, winter, or a growing "
                      "season).  Click Help for more details.");
  Label1->SetWordWrap(true);

  listSeason = new TListView("listSeason", this, QRect(12, 76, 340, 200));
  listSeason->AddColumn("Season", 236);
  listSeason->AddColumn("Proportion", 90);
  listSeason->SetRowSelect(true);
  listSeason->SetReadOnly(true);
  listSeason->OnChange = [this](TListItem*) { listSeasonClick(); };

  pbAdd = new TButton("pbAdd", this, QRect(364, 76, 94, 27), "Add");
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbEdit = new TButton("pbEdit", this, QRect(364, 110, 94, 27), "Edit");
  pbEdit->OnClick = [this] { pbEditClick(); };
  pbDelete = new TButton("pbDelete", this, QRect(364, 144, 94, 27), "Delete");
  pbDelete->OnClick = [this] { pbDeleteClick(); };

  pbOK = new TButton("pbOK", this, QRect(204, 292, 80, 27), "OK");
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(291, 292, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(378, 292, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // Key preview lets the form see F1 before the focused control does; setting key to 0 after
  // opening help stops the key from going any further.
  SetKeyPreview(true);
  OnKeyDown = [this](int& key) {
    if (key == TKeys::F1) {
      pbHelpClick();
      key = 0;
    }
  };
  // Each showing starts from the dictionary as it is.
  OnShow = [this] { FormActivate(); };
}

ZdIniFile* TformSeason::Dictionary() const { return context_.GetDictionary(); }

std::vector<TSeasonRow> TformSeason::Rows() const {
  std::vector<TSeasonRow> rows;
  rows.reserve(static_cast<size_t>(listSeason->Count()));
  for (int i = 0; i < listSeason->Count(); ++i) {
    const TListItem* item = listSeason->Item(i);
    TSeasonRow row;
    row.description = item->Caption();
    row.proportion = item->SubItem(0);
    // std::atoi yields 0 for text that does not begin with a number, and "-1" parses to -1.
    row.number = std::atoi(item->SubItem(1).c_str());
    rows.push_back(std::move(row));
  }
  return rows;
}

void TformSeason::AddRow(const char* description, const char* proportion, int32_t number) {
  TListItem* item = listSeason->AddItem();
  item->SetCaption(description);
  item->AddSubItem(proportion);
  item->AddSubItem(std::to_string(number).c_str());
}

void TformSeason::ShowError(ZdException& e, const char* handler) {
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

void TformSeason::FormActivate() {
  // The flag and the list are cleared before loading, so each showing starts over; if loading
  // throws, the rows added before the failure stay listed and the error is shown.
  changed_ = 0;
  listSeason->Clear();
  try {
    for (const TSeasonRow& row : LoadSeasonRows(Dictionary()))
      AddRow(row.description.c_str(), row.proportion.c_str(), row.number);
  } catch (ZdException& e) {
    ShowError(e, "FormActivate()");
  }
}

void TformSeason::ShowSingleSeason() {
  TformSingleSeason single(*this);
  single.ShowModal();
}

void TformSeason::pbAddClick() {
  // Add and Edit open the same single-season dialog; the only difference here is that Add clears
  // the selection first.
  listSeason->SetSelected(nullptr);
  ShowSingleSeason();
}

void TformSeason::pbEditClick() {
  if (!listSeason->Selected()) {
    Application->MessageBox("Please select an item to edit.", "Notice", orvButtons::OK, orvIcon::Information);
    return;
  }
  ShowSingleSeason();
}

void TformSeason::pbDeleteClick() {
  // An empty list returns silently, before any selection notice.
  if (listSeason->Count() == 0)
    return;
  TListItem* selected = listSeason->Selected();
  if (!selected) {
    Application->MessageBox("Please select an item to delete.", "Notice", orvButtons::OK, orvIcon::Information);
    return;
  }
  try {
    // The refusal check gets all current rows and the selected row's index; any non-empty text
    // vetoes the delete, and the selection is cleared.
    const std::string refusal = SeasonDeleteRefusal(Dictionary(), Rows(), static_cast<size_t>(selected->Index()));
    if (!refusal.empty()) {
      Application->MessageBox(refusal.c_str(), "Warning", orvButtons::OK, orvIcon::Warning);
      listSeason->SetSelected(nullptr);
      return;
    }
    // The flag is set before the row is removed, so OK's check sees the list as changed.
    changed_ = 1;
    listSeason->Delete(selected->Index());
  } catch (ZdException& e) {
    ShowError(e, "pbDeleteClick()");
  }
}

void TformSeason::pbOKClick() {
  // The result is reset first, so only a SeasonsOk result with close set ends the dialog; its
  // warning, if any, is shown either way.
  SetModalResult(mrNone);
  try {
    const TSeasonOk ok = SeasonsOk(Dictionary(), Rows(), Changed());
    if (!ok.warning.empty())
      Application->MessageBox(ok.warning.c_str(), "Warning", orvButtons::OK, orvIcon::Warning);
    if (ok.close)
      SetModalResult(mrOk);
  } catch (ZdException& e) {
    ShowError(e, "pbOKClick()");
  }
}

void TformSeason::pbHelpClick() { Corvane_Help(this, "Season"); }
