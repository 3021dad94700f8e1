/*
 * Adds a season to the seasons dialog's list, or edits its selected row. The constructor builds
 * the controls and then reads the list's selection through FormCreate, so the selection must be
 * set before the dialog is made. OK trims both fields and checks the description against the
 * dictionary through the seasons dialog. It then writes the row into that list, or appends a new
 * one, and marks the seasons dialog changed.
 */
#include "opSingleSeason.h"

#include <string>

#include "TKeys.h"
#include "ZdException.h"
#include "ZdString.h"
#include "opSeason.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformSingleSeason";

// Wraps ZdTrimmed's result in a std::string, so the checks and concatenation below work on
// std::string.
std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

}  // namespace

TformSingleSeason::TformSingleSeason(TformSeason& seasons)
    : TForm(&seasons, "formSingleSeason", "Adding a Single Season", 500, 136), seasons_(seasons) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  Label1 = new TLabel("Label1", this, QRect(12, 17, 88, 20), "Description:");
  ebDescription = new TEdit("ebDescription", this, QRect(104, 14, 384, 24));
  Label2 = new TLabel("Label2", this, QRect(12, 53, 88, 20), "Proportion:");
  ebProportion = new TEdit("ebProportion", this, QRect(104, 50, 90, 24));
  ebProportion->OnKeyPress = [this](char& key) { ValidFloat(key); };

  pbOK = new TButton("pbOK", this, QRect(234, 96, 80, 27), "OK");
  pbOK->SetModalResult(mrOk);
  pbOK->SetDefault(true);
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel = new TButton("pbCancel", this, QRect(321, 96, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(408, 96, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  SetKeyPreview(true);
  // With key preview on, the form sees F1 before the focused control does; setting key to 0 keeps
  // the control from also getting it.
  OnKeyDown = [this](int& key) {
    if (key == TKeys::F1) {
      pbHelpClick();
      key = 0;
    }
  };
  FormCreate();
}

void TformSingleSeason::FormCreate() {
  // No selection means an add: the fields stay empty and enabled, and the caption stays the add
  // caption.
  const TListItem* selected = seasons_.listSeason->Selected();
  if (!selected)
    return;
  const int row = selected->Index();
  // The first row's proportion is fixed, so its field is locked; pbOKClick makes no change to that
  // row.
  if (row == 0) {
    SetCaption("You can not change all year as it's proportion will alway be 1");
    ebProportion->setEnabled(false);
  } else {
    SetCaption("Editing a Single Season");
    ebProportion->setEnabled(true);
  }
  ebDescription->SetText(selected->Caption().c_str());
  ebProportion->SetText(selected->SubItem(0).c_str());
  // Rows below kFixedSeasons keep their description; only their proportion can change.
  ebDescription->setEnabled(row >= kFixedSeasons);
}

void TformSingleSeason::ValidFloat(char& key) {
  if (key == '\b' || (key >= '0' && key <= '9'))
    return;
  // A second point is refused unless the selection about to be replaced holds the existing one.
  // With "1.5" wholly selected, "." goes through.
  if (key == '.' &&
      (ebProportion->Text().find('.') == std::string::npos || ebProportion->SelText().find('.') != std::string::npos))
    return;
  key = 0;
}

void TformSingleSeason::pbOKClick() {
  // Blanks around a name or a number are no part of it (the dictionary would not keep them).
  const std::string description = Trimmed(ebDescription->Text());
  const std::string proportion = Trimmed(ebProportion->Text());
  TListItem* selected = seasons_.listSeason->Selected();
  // An empty description or proportion, or the first row, saves nothing. The fields are still
  // cleared and the dialog closes with OK.
  if (!description.empty() && !proportion.empty() && !(selected && selected->Index() == 0)) {
    try {
      // Variables are found by their descriptions: a season may not take one the dictionary has.
      const bool named = !selected || description != selected->Caption();
      // The edited row's index, or -1 for an add, goes to the check together with the list's rows.
      const int edited = selected ? selected->Index() : -1;
      if (named && SeasonDescriptionTaken(seasons_.Dictionary(), seasons_.Rows(), edited, description.c_str())) {
        const std::string text = "The description " + description +
                                 " is already used in this data dictionary.  Please enter another description.";
        Application->MessageBox(text.c_str(), "Error", orvButtons::OK, orvIcon::Error);
        // mrNone overrides pbOK's mrOk, so the dialog stays open for another description.
        SetModalResult(mrNone);
        ebDescription->setFocus();
        return;
      }
    } catch (ZdException& e) {
      e.AddCallpath("pbOKClick()", kClass, nullptr);
      orvShowFailure(e);
      SetModalResult(mrNone);
      return;
    }
    // The seasons dialog is marked changed before the row is written, even when the values equal
    // the old ones.
    seasons_.SetChanged();
    if (selected) {
      selected->SetSubItem(0, proportion.c_str());
      selected->SetCaption(description.c_str());
    } else {
      seasons_.AddRow(description.c_str(), proportion.c_str(), -1);
    }
  }
  // Both fields are emptied on every OK, whether or not anything was saved.
  ebDescription->SetText("");
  ebProportion->SetText("");
}

void TformSingleSeason::pbHelpClick() { Corvane_Help(this, "Season"); }
