#include "opAddDatabaseFood.h"

#include <string>
#include <vector>

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opEditorContext.h"
#include "opFoodSearch.h"

namespace {

const char kClass[] = "TformAddDbFood";

const char* DefaultCaption(bool multiple) { return multiple ? "Select Database Foods" : "Select Database Food"; }

}  // namespace

TformAddDbFood::TformAddDbFood(QWidget* owner, const TEditorContext& context, const char* caption, bool multiple)
    : TForm(owner, "formAddDbFood", caption && *caption ? caption : DefaultCaption(multiple), 524, 430),
      context_(context) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  Label1 = new TLabel("Label1", this, QRect(12, 12, 500, 20), "You may search on Food Id or Food Name");
  Label1->SetBold(true);
  Label2 = new TLabel("Label2", this, QRect(12, 44, 200, 18), "Search Text:");
  ebSearchText = new TEdit("ebSearchText", this, QRect(12, 64, 500, 24));
  ebSearchText->OnChange = [this] { ebSearchTextChange(); };
  ebSearchText->OnKeyDown = [this](int& key) { ebSearchTextKeyDown(key); };
  Label3 = new TLabel("Label3", this, QRect(12, 100, 200, 18), "Matches:");
  lbFoodSearch = new TListBox("lbFoodSearch", this, QRect(12, 120, 500, 254));
  lbFoodSearch->SetMultiSelect(multiple);
  lbFoodSearch->OnClick = [this] { lbFoodSearchClick(); };
  lbFoodSearch->OnDblClick = [this] { lbFoodSearchDblClick(); };
  // A click below the last line clears a multiple selection without being a click on an item: Add follows
  // the selection whatever changed it.
  QObject::connect(lbFoodSearch, &QListWidget::itemSelectionChanged, this, [this] { lbFoodSearchClick(); });

  pbAdd = new TButton("pbAdd", this, QRect(252, 390, 80, 27), "Add");
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbAdd->SetDefault(true);
  pbAdd->setEnabled(false);
  pbCancel = new TButton("pbCancel", this, QRect(342, 390, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(432, 390, 80, 27), "Help");
  pbHelp->setEnabled(false);

  OnShow = [this] { FormShow(); };
  OnActivate = [this] { FormActivate(); };
}

void TformAddDbFood::FormShow() {
  listed_ = false;
  ebSearchText->setFocus();
}

void TformAddDbFood::FormActivate() {
  if (listed_)
    return;
  listed_ = true;
  SearchFoods("");
}

void TformAddDbFood::ebSearchTextChange() {
  pbAdd->setEnabled(false);
  SearchFoods(ebSearchText->Text().c_str());
}

void TformAddDbFood::ebSearchTextKeyDown(int& key) {
  const int count = lbFoodSearch->Count();
  if (key == TKeys::Down && count > 0) {
    // Down goes on into the matches, choosing the first when none is chosen yet.
    key = 0;
    lbFoodSearch->setFocus();
    if (lbFoodSearch->ItemIndex() < 0 || (lbFoodSearch->MultiSelect() && lbFoodSearch->SelCount() == 0)) {
      lbFoodSearch->SetItemIndex(0);
      if (lbFoodSearch->MultiSelect()) lbFoodSearch->SetSelected(0, true);
    }
    lbFoodSearchClick();
  } else if (key == TKeys::Return && !pbAdd->isEnabled() && count == 1) {
    // The only match needs no choosing: Return adds it, as it adds a chosen line.
    key = 0;
    lbFoodSearch->SetItemIndex(0);
    if (lbFoodSearch->MultiSelect()) lbFoodSearch->SetSelected(0, true);
    lbFoodSearchClick();
    pbAddClick();
  }
}

void TformAddDbFood::SearchFoods(const char* text) {
  // Emptied first: after a failure the list shows nothing rather than the matches of an earlier text.
  lbFoodSearch->Clear();
  Screen->SetCursor(TCursor::HourGlass);
  try {
    const std::vector<std::string> lines = opSearchPickList(context_.GetPickListName(), context_.GetStructureName(),
                                                            text ? text : "");
    // One repaint for the whole list, not one per line.
    lbFoodSearch->setUpdatesEnabled(false);
    for (const std::string& line : lines)
      lbFoodSearch->Add(line.c_str());
    // The only match left is the one chosen: Add takes it without a click on it first.
    if (lines.size() == 1) {
      lbFoodSearch->SetItemIndex(0);
      if (lbFoodSearch->MultiSelect()) lbFoodSearch->SetSelected(0, true);
    }
    lbFoodSearch->setUpdatesEnabled(true);
    Screen->SetCursor(TCursor::Default);
  } catch (ZdException& e) {
    lbFoodSearch->setUpdatesEnabled(true);
    Screen->SetCursor(TCursor::Default);
    opShowErrorBox(e, "SearchFoods()", kClass);
  }
  lbFoodSearchClick();
}

void TformAddDbFood::lbFoodSearchClick() {
  pbAdd->setEnabled(lbFoodSearch->MultiSelect() ? lbFoodSearch->SelCount() > 0 : lbFoodSearch->ItemIndex() >= 0);
}

void TformAddDbFood::lbFoodSearchDblClick() {
  lbFoodSearchClick();
  if (pbAdd->isEnabled())
    pbAddClick();
}

void TformAddDbFood::pbAddClick() {
  if (lbFoodSearch->MultiSelect()) {
    std::vector<std::string> chosen;
    for (int i = 0; i < lbFoodSearch->Count(); ++i)
      if (lbFoodSearch->Selected(i))
        chosen.push_back(lbFoodSearch->Item(i));
    if (chosen.empty()) {
      lbFoodSearchClick();
      return;
    }
    opJoinFoodLines(selection_, chosen);
  } else {
    const int current = lbFoodSearch->ItemIndex();
    if (current < 0) {
      lbFoodSearchClick();
      return;
    }
    selection_ = lbFoodSearch->Item(current).c_str();
  }
  SetModalResult(mrOk);
}
